// Choice of the dialog language from the locale environment, and the lookup of texts.
#include "testi/messaggi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

using namespace gpxnotes;

namespace {

// nullptr: the variable is not set at all.
struct caso_ambiente {
    const char* nome;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* lingua;
};

class rileva_lingua_da_ambiente : public ::testing::TestWithParam<caso_ambiente> {};

#ifndef _WIN32
void imposta(const char* variabile, const char* valore) {
    if (valore)
        setenv(variabile, valore, 1);
    else
        unsetenv(variabile);
}
#endif

TEST_P(rileva_lingua_da_ambiente, sceglie_la_lingua) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the language comes from the user default locale, not the environment";
#else
    const auto caso = GetParam();
    imposta("LC_ALL", caso.lc_all);
    imposta("LC_MESSAGES", caso.lc_messages);
    imposta("LANG", caso.lang);
    EXPECT_EQ(rileva_lingua(), caso.lingua);
#endif
}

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
    EXPECT_EQ(testo_errore(coordinata, "en"),
              "File a{valore}{riga}b.gpx, line 3: the lat attribute of the trkpt element is not a number: \"{file}\".");
    const errore_conversione cartella("err_read", {{"file", "/tmp/{dettaglio}"}, {"dettaglio", "Is a directory"}});
    EXPECT_EQ(testo_errore(cartella, "en"), "Cannot read the file /tmp/{dettaglio}: Is a directory");
    EXPECT_EQ(riempi_segnaposti("{a}{b}{a}", {{"a", "{b}"}, {"b", "x"}}), "{b}x{b}");
    EXPECT_EQ(riempi_segnaposti("{{a}} {ignoto} {a", {{"a", "1"}}), "{1} {ignoto} {a");
    EXPECT_EQ(riempi_segnaposto("{file}|{file}", "file", "{file}"), "{file}|{file}");
}

TEST(testi, il_segnaposto_di_done_msg_resta_nel_testo) {
    LANG = "es";
    EXPECT_EQ(t("done_msg"), "Archivo creado correctamente:\n\n{file}\n\n¿Quieres convertir otro archivo?");
}

// The placeholders ("{nome}") of a text.
std::set<std::string> segnaposti(const std::string& testo) {
    static const std::regex segnaposto(R"(\{[a-z_]+\})");
    std::set<std::string> trovati;
    for (auto it = std::sregex_iterator(testo.begin(), testo.end(), segnaposto); it != std::sregex_iterator(); ++it)
        trovati.insert(it->str());
    return trovati;
}

TEST(testi, ogni_lingua_ha_ogni_testo_con_gli_stessi_segnaposti) {
    ASSERT_EQ(TXT.size(), 3u);
    const auto& inglese = TXT.at("en");
    for (const auto& [lingua, tabella] : TXT) {
        std::set<std::string> chiavi, chiavi_inglesi;
        for (const auto& voce : tabella) chiavi.insert(voce.first);
        for (const auto& voce : inglese) chiavi_inglesi.insert(voce.first);
        EXPECT_EQ(chiavi, chiavi_inglesi) << lingua;
        for (const auto& [chiave, testo] : tabella) {
            const auto voce = inglese.find(chiave);
            if (voce == inglese.end()) continue;
            EXPECT_EQ(segnaposti(testo), segnaposti(voce->second)) << lingua << " " << chiave;
            EXPECT_FALSE(testo.empty()) << lingua << " " << chiave;
        }
    }
}

}  // namespace
