// What the notes (note.cpp) and the reduced variant (riduzione.cpp) share: the walk along a
// track's consecutive distances, the notes before their lengths, and the sums that give the
// lengths during a walk. Private to misure: elsewhere it does not build.
#pragma once

#ifndef GPXNOTES_DENTRO_MISURE
#error "misure/note_comuni.h is private to the misure layer"
#endif

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// out[k] = distanza from point da + k − 1 to point da + k, for the points da … da + out.size() − 1
// (da ≥ 1), computed on up to `thread` threads.
void calcola_segmenti(posizioni_track track, std::size_t da, std::span<double> out, std::size_t thread);

// The distances of a window of percorri_finestre: 1 MiB of them.
constexpr std::size_t FINESTRA = std::size_t{1} << 17;

// Walks the track's consecutive distances in index order, a window at a time: calls
// fai(primo, segmenti) for windows that follow one another from primo = 1 up to point
// fine − 1, where segmenti[k] is distanza from point primo + k − 1 to point primo + k. The
// distances of a window are computed on up to `thread` threads, so that no list of them as
// long as the track is kept. When `noti` is not empty it holds them already (noti[k] from
// point k to point k + 1, up to point fine − 1), and they are walked as one window.
template <typename F>
void percorri_finestre(posizioni_track track, std::size_t fine, std::size_t thread, F&& fai,
                       std::span<const double> noti = {}) {
    if (fine < 2) return;
    if (!noti.empty()) {
        fai(std::size_t{1}, noti.first(fine - 1));
        return;
    }
    std::vector<double> finestra(std::min(FINESTRA, fine - 1));
    for (std::size_t inizio = 1; inizio < fine; inizio += FINESTRA) {
        const std::size_t quanti = std::min(FINESTRA, fine - inizio);
        const std::span<double> segmenti = std::span<double>(finestra).first(quanti);
        calcola_segmenti(track, inizio, segmenti, thread);
        fai(inizio, std::span<const double>(segmenti));
    }
}

// The lengths of `notes` (the groups of a list, elenco_notes::gruppi) summed during a walk
// along their track: km_prog is the running sum
// of the distances from point 0 up to a note's point; km_parz sums, from 0, those from the
// previous note's point (excluded) to its own, each such stretch with a sum of its own fed
// while the walk is inside it. When the notes are in track order (as a run's always are)
// their stretches follow one another without overlapping: the notes are taken in turn and one
// sum is open at a time, with no list beside them. Otherwise the stretches are listed by
// their first point and the notes by their point.
struct somme_notes {
    struct tratto {
        std::size_t da, a;  // the distances of points da + 1 … a
        std::size_t nota;
    };
    struct somma_aperta {
        std::size_t a, nota;
        double somma;
    };
    std::span<nota> notes;
    bool in_ordine = false;
    std::vector<tratto> tratti;          // by their first point; empty in order
    std::vector<std::size_t> per_punto;  // the notes by their point; empty in order
    std::vector<somma_aperta> aperte;
    std::size_t prossimo_tratto = 0, prossima_nota = 0;
    double progressivo = 0.0;
};

// Sets the sums up for a walk from point 0: the notes at point 0 take their km_prog and the
// stretches starting there open.
somme_notes prepara_somme(std::span<nota> notes);

// Step i of the walk, i = 1, 2, … in turn: `d`, the distance from point i − 1 to point i, is
// added to the running sum and to every open stretch; the stretches ending at i give their
// note its km_parz and close; then chiudi_punto(s, i).
void aggiungi_segmento(somme_notes& s, std::size_t i, double d);

// The notes at point i take their km_prog; the stretches starting there open.
void chiudi_punto(somme_notes& s, std::size_t i);

}  // namespace gpxnotes
