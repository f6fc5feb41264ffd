// Distances, nearest points, notes and the reduced variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "base/numeri.h"
#include "misure/distanza.h"
#include "misure/indice.h"
#include "misure/note.h"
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
    return gpxnotes::costruisci_notes(posizioni(track), waypoints, idx);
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

// A track and positions to look for on it.
struct caso_ricerca {
    std::string nome;
    std::vector<track_point> track;
    std::vector<waypoint> cercati;
};

// The index against the plain rule on every position of every case, with the tree built and
// the positions shared out by several numbers of threads.
void confronta_con_regola(const std::vector<caso_ricerca>& casi) {
    for (const caso_ricerca& c : casi) {
        const posizioni p(c.track);
        std::vector<std::size_t> attesi;
        for (const waypoint& w : c.cercati) attesi.push_back(trova_idx_diretto(c.track, w.lat, w.lon));
        for (const std::size_t thread : {1u, 2u, 3u, 8u}) {
            const indice_track indice = prepara_indice(p, thread);
            const std::vector<std::size_t> trovati = trova_indici(indice, c.cercati, thread);
            ASSERT_EQ(trovati.size(), attesi.size());
            for (std::size_t i = 0; i < attesi.size(); ++i)
                ASSERT_EQ(trovati[i], attesi[i]) << c.nome << ", " << thread << " threads, position " << i << " at "
                                                 << c.cercati[i].lat << " " << c.cercati[i].lon;
            if (thread != 3) continue;
            // Among a stretch of the points only: the plain rule on that stretch.
            for (std::size_t i = 0; i < c.cercati.size(); ++i) {
                const std::size_t da = c.track.size() * (i % 4) / 5, a = c.track.size() - c.track.size() * (i % 3) / 4;
                const std::vector<track_point> tratto(c.track.begin() + static_cast<std::ptrdiff_t>(da),
                                                      c.track.begin() + static_cast<std::ptrdiff_t>(std::max(da, a)));
                const std::size_t atteso = da + trova_idx_diretto(tratto, c.cercati[i].lat, c.cercati[i].lon);
                ASSERT_EQ(trova_idx_tra(indice, c.cercati[i].lat, c.cercati[i].lon, da, a), atteso)
                    << c.nome << ", points " << da << " to " << a << ", position " << i;
            }
        }
    }
}

TEST(TrovaIdx, UnderflowingTermsStillTie) {
    // Point 5 lies 1e-300 degrees east of the waypoint, point 64 on it: both distances are 0
    // (the first one's `a` underflows), so the lower index wins.
    std::vector<track_point> t;
    for (int i = 0; i < 300; ++i) t.push_back({46 + i * 1e-4, 0.0});
    t[5] = {45.0, 1e-300};
    t[64] = {45.0, 0.0};
    ASSERT_EQ(distanza(45.0, 0.0, 45.0, 1e-300), 0.0);
    EXPECT_EQ(trova_idx(t, 45.0, 0.0), 5u);

    // The family: offsets from 1e-150 down to the smallest double, in longitude and (near the
    // equator, where they can be told apart) in latitude, with the exact hit before or after
    // the offset point at many places in the track.
    std::vector<caso_ricerca> casi;
    const int posti[] = {0, 1, 5, 11, 12, 13, 63, 64, 65, 127, 128, 150, 255, 256, 298, 299};
    for (double scarto = 1e-150; scarto > 0; scarto = scarto > 1e-300 ? scarto * 1e-10 : scarto * 1e-4) {
        for (const bool in_lat : {false, true}) {
            const double lat0 = in_lat ? 0.0 : 45.0;
            caso_ricerca c{"offset " + testo_numero(scarto) + (in_lat ? " in latitude" : " in longitude"), {}, {}};
            for (int i = 0; i < 300; ++i) c.track.push_back({lat0 + 1 + i * 1e-4, 0.0});
            for (std::size_t k = 0; k + 1 < std::size(posti); k += 2) {
                caso_ricerca d = c;
                const track_point vicino = in_lat ? track_point{lat0 + scarto, 0.0} : track_point{lat0, scarto};
                d.track[static_cast<std::size_t>(posti[k])] = vicino;
                d.track[static_cast<std::size_t>(posti[k + 1])] = {lat0, 0.0};
                d.cercati = {wpt(lat0, 0.0), wpt(vicino.lat, vicino.lon), wpt(lat0, -scarto)};
                casi.push_back(d);
                std::swap(d.track[static_cast<std::size_t>(posti[k])], d.track[static_cast<std::size_t>(posti[k + 1])]);
                casi.push_back(d);
            }
        }
    }
    confronta_con_regola(casi);
}

