#include "output/file_atomico.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gpxnotes {

void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso) = nullptr;

namespace {

// The reason of the failure that just happened; EIO when the system gave none.
int causa() { return errno ? errno : EIO; }

// --- What a signal must clean up -------------------------------------------------------
//
// The names of the temporary files that exist at this moment are kept in fixed buffers, so
// that a signal handler can remove them with nothing but unlink. Each entry goes from
// LIBERO to IN_PREPARAZIONE (its name is being written), to VALIDO (the handler may remove
// it), and back to LIBERO; the handler takes a VALIDO entry by moving it to RIMOSSO.
//
// Creating a temporary file and putting files in place happen inside a "section": a signal
// that arrives then is only noted, and the section's end removes what is left and ends the
// program by that signal. So a pair is never left half renamed, and no file is created
// after the handler has looked for files to remove.

#ifndef _WIN32
constexpr std::size_t NUMERO_POSTI = 16;
constexpr int LIBERO = 0, IN_PREPARAZIONE = 1, VALIDO = 2, RIMOSSO = 3;

struct posto_temporaneo {
    std::atomic<int> stato{LIBERO};
    char nome[PATH_MAX] = {};
};

posto_temporaneo POSTI[NUMERO_POSTI];
std::atomic<int> SEZIONI_APERTE{0};
std::atomic<int> SEGNALE_RICEVUTO{0};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Async-signal-safe: unlink and atomics only.
void rimuovi_temporanei() {
    for (posto_temporaneo& p : POSTI) {
        int atteso = VALIDO;
        if (p.stato.compare_exchange_strong(atteso, RIMOSSO)) ::unlink(p.nome);
    }
}

// Removes the temporary files and ends the program by `segnale`, with its default action.
// Async-signal-safe.
[[noreturn]] void termina_per_segnale(int segnale) {
    rimuovi_temporanei();
    struct sigaction predefinita {};
    predefinita.sa_handler = SIG_DFL;
    sigemptyset(&predefinita.sa_mask);
    ::sigaction(segnale, &predefinita, nullptr);
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, segnale);
    ::raise(segnale);
    ::pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);  // inside the handler it is blocked until now
    for (;;) ::pause();
}

extern "C" void gestisci_segnale(int segnale) {
    const int errno_salvato = errno;
    if (SEGNALE_RICEVUTO.exchange(segnale) == 0 && SEZIONI_APERTE.load() == 0) termina_per_segnale(segnale);
    // Otherwise an open section ends the program when it closes (or the first signal already does).
    errno = errno_salvato;
}

void chiudi_sezione() {
    if (SEZIONI_APERTE.fetch_sub(1) == 1) {
        if (const int segnale = SEGNALE_RICEVUTO.load()) termina_per_segnale(segnale);
    }
}

void apri_sezione() {
    SEZIONI_APERTE.fetch_add(1);
    if (SEGNALE_RICEVUTO.load() != 0) {
        // The program is ending: nothing more may be created.
        chiudi_sezione();
        for (;;) ::pause();
    }
}

