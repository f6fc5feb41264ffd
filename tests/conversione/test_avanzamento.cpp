// A run's progress, its cancelling, and the threads it starts for a small and a large file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aiuti.h"
#include "conversione/conversione.h"
#include "conversione/osservatore_prova.h"
#include "parallelo/parallelo.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// A track of `n` points about 3 m apart, each with a time, and `w` waypoints along it.
std::string gpx_di(std::size_t n, std::size_t w) {
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char riga[160];
    for (std::size_t k = 0; k < w; ++k) {
        const std::size_t i = w > 1 ? k * (n - 1) / (w - 1) : 0;
        std::snprintf(riga, sizeof riga, "<wpt lat=\"%.7f\" lon=\"%.7f\"><name>WPT%zu</name></wpt>\n", 45.0 + 1e-6,
                      7.0 + 0.00003 * static_cast<double>(i), k + 1);
        s << riga;
    }
    s << "<trk><trkseg>\n";
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(riga, sizeof riga, "<trkpt lat=\"45.0000000\" lon=\"%.7f\"><time>2024-05-01T10:%02zu:%02zuZ</time></trkpt>\n",
                      7.0 + 0.00003 * static_cast<double>(i), i / 60 % 60, i % 60);
        s << riga;
    }
    s << "</trkseg></trk>\n</gpx>\n";
    return s.str();
}

class avanzamento : public ::testing::Test {
protected:
    std::string crea(const std::string& nome, const std::string& testo) {
        std::ofstream(cartella / nome, std::ios::binary) << testo;
        return (cartella / nome).string();
    }
    std::vector<std::string> presenti() const {
        std::vector<std::string> nomi;
        for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }

    const cartella_temporanea temporanea{"gpxnotes-avanzamento"};
    const fs::path cartella = temporanea.percorso();
};

// About 4.5 MB: the reading reports several pieces of 1 MiB.
const std::size_t PUNTI = 60000;

TEST_F(avanzamento, sale_dalla_lettura_alla_fine_senza_tornare_indietro) {
    const std::string gpx = crea("lungo.gpx", gpx_di(PUNTI, 5));
    std::vector<double> quote;
    osservatore_prova o;
    o.su_avanzamento = [&](double q) { quote.push_back(q); };
    std::ostringstream traccia;
    ASSERT_TRUE(converti_file(gpx, traccia, {}, o));
    ASSERT_FALSE(quote.empty());
    EXPECT_EQ(quote.front(), 0.0);
    EXPECT_EQ(quote.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(quote.begin(), quote.end()));
    const auto leggendo = std::count_if(quote.begin(), quote.end(), [](double q) { return q > 0.0 && q < QUOTA_LETTURA; });
    EXPECT_GE(leggendo, 3) << "the share of the file read, piece by piece";
    const auto dopo = std::count_if(quote.begin(), quote.end(), [](double q) { return q > QUOTA_LETTURA && q < 1.0; });
    EXPECT_GE(dopo, 3) << "the steps after the reading, and the writing piece by piece";
}

// Where the cancel comes: the first share reported past `oltre` sets the flag.
struct caso_annullo {
    const char* nome;
    double oltre;
};

void PrintTo(const caso_annullo& caso, std::ostream* os) { *os << caso.nome; }

class annullo : public avanzamento, public ::testing::WithParamInterface<caso_annullo> {};

TEST_P(annullo, ferma_il_run_senza_temporanei_e_con_i_vecchi_documenti) {
    const std::string gpx = crea("lungo.gpx", gpx_di(PUNTI, 5));
    crea("ORIGlungo.json", "vecchio ORIG");
    crea("RDPlungo.json", "vecchio RDP");
    bool annulla = false;
    std::vector<double> dopo_annullo;
    osservatore_prova o;
    o.su_annullo = [&] { return annulla; };
    o.su_avanzamento = [&](double q) {
        if (annulla) dopo_annullo.push_back(q);
        if (q > GetParam().oltre) annulla = true;
    };
    std::ostringstream traccia;
    EXPECT_THROW(converti_file(gpx, traccia, {}, o), conversione_annullata);
    EXPECT_TRUE(annulla);
    EXPECT_TRUE(dopo_annullo.empty()) << "the run stops at the next piece";
    EXPECT_EQ(presenti(), (std::vector<std::string>{"ORIGlungo.json", "RDPlungo.json", "lungo.gpx"}));
    EXPECT_EQ(leggi(cartella / "ORIGlungo.json"), "vecchio ORIG");
    EXPECT_EQ(leggi(cartella / "RDPlungo.json"), "vecchio RDP");
    EXPECT_EQ(traccia.str().find("JSON creato"), std::string::npos) << traccia.str();
}

INSTANTIATE_TEST_SUITE_P(momenti, annullo,
                         ::testing::Values(caso_annullo{"prima_di_leggere", -1.0}, caso_annullo{"leggendo", 0.1},
                                           caso_annullo{"dopo_la_lettura", QUOTA_LETTURA},
                                           caso_annullo{"scrivendo", QUOTA_LETTURA + 0.07}),
                         [](const auto& info) { return std::string(info.param.nome); });

// In a process of its own (the team, once started, stays): converting `punti` points; exits
// with 0 when the team of workers was started, 1 when not.
[[noreturn]] void converti_e_dici_se_la_squadra_parte(const std::string& gpx) {
    std::ostringstream traccia;
    const bool fatto = converti_file(gpx, traccia).has_value();
    // The process is the test run again from its start, with a folder of its own, which its
    // fixture, never destroyed here, would not remove.
    std::error_code errore;
    fs::remove_all(fs::path(gpx).parent_path(), errore);
    std::_Exit(!fatto ? 2 : squadra_avviata() ? 0 : 1);
}

TEST_F(avanzamento, un_file_piccolo_non_avvia_la_squadra_uno_grande_si) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (numero_thread(0) < 2) GTEST_SKIP() << "one core: nothing is ever shared";
    const std::string piccolo = crea("piccolo.gpx", gpx_di(5000, 20));
    const std::string grande = crea("grande.gpx", gpx_di(PUNTI, 20));
    EXPECT_EXIT(converti_e_dici_se_la_squadra_parte(piccolo), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(converti_e_dici_se_la_squadra_parte(grande), ::testing::ExitedWithCode(0), "");
}

}  // namespace
