// The reduced variant of the RDP document: the track cut between the first and the last
// waypoint, thinned without dropping a note's point, and the notes re-indexed into it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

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

struct variante_ridotta {
    std::vector<std::size_t> track_ridotta;  // indices into the full track, in order
    std::vector<nota> notes;
};

// The RDP document's track and notes. The waypoints are not empty and in track order;
// `idx` holds their nearest indices on the full track.
variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread = 1);

}  // namespace gpxnotes
