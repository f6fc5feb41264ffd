/*
 * Turns nearest-point indices into notes and measures lengths along the track in a single forward
 * walk. Distances may be computed on several threads, but they are summed one by one in index
 * order, which keeps the rounding independent of the thread count. The sums live in a somme_notes:
 * prepara_somme sets it up and settles point 0, then aggiungi_segmento must be called for i = 1,
 * 2, … without gaps, and it ends each step with chiudi_punto. Headings are worked out separately
 * from the walk, from a point and its neighbours.
 */
#include "misure/note.h"

#include <algorithm>
#include <cmath>

#include "base/numeri.h"
#include "misure/formula_distanza.h"
#include "misure/note_comuni.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

// Heading of the segment from point `da` to point `a`: plane angle of the raw coordinate
// differences.
double direzione(posizioni_track track, std::size_t da, std::size_t a) {
    // Longitude goes first into atan2, so the angle runs clockwise from north: dlon 1 with dlat 0
    // gives 90, and dlon −1 gives −90.
    const double dlon = track.lon[a] - track.lon[da];
    const double dlat = track.lat[a] - track.lat[da];
    return arrotonda(gradi(std::atan2(dlon, dlat)), 3);
}

}  // namespace

void calcola_segmenti(posizioni_track track, std::size_t da, std::span<double> out, std::size_t thread) {
    // Each block works out its own starting cosine and writes its own part of out, so blocks do
    // not depend on each other. The point before the first is read too, hence da must be at least
    // 1.
    in_parallelo(out.size(), 4096, thread, [&](std::size_t inizio, std::size_t fine) {
        // Each point's cosine once, for the distance that ends there and the one that starts.
        double cos_prima = coseno_di(track.lat[da + inizio - 1]);
        for (std::size_t k = inizio; k < fine; ++k) {
            const std::size_t i = da + k;
            const double cos_dopo = coseno_di(track.lat[i]);
            out[k] = distanza_coseni(cos_prima, cos_dopo, track.lat[i - 1], track.lon[i - 1], track.lat[i], track.lon[i]);
            cos_prima = cos_dopo;
        }
    });
}

std::vector<double> distanze_condivise(posizioni_track track, std::size_t thread) {
    const std::size_t n = track.lat.size();
    if (n < 2 || n - 1 > FINESTRA) return {};
    // Element k is the distance from point k to point k + 1, so n points give n − 1 elements.
    std::vector<double> distanze(n - 1);
    calcola_segmenti(track, 1, distanze, thread);
    return distanze;
}

direzioni direzioni_di(posizioni_track track, std::size_t idx) {
    direzioni d;
    const std::size_t n_punti = track.lat.size();
    // An index past the end, as on an empty track, leaves both headings at their defaults; the
    // first point gets no bearing_in and the last no bearing_out.
    if (idx >= n_punti) return d;
    if (idx > 0) d.bearing_in = direzione(track, idx - 1, idx);
    if (idx + 1 < n_punti) d.bearing_out = direzione(track, idx, idx + 1);
    return d;
}

elenco_notes note_ai_punti(const std::vector<std::size_t>& idx) {
    elenco_notes notes;
    for (const std::size_t i : idx) notes.aggiungi({.idx = i});
    return notes;
}

// The notes are referred to, not copied, so their storage must stay in place until the walk ends.
somme_notes prepara_somme(std::span<nota> notes) {
    somme_notes s;
    s.notes = notes;
    s.in_ordine = std::is_sorted(notes.begin(), notes.end(),
                                 [](const nota& x, const nota& y) { return x.idx < y.idx; });
    // Notes out of track order need sorted lists. Points 4, 9, 2, 7 give the stretches 4–9 (note
    // 1) and 2–7 (note 3), walked as 2–7 then 4–9 and both open from 4 to 7; per_punto becomes 2,
    // 0, 3, 1. A note not beyond its predecessor gets no stretch.
    if (!s.in_ordine) {
        for (std::size_t n = 1; n < notes.size(); ++n)
            if (notes[n].idx > notes[n - 1].idx) s.tratti.push_back({notes[n - 1].idx, notes[n].idx, n});
        std::sort(s.tratti.begin(), s.tratti.end(),
                  [](const somme_notes::tratto& x, const somme_notes::tratto& y) { return x.da < y.da; });
        s.per_punto.resize(notes.size());
        for (std::size_t n = 0; n < notes.size(); ++n) s.per_punto[n] = n;
        std::sort(s.per_punto.begin(), s.per_punto.end(),
                  [&](std::size_t x, std::size_t y) { return notes[x].idx < notes[y].idx; });
    }
    // The walk's first step is point 1, so point 0 has to be settled here.
    chiudi_punto(s, 0);
    return s;
}

