// How the documents reach the disk: every output of a run complete before any replaces an
// old one, all replaced together, nothing left behind by a failure, a failure that cannot be
// undone said as such, short temporary names, the permission bits of the documents they
// replace, and no temporary file a signal could not remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "conversione/conversione.h"
#include "conversione/osservatore_prova.h"
#include "output/file_atomico.h"
#include "output/file_atomico_prove.h"
#include "output/segnali.h"
#include "testi/messaggi.h"
#include "aiuti.h"
#include "lettura_json.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// A GPX file with `punti` track points 11 m apart and a waypoint on the first and on the last.
std::string gpx_con_punti(int punti) {
    // The coordinates are built as text, so no rounding comes in. With punti = 3 the track runs
    // 46.10000, 46.10001, 46.10002 and the second waypoint is 10000 + 3 - 1, again 46.10002; the
    // first, written 46.1, is the same place as 46.10000. The five-digit base keeps the leading
    // digits in place up to 90000 points.
    std::string xml = "<gpx><wpt lat=\"46.1\" lon=\"7.0\"><name>1</name></wpt>\n<wpt lat=\"46." +
                      std::to_string(10000 + punti - 1) + "\" lon=\"7.0\"><name>2</name></wpt>\n";
    for (int i = 0; i < punti; ++i)
        xml += "<trkpt lat=\"46." + std::to_string(10000 + i) + "\" lon=\"7.0\"/>\n";
    return xml + "</gpx>";
}

// What osserva_scrittura calls, for the test that sets it; reset after each test.
std::function<void(momento_scrittura, const std::string&)> OSSERVATORE;

// A function without captures to install as osserva_scrittura, while OSSERVATORE holds the test's
// lambda with its captures. An empty OSSERVATORE would throw std::bad_function_call here, so it
// has to be set for as long as this function is installed.
void chiama_osservatore(momento_scrittura momento, const std::string& percorso) { OSSERVATORE(momento, percorso); }

