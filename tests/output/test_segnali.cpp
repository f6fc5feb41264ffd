// SIGINT, SIGTERM, SIGHUP and SIGQUIT during a conversion: the program ends by the signal, no
// temporary file is left, and the two documents are either both the old ones or both the new
// ones; a signal that was ignored when the program started stays ignored. A SIGKILL, which
// cannot be handled, leaves the same once the next run in the folder has finished.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "conversione/conversione.h"
#include "aiuti.h"
#include "lettura_json.h"

extern char** environ;

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// A GPX file with `punti` track points 11 m apart, starting at latitude 46.`inizio`, and a
// waypoint on the first and on the last.
std::string gpx_con_punti(int punti, int inizio = 100000) {
    const auto lat = [&](int i) { return "46." + std::to_string(inizio + i); };
    std::string xml = "<gpx><wpt lat=\"" + lat(0) + "\" lon=\"7.0\"/><wpt lat=\"" + lat(punti - 1) + "\" lon=\"7.0\"/>\n";
    for (int i = 0; i < punti; ++i) xml += "<trkpt lat=\"" + lat(i) + "\" lon=\"7.0\"/>\n";
    return xml + "</gpx>";
}

// A program started with pipes on its standard input and output.
struct processo {
    pid_t pid = -1;
    int ingresso = -1;  // its standard input
    int uscita = -1;    // its standard output
};

