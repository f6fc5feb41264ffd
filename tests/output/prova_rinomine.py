#!/usr/bin/env python3
"""The outputs of a run put in place together, however the run ends and whoever else writes
into the same folder: a kill at each system call of the write and rename phase, and pairs of
runs at once writing the same documents.

  prova_rinomine.py --cli PATH [--prove N] CASE

Each CASE is one CTest test, on the batch converter tests' bench (tests/cli/prova_cli.py) in a
fresh temporary folder. Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import prova_cli  # noqa: E402
from prova_cli import Saltato, esegui_caso, temporanei, verifica  # noqa: E402

UCCISO = -9


def gpx_verso_sud(lat_inizio, punti):
    """Waypoints on the first, the middle and the last of `punti` track points going south."""
    lat = ["%.5f" % (lat_inizio - i * 0.0005) for i in range(punti)]
    corpo = "".join('<wpt lat="%s" lon="7.0"><name>W%d</name></wpt>' % (lat[i], n)
                    for n, i in enumerate((0, punti // 2, punti - 1)))
    corpo += "<trk><trkseg>" + "".join('<trkpt lat="%s" lon="7.0"/>' % l for l in lat) + "</trkseg></trk>"
    return '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="prova">' + corpo + "</gpx>\n"


class Banco(prova_cli.Banco):
    """The batch converter tests' bench, with an output folder and the tries of the runs at
    once. In memory where the machine has it (`in_memoria`): a sync costs nothing there, and
    renames, links and locks behave as on a disk."""

    def __init__(self, cli, prove, in_memoria):
        memoria = "/dev/shm" if in_memoria and os.access("/dev/shm", os.W_OK) else None
        super().__init__(cli, None, dove=memoria)
        self.prove = prove
        self.uscita = self.p("out")
        os.mkdir(self.uscita)

    def comando(self, *argomenti):
        return [self.cli, "-o", self.uscita] + list(argomenti)

    def converti(self, *argomenti, prima=None):
        """Runs the converter into the output folder, after `prima` (strace); its exit status,
        output and error."""
        ambiente = dict(os.environ, LC_ALL="C")
        if prima:
            # The leak checker of a sanitizer build cannot run under a tracer and aborts the
            # program at its end; the rest of the sanitizers still watch the traced run.
            ambiente["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""),
                                                             "detect_leaks=0"]))
        r = subprocess.run((prima or []) + self.comando(*argomenti), cwd=self.cartella, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=ambiente, timeout=60)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    def documenti(self, nomi):
        """The outputs of `nomi` in the output folder: their bytes, None for one missing."""
        esito = []
        for nome in nomi:
            try:
                with open(os.path.join(self.uscita, nome), "rb") as f:
                    esito.append(f.read())
            except FileNotFoundError:
                esito.append(None)
        return tuple(esito)

    def metti(self, nomi, contenuti):
        """Makes the output folder hold exactly `contenuti` under `nomi` (None: absent)."""
        for nome in os.listdir(self.uscita):
            os.remove(os.path.join(self.uscita, nome))
        for nome, testo in zip(nomi, contenuti):
            if testo is not None:
                with open(os.path.join(self.uscita, nome), "wb") as f:
                    f.write(testo)


# --- A kill at each system call ------------------------------------------------------------

# The calls that change something (a file, its contents, a name, a lock); a kill at any other
# call leaves what a kill at the next of these leaves. exit_group: after the last of them.
CHIAMATE = ["openat", "write", "pwrite64", "fsync", "fdatasync", "syncfs", "fchmod", "flock", "close", "rename", "renameat",
            "renameat2", "link", "linkat", "unlink", "unlinkat", "ftruncate", "sync_file_range", "exit_group"]
# Every output a run can write, and the options that ask for them.
NOMI_GIRO = ["ORIGgiro.json", "RDPgiro.json", "PREVIEWgiro.svg", "ORIGgiro.geojson", "RDPgiro.geojson",
             "OPENRALLYgiro.gpx"]
TUTTE = ["--preview", "--geojson", "--openrally"]


def controlla_strace():
    if not shutil.which("strace"):
        raise Saltato("strace is not installed (Debian: strace)")
    r = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise Saltato("strace cannot trace here (ptrace not allowed?): %s" % r.stderr.decode().strip())


RIGA = re.compile(r"^(\d+) +(\w+)\(")


def conta_chiamate(registro, uscita):
    """For each call of CHIAMATE, how many times the program's first thread made it before
    the write phase began (with the first opening of the output folder or a file in it), and
    how many times in all."""
    righe = []
    with open(registro) as f:
        for riga in f:
            m = RIGA.match(riga)
            if m:
                righe.append((int(m.group(1)), m.group(2), riga))
    inizio = next(i for i, (_, nome, riga) in enumerate(righe) if nome == "openat" and '"%s' % uscita in riga)
    principale = righe[0][0]
    prima = collections.Counter(nome for filo, nome, _ in righe[:inizio] if filo == principale)
    tutte = collections.Counter(nome for filo, nome, _ in righe if filo == principale)
    return prima, tutte


# The threads that share out the work ask how many processors there are, each at its own
# moment: the count of a call in each thread differs a little from run to run. So each call
# made in the phase is killed from a few invocations before the phase on, until two runs in a
# row end without being killed.
MARGINE = 4

def uccisioni(b, non_sovrascrivere):
    """Kills the conversion of giro.gpx at each call of its write phase in turn; then another
    run into the same folder, of another file, must find giro's outputs all old or all new
    (with -n, all absent or all new) and leave no temporary file. With -n the two documents
    alone: what differs is the rename that never replaces."""
    controlla_strace()
    opzione = ["-n"] if non_sovrascrivere else []
    uscite = NOMI_GIRO[:2] if non_sovrascrivere else NOMI_GIRO
    richieste = [] if non_sovrascrivere else TUTTE
    b.crea("in/giro.gpx", gpx_verso_sud(45.0, 40))
    b.crea("in/altro.gpx", gpx_verso_sud(44.0, 10))
    verifica(b.converti("-q", *richieste, "in/giro.gpx")[0] == 0, "the old version")
    vecchi = (None,) * len(uscite) if non_sovrascrivere else b.documenti(uscite)
    b.crea("in/giro.gpx", gpx_verso_sud(45.5, 60))
    b.metti(uscite, (None,) * len(uscite))
    verifica(b.converti("-q", *richieste, "in/giro.gpx")[0] == 0, "the new version")
    nuovi = b.documenti(uscite)
    verifica(vecchi != nuovi, "the versions differ")

    registro = b.p("chiamate.log")
    b.metti(uscite, vecchi)
    rc = b.converti(*opzione, "-q", *richieste, "in/giro.gpx",
                  prima=["strace", "-f", "-qq", "-o", registro, "-e", "trace=" + ",".join(CHIAMATE)])[0]
    verifica(rc == 0, "the traced run: exit %s" % rc)
    prima, tutte = conta_chiamate(registro, b.uscita)
    esiti = collections.Counter()
    for nome in (n for n in CHIAMATE if tutte[n] > prima[n]):
        numero = max(1, prima[nome] + 1 - MARGINE)
        finite = 0
        while finite < 2:
            b.metti(uscite, vecchi)
            rc, _, err = b.converti(*opzione, "-q", *richieste, "in/giro.gpx",
                                  prima=["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + nome,
                                         "-e", "inject=%s:signal=KILL:when=%d" % (nome, numero)])
            caso = "%s #%d" % (nome, numero)
            numero += 1
            if rc == 0:
                finite += 1
                continue
            finite = 0
            verifica(rc == UCCISO, "%s: exit %s: %s" % (caso, rc, err))
            rc, _, err = b.converti("-q", "in/altro.gpx")
            verifica(rc == 0, "%s: the next run: exit %s: %s" % (caso, rc, err))
            dopo = b.documenti(uscite)
            verifica(dopo in (vecchi, nuovi), "%s: torn: %s" % (
                caso, ["old" if d == v else "new" if d == n else "other" for d, v, n in zip(dopo, vecchi, nuovi)]))
            verifica(temporanei(b.uscita) == [], "%s: left %s" % (caso, temporanei(b.uscita)))
            esiti["old" if dopo == vecchi else "new"] += 1
    verifica(esiti["old"] and esiti["new"], "kills both before and after the renames: %r" % esiti)
    print("%d kills: %d left the old outputs, %d the new ones" % (sum(esiti.values()), esiti["old"], esiti["new"]))


def caso_uccisione_a_ogni_chiamata(b):
    uccisioni(b, False)


def caso_uccisione_a_ogni_chiamata_senza_sostituire(b):
    uccisioni(b, True)


# --- Runs at once ---------------------------------------------------------------------------

NOMI_T = ["ORIGt.json", "RDPt.json"]


def coppie_concorrenti(b, prove, non_sovrascrivere):
    """Two runs at once, a/t.gpx and b/t.gpx, writing the same pair: every time, the pair on
    disk is one run's; with -n exactly one run writes it and the other says it exists."""
    b.crea("a/t.gpx", gpx_verso_sud(45.0, 30))
    b.crea("b/t.gpx", gpx_verso_sud(46.0, 50))
    attesi = {}
    for chi in ("a", "b"):
        b.metti(NOMI_T, (None, None))
        verifica(b.converti("-q", chi + "/t.gpx")[0] == 0, chi)
        attesi[chi] = b.documenti(NOMI_T)
    verifica(attesi["a"] != attesi["b"], "the two runs' documents differ")
    sotto_il_blocco = 0
    for prova in range(prove):
        if non_sovrascrivere:
            b.metti(NOMI_T, (None, None))
        corse = {chi: subprocess.Popen(b.comando(*(["-n"] if non_sovrascrivere else ["-q"]), chi + "/t.gpx"),
                                       cwd=b.cartella, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env=dict(os.environ, LC_ALL="C"))
                 for chi in ("a", "b")}
        esiti = {chi: (c.wait(60), c.stdout.read().decode(), c.stderr.read().decode()) for chi, c in corse.items()}
        for c in corse.values():
            c.stdout.close()
            c.stderr.close()
        coppia = b.documenti(NOMI_T)
        verifica(coppia in (attesi["a"], attesi["b"]), "try %d: a torn pair" % prova)
        verifica(temporanei(b.uscita) == [], "try %d: left %s" % (prova, temporanei(b.uscita)))
        if not non_sovrascrivere:
            verifica(esiti["a"][0] == 0 and esiti["b"][0] == 0, "try %d: %r" % (prova, esiti))
            continue
        scritto = [chi for chi in esiti if esiti[chi][0] == 0]
        verifica(len(scritto) == 1, "try %d: %d runs wrote: %r" % (prova, len(scritto), esiti))
        altro = "b" if scritto == ["a"] else "a"
        verifica(coppia == attesi[scritto[0]], "try %d: the pair is not the writer's" % prova)
        rc, out, err = esiti[altro]
        verifica(rc == 1 and re.fullmatch(r"gpxnotes-cli: %s/t\.gpx: \S+/(ORIG|RDP)t\.json exists already: "
                                          r"not converted\.\n" % altro, err), "try %d: %r" % (prova, esiti[altro]))
        if "Conversione interrotta: il file esiste già" in out:
            sotto_il_blocco += 1
    print("%d tries, no torn pair%s" % (prove, "; %d times the second run was stopped under the lock, after "
                                        "writing its documents" % sotto_il_blocco if non_sovrascrivere else ""))


