// Distances, nearest points, notes and the reduced variant, each against its rule read
// plainly (tests/oracoli).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "base/numeri.h"
#include "misure/distanza.h"
#include "misure/indice.h"
#include "misure/note.h"
#include "misure/riduzione.h"
#include "oracoli/oracoli.h"

using namespace gpxnotes;
using oracoli::trova_idx_diretto;

namespace {

constexpr double METRI_PER_GRADO = 6371000.0 * std::numbers::pi / 180.0;

using track_point = oracoli::punto;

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

// The notes as the run builds them: nearest indices first.
elenco_notes costruisci_notes(const std::vector<track_point>& track, const std::vector<waypoint>& waypoints) {
    std::vector<std::size_t> idx;
    for (const waypoint& w : waypoints) idx.push_back(trova_idx(track, w.lat, w.lon));
    return gpxnotes::costruisci_notes(posizioni(track), waypoints, idx);
}

// Every field of two lists of notes, bit for bit.
void confronta_notes(const elenco_notes& trovate, const elenco_notes& attese, const std::string& dove) {
    ASSERT_EQ(trovate.size(), attese.size()) << dove;
    for (std::size_t n = 0; n < attese.size(); ++n) {
        const nota a = trovate[n], b = attese[n];
        EXPECT_EQ(a.idx, b.idx) << dove << ", note " << n;
        EXPECT_EQ(testo_numero(a.km_prog), testo_numero(b.km_prog)) << dove << ", note " << n;
        EXPECT_EQ(testo_numero(a.km_parz), testo_numero(b.km_parz)) << dove << ", note " << n;
    }
}

// The same against the rule's notes, with the headings each found note has on its track:
// `verso(nota)` gives them.
template <typename V>
void confronta_notes(const elenco_notes& trovate, V&& verso, const std::vector<oracoli::nota_diretta>& attese,
                     const std::string& dove) {
    confronta_notes(trovate, std::vector<nota>(attese.begin(), attese.end()), dove);
    for (std::size_t n = 0; n < attese.size() && n < trovate.size(); ++n) {
        const direzioni d = verso(trovate[n]);
        EXPECT_EQ(testo_numero(d.bearing_in), testo_numero(attese[n].bearing_in)) << dove << ", note " << n;
        EXPECT_EQ(testo_numero(d.bearing_out), testo_numero(attese[n].bearing_out)) << dove << ", note " << n;
    }
}

// The headings of a note of the full track `t`.
auto sulla_traccia(const posizioni& t) {
    return [&t](const nota& n) { return direzioni_di(t, n.idx); };
}

// The headings of an RDP note of `v`, a variant of the full track `t`.
auto sulla_ridotta(const posizioni& t, const variante_ridotta& v) {
    return [&t, &v](const nota& n) { return direzioni_ridotte(t, v.inizio, v.tenuti.size(), v.posti, n.idx); };
}

// A wandering track of `n` points from (lat, lon): steps of 0 to `passo_m` metres, one in ten
// on the spot and one in ten exactly 1.1 m, so that points sit around the thinning threshold.
std::vector<track_point> traccia_a_caso(std::mt19937_64& gen, std::size_t n, double passo_m,
                                        track_point p = {45.0, 7.0}) {
    std::uniform_real_distribution<double> unita(0.0, 1.0);
    std::vector<track_point> t;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = unita(gen);
        const double metri = r < 0.1 ? 0.0 : r < 0.2 ? 1.1 : passo_m * unita(gen);
        const double angolo = 6.283185307179586 * unita(gen);
        p.lat += metri * std::cos(angolo) / METRI_PER_GRADO;
        p.lon += metri * std::sin(angolo) / METRI_PER_GRADO / 0.7;
        t.push_back(p);
    }
    return t;
}

TEST(distanza, archi_noti_della_sfera) {
    EXPECT_NEAR(distanza(0, 0, 1, 0), 111194.92664455873, 1e-6);      // one degree of a meridian
    EXPECT_NEAR(distanza(0, 0, 90, 0), 10007543.398010286, 1e-4);      // equator to pole
    EXPECT_NEAR(distanza(0, 0, 0, 180), 20015086.796020572, 1e-3);     // half the equator
    EXPECT_NEAR(distanza(0, 10, 0, 11), 111194.92664455873, 1e-6);     // one degree of the equator
    EXPECT_EQ(distanza(45, 9, 45, 9), 0.0);
    EXPECT_EQ(distanza(45.1, 9.2, 45.3, 9.4), distanza(45.3, 9.4, 45.1, 9.2));
}

