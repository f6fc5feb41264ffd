// Dialog texts in Italian, Spanish and English, and the choice of language: used by the
// two front ends, never by the conversion itself (which reports message keys).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "modello/record.h"

namespace gpxnotes {

struct testi_anteprima;  // output/anteprima.h
struct testi_roadbook;   // output/roadbook.h

// Language of this run: "it", "es" or "en". Set once at start-up from rileva_lingua().
extern std::string LANG;

// A table fixed when the program is built: its entries (key, value) sorted by key, looked
// up as in a std::map.
template <typename V>
class tabella_ordinata {
public:
    using value_type = std::pair<std::string_view, V>;
    using const_iterator = const value_type*;

    constexpr tabella_ordinata() = default;  // empty
    constexpr explicit tabella_ordinata(std::span<const value_type> voci) : voci_(voci) {}

    constexpr const_iterator begin() const { return voci_.data(); }
    constexpr const_iterator end() const { return voci_.data() + voci_.size(); }
    constexpr std::size_t size() const { return voci_.size(); }

    // The entry of `chiave`, or end().
    constexpr const_iterator find(std::string_view chiave) const {
        const const_iterator voce = std::ranges::lower_bound(begin(), end(), chiave, {}, &value_type::first);
        return voce != end() && voce->first == chiave ? voce : end();
    }
    // The value of `chiave`; std::out_of_range when the table lacks it.
    const V& at(std::string_view chiave) const {
        const const_iterator voce = find(chiave);
        if (voce == end()) throw std::out_of_range("no entry " + std::string(chiave));
        return voce->second;
    }

private:
    std::span<const value_type> voci_;
};

// The texts of one language: message key -> text.
using testi_lingua = tabella_ordinata<std::string_view>;

// Message table: language code -> message key -> text.
extern const tabella_ordinata<testi_lingua> TXT;

// Language of the user's default locale: "it", "es" or "en".
// On POSIX the locale name is the first non-empty of LC_ALL, LC_MESSAGES and LANG.
std::string rileva_lingua();

// The same rule applied to a locale name such as "it_IT.UTF-8"; empty gives "en".
std::string lingua_da_locale(std::string_view nome_locale);

// Text of `chiave` in the current language; a key missing from the table is its own text.
std::string t(std::string_view chiave);

// Text of `chiave` in the given language (the console trace is always Italian).
std::string testo_in(std::string_view lingua, std::string_view chiave);

// The words of the preview picture (its legend, a tooltip's distance, north) in the given
// language, for opzioni_conversione::parole_anteprima.
testi_anteprima parole_anteprima(std::string_view lingua);

// The words of the roadbook's pages (its first page's summary, the pages' count, the CAP's
// box) in the given language, for uscite_chieste::parole_roadbook.
testi_roadbook parole_roadbook(std::string_view lingua);

// The error's text in the given language, its placeholders filled. An error whose text does
// not name its file is about the file being converted: "FILE: text", unless FILE is
// `gia_nominato`, a file the line that shows the text names already. The XML parser's
// reason is in the same language (its own English only for a code this table lacks).
std::string testo_errore(const errore_conversione& errore, std::string_view lingua,
                         std::string_view gia_nominato = {});

// The text of the XML parser's error `codice` (its number, as errore_conversione keeps it)
// in the given language; empty for a code the table lacks.
std::string testo_errore_xml(std::string_view codice, std::string_view lingua);

// A count in its words: the text of `chiave` + ".one", ".other" (or another plural form of
// the language's rules, falling back to ".other") with {numero} filled. "tally_converted",
// 1, "it" gives "1 convertito"; 2 gives "2 convertiti".
std::string testo_contato(std::string_view chiave, unsigned long long numero, std::string_view lingua);

// How a message names a waypoint: its name, or for one without a name (which has no number
// of its own either) the number of its note, its place in the notes' order counted from 1:
// "", 3, "en" gives "[note 3]".
std::string nome_waypoint(std::string_view name, std::size_t numero_nota, std::string_view lingua);

// The text of `chiave` in the given language with its placeholders filled from `campi` (see
// riempi_segnaposti). When a field "numero" holds a count, the text is the plural form for
// that count as testo_contato chooses it: what a run found about a file (its rilievi) comes
// this way, "warn_nan" with {{"numero", "1"}} giving "The documents hold 1 value...".
std::string testo_con_campi(std::string_view chiave, const errore_conversione::campi_errore& campi,
                            std::string_view lingua);

// The fields of a message made printable (rendi_stampabile), and the values it quotes (a
// word of the command line, a name, an attribute's value, an encoding) cut as cita_valore
// cuts them; paths and the system's texts stay whole. Both front ends show every field of a
// message this way.
errore_conversione::campi_errore campi_stampabili(const errore_conversione::campi_errore& campi);

// `modello` with every "{nome}" of a field replaced by the field's value, in one pass: a
// value is put in as it is, even when it holds braces itself. Other braces stay.
std::string riempi_segnaposti(std::string_view modello, const errore_conversione::campi_errore& campi);

// `testo` with every "{nome}" replaced by `valore`.
std::string riempi_segnaposto(std::string testo, std::string_view nome, std::string_view valore);

// The text on one line, for the command line: the pieces between line breaks (and other
// control characters) trimmed and joined by one space, empty pieces left out. "Conversion
// stopped.\n\nNo .wpt file..." gives "Conversion stopped. No .wpt file...".
std::string su_una_riga(std::string_view testo);

}  // namespace gpxnotes
