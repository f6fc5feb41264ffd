#include "misure/misure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/numeri.h"
#include "parallelo/parallelo.h"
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

namespace {

// The haversine term a = sin²(Δφ/2) + cos φ1 cos φ2 sin²(Δλ/2) of distanza, given cos φ1:
// the same operations in the same order, so that the nearest-point search and distanza
// agree to the last bit.
double termine_a(double cos_phi1, double lat1, double lon1, double lat2, double lon2) {
    const double dphi = radianti(lat2 - lat1);
    const double dlambda = radianti(lon2 - lon1);
    const double s1 = std::sin(dphi / 2);
    const double s2 = std::sin(dlambda / 2);
    return s1 * s1 + cos_phi1 * std::cos(radianti(lat2)) * (s2 * s2);
}

double distanza_da_termine(double a) { return (2 * RAGGIO_TERRA_M) * std::atan2(std::sqrt(a), std::sqrt(1 - a)); }

}  // namespace

double distanza(double lat1, double lon1, double lat2, double lon2) {
    return distanza_da_termine(termine_a(std::cos(radianti(lat1)), lat1, lon1, lat2, lon2));
}

// Nearest point.
//
// The plain rule computes distanza to every point and keeps the first of the smallest. The
// index gives the same point while looking at few: it rules out whole cells of the tree whose
// points all have a term `a` clearly above the smallest `a` found so far, and decides among
// the points it did look at with the plain rule's own arithmetic (smallest distance, then
// lowest index; a distance that is not a number never wins).
//
// Why ruling out is safe. The distance is 2R·atan2(√a, √(1−a)), which grows with `a`; the
// computed operations follow it to within a few units in the last place. So a point whose
// computed `a` exceeds another point's computed `a` by a relative MARGINE (1e-9) or by the
// absolute MINIMO (1e-290) has a strictly larger computed distance: both gaps are far beyond
// the rounding of sqrt and atan2, and MINIMO keeps every tie among underflowing values
// (an `a` of 1e-300 and one of 0 both give distances that may compare equal; a cell is never
// ruled out unless its points' `a` lies above MINIMO as well).
//
// The lower bound of a cell. A cell holds points with latitude in [lat_lo, lat_hi] and
// longitude in [lon_lo, lon_hi], all within ±90 and ±LON_MASSIMA. For a position within the
// same limits both terms of `a` are products of non-negative factors, so each can be bounded
// from below on its own:
// - sin²(Δφ/2) by the latitude gap to the cell: the computed difference lat_i − lat is
//   rounded monotonically, so it is never smaller than the computed gap to the cell's edge;
// - cos φ2 by the cosine at the cell's latitude farthest from the equator;
// - sin²(Δλ/2) by the angle from the position's longitude to the cell's range taken modulo
//   360 (sin² of half an angle has period 360 degrees). The computed longitude difference of
//   every point lies between the computed differences to the cell's edges, and the angle
//   to the nearest multiple of 360 over such an interval is smallest at one of its ends or
//   zero when it holds a multiple.
// Each half angle is lowered by SCARTO (1e-12 rad) before taking its sine: it covers the
// rounding of the conversion to radians of differences up to 2·LON_MASSIMA degrees (under
// 1e-14 rad) and of the tests above. The sum is lowered by the relative MARGINE for the
// rounding of sine, cosine and products. Underflow can only make a point's computed `a`
// smaller by a few multiples of 1e-324, which MINIMO covers.
//
// Where the bounds do not hold the points are examined one by one: points beyond ±90 of
// latitude (where cos φ2 turns negative and `a` can cancel to nothing or below zero), beyond
// ±LON_MASSIMA of longitude (where the conversion to radians loses more than SCARTO), or not
// numbers are kept out of the tree and examined in every search; a position beyond those
// limits is compared with every point.

namespace {

constexpr double MARGINE = 1e-9;
constexpr double MINIMO = 1e-290;
constexpr double SCARTO = 1e-12;
constexpr double LON_MASSIMA = 1000.0;
constexpr std::size_t FOGLIA = 12;  // at most this many points in a leaf cell

bool nel_campo(double lat, double lon) { return std::abs(lat) <= 90.0 && std::abs(lon) <= LON_MASSIMA; }

// One search: the position and the best point looked at so far.
struct ricerca {
    double lat, lon, cos_phi1;
    double a_minimo = std::numeric_limits<double>::infinity();  // of the points whose distance is a number
    double d_migliore = std::numeric_limits<double>::infinity();
    std::size_t migliore = 0;