// Fixture with a folder of its own for each test: the tests put input files there, convert them in
// this process, and compare what the folder holds afterwards. A test steps into the middle of a
// write through osserva, whose callback may change the folder or throw.
class scrittura : public ::testing::Test {
protected:
    void SetUp() override { LANG = "en"; }
    void TearDown() override {
        // The hook goes first, then the function it forwards to. The lambdas capture locals of the
        // test body by reference, and those are gone by now.
        osserva_scrittura = nullptr;
        OSSERVATORE = nullptr;
    }
    void osserva(std::function<void(momento_scrittura, const std::string&)> f) {
        OSSERVATORE = std::move(f);
        osserva_scrittura = chiama_osservatore;
    }
    void crea(const std::string& nome, const std::string& contenuto) {
        // The stream is a temporary, closed at the end of the statement, so the content is out
        // before a conversion reads it. An existing file of that name is truncated, which is how a
        // test puts a second version in place.
        std::ofstream(cartella / nome, std::ios::binary) << contenuto;
    }
    std::string percorso(const std::string& nome) const { return (cartella / nome).string(); }
    // The trace is dropped; a test that wants to read it calls converti_file itself. Errors pass
    // through as exceptions, and the caller has to check the optional.
    std::optional<documenti_scritti> converti(const std::string& nome, const opzioni_conversione& opzioni = {}) {
        std::ostringstream traccia;
        return converti_file(percorso(nome), traccia, opzioni);
    }
    // The error of a conversion that must fail.
    errore_conversione converti_con_errore(const std::string& nome, const opzioni_conversione& opzioni = {}) {
        // Only errore_conversione counts as the expected failure; another exception leaves this
        // method and fails the test.
        try {
            converti(nome, opzioni);
        } catch (const errore_conversione& e) {
            return e;
        }
        ADD_FAILURE() << "converted: " << nome;
        return errore_conversione("", {});
    }
    // Lists hidden names too, so a temporary file left behind makes an exact comparison fail.
    // Sorted because the order of a directory_iterator is unspecified; the order is by bytes: a
    // leading dot, then capitals, then small letters.
    std::vector<std::string> file_presenti(const fs::path& dove) const {
        std::vector<std::string> nomi;
        for (const auto& e : fs::directory_iterator(dove)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }
    std::vector<std::string> file_presenti() const { return file_presenti(cartella); }
    // Converts a first version of giro.gpx, then puts a second one, with other documents, in
    // its place. The first version's documents, ORIG and RDP.
    std::pair<std::string, std::string> converti_la_versione_vecchia() {
        // The second version is only written, not converted: on return the documents have three
        // points and the input five. The caller's next conversion therefore has something
        // different to write, and a replaced document can be told from a kept one.
        crea("giro.gpx", gpx_con_punti(3));
        EXPECT_TRUE(converti("giro.gpx"));
        crea("giro.gpx", gpx_con_punti(5));
        return {leggi(cartella / "ORIGgiro.json"), leggi(cartella / "RDPgiro.json")};
    }
    const cartella_temporanea temporanea{"gpxnotes-scrittura"};
    // Initialised from temporanea, so it must stay declared after it.
    const fs::path cartella = temporanea.percorso();
};

// In the byte order of file_presenti, capitals before small letters, since the lists are compared
// element by element.
const std::vector<std::string> DOCUMENTI_E_GPX = {"ORIGgiro.json", "RDPgiro.json", "giro.gpx"};

TEST_F(scrittura, una_cartella_al_posto_di_rdp_non_cambia_nessun_documento) {
    crea("giro.gpx", gpx_con_punti(3));
    fs::create_directory(cartella / "RDPgiro.json");
    const errore_conversione e = converti_con_errore("giro.gpx");
    EXPECT_EQ(e.chiave, "err_write");
    // The first field of the error is the path of the document that could not be written, here the
    // second of the pair.
    EXPECT_EQ(e.campi.front().second, percorso("RDPgiro.json"));
    // No new ORIG beside the folder, no temporary file.
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"RDPgiro.json", "giro.gpx"}));
    EXPECT_TRUE(fs::is_directory(cartella / "RDPgiro.json"));

    // With an ORIG from an earlier run, that one stays as it was.
    fs::remove(cartella / "RDPgiro.json");
    ASSERT_TRUE(converti("giro.gpx"));
    const std::string orig_prima = leggi(cartella / "ORIGgiro.json");
    fs::remove(cartella / "RDPgiro.json");
    fs::create_directory(cartella / "RDPgiro.json");
    // With the same three points a new ORIG could equal the old one, and the comparison below
    // would not notice a replacement.
    crea("giro.gpx", gpx_con_punti(5));
    EXPECT_EQ(converti_con_errore("giro.gpx").chiave, "err_write");
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig_prima);
    EXPECT_EQ(file_presenti(), DOCUMENTI_E_GPX);
}

TEST_F(scrittura, se_la_seconda_sostituzione_fallisce_il_primo_documento_torna_com_era) {
    const std::string orig_prima = converti_la_versione_vecchia().first;
    // Between the two renames a folder takes the place of the old RDP.
    osserva([&](momento_scrittura momento, const std::string& p) {
        // The observer is told of other moments too, such as the first piece of a document; acting
        // there would make the write fail before a rename.
        if (momento != momento_scrittura::tra_le_sostituzioni) return;
        EXPECT_EQ(p, percorso("RDPgiro.json"));
        EXPECT_NE(leggi(cartella / "ORIGgiro.json"), orig_prima);  // the new ORIG is in place now
        // The old file has to go first: create_directories cannot make a folder where a regular
        // file stands. The inner folder keeps the obstacle from being empty, so a plain remove
        // does not clear it away.
        fs::remove(p);
        fs::create_directories(fs::path(p) / "dentro");
    });
    const errore_conversione e = converti_con_errore("giro.gpx");
    EXPECT_EQ(e.chiave, "err_write");
    EXPECT_EQ(e.campi.front().second, percorso("RDPgiro.json"));
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig_prima);
    // RDPgiro.json in this list is now the folder made by the observer. The exact list also shows
    // that the copy of the old ORIG, needed to put it back, is gone.
    EXPECT_EQ(file_presenti(), DOCUMENTI_E_GPX);
}

