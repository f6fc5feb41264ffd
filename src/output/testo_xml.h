// Text as XML character data: the one escaper of every XML the program writes (the picture,
// the OpenRally file). What it writes is well-formed XML 1.0 for any bytes; how it treats the
// characters XML 1.0 does not allow, and the white space an attribute would fold, is the
// output's own, each documented where the output is.
#pragma once

#include <string>
#include <string_view>

namespace gpxnotes {

struct modo_xml {
    bool apostrofo = false;  // ' as &apos; as well as & < > " as their references
    bool a_capo = false;     // a line feed kept (else treated as the other controls)
    bool spazi = false;      // a tab and a line feed kept, a carriage return as &#13;
    // A control character (DEL too with `canc`), U+FFFE or U+FFFF: as U+FFFD, else left out.
    // A byte that is not UTF-8 is U+FFFD either way.
    bool sostituisci = false;
    bool canc = false;  // DEL is a control character
};

// The picture's text (output/anteprima.h): every control left out, DEL too; with a_capo, a
// tooltip's line feeds kept.
inline constexpr modo_xml XML_ANTEPRIMA{.apostrofo = true, .canc = true};
inline constexpr modo_xml XML_ANTEPRIMA_RIGHE{.apostrofo = true, .a_capo = true, .canc = true};
// The OpenRally file's text (output/openrally.h): tab, line feed and carriage return kept as
// such in an attribute too, every other control as U+FFFD.
inline constexpr modo_xml XML_OPENRALLY{.spazi = true, .sostituisci = true};

// Appends `testo` (UTF-8) as XML character data for an element or an attribute in double
// quotes.
void aggiungi_testo_xml(std::string& out, std::string_view testo, modo_xml modo);

}  // namespace gpxnotes
