#include "input/decodifica_iconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "input/codifica.h"

namespace gpxnotes {

namespace {

// Single-byte encodings whose usual names the system's tables do not all spell.
struct alias_iconv {
    const char* nome_iconv;
    std::initializer_list<std::string_view> chiavi;
};

const alias_iconv ALIAS_A_BYTE_SINGOLO[] = {
    {"ISO-8859-1", {"iso88591", "latin1", "l1", "isoir100", "cp819", "ibm819", "csisolatin1", "iso885911987"}},
    {"US-ASCII", {"usascii", "ascii", "iso646us", "us", "csascii", "ibm367", "cp367", "ansix3.41968", "ansix3.41986"}},
};

// Multi-byte encodings whose first byte fixes the length of a sequence: two bytes after a
// lead byte, three after EUC-JP's 0x8F. Each name goes to the table that files labelled
// with it are written in: Shift_JIS files come from Windows code page 932 (a backslash at
// 0x5C, NEC and IBM extensions), GB2312 is read as its superset GBK, EUC-KR as its
// superset code page 949 (Unified Hangul Code).
struct famiglia_multibyte {
    const char* nome_iconv;
    unsigned char primo_di_tre;  // the first byte of the three-byte sequences, 0 when none
    std::initializer_list<std::string_view> chiavi;
};

const famiglia_multibyte FAMIGLIE_MULTIBYTE[] = {
    {"CP932", 0,
     {"shiftjis", "sjis", "xsjis", "mskanji", "csshiftjis", "windows31j", "cswindows31j", "cp932", "ms932",
      "windows932"}},
    {"EUC-JP", 0x8F, {"eucjp", "xeucjp", "cseucpkdfmtjapanese", "ujis"}},
    {"GBK", 0,
     {"gbk", "xgbk", "cp936", "ms936", "windows936", "gb2312", "csgb2312", "euccn", "xeuccn", "gb231280",
      "csiso58gb231280", "isoir58", "chinese"}},
    {"BIG5", 0, {"big5", "csbig5", "cnbig5", "xxbig5", "cp950", "ms950", "windows950"}},
    {"BIG5-HKSCS", 0, {"big5hkscs"}},
    {"CP949", 0,
     {"euckr", "cseuckr", "xeuckr", "cp949", "ms949", "windows949", "uhc", "ksc5601", "ksc56011987", "ksc56011989",
      "csksc56011987", "isoir149", "korean"}},
};

// What a run of bytes decodes to from the converter's initial state.
enum class esito { valido, non_valido, incompleto };

// Decodes the `n` bytes at `s`: up to two code points in `cp`, their count in `quanti`. A
// run that decodes to more than two, or to none, is not valid.
esito decodifica(iconv_t cd, const char* s, std::size_t n, char32_t (&cp)[2], std::size_t& quanti) {
    unsigned char uscita[16];
    char* in = const_cast<char*>(s);
    char* out = reinterpret_cast<char*>(uscita);
    std::size_t in_resto = n, out_resto = sizeof uscita;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_resto, &out, &out_resto) == static_cast<std::size_t>(-1))
        return errno == EINVAL ? esito::incompleto : esito::non_valido;
    // What a converter holds back, waiting for a combining mark, comes out now.
    if (iconv(cd, nullptr, nullptr, &out, &out_resto) == static_cast<std::size_t>(-1)) return esito::non_valido;
    const std::size_t scritti = sizeof uscita - out_resto;
    if (in_resto != 0 || scritti == 0 || scritti > 8 || scritti % 4 != 0) return esito::non_valido;
    quanti = scritti / 4;
    for (std::size_t i = 0; i < quanti; ++i)
        cp[i] = static_cast<char32_t>(uscita[4 * i] | (uscita[4 * i + 1] << 8) | (uscita[4 * i + 2] << 16) |
                                      (static_cast<char32_t>(uscita[4 * i + 3]) << 24));
    return esito::valido;
}