namespace {

// chiudi_punto for notes in track order. The stretch of the next note still to be reached
// opens at the point of the note before it, when that point lies before its own.
void chiudi_punto_in_ordine(somme_notes& s, std::size_t i) {
    const std::span<nota> notes = s.notes;
    for (; s.prossima_nota < notes.size() && notes[s.prossima_nota].idx == i; ++s.prossima_nota)
        notes[s.prossima_nota].km_prog = arrotonda(s.progressivo / 1000, 3);
    // With notes at 3, 3, 8, point 3 settles the first two and opens the third's stretch up to 8;
    // at point 5 the previous note is still at 3, so nothing opens twice.
    if (s.prossima_nota > 0 && s.prossima_nota < notes.size() && notes[s.prossima_nota - 1].idx == i)
        s.aperte.push_back({notes[s.prossima_nota].idx, s.prossima_nota, 0.0});
}

}  // namespace

void chiudi_punto(somme_notes& s, std::size_t i) {
    if (s.in_ordine) {
        chiudi_punto_in_ordine(s, i);
        return;
    }
    const std::span<nota> notes = s.notes;
    // The cursors advance on equality alone, so a skipped point would stall them for the rest of
    // the walk.
    for (; s.prossima_nota < s.per_punto.size() && notes[s.per_punto[s.prossima_nota]].idx == i; ++s.prossima_nota)
        notes[s.per_punto[s.prossima_nota]].km_prog = arrotonda(s.progressivo / 1000, 3);
    for (; s.prossimo_tratto < s.tratti.size() && s.tratti[s.prossimo_tratto].da == i; ++s.prossimo_tratto)
        s.aperte.push_back({s.tratti[s.prossimo_tratto].a, s.tratti[s.prossimo_tratto].nota, 0.0});
}

void aggiungi_segmento(somme_notes& s, std::size_t i, double d) {
    s.progressivo += d;
    for (std::size_t k = 0; k < s.aperte.size();) {
        somme_notes::somma_aperta& a = s.aperte[k];
        a.somma += d;
        if (a.a == i) {
            s.notes[a.nota].km_parz = arrotonda(a.somma / 1000, 3);
            // The last open sum takes the closed one's place and k stays put, so the moved sum
            // still receives this step's d.
            a = s.aperte.back();
            s.aperte.pop_back();
        } else {
            ++k;
        }
    }
    // Comes after the additions: a note at i counts the distance that reaches it, while a stretch
    // starting at i leaves it out.
    chiudi_punto(s, i);
}

notes_e_km misura_notes(posizioni_track track, const lista_waypoints&, const std::vector<std::size_t>& idx,
                        std::size_t thread, std::span<const double> distanze) {
    return misura_lunghezze(track, note_ai_punti(idx), thread, distanze);
}

notes_e_km misura_lunghezze(posizioni_track track, elenco_notes notes, std::size_t thread,
                            std::span<const double> distanze) {
    notes_e_km r;
    r.notes = std::move(notes);
    if (track.lat.empty()) {
        r.km = arrotonda(0.0, 2);
        return r;
    }
    // Taken after the move, so that the sums write into the list being returned.
    somme_notes somme = prepara_somme(r.notes.gruppi());
    double somma = 0.0;
    percorri_finestre(
        track, track.lat.size(), thread,
        [&](std::size_t primo, std::span<const double> segmenti) {
            for (std::size_t k = 0; k < segmenti.size(); ++k) {
                aggiungi_segmento(somme, primo + k, segmenti[k]);
                somma += segmenti[k];
            }
        },
        distanze);
    r.km = arrotonda(somma / 1000, 2);
    return r;
}

elenco_notes costruisci_notes(posizioni_track track, const lista_waypoints& waypoints,
                                   const std::vector<std::size_t>& idx, std::size_t thread) {
    return misura_notes(track, waypoints, idx, thread).notes;
}

// With no indices there are no notes to feed, and the walk just adds up the total.
double calcola_km(posizioni_track track, std::size_t thread) { return misura_notes(track, {}, {}, thread).km; }

}  // namespace gpxnotes
