// Reading the batch converter's command line: the option table and the GNU rules for long,
// short and clustered options.
#include "cli/opzioni.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/numeri.h"
#include "base/testo.h"

namespace gpxnotes {

namespace {

// The options: a long name, a short one (empty for none), and whether it takes a value.
enum class forma { interruttore, valore };

struct opzione {
    std::string_view lunga;
    std::string_view corta;
    forma tipo;
};

constexpr opzione OPZIONI[] = {
    {"help", "h", forma::interruttore},       {"version", "", forma::interruttore},
    {"quiet", "q", forma::interruttore},      {"no-clobber", "n", forma::interruttore},
    {"preview", "", forma::interruttore},     {"output-dir", "o", forma::valore},
    {"max-distance", "", forma::valore},      {"geojson", "", forma::interruttore},
    {"openrally", "", forma::interruttore},   {"verbose", "v", forma::interruttore},
    {"strict", "", forma::interruttore},      {"jobs", "j", forma::valore},
    {"wait-lock", "", forma::valore},         {"roadbook", "", forma::interruttore},
    {"roadbook-paper", "", forma::valore},
};

// The option whose name of the kind `nome` (&opzione::lunga or &opzione::corta) is
// `scritto`, or null. No name is empty, so an empty `scritto` finds nothing.
const opzione* trova(std::string_view opzione::*nome, std::string_view scritto) {
    if (scritto.empty()) return nullptr;
    const auto trovata = std::ranges::find(OPZIONI, scritto, nome);
    return trovata == std::ranges::end(OPZIONI) ? nullptr : &*trovata;
}

// The command line being read: its words, the one being read, what they say so far, and
// the fault that ended the reading.
struct lettura {
    std::span<const std::string_view> parole;
    std::size_t i = 0;
    argomenti a;
    std::optional<errore_argomenti> errore;

    // The next word, taken as the value of an option; nothing when there is none.
    std::optional<std::string_view> prendi_seguente() {
        if (i + 1 >= parole.size()) return std::nullopt;
        return parole[++i];
    }

    // Keeps the fault `chiave` about `scritta`, the word in placeholder `campo`; always false.
    bool sbaglia(std::string_view chiave, std::string_view campo, std::string_view scritta) {
        errore = errore_argomenti{std::string(chiave), {{std::string(campo), std::string(scritta)}}};
        return false;
    }
};

// Applies one option, written as `scritta`; false after a fault.
bool applica(lettura& l, const opzione& o, std::string_view scritta, std::string_view valore) {
    argomenti& a = l.a;
    if (o.lunga == "help") a.cosa = azione::aiuto;
    else if (o.lunga == "version") a.cosa = azione::versione;
    else if (o.lunga == "quiet") a.silenzioso = true;
    else if (o.lunga == "no-clobber") a.opzioni.non_sovrascrivere = true;
    else if (o.lunga == "preview") a.uscite.anteprima = true;
    else if (o.lunga == "geojson") a.uscite.geojson = true;
    else if (o.lunga == "openrally") a.uscite.openrally = true;
    else if (o.lunga == "roadbook") a.uscite.roadbook = true;
    else if (o.lunga == "verbose") a.prolisso = true;
    else if (o.lunga == "strict") a.rigoroso = true;
    else if (o.lunga == "output-dir") {
        // Empty, as an unset variable in a script gives: not the files' own folders.
        if (valore.empty()) return l.sbaglia("cli_empty_output_dir", "opzione", scritta);
        a.opzioni.cartella_uscita = std::string(valore);
    }
    else if (o.lunga == "max-distance") {
        const std::optional<double> metri = leggi_decimale(valore, false);
        if (!metri || *metri < 0.0) return l.sbaglia("cli_bad_distance", "valore", valore);
        a.opzioni.distanza_massima_m = *metri;
    } else if (o.lunga == "jobs") {
        std::size_t quanti = 0;
        const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), quanti);
        if (!solo_cifre(valore) || errore != std::errc() || fine != valore.data() + valore.size() || quanti == 0)
            return l.sbaglia("cli_bad_jobs", "valore", valore);
        a.insieme = quanti;
    } else if (o.lunga == "roadbook-paper") {
        const std::optional<carta_roadbook> carta = leggi_carta_roadbook(valore);
        if (!carta) return l.sbaglia("cli_bad_paper", "valore", valore);
        a.uscite.carta = *carta;
        a.uscite.roadbook = true;  // a paper asks for the roadbook
    } else if (o.lunga == "wait-lock") {
        const std::optional<double> secondi = leggi_decimale(valore, false);
        if (!secondi || *secondi < 0.0) return l.sbaglia("cli_bad_wait", "valore", valore);
        a.opzioni.attesa_massima_s = *secondi;
    }
    return true;
}

// The long option `arg` (--name or --name=VALUE); false after a fault.
bool leggi_lunga(lettura& l, std::string_view arg) {
    const std::size_t uguale = arg.find('=');
    const std::string_view nome = arg.substr(2, uguale == std::string_view::npos ? arg.npos : uguale - 2);
    const opzione* trovata = trova(&opzione::lunga, nome);
    if (!trovata) return l.sbaglia("cli_unknown_option", "opzione", arg.substr(0, uguale));
    std::string_view valore;
    if (trovata->tipo == forma::interruttore) {
        if (uguale != std::string_view::npos)
            return l.sbaglia("cli_unexpected_argument", "opzione", arg.substr(0, uguale));
    } else if (uguale != std::string_view::npos) {
        valore = arg.substr(uguale + 1);
    } else if (const std::optional<std::string_view> seguente = l.prendi_seguente()) {
        valore = *seguente;
    } else {
        return l.sbaglia("cli_missing_argument", "opzione", arg);
    }
    return applica(l, *trovata, arg.substr(0, uguale), valore);
}

// Short options, clustered; one that takes a value takes the rest of the word or the next
// word. False after a fault.
bool leggi_corte(lettura& l, std::string_view arg) {
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string scritta = "-" + std::string(arg.substr(k, 1));
        const opzione* trovata = trova(&opzione::corta, arg.substr(k, 1));
        if (!trovata) return l.sbaglia("cli_unknown_option", "opzione", scritta);
        std::string_view valore;
        if (trovata->tipo == forma::valore) {
            if (k + 1 < arg.size())
                valore = arg.substr(k + 1);
            else if (const std::optional<std::string_view> seguente = l.prendi_seguente())
                valore = *seguente;
            else
                return l.sbaglia("cli_missing_argument", "opzione", scritta);
            k = arg.size();
        }
        if (!applica(l, *trovata, scritta, valore)) return false;
    }
    return true;
}

}  // namespace

std::variant<argomenti, errore_argomenti> leggi_argomenti(std::span<const std::string_view> parole) {
    lettura l{parole, 0, {}, std::nullopt};
    bool solo_file = false;
    for (; l.i < parole.size(); ++l.i) {
        const std::string_view arg = parole[l.i];
        if (solo_file || arg.size() < 2 || arg.front() != '-') {
            l.a.file.emplace_back(arg);
        } else if (arg == "--") {
            solo_file = true;
        } else if (!(arg.starts_with("--") ? leggi_lunga(l, arg) : leggi_corte(l, arg))) {
            return std::move(*l.errore);
        }
    }
    return std::move(l.a);
}

}  // namespace gpxnotes