TEST(TrovaIdx, IndexGivesThePlainRule) {
    std::mt19937_64 gen(20240521);
    std::uniform_real_distribution<double> unita(0.0, 1.0);
    std::uniform_int_distribution<int> dado(0, 9);
    std::vector<caso_ricerca> casi;

    // Random walks around places where the bounds are tight or wrap: mid-latitudes, the
    // poles, the antimeridian, longitudes written past 180, and positions beyond them.
    struct luogo {
        const char* nome;
        double lat, lon, passo;
    };
    const luogo luoghi[] = {
        {"Alps", 46.0, 7.0, 1e-4},           {"north pole", 89.999, 0.0, 1e-3},
        {"south pole", -89.9995, 30.0, 1e-3}, {"antimeridian", -0.0001, 179.9995, 1e-4},
        {"east of 180", 10.0, 359.9, 1e-3},   {"far east", 10.0, 900.0, 1e-2},
        {"beyond the limit", 10.0, 1000.0, 1e-2}, {"beyond the pole", 95.0, 10.0, 1e-3},
        {"equator", 0.0, 0.0, 1e-6},          {"whole globe", 0.0, 0.0, 40.0},
    };
    for (const luogo& l : luoghi) {
        for (int giro = 0; giro < 6; ++giro) {
            caso_ricerca c{l.nome, {}, {}};
            track_point p{l.lat, l.lon};
            const int n = giro == 0 ? 1 : giro == 1 ? 2 : 50 + 400 * giro;
            for (int i = 0; i < n; ++i) {
                const int d = dado(gen);
                if (d == 0 && !c.track.empty()) {
                    c.track.push_back(c.track[static_cast<std::size_t>(unita(gen) * c.track.size())]);  // a duplicate
                    continue;
                }
                if (d != 1) {  // one step in ten stays on the spot
                    p.lat += l.passo * (unita(gen) - 0.5);
                    p.lon += l.passo * (unita(gen) - 0.5);
                }
                c.track.push_back(p);
            }
            for (int q = 0; q < 60; ++q) {
                const track_point& vicino = c.track[static_cast<std::size_t>(unita(gen) * c.track.size())];
                switch (q % 6) {
                case 0: c.cercati.push_back(wpt(vicino.lat, vicino.lon)); break;  // on a point
                case 1: c.cercati.push_back(wpt(vicino.lat, vicino.lon + 360)); break;  // the same, a turn away
                case 2: c.cercati.push_back(wpt(180 - vicino.lat, vicino.lon + 180)); break;  // mirrored past the pole
                default:
                    c.cercati.push_back(wpt(vicino.lat + 3 * l.passo * (unita(gen) - 0.5),
                                            vicino.lon + 3 * l.passo * (unita(gen) - 0.5)));
                }
            }
            casi.push_back(c);
        }
    }

    // Points all over the globe, their longitudes written up to a turn either way, so that
    // cells span whole turns.
    for (int giro = 0; giro < 4; ++giro) {
        caso_ricerca c{"globe", {}, {}};
        for (int i = 0; i < 3000; ++i)
            c.track.push_back({180 * unita(gen) - 90, 360 * unita(gen) - 180 + 360 * (dado(gen) % 3 - 1)});
        for (int q = 0; q < 100; ++q) {
            const track_point& vicino = c.track[static_cast<std::size_t>(unita(gen) * c.track.size())];
            const double lat = q % 2 ? 180 * unita(gen) - 90 : vicino.lat + 1e-3 * unita(gen);
            const double lon = q % 2 ? 360 * unita(gen) - 180 : vicino.lon + 1e-3 * unita(gen);
            c.cercati.push_back(wpt(lat, lon + 360 * (dado(gen) % 5 - 2)));
        }
        casi.push_back(c);
    }

    // Exact ties: points on a circle around the position and at mirrored places; a grid of
    // equal steps with positions half-way between points.
    caso_ricerca cerchio{"ties on a circle", {}, {wpt(45.0, 7.0), wpt(45.0, 7.01), wpt(90.0, 0.0), wpt(-90.0, 45.0)}};
    for (int i = 0; i < 400; ++i) {
        const double k = (i % 8) * 1e-3;
        cerchio.track.push_back({45.0 + (i % 2 ? k : -k), 7.0});
        cerchio.track.push_back({45.0, 7.0 + (i % 3 ? k : -k)});
        cerchio.track.push_back({90.0, i * 0.9 - 180});  // every longitude is the same pole
        cerchio.track.push_back({-90.0, i * 0.9});
        cerchio.track.push_back({89.5, 180.0});           // the same place as (90.5, 0)
        cerchio.track.push_back({90.5, 0.0});
    }
    casi.push_back(cerchio);
    caso_ricerca griglia{"grid", {}, {}};
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) griglia.track.push_back({i * 0.001, 179.98 + j * 0.001});
    for (int i = 0; i < 200; ++i)
        griglia.cercati.push_back(wpt(dado(gen) * 0.0005 + 0.0025, 179.98 + dado(gen) * 0.0005 + 0.0025 - (i % 2) * 360));
    casi.push_back(griglia);

    // Not numbers, and an empty track.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    casi.push_back({"NaN", {{1, 1}, {nan, 2}, {2, nan}, {1, 1}, {0.5, 0.5}}, {wpt(1, 1), wpt(nan, 1), wpt(0.6, 0.6)}});
    casi.push_back({"empty", {}, {wpt(1, 1), wpt(nan, nan)}});
    confronta_con_regola(casi);
}

