#include "output/segnali.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace gpxnotes {

#ifndef _WIN32

namespace {

// The names of the registered temporary files are kept in fixed buffers, so that a signal
// handler can remove them with nothing but unlink. Each place goes from LIBERO to
// IN_PREPARAZIONE (its name is being written), to VALIDO (the handler may remove it), and
// back to LIBERO; the handler takes a VALIDO place by moving it to RIMOSSO.
constexpr int LIBERO = 0, IN_PREPARAZIONE = 1, VALIDO = 2, RIMOSSO = 3;

struct posto_temporaneo {
    std::atomic<int> stato{LIBERO};
    char nome[PATH_MAX] = {};
};

posto_temporaneo POSTI[TEMPORANEI_REGISTRABILI];
std::atomic<int> SEZIONI_APERTE{0};
std::atomic<int> SEGNALE_RICEVUTO{0};

// The signals that end the program once the temporary files are removed.
constexpr int SEGNALI_INTERROTTI[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

}  // namespace

void proteggi_dai_segnali() {
    // A file grown past the size limit is a write error (EFBIG), reported and cleaned up like
    // a full disk, not the end of the program.
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int segnale : SEGNALI_INTERROTTI) {
        struct sigaction attuale {};
        if (::sigaction(segnale, nullptr, &attuale) != 0 || attuale.sa_handler == SIG_IGN) continue;
        struct sigaction nuova {};
        nuova.sa_handler = gestisci_segnale;
        sigemptyset(&nuova.sa_mask);
        for (const int altro : SEGNALI_INTERROTTI) sigaddset(&nuova.sa_mask, altro);
        nuova.sa_flags = SA_RESTART;
        ::sigaction(segnale, &nuova, nullptr);
    }
}

bool temporaneo_registrato::registra(const std::filesystem::path& nome) {
    const std::string& testo = nome.native();
    if (testo.size() >= PATH_MAX) {
        libera();
        errno = ENAMETOOLONG;
        return false;
    }
    if (posto_ >= 0) {
        POSTI[posto_].stato.store(IN_PREPARAZIONE);
    } else {
        for (std::size_t i = 0; i < TEMPORANEI_REGISTRABILI && posto_ < 0; ++i) {
            int atteso = LIBERO;
            if (POSTI[i].stato.compare_exchange_strong(atteso, IN_PREPARAZIONE)) posto_ = static_cast<int>(i);
        }
        if (posto_ < 0) {
            errno = EMFILE;
            return false;
        }
    }
    std::memcpy(POSTI[posto_].nome, testo.c_str(), testo.size() + 1);
    return true;
}

void temporaneo_registrato::convalida() {
    if (posto_ >= 0) POSTI[posto_].stato.store(VALIDO);
}

void temporaneo_registrato::libera() {
    if (posto_ < 0) return;
    int atteso = VALIDO;
    if (!POSTI[posto_].stato.compare_exchange_strong(atteso, LIBERO)) {
        atteso = IN_PREPARAZIONE;
        POSTI[posto_].stato.compare_exchange_strong(atteso, LIBERO);
    }
    posto_ = -1;
}

sezione_protetta::sezione_protetta() {
    SEZIONI_APERTE.fetch_add(1);
    if (SEGNALE_RICEVUTO.load() != 0) {
        // The program is ending: nothing more may be created.
        chiudi_sezione();
        for (;;) ::pause();
    }
}

sezione_protetta::~sezione_protetta() { chiudi_sezione(); }

#else

void proteggi_dai_segnali() {}
bool temporaneo_registrato::registra(const std::filesystem::path&) { return true; }
void temporaneo_registrato::convalida() {}
void temporaneo_registrato::libera() {}
sezione_protetta::sezione_protetta() {}
sezione_protetta::~sezione_protetta() {}

#endif

}  // namespace gpxnotes