// An entry for `nome`, not yet VALIDO; -1 when all are taken or the name does not fit.
int prenota_posto(const std::filesystem::path& nome) {
    const std::string& testo = nome.native();
    if (testo.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < NUMERO_POSTI; ++i) {
        int atteso = LIBERO;
        if (POSTI[i].stato.compare_exchange_strong(atteso, IN_PREPARAZIONE)) {
            std::memcpy(POSTI[i].nome, testo.c_str(), testo.size() + 1);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void rinomina_posto(int posto, const std::filesystem::path& nome) {
    if (posto < 0) return;
    const std::string& testo = nome.native();
    POSTI[posto].stato.store(IN_PREPARAZIONE);
    std::memcpy(POSTI[posto].nome, testo.c_str(), testo.size() + 1);
}

void convalida_posto(int posto) {
    if (posto >= 0) POSTI[posto].stato.store(VALIDO);
}

void libera_posto(int& posto) {
    if (posto < 0) return;
    int atteso = VALIDO;
    if (!POSTI[posto].stato.compare_exchange_strong(atteso, LIBERO)) {
        atteso = IN_PREPARAZIONE;
        POSTI[posto].stato.compare_exchange_strong(atteso, LIBERO);
    }
    posto = -1;
}
#else
void apri_sezione() {}
void chiudi_sezione() {}
int prenota_posto(const std::filesystem::path&) { return -1; }
void rinomina_posto(int, const std::filesystem::path&) {}
void convalida_posto(int) {}
void libera_posto(int& posto) { posto = -1; }
#endif

struct sezione {
    sezione() { apri_sezione(); }
    ~sezione() { chiudi_sezione(); }
    sezione(const sezione&) = delete;
    sezione& operator=(const sezione&) = delete;
};

// --- Names and permissions -----------------------------------------------------------

// A short name that is not likely to be taken: ".gpxnotes-" and six letters or digits.
std::filesystem::path nome_temporaneo(const std::filesystem::path& destinazione) {
    static const char CARATTERI[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device casuale;
    std::string nome = ".gpxnotes-";
    for (int i = 0; i < 6; ++i) nome += CARATTERI[casuale() % (sizeof CARATTERI - 1)];
    return destinazione.parent_path() / nome;
}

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

// Creates a new temporary file beside `destinazione`, never one that exists already (nor a link
// of that name), registered for removal by a signal; null with errno set on failure.
file_aperto crea_temporaneo(const std::filesystem::path& destinazione, std::filesystem::path& tmp, int& posto) {
    const sezione s;
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        tmp = nome_temporaneo(destinazione);
        if (posto < 0)
            posto = prenota_posto(tmp);
        else
            rinomina_posto(posto, tmp);
#ifdef _WIN32
        file_aperto f = apri_file(tmp, "wbx");
        if (f) return f;
        if (errno != EEXIST) break;
#else
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            convalida_posto(posto);
            // Not the 0600 of a private file: the bits of the document it replaces.
            if (::fchmod(fd, modo_per(destinazione)) == 0) {
                if (file_aperto f{::fdopen(fd, "wb")}) return f;
            }
            const int motivo = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            libera_posto(posto);
            errno = motivo;
            break;
        }
        if (errno != EEXIST) break;
#endif
    }
    const int motivo = errno;
    libera_posto(posto);
    tmp.clear();
    errno = motivo;
    return nullptr;
}

// Flushes, syncs and closes the temporary file; throws "err_write" on a failure of these or
// of an earlier write.
void prepara(file_atomico& f) {
    if (!f.errore && std::fflush(f.file.get()) != 0) f.errore = causa();
#ifndef _WIN32
    if (!f.errore && ::fsync(::fileno(f.file.get())) != 0) f.errore = causa();
#endif
    if (std::fclose(f.file.release()) != 0 && !f.errore) f.errore = causa();
    if (f.errore) throw errore_file("err_write", f.percorso, std::strerror(f.errore));
}

// Syncs the folder, so that the renames in it are on disk too. A failure changes nothing
// that could be reported: the files are in place.
void sincronizza_cartella(const std::filesystem::path& file) {
#ifndef _WIN32
    const std::filesystem::path cartella = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)file;
#endif
}

// Refuses a folder where the file is to go, before anything has changed.
void controlla_destinazione(const file_atomico& f) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(f.destinazione, ec)))
        throw errore_file("err_write", f.percorso, std::strerror(EISDIR));
}

void metti_al_posto(file_atomico& f) {
    std::error_code ec;
    std::filesystem::rename(f.temporaneo, f.destinazione, ec);
    if (ec) throw errore_file("err_write", f.percorso, ec.message());
    f.temporaneo.clear();
    libera_posto(f.posto);
}

// The old version of a file, kept under a temporary name while its new version is put in
// place, so that it can be put back. A hard link leaves the old file where it is; where the
// file system has none, the old file is moved aside instead.
struct versione_precedente {
    std::filesystem::path destinazione;
    std::filesystem::path copia;  // empty when there was no old file
    bool spostata = false;        // moved aside: the destination is empty until the new one comes
    int posto = -1;
};

versione_precedente conserva(const file_atomico& f) {
    versione_precedente v{.destinazione = f.destinazione, .copia = {}, .spostata = false, .posto = -1};
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f.destinazione, ec))) return v;
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        const std::filesystem::path nome = nome_temporaneo(f.destinazione);
        if (v.posto < 0)
            v.posto = prenota_posto(nome);
        else
            rinomina_posto(v.posto, nome);
        std::filesystem::create_hard_link(f.destinazione, nome, ec);
        if (ec == std::errc::file_exists) continue;
        if (ec) {
            std::error_code ec_spostamento;
            std::filesystem::rename(f.destinazione, nome, ec_spostamento);
            if (ec_spostamento) {
                libera_posto(v.posto);
                throw errore_file("err_write", f.percorso, ec_spostamento.message());
            }
            v.spostata = true;
        }
        convalida_posto(v.posto);
        v.copia = nome;
        return v;
    }
    libera_posto(v.posto);
    throw errore_file("err_write", f.percorso, std::strerror(EEXIST));
}

