#include "output/file_atomico.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "output/file_atomico_prove.h"
#include "output/rinomine.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace gpxnotes {

void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso) = nullptr;

namespace {

// The reason of the failure that just happened; EIO when the system gave none.
int causa() { return errno ? errno : EIO; }

// --- Names and permissions -----------------------------------------------------------

#ifndef _WIN32
// The permission bits a new file gets from the user's umask.
mode_t modo_nuovo_file() {
    static const mode_t modo = [] {
        const mode_t maschera = ::umask(0);
        ::umask(maschera);
        return static_cast<mode_t>(0666 & ~maschera);
    }();
    return modo;
}

// The bits of the file `destinazione` replaces, or those of a new file when there is none.
mode_t modo_per(const std::filesystem::path& destinazione) {
    struct stat vecchio {};
    if (::stat(destinazione.c_str(), &vecchio) == 0 && S_ISREG(vecchio.st_mode)) return vecchio.st_mode & 0777;
    return modo_nuovo_file();
}
#endif

// What an attempt to create the temporary file under a new name came to.
enum class tentativo { riuscito, nome_preso, fallito };

// Creates the file `nome` in the folder `b` locks, never one that exists already (nor a link
// of that name), open for writing with the permission bits for `destinazione` and locked as
// this run's own (`proprio`, a second descriptor of it); once it exists, `registro` is
// confirmed. On failure nothing is left and errno tells why.
tentativo crea_file(const blocco_cartella& b, const std::filesystem::path& nome,
                    const std::filesystem::path& destinazione, temporaneo_registrato& registro, file_aperto& file,
                    int& proprio) {
#ifdef _WIN32
    (void)b;
    (void)destinazione;
    (void)registro;
    (void)proprio;
    file = apri_file(nome, "wbx");
#else
    const std::string nome_breve = nome.filename().native();
    const int fd = ::openat(b.cartella(), nome_breve.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
        registro.convalida();
        // Not the 0600 of a private file: the bits of the document it replaces.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, modo_per(destinazione)) == 0 &&
            (proprio = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0)
            file.reset(::fdopen(fd, "wb"));
        if (!file) {
            const int motivo = errno;
            if (proprio >= 0) ::close(proprio);
            proprio = -1;
            ::close(fd);
            ::unlinkat(b.cartella(), nome_breve.c_str(), 0);
            errno = motivo;
            return tentativo::fallito;
        }
    }
#endif
    if (file) return tentativo::riuscito;
    return errno == EEXIST ? tentativo::nome_preso : tentativo::fallito;
}

// The folder a file goes into, for its lock.
std::filesystem::path cartella_del_file(const std::filesystem::path& destinazione) { return destinazione.parent_path(); }

}  // namespace

file_atomico::file_atomico(const std::string& percorso, const condotta_cartella* condotta)
    : percorso_(percorso), condotta_(condotta), destinazione_(percorso_da_utf8(percorso)) {
    // Created while the folder is locked shared, so that a run clearing up after ended runs
    // never finds it before it is locked as this run's own.
    const blocco_cartella blocco(cartella_del_file(destinazione_), blocco_cartella::modo::condiviso, percorso_,
                                 condotta_);
    const sezione_protetta s;
    for (int prova = 0; prova < 100 && temporaneo_.empty(); ++prova) {
        const std::filesystem::path nome = destinazione_.parent_path() / nome_nuovo(PREFISSO_TEMPORANEO);
        if (!registro_.registra(nome)) break;
        const tentativo esito = crea_file(blocco, nome, destinazione_, registro_, file_, proprio_);
        if (esito == tentativo::riuscito) {
            temporaneo_ = nome;
            static std::atomic<std::uint64_t> aperti{0};
            aperto_per_ = aperti.fetch_add(1);
        }
        if (esito == tentativo::fallito) break;
        if (prova == 99) errno = EEXIST;
    }
    if (temporaneo_.empty()) {
        const int motivo = causa();
        registro_.libera();  // atomics only: errno stays
        throw errore_file("err_write", percorso_, std::strerror(motivo));
    }
}

file_atomico::~file_atomico() {
    file_.reset();
    rimuovi_temporaneo();
}

