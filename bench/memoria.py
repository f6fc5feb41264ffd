#!/usr/bin/env python3
"""Peak memory and time of the batch converter on inputs made to cost it much (not a test).

    bench/memoria.py --cli build/src/gpxnotes-cli [--cli OTHER] [--scala S] [CASE ...]

Writes each case's input into a temporary folder (at full size unless --scala gives a
fraction of it), converts it with each gpxnotes-cli given (-q, documents into a folder of
their own) in a process of its own, and prints a table: the input's size, the process's peak
resident memory (ru_maxrss) and its ratio to the input, whether it is within twice the input
plus 100 MB, the peak of the bare parser over the GPX file (Python's pyexpat, the same
library, namespace-aware, handlers that do nothing; the interpreter's own memory taken off)
with its seconds (Python's allocator is leaner for small blocks: where the parser holds
millions of them, as for nested elements, this floor lies about a tenth below that of a C
program over the same parser), and the converter's seconds. Cases with a twin (a file of the
same size within ordinary bounds) print the twin too. The figures vary a little from run to
run; memory far less than time.

The cases are the inputs that once cost far more than their size: tiny waypoints in a
companion file, a companion file of bare CRs or of one line with millions of fields,
millions of empty wpt elements, a 200 MB comment on a point (outside and inside the RDP
track, and in Shift_JIS), ten million nested elements, a DTD that gives each point 20,000
attributes, track points with waypoints beyond the pole, and a million waypoints, one beside
each point or in a few heaps, with the preview picture. tests/cli/prova_memoria.py
converts some of them at a small scale and checks the ratio.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MB = 1000 * 1000
MIB = 1 << 20

INIZIO_GPX = (b'<?xml version="1.0" encoding="%s"?>\n'
              b'<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n')
FINE_GPX = b'</gpx>\n'


def traccia(n, cmt_in=None, cmt=b""):
    """A track of n points about a metre apart; point cmt_in carries the comment cmt."""
    righe = [b"<trk><trkseg>\n"]
    for i in range(n):
        testo = b"<cmt>" + cmt + b"</cmt>" if i == cmt_in else b""
        righe.append(b'<trkpt lat="%.6f" lon="%.6f">%s</trkpt>\n' % (45 + i * 1e-5, 7 + i * 1e-5, testo))
    righe.append(b"</trkseg></trk>\n")
    return b"".join(righe)


def scrivi(cartella, nome, *pezzi):
    with open(cartella / nome, "wb") as f:
        for p in pezzi:
            f.write(p)


def gpx(cartella, corpo, codifica=b"UTF-8"):
    scrivi(cartella, "giro.gpx", INIZIO_GPX % codifica, corpo, FINE_GPX)


# Each case writes its files into a folder, at a share `scala` of its full size.

def wpt_minuscoli(c, scala):
    """20M waypoints of ten bytes each in the companion file."""
    gpx(c, traccia(1000))
    scrivi(c, "giro.wpt", b"W a b 4 7\n" * int(20_000_000 * scala))


def wpt_cr(c, scala):
    """A companion file of 200 MiB of bare CRs."""
    gpx(c, traccia(1000))
    scrivi(c, "giro.wpt", b"\r" * int(200 * MIB * scala))


def wpt_campi(c, scala):
    """One waypoint line of 200 MiB, ten million fields after its first five."""
    gpx(c, traccia(1000))
    scrivi(c, "giro.wpt", b"W uno x 45 7 ", b"a " * int(100 * MIB * scala), b"\n")


def wpt_vuoti(c, scala):
    """4M wpt elements with coordinates only, no track."""
    gpx(c, b'<wpt lat="45.1" lon="7.12"/>\n' * int(4_000_000 * scala))


def _cmt(c, scala, in_rdp, codifica=b"UTF-8", carattere=b"x"):
    n = int(200 * MB * scala) // len(carattere)
    ultimo = b"45.009" if in_rdp else b"45.0002"
    gpx(c, b'<wpt lat="45.0001" lon="7.0001"/>\n<wpt lat="%s" lon="%s"/>\n' % (ultimo, b"7" + ultimo[2:])
        + traccia(1000, 500 if in_rdp else 999, carattere * n), codifica)


def cmt(c, scala):
    """A 200 MB comment on a point outside the RDP track."""
    _cmt(c, scala, False)


def cmt_rdp(c, scala):
    """The same comment on a point of both tracks."""
    _cmt(c, scala, True)


def cmt_sjis(c, scala):
    """The comment in Shift_JIS, two bytes a character."""
    _cmt(c, scala, True, b"Shift_JIS", "\u3042".encode("shift_jis"))


def annidati(c, scala):
    """10M nested elements, 70 MB."""
    n = int(10_000_000 * scala)
    scrivi(c, "giro.gpx", b"<gpx>", b"<a>" * n, b'<wpt lat="1" lon="2"/><trkpt lat="1" lon="2"/>', b"</a>" * n, b"</gpx>")


def _attributi(c, scala, quanti):
    corpo = [b'<?xml version="1.0"?>\n<!DOCTYPE gpx [\n<!ATTLIST trkpt ',
             b" ".join(b'a%d CDATA "v"' % i for i in range(quanti)), b">\n]>\n",
             b'<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n',
             b'<wpt lat="45" lon="7"/><trk><trkseg>\n']
    corpo += [b'<trkpt lat="%.6f" lon="7"/>\n' % (45 + i * 1e-5) for i in range(int(100_000 * scala))]
    scrivi(c, "giro.gpx", *corpo, b"</trkseg></trk></gpx>\n")


def attributi(c, scala):
    """A DTD giving each of 100,000 points 20,000 attributes by default, 2.7 MB."""
    _attributi(c, scala, 20000)


def attributi_gemello(c, scala):
    _attributi(c, scala, 1)


def _oltre_il_polo(c, scala, base):
    caso = random.Random(1)
    righe = [b'<wpt lat="%.7f" lon="%.7f"><name>WPT%d</name></wpt>\n' % (base + caso.random(), 10 * caso.random(), i + 1)
             for i in range(int(20_000 * scala))]
    righe.append(b"<trk><trkseg>\n")
    righe += [b'<trkpt lat="%.7f" lon="%.7f"/>\n' % (base + caso.random(), 10 * caso.random())
              for _ in range(int(200_000 * scala))]
    righe.append(b"</trkseg></trk>\n")
    gpx(c, b"".join(righe))


def oltre_il_polo(c, scala):
    """200,000 points and 20,000 waypoints with latitudes 91 to 92."""
    _oltre_il_polo(c, scala, 91.0)


def oltre_il_polo_gemello(c, scala):
    _oltre_il_polo(c, scala, 88.0)


def anteprima(c, scala):
    """1M points and 1M named waypoints, one beside each, converted with the picture."""
    caso = random.Random(2)
    n = int(1_000_000 * scala)
    righe = [b'<wpt lat="%.6f" lon="%.6f"><name>WPT%d</name></wpt>\n'
             % (45 + i * 1e-5 + 2e-5 * caso.random(), 7 + i * 1e-5 - 2e-5 * caso.random(), i + 1) for i in range(n)]
    gpx(c, b"".join(righe) + traccia(n))


def anteprima_ammucchiati(c, scala):
    """1M named waypoints in ten heaps some tens of metres wide about a track of 1,000
    points, converted with the picture."""
    caso = random.Random(3)
    centri = [(45 + 0.01 * caso.random(), 7 + 0.01 * caso.random()) for _ in range(10)]
    righe = []
    for i in range(int(1_000_000 * scala)):
        lat, lon = centri[i % 10]
        righe.append(b'<wpt lat="%.7f" lon="%.7f"><name>W%d</name></wpt>\n'
                     % (lat + 3e-4 * caso.random(), lon + 3e-4 * caso.random(), i + 1))
    gpx(c, b"".join(righe) + traccia(1000))


CASI = {
    "wpt_minuscoli": (wpt_minuscoli, None),
    "wpt_cr": (wpt_cr, None),
    "wpt_campi": (wpt_campi, None),
    "wpt_vuoti": (wpt_vuoti, None),
    "cmt": (cmt, None),
    "cmt_rdp": (cmt_rdp, None),
    "cmt_sjis": (cmt_sjis, None),
    "annidati": (annidati, None),
    "attributi": (attributi, attributi_gemello),
    "oltre_il_polo": (oltre_il_polo, oltre_il_polo_gemello),
    "anteprima": (anteprima, None),
    "anteprima_ammucchiati": (anteprima_ammucchiati, None),
}

# The options a case is converted with besides -q and -o.
OPZIONI = {"anteprima": ["--preview"], "anteprima_ammucchiati": ["--preview"]}


def prepara(nome, cartella, scala, gemello=False):
    """Writes a case (or its twin) into `cartella`, made anew: its GPX file and the bytes of
    its input. It is written by a process of its own: a process keeps as its peak the memory
    of the one it was forked from, so the measuring one must stay small."""
    shutil.rmtree(cartella, ignore_errors=True)
    cartella.mkdir(parents=True)
    subprocess.run([sys.executable, __file__, "--scrivi", nome, str(cartella), repr(scala)] +
                   (["--gemello"] if gemello else []), check=True)
    return cartella / "giro.gpx", sum(f.stat().st_size for f in cartella.iterdir())


def misura(comando):
    """Runs `comando` with its output thrown away: exit status, peak memory in bytes, seconds."""
    inizio = time.monotonic()
    with open(os.devnull, "wb") as nulla:
        processo = subprocess.Popen(comando, stdin=subprocess.DEVNULL, stdout=nulla, stderr=nulla)
        _, stato, uso = os.wait4(processo.pid, 0)
    processo.returncode = os.waitstatus_to_exitcode(stato)
    return processo.returncode, uso.ru_maxrss * 1024, time.monotonic() - inizio


def converti(cli, file_gpx, uscita, opzioni=()):
    shutil.rmtree(uscita, ignore_errors=True)
    uscita.mkdir(parents=True)
    return misura([str(cli), "-q", *opzioni, "-o", str(uscita), str(file_gpx)])


PARSER_NUDO = """
import pyexpat, sys
p = pyexpat.ParserCreate(namespace_separator="\\x01")
p.specified_attributes = True  # the parser still adds the defaulted ones, but Python builds no list of them
p.StartElementHandler = lambda nome, attributi: None
p.EndElementHandler = lambda nome: None
if sys.argv[1] != "-":
    with open(sys.argv[1], "rb") as f:
        try:
            p.ParseFile(f)
        except pyexpat.ExpatError:
            pass
