// The batch run over several files at once: what it shows comes in the order of the files
// whatever order they finish in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/lotto.h"
#include "cli/lotto_prove.h"
#include "parallelo/parallelo.h"
#include "testi/messaggi.h"
#include "aiuti.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

const char* const GIRO = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="45.0" lon="7.0"><name>WPT1</name></wpt><wpt lat="44.998" lon="7.0"><name>WPT2</name></wpt>
<trk><trkseg><trkpt lat="45.0" lon="7.0"/><trkpt lat="44.999" lon="7.0"/><trkpt lat="44.998" lon="7.0"/></trkseg></trk>
</gpx>)";

const char* const SOLO_TRACCIA = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg><trkpt lat="45.0" lon="7.0"/><trkpt lat="44.999" lon="7.0"/></trkseg></trk>
</gpx>)";

class lotto : public ::testing::Test {
protected:
    void SetUp() override { LANG = "en"; }
    void TearDown() override {
        prima_del_file = {};
        dopo_il_file = {};
    }

    std::string crea(const std::string& nome, const std::string& testo) {
        std::ofstream(cartella / nome, std::ios::binary) << testo;
        return (cartella / nome).string();
    }

    struct esito {
        int stato;
        std::string out, err;
    };
    esito esegui(const argomenti& a) {
        std::ostringstream out, err;
        const int stato = converti_lotto(a, {out, err});
        return {stato, out.str(), err.str()};
    }

    const cartella_temporanea temporanea{"gpxnotes-lotto"};
    const fs::path cartella = temporanea.percorso();
};

// The first file is held until the second has finished: with several at once what is shown is
// still the first file's, then the second's, as with one at a time.
TEST_F(lotto, un_file_finito_prima_di_uno_precedente_si_mostra_dopo_di_esso) {
    if (numero_thread(0) < 2) GTEST_SKIP() << "one core: files are converted one at a time";
    argomenti a;
    a.file = {crea("primo.gpx", GIRO), crea("secondo.gpx", SOLO_TRACCIA), crea("terzo.gpx", GIRO)};
    a.insieme = 1;
    const esito uno_alla_volta = esegui(a);

    std::mutex m;
    std::condition_variable cv;
    bool secondo_finito = false, atteso = false;
    prima_del_file = [&](std::size_t k) {
        if (k != 0) return;
        std::unique_lock<std::mutex> l(m);
        atteso = cv.wait_for(l, std::chrono::seconds(30), [&] { return secondo_finito; });
    };
    dopo_il_file = [&](std::size_t k) {
        if (k != 1) return;
        const std::lock_guard<std::mutex> l(m);
        secondo_finito = true;
        cv.notify_all();
    };
    a.insieme = 3;
    const esito insieme = esegui(a);
    EXPECT_TRUE(atteso) << "the second file was not converted while the first was held";
    EXPECT_EQ(insieme.stato, 1);
    EXPECT_EQ(insieme.stato, uno_alla_volta.stato);
    EXPECT_EQ(insieme.out, uno_alla_volta.out);
    EXPECT_EQ(insieme.err, uno_alla_volta.err);
    EXPECT_LT(insieme.out.find("ORIGprimo.json"), insieme.out.find("TIPO INPUT: solo_traccia"));
    EXPECT_LT(insieme.out.find("TIPO INPUT: solo_traccia"), insieme.out.find("ORIGterzo.json"));
}

// Two arguments naming the same documents: the later one is decided when its turn comes,
// after the earlier one, however long the earlier one takes.
TEST_F(lotto, lo_stesso_documento_si_decide_nell_ordine_degli_argomenti) {
    const std::string giro = crea("giro.gpx", GIRO);
    argomenti a;
    a.file = {giro, (cartella / "." / "giro.gpx").string(), crea("rotto.gpx", "<gpx>"),
              (cartella / "rotto.gpx").string()};
    a.insieme = 4;
    // The first is held until the third is done.
    std::mutex m;
    std::condition_variable cv;
    bool terzo_finito = false;
    prima_del_file = [&](std::size_t k) {
        if (k != 0) return;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(30), [&] { return terzo_finito; });
    };
    dopo_il_file = [&](std::size_t k) {
        if (k != 2) return;
        const std::lock_guard<std::mutex> l(m);
        terzo_finito = true;
        cv.notify_all();
    };
    const esito e = esegui(a);
    EXPECT_EQ(e.stato, 2);
    std::istringstream righe(e.err);
    std::vector<std::string> linee;
    for (std::string r; std::getline(righe, r);) linee.push_back(r);
    ASSERT_EQ(linee.size(), 4u) << e.err;
    // The second names the first, which wrote; the fourth is converted, since the third
    // wrote nothing, and fails like it.
    EXPECT_NE(linee[0].find("Would write the same documents as " + giro), std::string::npos) << linee[0];
    EXPECT_NE(linee[1].find("rotto.gpx: Not well-formed XML"), std::string::npos) << linee[1];
    EXPECT_NE(linee[2].find("rotto.gpx: Not well-formed XML"), std::string::npos) << linee[2];
    EXPECT_EQ(linee[3], "gpxnotes-cli: 1 converted, 0 stopped, 3 failed");
}

}  // namespace
