// Nearly antipodal positions: rounding takes the haversine term just past 1 there, where the
// distance must still be half the circumference for coordinates within their range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "misure/distanza.h"
#include "misure/indice.h"
#include "misure/note.h"
#include "oracoli/oracoli.h"

using namespace gpxnotes;

namespace {

struct coppia {
    double lat1, lon1, lat2, lon2;
};

// Pairs whose term, computed as the formula is written, comes out 1.0000000000000002.
constexpr coppia NEL_CAMPO[] = {
    {-44.0875753669041, -1.6433686469012514, 44.0875753669051, 178.35663135309875},
    {-9.8575, -21.8, 9.8575, 158.2},
    {-2.8352, -49.17, 2.8352, 130.82999999999998},
    {84.014289523485, -33.92, -84.014289523485, 146.07999999999998},
};

// The same rounding beyond ±180 of longitude, or beyond a pole: the formula as written.
constexpr coppia FUORI_CAMPO[] = {
    {-9.8575, 6.9417, 9.8575, 186.9417},
    {90.5, 0.0, 89.5, 180.0},
};

TEST(distanza, quasi_antipodi_nel_campo_a_mezza_circonferenza) {
    const double mezza = (2 * 6371000.0) * std::atan2(1.0, 0.0);
    for (const coppia& c : NEL_CAMPO) {
        EXPECT_EQ(distanza(c.lat1, c.lon1, c.lat2, c.lon2), mezza) << c.lat1 << " " << c.lon1;
        EXPECT_EQ(distanza(c.lat2, c.lon2, c.lat1, c.lon1), mezza) << c.lat1 << " " << c.lon1;
    }
    for (const coppia& c : FUORI_CAMPO) EXPECT_TRUE(std::isnan(distanza(c.lat1, c.lon1, c.lat2, c.lon2))) << c.lat1;
}

TEST(distanza, quasi_antipodi_nella_ricerca_e_nelle_note) {
    for (const coppia& c : NEL_CAMPO) {
        // The track goes to the antipode and back a little: the search agrees with distanza,
        // and every length is a number.
        const std::vector<double> lat = {c.lat1, c.lat2, c.lat1 + 0.001};
        const std::vector<double> lon = {c.lon1, c.lon2, c.lon1};
        const posizioni_track track{lat, lon};
        const indice_track indice = prepara_indice(track);
        std::vector<waypoint> waypoints(2);
        waypoints[0].lat = c.lat1;
        waypoints[0].lon = c.lon1;
        waypoints[1].lat = c.lat2 + 0.0001;
        waypoints[1].lon = c.lon2;
        const oracoli::traccia piana = {{c.lat1, c.lon1}, {c.lat2, c.lon2}, {c.lat1 + 0.001, c.lon1}};
        std::vector<std::size_t> idx;
        for (const waypoint& w : waypoints) {
            idx.push_back(trova_idx(indice, w.lat, w.lon));
            EXPECT_EQ(idx.back(), oracoli::trova_idx_diretto(piana, w.lat, w.lon));
        }
        EXPECT_EQ(idx, (std::vector<std::size_t>{0, 1}));
        const notes_e_km misure = misura_notes(track, waypoints, idx);
        EXPECT_TRUE(std::isfinite(misure.km)) << c.lat1;
        for (const nota& n : misure.notes) {
            EXPECT_TRUE(std::isfinite(n.km_prog)) << c.lat1;
            EXPECT_TRUE(std::isfinite(n.km_parz)) << c.lat1;
        }
        EXPECT_EQ(misure.notes[1].km_prog, 20015.087);
    }
}

}  // namespace