// Removes the temporary file, while it is still this run's, and gives up its lock.
void file_atomico::rimuovi_temporaneo() {
    if (!temporaneo_.empty()) {
        const sezione_protetta s;
        std::error_code ignorato;
        std::filesystem::remove(temporaneo_, ignorato);
        registro_.libera();
        temporaneo_.clear();
    }
#ifndef _WIN32
    if (proprio_ >= 0) ::close(proprio_);
#endif
    proprio_ = -1;
}

// Flushes and closes the temporary file (its lock, and so a descriptor of it, stays), its
// writing to the disk started; throws "err_write" on a failure of these or of an earlier
// write. It is made durable with the others of its group (rendi_durevoli).
void file_atomico::prepara() {
    if (!errore_ && std::fflush(file_.get()) != 0) errore_ = causa();
#ifdef __linux__
    if (!errore_ && scritti_ > avviati_)
        ::sync_file_range(::fileno(file_.get()), static_cast<off_t>(avviati_), 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (std::fclose(file_.release()) != 0 && !errore_) errore_ = causa();
    if (errore_) throw errore_file("err_write", percorso_, std::strerror(errore_));
}

// Waits until the temporary file's content is on the disk: 0, or why it is not.
int file_atomico::rendi_durevole() const {
#ifndef _WIN32
    if (::fsync(proprio_) != 0) return causa();
#endif
    return 0;
}

// Refuses a folder where the file is to go, before anything has changed.
void file_atomico::controlla_destinazione() const {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(destinazione_, ec)))
        throw errore_file("err_write", percorso_, std::strerror(EISDIR));
}

void scrivi(file_atomico& f, std::string_view pezzo) {
    if (!f.errore_ && std::fwrite(pezzo.data(), 1, pezzo.size(), f.file_.get()) != pezzo.size())
        f.errore_ = causa();
    f.scritti_ += pezzo.size();
#ifdef __linux__
    // A large file is sent on its way to the disk while the rest is still being written, so
    // that the sync at the end has little left to wait for.
    constexpr std::uint64_t PASSO = std::uint64_t{8} << 20;
    if (!f.errore_ && f.scritti_ - f.avviati_ >= PASSO && std::fflush(f.file_.get()) == 0) {
        ::sync_file_range(::fileno(f.file_.get()), static_cast<off_t>(f.avviati_),
                          static_cast<off_t>(f.scritti_ - f.avviati_), SYNC_FILE_RANGE_WRITE);
        f.avviati_ = f.scritti_;
    }
#endif
    if (!f.scritto_ && !pezzo.empty()) {
        f.scritto_ = true;
        if (osserva_scrittura) osserva_scrittura(momento_scrittura::primo_pezzo, f.percorso_);
    }
}