// Puts the old version back over the new one (or removes the new one when there was none).
// Should that fail, the old version stays under its temporary name, the only copy left.
void ripristina(versione_precedente& v) {
    std::error_code ec;
    if (v.copia.empty()) {
        std::filesystem::remove(v.destinazione, ec);
    } else {
        std::filesystem::rename(v.copia, v.destinazione, ec);
        if (ec) libera_posto(v.posto);  // kept: a signal must not remove it either
        v.copia.clear();
    }
}

// The old version is no longer needed.
void scarta(versione_precedente& v) {
    std::error_code ec;
    if (!v.copia.empty()) std::filesystem::remove(v.copia, ec);
    v.copia.clear();
    libera_posto(v.posto);
}

}  // namespace

file_atomico::file_atomico(const std::string& percorso_)
    : percorso(percorso_), destinazione(percorso_da_utf8(percorso_)) {
    file = crea_temporaneo(destinazione, temporaneo, posto);
    if (!file) throw errore_file("err_write", percorso, std::strerror(errno));
}

file_atomico::~file_atomico() {
    file.reset();
    if (temporaneo.empty()) return;
    const sezione s;
    std::error_code ignorato;
    std::filesystem::remove(temporaneo, ignorato);
    libera_posto(posto);
}

void scrivi(file_atomico& f, std::string_view pezzo) {
    if (!f.errore && std::fwrite(pezzo.data(), 1, pezzo.size(), f.file.get()) != pezzo.size())
        f.errore = causa();
    f.scritti += pezzo.size();
#ifdef __linux__
    // A large file is sent on its way to the disk while the rest is still being written, so
    // that the sync at the end has little left to wait for.
    constexpr std::uint64_t PASSO = std::uint64_t{8} << 20;
    if (!f.errore && f.scritti - f.avviati >= PASSO && std::fflush(f.file.get()) == 0) {
        ::sync_file_range(::fileno(f.file.get()), static_cast<off_t>(f.avviati),
                          static_cast<off_t>(f.scritti - f.avviati), SYNC_FILE_RANGE_WRITE);
        f.avviati = f.scritti;
    }
#endif
    if (!f.scritto && !pezzo.empty()) {
        f.scritto = true;
        if (osserva_scrittura) osserva_scrittura(momento_scrittura::primo_pezzo, f.percorso);
    }
}

void concludi(file_atomico& f) {
    prepara(f);
    controlla_destinazione(f);
    {
        const sezione s;
        metti_al_posto(f);
    }
    sincronizza_cartella(f.destinazione);
}

void concludi_insieme(file_atomico& primo, file_atomico& secondo) {
    prepara(primo);
    prepara(secondo);
    controlla_destinazione(primo);
    controlla_destinazione(secondo);
    {
        const sezione s;
        versione_precedente vecchio = conserva(primo);
        try {
            metti_al_posto(primo);
        } catch (...) {
            if (vecchio.spostata) ripristina(vecchio);
            scarta(vecchio);
            throw;
        }
        try {
            if (osserva_scrittura) osserva_scrittura(momento_scrittura::tra_le_sostituzioni, secondo.percorso);
            metti_al_posto(secondo);
        } catch (...) {
            ripristina(vecchio);
            scarta(vecchio);
            throw;
        }
        scarta(vecchio);
    }
    sincronizza_cartella(primo.destinazione);
    if (secondo.destinazione.parent_path() != primo.destinazione.parent_path())
        sincronizza_cartella(secondo.destinazione);
}

void proteggi_dai_segnali() {
#ifndef _WIN32
    for (const int segnale : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction attuale {};
        if (::sigaction(segnale, nullptr, &attuale) != 0 || attuale.sa_handler == SIG_IGN) continue;
        struct sigaction nuova {};
        nuova.sa_handler = gestisci_segnale;
        sigemptyset(&nuova.sa_mask);
        sigaddset(&nuova.sa_mask, SIGINT);
        sigaddset(&nuova.sa_mask, SIGTERM);
        sigaddset(&nuova.sa_mask, SIGHUP);
        nuova.sa_flags = SA_RESTART;
        ::sigaction(segnale, &nuova, nullptr);
    }
#endif
}

}  // namespace gpxnotes
