#!/usr/bin/env python3
"""The batch converter as a user runs it: options, diagnostics, warnings, tally, exit status.

  prova_cli.py --cli PATH --versione X.Y.Z CASE

Each CASE is one CTest test. Every case works in a fresh temporary folder with small GPX
files written here, runs gpxnotes-cli there and checks its standard output, standard error,
exit status and the files it wrote. Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import fcntl
import json
import math
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import xml.etree.ElementTree as ET

SALTATO = 77
SVG = "{http://www.w3.org/2000/svg}"


class Fallito(Exception):
    pass


class Saltato(Exception):
    pass


def verifica(condizione, messaggio):
    if not condizione:
        raise Fallito(messaggio)


def gpx(corpo):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gpx version="1.1" creator="prova" xmlns="http://www.topografix.com/GPX/1/1">\n'
            + corpo + "\n</gpx>\n")


def trk(*punti):
    return "<trk><trkseg>" + "".join('<trkpt lat="%s" lon="%s"/>' % p for p in punti) + "</trkseg></trk>"


def wpt(nome, lat, lon):
    return '<wpt lat="%s" lon="%s"><name>%s</name></wpt>' % (lat, lon, nome)


# Three waypoints on a straight track going south, each on a point.
GIRO = gpx(wpt("WPT1", "45.0", "7.0") + wpt("WPT2", "44.999", "7.0") + wpt("WPT3", "44.998", "7.0")
           + trk(("45.0", "7.0"), ("44.9995", "7.0"), ("44.999", "7.0"), ("44.9985", "7.0"), ("44.998", "7.0")))

# The latitudes of GIRO's notes, its waypoints' in track order.
LAT_DI_GIRO = [45.0, 44.999, 44.998]


def lat_delle_note(documento):
    return [n["lat"] for n in documento["notes"]]


def foglie(valore):
    """Every value of a JSON tree that is neither an object nor a list."""
    if isinstance(valore, dict):
        for v in valore.values():
            yield from foglie(v)
    elif isinstance(valore, list):
        for v in valore:
            yield from foglie(v)
    else:
        yield valore


# WPT1 lies 200.017 m north of the first point, WPT2 200.084 m south of the last: to a tenth
# of a metre, exactly at a 200 m limit and just above it.
LONTANI = gpx(wpt("WPT1", "45.0017988", "7.0") + wpt("WPT2", "44.9962006", "7.0")
              + trk(("45.0", "7.0"), ("44.999", "7.0"), ("44.998", "7.0")))

# One waypoint on the second point, whose predecessor is 0.79 m away: the cut back from the
# last waypoint's point leaves nothing.
TAGLIO_VUOTO = gpx(wpt("WPT1", "45.0", "7.00001") + trk(("45.0", "7.0"), ("45.0", "7.00001")))

SOLO_TRACCIA = gpx(trk(("45.0", "7.0"), ("44.999", "7.0")))


class Esito:
    def __init__(self, rc, out, err):
        self.rc = rc
        self.out = out
        self.err = err
        self.righe_err = err.splitlines()

    def __repr__(self):
        return "exit %s\n--- stdout\n%s--- stderr\n%s" % (self.rc, self.out, self.err)


class Banco:
    def __init__(self, cli, versione, dove=None, corpus=()):
        self.cli = cli
        self.versione = versione
        self.corpus = corpus
        self.cartella = tempfile.mkdtemp(prefix="gpxnotes-cli-", dir=dove)

    def chiudi(self):
        shutil.rmtree(self.cartella, ignore_errors=True)

    def p(self, *nomi):
        return os.path.join(self.cartella, *nomi)

    def crea(self, nome, testo):
        percorso = self.p(nome)
        os.makedirs(os.path.dirname(percorso), exist_ok=True)
        with open(percorso, "w", encoding="utf-8") as f:
            f.write(testo)
        return percorso

    def leggi(self, nome):
        with open(self.p(nome), "rb") as f:
            return f.read()

    def documento(self, nome):
        """The JSON document `nome`, read as JSON (NaN and Infinity too, as the documents write them)."""
        return json.loads(self.leggi(nome))

    def ambiente(self, lingua):
        ambiente = {k: v for k, v in os.environ.items()
                    if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        ambiente["LC_ALL"] = lingua
        return ambiente

    def esegui(self, *argomenti, lingua="en_US.UTF-8", cwd=None):
        r = subprocess.run([self.cli] + list(argomenti), cwd=cwd or self.cartella, env=self.ambiente(lingua),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return Esito(r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8"))

    def esegui_su_terminale(self, *argomenti, colonne=None):
        """Runs with standard error on a pseudo-terminal (standard output a pipe), `colonne`
        wide when given; the terminal's bytes as they came."""
        padrone, servo = pty.openpty()
        if colonne:
            fcntl.ioctl(servo, termios.TIOCSWINSZ, struct.pack("HHHH", 24, colonne, 0, 0))
        p = subprocess.Popen([self.cli] + list(argomenti), cwd=self.cartella, env=self.ambiente("en_US.UTF-8"),
                             stdout=subprocess.PIPE, stderr=servo, stdin=subprocess.DEVNULL)
        os.close(servo)
        terminale = b""
        while True:
            try:
                pezzo = os.read(padrone, 65536)
            except OSError:  # the other end closed
                break
            if not pezzo:
                break
            terminale += pezzo
        os.close(padrone)
        out = p.stdout.read()
        p.wait(timeout=60)
        return Esito(p.returncode, out.decode("utf-8"), terminale.decode("utf-8"))

    def picco_memoria_kib(self, *argomenti):
        """The exit status and the peak resident memory of a run, KiB: the high-water mark the
        system keeps for the program's own memory (which never goes down), read until it ends.
        (The rusage of a child would count this process's memory, copied before the exec.)"""
        p = subprocess.Popen([self.cli] + list(argomenti), cwd=self.cartella, env=self.ambiente("C"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        picco = 0
        while p.poll() is None:
            try:
                with open("/proc/%d/status" % p.pid) as stato:
                    for riga in stato:
                        if riga.startswith("VmHWM:"):
                            picco = max(picco, int(riga.split()[1]))
            except OSError:
                pass
            time.sleep(0.002)
        return p.returncode, picco


def righe_di(esito, file):
    """The stderr lines about `file`, each checked to be `gpxnotes-cli: FILE: message`."""
    prefisso = "gpxnotes-cli: %s: " % file
    return [r[len(prefisso):] for r in esito.righe_err if r.startswith(prefisso)]


def catalogo_libc(lingua):
    return os.path.exists("/usr/share/locale/%s/LC_MESSAGES/libc.mo" % lingua)


# --- cases -------------------------------------------------------------------------------

# The system's text for "no such file" and for renaming onto a folder, per language.
TESTI_SISTEMA = {
    "it": ("File o directory non esistente", "È una directory"),
    "es": ("No existe el fichero o el directorio", "Es un directorio"),
    "en": ("No such file or directory", "Is a directory"),
}
TESTI_FERMATA = {
    "it": "Conversione interrotta. Non è stato trovato alcun file .wpt nella stessa cartella del file traccia.",
    "es": "Conversión interrumpida. No se ha encontrado ningún archivo .wpt en la misma carpeta del archivo de track.",
    "en": "Conversion stopped. No .wpt file was found in the same folder as the track file.",
}
TESTI_LETTURA = {"it": "Impossibile leggere il file: ", "es": "No se puede leer el archivo: ",
                 "en": "Cannot read the file: "}
TESTI_SCRITTURA = {"it": "Impossibile scrivere il file ", "es": "No se puede escribir el archivo ",
                   "en": "Cannot write the file "}


def caso_diagnostica_su_una_riga(b):
    """A missing file, a stop and a write error: one line each, naming the file, in the
    user's language with the system's text in that language too."""
    b.crea("traccia.gpx", SOLO_TRACCIA)
    b.crea("giro.gpx", GIRO)
    os.mkdir(b.p("RDPgiro.json"))  # the RDP document cannot be renamed onto a folder
    for lingua, locale in (("it", "it_IT.UTF-8"), ("es", "es_ES.UTF-8"), ("en", "C")):
        e = b.esegui("manca.gpx", "traccia.gpx", "giro.gpx", lingua=locale)
        verifica(e.rc == 2, "%s: %r" % (lingua, e))
        verifica(len(e.righe_err) == 4, "%s: one line per file and the tally: %r" % (lingua, e))
        manca, = righe_di(e, "manca.gpx")
        fermata, = righe_di(e, "traccia.gpx")
        scrittura, = righe_di(e, "giro.gpx")
        verifica(manca.startswith(TESTI_LETTURA[lingua]), "%s: %s" % (lingua, manca))
        verifica(fermata == TESTI_FERMATA[lingua], "%s: %s" % (lingua, fermata))
        verifica(scrittura.startswith(TESTI_SCRITTURA[lingua] + "RDPgiro.json: "), "%s: %s" % (lingua, scrittura))
        if lingua == "en" or catalogo_libc(lingua):
            verifica(manca.endswith(TESTI_SISTEMA[lingua][0]), "%s: system text: %s" % (lingua, manca))
            verifica(scrittura.endswith(TESTI_SISTEMA[lingua][1]), "%s: system text: %s" % (lingua, scrittura))
    if not catalogo_libc("it") or not catalogo_libc("es"):
        raise Saltato("the C library's Italian or Spanish messages are not installed (Debian: libc-l10n)")


# The XML parser's own English texts, by its codes.
def testi_del_parser():
    import xml.parsers.expat
    testi = []
    for codice in range(1, 200):
        testo = xml.parsers.expat.ErrorString(codice)
        if testo is None:
            break
        testi.append(testo)
    return testi


def caso_xml_non_valido_su_una_riga(b):
    b.crea("rotto.gpx", gpx(trk(("45.0", "7.0"))).replace("</trk>", ""))
    b.crea("coord.gpx", gpx('<trk><trkseg><trkpt lat="45,5" lon="7"/></trkseg></trk>'))
    e = b.esegui("rotto.gpx", "coord.gpx", lingua="it_IT.UTF-8")
    verifica(e.rc == 2, repr(e))
    rotto, = righe_di(e, "rotto.gpx")
    verifica(rotto == "Non è un XML valido: tag di chiusura che non corrisponde all'elemento aperto "
                      "(riga 4, colonna 3).", rotto)
    coord, = righe_di(e, "coord.gpx")
    verifica(coord == "Riga 3: l'attributo lat dell'elemento trkpt non è un numero: \"45,5\".", coord)

    # Whole sentences in the user's language: no English text of the parser among the
    # Italian and Spanish lines, for faults of several kinds.
    inglese = testi_del_parser()
    verifica("mismatched tag" in inglese, "the parser's texts: %r" % inglese)
    guasti = {"rotto.gpx": None, "vuoto.gpx": "", "troncato.gpx": "<gpx><trk", "doppio.gpx": '<gpx a="1" a="2"/>',
              "coda.gpx": "<gpx/><gpx/>", "entita.gpx": "<gpx>&nessuna;</gpx>", "prefisso.gpx": "<x:gpx/>"}
    for nome, testo in guasti.items():
        if testo is not None:
            b.crea(nome, testo)
    for lingua, inizio in (("it_IT.UTF-8", "Non è un XML valido: "), ("es_ES.UTF-8", "No es un XML válido: "),
                           ("C", "Not well-formed XML: ")):
        e = b.esegui(*guasti, lingua=lingua)
        for nome in guasti:
            riga, = righe_di(e, nome)
            verifica(riga.startswith(inizio), "%s %s: %s" % (lingua, nome, riga))
            if lingua != "C":
                verifica(not [t for t in inglese if t in riga], "%s %s: English text: %s" % (lingua, nome, riga))


def caso_waypoint_lontano_al_limite(b):
    b.crea("lontani.gpx", LONTANI)
    e = b.esegui("lontani.gpx")
    verifica(e.rc == 0, repr(e))
    verifica(righe_di(e, "lontani.gpx") == ["1 of 2 waypoints is farther than 200 m from the track (WPT2, 200.1 m)."],
             repr(e))
    traccia_normale = e.out
    documenti = (b.leggi("ORIGlontani.json"), b.leggi("RDPlontani.json"))
    for limite, attesi in (("200.1", []), ("0", []), ("199.9", ["WPT1", "WPT2"]), ("200", ["WPT2"])):
        for forma in (["--max-distance", limite], ["--max-distance=" + limite]):
            # One line by default, and with --verbose each far waypoint after it.
            e = b.esegui(*forma, "lontani.gpx")
            verifica(e.rc == 0, repr(e))
            riassunto = righe_di(e, "lontani.gpx")
            verifica(len(riassunto) == (1 if attesi else 0), "%s: %r" % (forma, e))
            if attesi:
                verifica(riassunto[0].startswith("%d of 2 waypoint" % len(attesi)), "%s: %r" % (forma, e))
            for prolisso in ("-v", "--verbose"):
                e = b.esegui(prolisso, *forma, "lontani.gpx")
                righe = righe_di(e, "lontani.gpx")
                verifica(righe[:1] == riassunto, "%s %s: the summary first: %r" % (prolisso, forma, e))
                nomi = [re.match(r"Waypoint (\S+) is ", r).group(1) for r in righe[1:]]
                verifica(nomi == attesi, "%s %s: %r" % (prolisso, forma, e))
                verifica(e.out == traccia_normale, "the trace does not change")
                verifica((b.leggi("ORIGlontani.json"), b.leggi("RDPlontani.json")) == documenti,
                         "the documents do not change")
    e = b.esegui("-v", "lontani.gpx", lingua="es_ES.UTF-8")
    verifica(righe_di(e, "lontani.gpx") == ["1 de 2 waypoints está a más de 200 m del track (WPT2, a 200.1 m).",
                                            "El waypoint WPT2 está a 200.1 m del track (más de 200 m)."], repr(e))
    for sbagliato in ("-1", "abc", "1e3", ""):
        e = b.esegui("--max-distance", sbagliato, "lontani.gpx")
        verifica(e.rc == 2 and e.out == "" and len(e.righe_err) == 1, "%r: %r" % (sbagliato, e))


# A track on the equator and waypoints of some other place: two far (45 and 90 degrees east),
# one between the track's two points.
EQUATORE = gpx(trk(("0.0", "0.0"), ("0.0", "0.001")))
ALTROVE = "W  W1 A 0.0N 45.0E\nW  W2 A 0.0N 90.0E\nW  W3 A 0.0N 0.0005E\n"

RIASSUNTI = {
    "en": ("2 of 3 waypoints are farther than 200 m from the track (farthest: W2, 10007.4 km).",
           "1 of 1 waypoint is farther than 200 m from the track (W2, 10007.4 km)."),
    "it": ("2 waypoint su 3 sono a più di 200 m dalla traccia (il più lontano: W2, a 10007.4 km).",
           "1 waypoint su 1 è a più di 200 m dalla traccia (W2, a 10007.4 km)."),
    "es": ("2 de 3 waypoints están a más de 200 m del track (el más lejano: W2, a 10007.4 km).",
           "1 de 1 waypoint está a más de 200 m del track (W2, a 10007.4 km)."),
}
NOTE_WPT = {
    "en": "The waypoints come from %s, the only .wpt file in the folder, though it is not named like the GPX file.",
    "it": "I waypoint vengono da %s, l'unico file .wpt nella cartella, che però non ha il nome del file GPX.",
    "es": "Los waypoints vienen de %s, el único archivo .wpt de la carpeta, aunque no tiene el nombre del "
          "archivo GPX.",
}
LOCALE = {"en": "C", "it": "it_IT.UTF-8", "es": "es_ES.UTF-8"}


def caso_lontano_senza_nome(b):
    """A far waypoint without a name is named by the number of its note, in each language,
    in the summary whether it is the only far one or the farthest of several."""
    b.crea("uno.gpx", gpx(wpt("WPT1", "0.0", "0.0") + '<wpt lat="0.0" lon="45.0"/>' + trk(("0.0", "0.0"), ("0.0", "0.001"))))
    b.crea("due.gpx", gpx(wpt("WPT1", "0.0", "0.0") + wpt("Cima", "0.0", "1.0") + '<wpt lat="0.0" lon="45.0"/>'
                          + trk(("0.0", "0.0"), ("0.0", "0.001"))))
    attese = {
        "en": ("1 of 2 waypoints is farther than 200 m from the track ([note 2], 5003.7 km).",
               "Waypoint [note 2] is 5003.7 km from the track (more than 200 m).",
               "2 of 3 waypoints are farther than 200 m from the track (farthest: [note 3], 5003.7 km)."),
        "it": ("1 waypoint su 2 è a più di 200 m dalla traccia ([nota 2], a 5003.7 km).",
               "Il waypoint [nota 2] è a 5003.7 km dalla traccia (più di 200 m).",
               "2 waypoint su 3 sono a più di 200 m dalla traccia (il più lontano: [nota 3], a 5003.7 km)."),
        "es": ("1 de 2 waypoints está a más de 200 m del track ([nota 2], a 5003.7 km).",
               "El waypoint [nota 2] está a 5003.7 km del track (más de 200 m).",
               "2 de 3 waypoints están a más de 200 m del track (el más lejano: [nota 3], a 5003.7 km)."),
    }
    for lingua, locale in LOCALE.items():
        e = b.esegui("-v", "uno.gpx", lingua=locale)
        verifica(e.rc == 0 and righe_di(e, "uno.gpx") == list(attese[lingua][:2]), "%s: %r" % (lingua, e))
        e = b.esegui("due.gpx", lingua=locale)
        verifica(e.rc == 0 and righe_di(e, "due.gpx") == [attese[lingua][2]], "%s: %r" % (lingua, e))


def caso_riepilogo_dei_lontani(b):
    """A folder of track-only files beside one unrelated .wpt file: one summary line per file
    and one note on the companion file, each far waypoint only with --verbose, and with
    --strict nothing written and exit status 1."""
    for nome in ("a.gpx", "b.gpx"):
        b.crea("cartella/" + nome, EQUATORE)
    b.crea("cartella/altrove.wpt", ALTROVE)
    b.crea("uno/c.gpx", EQUATORE)
    b.crea("uno/lontano.wpt", "W  W2 A 0.0N 90.0E\n")
    for lingua, locale in LOCALE.items():
        e = b.esegui("cartella/a.gpx", "cartella/b.gpx", "uno/c.gpx", lingua=locale)
        verifica(e.rc == 0, "%s: %r" % (lingua, e))
        for nome in ("cartella/a.gpx", "cartella/b.gpx"):
            verifica(righe_di(e, nome) == [NOTE_WPT[lingua] % "cartella/altrove.wpt", RIASSUNTI[lingua][0]],
                     "%s %s: %r" % (lingua, nome, e))
        verifica(righe_di(e, "uno/c.gpx") == [NOTE_WPT[lingua] % "uno/lontano.wpt", RIASSUNTI[lingua][1]],
                 "%s: %r" % (lingua, e))
        verifica(len(e.righe_err) == 7, "two lines a file and the tally: %r" % e)
    e = b.esegui("-v", "cartella/a.gpx")
    verifica(e.rc == 0 and righe_di(e, "cartella/a.gpx")[:2] == [NOTE_WPT["en"] % "cartella/altrove.wpt",
                                                                 RIASSUNTI["en"][0]], repr(e))
    lontani = righe_di(e, "cartella/a.gpx")[2:]
    verifica(len(lontani) == 2 and all(re.fullmatch(r"Waypoint W[12] is \d+\.\d (m|km) from the track \(more than 200 m\)\.",
                                                    r) for r in lontani), repr(e))
    # With --strict the same lines and a stop: nothing is written.
    for nome in os.listdir(b.p("cartella")):
        if nome.endswith(".json"):
            os.remove(b.p("cartella", nome))
    e = b.esegui("--strict", "cartella/a.gpx", "cartella/b.gpx")
    verifica(e.rc == 1, repr(e))
    for nome in ("cartella/a.gpx", "cartella/b.gpx"):
        verifica(righe_di(e, nome) == [NOTE_WPT["en"] % "cartella/altrove.wpt", RIASSUNTI["en"][0],
                                       "Not converted: with --strict every warning stops the conversion."], repr(e))
    verifica(e.righe_err[-1] == "gpxnotes-cli: 0 converted, 2 stopped, 0 failed", repr(e))
    verifica(sorted(os.listdir(b.p("cartella"))) == ["a.gpx", "altrove.wpt", "b.gpx"], "nothing written")
    verifica("Conversione interrotta: documenti non scritti.\n" in e.out and "JSON creato" not in e.out, e.out)
    # Several .wpt files, none named like the GPX file: the first in listing order, and so.
    b.crea("due/d.gpx", EQUATORE)
    b.crea("due/x.wpt", "W  X1 A 0.0N 0.0E\n")
    b.crea("due/y.wpt", "W  Y1 A 0.0N 0.001E\n")
    primo = [n for n in os.listdir(b.p("due")) if n.endswith(".wpt")][0]
    e = b.esegui("due/d.gpx")
    verifica(e.rc == 0 and righe_di(e, "due/d.gpx") == [
        "The waypoints come from due/%s, the first in listing order of 2 .wpt files in the folder, none named like "
        "the GPX file." % primo], repr(e))
    # Named like the GPX file: nothing to say.
    b.crea("due/D.WPT", "W  D1 A 0.0N 0.0E\n")
    e = b.esegui("due/d.gpx")
    verifica(e.rc == 0 and e.err == "", repr(e))


def caso_rigoroso(b):
    """--strict stops a file at any warning, and only then: documents not written, counted
    as stopped, exit status 1."""
    casi = {
        "giro.gpx": (GIRO, None),
        "lontani.gpx": (LONTANI, "1 of 2 waypoints is farther than 200 m from the track (WPT2, 200.1 m)."),
        "vuoto.gpx": (TAGLIO_VUOTO, "The RDP track is empty: the first and the last waypoint are tied to the same "
                                    "track point, so the RDP document holds notes but no track."),
        "fuori.gpx": (gpx(wpt("A", "45.0", "7.0") + wpt("B", "44.999", "7.0")
                          + trk(("45.0", "7.0"), ("100", "7.0"), ("44.999", "7.0"))),
                      "1 track point lies beyond ±90° of latitude or ±180° of longitude: lat 100.0, lon 7.0."),
        "solo.gpx": (gpx(wpt("A", "45.0", "7.0")),
                     "The file has no track points: the documents hold notes but no track."),
        "radice.gpx": (GIRO.replace("<gpx ", "<GPX ").replace("</gpx>", "</GPX>"),
                       "The root element is GPX, not gpx: this may not be a GPX file."),
    }
    for nome, (testo, _) in casi.items():
        b.crea("prima/" + nome, testo)
        b.crea("dopo/" + nome, testo)
    # A companion file named otherwise, its waypoints on the track: a note, no warning.
    for cartella in ("prima", "dopo"):
        b.crea(cartella + "/compagno/traccia.gpx", SOLO_TRACCIA)
        b.crea(cartella + "/compagno/punti.wpt", "W  A1 A 45.0N 7.0E\nW  A2 A 44.999N 7.0E\n")
    nomi = sorted(casi) + ["compagno/traccia.gpx"]
    e = b.esegui(*["prima/" + n for n in nomi])
    verifica(e.rc == 0 and e.righe_err[-1] == "gpxnotes-cli: 7 converted, 0 stopped, 0 failed", repr(e))
    e = b.esegui("--strict", *["dopo/" + n for n in nomi])
    verifica(e.rc == 1 and e.righe_err[-1] == "gpxnotes-cli: 2 converted, 5 stopped, 0 failed", repr(e))
    for nome, (_, avviso) in casi.items():
        righe = righe_di(e, "dopo/" + nome)
        titolo = nome[:-len(".gpx")]
        scritti = [d for d in ("ORIG", "RDP") if os.path.exists(b.p("dopo", "%s%s.json" % (d, titolo)))]
        if avviso is None:
            verifica(righe == [] and scritti, "%s: %r" % (nome, e))
        else:
            verifica(righe == [avviso, "Not converted: with --strict every warning stops the conversion."],
                     "%s: %r" % (nome, righe))
            verifica(not scritti, "%s: nothing written" % nome)
            verifica(b.leggi("prima/ORIG%s.json" % titolo) != b"", "%s: converted without --strict" % nome)
    verifica(len(righe_di(e, "dopo/compagno/traccia.gpx")) == 1, repr(e))
    verifica(os.path.exists(b.p("dopo/compagno/ORIGtraccia.json")), "a note does not stop the file")


def caso_avvisi_dell_ingresso(b):
    """Coordinates beyond their range, numbers that are not numbers, a root that is not gpx:
    a line each; the preview holds finite numbers only; nearly antipodal points in range give
    no NaN and no warning."""
    b.crea("fuori.gpx", gpx(wpt("A", "45.0", "7.0") + wpt("B", "-95", "7.0")
                            + trk(("45.0", "7.0"), ("100", "7.0"), ("44.999", "7.0"), ("44.998", "190"))))
    e = b.esegui("fuori.gpx")
    verifica(e.rc == 0, repr(e))
    righe = righe_di(e, "fuori.gpx")
    verifica(righe[:2] == [
        "2 track points lie beyond ±90° of latitude or ±180° of longitude; the first: lat 100.0, lon 7.0.",
        "1 waypoint lies beyond ±90° of latitude or ±180° of longitude: B, lat -95.0, lon 7.0."], repr(e))
    e = b.esegui("fuori.gpx", lingua="it_IT.UTF-8")
    verifica(righe_di(e, "fuori.gpx")[0] == "2 punti della traccia sono oltre ±90° di latitudine o ±180° di "
                                            "longitudine; il primo: lat 100.0, lon 7.0.", repr(e))
    # Coordinates at the ends of a double: lengths that are not numbers.
    b.crea("enormi.gpx", gpx(wpt("A", "45.0", "7.0") + wpt("B", "45.001", "7.001")
                             + trk(("45.0", "7.0"), ("1e308", "-1e308"), ("-1e308", "1e308"), ("45.001", "7.001"))))
    e = b.esegui("--preview", "enormi.gpx")
    verifica(e.rc == 0, repr(e))
    nan = (b.leggi("ORIGenormi.json") + b.leggi("RDPenormi.json")).count(b"NaN")
    verifica(nan > 0, "the documents hold NaN")
    verifica(righe_di(e, "enormi.gpx")[1:] == ["The documents hold %d values that are not numbers (NaN)." % nan],
             repr(e))
    svg = b.leggi("PREVIEWenormi.svg")
    ET.fromstring(svg)
    svg = svg.decode()
    verifica(not re.search(r"\b(nan|inf|infinity)\b", svg, re.IGNORECASE), "the preview holds a number that is not one")
    numeri = re.findall(r"\d+(?:\.\d+)?(?:[eE][-+]?\d+)?", re.sub(r"#[0-9a-fA-F]{3,8}\b", "", svg))  # no colours
    verifica(numeri and all(re.fullmatch(r"\d{1,9}(\.\d+)?", n) for n in numeri),
             "the preview's numbers: %r" % [n for n in numeri if not re.fullmatch(r"\d{1,9}(\.\d+)?", n)][:5])
    # Nearly antipodal, within range.
    b.crea("antipodi.gpx", gpx(wpt("A", "-44.0875753669041", "-1.6433686469012514")
                               + wpt("B", "44.0875753669051", "178.35663135309875")
                               + trk(("-44.0875753669041", "-1.6433686469012514"),
                                     ("44.0875753669051", "178.35663135309875"))))
    e = b.esegui("antipodi.gpx")
    verifica(e.rc == 0 and e.err == "", repr(e))
    verifica(not any(v == "NaN" or (isinstance(v, float) and math.isnan(v))
                     for nome in ("ORIGantipodi.json", "RDPantipodi.json") for v in foglie(b.documento(nome))), "no NaN")
    verifica([n["km_prog"] for n in b.documento("ORIGantipodi.json")["notes"]] == [0.0, 20015.087],
             "half the circumference")
    # A KML file beside a .wpt file.
    b.crea("kml/luoghi.kml", '<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>'
                             "<Placemark><Point><coordinates>7.0,45.0</coordinates></Point></Placemark>"
                             "</Document></kml>")
    b.crea("kml/punti.wpt", "W  A1 A 45.0N 7.0E\n")
    e = b.esegui("kml/luoghi.kml")
    verifica(e.rc == 0 and righe_di(e, "kml/luoghi.kml") == [
        "The root element is kml, not gpx: this may not be a GPX file.",
        NOTE_WPT["en"] % "kml/punti.wpt",
        "The file has no track points: the documents hold notes but no track."], repr(e))
    e = b.esegui("--strict", "kml/luoghi.kml")
    verifica(e.rc == 1, repr(e))


def caso_valori_citati_in_breve(b):
    """Every value a message quotes, cut to 100 characters: one short line whatever it holds."""
    lungo = "9" * 100000
    b.crea("giro.gpx", GIRO)
    b.crea("codifica.gpx", '<?xml version="1.0" encoding="%s"?><gpx/>' % ("x" * 1000000))
    b.crea("valore.gpx", gpx('<trk><trkseg><trkpt lat="%s" lon="7"/></trkseg></trk>' % ("4" * 1000000 + "x")))
    b.crea("nome.gpx", gpx(wpt("N" * 1000000, "46.0", "7.0") + trk(("45.0", "7.0"), ("44.999", "7.0"))))
    b.crea("radice.gpx", "<%s><wpt lat='1' lon='2'/></%s>" % ("r" * 1000000, "r" * 1000000))
    for argomenti in (["--max-distance", lungo, "giro.gpx"], ["--" + "x" * 100000, "giro.gpx"],
                      ["-v", "codifica.gpx", "valore.gpx", "nome.gpx", "radice.gpx"]):
        e = b.esegui(*argomenti)
        verifica(e.righe_err and all(len(r) < 300 for r in e.righe_err),
                 "%s: lines of %s characters" % (argomenti[0][:20], [len(r) for r in e.righe_err]))
    verifica(righe_di(e, "codifica.gpx") == ["Declares the encoding %s…, which cannot be read." % ("x" * 100)],
             repr(e))
    e = b.esegui("--max-distance", lungo, "giro.gpx")
    verifica(e.err == "gpxnotes-cli: Invalid distance '%s…': a number of metres, 0 or more, is expected.\n"
             % ("9" * 100), repr(e))


def caso_codifiche_dai_primi_byte(b):
    """An encoding the first bytes show and that cannot be read is named; a byte-order mark that
    the declaration contradicts, both named."""
    dichiarato = '<?xml version="1.0" encoding="%s"?>\n<gpx><wpt lat="45" lon="7"><name>caf\u00e9</name></wpt></gpx>\n'
    file = {
        "utf32.gpx": (dichiarato % "UTF-32").encode("utf-32-be"),
        "utf32bom.gpx": (dichiarato % "UTF-32").encode("utf-32"),
        "ebcdic.gpx": (dichiarato % "IBM037").encode("cp037"),
        "utf7.gpx": (dichiarato % "UTF-7").encode("utf-7"),
        "latino.gpx": b"\xef\xbb\xbf" + (dichiarato % "ISO-8859-1").encode("utf-8"),
    }
    for nome, byte in file.items():
        with open(b.p(nome), "wb") as f:
            f.write(byte)
    e = b.esegui(*file)
    verifica(e.rc == 2, repr(e))
    attesi = {
        "utf32.gpx": "Is written in UTF-32BE (as its first bytes show), which cannot be read.",
        "utf32bom.gpx": "Is written in UTF-32%s (as its first bytes show), which cannot be read."
                        % ("LE" if sys.byteorder == "little" else "BE"),
        "ebcdic.gpx": "Is written in EBCDIC (as its first bytes show), which cannot be read.",
        "utf7.gpx": "Is written in UTF-7 (as its first bytes show), which cannot be read.",
        "latino.gpx": "Begins with the byte-order mark of UTF-8 but declares the encoding ISO-8859-1.",
    }
    for nome, riga in attesi.items():
        verifica(righe_di(e, nome) == [riga], "%s: %r" % (nome, e))
    verifica(not [n for n in os.listdir(b.cartella) if n.endswith(".json")], "nothing written")
    e = b.esegui("ebcdic.gpx", "latino.gpx", lingua="it_IT.UTF-8")
    verifica(righe_di(e, "ebcdic.gpx") == ["È scritto in EBCDIC (lo mostrano i primi byte), che non si può leggere."]
             and righe_di(e, "latino.gpx") == [
                 "Inizia con il segno di ordine dei byte di UTF-8 ma dichiara la codifica ISO-8859-1."], repr(e))


def caso_caratteri_invisibili(b):
    """Format characters and line separators in names are escaped in the trace and in the
    diagnostics, as control characters are."""
    b.crea("giro.gpx", gpx(wpt("a\u202eb\u2028c\u200b", "46.0", "7.0") + trk(("45.0", "7.0"), ("44.999", "7.0"))))
    e = b.esegui("-v", "giro.gpx", "x\u2067y.gpx")
    verifica("WPT 1: name=a\\u202eb\\u2028c\\u200b lat=46.0" in e.out, e.out)
    verifica(righe_di(e, "giro.gpx")[1].startswith("Waypoint a\\u202eb\\u2028c\\u200b is "), repr(e))
    verifica(len(righe_di(e, "x\\u2067y.gpx")) == 1, repr(e))
    verifica(not re.search("[\u200b-\u200f\u2028-\u202e\u2066-\u2069]", e.out + e.err), repr(e))


def caso_taglio_vuoto(b):
    b.crea("vuoto.gpx", TAGLIO_VUOTO)
    b.crea("giro.gpx", GIRO)
    e = b.esegui("vuoto.gpx", "giro.gpx", lingua="it_IT.UTF-8")
    verifica(e.rc == 0, repr(e))
    verifica(righe_di(e, "vuoto.gpx") == [
        "La traccia RDP è vuota: il primo e l'ultimo waypoint sono legati allo stesso punto della traccia, "
        "il documento RDP ha le note ma nessuna traccia."], repr(e))
    verifica(righe_di(e, "giro.gpx") == [], repr(e))
    verifica(b.documento("RDPvuoto.json")["track"] == [], "the RDP track is empty")


def caso_versione(b):
    e = b.esegui("--version")
    verifica(e.rc == 0 and e.out == "gpxnotes-cli (gpxnotes) %s\n" % b.versione and e.err == "", repr(e))


def caso_aiuto_nella_lingua(b):
    for locale, inizio, riga in (("it_IT.UTF-8", "Uso: gpxnotes-cli [OPZIONE]... FILE.gpx...", "--output-dir=CARTELLA"),
                                 ("es_ES.UTF-8", "Uso: gpxnotes-cli [OPCIÓN]... ARCHIVO.gpx...", "--output-dir=CARPETA"),
                                 ("C", "Usage: gpxnotes-cli [OPTION]... FILE.gpx...", "--output-dir=DIR")):
        for forma in ("--help", "-h"):
            e = b.esegui(forma, lingua=locale)
            verifica(e.rc == 0 and e.out.startswith(inizio + "\n") and riga in e.out and e.err == "", repr(e))
            for opzione in ("--quiet", "--no-clobber", "--preview", "--max-distance=", "--geojson", "--openrally",
                            "--version", "-q,", "-n,", "-o,", "-j,", "--jobs="):
                verifica(opzione in e.out, "%s lists %s" % (locale, opzione))


def opzioni_di(testo):
    """The option names a text gives, each as its words write it ("-o", "--output-dir")."""
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", testo))


def caso_opzioni_nel_readme(b):
    """Every option that --help lists is in the README's list of options, and the list names
    no other: both read as they are now."""
    e = b.esegui("--help", lingua="C")
    verifica(e.rc == 0, repr(e))
    aiuto = opzioni_di("\n".join(r for r in e.out.splitlines() if re.match(r"^  +-", r)))
    verifica({"-o", "--output-dir", "--help", "--version"} <= aiuto, "the help's options: %r" % sorted(aiuto))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md"), encoding="utf-8") as f:
        readme = f.read()
    sezione = re.search(r"\nFiles are converted one after another\. Options [\s\S]*?\n\n((?:- .*\n(?:  .*\n)*)+)", readme)
    verifica(sezione, "the README's list of options is where the batch converter's section has it")
    elenco = opzioni_di("\n".join(re.findall(r"^- ((?:`[^`]*`(?:, )?)+)", sezione.group(1), re.M)))
    verifica(aiuto - elenco == set(), "the README lacks %r" % sorted(aiuto - elenco))
    verifica(elenco - aiuto == set(), "the README lists %r, which --help does not" % sorted(elenco - aiuto))


def caso_wpt_in_un_altro_formato(b):
    """A companion file of another format: the warning's line says which file it read and the
    line form it reads; the text before stays as it was."""
    b.crea("solo.gpx", SOLO_TRACCIA)
    b.crea("solo.wpt", "name,lat,lon\nWPT1,45.0,7.0\n")
    e = b.esegui("-q", "solo.gpx")
    verifica(e.rc == 1 and e.righe_err == [
        "gpxnotes-cli: solo.gpx: Conversion stopped. The .wpt file found does not contain valid waypoints. "
        "In solo.wpt a waypoint line reads W NAME FIELD LATITUDE LONGITUDE: a capital W, then fields split by "
        "white space, the coordinates in decimal degrees with an optional N, S, E, W or O (W  WPT12 A 46.1N 7.5W); "
        "every other line is skipped."], repr(e))


def caso_esportazioni_proprie_saltate(b):
    """The OpenRally export of an earlier run, among the files of the next: one line names it,
    it is neither converted nor failed, the tally counts it apart, the status is that of a
    file skipped; alone, the same line and no tally."""
    b.crea("giro.gpx", GIRO)
    e = b.esegui("-q", "--openrally", "giro.gpx")
    verifica(e.rc == 0 and e.err == "", repr(e))
    prima = sorted(os.listdir(b.cartella))
    riga = ("gpxnotes-cli: OPENRALLYgiro.gpx: An OpenRally GPX file that gpxnotes wrote, not a track to convert: "
            "skipped; convert the GPX file it was made from.")
    e = b.esegui("--openrally", "OPENRALLYgiro.gpx", "giro.gpx")
    verifica(e.rc == 1 and e.righe_err == [riga, "gpxnotes-cli: 1 converted, 0 stopped, 0 failed, "
                                                 "1 export of gpxnotes skipped"], repr(e))
    verifica(e.out.startswith("File saltato: è un GPX OpenRally scritto da gpxnotes.\n"), repr(e))
    verifica(sorted(os.listdir(b.cartella)) == prima, "nothing of its own: %r" % sorted(os.listdir(b.cartella)))
    e = b.esegui("-q", "OPENRALLYgiro.gpx")
    verifica(e.rc == 1 and e.righe_err == [riga] and e.out == "", repr(e))
    e = b.esegui("-q", "OPENRALLYgiro.gpx", "giro.gpx", lingua="it_IT.UTF-8")
    verifica(e.righe_err[-1] == "gpxnotes-cli: 1 convertito, 0 interrotti, 0 non riusciti, "
                                "1 esportazione di gpxnotes saltata", repr(e))


def caso_senza_modulo_di_disegno(b):
    """A program whose drawing module is not beside it (a copy of it alone): the documents and
    the GeoJSON files are written, the roadbook and the OpenRally file are not, each with a line
    that says why, in the user's language, and no temporary is left; a run that draws nothing
    runs as ever."""
    programma = b.p("solo", "gpxnotes-cli")
    os.makedirs(os.path.dirname(programma))
    shutil.copy2(b.cli, programma)
    b.crea("giro.gpx", GIRO)
    b.cli = programma
    e = b.esegui("-q", "giro.gpx")
    verifica(e.rc == 0 and e.err == "", repr(e))
    e = b.esegui("-q", "--geojson", "--openrally", "--roadbook", "giro.gpx")
    verifica(e.rc == 2, repr(e))
    for nome in ("OPENRALLYgiro.gpx", "ROADBOOKgiro.pdf"):
        riga = [r for r in e.righe_err if r.startswith("gpxnotes-cli: giro.gpx: %s not written: " % nome)]
        verifica(len(riga) == 1 and "drawing module cannot be loaded" in riga[0]
                 and riga[0].endswith("; the documents were written."), repr(e))
    verifica(sorted(f for f in os.listdir(b.cartella) if f != "solo") ==
             ["ORIGgiro.geojson", "ORIGgiro.json", "RDPgiro.geojson", "RDPgiro.json", "giro.gpx"],
             sorted(os.listdir(b.cartella)))
    e = b.esegui("-q", "--roadbook", "giro.gpx", lingua="it_IT.UTF-8")
    verifica(any(r.startswith("gpxnotes-cli: giro.gpx: ROADBOOKgiro.pdf non scritto: non si può caricare il modulo")
                 for r in e.righe_err), repr(e))


def caso_argomenti_sbagliati(b):
    b.crea("giro.gpx", GIRO)
    for argomenti in (["--bogus", "giro.gpx"], ["-x", "giro.gpx"], ["--quiet=1", "giro.gpx"], ["giro.gpx", "-o"],
                      [], ["-q"], ["--output-dir", "non-esiste", "giro.gpx"], ["-o", "giro.gpx", "giro.gpx"],
                      ["-j", "0", "giro.gpx"], ["--jobs=-1", "giro.gpx"], ["-jx", "giro.gpx"], ["--jobs", "2.5", "giro.gpx"],
                      ["-j", "99999999999999999999999", "giro.gpx"], ["giro.gpx", "-j"]):
        e = b.esegui(*argomenti)
        verifica(e.rc == 2 and e.out == "" and len(e.righe_err) == 1 and e.err.startswith("gpxnotes-cli: "),
                 "%s: %r" % (argomenti, e))
        verifica(not os.path.exists(b.p("ORIGgiro.json")), "%s: nothing is converted" % argomenti)
    e = b.esegui("--output-dir", "non-esiste", "giro.gpx")
    verifica(e.err == "gpxnotes-cli: non-esiste: Cannot use the output folder: No such file or directory\n", repr(e))


def caso_silenzioso(b):
    b.crea("giro.gpx", GIRO)
    b.crea("traccia.gpx", SOLO_TRACCIA)
    normale = b.esegui("giro.gpx")
    verifica(normale.out.startswith("TIPO INPUT: congiunto_wpt_trk\n"), repr(normale))
    for forma in (["-q"], ["--quiet"]):
        e = b.esegui(*forma, "giro.gpx", "traccia.gpx")
        verifica(e.rc == 1 and e.out == "", repr(e))
        verifica(len(righe_di(e, "traccia.gpx")) == 1, "warnings still on stderr: %r" % e)
        verifica(e.righe_err[-1] == "gpxnotes-cli: 1 converted, 1 stopped, 0 failed", repr(e))


def caso_cartella_di_uscita(b):
    b.crea("in/giro.gpx", GIRO)
    b.crea("in/traccia.gpx", SOLO_TRACCIA)
    b.crea("in/traccia.wpt", "W  A1 A 45.0N 7.0E\nW  A2 A 44.999N 7.0E\n")
    os.mkdir(b.p("out"))
    riferimento = b.esegui("in/giro.gpx")
    attesi = (b.leggi("in/ORIGgiro.json"), b.leggi("in/RDPgiro.json"))
    os.remove(b.p("in/ORIGgiro.json"))
    os.remove(b.p("in/RDPgiro.json"))
    for forma in (["-o", "out"], ["-oout"], ["--output-dir", "out"], ["--output-dir=out"]):
        e = b.esegui(*forma, "in/giro.gpx", "in/traccia.gpx")
        verifica(e.rc == 0, repr(e))
        verifica(sorted(os.listdir(b.p("in"))) == ["giro.gpx", "traccia.gpx", "traccia.wpt"], "nothing in in/")
        verifica(sorted(os.listdir(b.p("out"))) == ["ORIGgiro.json", "ORIGtraccia.json", "RDPgiro.json",
                                                   "RDPtraccia.json"], os.listdir(b.p("out")))
        verifica((b.leggi("out/ORIGgiro.json"), b.leggi("out/RDPgiro.json")) == attesi, "same documents")
        verifica("File WPT trovato: in/traccia.wpt\n" in e.out, "the .wpt file is found beside the GPX file")
        verifica("JSON creato: out/ORIGgiro.json\nJSON creato: out/RDPgiro.json\n" in e.out, e.out)
        verifica(e.out.replace("out/", "in/").startswith(riferimento.out), "same trace, other folder")
        shutil.rmtree(b.p("out"))
        os.mkdir(b.p("out"))


def caso_non_sovrascrivere(b):
    b.crea("giro.gpx", GIRO)
    b.crea("altro.gpx", GIRO)
    b.crea("RDPgiro.json", "mie note")
    for forma in ("-n", "--no-clobber"):
        e = b.esegui(forma, "giro.gpx", "altro.gpx")
        verifica(e.rc == 1, repr(e))
        verifica(righe_di(e, "giro.gpx") == ["RDPgiro.json exists already: not converted."], repr(e))
        verifica(b.leggi("RDPgiro.json") == b"mie note" and not os.path.exists(b.p("ORIGgiro.json")),
                 "the existing document stays, nothing else is written")
        verifica("JSON creato: ORIGaltro.json" in e.out and "giro" not in e.out, e.out)
        verifica(e.righe_err[-1] == "gpxnotes-cli: 1 converted, 1 stopped, 0 failed", repr(e))
        os.remove(b.p("ORIGaltro.json"))
        os.remove(b.p("RDPaltro.json"))
    # Without the option the documents are replaced; with it and the preview, an existing
    # preview also keeps the file from being converted.
    e = b.esegui("giro.gpx")
    verifica(e.rc == 0 and b.leggi("RDPgiro.json") != b"mie note", repr(e))
    os.remove(b.p("ORIGgiro.json"))
    os.remove(b.p("RDPgiro.json"))
    b.crea("PREVIEWgiro.svg", "<svg/>")
    e = b.esegui("-n", "giro.gpx")
    verifica(e.rc == 0, "without --preview the picture does not count: %r" % e)
    os.remove(b.p("ORIGgiro.json"))
    os.remove(b.p("RDPgiro.json"))
    e = b.esegui("-n", "--preview", "giro.gpx")
    verifica(e.rc == 1 and righe_di(e, "giro.gpx") == ["PREVIEWgiro.svg exists already: not converted."], repr(e))


def conta_anteprima(percorso):
    radice = ET.parse(percorso).getroot()
    verifica(radice.tag == SVG + "svg", radice.tag)
    gruppo = {g.get("id"): g for g in radice.iter(SVG + "g") if g.get("id")}
    punti = lambda id: sum(len(p.get("points").split()) for p in gruppo[id].findall(SVG + "polyline"))
    legami = gruppo["legami"]
    return {
        "traccia": punti("traccia"),
        "ridotta": punti("ridotta"),
        "legami": len(legami.findall(".//" + SVG + "line")),
        "lontani": len([g for g in legami.findall(SVG + "g") if "lontano" in g.get("class").split()]),
        "note": len(gruppo["note"].findall(SVG + "circle")),
        # The labels' texts, not their halos.
        "numeri": [t.text.split()[0] for t in gruppo["etichette"].iter(SVG + "text") if t.get("class") != "alone"],
        # The tooltips' first and last lines: "num name" and the distance from the track.
        "titoli": [" | ".join(t.text.split("\n")[::2]) for t in legami.findall(SVG + "g/" + SVG + "title")],
    }


def caso_anteprima(b):
    b.crea("giro.gpx", GIRO)
    b.crea("lontani.gpx", LONTANI.replace("<name>WPT1</name>", "<name>A &amp; &lt;B&gt;</name>"))
    os.mkdir(b.p("out"))
    e = b.esegui("--preview", "-o", "out", "giro.gpx", "lontani.gpx")
    verifica(e.rc == 0, repr(e))
    verifica("SVG creato: out/PREVIEWgiro.svg\n" in e.out, e.out)
    giro = conta_anteprima(b.p("out", "PREVIEWgiro.svg"))
    verifica(giro == {"traccia": 5, "ridotta": 5, "legami": 3, "lontani": 0, "note": 3, "numeri": ["1", "2", "3"],
                      "titoli": ["1 WPT1 | 0.0 m from the track", "2 WPT2 | 0.0 m from the track",
                                 "3 WPT3 | 0.0 m from the track"]}, repr(giro))
    lontani = conta_anteprima(b.p("out", "PREVIEWlontani.svg"))
    verifica(lontani["lontani"] == 1 and lontani["titoli"] == ["1 A & <B> | 200.0 m from the track",
                                                      "2 WPT2 | 200.1 m from the track"],
             repr(lontani))
    # The far test follows --max-distance; 0 draws nothing in red.
    b.esegui("--preview", "-o", "out", "--max-distance", "150", "lontani.gpx")
    verifica(conta_anteprima(b.p("out", "PREVIEWlontani.svg"))["lontani"] == 2, "both far at 150 m")
    b.esegui("--preview", "-o", "out", "--max-distance", "0", "lontani.gpx")
    verifica(conta_anteprima(b.p("out", "PREVIEWlontani.svg"))["lontani"] == 0, "none far with 0")
    # The picture's words in the user's language.
    for lingua, legenda, distanza in (("it_IT.UTF-8", ">traccia completa<", "200.1 m dalla traccia"),
                                      ("es_ES.UTF-8", ">track completo<", "200.1 m del track")):
        b.esegui("--preview", "-o", "out", "lontani.gpx", lingua=lingua)
        with open(b.p("out", "PREVIEWlontani.svg"), encoding="utf-8") as f:
            svg = f.read()
        verifica(legenda in svg and conta_anteprima(b.p("out", "PREVIEWlontani.svg"))["titoli"][1] ==
                 "2 WPT2 | " + distanza, "%s: %s" % (lingua, svg))
    # Without the option there is no picture.
    shutil.rmtree(b.p("out"))
    b.esegui("giro.gpx")
    verifica(not os.path.exists(b.p("PREVIEWgiro.svg")), "no picture without --preview")


def caso_anteprima_traccia_ridotta(b):
    # 41 points 0.5 m apart: the thinning keeps one in three or so; the cut ends one point
    # early. The picture's reduced polyline has as many points as the RDP document's track.
    punti = [("45.0", "%.7f" % (7.0 + i * 0.0000063)) for i in range(41)]
    b.crea("fitta.gpx", gpx(wpt("WPT1", "45.0", "7.0") + wpt("WPT2", *punti[-1]) + trk(*punti)))
    e = b.esegui("--preview", "fitta.gpx")
    verifica(e.rc == 0, repr(e))
    rdp = b.leggi("RDPfitta.json").decode()
    punti_rdp = rdp.count('"lat"') - rdp.count('"num"')
    conto = conta_anteprima(b.p("PREVIEWfitta.svg"))
    verifica(conto["traccia"] == 41 and conto["ridotta"] == punti_rdp and 2 < punti_rdp < 41, repr((conto, punti_rdp)))


def caso_riepilogo_e_stato(b):
    b.crea("giro.gpx", GIRO)
    b.crea("traccia.gpx", SOLO_TRACCIA)
    b.crea("rotto.gpx", "<gpx>")
    for argomenti, stato, riepilogo in ((["giro.gpx"], 0, None),
                                        (["traccia.gpx"], 1, None),
                                        (["rotto.gpx"], 2, None),
                                        (["giro.gpx", "giro.gpx"], 2, "1 converted, 0 stopped, 1 failed"),
                                        (["giro.gpx", "traccia.gpx"], 1, "1 converted, 1 stopped, 0 failed"),
                                        (["traccia.gpx", "rotto.gpx", "giro.gpx"], 2,
                                         "1 converted, 1 stopped, 1 failed")):
        e = b.esegui(*argomenti)
        verifica(e.rc == stato, "%s: %r" % (argomenti, e))
        ultime = [r for r in e.righe_err if not r.startswith(("gpxnotes-cli: giro.gpx:", "gpxnotes-cli: traccia",
                                                               "gpxnotes-cli: rotto"))]
        verifica(ultime == ([] if riepilogo is None else ["gpxnotes-cli: " + riepilogo]), "%s: %r" % (argomenti, e))
    # Each count in the singular or the plural its number takes.
    b.crea("altro giro.gpx", GIRO)
    b.crea("altra traccia.gpx", SOLO_TRACCIA)
    for lingua, uno, due in (("it_IT.UTF-8", "1 convertito, 1 interrotto, 1 non riuscito",
                              "2 convertiti, 2 interrotti, 0 non riusciti"),
                             ("es_ES.UTF-8", "1 convertido, 1 interrumpido, 1 fallido",
                              "2 convertidos, 2 interrumpidos, 0 fallidos"),
                             ("C", "1 converted, 1 stopped, 1 failed", "2 converted, 2 stopped, 0 failed")):
        e = b.esegui("traccia.gpx", "rotto.gpx", "giro.gpx", lingua=lingua)
        verifica(e.righe_err[-1] == "gpxnotes-cli: " + uno, repr(e))
        e = b.esegui("traccia.gpx", "giro.gpx", "altra traccia.gpx", "altro giro.gpx", lingua=lingua)
        verifica(e.righe_err[-1] == "gpxnotes-cli: " + due, repr(e))


def caso_fine_delle_opzioni(b):
    b.crea("-q.gpx", GIRO)
    b.crea("giro.gpx", GIRO)
    e = b.esegui("--", "-q.gpx")
    verifica(e.rc == 0 and "JSON creato: ORIG-q.json" in e.out, repr(e))
    # Options may follow the files; short ones may be clustered.
    b.esegui("giro.gpx")
    e = b.esegui("giro.gpx", "-qn")
    verifica(e.rc == 1 and e.out == "" and righe_di(e, "giro.gpx") == ["ORIGgiro.json exists already: not converted."],
             repr(e))


def caso_stessi_documenti(b):
    b.crea("Track.gpx", GIRO)
    b.crea("Track.GPX", LONTANI)
    b.crea("a/giro.gpx", GIRO)
    b.crea("b/giro.gpx", LONTANI)
    os.mkdir(b.p("out"))
    e = b.esegui("Track.gpx", "./Track.GPX")
    verifica(e.rc == 2, repr(e))
    verifica(righe_di(e, "./Track.GPX") == [
        "Would write the same documents as Track.gpx, converted earlier in this run: not converted."], repr(e))
    verifica(lat_delle_note(b.documento("ORIGTrack.json")) == LAT_DI_GIRO, "the first file's documents stay")
    verifica(e.righe_err[-1] == "gpxnotes-cli: 1 converted, 0 stopped, 1 failed", repr(e))
    e = b.esegui("-o", "out", "a/giro.gpx", "b/giro.gpx", "--preview")
    verifica(e.rc == 2 and len(righe_di(e, "b/giro.gpx")) == 1 and "a/giro.gpx" in righe_di(e, "b/giro.gpx")[0],
             repr(e))
    verifica(lat_delle_note(b.documento("out/ORIGgiro.json")) == LAT_DI_GIRO, "the first file's documents stay")
    # Another spelling of the same folder is the same folder.
    e = b.esegui("a/giro.gpx", "a/../a//giro.gpx")
    verifica(e.rc == 2 and len(righe_di(e, "a/../a//giro.gpx")) == 1, repr(e))
    e = b.esegui("a/giro.gpx", "b/giro.gpx")
    verifica(e.rc == 0, "in their own folders the documents differ: %r" % e)


def rotte(*gruppi):
    return "".join("<rte><name>r%d</name>" % i
                   + "".join('<rtept lat="%s" lon="%s"><name>p</name></rtept>' % p for p in g) + "</rte>"
                   for i, g in enumerate(gruppi))


def caso_rotte(b):
    """A file without track points reads its route points as the track: the documents are
    those of the same points as a track, the trace has one more line."""
    punti = [("45.0", "7.0"), ("44.9995", "7.0"), ("44.999", "7.0"), ("44.9985", "7.0"), ("44.998", "7.0")]
    waypoint = wpt("WPT1", "45.0", "7.0") + wpt("WPT2", "44.999", "7.0") + wpt("WPT3", "44.998", "7.0")
    b.crea("trk/giro.gpx", gpx(waypoint + trk(*punti)))
    # Two routes joined, the waypoints between them.
    b.crea("rte/giro.gpx", gpx(rotte(punti[:2]) + waypoint + rotte(punti[2:])))
    # Route only, waypoints from the companion file.
    b.crea("trk/solo.gpx", gpx(trk(*punti)))
    b.crea("trk/solo.wpt", "W  A1 A 45.0N 7.0E\nW  A2 A 44.998N 7.0E\n")
    b.crea("rte/solo.gpx", gpx(rotte(punti)))
    b.crea("rte/solo.wpt", "W  A1 A 45.0N 7.0E\nW  A2 A 44.998N 7.0E\n")
    for nome, tipo in (("giro", "congiunto_wpt_trk"), ("solo", "solo_traccia")):
        attesa = b.esegui("trk/%s.gpx" % nome)
        e = b.esegui("rte/%s.gpx" % nome)
        verifica(attesa.rc == 0 and e.rc == 0 and e.err == "", "%s: %r" % (nome, e))
        righe = e.out.replace("rte/", "trk/").splitlines()
        verifica(righe[:4] == ["TIPO INPUT: " + tipo, "WPT letti: %d" % (3 if nome == "giro" else 0), "CMT letti: 0",
                               "Traccia letta dai punti di rotta"], "%s: %r" % (nome, e))
        verifica(righe[:3] + righe[4:] == attesa.out.splitlines(), "%s: otherwise the trace of the track" % nome)
        for documento in ("ORIG", "RDP"):
            verifica(b.leggi("rte/%s%s.json" % (documento, nome)) == b.leggi("trk/%s%s.json" % (documento, nome)),
                     "%s: %s as from the track" % (nome, documento))
    # Without waypoints anywhere a route-only file stops like a track-only one.
    b.crea("nessuno/solo.gpx", gpx(rotte(punti)))
    e = b.esegui("nessuno/solo.gpx")
    verifica(e.rc == 1 and e.out.splitlines()[3] == "Traccia letta dai punti di rotta", repr(e))
    # A file with track points ignores its routes.
    b.crea("misto/giro.gpx", gpx(rotte([("1", "2")]) + waypoint + trk(*punti)))
    e = b.esegui("misto/giro.gpx")
    verifica(e.rc == 0 and "rotta" not in e.out, repr(e))
    verifica(b.leggi("misto/ORIGgiro.json") == b.leggi("trk/ORIGgiro.json"), "the routes are ignored")


def temporanei(cartella):
    return [n for n in os.listdir(cartella) if n.startswith(".gpxnotes")]


def caso_limite_di_dimensione(b):
    """A file-size limit (ulimit -f) below the documents' size: a write error like a full
    disk, reported, with the old documents kept and nothing left behind."""
    import resource
    punti = [("%.5f" % (45.0 - i * 0.0001), "7.0") for i in range(3000)]
    b.crea("lungo.gpx", gpx(wpt("WPT1", *punti[0]) + wpt("WPT2", *punti[-1]) + trk(*punti[:10])))
    verifica(b.esegui("-q", "lungo.gpx").rc == 0, "the old documents")
    vecchi = (b.leggi("ORIGlungo.json"), b.leggi("RDPlungo.json"))
    b.crea("lungo.gpx", gpx(wpt("WPT1", *punti[0]) + wpt("WPT2", *punti[-1]) + trk(*punti)))
    limite = 100 * 1024

    def limita():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limite, limite))
    r = subprocess.run([b.cli, "-q", "lungo.gpx"], cwd=b.cartella, env=dict(os.environ, LC_ALL="C"),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limita, timeout=60)
    e = Esito(r.returncode, r.stdout.decode(), r.stderr.decode())
    verifica(e.rc == 2, "an error, not the end by SIGXFSZ: %r" % e)
    verifica(righe_di(e, "lungo.gpx") == ["Cannot write the file ORIGlungo.json: File too large"], repr(e))
    verifica((b.leggi("ORIGlungo.json"), b.leggi("RDPlungo.json")) == vecchi, "the old documents stay")
    verifica(temporanei(b.cartella) == [], "left %r" % temporanei(b.cartella))


