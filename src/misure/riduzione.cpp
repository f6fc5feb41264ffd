#include "misure/riduzione.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/numeri.h"
#include "misure/misure.h"

namespace gpxnotes {

std::optional<std::size_t> indice_in_ridotta(const track_ridotta_risultato& r, std::size_t i) {
    const auto trovato = std::lower_bound(r.tenuti.begin(), r.tenuti.end(), i);
    if (trovato == r.tenuti.end() || *trovato != i) return std::nullopt;
    return static_cast<std::size_t>(trovato - r.tenuti.begin());
}

namespace {

// The thinning, decided point by point as a walk along the track (percorri_segmenti) goes.
// Point i is decided at step i + 1, when the distance from it to point i + 1 is known. The
// length of the kept points is summed on the way: the distance from the last kept point to a
// newly kept one is the walk's own when they are neighbours, and the one the rule computed
// when it had to.
struct sfoltimento {
    posizioni_track track;
    std::vector<bool> bloccato;
    double soglia_m = SOGLIA_M;
    std::vector<bool> tenuti;
    std::size_t quanti = 0;
    std::vector<std::pair<std::size_t, std::size_t>> posti_bloccati;  // a kept locked point and its place
    std::size_t ultimo = 0;
    double segmento_i = 0.0;  // from point i − 1 to point i, i being the point to decide
    double somma = 0.0;       // of the distances between consecutive kept points
};

sfoltimento prepara_sfoltimento(posizioni_track track, const std::vector<std::size_t>& idx_bloccati, double soglia_m) {
    sfoltimento s;
    s.track = track;
    s.bloccato.assign(track.lat.size(), false);
    s.soglia_m = soglia_m;
    s.tenuti.assign(track.lat.size(), false);
    for (std::size_t i : idx_bloccati)
        if (i < s.bloccato.size()) s.bloccato[i] = true;
    if (!track.lat.empty()) {
        s.tenuti[0] = true;
        s.quanti = 1;
        if (s.bloccato[0]) s.posti_bloccati.emplace_back(0, 0);
    }
    return s;
}

double distanza_punti(posizioni_track t, std::size_t p, std::size_t q) {
    return distanza(t.lat[p], t.lon[p], t.lat[q], t.lon[q]);
}

// Keeps point i; `dall_ultimo` is its distance from the last kept point when `nota` says it
// is known already.
void tieni(sfoltimento& s, std::size_t i, bool nota, double dall_ultimo) {
    s.somma += nota ? dall_ultimo : distanza_punti(s.track, s.ultimo, i);
    if (s.bloccato[i]) s.posti_bloccati.emplace_back(i, s.quanti);
    s.tenuti[i] = true;
    ++s.quanti;
    s.ultimo = i;
}

void passo_sfoltimento(sfoltimento& s, std::size_t prossimo, double segmento_prossimo) {
    const std::size_t i = prossimo - 1;
    if (i >= 1) {
        const bool vicino = s.ultimo + 1 == i;  // then the distance between them is segmento_i
        if (s.bloccato[i]) {
            tieni(s, i, vicino, s.segmento_i);
        } else if (s.bloccato[prossimo] && segmento_prossimo < s.soglia_m) {
            // dropped: less than the threshold before a locked point
        } else if (s.segmento_i >= s.soglia_m) {  // d2, from the preceding input point
            tieni(s, i, vicino, s.segmento_i);
        } else {
            const double d1 = distanza_punti(s.track, s.ultimo, i);  // from the last kept point
            if (d1 >= s.soglia_m) tieni(s, i, true, d1);
        }
    }
    s.segmento_i = segmento_prossimo;
}

// The last point, kept unless it is the first.
void chiudi_sfoltimento(sfoltimento& s) {
    const std::size_t n = s.track.lat.size();
    if (n > 1) tieni(s, n - 1, s.ultimo + 1 == n - 1, s.segmento_i);
}

}  // namespace

track_ridotta_risultato riduci_track_conservativa(posizioni_track track, const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m, std::size_t thread) {
    sfoltimento s = prepara_sfoltimento(track, idx_bloccati, soglia_m);
    percorri_segmenti(track, track.lat.size(), thread,
                      [&](std::size_t i, double d) { passo_sfoltimento(s, i, d); });
    chiudi_sfoltimento(s);
    track_ridotta_risultato r;
    r.tenuti.reserve(s.quanti);
    for (std::size_t i = 0; i < s.tenuti.size(); ++i)
        if (s.tenuti[i]) r.tenuti.push_back(i);
    return r;
}

std::vector<std::size_t> punti_ridotta(const variante_ridotta& v) {
    std::vector<std::size_t> punti;
    punti.reserve(v.quanti);
    for (std::size_t k = 0; k < v.tenuti.size(); ++k)
        if (v.tenuti[k]) punti.push_back(v.inizio + k);
    return punti;
}

taglio_variante taglia_track(posizioni_track track, const std::vector<waypoint>& waypoints,
                             const std::vector<std::size_t>& idx, const indice_track* indice, std::size_t thread) {
    // From the first waypoint's nearest point to the last one's, or one point less when the
    // point before it is hardly farther from the last waypoint.
    taglio_variante t;
    if (!track.lat.empty()) {
        t.inizio = idx.front();
        const std::size_t fine = idx.back();
        const waypoint& ultimo = waypoints.back();
        bool indietro = false;
        if (fine > 0) {
            const double d_curr = distanza(track.lat[fine], track.lon[fine], ultimo.lat, ultimo.lon);
            const double d_prev = distanza(track.lat[fine - 1], track.lon[fine - 1], ultimo.lat, ultimo.lon);
            indietro = d_prev <= d_curr + TOLLERANZA_FINE_M;
        }
        t.fine = std::max(t.inizio, indietro ? fine : fine + 1);
    }
    std::optional<indice_track> indice_taglio;
    t.idx.reserve(waypoints.size());
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (idx[i] >= t.inizio && idx[i] < t.fine) {
            t.idx.push_back(idx[i] - t.inizio);
        } else if (indice) {
            t.idx.push_back(trova_idx_tra(*indice, waypoints[i].lat, waypoints[i].lon, t.inizio, t.fine) - t.inizio);
        } else {
            if (!indice_taglio) indice_taglio = prepara_indice(tratto_di(track, t.inizio, t.fine - t.inizio), thread);
            t.idx.push_back(trova_idx(*indice_taglio, waypoints[i].lat, waypoints[i].lon));
        }
    }
    return t;
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread) {
    return calcola_variante_ridotta(track, waypoints, taglia_track(track, waypoints, idx, nullptr, thread), thread);
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const taglio_variante& taglio, std::size_t thread) {
    const posizioni_track base = tratto_di(track, taglio.inizio, taglio.fine - taglio.inizio);
    const std::vector<std::size_t>& idx_base = taglio.idx;

    // One walk along the cut measures the notes, thins it and sums the thinned length.
    variante_ridotta v;
    v.notes = prepara_notes(base, waypoints, idx_base);
    sfoltimento sfolto = prepara_sfoltimento(base, idx_base, SOGLIA_M);
    if (!base.lat.empty()) {
        somme_notes somme = prepara_somme(v.notes);
        percorri_segmenti(base, base.lat.size(), thread, [&](std::size_t i, double d) {
            aggiungi_segmento(somme, i, d);
            passo_sfoltimento(sfolto, i, d);
        });
        chiudi_sfoltimento(sfolto);
    }
    v.km = arrotonda(sfolto.somma / 1000, 2);

    // Every note's point is locked, so kept; its place in the thinned track is its new index.
    const auto& posti = sfolto.posti_bloccati;
    for (nota& nt : v.notes) {
        const auto trovato = std::lower_bound(posti.begin(), posti.end(), std::make_pair(nt.idx, std::size_t{0}));
        if (trovato != posti.end() && trovato->first == nt.idx) nt.idx = trovato->second;
    }
    v.inizio = taglio.inizio;
    v.tenuti = std::move(sfolto.tenuti);
    v.quanti = sfolto.quanti;
    return v;
}

}  // namespace gpxnotes
