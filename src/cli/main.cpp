// gpxnotes-cli: converts GPX files into their ORIG and RDP note documents, one after another.
// The run: the output folder checked, each input converted, the tally and the exit status;
// the command line is read in cli/opzioni.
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
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "cli/opzioni.h"
#include "cli/uscite.h"
#include "conversione/conversione.h"
#include "output/segnali.h"
#include "testi/messaggi.h"

using namespace gpxnotes;

namespace {

constexpr std::string_view PROGRAMMA = "gpxnotes-cli";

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

// The text of `chiave` with its placeholders filled, in one pass (a value is never searched
// for placeholders).
std::string riempi(std::string_view chiave, errore_conversione::campi_errore campi) {
    return riempi_segnaposti(t(chiave), campi);
}

// The fields of a message made printable, and the values it quotes (a word of the command
// line, a name, an attribute's value, an encoding) cut as cita_valore cuts them; paths and
// the system's texts stay whole.
errore_conversione::campi_errore campi_stampabili(const errore_conversione::campi_errore& campi) {
    constexpr std::string_view VALORI[] = {"valore", "opzione", "codifica", "nome", "elemento", "attributo", "bom"};
    errore_conversione::campi_errore stampabili;
    for (const auto& [nome, valore] : campi) {
        const bool citato = std::ranges::find(VALORI, nome) != std::end(VALORI);
        stampabili.emplace_back(nome, citato ? cita_valore(valore) : rendi_stampabile(valore));
    }
    return stampabili;
}

// The error's text for the line of `file_gpx`, which names that file already.
std::string testo_errore_cli(const errore_conversione& e, const std::string& file_gpx) {
    errore_conversione stampabile = e;
    stampabile.campi = campi_stampabili(e.campi);
    return testo_errore(stampabile, LANG, rendi_stampabile(file_gpx));
}

// The text of a fault in the command line.
std::string testo_errore_argomenti(const errore_argomenti& e) { return riempi(e.chiave, campi_stampabili(e.campi)); }

// "200" for a whole limit, "150.5" otherwise.
std::string testo_limite(double limite_m) {
    std::string testo = testo_numero(limite_m);
    if (testo.ends_with(".0")) testo.resize(testo.size() - 2);
    return testo;
}

// A document path in a form that every way of naming one place shares: the device and inode
// of its folder (so a link to the folder, or the folder mounted elsewhere, is the same
// folder), then the name. For a folder that does not exist yet, its path made absolute and
// canonical as far as it exists.
std::string percorso_normalizzato(const std::string& percorso) {
    const std::filesystem::path p = percorso_da_utf8(percorso);
    std::filesystem::path cartella = p.parent_path();
    if (cartella.empty()) cartella = ".";
#ifndef _WIN32
    struct stat s {};
    if (::stat(cartella.c_str(), &s) == 0)
        return testo_intero(s.st_dev) + ":" + testo_intero(s.st_ino) + "/" + utf8_da_percorso(p.filename());
#endif
    std::error_code ec;
    std::filesystem::path normale = std::filesystem::weakly_canonical(cartella, ec);
    if (ec) normale = std::filesystem::absolute(cartella, ec).lexically_normal();
    return utf8_da_percorso(normale / p.filename());
}

// True when something (a file, a folder, a link even a broken one) has this name.
bool esiste(const std::string& percorso) {
    std::error_code ec;
    return std::filesystem::symlink_status(percorso_da_utf8(percorso), ec).type() !=
           std::filesystem::file_type::not_found;
}

struct conteggio {
    unsigned long long convertiti = 0, fermati = 0, falliti = 0;
};

// "250.4 m", or from 1000 m on in km: "7181.3 km".
std::string testo_distanza(double metri) {
    return metri >= 1000.0 ? testo_fisso(metri / 1000, 1) + " km" : testo_metri(metri) + " m";
}

// The waypoints farther than `limite_m` from the track, and the farthest of them.
struct lontani {
    std::vector<const distanza_waypoint*> waypoints;
    const distanza_waypoint* massimo = nullptr;
};

lontani trova_lontani(const documenti_scritti& d, double limite_m) {
    lontani l;
    for (const distanza_waypoint& w : d.distanze) {
        if (!lontano_dalla_traccia(w.metri, limite_m)) continue;
        l.waypoints.push_back(&w);
        if (!l.massimo || w.metri > l.massimo->metri) l.massimo = &w;
    }
    return l;
}

bool taglio_vuoto(const documenti_scritti& d) { return d.punti_orig > 0 && d.punti_rdp == 0; }

// True when the documents may not be what the user meant: what --strict refuses.
bool con_avvertimenti(const documenti_scritti& d, double limite_m) {
    return std::ranges::any_of(d.rilievi, &rilievo::avvertimento) || taglio_vuoto(d) ||
           trova_lontani(d, limite_m).massimo != nullptr;
}

// The warnings and notes about a converted file, one line each: what the run found about the
// input, how many waypoints are far from the track (each of them with --verbose), an empty
// RDP track.
void avvisa_risultato(const std::string& file, const documenti_scritti& d, const argomenti& a) {
    for (const rilievo& r : d.rilievi) segnala(file, testo_con_campi(r.chiave, campi_stampabili(r.campi), LANG));
    const double limite_m = a.opzioni.distanza_massima_m;
    const lontani l = trova_lontani(d, limite_m);
    if (l.massimo) {
        segnala(file, testo_con_campi("warn_far_summary",
                                      {{"numero", testo_intero(l.waypoints.size())},
                                       {"totale", testo_contato("warn_far_of", d.distanze.size(), LANG)},
                                       {"limite", testo_limite(limite_m)},
                                       {"nome", cita_valore(l.massimo->name)},
                                       {"distanza", testo_distanza(l.massimo->metri)}},
                                      LANG));
    }
    if (a.prolisso) {
        for (const distanza_waypoint* w : l.waypoints)
            segnala(file, riempi("warn_far", {{"nome", cita_valore(w->name)},
                                                 {"metri", testo_metri(w->metri)},
                                                 {"limite", testo_limite(limite_m)}}));
    }
    if (taglio_vuoto(d)) segnala(file, t("warn_empty_cut"));
}

// False, after a diagnostic, when an output folder is given and is not a folder.
bool cartella_uscita_valida(const opzioni_conversione& opzioni) {
    if (opzioni.cartella_uscita.empty()) return true;
    std::error_code ec;
    const auto stato = std::filesystem::status(percorso_da_utf8(opzioni.cartella_uscita), ec);
    if (std::filesystem::is_directory(stato)) return true;
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    segnala(opzioni.cartella_uscita, riempi("cli_output_dir", {{"dettaglio", ec.message()}}));
    return false;
}

// With --no-clobber: the first of the documents of one input that already exists, if any.
const std::string* documento_presente(const nomi_documenti& nomi, const opzioni_conversione& opzioni) {
    std::vector<const std::string*> da_controllare = {&nomi.file_orig, &nomi.file_rdp};
    if (opzioni.anteprima) da_controllare.push_back(&nomi.file_anteprima);
    if (opzioni.geojson) da_controllare.insert(da_controllare.end(), {&nomi.file_geojson_orig, &nomi.file_geojson_rdp});
    if (opzioni.openrally) da_controllare.push_back(&nomi.file_openrally);
    const std::string* presente = nullptr;
    for (const std::string* p : da_controllare)
        if (!presente && esiste(*p)) presente = p;
    return presente;
}

// Converts input `f`, writing its trace and its messages, and counts how it went.
// `scritti_da` holds the documents written so far in this run, by normalized ORIG path, with
// the input that wrote them.
void converti_uno(const std::string& f, const argomenti& a, std::ostream& traccia,
                  std::map<std::string, std::string>& scritti_da, conteggio& n) {
    const opzioni_conversione& opzioni = a.opzioni;
    const avviso_fn avvisa = [&](const avviso& av) {
        segnala(f, riempi(av.chiave_testo, {{"documento", rendi_stampabile(av.documento)}}));
    };
    try {
        const nomi_documenti nomi = nomi_documenti_di(f, opzioni);
        const std::string chiave = percorso_normalizzato(nomi.file_orig);
        if (const auto prima = scritti_da.find(chiave); prima != scritti_da.end()) {
            segnala(f, riempi("err_same_documents", {{"altro", rendi_stampabile(prima->second)}}));
            ++n.falliti;
            return;
        }
        if (opzioni.non_sovrascrivere) {
            if (const std::string* presente = documento_presente(nomi, opzioni)) {
                segnala(f, riempi("warn_exists", {{"documento", rendi_stampabile(*presente)}}));
                ++n.fermati;
                return;
            }
        }
        // With --strict a file with a warning is stopped before anything is written; its
        // warnings are told all the same.
        std::optional<documenti_scritti> rifiutati;
        opzioni_conversione opzioni_file = opzioni;
        if (a.rigoroso)
            opzioni_file.prima_di_scrivere = [&](const documenti_scritti& d) {
                if (!con_avvertimenti(d, opzioni.distanza_massima_m)) return true;
                rifiutati = d;
                return false;
            };
        const std::optional<documenti_scritti> d = converti_file(f, avvisa, traccia, opzioni_file);
        if (!d) {
            if (rifiutati) {
                avvisa_risultato(f, *rifiutati, a);
                segnala(f, t("warn_strict"));
            }
            ++n.fermati;
            return;
        }
        scritti_da.emplace(chiave, f);
        avvisa_risultato(f, *d, a);
        // The documents are written, but not all that was asked for: the file counts as failed.
        if (d->errore_openrally) segnala(f, testo_errore_cli(*d->errore_openrally, f));
        ++(d->errore_openrally ? n.falliti : n.convertiti);
    } catch (const errore_conversione& e) {
        segnala(f, testo_errore_cli(e, f));
        ++n.falliti;
    } catch (const std::exception& e) {
        segnala(f, testo_errore_cli(errore_conversione("err_unexpected", {{"file", f}, {"dettaglio", e.what()}}), f));
        ++n.falliti;
    }
}

void segnala_conteggio(const conteggio& n) {
    std::cout.flush();
    std::cerr << PROGRAMMA << ": "
              << riempi("tally", {{"convertiti", testo_contato("tally_converted", n.convertiti, LANG)},
                                     {"fermati", testo_contato("tally_stopped", n.fermati, LANG)},
                                     {"falliti", testo_contato("tally_failed", n.falliti, LANG)}})
              << '\n';
}

// The run's status, made a failure (2) when a write on standard output or standard error
// failed: then a line says so, on standard error, or on standard output when standard error
// is what failed.
int esito_con_uscite(int esito, const uscita_controllata& uscita, const uscita_controllata& errori) {
    std::cout.flush();
    std::cerr.flush();
    if (!uscita.errore() && !errori.errore()) return esito;
    if (uscita.errore()) segnala_uso(riempi("cli_stdout", {{"dettaglio", std::strerror(uscita.errore())}}));
    if (errori.errore()) {
        std::cout << PROGRAMMA << ": " << riempi("cli_stderr", {{"dettaglio", std::strerror(errori.errore())}})
                  << '\n' << std::flush;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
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

    // The trace goes nowhere with --quiet.
    std::ostream nulla(nullptr);
    std::ostream& traccia = a->silenzioso ? nulla : std::cout;

    // The preview's words in the user's language.
    argomenti scelti = *a;
    scelti.opzioni.parole_anteprima = parole_anteprima(LANG);

    conteggio n;
    std::map<std::string, std::string> scritti_da;
    for (const std::string& f : a->file) converti_uno(f, scelti, traccia, scritti_da, n);
    if (a->file.size() > 1) segnala_conteggio(n);
    return termina(n.falliti ? 2 : n.fermati ? 1 : 0);
}
