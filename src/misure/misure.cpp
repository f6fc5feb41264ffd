#include "misure/misure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/numeri.h"
#include "base/testo.h"

namespace gpxnotes {

namespace {

constexpr double RAGGIO_TERRA_M = 6371000.0;
constexpr double GRADI_IN_RADIANTI = std::numbers::pi / 180.0;
constexpr double RADIANTI_IN_GRADI = 180.0 / std::numbers::pi;

double radianti(double gradi) { return gradi * GRADI_IN_RADIANTI; }
double gradi(double radianti) { return radianti * RADIANTI_IN_GRADI; }

// Heading of the segment from point `da` to point `a`: plane angle of the raw coordinate
// differences.
double direzione(posizioni_track track, std::size_t da, std::size_t a) {
    const double dlon = track.lon[a] - track.lon[da];
    const double dlat = track.lat[a] - track.lat[da];
    return arrotonda(gradi(std::atan2(dlon, dlat)), 3);
}

}  // namespace

double distanza(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = radianti(lat1);
    const double phi2 = radianti(lat2);
    const double dphi = radianti(lat2 - lat1);
    const double dlambda = radianti(lon2 - lon1);
    const double s1 = std::sin(dphi / 2);
    const double s2 = std::sin(dlambda / 2);
    const double a = s1 * s1 + std::cos(phi1) * std::cos(phi2) * (s2 * s2);
    return (2 * RAGGIO_TERRA_M) * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

indice_track prepara_indice(posizioni_track track) {
    indice_track indice;
    indice.punti.reserve(track.lat.size());
    for (std::size_t i = 0; i < track.lat.size(); ++i) {
        indice.punti.push_back({track.lat[i], track.lon[i]});
        indice.lat_massima = std::max(indice.lat_massima, std::abs(track.lat[i]));
    }
    return indice;
}

std::size_t trova_idx(const indice_track& indice, double lat, double lon) {
    // The result is that of computing distanza to every point in index order and keeping a
    // point only when it is strictly nearer; shortcuts skip the points that cannot win.
    // The distance grows with the haversine term a = sin²(Δφ/2) + cos φ1 cos φ2 sin²(Δλ/2),
    // so a point whose `a` is clearly above that of a point already seen cannot be the
    // nearest. While all latitudes lie within ±90 both terms are never negative, so a
    // latitude or longitude difference alone can rule a point out without computing `a`:
    // the nearest point lies in a box around the position that shrinks as better points are
    // found. A first look at every 64th point makes the box small from the start. Every
    // bound carries a margin of 1e-9, far above the rounding error of the terms.
    // Kept in one piece: the bounds and the scan share their state, and each bound's reason
    // is best read next to its use.
    constexpr double MARGINE = 1e-9;
    constexpr std::size_t CAMPIONE = 64;
    const double infinito = std::numeric_limits<double>::infinity();
    const double cos_phi1 = std::cos(radianti(lat));
    const std::vector<indice_track::posizione>& track = indice.punti;
    const auto termine_a = [&](const indice_track::posizione& p) {
        const double s1 = std::sin(radianti(p.lat - lat) / 2);
        const double s2 = std::sin(radianti(p.lon - lon) / 2);
        return s1 * s1 + cos_phi1 * std::cos(radianti(p.lat)) * (s2 * s2);
    };

    // The box works only while every latitude lies within ±90; the smallest cos φ2 of the
    // track bounds the longitude term from below.
    const bool box_valido = std::abs(lat) <= 90.0 && indice.lat_massima <= 90.0;
    const double cos_minimo = box_valido ? cos_phi1 * std::cos(radianti(indice.lat_massima)) * (1 - MARGINE) : 0.0;

    double a_limite = infinito;
    double dlat_limite = infinito, dlon_limite = infinito;  // degrees
    const auto angolo_limite = [&](double sin2) {
        return sin2 < 1 ? gradi(2 * std::asin(std::sqrt(sin2))) * (1 + MARGINE) : infinito;
    };
    const auto restringi = [&](double a) {
        if (!(a >= 0.0) || a * (1 + MARGINE) >= a_limite) return;  // NaN, or no better
        a_limite = a * (1 + MARGINE);
        if (!box_valido) return;
        dlat_limite = angolo_limite(a_limite);
        dlon_limite = cos_minimo > 0 ? angolo_limite(a_limite / cos_minimo) : infinito;
    };
    if (track.size() > 4 * CAMPIONE)
        for (std::size_t i = 0; i < track.size(); i += CAMPIONE) restringi(termine_a(track[i]));

    std::size_t migliore = 0;
    double distanza_migliore = infinito;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const indice_track::posizione& p = track[i];
        if (std::abs(p.lat - lat) > dlat_limite) continue;
        const double dlon = std::abs(p.lon - lon);
        if (dlon > dlon_limite && dlon < 360.0 - dlon_limite) continue;
        const double a = termine_a(p);
        if (a > a_limite) continue;
        // The same operations as distanza(lat, lon, p.lat, p.lon).
        const double d = (2 * RAGGIO_TERRA_M) * std::atan2(std::sqrt(a), std::sqrt(1 - a));
        if (d < distanza_migliore) {
            distanza_migliore = d;
            migliore = i;
            restringi(a);
        }
    }
    return migliore;
}

std::vector<double> calcola_segmenti(posizioni_track track) {
    std::vector<double> segmenti(track.lat.size(), 0.0);
    for (std::size_t i = 1; i < track.lat.size(); ++i)
        segmenti[i] = distanza(track.lat[i - 1], track.lon[i - 1], track.lat[i], track.lon[i]);
    return segmenti;
}

double calcola_km(std::span<const double> segmenti) {
    double somma = 0.0;
    for (std::size_t i = 1; i < segmenti.size(); ++i) somma += segmenti[i];
    return arrotonda(somma / 1000, 2);
}

double calcola_km(posizioni_track track, const std::vector<std::size_t>& punti) {
    double somma = 0.0;
    for (std::size_t i = 1; i < punti.size(); ++i) {
        const std::size_t p = punti[i - 1], q = punti[i];
        somma += distanza(track.lat[p], track.lon[p], track.lat[q], track.lon[q]);
    }
    return arrotonda(somma / 1000, 2);
}

std::vector<nota> costruisci_notes(posizioni_track track, std::span<const double> segmenti,
                                   const std::vector<waypoint>& waypoints, const std::vector<std::size_t>& idx) {
    // Length from point 0 to point i, summed in index order from 0.0, for every i up to the
    // largest index any note needs: the same additions as summing afresh for each note.
    std::size_t massimo = 0;
    for (std::size_t i : idx) massimo = std::max(massimo, i);
    const std::size_t n_punti = track.lat.size();
    std::vector<double> progressivo(n_punti == 0 ? 0 : massimo + 1, 0.0);
    for (std::size_t i = 1; i < progressivo.size(); ++i) progressivo[i] = progressivo[i - 1] + segmenti[i];

    std::vector<nota> notes;
    notes.reserve(waypoints.size());
    std::size_t precedente = 0;
    for (std::size_t n = 0; n < waypoints.size(); ++n) {
        const waypoint& w = waypoints[n];
        nota nt;
        nt.idx = idx[n];
        nt.num = w.num ? *w.num : testo_intero(n + 1);
        nt.lat = w.lat;
        nt.lon = w.lon;
        if (n_punti > 0) {
            nt.km_prog = arrotonda(progressivo[nt.idx] / 1000, 3);
            if (n > 0) {
                double parziale = 0.0;
                for (std::size_t i = precedente + 1; i <= nt.idx; ++i) parziale += segmenti[i];
                nt.km_parz = arrotonda(parziale / 1000, 3);
            }
            if (nt.idx > 0) nt.bearing_in = direzione(track, nt.idx - 1, nt.idx);
            if (nt.idx + 1 < n_punti) nt.bearing_out = direzione(track, nt.idx, nt.idx + 1);
        }
        precedente = nt.idx;
        notes.push_back(std::move(nt));
    }
    return notes;
}

}  // namespace gpxnotes
