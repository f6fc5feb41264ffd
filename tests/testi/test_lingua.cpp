// Choice of the dialog language from the locale environment, and the lookup of texts.
#include "testi/messaggi.h"
#include "base/testo.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace gpxnotes;

namespace {

// nullptr: the variable is not set at all.
struct caso_ambiente {
    // Ends up as the last part of the test's name through the lambda below, so it must be unique
    // in the list and hold only letters, digits and underscores, as GoogleTest requires.
    const char* nome;
    // Of the three variables this one ranks first, then LC_MESSAGES, then LANG. The first that is
    // set and not empty decides alone, even when its language is one that leads to English.
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* lingua;
};

class rileva_lingua_da_ambiente : public ::testing::TestWithParam<caso_ambiente> {};

#ifndef _WIN32
// Brings one variable to the exact state a case asks for: nullptr removes it, while "" leaves it
// set but empty. The cases need both states, since detection has to treat them alike.
void imposta(const char* variabile, const char* valore) {
    if (valore)
        setenv(variabile, valore, 1);
    else
        unsetenv(variabile);
}
#endif

TEST_P(rileva_lingua_da_ambiente, sceglie_la_lingua) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test body. The rest is compiled out on this platform, where
    // setenv and unsetenv do not exist.
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#else
    const auto caso = GetParam();
    // All three variables are written in each case, the absent ones too: the environment belongs
    // to the process, so a value left by an earlier case would otherwise take part in this one.
    imposta("LC_ALL", caso.lc_all);
    imposta("LC_MESSAGES", caso.lc_messages);
    imposta("LANG", caso.lang);
    EXPECT_EQ(rileva_lingua(), caso.lingua);
#endif
}