namespace {

// What the renames need to know of a file: its temporary file, complete, and whether an old
// version is in the way. Throws "err_write" for a folder in the way, or a file that cannot
// be looked at.
voce_rinomina voce_di(const blocco_cartella& b, int proprio, const std::filesystem::path& temporaneo,
                      const std::filesystem::path& destinazione, const std::string& percorso) {
    voce_rinomina v;
    v.temporaneo = temporaneo.filename().string();
    v.destinazione = destinazione.filename().string();
    v.percorso = percorso;
#ifndef _WIN32
    struct stat s {};
    if (::fstat(proprio, &s) != 0) throw errore_file("err_write", percorso, std::strerror(causa()));
    v.inode_temporaneo = s.st_ino;
    v.dimensione = static_cast<std::uint64_t>(s.st_size);
    if (::fstatat(b.cartella(), v.destinazione.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(s.st_mode)) throw errore_file("err_write", percorso, std::strerror(EISDIR));
        v.vecchio = true;
        v.inode_vecchio = s.st_ino;
    } else if (errno != ENOENT) {
        throw errore_file("err_write", percorso, std::strerror(causa()));
    }
#else
    (void)b;
    (void)proprio;
#endif
    return v;
}

// --- Sets put in place together by the threads of this process --------------------------
//
// Files converted at once end in the same folder at about the same time. Each set waits its
// turn in its folder's queue; the first thread to find no other at work there takes the
// folder's lock for every set waiting, recovers the folder once and puts them all in place
// with one intent record, so that the folder is synced twice for all of them instead of twice
// for each. Each set still succeeds or fails on its own.

// A set waiting to be put in place. `voci` tells the renames about its files (under the
// lock: it looks at the folder); `a_posto` is told, still under the lock and inside the
// protected section, which of them have been renamed, so that a signal can no longer remove
// them.
struct richiesta {
    // Its files made durable: null, or the error of the first that is not; and a descriptor
    // of its first file, for syncing their file system.
    std::function<std::exception_ptr()> rendi_durevole;
    int descrittore = -1;
    std::uint64_t aperto_per = 0;  // that file's place in the order the temporary files were made
    std::function<std::vector<voce_rinomina>(const blocco_cartella&)> voci;
    std::function<void(const std::vector<voce_rinomina>&)> a_posto;
    std::vector<std::filesystem::path> destinazioni;
    std::string percorso;  // its first file as given, for messages
    const condotta_cartella* condotta = nullptr;
    se_presente quando = se_presente::sostituisci;
    insieme_rinomine insieme;
    bool fatta = false;
};

struct coda_cartella {
    std::vector<richiesta*> in_attesa;
    bool al_lavoro = false;
    std::size_t presenti = 0;  // threads with a set here, waiting or at work
};

std::mutex guardia_code;
std::condition_variable code_cambiate;
// The sets of outputs being written in this process (file_insieme) that have not yet come to
// be put in place, nor been given up.
std::atomic<std::size_t> insiemi_aperti{0};
std::map<std::filesystem::path, coda_cartella> code;

// How long a group waits for others of the process to join it before it is put in place, and
// how many sets must still be being written for the wait to be worth it (measured on 1,000
// small files on a disk: 15 threads make groups of 8 sets on average this way, 2 threads never
// meet within the wait).
constexpr std::chrono::microseconds ATTESA_GRUPPO{1500};
constexpr std::size_t INSIEMI_PER_ATTENDERE = 3;

// At most this many files in one intent record, which keeps it well within the size a record
// is read to.
constexpr std::size_t FILE_PER_GRUPPO = 64;

// The sets of the queue to put in place in one go: in order, up to FILE_PER_GRUPPO files, none
// with a destination of a set taken before it (that one waits for the next round).
std::vector<richiesta*> prendi_gruppo(coda_cartella& coda) {
    std::vector<richiesta*> gruppo;
    std::vector<richiesta*> restano;
    std::set<std::filesystem::path> prese;
    std::size_t file = 0;
    for (richiesta* r : coda.in_attesa) {
        bool libera = gruppo.empty() || file + r->destinazioni.size() <= FILE_PER_GRUPPO;
        for (const std::filesystem::path& d : r->destinazioni) libera = libera && !prese.contains(d);
        if (!libera) {
            restano.push_back(r);
            continue;
        }
        prese.insert(r->destinazioni.begin(), r->destinazioni.end());
        file += r->destinazioni.size();
        gruppo.push_back(r);
    }
    coda.in_attesa = std::move(restano);
    return gruppo;
}

// The error `e`, of a folder's lock, as told of the set `r`.
std::exception_ptr errore_per(const errore_conversione& e, const richiesta& r) {
    errore_conversione suo = e;
    for (auto& [chiave, valore] : suo.campi)
        if (chiave == "file") valore = r.percorso;
    return std::make_exception_ptr(std::move(suo));
}

#ifdef __linux__
// Whether syncfs tells of an error in writing any file of its file system since the
// descriptor it is given was opened (Linux 5.8 and later); before, it told of none.
bool syncfs_dice_gli_errori() {
    static const bool dice = [] {
        utsname u{};
        if (::uname(&u) != 0) return false;
        int maggiore = 0, minore = 0;
        const std::string_view r(u.release);
        const auto [p, e] = std::from_chars(r.data(), r.data() + r.size(), maggiore);
        if (e != std::errc() || p == r.data() + r.size() || *p != '.') return false;
        std::from_chars(p + 1, r.data() + r.size(), minore);
        return maggiore > 5 || (maggiore == 5 && minore >= 8);
    }();
    return dice;
}
#endif

// Makes every file of the group's sets durable. A group of several sets is written to the
// disk in one step: its file system synced once, one commit of its journal and one flush of
// the disk for all of them rather than one for each file. Where that step cannot tell of an
// error, or there is one, each file is then synced on its own, which tells which failed. For
// each set, null or the error of its first file that is not durable.
std::vector<std::exception_ptr> rendi_durevoli(const std::vector<richiesta*>& gruppo) {
    std::vector<std::exception_ptr> esiti(gruppo.size());
#ifdef __linux__
    if (gruppo.size() > 1 && syncfs_dice_gli_errori()) {
        // The descriptor opened first: any error since then, in any of the group's files.
        const richiesta* primo = *std::min_element(gruppo.begin(), gruppo.end(), [](const richiesta* a, const richiesta* b) {
            return a->aperto_per < b->aperto_per;
        });
        if (::syncfs(primo->descrittore) == 0) return esiti;
    }
#endif
    for (std::size_t i = 0; i < gruppo.size(); ++i) esiti[i] = gruppo[i]->rendi_durevole();
    return esiti;
}

// Puts the sets of `gruppo`, all in the folder `cartella`, in place; each gets its outcome.
void metti_a_posto(const std::filesystem::path& cartella, const std::vector<richiesta*>& gruppo) {
    // No file is put in place before every file of its set is durable.
    const std::vector<std::exception_ptr> non_durevoli = rendi_durevoli(gruppo);
    std::optional<blocco_cartella> blocco;
    try {
        // Waited for before the section, so that a signal meanwhile ends the program.
        blocco.emplace(cartella, blocco_cartella::modo::esclusivo, gruppo.front()->percorso, gruppo.front()->condotta);
    } catch (const errore_conversione& e) {
        for (richiesta* r : gruppo) r->insieme.esito = errore_per(e, *r);
        return;
    }
    const sezione_protetta s;
    std::vector<insieme_rinomine> insiemi(gruppo.size());
    bool con_intento = true;
    try {
        con_intento = recupera_cartella(*blocco);
    } catch (const errore_conversione&) {
        // An old version of a dead run's files that could not be put back: the record is
        // gone, the folder ready. Told of the first set only, as it would be of the first
        // file converted after it.
        insiemi[0].esito = std::current_exception();
    } catch (...) {
        for (richiesta* r : gruppo) r->insieme.esito = std::current_exception();
        return;
    }
    for (std::size_t i = 0; i < gruppo.size(); ++i) {
        richiesta& r = *gruppo[i];
        insiemi[i].sostituisci = r.quando == se_presente::sostituisci;
        if (!insiemi[i].esito) insiemi[i].esito = non_durevoli[i];
        if (insiemi[i].esito) continue;
        try {
            insiemi[i].voci = r.voci(*blocco);
            if (r.quando == se_presente::fermati)
                for (const voce_rinomina& v : insiemi[i].voci)
                    if (v.vecchio) throw file_presente(v.percorso);
        } catch (...) {
            insiemi[i].esito = std::current_exception();
        }
    }
    rinomina_insiemi(*blocco, insiemi, con_intento);
    for (std::size_t i = 0; i < gruppo.size(); ++i) {
        gruppo[i]->a_posto(insiemi[i].voci);
        gruppo[i]->insieme = std::move(insiemi[i]);
    }
}

// Waits until `r` has been put in place in `cartella`, by this thread or by another.
void attendi_il_turno(const std::filesystem::path& cartella, richiesta& r) {
    std::unique_lock<std::mutex> l(guardia_code);
    coda_cartella& coda = code[cartella];
    ++coda.presenti;
    coda.in_attesa.push_back(&r);
    code_cambiate.notify_all();
    for (;;) {
        code_cambiate.wait(l, [&] { return r.fatta || !coda.al_lavoro; });
        if (r.fatta) break;
        coda.al_lavoro = true;
        // With many other sets still being written in this process, some are likely to come
        // here soon: a moment's wait lets them share the group's syncs, as a database's group
        // commit does. With few, the wait would mostly be lost.
        if (insiemi_aperti.load() >= INSIEMI_PER_ATTENDERE)
            code_cambiate.wait_for(l, ATTESA_GRUPPO, [&] { return insiemi_aperti.load() == 0; });
        const std::vector<richiesta*> gruppo = prendi_gruppo(coda);
        l.unlock();
        try {
            metti_a_posto(cartella, gruppo);
        } catch (...) {  // out of memory: the sets not yet told get it
            for (richiesta* g : gruppo)
                if (!g->insieme.esito) g->insieme.esito = std::current_exception();
        }
        l.lock();
        for (richiesta* g : gruppo) g->fatta = true;
        coda.al_lavoro = false;
        code_cambiate.notify_all();
    }
    if (--coda.presenti == 0) code.erase(cartella);
}

}  // namespace