TEST(trova_idx, vince_l_indice_piu_basso_e_mai_un_nan) {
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

TEST(trova_idx, come_il_confronto_di_ogni_distanza) {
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

TEST(trova_idx, i_termini_che_vanno_sotto_il_minimo_restano_pari) {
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

TEST(trova_idx, l_indice_da_la_regola_semplice) {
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
        // Coordinates no GPS gives, which a typo or a broken file does: the index bounds
        // the formula over its cells there as well.
        {"across the pole's line", 90.0, 3.0, 2e-2},      {"latitudes 91 to 92", 91.5, 5.0, 1.0},
        {"across -90", -90.0, -3.0, 2e-1},                 {"half a turn past the pole", 270.0, 0.0, 1e-2},
        {"longitudes of thousands", 10.0, 5000.0, 1e-2},   {"longitudes of millions", -20.0, -3e6, 1e-2},
        {"lat a million radians", 5.7295779513e7, 1.0, 1e3}, {"huge", 1e200, -1e250, 1e190},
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

    // Points and positions anywhere: latitudes and longitudes of any size, a few on the
    // same spots.
    for (int giro = 0; giro < 3; ++giro) {
        caso_ricerca c{"anywhere", {}, {}};
        const auto valore = [&] {
            const double v = std::pow(10.0, 12 * unita(gen) - 6) * (dado(gen) % 2 ? 1 : -1);
            return dado(gen) == 0 ? std::round(v) : v;
        };
        for (int i = 0; i < 2000; ++i) c.track.push_back({valore(), valore()});
        for (int q = 0; q < 100; ++q) {
            const track_point& vicino = c.track[static_cast<std::size_t>(unita(gen) * c.track.size())];
            c.cercati.push_back(q % 2 ? wpt(valore(), valore()) : wpt(vicino.lat + unita(gen), vicino.lon));
        }
        casi.push_back(c);
    }

    // Not numbers and infinities, which no distance is a number with; an empty track.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    casi.push_back({"NaN", {{1, 1}, {nan, 2}, {2, nan}, {1, 1}, {0.5, 0.5}}, {wpt(1, 1), wpt(nan, 1), wpt(0.6, 0.6)}});
    casi.push_back({"infinite", {{inf, 1}, {1, -inf}, {1, 1}, {-inf, inf}}, {wpt(1, 1), wpt(inf, 1), wpt(1, -inf)}});
    casi.push_back({"only NaN", {{nan, 1}, {2, nan}}, {wpt(1, 1), wpt(nan, nan)}});
    caso_ricerca mezzi{"half NaN", {}, {wpt(nan, 0), wpt(0, inf)}};
    for (int i = 0; i < 3000; ++i) mezzi.track.push_back(i % 2 ? track_point{nan, 1.0 * i} : track_point{i * 1e-3, 1.0});
    for (int q = 0; q < 50; ++q) mezzi.cercati.push_back(wpt(q * 0.06, 1.0 + q * 1e-4));
    casi.push_back(mezzi);
    casi.push_back({"empty", {}, {wpt(1, 1), wpt(nan, nan)}});
    confronta_con_regola(casi);
}

// The notes at the nearest points, found a block at a time, are trova_indici's, across the
// blocks' edges and with waypoints sharing points, for any number of threads.
TEST(trova_idx, le_note_ai_punti_piu_vicini_come_trova_indici) {
    std::vector<track_point> track;
    for (int i = 0; i < 500; ++i) track.push_back({45.0 + i * 1e-4, 7.0 + (i % 7) * 1e-5});
    std::vector<waypoint> cercati;
    // Runs of waypoints at one place, of lengths that straddle the blocks of 65,536.
    for (int i = 0; cercati.size() < 150000; ++i)
        cercati.insert(cercati.end(), static_cast<std::size_t>(1 + (i * 7919) % 5000),
                       wpt(45.0 + (i % 600) * 1e-4, 7.0));
    const lista_waypoints lista(cercati);
    const posizioni p(track);
    for (const std::size_t thread : {1u, 3u}) {
        const indice_track indice = prepara_indice(p, thread);
        const std::vector<std::size_t> idx = trova_indici(indice, lista, thread);
        const elenco_notes notes = note_piu_vicine(indice, lista, thread);
        ASSERT_EQ(notes.size(), idx.size());
        std::size_t cambi = 0;
        for (std::size_t i = 0; i < idx.size(); ++i) {
            ASSERT_EQ(notes[i].idx, idx[i]) << thread << " threads, waypoint " << i;
            EXPECT_EQ(notes[i].km_prog, 0.0);
            cambi += i > 0 && idx[i] != idx[i - 1];
        }
        EXPECT_EQ(notes.gruppi().size(), cambi + 1);
    }
}

// Seconds to build the index of `track` on one thread and find every position on it.
double secondi_di_ricerca(const std::vector<track_point>& track, const std::vector<waypoint>& cercati) {
    const posizioni p(track);
    const auto inizio = std::chrono::steady_clock::now();
    const indice_track indice = prepara_indice(p, 1);
    const std::vector<std::size_t> idx = trova_indici(indice, cercati, 1);
    const std::chrono::duration<double> durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_EQ(idx.size(), cercati.size());
    return durata.count();
}

TEST(trova_idx, coordinate_fuori_campo_costano_come_dentro) {
    // Points and positions past the poles, thousands of degrees of longitude away, or not
    // numbers, against a twin within ±90/±180 of the same shape: when such positions were
    // compared with every point, 20,000 points and 2,000 positions took a hundred times
    // longer. A ratio on the same machine, repeated once if over the bound.
    constexpr double RAPPORTO_MASSIMO = 4.0;
    std::mt19937_64 gen(17);
    std::uniform_real_distribution<double> unita(0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct caso {
        const char* nome;
        std::function<track_point(track_point, std::size_t)> sposta;  // the twin's point, and its index
    };
    const caso casi[] = {
        {"latitudes 91 to 92", [](track_point p, std::size_t) { return track_point{180 - p.lat, p.lon}; }},
        {"longitudes beyond 1000", [](track_point p, std::size_t) { return track_point{p.lat, p.lon + 5040}; }},
        {"NaN", [&](track_point p, std::size_t i) { return i % 3 == 0 ? track_point{nan, p.lon} : p; }},
    };
    for (const caso& c : casi) {
        std::vector<track_point> gemella, track;
        std::vector<waypoint> cercati_gemella, cercati;
        for (std::size_t i = 0; i < 20000; ++i) {
            gemella.push_back({88 + unita(gen), 10 * unita(gen)});
            track.push_back(c.sposta(gemella.back(), i));
        }
        for (std::size_t i = 0; i < 2000; ++i) {
            cercati_gemella.push_back(wpt(88 + unita(gen), 10 * unita(gen)));
            const track_point q = c.sposta({cercati_gemella.back().lat, cercati_gemella.back().lon}, i);
            cercati.push_back(wpt(q.lat, q.lon));
        }
        double tempo = secondi_di_ricerca(track, cercati), tempo_gemella = secondi_di_ricerca(gemella, cercati_gemella);
        if (tempo >= RAPPORTO_MASSIMO * tempo_gemella) {
            tempo = std::min(tempo, secondi_di_ricerca(track, cercati));
            tempo_gemella = std::min(tempo_gemella, secondi_di_ricerca(gemella, cercati_gemella));
        }
        EXPECT_LT(tempo, RAPPORTO_MASSIMO * tempo_gemella) << c.nome << ": " << tempo << " s against " << tempo_gemella << " s";
    }
}

TEST(calcola_km, somma_dei_segmenti_arrotondata_a_due_decimali) {
    struct caso {
        std::vector<track_point> track;
        double km;
    };
    const caso casi[] = {
        {{}, 0.0},
        {{a_est(7)}, 0.0},
        {{a_est(0), a_est(1234), a_est(12346)}, 12.35},
        {{a_est(0), a_est(500), a_est(0)}, 1.0},   // back and forth: every step counts
        {{a_est(0), a_est(4.999), a_est(4.999)}, 0.0},  // rounded down
        {{a_est(0), a_est(5.001)}, 0.01},               // rounded up
    };
    for (const caso& c : casi) {
        EXPECT_EQ(calcola_km(posizioni(c.track)), c.km) << c.track.size();
        EXPECT_EQ(calcola_km(posizioni(c.track)), oracoli::km_diretti(c.track)) << c.track.size();
    }
}

TEST(distanze_condivise, ogni_distanza_da_un_punto_al_successivo_se_stanno_in_una_finestra) {
    // Up to one window of the walks (131,072 distances) the list has every distance in
    // order; one point more and none is kept.
    std::mt19937_64 gen(4242);
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4097}, std::size_t{131073},
                                std::size_t{131074}}) {
        const std::vector<track_point> t = n ? traccia_a_caso(gen, n, 3.0) : std::vector<track_point>{};
        const posizioni pos(t);
        for (const std::size_t thread : {1u, 4u}) {
            const std::vector<double> distanze = distanze_condivise(pos, thread);
            if (n < 2 || n > 131073) {
                EXPECT_TRUE(distanze.empty()) << n;
                continue;
            }
            ASSERT_EQ(distanze.size(), n - 1) << n;
            for (std::size_t k = 0; k + 1 < n; ++k)
                ASSERT_EQ(distanze[k], distanza(t[k].lat, t[k].lon, t[k + 1].lat, t[k + 1].lon)) << n << ", " << k;
        }
    }
}

TEST(costruisci_notes, lunghezze_direzioni_e_numeri) {
    const std::vector<track_point> t = {a_est(0), a_est(1000), a_est(2000), a_est(3000)};
    const std::vector<waypoint> w = {wpt(0, a_est(900).lon, "0"), wpt(0, a_est(3100).lon),
                                     wpt(0, a_est(2990).lon, "42")};
    const elenco_notes n = costruisci_notes(t, w);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(numero_nota(w[0], 0), "0");  // a number 0 is kept
    EXPECT_EQ(numero_nota(w[1], 1), "2");  // no number: its position in the list
    EXPECT_EQ(numero_nota(w[2], 2), "42");
    EXPECT_EQ(n[0].idx, 1u);
    EXPECT_EQ(n[1].idx, 3u);
    EXPECT_EQ(n[0].km_prog, 1.0);
    EXPECT_EQ(n[0].km_parz, 0.0);  // the first note has none
    EXPECT_EQ(n[1].km_prog, 3.0);
    EXPECT_EQ(n[1].km_parz, 2.0);
    EXPECT_EQ(n[2].km_parz, 0.0);  // same point as the note before
    const posizioni pos(t);
    EXPECT_EQ(direzioni_di(pos, n[0].idx).bearing_in, 90.0);
    EXPECT_EQ(direzioni_di(pos, n[0].idx).bearing_out, 90.0);
    EXPECT_EQ(direzioni_di(pos, n[1].idx).bearing_out, 0.0);  // last point
}

TEST(costruisci_notes, tracce_vuote_e_di_un_punto) {
    const std::vector<waypoint> w = {wpt(1, 1), wpt(2, 2, "5")};
    for (const std::vector<track_point>& t : {std::vector<track_point>{}, std::vector<track_point>{a_est(7)}}) {
        for (const nota& n : costruisci_notes(t, w)) {
            EXPECT_EQ(n.idx, 0u);
            EXPECT_EQ(n.km_prog, 0.0);
            EXPECT_EQ(n.km_parz, 0.0);
            EXPECT_EQ(direzioni_di(posizioni(t), n.idx).bearing_in, 0.0);
            EXPECT_EQ(direzioni_di(posizioni(t), n.idx).bearing_out, 0.0);
        }
    }
}

TEST(costruisci_notes, direzioni_come_angoli_piani_delle_differenze) {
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
        const elenco_notes n = costruisci_notes(t, {wpt(c.a.lat, c.a.lon)});
        EXPECT_EQ(testo_numero(direzioni_di(posizioni(t), n[0].idx).bearing_in), c.atteso);
    }
}

