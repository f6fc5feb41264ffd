// The preview picture, read back with an XML parser: its structure, its tooltips and labels,
// the frame, the segments, the numbers it writes, its size on a large track, and a real
// renderer reading it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/gpx.h"
#include "output/anteprima.h"
#include "output/anteprima_disegno.h"
#include "aiuti.h"
#include "lettura_svg.h"

using namespace gpxnotes;
using namespace lettura_svg_prova;

namespace fs = std::filesystem;

namespace {

// A note and its waypoint, numbered `num`, at (lat, lon).
struct nota_e_waypoint {
    nota n;
    waypoint w;
};

// The position given is the waypoint's, while idx alone ties the note to the track. Nothing checks
// one against the other, so a test can put the waypoint far away or use an index past the track's
// end.
nota_e_waypoint nota_a(std::string num, std::size_t idx, double lat, double lon, double km_prog = 0.0) {
    nota n;
    n.idx = idx;
    n.km_prog = km_prog;
    return {n, {.num = std::move(num), .name = "", .lat = lat, .lon = lon}};
}

// Notes with their waypoints, as the preview takes them; `nomi`, when given, names the
// waypoints in turn.
struct note_prova {
    elenco_notes notes;
    // The preview receives the address of this list, so a note_prova has to outlive each anteprima
    // built from it.
    lista_waypoints waypoints;

    // Adds to both lists in one call, which keeps the n-th note paired with the n-th waypoint. The
    // name given here replaces the empty one set by nota_a.
    void aggiungi(nota_e_waypoint nw, std::string nome = "") {
        notes.aggiungi(nw.n);
        nw.w.name = std::move(nome);
        waypoints.aggiungi(nw.w);
    }
};

note_prova note_di(std::initializer_list<nota_e_waypoint> elenco, const std::vector<std::string>& nomi = {}) {
    note_prova np;
    std::size_t k = 0;
    for (const nota_e_waypoint& nw : elenco) {
        // A list of names shorter than the notes is accepted: the waypoints left over get an empty
        // name.
        np.aggiungi(nw, k < nomi.size() ? nomi[k] : "");
        ++k;
    }
    return np;
}

// How many points all the polylines of a group hold.
std::size_t punti_di(const svg_letto& l, const std::string& gruppo) {
    // A group without polylines counts as 0 points, so a test can compare the count without first
    // checking that the group was drawn.
    std::size_t n = 0;
    if (l.linee.count(gruppo))
        for (const auto& linea : l.linee.at(gruppo)) n += linea.size();
    return n;
}

// The smallest box holding every point of the group's polylines.
box estensione_di(const svg_letto& l, const std::string& gruppo) {
    // Starts inside out, so that the first point sets all four sides. The group must exist, since
    // at() throws for a missing key.
    box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& linea : l.linee.at(gruppo))
        for (const punto& p : linea) b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
    return b;
}

