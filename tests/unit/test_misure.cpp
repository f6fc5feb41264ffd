// Distances, nearest points, notes and the reduced variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "base/numeri.h"
#include "misure/misure.h"
#include "misure/riduzione.h"

using namespace gpxnotes;

namespace {

constexpr double METRI_PER_GRADO = 6371000.0 * std::numbers::pi / 180.0;

// A track as these tests write it: a list of positions.
struct track_point {
    double lat = 0.0;
    double lon = 0.0;
};

// The positions laid out as the measures read them, for the length of one expression.
struct posizioni {
    std::vector<double> lat, lon;
    posizioni(const std::vector<track_point>& t) {
        for (const track_point& p : t) {
            lat.push_back(p.lat);
            lon.push_back(p.lon);
        }
    }
    operator posizioni_track() const { return {lat, lon}; }
};

// A point on the equator `metri` east of longitude 0.
track_point a_est(double metri) {
    track_point p;
    p.lon = metri / METRI_PER_GRADO;
    return p;
}

waypoint wpt(double lat, double lon, std::optional<std::string> num = std::nullopt) {
    waypoint w;
    w.num = std::move(num);
    w.lat = lat;
    w.lon = lon;
    return w;
}

// The nearest index as the run finds it: a prepared track, then the search.
std::size_t trova_idx(const std::vector<track_point>& track, double lat, double lon) {
    return gpxnotes::trova_idx(prepara_indice(posizioni(track)), lat, lon);
}

// The notes as the run builds them: nearest indices and consecutive distances first.
std::vector<nota> costruisci_notes(const std::vector<track_point>& track, const std::vector<waypoint>& waypoints) {
    std::vector<std::size_t> idx;
    for (const waypoint& w : waypoints) idx.push_back(trova_idx(track, w.lat, w.lon));
    return gpxnotes::costruisci_notes(posizioni(track), calcola_segmenti(posizioni(track)), waypoints, idx);
}

TEST(Distanza, KnownArcsOfTheSphere) {
    EXPECT_NEAR(distanza(0, 0, 1, 0), 111194.92664455873, 1e-6);      // one degree of a meridian
    EXPECT_NEAR(distanza(0, 0, 90, 0), 10007543.398010286, 1e-4);      // equator to pole
    EXPECT_NEAR(distanza(0, 0, 0, 180), 20015086.796020572, 1e-3);     // half the equator
    EXPECT_NEAR(distanza(0, 10, 0, 11), 111194.92664455873, 1e-6);     // one degree of the equator
    EXPECT_EQ(distanza(45, 9, 45, 9), 0.0);
    EXPECT_EQ(distanza(45.1, 9.2, 45.3, 9.4), distanza(45.3, 9.4, 45.1, 9.2));
}

TEST(TrovaIdx, LowestIndexWinsTiesAndNaNNeverWins) {
    const std::vector<track_point> vuota;
    EXPECT_EQ(trova_idx(vuota, 1, 1), 0u);
    const std::vector<track_point> t = {a_est(0), a_est(10), a_est(20), a_est(10)};
    EXPECT_EQ(trova_idx(t, 0, a_est(5).lon), 0u);   // exactly between 0 and 1
    EXPECT_EQ(trova_idx(t, 0, a_est(10).lon), 1u);  // same as points 1 and 3
    EXPECT_EQ(trova_idx(t, 0, a_est(19).lon), 2u);
    // Beyond the pole rounding can make the formula's square root NaN: such a point never wins.
    ASSERT_TRUE(std::isnan(distanza(90.5, 0, 89.5, 180)));
    std::vector<track_point> strani(3);
    strani[0].lat = 89.5;
    strani[0].lon = 180;
    strani[1].lat = 10;
    strani[2].lat = 20;
    EXPECT_EQ(trova_idx(strani, 90.5, 0), 2u);
    EXPECT_EQ(trova_idx(std::vector<track_point>{strani[0]}, 90.5, 0), 0u);
}

// The nearest point by the plain definition: every distance, strictly smaller wins.
std::size_t trova_idx_diretto(const std::vector<track_point>& track, double lat, double lon) {
    std::size_t migliore = 0;
    double d_migliore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double d = distanza(lat, lon, track[i].lat, track[i].lon);
        if (d < d_migliore) {
            d_migliore = d;
            migliore = i;
        }
    }
    return migliore;
}

TEST(TrovaIdx, SameAsComparingEveryDistance) {
    // Random walks with repeated points, exact duplicates of the query, latitudes past the
    // poles and longitudes around the antimeridian.
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> passo(-0.0005, 0.0005);
    std::uniform_int_distribution<int> scelta(0, 9);
    const double centri[][2] = {{46.0, 7.0}, {89.9995, 0.0}, {-0.0001, 179.9999}, {95.0, 10.0}, {0.0, 0.0}};
    for (const auto& c : centri) {
        for (int giro = 0; giro < 20; ++giro) {
            std::vector<track_point> t;
            track_point p;
            p.lat = c[0];
            p.lon = c[1];
            for (int i = 0; i < 400; ++i) {
                if (scelta(gen) != 0) {  // one point in ten repeats the previous one
                    p.lat += passo(gen);
                    p.lon += passo(gen);
                }
                t.push_back(p);
            }
            for (int q = 0; q < 30; ++q) {
                const track_point& vicino = t[static_cast<std::size_t>(scelta(gen)) * 40];
                const double lat = q % 3 == 0 ? vicino.lat : vicino.lat + 3 * passo(gen);
                const double lon = q % 3 == 0 ? vicino.lon : vicino.lon + 3 * passo(gen);
                EXPECT_EQ(trova_idx(t, lat, lon), trova_idx_diretto(t, lat, lon)) << lat << " " << lon;
            }
        }
    }
}

