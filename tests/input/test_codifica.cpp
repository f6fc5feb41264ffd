// GPX files in the encodings they declare: other spellings of UTF-8 and UTF-16, single-byte
// and multi-byte legacy encodings, and those that cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include "base/testo.h"
#include "input/gpx.h"

using namespace gpxnotes;

namespace {

TEST(codifica_gpx, codifiche_a_byte_singolo_decodificate) {
    // "Caffè" and the euro sign in windows-1252, "Žiar" in windows-1250, "€" in ISO-8859-15.
    const std::pair<std::string, std::string> casi[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>Caff\xE8 \x80</name></wpt></gpx>",
         "Caff\xC3\xA8 \xE2\x82\xAC"},
        {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\x8Eiar</name></wpt></gpx>",
         "\xC5\xBDiar"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xA4</name></wpt></gpx>",
         "\xE2\x82\xAC"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xE8</name></wpt></gpx>",
         "\xC3\xA8"},
        // Converters that hold a letter back waiting for a combining mark: ơ, then a and a
        // combining acute in windows-1258 (not composed into á), shin in windows-1255.
        {"<?xml version=\"1.0\" encoding=\"windows-1258\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xF5 a\xEC</name></wpt></gpx>",
         "\xC6\xA1 a\xCC\x81"},
        {"<?xml version=\"1.0\" encoding=\"windows-1255\"?><gpx><wpt lat=\"1\" lon=\"2\"><name>\xF9</name></wpt></gpx>",
         "\xD7\xA9"},
    };
    for (const auto& [xml, nome] : casi) {
        const dati_input d = leggi_gpx_da_testo(xml, "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_EQ(d.waypoints_wpt[0].name, nome);
    }
}

std::string gpx_con_nome(std::string_view codifica, std::string_view nome) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(codifica) + "\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>" +
           std::string(nome) + "</name></wpt></gpx>";
}