    std::size_t da = 0, a = std::numeric_limits<std::size_t>::max();  // only points da … a − 1 count

    ricerca(double lat_, double lon_) : lat(lat_), lon(lon_), cos_phi1(std::cos(radianti(lat_))) {}

    void esamina(const posizioni_track& track, std::size_t i) {
        if (i < da || i >= a) return;
        const double a = termine_a(cos_phi1, lat, lon, track.lat[i], track.lon[i]);
        const double d = distanza_da_termine(a);
        if (std::isnan(d)) return;
        a_minimo = std::min(a_minimo, a);
        if (d < d_migliore || (d == d_migliore && i < migliore)) {
            d_migliore = d;
            migliore = i;
        }
    }
    // A cell whose points' `a` are all above this holds no candidate.
    double soglia() const { return a_minimo * (1 + MARGINE) + MINIMO; }
};

struct cella {
    double lat_lo, lat_hi, lon_lo, lon_hi;
};

// Angle in degrees from 0 to the nearest multiple of 360 in [da, a].
double angolo_da_giro(double da, double a) {
    if (a - da >= 360.0 || std::floor(da / 360.0) != std::floor(a / 360.0)) return 0.0;
    return std::min(std::abs(std::remainder(da, 360.0)), std::abs(std::remainder(a, 360.0)));
}

// sin² of half the angle (degrees), lowered by SCARTO.
double seno2_minimo(double gradi) {
    const double s = std::sin(std::max(0.0, radianti(gradi) / 2 - SCARTO));
    return s * s;
}

// A value no point of the cell can have its computed `a` below (up to MINIMO).
double termine_minimo(const ricerca& r, const cella& c) {
    const double dlat = std::max({0.0, c.lat_lo - r.lat, r.lat - c.lat_hi});
    const double dlon = angolo_da_giro(c.lon_lo - r.lon, c.lon_hi - r.lon);
    const double cos_minimo = std::cos(radianti(std::max(std::abs(c.lat_lo), std::abs(c.lat_hi))));
    return (seno2_minimo(dlat) + r.cos_phi1 * cos_minimo * seno2_minimo(dlon)) * (1 - MARGINE);
}

// Looks at the points of node `nodo`, which holds ordine[l, r) in the cell `c`, unless the
// cell cannot hold a candidate; the nearer half first.
void visita(const indice_track& x, ricerca& s, std::size_t nodo, std::size_t l, std::size_t r, const cella& c) {
    if (termine_minimo(s, c) > s.soglia()) return;
    if (r - l <= FOGLIA) {
        for (std::size_t k = l; k < r; ++k) s.esamina(x.track, x.ordine[k]);
        return;
    }
    const std::size_t m = l + (r - l) / 2;
    const double taglio = x.taglio[nodo];
    cella sinistra = c, destra = c;
    bool destra_prima;
    if (x.asse[nodo] == 0) {
        sinistra.lat_hi = destra.lat_lo = taglio;
        destra_prima = s.lat >= taglio;
    } else {
        sinistra.lon_hi = destra.lon_lo = taglio;
        destra_prima = s.lon >= taglio;
    }
    if (destra_prima) {
        visita(x, s, 2 * nodo + 1, m, r, destra);
        visita(x, s, 2 * nodo, l, m, sinistra);
    } else {
        visita(x, s, 2 * nodo, l, m, sinistra);
        visita(x, s, 2 * nodo + 1, m, r, destra);
    }
}

// Cuts node `nodo`, holding ordine[l, r), at the median of its wider side (longitudes
// counted shorter away from the equator); halves go to other threads while `livelli_paralleli`
// lasts.
void costruisci(indice_track& x, std::size_t nodo, std::size_t l, std::size_t r, int livelli_paralleli) {
    if (r - l <= FOGLIA) return;
    double lat_lo = x.track.lat[x.ordine[l]], lat_hi = lat_lo;
    double lon_lo = x.track.lon[x.ordine[l]], lon_hi = lon_lo;
    for (std::size_t k = l + 1; k < r; ++k) {
        const double lat = x.track.lat[x.ordine[k]], lon = x.track.lon[x.ordine[k]];
        lat_lo = std::min(lat_lo, lat);
        lat_hi = std::max(lat_hi, lat);
        lon_lo = std::min(lon_lo, lon);
        lon_hi = std::max(lon_hi, lon);
    }
    const double cos_medio = std::cos(radianti((lat_lo + lat_hi) / 2));
    const bool per_lat = lat_hi - lat_lo >= (lon_hi - lon_lo) * cos_medio;
    const std::span<const double> valori = per_lat ? x.track.lat : x.track.lon;
    const std::size_t m = l + (r - l) / 2;
    const auto inizio = x.ordine.begin();
    std::nth_element(inizio + static_cast<std::ptrdiff_t>(l), inizio + static_cast<std::ptrdiff_t>(m),
                     inizio + static_cast<std::ptrdiff_t>(r),
                     [&](std::uint32_t a, std::uint32_t b) { return valori[a] < valori[b]; });
    x.taglio[nodo] = valori[x.ordine[m]];
    x.asse[nodo] = per_lat ? 0 : 1;
    const auto meta = [&](std::size_t quale) {
        if (quale == 0)
            costruisci(x, 2 * nodo, l, m, livelli_paralleli - 1);
        else
            costruisci(x, 2 * nodo + 1, m, r, livelli_paralleli - 1);
    };
    in_parallelo(2, 1, livelli_paralleli > 0 ? 2 : 1, [&](std::size_t da, std::size_t) { meta(da); });
}

}  // namespace