TEST(costruisci_notes, come_la_regola_su_tracce_lunghe) {
    // Waypoints in any order, some on the same point, along tracks long enough for the walk to
    // come in several windows: every note and the length as the rule gives them, whatever
    // the number of threads.
    std::mt19937_64 gen(31337);
    for (const std::size_t n : {std::size_t{2}, std::size_t{3000}, std::size_t{300001}}) {
        const std::vector<track_point> t = traccia_a_caso(gen, n, 4.0);
        std::vector<waypoint> w;
        for (int k = 0; k < 7; ++k) {
            const track_point& q = t[gen() % t.size()];
            const std::optional<std::string> num = k == 3 ? std::optional<std::string>("7") : std::nullopt;
            w.push_back(wpt(q.lat + (k % 2) * 1e-5, q.lon - (k % 3) * 1e-5, num));
        }
        w.push_back(w[2]);
        // As given, and in track order as a run puts them (each stretch then follows the last).
        std::vector<waypoint> in_ordine = w;
        std::stable_sort(in_ordine.begin(), in_ordine.end(), [&](const waypoint& a, const waypoint& b) {
            return oracoli::trova_idx_diretto(t, a.lat, a.lon) < oracoli::trova_idx_diretto(t, b.lat, b.lon);
        });
        for (const std::vector<waypoint>& lista : {w, in_ordine}) {
            const std::vector<oracoli::nota_diretta> attese = oracoli::note_dirette(t, lista);
            const posizioni pos(t);
            std::vector<std::size_t> idx;
            for (const nota& nt : attese) idx.push_back(nt.idx);
            for (const std::size_t thread : {1u, 3u, 8u}) {
                const notes_e_km r = misura_notes(pos, lista, idx, thread);
                confronta_notes(r.notes, sulla_traccia(pos), attese,
                                std::to_string(n) + " points, " + std::to_string(thread) + " threads");
                EXPECT_EQ(r.km, oracoli::km_diretti(t)) << n << ", " << thread;
                EXPECT_EQ(calcola_km(pos, thread), oracoli::km_diretti(t)) << n << ", " << thread;
                // The same with the distances computed once beforehand (none kept for the longest).
                const std::vector<double> distanze = distanze_condivise(pos, thread);
                EXPECT_EQ(distanze.empty(), n > 131073) << n;
                const notes_e_km condivise = misura_notes(pos, lista, idx, thread, distanze);
                confronta_notes(condivise.notes, sulla_traccia(pos), attese, std::to_string(n) + " points, shared distances");
                EXPECT_EQ(condivise.km, oracoli::km_diretti(t)) << n << ", " << thread;
            }
        }
    }
}

