#include "input/codifica.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>

#include "base/testo.h"
#include "input/decodifica_iconv.h"

namespace gpxnotes {

namespace {

// How the first bytes of a document are laid out, detected the way the parser detects it:
// one byte per ASCII character, or UTF-16 in either byte order.
enum class forma_byte { otto_bit, utf16le, utf16be };

// The parser's own decoders that a declared name may stand for in another spelling.
struct decoder_di_expat {
    const char* nome;  // as the parser spells it
    bool otto_bit;     // the bytes must be one per ASCII character
    bool utf16le;      // ... or UTF-16 little endian
    bool utf16be;      // ... or UTF-16 big endian
    std::initializer_list<std::string_view> chiavi;
};

const decoder_di_expat DECODER_DI_EXPAT[] = {
    {"UTF-8", true, false, false, {"utf8", "unicode11utf8", "unicode20utf8", "xunicode20utf8"}},
    {"UTF-16", false, true, true, {"utf16"}},
    {"UTF-16LE", false, true, false, {"utf16le"}},
    {"UTF-16BE", false, false, true, {"utf16be"}},
};

// The names the parser knows itself (compared without regard to ASCII letter case).
constexpr std::string_view NOMI_DI_EXPAT[] = {"utf-8", "utf-16", "utf-16le", "utf-16be", "iso-8859-1", "us-ascii"};

forma_byte forma_di(std::string_view b, std::size_t& inizio) {
    const auto byte = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
    inizio = 0;
    if (byte(0) == 0xFE && byte(1) == 0xFF) {
        inizio = 2;
        return forma_byte::utf16be;
    }
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        inizio = 2;
        return forma_byte::utf16le;
    }
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        inizio = 3;
        return forma_byte::otto_bit;
    }
    if (b.size() >= 2 && byte(0) == 0) return forma_byte::utf16be;
    if (b.size() >= 2 && byte(1) == 0) return forma_byte::utf16le;
    return forma_byte::otto_bit;
}

// The ASCII characters at the start of the document, up to the end of the XML declaration
// (its first '>') or the first character that is not ASCII.
std::string inizio_ascii(std::string_view b, forma_byte forma, std::size_t pos) {
    std::string testo;
    const std::size_t passo = forma == forma_byte::otto_bit ? 1 : 2;
    for (; pos + passo <= b.size(); pos += passo) {
        unsigned unita = static_cast<unsigned char>(b[pos]);
        if (forma == forma_byte::utf16le) unita |= static_cast<unsigned>(static_cast<unsigned char>(b[pos + 1])) << 8;
        if (forma == forma_byte::utf16be) unita = (unita << 8) | static_cast<unsigned char>(b[pos + 1]);
        if (unita >= 0x80) break;
        testo += static_cast<char>(unita);
        if (unita == '>') break;
    }
    return testo;
}

// The encoding name of an XML declaration at the start of `testo`:
//   '<?xml' S 'version' Eq quoted S 'encoding' Eq quoted, with Eq = S? '=' S?.
// Empty when there is no declaration or it names no encoding.
std::string_view nome_dichiarato(std::string_view testo) {
    std::size_t pos = 0;
    const auto spazi = [&] {
        const std::size_t da = pos;
        while (pos < testo.size() && std::string_view(" \t\r\n").find(testo[pos]) != std::string_view::npos) ++pos;
        return pos > da;
    };
    const auto parola = [&](std::string_view p) {
        if (testo.substr(pos, p.size()) != p) return false;
        pos += p.size();
        return true;
    };
    const auto valore = [&](std::string_view& v) {
        spazi();
        if (!parola("=")) return false;
        spazi();
        if (pos >= testo.size() || (testo[pos] != '"' && testo[pos] != '\'')) return false;
        const std::size_t chiude = testo.find(testo[pos], pos + 1);
        if (chiude == std::string_view::npos) return false;
        v = testo.substr(pos + 1, chiude - pos - 1);
        pos = chiude + 1;
        return true;
    };
    std::string_view versione, codifica;
    if (!parola("<?xml") || !spazi() || !parola("version") || !valore(versione) || !spazi() ||
        !parola("encoding") || !valore(codifica))
        return {};
    return codifica;
}

bool nome_di_expat(std::string_view nome) {
    const std::string basso = minuscolo_ascii(nome);
    for (std::string_view n : NOMI_DI_EXPAT)
        if (basso == n) return true;
    return false;
}

// Encodings that the first four bytes show and the parser cannot read: byte-order marks and
// the first characters of a declaration or a GPX root. Two zero bytes side by side among the
// first four are found in no document the parser reads either (UTF-8 and UTF-16 have no NUL
// character in XML).
struct inizio_noto {
    std::string_view byte;
    std::string_view nome;
};

constexpr std::string_view UCS4_2143 = "UCS-4 (byte order 2143)";
constexpr std::string_view UCS4_3412 = "UCS-4 (byte order 3412)";

constexpr inizio_noto INIZI_ILLEGGIBILI[] = {
    {{"\x00\x00\xFE\xFF", 4}, "UTF-32BE"},  // the byte-order marks of UTF-32 and UCS-4
    {{"\xFF\xFE\x00\x00", 4}, "UTF-32LE"},
    {{"\x00\x00\xFF\xFE", 4}, UCS4_2143},
    {{"\xFE\xFF\x00\x00", 4}, UCS4_3412},
    {{"\x4C\x6F\xA7\x94", 4}, "EBCDIC"},  // "<?xm"
    {{"\x4C\x87\x97\xA7", 4}, "EBCDIC"},  // "<gpx"
    {"+/v8", "UTF-7"},
    {"+/v9", "UTF-7"},
    {"+/v+", "UTF-7"},
    {"+/v/", "UTF-7"},
};

