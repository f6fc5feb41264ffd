#!/usr/bin/env python3
"""What a folder holds is not trusted: a planted recovery record or temporary file never makes
a run delete or replace a file, users sharing a sticky folder never act on or block each
other's records, and a folder's lock held by someone else is waited for aloud.

  prova_cartelle_condivise.py --cli PATH CASE

Each CASE is one CTest test, on the batch converter tests' bench (tests/cli/prova_cli.py) in a
fresh temporary folder. The cases of other users need root (they run as uids 2001 and 2002
through setpriv, with no accounts made); without it they are skipped. Exit status 0 passed,
1 failed, 77 skipped.
"""
import argparse
import fcntl
import os
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import prova_cli  # noqa: E402
from prova_cli import GIRO, Saltato, esegui_caso, temporanei, verifica  # noqa: E402

ATTACCANTE = 2001
VITTIMA = 2002


def registro(insiemi):
    """An intent record in the program's own form: for each set, its files as (temporary,
    inode, size, destination, copy, inode of the copy)."""
    testo = b"gpxnotes-intent 1\n"
    for voci in insiemi:
        testo += b"replace\n"
        for voce in voci:
            for campo in voce:
                testo += str(campo).encode() + b"\0"
        testo += b"end\n"
    return testo


def come(uid, codice):
    """Runs the Python `codice` as the user `uid` (no account needed)."""
    subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                    sys.executable, "-c", codice], check=True, timeout=60)


