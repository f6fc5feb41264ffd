// gpxnotes-cli: converts GPX files into their ORIG and RDP note documents, several at once.
// The program: the language, the command line (read in cli/opzioni), the help, the version,
// the output folder checked and the exit status; the run over the files is cli/lotto's.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#ifdef __GLIBC__
#include <libintl.h>
#include <malloc.h>
#endif

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "cli/lotto.h"
#include "cli/opzioni.h"
#include "cli/uscite.h"
#include "conversione/conversione.h"
#include "output/segnali.h"
#include "testi/messaggi.h"

using namespace gpxnotes;

namespace {

// System error texts (strerror, std::error_code::message) in the language of the messages.
// Only LC_MESSAGES is taken from the environment: numbers and everything else keep the C
// locale. The C library picks its catalogue from LANGUAGE first, so that is set to the
// language chosen by the program's own rule; C.UTF-8 stands in when the user's locale is not
// installed, since the catalogues are used under any locale but plain C.
void prepara_lingua_di_sistema() {
#ifndef _WIN32
    const char* locale = std::setlocale(LC_MESSAGES, "");
    if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    ::setenv("LANGUAGE", LANG.c_str(), 1);
#endif
#ifdef __GLIBC__
    // The catalogues' texts in UTF-8, as all the others, whatever LC_CTYPE says.
    ::bind_textdomain_codeset("libc", "UTF-8");
#endif
}

// `gpxnotes-cli: FILE: message` on standard error, after the trace so far.
void segnala(std::string_view file, std::string_view messaggio) {
    std::cout.flush();
    std::cerr << PROGRAMMA << ": " << rendi_stampabile(file) << ": " << su_una_riga(messaggio) << '\n';
}

// A message without a file (wrong arguments).
void segnala_uso(std::string_view messaggio) {
    std::cout.flush();
    std::cerr << PROGRAMMA << ": " << su_una_riga(messaggio) << '\n';
}

// The text of a fault in the command line.
std::string testo_errore_argomenti(const errore_argomenti& e) { return riempi(LANG, e.chiave, campi_stampabili(e.campi)); }

// False, after a diagnostic, when an output folder is given and is not a folder.
bool cartella_uscita_valida(const opzioni_conversione& opzioni) {
    if (opzioni.cartella_uscita.empty()) return true;
    std::error_code ec;
    const auto stato = std::filesystem::status(percorso_da_utf8(opzioni.cartella_uscita), ec);
    if (std::filesystem::is_directory(stato)) return true;
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    segnala(opzioni.cartella_uscita, riempi(LANG, "cli_output_dir", {{"dettaglio", ec.message()}}));
    return false;
}

// Whether standard error is a terminal, and how wide.
void guarda_il_terminale(uscite_lotto& uscite) {
#ifndef _WIN32
    uscite.terminale = ::isatty(STDERR_FILENO) == 1;
    winsize dimensioni{};
    if (uscite.terminale && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &dimensioni) == 0 && dimensioni.ws_col > 0)
        uscite.colonne = dimensioni.ws_col;
#else
    (void)uscite;
#endif
}

// The run's status, made a failure (2) when a write on standard output or standard error
// failed: then a line says so, on standard error, or on standard output when standard error
// is what failed.
int esito_con_uscite(int esito, const uscita_controllata& uscita, const uscita_controllata& errori) {
    std::cout.flush();
    std::cerr.flush();
    if (!uscita.errore() && !errori.errore()) return esito;
    if (uscita.errore()) segnala_uso(riempi(LANG, "cli_stdout", {{"dettaglio", std::strerror(uscita.errore())}}));
    if (errori.errore()) {
        std::cout << PROGRAMMA << ": " << riempi(LANG, "cli_stderr", {{"dettaglio", std::strerror(errori.errore())}})
                  << '\n' << std::flush;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Large blocks (a track's arrays, its texts, a file's room reserved from its size) always
    // mapped on their own, so that room never touched costs no memory and a converted file's
    // memory goes back to the system: otherwise the C library raises this threshold as such
    // blocks are freed, and a run over many files keeps the largest it has seen.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    proteggi_dai_segnali();  // Ctrl-C leaves no temporary file and no half-replaced pair
    LANG = rileva_lingua();
    prepara_lingua_di_sistema();

    // A write error on either is the run's failure, not lost (esito_con_uscite).
    uscita_controllata uscita(1), errori(2);
    const flusso_deviato verso_uscita(std::cout, uscita), verso_errori(std::cerr, errori);
    const auto termina = [&](int esito) { return esito_con_uscite(esito, uscita, errori); };

    const std::vector<std::string_view> parole(argv + std::min(argc, 1), argv + argc);
    const std::variant<argomenti, errore_argomenti> letti = leggi_argomenti(parole);
    const argomenti* a = std::get_if<argomenti>(&letti);
    if (!a) {
        segnala_uso(testo_errore_argomenti(std::get<errore_argomenti>(letti)));
        return termina(2);
    }
    if (a->cosa == azione::aiuto) {
        std::cout << t("cli_usage");
        return termina(0);
    }
    if (a->cosa == azione::versione) {
        std::cout << PROGRAMMA << " (gpxnotes) " << GPXNOTES_VERSIONE << '\n';
        return termina(0);
    }
    if (a->file.empty()) {
        segnala_uso(t("cli_no_files"));
        return termina(2);
    }
    if (!cartella_uscita_valida(a->opzioni)) return termina(2);

    // The outputs asked for, the preview's words in the user's language.
    argomenti scelti = *a;
    scelti.uscite.parole_anteprima = parole_anteprima(LANG);
    scelti.uscite.parole_roadbook = parole_roadbook(LANG);
    scelti.opzioni.scrittori = scrittori_per(scelti.uscite);

    uscite_lotto uscite{std::cout, std::cerr};
    guarda_il_terminale(uscite);
    return termina(converti_lotto(scelti, uscite));
}
