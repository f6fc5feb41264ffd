// The reduced variant of the RDP document: the track cut between the first and the last
// waypoint, thinned without dropping a note's point, and the notes re-indexed into it.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// Distance below which a point is thinned out, metres.
constexpr double SOGLIA_M = 1.1;
// How much farther than the nearest point the one before it may be from the last waypoint
// and still end the cut, metres.
constexpr double TOLLERANZA_FINE_M = 1.0;

// Marks a dropped point in a thinning map.
constexpr std::size_t NON_TENUTO = std::numeric_limits<std::size_t>::max();

struct track_ridotta_risultato {
    std::vector<std::size_t> tenuti;   // indices of the kept points of the input track, in order
    std::vector<std::size_t> mappa_idx;  // input index -> index in the kept points, or NON_TENUTO
};

// Thins a track: keeps the first and the last point and every locked index, and drops a
// point that lies less than soglia_m both from the last kept point and from its own
// predecessor, or less than soglia_m before a locked point. `segmenti` are the track's
// consecutive distances (calcola_segmenti).
track_ridotta_risultato riduci_track_conservativa(posizioni_track track,
                                                  std::span<const double> segmenti,
                                                  const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m = SOGLIA_M);

struct variante_ridotta {
    std::vector<std::size_t> track_ridotta;  // indices into the full track, in order
    std::vector<nota> notes;
};

// The RDP document's track and notes. The waypoints are not empty and in track order;
// `idx` holds their nearest indices on the full track and `segmenti` its consecutive distances.
variante_ridotta calcola_variante_ridotta(posizioni_track track, std::span<const double> segmenti,
                                          const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx);

}  // namespace gpxnotes