def esegui_con_uscite(b, argomenti, uscita, errori):
    """The converter with its standard output and error going to the files given (None: a
    pipe read back)."""
    r = subprocess.run([b.cli] + argomenti, cwd=b.cartella, env=dict(os.environ, LC_ALL="C"),
                       stdout=uscita or subprocess.PIPE, stderr=errori or subprocess.PIPE, timeout=60)
    return Esito(r.returncode, (r.stdout or b"").decode(), (r.stderr or b"").decode())


def caso_uscita_piena(b):
    """A trace, a usage text or a diagnostic that cannot be written fails the run (exit 2),
    said on the other stream."""
    if not os.path.exists("/dev/full"):
        raise Saltato("no /dev/full here")
    b.crea("giro.gpx", GIRO)
    b.crea("lontani.gpx", LONTANI)
    with open("/dev/full", "w") as pieno:
        for argomenti in (["giro.gpx"], ["--help"], ["--version"]):
            e = esegui_con_uscite(b, argomenti, pieno, None)
            verifica(e.rc == 2 and e.err == "gpxnotes-cli: Cannot write to standard output: No space left on "
                     "device\n", "%s: %r" % (argomenti, e))
        verifica(os.path.exists(b.p("RDPgiro.json")), "the documents are written all the same")
        e = esegui_con_uscite(b, ["-q", "giro.gpx"], pieno, None)
        verifica(e.rc == 0 and e.err == "", "with -q nothing goes to standard output: %r" % e)
        # A warning that cannot be written.
        e = esegui_con_uscite(b, ["-q", "lontani.gpx"], None, pieno)
        verifica(e.rc == 2 and e.out == "gpxnotes-cli: Cannot write to standard error: No space left on "
                 "device\n", repr(e))
        e = esegui_con_uscite(b, ["-q", "giro.gpx"], None, pieno)
        verifica(e.rc == 0, "nothing to say, nothing lost: %r" % e)


