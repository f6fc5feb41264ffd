#include "misure/riduzione.h"

#include <optional>

#include "misure/misure.h"

namespace gpxnotes {

track_ridotta_risultato riduci_track_conservativa(posizioni_track track,
                                                  std::span<const double> segmenti,
                                                  const std::vector<std::size_t>& idx_bloccati, double soglia_m) {
    track_ridotta_risultato r;
    const std::size_t n = track.lat.size();
    if (n == 0) return r;

    std::vector<bool> bloccato(n, false);
    for (std::size_t i : idx_bloccati)
        if (i < n) bloccato[i] = true;

    r.mappa_idx.assign(n, NON_TENUTO);
    const auto tieni = [&](std::size_t i) {
        r.mappa_idx[i] = r.tenuti.size();
        r.tenuti.push_back(i);
    };
    tieni(0);
    std::size_t ultimo = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        bool tenere;
        if (bloccato[i]) {
            tenere = true;
        } else if (bloccato[i + 1] && segmenti[i + 1] < soglia_m) {
            tenere = false;
        } else {
            const double d1 = distanza(track.lat[ultimo], track.lon[ultimo], track.lat[i], track.lon[i]);
            const double d2 = segmenti[i];
            tenere = d1 >= soglia_m || d2 >= soglia_m;
        }
        if (tenere) {
            tieni(i);
            ultimo = i;
        }
    }
    if (r.mappa_idx[n - 1] == NON_TENUTO) tieni(n - 1);
    return r;
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, std::span<const double> segmenti,
                                          const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx) {
    // The cut: from the first waypoint's nearest point to the last one's, or one point less
    // when the point before it is hardly farther from the last waypoint.
    std::size_t inizio = 0, fine_esclusa = 0;
    if (!track.lat.empty()) {
        inizio = idx.front();
        std::size_t fine = idx.back();
        const waypoint& ultimo = waypoints.back();
        bool indietro = false;
        if (fine > 0) {
            const double d_curr = distanza(track.lat[fine], track.lon[fine], ultimo.lat, ultimo.lon);
            const double d_prev = distanza(track.lat[fine - 1], track.lon[fine - 1], ultimo.lat, ultimo.lon);
            indietro = d_prev <= d_curr + TOLLERANZA_FINE_M;
        }
        fine_esclusa = indietro ? fine : fine + 1;
        if (fine_esclusa < inizio) fine_esclusa = inizio;
    }
    const posizioni_track base = tratto_di(track, inizio, fine_esclusa - inizio);
    const std::size_t n_base = base.lat.size();
    // On the cut, element 0 of the distances is never read: the first point has no predecessor.
    const std::span<const double> segmenti_base =
        n_base == 0 ? std::span<const double>() : segmenti.subspan(inizio, n_base);

    // Nearest points on the cut. A waypoint whose nearest point on the full track lies inside
    // the cut has the same nearest point there; only the others need a search of the cut.
    std::vector<std::size_t> idx_base;
    idx_base.reserve(waypoints.size());
    std::optional<indice_track> indice_base;
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (idx[i] >= inizio && idx[i] < fine_esclusa) {
            idx_base.push_back(idx[i] - inizio);
        } else {
            if (!indice_base) indice_base = prepara_indice(base);
            idx_base.push_back(trova_idx(*indice_base, waypoints[i].lat, waypoints[i].lon));
        }
    }
    std::vector<nota> notes = costruisci_notes(base, segmenti_base, waypoints, idx_base);

    track_ridotta_risultato ridotta = riduci_track_conservativa(base, segmenti_base, idx_base);
    for (nota& nt : notes)
        if (nt.idx < ridotta.mappa_idx.size()) nt.idx = ridotta.mappa_idx[nt.idx];

    variante_ridotta v;
    v.track_ridotta.reserve(ridotta.tenuti.size());
    for (std::size_t i : ridotta.tenuti) v.track_ridotta.push_back(inizio + i);
    v.notes = std::move(notes);
    return v;
}

}  // namespace gpxnotes
