#include "misure/indice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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
// Why ruling out is safe. The distance is 2R·atan2(√a, √(1−a)), which grows with `a` over
// [0, 1] and is not a number outside it; the computed operations follow it to within a few
// units in the last place. (The `a` of two positions within ±90 and ±180 is kept within
// [0, 1], as distanza keeps it; the bound of a cell, below, is capped at 1 and so bounds the
// kept `a` too.) So a point whose computed `a` exceeds another point's computed `a` (one in
// [0, 1]) by a relative MARGINE (1e-9) or by the absolute MINIMO (1e-290) has a strictly
// larger computed distance, or none: both gaps are far beyond the rounding of sqrt and
// atan2, and MINIMO keeps every tie among underflowing values (an `a` of 1e-300 and one of 0
// both give distances that may compare equal; a cell is never ruled out unless its points'
// `a` lies above MINIMO as well).
//
// The lower bound of a cell bounds the computed `a` itself, for any coordinates: it follows
// the very operations of termine_a over the cell, by intervals. A cell holds points with
// latitude in [lat_lo, lat_hi] and longitude in [lon_lo, lon_hi]. Rounding to nearest never
// reverses an order, so a difference, a product by a constant and a halving, computed for a
// point, lie between the same operations computed for the cell's edges; so do the squares of
// values bounded in magnitude, and a product lies above the product of the bounds that make
// it least. Only sine and cosine are not such operations: over an interval of arguments that
// holds no extreme (no multiple of π for the cosine; none of π/2 + kπ for the sine's
// largest magnitude, none of kπ for its smallest) the function is monotone, or |sin| concave,
// so its bounds lie at the interval's ends, computed there and widened by ERRORE_SENO
// (relative) and ERRORE_COSENO (absolute), far beyond the error of any sine or cosine of the
// C library. An interval with such an extreme in it, or within VICINANZA of it, takes the
// extreme's value; one with an end beyond ARGOMENTO_MASSIMO radians takes the function's
// whole range. So the bound lies below every point's computed `a`, up to underflow (less than
// 1e-300, which MINIMO covers), whatever the latitudes (cos φ1·cos φ2 is then negative at
// times, and the bound takes the largest sin²(Δλ/2) of the cell) and longitudes. It is capped
// at 1, above which no distance is a number, so that it also bounds a term kept within [0, 1].
//
// A point or a position with a coordinate that is not finite has a term that is not a number
// with every other: such a point is left out of the tree, and such a position gets the first
// point of the range at once.

