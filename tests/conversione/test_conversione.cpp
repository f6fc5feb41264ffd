// The conversion run end to end: waypoint sources, stops, trace, documents and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <future>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#include "base/numeri.h"
#include "conversione/conversione.h"
#include "conversione/osservatore_prova.h"
#include "testi/messaggi.h"
#include "aiuti.h"
#include "lettura_json.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// Each test converts in a folder of its own, with the messages in English unless it says
// otherwise.
class conversione : public ::testing::Test {
protected:
    // The language is a setting shared across the tests, so it is set again before each one. A
    // test that switches it, as the stops do for their Italian case, need not put it back.
    void SetUp() override { LANG = "en"; }
    // A name that already exists is overwritten, which the tests of a second run depend on. The
    // name may contain a folder, but the tests using one create that folder first.
    void crea(const std::string& nome, const std::string& contenuto) { scrivi_file(cartella / nome, contenuto); }
    std::string percorso(const std::string& nome) const { return (cartella / nome).string(); }
    // Converts a file of the test's folder and leaves in `traccia` and `avvisi` only what this
    // call produced. An empty result means the run stopped with a warning; an errore_conversione
    // goes through to the caller. A test that still needs the previous trace must copy it before
    // calling again.
    std::optional<documenti_scritti> converti(const std::string& nome, const opzioni_conversione& opzioni = {}) {
        traccia.str("");
        avvisi.clear();
        osservatore_prova o;
        o.su_avviso = [&](const avviso& a) {
            EXPECT_EQ(a.file, percorso(nome));
            // Title and text are joined as "title|text", in the language set at the moment the
            // warning comes. LANG must therefore be set before the conversion, not before the
            // comparison.
            avvisi.push_back(t(a.chiave_titolo) + "|" + t(a.chiave_testo));
        };
        return converti_file(percorso(nome), traccia, opzioni, o);
    }
    // The order of a directory iterator is unspecified, hence the sort. It goes by bytes, capitals
    // first: ORIGgiro.json, RDPgiro.json, giro.gpx. Expected lists must be written in that order.
    // Any entry is listed, so a temporary left behind by a run makes the comparison fail.
    std::vector<std::string> file_presenti() const {
        std::vector<std::string> nomi;
        for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }
    // Must stay above `cartella`: members are initialised in the order of declaration, and the
    // path is taken from this one.
    const cartella_temporanea temporanea{"gpxnotes-conv"};
    const fs::path cartella = temporanea.percorso();
    // Kept between calls so that a test can read it after the run. Emptying its text does not
    // reset its locale, which the locale test changes.
    std::ostringstream traccia;
    std::vector<std::string> avvisi;
};

// Three points with neither waypoints nor comments, so a run has to look for a .wpt file. Their
// indices 0, 1 and 2 are the `idx` values expected of waypoints at 46.2, 46.21 and 46.22.
const char* const SOLO_TRACCIA = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg><trkpt lat="46.2" lon="7.5"/><trkpt lat="46.21" lon="7.51"/><trkpt lat="46.22" lon="7.52"/></trkseg></trk>
</gpx>)";

// A run that finds no waypoints to use stops before writing: a warning, the trace up to the
// stop, and nothing new in the folder. Each case what it puts beside the track.
struct caso_fermata {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores only.
    const char* nome;
    const char* lingua;
    // Called once giro.gpx is in the folder. It is a plain function pointer, so the cases' lambdas
    // cannot capture; the folder comes as the argument.
    void (*prepara)(const fs::path& cartella);
    const char* titolo;                 // the warning's, in the case's language
    const char* chiave_testo;           // and its text's message key
    std::string fermata;                // the trace's last line, with "{cartella}" for the folder
    // In the sorted order that file_presenti gives.
    std::vector<std::string> presenti;  // the folder's files afterwards
};