std::vector<std::size_t> tenuti(const std::vector<track_point>& t, const std::vector<std::size_t>& bloccati) {
    return riduci_track_conservativa(posizioni(t), bloccati).tenuti;
}

TEST(riduci_track, sfoltisce_i_punti_piu_vicini_della_soglia) {
    using v = std::vector<std::size_t>;
    const std::vector<track_point> fila = {a_est(0), a_est(0.5), a_est(1.0), a_est(1.5), a_est(2.0)};
    struct caso {
        std::vector<track_point> track;
        v bloccati, attesi;
    };
    const std::vector<track_point> salto = {a_est(0), a_est(50), a_est(50.5), a_est(100)};
    const caso casi[] = {
        {fila, {}, {0, 3, 4}},
        {fila, {2}, {0, 2, 4}},         // a locked point stays, the one before it goes
        {salto, {2}, {0, 2, 3}},        // far from the last kept point, but just before a locked one
        {salto, {1, 2}, {0, 1, 2, 3}},  // unless it is locked itself
        {{a_est(0), a_est(0.1)}, {}, {0, 1}},
        {{a_est(3)}, {}, {0}},
        {{a_est(3)}, {0}, {0}},
        {{}, {}, {}},
    };
    for (const caso& c : casi) {
        EXPECT_EQ(tenuti(c.track, c.bloccati), c.attesi) << c.track.size();
        EXPECT_EQ(oracoli::tenuti_diretti(c.track, c.bloccati), c.attesi) << c.track.size();
    }
}