TEST_F(scrittura, se_la_seconda_sostituzione_fallisce_un_primo_documento_nuovo_sparisce) {
    crea("giro.gpx", gpx_con_punti(3));
    osserva([&](momento_scrittura momento, const std::string& p) {
        // No earlier RDP exists in this test, so there is no file to remove before making the
        // folder.
        if (momento == momento_scrittura::tra_le_sostituzioni) fs::create_directories(fs::path(p) / "dentro");
    });
    EXPECT_EQ(converti_con_errore("giro.gpx").chiave, "err_write");
    // ORIG had no earlier version to return to, so undoing its rename means removing it.
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"RDPgiro.json", "giro.gpx"}));
    EXPECT_TRUE(fs::is_directory(cartella / "RDPgiro.json"));
}

TEST_F(scrittura, un_anteprima_che_non_si_puo_scrivere_non_cambia_nessun_documento) {
    const auto [orig_prima, rdp_prima] = converti_la_versione_vecchia();
    // The obstacle is there before the conversion starts, unlike in the tests that add it between
    // two renames. The third output must hold back the first two.
    fs::create_directories(cartella / "PREVIEWgiro.svg" / "dentro");
    opzioni_conversione con_anteprima;
    con_anteprima.scrittori = scrittori_per({.anteprima = true});
    const errore_conversione e = converti_con_errore("giro.gpx", con_anteprima);
    EXPECT_EQ(e.chiave, "err_write");
    EXPECT_EQ(e.campi.front().second, percorso("PREVIEWgiro.svg"));
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig_prima);
    EXPECT_EQ(leggi(cartella / "RDPgiro.json"), rdp_prima);
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"ORIGgiro.json", "PREVIEWgiro.svg", "RDPgiro.json",
                                                         "giro.gpx"}));
}

TEST_F(scrittura, senza_sovrascrivere_un_uscita_presente_ferma_la_conversione_e_non_scrive_nulla) {
    crea("giro.gpx", gpx_con_punti(3));
    // Only the preview is present; ORIG and RDP have free names, yet they must not be written
    // either.
    crea("PREVIEWgiro.svg", "mia");
    std::vector<avviso> avvisi;
    osservatore_prova o;
    o.su_avviso = [&](const avviso& a) { avvisi.push_back(a); };
    std::ostringstream traccia;
    opzioni_conversione senza_sovrascrivere;
    senza_sovrascrivere.scrittori = scrittori_per({.anteprima = true});
    senza_sovrascrivere.non_sovrascrivere = true;
    // A refusal is an empty result with one warning, not an exception.
    EXPECT_FALSE(converti_file(percorso("giro.gpx"), traccia, senza_sovrascrivere, o));
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0].chiave_testo, "warn_exists");
    EXPECT_EQ(avvisi[0].documento, percorso("PREVIEWgiro.svg"));
    EXPECT_NE(traccia.str().find("Conversione interrotta: il file esiste già: " + percorso("PREVIEWgiro.svg")),
              std::string::npos);
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"PREVIEWgiro.svg", "giro.gpx"}));
    EXPECT_EQ(leggi(cartella / "PREVIEWgiro.svg"), "mia");
    // With nothing in the way, the same options write everything.
    fs::remove(cartella / "PREVIEWgiro.svg");
    EXPECT_TRUE(converti_file(percorso("giro.gpx"), traccia, senza_sovrascrivere, o));
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"ORIGgiro.json", "PREVIEWgiro.svg", "RDPgiro.json",
                                                         "giro.gpx"}));
}