TEST(codifica_gpx, codifiche_multibyte_decodificate) {
    // Bytes from the published code tables.
    struct caso {
        const char* codifica;
        const char* byte;
        const char* nome;
    };
    const caso casi[] = {
        // 日本, half-width katakana a, a backslash (not a yen sign), circled one (NEC row 13)
        {"Shift_JIS", "\x93\xFA\x96\x7B\xB1\x5C\x87\x40", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1\\\xE2\x91\xA0"},
        // 日本, half-width katakana a (after 0x8E), 丂 from JIS X 0212 (after 0x8F)
        {"EUC-JP", "\xC6\xFC\xCB\xDC\x8E\xB1\x8F\xB0\xA1", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1\xE4\xB8\x82"},
        {"GBK", "\xB1\xB1\xBE\xA9\x80", "\xE5\x8C\x97\xE4\xBA\xAC\xE2\x82\xAC"},            // 北京€
        {"GB2312", "\xB1\xB1\xBE\xA9", "\xE5\x8C\x97\xE4\xBA\xAC"},                         // 北京
        {"Big5", "\xBB\x4F\xA5\x5F", "\xE8\x87\xBA\xE5\x8C\x97"},                           // 臺北
        {"Big5-HKSCS", "\xA5\x5F\x87\x40", "\xE5\x8C\x97\xE4\x8F\xB0"},                     // 北䏰
        {"EUC-KR", "\xBC\xAD\xBF\xEF", "\xEC\x84\x9C\xEC\x9A\xB8"},                         // 서울
        {"EUC-KR", "\x8C\x63", "\xEB\x98\xA0"},                                             // 똠, Unified Hangul Code
    };
    for (const caso& c : casi) {
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(c.codifica, c.byte), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_EQ(d.waypoints_wpt[0].name, c.nome) << c.codifica;
    }
}

#if __has_include(<iconv.h>)

// What the system's table makes of a run of bytes: one code point, or 0 when the run is
// not exactly one character (-1 when it is incomplete).
long decodifica_iconv(iconv_t cd, const std::string& byte) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(byte.data());
    std::size_t in_resto = byte.size();
    unsigned char uscita[16];
    char* out = reinterpret_cast<char*>(uscita);
    std::size_t out_resto = sizeof uscita;
    if (iconv(cd, &in, &in_resto, &out, &out_resto) == static_cast<std::size_t>(-1)) return errno == EINVAL ? -1 : 0;
    iconv(cd, nullptr, nullptr, &out, &out_resto);
    if (sizeof uscita - out_resto != 4) return 0;
    return uscita[0] | (uscita[1] << 8) | (uscita[2] << 16) | (static_cast<long>(uscita[3]) << 24);
}

std::string utf8_di(long cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(codifica_gpx, ogni_carattere_delle_codifiche_multibyte) {
    // Every sequence of one, two or (after EUC-JP's 0x8F) three bytes that the system's table
    // decodes to one character the parser can take, all in one name, read as the table
    // reads each on its own: this checks which bytes lead and how long their sequences are.
    const std::pair<const char*, const char*> codifiche[] = {{"Shift_JIS", "CP932"}, {"EUC-JP", "EUC-JP"},
                                                             {"GBK", "GBK"},         {"Big5", "BIG5"},
                                                             {"Big5-HKSCS", "BIG5-HKSCS"}, {"EUC-KR", "CP949"}};
    for (const auto& [codifica, tabella] : codifiche) {
        const iconv_t cd = iconv_open("UTF-32LE", tabella);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << tabella;
        std::string byte = "[", atteso = "[";
        std::size_t caratteri = 0;
        const auto prova = [&](const std::string& seq) {
            const long cp = decodifica_iconv(cd, seq);
            if (cp < 0x80 || cp > 0xFFFD || (cp >= 0xD800 && cp <= 0xDFFF)) return cp == -1;
            byte += seq;
            atteso += utf8_di(cp);
            ++caratteri;
            return false;
        };
        for (int b = 0x80; b < 0x100; ++b) {
            const std::string primo(1, static_cast<char>(b));
            if (!prova(primo)) continue;
            for (int c = 0x21; c < 0x100; ++c) {
                if (!prova(primo + static_cast<char>(c))) continue;
                for (int e = 0x21; e < 0x100; ++e) prova(primo + static_cast<char>(c) + static_cast<char>(e));
            }
        }
        iconv_close(cd);
        EXPECT_GT(caratteri, 7000u) << codifica;
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(codifica, byte + "]"), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_TRUE(d.waypoints_wpt[0].name == atteso + "]") << codifica;
    }
}

#endif

TEST(codifica_gpx, sequenze_a_cavallo_dei_pezzi_letti) {
    // Long texts of one-, two- and three-byte sequences: whatever the size of the pieces the
    // reader takes, many sequences are cut between two of them.
    const std::pair<const char*, std::pair<const char*, const char*>> casi[] = {
        {"Shift_JIS", {"\xB1\x93\xFA", "\xEF\xBD\xB1\xE6\x97\xA5"}},                              // ｱ日
        {"EUC-JP", {"\x8F\xB0\xA1\x8E\xB1\xC6\xFC", "\xE4\xB8\x82\xEF\xBD\xB1\xE6\x97\xA5"}},       // 丂ｱ日
        {"utf8", {"a\xF0\x9F\x9A\xA9\xC3\xA8", "a\xF0\x9F\x9A\xA9\xC3\xA8"}},                      // a🚩è
    };
    for (const auto& [codifica, testi] : casi) {
        std::string byte, atteso;
        for (int i = 0; i < 400000; ++i) {
            byte += testi.first;
            atteso += testi.second;
        }
        const dati_input d = leggi_gpx_da_testo(gpx_con_nome(codifica, byte), "x.gpx");
        ASSERT_EQ(d.waypoints_wpt.size(), 1u);
        EXPECT_TRUE(d.waypoints_wpt[0].name == atteso) << codifica;
    }
}

// The document in UTF-16 (little endian unless `be`) with a byte-order mark, declaring
// `codifica`.
std::string in_utf16(std::string_view codifica, bool be = false) {
    const std::string ascii = "<?xml version=\"1.0\" encoding=\"" + std::string(codifica) + "\"?><gpx/>";
    std::string xml = be ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        xml += be ? '\0' : c;
        xml += be ? c : '\0';
    }
    return xml;
}

// `testo` (ASCII) in a four-byte form: each character's byte at `posto` among three zeros,
// after `bom` (four bytes, or none).
std::string in_quattro_byte(std::string_view testo, int posto, std::string_view bom = {}) {
    std::string xml(bom);
    for (char c : testo)
        for (int k = 0; k < 4; ++k) xml += k == posto ? c : '\0';
    return xml;
}

// EBCDIC (code page 037) of the ASCII letters, digits and marks a GPX declaration needs.
std::string in_ebcdic(std::string_view testo) {
    std::string xml;
    for (const unsigned char c : testo) {
        unsigned b = 0x40;  // space
        if (c >= 'a' && c <= 'i') b = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r') b = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z') b = 0xA2 + (c - 's');
        else if (c >= '0' && c <= '9') b = 0xF0 + (c - '0');
        else if (c == '<') b = 0x4C;
        else if (c == '>') b = 0x6E;
        else if (c == '?') b = 0x6F;
        else if (c == '=') b = 0x7E;
        else if (c == '"') b = 0x7F;
        else if (c == '.') b = 0x4B;
        else if (c == '/') b = 0x61;
        xml += static_cast<char>(b);
    }
    return xml;
}