TEST(anteprima, gruppi_legami_note_e_suggerimenti_in_un_svg_valido) {
    const std::vector<double> lat = {45.0, 45.001, 45.002, 45.003}, lon = {7.0, 7.0, 7.001, 7.002};
    const std::vector<bool> ridotti = {true, false, true, true};  // points 0, 2 and 3
    // Names with XML's special characters, control characters, an ill-formed byte and a
    // character XML does not allow.
    const std::vector<std::string> nomi = {"A & <B> \"c\" 'd'", "tab\there\x01\x1f", "bad\xff byte \xEF\xBF\xBE end"};
    // Notes 7 and 8 share track point 2 but have different waypoints, so each must still get its
    // own circle, tie and tooltip: three of each, not two.
    const note_prova np = note_di({nota_a("1", 0, 45.0, 7.0001, 0.0), nota_a("7", 2, 45.0021, 7.001, 0.2468),
                                   nota_a("8", 2, 45.004, 7.004, 0.2468)},
                                  nomi);
    // One distance per note, in the same order. The tooltips show them with one decimal: 7.86
    // becomes 7.9 and 250.04 becomes 250.0.
    const std::vector<double> metri = {7.86, 11.1, 250.04};
    const anteprima a{.titolo = "giro <1>",
                      .track = {lat, lon},
                      .inizi_segmenti = {},
                      .ridotta = &ridotti,
                      .inizio_ridotta = 0,
                      .notes = np.notes,
                      .waypoints = &np.waypoints,
                      .distanze_m = metri,
                      .lontani = {false, false, true},
                      .testi = {}};
    const std::string svg = testo_anteprima(a);
    const svg_letto l = leggi_svg(svg);
    // Stops the test here, because the at() calls below would throw on a picture that was not read
    // to its end.
    ASSERT_TRUE(l.ben_formato) << l.errore << "\n" << svg;
    // The parser is created with a space as separator, so a name arrives as its namespace, a space
    // and the local name.
    EXPECT_EQ(l.radice, "http://www.w3.org/2000/svg svg");
    EXPECT_EQ(l.attributi_radice.at("width"), "100%");
    EXPECT_EQ(l.attributi_radice.at("height"), "100%");
    EXPECT_EQ(l.titolo, "giro <1>");
    EXPECT_EQ(punti_di(l, "traccia"), 4u);
    EXPECT_EQ(punti_di(l, "ridotta"), 3u);
    // The three counts come from the three notes, not from the two distinct track points they use.
    EXPECT_EQ(l.conta("g#legami/line"), 3);
    EXPECT_EQ(l.conta("g#legami/circle"), 3);
    EXPECT_EQ(l.conta("g#note/circle"), 3);
    // Adds circles and rectangles together, so the test asks for two end marks without fixing the
    // shape of either.
    EXPECT_EQ(l.conta("g#estremi/circle") + l.conta("g#estremi/rect"), 2);
    EXPECT_EQ(l.classi_legami, (std::vector<std::string>{"legame", "legame", "legame lontano"}));
    // Every point's tooltip: num and name, km_prog, the distance from the track.
    const std::vector<std::string> attesi = {"1 A & <B> \"c\" 'd'\nkm 0.000\n7.9 m from the track",
                                             "7 tabhere\nkm 0.247\n11.1 m from the track",
                                             "8 bad\xEF\xBF\xBD byte  end\nkm 0.247\n250.0 m from the track"};
    // One list serves both checks: the tie and the note's point must carry the same tooltip.
    EXPECT_EQ(l.titoli_legami, attesi);
    EXPECT_EQ(l.titoli_note, attesi);
    std::vector<std::string> etichette;
    for (const scritta& s : l.scritte_di("etichette")) etichette.push_back(s.testo);
    EXPECT_EQ(etichette, (std::vector<std::string>{"1 A & <B> \"c\" 'd'", "7 tabhere", "8 bad\xEF\xBF\xBD byte  end"}));
    // The message is evaluated only when the check fails, that is when the list has a first
    // element to show.
    EXPECT_TRUE(l.numeri_cattivi.empty()) << l.numeri_cattivi.front();
}

TEST(anteprima, titolo_legenda_nord_e_scala_nelle_parole_date) {
    // Along the equator, 0.1 degrees of longitude: 11119.5 m on the program's sphere.
    std::vector<double> lat(11, 0.0), lon;
    for (int i = 0; i <= 10; ++i) lon.push_back(0.01 * i);
    const note_prova np = note_di({nota_a("1", 0, 0.0, 0.0), nota_a("2", 10, 0.0, 0.1)});
    testi_anteprima parole{.traccia = "traccia completa",
                           .ridotta = "traccia ridotta",
                           .punto_nota = "punto della nota",
                           .waypoint = "waypoint",
                           .legame = "legame",
                           .legame_lontano = "legame lontano",
                           .inizio = "partenza",
                           .fine = "arrivo",
                           .dalla_traccia = "dalla traccia",
                           .nord = "N"};
    const anteprima a{.titolo = "giro", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = nullptr,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {},
                      .testi = parole};
    const svg_letto l = leggi_svg(testo_anteprima(a));
    ASSERT_TRUE(l.ben_formato) << l.errore;
    // What the picture holds: no reduced track, no far tie.
    std::vector<std::string> voci;
    for (const scritta& s : l.scritte_di("legenda")) voci.push_back(s.testo);
    EXPECT_EQ(voci, (std::vector<std::string>{"traccia completa", "punto della nota", "waypoint", "legame", "partenza",
                                              "arrivo"}));
    ASSERT_EQ(l.scritte_di("testata").size(), 1u);
    EXPECT_EQ(l.scritte_di("testata")[0].testo, "giro");
    ASSERT_EQ(l.scritte_di("nord").size(), 1u);
    EXPECT_EQ(l.scritte_di("nord")[0].testo, "N");

    // The scale: a round length, and as many pixels for it as the track takes for its own.
    ASSERT_EQ(l.scritte_di("scala").size(), 1u);
    const std::string scala = l.scritte_di("scala")[0].testo;
    EXPECT_EQ(scala, "2 km");
    std::vector<std::string> cattivi;
    const std::vector<double> d = dettaglio::numeri(l.percorso_scala, cattivi);  // M x,y V y H x2 V y
    ASSERT_EQ(d.size(), 5u) << l.percorso_scala;
    const double px_per_metro_scala = (d[3] - d[0]) / 2000.0;
    const box b = estensione_di(l, "traccia");
    const double px_per_metro_traccia = (b.x1 - b.x0) / (6371000.0 * 0.1 * std::numbers::pi / 180.0);
    EXPECT_NEAR(px_per_metro_scala / px_per_metro_traccia, 1.0, 0.002);
    EXPECT_LT(b.y1 - b.y0, 0.01);  // drawn flat: the equator is a parallel
}

