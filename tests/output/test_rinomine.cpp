// Several sets of files put in place under one intent record: each set whole or not at all,
// on its own, and a run killed among them finished by the next one in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modello/record.h"
#include "output/file_atomico.h"
#include "output/file_atomico_prove.h"
#include "output/rinomine.h"
#include "aiuti.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace gpxnotes;

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// A set of files named `nomi` in `cartella`, each with the new text "nuovo <name>" in a
// temporary file, as the writer leaves them before the renames; `vecchi` says which exist
// already, with the text "vecchio <name>".
insieme_rinomine prepara_insieme(const fs::path& cartella, const std::vector<std::string>& nomi, bool vecchi,
                                 bool sostituisci = true) {
    insieme_rinomine in;
    in.sostituisci = sostituisci;
    for (const std::string& nome : nomi) {
        voce_rinomina v;
        v.temporaneo = nome_nuovo(PREFISSO_TEMPORANEO);
        v.destinazione = nome;
        v.percorso = (cartella / nome).string();
        scrivi_file(cartella / v.temporaneo, "nuovo " + nome);
        struct stat s {};
        EXPECT_EQ(::stat((cartella / v.temporaneo).c_str(), &s), 0);
        v.inode_temporaneo = s.st_ino;
        v.dimensione = static_cast<std::uint64_t>(s.st_size);
        if (vecchi) {
            scrivi_file(cartella / nome, "vecchio " + nome);
            EXPECT_EQ(::stat((cartella / nome).c_str(), &s), 0);
            v.vecchio = true;
            v.inode_vecchio = s.st_ino;
        }
        in.voci.push_back(std::move(v));
    }
    return in;
}

std::vector<std::string> nomi_nella_cartella(const fs::path& cartella) {
    std::vector<std::string> nomi;
    for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

// Set by the child process of the kill test: the file before whose rename it dies.
std::string MUORI_PRIMA_DI;

void muori_prima(momento_scrittura momento, const std::string& percorso) {
    if (momento == momento_scrittura::tra_le_sostituzioni && percorso == MUORI_PRIMA_DI) ::raise(SIGKILL);
}

}  // namespace

TEST(rinomine, ogni_insieme_di_un_registro_riesce_o_fallisce_da_solo) {
    const cartella_temporanea temporanea("gpxnotes-rinomine");
    const fs::path& cartella = temporanea.percorso();
    std::vector<insieme_rinomine> insiemi;
    insiemi.push_back(prepara_insieme(cartella, {"ORIGa.json", "RDPa.json"}, true));
    // Not to replace what exists: its first rename fails, so the set is left as it was.
    insiemi.push_back(prepara_insieme(cartella, {"ORIGb.json", "RDPb.json"}, true, false));
    insiemi.push_back(prepara_insieme(cartella, {"ORIGc.json", "RDPc.json"}, false));
    {
        const blocco_cartella blocco(cartella, blocco_cartella::modo::esclusivo, "ORIGa.json");
        rinomina_insiemi(blocco, insiemi);
    }
    EXPECT_FALSE(insiemi[0].esito);
    ASSERT_TRUE(insiemi[1].esito);
    EXPECT_FALSE(insiemi[2].esito);
    try {
        std::rethrow_exception(insiemi[1].esito);
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_write");
        EXPECT_EQ(e.campi.front().second, (cartella / "ORIGb.json").string());
    }
    for (const char* nome : {"ORIGa.json", "RDPa.json", "ORIGc.json", "RDPc.json"})
        EXPECT_EQ(leggi(cartella / nome), std::string("nuovo ") + nome) << nome;
    for (const char* nome : {"ORIGb.json", "RDPb.json"})
        EXPECT_EQ(leggi(cartella / nome), std::string("vecchio ") + nome) << nome;
    // The failed set's temporary files are its writer's to remove; no record, no kept copy.
    std::vector<std::string> attesi = {insiemi[1].voci[0].temporaneo, insiemi[1].voci[1].temporaneo,
                                       "ORIGa.json", "ORIGb.json", "ORIGc.json",
                                       "RDPa.json", "RDPb.json", "RDPc.json"};
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(nomi_nella_cartella(cartella), attesi);
}