def caso_cartella_di_uscita_vuota(b):
    """-o "" (an unset variable in a script) is an error, not the input's own folder."""
    b.crea("giro.gpx", GIRO)
    for argomenti, scritta in ((["-o", ""], "-o"), (["--output-dir="], "--output-dir"),
                               (["--output-dir", ""], "--output-dir")):
        e = b.esegui(*argomenti, "giro.gpx")
        verifica(e.rc == 2 and e.out == "" and e.err == "gpxnotes-cli: The option '%s' needs a folder, not an "
                 "empty value.\n" % scritta, "%s: %r" % (argomenti, e))
        verifica(not os.path.exists(b.p("ORIGgiro.json")), "nothing written")


def caso_stessa_cartella_per_altra_via(b):
    """The same folder reached through a link or another mount of it is the same folder: the
    second file would write the first one's documents."""
    b.crea("p/giro.gpx", GIRO)
    os.symlink("p", b.p("collegata"))
    e = b.esegui("p/giro.gpx", "collegata/giro.gpx")
    verifica(e.rc == 2 and righe_di(e, "collegata/giro.gpx") == [
        "Would write the same documents as p/giro.gpx, converted earlier in this run: not converted."], repr(e))
    os.mkdir(b.p("montata"))
    if subprocess.run(["mount", "--bind", b.p("p"), b.p("montata")], stderr=subprocess.DEVNULL).returncode != 0:
        raise Saltato("the folder cannot be mounted a second time here (mount --bind needs the right to)")
    try:
        e = b.esegui("p/giro.gpx", "montata/giro.gpx")
        verifica(e.rc == 2 and len(righe_di(e, "montata/giro.gpx")) == 1 and
                 "p/giro.gpx" in righe_di(e, "montata/giro.gpx")[0], repr(e))
    finally:
        subprocess.run(["umount", b.p("montata")])


