#include "misure/indice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "misure/formula_distanza.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

// Nearest point.
//
// The plain rule computes distanza to every point and keeps the first of the smallest. The
// index gives the same point while looking at few: it rules out whole cells of the tree whose
// points all have a term `a` clearly above the smallest `a` found so far, and decides among
// the points it did look at with the plain rule's own arithmetic (smallest distance, then
// lowest index; a distance that is not a number never wins).
//
// Why ruling out is safe. The distance is 2R·atan2(√a, √(1−a)), which grows with `a`; the
// computed operations follow it to within a few units in the last place. (The `a` of two
// positions within ±90 and ±180 is kept at most 1, as distanza keeps it. No bound of a cell
// exceeds 1 by more than rounding, so a cell is ruled out only while the smallest `a` lies
// clearly below 1, where a kept `a` above the bound is still above it.) So a point whose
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
        const double a = termine_limitato(termine_a(cos_phi1, lat, lon, track.lat[i], track.lon[i]), lat, lon,
                                          track.lat[i], track.lon[i]);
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

// The smallest angle in degrees from a value in [da, a] to a multiple of 360: 0 when the
// interval holds one.
double angolo_da_giro(double da, double a) {
    if (a - da >= 360.0 || std::floor(da / 360.0) != std::floor(a / 360.0)) return 0.0;
    return std::min(std::abs(std::remainder(da, 360.0)), std::abs(std::remainder(a, 360.0)));
}

// sin² of half the angle (degrees), the half angle in radians lowered by SCARTO but not
// below 0.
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
// cell cannot hold a candidate; the half on the position's side of the cut first.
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

// Cuts node `nodo`, holding ordine[l, r), at the median of its wider side (the longitude
// span scaled by the cosine of the middle latitude), then its two halves, side by side on
// up to two threads while `livelli_paralleli` is above 0.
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

indice_track prepara_indice_per(posizioni_track track, std::size_t ricerche, std::size_t thread) {
    const std::size_t n = track.lat.size();
    if (ricerche == 0 || n < COPPIE_SCANSIONE / ricerche + (COPPIE_SCANSIONE % ricerche != 0)) {
        indice_track x;
        x.track = track;
        x.solo_scansione = true;
        return x;
    }
    return prepara_indice(track, thread);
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

}  // namespace gpxnotes