TEST(CalcolaKm, SumOfSegmentsRoundedToTwoDecimals) {
    const auto km = [](const std::vector<track_point>& t) { return calcola_km(calcola_segmenti(posizioni(t))); };
    EXPECT_EQ(km({}), 0.0);
    EXPECT_EQ(km({a_est(0)}), 0.0);
    EXPECT_EQ(km({a_est(0), a_est(1234), a_est(12346)}), 12.35);
    const std::vector<track_point> t = {a_est(0), a_est(500), a_est(1000)};
    EXPECT_EQ(calcola_km(posizioni(t), {0, 2}), 1.0);
}

TEST(CostruisciNotes, LengthsHeadingsAndNumbers) {
    const std::vector<track_point> t = {a_est(0), a_est(1000), a_est(2000), a_est(3000)};
    const std::vector<waypoint> w = {wpt(0, a_est(900).lon, "0"), wpt(0, a_est(3100).lon),
                                     wpt(0, a_est(2990).lon, "42")};
    const std::vector<nota> n = costruisci_notes(t, w);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0].num, "0");  // a number 0 is kept
    EXPECT_EQ(n[1].num, "2");  // no number: its position in the list
    EXPECT_EQ(n[2].num, "42");
    EXPECT_EQ(n[0].idx, 1u);
    EXPECT_EQ(n[1].idx, 3u);
    EXPECT_EQ(n[0].km_prog, 1.0);
    EXPECT_EQ(n[0].km_parz, 0.0);  // the first note has none
    EXPECT_EQ(n[1].km_prog, 3.0);
    EXPECT_EQ(n[1].km_parz, 2.0);
    EXPECT_EQ(n[2].km_parz, 0.0);  // same point as the note before
    EXPECT_EQ(n[0].lon, a_est(900).lon);  // the waypoint's own position
    EXPECT_EQ(n[0].bearing_in, 90.0);
    EXPECT_EQ(n[0].bearing_out, 90.0);
    EXPECT_EQ(n[1].bearing_out, 0.0);  // last point
}

TEST(CostruisciNotes, EmptyAndOnePointTracks) {
    const std::vector<waypoint> w = {wpt(1, 1), wpt(2, 2, "5")};
    for (const std::vector<track_point>& t : {std::vector<track_point>{}, std::vector<track_point>{a_est(7)}}) {
        for (const nota& n : costruisci_notes(t, w)) {
            EXPECT_EQ(n.idx, 0u);
            EXPECT_EQ(n.km_prog, 0.0);
            EXPECT_EQ(n.km_parz, 0.0);
            EXPECT_EQ(n.bearing_in, 0.0);
            EXPECT_EQ(n.bearing_out, 0.0);
        }
    }
}

TEST(CostruisciNotes, HeadingsArePlaneAnglesOfTheDifferences) {
    track_point a, nord, sud, quasi_nord;
    nord.lat = 1;
    sud.lat = -1;
    quasi_nord.lat = 1;
    quasi_nord.lon = -1e-9;
    struct caso {
        track_point da, a;
        const char* atteso;
    };
    const caso casi[] = {
        {a, nord, "0.0"}, {nord, a, "180.0"}, {a, a, "0.0"}, {a, quasi_nord, "-0.0"}, {sud, a_est(-1e5), "-41.966"},
    };
    for (const auto& c : casi) {
        const std::vector<track_point> t = {c.da, c.a};
        const std::vector<nota> n = costruisci_notes(t, {wpt(c.a.lat, c.a.lon)});
        EXPECT_EQ(testo_numero(n[0].bearing_in), c.atteso);
    }
}

std::vector<std::size_t> tenuti(const std::vector<track_point>& t, const std::vector<std::size_t>& bloccati) {
    return riduci_track_conservativa(posizioni(t), calcola_segmenti(posizioni(t)), bloccati).tenuti;
}