// Keys (chiave_codifica) of UTF-7's names.
constexpr std::string_view CHIAVI_UTF7[] = {"utf7", "unicode11utf7", "unicode20utf7", "xunicode20utf7",
                                            "csunicode11utf7"};

// The encoding of the first bytes when it is one the parser cannot read; empty otherwise.
std::string_view codifica_illeggibile(std::string_view b) {
    if (b.size() >= 4) {
        for (const inizio_noto& i : INIZI_ILLEGGIBILI)
            if (b.starts_with(i.byte)) return i.nome;
        // An ASCII character without a byte-order mark: its byte among three zeros.
        const auto zero = [&](std::size_t i) { return b[i] == '\0'; };
        if (zero(0) && zero(1) && !(zero(2) && zero(3))) return zero(3) ? UCS4_2143 : "UTF-32BE";
        if (zero(2) && zero(3) && !(zero(0) && zero(1))) return zero(0) ? UCS4_3412 : "UTF-32LE";
    }
    std::size_t pos = 0;
    const forma_byte forma = forma_di(b, pos);
    const std::string chiave = chiave_codifica(nome_dichiarato(inizio_ascii(b, forma, pos)));
    for (std::string_view c : CHIAVI_UTF7)
        if (chiave == c) return "UTF-7";
    return {};
}

// The keys (chiave_codifica) a declaration may give after a byte-order mark of UTF-16 in
// either order, besides the parser's own names of that order.
constexpr std::string_view CHIAVI_UTF16[] = {"utf16", "ucs2", "iso10646ucs2", "csunicode", "unicode"};

// Whether the encoding a declaration names with its key `chiave` fits bytes of the form
// `forma`, which a byte-order mark fixed.
bool adatta_al_bom(forma_byte forma, const std::string& chiave) {
    const decoder_di_expat* d = cerca_chiave(DECODER_DI_EXPAT, chiave);
    // ASCII is UTF-8 as far as it goes.
    if (forma == forma_byte::otto_bit) return (d && d->otto_bit) || chiave == "usascii" || chiave == "ascii";
    if (std::ranges::find(CHIAVI_UTF16, chiave) != std::end(CHIAVI_UTF16)) return true;
    return d && (forma == forma_byte::utf16le ? d->utf16le : d->utf16be);
}

std::string byte_in_esadecimale(const char* s, std::size_t n) {
    std::string testo;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) testo += ' ';
        const auto b = static_cast<unsigned char>(s[i]);
        testo += cifra_esadecimale(b >> 4, true);
        testo += cifra_esadecimale(b, true);
    }
    return testo;
}

}  // namespace

errore_conversione errore_codifica(std::string_view nome, const std::string& nome_file) {
    return errore_conversione("err_encoding", {{"file", nome_file}, {"codifica", cita_valore(nome)}});
}

errore_conversione errore_sequenza(std::string_view codifica, const std::string& nome_file, const char* s,
                                   std::size_t n) {
    return errore_conversione("err_encoding_char",
                              {{"file", nome_file},
                               {"codifica", cita_valore(codifica)},
                               {"byte", byte_in_esadecimale(s, n)}});
}

std::string chiave_codifica(std::string_view nome) {
    std::string chiave;
    for (char c : nome)
        if (c != '-' && c != '_' && c != ' ') chiave += c;
    return minuscolo_ascii(chiave);
}

void ridichiara_codifica(XML_Parser parser, std::string_view inizio) {
    std::size_t pos = 0;
    const forma_byte forma = forma_di(inizio, pos);
    const std::string testo = inizio_ascii(inizio, forma, pos);
    const std::string_view nome = nome_dichiarato(testo);
    if (nome.empty() || nome_di_expat(nome)) return;
    const decoder_di_expat* d = cerca_chiave(DECODER_DI_EXPAT, chiave_codifica(nome));
    if (!d) return;
    const bool adatto = forma == forma_byte::otto_bit ? d->otto_bit
                        : forma == forma_byte::utf16le ? d->utf16le
                                                       : d->utf16be;
    if (adatto) XML_SetEncoding(parser, d->nome);
}

void controlla_inizio(std::string_view inizio, const std::string& nome_file) {
    if (const std::string_view codifica = codifica_illeggibile(inizio); !codifica.empty())
        throw errore_conversione("err_encoding_detected", {{"file", nome_file}, {"codifica", std::string(codifica)}});
    std::size_t pos = 0;
    const forma_byte forma = forma_di(inizio, pos);
    if (pos == 0) return;  // no byte-order mark
    const std::string testo = inizio_ascii(inizio, forma, pos);
    const std::string_view dichiarato = nome_dichiarato(testo);
    if (dichiarato.empty() || adatta_al_bom(forma, chiave_codifica(dichiarato))) return;
    const std::string_view bom = forma == forma_byte::otto_bit ? "UTF-8"
                                 : forma == forma_byte::utf16le ? "UTF-16LE"
                                                                : "UTF-16BE";
    throw errore_conversione("err_encoding_bom",
                             {{"file", nome_file}, {"bom", std::string(bom)}, {"codifica", cita_valore(dichiarato)}});
}

void descrivi_codifica(std::string_view nome, const std::string& nome_file,
                       std::optional<errore_conversione>& errore_carattere, XML_Encoding& info) {
    // UTF-8 and UTF-16 come here under another name only when the bytes do not have the
    // form of the name (or the declaration lies beyond the first bytes read).
    if (cerca_chiave(DECODER_DI_EXPAT, chiave_codifica(nome))) throw errore_codifica(nome, nome_file);
    descrivi_con_iconv(nome, nome_file, errore_carattere, info);
}

}  // namespace gpxnotes