TEST(anteprima, due_tracce_due_linee_nessuna_attraverso_il_salto) {
    // Two tracks 12 km apart; the reduced track crosses from one to the other.
    const dati_input d = leggi_gpx_da_testo(
        R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
           <trk><trkseg><trkpt lat="45.0" lon="7.0"/><trkpt lat="45.001" lon="7.001"/><trkpt lat="45.002" lon="7.0"/></trkseg></trk>
           <trk><trkseg><trkpt lat="45.0" lon="7.15"/><trkpt lat="45.001" lon="7.151"/><trkpt lat="45.002" lon="7.152"/></trkseg></trk>
           </gpx>)",
        "due.gpx");
    // The second track's first point has index 3 in the joined list. The line counts below rest on
    // this split, so the test stops if the reader gives another one.
    ASSERT_EQ(d.inizi_segmenti, (std::vector<std::size_t>{0, 3}));
    // The mask starts at inizio_ridotta, not at the track's first point: entry 0 is point 1 and
    // entry 4 is point 5.
    const std::vector<bool> ridotti = {true, true, true, true, true};  // points 1 to 5
    const note_prova np = note_di({nota_a("1", 1, 45.001, 7.001), nota_a("2", 5, 45.002, 7.152)});
    const anteprima a{.titolo = "due", .track = posizioni_di(d.track), .inizi_segmenti = d.inizi_segmenti,
                      .ridotta = &ridotti, .inizio_ridotta = 1, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {},
                      .lontani = {}, .testi = {}};
    const svg_letto l = leggi_svg(testo_anteprima(a));
    ASSERT_TRUE(l.ben_formato) << l.errore;
    ASSERT_EQ(l.linee.at("traccia").size(), 2u);
    ASSERT_EQ(l.linee.at("ridotta").size(), 2u);
    EXPECT_EQ(l.linee.at("traccia")[0].size(), 3u);
    // Points 1 and 2 fall in the first segment and 3 to 5 in the second, so the reduced track's
    // first line has two points.
    EXPECT_EQ(l.linee.at("ridotta")[0].size(), 2u);
    // No line spans the gap: every step of a line is short beside it.
    const box b = estensione_di(l, "traccia");
    // The jump from longitude 7.0 to 7.15 takes about 99% of the drawn width of 0.152 degrees,
    // while a real step of 0.001 takes less than 1%. A limit of one tenth tells them apart
    // clearly.
    for (const char* gruppo : {"traccia", "ridotta"})
        for (const auto& linea : l.linee.at(gruppo))
            for (std::size_t k = 1; k < linea.size(); ++k)
                EXPECT_LT(std::abs(linea[k].x - linea[k - 1].x), (b.x1 - b.x0) / 10.0) << gruppo;
}