"""


def parser_nudo(file_gpx):
    """The bare parser's peak memory over the file, the interpreter's own taken off."""
    _, vuoto, _ = misura([sys.executable, "-c", PARSER_NUDO, "-"])
    _, pieno, secondi = misura([sys.executable, "-c", PARSER_NUDO, str(file_gpx)])
    return max(0, pieno - vuoto), secondi


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--scrivi":
        fai, gemello = CASI[sys.argv[2]]
        (gemello if "--gemello" in sys.argv else fai)(Path(sys.argv[3]), float(sys.argv[4]))
        return
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--cli", action="append", required=True, type=Path, help="a gpxnotes-cli to measure")
    a.add_argument("--scala", type=float, default=1.0, help="share of the full size (default 1)")
    a.add_argument("casi", nargs="*", metavar="CASE", help="cases (default: all): " + ", ".join(CASI))
    r = a.parse_args()
    casi = r.casi or list(CASI)
    for nome in casi:
        if nome not in CASI:
            a.error(f"no case {nome}")
    lavoro = Path(tempfile.mkdtemp(prefix="gpxnotes-memoria-"))
    try:
        print(f"{'case':<24}{'input MiB':>10}{'expat MiB':>10}{'expat s':>9}  " +
              "".join(f"{'peak MiB':>10}{'ratio':>7}{'bound':>7}{'s':>8}  " for _ in r.cli))
        for nome in casi:
            for etichetta, gemello in [(nome, False)] + ([(nome + " (twin)", True)] if CASI[nome][1] else []):
                file_gpx, byte = prepara(nome, lavoro / "caso", r.scala, gemello)
                nudo, secondi_nudo = parser_nudo(file_gpx)
                riga = f"{etichetta:<24}{byte / MIB:>10.1f}{nudo / MIB:>10.1f}{secondi_nudo:>9.2f}  "
                for cli in r.cli:
                    esito, picco, secondi = converti(cli, file_gpx, lavoro / "uscita", OPZIONI.get(nome, []))
                    entro = "yes" if picco <= 2 * byte + 100 * MB else "NO"
                    riga += f"{picco / MIB:>10.1f}{picco / byte:>7.2f}{entro:>7}{secondi:>8.2f}  "
                    if esito not in (0, 1):
                        riga += f"(exit {esito}) "
                print(riga, flush=True)
    finally:
        shutil.rmtree(lavoro, ignore_errors=True)


if __name__ == "__main__":
    main()
