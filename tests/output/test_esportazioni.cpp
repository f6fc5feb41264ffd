// The exports other programs read: GeoJSON of both documents and the RDP document as an
// OpenRally GPX file. The writers' exact text on small cases checked by hand, the lines of a
// long track across the pieces it is made in, the values that GPX cannot hold, and the
// exports of a whole conversion. GDAL and the schema validator read the files in
// tests/output/prova_esportazioni.py; here ogrinfo checks the cases only the writer can make
// (positions that are not finite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/numeri.h"
#include "conversione/conversione.h"
#include "output/file_atomico.h"
#include "output/geojson.h"
#include "output/openrally.h"
#include "output/testo_xml.h"
#include "output/tulipano.h"
#include "aiuti.h"
#include "lettura_json.h"

using namespace gpxnotes;

namespace fs = std::filesystem;

namespace {

// The trailing underscore keeps the name apart from the NAN macro of <cmath>, which would
// otherwise be expanded here.
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The string is built from the buffer and what scrivi_decimale returns, so the text needs no
// terminating zero. The buffer has the length promised for the longest decimal, which the test of
// the extreme doubles checks.
std::string decimale(double v) {
    char buf[LUNGHEZZA_MASSIMA_DECIMALE];
    return std::string(buf, scrivi_decimale(buf, v));
}

std::string testo_xml(std::string_view t) {
    std::string out;
    aggiungi_testo_xml(out, t, XML_OPENRALLY);
    return out;
}

// A folder of its own for each test, removed at the end.
class Esportazioni : public ::testing::Test {
protected:
    std::string percorso(const std::string& nome) const { return (cartella / nome).string(); }
    void crea(const std::string& nome, const std::string& testo) const {
        std::ofstream(cartella / nome, std::ios::binary) << testo;
    }
    std::vector<std::string> file_presenti() const {
        std::vector<std::string> nomi;
        for (const auto& e : fs::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }
    std::string geojson(const documento_geojson& g) const {
        file_atomico f(percorso("prova.geojson"));
        scrivi_geojson(f, g, 4);
        concludi(f);
        return leggi(cartella / "prova.geojson");
    }
    std::string openrally(const documento_openrally& o) const {
        file_atomico f(percorso("prova.gpx"));
        scrivi_openrally(f, o, 4);
        concludi(f);
        return leggi(cartella / "prova.gpx");
    }
    const cartella_temporanea temporanea{"gpxnotes-esportazioni"};
    const fs::path cartella = temporanea.percorso();
};

// What a command prints on its standard output, or nothing when it cannot be run.
std::optional<std::string> uscita_di(const std::string& comando) {
#ifndef _WIN32
    // popen passes the command to the shell, which is why callers can use redirections and must
    // quote paths themselves.
    std::FILE* p = ::popen(comando.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    for (std::size_t letti; (letti = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, letti);
    // A command that ends with an error counts as one that could not be run: what it printed up to
    // then is dropped.
    if (::pclose(p) != 0) return std::nullopt;
    return out;
#else
    (void)comando;
    return std::nullopt;
#endif
}

// The lines of the track of a GeoJSON text without notes, its only feature, read as JSON:
// each position as "lon,lat", the numbers as written.
std::vector<std::vector<std::string>> linee_di(const std::string& testo) {
    const valore_json g = leggi_json(testo);
    EXPECT_EQ(elementi_in(g, "features").size(), 1u) << testo;
    EXPECT_EQ(stringa_in(g, "features/0/geometry/type"), "MultiLineString");
    std::vector<std::vector<std::string>> linee;
    for (const valore_json& linea : elementi_in(g, "features/0/geometry/coordinates")) {
        linee.emplace_back();
        for (const valore_json& posizione : linea.elementi) {
            EXPECT_EQ(posizione.elementi.size(), 2u) << testo;
            std::string testo_posizione;
            for (const valore_json& numero : posizione.elementi)
                testo_posizione += (testo_posizione.empty() ? "" : ",") + numero.testo;
            linee.back().push_back(testo_posizione);
        }
    }
    return linee;
}

// Without the program the shell itself exits with an error, so uscita_di gives nothing; its
// complaint goes to /dev/null and not among the test's messages.
bool c_e_ogrinfo() { return uscita_di("ogrinfo --version 2>/dev/null").has_value(); }

// The numbers of the first geometry of that type that ogrinfo prints, one list for each of
// its parts: "MULTILINESTRING ((7 45,7.0 45.001),(…))" gives {{7, 45, 7, 45.001}, {…}}.
std::vector<std::vector<double>> numeri_wkt(const std::string& info, std::string_view tipo) {
    std::vector<std::vector<double>> parti;
    // The type must be followed by a space and a parenthesis, and the first match wins. A search
    // for "LINESTRING" would also match the end of "MULTILINESTRING", so the full name has to be
    // given.
    std::size_t pos = info.find(std::string(tipo) + " (");
    if (pos == std::string::npos) return parti;
    const std::size_t fine = info.find('\n', pos);
    std::string numero;
    // Starts on the opening parenthesis itself: for "POINT (7 45)" the type is 5 characters long,
    // and 5 + 1 skips it and the space. The parenthesis must be seen, because it creates the part
    // that the numbers go into.
    for (pos += tipo.size() + 1; pos < fine; ++pos) {
        const char c = info[pos];
        if (c == '(') parti.emplace_back();
        // A number ends at a space, a comma or a closing parenthesis. Between two parts, in "),(",
        // the parenthesis ends the number, the comma finds nothing pending and the next
        // parenthesis opens a new list.
        if ((c == ' ' || c == ',' || c == ')') && !numero.empty()) {
            // A piece that is not a number becomes NaN, which is equal to nothing, itself
            // included: the caller's comparison then fails instead of the parser throwing.
            parti.back().push_back(leggi_decimale(numero, true).value_or(NAN_));
            numero.clear();
        } else if (c != ' ' && c != ',' && c != '(' && c != ')') {
            numero += c;
        }
    }
    // A MULTILINESTRING opens with "((": its first, empty part is the outer parenthesis.
    if (!parti.empty() && parti.front().empty()) parti.erase(parti.begin());
    return parti;
}

}  // namespace

TEST(scrivi_decimale, cifre_piu_brevi_sempre_in_forma_fissa) {
    // The cases include values that a shortest-form writer would put in exponent notation, such as
    // 1e16 and 1e-05. Whole numbers keep a ".0" and the negative zero its sign; comparing text and
    // not doubles is what makes that sign count. The last value is the largest double below 180.
    const std::pair<double, std::string_view> casi[] = {
        {45.0, "45.0"},       {-7.25, "-7.25"},        {0.0001, "0.0001"}, {1e-05, "0.00001"},
        {-1.5e-07, "-0.00000015"}, {0.0, "0.0"},       {-0.0, "-0.0"},     {1e16, "10000000000000000.0"},
        {123456.789, "123456.789"}, {179.99999999999997, "179.99999999999997"},
    };
    for (const auto& [valore, atteso] : casi) EXPECT_EQ(decimale(valore), atteso) << testo_numero(valore);
    // The smallest and the largest double: all their digits, and they read back.
    for (const double estremo : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        // The smallest double, 5e-324, takes 326 characters in fixed form: "0.", 323 zeros and the
        // 5. The largest takes 311: 309 digits and ".0". The limit is checked as strictly greater,
        // which leaves room for a minus sign.
        const std::string t = decimale(estremo);
        EXPECT_LT(t.size(), LUNGHEZZA_MASSIMA_DECIMALE);
        EXPECT_EQ(t.find('e'), std::string::npos);
        // An optional is compared with a double, so a text that cannot be read back fails here
        // too, without a separate check.
        EXPECT_EQ(leggi_decimale(t, false), estremo) << t;
    }
}

TEST(data_ora_xsd, solo_date_e_ore_che_ogni_validatore_accetta) {
    // The edges that must pass: 29 February in 2024 and in 2000, a century divisible by 400;
    // offsets up to 14:00 on either side; up to nine decimals of a second; and a time with no zone
    // at all.
    for (const std::string_view buona :
         {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00", "2024-05-01T10:00:00.123Z", "2024-05-01T10:00:00.123456789Z",
          "2024-02-29T23:59:59Z", "2000-02-29T00:00:00+14:00", "0001-01-01T00:00:00-14:00", "9999-12-31T23:59:59+13:59",
          "2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00.5+05:30"})
        EXPECT_TRUE(data_ora_xsd(buona)) << buona;
    // The rule is narrower than XML Schema's dateTime, which also admits 24:00:00, negative years
    // and years of more than four digits. The last case has full-width digits, several bytes each:
    // only the ASCII ones may count as digits.
    for (const std::string_view cattiva :
         {"", "2024-05-01", "2024-05-01 10:00:00Z", "2024-05-01T10:00Z", "2024-5-01T10:00:00Z", "2023-02-29T10:00:00Z",
          "1900-02-29T10:00:00Z", "2024-04-31T10:00:00Z", "2024-13-01T10:00:00Z", "2024-00-01T10:00:00Z",
          "0000-01-01T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T23:60:00Z", "2024-05-01T23:59:60Z",
          "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00.1234567890Z", "2024-05-01T10:00:00z",
          "2024-05-01T10:00:00+14:01", "2024-05-01T10:00:00+05:60", "2024-05-01T10:00:00+1:00",
          "2024-05-01T10:00:00Z+", " 2024-05-01T10:00:00Z", "-2024-05-01T10:00:00Z", "12024-05-01T10:00:00Z",
          "2024-05-01T10:00:00+0100", "２０２４-05-01T10:00:00Z"})
        EXPECT_FALSE(data_ora_xsd(cattiva)) << cattiva;
}

TEST(testo_xml, caratteri_da_evitare_e_non_ammessi) {
    // A carriage return is written as a reference because an XML parser would turn a bare one into
    // a line feed. Characters that XML 1.0 forbids, and bytes that are not UTF-8, become U+FFFD
    // (EF BF BD), one for each. The apostrophe can stay as it is, and so can 0x7F, which XML 1.0
    // allows.
    const std::pair<std::string_view, std::string_view> casi[] = {
        {"Rifugio \"Città\" & <Bar> 'Sole'", "Rifugio &quot;Città&quot; &amp; &lt;Bar&gt; 'Sole'"},
        {"a\r\nb\tc", "a&#13;\nb\tc"},
        {"\x01x\x1f", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE, U+FFFF
        {"caf\xE9", "caf\xEF\xBF\xBD"},                          // a byte that is not UTF-8
        {"\xF0\x9F\x9A\xB2 \x7F", "\xF0\x9F\x9A\xB2 \x7F"},
        {"]]>", "]]&gt;"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(testo_xml(testo), atteso) << testo;
}

// A track of seven points, one of them not a number, in three stretches; two notes, one of
// them without a finite position.
TEST_F(Esportazioni, geojson_linee_per_tratti_e_valori_non_finiti) {
    punti_track t;
    const double lat[] = {45.0, 45.001, NAN_, 45.002, 45.003, 45.004, 45.005};
    const double lon[] = {7.0, 7.0, 7.0, 7.0, 7.0, 7.001, 7.002};
    for (std::size_t i = 0; i < 7; ++i) aggiungi_punto(t, lat[i], lon[i]);
    const elenco_notes notes = {
        {.idx = 0, .km_prog = 0.0, .km_parz = 0.0},
        {.idx = 5, .km_prog = NAN_, .km_parz = INF},
    };
    const lista_waypoints waypoints = {{.num = "1", .name = "A \"B\"\n", .lat = 45.0, .lon = 7.0},
                                             {.num = "20", .name = "Città", .lat = NAN_, .lon = 7.1}};
    const std::vector<double> metri = {0.0, NAN_};
    const std::vector<std::size_t> inizi = {4, 6};  // the last stretch has one point: no line
    const documento doc{.titolo = "giro", .km_totali = std::numeric_limits<double>::quiet_NaN(), .notes = notes, .waypoints = &waypoints, .track = &t};
    const documento_geojson g{.nome = "ORIG", .doc = &doc, .distanze_m = metri, .inizi_linee = inizi};
    const std::string atteso =
        "{\"type\": \"FeatureCollection\", \"features\": [\n"
        "{\"type\": \"Feature\", \"properties\": {\"tipo\": \"traccia\", \"documento\": \"ORIG\", \"titolo\": \"giro\", \"km_totali\": null}, "
        "\"geometry\": {\"type\": \"MultiLineString\", \"coordinates\": "
        "[[[7.0,45.0],[7.0,45.001],[7.0,45.002]],[[7.0,45.003],[7.001,45.004]]]}},\n"
        "{\"type\": \"Feature\", \"properties\": {\"tipo\": \"nota\", \"num\": 1, \"name\": \"A \\\"B\\\"\\n\", \"idx\": 0, \"km_prog\": 0.0, "
        "\"km_parz\": 0.0, \"bearing_in\": 0.0, \"bearing_out\": 0.0, \"distanza_m\": 0.0}, "
        "\"geometry\": {\"type\": \"Point\", \"coordinates\": [7.0,45.0]}},\n"
        "{\"type\": \"Feature\", \"properties\": {\"tipo\": \"nota\", \"num\": 20, \"name\": \"Citt\\u00e0\", \"idx\": 5, \"km_prog\": null, "
        "\"km_parz\": null, \"bearing_in\": 45.0, \"bearing_out\": 45.0, \"distanza_m\": null}, \"geometry\": null}\n"
        "]}\n";
    EXPECT_EQ(geojson(g), atteso);

    // GDAL reads it: three features, the track with its two lines in [lon, lat] order, the
    // note without a position without a geometry.
    if (!c_e_ogrinfo()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed: GDAL's reading is not checked";
    const std::optional<std::string> info = uscita_di("ogrinfo -ro -al '" + percorso("prova.geojson") + "' 2>&1");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Feature Count: 3"), std::string::npos) << *info;
    EXPECT_EQ(numeri_wkt(*info, "MULTILINESTRING"),
              (std::vector<std::vector<double>>{{7, 45, 7, 45.001, 7, 45.002}, {7, 45.003, 7.001, 45.004}}))
        << *info;
    EXPECT_EQ(numeri_wkt(*info, "POINT"), (std::vector<std::vector<double>>{{7, 45}})) << *info;
    EXPECT_EQ(info->find("POINT", info->find("POINT") + 1), std::string::npos) << *info;
    EXPECT_NE(info->find("  km_totali (String) = (null)\n"), std::string::npos) << *info;
}

// The RDP document's selection of the same track, written beside ORIG: each the text it has
// alone, and a track with a single point or none gives no line at all.
TEST_F(Esportazioni, geojson_coppia_uguale_a_ciascuno_da_solo) {
    punti_track t;
    for (int i = 0; i < 7; ++i) aggiungi_punto(t, 45.0 + 0.001 * i, i == 3 ? INF : 7.0);
    const std::vector<bool> scelti = {true, true, true, false, true, true};  // points 1 to 6 but 4
    const documento orig{.titolo = "x", .km_totali = 0.67, .notes = {}, .track = &t};
    const documento rdp{.titolo = "x", .km_totali = 0.5, .notes = {}, .track = &t, .scelti = &scelti, .primo = 1};
    const documento_geojson g_orig{.nome = "ORIG", .doc = &orig};
    const documento_geojson g_rdp{.nome = "RDP", .doc = &rdp};
    {
        file_atomico a(percorso("a.geojson")), b(percorso("b.geojson"));
        scrivi_geojson_coppia(a, g_orig, b, g_rdp, 4);
        concludi_insieme(a, b);
    }
    EXPECT_EQ(leggi(cartella / "a.geojson"), geojson(g_orig));
    const std::string testo_rdp = geojson(g_rdp);
    EXPECT_EQ(leggi(cartella / "b.geojson"), testo_rdp);
    EXPECT_EQ(linee_di(testo_rdp), (std::vector<std::vector<std::string>>{
                                       {"7.0,45.001", "7.0,45.002", "7.0,45.005", "7.0,45.006"}}));

    const std::vector<bool> uno = {true};
    const documento solo{.titolo = "x", .km_totali = 0.0, .notes = {}, .track = &t, .scelti = &uno, .primo = 2};
    EXPECT_EQ(linee_di(geojson({.nome = "RDP", .doc = &solo})), std::vector<std::vector<std::string>>{});
    const punti_track vuota;
    const documento nessuno{.titolo = "x", .km_totali = 0.0, .notes = {}, .track = &vuota};
    EXPECT_EQ(linee_di(geojson({.nome = "ORIG", .doc = &nessuno})), std::vector<std::vector<std::string>>{});
}

// A track long enough to be made in several pieces, with stretches and points that are not
// finite on both sides of the pieces' edges: the lines are those a plain walk finds.
TEST_F(Esportazioni, geojson_linee_lunghe_attraverso_i_pezzi) {
    constexpr std::size_t N = 20000;
    punti_track t;
    const auto non_finito = [](std::size_t i) { return i % 4096 == 0 || i % 4096 == 4095 || (i >= 9000 && i < 9003); };
    for (std::size_t i = 0; i < N; ++i) aggiungi_punto(t, non_finito(i) ? NAN_ : 45.0 + 1e-6 * static_cast<double>(i), 7.0);
    const std::vector<std::size_t> inizi = {1, 4095, 4096, 4097, 8191, 9001, 9002, 12000, 12001, 19999};
    const documento doc{.titolo = "lunga", .km_totali = 1.0, .notes = {}, .track = &t};

    std::string atteso = "[";
    bool prima_linea = true;
    for (std::size_t k = 0; k <= inizi.size(); ++k) {
        const std::size_t da = k == 0 ? 0 : inizi[k - 1], a = k < inizi.size() ? inizi[k] : N;
        std::vector<std::string> posizioni;
        for (std::size_t i = da; i < a; ++i)
            if (!non_finito(i)) posizioni.push_back("[7.0," + testo_numero(posizioni_di(t).lat[i]) + "]");
        if (posizioni.size() < 2) continue;
        atteso += prima_linea ? "[" : ",[";
        prima_linea = false;
        for (std::size_t j = 0; j < posizioni.size(); ++j) atteso += (j ? "," : "") + posizioni[j];
        atteso += "]";
    }
    atteso += "]}}\n]}\n";
    const std::string testo = geojson({.nome = "ORIG", .doc = &doc, .inizi_linee = inizi});
    const std::size_t inizio = testo.find("\"coordinates\": ") + 15;
    EXPECT_EQ(testo.substr(inizio), atteso);
}

namespace {

// The bytes of a base64 text, read by its rule; nothing for a text that breaks it.
std::optional<std::string> da_base64(std::string_view testo) {
    const std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (testo.size() % 4 != 0) return std::nullopt;
    std::string byte;
    for (std::size_t i = 0; i < testo.size(); i += 4) {
        unsigned v = 0;
        int pieni = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = testo[i + j];
            const bool fine = i + 4 == testo.size() && c == '=' && j >= 2 && (j == 3 || testo[i + 3] == '=');
            if (!fine && alfabeto.find(c) == std::string_view::npos) return std::nullopt;
            v = v << 6 | (fine ? 0u : static_cast<unsigned>(alfabeto.find(c)));
            pieni += fine ? 0 : 1;
        }
        for (int k = 0; k < pieni - 1; ++k) byte += static_cast<char>(v >> (16 - 8 * k) & 0xFF);
    }
    return byte;
}

// The width and height a PNG's header gives, after its signature; nothing when the bytes do
// not begin as a PNG does.
std::optional<std::pair<std::uint32_t, std::uint32_t>> misure_png(std::string_view png) {
    if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return std::nullopt;
    const auto intero = [&](std::size_t p) {
        std::uint32_t v = 0;
        for (std::size_t k = p; k < p + 4; ++k) v = v << 8 | static_cast<unsigned char>(png[k]);
        return v;
    };
    return std::pair{intero(16), intero(20)};
}

// Each waypoint's tulip element taken out of `testo` (its line replaced by "TULIP\n"), as its
// PNG's bytes; a tulip that is not a PNG data URI in CDATA fails the test.
std::vector<std::string> togli_tulipani(std::string& testo) {
    std::vector<std::string> png;
    const std::string_view apre = "      <openrally:tulip><![CDATA[data:image/png;base64,", chiude = "]]></openrally:tulip>\n";
    for (std::size_t p = testo.find("<openrally:tulip"); p != std::string::npos; p = testo.find("<openrally:tulip", p)) {
        p = testo.rfind('\n', p) + 1;
        const std::size_t fine = testo.find(chiude, p);
        EXPECT_EQ(testo.compare(p, apre.size(), apre), 0) << testo.substr(p, 80);
        if (fine == std::string::npos || testo.compare(p, apre.size(), apre) != 0) break;
        const std::optional<std::string> byte = da_base64(std::string_view(testo).substr(p + apre.size(), fine - p - apre.size()));
        EXPECT_TRUE(byte) << "not base64";
        png.push_back(byte.value_or(""));
        testo.replace(p, fine + chiude.size() - p, "TULIP\n");
    }
    return png;
}

}  // namespace

TEST_F(Esportazioni, openrally_testo) {
    punti_track t;
    aggiungi_punto(t, 44.0, 6.0, "2024-05-01T10:00:00Z");  // before the cut
    aggiungi_punto(t, 45.0, 7.0, "2024-05-01T10:00:00Z");
    aggiungi_punto(t, 45.00001, 7.0, "2024-05-01T10:00:60Z", "fuori");
    aggiungi_punto(t, 45.001, -7.5e-05, std::nullopt, "c");
    aggiungi_punto(t, 45.001, -1.0);  // after the thinned track: not what the last note's CAP aims at
    const std::vector<bool> scelti = {true, false, true, false};
    const std::vector<posto_nota> posti = {{0, 0}, {2, 1}};
    const elenco_notes notes = {
        {.idx = 0, .km_prog = 0.0, .km_parz = 0.0},
        {.idx = 1, .km_prog = 0.115, .km_parz = 0.115},
    };
    const lista_waypoints waypoints = {{.num = "1", .name = "Start & <go>", .lat = 45.0, .lon = 7.0},
                                             {.num = "2", .name = "Città", .lat = 45.001, .lon = -7.5e-05}};
    const documento rdp{.titolo = "giro", .km_totali = 0.125, .notes = notes, .waypoints = &waypoints, .track = &t,
                        .scelti = &scelti, .primo = 1, .posti = posti};
    const documento_openrally o{.doc = &rdp, .creatore = "gpxnotes 9.8.7"};
    EXPECT_EQ(controlla_openrally(o), std::nullopt);
    std::string testo = openrally(o);
    const std::vector<std::string> png = togli_tulipani(testo);
    // Distances with two decimals, ties to even (0.115 is a little more, 0.125 exactly); the
    // first note's CAP the great-circle heading towards the next point, 272.49°; the last
    // note has none.
    EXPECT_EQ(testo,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
              "xmlns:openrally=\"http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3\" version=\"1.1\" "
              "creator=\"gpxnotes 9.8.7\">\n"
              "  <metadata>\n    <extensions>\n      <openrally:units>metric</openrally:units>\n"
              "      <openrally:distance>0.12</openrally:distance>\n    </extensions>\n  </metadata>\n"
              "  <wpt lat=\"45.0\" lon=\"7.0\">\n    <name>Start &amp; &lt;go&gt;</name>\n    <extensions>\n"
              "      <openrally:distance>0.00</openrally:distance>\n      <openrally:cap>272</openrally:cap>\n"
              "TULIP\n    </extensions>\n  </wpt>\n"
              "  <wpt lat=\"45.001\" lon=\"-0.000075\">\n    <name>Città</name>\n    <extensions>\n"
              "      <openrally:distance>0.12</openrally:distance>\n"
              "TULIP\n    </extensions>\n  </wpt>\n"
              "  <trk>\n    <trkseg>\n"
              "      <trkpt lat=\"45.0\" lon=\"7.0\"><time>2024-05-01T10:00:00Z</time></trkpt>\n"
              "      <trkpt lat=\"45.001\" lon=\"-0.000075\"/>\n"
              "    </trkseg>\n  </trk>\n</gpx>\n");
    // Each tulip the PNG of its note's drawing, of the size the file declares.
    const tulipani disegni(rdp);
    ASSERT_EQ(png.size(), 2u);
    for (std::size_t k = 0; k < png.size(); ++k) {
        EXPECT_EQ(misure_png(png[k]), (std::pair<std::uint32_t, std::uint32_t>{200, 135}));
        EXPECT_TRUE(png[k] == png_tulipano(disegni.di(k), 200, 135)) << k;
    }
    EXPECT_NE(png[0], png[1]);  // the start and the end
}

TEST(controlla_openrally, valori_che_il_gpx_non_puo_contenere) {
    const std::vector<bool> scelti = {true, true};
    struct caso {
        double lat, lon, km_prog;
        double km_totali;
        double punto_lat, punto_lon;
        std::optional<fuori_dallo_schema::cosa> atteso;
        std::string testo;  // the value named: the point's coordinates or the distance
    };
    using cosa = fuori_dallo_schema::cosa;
    const caso casi[] = {
        {90.0, -180.0, 0.0, 0.0, 45.0, 7.0, std::nullopt, ""},
        {-90.0, 179.99999999999997, 1e9, 12.5, -90.0, -180.0, std::nullopt, ""},
        {90.0000001, 7.0, 0.0, 0.0, 45.0, 7.0, cosa::punto, "90.0000001 7.0"},
        {45.0, 180.0, 0.0, 0.0, 45.0, 7.0, cosa::punto, "45.0 180.0"},
        {45.0, -180.00001, 0.0, 0.0, 45.0, 7.0, cosa::punto, "45.0 -180.00001"},
        {NAN_, 7.0, 0.0, 0.0, 45.0, 7.0, cosa::punto, "NaN 7.0"},
        {45.0, 7.0, 0.0, 0.0, 45.0, 1000.0, cosa::punto, "45.0 1000.0"},
        {45.0, 7.0, 0.0, 0.0, -91.0, 7.0, cosa::punto, "-91.0 7.0"},
        {45.0, 7.0, NAN_, 0.0, 45.0, 7.0, cosa::distanza, "NaN"},
        {45.0, 7.0, INF, 0.0, 45.0, 7.0, cosa::distanza, "Infinity"},
        {45.0, 7.0, -0.001, 0.0, 45.0, 7.0, cosa::distanza, "-0.001"},
        {45.0, 7.0, 0.0, NAN_, 45.0, 7.0, cosa::distanza, "NaN"},
        {95.0, 7.0, 0.0, NAN_, 45.0, 7.0, cosa::distanza, "NaN"},  // the total distance first
    };
    for (const caso& c : casi) {
        punti_track t;
        aggiungi_punto(t, 95.0, 7.0);  // outside the selection: not in the document
        aggiungi_punto(t, 45.0, 7.0);
        aggiungi_punto(t, c.punto_lat, c.punto_lon);
        const elenco_notes notes = {{.idx = 0, .km_prog = c.km_prog}};
        const lista_waypoints waypoints = {{.num = "1", .name = "", .lat = c.lat, .lon = c.lon}};
        const documento rdp{.titolo = "x", .km_totali = c.km_totali, .notes = notes, .waypoints = &waypoints,
                            .track = &t, .scelti = &scelti, .primo = 1};
        const std::optional<fuori_dallo_schema> f = controlla_openrally({.doc = &rdp, .creatore = "x"});
        ASSERT_EQ(f.has_value(), c.atteso.has_value()) << c.testo;
        if (!f) continue;
        EXPECT_EQ(f->tipo, *c.atteso) << c.testo;
        EXPECT_EQ(f->tipo == cosa::punto ? testo_numero(f->lat) + " " + testo_numero(f->lon) : testo_numero(f->distanza),
                  c.testo);
    }
}

// A file whose track goes beyond latitude 90: the documents and the GeoJSON files are
// written, the OpenRally GPX is not and its error names the file and the point.
TEST_F(Esportazioni, fuori_dai_limiti_solo_l_openrally_manca) {
    crea("giro.gpx", "<gpx><wpt lat=\"89.9995\" lon=\"7.0\"><name>1</name></wpt><wpt lat=\"90.0005\" lon=\"7.0\">"
                     "<name>2</name></wpt><trk><trkseg><trkpt lat=\"89.9995\" lon=\"7.0\"/><trkpt lat=\"90.0005\" "
                     "lon=\"7.0\"/></trkseg></trk></gpx>");
    std::ostringstream traccia;
    opzioni_conversione opzioni;
    opzioni.scrittori = scrittori_per({.geojson = true, .openrally = true});
    const std::optional<documenti_scritti> d = converti_file(percorso("giro.gpx"), traccia, opzioni);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->non_scritti.size(), 1u);
    EXPECT_EQ(d->non_scritti[0].chiave, "err_openrally_point");
    EXPECT_EQ(d->non_scritti[0].campi,
              (errore_conversione::campi_errore{{"file", percorso("giro.gpx")}, {"lat", "90.0005"}, {"lon", "7.0"}}));
    EXPECT_EQ(d->file, (std::vector<std::string>{percorso("ORIGgiro.json"), percorso("RDPgiro.json"),
                                                 percorso("ORIGgiro.geojson"), percorso("RDPgiro.geojson")}));
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"ORIGgiro.geojson", "ORIGgiro.json", "RDPgiro.geojson",
                                                         "RDPgiro.json", "giro.gpx"}));
    EXPECT_NE(traccia.str().find("GeoJSON creato: " + percorso("RDPgiro.geojson") + "\n"), std::string::npos);
    EXPECT_EQ(traccia.str().find("OpenRally"), std::string::npos);
}

// The exports of a file converted before, as a front end asks for them: written from the
// record the run kept, with the GPX file gone meanwhile, only they are written, the same text
// as the run with the documents gives, and the trace names only them.
TEST_F(Esportazioni, le_esportazioni_di_un_record_tenuto_non_rileggono_il_gpx) {
    const std::string gpx = leggi(fs::path(GPXNOTES_DATI) / "giro" / "giro.gpx");
    ASSERT_FALSE(gpx.empty());
    crea("giro.gpx", gpx);
    std::ostringstream traccia;
    opzioni_conversione opzioni;
    opzioni.scrittori = scrittori_per({.geojson = true, .openrally = true});
    const std::optional<documenti_scritti> prima = converti_file(percorso("giro.gpx"), traccia, opzioni);
    ASSERT_TRUE(prima);
    std::vector<std::string> esportazioni;
    for (const char* nome : {"ORIGgiro.geojson", "RDPgiro.geojson", "OPENRALLYgiro.gpx"}) {
        esportazioni.push_back(leggi(cartella / nome));
        fs::remove(cartella / nome);
    }
    fs::remove(cartella / "ORIGgiro.json");
    fs::remove(cartella / "RDPgiro.json");
    fs::remove(cartella / "giro.gpx");

    std::ostringstream traccia_sola;
    opzioni_conversione solo_esportazioni;
    solo_esportazioni.scrittori = scrittori_per({.documenti = false, .geojson = true, .openrally = true});
    osservatore_conversione nessuno;
    const std::optional<documenti_scritti> d = scrivi_uscite(*prima->record, traccia_sola, solo_esportazioni, nessuno);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->file, (std::vector<std::string>{percorso("ORIGgiro.geojson"), percorso("RDPgiro.geojson"),
                                                 percorso("OPENRALLYgiro.gpx")}));
    EXPECT_EQ(file_presenti(), (std::vector<std::string>{"OPENRALLYgiro.gpx", "ORIGgiro.geojson", "RDPgiro.geojson"}));
    const char* const nomi[] = {"ORIGgiro.geojson", "RDPgiro.geojson", "OPENRALLYgiro.gpx"};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(leggi(cartella / nomi[k]), esportazioni[k]) << nomi[k];
    EXPECT_EQ(traccia_sola.str(), "GeoJSON creato: " + percorso("ORIGgiro.geojson") + "\nGeoJSON creato: " +
                                      percorso("RDPgiro.geojson") + "\nGPX OpenRally creato: " +
                                      percorso("OPENRALLYgiro.gpx") + "\n");
}

TEST_F(Esportazioni, senza_esportazioni_solo_i_documenti) {
    const std::string gpx = leggi(fs::path(GPXNOTES_DATI) / "giro" / "giro.gpx");
    ASSERT_FALSE(gpx.empty());
    crea("giro.gpx", gpx);
    // Without either option nothing but the documents, and no line about exports.
    std::ostringstream traccia_senza;
    ASSERT_TRUE(converti_file(percorso("giro.gpx"), traccia_senza));
    EXPECT_EQ(traccia_senza.str().find("GeoJSON"), std::string::npos);
    EXPECT_EQ(traccia_senza.str().find("OpenRally"), std::string::npos);
}
