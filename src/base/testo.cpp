#include "base/testo.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace gpxnotes {

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when the byte there does not start one.
std::size_t lunghezza_sequenza(std::string_view s, std::size_t pos, char32_t& cp) {
    // char may be signed, and bytes from 0x80 on would then compare as negative numbers.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(pos);
    const std::size_t resto = s.size() - pos;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n;
    // The range allowed for the second byte; some lead bytes narrow it below. Later bytes may be
    // anything from 0x80 to 0xBF.
    unsigned char basso = 0x80, alto = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        // Below 0xA0 the value would fit in two bytes, an overlong form; after 0xED, anything
        // above 0x9F would be a surrogate.
        if (c == 0xE0) basso = 0xA0;
        if (c == 0xED) alto = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        // The same two limits for four bytes: no overlong form below U+10000, and nothing beyond
        // U+10FFFF.
        if (c == 0xF0) basso = 0x90;
        if (c == 0xF4) alto = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed. Whenever 0 is returned, `cp` may
    // hold a partial value and must not be used.
    if (resto < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char d = b(pos + i);
        if (d < (i == 1 ? basso : 0x80) || d > (i == 1 ? alto : 0xBF)) return 0;
        // Each further byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
        cp = (cp << 6) | (d & 0x3F);
    }
    return n;
}

bool spazio(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t spazio_in(std::string_view s, std::size_t pos) {
    char32_t cp = 0;
    const std::size_t n = lunghezza_sequenza(s, pos, cp);
    return n && spazio(cp) ? n : 0;
}

// Length of the white-space character that ends at `fine`, 0 when there is none.
std::size_t spazio_prima(std::string_view s, std::size_t fine) {
    // Three bytes are enough, since the highest space in the set is U+3000. The length must equal
    // n so that the character ends exactly at `fine`; a lone continuation byte never matches.
    for (std::size_t n = 1; n <= 3 && n <= fine; ++n) {
        char32_t cp = 0;
        if (lunghezza_sequenza(s, fine - n, cp) == n) return spazio(cp) ? n : 0;
    }
    return 0;
}

}  // namespace

std::string_view taglia_spazi(std::string_view testo) {
    // Every white-space character begins and ends with a byte that is either at most 0x20 or
    // not ASCII: a text whose ends are other ASCII bytes has none to take off.
    const auto netto = [](char c) { return c > ' ' && c < 0x7F; };
    if (!testo.empty() && netto(testo.front()) && netto(testo.back())) return testo;
    std::size_t inizio = 0, fine = testo.size();
    while (inizio < fine) {
        const std::size_t n = spazio_in(testo, inizio);
        if (!n) break;
        inizio += n;
    }
    // A text of nothing but spaces is used up by the first loop, so this one does not run and the
    // result is empty.
    while (fine > inizio) {
        const std::size_t n = spazio_prima(testo, fine);
        if (!n) break;
        fine -= n;
    }
    return testo.substr(inizio, fine - inizio);
}

namespace {

// Calls campo(c) for each field of `testo` in turn, while it returns true.
template <typename F>
void per_campo(std::string_view testo, F&& campo) {
    std::size_t pos = 0, inizio = 0;
    bool in_campo = false;
    while (pos < testo.size()) {
        const std::size_t n = spazio_in(testo, pos);
        if (n) {
            // Only the first space after a field reports it; the rest of the run finds in_campo
            // false, so no empty field arises.
            if (in_campo && !campo(testo.substr(inizio, pos - inizio))) return;
            in_campo = false;
            pos += n;
        } else {
            if (!in_campo) inizio = pos;
            in_campo = true;
            // One byte at a time is enough even inside a longer character, because a continuation
            // byte never starts a sequence and so is never taken for a space.
            ++pos;
        }
    }
    // A field that runs to the end of the text has no space after it to report it.
    if (in_campo) campo(testo.substr(inizio));
}

}  // namespace

std::vector<std::string_view> dividi_campi(std::string_view testo) {
    std::vector<std::string_view> campi;
    per_campo(testo, [&](std::string_view c) {
        campi.push_back(c);
        return true;
    });
    return campi;
}