// GoogleTest finds this by the type of its argument when it prints a parameter. Without it a
// failure would show the bytes of the struct.
void PrintTo(const caso_fermata& caso, std::ostream* os) { *os << caso.nome; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class fermate : public conversione, public ::testing::WithParamInterface<caso_fermata> {};

// Converts the bare track next to whatever the case prepared, then checks the empty result, the
// single warning, the whole trace and the folder's contents. The conversion runs on another thread
// so that one stuck on a FIFO can be noticed and released.
TEST_P(fermate, la_corsa_si_ferma_con_un_avviso_e_non_scrive_nulla) {
    const caso_fermata& caso = GetParam();
    LANG = caso.lingua;
    crea("giro.gpx", SOLO_TRACCIA);
    caso.prepara(cartella);
    // An ASSERT inside `prepara` returns only from that function. Without this check the test
    // would go on with a folder only half prepared.
    if (HasFatalFailure()) return;
    // A FIFO must not hold the run: past the limit the test fails and lets it go on.
    auto esito = std::async(std::launch::async, [&] { return converti("giro.gpx"); });
    // The future comes from std::async, whose destructor waits for the thread. Failing and
    // returning here would therefore hang as well; the run has to be released first.
    if (esito.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the run waited on the .wpt file";
#ifndef _WIN32
        // A reader blocked in opening a FIFO goes on once a writer opens it, and meets the end of
        // the file when that writer closes. O_NONBLOCK keeps this thread from blocking in its
        // turn: with no reader waiting the open fails at once and `fd` is negative.
        const int fd = ::open((cartella / "giro.wpt").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
#endif
    }
    // Waits for the thread to end, so `avvisi` and `traccia`, filled over there, can be read from
    // here on. An exception thrown by the run comes out at this point.
    EXPECT_EQ(esito.get(), std::nullopt);
    // The title is written out in the case's language, while the text is looked up by key under
    // the same LANG. Comparing whole vectors also fails on a second warning.
    EXPECT_EQ(avvisi, std::vector<std::string>{std::string(caso.titolo) + "|" + t(caso.chiave_testo)});
    // The case is shared and const, so the placeholder is filled in on a copy. The folder's path
    // is known only while the test runs.
    std::string fermata = caso.fermata;
    if (const std::size_t p = fermata.find("{cartella}"); p != std::string::npos)
        fermata.replace(p, std::string_view("{cartella}").size(), cartella.string());
    // Compared whole, so any line traced after the stop fails the test.
    EXPECT_EQ(traccia.str(), "TIPO INPUT: solo_traccia\nWPT letti: 0\nCMT letti: 0\n" + fermata + "\n");
    EXPECT_EQ(file_presenti(), caso.presenti);
}

// Italian also in the cases run in English: the trace's lines do not follow LANG, the warnings do.
const char* const NESSUN_WPT = "Conversione interrotta: nessun file .wpt trovato nella stessa cartella.";

const caso_fermata CASI_FERMATA[] = {
    caso_fermata{"senza_file_wpt", "en", [](const fs::path&) {}, "Waypoints not found", "wpt_not_found_msg",
                 NESSUN_WPT, {"giro.gpx"}},
#ifndef _WIN32
    // Neither a FIFO nor a device named like a .wpt file is one.
    caso_fermata{"fifo_o_dispositivo_col_nome_di_un_file_wpt", "en",
                 [](const fs::path& cartella) {
                     // ASSERT macros need a function returning void, which `prepara` is. The test
                     // body looks for a failure here right after the call.
                     ASSERT_EQ(::mkfifo((cartella / "giro.wpt").c_str(), 0600), 0);
                     // A link to an endless source of zero bytes: a run that took it for a .wpt
                     // file and read it to the end would not finish. The link is listed in the
                     // folder under its own name, as the expected files show.
                     fs::create_symlink("/dev/zero", cartella / "zero.wpt");
                 },
                 "Waypoints not found", "wpt_not_found_msg", NESSUN_WPT, {"giro.gpx", "giro.wpt", "zero.wpt"}},
#endif
    caso_fermata{"file_wpt_senza_waypoint_validi", "it",
                 [](const fs::path& cartella) { scrivi_file(cartella / "giro.wpt", "G WGS 84\nW senza A coordinate\n"); },
                 "Waypoint non validi", "wpt_invalid_msg",
                 "Conversione interrotta: il file .wpt non contiene waypoint validi: {cartella}/giro.wpt",
                 {"giro.gpx", "giro.wpt"}},
};

// The generator turns the case's name into the test's suffix, so a failure reads as the case and
// not as an index.
INSTANTIATE_TEST_SUITE_P(casi, fermate, ::testing::ValuesIn(CASI_FERMATA),
                         [](const auto& info) { return std::string(info.param.nome); });

// Follows two waypoints from a .wpt file to the documents. The trace lists them in the file's
// order, b then a, each with the index of its track point, while the notes come in track order.
TEST_F(conversione, i_waypoint_del_file_wpt_sono_usati) {
    crea("giro.gpx", SOLO_TRACCIA);
    // The file's base name differs from the track's, and it is still found. The waypoint listed
    // first lies on the last track point, so the file's order and the track's order can be told
    // apart: b gets idx 2, a gets idx 0.
    crea("punti.wpt", "W b A 46.22N 7.52E x\nW a A 46.2N 7.5E x\n");
    const auto r = converti("giro.gpx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file.at(0), percorso("ORIGgiro.json"));
    EXPECT_EQ(r->file.at(1), percorso("RDPgiro.json"));
    EXPECT_TRUE(avvisi.empty());
    EXPECT_EQ(traccia.str(), "TIPO INPUT: solo_traccia\nWPT letti: 0\nCMT letti: 0\n"
                             "File WPT trovato: " + percorso("punti.wpt") + "\nWaypoint letti da WPT: 2\n"
                             "\n--- DEBUG WPT ---\n"
                             "WPT 1: name=b lat=46.22 lon=7.52 idx=2\n"
                             "WPT 2: name=a lat=46.2 lon=7.5 idx=0\n"
                             "--- FINE DEBUG ---\n\n"
                             "JSON creato: " + percorso("ORIGgiro.json") + "\n"
                             "JSON creato: " + percorso("RDPgiro.json") + "\n");
    // Notes in track order, numbered by their place in that order.
    const valore_json orig = leggi_documento(r->file.at(0));
    // Numbers are compared as the text in the document, so 46.20 in place of 46.2 would fail.
    EXPECT_EQ(colonna(orig, "notes", "lat"), (std::vector<std::string>{"46.2", "46.22"}));
    EXPECT_EQ(colonna(orig, "notes", "num"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(colonna(orig, "notes", "idx"), (std::vector<std::string>{"0", "2"}));
}

// The file holds one waypoint and two comments that could both serve as notes. Both kinds are
// counted in the trace, but only the waypoint becomes a note.
TEST_F(conversione, i_waypoint_wpt_vincono_sui_commenti) {
    crea("a.b.gpx", R"(<gpx><wpt lat="46.21" lon="7.51"><name>WPT9</name></wpt>
        <trkpt lat="46.2" lon="7.5"><cmt>wpt1</cmt></trkpt><trkpt lat="46.21" lon="7.51"><cmt>wpt2</cmt></trkpt></gpx>)");
    const auto r = converti("a.b.gpx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file.at(0), percorso("ORIGa.b.json"));
    // The debug block has to follow the counts directly, so a line saying that a .wpt file was
    // found would break this prefix.
    EXPECT_TRUE(traccia.str().starts_with("TIPO INPUT: congiunto_wpt_trk\nWPT letti: 1\nCMT letti: 2\n\n--- DEBUG"));
    const valore_json orig = leggi_documento(r->file.at(0));
    // Only the last extension is dropped: a.b.gpx gives the title a.b, and the documents keep the
    // inner dot too.
    EXPECT_EQ(stringa_in(orig, "meta/titolo"), "a.b");
    EXPECT_EQ(numero_in(orig, "meta/note_count"), "1");
    // The number comes from the name WPT9. A note numbered by its place would have 1 here.
    EXPECT_EQ(colonna(orig, "notes", "num"), std::vector<std::string>{"9"});
}

// Runs one file twice, with the default distance limit and with a tighter one. The waypoints
// measured and their distances do not depend on the limit; only which of them count as far does.
TEST_F(conversione, il_risultato_dice_lunghezze_conteggi_e_distanze_dei_waypoint) {
    // Three points 0.01 degrees of latitude apart (about 1.1 km); a waypoint 0.001 degrees east
    // of the last point and one on the first point, listed out of track order.
    crea("giro.gpx", R"(<gpx><wpt lat="46.02" lon="7.501"><name>lontano</name></wpt>
        <wpt lat="46.0" lon="7.5"><name>sopra</name></wpt>
        <trkpt lat="46.0" lon="7.5"/><trkpt lat="46.01" lon="7.5"/><trkpt lat="46.02" lon="7.5"/></gpx>)");
    const auto r = converti("giro.gpx");
    ASSERT_TRUE(r);
    // Two steps of 0.01 degrees of latitude, about 1.11 km each, give 2.22 km. The numbers are
    // compared as text, in the form testo_numero gives them.
    EXPECT_EQ(testo_numero(r->record->km_orig), "2.22");
    EXPECT_EQ(testo_numero(r->record->rdp.km), "2.22");
    EXPECT_EQ(r->record->notes_orig.size(), 2u);
    EXPECT_EQ(numero_punti(r->record->dati.track), 3u);
    EXPECT_EQ(r->record->rdp.quanti, 3u);
    EXPECT_EQ(waypoint_misurati(*r->record), 2u);
    EXPECT_EQ(r->quanti_lontani, 0u);  // within 200 m
    EXPECT_FALSE(r->piu_lontano);
    // With a limit of 50 m the second note is far: 0.001 degrees of longitude at 46 degrees north.
    opzioni_conversione vicino;
    // Between the two distances involved: 0 m for the waypoint on the first point and about 77 m
    // for the other. Exactly one note has to come out as far.
    vicino.distanza_massima_m = 50.0;
    const auto s = converti("giro.gpx", vicino);
    ASSERT_TRUE(s);
    EXPECT_EQ(waypoint_misurati(*s->record), 2u);
    std::vector<waypoint_lontano> lontani;
    elenca_lontani(*s->record, [&](const waypoint_lontano& w) { lontani.push_back(w); });
    ASSERT_EQ(lontani.size(), 1u);
    EXPECT_EQ(s->quanti_lontani, 1u);
    // Listed first in the GPX but numbered 2, because it is nearest to the last track point.
    EXPECT_EQ(lontani[0].numero, 2u);  // the notes' order: along the track
    EXPECT_EQ(nome_lontano(*s->record, lontani[0]), "lontano");
    // One thousandth of a degree is about 111.2 m along a meridian; times the cosine of 46.02
    // degrees, about 0.694, that makes 77.2 m.
    EXPECT_NEAR(lontani[0].metri, 77.2, 0.1);
    ASSERT_TRUE(s->piu_lontano);
    EXPECT_EQ(s->piu_lontano->numero, 2u);
    // Exact equality on purpose: the farthest waypoint kept in the result must carry the very
    // distance that the list reports.
    EXPECT_EQ(s->piu_lontano->metri, lontani[0].metri);
    // The second run has written to this same path, so the document read is its own. The limit
    // does not touch the length, so the value still agrees with the first run's.
    EXPECT_EQ(stringa_in(leggi_documento(r->file.at(0)), "meta/km_totali"), "2.22");
}

// With no track points there is nothing to measure against. The notes still get idx 0, the length
// is 0.0, and the track key stays in both documents with an empty list.
TEST_F(conversione, waypoint_senza_traccia_danno_tracce_vuote) {
    crea("w.gpx", R"(<gpx><wpt lat="1" lon="2"/><wpt lat="3" lon="4"/></gpx>)");
    const auto r = converti("w.gpx");
    ASSERT_TRUE(r);
    EXPECT_EQ(waypoint_misurati(*r->record), 0u);  // no track, nothing to be far from
    EXPECT_EQ(r->quanti_lontani, 0u);
    EXPECT_EQ(r->record->rdp.quanti, 0u);
    for (const std::string& p : {r->file.at(0), r->file.at(1)}) {
        SCOPED_TRACE(p);
        const valore_json doc = leggi_documento(p);
        // The vector also fixes the order of the keys, not only their presence.
        EXPECT_EQ(doc.chiavi, (std::vector<std::string>{"meta", "notes", "track"}));
        EXPECT_EQ(stringa_in(doc, "meta/km_totali"), "0.0");
        EXPECT_EQ(colonna(doc, "notes", "idx"), (std::vector<std::string>{"0", "0"}));
        EXPECT_TRUE(elementi_in(doc, "track").empty());
    }
}

// A good run comes first, so that there are old documents to lose. The second input is the same
// text without its closing tag.
TEST_F(conversione, un_input_guasto_non_scrive_nulla_e_lascia_i_vecchi_documenti) {
    crea("giro.gpx", "<gpx><trkpt lat=\"1\" lon=\"2\"><cmt>wpt1</cmt></trkpt></gpx>");
    ASSERT_TRUE(converti("giro.gpx"));
    const std::string prima = leggi(cartella / "ORIGgiro.json");
    crea("giro.gpx", "<gpx><trkpt lat=\"1\" lon=\"2\"><cmt>wpt1</cmt></trkpt>");
    try {
        converti("giro.gpx");
        // Reached only when the conversion did not throw; without it the test would pass with no
        // error at all.
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        EXPECT_EQ(e.chiave, "err_xml");
        EXPECT_NE(testo_errore(e, "en").find(percorso("giro.gpx")), std::string::npos);
        EXPECT_NE(testo_errore(e, "es").find("línea 1"), std::string::npos) << testo_errore(e, "es");
    }
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), prima);
    // No temporary of the failed run may be left beside the two old documents.
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"ORIGgiro.json", "RDPgiro.json", "giro.gpx"}));
}

// Puts control characters in the file names and in a waypoint's name. The trace must show them as
// visible escapes, while the files keep their real names on disk.
TEST_F(conversione, i_caratteri_di_controllo_dei_nomi_vanno_in_escape_nella_traccia_e_nei_json) {
    crea("gi\x1bro.gpx", "<gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>");
    // Three kinds of control character: ESC, DEL and U+009B. The last takes two bytes in UTF-8, C2
    // 9B, but the trace shows it as the single code \x9b. In these literals the character after a
    // hex escape must not be a hex digit, or it would be read as part of it.
    crea("gi\x1bro.wpt", "W a\x1b[31mb\x7f\xC2\x9B A 1N 2E\n");
    const auto r = converti("gi\x1bro.gpx");
    ASSERT_TRUE(r);
    const std::string trace = traccia.str();
    EXPECT_EQ(trace.find('\x1b'), std::string::npos) << trace;
    EXPECT_NE(trace.find("File WPT trovato: " + percorso("gi\\x1bro.wpt") + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("WPT 1: name=a\\x1b[31mb\\x7f\\x9b lat=1.0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("JSON creato: " + percorso("ORIGgi\\x1bro.json") + "\n"), std::string::npos) << trace;
    // The documents keep the names as they are, in JSON escapes, under their real file names.
    // The reader gives an escape back as '?': the title from the tree, its escape from the text.
    EXPECT_EQ(r->file.at(0), percorso("ORIGgi\x1bro.json"));
    EXPECT_EQ(stringa_in(leggi_documento(r->file.at(0)), "meta/titolo"), "gi?ro");
    // The text of the file is searched because the tree cannot tell one escaped character from
    // another.
    EXPECT_NE(leggi(r->file.at(0)).find("\"titolo\": \"gi\\u001bro\""), std::string::npos);
}

// The trailing x spoils a number of ten million digits, which would otherwise end up whole in the
// error.
TEST_F(conversione, un_valore_guasto_lungo_e_citato_breve_nel_messaggio) {
    crea("giro.gpx", "<gpx><trkpt lat=\"" + std::string(10'000'000, '9') + "x\" lon=\"2\"/></gpx>");
    try {
        converti("giro.gpx");
        ADD_FAILURE();
    } catch (const errore_conversione& e) {
        const std::string messaggio = testo_errore(e, "en");
        EXPECT_LT(messaggio.size(), 400u);
        // The opening quote, exactly 100 digits, then an ellipsis (U+2026) in place of the rest.
        // One digit more or less would not match.
        EXPECT_NE(messaggio.find("\"" + std::string(100, '9') + "\xE2\x80\xA6\"."), std::string::npos) << messaggio;
        // what() is checked separately because its text is not the one testo_errore builds.
        EXPECT_LT(std::string(e.what()).size(), 400u);
    }
}

// An output that only this test knows: a text file with the number of notes. It needs
// nothing but itself and its place in the list of writers.
inline constexpr forma_uscita USCITA_CONTEGGIO{"CONTEGGIO", ".txt", "Conteggio creato: "};
// Registered while the program's globals are initialised, before any test runs. The value exists
// only to make the call, hence maybe_unused. The registration is what lets e_nome_di_uscita
// recognise the prefix and extension further down.
[[maybe_unused]] const bool conteggio_registrato = registra_forma_uscita(USCITA_CONTEGGIO);

class scrittore_conteggio final : public scrittore {
public:
    // The span points at the constant itself, which lives as long as the program, so it stays
    // valid after the call.
    std::span<const forma_uscita> forme() const override { return {&USCITA_CONTEGGIO, 1}; }
    std::string_view tappa() const override { return "conteggio"; }
    void scrivi(const corsa& c, scrittura& s) const override {
        // The namespace is needed: inside the class, the member scrivi hides the free function of
        // the same name. The output is added first and the text goes to the file that this gives
        // back.
        gpxnotes::scrivi(s.uscite.aggiungi(percorso_uscita(c, USCITA_CONTEGGIO)),
                         std::to_string(c.notes_orig.size()) + "\n");
    }
};

TEST_F(conversione, un_uscita_nuova_e_solo_il_suo_scrittore) {
    crea("giro.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"/><wpt lat=\"1.1\" lon=\"2\"/>"
                     "<trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1.1\" lon=\"2\"/></gpx>");
    opzioni_conversione opzioni;
    // Appended to the default writers, so the outputs come as ORIG, RDP, then this one.
    opzioni.scrittori.push_back(std::make_shared<scrittore_conteggio>());
    const auto r = converti("giro.gpx", opzioni);
    ASSERT_TRUE(r);
    EXPECT_EQ(leggi(cartella / "CONTEGGIOgiro.txt"), "2\n");
    EXPECT_EQ(r->file, (std::vector<std::string>{percorso("ORIGgiro.json"), percorso("RDPgiro.json"),
                                                 percorso("CONTEGGIOgiro.txt")}));
    EXPECT_TRUE(traccia.str().ends_with("Conteggio creato: " + percorso("CONTEGGIOgiro.txt") + "\n")) << traccia.str();
    EXPECT_EQ(percorsi_scrittori(opzioni.scrittori, percorso("giro.gpx"), "").back(), percorso("CONTEGGIOgiro.txt"));
    // Two documents and the count: one temporary for each output file.
    EXPECT_EQ(temporanei_di(opzioni.scrittori), 3u);
    // A run that dies among its renames is finished by the next: its names are outputs' names.
    EXPECT_TRUE(e_nome_di_uscita("CONTEGGIOgiro.txt"));
    // Prefix and extension alone are not enough, a base name must stand between them; and giro.txt
    // below has the extension without the prefix.
    EXPECT_FALSE(e_nome_di_uscita("CONTEGGIO.txt"));
    EXPECT_FALSE(e_nome_di_uscita("giro.txt"));
}

// A writer that works beside the others (as the roadbook does), and a writer that works in
// turn, which meet: the one beside waits, telling its progress, until the other has begun,
// and ends after it. How either fails is set per test.
inline constexpr forma_uscita USCITA_ACCANTO{"ACCANTO", ".txt", "Accanto creato: "};
[[maybe_unused]] const bool accanto_registrato = registra_forma_uscita(USCITA_ACCANTO);

// What the two writers share across their threads, hence the atomics and the future. Each run
// needs a new one, because a promise can be fulfilled only once.
struct incontro {
    std::promise<void> iniziato;                  // the writer in turn has begun
    // Declared after the promise it is taken from, since the initialisers run in that order.
    std::shared_future<void> visto = iniziato.get_future().share();
    std::atomic<bool> finito_in_turno{false};  // the writer in turn has ended
    std::atomic<bool> accanto_dopo{false};     // the one beside ended after it
    // Counted by the writer beside and watched by the one in turn, which goes on after three
    // steps.
    std::atomic<int> passi_accanto{0};
};

class scrittore_accanto final : public scrittore {
public:
    // Holds a reference, so the incontro must outlive the options that own the writer. The tests
    // declare it before them.
    scrittore_accanto(incontro& i, bool fallisce) : i_(i), fallisce_(fallisce) {}
    std::span<const forma_uscita> forme() const override { return {&USCITA_ACCANTO, 1}; }
    std::string_view tappa() const override { return "accanto"; }
    bool a_parte() const override { return true; }
    void scrivi(const corsa& c, scrittura& s) const override {
        // Added before waiting, so the output is already among the run's files when the other
        // writer fails or this one is stopped. The tests then check that nothing of it remains.
        file_atomico& f = s.uscite.aggiungi(percorso_uscita(c, USCITA_ACCANTO));
        // If the other writer has not begun within two seconds, this one gives up without writing.
        // `accanto_dopo` then stays false, and the test that needs it fails instead of hanging.
        if (i_.visto.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return;
        // Until the writer in turn is done, or a stop comes through the progress.
        for (int k = 0; k < 20000 && !i_.finito_in_turno; ++k) {
            ++i_.passi_accanto;
            // A stop leaves the writer from this call, skipping the flag, the error and the
            // writing below. The share told stays the same, which a progress that must not go back
            // allows.
            s.avanzamento(0.5);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Takes the other's flag as it is, rather than true, because the loop also ends after
        // 20000 sleeps of 100 microseconds, at least two seconds, with the other still at work.
        i_.accanto_dopo = i_.finito_in_turno.load();
        // The last field says which writer failed, so the test can tell whose error the run passed
        // on.
        if (fallisce_) throw errore_conversione("err_write", {{"file", percorso_uscita(c, USCITA_ACCANTO)}, {"dettaglio", "accanto"}});
        gpxnotes::scrivi(f, "accanto\n");
    }

private:
    incontro& i_;
    bool fallisce_;
};

class scrittore_in_turno final : public scrittore {
public:
    scrittore_in_turno(incontro& i, bool fallisce) : i_(i), fallisce_(fallisce) {}
    std::span<const forma_uscita> forme() const override { return {&USCITA_CONTEGGIO, 1}; }
    std::string_view tappa() const override { return "conteggio"; }
    void scrivi(const corsa& c, scrittura& s) const override {
        file_atomico& f = s.uscite.aggiungi(percorso_uscita(c, USCITA_CONTEGGIO));
        // Said only after the output is added. This releases the writer beside from its wait.
        i_.iniziato.set_value();
        // Long enough for the one beside to be at work meanwhile (when it is beside at all).
        for (int k = 0; k < 20000 && i_.passi_accanto < 3; ++k) std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Thrown before the flag below is set, so the writer beside cannot take this one for
        // finished; it ends by being stopped or by running out of steps.
        if (fallisce_) throw errore_conversione("err_write", {{"file", percorso_uscita(c, USCITA_CONTEGGIO)}, {"dettaglio", "in turno"}});
        gpxnotes::scrivi(f, "in turno\n");
        // Set after the text is written: this is what makes the other writer's end come after this
        // one's work.
        i_.finito_in_turno = true;
    }

private:
    incontro& i_;
    bool fallisce_;
};

// The writer beside is at work while the other writes, and ends after it; its file still
// comes in the writers' order among the outputs, in the trace and in the result, and the
// progress only goes forward.
TEST_F(conversione, lo_scrittore_a_parte_scrive_accanto_agli_altri) {
    // Uses converti_file directly, because the fixture's converti installs an observer that does
    // not record progress.
    crea("giro.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1.1\" lon=\"2\"/></gpx>");
    incontro i;
    opzioni_conversione opzioni;
    opzioni.scrittori.push_back(std::make_shared<scrittore_accanto>(i, false));
    opzioni.scrittori.push_back(std::make_shared<scrittore_in_turno>(i, false));
    std::vector<double> quote;
    std::mutex guardia;
    osservatore_prova o;
    o.su_avanzamento = [&](double q) {
        // Two writers may tell their progress from different threads. The lock protects the vector
        // and records the shares in the order the calls come in.
        const std::lock_guard<std::mutex> l(guardia);
        quote.push_back(q);
    };
    const auto r = converti_file(percorso("giro.gpx"), traccia, opzioni, o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(i.accanto_dopo);
    // ACCANTO comes before CONTEGGIO although it ended later: the order is that of the list of
    // writers, not that of finishing.
    EXPECT_EQ(r->file, (std::vector<std::string>{percorso("ORIGgiro.json"), percorso("RDPgiro.json"),
                                                 percorso("ACCANTOgiro.txt"), percorso("CONTEGGIOgiro.txt")}));
    EXPECT_NE(traccia.str().find("Accanto creato: " + percorso("ACCANTOgiro.txt") + "\nConteggio creato: "),
              std::string::npos)
        << traccia.str();
    EXPECT_EQ(leggi(cartella / "ACCANTOgiro.txt"), "accanto\n");
    // Equal neighbours pass, so a repeated share is allowed and only a step back fails.
    EXPECT_TRUE(std::is_sorted(quote.begin(), quote.end())) << ::testing::PrintToString(quote);
}

// Either writer failing fails the run with its error, and nothing is put in place: the one
// beside is stopped, through its progress, when the other fails first.
TEST_F(conversione, uno_scrittore_che_fallisce_accanto_o_in_turno_non_lascia_nulla) {
    for (const bool accanto_fallisce : {true, false}) {
        SCOPED_TRACE(accanto_fallisce ? "beside" : "in turn");
        crea("giro.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"1.1\" lon=\"2\"/></gpx>");
        // New on each pass: the promise of the first is already fulfilled, and its flags may be
        // set.
        incontro i;
        opzioni_conversione opzioni;
        opzioni.scrittori.push_back(std::make_shared<scrittore_accanto>(i, accanto_fallisce));
        opzioni.scrittori.push_back(std::make_shared<scrittore_in_turno>(i, !accanto_fallisce));
        try {
            converti("giro.gpx", opzioni);
            ADD_FAILURE() << "the run did not fail";
        } catch (const errore_conversione& e) {
            EXPECT_EQ(e.chiave, "err_write");
            // Relies on `dettaglio` being the last field of both writers' errors.
            EXPECT_EQ(e.campi.back().second, accanto_fallisce ? "accanto" : "in turno");
        }
        EXPECT_EQ(file_presenti(), std::vector<std::string>{"giro.gpx"});
        if (!accanto_fallisce) {
            // Checked only on the pass where the writer in turn fails. On the other pass the
            // writer beside fails after that one has ended, so the flag may well be true.
            EXPECT_FALSE(i.accanto_dopo);
        }
    }
}

// Both documents are checked, since one replaced and one left from the first run would be a
// mismatched pair. Latitude 1 becomes 1.5 in the notes and in the track alike.
TEST_F(conversione, la_seconda_corsa_sostituisce_entrambi_i_documenti) {
    crea("giro.gpx", "<gpx><trkpt lat=\"1\" lon=\"2\"><cmt>wpt1</cmt></trkpt></gpx>");
    ASSERT_TRUE(converti("giro.gpx"));
    crea("giro.gpx", "<gpx><trkpt lat=\"1.5\" lon=\"2\"><cmt>wpt1</cmt></trkpt></gpx>");
    ASSERT_TRUE(converti("giro.gpx"));
    for (const char* nome : {"ORIGgiro.json", "RDPgiro.json"}) {
        const valore_json doc = leggi_documento(cartella / nome);
        EXPECT_EQ(colonna(doc, "notes", "lat"), std::vector<std::string>{"1.5"}) << nome;
        EXPECT_EQ(colonna(doc, "track", "lat"), std::vector<std::string>{"1.5"}) << nome;
    }
}

TEST_F(conversione, titolo_e_testi_non_ascii_vanno_in_escape) {
    // The time is a word and not a date on purpose: it has to reach the document as text, with its
    // accented letter.
    crea("Caff\xC3\xA8.gpx", "<gpx><trkpt lat=\"1\" lon=\"2\"><time>l\xC3\xBCnedi</time><cmt>wpt1</cmt></trkpt></gpx>");
    const auto r = converti("Caff\xC3\xA8.gpx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file.at(0), percorso("ORIGCaff\xC3\xA8.json"));
    // The texts from the tree (an escape read back as '?'), their escapes from the text.
    const std::string doc = leggi(r->file.at(0));
    const valore_json letto = leggi_json(doc);
    EXPECT_EQ(stringa_in(letto, "meta/titolo"), "Caff?");
    EXPECT_EQ(stringa_in(letto, "track/0/time"), "l?nedi");
    EXPECT_NE(doc.find("\"titolo\": \"Caff\\u00e8\""), std::string::npos);
    EXPECT_NE(doc.find("\"time\": \"l\\u00fcnedi\""), std::string::npos);
}

#if __has_include(<iconv.h>)

// `utf8` in the encoding `tabella`, through the system's tables.
std::string ricodifica(const std::string& utf8, const char* tabella) {
    // The target comes first, the source second. A table that the system lacks throws below and
    // fails the test rather than passing over the case.
    const iconv_t cd = iconv_open(tabella, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no table ") + tabella);
    // A single call has to do the whole text, so the buffer must be large enough from the start:
    // in UTF-16 one ASCII byte becomes two.
    std::string uscita(utf8.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const input but does not change the characters.
    char* in = const_cast<char*>(utf8.data());
    char* out = uscita.data();
    std::size_t in_resto = utf8.size(), out_resto = uscita.size();
    const std::size_t r = iconv(cd, &in, &in_resto, &out, &out_resto);
    // Closed before the result is looked at, so the descriptor is not leaked when the next line
    // throws.
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("cannot encode in ") + tabella);
    // iconv lowers `out_resto` by what it writes, so the size less the rest is the number of bytes
    // produced.
    uscita.resize(uscita.size() - out_resto);
    return uscita;
}

TEST_F(conversione, le_codifiche_dichiarate_convertono_come_il_gemello_utf8) {
    // The same file in UTF-8 and declared in another encoding, or in another spelling of a
    // name: both give the same documents and the same trace. Each text in its script,
    // with characters from the parts of each table that are read differently: half-width
    // katakana, vendor extensions, JIS X 0212 after 0x8F, Unified Hangul Code.
    const std::string modello = R"(<?xml version="1.0" encoding="@C"?>
<gpx version="1.1" creator="@T" xmlns="http://www.topografix.com/GPX/1/1">
<metadata><name>@T</name></metadata>
<wpt lat="46.21" lon="7.51"><name>2 @T</name><desc>@T</desc></wpt>
<wpt lat="46.2" lon="7.5"><name>@T 1</name></wpt>
<trk><name>@T</name><trkseg>
<trkpt lat="46.2" lon="7.5"><time>@T 10:00</time><cmt>@T</cmt></trkpt>
<trkpt lat="46.205" lon="7.505"><time>2024-05-01T10:01:00Z</time><cmt> @T </cmt></trkpt>
<trkpt lat="46.21" lon="7.51"><cmt>@T &#x6771;&#x1F6A9;</cmt></trkpt>
</trkseg></trk>
</gpx>
)";
    // The samples are spelled as UTF-8 bytes, so they do not depend on the encoding the compiler
    // assumes. The two Japanese ones end in different characters, the full-width tilde here and
    // the wave dash below, because CP932 and EUC-JP map that sign to different code points.
    const std::string giapponese_932 = "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\xA7\x85 \xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84 "
                                       "\xE2\x91\xA0 \xE9\xAB\x99 \\ \xEF\xBD\x9E";  // 東京駅 ﾃｽﾄ ① 髙 \ ～
    const std::string giapponese_euc = "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\xA7\x85 \xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84 "
                                       "\xE4\xB8\x82 \xE3\x80\x9C";  // 東京駅 ﾃｽﾄ 丂 〜
    // The traditional 國 is in GBK but not in GB 2312. Since the labels naming GB2312 are tried
    // with this text too, they have to be read with the larger table.
    const std::string cinese_gbk = "\xE5\x8C\x97\xE4\xBA\xAC \xE8\xB7\xAF\xE7\xBA\xBF \xE5\x9C\x8B \xE2\x82\xAC";  // 北京 路线 國 €
    const std::string cinese_big5 = "\xE8\x87\xBA\xE5\x8C\x97 \xE8\xB7\xAF\xE7\xB7\x9A \xEF\xBC\xA1\xEF\xBC\xA2";  // 臺北 路線 ＡＢ
    const std::string cinese_hkscs = "\xE8\x87\xBA\xE5\x8C\x97 \xE4\x8F\xB0";                                   // 臺北 䏰
    const std::string coreano = "\xEC\x84\x9C\xEC\x9A\xB8 \xEA\xB2\xBD\xEB\xA1\x9C \xEB\x98\xA0 \xE6\xBC\xA2\xE5\xAD\x97";  // 서울 경로 똠 漢字
    // The flag lies beyond U+FFFF, so in UTF-16 it takes a surrogate pair.
    const std::string unicode = "\xF0\x9F\x9A\xA9 \xE1\xBA\xA2nh \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xE6\x9D\xB1";  // 🚩 Ảnh ΟΔΟΣ 東
    const std::string latino = "Caff\xC3\xA8 perch\xC3\xA9 \xC3\x9C \xC3\xBF";
    // The euro sign and the curly quotes sit between 0x80 and 0x9F, where windows-1252 differs
    // from ISO-8859-1.
    const std::string cp1252 = "\xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D Caff\xC3\xA8";
    // The a and its accent must stay two characters: joining them into one would no longer match
    // the UTF-8 twin.
    const std::string vietnamita = "\xC6\xA1 \xC4\x91 \xC6\xB0 a\xCC\x81";  // ơ đ ư and a with a combining acute
    const std::string ebraico = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string cirillico = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

    struct caso {
        // Written in the XML declaration; the next field is the name iconv knows the encoding by.
        const char* dichiarata;
        const char* tabella;
        // A reference, bound to one of the strings above or to a temporary made from a literal
        // such as "plain". Initialising the aggregate with braces extends that temporary's life to
        // the array's.
        const std::string& testo;
        // Put before the text as raw bytes, not recoded. The UTF-16 tables name their byte order,
        // so iconv adds no mark and a case has just the one given here.
        const char* bom;
    };
    const caso casi[] = {
        {"Shift_JIS", "CP932", giapponese_932, ""},       {"shift-jis", "CP932", giapponese_932, ""},
        {"SJIS", "CP932", giapponese_932, ""},            {"CP932", "CP932", giapponese_932, ""},
        {"MS932", "CP932", giapponese_932, ""},           {"Windows-31J", "CP932", giapponese_932, ""},
        {"windows_31j", "CP932", giapponese_932, ""},     {"MS_Kanji", "CP932", giapponese_932, ""},
        {"csShiftJIS", "CP932", giapponese_932, ""},      {"x-sjis", "CP932", giapponese_932, ""},
        {"EUC-JP", "EUC-JP", giapponese_euc, ""},         {"euc_jp", "EUC-JP", giapponese_euc, ""},
        {"eucJP", "EUC-JP", giapponese_euc, ""},          {"x-euc-jp", "EUC-JP", giapponese_euc, ""},
        {"csEUCPkdFmtJapanese", "EUC-JP", giapponese_euc, ""}, {"ujis", "EUC-JP", giapponese_euc, ""},
        {"GBK", "GBK", cinese_gbk, ""},                   {"CP936", "GBK", cinese_gbk, ""},
        {"MS936", "GBK", cinese_gbk, ""},                 {"windows-936", "GBK", cinese_gbk, ""},
        {"GB2312", "GBK", cinese_gbk, ""},                {"gb_2312-80", "GBK", cinese_gbk, ""},
        {"EUC-CN", "GBK", cinese_gbk, ""},                {"csGB2312", "GBK", cinese_gbk, ""},
        {"x-gbk", "GBK", cinese_gbk, ""},                 {"chinese", "GBK", cinese_gbk, ""},
        {"Big5", "BIG5", cinese_big5, ""},                {"BIG-5", "BIG5", cinese_big5, ""},
        {"CP950", "BIG5", cinese_big5, ""},               {"csBig5", "BIG5", cinese_big5, ""},
        {"cn-big5", "BIG5", cinese_big5, ""},             {"x-x-big5", "BIG5", cinese_big5, ""},
        {"Big5-HKSCS", "BIG5-HKSCS", cinese_hkscs, ""},   {"big5_hkscs", "BIG5-HKSCS", cinese_hkscs, ""},
        {"EUC-KR", "CP949", coreano, ""},                 {"euc_kr", "CP949", coreano, ""},
        {"eucKR", "CP949", coreano, ""},                  {"CP949", "CP949", coreano, ""},
        {"UHC", "CP949", coreano, ""},                    {"windows-949", "CP949", coreano, ""},
        {"KS_C_5601-1987", "CP949", coreano, ""},         {"ks_c_5601-1989", "CP949", coreano, ""},
        {"KSC5601", "CP949", coreano, ""},                {"korean", "CP949", coreano, ""},
        {"csEUCKR", "CP949", coreano, ""},                {"iso-ir-149", "CP949", coreano, ""},
        {"utf8", "UTF-8", unicode, ""},                   {"UTF_8", "UTF-8", unicode, ""},
        {"Utf8", "UTF-8", unicode, ""},                  {"unicode-1-1-utf-8", "UTF-8", unicode, ""},
        {"utf8", "UTF-8", unicode, "\xEF\xBB\xBF"},
        {"utf16", "UTF-16LE", unicode, "\xFF\xFE"},       {"UTF_16", "UTF-16BE", unicode, "\xFE\xFF"},
        {"utf16le", "UTF-16LE", unicode, ""},             {"UTF16LE", "UTF-16LE", unicode, "\xFF\xFE"},
        {"utf_16be", "UTF-16BE", unicode, ""},            {"UTF-16", "UTF-16LE", unicode, "\xFF\xFE"},
        {"latin-1", "ISO-8859-1", latino, ""},            {"LATIN1", "ISO-8859-1", latino, ""},
        {"ISO8859-1", "ISO-8859-1", latino, ""},          {"iso_8859-1", "ISO-8859-1", latino, ""},
        {"ISO_8859_1", "ISO-8859-1", latino, ""},         {"ISO8859_1", "ISO-8859-1", latino, ""},
        {"l1", "ISO-8859-1", latino, ""},                 {"iso-ir-100", "ISO-8859-1", latino, ""},
        {"CP819", "ISO-8859-1", latino, ""},              {"csISOLatin1", "ISO-8859-1", latino, ""},
        {"ascii", "US-ASCII", "plain", ""},      {"US_ASCII", "US-ASCII", "plain", ""},
        {"ANSI_X3.4-1968", "US-ASCII", "plain", ""},      {"iso646-us", "US-ASCII", "plain", ""},
        {"windows-1252", "CP1252", cp1252, ""},           {"windows_1252", "CP1252", cp1252, ""},
        {"WINDOWS_1252", "CP1252", cp1252, ""},           {"cp1252", "CP1252", cp1252, ""},
        {"ISO-8859-15", "ISO-8859-15", "\xE2\x82\xAC \xC5\x93 \xC5\xB8", ""},
        {"iso8859_15", "ISO-8859-15", "\xE2\x82\xAC \xC5\x93 \xC5\xB8", ""},
        {"latin-9", "ISO-8859-15", "\xE2\x82\xAC \xC5\x93 \xC5\xB8", ""},
        {"windows-1258", "CP1258", vietnamita, ""},       {"windows-1255", "CP1255", ebraico, ""},
        {"KOI8-R", "KOI8-R", cirillico, ""},              {"koi8_r", "KOI8-R", cirillico, ""},
    };
    const auto sostituisci = [](std::string testo, std::string_view segno, const std::string& valore) {
        // The search resumes after the inserted value, so a value containing the mark is not
        // expanded again and the loop ends.
        for (std::size_t pos = testo.find(segno); pos != std::string::npos; pos = testo.find(segno, pos + valore.size()))
            testo.replace(pos, segno.size(), valore);
        return testo;
    };
    int numero = 0;
    for (const caso& c : casi) {
        SCOPED_TRACE(c.dichiarata);
        // Both files are called giro.gpx because the title and the output names come from the
        // file's name. Separate folders keep the outputs apart, and the number keeps one case from
        // finding files of another.
        const std::string gemello = "utf8-" + std::to_string(numero) + "/giro.gpx";
        const std::string altro = "altra-" + std::to_string(numero) + "/giro.gpx";
        ++numero;
        const std::string testo = sostituisci(modello, "@T", c.testo);
        fs::create_directories(cartella / gemello.substr(0, gemello.find('/')));
        fs::create_directories(cartella / altro.substr(0, altro.find('/')));
        crea(gemello, sostituisci(testo, "@C", "UTF-8"));
        // The declaration is recoded together with the rest, so in UTF-16 it too takes two bytes a
        // character.
        crea(altro, c.bom + ricodifica(sostituisci(testo, "@C", c.dichiarata), c.tabella));

        const auto r_gemello = converti(gemello);
        // Copied now, because the next conversion empties `traccia`.
        const std::string traccia_gemello = traccia.str();
        const auto r = converti(altro);
        ASSERT_TRUE(r_gemello);
        ASSERT_TRUE(r);
        // The paths in the two traces differ only in the folder's prefix, which is changed to the
        // twin's before comparing.
        EXPECT_EQ(sostituisci(traccia.str(), cartella.string() + "/altra-", cartella.string() + "/utf8-"),
                  traccia_gemello);
        EXPECT_EQ(leggi(r->file.at(0)), leggi(r_gemello->file.at(0)));
        EXPECT_EQ(leggi(r->file.at(1)), leggi(r_gemello->file.at(1)));
        // Comparing the two runs alone would pass if both garbled the text alike. This ties the
        // twin's trace to the sample itself: the first waypoint is named "2 " followed by it.
        EXPECT_NE(traccia_gemello.find("name=2 " + std::string(c.testo) + " lat="), std::string::npos);
    }
}

#endif

// A decimal comma in the user's locale must not reach the documents or the trace.
struct virgola_decimale : std::numpunct<char> {
    // With this facet 46.21 would be printed as 46,21, and 1000 as 1.000 through the two functions
    // below.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3, not the digit: groups of three, counted from the right.
    std::string do_grouping() const override { return "\3"; }
};

// Converts once under the normal locale to have a reference, then again with the C++ and C locales
// changed, and compares documents and trace byte for byte.
TEST_F(conversione, l_uscita_non_dipende_dal_locale) {
    crea("giro.gpx", R"(<gpx><wpt lat="46.21" lon="7.51"><name>1</name></wpt><trkpt lat="46.2" lon="7.5"/>
        <trkpt lat="46.21" lon="7.51"/><trkpt lat="46.2234" lon="7.5321"/></gpx>)");
    ASSERT_TRUE(converti("giro.gpx"));
    const std::string orig = leggi(cartella / "ORIGgiro.json");
    const std::string rdp = leggi(cartella / "RDPgiro.json");
    const std::string trace = traccia.str();

    // The locale owns the facet and deletes it, so there is no delete here. The locale in force
    // before is kept for restoring.
    const std::locale precedente = std::locale::global(std::locale(std::locale::classic(), new virgola_decimale));
    // Copied into a string because the text setlocale returns may be overwritten by the next call.
    std::string c_precedente = std::setlocale(LC_ALL, nullptr);
    // Takes the first name the system has. With none installed the C locale stays as it was, and
    // only the C++ one is put to the test.
    for (const char* nome : {"de_DE.UTF-8", "it_IT.UTF-8", "de_DE.utf8", "it_IT.utf8"})
        if (std::setlocale(LC_ALL, nome)) break;
    // A stream keeps the locale it was built with, so the new global one must be given to it
    // explicitly.
    traccia.imbue(std::locale());
    const auto r = converti("giro.gpx");
    // Both locales are put back before the first assertion, since a failed ASSERT returns at once
    // and would leave the comma to the tests that follow.
    std::setlocale(LC_ALL, c_precedente.c_str());
    std::locale::global(precedente);
    ASSERT_TRUE(r);
    EXPECT_EQ(leggi(cartella / "ORIGgiro.json"), orig);
    EXPECT_EQ(leggi(cartella / "RDPgiro.json"), rdp);
    EXPECT_EQ(traccia.str(), trace);
}

}  // namespace