// The second rename fails, and so does putting the first document's old version back: the
// pair is torn, and the message says so, naming the file that keeps the old version.
TEST_F(scrittura, se_nemmeno_il_ripristino_riesce_il_messaggio_dice_dove_resta_il_vecchio_documento) {
    const std::string orig_prima = converti_la_versione_vecchia().first;
    osserva([&](momento_scrittura momento, const std::string& p) {
        if (momento != momento_scrittura::tra_le_sostituzioni) return;
        fs::remove(p);
        fs::create_directories(fs::path(p) / "dentro");
        // At this moment ORIGgiro.json is the new document, already renamed into place. A
        // non-empty folder instead of it blocks the way back, as the one at `p` blocks the second
        // rename.
        fs::remove(cartella / "ORIGgiro.json");
        fs::create_directories(cartella / "ORIGgiro.json" / "dentro");
    });
    const errore_conversione e = converti_con_errore("giro.gpx");
    ASSERT_EQ(e.chiave, "err_torn");
    // Looked up by name rather than by position. A field that is missing reads as an empty string
    // and fails its comparison.
    std::map<std::string, std::string> campi(e.campi.begin(), e.campi.end());
    EXPECT_EQ(campi["file"], percorso("RDPgiro.json"));
    EXPECT_EQ(campi["documento"], percorso("ORIGgiro.json"));
    const fs::path copia = campi["copia"];
    EXPECT_EQ(copia.parent_path(), cartella);
    EXPECT_TRUE(copia.filename().string().starts_with(".gpxnotes-old-")) << copia;
    EXPECT_EQ(leggi(copia), orig_prima);
    // The kept version and the two folders; no temporary file.
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{copia.filename().string(), "ORIGgiro.json", "RDPgiro.json",
                                                         "giro.gpx"}));
    // In each language the text must give the full path of the kept copy, the one place where the
    // old version survives, and no brace may remain in it.
    for (const char* lingua : {"it", "es", "en"}) {
        const std::string testo = testo_errore(e, lingua);
        EXPECT_NE(testo.find(copia.string()), std::string::npos) << lingua << ": " << testo;
        EXPECT_EQ(testo.find('{'), std::string::npos) << lingua << ": " << testo;
    }
    EXPECT_NE(testo_errore(e, "en").find("no longer belong together"), std::string::npos);

    // A later run in the folder leaves the kept version alone: it is no temporary file.
    osserva_scrittura = nullptr;
    // remove_all, since both folders hold another one; fs::remove would throw on them.
    fs::remove_all(cartella / "ORIGgiro.json");
    fs::remove_all(cartella / "RDPgiro.json");
    crea("altro.gpx", gpx_con_punti(4));
    // A separate process converts another file in the same folder. The quotes keep paths with
    // spaces whole, and the exit status must be 0, so that the check below follows a run that
    // succeeded.
    ASSERT_EQ(std::system(("\"" GPXNOTES_CLI "\" -q \"" + percorso("altro.gpx") + "\"").c_str()), 0);
    EXPECT_EQ(leggi(copia), orig_prima);
}

TEST_F(scrittura, una_scrittura_fallita_nel_secondo_documento_lascia_entrambi_i_vecchi) {
    const auto [orig_prima, rdp_prima] = converti_la_versione_vecchia();
    osserva([&](momento_scrittura momento, const std::string& p) {
        // The moment comes for ORIG as well, hence the check of the path. Throwing from the
        // observer stands in for a failed write of RDP.
        if (momento == momento_scrittura::primo_pezzo && p == percorso("RDPgiro.json"))
            throw errore_conversione("err_write", {{"file", p}, {"dettaglio", "No space left on device"}});
    });
    EXPECT_EQ(converti_con_errore("giro.gpx").chiave, "err_write");
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig_prima);
    EXPECT_EQ(leggi(cartella / "RDPgiro.json"), rdp_prima);
    EXPECT_EQ(file_presenti(), DOCUMENTI_E_GPX);
}

