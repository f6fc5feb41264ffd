#!/usr/bin/env python3
"""The batch converter's peak memory on inputs made to cost it much, against their size.

  prova_memoria.py --cli PATH [--strumentato] CASE

Each CASE is one CTest test: a case of the memory benchmark (bench/memoria.py) written at a
small scale, converted by gpxnotes-cli in a process of its own, its peak resident memory
(ru_maxrss) compared with that of the same program on a tiny file, both with the case's
options (the picture, for the cases of many waypoints). What the input makes it hold beyond
that must stay within RAPPORTO times the input (the program's promise is twice the input
plus 100 MB; at this scale the 100 MB would hide everything). Nested elements, of
which the parser itself would keep about 130 bytes a level, must stop the file (exit status
2) once they nest deeper than a file may. With --strumentato (a sanitizer build, whose memory says nothing of the
program's) every case is skipped. Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import memoria  # noqa: E402

SALTATO = 77
RAPPORTO = 2.5

# Each case at its scale: inputs of 6 to 16 MB, a million nested elements, 100,000 waypoints
# with the picture.
SCALE = {"wpt_cr": 0.08, "wpt_campi": 0.08, "cmt": 0.08, "cmt_rdp": 0.08, "cmt_sjis": 0.08, "annidati": 0.1,
         "wpt_vuoti": 0.08, "wpt_minuscoli": 0.05, "anteprima": 0.1, "anteprima_ammucchiati": 0.1}

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True, type=Path)
    ap.add_argument("--strumentato", action="store_true")
    ap.add_argument("caso", choices=sorted(SCALE))
    a = ap.parse_args()
    if a.strumentato:
        print("SKIPPED: an instrumented build's memory is not the program's")
        return SALTATO
    lavoro = Path(tempfile.mkdtemp(prefix="gpxnotes-prova-memoria-"))
    try:
        file_gpx, byte = memoria.prepara(a.caso, lavoro / "caso", SCALE[a.caso])
        opzioni = memoria.OPZIONI.get(a.caso, [])
        esito, picco, _ = memoria.converti(a.cli, file_gpx, lavoro / "uscita", opzioni)
        if a.caso == "annidati" and esito != 2:
            print(f"FAILED: {a.caso} exited with status {esito}, not 2 (too deep)")
            return 1
        if a.caso != "annidati" and esito not in (0, 1):
            print(f"FAILED: {a.caso} exited with status {esito}")
            return 1
        if a.caso == "cmt_sjis" and not (lavoro / "uscita" / "ORIGgiro.json").exists():
            print("SKIPPED: this build cannot read Shift_JIS")
            return SALTATO
        file_piccolo, _ = memoria.prepara(a.caso, lavoro / "piccolo", 1e-6)
        _, base, _ = memoria.converti(a.cli, file_piccolo, lavoro / "uscita", opzioni)
        oltre = picco - base
        mib = 1 << 20
        limite = RAPPORTO * byte
        spiega = f"{RAPPORTO} x the input's {byte / mib:.1f} MiB"
        print(f"{a.caso}: peak {picco / mib:.1f} MiB, {oltre / mib:.1f} MiB above a tiny file's; limit {spiega}")
        if oltre > limite:
            print(f"FAILED: {oltre / mib:.1f} MiB is more than {spiega}")
            return 1
    finally:
        shutil.rmtree(lavoro, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