TEST(anteprima, etichette_fitte_mai_sovrapposte_ne_fuori_dal_disegno) {
    // 300 notes on a small loop of 60 points, several on one point, with names short and
    // long, in wide scripts and with pictographs: many labels cannot be placed.
    std::vector<double> lat, lon;
    // A closed loop about 440 m from south to north, so labels compete for room both inside and
    // outside it.
    for (int i = 0; i < 60; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 60.0;
        lat.push_back(45.0 + 0.002 * std::sin(a));
        lon.push_back(7.0 + 0.003 * std::cos(a));
    }
    const std::string nomi_tipo[] = {"WPT", "A rather long waypoint name with many words", "山の上の小屋",
                                     "Ωμέγα", "\xF0\x9F\x8F\x94 summit", "WWWWMMMM"};
    note_prova np;
    for (int k = 0; k < 300; ++k) {
        // Evaluated from left to right, this rounds k * 7 % 60 down to a multiple of 3: k = 10
        // gives 70 % 60 = 10, then 9. Only 20 points are used, each by 15 of the 300 notes.
        const std::size_t idx = static_cast<std::size_t>(k * 7 % 60 / 3 * 3);
        // The waypoints sit from two steps south to two steps north of their point, a step being
        // about 22 m, so the ties add to the crowding.
        np.aggiungi(nota_a(std::to_string(k + 1), idx, lat[idx] + 0.0002 * ((k % 5) - 2), lon[idx], 0.01 * k),
                    nomi_tipo[k % 6] + std::to_string(k + 1));
    }
    // The mask is empty but its address is not null: the other way, beside nullptr, of having no
    // reduced points.
    const std::vector<bool> nessuno;
    const anteprima a{.titolo = "fitto", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = &nessuno,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {},
                      .testi = {}};
    const svg_letto l = leggi_svg(testo_anteprima(a));
    ASSERT_TRUE(l.ben_formato) << l.errore;
    const std::vector<std::string> difetti = difetti_etichette(l);
    EXPECT_TRUE(difetti.empty()) << difetti.size() << " faults, the first: " << difetti.front();
    const std::size_t etichette = l.scritte_di("etichette").size();
    // Without this lower limit a picture with no labels at all would pass the check for faults.
    // The upper one shows that some labels really were left out, so the crowding was put to the
    // test.
    EXPECT_GT(etichette, 20u);
    EXPECT_LT(etichette, 300u);
    // A label left out still leaves its point and its tooltip.
    EXPECT_EQ(l.conta("g#note/circle"), 300);
    EXPECT_EQ(l.titoli_note.size(), 300u);
    // Note 300 has k = 299, and 299 % 6 = 5 picks the name "WWWWMMMM". The first nine characters
    // are enough to show that the last tooltip belongs to the last note.
    EXPECT_EQ(l.titoli_note[299].substr(0, 9), "300 WWWWM");
}

TEST(anteprima, waypoint_lontanissimo_una_freccia_al_bordo_senza_allargare_la_cornice) {
    // A track of about 800 m going east; one waypoint near it, one 245 m off, one on another
    // continent, due east.
    std::vector<double> lat(11, 45.0), lon;
    for (int i = 0; i <= 10; ++i) lon.push_back(7.0 + 0.001 * i);
    const note_prova np = note_di(
        {nota_a("1", 0, 45.0001, 7.0), nota_a("2", 5, 45.0022, 7.005), nota_a("3", 10, 45.0, 100.0)}, {"A", "B", "C"});
    // The preview is given these distances and does not have to derive them from the positions:
    // the third one is what the label "7181.3 km" is checked against.
    const std::vector<double> metri = {11.1, 300.2, 7181300.0};
    const anteprima a{.titolo = "lontano", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = nullptr,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = metri,
                      .lontani = {false, true, true}, .testi = {}};
    const svg_letto l = leggi_svg(testo_anteprima(a));
    ASSERT_TRUE(l.ben_formato) << l.errore;
    const std::vector<double> vb = viewbox(l);
    ASSERT_EQ(vb.size(), 4u);
    // B and C are both marked as far, but only C's tie leaves the picture and gets the extra class
    // "fuori".
    EXPECT_EQ(l.classi_legami, (std::vector<std::string>{"legame", "legame lontano", "legame lontano fuori"}));
    // The track fills most of the width: the far waypoint did not stretch the frame.
    const box b = estensione_di(l, "traccia");
    // Had the frame been stretched to longitude 100, the track's 0.01 degrees would take about
    // 0.01% of the width instead of more than 70%.
    EXPECT_GT(b.x1 - b.x0, 0.7 * vb[2]);
    // The arrow points east from the track's end and stops inside the picture.
    ASSERT_EQ(l.frecce.size(), 1u);
    ASSERT_EQ(l.frecce[0].size(), 3u);
    // The arrow has three vertices and the middle one is its tip.
    const punto punta = l.frecce[0][1];
    EXPECT_GT(punta.x, b.x1);
    EXPECT_LT(punta.x, vb[2]);
    // The waypoint has the same latitude as the whole track, so the tip must lie at the height of
    // the track's line, within one unit.
    EXPECT_NEAR(punta.y, b.y0, 1.0);
    for (const punto& p : l.frecce[0]) EXPECT_TRUE(p.x >= 0 && p.x <= vb[2] && p.y >= 0 && p.y <= vb[3]);
    const std::vector<scritta> etichette = l.scritte_di("etichette");
    // Searches all the labels, since those of the notes are in the same group. The class is read
    // from the element that holds the text.
    EXPECT_TRUE(std::any_of(etichette.begin(), etichette.end(), [](const scritta& s) {
        return s.testo == "7181.3 km" && s.classe == "etichetta distanza";
    }));
    EXPECT_TRUE(difetti_etichette(l).empty());
}

