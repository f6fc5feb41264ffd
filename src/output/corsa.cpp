/*
 * Ties the two documents of a run to its data, builds the paths of its outputs and measures how
 * far waypoints stand from the track. componi_corsa must run before either document is read, since
 * both hold pointers into the run itself. The listing of far waypoints reads the run directly, and
 * the numbers it hands out lead nome_lontano back to the names.
 */
#include "output/corsa.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeri.h"
#include "base/percorsi.h"
#include "misure/distanza.h"

namespace gpxnotes {

void componi_corsa(corsa& c) {
    c.orig = {.titolo = c.titolo,
              .km_totali = c.km_orig,
              .notes = c.notes_orig,
              .waypoints = &c.waypoints,
              .track = &c.dati.track};
    // Both documents point at the same full track; this one also sets scelti, so the thinned cut
    // is a choice of points over that track.
    c.ridotto = {.titolo = c.titolo,
                 .km_totali = c.rdp.km,
                 .notes = c.rdp.notes,
                 .waypoints = &c.waypoints,
                 .track = &c.dati.track,
                 .scelti = &c.rdp.tenuti,
                 .primo = c.rdp.inizio,
                 .posti = c.rdp.posti};
}

std::string percorso_uscita(const corsa& c, forma_uscita forma) {
    return unisci(c.cartella, nome_uscita(forma, c.titolo));
}

std::string percorso_uscita(const std::string& file_gpx, const std::string& cartella_uscita, forma_uscita forma) {
    const std::string_view titolo = senza_estensione(nome_di(file_gpx));
    return unisci(cartella_uscita.empty() ? cartella_di(file_gpx) : cartella_uscita, nome_uscita(forma, titolo));
}

double distanza_dalla_traccia(const documento& doc, std::size_t k) {
    const std::optional<std::size_t> p = punto_della_nota(doc, k);
    // Without a point there is nothing to measure, and NaN keeps that apart from a true distance
    // of 0.
    if (!p) return std::numeric_limits<double>::quiet_NaN();
    const posizioni_track track = posizioni_di(*doc.track);
    const vista_waypoint w = (*doc.waypoints)[k];
    return distanza(w.lat, w.lon, track.lat[*p], track.lon[*p]);
}

bool lontano_dalla_traccia(double metri, double limite_m) {
    // With a limit of 50, 50.04 m rounds to 50.0 and is not far, while 50.06 m rounds to 50.1 and
    // is.
    return limite_m > 0.0 && arrotonda(metri, 1) > limite_m;
}

void elenca_lontani(const corsa& c, const std::function<void(const waypoint_lontano&)>& fai) {
    // Stops before an index from the notes is used on an empty track.
    if (numero_punti(c.dati.track) == 0) return;
    const posizioni_track track = posizioni_di(c.dati.track);
    const std::span<const nota> gruppi = c.notes_orig.gruppi();
    for (std::size_t g = 0; g < gruppi.size(); ++g) {
        const std::size_t p = gruppi[g].idx;
        const std::size_t primo = c.notes_orig.primo_del_gruppo(g);
        // The notes of a group share the track point p, and note i belongs to waypoint i: a group
        // of two starting at 3 can report numbers 4 and 5.
        for (std::size_t i = primo; i < primo + c.notes_orig.quante_nel_gruppo(g); ++i) {
            // The waypoint's position first, as in the nearest-point search.
            const vista_waypoint w = c.waypoints[i];
            const double metri = distanza(w.lat, w.lon, track.lat[p], track.lon[p]);
            if (lontano_dalla_traccia(metri, c.limite_m)) fai({i + 1, metri});
        }
    }
}

std::string_view nome_lontano(const corsa& c, const waypoint_lontano& w) {
    // The test for 1 comes first because 0 - 1 would wrap round to a huge index.
    return w.numero >= 1 && w.numero <= c.waypoints.size() ? c.waypoints[w.numero - 1].name : std::string_view();
}

}  // namespace gpxnotes
