// Measures along a track: distance, nearest point, length, and the notes that tie
// waypoints to the track. Pure functions on records, no input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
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

// The same among points da … a − 1 only: the nearest of them by the same rule (da when there
// are none).
std::size_t trova_idx_tra(const indice_track& indice, double lat, double lon, std::size_t da, std::size_t a);

// trova_idx of every waypoint, the waypoints shared among up to `thread` threads (0: all the
// machine has). The result is the same for any number of threads.
std::vector<std::size_t> trova_indici(const indice_track& indice, const std::vector<waypoint>& waypoints,
                                      std::size_t thread = 0);

// Distances between the points of each pair: out[k] = distanza from point primi[k] to point
// secondi[k], computed on up to `thread` threads.
void calcola_distanze(posizioni_track track, std::span<const std::size_t> primi,
                      std::span<const std::size_t> secondi, std::span<double> out, std::size_t thread);

// out[k] = distanza from point da + k − 1 to point da + k, for the points da … da + out.size() − 1
// (da ≥ 1), computed on up to `thread` threads.
void calcola_segmenti(posizioni_track track, std::size_t da, std::span<double> out, std::size_t thread);

// Walks the track's consecutive distances in index order, a window at a time: calls
// fai(primo, segmenti) for windows that follow one another from primo = 1 up to point
// fine − 1, where segmenti[k] is distanza from point primo + k − 1 to point primo + k. The
// distances of a window are computed on up to `thread` threads, so that no list of them as
// long as the track is kept.
template <typename F>
void percorri_finestre(posizioni_track track, std::size_t fine, std::size_t thread, F&& fai) {
    constexpr std::size_t FINESTRA = std::size_t{1} << 17;  // 1 MiB of distances
    if (fine < 2) return;
    std::vector<double> finestra(std::min(FINESTRA, fine - 1));
    for (std::size_t inizio = 1; inizio < fine; inizio += FINESTRA) {
        const std::size_t quanti = std::min(FINESTRA, fine - inizio);
        const std::span<double> segmenti = std::span<double>(finestra).first(quanti);
        calcola_segmenti(track, inizio, segmenti, thread);
        fai(inizio, std::span<const double>(segmenti));
    }
}

// The same one distance at a time: fai(i, d) for i = 1 … fine − 1, where d is distanza from
// point i − 1 to point i.
template <typename F>
void percorri_segmenti(posizioni_track track, std::size_t fine, std::size_t thread, F&& fai) {
    percorri_finestre(track, fine, thread, [&](std::size_t primo, std::span<const double> segmenti) {
        for (std::size_t k = 0; k < segmenti.size(); ++k) fai(primo + k, segmenti[k]);
    });
}

// Length in km of the track, rounded to 2 decimals: the sum of its consecutive distances in
// index order, starting from 0.
double calcola_km(posizioni_track track, std::size_t thread = 1);

// The same for the track made of the points of `track` picked by `punti`, in that order.
double calcola_km(posizioni_track track, const std::vector<std::size_t>& punti, std::size_t thread = 1);

// One note per waypoint, in the order of the list: `idx[i]` is the nearest index of waypoint
// i (trova_idx). Each length is summed afresh from 0 in index order, as the notes are
// defined, yet all of them are found in one walk along the track.
std::vector<nota> costruisci_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                                   const std::vector<std::size_t>& idx, std::size_t thread = 1);

// The notes and the track's length (calcola_km), from the same walk.
struct notes_e_km {
    std::vector<nota> notes;
    double km = 0.0;
};
notes_e_km misura_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                        const std::vector<std::size_t>& idx, std::size_t thread = 1);

// The parts of costruisci_notes, for walks that measure more than the notes.
//
// The notes with their number, point, position and headings; lengths 0.
std::vector<nota> prepara_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                                const std::vector<std::size_t>& idx);

// The lengths of `notes` summed during a walk along their track: km_prog is the running sum
// of the distances from point 0 up to a note's point; km_parz sums, from 0, those from the
// previous note's point (excluded) to its own, each such stretch with a sum of its own fed
// while the walk is inside it. Stretches of notes in track order never overlap, so at most
// one is fed at a time.
struct somme_notes {
    struct tratto {
        std::size_t da, a;  // the distances of points da + 1 … a
        std::size_t nota;
    };
    struct somma_aperta {
        std::size_t a, nota;
        double somma;
    };
    std::vector<nota>* notes = nullptr;
    std::vector<tratto> tratti;          // by their first point
    std::vector<std::size_t> per_punto;  // the notes by their point
    std::vector<somma_aperta> aperte;
    std::size_t prossimo_tratto = 0, prossima_nota = 0;
    double progressivo = 0.0;
};

// Sets the sums up for a walk from point 0 (and gives the notes at point 0 their km_prog).
somme_notes prepara_somme(std::vector<nota>& notes);

// Step i of the walk (percorri_segmenti): `d` is the distance from point i − 1 to point i.
void aggiungi_segmento(somme_notes& s, std::size_t i, double d);

// The notes at point i take their km_prog; the stretches starting there open.
void chiudi_punto(somme_notes& s, std::size_t i);

}  // namespace gpxnotes
