// The preview picture, read back with an XML parser; the far-waypoint rule and the one-line
// form of messages that the batch converter prints.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conversione/conversione.h"
#include "output/anteprima.h"
#include "testi/messaggi.h"

using namespace gpxnotes;

namespace {

// What an SVG holds, as a parser sees it: how many elements of each name (the circles and
// lines inside g#legami and g#note counted apart), the points of each polyline and the
// texts of the titles and numbers.
struct lettura_svg {
    bool ben_formato = false;
    std::string errore;
    std::string radice;
    std::map<std::string, int> elementi;
    std::map<std::string, int> punti;  // polyline id -> points
    int lontani = 0;
    std::vector<std::string> titoli;
    std::vector<std::string> numeri;

    // Reading state.
    std::vector<std::string> pila;
    std::string testo;
};

constexpr std::string_view NS_SVG = "http://www.w3.org/2000/svg ";

void XMLCALL apri(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    auto& l = *static_cast<lettura_svg*>(dati);
    std::map<std::string, std::string> a;
    for (const XML_Char** p = attributi; *p; p += 2) a[p[0]] = p[1];
    // Names come as "namespace local"; the root's is kept whole, the others' local part.
    if (l.pila.empty()) l.radice = nome;
    std::string n = nome;
    if (n.starts_with(NS_SVG)) n.erase(0, NS_SVG.size());
    std::string gruppo;
    for (const std::string& e : l.pila)
        if (e.starts_with("g#")) gruppo = e;
    l.elementi[gruppo.empty() ? n : gruppo + "/" + n]++;
    if (n == "polyline") {
        int punti = 0;
        bool in_parola = false;
        for (char c : a["points"]) {
            if (c != ' ' && !in_parola) ++punti;
            in_parola = c != ' ';
        }
        l.punti[a["id"]] = punti;
    }
    if (n == "g" && a["class"] == "lontano") ++l.lontani;
    l.pila.push_back(n == "g" && a.contains("id") ? "g#" + a["id"] : n);
    l.testo.clear();
}

void XMLCALL chiudi(void* dati, const XML_Char*) {
    auto& l = *static_cast<lettura_svg*>(dati);
    const std::string n = l.pila.back();
    l.pila.pop_back();
    if (n == "title" && l.pila.size() > 1) l.titoli.push_back(l.testo);
    if (n == "text") l.numeri.push_back(l.testo);
    l.testo.clear();
}

void XMLCALL testo(void* dati, const XML_Char* s, int n) {
    static_cast<lettura_svg*>(dati)->testo.append(s, static_cast<std::size_t>(n));
}

lettura_svg leggi_svg(const std::string& svg) {
    lettura_svg l;
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(p, &l);
    XML_SetElementHandler(p, apri, chiudi);
    XML_SetCharacterDataHandler(p, testo);
    l.ben_formato = XML_Parse(p, svg.data(), static_cast<int>(svg.size()), XML_TRUE) == XML_STATUS_OK;
    if (!l.ben_formato) l.errore = XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    return l;
}

nota nota_a(std::string num, std::size_t idx, double lat, double lon) {
    nota n;
    n.num = std::move(num);
    n.idx = idx;
    n.lat = lat;
    n.lon = lon;
    return n;
}

TEST(Anteprima, TracksTiesAndNumbersAsValidSvg) {
    const std::vector<double> lat = {45.0, 45.001, 45.002, 45.003}, lon = {7.0, 7.0, 7.001, 7.002};
    const posizioni_track track{lat, lon};
    const std::vector<bool> ridotti = {true, false, true, true};  // points 0, 2 and 3
    const std::vector<nota> notes = {nota_a("1", 0, 45.0, 7.0001), nota_a("7", 2, 45.0021, 7.001),
                                     nota_a("8", 2, 45.01, 7.01)};
    // Names with XML's special characters, control characters, an ill-formed byte and a
    // character XML does not allow.
    const std::vector<std::string> nomi = {"A & <B> \"c\" 'd'", "tab\there\x01\x1f", "bad\xff byte \xEF\xBF\xBE end"};
    const anteprima a{.titolo = "giro <1>",
                      .track = track,
                      .ridotta = &ridotti,
                      .notes = notes,
                      .nomi = nomi,
                      .lontani = {false, false, true}};
    const lettura_svg l = leggi_svg(testo_anteprima(a));
    ASSERT_TRUE(l.ben_formato) << l.errore << "\n" << testo_anteprima(a);
    EXPECT_EQ(l.radice, "http://www.w3.org/2000/svg svg");
    EXPECT_EQ(l.punti, (std::map<std::string, int>{{"traccia", 4}, {"ridotta", 3}}));
    EXPECT_EQ(l.elementi.at("g#legami/line"), 3);
    EXPECT_EQ(l.elementi.at("g#note/circle"), 3);
    EXPECT_EQ(l.lontani, 1);
    EXPECT_EQ(l.numeri, (std::vector<std::string>{"1", "7", "8"}));
    EXPECT_EQ(l.titoli, (std::vector<std::string>{"A & <B> \"c\" 'd'", "tabhere", "bad\xEF\xBF\xBD byte  end"}));
}

TEST(Anteprima, WithoutATrackOrWithOnePlaceStillValid) {
    const std::vector<nota> notes = {nota_a("1", 0, 45.0, 7.0), nota_a("2", 0, 45.0, 7.0)};
    const std::vector<bool> nessuno;
    const std::vector<double> lat = {45.0}, lon = {7.0};
    for (const posizioni_track track : {posizioni_track{}, posizioni_track{lat, lon}}) {
        const anteprima a{.titolo = "x", .track = track, .ridotta = &nessuno, .notes = notes, .nomi = {}, .lontani = {}};
        const std::string svg = testo_anteprima(a);
        const lettura_svg l = leggi_svg(svg);
        ASSERT_TRUE(l.ben_formato) << l.errore << "\n" << svg;
        EXPECT_EQ(l.elementi.at("g#note/circle"), 2);
        EXPECT_EQ(l.elementi.count("g#legami/line") ? l.elementi.at("g#legami/line") : 0, track.lat.empty() ? 0 : 2);
        EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
    }
}

struct caso_lontano {
    double metri;
    double limite;
    bool lontano;
};

TEST(LontanoDallaTraccia, ComparedToATenthOfAMetre) {
    const caso_lontano casi[] = {
        {200.04, 200.0, false},  // shown as 200.0: at the limit
        {200.06, 200.0, true},   // shown as 200.1
        {199.96, 200.0, false},
        {0.3, 0.3, false},
        {0.35000001, 0.3, true},
        {9476000.0, 200.0, true},
        {9476000.0, 0.0, false},  // 0 turns the test off
        {0.0, 0.0, false},
    };
    for (const caso_lontano& c : casi)
        EXPECT_EQ(lontano_dalla_traccia(c.metri, c.limite), c.lontano) << c.metri << " vs " << c.limite;
    EXPECT_EQ(testo_metri(200.04), "200.0");
    EXPECT_EQ(testo_metri(200.06), "200.1");
    EXPECT_EQ(testo_metri(0.0), "0.0");
    EXPECT_EQ(testo_metri(9476123.44), "9476123.4");
}

TEST(SuUnaRiga, LinesJoinedBySpaceEmptyOnesLeftOut) {
    const std::pair<std::string, std::string> casi[] = {
        {"Conversion stopped.\n\nNo .wpt file was found.", "Conversion stopped. No .wpt file was found."},
        {"one line", "one line"},
        {"  a \r\n b\t\n\n", "a b"},
        {"", ""},
        {"\n\n", ""},
        {"name\x01with\x1f" "controls", "name with controls"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(su_una_riga(testo), atteso) << testo;
    // Every multi-line text of the table has a one-line form with all its words.
    for (const char* lingua : {"it", "es", "en"})
        for (const char* chiave : {"wpt_not_found_msg", "wpt_invalid_msg"}) {
            const std::string riga = su_una_riga(testo_in(lingua, chiave));
            EXPECT_EQ(riga.find('\n'), std::string::npos);
            EXPECT_EQ(riga.find("  "), std::string::npos);
            EXPECT_GT(riga.size(), 30u);
        }
}

TEST(NomiDocumenti, InTheGpxFolderOrTheOutputFolder) {
    const nomi_documenti qui = nomi_documenti_di("tracce/a.b.gpx", {});
    EXPECT_EQ(qui.file_orig, "tracce/ORIGa.b.json");
    EXPECT_EQ(qui.file_rdp, "tracce/RDPa.b.json");
    EXPECT_EQ(qui.file_anteprima, "tracce/PREVIEWa.b.svg");
    const nomi_documenti altrove = nomi_documenti_di("tracce/giro.gpx", {.cartella_uscita = "/tmp/out/"});
    EXPECT_EQ(altrove.file_orig, "/tmp/out/ORIGgiro.json");
    EXPECT_EQ(nomi_documenti_di("giro.GPX", {}).file_rdp, "RDPgiro.json");
}

}  // namespace
