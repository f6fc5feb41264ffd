// The reduced variant of the RDP document: the track cut between the first and the last
// waypoint, thinned without dropping a note's point, and the notes re-indexed into it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "misure/indice.h"
#include "misure/note.h"
#include "modello/record.h"

namespace gpxnotes {

// Distance below which a point is thinned out, metres.
constexpr double SOGLIA_M = 1.1;
// How much farther than the nearest point the one before it may be from the last waypoint
// and still end the cut, metres.
constexpr double TOLLERANZA_FINE_M = 1.0;

// The points riduci_track_conservativa keeps. A kept point's index in the thinned track is
// its place in the list.
struct track_ridotta_risultato {
    std::vector<std::size_t> tenuti;  // indices of the kept points of the input track, in order
};

// Thins a track by the walk that thins the reduced variant: keeps the first and the last
// point and every locked index, and drops any other point that lies less than soglia_m both
// from the last kept point and from its own predecessor, or less than soglia_m before a
// locked point. The distances are computed on up to `thread` threads.
track_ridotta_risultato riduci_track_conservativa(posizioni_track track, const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m = SOGLIA_M, std::size_t thread = 1);

// A note's point in the reduced variant: its index in the cut and in the thinned track.
struct posto_nota {
    std::size_t nel_taglio = 0, nella_ridotta = 0;
};

// The RDP document's track and notes. The thinned track is made of the points inizio + k of
// the full track for which tenuti[k] is set, in order: one bit for each point of the cut.
// The notes' points are kept in `posti`, each as its index in the cut and in the thinned
// track, for the headings of the notes, which are those of the cut (direzioni_ridotte).
struct variante_ridotta {
    std::size_t inizio = 0;
    std::vector<bool> tenuti;
    std::size_t quanti = 0;  // points kept
    elenco_notes notes;
    std::vector<posto_nota> posti;  // by their index in the cut, which is their order in the thinned track too
    double km = 0.0;             // length of the thinned track (calcola_km of it)
};

// The headings of an RDP note at `idx` in the thinned track, measured, as its lengths were,
// on the cut: the `punti` points from `inizio` on of the full track `track`, of which `posti`
// (variante_ridotta::posti) gives the note's point.
direzioni direzioni_ridotte(posizioni_track track, std::size_t inizio, std::size_t punti,
                            std::span<const posto_nota> posti, std::size_t idx);

// The cut of the RDP document: points inizio … fine − 1 of the full track (none when fine is
// inizio), and a note for each waypoint at its nearest point on the cut, as an index in it
// (lengths 0, to be measured).
struct taglio_variante {
    std::size_t inizio = 0, fine = 0;
    elenco_notes notes;
};

// The cut, from the full track, the waypoints (not empty, in track order) and their notes on
// the full track, which give their nearest points. A waypoint whose nearest point lies inside
// the cut has the same nearest point there; the others are looked for on the cut through
// `indice`, the full track's index.
taglio_variante taglia_track(posizioni_track track, const lista_waypoints& waypoints, const elenco_notes& notes,
                             const indice_track& indice);

// The RDP document's track and notes: the cut thinned with every note's point locked, the
// cut's notes measured on it (as costruisci_notes measures them) with each idx moved to its
// point's place in the thinned track. The distances are computed on up to `thread` threads,
// or those from one point of the cut to the next taken from `distanze`, the full track's
// own from distanze_condivise, when that is not empty.
variante_ridotta calcola_variante_ridotta(posizioni_track track, taglio_variante taglio, std::size_t thread = 1,
                                          std::span<const double> distanze = {});

// Both steps at once, taglia_track through an index of the full track built for it.
variante_ridotta calcola_variante_ridotta(posizioni_track track, const lista_waypoints& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread = 1);

}  // namespace gpxnotes