TEST(anteprima, numeri_non_finiti_lasciati_fuori_dal_disegno) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Points 1, 3 and 5 each have a coordinate that is not finite. Point 4 is finite, but 1e300 is
    // no latitude, so a test for finite values alone would let it through.
    const std::vector<double> lat = {45.0, NaN, 45.001, INF, 1e300, 45.002}, lon = {7.0, 7.0, 7.001, 7.0, 7.0, -INF};
    // Each note fails in its own way: 1 has a waypoint without latitude and no valid length, 2 a
    // waypoint at infinity, 3 a track point at infinity, and 4 an index beyond the six points.
    const note_prova np = note_di({nota_a("1", 0, NaN, 7.0, NaN), nota_a("2", 2, 45.0, INF),
                                     nota_a("3", 3, 45.001, 7.0), nota_a("4", 99, 45.0, 7.0)});
    const std::vector<double> metri = {NaN, INF, -INF, 5.0};
    const std::vector<bool> tutti(6, true);
    const anteprima a{.titolo = "x", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = &tutti,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = metri, .lontani = {},
                      .testi = {}};
    const std::string svg = testo_anteprima(a);
    const svg_letto l = leggi_svg(svg);
    ASSERT_TRUE(l.ben_formato) << l.errore;
    EXPECT_TRUE(l.numeri_cattivi.empty()) << l.numeri_cattivi.front();
    // Searches the whole text, tooltips and labels included, whereas numeri_cattivi covers only
    // the numeric attributes. The title and the names used here must not contain these letters.
    for (const char* parola : {"nan", "NaN", "inf", "Inf"}) EXPECT_EQ(svg.find(parola), std::string::npos) << parola;
    EXPECT_EQ(punti_di(l, "traccia"), 2u);  // points 0 and 2
    EXPECT_EQ(l.conta("g#note/circle"), 2);  // notes 1 and 2: the others' track points are not drawable
    EXPECT_EQ(l.conta("g#legami/line"), 0);  // no waypoint of theirs is
    // A length or a distance that is not finite loses its line in the tooltip. Note 1 is left with
    // its number alone, while note 2 keeps its length of 0 and loses only the distance.
    EXPECT_EQ(l.titoli_note, (std::vector<std::string>{"1", "2\nkm 0.000"}));
}

TEST(anteprima, senza_traccia_o_in_un_solo_punto_resta_valida) {
    const note_prova np = note_di({nota_a("1", 0, 45.0, 7.0), nota_a("2", 0, 45.0, 7.0)});
    const std::vector<bool> nessuno;
    const std::vector<double> lat = {45.0}, lon = {7.0};
    // The same checks run on a track without points and on one with a single point, where the
    // extent is zero in both directions and cannot be divided by to find a scale.
    for (const posizioni_track track : {posizioni_track{}, posizioni_track{lat, lon}}) {
        const anteprima a{.titolo = "x", .track = track, .inizi_segmenti = {}, .ridotta = &nessuno,
                          .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {},
                          .testi = {}};
        const std::string svg = testo_anteprima(a);
        const svg_letto l = leggi_svg(svg);
        ASSERT_TRUE(l.ben_formato) << l.errore << "\n" << svg;
        EXPECT_EQ(l.conta("g#note/circle"), 2);
        // The notes keep their circles even without a track, but a tie needs a track point to
        // start from.
        EXPECT_EQ(l.conta("g#legami/line"), track.lat.empty() ? 0 : 2);
        // The number of points can stand for the number of lines only because it is 0 or 1 here: a
        // single point still gives one polyline.
        EXPECT_EQ(l.linee.count("traccia") ? l.linee.at("traccia").size() : 0u, track.lat.size());
        EXPECT_TRUE(l.numeri_cattivi.empty()) << l.numeri_cattivi.front();
        EXPECT_TRUE(difetti_etichette(l).empty());
    }
}

// A walker's track of `n` points about 3 m apart, winding as the benchmark's does, and
// `w` notes along it.
struct traccia_grande {
    std::vector<double> lat, lon;
    std::vector<bool> ridotti;
    note_prova np;