// Two cases to trace: with LC_ALL "", LC_MESSAGES "es_AR" and LANG "it_IT", the empty one is
// passed over and es_AR gives "es" before LANG counts. With LC_ALL "fr_FR" and LANG "it_IT", the
// search stops at fr_FR and gives "en", not "it". "IT_it" requires that letter case does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    casi, rileva_lingua_da_ambiente,
    ::testing::Values(caso_ambiente{"it_CH", nullptr, nullptr, "it_CH.UTF-8", "it"},
                      caso_ambiente{"IT_it_maiuscolo", nullptr, nullptr, "IT_it", "it"},
                      caso_ambiente{"es_MX", nullptr, nullptr, "es_MX.UTF-8", "es"},
                      caso_ambiente{"fr_FR", nullptr, nullptr, "fr_FR.UTF-8", "en"},
                      caso_ambiente{"de_DE", nullptr, nullptr, "de_DE", "en"},
                      caso_ambiente{"C", nullptr, nullptr, "C", "en"},
                      caso_ambiente{"POSIX", nullptr, nullptr, "POSIX", "en"},
                      caso_ambiente{"nulla_impostato", nullptr, nullptr, nullptr, "en"},
                      caso_ambiente{"tutto_vuoto", "", "", "", "en"},
                      caso_ambiente{"lc_all_prima_di_lang", "es_ES.UTF-8", nullptr, "it_IT.UTF-8", "es"},
                      caso_ambiente{"lc_all_prima_di_lc_messages", "it_IT.UTF-8", "es_ES.UTF-8", nullptr, "it"},
                      caso_ambiente{"lc_messages_prima_di_lang", nullptr, "it_IT.UTF-8", "es_ES.UTF-8", "it"},
                      caso_ambiente{"lc_all_vuoto_non_conta", "", "es_AR", "it_IT", "es"},
                      caso_ambiente{"il_primo_non_vuoto_decide_anche_in_inglese", "fr_FR", nullptr, "it_IT", "en"},
                      caso_ambiente{"c_in_lc_all_nasconde_lang", "C", nullptr, "it_IT.UTF-8", "en"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(testi, una_chiave_assente_e_il_proprio_testo) {
    for (const char* lingua : {"it", "es", "en"}) {
        // t() takes no language argument: it reads this global, which keeps its value after the
        // test. The loop ends on "en", so that is what it leaves set.
        LANG = lingua;
        EXPECT_EQ(t("chiave_che_non_esiste"), "chiave_che_non_esiste") << lingua;
        EXPECT_EQ(t(""), "") << lingua;
    }
}

TEST(testi, i_segnaposti_si_riempiono_in_un_solo_passaggio) {
    // Braces that a name brings into the text are the name's own, never placeholders.
    const errore_conversione coordinata("err_coord_invalid", {{"file", "a{valore}{riga}b.gpx"},
                                                              {"riga", "3"},
                                                              {"elemento", "trkpt"},
                                                              {"attributo", "lat"},
                                                              {"valore", "{file}"}});
    // The scan goes on after each inserted value and does not read it again: {file} becomes
    // a{valore}{riga}b.gpx and stays so, although fields named valore and riga exist. The value
    // "{file}" stays literal for the same reason.
    EXPECT_EQ(testo_errore(coordinata, "en"),
              "a{valore}{riga}b.gpx: Line 3: the lat attribute of the trkpt element is not a number: \"{file}\".");
    const errore_conversione cartella("err_read", {{"file", "/tmp/{dettaglio}"}, {"dettaglio", "Is a directory"}});
    EXPECT_EQ(testo_errore(cartella, "en"), "/tmp/{dettaglio}: Cannot read the file: Is a directory");
    // {a} gives "{b}", {b} gives "x", {a} gives "{b}" again. Filling one name after the other over
    // the whole text would turn the inserted {b} into x as well and give "xxx".
    EXPECT_EQ(riempi_segnaposti("{a}{b}{a}", {{"a", "{b}"}, {"b", "x"}}), "{b}x{b}");
    // In "{{a}}" only the inner {a} is a placeholder, so the outer braces stay around the 1. A
    // name without a field and a brace that is not closed are copied as they are.
    EXPECT_EQ(riempi_segnaposti("{{a}} {ignoto} {a", {{"a", "1"}}), "{1} {ignoto} {a");
    // The value equals its own placeholder: a replacement that searched again from the start of
    // the text would find it forever. Both occurrences are replaced, each by the same characters.
    EXPECT_EQ(riempi_segnaposto("{file}|{file}", "file", "{file}"), "{file}|{file}");
}

// An error about the file being converted names it once: before the text in a dialog, not
// at all on a line that names it already. A text that names its own file (another one) is
// left as it is.
TEST(testi, l_errore_nomina_il_suo_file_una_volta) {
    const errore_conversione lettura("err_read", {{"file", "giro.gpx"}, {"dettaglio", "Permesso negato"}});
    EXPECT_EQ(testo_errore(lettura, "it"), "giro.gpx: Impossibile leggere il file: Permesso negato");
    // The third argument is the file the caller's line already names. It equals the error's file
    // field, so the "giro.gpx: " prefix is dropped; with another name, as in the next check, the
    // prefix stays.
    EXPECT_EQ(testo_errore(lettura, "it", "giro.gpx"), "Impossibile leggere il file: Permesso negato");
    EXPECT_EQ(testo_errore(lettura, "it", "altro.gpx"), "giro.gpx: Impossibile leggere il file: Permesso negato");
    // The text of err_write has {file} inside the sentence, so no prefix is added with or without
    // the third argument.
    const errore_conversione scrittura("err_write", {{"file", "RDPgiro.json"}, {"dettaglio", "Disco pieno"}});
    EXPECT_EQ(testo_errore(scrittura, "es"), "No se puede escribir el archivo RDPgiro.json: Disco pieno");
    EXPECT_EQ(testo_errore(scrittura, "es", "RDPgiro.json"), "No se puede escribir el archivo RDPgiro.json: Disco pieno");
}

// The parser's English texts, by its codes from 1 up to the first it has no text for.
std::vector<std::pair<unsigned, std::string>> testi_del_parser() {
    std::vector<std::pair<unsigned, std::string>> testi;
    // Code 0 means no error and has no text, so starting there would end the loop at once. The
    // null pointer for the first unknown code is the stop condition.
    for (unsigned codice = 1; const XML_LChar* testo = XML_ErrorString(static_cast<XML_Error>(codice)); ++codice)
        testi.emplace_back(codice, testo);
    return testi;
}

TEST(testi, ogni_errore_del_parser_ha_un_testo_in_ogni_lingua) {
    const auto inglese = testi_del_parser();
    // The codes run from 1 without a gap, so the list's size is also its last code. This makes
    // sure the loops below reach every code up to the last one checked, and do not pass on a
    // shortened list.
    ASSERT_GE(inglese.size(), static_cast<std::size_t>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
    for (const char* lingua : {"it", "es", "en"}) {
        // Starts empty for each language: two codes may not share a text within one language,
        // while the same text in two languages is no error.
        std::set<std::string> visti;
        for (const auto& [codice, testo_parser] : inglese) {
            // Every code of the parser the program is built with; a newer parser's codes may
            // lack a text of their own.
            if (codice > static_cast<unsigned>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH)) continue;
            const std::string nostro = testo_errore_xml(testo_intero(codice), lingua);
            EXPECT_FALSE(nostro.empty()) << lingua << " " << codice << " " << testo_parser;
            // insert reports false when the text is already there, so a text copied from one code
            // to another fails here.
            EXPECT_TRUE(visti.insert(nostro).second) << lingua << " " << codice << ": " << nostro;
            // English texts may well match the parser's own; only Italian and Spanish must be free
            // of them.
            if (std::string(lingua) == "en") continue;
            // Compared with the whole list, newer codes included, so an English text that belongs
            // to another code is found too.
            for (const auto& altro : inglese)
                EXPECT_EQ(nostro.find(altro.second), std::string::npos) << lingua << " " << codice << ": " << nostro;
        }
    }
}

TEST(testi, la_riga_di_un_xml_non_valido_e_tutta_nella_lingua) {
    const auto inglese = testi_del_parser();
    for (const auto& [codice, testo_parser] : inglese) {
        // For a code without a text of its own the parser's English detail is kept, as the last
        // check of this test shows, so such codes cannot be held to this rule.
        if (codice > static_cast<unsigned>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH)) continue;
        // Carries both the parser's English detail and its code. The code must win: the detail may
        // not appear in the finished line.
        const errore_conversione errore("err_xml", {{"file", "giro.gpx"},
                                                    {"dettaglio", testo_parser},
                                                    {"codice_xml", testo_intero(codice)},
                                                    {"riga", "4"},
                                                    {"colonna", "3"}});
        for (const char* lingua : {"it", "es"}) {
            const std::string riga = testo_errore(errore, lingua, "giro.gpx");
            for (const auto& altro : inglese)
                EXPECT_EQ(riga.find(altro.second), std::string::npos) << lingua << " " << codice << ": " << riga;
        }
    }
    const errore_conversione sintassi("err_xml", {{"file", "giro.gpx"},
                                                  {"dettaglio", "syntax error"},
                                                  {"codice_xml", testo_intero(XML_ERROR_SYNTAX)},
                                                  {"riga", "4"},
                                                  {"colonna", "3"}});
    EXPECT_EQ(testo_errore(sintassi, "it", "giro.gpx"), "Non è un XML valido: errore di sintassi (riga 4, colonna 3).");
    EXPECT_EQ(testo_errore(sintassi, "es"),
              "giro.gpx: No es un XML válido: error de sintaxis (línea 4, columna 3).");
    // A code this program has no text for keeps the parser's own.
    const errore_conversione nuovo("err_xml", {{"file", "giro.gpx"},
                                               {"dettaglio", "a newer fault"},
                                               {"codice_xml", "4000"},
                                               {"riga", "1"},
                                               {"colonna", "1"}});
    // Only the inner detail falls back to the parser's words; the sentence around it and the
    // position stay Italian.
    EXPECT_EQ(testo_errore(nuovo, "it", "giro.gpx"), "Non è un XML valido: a newer fault (riga 1, colonna 1).");
}

struct caso_conteggio {
    const char* lingua;
    unsigned long long numero;
    const char* convertiti;
    const char* falliti;
};

class conteggio_nella_lingua : public ::testing::TestWithParam<caso_conteggio> {};

TEST_P(conteggio_nella_lingua, singolare_o_plurale) {
    const auto caso = GetParam();
    EXPECT_EQ(testo_contato("tally_converted", caso.numero, caso.lingua), caso.convertiti);
    EXPECT_EQ(testo_contato("tally_failed", caso.numero, caso.lingua), caso.falliti);
}

// Only exactly 1 takes the singular: 21 and 101 end in 1 and are still plural, and so is 0. The
// millions show that digits are written without separators, and 18446744073709551615, the largest
// 64-bit value, that the count is not narrowed on its way. Language and number together form the
// test's name, so a pair may appear only once.
INSTANTIATE_TEST_SUITE_P(
    lingue, conteggio_nella_lingua,
    ::testing::Values(caso_conteggio{"it", 0, "0 convertiti", "0 non riusciti"},
                      caso_conteggio{"it", 1, "1 convertito", "1 non riuscito"},
                      caso_conteggio{"it", 2, "2 convertiti", "2 non riusciti"},
                      caso_conteggio{"it", 11, "11 convertiti", "11 non riusciti"},
                      caso_conteggio{"it", 21, "21 convertiti", "21 non riusciti"},
                      caso_conteggio{"it", 1000000, "1000000 convertiti", "1000000 non riusciti"},
                      caso_conteggio{"es", 0, "0 convertidos", "0 fallidos"},
                      caso_conteggio{"es", 1, "1 convertido", "1 fallido"},
                      caso_conteggio{"es", 101, "101 convertidos", "101 fallidos"},
                      caso_conteggio{"es", 2000000, "2000000 convertidos", "2000000 fallidos"},
                      caso_conteggio{"en", 1, "1 converted", "1 failed"},
                      caso_conteggio{"en", 18446744073709551615ull, "18446744073709551615 converted",
                                     "18446744073709551615 failed"}),
    [](const auto& info) { return std::string(info.param.lingua) + "_" + std::to_string(info.param.numero); });

// The field "numero" picks the form, then all the fields are filled in as in an error: "1" gives
// "1 value that is not a number", "3" gives "3 values that are not numbers". A text without that
// field, such as warn_root, is simply filled.
TEST(testi, un_testo_con_campi_prende_la_forma_del_suo_numero) {
    struct caso {
        const char* lingua;
        const char* chiave;
        errore_conversione::campi_errore campi;
        const char* testo;
    };
    const caso casi[] = {
        {"en", "warn_nan", {{"numero", "1"}}, "The documents hold 1 value that is not a number (NaN)."},
        {"en", "warn_nan", {{"numero", "3"}}, "The documents hold 3 values that are not numbers (NaN)."},
        {"it", "warn_nan", {{"numero", "0"}}, "I documenti contengono 0 valori che non sono numeri (NaN)."},
        {"it", "warn_points_out_of_range", {{"numero", "1"}, {"lat", "100.0"}, {"lon", "7.0"}},
         "1 punto della traccia è oltre ±90° di latitudine o ±180° di longitudine: lat 100.0, lon 7.0."},
        {"es", "warn_waypoints_out_of_range",
         {{"numero", "1000000"}, {"nome", "W{1}"}, {"lat", "1.0"}, {"lon", "190.0"}},
         "1000000 waypoints están fuera de ±90° de latitud o ±180° de longitud; el primero: W{1}, lat 1.0, "
         "lon 190.0."},
        {"en", "warn_waypoints_out_of_range_unnamed", {{"numero", "1"}, {"lat", "95.0"}, {"lon", "7.0"}},
         "1 waypoint without a name lies beyond ±90° of latitude or ±180° of longitude: lat 95.0, lon 7.0."},
        {"en", "warn_root", {{"elemento", "kml"}}, "The root element is kml, not gpx: this may not be a GPX file."},
        {"es", "note_wpt_first", {{"file_wpt", "a/{x}.wpt"}, {"candidati", "2"}},
         "Los waypoints vienen de a/{x}.wpt, el primero en el orden del listado entre 2 archivos .wpt de la carpeta, "
         "ninguno con el nombre del archivo GPX."},
        // A count that is not one takes the text without a plural form, a key the table
        // lacks is its own text.
        {"en", "warn_no_track", {{"numero", "x"}},
         "The file has no track points: the documents hold notes but no track."},
        {"en", "warn_nan", {{"numero", "-1"}}, "warn_nan"},
        {"it", "nessuna_chiave", {{"numero", "2"}}, "nessuna_chiave"},
    };
    for (const caso& c : casi) EXPECT_EQ(testo_con_campi(c.chiave, c.campi, c.lingua), c.testo) << c.lingua << c.chiave;
}

// The help texts fit a terminal of 80 columns in every language (a character, not a byte,
// a column).
TEST(testi, gli_aiuti_stanno_in_80_colonne) {
    for (const auto& [lingua, tabella] : TXT) {
        // at() throws for a missing key, so a language without one of these texts fails the test
        // instead of being passed over.
        for (const char* chiave : {"cli_usage", "gui_usage"}) {
            std::size_t colonne = 0;
            // Walks the bytes of UTF-8 and counts those that do not have the form 10xxxxxx. For è,
            // the bytes C3 A8: C3 & C0 is C0 and counts, A8 & C0 is 80 and does not, so the letter
            // takes one column.
            for (const char c : tabella.at(chiave)) {
                if (c == '\n') {
                    colonne = 0;
                } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                    // Incremented before the comparison: the 80th character of a line passes and
                    // the 81st fails. The newline itself is not counted.
                    EXPECT_LE(++colonne, 80u) << lingua << " " << chiave;
                }
            }
        }
    }
}

