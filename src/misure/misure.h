// Measures along a track: distance, nearest point, length, and the notes that tie
// waypoints to the track. Pure functions on records, no input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// Great-circle (haversine) distance in metres between two positions in degrees, on a
// sphere of radius 6371000 m.
double distanza(double lat1, double lon1, double lat2, double lon2);

// A track's positions arranged for many nearest-point searches: a k-d tree of cells cut in
// halves by latitude or longitude, built once. It refers to the positions it was built on,
// which must outlive it.
struct indice_track {
    posizioni_track track;
    std::vector<std::uint32_t> ordine;  // the points in the tree, cell by cell
    std::vector<std::uint32_t> fuori;   // points no cell can bound, examined in every search
    std::vector<double> taglio;         // for inner node k (root 1, children 2k, 2k+1): where it is cut
    std::vector<std::uint8_t> asse;     // and along what: 0 latitude, 1 longitude
    double lat_min = 0.0, lat_max = 0.0, lon_min = 0.0, lon_max = 0.0;  // of the points in the tree
    bool solo_scansione = false;        // too many points for the tree: every search looks at all
};

// Builds the index on up to `thread` threads (0: all the machine has).
indice_track prepara_indice(posizioni_track track, std::size_t thread = 1);

// Index of the track point nearest to the position: the result of computing distanza to
// every point in index order and taking a point only when it is strictly nearer. Ties go to
// the lowest index, a distance that is not a number never wins, and an empty track gives 0.
std::size_t trova_idx(const indice_track& indice, double lat, double lon);

// trova_idx of every waypoint, the waypoints shared among up to `thread` threads (0: all the
// machine has). The result is the same for any number of threads.
std::vector<std::size_t> trova_indici(const indice_track& indice, const std::vector<waypoint>& waypoints,
                                      std::size_t thread = 0);

// Distances between consecutive points: element i (i >= 1) is the distance from point i-1 to
// point i; element 0 is 0. Empty for an empty track.
std::vector<double> calcola_segmenti(posizioni_track track);

// Length in km, rounded to 2 decimals, of the track whose consecutive distances are
// `segmenti` (calcola_segmenti): their sum in index order.
double calcola_km(std::span<const double> segmenti);

// The same for the track made of the points of `track` picked by `punti`, in that order.
double calcola_km(posizioni_track track, const std::vector<std::size_t>& punti);

// One note per waypoint, in the order of the list: `idx[i]` is the nearest index of waypoint
// i (trova_idx) and `segmenti` the track's consecutive distances (calcola_segmenti).
std::vector<nota> costruisci_notes(posizioni_track track, std::span<const double> segmenti,
                                   const std::vector<waypoint>& waypoints, const std::vector<std::size_t>& idx);

}  // namespace gpxnotes