    // Needs at least two notes, because w − 1 is a divisor below, and at least one point.
    traccia_grande(std::size_t n, std::size_t w) {
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i);
            lat.push_back(45.0 + 0.002 * std::sin(x / 3000.0) + 0.00001 * std::sin(x / 7.0) + 1e-8 * x);
            lon.push_back(7.0 + 0.000012 * x + 0.00012 * std::sin(x / 40.0));
            // One point in three is kept, so the reduced track is long too and has to be thinned
            // like the full one.
            ridotti.push_back(i % 3 == 0);
        }
        for (std::size_t k = 0; k < w; ++k) {
            // Multiplying before dividing spreads the notes evenly and puts the last one exactly
            // on the last point. With 200000 points and 400 notes, note 1 falls on 199999 / 399 =
            // 501.
            const std::size_t i = k * (n - 1) / (w - 1);
            np.aggiungi(nota_a(std::to_string(k + 1), i, lat[i] + 2e-6, lon[i] - 2e-6, 0.003 * static_cast<double>(i)));
        }
    }
    // The result points to this object's mask and waypoints, so it must not be used after the
    // object is gone.
    anteprima vista() const {
        return {.titolo = "grande", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = &ridotti,
                .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {}, .testi = {}};
    }
};

TEST(anteprima, traccia_grande_sfoltita_sotto_la_sua_quota_di_2_mb) {
    // A fifth of a million points: a fifth of the 2 MB allowed for a million.
    const traccia_grande t(200000, 400);
    const std::string svg = testo_anteprima(t.vista());
    EXPECT_LT(svg.size(), 400'000u);
    const svg_letto l = leggi_svg(svg);
    ASSERT_TRUE(l.ben_formato) << l.errore;
    EXPECT_LT(punti_di(l, "traccia"), 20000u);
    // The upper limit asks that at least nine points in ten go; this lower one catches a thinning
    // that flattens the winding course into a few strokes.
    EXPECT_GT(punti_di(l, "traccia"), 500u);
    // Thinning concerns the lines alone: each note still has its circle.
    EXPECT_EQ(l.conta("g#note/circle"), 400);
    EXPECT_TRUE(difetti_etichette(l).empty());
}

TEST(anteprima, traccia_che_va_e_viene_su_tutto_il_disegno_resta_sotto_2_mb) {
    // Every step crosses the whole picture: thinning by distance alone would keep them all.
    std::vector<double> lat, lon;
    for (std::size_t i = 0; i < 200000; ++i) {
        // Each step climbs about 1 cm while it crosses 0.02 degrees of longitude, so thousands of
        // strokes fall on the same pixels although their ends are far apart.
        lat.push_back(45.0 + 1e-7 * static_cast<double>(i));
        lon.push_back(i % 2 == 0 ? 7.0 : 7.02);
    }
    // Keeping every point makes the reduced track as heavy as the full one. Together they have
    // 400000 vertices, and 2 MB would leave only five bytes for each if none were dropped.
    const std::vector<bool> tutti(lat.size(), true);
    const note_prova np = note_di({nota_a("1", 0, 45.0, 7.0), nota_a("2", lat.size() - 1, lat.back(), lon.back())});
    const anteprima a{.titolo = "zigzag", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = &tutti,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {},
                      .testi = {}};
    const std::string svg = testo_anteprima(a);
    EXPECT_LT(svg.size(), 2'000'000u);
    EXPECT_TRUE(leggi_svg(svg).ben_formato);
}

TEST(anteprima, un_nome_lunghissimo_tagliato_nel_suggerimento) {
    const std::vector<double> lat = {45.0, 45.001}, lon = {7.0, 7.001};
    const note_prova np = note_di({nota_a("1", 0, 45.0, 7.0)}, {std::string(5000, 'x')});
    const anteprima a{.titolo = "x", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = nullptr,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {}, .lontani = {},
                      .testi = {}};
    const std::string svg = testo_anteprima(a);
    EXPECT_LT(svg.size(), 5000u);
    const svg_letto l = leggi_svg(svg);
    ASSERT_TRUE(l.ben_formato) << l.errore;
    // "1 " and 98 letters, then the ellipsis: as many characters as a message quotes.
    const std::string riga = "1 " + std::string(98, 'x') + "\xE2\x80\xA6";
    EXPECT_EQ(l.titoli_note, (std::vector<std::string>{riga + "\nkm 0.000"}));
    EXPECT_EQ(l.titoli_legami, l.titoli_note);
}

// `quante` notes at the first of two track points, their waypoints all at one place beside
// it, named W1, W2, ...
note_prova note_in_un_punto(std::size_t quante) {
    note_prova np;
    for (std::size_t k = 0; k < quante; ++k)
        np.aggiungi(nota_a(std::to_string(k + 1), 0, 45.0001, 7.0001), "W" + std::to_string(k + 1));
    return np;
}

TEST(anteprima, oltre_la_soglia_le_note_in_un_posto_un_segno_e_un_legame) {
    const std::vector<double> lat = {45.0, 45.001}, lon = {7.0, 7.001};
    struct caso {
        std::size_t note;
        std::size_t segni;
    };
    for (const caso c : {caso{NOTE_UNA_PER_UNA, NOTE_UNA_PER_UNA}, caso{NOTE_UNA_PER_UNA + 1, 1}}) {
        SCOPED_TRACE(c.note);
        const note_prova np = note_in_un_punto(c.note);
        const anteprima a{.titolo = "x", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = nullptr,
                          .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = {},
                          .lontani = {}, .testi = {}};
        const svg_letto l = leggi_svg(testo_anteprima(a));
        ASSERT_TRUE(l.ben_formato) << l.errore;
        EXPECT_EQ(l.conta("g#note/circle"), static_cast<int>(c.segni));
        EXPECT_EQ(l.conta("g#legami/line"), static_cast<int>(c.segni));
        ASSERT_EQ(l.titoli_note.size(), c.segni);
        EXPECT_EQ(l.titoli_legami, l.titoli_note);
        if (c.segni == 1) {
            // The first note's tooltip, the next three's numbers and names, how many more.
            EXPECT_EQ(l.titoli_note[0], "1 W1\nkm 0.000\n2 W2\n3 W3\n4 W4\nmore notes here: 9997");
        } else {
            EXPECT_EQ(l.titoli_note.back(), "10000 W10000\nkm 0.000");
        }
        const std::vector<scritta> etichette = l.scritte_di("etichette");
        ASSERT_FALSE(etichette.empty());
        EXPECT_EQ(etichette[0].testo, "1 W1");
    }
}

// What a group's tooltip stands for: its notes' numbers that it lists (the first line and
// those after the note's own lengths, "num Wnum") and how many more it counts.
struct note_di_un_gruppo {
    std::vector<std::size_t> elencate;
    std::size_t altre = 0;
};

note_di_un_gruppo leggi_gruppo(const std::string& titolo) {
    note_di_un_gruppo g;
    std::istringstream righe(titolo);
    std::string riga;
    const std::string altre = "more notes here: ";
    while (std::getline(righe, riga)) {
        if (riga.starts_with(altre)) {
            g.altre = std::stoul(riga.substr(altre.size()));
            continue;
        }
        const std::size_t spazio = riga.find(" W");
        if (spazio != std::string::npos && riga.substr(spazio + 2) == riga.substr(0, spazio))
            g.elencate.push_back(std::stoul(riga.substr(0, spazio)));
    }
    return g;
}

TEST(anteprima, moltissime_note_sparse_in_gruppi_che_le_contano_tutte) {
    // 150,000 notes in a scattered order on a track that runs to and fro over the whole
    // frame, 200 points a row, a few pixels apart: more places than groups may be made. Every
    // tenth waypoint is taken as far (a red tie, though it lies where near ones do) and every
    // thousandth lies beyond the frame (an arrow).
    constexpr std::size_t PUNTI = 20000, NOTE = 150000;
    std::vector<double> lat, lon;
    for (std::size_t i = 0; i < PUNTI; ++i) {
        const std::size_t riga = i / 200, colonna = riga % 2 == 0 ? i % 200 : 199 - i % 200;
        lat.push_back(45.0 + 0.0001 * static_cast<double>(riga));
        lon.push_back(7.0 + 0.00005 * static_cast<double>(colonna));
    }
    const std::vector<bool> ridotti(PUNTI, true);
    note_prova np;
    std::vector<double> metri;
    std::vector<bool> lontani;
    for (std::size_t k = 0; k < NOTE; ++k) {
        const std::size_t i = k * 7919 % PUNTI;
        const bool lontano = k % 10 == 0, fuori = k % 1000 == 0;
        const double scarto = fuori ? 1.0 : 0.00002 * static_cast<double>(k % 7);
        np.aggiungi(nota_a(std::to_string(k + 1), i, lat[i] + scarto, lon[i], 0.003 * static_cast<double>(i)),
                    "W" + std::to_string(k + 1));
        metri.push_back(fuori ? 111000.0 : lontano ? 333.0 : 2.0);
        lontani.push_back(lontano);
    }
    const anteprima a{.titolo = "sparse", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = &ridotti,
                      .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = metri,
                      .lontani = lontani, .testi = {}};
    const std::string svg = testo_anteprima(a);
    EXPECT_LT(svg.size(), 3'000'000u);
    const svg_letto l = leggi_svg(svg);
    ASSERT_TRUE(l.ben_formato) << l.errore;
    EXPECT_TRUE(l.numeri_cattivi.empty()) << l.numeri_cattivi.front();
    const std::vector<std::string> difetti = difetti_etichette(l);
    EXPECT_TRUE(difetti.empty()) << difetti.size() << " faults, the first: " << difetti.front();
    EXPECT_GT(l.scritte_di("etichette").size(), 10u);
    EXPECT_GT(l.conta("g#note/circle"), 1000);
    EXPECT_LE(l.conta("g#note/circle"), static_cast<int>(GRUPPI_MASSIMI));
    EXPECT_LE(l.titoli_legami.size(), GRUPPI_MASSIMI);
    ASSERT_EQ(l.titoli_legami.size(), l.classi_legami.size());

    // Every note is in exactly one mark's group and one tie's, and a tie's group holds only
    // far notes or only near ones, with arrows or without.
    for (const std::vector<std::string>* titoli : {&l.titoli_note, &l.titoli_legami}) {
        std::set<std::size_t> viste;
        std::size_t contate = 0;
        std::map<std::string, std::size_t> per_classe;
        for (std::size_t g = 0; g < titoli->size(); ++g) {
            const note_di_un_gruppo n = leggi_gruppo((*titoli)[g]);
            ASSERT_FALSE(n.elencate.empty()) << (*titoli)[g];
            for (std::size_t numero : n.elencate) {
                EXPECT_TRUE(viste.insert(numero).second) << "note " << numero << " in two groups";
                if (titoli == &l.titoli_legami) {
                    const std::size_t k = numero - 1;
                    const std::string attesa = k % 1000 == 0 ? "legame lontano fuori" : k % 10 == 0 ? "legame lontano" : "legame";
                    EXPECT_EQ(l.classi_legami[g], attesa) << "note " << numero;
                }
            }
            contate += n.elencate.size() + n.altre;
            per_classe[titoli == &l.titoli_legami ? l.classi_legami[g] : ""] += n.elencate.size() + n.altre;
        }
        EXPECT_EQ(contate, NOTE);
        if (titoli == &l.titoli_legami) {
            EXPECT_EQ(per_classe["legame lontano fuori"], NOTE / 1000);
            EXPECT_EQ(per_classe["legame lontano"], NOTE / 10 - NOTE / 1000);
        }
    }
}

TEST(anteprima, rsvg_convert_la_disegna_senza_errori) {
    if (programma_rsvg().empty())
        GTEST_SKIP() << "rsvg-convert was not found when the build was configured (Debian package "
                        "librsvg2-bin): the pictures are not rendered";
    const cartella_temporanea temporanea("gpxnotes-anteprima");
    const fs::path& cartella = temporanea.percorso();
    const traccia_grande t(20000, 120);
    const std::vector<double> lat = {45.0, 45.001}, lon = {7.0, 7.001};
    const note_prova np = note_di({nota_a("1", 0, 45.0, 7.0), nota_a("2", 1, -33.9, 151.2)}, {"Start & <go>", "山の上の小屋"});
    const std::vector<double> metri = {0.0, 16500000.0};
    const anteprima lontano{.titolo = "lontano", .track = {lat, lon}, .inizi_segmenti = {}, .ridotta = nullptr,
                            .inizio_ridotta = 0, .notes = np.notes, .waypoints = &np.waypoints, .distanze_m = metri,
                            .lontani = {false, true}, .testi = {}};
    const anteprima vuota{.titolo = "vuota", .track = {}, .inizi_segmenti = {}, .ridotta = nullptr,
                          .inizio_ridotta = 0, .notes = {}, .waypoints = {}, .distanze_m = {}, .lontani = {},
                          .testi = {}};
    for (const auto& [nome, a] : {std::pair<const char*, anteprima>{"grande", t.vista()}, {"lontano", lontano},
                                  {"vuota", vuota}})
        EXPECT_EQ(errore_di_resa(testo_anteprima(a), cartella, nome), "") << nome;
}

}  // namespace