def caso_cartella_che_non_si_puo_leggere(b):
    """An output folder others may write into but not read (mode 733): its lock is a lock
    file, the documents are written and replaced, by one user and then another."""
    if os.geteuid() != 0:
        raise Saltato("only root can run the converter as other users here")
    b.crea("in/giro.gpx", GIRO)
    os.mkdir(b.p("out"))
    for cartella, modo in ((b.cartella, 0o755), (b.p("in"), 0o755), (b.p("out"), 0o733)):
        os.chmod(cartella, modo)
    os.chmod(b.p("in", "giro.gpx"), 0o644)
    for utente in (65534, 65533, 65534):
        def come_utente():
            os.setgroups([])
            os.setgid(utente)
            os.setuid(utente)
        r = subprocess.run([b.cli, "-q", "--preview", "-o", "out", "in/giro.gpx"], cwd=b.cartella,
                           env=dict(os.environ, LC_ALL="C"), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=come_utente, timeout=60)
        verifica(r.returncode == 0 and r.stderr == b"", "user %d: %r" % (utente, r))
    verifica(sorted(os.listdir(b.p("out"))) == [".gpxnotes.lock", "ORIGgiro.json", "PREVIEWgiro.svg", "RDPgiro.json"],
             os.listdir(b.p("out")))
    verifica(os.stat(b.p("out", "ORIGgiro.json")).st_uid == 65534, "replaced by the last run")
