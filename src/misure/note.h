// The notes that tie waypoints to a track, and the track's length.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// The notes of a track and its length, from one walk along it.
struct notes_e_km {
    elenco_notes notes;
    double km = 0.0;
};

// The headings of a note at point `idx` of `track`: of the segment that arrives there (0 at
// the first point) and of the one that leaves (0 at the last point); both 0 on an empty
// track. Each is the plane angle of the raw coordinate differences, in degrees to 3 decimals.
struct direzioni {
    double bearing_in = 0.0;
    double bearing_out = 0.0;
};
direzioni direzioni_di(posizioni_track track, std::size_t idx);

// The distances of a track from each point to the next (element k from point k to point
// k + 1), for the walks of both documents (misura_notes, calcola_variante_ridotta) to share,
// computed on up to `thread` threads. Empty for a track of more than one window of a walk
// (131,073 points): each walk then computes its own a window at a time, and no list as long
// as the track is kept.
std::vector<double> distanze_condivise(posizioni_track track, std::size_t thread = 1);

// Notes at the given points, their lengths 0: note i at point idx[i].
elenco_notes note_ai_punti(const std::vector<std::size_t>& idx);

// The lengths of `notes`, notes at their points (note_ai_punti), and the track's length, as
// misura_notes finds them. The walk measures each group of the list once.
notes_e_km misura_lunghezze(posizioni_track track, elenco_notes notes, std::size_t thread = 1,
                            std::span<const double> distanze = {});

// One note per waypoint, in the order of the list: `idx[i]` is the nearest index of waypoint
// i (trova_idx). Each length is summed afresh from 0 in index order, as the notes are
// defined, yet all of them, and the track's length (calcola_km), are found in one walk along
// the track, its distances computed on up to `thread` threads, or taken from `distanze`,
// the track's own from distanze_condivise, when that is not empty.
notes_e_km misura_notes(posizioni_track track, const lista_waypoints& waypoints,
                        const std::vector<std::size_t>& idx, std::size_t thread = 1,
                        std::span<const double> distanze = {});

// The notes of misura_notes.
elenco_notes costruisci_notes(posizioni_track track, const lista_waypoints& waypoints,
                                   const std::vector<std::size_t>& idx, std::size_t thread = 1);

// Length in km of the track, rounded to 2 decimals: the sum of its consecutive distances in
// index order, starting from 0. It is the length of misura_notes.
double calcola_km(posizioni_track track, std::size_t thread = 1);

}  // namespace gpxnotes
