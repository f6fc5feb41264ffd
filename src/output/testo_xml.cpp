/*
 * Escapes text in one pass, alternating between copying a run of plain ASCII whole and decoding
 * the one character that ended it, which the mode then has escaped, replaced, dropped or copied.
 */
#include "output/testo_xml.h"

#include "base/testo.h"

namespace gpxnotes {

namespace {

constexpr std::string_view SOSTITUTO = "\xEF\xBF\xBD";  // U+FFFD

// Whether `c` (an ASCII byte) needs more than being copied.
bool speciale(unsigned char c, const modo_xml& m) {
    // With their flag off, ' and DEL count as plain, so they are copied with the run and never
    // reach the branches for them below.
    return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || (c == '\'' && m.apostrofo) ||
           (c == 0x7F && m.canc);
}

}  // namespace

void aggiungi_testo_xml(std::string& out, std::string_view testo, modo_xml modo) {
    std::size_t pos = 0;
    while (pos < testo.size()) {
        // The plain run first, copied at once.
        std::size_t fine = pos;
        while (fine < testo.size()) {
            const unsigned char c = static_cast<unsigned char>(testo[fine]);
            if (c >= 0x80 || speciale(c, modo)) break;
            ++fine;
        }
        out.append(testo.substr(pos, fine - pos));
        pos = fine;
        if (pos == testo.size()) break;
        const std::size_t inizio = pos;
        const char32_t cp = leggi_codepoint(testo, pos);
        // U+FFFD itself takes three bytes in UTF-8, so one read from a single byte marks a bad
        // byte.
        const bool malformato = cp == 0xFFFD && pos == inizio + 1;
        switch (cp) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        default: break;
        }
        // Tested before the general control branch, which would drop or replace these.
        if (modo.spazi && (cp == '\t' || cp == '\n')) {
            out += static_cast<char>(cp);
        } else if (modo.spazi && cp == '\r') {
            // A reference, since an XML parser reads a literal carriage return as a line feed.
            out += "&#13;";
        } else if (modo.a_capo && cp == '\n') {
            out += '\n';
        } else if (cp < 0x20 || cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF) {
            if (modo.sostituisci) out += SOSTITUTO;
        } else if (malformato) {
            out += SOSTITUTO;
        } else {
            out.append(testo.substr(inizio, pos - inizio));
        }
    }
}

}  // namespace gpxnotes