indice_track prepara_indice(posizioni_track track, std::size_t thread) {
    indice_track x;
    x.track = track;
    const std::size_t n = track.lat.size();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        x.solo_scansione = true;
        return x;
    }
    x.ordine.reserve(n);
    bool primo = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double lat = track.lat[i], lon = track.lon[i];
        if (!nel_campo(lat, lon)) {
            x.fuori.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        x.ordine.push_back(static_cast<std::uint32_t>(i));
        if (primo) {
            x.lat_min = x.lat_max = lat;
            x.lon_min = x.lon_max = lon;
            primo = false;
        }
        x.lat_min = std::min(x.lat_min, lat);
        x.lat_max = std::max(x.lat_max, lat);
        x.lon_min = std::min(x.lon_min, lon);
        x.lon_max = std::max(x.lon_max, lon);
    }
    std::size_t livelli = 0;
    for (std::size_t m = x.ordine.size(); m > FOGLIA; m = (m + 1) / 2) ++livelli;
    x.taglio.assign(std::size_t{1} << livelli, 0.0);
    x.asse.assign(x.taglio.size(), 0);
    int livelli_paralleli = 0;
    while ((std::size_t{1} << livelli_paralleli) < numero_thread(thread)) ++livelli_paralleli;
    costruisci(x, 1, 0, x.ordine.size(), livelli_paralleli);
    return x;
}

std::size_t trova_idx_tra(const indice_track& x, double lat, double lon, std::size_t da, std::size_t a) {
    a = std::min(a, x.track.lat.size());
    if (da >= a) return da;
    ricerca s(lat, lon);
    s.da = da;
    s.a = a;
    s.migliore = da;
    if (x.solo_scansione || !nel_campo(lat, lon)) {
        for (std::size_t i = da; i < a; ++i) s.esamina(x.track, i);
        return s.migliore;
    }
    for (const std::uint32_t i : x.fuori) s.esamina(x.track, i);
    if (!x.ordine.empty()) visita(x, s, 1, 0, x.ordine.size(), {x.lat_min, x.lat_max, x.lon_min, x.lon_max});
    return s.migliore;
}

std::size_t trova_idx(const indice_track& x, double lat, double lon) {
    return trova_idx_tra(x, lat, lon, 0, x.track.lat.size());
}

std::vector<std::size_t> trova_indici(const indice_track& indice, const std::vector<waypoint>& waypoints,
                                      std::size_t thread) {
    std::vector<std::size_t> idx(waypoints.size());
    in_parallelo(waypoints.size(), 64, numero_thread(thread), [&](std::size_t da, std::size_t a) {
        for (std::size_t i = da; i < a; ++i) idx[i] = trova_idx(indice, waypoints[i].lat, waypoints[i].lon);
    });
    return idx;
}

void calcola_distanze(posizioni_track track, std::span<const std::size_t> primi,
                      std::span<const std::size_t> secondi, std::span<double> out, std::size_t thread) {
    in_parallelo(out.size(), 4096, thread, [&](std::size_t da, std::size_t a) {
        for (std::size_t k = da; k < a; ++k) {
            const std::size_t p = primi[k], q = secondi[k];
            out[k] = distanza(track.lat[p], track.lon[p], track.lat[q], track.lon[q]);
        }
    });
}