TEST(CalcolaKm, SumOfSegmentsRoundedToTwoDecimals) {
    const auto km = [](const std::vector<track_point>& t) { return calcola_km(posizioni(t)); };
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
    return riduci_track_conservativa(posizioni(t), bloccati).tenuti;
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
    const auto uno = riduci_track_conservativa(posizioni({a_est(3)}), {});
    EXPECT_EQ(uno.tenuti, (v{0}));
    EXPECT_EQ(indice_in_ridotta(uno, 0), 0u);
    const auto fila_bloccata = riduci_track_conservativa(posizioni(fila), {2});
    EXPECT_EQ(indice_in_ridotta(fila_bloccata, 2), 1u);
    EXPECT_EQ(indice_in_ridotta(fila_bloccata, 1), std::nullopt);
    EXPECT_TRUE(riduci_track_conservativa({}, {}).tenuti.empty());
}

// The thinning as its rule reads, one point after the other.
std::vector<std::size_t> tenuti_diretti(const std::vector<track_point>& t, const std::vector<std::size_t>& bloccati) {
    const auto d = [&](std::size_t p, std::size_t q) { return distanza(t[p].lat, t[p].lon, t[q].lat, t[q].lon); };
    std::vector<bool> bloccato(t.size(), false);
    for (std::size_t i : bloccati) bloccato[i] = true;
    std::vector<std::size_t> tenuti = {0};
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        bool tenere;
        if (bloccato[i])
            tenere = true;
        else if (bloccato[i + 1] && d(i, i + 1) < SOGLIA_M)
            tenere = false;
        else
            tenere = d(tenuti.back(), i) >= SOGLIA_M || d(i - 1, i) >= SOGLIA_M;
        if (tenere) tenuti.push_back(i);
    }
    if (t.size() > 1) tenuti.push_back(t.size() - 1);
    return tenuti;
}