class Banco(prova_cli.Banco):
    def __init__(self, cli):
        super().__init__(cli, None)

    def converti(self, *argomenti, uid=None, cwd=None):
        """The batch converter run as `uid` (None: this process's user) in `cwd`."""
        comando = [self.cli] + list(argomenti)
        if uid is not None:
            comando = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + comando
        r = subprocess.run(comando, cwd=cwd or self.cartella, env=self.ambiente("en_US.UTF-8"),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return prova_cli.Esito(r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8"))

    def condivisa(self):
        """A sticky folder that everyone may write, as /tmp is, reachable by the other users,
        with the converter copied where they can run it and a GPX file of each of them."""
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            raise Saltato("needs root and setpriv to act as other users")
        os.chmod(self.cartella, 0o755)
        cli = self.p("gpxnotes-cli")
        shutil.copy(self.cli, cli)
        os.chmod(cli, 0o755)
        self.cli = cli
        cartella = self.p("condivisa")
        os.mkdir(cartella)
        os.chmod(cartella, 0o1777)
        return cartella


def scrivi(percorso, contenuto, modo=0o644):
    with open(percorso, "wb") as f:
        f.write(contenuto)
    os.chmod(percorso, modo)


def caso_registro_piantato(b):
    """A record in the program's own form naming a file no run writes, and a set that cannot
    be finished, whose undo would remove it: the file stays, the run converts, one line names
    the record. A folder in the record's place: the same, and the run goes on without one."""
    b.crea("giro.gpx", GIRO)
    scrivi(b.p("secret.txt"), b"precious\n")
    inode = os.stat(b.p("secret.txt")).st_ino
    nome = ".gpxnotes-intent-%d" % os.geteuid()
    scrivi(b.p(nome), registro([[(".gpxnotes-AAAAAA", inode, 9, "secret.txt", "", 0),
                                 (".gpxnotes-BBBBBB", 1, 0, "whatever", "", 0)]]), 0o600)
    r = b.converti("-q", "giro.gpx")
    verifica(r.rc == 0, r)
    verifica(b.leggi("secret.txt") == b"precious\n", "secret.txt changed")
    verifica(r.righe_err == ["gpxnotes-cli: The recovery record %s is not one this program writes, or names "
                             "files it does not write: not used." % nome], r)
    verifica(os.path.exists(b.p("ORIGgiro.json")) and os.path.exists(b.p("RDPgiro.json")), "no documents")
    verifica(temporanei(b.cartella) == [], "left %s" % temporanei(b.cartella))

    # Writable by others: not trusted, though this user's.
    scrivi(b.p(nome), registro([[(".gpxnotes-AAAAAA", inode, 9, "ORIGgiro.json", "", 0)]]), 0o622)
    r = b.converti("-q", "giro.gpx")
    verifica(r.rc == 0 and "can be changed by other users: not used." in r.err, r)
    verifica(not os.path.exists(b.p(nome)), "the run's own record stays")

    # A link to a file elsewhere: not followed, and replaced by the run's own record.
    os.symlink(b.p("secret.txt"), b.p(nome))
    r = b.converti("-q", "giro.gpx")
    verifica(r.rc == 0 and r.righe_err == ["gpxnotes-cli: The recovery record %s is not a regular file: not used."
                                           % nome], r)
    verifica(b.leggi("secret.txt") == b"precious\n" and not os.path.lexists(b.p(nome)), "the link was followed")

    os.mkdir(b.p(nome))
    for giro in range(2):
        r = b.converti("-q", "giro.gpx")
        verifica(r.rc == 0, r)
        verifica(r.righe_err == ["gpxnotes-cli: The recovery record's name %s is a folder's: left as it is; "
                                 "the files are put in place without a record." % nome], r)
        verifica(os.path.isdir(b.p(nome)), "the folder went")
    verifica(temporanei(b.cartella) == [nome], "left %s" % temporanei(b.cartella))


def caso_registro_di_un_altro_utente(b):
    """In a sticky folder, another user's record naming the victim's private file under the
    victim's record name: the victim's runs leave it and the file alone, every time, and are
    never blocked by it. The attacker's own leftovers are never looked at; the victim's own
    record of a run that died is still finished."""
    cartella = b.condivisa()
    scrivi(os.path.join(cartella, "giro.gpx"), GIRO.encode())
    os.chown(os.path.join(cartella, "giro.gpx"), VITTIMA, VITTIMA)
    segreto = os.path.join(cartella, "secret.txt")
    scrivi(segreto, b"precious\n", 0o600)
    os.chown(segreto, VITTIMA, VITTIMA)
    inode = os.stat(segreto).st_ino
    piantato = registro([[(".gpxnotes-AAAAAA", inode, 9, "ORIGgiro.json", "", 0),
                          (".gpxnotes-BBBBBB", 1, 0, "RDPgiro.json", "", 0)]])
    come(ATTACCANTE, "import os\nos.chdir(%r)\n"
                     "open('.gpxnotes-intent-%d','wb').write(%r)\n"
                     "open('.gpxnotes-intent-%d','wb').write(%r)\n"
                     "open('.gpxnotes-Xattac','wb').write(b'x')\n"
                     % (cartella, VITTIMA, piantato, ATTACCANTE, piantato))
    for giro in range(2):
        r = b.converti("-q", "giro.gpx", uid=VITTIMA, cwd=cartella)
        verifica(r.rc == 0, r)
        verifica(r.righe_err == ["gpxnotes-cli: The recovery record .gpxnotes-intent-%d belongs to another "
                                 "user: left as it is; the files are put in place without a record." % VITTIMA], r)
        with open(segreto, "rb") as f:
            verifica(f.read() == b"precious\n", "the victim's file changed")
        verifica(os.stat(segreto).st_ino == inode, "the victim's file replaced")
        verifica(os.stat(os.path.join(cartella, "ORIGgiro.json")).st_uid == VITTIMA, "no documents of the victim")
    attesi = [".gpxnotes-Xattac", ".gpxnotes-intent-%d" % ATTACCANTE, ".gpxnotes-intent-%d" % VITTIMA]
    verifica(sorted(temporanei(cartella)) == attesi, "the attacker's files: %s" % temporanei(cartella))

    # The attacker's own run of a file of theirs that died before its renames: their next
    # run finishes it, the victim's runs leave it be meanwhile.
    os.remove(os.path.join(cartella, ".gpxnotes-intent-%d" % ATTACCANTE))
    come(ATTACCANTE, "import os\nos.chdir(%r)\n"
                     "open('.gpxnotes-Q1w2e3','wb').write(b'new ORIG')\n"
                     "i=os.stat('.gpxnotes-Q1w2e3').st_ino\n"
                     "r=b'gpxnotes-intent 1\\nreplace\\n'+b''.join(str(c).encode()+b'\\0' for c in "
                     "('.gpxnotes-Q1w2e3', i, 8, 'ORIGsuo.json', '', 0))+b'end\\n'\n"
                     "open('.gpxnotes-intent-%d','wb').write(r)\n" % (cartella, ATTACCANTE))
    r = b.converti("-q", "giro.gpx", uid=VITTIMA, cwd=cartella)
    verifica(r.rc == 0, r)
    verifica(not os.path.exists(os.path.join(cartella, "ORIGsuo.json")), "the victim finished another's record")
    scrivi(os.path.join(cartella, "suo.gpx"), GIRO.encode())
    os.chown(os.path.join(cartella, "suo.gpx"), ATTACCANTE, ATTACCANTE)
    r = b.converti("-q", "suo.gpx", uid=ATTACCANTE, cwd=cartella)
    verifica(r.rc == 0, r)
    # Finished from the record, then replaced by this run's own document.
    verifica(not os.path.exists(os.path.join(cartella, ".gpxnotes-Q1w2e3")), "the record was not finished")
    verifica(not os.path.exists(os.path.join(cartella, ".gpxnotes-intent-%d" % ATTACCANTE)), "record left")


def caso_radice_in_una_cartella_condivisa(b):
    """Root converting with -n -o into a sticky folder holding a file of root's, where another
    user planted a temporary file of their content, a temporary file that is a link to a
    system file and a record naming both with their true inodes and sizes: root's file keeps
    its owner and content, and the documents are root's own regular files."""
    cartella = b.condivisa()
    b.crea("giro.gpx", GIRO)
    mio = os.path.join(cartella, "root_owned.conf")
    scrivi(mio, b"root's settings\n", 0o644)
    come(ATTACCANTE, "import os\nos.chdir(%r)\n"
                     "open('.gpxnotes-AAAAAA','wb').write(b'attacker content\\n')\n"
                     "os.symlink('/etc/hostname', '.gpxnotes-BBBBBB')\n" % cartella)
    a = os.stat(os.path.join(cartella, ".gpxnotes-AAAAAA"))
    l = os.lstat(os.path.join(cartella, ".gpxnotes-BBBBBB"))
    piantato = registro([[(".gpxnotes-AAAAAA", a.st_ino, a.st_size, "root_owned.conf", "", 0),
                          (".gpxnotes-BBBBBB", l.st_ino, l.st_size, "ORIGgiro.json", "", 0)]])
    # Under root's record name, and, as if root had written it, a record of root's naming the
    # attacker's files with destinations a run writes.
    come(ATTACCANTE, "open(%r,'wb').write(%r)\n" % (os.path.join(cartella, ".gpxnotes-intent-0"), piantato))
    for giro in range(2):
        # The second time the documents exist: -n stops it before it looks at the folder.
        r = b.converti("-n", "-q", "-o", cartella, "giro.gpx")
        verifica(r.rc == giro, r)
        verifica(giro == 1 or r.righe_err == ["gpxnotes-cli: The recovery record %s/.gpxnotes-intent-0 belongs "
                                              "to another user: left as it is; the files are put in place without "
                                              "a record." % cartella], r)
        verifica(os.stat(mio).st_uid == 0, "root's file changed owner")
        with open(mio, "rb") as f:
            verifica(f.read() == b"root's settings\n", "root's file changed")
        documento = os.path.join(cartella, "ORIGgiro.json")
        verifica(stat.S_ISREG(os.lstat(documento).st_mode) and os.lstat(documento).st_uid == 0,
                 "ORIGgiro.json is not root's regular file")
    os.remove(os.path.join(cartella, ".gpxnotes-intent-0"))
    for d in ("ORIGgiro.json", "RDPgiro.json"):
        os.remove(os.path.join(cartella, d))
    scrivi(os.path.join(cartella, ".gpxnotes-intent-0"),
           registro([[(".gpxnotes-AAAAAA", a.st_ino, a.st_size, "ORIGgiro.json", "", 0),
                      (".gpxnotes-BBBBBB", l.st_ino, l.st_size, "RDPgiro.json", "", 0)]]), 0o600)
    r = b.converti("-n", "-q", "-o", cartella, "giro.gpx")
    verifica(r.rc == 0, r)
    for d in ("ORIGgiro.json", "RDPgiro.json"):
        s = os.lstat(os.path.join(cartella, d))
        verifica(stat.S_ISREG(s.st_mode) and s.st_uid == 0 and s.st_ino not in (a.st_ino, l.st_ino),
                 "%s is the attacker's" % d)
    verifica(os.path.exists(os.path.join(cartella, ".gpxnotes-AAAAAA")), "the attacker's file was removed")


def caso_blocco_tenuto(b):
    """The folder's lock held by another process: after about a second one line says so and
    the run waits; with --wait-lock it gives up with its own error and exit 2, nothing
    written; once the lock is given back the waiting run converts."""
    b.crea("giro.gpx", GIRO)
    # flock's command holds the lock too: both end with their session.
    tenitore = subprocess.Popen(["flock", b.cartella, "sleep", "30"], start_new_session=True)
    try:
        for _ in range(100):  # until the lock is held
            fd = os.open(b.cartella, os.O_RDONLY)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(fd, fcntl.LOCK_UN)
            except BlockingIOError:
                break
            finally:
                os.close(fd)
            time.sleep(0.05)
        inizio = time.monotonic()
        r = b.converti("-q", "--wait-lock=2", "giro.gpx")
        durata = time.monotonic() - inizio
        cartella = b.cartella
        verifica(r.rc == 2, r)
        verifica(r.righe_err == ["gpxnotes-cli: Waiting for another conversion in %s…" % cartella,
                                 "gpxnotes-cli: giro.gpx: Cannot write the file ORIGgiro.json: another conversion "
                                 "has held the folder %s for more than 2 s." % cartella], r)
        verifica(durata >= 2.0, "gave up after %.2f s" % durata)
        verifica(sorted(os.listdir(cartella)) == ["giro.gpx"], "written: %s" % os.listdir(cartella))

        attesa = subprocess.Popen([b.cli, "-q", "giro.gpx"], cwd=b.cartella, env=b.ambiente("es_ES.UTF-8"),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.6)
        verifica(attesa.poll() is None, "the run did not wait")
    finally:
        os.killpg(tenitore.pid, 9)
        tenitore.wait()
    out, err = attesa.communicate(timeout=60)
    verifica(attesa.returncode == 0, (attesa.returncode, out, err))
    verifica(err.decode() == "gpxnotes-cli: Esperando a otra conversión en la carpeta %s…\n" % b.cartella, err)
    verifica(os.path.exists(b.p("ORIGgiro.json")), "not written after the wait")


CASI = {nome[len("caso_"):]: f for nome, f in globals().items() if nome.startswith("caso_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("caso", choices=sorted(CASI))
    a = ap.parse_args()
    return esegui_caso(CASI[a.caso], Banco(os.path.abspath(a.cli)))


if __name__ == "__main__":
    sys.exit(main())