std::size_t primi_campi(std::string_view testo, std::span<std::string_view> campi) {
    std::size_t trovati = 0;
    // Needed before the scan: the callback stores a field first and checks for room afterwards.
    // With two places, "1 2 3" stops after "2".
    if (campi.empty()) return 0;
    per_campo(testo, [&](std::string_view c) {
        campi[trovati++] = c;
        return trovati < campi.size();
    });
    return trovati;
}

std::string minuscolo_ascii(std::string_view testo) {
    std::string risultato(testo);
    for (char& c : risultato)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return risultato;
}

std::string minuscolo(std::string_view testo) {
    // ICU takes the length as a signed 32-bit number, which a longer text would overflow.
    if (testo.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("lower case: text too long");
    std::string risultato;
    // Only a first estimate, as lower case can take more bytes: U+0130 grows from two to three.
    risultato.reserve(testo.size());
    icu::StringByteSink<std::string> uscita(&risultato);
    UErrorCode stato = U_ZERO_ERROR;
    // The root locale: the same mapping whatever the user's language (no Turkish dotless i).
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(testo.data(), static_cast<std::int32_t>(testo.size())), uscita,
                              nullptr, stato);
    if (U_FAILURE(stato)) throw std::runtime_error(std::string("lower case: ") + u_errorName(stato));
    return risultato;
}

std::string testo_intero(unsigned long long valore) {
    // The largest 64-bit value has 20 digits, so the conversion has room. to_chars writes no
    // terminator; its end pointer gives the length.
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, valore).ptr);
}

bool solo_cifre(std::string_view testo) {
    if (testo.empty()) return false;
    for (char c : testo)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string togli_zeri_iniziali(std::string_view cifre) {
    const std::size_t primo = cifre.find_first_not_of('0');
    // The case without any other digit keeps one zero; an empty text would give "0" too.
    return primo == std::string_view::npos ? std::string("0") : std::string(cifre.substr(primo));
}

std::string utf8_scarta_invalidi(std::string_view byte) {
    std::string risultato;
    risultato.reserve(byte.size());
    std::size_t pos = 0;
    while (pos < byte.size()) {
        char32_t cp = 0;
        const std::size_t n = lunghezza_sequenza(byte, pos, cp);
        if (n) {
            risultato.append(byte.substr(pos, n));
            pos += n;
        } else {
            // Only one byte is dropped, so good text right after a broken sequence survives: E2 80
            // 41 loses two bytes and keeps "A".
            ++pos;
        }
    }
    return risultato;
}

// `pos` must be inside the text, since the byte there is read without a check.
char32_t leggi_codepoint(std::string_view testo, std::size_t& pos) {
    char32_t cp = 0;
    const std::size_t n = lunghezza_sequenza(testo, pos, cp);
    if (!n) {
        ++pos;
        return 0xFFFD;
    }
    pos += n;
    return cp;
}

namespace {

// A character that moves, hides or joins the text around it on a terminal without showing
// itself: Unicode's format characters and the line and paragraph separators.
bool invisibile(char32_t cp) {
    if (cp < 0xAD) return false;  // the first format character is the soft hyphen
    return cp == 0x2028 || cp == 0x2029 || u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR;
}

}  // namespace

std::string rendi_stampabile(std::string_view testo) {
    std::string risultato;
    risultato.reserve(testo.size());
    // `cifre` hex digits of `valore` after the backslash and `lettera`.
    const auto escapa = [&](char lettera, unsigned valore, int cifre) {
        risultato += '\\';
        risultato += lettera;
        // The highest digit comes first: 0x202E with four digits is shifted by 12, 8, 4 and 0,
        // giving 2, 0, 2, e.
        for (int k = cifre - 1; k >= 0; --k) risultato += cifra_esadecimale(valore >> (4 * k));
    };
    std::size_t pos = 0;
    while (pos < testo.size()) {
        char32_t cp = 0;
        const std::size_t n = lunghezza_sequenza(testo, pos, cp);
        if (!n) {
            escapa('x', static_cast<unsigned char>(testo[pos++]), 2);
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            // U+0085, two bytes in the text, and a stray byte 0x85 both become \x85. Backslashes
            // are not escaped either, so the result is for showing and cannot be turned back.
            escapa('x', static_cast<unsigned>(cp), 2);
            pos += n;
        } else if (invisibile(cp)) {
            if (cp > 0xFFFF)
                escapa('U', static_cast<unsigned>(cp), 8);
            else
                escapa('u', static_cast<unsigned>(cp), 4);
            pos += n;
        } else {
            risultato.append(testo.substr(pos, n));
            pos += n;
        }
    }
    return risultato;
}

std::string accorcia_testo(std::string_view testo, std::size_t massimo) {
    std::size_t pos = 0;
    for (std::size_t caratteri = 0; pos < testo.size(); ++caratteri) {
        // Tested only while text remains, so with `massimo` 3 "abc" comes back whole and "abcd"
        // becomes "abc" plus the ellipsis, which is not counted in the limit.
        if (caratteri == massimo) return std::string(testo.substr(0, pos)) + "\xE2\x80\xA6";
        char32_t cp = 0;
        const std::size_t n = lunghezza_sequenza(testo, pos, cp);
        pos += n ? n : 1;
    }
    return std::string(testo);
}

namespace {

// The columns of one character (see misura_colonne), from Unicode's properties as ICU has them.
std::size_t colonne_del_carattere(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return 0;
    const UChar32 c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
        return 0;
    default:
        break;
    }
    const int sillaba = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (sillaba == U_HST_VOWEL_JAMO || sillaba == U_HST_TRAILING_JAMO) return 0;
    const int larghezza = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return larghezza == U_EA_WIDE || larghezza == U_EA_FULLWIDTH ? 2 : 1;
}

// A combining mark of any kind, which belongs to the character before it.
bool segno_combinante(char32_t cp) { return cp >= 0x300 && (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK); }

// The columns of the character at `pos` (an ill-formed byte counts as one), advancing `pos`.
std::size_t leggi_colonne(std::string_view testo, std::size_t& pos) {
    char32_t cp = 0;
    const std::size_t n = lunghezza_sequenza(testo, pos, cp);
    pos += n ? n : 1;
    return n ? colonne_del_carattere(cp) : 1;
}

// True when a combining mark begins at `pos`.
bool segno_in(std::string_view testo, std::size_t pos) {
    char32_t cp = 0;
    return pos < testo.size() && lunghezza_sequenza(testo, pos, cp) != 0 && segno_combinante(cp);
}

}  // namespace

