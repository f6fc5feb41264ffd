// Number text form, decimal rounding, letter case, white space, UTF-8 and paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"

using namespace gpxnotes;

namespace {

struct caso_numero {
    double valore;
    const char* atteso;
};

TEST(testo_numero, cifre_piu_brevi_in_forma_fissa_o_esponenziale) {
    const double inf = std::numeric_limits<double>::infinity();
    const caso_numero casi[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {45.0, "45.0"},
        {180.0, "180.0"},
        {-180.0, "-180.0"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {-1.5e-7, "-1.5e-07"},
        {12.35, "12.35"},
        {0.1 + 0.2, "0.30000000000000004"},
        {47.644548, "47.644548"},
        {-122.326897, "-122.326897"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.2345e16, "1.2345e+16"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::nan(""), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& c : casi) EXPECT_EQ(testo_numero(c.valore), c.atteso) << c.atteso;
}

struct caso_arrotonda {
    double valore;
    int decimali;
    double atteso;
};

TEST(arrotonda, sul_valore_esatto_con_la_meta_al_pari) {
    const caso_arrotonda casi[] = {
        {0.125, 2, 0.12},       // exact half: to the even digit
        {0.375, 2, 0.38},       // exact half: to the even digit
        {2.675, 2, 2.67},       // 2.675 is stored below the half
        {1.0005, 3, 1.0},       // stored below the half
        {12.345678, 3, 12.346},
        {12.3449, 2, 12.34},
        {-0.0004, 3, -0.0},     // keeps its sign
        {1e300, 2, 1e300},
        {0.0, 3, 0.0},
    };
    for (const auto& c : casi) {
        const double r = arrotonda(c.valore, c.decimali);
        EXPECT_EQ(r, c.atteso) << c.valore;
        EXPECT_EQ(std::signbit(r), std::signbit(c.atteso)) << c.valore;
    }
    EXPECT_TRUE(std::isnan(arrotonda(std::nan(""), 3)));
    EXPECT_EQ(arrotonda(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

TEST(minuscolo, corrispondenza_unicode_completa_con_sigma_finale) {
    const std::pair<const char*, const char*> casi[] = {
        {"\xC3\x9C" "BER", "\xC3\xBC" "ber"},                                   // Ü
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                           // ΣΑ: not at the end of a word
        {"\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82 \xCE\xBF\xCF\x82"},  // ΟΣ ΟΣ: each word
        {"\xCE\xA3", "\xCF\x83"},                                               // a lone Σ ends no word
        {"\xE2\x84\xAA" "M", "km"},                                              // Kelvin sign
        {"\xE1\xBA\xA2nh", "\xE1\xBA\xA3nh"},                                  // Ảnh
        {"\xD4\xB1\xD5\x90", "\xD5\xA1\xD6\x80"},                           // Armenian ԱՐ
        {"\xE1\x8F\xA3", "\xEA\xAE\xB3"},                                     // Cherokee Ꮳ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                           // Deseret, beyond U+FFFF
        {"\xC4\xB0", "i\xCC\x87"},                                              // İ, in every locale
        {"I", "i"},
        {"\xC3\x9F", "\xC3\x9F"},                                               // ß has no other lower case
        {"", ""},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(minuscolo(testo), atteso) << testo;
}

TEST(minuscolo, i_byte_malformati_restano_e_tengono_distinti_i_nomi) {
    EXPECT_EQ(minuscolo("A\xFF" "B"), "a\xFF" "b");
    EXPECT_NE(minuscolo("A\xFF"), minuscolo("A\xFE"));
    EXPECT_EQ(minuscolo("\xE2\x82" "A"), "\xE2\x82" "a");   // a sequence cut short
    EXPECT_EQ(minuscolo("\xED\xA0\x80"), "\xED\xA0\x80");  // an encoded surrogate
    EXPECT_EQ(minuscolo("\xC0\xAF"), "\xC0\xAF");            // overlong
    // A bad byte ends the word before it: ΑΣ then a bad byte has a final sigma, a Σ right
    // after a bad byte begins a word.
    EXPECT_EQ(minuscolo("\xCE\x91\xCE\xA3\xFF\xCE\x92"), "\xCE\xB1\xCF\x82\xFF\xCE\xB2");
    EXPECT_EQ(minuscolo("\xCE\x91\xFF\xCE\xA3"), "\xCE\xB1\xFF\xCF\x83");
    EXPECT_EQ(minuscolo(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(taglia_spazi, spazi_ascii_e_unicode_ai_due_capi) {
    EXPECT_EQ(taglia_spazi("  a b \t\r\n"), "a b");
    EXPECT_EQ(taglia_spazi("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(taglia_spazi("   "), "");
    EXPECT_EQ(taglia_spazi("\xC3\xA0"), "\xC3\xA0");        // a letter that shares a byte pattern
    EXPECT_EQ(dividi_campi(" W  nome\tA 45N "), (std::vector<std::string_view>{"W", "nome", "A", "45N"}));
    std::string_view campi[3];
    EXPECT_EQ(primi_campi(" W  nome\tA 45N ", campi), 3u);
    EXPECT_EQ(campi[2], "A");
    EXPECT_EQ(primi_campi("\xC2\xA0x\xE3\x80\x80y", campi), 2u);
    EXPECT_EQ(campi[1], "y");
    EXPECT_EQ(primi_campi("   ", campi), 0u);
}

TEST(utf8, i_byte_non_validi_sono_scartati) {
    EXPECT_EQ(utf8_scarta_invalidi("a\xFF" "b"), "ab");
    EXPECT_EQ(utf8_scarta_invalidi("\xE2\x82" "A"), "A");                 // a sequence cut short
    EXPECT_EQ(utf8_scarta_invalidi("\xE2\x82\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(utf8_scarta_invalidi("\xC0\xAF\xED\xA0\x80"), "");           // overlong, surrogate
    EXPECT_EQ(utf8_scarta_invalidi("h\xC3\xBCtte"), "h\xC3\xBCtte");
}

TEST(utf8, il_testo_stampabile_mostra_controlli_e_byte_errati_in_esadecimale) {
    const std::pair<std::string, std::string> casi[] = {
        {"giro", "giro"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"tab\tnew\nline\r", "tab\\x09new\\x0aline\\x0d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"\xC2\x9B" "csi \xC2\x85", "\\x9bcsi \\x85"},  // C1 controls, written in UTF-8
        {"\x9B" "raw \xFF", "\\x9braw \\xff"},              // bytes that are not UTF-8
        {"Caff\xC3\xA8 \xC2\xA0\xE2\x82\xAC \\ {x}", "Caff\xC3\xA8 \xC2\xA0\xE2\x82\xAC \\ {x}"},
        // Format characters, which steer or hide text, and the line and paragraph separators.
        {"txt.\xE2\x80\xAEgpx", "txt.\\u202egpx"},                             // right-to-left override
        {"a\xE2\x81\xA6" "b\xE2\x81\xA9" "c", "a\\u2066b\\u2069c"},           // isolates
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u061c\\u200e\\u200f"},           // marks
        {"zw\xE2\x80\x8Bj\xE2\x80\x8Dn\xE2\x81\xA0", "zw\\u200bj\\u200dn\\u2060"},  // zero-width
        {"\xEF\xBB\xBF" "bom soft\xC2\xAD", "\\ufeffbom soft\\u00ad"},
        {"riga\xE2\x80\xA8par\xE2\x80\xA9", "riga\\u2028par\\u2029"},
        {"tag\xF3\xA0\x80\x81", "tag\\U000e0001"},
        {"\xF0\x93\x90\xB0", "\\U00013430"},  // an Egyptian hieroglyph format control
        // Letters, marks and symbols beside them stay.
        {"\xC2\xAC\xC2\xAE \xE2\x80\x90 \xE2\x80\xAF \xF0\x9F\x98\x80 a\xCC\x81",
         "\xC2\xAC\xC2\xAE \xE2\x80\x90 \xE2\x80\xAF \xF0\x9F\x98\x80 a\xCC\x81"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(rendi_stampabile(testo), atteso) << testo;
}

TEST(utf8, un_valore_citato_accorciato_e_stampabile) {
    EXPECT_EQ(cita_valore("giro"), "giro");
    EXPECT_EQ(cita_valore(std::string(100'000, '9')), std::string(LUNGHEZZA_CITAZIONE, '9') + "\xE2\x80\xA6");
    EXPECT_EQ(cita_valore(std::string(99, 'x') + "\x1b[2J"), std::string(99, 'x') + "\\x1b\xE2\x80\xA6");
    EXPECT_EQ(cita_valore("\xE2\x80\xAE" + std::string(200, 'x')), "\\u202e" + std::string(99, 'x') + "\xE2\x80\xA6");
}

TEST(utf8, il_testo_accorciato_finisce_con_i_puntini) {
    EXPECT_EQ(accorcia_testo("abc", 3), "abc");
    EXPECT_EQ(accorcia_testo("abcd", 3), "abc\xE2\x80\xA6");
    EXPECT_EQ(accorcia_testo("", 0), "");
    EXPECT_EQ(accorcia_testo("\xC3\xA8\xC3\xA8\xC3\xA8", 2), "\xC3\xA8\xC3\xA8\xE2\x80\xA6");  // whole characters
    EXPECT_EQ(accorcia_testo("\xFF\xFE\xFD", 2), "\xFF\xFE\xE2\x80\xA6");
    EXPECT_EQ(accorcia_testo(std::string(10'000'000, 'x'), 100), std::string(100, 'x') + "\xE2\x80\xA6");
}

// RFC 4648's vectors, every byte value, and what was in the text before stays.
TEST(base64, vettori_della_norma_e_ogni_byte) {
    const std::pair<std::string_view, std::string_view> casi[] = {
        {"", ""},           {"f", "Zg=="},          {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="},
        {std::string_view("\0\0\0", 3), "AAAA"}, {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [byte, atteso] : casi) {
        std::string out = "data:";
        aggiungi_base64(out, byte);
        EXPECT_EQ(out, "data:" + std::string(atteso)) << byte;
    }
    // The 256 byte values in order, against the alphabet read back six bits at a time.
    std::string tutti;
    for (int b = 0; b < 256; ++b) tutti += static_cast<char>(b);
    std::string testo;
    aggiungi_base64(testo, tutti);
    ASSERT_EQ(testo.size(), 344u);
    const std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string letti;
    unsigned bit = 0, quanti = 0;
    for (const char c : std::string_view(testo).substr(0, 342)) {
        bit = (bit << 6 | static_cast<unsigned>(alfabeto.find(c))) & 0xFFFFFF;
        if ((quanti += 6) >= 8) letti += static_cast<char>(bit >> (quanti -= 8) & 0xFF);
    }
    EXPECT_EQ(letti, tutti);
    EXPECT_EQ(testo.substr(342), "==");
}

struct caso_colonne {
    const char* testo;
    std::size_t larghezza;  // misura_colonne
    std::size_t colonne;    // given to accorcia_a_colonne
    const char* atteso;
};

TEST(colonne, larghezza_sul_terminale_e_taglio_fra_caratteri_interi) {
    const caso_colonne casi[] = {
        {"", 0, 0, ""},
        {"abc", 3, 3, "abc"},
        {"abcd", 4, 3, "abc\xE2\x80\xA6"},
        // Wide and full-width characters take two columns; one that does not fit whole is cut.
        {"\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", 6, 6, "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2"},
        {"\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", 6, 5, "\xE6\xBC\xA2\xE6\xBC\xA2\xE2\x80\xA6"},
        {"\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", 6, 4, "\xE6\xBC\xA2\xE6\xBC\xA2\xE2\x80\xA6"},
        {"\xE6\xBC\xA2", 2, 1, "\xE2\x80\xA6"},
        {"\xEF\xBC\xA1\xEF\xBC\xA2", 4, 3, "\xEF\xBC\xA1\xE2\x80\xA6"},               // full-width A B
        {"\xC3\xA9\xE6\xBC\xA2", 3, 2, "\xC3\xA9\xE2\x80\xA6"},                       // never inside a character's bytes
        {"\xF0\x9F\x98\x80!", 3, 2, "\xF0\x9F\x98\x80\xE2\x80\xA6"},                  // an emoji
        // Combining marks take none and stay with their character, a spacing one too.
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 3, 3, "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"},
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 3, 2, "e\xCC\x81" "e\xCC\x81\xE2\x80\xA6"},
        {"a\xCC\x81\xCC\xA3\xCC\x8A" "b", 2, 1, "a\xCC\x81\xCC\xA3\xCC\x8A\xE2\x80\xA6"},  // three marks
        {"1\xE2\x83\xA3" "2\xE2\x83\xA3", 2, 1, "1\xE2\x83\xA3\xE2\x80\xA6"},       // enclosing keycap
        {"\xE0\xA4\x95\xE0\xA4\xBF", 2, 1, "\xE2\x80\xA6"},                          // KA with the spacing sign I
        {"\xE0\xA4\x95\xE0\xA4\xBF", 2, 2, "\xE0\xA4\x95\xE0\xA4\xBF"},
        // A Hangul syllable in its letters: the vowel and the final consonant join the first.
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x", 3, 2, "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE2\x80\xA6"},
        // Format and control characters take none; an ill-formed byte, one.
        {"a\xE2\x80\x8B" "b", 2, 2, "a\xE2\x80\x8B" "b"},
        {"a\x1b" "b", 2, 2, "a\x1b" "b"},
        {"\xFF\xFE\xFD", 3, 2, "\xFF\xFE\xE2\x80\xA6"},
        {"\xE2\x80\xA6\xE2\x80\xA6", 2, 2, "\xE2\x80\xA6\xE2\x80\xA6"},            // the ellipsis itself
    };
    for (const caso_colonne& c : casi) {
        EXPECT_EQ(misura_colonne(c.testo), c.larghezza) << c.testo;
        EXPECT_EQ(accorcia_a_colonne(c.testo, c.colonne), c.atteso) << c.testo << " in " << c.colonne;
    }
    EXPECT_EQ(accorcia_a_colonne(std::string(10'000'000, 'x'), 100), std::string(100, 'x') + "\xE2\x80\xA6");
}

TEST(percorsi, cartella_nome_e_ultima_estensione) {
    EXPECT_EQ(senza_estensione("day1.gpx"), "day1");
    EXPECT_EQ(senza_estensione("a.b.gpx"), "a.b");
    EXPECT_EQ(senza_estensione(".gpx"), ".gpx");
    EXPECT_EQ(senza_estensione("..gpx"), "..gpx");
    EXPECT_EQ(senza_estensione(".a.gpx"), ".a");
    EXPECT_EQ(senza_estensione("traccia"), "traccia");
    EXPECT_EQ(cartella_di("/home/u/day1.gpx"), "/home/u");
    EXPECT_EQ(cartella_di("day1.gpx"), "");
    EXPECT_EQ(cartella_di("/day1.gpx"), "/");
    EXPECT_EQ(cartella_di("a//day1.gpx"), "a");
    EXPECT_EQ(unisci("", "ORIGday1.json"), "ORIGday1.json");
    EXPECT_EQ(unisci("/", "ORIGday1.json"), "/ORIGday1.json");
    EXPECT_EQ(unisci("./x", "ORIGday1.json"), "./x/ORIGday1.json");
    EXPECT_EQ(minuscolo("\xC3\x9C" "BER.WPT"), "\xC3\xBC" "ber.wpt");  // Ü
}

}  // namespace
