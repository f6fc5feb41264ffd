// What a run finds about its input that the documents do not say (its rilievi), and the
// front end's word before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "conversione/conversione.h"
#include "conversione/osservatore_prova.h"
#include "input/wpt.h"
#include "aiuti.h"
#include "lettura_json.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// A rilievo as the tests compare it.
struct atteso {
    std::string chiave;
    errore_conversione::campi_errore campi;
    // True by default, so the rows below spell out the flag just for notes, which pass false.
    bool avvertimento = true;
    // Key, fields and flag must all agree; a note reported as a warning with the same text is a
    // mismatch.
    bool operator==(const atteso&) const = default;
};

// Keeps the sequence of the rilievi, so comparing the resulting vectors also checks the order in
// which a run reports them.
std::vector<atteso> come_attesi(const std::vector<rilievo>& rilievi) {
    std::vector<atteso> a;
    for (const rilievo& r : rilievi) a.push_back({std::string(r.chiave), r.campi, r.avvertimento});
    return a;
}

// GoogleTest finds this operator through the namespace of atteso and uses it to print both sides
// of a failed comparison, vectors included, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const atteso& a) {
    o << a.chiave << (a.avvertimento ? "" : " (note)");
    for (const auto& [nome, valore] : a.campi) o << " " << nome << "=" << valore;
    return o;
}

class rilievi_conversione : public ::testing::Test {
protected:
    std::string crea(const std::string& nome, const std::string& contenuto) {
        // Binary mode keeps the bytes as given on every platform. The stream is a temporary,
        // closed at the end of the statement, so the file is complete before its path is returned.
        std::ofstream(cartella / nome, std::ios::binary) << contenuto;
        return (cartella / nome).string();
    }
    // For tests with nothing to observe: it supplies a plain observer, which lives until the other
    // overload has returned.
    std::optional<documenti_scritti> converti(const std::string& nome, const opzioni_conversione& opzioni = {}) {
        osservatore_conversione nessuno;
        return converti(nome, opzioni, nessuno);
    }
    std::optional<documenti_scritti> converti(const std::string& nome, const opzioni_conversione& opzioni,
                                              osservatore_conversione& o) {
        // Empties the text left by an earlier conversion in the same test, so a check on the trace
        // sees the latest run alone.
        traccia.str("");
        return converti_file((cartella / nome).string(), traccia, opzioni, o);
    }
    // The values of both documents that are not numbers: NaN, as the documents write them
    // (km_totali as a string).
    std::size_t nan_nei_documenti(const documenti_scritti& d) const {
        std::size_t n = 0;
        // Relies on the first two written files being the JSON documents, the order that the last
        // test of this file checks. With fewer than two, at() throws.
        for (const std::string& file : {d.file.at(0), d.file.at(1)}) n += quanti_nan(leggi_documento(file));
        return n;
    }
    // Walks the tree depth first, counting the value itself and then what its elements and members
    // hold. An array with two NaN numbers gives 0 for itself plus 1 for each, so 2.
    static std::size_t quanti_nan(const valore_json& v) {
        std::size_t n = (v.genere == valore_json::tipo::numero || v.genere == valore_json::tipo::stringa) && v.testo == "NaN";
        for (const valore_json& e : v.elementi) n += quanti_nan(e);
        for (const valore_json& m : v.membri) n += quanti_nan(m);
        return n;
    }
    // Must stay above cartella, whose initialiser calls it: members are built in declaration
    // order, and the reverse would read an object not yet constructed.
    const cartella_temporanea temporanea{"gpxnotes-rilievi"};
    const fs::path cartella = temporanea.percorso();
    std::ostringstream traccia;
};

// Wraps the body in a GPX 1.1 root. The body goes in as it is, so callers must pass well-formed
// XML.
std::string gpx(const std::string& corpo) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + corpo +
           "</gpx>\n";
}

// Coordinates are taken as text, so the digits reach the parser exactly as a test writes them; a
// double would have to be formatted first and could lose some.
std::string trk(const std::vector<std::pair<const char*, const char*>>& punti) {
    std::string t = "<trk><trkseg>";
    for (const auto& [lat, lon] : punti) t += "<trkpt lat=\"" + std::string(lat) + "\" lon=\"" + lon + "\"/>";
    return t + "</trkseg></trk>";
}