TEST(RiduciTrack, ThinsPointsCloserThanTheThreshold) {
    using v = std::vector<std::size_t>;
    const std::vector<track_point> fila = {a_est(0), a_est(0.5), a_est(1.0), a_est(1.5), a_est(2.0)};
    EXPECT_EQ(tenuti(fila, {}), (v{0, 3, 4}));
    EXPECT_EQ(tenuti(fila, {2}), (v{0, 2, 4}));  // a locked point stays, the one before it goes
    // Far from the last kept point, but less than the threshold before a locked one: dropped.
    const std::vector<track_point> salto = {a_est(0), a_est(50), a_est(50.5), a_est(100)};
    EXPECT_EQ(tenuti(salto, {2}), (v{0, 2, 3}));
    EXPECT_EQ(tenuti(salto, {1, 2}), (v{0, 1, 2, 3}));
    EXPECT_EQ(tenuti({a_est(0), a_est(0.1)}, {}), (v{0, 1}));
    const auto uno = riduci_track_conservativa(posizioni({a_est(3)}), std::vector<double>{0.0}, {});
    EXPECT_EQ(uno.tenuti, (v{0}));
    EXPECT_EQ(uno.mappa_idx, (v{0}));
    EXPECT_TRUE(riduci_track_conservativa({}, {}, {}).tenuti.empty());
}

TEST(RiduciTrack, ExactlyTheThresholdIsKept) {
    // The smallest longitude at which the distance from 0 reaches 1.1 m, and the one just below.
    double lon = 1.1 / METRI_PER_GRADO;
    while (distanza(0, 0, 0, lon) < SOGLIA_M) lon = std::nextafter(lon, 1.0);
    while (distanza(0, 0, 0, std::nextafter(lon, 0.0)) >= SOGLIA_M) lon = std::nextafter(lon, 0.0);
    track_point sulla_soglia, sotto;
    sulla_soglia.lon = lon;
    sotto.lon = std::nextafter(lon, 0.0);
    ASSERT_EQ(distanza(0, 0, 0, lon), 1.1);
    EXPECT_EQ(tenuti({a_est(0), sulla_soglia, a_est(100)}, {}), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(tenuti({a_est(0), sotto, a_est(100)}, {}), (std::vector<std::size_t>{0, 2}));
}

TEST(VarianteRidotta, EndOfTheCutMovesBackWithinTolerance) {
    const std::vector<track_point> t = {a_est(0), a_est(10), a_est(20), a_est(30), a_est(40)};
    const auto segmenti = calcola_segmenti(posizioni(t));
    struct caso {
        double primo_m, ultimo_m;
        std::vector<std::size_t> attesi;
    };
    const caso casi[] = {
        {10, 25.3, {1, 2}},     // nearest is 30 m, but 20 m is at most 1 m farther
        {10, 26.0, {1, 2, 3}},  // 20 m is 2 m farther: the cut keeps 30 m
        {0, 0, {0}},            // both at the first point, which has no predecessor: one point
    };
    for (const auto& c : casi) {
        const std::vector<waypoint> w = {wpt(0, a_est(c.primo_m).lon), wpt(0, a_est(c.ultimo_m).lon)};
        const std::vector<std::size_t> idx = {trova_idx(t, 0, w[0].lon), trova_idx(t, 0, w[1].lon)};
        const variante_ridotta v = calcola_variante_ridotta(posizioni(t), segmenti, w, idx);
        EXPECT_EQ(v.track_ridotta, c.attesi);
        EXPECT_EQ(v.notes.front().idx, 0u);
        EXPECT_EQ(v.notes.front().km_prog, 0.0);
    }
}

TEST(VarianteRidotta, EmptyCutGivesEmptyTrackAndZeroNotes) {
    const std::vector<track_point> t = {a_est(0), a_est(10), a_est(20), a_est(30)};
    const std::vector<waypoint> w = {wpt(0, a_est(25.3).lon, "1")};
    const variante_ridotta v = calcola_variante_ridotta(posizioni(t), calcola_segmenti(posizioni(t)), w, {3});
    EXPECT_TRUE(v.track_ridotta.empty());
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].idx, 0u);
    EXPECT_EQ(v.notes[0].km_prog, 0.0);
    EXPECT_EQ(v.notes[0].bearing_out, 0.0);
}

TEST(VarianteRidotta, NotesAreReindexedToTheSamePoints) {
    // Dense points every 0.4 m with waypoints on some of them: after thinning each note
    // still points at its own point.
    std::vector<track_point> t;
    for (int i = 0; i < 60; ++i) t.push_back(a_est(0.4 * i));
    t.push_back(a_est(100));
    const std::vector<waypoint> w = {wpt(0, t[5].lon), wpt(0, t[17].lon), wpt(0, t[18].lon), wpt(0, t[60].lon)};
    std::vector<std::size_t> idx;
    for (const auto& x : w) idx.push_back(trova_idx(t, x.lat, x.lon));
    const variante_ridotta v = calcola_variante_ridotta(posizioni(t), calcola_segmenti(posizioni(t)), w, idx);
    ASSERT_EQ(v.notes.size(), w.size());
    EXPECT_LT(v.track_ridotta.size(), 40u);
    for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_LT(v.notes[i].idx, v.track_ridotta.size());
        EXPECT_EQ(t[v.track_ridotta[v.notes[i].idx]].lon, w[i].lon) << i;
    }
    // Lengths are those of the cut before thinning: from the first waypoint's point.
    EXPECT_EQ(v.notes[3].km_prog, 0.098);
}

}  // namespace
