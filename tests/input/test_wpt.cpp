// The companion .wpt file: its coordinates, its waypoint lines, the number in a waypoint's
// name, and finding the file beside a GPX file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "input/numero_wpt.h"
#include "input/wpt.h"
#include "aiuti.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

TEST(coordinata_wpt, lettera_di_emisfero_e_rumore) {
    const std::pair<std::string, std::optional<double>> casi[] = {
        {"45.123N", 45.123},  {"9.5W", -9.5},     {"9.5O", -9.5},   {"9.5w", -9.5},
        {"9.5E", 9.5},        {"45.5S", -45.5},   {"-45.5S", 45.5}, {"45.5\xC2\xB0N", 45.5},
        {"N45.5", 45.5},      {"4\xC2\xB0" "30'N", 430.0},          {"  7.25  ", 7.25},
        {".5", 0.5},          {"5.", 5.0},        {"-3", -3.0},     {"12.3.4", std::nullopt},
        {"4-5", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"N", std::nullopt},
        {"", std::nullopt},   {"abc", std::nullopt}, {"1e5", 15.0},
        {"0." + std::string(400, '0') + "1N", 0.0}, {"1" + std::string(400, '0'), std::nullopt}, {"45NN", 45.0}, {"45NS", -45.0},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(parse_coord(testo), atteso) << testo;
}

TEST(numero_da_nome, cifre_o_wpt_e_cifre) {
    const std::pair<const char*, std::optional<std::string>> casi[] = {
        {"12", "12"},
        {"007", "7"},
        {"0", "0"},
        {"000", "0"},
        {"WPT12", "12"},
        {"Wpt12", "12"},
        {"wpt012", "12"},
        {"1234567890123456789012345", "1234567890123456789012345"},
        {"wpt", std::nullopt},
        {"wpt 5", std::nullopt},
        {"wpt-3", std::nullopt},
        {"wpt+3", std::nullopt},
        {"-3", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"P12", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is not one of ours
        {"\xEF\xBC\xB7PT3", std::nullopt},  // a full-width W is not a w
        {"W\xFF" "T3", std::nullopt},
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(numero_da_nome(nome), atteso) << nome;
}

TEST(lettura_wpt, solo_le_righe_di_waypoint) {
    const std::string testo =
        "\xEF\xBB\xBFW  uno A 45.1N 9.1E 27-MAR-62 00:00:00 -9999\r\n"
        "w Waypoint,4,0,0\r"
        "W\tdue A 1N 1E\n"
        "  W WPT07 A 46.5\xC2\xB0N 7.5O extra fields\n"
        "W corto A 45N\n"
        "W rotto A 12.3.4N 9E\n"
        "W 12 A 10S 20W\n"
        "W b\xFFrutto A 1 2";
    const lista_waypoints w = leggi_wpt_da_testo(testo);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].name, "uno");  // the byte-order mark does not hide the first line
    EXPECT_EQ(w[0].lat, 45.1);
    EXPECT_EQ(w[0].num, std::nullopt);
    EXPECT_EQ(w[1].name, "WPT07");
    EXPECT_EQ(w[1].num, "7");
    EXPECT_EQ(w[1].lat, 46.5);
    EXPECT_EQ(w[1].lon, -7.5);
    EXPECT_EQ(w[2].num, "12");
    EXPECT_EQ(w[2].lat, -10.0);
    EXPECT_EQ(w[3].name, "brutto");  // an invalid byte is dropped
}

class file_compagno : public ::testing::Test {
protected:
    void crea(const std::string& nome, const std::string& contenuto = "") {
        std::ofstream(cartella / nome, std::ios::binary) << contenuto;
    }
    std::string percorso(const std::string& nome) const { return (cartella / nome).string(); }
    const cartella_temporanea temporanea{"gpxnotes-lettura"};
    const fs::path cartella = temporanea.percorso();
};

TEST_F(file_compagno, unico_o_con_lo_stesso_nome) {
    crea("giro.gpx");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), std::nullopt);
    crea("altro.WPT");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), percorso("altro.WPT"));  // the only one
    crea("GIRO.wpt");
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), percorso("GIRO.wpt"));   // named like the GPX
}

