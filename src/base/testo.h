// Text helpers shared by the readers and the writer: white space, letter case, digits, UTF-8.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gpxnotes {

// Removes white space from both ends: ASCII white space and the Unicode space characters
// (no-break space, the U+2000 block, ideographic space, line and paragraph separators, ...).
std::string_view taglia_spazi(std::string_view testo);

// Splits at runs of white space (the same set as taglia_spazi); no empty fields.
std::vector<std::string_view> dividi_campi(std::string_view testo);

// The first fields dividi_campi gives, at most campi.size() of them, into `campi`: how many.
// The rest of `testo` is not looked at.
std::size_t primi_campi(std::string_view testo, std::span<std::string_view> campi);

// ASCII lower case; other bytes are left as they are. For texts that are ASCII by their
// nature (locale names, encoding names, hemisphere letters), never for names of files or
// waypoints.
std::string minuscolo_ascii(std::string_view testo);

// Lower case by Unicode's full default case mapping, the same in every locale, with its
// context: a capital sigma that ends a word becomes the final sigma ("ΟΔΟΣ" -> "οδος"),
// U+0130 becomes i and a combining dot, the Kelvin sign becomes k. Bytes that are not
// well-formed UTF-8 stay as they are and end a word, so names that differ in such bytes
// stay different. Every comparison of names in lower case goes through this function.
std::string minuscolo(std::string_view testo);

// The hex digit of the low four bits of `valore`: 0-9 and a-f, or A-F when `maiuscola`.
constexpr char cifra_esadecimale(unsigned valore, bool maiuscola = false) {
    const char c = "0123456789abcdef"[valore & 0xF];
    return maiuscola && c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decimal text of a count or an index.
std::string testo_intero(unsigned long long valore);

// True when `testo` is not empty and every character is an ASCII digit 0-9.
bool solo_cifre(std::string_view testo);

// The digits without leading zeros ("007" -> "7", "000" -> "0"); `cifre` must be solo_cifre.
std::string togli_zeri_iniziali(std::string_view cifre);

// Decodes UTF-8, dropping every byte that is not part of a well-formed sequence.
std::string utf8_scarta_invalidi(std::string_view byte);

// Next code point of well-formed UTF-8 at `pos`, advancing `pos`; an ill-formed byte gives
// U+FFFD and advances by one.
char32_t leggi_codepoint(std::string_view testo, std::size_t& pos);

// The text as it may be shown on a terminal: control characters (below U+0020, U+007F to
// U+009F) and bytes that are not well-formed UTF-8 become \x and two lower-case hex digits
// ("\x1b"); the invisible characters that steer or join text, the format characters of
// Unicode (general category Cf: the bidirectional overrides and isolates, zero-width spaces
// and joiners, the soft hyphen, tags) and the line and paragraph separators U+2028 and
// U+2029, become \u and four hex digits ("\u202e"), or \U and eight beyond U+FFFF
// ("\U000e0001"); everything else stays as it is.
std::string rendi_stampabile(std::string_view testo);

// At most `massimo` characters of the text (an ill-formed byte counts as one), followed by
// "…" when something was cut.
std::string accorcia_testo(std::string_view testo, std::size_t massimo);

// The columns a terminal gives the text: two for a wide or full-width East Asian character
// (Unicode's East_Asian_Width W and F), none for a combining mark (general category Mn or
// Me), a format character, a control character or a Hangul vowel or final consonant that
// joins the syllable before it, one for anything else, an ill-formed byte too.
std::size_t misura_colonne(std::string_view testo);

// At most `colonne` columns of the text (misura_colonne), followed by "…" when something was
// cut. The cut falls between two characters, never inside one's bytes, and a character keeps
// the combining marks that follow it (general category M): both go, or both stay.
std::string accorcia_a_colonne(std::string_view testo, std::size_t colonne);

// The most characters of a value that a message quotes: a name, a word of the command line,
// an attribute's value, an encoding's name.
constexpr std::size_t LUNGHEZZA_CITAZIONE = 100;

// The value as a message quotes it: cut to LUNGHEZZA_CITAZIONE characters (accorcia_testo)
// and made printable (rendi_stampabile), so that a line stays readable whatever the value.
std::string cita_valore(std::string_view valore);

// Appends `byte` to `out` in base64 (RFC 4648: A-Z a-z 0-9 + /, padded with = to a multiple of
// four characters, no line breaks), as a data: URI carries them.
void aggiungi_base64(std::string& out, std::string_view byte);

}  // namespace gpxnotes