processo avvia(const std::vector<std::string>& argomenti) {
    int verso_figlio[2], dal_figlio[2];
    EXPECT_EQ(::pipe2(verso_figlio, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(dal_figlio, O_CLOEXEC), 0);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, verso_figlio[0], 0);
    posix_spawn_file_actions_adddup2(&azioni, dal_figlio[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    processo p;
    EXPECT_EQ(::posix_spawn(&p.pid, argv[0], &azioni, nullptr, argv.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&azioni);
    ::close(verso_figlio[0]);
    ::close(dal_figlio[1]);
    p.ingresso = verso_figlio[1];
    p.uscita = dal_figlio[0];
    return p;
}

// Waits for the program's end, at most a generous while (then it is killed and the test
// fails); its wait status.
int attendi(processo& p) {
    if (p.ingresso >= 0) ::close(p.ingresso);
    if (p.uscita >= 0) ::close(p.uscita);
    p.ingresso = p.uscita = -1;
    int stato = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(p.pid, &stato, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limite) {
            ADD_FAILURE() << "the program did not end";
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, &stato, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stato;
}

std::vector<std::string> temporanei_in(const fs::path& cartella) {
    std::vector<std::string> nomi;
    for (const auto& e : fs::directory_iterator(cartella))
        if (e.path().filename().string().starts_with(".gpxnotes-")) nomi.push_back(e.path().filename().string());
    return nomi;
}

// What a conversion stopped by a signal leaves as documents.
enum class documenti_lasciati { vecchi, nuovi, nessuno };

// Where the conversion is stopped (a moment of gpxnotes_prova_segnali), whether the documents
// of a first version are there already, and what it must leave.
struct caso_fermata {
    const char* nome;
    const char* momento;
    bool con_vecchi;
    documenti_lasciati lasciati;
};

void PrintTo(const caso_fermata& caso, std::ostream* os) { *os << caso.nome; }

// A folder of its own for each test, with the conversion that stops at a moment of its write.
class conversioni_fermate : public ::testing::Test {
protected:
    // Converts the first version of the file in this process: the old documents.
    void converti_versione_vecchia() {
        std::ofstream(gpx, std::ios::binary) << gpx_con_punti(5, 100000);
        std::ostringstream traccia;
        ASSERT_TRUE(converti_file(gpx, traccia));
        orig_vecchio = leggi(cartella / "ORIGgiro.json");
        rdp_vecchio = leggi(cartella / "RDPgiro.json");
        std::ofstream(gpx, std::ios::binary) << gpx_con_punti(2000, 200000);
    }

    // Waits until the stopping conversion `p` has stopped, with its temporary files there.
    void attendi_fermata(const processo& p) {
        char buf[6] = {};
        std::size_t letti = 0;
        while (letti < sizeof buf) {
            const ssize_t n = ::read(p.uscita, buf + letti, sizeof buf - letti);
            if (n <= 0) break;
            letti += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(std::string(buf, letti), "fermo\n");
        EXPECT_EQ(temporanei_in(cartella).empty(), false);
    }

    // Converts `nome`, another file, in the same folder with the batch converter: its exit
    // status.
    int converti_altro(const std::string& nome) {
        std::ofstream(cartella / nome, std::ios::binary) << gpx_con_punti(3, 300000);
        processo p = avvia({GPXNOTES_CLI, "-q", (cartella / nome).string()});
        const int stato = attendi(p);
        return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    }

    // Runs the stopping conversion, sends the signal once it has stopped, lets it go on, and
    // returns its wait status.
    int interrompi(const char* momento, int segnale) {
        processo p = avvia({GPXNOTES_PROVA_SEGNALI, momento, gpx});
        attendi_fermata(p);
        ::kill(p.pid, segnale);
        return attendi(p);
    }

    // Both documents are those of the second version: ORIG with its 2000 points, the notes
    // of both on its first and last, and the RDP track from its first.
    void entrambi_nuovi() const {
        const valore_json orig = leggi_documento(cartella / "ORIGgiro.json");
        const valore_json rdp = leggi_documento(cartella / "RDPgiro.json");
        const std::vector<std::string> punti = colonna(orig, "track", "lat");
        EXPECT_EQ(punti.size(), 2000u);
        EXPECT_EQ(punti.empty() ? "" : punti.back(), "46.201999");
        for (const valore_json* doc : {&orig, &rdp})
            EXPECT_EQ(colonna(*doc, "notes", "lat"), (std::vector<std::string>{"46.2", "46.201999"}));
        EXPECT_EQ(numero_in(rdp, "track/0/lat"), "46.2");
    }

    // The documents of giro.gpx are those `attesi` says, and the folder holds nothing else
    // but `altri`.
    void controlla_documenti(documenti_lasciati attesi, std::vector<std::string> altri = {}) const {
        std::vector<std::string> nomi;
        for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        altri.push_back("giro.gpx");
        if (attesi != documenti_lasciati::nessuno) altri.insert(altri.end(), {"ORIGgiro.json", "RDPgiro.json"});
        std::sort(altri.begin(), altri.end());
        EXPECT_EQ(nomi, altri);
        if (attesi == documenti_lasciati::nuovi) {
            entrambi_nuovi();
        } else if (attesi == documenti_lasciati::vecchi) {
            EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig_vecchio);
            EXPECT_EQ(leggi(cartella / "RDPgiro.json"), rdp_vecchio);
        }
    }

    const cartella_temporanea temporanea{"gpxnotes-segnali"};
    const fs::path cartella = temporanea.percorso();
    const std::string gpx = (cartella / "giro.gpx").string();
    std::string orig_vecchio, rdp_vecchio;
};

// Skips the test when whoever started the tests ignores the signal (so do the programs they
// start); and no core file from SIGQUIT's own end of these programs.
void prepara_segnale(int segnale) {
    struct sigaction attuale {};
    ::sigaction(segnale, nullptr, &attuale);
    if (attuale.sa_handler == SIG_IGN)
        GTEST_SKIP() << "the signal is ignored by whoever started the tests, and so by the programs they start";
    const struct rlimit nessun_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &nessun_core);
}

std::string nome_segnale(int segnale) {
    switch (segnale) {
    case SIGINT: return "sigint";
    case SIGTERM: return "sigterm";
    case SIGHUP: return "sighup";
    default: return "sigquit";
    }
}

const auto SEGNALI = ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT);

// While a document is written the old ones stay; once the pair is being put in place, both
// new ones come first; with no old documents nothing is left.
const caso_fermata FERMATE[] = {
    {"scrivendo_restano_i_vecchi", "primo_pezzo", true, documenti_lasciati::vecchi},
    {"sostituendo_arrivano_i_nuovi", "tra_le_sostituzioni", true, documenti_lasciati::nuovi},
    {"scrivendo_senza_vecchi_non_resta_nulla", "primo_pezzo", false, documenti_lasciati::nessuno},
};

class segnali_fermate : public conversioni_fermate,
                        public ::testing::WithParamInterface<std::tuple<int, caso_fermata>> {
protected:
    void SetUp() override { prepara_segnale(std::get<0>(GetParam())); }
};

TEST_P(segnali_fermate, il_segnale_finisce_il_programma_senza_temporanei) {
    const auto& [segnale, caso] = GetParam();
    if (caso.con_vecchi)
        converti_versione_vecchia();
    else
        std::ofstream(gpx, std::ios::binary) << gpx_con_punti(2000, 200000);
    const int stato = interrompi(caso.momento, segnale);
    ASSERT_TRUE(WIFSIGNALED(stato)) << stato;
    EXPECT_EQ(WTERMSIG(stato), segnale);
    EXPECT_EQ(temporanei_in(cartella), std::vector<std::string>{});
    controlla_documenti(caso.lasciati);
}

INSTANTIATE_TEST_SUITE_P(interruzioni, segnali_fermate, ::testing::Combine(SEGNALI, ::testing::ValuesIn(FERMATE)),
                         [](const auto& info) {
                             return nome_segnale(std::get<0>(info.param)) + "_" + std::get<1>(info.param).nome;
                         });

class segnali : public conversioni_fermate, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { prepara_segnale(GetParam()); }
};

TEST_P(segnali, un_segnale_ignorato_alla_partenza_resta_ignorato) {
    const int segnale = GetParam();
    converti_versione_vecchia();
    // Ignored by whoever starts the program, as nohup does with SIGHUP.
    struct sigaction ignora {}, prima {};
    ignora.sa_handler = SIG_IGN;
    sigemptyset(&ignora.sa_mask);
    ASSERT_EQ(::sigaction(segnale, &ignora, &prima), 0);
    processo p = avvia({GPXNOTES_PROVA_SEGNALI, "primo_pezzo", gpx});
    ::sigaction(segnale, &prima, nullptr);
    attendi_fermata(p);
    ::kill(p.pid, segnale);
    // A handler would end the program at once; give it the time to, before letting it go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int stato = attendi(p);
    ASSERT_TRUE(WIFEXITED(stato)) << stato;
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    EXPECT_EQ(temporanei_in(cartella), std::vector<std::string>{});
    entrambi_nuovi();
}

INSTANTIATE_TEST_SUITE_P(interruzioni, segnali, SEGNALI, [](const auto& info) { return nome_segnale(info.param); });

// SIGKILL cannot be handled: what it leaves, the next run in the folder (of another file)
// finishes or undoes.
const caso_fermata UCCISIONI[] = {
    {"tra_le_sostituzioni_completata_dalla_conversione_seguente", "tra_le_sostituzioni", true,
     documenti_lasciati::nuovi},
    {"durante_la_scrittura_lascia_i_vecchi_e_la_conversione_seguente_pulisce", "primo_pezzo", true,
     documenti_lasciati::vecchi},
};

class sigkill : public conversioni_fermate, public ::testing::WithParamInterface<caso_fermata> {};

TEST_P(sigkill, la_conversione_seguente_finisce_o_annulla_la_scrittura) {
    const caso_fermata& caso = GetParam();
    converti_versione_vecchia();
    const int stato = interrompi(caso.momento, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << stato;
    EXPECT_NE(temporanei_in(cartella), std::vector<std::string>{});
    ASSERT_EQ(converti_altro("altro.gpx"), 0);
    EXPECT_EQ(temporanei_in(cartella), std::vector<std::string>{});
    controlla_documenti(caso.lasciati, {"ORIGaltro.json", "RDPaltro.json", "altro.gpx"});
}

INSTANTIATE_TEST_SUITE_P(uccisioni, sigkill, ::testing::ValuesIn(UCCISIONI),
                         [](const auto& info) { return std::string(info.param.nome); });

// The temporary files of a run still writing are its own: a run that clears up after ended
// runs leaves them alone, and the first run ends well.
TEST_F(conversioni_fermate, i_temporanei_di_una_conversione_in_corso_restano_suoi) {
    converti_versione_vecchia();
    processo p = avvia({GPXNOTES_PROVA_SEGNALI, "primo_pezzo", gpx});
    attendi_fermata(p);
    const std::vector<std::string> suoi = temporanei_in(cartella);
    EXPECT_EQ(converti_altro("altro.gpx"), 0);
    EXPECT_EQ(temporanei_in(cartella), suoi);
    const int stato = attendi(p);
    ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << stato;
    EXPECT_EQ(temporanei_in(cartella), std::vector<std::string>{});
    entrambi_nuovi();
}

// The batch converter itself: a large file, and Ctrl-C once a temporary file shows up.
TEST(segnali_cli, ctrl_c_durante_la_scrittura_non_lascia_temporanei) {
    struct sigaction attuale {};
    ::sigaction(SIGINT, nullptr, &attuale);
    if (attuale.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGINT is ignored by whoever started the tests";
    const cartella_temporanea temporanea("gpxnotes-segnali");
    const fs::path& cartella = temporanea.percorso();
    const std::string gpx = (cartella / "grande.gpx").string();
    std::ofstream(gpx, std::ios::binary) << gpx_con_punti(400000, 1000000);

    processo p = avvia({GPXNOTES_CLI, "-q", gpx});
    bool visto = false;
    int stato = 0;
    while (::waitpid(p.pid, &stato, WNOHANG) == 0) {
        if (!temporanei_in(cartella).empty()) {
            visto = true;
            ::kill(p.pid, SIGINT);
            break;
        }
    }
    if (visto) stato = attendi(p);
    const std::vector<std::string> rimasti = temporanei_in(cartella);
    const bool documenti = fs::exists(cartella / "ORIGgrande.json") || fs::exists(cartella / "RDPgrande.json");
    const bool entrambi = fs::exists(cartella / "ORIGgrande.json") && fs::exists(cartella / "RDPgrande.json");
    if (!visto) GTEST_SKIP() << "the conversion ended before a temporary file was seen";
    EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGINT) << stato;
    EXPECT_EQ(rimasti, std::vector<std::string>{});
    EXPECT_EQ(documenti, entrambi);
}

}  // namespace

#endif