def albero(radice):
    """Every file under `radice` with its bytes, by relative path."""
    contenuto = {}
    for cartella, _, nomi in os.walk(radice):
        for nome in nomi:
            percorso = os.path.join(cartella, nome)
            with open(percorso, "rb") as f:
                contenuto[os.path.relpath(percorso, radice)] = f.read()
    return contenuto


def caso_molti_file_insieme_come_uno_alla_volta(b):
    """The real-world samples, each in a folder of its own, with a repeated argument and a
    missing file: with -j 1 and -j 8 the same documents, trace, messages, tally and status."""
    argomenti = []
    for i, cartella in enumerate(c for c in b.corpus if os.path.isdir(c)):
        for nome in sorted(os.listdir(cartella)):
            if not nome.endswith(".gpx"):
                continue
            sotto = os.path.join("in", "%d-%s" % (i, nome[:-4]))
            os.makedirs(b.p(sotto))
            shutil.copy(os.path.join(cartella, nome), b.p(sotto, nome))
            argomenti.append(os.path.join(sotto, nome))
    mancanti = [c for c in b.corpus if not os.path.isdir(c)]
    if not argomenti:
        raise Saltato("no sample folder found: %s" % ", ".join(b.corpus))
    for c in mancanti:
        print("part skipped: %s is absent" % c)
    argomenti += [argomenti[0], "./" + argomenti[1], "manca.gpx"]
    argomenti.insert(3, argomenti[5])
    for forma in ([], ["--preview", "--max-distance", "5"], ["--geojson", "--openrally", "-v"], ["-q", "--strict"]):
        esiti, alberi = [], []
        for j in ("1", "8"):
            copia = b.p("j" + j)
            shutil.copytree(b.p("in"), os.path.join(copia, "in"))
            esiti.append(b.esegui("-j", j, *forma, *argomenti, cwd=copia))
            alberi.append(albero(copia))
            shutil.rmtree(copia)
        uno, otto = esiti
        # manca.gpx fails; with --strict the first file may be stopped, and then its repeats
        # are converted (and stopped) in their turn instead of refused.
        verifica(uno.rc == 2 and ("--strict" in forma or "Would write the same documents" in uno.err),
                 "%s: %r" % (forma, uno))
        verifica(otto.rc == uno.rc, "%s: status %d against %d" % (forma, otto.rc, uno.rc))
        verifica(otto.out == uno.out, "%s: the traces differ" % forma)
        verifica(otto.err == uno.err, "%s: the messages differ:\n%s\n---\n%s" % (forma, uno.err, otto.err))
        verifica(alberi[0] == alberi[1], "%s: the documents differ: %s" % (
            forma, sorted(k for k in set(alberi[0]) | set(alberi[1]) if alberi[0].get(k) != alberi[1].get(k))))
        verifica("--strict" in forma or sum(k.endswith(".json") for k in alberi[0]) >= 4,
                 "%s: documents written" % forma)