TEST(testi, il_segnaposto_di_done_msg_resta_nel_testo) {
    LANG = "es";
    // t() only looks the text up; {file} is left for the caller to fill with the paths.
    EXPECT_EQ(t("done_msg"), "Archivo creado correctamente:\n\n{file}\n\n¿Quieres convertir otro archivo?");
}

// The placeholders ("{nome}") of a text.
std::set<std::string> segnaposti(std::string_view testo) {
    // Built once and kept for later calls. Only lowercase letters and underscores count as a name,
    // so braces around anything else, such as {1}, are not taken for a placeholder.
    static const std::regex segnaposto(R"(\{[a-z_]+\})");
    // A set, so a translation may put its placeholders in another order or repeat one and still
    // match.
    std::set<std::string> trovati;
    // Runs over a pair of pointers because a string_view need not end with a null character. The
    // matches are copied into the set, so the result does not depend on the text's lifetime.
    for (std::cregex_iterator it(testo.data(), testo.data() + testo.size(), segnaposto); it != std::cregex_iterator();
         ++it)
        trovati.insert(it->str());
    return trovati;
}

TEST(testi, ogni_lingua_ha_ogni_testo_con_gli_stessi_segnaposti) {
    // The loop below visits only the languages that are present, so a missing one would go
    // unnoticed without this count.
    ASSERT_EQ(TXT.size(), 3u);
    const auto& inglese = TXT.at("en");
    for (const auto& [lingua, tabella] : TXT) {
        std::set<std::string> chiavi, chiavi_inglesi;
        for (const auto& voce : tabella) chiavi.emplace(voce.first);
        for (const auto& voce : inglese) chiavi_inglesi.emplace(voce.first);
        // Compares in both directions: a key that only the translation has fails as well as one it
        // lacks. The check does not stop the test, so the remaining languages are reported too.
        EXPECT_EQ(chiavi, chiavi_inglesi) << lingua;
        for (const auto& [chiave, testo] : tabella) {
            const auto voce = inglese.find(chiave);
            // A key English lacks has already been reported by the comparison of the key sets;
            // here there is no text to compare it with, and the end iterator must not be
            // dereferenced.
            if (voce == inglese.end()) continue;
            EXPECT_EQ(segnaposti(testo), segnaposti(voce->second)) << lingua << " " << chiave;
            EXPECT_FALSE(testo.empty()) << lingua << " " << chiave;
        }
    }
}

}  // namespace
