#!/usr/bin/env python3
"""The roadbook read by the programs that read PDF files: qpdf checks its structure, poppler's
pdfinfo its pages and dates, pdftotext its text and pdftoppm its pictures, and each is
compared with the RDP document of the same run.

  prova_roadbook.py --cli PATH CASE

Each CASE is one CTest test, in a fresh temporary folder. Exit status 0 passed, 1 failed, 77
skipped (a reader is not installed).
"""
import argparse
import decimal
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time

# The batch converter's tests' checks and GPX text, shared; nothing written into the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import prova_cli  # noqa: E402
from prova_cli import Saltato, esegui_caso, gpx, verifica  # noqa: E402

# The papers as pdfinfo gives them, in points, and their rows a page (docs/roadbook.md).
CARTE = {"a5": ((419.528, 595.276), 5), "a4": ((595.276, 841.89), 7), "roll": ((425.197, 841.89), 6)}

# The A5 page's layout (docs/roadbook.md), in millimetres: the side margin, where the first
# row begins, a row's height, and the cells' shares of the row's width.
LATO_MM, PRIMA_RIGA_MM, RIGA_MM = 7.0, 24.0, 34.2
QUOTA_DISTANZA, QUOTA_TULIPANO = 0.25, 0.375

LINEETTA = "\u2014"

# Steps of 10 m: north 600 m, east 600 m, north 600 m. A waypoint every 150 m, so that the
# corners at 600 and 1200 m are notes 5 and 9: a right turn, then a left one.
PASSO_LAT = 10 / 111195.0
PASSO_LON = PASSO_LAT / 0.7071


def punti_a_zeta():
    punti, lat, lon = [], 45.0, 7.0
    for tratto in ("n", "e", "n"):
        for _ in range(60):
            punti.append((lat, lon))
            if tratto == "n":
                lat += PASSO_LAT
            else:
                lon += PASSO_LON
    punti.append((lat, lon))
    return punti


NOMI = ["Partenza", "Fontana", "Bivio alto", "Cascina", "Svolta a destra", "Ponte", "Mulino", "Chiesa",
        "Svolta a sinistra", "Guado", "Rifugio", "Colle", "Arrivo"]
CAP_ATTESI = ["0°", "0°", "0°", "0°", "90°", "90°", "90°", "90°", "0°", "0°", "0°", "0°", LINEETTA]


def gpx_a_zeta(nomi=NOMI):
    punti = punti_a_zeta()
    wpt = "".join('<wpt lat="%.7f" lon="%.7f"><name>%s</name></wpt>' % (punti[15 * k][0], punti[15 * k][1], n)
                  for k, n in enumerate(nomi))
    trk = "<trk><trkseg>" + "".join('<trkpt lat="%.7f" lon="%.7f"/>' % p for p in punti) + "</trkseg></trk>"
    return gpx(wpt + trk)


def richiedi(*programmi):
    for programma in programmi:
        if not shutil.which(programma):
            raise Saltato("%s is not installed (Debian: %s)" % (programma, {"qpdf": "qpdf"}.get(programma, "poppler-utils")))