def punti_gpx(n):
    righe = ['<trkpt lat="%.7f" lon="%.7f"><ele>1000.0</ele><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>'
             % (45.0 + 0.002 * ((i // 3000) % 2), 7.0 + 0.000012 * i, i // 3600 % 24, i // 60 % 60, i % 60)
             for i in range(n)]
    return gpx(wpt("WPT1", "45.0", "7.0") + wpt("WPT2", "45.0", "%.7f" % (7.0 + 0.000012 * (n - 1)))
               + "<trk><trkseg>\n" + "\n".join(righe) + "\n</trkseg></trk>")


def caso_memoria_dei_file_insieme(b):
    """Sixteen 5 MB files, one, two and four at a time: the peak memory follows the files in
    flight, about 0.6 times their bytes plus a fixed part (the program, the parser's buffers,
    the pieces of the documents being written)."""
    if os.environ.get("GPXNOTES_STRUMENTATO"):
        raise Saltato("a sanitizer build's memory (shadow, quarantine) says nothing of the program's own")
    if not os.path.exists("/proc/self/status"):
        raise Saltato("no /proc/PID/status to read the peak memory from")
    testo = punti_gpx(50000)
    nomi = ["f%02d.gpx" % i for i in range(16)]
    for nome in nomi:
        b.crea(nome, testo)
    byte = len(testo.encode())
    # One file after another holds no more than one alone: each file's memory goes back.
    _, da_solo = b.picco_memoria_kib("-q", nomi[0])
    _, uno_alla_volta = b.picco_memoria_kib("-q", "-j", "1", *nomi)
    print("one file: peak %.1f MiB; sixteen one at a time: %.1f MiB" % (da_solo / 1024, uno_alla_volta / 1024))
    verifica(uno_alla_volta < 1.5 * da_solo + 2048, "one at a time: %d KiB against %d alone" % (uno_alla_volta, da_solo))
    for insieme in (1, 2, 4):
        stato, kib = b.picco_memoria_kib("-q", "-j", str(insieme), *nomi)
        verifica(stato == 0, "-j %d: status %d" % (insieme, stato))
        # With more than one at once, the thread that shows them may take one more itself.
        in_volo = (insieme if insieme == 1 else insieme + 1) * byte
        limite = 1.5 * 0.6 * in_volo + 24 * 2 ** 20  # a generous margin over 0.6 x and the fixed part
        print("-j %d: peak %.1f MiB for %.1f MiB in flight; limit %.1f MiB"
              % (insieme, kib / 1024, in_volo / 2 ** 20, limite / 2 ** 20))
        verifica(kib * 1024 < limite, "-j %d: peak %d KiB over %d" % (insieme, kib, limite // 1024))


def righe_di_avanzamento(terminale):
    return re.findall(r"\r\[(\d+)/(\d+)\] ([^\r\x1b]*)\x1b\[K", terminale)


def caso_avanzamento_solo_sul_terminale(b):
    """On a terminal, with more than one file: one line [k/N] name rewritten in place and
    cleared before each file's own lines and at the end. Never with -q, with one file, or
    when standard error is a pipe."""
    nomi = ["a.gpx", "b.gpx", "c.gpx"]
    for nome in nomi:
        b.crea(nome, GIRO)
    b.crea("traccia.gpx", SOLO_TRACCIA)
    nomi.insert(1, "traccia.gpx")
    for j in ("1", "3"):
        tubo = b.esegui("-j", j, *nomi)
        verifica("\x1b" not in tubo.err and "\r" not in tubo.err and "[1/" not in tubo.err, repr(tubo))
        e = b.esegui_su_terminale("-j", j, *nomi)
        verifica(e.rc == tubo.rc == 1 and e.out == tubo.out, "-j %s: %r" % (j, e))
        righe = righe_di_avanzamento(e.err)
        verifica([r[0] for r in righe] == ["1", "2", "3", "4"] and all(r[1] == "4" for r in righe)
                 and [r[2] for r in righe] == nomi, "-j %s: %r" % (j, righe))
        senza = re.sub(r"\r\[\d+/\d+\] [^\r\x1b]*\x1b\[K", "", e.err).replace("\r\x1b[K", "")
        verifica(senza.replace("\r\n", "\n") == tubo.err, "-j %s: otherwise the same lines: %r" % (j, e.err))
        ultima = e.err.rindex("\x1b[K")
        verifica(e.err[ultima - 1:ultima + 3] == "\r\x1b[K" and "[" not in e.err[ultima:].replace("[K", ""),
                 "-j %s: the line cleared, none after it: %r" % (j, e.err[ultima - 40:]))
    for argomenti in (["-q"] + nomi, ["--quiet", "-j", "1"] + nomi, ["a.gpx"]):
        e = b.esegui_su_terminale(*argomenti)
        verifica("[1/" not in e.err and "\x1b" not in e.err, "%s: %r" % (argomenti, e))


def colonne_di(testo):
    """The columns a terminal gives the text: two for a wide East Asian character, none for a
    combining mark or a format character, one for any other."""
    return sum(0 if unicodedata.category(c) in ("Mn", "Me", "Cf")
               else 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in testo)


def caso_avanzamento_nella_larghezza_del_terminale(b):
    """The progress line fits the terminal's columns as the terminal counts them (wide East
    Asian characters two, combining marks none): one column short of the width, so that it
    never wraps and clearing it leaves nothing. A name cut ends with the ellipsis after whole
    characters, each with its marks, and leaves at most one column unused."""
    nomi = ["\u6f22" * 60 + ".gpx",                # 124 columns in 64 characters
            "e\u0301" * 70 + ".gpx",               # 74 columns in 144 characters
            "a" + "\u6f22e\u0301" * 40 + ".gpx",   # wide and combined characters in turn
            "breve \u6f22.gpx",
            "\u202e" + "x" * 70 + ".gpx"]          # its first character shown as an escape
    for nome in nomi:
        b.crea(nome, GIRO)
    for colonne in (80, 41):
        e = b.esegui_su_terminale("-j", "1", *nomi, colonne=colonne)
        verifica(e.rc == 0, "%d columns: %r" % (colonne, e))
        righe = righe_di_avanzamento(e.err)
        verifica(len(righe) == len(nomi), "%d columns: %r" % (colonne, righe))
        for (k, n, scritto), nome in zip(righe, nomi):
            intera = "[%s/%s] %s" % (k, n, nome.replace("\u202e", "\\u202e"))
            larghezza = colonne_di("[%s/%s] %s" % (k, n, scritto))
            verifica(larghezza <= colonne - 1, "%d columns: %d for %r" % (colonne, larghezza, scritto))
            if colonne_di(intera) <= colonne - 1:
                verifica("[%s/%s] %s" % (k, n, scritto) == intera, "%d columns: %r whole" % (colonne, scritto))
                continue
            testa = "[%s/%s] %s" % (k, n, scritto[:-1])
            verifica(scritto.endswith("\u2026") and intera.startswith(testa) and larghezza >= colonne - 2,
                     "%d columns: %r, cut from %r" % (colonne, scritto, intera))
            verifica(unicodedata.category(intera[len(testa)]) not in ("Mn", "Me"),
                     "%d columns: %r parts a character from its mark" % (colonne, scritto))


CASI = {nome[len("caso_"):]: f for nome, f in globals().items() if nome.startswith("caso_")}


def esegui_caso(caso, b):
    """Runs one case in its bench, which is closed after it; the exit status."""
    try:
        caso(b)
    except Fallito as e:
        print("FAILED: %s" % e)
        return 1
    except Saltato as e:
        print("SKIPPED: %s" % e)
        return SALTATO
    finally:
        b.chiudi()
    print("passed")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--versione", required=True)
    ap.add_argument("--corpus", action="append", default=[],
                    help="a folder of real-world samples (absent ones are skipped, saying so)")
    ap.add_argument("caso", choices=sorted(CASI))
    a = ap.parse_args()
    corpus = [os.path.abspath(c) for c in a.corpus]
    return esegui_caso(CASI[a.caso], Banco(os.path.abspath(a.cli), a.versione, corpus=corpus))


if __name__ == "__main__":
    sys.exit(main())