struct converter_iconv {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    converter_iconv() = default;
    converter_iconv(const converter_iconv&) = delete;
    converter_iconv& operator=(const converter_iconv&) = delete;
    ~converter_iconv() {
        if (aperto()) iconv_close(cd);
    }
    bool aperto() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// What the parser's convert function works with, for one parse; freed by the parser.
struct decodifica_multibyte {
    converter_iconv converter;
    unsigned char lunghezza[256] = {};
    // The characters of the two-byte sequences met so far, by their two bytes; 0 for one
    // not met yet (no sequence of two bytes stands for U+0000). The parser asks for each
    // character two or three times.
    std::vector<char16_t> gia_lette;
    std::string codifica;
    const std::string* nome_file = nullptr;
    std::optional<errore_conversione>* errore = nullptr;
};

// The parser's convert function: the character of the sequence at `s`, whose length the
// first byte fixes, or -1 when the sequence is not valid. Safe for any bytes.
int XMLCALL converti_sequenza(void* dati, const char* s) {
    auto& d = *static_cast<decodifica_multibyte*>(dati);
    const std::size_t n = d.lunghezza[static_cast<unsigned char>(*s)];
    if (n < 2) return -1;
    const std::size_t indice = static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
    if (n == 2 && d.gia_lette[indice] != 0) return d.gia_lette[indice];
    char32_t cp[2];
    std::size_t quanti = 0;
    if (decodifica(d.converter.cd, s, n, cp, quanti) != esito::valido) return -1;
    if (quanti == 1 && cp[0] <= 0xFFFF) {
        if (n == 2) d.gia_lette[indice] = static_cast<char16_t>(cp[0]);
        return static_cast<int>(cp[0]);
    }
    // Valid in the encoding, but nothing the parser can take: say which bytes.
    try {
        if (!*d.errore) *d.errore = errore_sequenza(d.codifica, *d.nome_file, s, n);
    } catch (...) {
        // Without memory the parser's own error stands.
    }
    return -1;
}

void XMLCALL libera_decodifica(void* dati) { delete static_cast<decodifica_multibyte*>(dati); }

// The system's table for the declared name: a name of a multi-byte family, a single-byte
// alias, the name as declared, the name without separators, or with a hyphen before its
// number ("windows_1252" -> "windows-1252").
const famiglia_multibyte* apri_converter(std::string_view nome, converter_iconv& conv) {
    const std::string chiave = chiave_codifica(nome);
    const auto apri = [&](const std::string& n) {
        conv.cd = iconv_open("UTF-32LE", n.c_str());
        return conv.aperto();
    };
    if (const famiglia_multibyte* f = cerca_chiave(FAMIGLIE_MULTIBYTE, chiave))
        return apri(f->nome_iconv) ? f : nullptr;
    if (const alias_iconv* a = cerca_chiave(ALIAS_A_BYTE_SINGOLO, chiave)) {
        apri(a->nome_iconv);
        return nullptr;
    }
    if (apri(std::string(nome)) || apri(chiave)) return nullptr;
    std::size_t cifre = chiave.size();
    while (cifre > 0 && chiave[cifre - 1] >= '0' && chiave[cifre - 1] <= '9') --cifre;
    if (cifre > 0 && cifre < chiave.size() && chiave[cifre - 1] >= 'a' && chiave[cifre - 1] <= 'z')
        apri(chiave.substr(0, cifre) + "-" + chiave.substr(cifre));
    return nullptr;
}

// The ASCII characters that may appear in a well-formed document, which the parser needs as
// single bytes of their own value: tab, line feed, carriage return and the printable ones
// except $@\^`{}~.
bool ascii_della_sintassi(int c) {
    if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
    if (c < 0x20 || c > 0x7E) return false;
    return std::string_view("$@\\^`{}~").find(static_cast<char>(c)) == std::string_view::npos;
}

// The parser's map of the 256 bytes as the converter reads them one by one: the character a
// byte stands for, -1 for a byte that is not valid, minus the length of the sequence a byte
// starts (which goes to `lunghezza` too). True when some byte starts one.
bool mappa_byte(std::string_view nome, const std::string& nome_file, const famiglia_multibyte* famiglia,
                decodifica_multibyte& dati, int (&mappa)[256]) {
    bool multibyte = false;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        char32_t cp[2];
        std::size_t quanti = 0;
        switch (decodifica(dati.converter.cd, &byte, 1, cp, quanti)) {
        case esito::valido:
            mappa[b] = quanti == 1 && cp[0] <= 0xFFFF ? static_cast<int>(cp[0]) : -1;
            break;
        case esito::non_valido: mappa[b] = -1; break;
        case esito::incompleto:
            // A byte that starts a longer sequence: only a family of ours says how long.
            if (!famiglia) throw errore_codifica(nome, nome_file);
            multibyte = true;
            dati.lunghezza[b] = famiglia->primo_di_tre != 0 && b == famiglia->primo_di_tre ? 3 : 2;
            mappa[b] = -static_cast<int>(dati.lunghezza[b]);
            break;
        }
    }
    return multibyte;
}

// The parser needs the characters of the XML syntax as their own ASCII bytes, and no other
// byte standing for one of them (this rules out EBCDIC, UTF-16 and UTF-32 here).
bool adatta_alla_sintassi(const int (&mappa)[256]) {
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80 && ascii_della_sintassi(b) && mappa[b] != b) return false;
        if (mappa[b] >= 0 && mappa[b] < 0x80 && mappa[b] != b && ascii_della_sintassi(mappa[b])) return false;
    }
    return true;
}

}  // namespace

void descrivi_con_iconv(std::string_view nome, const std::string& nome_file,
                        std::optional<errore_conversione>& errore_carattere, XML_Encoding& info) {
    auto dati = std::make_unique<decodifica_multibyte>();
    const famiglia_multibyte* famiglia = apri_converter(nome, dati->converter);
    if (!dati->converter.aperto()) throw errore_codifica(nome, nome_file);

    int mappa[256];
    const bool multibyte = mappa_byte(nome, nome_file, famiglia, *dati, mappa);
    if (!adatta_alla_sintassi(mappa)) throw errore_codifica(nome, nome_file);
    for (int b = 0; b < 256; ++b) info.map[b] = mappa[b];
    if (multibyte) {
        dati->codifica = std::string(nome);
        dati->nome_file = &nome_file;
        dati->errore = &errore_carattere;
        dati->gia_lette.assign(1 << 16, 0);
        info.data = dati.release();
        info.convert = converti_sequenza;
        info.release = libera_decodifica;
    } else {
        info.data = nullptr;
        info.convert = nullptr;
        info.release = nullptr;
    }
}

}  // namespace gpxnotes