namespace {

constexpr double MARGINE = 1e-9;
constexpr double MINIMO = 1e-290;
constexpr double ERRORE_SENO = 1e-12;
constexpr double ERRORE_COSENO = 1e-15;
constexpr double VICINANZA = 1e-9;  // in multiples of π, beyond the error of x/π below
constexpr double ARGOMENTO_MASSIMO = 1e6;
constexpr double MEZZO_GIRO = std::numbers::pi;
constexpr std::size_t FOGLIA = 12;  // at most this many points in a leaf cell

bool finito(double lat, double lon) { return std::isfinite(lat) && std::isfinite(lon); }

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

// Bounds of a computed value over a cell.
struct intervallo {
    double lo, hi;
};

bool argomento_lontano(double lo, double hi) {
    return !(std::abs(lo) <= ARGOMENTO_MASSIMO && std::abs(hi) <= ARGOMENTO_MASSIMO);
}

// The integers k for which (k + fase)·π lies in [lo, hi] or within VICINANZA of it: from
// primo to ultimo, none when primo > ultimo. For |lo|, |hi| up to ARGOMENTO_MASSIMO the
// quotients by π are off by less than 1e-10.
struct multipli {
    double primo, ultimo;
};
multipli multipli_in(double lo, double hi, double fase) {
    return {std::ceil(lo / MEZZO_GIRO - fase - VICINANZA), std::floor(hi / MEZZO_GIRO - fase + VICINANZA)};
}

// Bounds of |sin x| computed for any x in [lo, hi].
intervallo modulo_seno(double lo, double hi) {
    if (argomento_lontano(lo, hi)) return {0.0, 1 + ERRORE_SENO};
    const double s_lo = std::abs(std::sin(lo)), s_hi = std::abs(std::sin(hi));
    intervallo r{std::min(s_lo, s_hi) * (1 - ERRORE_SENO), std::max(s_lo, s_hi) * (1 + ERRORE_SENO) + 1e-300};
    // A zero: at 0 exactly (so that a cell just beside the position keeps its bound), or at
    // another multiple of π in or near the interval.
    multipli zeri = multipli_in(lo, hi, 0.0);
    if (lo > 0) zeri.primo = std::max(zeri.primo, 1.0);
    if (hi < 0) zeri.ultimo = std::min(zeri.ultimo, -1.0);
    if ((lo <= 0 && hi >= 0) || zeri.primo <= zeri.ultimo) r.lo = 0.0;
    const multipli picchi = multipli_in(lo, hi, 0.5);
    if (picchi.primo <= picchi.ultimo) r.hi = 1 + ERRORE_SENO;
    return r;
}

// Bounds of cos x computed for any x in [lo, hi].
intervallo coseno(double lo, double hi) {
    if (argomento_lontano(lo, hi)) return {-1 - ERRORE_COSENO, 1 + ERRORE_COSENO};
    const double c_lo = std::cos(lo), c_hi = std::cos(hi);
    intervallo r{std::min(c_lo, c_hi) - ERRORE_COSENO, std::max(c_lo, c_hi) + ERRORE_COSENO};
    // The extremes: 1 at the even multiples of π, −1 at the odd ones.
    const multipli m = multipli_in(lo, hi, 0.0);
    if (m.primo < m.ultimo) return {-1 - ERRORE_COSENO, 1 + ERRORE_COSENO};
    if (m.primo == m.ultimo) {
        if (std::fmod(m.primo, 2.0) == 0.0)
            r.hi = 1 + ERRORE_COSENO;
        else
            r.lo = -1 - ERRORE_COSENO;
    }
    return r;
}

// Within a quarter turn of 0 (QUARTO, below π/2) the sine is monotone and keeps its sign,
// and the cosine is positive and even, falling away from 0: most cells need one sine or
// cosine at one end.
constexpr double QUARTO = 1.5;

double seno_minimo(double lo, double hi) {
    if (lo <= 0 && hi >= 0) return 0.0;
    if (lo > 0 && hi <= QUARTO) return std::sin(lo) * (1 - ERRORE_SENO);
    if (hi < 0 && lo >= -QUARTO) return -std::sin(hi) * (1 - ERRORE_SENO);
    return modulo_seno(lo, hi).lo;
}

double coseno_minimo(double lo, double hi) {
    if (std::abs(lo) <= QUARTO && std::abs(hi) <= QUARTO) return std::cos(std::max(std::abs(lo), std::abs(hi))) - ERRORE_COSENO;
    return coseno(lo, hi).lo;
}

// A value no point of the cell can have its computed `a` below (up to underflow): the
// operations of termine_a over the cell's intervals, in the same order. The second term is
// least at the least cos φ2 when cos φ1 is not negative, else at the greatest; and, when
// that least cos φ1 cos φ2 is negative, at the greatest sin²(Δλ/2).
double termine_minimo(const ricerca& r, const cella& c) {
    const double s1 = seno_minimo(radianti(c.lat_lo - r.lat) / 2, radianti(c.lat_hi - r.lat) / 2);
    const double y_lo = radianti(c.lat_lo), y_hi = radianti(c.lat_hi);
    const double prodotto = r.cos_phi1 >= 0 ? r.cos_phi1 * coseno_minimo(y_lo, y_hi) : r.cos_phi1 * coseno(y_lo, y_hi).hi;
    const double x_lo = radianti(c.lon_lo - r.lon) / 2, x_hi = radianti(c.lon_hi - r.lon) / 2;
    const double s2 = prodotto >= 0 ? seno_minimo(x_lo, x_hi) : modulo_seno(x_lo, x_hi).hi;
    return std::min(s1 * s1 + prodotto * (s2 * s2), 1.0);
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
    // The cosine's magnitude: beyond ±90 of latitude the cosines of the position and the
    // points are both negative, and their product weighs the longitudes as it does inside.
    const double cos_medio = std::abs(std::cos(radianti(lat_lo / 2 + lat_hi / 2)));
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
        if (!finito(lat, lon)) continue;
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
    if (x.solo_scansione) {
        for (std::size_t i = da; i < a; ++i) s.esamina(x.track, i);
        return s.migliore;
    }
    if (!finito(lat, lon)) return s.migliore;
    if (!x.ordine.empty()) visita(x, s, 1, 0, x.ordine.size(), {x.lat_min, x.lat_max, x.lon_min, x.lon_max});
    return s.migliore;
}

std::size_t trova_idx(const indice_track& x, double lat, double lon) {
    return trova_idx_tra(x, lat, lon, 0, x.track.lat.size());
}

namespace {

// trova_idx of waypoints primo … primo + idx.size() − 1 into idx, on up to `thread` threads.
void trova_blocco(const indice_track& indice, const lista_waypoints& waypoints, std::size_t primo,
                  std::span<std::size_t> idx, std::size_t thread) {
    in_parallelo(idx.size(), 64, numero_thread(thread), [&](std::size_t da, std::size_t a) {
        for (std::size_t i = da; i < a; ++i) {
            const vista_waypoint w = waypoints[primo + i];
            idx[i] = trova_idx(indice, w.lat, w.lon);
        }
    });
}

}  // namespace

std::vector<std::size_t> trova_indici(const indice_track& indice, const lista_waypoints& waypoints,
                                      std::size_t thread) {
    std::vector<std::size_t> idx(waypoints.size());
    trova_blocco(indice, waypoints, 0, idx, thread);
    return idx;
}

elenco_notes note_piu_vicine(const indice_track& indice, const lista_waypoints& waypoints, std::size_t thread) {
    constexpr std::size_t BLOCCO = std::size_t{1} << 16;
    elenco_notes notes;
    std::vector<std::size_t> idx(std::min(BLOCCO, waypoints.size()));
    for (std::size_t primo = 0; primo < waypoints.size(); primo += BLOCCO) {
        const std::span<std::size_t> blocco = std::span<std::size_t>(idx).first(std::min(BLOCCO, waypoints.size() - primo));
        trova_blocco(indice, waypoints, primo, blocco, thread);
        for (const std::size_t i : blocco) notes.aggiungi({.idx = i});
    }
    return notes;
}

}  // namespace gpxnotes