void calcola_segmenti(posizioni_track track, std::size_t da, std::span<double> out, std::size_t thread) {
    in_parallelo(out.size(), 4096, thread, [&](std::size_t inizio, std::size_t fine) {
        for (std::size_t k = inizio; k < fine; ++k) {
            const std::size_t i = da + k;
            out[k] = distanza(track.lat[i - 1], track.lon[i - 1], track.lat[i], track.lon[i]);
        }
    });
}

double calcola_km(posizioni_track track, std::size_t thread) {
    double somma = 0.0;
    percorri_segmenti(track, track.lat.size(), thread, [&](std::size_t, double d) { somma += d; });
    return arrotonda(somma / 1000, 2);
}

double calcola_km(posizioni_track track, const std::vector<std::size_t>& punti, std::size_t thread) {
    double somma = 0.0;
    constexpr std::size_t FINESTRA = std::size_t{1} << 15;
    std::vector<double> distanze;
    for (std::size_t inizio = 1; inizio < punti.size(); inizio += FINESTRA) {
        const std::size_t quanti = std::min(FINESTRA, punti.size() - inizio);
        distanze.resize(quanti);
        const std::span<const std::size_t> tutti(punti);
        calcola_distanze(track, tutti.subspan(inizio - 1, quanti), tutti.subspan(inizio, quanti), distanze, thread);
        for (const double d : distanze) somma += d;
    }
    return arrotonda(somma / 1000, 2);
}

std::vector<nota> prepara_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                                const std::vector<std::size_t>& idx) {
    const std::size_t n_punti = track.lat.size();
    std::vector<nota> notes(waypoints.size());
    for (std::size_t n = 0; n < waypoints.size(); ++n) {
        const waypoint& w = waypoints[n];
        nota& nt = notes[n];
        nt.idx = idx[n];
        nt.num = w.num ? *w.num : testo_intero(n + 1);
        nt.lat = w.lat;
        nt.lon = w.lon;
        if (n_punti > 0) {
            if (nt.idx > 0) nt.bearing_in = direzione(track, nt.idx - 1, nt.idx);
            if (nt.idx + 1 < n_punti) nt.bearing_out = direzione(track, nt.idx, nt.idx + 1);
        }
    }
    return notes;
}

somme_notes prepara_somme(std::vector<nota>& notes) {
    somme_notes s;
    s.notes = &notes;
    for (std::size_t n = 1; n < notes.size(); ++n)
        if (notes[n].idx > notes[n - 1].idx) s.tratti.push_back({notes[n - 1].idx, notes[n].idx, n});
    std::sort(s.tratti.begin(), s.tratti.end(),
              [](const somme_notes::tratto& x, const somme_notes::tratto& y) { return x.da < y.da; });
    s.per_punto.resize(notes.size());
    for (std::size_t n = 0; n < notes.size(); ++n) s.per_punto[n] = n;
    std::sort(s.per_punto.begin(), s.per_punto.end(),
              [&](std::size_t x, std::size_t y) { return notes[x].idx < notes[y].idx; });
    chiudi_punto(s, 0);
    return s;
}

void chiudi_punto(somme_notes& s, std::size_t i) {
    std::vector<nota>& notes = *s.notes;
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
            (*s.notes)[a.nota].km_parz = arrotonda(a.somma / 1000, 3);
            a = s.aperte.back();
            s.aperte.pop_back();
        } else {
            ++k;
        }
    }
    chiudi_punto(s, i);
}

notes_e_km misura_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                        const std::vector<std::size_t>& idx, std::size_t thread) {
    notes_e_km r;
    r.notes = prepara_notes(track, waypoints, idx);
    if (track.lat.empty()) {
        r.km = arrotonda(0.0, 2);
        return r;
    }
    somme_notes somme = prepara_somme(r.notes);
    double somma = 0.0;
    percorri_segmenti(track, track.lat.size(), thread, [&](std::size_t i, double d) {
        aggiungi_segmento(somme, i, d);
        somma += d;
    });
    r.km = arrotonda(somma / 1000, 2);
    return r;
}

std::vector<nota> costruisci_notes(posizioni_track track, const std::vector<waypoint>& waypoints,
                                   const std::vector<std::size_t>& idx, std::size_t thread) {
    return misura_notes(track, waypoints, idx, thread).notes;
}

}  // namespace gpxnotes
