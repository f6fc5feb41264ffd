// The nearest point by the plain scan for a handful of pairs, by the tree beyond: the same
// result on both sides of the threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "misure/distanza.h"
#include "misure/indice.h"

using namespace gpxnotes;

namespace {

// The rule itself: distanza to every point in index order, a point taken only when strictly
// nearer.
std::size_t vicino_per_regola(const std::vector<double>& lat, const std::vector<double>& lon, const waypoint& w) {
    std::size_t migliore = 0;
    double minima = INFINITY;
    for (std::size_t i = 0; i < lat.size(); ++i) {
        const double d = distanza(w.lat, w.lon, lat[i], lon[i]);
        if (d < minima) {
            minima = d;
            migliore = i;
        }
    }
    return migliore;
}

struct caso_coppie {
    std::size_t punti, waypoint;
    bool scansione;
};

void PrintTo(const caso_coppie& c, std::ostream* os) { *os << c.punti << "x" << c.waypoint; }

class soglia_scansione : public ::testing::TestWithParam<caso_coppie> {};

TEST_P(soglia_scansione, scansione_e_albero_danno_gli_stessi_punti) {
    const caso_coppie caso = GetParam();
    // A track that doubles back on itself (points repeated: ties go to the lowest index) and
    // waypoints between its points.
    std::vector<double> lat, lon;
    for (std::size_t i = 0; i < caso.punti; ++i) {
        const std::size_t j = i < caso.punti / 2 ? i : caso.punti - 1 - i;
        lat.push_back(45.0 + 0.0001 * static_cast<double>(j % 7));
        lon.push_back(7.0 + 0.0001 * static_cast<double>(j));
    }
    std::vector<waypoint> wps;
    for (std::size_t k = 0; k < caso.waypoint; ++k)
        wps.push_back({.num = std::nullopt, .name = "W", .lat = 45.00003 + 0.0001 * static_cast<double>(k % 5),
                       .lon = 7.00005 + 0.0003 * static_cast<double>(k)});
    const posizioni_track track{lat, lon};
    const indice_track scelto = prepara_indice_per(track, wps.size());
    EXPECT_EQ(scelto.solo_scansione, caso.scansione);
    EXPECT_EQ(scelto.solo_scansione, caso.punti * caso.waypoint < COPPIE_SCANSIONE);
    const std::vector<std::size_t> con_la_scelta = trova_indici(scelto, wps, 1);
    const std::vector<std::size_t> con_l_albero = trova_indici(prepara_indice(track), wps, 1);
    ASSERT_EQ(con_la_scelta.size(), wps.size());
    for (std::size_t k = 0; k < wps.size(); ++k) {
        EXPECT_EQ(con_la_scelta[k], vicino_per_regola(lat, lon, wps[k])) << k;
        EXPECT_EQ(con_l_albero[k], con_la_scelta[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(ai_due_lati, soglia_scansione,
                         ::testing::Values(caso_coppie{31, 1, true}, caso_coppie{32, 1, false},
                                           caso_coppie{10, 3, true}, caso_coppie{11, 3, false},
                                           caso_coppie{7, 4, true}, caso_coppie{8, 4, false},
                                           caso_coppie{5000, 20, false}));

}  // namespace