TEST(riduci_track, come_la_regola_su_tracce_lunghe) {
    // Long enough for the distances to come in several windows and the points to be decided
    // in many stretches side by side; steps around the threshold, runs of points on the spot,
    // locked points, some of them in a row.
    std::mt19937_64 gen(4242);
    for (const std::size_t n : {std::size_t{5000}, std::size_t{300001}}) {
        const std::vector<track_point> t = traccia_a_caso(gen, n, 2.5);
        std::vector<std::size_t> bloccati;
        for (std::size_t i = 0; i < n; i += 1 + gen() % 3000) {
            bloccati.push_back(i);
            if (i % 2) bloccati.push_back(std::min(n - 1, i + 1));
        }
        const std::vector<std::size_t> attesi = oracoli::tenuti_diretti(t, bloccati);
        const posizioni pos(t);
        for (const std::size_t thread : {1u, 3u, 8u})
            EXPECT_EQ(riduci_track_conservativa(pos, bloccati, SOGLIA_M, thread).tenuti, attesi) << n << ", " << thread;
    }
}

TEST(riduci_track, esattamente_la_soglia_e_tenuto) {
    // The smallest longitude at which the distance from 0 reaches 1.1 m, and the one just below.
    double lon = 1.1 / METRI_PER_GRADO;
    while (distanza(0, 0, 0, lon) < SOGLIA_M) lon = std::nextafter(lon, 1.0);
    while (distanza(0, 0, 0, std::nextafter(lon, 0.0)) >= SOGLIA_M) lon = std::nextafter(lon, 0.0);
    track_point sulla_soglia, sotto;
    sulla_soglia.lon = lon;
    sotto.lon = std::nextafter(lon, 0.0);
    ASSERT_EQ(distanza(0, 0, 0, lon), 1.1);
    using v = std::vector<std::size_t>;
    // From the predecessor: point 1.
    EXPECT_EQ(tenuti({a_est(0), sulla_soglia, a_est(100)}, {}), (v{0, 1, 2}));
    EXPECT_EQ(tenuti({a_est(0), sotto, a_est(100)}, {}), (v{0, 2}));
    // From the last kept point, the predecessor (dropped) being half-way: point 2.
    EXPECT_EQ(tenuti({a_est(0), a_est(0.55), sulla_soglia, a_est(100)}, {}), (v{0, 2, 3}));
    EXPECT_EQ(tenuti({a_est(0), a_est(0.55), sotto, a_est(100)}, {}), (v{0, 3}));
}