TEST(RiduciTrack, SameAsTheRuleOverLongTracks) {
    // Long enough for the distances to come in several windows and the points to be decided
    // in many stretches side by side; steps around the threshold, runs of points on the spot,
    // locked points, some of them in a row.
    std::mt19937_64 gen(4242);
    std::uniform_real_distribution<double> unita(0.0, 1.0);
    for (const std::size_t n : {std::size_t{5000}, std::size_t{300001}}) {
        std::vector<track_point> t;
        track_point p{45.0, 7.0};
        for (std::size_t i = 0; i < n; ++i) {
            const double r = unita(gen);
            const double metri = r < 0.1 ? 0.0 : r < 0.2 ? 1.1 : 2.5 * unita(gen);
            const double angolo = 6.283185307179586 * unita(gen);
            p.lat += metri * std::cos(angolo) / METRI_PER_GRADO;
            p.lon += metri * std::sin(angolo) / METRI_PER_GRADO / 0.7;
            t.push_back(p);
        }
        std::vector<std::size_t> bloccati;
        for (std::size_t i = 0; i < n; i += 1 + gen() % 3000) {
            bloccati.push_back(i);
            if (i % 2) bloccati.push_back(std::min(n - 1, i + 1));
        }
        const std::vector<std::size_t> attesi = tenuti_diretti(t, bloccati);
        for (const std::size_t thread : {1u, 3u, 8u}) {
            const posizioni pos(t);
            EXPECT_EQ(riduci_track_conservativa(pos, bloccati, SOGLIA_M, thread).tenuti, attesi) << n << ", " << thread;
        }
        // The same through the variant, which also sums the thinned length on the way.
        std::vector<waypoint> w;
        for (std::size_t i : {std::size_t{0}, n / 3, n / 2, n - 1}) w.push_back(wpt(t[i].lat, t[i].lon));
        std::vector<std::size_t> idx;
        for (const waypoint& x : w) idx.push_back(trova_idx(t, x.lat, x.lon));
        const posizioni pos(t);
        const variante_ridotta v = calcola_variante_ridotta(pos, w, idx, 8);
        const std::vector<track_point> taglio(t.begin() + static_cast<std::ptrdiff_t>(idx.front()),
                                              t.begin() + static_cast<std::ptrdiff_t>(v.inizio + v.tenuti.size()));
        std::vector<std::size_t> bloccati_taglio;
        for (std::size_t i : idx)
            if (i >= idx.front() && i < v.inizio + v.tenuti.size()) bloccati_taglio.push_back(i - idx.front());
        std::vector<std::size_t> attesi_taglio = tenuti_diretti(taglio, bloccati_taglio);
        for (std::size_t& i : attesi_taglio) i += idx.front();
        EXPECT_EQ(punti_ridotta(v), attesi_taglio) << n;
        double somma = 0.0;
        for (std::size_t k = 1; k < attesi_taglio.size(); ++k) {
            const track_point &a = t[attesi_taglio[k - 1]], &b = t[attesi_taglio[k]];
            somma += distanza(a.lat, a.lon, b.lat, b.lon);
        }
        EXPECT_EQ(v.km, arrotonda(somma / 1000, 2)) << n;
    }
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
        const variante_ridotta v = calcola_variante_ridotta(posizioni(t), w, idx);
        EXPECT_EQ(punti_ridotta(v), c.attesi);
        EXPECT_EQ(v.notes.front().idx, 0u);
        EXPECT_EQ(v.notes.front().km_prog, 0.0);
    }
}

TEST(VarianteRidotta, EmptyCutGivesEmptyTrackAndZeroNotes) {
    const std::vector<track_point> t = {a_est(0), a_est(10), a_est(20), a_est(30)};
    const std::vector<waypoint> w = {wpt(0, a_est(25.3).lon, "1")};
    const variante_ridotta v = calcola_variante_ridotta(posizioni(t), w, std::vector<std::size_t>{3});
    EXPECT_TRUE(punti_ridotta(v).empty());
    EXPECT_EQ(v.quanti, 0u);
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].idx, 0u);
    EXPECT_EQ(v.notes[0].km_prog, 0.0);
    EXPECT_EQ(v.notes[0].bearing_out, 0.0);
}

