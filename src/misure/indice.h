// The nearest track point of a position, found through an index of the track built once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// A track's positions arranged for many nearest-point searches: a k-d tree of cells cut in
// halves by latitude or longitude, built once. It refers to the positions it was built on,
// which must outlive it.
struct indice_track {
    posizioni_track track;
    std::vector<std::uint32_t> ordine;  // the points in the tree, cell by cell: those with finite coordinates
    std::vector<double> taglio;         // for inner node k (root 1, children 2k, 2k+1): where it is cut
    std::vector<std::uint8_t> asse;     // and along what: 0 latitude, 1 longitude
    double lat_min = 0.0, lat_max = 0.0, lon_min = 0.0, lon_max = 0.0;  // of the points in the tree
    bool solo_scansione = false;        // too many points for the tree: every search looks at all
};

// Builds the index. Its halves are built side by side down to the level of the tree that has
// at least numero_thread(thread) cells, so on up to that many threads rounded up to a power
// of two.
indice_track prepara_indice(posizioni_track track, std::size_t thread = 1);

// Points × searches below which the plain scan is cheaper than building the tree and
// searching it. Measured on the development machine with prepara_indice and trova_indici on
// one thread against the plain scan, for tracks of 8 to 100,000 points and 1 to 1,000
// waypoints: the scan took 0.78 to 0.86 of the time at 8 points with 1 to 3 waypoints, 1.01
// at 8 × 4 and 1.14 at 16 × 1, and only more beyond (2.75 at 5,000 × 2, 24 at 5,000 × 20): a
// scan costs about 45 ns a pair, the tree about 45 ns a point to build and a few
// microseconds a search.
constexpr std::size_t COPPIE_SCANSIONE = 32;

// The index for `ricerche` searches on the track: with fewer than COPPIE_SCANSIONE points ×
// searches one that scans every point (solo_scansione, nothing built), else the tree of
// prepara_indice. The searches give the same results either way.
indice_track prepara_indice_per(posizioni_track track, std::size_t ricerche, std::size_t thread = 1);

// Index of the track point nearest to the position: the result of computing distanza to
// every point in index order and taking a point only when it is strictly nearer. Ties go to
// the lowest index, a distance that is not a number never wins, and an empty track gives 0.
std::size_t trova_idx(const indice_track& indice, double lat, double lon);

// The same among points da … a − 1 only: the nearest of them by the same rule (da when there
// are none).
std::size_t trova_idx_tra(const indice_track& indice, double lat, double lon, std::size_t da, std::size_t a);

// trova_idx of every waypoint, the waypoints shared among up to `thread` threads (0: all the
// machine has). The result is the same for any number of threads.
std::vector<std::size_t> trova_indici(const indice_track& indice, const lista_waypoints& waypoints,
                                      std::size_t thread = 0);

// The same as notes, note i at waypoint i's nearest point with its lengths 0, found a block of
// waypoints at a time, so that no list of indices as long as the waypoints' is kept beside
// the notes: waypoints that share a point cost one note together (elenco_notes).
elenco_notes note_piu_vicine(const indice_track& indice, const lista_waypoints& waypoints, std::size_t thread = 0);

}  // namespace gpxnotes
