// The reduced variant of the RDP document: the track cut between the first and the last
// waypoint, thinned without dropping a note's point, and the notes re-indexed into it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "misure/indice.h"
#include "modello/record.h"

namespace gpxnotes {

// Distance below which a point is thinned out, metres.
constexpr double SOGLIA_M = 1.1;
// How much farther than the nearest point the one before it may be from the last waypoint
// and still end the cut, metres.
constexpr double TOLLERANZA_FINE_M = 1.0;

struct track_ridotta_risultato {
    std::vector<std::size_t> tenuti;  // indices of the kept points of the input track, in order
};

// The index in the kept points of input point `i`, or nothing when it was dropped.
std::optional<std::size_t> indice_in_ridotta(const track_ridotta_risultato& r, std::size_t i);

// Thins a track: keeps the first and the last point and every locked index, and drops a
// point that lies less than soglia_m both from the last kept point and from its own
// predecessor, or less than soglia_m before a locked point. The consecutive distances are
// computed on up to `thread` threads.
track_ridotta_risultato riduci_track_conservativa(posizioni_track track, const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m = SOGLIA_M, std::size_t thread = 1);

// The RDP document's track and notes. The thinned track is made of the points inizio + k of
// the full track for which tenuti[k] is set, in order: one bit for each point of the cut.
struct variante_ridotta {
    std::size_t inizio = 0;
    std::vector<bool> tenuti;
    std::size_t quanti = 0;  // points kept
    std::vector<nota> notes;
    double km = 0.0;  // length of the thinned track (calcola_km)
};

// The thinned track's points as indices into the full track, in order.
std::vector<std::size_t> punti_ridotta(const variante_ridotta& v);

// The cut of the RDP document: points inizio … fine − 1 of the full track (none when fine is
// inizio), and each waypoint's nearest point on the cut, as an index in it.
struct taglio_variante {
    std::size_t inizio = 0, fine = 0;
    std::vector<std::size_t> idx;
};

// The cut from the full track and the waypoints (not empty, in track order) with their
// nearest indices `idx` on it. A waypoint whose nearest point lies inside the cut has the
// same nearest point there; the others are looked for on the cut through `indice`, the full
// track's index, or, when it is null, through an index of the cut built for them.
taglio_variante taglia_track(posizioni_track track, const std::vector<waypoint>& waypoints,
                             const std::vector<std::size_t>& idx, const indice_track* indice, std::size_t thread = 1);

// The RDP document's track and notes on the cut.
variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const taglio_variante& taglio, std::size_t thread = 1);

// Both steps at once.
variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread = 1);

}  // namespace gpxnotes