TEST_F(file_compagno, nomi_confrontati_in_minuscolo_unicode) {
    struct caso {
        const char* gpx;
        std::vector<std::string> wpt;
        const char* atteso;
    };
    const caso casi[] = {
        {"\xE1\xBA\xA2nh.gpx", {"anh.wpt", "\xE1\xBA\xA3nh.wpt", "altro.wpt"}, "\xE1\xBA\xA3nh.wpt"},  // Ảnh, ảnh
        // ΟΔΟΣ ends in a final sigma in lower case: οδος, never οδοσ.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.gpx",
         {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.wpt", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.wpt", "altro.wpt"},
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.wpt"},
        {"\xE2\x84\xAA" "2.gpx", {"k3.wpt", "k2.wpt", "altro.wpt"}, "k2.wpt"},  // the Kelvin sign and its k twin
        {"K2.gpx", {"\xE2\x84\xAA" "3.wpt", "\xE2\x84\xAA" "2.WPT", "altro.wpt"}, "\xE2\x84\xAA" "2.WPT"},
        {"\xD4\xB1\xD5\x90\xD4\xB1\xD5\x90\xD4\xB1\xD5\x8F.gpx",  // ԱՐԱՐԱՏ, արարատ
         {"altro.wpt", "\xD5\xA1\xD6\x80\xD5\xA1\xD6\x80\xD5\xA1\xD5\xBF.wpt", "zeta.wpt"},
         "\xD5\xA1\xD6\x80\xD5\xA1\xD6\x80\xD5\xA1\xD5\xBF.wpt"},
        {"\xC3\x9C" "ber.gpx", {"UBER.wpt", "\xC3\xBC" "BER.wpt", "altro.wpt"}, "\xC3\xBC" "BER.wpt"},
        // Names that are not well-formed UTF-8 keep their bad bytes: \xFE is not \xFF.
        {"giro\xFF.gpx", {"GIRO\xFE.wpt", "GIRO\xFF.wpt", "altro.wpt"}, "GIRO\xFF.wpt"},
        // A full-width .ＷＰＴ is no .wpt ending: the one real candidate is taken.
        {"giro.gpx", {"giro.\xEF\xBC\xB7\xEF\xBC\xB0\xEF\xBC\xB4", "altro.wpt"}, "altro.wpt"},
    };
    for (const caso& c : casi) {
        temporanea.svuota();
        crea(c.gpx);
        for (const std::string& w : c.wpt) crea(w);
        EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso(c.gpx)), percorso(c.atteso)) << c.gpx;
    }
}

TEST_F(file_compagno, senza_nome_uguale_il_primo_elencato) {
    crea("giro.gpx");
    crea("a.wpt");
    crea("b.wpt");
    std::string primo;
    for (const auto& e : fs::directory_iterator(cartella))
        if (e.path().extension() == ".wpt") {
            primo = e.path().string();
            break;
        }
    EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), primo);
}