#ifndef _WIN32
TEST_F(scrittura, un_disco_pieno_lascia_i_vecchi_documenti_e_nessun_temporaneo) {
    // A small file system of its own, which the second document does not fit into.
    const fs::path disco = cartella / "disco";
    fs::create_directory(disco);
    // Mounting needs privileges that a test run often lacks, so a refusal skips the test instead
    // of failing it.
    if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=800k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct smonta {
        fs::path p;
        // Runs on the early return of a failed ASSERT too, and before the fixture's members are
        // destroyed, so the mount is gone when the temporary folder's turn comes. MNT_DETACH lets
        // the unmount succeed even if something still uses it.
        ~smonta() { ::umount2(p.c_str(), MNT_DETACH); }
    } smontaggio{disco};

    // Only the documents go to the small disk. The input stays outside and takes none of its
    // space.
    const opzioni_conversione nel_disco{.cartella_uscita = disco.string()};
    crea("giro.gpx", gpx_con_punti(3));
    ASSERT_TRUE(converti("giro.gpx", nel_disco));
    const std::string orig_prima = leggi(disco / "ORIGgiro.json");
    const std::string rdp_prima = leggi(disco / "RDPgiro.json");

    // One new document fits into 800 KiB beside the small old ones; two need about 900, so space
    // runs out during the second.
    crea("giro.gpx", gpx_con_punti(5000));  // about 450 KiB for each document
    const errore_conversione e = converti_con_errore("giro.gpx", nel_disco);
    EXPECT_EQ(e.chiave, "err_write");
    // The last field carries the system's own reason, which tells a full disk from another write
    // error.
    EXPECT_EQ(e.campi.back().second, std::strerror(ENOSPC));
    EXPECT_EQ(leggi(disco / "ORIGgiro.json"), orig_prima);
    EXPECT_EQ(leggi(disco / "RDPgiro.json"), rdp_prima);
    EXPECT_EQ(file_presenti(disco), (std::vector<std::string>{"ORIGgiro.json", "RDPgiro.json"}));
}

mode_t modo_di(const fs::path& p) {
    struct stat s {};
    EXPECT_EQ(::stat(p.c_str(), &s), 0) << p;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type. If stat
    // fails the result is 0, after the failure has been recorded.
    return s.st_mode & 07777;
}

TEST_F(scrittura, i_documenti_sostituiti_tengono_i_permessi_i_nuovi_seguono_la_umask) {
    crea("giro.gpx", gpx_con_punti(3));
    ASSERT_TRUE(converti("giro.gpx"));
    // umask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t maschera = ::umask(0);
    ::umask(maschera);
    EXPECT_EQ(modo_di(cartella / "ORIGgiro.json"), 0666 & ~maschera);  // not the 0600 of a private file
    EXPECT_EQ(modo_di(cartella / "RDPgiro.json"), 0666 & ~maschera);

    // Two different modes show that each document keeps its own. 0444 also covers a read-only
    // document: renaming over it needs write permission on the folder, not on the file.
    fs::permissions(cartella / "ORIGgiro.json", static_cast<fs::perms>(0444));
    fs::permissions(cartella / "RDPgiro.json", static_cast<fs::perms>(0640));
    crea("giro.gpx", gpx_con_punti(5));
    ASSERT_TRUE(converti("giro.gpx"));
    // Replaced: the track of the second version, of five points.
    EXPECT_EQ(colonna(leggi_documento(cartella / "ORIGgiro.json"), "track", "lat"),
              (std::vector<std::string>{"46.1", "46.10001", "46.10002", "46.10003", "46.10004"}));
    EXPECT_EQ(modo_di(cartella / "ORIGgiro.json"), 0444u);
    EXPECT_EQ(modo_di(cartella / "RDPgiro.json"), 0640u);
}

