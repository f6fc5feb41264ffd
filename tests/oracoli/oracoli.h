// The rules of the measures read plainly, one point after the other, for the tests to hold
// the program's own path against. They share nothing with the measures but distanza, the
// rounding and the two thresholds, and they do not look for speed: every sum is made afresh,
// every nearest point is found by comparing every distance.
#pragma once

#include <cstddef>
#include <vector>

#include "misure/riduzione.h"
#include "modello/record.h"

namespace oracoli {

// A track as the tests write it: a list of positions.
struct punto {
    double lat = 0.0;
    double lon = 0.0;
};
using traccia = std::vector<punto>;

// The nearest point: distanza to every point in index order, the position first; a point
// wins only when strictly nearer, starting from index 0 and +∞.
std::size_t trova_idx_diretto(const traccia& t, double lat, double lon);

// The length in km, rounded to 2 decimals, of the track made of the points of `t` picked by
// `punti`, in that order: distanza of each pair of neighbours summed from 0.
double km_diretti(const traccia& t, const std::vector<std::size_t>& punti);

// The same for the whole track.
double km_diretti(const traccia& t);

// A note with the headings of its point, as the rule gives them.
struct nota_diretta : gpxnotes::nota {
    double bearing_in = 0.0;
    double bearing_out = 0.0;
};

// One note per waypoint, in the order of the list, each tied to trova_idx_diretto and each
// length summed afresh from 0.
std::vector<nota_diretta> note_dirette(const traccia& t, const std::vector<gpxnotes::waypoint>& waypoints);

// The thinning, point after point: the first and the last point and every locked point are
// kept; any other point is dropped when it lies less than `soglia_m` before a locked point,
// else kept when it lies at least `soglia_m` from the last kept point or from its
// predecessor, else dropped.
std::vector<std::size_t> tenuti_diretti(const traccia& t, const std::vector<std::size_t>& bloccati,
                                        double soglia_m = gpxnotes::SOGLIA_M);

// The RDP document's track and notes, step by step: the cut between the first and the last
// waypoint (in track order) with the end moved back within TOLLERANZA_FINE_M, the notes on
// the cut, its thinning with their points locked, the notes moved to their points' places,
// and the length of the kept points.
struct variante_diretta {
    std::vector<std::size_t> punti;  // the kept points, as indices into the full track
    std::vector<nota_diretta> notes;
    double km = 0.0;
};
variante_diretta calcola_variante_diretta(const traccia& t, const std::vector<gpxnotes::waypoint>& waypoints);

// The initial great-circle heading from the first position to the second, in degrees from
// true north, 0 up to 360, by vectors: the chord between the two points on the unit sphere,
// projected on the plane that touches the sphere at the first, measured against that plane's
// north and east.
double rotta_diretta(double lat1, double lon1, double lat2, double lon2);

// The CAP of a note at point `da` of the track made of the points `punti` of `t` (indices into
// it, in order): rotta_diretta to the first of them at least `metri` further along it, summing
// distanza from `da` point after point (its last point when the track ends sooner), rounded to
// a whole degree and taken modulo 360; -1 when `da` is the last.
int cap_diretto(const traccia& t, const std::vector<std::size_t>& punti, std::size_t da, double metri);

// The points of the program's variant, as indices into the full track, in order.
std::vector<std::size_t> punti_ridotta(const gpxnotes::variante_ridotta& v);

}  // namespace oracoli