TEST(rinomine, una_corsa_uccisa_tra_gli_insiemi_e_portata_a_termine_dalla_prossima) {
    const cartella_temporanea temporanea("gpxnotes-rinomine");
    const fs::path& cartella = temporanea.percorso();
    std::vector<insieme_rinomine> insiemi;
    insiemi.push_back(prepara_insieme(cartella, {"ORIGa.json", "RDPa.json"}, true));
    insiemi.push_back(prepara_insieme(cartella, {"ORIGb.json", "RDPb.json"}, true));
    insiemi.push_back(prepara_insieme(cartella, {"ORIGc.json", "RDPc.json"}, false));
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        // Dies with the first set in place and the second half done.
        MUORI_PRIMA_DI = (cartella / "RDPb.json").string();
        osserva_scrittura = muori_prima;
        const blocco_cartella blocco(cartella, blocco_cartella::modo::esclusivo, "ORIGa.json");
        rinomina_insiemi(blocco, insiemi);
        ::_exit(0);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << stato;
    EXPECT_EQ(leggi(cartella / "ORIGb.json"), "nuovo ORIGb.json");
    EXPECT_EQ(leggi(cartella / "RDPb.json"), "vecchio RDPb.json");
    EXPECT_TRUE(fs::exists(cartella / nome_intento()));

    {
        const blocco_cartella blocco(cartella, blocco_cartella::modo::esclusivo, "ORIGa.json");
        recupera_cartella(blocco);
    }
    for (const char* nome : {"ORIGa.json", "RDPa.json", "ORIGb.json", "RDPb.json", "ORIGc.json", "RDPc.json"})
        EXPECT_EQ(leggi(cartella / nome), std::string("nuovo ") + nome) << nome;
    EXPECT_EQ(nomi_nella_cartella(cartella), (std::vector<std::string>{"ORIGa.json", "ORIGb.json", "ORIGc.json",
                                                                       "RDPa.json", "RDPb.json", "RDPc.json"}));
}

TEST(rinomine, coppie_di_molti_thread_in_una_cartella_ognuna_per_conto_suo) {
    // Threads putting pairs in place in one folder at once share the folder's renames; each
    // pair still ends as it would alone: the odd ones, not to replace what exists, find their
    // old documents and keep them.
    const cartella_temporanea temporanea("gpxnotes-rinomine");
    const fs::path& cartella = temporanea.percorso();
    constexpr int COPPIE = 16;
    for (int i = 1; i < COPPIE; i += 2)
        for (const char* d : {"ORIG", "RDP"}) scrivi_file(cartella / (d + std::to_string(i) + ".json"), "vecchio");
    std::vector<int> presenti(COPPIE, 0);
    std::vector<std::thread> fili;
    for (int i = 0; i < COPPIE; ++i) {
        fili.emplace_back([&, i] {
            file_atomico orig((cartella / ("ORIG" + std::to_string(i) + ".json")).string());
            file_atomico rdp((cartella / ("RDP" + std::to_string(i) + ".json")).string());
            scrivi(orig, "nuovo " + std::to_string(i));
            scrivi(rdp, "nuovo " + std::to_string(i));
            file_atomico* const coppia[] = {&orig, &rdp};
            try {
                concludi_insieme(coppia, i % 2 ? se_presente::fermati : se_presente::sostituisci);
            } catch (const file_presente&) {
                presenti[i] = 1;
            }
        });
    }
    for (std::thread& f : fili) f.join();
    std::vector<std::string> attesi;
    for (int i = 0; i < COPPIE; ++i) {
        EXPECT_EQ(presenti[i], i % 2) << i;
        for (const char* d : {"ORIG", "RDP"}) {
            const std::string nome = d + std::to_string(i) + ".json";
            EXPECT_EQ(leggi(cartella / nome), i % 2 ? "vecchio" : "nuovo " + std::to_string(i)) << nome;
            attesi.push_back(nome);
        }
    }
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(nomi_nella_cartella(cartella), attesi);
}
#endif