TEST_F(scrittura, un_temporaneo_che_un_segnale_non_potrebbe_rimuovere_non_e_creato) {
    // Held by pointer, so that the objects stay where they are when the vector grows.
    std::vector<std::unique_ptr<file_atomico>> aperti;
    for (std::size_t i = 0; i < TEMPORANEI_REGISTRABILI; ++i)
        aperti.push_back(std::make_unique<file_atomico>(percorso("d" + std::to_string(i) + ".json")));
    // Constructing a file_atomico already creates its temporary file. The folder holds nothing
    // else in this test, so the count is exact.
    EXPECT_EQ(file_presenti().size(), TEMPORANEI_REGISTRABILI);
    try {
        const file_atomico troppi(percorso("troppi.json"));
        ADD_FAILURE() << "a temporary file beyond the registry";
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_write");
        EXPECT_EQ(e.campi.front().second, percorso("troppi.json"));
        EXPECT_EQ(e.campi.back().second, std::strerror(EMFILE));
    }
    EXPECT_EQ(file_presenti().size(), TEMPORANEI_REGISTRABILI);  // nothing left of the refused one
    // A file put in place frees its entry.
    concludi(*aperti.back());
    // The last one, d<N-1>.json with N = TEMPORANEI_REGISTRABILI, is in place and stays when its
    // object goes. The freed entry is what lets `altro` be constructed.
    aperti.pop_back();
    file_atomico altro(percorso("altro.json"));
    concludi(altro);
    // The other N - 1 were not concluded: destroying them removes their temporary files and leaves
    // no document, so two files remain.
    aperti.clear();
    EXPECT_EQ(file_presenti(),
              (std::vector<std::string>{"altro.json", "d" + std::to_string(TEMPORANEI_REGISTRABILI - 1) + ".json"}));
}
#endif

TEST_F(scrittura, i_temporanei_hanno_nomi_brevi_nella_cartella_dei_documenti) {
    crea("giro.gpx", gpx_con_punti(3));
    std::vector<std::string> temporanei;
    // Temporary names exist only during the write, so the folder is listed from inside it. The
    // same name may be collected more than once, which does no harm to the checks.
    osserva([&](momento_scrittura momento, const std::string&) {
        if (momento != momento_scrittura::primo_pezzo) return;
        for (const std::string& nome : file_presenti())
            if (nome.starts_with(".")) temporanei.push_back(nome);
    });
    ASSERT_TRUE(converti("giro.gpx"));
    // Without a name collected, the loop below would pass without checking anything.
    ASSERT_FALSE(temporanei.empty());
    for (const std::string& nome : temporanei) {
        // The prefix .gpxnotes- takes 10 characters and leaves 6 to tell the files apart; the
        // length does not depend on the document's name.
        EXPECT_EQ(nome.size(), 16u) << nome;
        EXPECT_TRUE(nome.starts_with(".gpxnotes-")) << nome;
    }
    EXPECT_EQ(file_presenti(), DOCUMENTI_E_GPX);
}

TEST_F(scrittura, un_gpx_dal_nome_lungo_quanto_i_documenti_permettono_si_converte) {
    // ORIG<name>.json takes the whole 255 bytes a name may have.
    const std::string nome(246, 'a');
    crea(nome + ".gpx", gpx_con_punti(3));
    const auto r = converti(nome + ".gpx");
    ASSERT_TRUE(r);
    // Entry 0 is ORIG, the longest name; RDP, entry 1, has 254 bytes.
    EXPECT_EQ(fs::path(r->file.at(0)).filename().string().size(), 255u);
    EXPECT_TRUE(fs::exists(r->file.at(0)));
    EXPECT_TRUE(fs::exists(r->file.at(1)));
    // The input and the two documents, nothing more.
    EXPECT_EQ(file_presenti().size(), 3u);
}

}  // namespace