TEST(codifica_gpx, codifiche_illeggibili_nominate) {
    struct caso {
        std::string xml;
        const char* chiave;
        const char* codifica;
        const char* byte;  // the bytes of a sequence that cannot be read
        const char* bom;   // the byte-order mark the declaration contradicts
    };
    const std::string gpx = "<?xml version=\"1.0\"?><gpx/>";
    const std::string senza_dichiarazione = "<gpx><trk/></gpx>";
    const caso casi[] = {
        {gpx_con_nome("GB18030", "x"), "err_encoding", "GB18030", nullptr, nullptr},  // lengths not fixed by the first byte
        {gpx_con_nome("gb_18030", "x"), "err_encoding", "gb_18030", nullptr, nullptr},
        {gpx_con_nome("UTF-32", "x"), "err_encoding", "UTF-32", nullptr, nullptr},
        {gpx_con_nome("ISO-2022-JP", "x"), "err_encoding", "ISO-2022-JP", nullptr, nullptr},  // shifts between states
        {gpx_con_nome("IBM037", "x"), "err_encoding", "IBM037", nullptr, nullptr},  // EBCDIC: '<' is not 0x3C
        {gpx_con_nome("x-nessuna", "x"), "err_encoding", "x-nessuna", nullptr, nullptr},
        {gpx_con_nome("utf16", "x"), "err_encoding", "utf16", nullptr, nullptr},  // the bytes are not UTF-16
        // Valid Big5-HKSCS, but beyond U+FFFF, and two characters (E with circumflex and macron).
        {gpx_con_nome("Big5-HKSCS", "\xA5\x5F\x87\x45"), "err_encoding_char", "Big5-HKSCS", "87 45", nullptr},
        {gpx_con_nome("big5hkscs", "\x88\x62"), "err_encoding_char", "big5hkscs", "88 62", nullptr},
        // Seen from the first bytes, with or without a byte-order mark or a declaration.
        {in_quattro_byte(gpx, 3), "err_encoding_detected", "UTF-32BE", nullptr, nullptr},
        {in_quattro_byte(gpx, 3, {"\0\0\xFE\xFF", 4}), "err_encoding_detected", "UTF-32BE", nullptr, nullptr},
        {in_quattro_byte(senza_dichiarazione, 0), "err_encoding_detected", "UTF-32LE", nullptr, nullptr},
        {in_quattro_byte(gpx, 0, {"\xFF\xFE\0\0", 4}), "err_encoding_detected", "UTF-32LE", nullptr, nullptr},
        {in_quattro_byte(gpx, 2), "err_encoding_detected", "UCS-4 (byte order 2143)", nullptr, nullptr},
        {in_quattro_byte(gpx, 2, {"\0\0\xFF\xFE", 4}), "err_encoding_detected", "UCS-4 (byte order 2143)", nullptr,
         nullptr},
        {in_quattro_byte(gpx, 1), "err_encoding_detected", "UCS-4 (byte order 3412)", nullptr, nullptr},
        {in_quattro_byte(gpx, 1, {"\xFE\xFF\0\0", 4}), "err_encoding_detected", "UCS-4 (byte order 3412)", nullptr,
         nullptr},
        {in_quattro_byte(" " + senza_dichiarazione, 3), "err_encoding_detected", "UTF-32BE", nullptr, nullptr},
        {in_ebcdic("<?xml version=\"1.0\" encoding=\"ibm037\"?><gpx/>"), "err_encoding_detected", "EBCDIC", nullptr,
         nullptr},
        {in_ebcdic("<gpx version=\"1.1\"></gpx>"), "err_encoding_detected", "EBCDIC", nullptr, nullptr},
        {gpx_con_nome("UTF-7", "x"), "err_encoding_detected", "UTF-7", nullptr, nullptr},
        {gpx_con_nome("utf_7", "x"), "err_encoding_detected", "UTF-7", nullptr, nullptr},
        {"+/v8-" + gpx, "err_encoding_detected", "UTF-7", nullptr, nullptr},
        {"+/v9" + gpx, "err_encoding_detected", "UTF-7", nullptr, nullptr},
        // A byte-order mark that the declaration contradicts.
        {"\xEF\xBB\xBF" + gpx_con_nome("ISO-8859-1", "caf\xC3\xA9"), "err_encoding_bom", "ISO-8859-1", nullptr, "UTF-8"},
        {"\xEF\xBB\xBF" + gpx_con_nome("windows-1252", "x"), "err_encoding_bom", "windows-1252", nullptr, "UTF-8"},
        {"\xEF\xBB\xBF" + gpx_con_nome("UTF-16", "x"), "err_encoding_bom", "UTF-16", nullptr, "UTF-8"},
        {in_utf16("utf8"), "err_encoding_bom", "utf8", nullptr, "UTF-16LE"},
        {in_utf16("UTF16BE"), "err_encoding_bom", "UTF16BE", nullptr, "UTF-16LE"},
        {in_utf16("UTF-16LE", true), "err_encoding_bom", "UTF-16LE", nullptr, "UTF-16BE"},
        {in_utf16("ISO-8859-1", true), "err_encoding_bom", "ISO-8859-1", nullptr, "UTF-16BE"},
    };
    for (const caso& c : casi) {
        try {
            leggi_gpx_da_testo(c.xml, "giro.gpx");
            ADD_FAILURE() << "accepted: " << c.codifica;
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, c.chiave) << c.codifica;
            errore_conversione::campi_errore campi = {{"file", "giro.gpx"}};
            if (c.bom) campi.emplace_back("bom", c.bom);
            campi.emplace_back("codifica", c.codifica);
            if (c.byte) campi.emplace_back("byte", c.byte);
            EXPECT_EQ(e.campi, campi) << c.codifica;
        }
    }
}