std::size_t misura_colonne(std::string_view testo) {
    std::size_t colonne = 0;
    for (std::size_t pos = 0; pos < testo.size();) colonne += leggi_colonne(testo, pos);
    return colonne;
}

std::string accorcia_a_colonne(std::string_view testo, std::size_t colonne) {
    std::size_t pos = 0, usate = 0;
    while (pos < testo.size()) {
        // A character and the marks after it.
        const std::size_t inizio = pos;
        std::size_t larghezza = leggi_colonne(testo, pos);
        while (segno_in(testo, pos)) larghezza += leggi_colonne(testo, pos);
        if (usate + larghezza > colonne) return std::string(testo.substr(0, inizio)) + "\xE2\x80\xA6";
        usate += larghezza;
    }
    return std::string(testo);
}

std::string cita_valore(std::string_view valore) {
    // Cutting comes first so that no escape is split. The limit therefore counts characters of the
    // value, and the quoted text can be longer: one character may become ten.
    return rendi_stampabile(accorcia_testo(valore, LUNGHEZZA_CITAZIONE));
}

void aggiungi_base64(std::string& out, std::string_view byte) {
    static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t inizio = out.size();
    out.resize(inizio + (byte.size() + 2) / 3 * 4);
    char* p = out.data() + inizio;
    std::size_t i = 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(byte[k]); };
    for (; i + 3 <= byte.size(); i += 3) {
        const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        *p++ = ALFABETO[v >> 18];
        *p++ = ALFABETO[v >> 12 & 63];
        *p++ = ALFABETO[v >> 6 & 63];
        *p++ = ALFABETO[v & 63];
    }
    if (i < byte.size()) {
        // One or two bytes left: two or three characters, and the padding.
        const unsigned v = b(i) << 16 | (i + 1 < byte.size() ? b(i + 1) << 8 : 0u);
        *p++ = ALFABETO[v >> 18];
        *p++ = ALFABETO[v >> 12 & 63];
        *p++ = i + 1 < byte.size() ? ALFABETO[v >> 6 & 63] : '=';
        *p++ = '=';
    }
}

}  // namespace gpxnotes