// The variant as the run makes it: nearest points through an index of the full track, the
// waypoints put in track order (`w` is left in that order), the cut, then the variant on up
// to `thread` threads.
variante_ridotta variante_della_corsa(const std::vector<track_point>& t, std::vector<waypoint>& w,
                                      std::size_t thread) {
    const posizioni pos(t);
    const indice_track indice = prepara_indice(pos, thread);
    std::vector<std::size_t> idx = trova_indici(indice, w, thread);
    std::vector<std::size_t> ordine(w.size());
    for (std::size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
    std::stable_sort(ordine.begin(), ordine.end(), [&](std::size_t a, std::size_t b) { return idx[a] < idx[b]; });
    std::vector<waypoint> ordinati;
    std::vector<std::size_t> idx_ordinati;
    for (std::size_t i : ordine) {
        ordinati.push_back(w[i]);
        idx_ordinati.push_back(idx[i]);
    }
    w = ordinati;
    const taglio_variante taglio = taglia_track(pos, w, note_ai_punti(idx_ordinati), indice);
    const variante_ridotta v = calcola_variante_ridotta(pos, taglio, thread);
    // The same from the full track's distances computed beforehand, as a run does.
    const variante_ridotta condivisa = calcola_variante_ridotta(pos, taglio, thread, distanze_condivise(pos, thread));
    EXPECT_EQ(condivisa.inizio, v.inizio);
    EXPECT_EQ(condivisa.tenuti, v.tenuti);
    EXPECT_EQ(condivisa.quanti, v.quanti);
    EXPECT_EQ(condivisa.km, v.km);
    confronta_notes(condivisa.notes, v.notes, "shared distances");
    EXPECT_EQ(condivisa.posti.size(), v.posti.size());
    return v;
}

// The program's variant against the rule's, step by step.
void confronta_varianti(const std::vector<track_point>& t, const variante_ridotta& v,
                        const oracoli::variante_diretta& attesa, const std::string& dove) {
    const posizioni pos(t);
    EXPECT_EQ(oracoli::punti_ridotta(v), attesa.punti) << dove;
    EXPECT_EQ(v.quanti, attesa.punti.size()) << dove;
    EXPECT_EQ(v.km, attesa.km) << dove;
    confronta_notes(v.notes, sulla_ridotta(pos, v), attesa.notes, dove);
}

TEST(variante_ridotta, la_fine_del_taglio_arretra_entro_la_tolleranza) {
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
        EXPECT_EQ(oracoli::punti_ridotta(v), c.attesi);
        EXPECT_EQ(v.notes.front().idx, 0u);
        EXPECT_EQ(v.notes.front().km_prog, 0.0);
        confronta_varianti(t, v, oracoli::calcola_variante_diretta(t, w), std::to_string(c.ultimo_m));
    }
}