void concludi_insieme(std::span<file_atomico* const> file, se_presente quando) {
    if (file.empty()) return;
    for (file_atomico* f : file) f->prepara();
    for (const file_atomico* f : file) f->controlla_destinazione();
    const std::filesystem::path cartella = cartella_del_file(file.front()->destinazione_);
    for (const file_atomico* f : file)
        if (cartella_del_file(f->destinazione_) != cartella)
            throw std::invalid_argument("concludi_insieme: files in more than one folder");

    richiesta r;
    const file_atomico* primo = *std::min_element(file.begin(), file.end(), [](const file_atomico* a, const file_atomico* b) {
        return a->aperto_per_ < b->aperto_per_;
    });
    r.descrittore = primo->proprio_;
    r.aperto_per = primo->aperto_per_;
    r.rendi_durevole = [file]() -> std::exception_ptr {
        for (const file_atomico* f : file)
            if (const int motivo = f->rendi_durevole())
                return std::make_exception_ptr(errore_file("err_write", f->percorso_, std::strerror(motivo)));
        return nullptr;
    };
    r.quando = quando;
    r.percorso = file.front()->percorso_;
    r.condotta = file.front()->condotta_;
    for (const file_atomico* f : file) r.destinazioni.push_back(f->destinazione_);
    r.voci = [file](const blocco_cartella& blocco) {
        std::vector<voce_rinomina> voci;
        for (const file_atomico* f : file)
            voci.push_back(voce_di(blocco, f->proprio_, f->temporaneo_, f->destinazione_, f->percorso_));
        return voci;
    };
    // A file renamed is no longer this run's temporary file, even when put back (then it is
    // gone).
    r.a_posto = [file](const std::vector<voce_rinomina>& voci) {
        for (std::size_t i = 0; i < voci.size(); ++i) {
            if (!voci[i].rinominato) continue;
            file[i]->registro_.libera();
            file[i]->temporaneo_.clear();
        }
    };
    attendi_il_turno(cartella, r);
    for (file_atomico* f : file) f->rimuovi_temporaneo();
    if (r.insieme.esito) std::rethrow_exception(r.insieme.esito);
}

