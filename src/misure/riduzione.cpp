#include "misure/riduzione.h"

#include <algorithm>
#include <optional>

#include "misure/misure.h"

namespace gpxnotes {

std::optional<std::size_t> indice_in_ridotta(const track_ridotta_risultato& r, std::size_t i) {
    const auto trovato = std::lower_bound(r.tenuti.begin(), r.tenuti.end(), i);
    if (trovato == r.tenuti.end() || *trovato != i) return std::nullopt;
    return static_cast<std::size_t>(trovato - r.tenuti.begin());
}

track_ridotta_risultato riduci_track_conservativa(posizioni_track track, const std::vector<std::size_t>& idx_bloccati,
                                                  double soglia_m, std::size_t thread) {
    track_ridotta_risultato r;
    const std::size_t n = track.lat.size();
    if (n == 0) return r;

    std::vector<bool> bloccato(n, false);
    for (std::size_t i : idx_bloccati)
        if (i < n) bloccato[i] = true;

    // Point i is decided when the walk reaches the distance from it to point i + 1.
    r.tenuti.push_back(0);
    std::size_t ultimo = 0;
    double segmento_i = 0.0;  // from point i - 1 to point i
    percorri_segmenti(track, n, thread, [&](std::size_t prossimo, double segmento_prossimo) {
        const std::size_t i = prossimo - 1;
        if (i >= 1) {
            bool tenere;
            if (bloccato[i]) {
                tenere = true;
            } else if (bloccato[prossimo] && segmento_prossimo < soglia_m) {
                tenere = false;
            } else {
                const double d2 = segmento_i;
                tenere = d2 >= soglia_m ||
                         distanza(track.lat[ultimo], track.lon[ultimo], track.lat[i], track.lon[i]) >= soglia_m;
            }
            if (tenere) {
                r.tenuti.push_back(i);
                ultimo = i;
            }
        }
        segmento_i = segmento_prossimo;
    });
    if (n > 1) r.tenuti.push_back(n - 1);
    return r;
}

variante_ridotta calcola_variante_ridotta(posizioni_track track, const std::vector<waypoint>& waypoints,
                                          const std::vector<std::size_t>& idx, std::size_t thread) {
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

    // Nearest points on the cut. A waypoint whose nearest point on the full track lies inside
    // the cut has the same nearest point there; only the others need a search of the cut.
    std::vector<std::size_t> idx_base;
    idx_base.reserve(waypoints.size());
    std::optional<indice_track> indice_base;
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (idx[i] >= inizio && idx[i] < fine_esclusa) {
            idx_base.push_back(idx[i] - inizio);
        } else {
            if (!indice_base) indice_base = prepara_indice(base, thread);
            idx_base.push_back(trova_idx(*indice_base, waypoints[i].lat, waypoints[i].lon));
        }
    }
    std::vector<nota> notes = costruisci_notes(base, waypoints, idx_base, thread);

    track_ridotta_risultato ridotta = riduci_track_conservativa(base, idx_base, SOGLIA_M, thread);
    for (nota& nt : notes)
        if (const std::optional<std::size_t> i = indice_in_ridotta(ridotta, nt.idx)) nt.idx = *i;

    variante_ridotta v;
    v.track_ridotta = std::move(ridotta.tenuti);
    for (std::size_t& i : v.track_ridotta) i += inizio;
    v.notes = std::move(notes);
    return v;
}

}  // namespace gpxnotes