TEST(codifica_gpx, un_bom_che_concorda_con_la_dichiarazione_si_legge) {
    const std::string testi[] = {
        "\xEF\xBB\xBF" + gpx_con_nome("UTF-8", "caf\xC3\xA9"), "\xEF\xBB\xBF" + gpx_con_nome("utf_8", "caf\xC3\xA9"),
        "\xEF\xBB\xBF" + gpx_con_nome("US-ASCII", "cafe"),       in_utf16("UTF-16"),
        in_utf16("UTF-16LE"),                                   in_utf16("utf16", true),
        in_utf16("UTF-16BE", true),
    };
    for (const std::string& xml : testi) EXPECT_NO_THROW(leggi_gpx_da_testo(xml, "giro.gpx")) << xml;
}

TEST(codifica_gpx, il_nome_di_una_codifica_citato_in_breve) {
    const std::string lungo(1 << 20, 'x');
    try {
        leggi_gpx_da_testo(gpx_con_nome(lungo, "x"), "giro.gpx");
        ADD_FAILURE() << "accepted";
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_encoding");
        ASSERT_EQ(e.campi.size(), 2u);
        EXPECT_EQ(e.campi[1].second, std::string(LUNGHEZZA_CITAZIONE, 'x') + "\xE2\x80\xA6");
    }
}

TEST(codifica_gpx, sequenze_rotte_errori_xml) {
    const std::pair<std::string, const char*> casi[] = {
        {gpx_con_nome("Shift_JIS", "\x81\x7F"), "2"},   // a byte that cannot follow a lead byte
        {gpx_con_nome("Shift_JIS", "\xA0"), "2"},       // no character
        {gpx_con_nome("EUC-JP", "\x8F\xB0"), "2"},      // three bytes begun, '<' comes second
        {gpx_con_nome("GBK", "\xFF"), "2"},
        {gpx_con_nome("Big5", "\xA5\x3C"), "2"},
        {gpx_con_nome("EUC-KR", "\xC9\xA1"), "2"},
        {"<?xml version=\"1.0\" encoding=\"SJIS\"?>\n<gpx>\x93", "2"},  // the file ends inside a sequence
    };
    for (const auto& [xml, riga] : casi) {
        try {
            leggi_gpx_da_testo(xml, "giro.gpx");
            ADD_FAILURE() << "accepted: " << xml;
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, "err_xml") << xml;
            EXPECT_NE(std::string(e.what()).find("riga=" + std::string(riga)), std::string::npos) << e.what();
        }
    }
}

}  // namespace