TEST(VarianteRidotta, OneWalkGivesWhatTheStepsGiveOneByOne) {
    // Dense wandering tracks with waypoints on and off them: the variant, measured in one walk
    // of the cut, against the cut, the thinning, the notes and the length taken one by one.
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> passo(-1.5e-5, 1.5e-5);
    for (int giro = 0; giro < 30; ++giro) {
        std::vector<track_point> t;
        track_point p{46.0, 7.0};
        for (int i = 0; i < 3000 + 100 * giro; ++i) {
            if (i % 9 != 0) {
                p.lat += passo(gen);
                p.lon += passo(gen);
            }
            t.push_back(p);
        }
        std::vector<waypoint> w;
        for (int k = 0; k < 5 + giro; ++k) {
            const track_point& q = t[gen() % t.size()];
            w.push_back(wpt(q.lat + passo(gen) * (k % 2), q.lon + passo(gen) * (k % 3)));
        }
        const posizioni pos(t);
        const indice_track indice = prepara_indice(pos, 4);
        std::vector<std::size_t> idx = trova_indici(indice, w, 4);
        std::vector<std::size_t> ordine(w.size());
        for (std::size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
        std::stable_sort(ordine.begin(), ordine.end(), [&](std::size_t a, std::size_t b) { return idx[a] < idx[b]; });
        std::vector<waypoint> w_ordinati;
        std::vector<std::size_t> idx_ordinati;
        for (std::size_t i : ordine) {
            w_ordinati.push_back(w[i]);
            idx_ordinati.push_back(idx[i]);
        }
        const taglio_variante taglio = taglia_track(pos, w_ordinati, idx_ordinati, &indice, 4);
        const taglio_variante senza_indice = taglia_track(pos, w_ordinati, idx_ordinati, nullptr, 1);
        ASSERT_EQ(taglio.inizio, senza_indice.inizio);
        ASSERT_EQ(taglio.fine, senza_indice.fine);
        ASSERT_EQ(taglio.idx, senza_indice.idx);
        for (const std::size_t thread : {1u, 3u}) {
            const variante_ridotta v = calcola_variante_ridotta(pos, w_ordinati, taglio, thread);
            const posizioni_track base =
                tratto_di(posizioni_track(pos), taglio.inizio, taglio.fine - taglio.inizio);
            std::vector<std::size_t> tenuti = riduci_track_conservativa(base, taglio.idx).tenuti;
            for (std::size_t& i : tenuti) i += taglio.inizio;
            EXPECT_EQ(punti_ridotta(v), tenuti) << giro;
            EXPECT_EQ(v.quanti, tenuti.size()) << giro;
            EXPECT_EQ(v.km, calcola_km(pos, tenuti)) << giro;
            const std::vector<nota> sul_taglio = costruisci_notes(base, w_ordinati, taglio.idx);
            ASSERT_EQ(v.notes.size(), sul_taglio.size());
            for (std::size_t n = 0; n < v.notes.size(); ++n) {
                EXPECT_EQ(v.notes[n].km_prog, sul_taglio[n].km_prog) << giro << " " << n;
                EXPECT_EQ(v.notes[n].km_parz, sul_taglio[n].km_parz) << giro << " " << n;
                EXPECT_EQ(tenuti[v.notes[n].idx], taglio.inizio + sul_taglio[n].idx) << giro << " " << n;
            }
        }
        const notes_e_km orig = misura_notes(pos, w_ordinati, idx_ordinati, 2);
        EXPECT_EQ(orig.km, calcola_km(pos)) << giro;
        // Each length summed afresh, as the notes are defined.
        const auto somma = [&](std::size_t da, std::size_t a) {
            double s = 0.0;
            for (std::size_t i = da + 1; i <= a; ++i) s += distanza(t[i - 1].lat, t[i - 1].lon, t[i].lat, t[i].lon);
            return s;
        };
        for (std::size_t n = 0; n < orig.notes.size(); ++n) {
            const std::size_t i = idx_ordinati[n];
            EXPECT_EQ(orig.notes[n].km_prog, arrotonda(somma(0, i) / 1000, 3)) << giro << " " << n;
            const double parz = n == 0 || i <= idx_ordinati[n - 1] ? 0.0 : somma(idx_ordinati[n - 1], i);
            EXPECT_EQ(orig.notes[n].km_parz, arrotonda(parz / 1000, 3)) << giro << " " << n;
        }
    }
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
    const variante_ridotta v = calcola_variante_ridotta(posizioni(t), w, idx);
    ASSERT_EQ(v.notes.size(), w.size());
    const std::vector<std::size_t> ridotta = punti_ridotta(v);
    EXPECT_LT(ridotta.size(), 40u);
    for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_LT(v.notes[i].idx, ridotta.size());
        EXPECT_EQ(t[ridotta[v.notes[i].idx]].lon, w[i].lon) << i;
    }
    // Lengths are those of the cut before thinning: from the first waypoint's point.
    EXPECT_EQ(v.notes[3].km_prog, 0.098);
}

}  // namespace