def caso_coppie_concorrenti(b):
    coppie_concorrenti(b, b.prove, False)


def caso_coppie_concorrenti_senza_sostituire(b):
    coppie_concorrenti(b, b.prove, True)


def caso_lotti_concorrenti(b):
    """Two batch runs at once, each converting twelve files several at a time into the same
    folder (a/tNN.gpx and b/tNN.gpx): within a run the pairs finished together are put in
    place together, beside the other run's; every time, each pair on disk is one run's, and
    nothing is left behind."""
    nomi = ["t%02d.gpx" % i for i in range(12)]
    for chi, lat in (("a", 45.0), ("b", 46.0)):
        for i, nome in enumerate(nomi):
            b.crea("%s/%s" % (chi, nome), gpx_verso_sud(lat + i * 0.01, 20 + i))
    coppie = {nome: ["ORIG%s.json" % nome[:-4], "RDP%s.json" % nome[:-4]] for nome in nomi}
    attesi = {}
    for chi in ("a", "b"):
        b.metti([], [])
        verifica(b.converti("-q", "-j", "1", *("%s/%s" % (chi, n) for n in nomi))[0] == 0, chi)
        attesi[chi] = {nome: b.documenti(coppie[nome]) for nome in nomi}
    prove = max(1, b.prove // 10)
    misti = 0
    for prova in range(prove):
        corse = [subprocess.Popen(b.comando("-q", "-j", "6", *("%s/%s" % (chi, n) for n in nomi)),
                                  cwd=b.cartella, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  env=dict(os.environ, LC_ALL="C"))
                 for chi in ("a", "b")]
        esiti = [(c.wait(120), c.stderr.read().decode()) for c in corse]
        for c in corse:
            c.stderr.close()
        verifica(all(rc == 0 for rc, _ in esiti), "try %d: %r" % (prova, esiti))
        da = set()
        for nome in nomi:
            coppia = b.documenti(coppie[nome])
            chi = next((c for c in ("a", "b") if coppia == attesi[c][nome]), None)
            verifica(chi is not None, "try %d: %s torn" % (prova, nome))
            da.add(chi)
        misti += len(da) > 1
        verifica(temporanei(b.uscita) == [], "try %d: left %s" % (prova, temporanei(b.uscita)))
    print("%d tries of two batches at once, no torn pair; %d left pairs of both runs" % (prove, misti))


def caso_uccisioni_in_gruppo(b):
    """A batch run of eight files at once into one folder, whose outputs are made durable and
    put in place in groups, killed at moments spread over its whole write phase, again and
    again: every time each file's outputs are all old or all new, and the next run leaves no
    temporary file."""
    import random
    import time
    nomi = ["g%d.gpx" % i for i in range(8)]
    uscite = {n: ["ORIG%s.json" % n[:-4], "RDP%s.json" % n[:-4]] for n in nomi}
    tutte = [u for n in nomi for u in uscite[n]]
    for i, n in enumerate(nomi):
        b.crea("in/" + n, gpx_verso_sud(45.0 + i * 0.01, 400))
    b.crea("in/altro.gpx", gpx_verso_sud(44.0, 10))
    b.metti([], [])
    verifica(b.converti("-q", "-j", "8", *("in/" + n for n in nomi))[0] == 0, "the old versions")
    vecchi = b.documenti(tutte)
    for i, n in enumerate(nomi):
        b.crea("in/" + n, gpx_verso_sud(46.0 + i * 0.01, 600))
    inizio = time.monotonic()
    verifica(b.converti("-q", "-j", "8", *("in/" + n for n in nomi))[0] == 0, "the new versions")
    durata = time.monotonic() - inizio
    nuovi = b.documenti(tutte)
    caso = random.Random(7)
    esiti = collections.Counter()
    for prova in range(max(10, b.prove // 5)):
        b.metti(tutte, vecchi)
        corsa = subprocess.Popen(b.comando("-q", "-j", "8", *("in/" + n for n in nomi)), cwd=b.cartella,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(caso.uniform(0.0, durata * 1.2))
        corsa.kill()
        rc = corsa.wait(60)
        verifica(b.converti("-q", "in/altro.gpx")[0] == 0, "try %d: the next run" % prova)
        dopo = b.documenti(tutte)
        for k, n in enumerate(nomi):
            coppia = dopo[2 * k:2 * k + 2]
            verifica(coppia in (vecchi[2 * k:2 * k + 2], nuovi[2 * k:2 * k + 2]), "try %d: %s torn" % (prova, n))
            esiti["new" if coppia == nuovi[2 * k:2 * k + 2] else "old"] += 1
        verifica(temporanei(b.uscita) == [], "try %d: left %s" % (prova, temporanei(b.uscita)))
        esiti["killed" if rc == UCCISO else "finished"] += 1
    print("%d runs of 8 files killed in flight: %r" % (max(10, b.prove // 5), dict(esiti)))


CASI = {nome[len("caso_"):]: f for nome, f in globals().items() if nome.startswith("caso_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--prove", type=int, default=200, help="tries of the runs at once")
    ap.add_argument("caso", choices=sorted(CASI))
    a = ap.parse_args()
    # The runs at once on a disk, where the time a sync takes leaves room for them to meet.
    banco = Banco(os.path.abspath(a.cli), a.prove, in_memoria=a.caso.startswith("uccisione"))
    return esegui_caso(CASI[a.caso], banco)


if __name__ == "__main__":
    sys.exit(main())