std::string wpt(const std::string& nome, const char* lat, const char* lon) {
    return "<wpt lat=\"" + std::string(lat) + "\" lon=\"" + lon + "\"><name>" + nome + "</name></wpt>";
}

TEST_F(rilievi_conversione, un_file_ordinario_non_ha_rilievi) {
    // The baseline for the tests below: a gpx root, a track, coordinates in range, and waypoints
    // lying exactly on the first and last track points.
    crea("giro.gpx", gpx(wpt("WPT1", "45.0", "7.0") + wpt("WPT2", "44.999", "7.0") +
                         trk({{"45.0", "7.0"}, {"44.9995", "7.0"}, {"44.999", "7.0"}})));
    const std::optional<documenti_scritti> d = converti("giro.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi), std::vector<atteso>{});
}

TEST_F(rilievi_conversione, ogni_rilievo_con_i_suoi_campi) {
    // Long enough to make quoting matter. The expected fields pass it through cita_valore too, so
    // these rows do not fix how a long value is presented.
    const std::string lungo(300, 'n');
    struct caso {
        const char* nome;
        std::string gpx;
        std::vector<atteso> attesi;
    };
    // In the range warnings numero counts the offenders, while the other fields describe the first
    // one read. In the first row two track points are out, 44.999/181 and -91/7.0, so numero is 2
    // with the position of the former. Coordinates come back formatted from numbers: 181 is
    // expected as 181.0.
    const caso casi[] = {
        {"fuori.gpx",
         gpx(wpt("A", "45.0", "7.0") + wpt("B", "100", "7.0") + wpt("C", "45", "-180.5") +
             trk({{"45.0", "7.0"}, {"44.999", "181"}, {"-91", "7.0"}, {"44.998", "7.0"}})),
         {{"warn_points_out_of_range", {{"numero", "2"}, {"lat", "44.999"}, {"lon", "181.0"}}},
          {"warn_waypoints_out_of_range", {{"numero", "2"}, {"nome", "B"}, {"lat", "100.0"}, {"lon", "7.0"}}}}},
        // Listed out of track order: the first as read.
        {"ordine.gpx",
         gpx(wpt("Z", "44.998", "-200") + wpt("A", "45.0", "7.0") + trk({{"45.0", "7.0"}, {"44.998", "7.0"}})),
         {{"warn_waypoints_out_of_range", {{"numero", "1"}, {"nome", "Z"}, {"lat", "44.998"}, {"lon", "-200.0"}}}}},
        // The first without a name: a text of its own, without the name.
        {"senza_nome.gpx",
         gpx("<wpt lat=\"45\" lon=\"181\"/>" + wpt("B", "100", "7.0") + trk({{"45.0", "7.0"}})),
         {{"warn_waypoints_out_of_range_unnamed", {{"numero", "2"}, {"lat", "45.0"}, {"lon", "181.0"}}}}},
        {"nome_lungo.gpx", gpx(wpt(lungo, "-90.001", "0") + trk({{"45.0", "7.0"}})),
         {{"warn_waypoints_out_of_range",
           {{"numero", "1"}, {"nome", cita_valore(lungo)}, {"lat", "-90.001"}, {"lon", "0.0"}}}}},
        // The limits themselves are in range.
        {"limiti.gpx", gpx(wpt("P", "90", "180") + trk({{"-90", "-180"}, {"90", "180"}})), {}},
        {"solo_waypoints.gpx", gpx(wpt("A", "45.0", "7.0")), {{"warn_no_track", {}}}},
        {"radice.gpx", "<GPX><wpt lat=\"45\" lon=\"7\"><name>A</name></wpt><trkpt lat=\"45\" lon=\"7\"/></GPX>",
         {{"warn_root", {{"elemento", "GPX"}}}}},
        {"radice_lunga.gpx", "<" + lungo + "><wpt lat=\"45\" lon=\"7\"/></" + lungo + ">",
         {{"warn_root", {{"elemento", cita_valore(lungo)}}}, {"warn_no_track", {}}}},
    };
    for (const caso& c : casi) {
        crea(c.nome, c.gpx);
        const std::optional<documenti_scritti> d = converti(c.nome);
        // Stops the whole test, not just this row, because the next line dereferences the result.
        ASSERT_TRUE(d) << c.nome;
        EXPECT_EQ(come_attesi(d->rilievi), c.attesi) << c.nome;
    }
}

TEST_F(rilievi_conversione, i_numeri_che_non_sono_numeri_contati_nei_documenti) {
    // Beyond the pole the formula gives NaN between these points: lengths that are not numbers.
    crea("polo.gpx", gpx(wpt("A", "89.5", "180") + wpt("B", "90.5", "0") + wpt("C", "89.4", "180") +
                         trk({{"89.5", "180"}, {"90.5", "0"}, {"89.4", "180"}})));
    const std::optional<documenti_scritti> d = converti("polo.gpx");
    ASSERT_TRUE(d);
    // The expected number is counted in the written documents rather than fixed here, so the
    // warning must agree with what a reader of those files would find.
    const std::size_t nan = nan_nei_documenti(*d);
    // Without at least one NaN the comparison below would prove nothing.
    ASSERT_GT(nan, 0u);
    // Guards the back() that follows, which is undefined on an empty vector.
    ASSERT_FALSE(d->rilievi.empty());
    // Just the last rilievo is compared: the latitude 90.5 is itself out of range, so others may
    // come before warn_nan.
    EXPECT_EQ(come_attesi(d->rilievi).back(), (atteso{"warn_nan", {{"numero", testo_intero(nan)}}}));
}

TEST_F(rilievi_conversione, antipodi_nel_campo_senza_nan) {
    // The first two points are opposite each other on the globe to within 1e-12 of a degree: the
    // longitudes are 180 apart and the latitudes nearly mirror each other. Here rounding in a
    // great-circle formula can push an argument just past 1 and yield NaN, though the coordinates
    // are valid.
    crea("antipodi.gpx", gpx(wpt("A", "-44.0875753669041", "-1.6433686469012514") +
                             wpt("B", "44.0875753669051", "178.35663135309875") +
                             trk({{"-44.0875753669041", "-1.6433686469012514"},
                                  {"44.0875753669051", "178.35663135309875"},
                                  {"44.0875", "178.3566"}})));
    const std::optional<documenti_scritti> d = converti("antipodi.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(nan_nei_documenti(*d), 0u);
    EXPECT_EQ(come_attesi(d->rilievi), std::vector<atteso>{});
    EXPECT_EQ(testo_numero(d->record->km_orig), "20015.1");  // half the circumference and 8.7 m
}

TEST_F(rilievi_conversione, il_file_wpt_scelto_senza_il_nome_del_gpx) {
    // The GPX file has a track but no waypoints of its own; the points come from the .wpt file
    // beside it.
    const std::string traccia_sola = gpx(trk({{"45.0", "7.0"}, {"44.999", "7.0"}}));
    const std::string punti = "W  A1 A 45.0N 7.0E\nW  A2 A 44.999N 7.0E\n";
    // The only .wpt file, named otherwise.
    crea("giro.gpx", traccia_sola);
    // Keeps the full path, which is the value the note must carry in file_wpt.
    const std::string unico = crea("altro.wpt", punti);
    std::optional<documenti_scritti> d = converti("giro.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi), (std::vector<atteso>{{"note_wpt_only", {{"file_wpt", unico}}, false}}));
    // Two, neither named like it: the first in listing order.
    crea("terzo.wpt", punti);
    // Asks the selection function directly which file it takes, so the expected note below does
    // not assume whether altro.wpt or terzo.wpt is listed first.
    const std::optional<file_wpt_scelto> scelto = scegli_file_wpt((cartella / "giro.gpx").string());
    ASSERT_TRUE(scelto);
    EXPECT_EQ(scelto->motivo, motivo_file_wpt::primo);
    d = converti("giro.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi),
              (std::vector<atteso>{{"note_wpt_first", {{"file_wpt", scelto->percorso}, {"candidati", "2"}}, false}}));
    // One named like the GPX file, in another letter case, among others: nothing to say.
    crea("GIRO.wpt", punti);
    d = converti("giro.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi), std::vector<atteso>{});
    // The only one, named like it.
    fs::remove(cartella / "altro.wpt");
    fs::remove(cartella / "terzo.wpt");
    d = converti("giro.gpx");
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi), std::vector<atteso>{});
}

TEST_F(rilievi_conversione, un_file_kml_accanto_a_un_file_wpt) {
    // A single placemark and no track, so the run still produces documents but reports both the
    // foreign root and the lack of a track.
    crea("luoghi.kml", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                       "<Point><coordinates>7.0,45.0</coordinates></Point></Placemark></Document></kml>");
    // This local hides the helper function wpt for the rest of the test.
    const std::string wpt = crea("punti.wpt", "W  A1 A 45.0N 7.0E\n");
    const std::optional<documenti_scritti> d = converti("luoghi.kml");
    ASSERT_TRUE(d);
    // The order matters: root first, then the choice of the .wpt file, then the track.
    EXPECT_EQ(come_attesi(d->rilievi), (std::vector<atteso>{{"warn_root", {{"elemento", "kml"}}},
                                                            {"note_wpt_only", {{"file_wpt", wpt}}, false},
                                                            {"warn_no_track", {}}}));
}

TEST_F(rilievi_conversione, la_parola_prima_di_scrivere) {
    // The waypoint at latitude 100 gives the run one warning, so there is something to show before
    // writing.
    crea("fuori.gpx", gpx(wpt("B", "100", "7.0") + trk({{"45.0", "7.0"}, {"44.999", "7.0"}})));
    std::optional<documenti_scritti> visti;
    opzioni_conversione opzioni;
    opzioni.scrittori = scrittori_per({.anteprima = true});
    osservatore_prova o;
    // Copies the documents, since they are examined after the conversion has ended. Returning
    // false refuses the writing, and converti then gives an empty result.
    o.su_prima_di_scrivere = [&](const documenti_scritti& d) {
        visti = d;
        return false;
    };
    EXPECT_EQ(converti("fuori.gpx", opzioni, o), std::nullopt);
    // Lists the whole folder rather than looking for the output names, so a leftover temporary
    // would show up as well.
    std::vector<std::string> presenti;
    for (const auto& e : fs::directory_iterator(cartella)) presenti.push_back(e.path().filename().string());
    EXPECT_EQ(presenti, std::vector<std::string>{"fuori.gpx"});
    EXPECT_TRUE(traccia.str().ends_with("--- FINE DEBUG ---\n\nConversione interrotta: documenti non scritti.\n"))
        << traccia.str();
    ASSERT_TRUE(visti);
    // At this moment no file has been written, so the list is empty; the names to come can still
    // be derived from the record, as the next line does.
    EXPECT_TRUE(visti->file.empty());
    EXPECT_EQ(percorso_uscita(*visti->record, USCITA_ORIG), (cartella / "ORIGfuori.json").string());
    // Being out of range does not drop the waypoint: it stays among the notes and counts as
    // measured.
    EXPECT_EQ(visti->record->notes_orig.size(), 1u);
    EXPECT_EQ(waypoint_misurati(*visti->record), 1u);
    EXPECT_EQ(come_attesi(visti->rilievi),
              (std::vector<atteso>{{"warn_waypoints_out_of_range",
                                    {{"numero", "1"}, {"nome", "B"}, {"lat", "100.0"}, {"lon", "7.0"}}}}));
    // Going on, the run writes what it showed.
    o.su_prima_di_scrivere = [&](const documenti_scritti& d) {
        visti = d;
        return true;
    };
    const std::optional<documenti_scritti> d = converti("fuori.gpx", opzioni, o);
    ASSERT_TRUE(d);
    EXPECT_EQ(come_attesi(d->rilievi), come_attesi(visti->rilievi));
    // Compared as text, the form in which the lengths are read, and not as doubles, where NaN
    // would differ from itself.
    EXPECT_EQ(testo_numero(d->record->km_orig), testo_numero(visti->record->km_orig));
    // Two JSON documents and then the picture, the one extra asked for in opzioni.
    EXPECT_EQ(d->file, (std::vector<std::string>{(cartella / "ORIGfuori.json").string(),
                                                 (cartella / "RDPfuori.json").string(),
                                                 (cartella / "PREVIEWfuori.svg").string()}));
    for (const std::string& f : d->file) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