def esegui(programma, *argomenti):
    r = subprocess.run([programma] + list(argomenti), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    verifica(r.returncode == 0, "%s %s: %s" % (programma, " ".join(argomenti), r.stderr.decode("utf-8", "replace")))
    return r.stdout


def controlla_struttura(percorso):
    """qpdf finds nothing wrong in the file."""
    r = subprocess.run(["qpdf", "--check", percorso], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    verifica(r.returncode == 0 and b"No syntax or stream encoding errors" in r.stdout,
             "qpdf --check %s: %s %s" % (percorso, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")))


def info(percorso):
    testo = esegui("pdfinfo", "-isodates", percorso).decode("utf-8")
    return dict(re.findall(r"^([A-Za-z ]+):\s+(.*)$", testo, re.M))


def testo_pdf(percorso, *argomenti):
    return esegui("pdftotext", "-layout", *argomenti, percorso, "-").decode("utf-8")


def due_decimali(x):
    """The exact value of the double to two places, ties to even, as the pages write it."""
    return str(decimal.Decimal(x).quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_EVEN))


def in_ordine(testo, parti, dove):
    """Each of `parti` found in `testo` after the one before it."""
    pos = 0
    for parte in parti:
        trovata = testo.find(parte, pos)
        verifica(trovata >= 0, "%s: %r not found after offset %d in:\n%s" % (dove, parte, pos, testo[pos:pos + 1500]))
        pos = trovata + len(parte)


def caso_carte(b):
    """Each paper's page size and count, every page closing with its count, and a paper the
    converter does not know refused as an argument error in every language."""
    richiedi("qpdf", "pdfinfo", "pdftotext")
    b.crea("zeta.gpx", gpx_a_zeta())
    for carta, ((larghezza, altezza), righe) in CARTE.items():
        for argomenti in (["--roadbook-paper=" + carta], ["--roadbook", "--roadbook-paper", carta]) + \
                ((["--roadbook"],) if carta == "a5" else ()):
            e = b.esegui(*argomenti, "zeta.gpx")
            verifica(e.rc == 0 and e.err == "", "%s: %r" % (argomenti, e))
            verifica("PDF roadbook creato: ROADBOOKzeta.pdf\n" in e.out, repr(e))
            pdf = b.p("ROADBOOKzeta.pdf")
            controlla_struttura(pdf)
            i = info(pdf)
            pagine = -(-len(NOMI) // righe)
            verifica(i["Pages"] == str(pagine), "%s: %r pages, not %d" % (carta, i["Pages"], pagine))
            dimensioni = re.match(r"([\d.]+) x ([\d.]+) pts", i["Page size"])
            verifica(dimensioni and abs(float(dimensioni.group(1)) - larghezza) < 0.01
                     and abs(float(dimensioni.group(2)) - altezza) < 0.01, "%s: %r" % (carta, i["Page size"]))
            for k in range(1, pagine + 1):
                pagina = testo_pdf(pdf, "-f", str(k), "-l", str(k))
                verifica("Page %d of %d" % (k, pagine) in pagina, "%s page %d: %r" % (carta, k, pagina))
            verifica(i["Title"] == "zeta", repr(i))
            os.remove(pdf)
    for lingua, riga in (("it_IT.UTF-8", "gpxnotes-cli: Carta non valida 'a3': serve a5, a4 o roll."),
                         ("es_ES.UTF-8", "gpxnotes-cli: Papel no válido 'a3': se espera a5, a4 o roll."),
                         ("C", "gpxnotes-cli: Invalid paper 'a3': a5, a4 or roll is expected.")):
        e = b.esegui("--roadbook-paper=a3", "zeta.gpx", lingua=lingua)
        verifica(e.rc == 2 and e.out == "" and e.righe_err == [riga], "%s: %r" % (lingua, e))
    verifica(sorted(os.listdir(b.cartella)) == ["ORIGzeta.json", "RDPzeta.json", "zeta.gpx"], repr(os.listdir(b.cartella)))


def caso_note_in_ordine(b):
    """Every note's name, total, partial and CAP, as the RDP document gives them, in order
    page after page; the first page's summary; its words in the user's language."""
    richiedi("pdftotext")
    b.crea("zeta.gpx", gpx_a_zeta())
    for lingua, riassunto, pagina in (("C", ["Distance: ", "Notes: 13", "Date: "], "Page 1 of 3"),
                                      ("it_IT.UTF-8", ["Distanza: ", "Note: 13", "Data: "], "Pagina 1 di 3"),
                                      ("es_ES.UTF-8", ["Distancia: ", "Notas: 13", "Fecha: "], "Página 1 de 3")):
        e = b.esegui("--roadbook", "zeta.gpx", lingua=lingua)
        verifica(e.rc == 0, repr(e))
        with open(b.p("RDPzeta.json"), encoding="utf-8") as f:
            rdp = json.load(f)
        note = rdp["notes"]
        verifica([n["num"] for n in note] == list(range(1, 14)), "the notes in track order")
        testo = testo_pdf(b.p("ROADBOOKzeta.pdf"))
        righe = testo.splitlines()
        verifica(righe[0].strip() == "zeta", repr(righe[:3]))
        in_ordine(righe[1], riassunto[:1] + [due_decimali(float(rdp["meta"]["km_totali"])) + " km"] + riassunto[1:],
                  lingua)
        verifica(pagina in testo, "%s: %r" % (lingua, pagina))
        parti = []
        for n, cap in zip(note, CAP_ATTESI):
            parti += [NOMI[n["num"] - 1], due_decimali(n["km_prog"]), due_decimali(n["km_parz"]), "CAP", cap]
        in_ordine(testo, parti, lingua)
        verifica(not re.search(r"nan|inf", testo, re.I), "no NaN nor inf: %r" % testo)


def grigi(percorso):
    """The pixels of a PGM picture (P5) as rows of bytes, and its size."""
    with open(percorso, "rb") as f:
        dati = f.read()
    campi = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", dati)
    verifica(campi, "%s is not a PGM picture" % percorso)
    larghezza, altezza = int(campi.group(1)), int(campi.group(2))
    pixel = dati[campi.end():]
    return [pixel[y * larghezza:(y + 1) * larghezza] for y in range(altezza)], larghezza, altezza


def caso_svolte_nel_tulipano(b):
    """In the picture of the pages the way out of a right turn lies right of the tulip cell's
    middle, and that of a left turn left of it."""
    richiedi("pdftoppm")
    b.crea("zeta.gpx", gpx_a_zeta())
    e = b.esegui("--roadbook", "zeta.gpx")
    verifica(e.rc == 0, repr(e))
    dpi = 144
    px = dpi / 25.4
    for nota, verso in ((5, "destra"), (9, "sinistra")):
        pagina, riga = divmod(nota - 1, 5)
        esegui("pdftoppm", "-gray", "-r", str(dpi), "-f", str(pagina + 1), "-l", str(pagina + 1), b.p("ROADBOOKzeta.pdf"),
               b.p("pagina"))
        immagine = [f for f in os.listdir(b.cartella) if f.startswith("pagina") and f.endswith(".pgm")]
        verifica(len(immagine) == 1, repr(immagine))
        righe, larghezza, _ = grigi(b.p(immagine[0]))
        os.remove(b.p(immagine[0]))
        riga_larga = (148 - 2 * LATO_MM) * px
        x0 = LATO_MM * px + QUOTA_DISTANZA * riga_larga
        x1 = x0 + QUOTA_TULIPANO * riga_larga
        y0 = (PRIMA_RIGA_MM + riga * RIGA_MM) * px
        y1 = y0 + RIGA_MM * px
        centro, margine, fuori = (x0 + x1) / 2, 2.5 * px, 3 * px  # the way in is drawn along the middle
        sinistra = destra = 0
        for y in range(int(y0 + margine), int(y1 - margine)):
            for x in range(int(x0 + margine), int(x1 - margine)):
                if righe[y][x] < 100:
                    if x < centro - fuori:
                        sinistra += 1
                    elif x > centro + fuori:
                        destra += 1
        verifica(larghezza > x1, "the picture is %d pixels wide" % larghezza)
        if verso == "destra":
            verifica(destra > 200 and destra > 10 * sinistra, "note %d: %d dark pixels right, %d left" % (nota, destra, sinistra))
        else:
            verifica(sinistra > 200 and sinistra > 10 * destra, "note %d: %d dark pixels left, %d right" % (nota, sinistra, destra))


def senza_direzioni(testo):
    """The text without the bidirectional marks pdftotext adds, nor white space."""
    return re.sub(r"[\u200e\u200f\u202a-\u202e\u2066-\u2069\s]", "", testo)


def caso_nomi_difficili(b):
    """A name of a megabyte is cut with an ellipsis and costs the file nothing, an empty name
    leaves its note's row, names of right-to-left scripts print whole."""
    richiedi("qpdf", "pdftotext", "pdftoppm")
    nomi = ["שלום עולם", "مرحبا", "", "M" * 1000000, "Città – Ελλάδα"] + NOMI[5:]
    b.crea("nomi.gpx", gpx_a_zeta(nomi))
    e = b.esegui("--roadbook", "nomi.gpx")
    verifica(e.rc == 0, repr(e)[:2000])
    pdf = b.p("ROADBOOKnomi.pdf")
    controlla_struttura(pdf)
    verifica(os.path.getsize(pdf) < 200000, "the file holds %d bytes" % os.path.getsize(pdf))
    testo = testo_pdf(pdf)
    piatto = senza_direzioni(testo)
    for nome in ("שלוםעולם", "مرحبا", "Città–Ελλάδα"):
        verifica(nome in piatto, "%r in %r" % (nome, testo[:3000]))
    lunghe = re.findall(r"M{10,}", testo)
    verifica(lunghe and sum(len(m) for m in lunghe) < 2000, "the long name cut: %d characters" % sum(map(len, lunghe)))
    verifica("M\u2026" in testo, "the cut ends in an ellipsis")
    # Every note has its row: the numbers 1 to 13 white on black, and their CAPs.
    verifica(len(re.findall(r"CAP\s+(?:\d+°|%s)" % LINEETTA, testo)) == 13, testo)
    esegui("pdftoppm", "-r", "20", "-png", pdf, b.p("vista"))


def caso_non_numeri(b):
    """Distances that are not numbers are written "—", never NaN or inf, and the file is read
    and drawn all the same."""
    richiedi("qpdf", "pdftotext", "pdftoppm")
    b.crea("enorme.gpx", gpx('<wpt lat="45.0" lon="7.0"><name>uno</name></wpt><wpt lat="45.001" lon="7.0">'
                             '<name>due</name></wpt><trk><trkseg><trkpt lat="45.0" lon="7.0"/><trkpt lat="1e308" '
                             'lon="7.0"/><trkpt lat="-1e308" lon="7.0"/><trkpt lat="45.001" lon="7.0"/></trkseg></trk>'))
    e = b.esegui("--roadbook", "enorme.gpx")
    verifica(e.rc == 0 and "(NaN)" in e.err, repr(e))
    pdf = b.p("ROADBOOKenorme.pdf")
    controlla_struttura(pdf)
    testo = testo_pdf(pdf)
    verifica(not re.search(r"nan|inf", testo, re.I), "no NaN nor inf: %r" % testo)
    with open(b.p("RDPenorme.json"), encoding="utf-8") as f:
        rdp = json.load(f)  # Python reads the documents' NaN
    scritto = lambda x: due_decimali(x) if math.isfinite(x) else LINEETTA  # noqa: E731
    verifica(not math.isfinite(rdp["notes"][1]["km_prog"]), "a note's distance is NaN")
    parti = ["Distance: " + scritto(float(rdp["meta"]["km_totali"])) + " km"]
    for n, nome in zip(rdp["notes"], ("uno", "due")):
        parti += [nome, scritto(n["km_prog"]), scritto(n["km_parz"])]
    in_ordine(testo, parti, "NaN")
    esegui("pdftoppm", "-r", "20", "-png", pdf, b.p("vista"))


def caso_data(b):
    """SOURCE_DATE_EPOCH gives the date in UTC and the same file from run to run; without it,
    or with a value that is not a number of seconds, the date is today's in the local time
    zone, the PDF's dates with the zone's offset."""
    richiedi("pdfinfo", "pdftotext")
    b.crea("zeta.gpx", gpx_a_zeta())
    lavoro = dict(os.environ)

    def converti(**variabili):
        ambiente = b.ambiente("C")
        ambiente.pop("SOURCE_DATE_EPOCH", None)
        ambiente.update(variabili)
        r = subprocess.run([b.cli, "-q", "--roadbook", "zeta.gpx"], cwd=b.cartella, env=ambiente, timeout=120)
        verifica(r.returncode == 0, "exit %d" % r.returncode)
        with open(b.p("ROADBOOKzeta.pdf"), "rb") as f:
            return f.read()

    primo = converti(SOURCE_DATE_EPOCH="31536000", TZ="UTC-14")
    verifica(converti(SOURCE_DATE_EPOCH="31536000", TZ="UTC+10") == primo, "the same bytes from run to run")
    i = info(b.p("ROADBOOKzeta.pdf"))
    verifica(i["CreationDate"] == "1971-01-01T00:00:00Z" and i["ModDate"] == i["CreationDate"], repr(i))
    verifica("Date: 1971-01-01" in testo_pdf(b.p("ROADBOOKzeta.pdf"), "-l", "1"), "the date on the first page")
    try:
        for valore in (None, "12x", "-5", ""):
            os.environ["TZ"] = "UTC-14"
            time.tzset()
            prima = time.strftime("%Y-%m-%d")
            converti(TZ="UTC-14", **({"SOURCE_DATE_EPOCH": valore} if valore is not None else {}))
            dopo = time.strftime("%Y-%m-%d")
            i = info(b.p("ROADBOOKzeta.pdf"))
            giorno = re.match(r"(\d{4}-\d\d-\d\d)T\d\d:\d\d:\d\d\+14(?::?00)?$", i["CreationDate"])
            verifica(giorno and giorno.group(1) in (prima, dopo), "%r: %r, today %s" % (valore, i, prima))
            verifica("Date: " + giorno.group(1) in testo_pdf(b.p("ROADBOOKzeta.pdf"), "-l", "1"), "%r" % valore)
    finally:
        os.environ.clear()
        os.environ.update(lavoro)
        time.tzset()


CASI = {nome[len("caso_"):]: f for nome, f in globals().items() if nome.startswith("caso_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("caso", choices=sorted(CASI))
    a = ap.parse_args()
    return esegui_caso(CASI[a.caso], prova_cli.Banco(os.path.abspath(a.cli), ""))


if __name__ == "__main__":
    sys.exit(main())