file_insieme::file_insieme(const condotta_cartella* condotta) : condotta_(condotta) { ++insiemi_aperti; }

file_insieme::~file_insieme() {
    if (!concluso_) --insiemi_aperti;
}

file_atomico& file_insieme::aggiungi(const std::string& percorso) {
    auto nuovo = std::make_unique<file_atomico>(percorso, condotta_);
    const std::lock_guard<std::mutex> l(guardia_);
    file_.push_back(std::move(nuovo));
    return *file_.back();
}

void file_insieme::accogli(file_insieme& altro) {
    std::vector<std::unique_ptr<file_atomico>> presi;
    {
        const std::lock_guard<std::mutex> l(altro.guardia_);
        presi = std::move(altro.file_);
        altro.file_.clear();
        if (!altro.concluso_) {
            altro.concluso_ = true;
            --insiemi_aperti;
        }
    }
    const std::lock_guard<std::mutex> l(guardia_);
    for (std::unique_ptr<file_atomico>& f : presi) file_.push_back(std::move(f));
}

void file_insieme::concludi(se_presente quando) {
    if (!concluso_) {
        concluso_ = true;
        --insiemi_aperti;
    }
    std::vector<file_atomico*> tutti;
    for (const std::unique_ptr<file_atomico>& f : file_) tutti.push_back(f.get());
    concludi_insieme(tutti, quando);
}

void concludi(file_atomico& f) {
    file_atomico* const uno[] = {&f};
    concludi_insieme(uno);
}

void concludi_insieme(file_atomico& primo, file_atomico& secondo) {
    file_atomico* const due[] = {&primo, &secondo};
    concludi_insieme(due);
}

}  // namespace gpxnotes