#ifndef _WIN32
// Runs `lavoro` on another thread; should it still be waiting on the FIFO after a generous
// while, opening the FIFO's other end lets it go on, and the test fails instead of hanging.
template <typename Lavoro>
void senza_attese(const fs::path& fifo, Lavoro lavoro) {
    auto esito = std::async(std::launch::async, lavoro);
    if (esito.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "waited on " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    esito.get();
}
#endif

TEST_F(file_compagno, solo_file_regolari) {
    crea("giro.gpx");
    fs::create_directory(cartella / "cartella.wpt");
    fs::create_symlink(cartella / "manca", cartella / "rotto.wpt");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((cartella / "fifo.wpt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", cartella / "zero.wpt");
#endif
    senza_attese(cartella / "fifo.wpt",
                 [&] { EXPECT_EQ(cerca_file_wpt_nella_cartella(percorso("giro.gpx")), std::nullopt); });
    // A link to a regular file counts, wherever the file is.
    fs::create_directory(cartella / "altrove");
    crea("altrove/punti.txt", "W uno A 1N 2E\n");
    fs::create_symlink(cartella / "altrove" / "punti.txt", cartella / "collegato.wpt");
    const auto trovato = cerca_file_wpt_nella_cartella(percorso("giro.gpx"));
    EXPECT_EQ(trovato, percorso("collegato.wpt"));
    if (trovato) {
        EXPECT_EQ(carica_file_wpt(*trovato).size(), 1u);
    }
}

TEST_F(file_compagno, percorso_non_regolare_errore_subito) {
    fs::create_directory(cartella / "x.wpt");
    std::vector<std::string> file = {percorso("x.wpt"), percorso("manca.wpt")};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((cartella / "fifo.wpt").c_str(), 0600), 0);
    file.push_back(percorso("fifo.wpt"));
    file.push_back("/dev/zero");
#endif
    for (const std::string& f : file) {
        senza_attese(cartella / "fifo.wpt", [&] {
            try {
                carica_file_wpt(f);
                ADD_FAILURE() << f;
            } catch (const errore_conversione& e) {
                EXPECT_EQ(e.chiave, "err_wpt_read") << f;
                EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
            }
        });
    }
}

TEST_F(file_compagno, oltre_il_limite_rifiutato) {
    crea("grande.wpt", "W uno A 1N 2E\n");
    fs::resize_file(cartella / "grande.wpt", DIMENSIONE_MASSIMA_WPT + 1);  // sparse: no disk used
    try {
        carica_file_wpt(percorso("grande.wpt"));
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_wpt_too_large");
        EXPECT_EQ(e.campi, (errore_conversione::campi_errore{{"file", percorso("grande.wpt")}, {"limite", "256"}}));
    }
}

TEST_F(file_compagno, letto_a_pezzi_come_intero) {
    // The file is read a piece at a time: a line, a CR LF or a character of UTF-8 that runs
    // across the end of a piece reads as it does in the whole text. Each kind of line is cut at
    // each of its places by each power of two from 4 KiB to 128 KiB.
    const std::string righe[] = {"W uno x 1 2\r\n", "W due x 3 4\r", "W tr\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x98\x80" "6\n",
                                 "W qu\xFFttro x 7 8\r\n", "\r\n\r\nW cinque x 9 10\n\r"};
    for (const std::string& riga : righe) {
        for (std::size_t taglio = 0; taglio <= riga.size(); ++taglio) {
            std::string testo = taglio % 2 ? "\xEF\xBB\xBFW bom x 0 0\n" : "";
            for (std::size_t k = 12; k <= 17; ++k) {
                const std::size_t posto = (std::size_t{1} << k) - taglio;  // where the line begins
                testo += "#" + std::string(posto - testo.size() - 2, 'x') + "\n";
                testo += riga;
            }
            testo += "W ultima x 1 1";
            crea("pezzi.wpt", testo);
            const lista_waypoints attesi = leggi_wpt_da_testo(testo), letti = carica_file_wpt(percorso("pezzi.wpt"));
            ASSERT_EQ(letti.size(), attesi.size()) << riga << " cut at " << taglio;
            EXPECT_EQ(attesi.size(), 7u + taglio % 2) << riga << " cut at " << taglio;
            for (std::size_t i = 0; i < attesi.size(); ++i) {
                EXPECT_EQ(letti[i].name, attesi[i].name) << riga << " cut at " << taglio << ", waypoint " << i;
                EXPECT_EQ(letti[i].num, attesi[i].num);
                EXPECT_EQ(letti[i].lat, attesi[i].lat);
                EXPECT_EQ(letti[i].lon, attesi[i].lon);
            }
        }
    }
}

TEST_F(file_compagno, cartella_non_elencabile_errore) {
    try {
        cerca_file_wpt_nella_cartella(percorso("manca/giro.gpx"));
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_folder");
    }
}

}  // namespace