TEST(variante_ridotta, taglio_vuoto_da_traccia_vuota_e_note_a_zero) {
    const std::vector<track_point> t = {a_est(0), a_est(10), a_est(20), a_est(30)};
    const std::vector<waypoint> w = {wpt(0, a_est(25.3).lon, "1")};
    const variante_ridotta v = calcola_variante_ridotta(posizioni(t), w, std::vector<std::size_t>{3});
    EXPECT_TRUE(oracoli::punti_ridotta(v).empty());
    EXPECT_EQ(v.quanti, 0u);
    EXPECT_EQ(v.km, 0.0);
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].idx, 0u);
    EXPECT_EQ(v.notes[0].km_prog, 0.0);
    EXPECT_EQ(direzioni_ridotte(posizioni(t), v.inizio, v.tenuti.size(), v.posti, v.notes[0].idx).bearing_out, 0.0);
    confronta_varianti(t, v, oracoli::calcola_variante_diretta(t, w), "empty cut");
}

TEST(variante_ridotta, come_la_regola_passo_per_passo) {
    // Dense wandering tracks with waypoints on and off them, listed out of track order: the
    // variant the run makes, in one walk of the cut, against the cut, the notes, the thinning,
    // the new indices and the length taken by the rule one after the other.
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> passo(-1.5e-5, 1.5e-5);
    for (int giro = 0; giro < 30; ++giro) {
        const std::vector<track_point> t = traccia_a_caso(gen, 3000 + 100 * giro, 2.0, {46.0, 7.0});
        std::vector<waypoint> w;
        for (int k = 0; k < 5 + giro; ++k) {
            const track_point& q = t[gen() % t.size()];
            w.push_back(wpt(q.lat + passo(gen) * (k % 2), q.lon + passo(gen) * (k % 3)));
        }
        for (const std::size_t thread : {1u, 3u}) {
            std::vector<waypoint> ordinati = w;
            const variante_ridotta v = variante_della_corsa(t, ordinati, thread);
            confronta_varianti(t, v, oracoli::calcola_variante_diretta(t, ordinati),
                               "round " + std::to_string(giro) + ", " + std::to_string(thread) + " threads");
        }
    }
    // Long tracks, whose walk comes in several windows decided in many stretches side by side.
    for (const std::size_t n : {std::size_t{131074}, std::size_t{300001}}) {
        const std::vector<track_point> t = traccia_a_caso(gen, n, 2.5);
        std::vector<waypoint> w;
        for (std::size_t i : {n - 1, std::size_t{0}, n / 3, n / 2, n - 2}) w.push_back(wpt(t[i].lat, t[i].lon));
        std::vector<waypoint> ordinati = w;
        const variante_ridotta v = variante_della_corsa(t, ordinati, 8);
        confronta_varianti(t, v, oracoli::calcola_variante_diretta(t, ordinati), std::to_string(n) + " points");
    }
}

TEST(variante_ridotta, le_note_puntano_agli_stessi_punti) {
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
    const std::vector<std::size_t> ridotta = oracoli::punti_ridotta(v);
    EXPECT_LT(ridotta.size(), 40u);
    for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_LT(v.notes[i].idx, ridotta.size());
        EXPECT_EQ(t[ridotta[v.notes[i].idx]].lon, w[i].lon) << i;
    }
    // Lengths are those of the cut before thinning: from the first waypoint's point.
    EXPECT_EQ(v.notes[3].km_prog, 0.098);
}

}  // namespace
