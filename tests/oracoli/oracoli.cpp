/*
 * Works out nearest points, lengths, headings, notes and a thinned track from plain lists of
 * positions, with free functions that keep no state between calls. calcola_variante_diretta ties
 * most of them together: it cuts the track, makes the notes on the cut, locks their points while
 * thinning, then measures what is left. An index therefore changes meaning on the way, from the
 * full track to the cut to the list of kept points, and each function expects indices into the
 * track it is handed. Sums stay in metres and are rounded only once complete.
 */
#include "oracoli/oracoli.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "base/numeri.h"
#include "misure/distanza.h"

using gpxnotes::distanza;

namespace oracoli {

namespace {

double tra(const traccia& t, std::size_t p, std::size_t q) { return distanza(t[p].lat, t[p].lon, t[q].lat, t[q].lon); }

// Sum of the distances from point i − 1 to point i for i = da + 1 … a.
double somma_tra(const traccia& t, std::size_t da, std::size_t a) {
    double somma = 0.0;
    // Nothing is summed when a is not past da, so a waypoint tied to an earlier point than the one
    // before it gets a partial length of 0, never a negative one.
    for (std::size_t i = da + 1; i <= a; ++i) somma += tra(t, i - 1, i);
    return somma;
}

// Plane angle in degrees of the raw differences from point da to point a, rounded to 3 decimals.
double direzione(const traccia& t, std::size_t da, std::size_t a) {
    // Longitude goes first, so 0 is north and 90 east, within ±180; equal steps of 0.001 in both
    // give 45 at any latitude.
    const double gradi = std::atan2(t[a].lon - t[da].lon, t[a].lat - t[da].lat) * (180.0 / std::numbers::pi);
    return gpxnotes::arrotonda(gradi, 3);
}

}  // namespace

std::size_t trova_idx_diretto(const traccia& t, double lat, double lon) {
    // An empty track also gives 0, so a caller must check for that before using the result as an
    // index.
    std::size_t migliore = 0;
    double d_migliore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double d = distanza(lat, lon, t[i].lat, t[i].lon);
        if (d < d_migliore) {
            d_migliore = d;
            migliore = i;
        }
    }
    return migliore;
}

double km_diretti(const traccia& t, const std::vector<std::size_t>& punti) {
    double somma = 0.0;
    for (std::size_t k = 1; k < punti.size(); ++k) somma += tra(t, punti[k - 1], punti[k]);
    return gpxnotes::arrotonda(somma / 1000, 2);
}

double km_diretti(const traccia& t) {
    std::vector<std::size_t> tutti(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) tutti[i] = i;
    return km_diretti(t, tutti);
}

std::vector<nota_diretta> note_dirette(const traccia& t, const std::vector<gpxnotes::waypoint>& waypoints) {
    std::vector<nota_diretta> notes;
    std::size_t precedente = 0;
    for (std::size_t n = 0; n < waypoints.size(); ++n) {
        const gpxnotes::waypoint& w = waypoints[n];
        nota_diretta nt;
        nt.idx = trova_idx_diretto(t, w.lat, w.lon);
        nt.km_prog = gpxnotes::arrotonda(somma_tra(t, 0, nt.idx) / 1000, 3);
        // precedente starts at 0, so without this case the first note would get the length from
        // the track's start.
        nt.km_parz = n == 0 ? 0.0 : gpxnotes::arrotonda(somma_tra(t, precedente, nt.idx) / 1000, 3);
        if (!t.empty() && nt.idx > 0) nt.bearing_in = direzione(t, nt.idx - 1, nt.idx);
        // A note on an end of the track has no neighbour on that side and keeps the default
        // heading 0.
        if (nt.idx + 1 < t.size()) nt.bearing_out = direzione(t, nt.idx, nt.idx + 1);
        notes.push_back(nt);
        precedente = nt.idx;
    }
    return notes;
}

std::vector<std::size_t> tenuti_diretti(const traccia& t, const std::vector<std::size_t>& bloccati, double soglia_m) {
    // Notes made on an empty track still carry index 0, which would be out of range in bloccato
    // below.
    if (t.empty()) return {};
    std::vector<bool> bloccato(t.size(), false);
    for (std::size_t i : bloccati) bloccato[i] = true;
    std::vector<std::size_t> tenuti = {0};
    // Stopping before the last point keeps bloccato[i + 1] in range. With a threshold of 10 m and
    // points at 0, 12 and 16 m, the last locked, 12 is dropped although it is 12 m from the last
    // kept point.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        bool tenere;
        if (bloccato[i])
            tenere = true;
        else if (bloccato[i + 1] && tra(t, i, i + 1) < soglia_m)
            tenere = false;
        else
            tenere = tra(t, tenuti.back(), i) >= soglia_m || tra(t, i - 1, i) >= soglia_m;
        if (tenere) tenuti.push_back(i);
    }
    // A single point is already in the list as the first.
    if (t.size() > 1) tenuti.push_back(t.size() - 1);
    return tenuti;
}

variante_diretta calcola_variante_diretta(const traccia& t, const std::vector<gpxnotes::waypoint>& waypoints) {
    variante_diretta v;
    traccia base;
    std::size_t primo = 0;  // the cut's first point in the full track
    if (!t.empty()) {
        // With a non-empty track the waypoint list must not be empty, since front() and back()
        // need an element.
        const gpxnotes::waypoint& ultimo = waypoints.back();
        const std::size_t inizio = trova_idx_diretto(t, waypoints.front().lat, waypoints.front().lon);
        std::size_t fine = trova_idx_diretto(t, ultimo.lat, ultimo.lon);
        // The end moves back by one point at most.
        if (fine > 0 && distanza(t[fine - 1].lat, t[fine - 1].lon, ultimo.lat, ultimo.lon) <=
                            distanza(t[fine].lat, t[fine].lon, ultimo.lat, ultimo.lon) + gpxnotes::TOLLERANZA_FINE_M)
            --fine;
        primo = inizio;
        for (std::size_t i = inizio; i <= fine; ++i) base.push_back(t[i]);
    }
    v.notes = note_dirette(base, waypoints);
    std::vector<std::size_t> bloccati;
    for (const nota_diretta& nt : v.notes) bloccati.push_back(nt.idx);
    const std::vector<std::size_t> tenuti = tenuti_diretti(base, bloccati);
    for (nota_diretta& nt : v.notes) {
        // Locked points survive the thinning, so the search succeeds unless the cut is empty. With
        // 0, 4 and 9 kept, a note at 9 moves to 2; its lengths remain those of the unthinned cut.
        const auto trovato = std::find(tenuti.begin(), tenuti.end(), nt.idx);
        if (trovato != tenuti.end()) nt.idx = static_cast<std::size_t>(trovato - tenuti.begin());
    }
    v.km = km_diretti(base, tenuti);
    for (std::size_t i : tenuti) v.punti.push_back(primo + i);
    return v;
}

std::vector<std::size_t> punti_ridotta(const gpxnotes::variante_ridotta& v) {
    std::vector<std::size_t> punti;
    for (std::size_t k = 0; k < v.tenuti.size(); ++k)
        if (v.tenuti[k]) punti.push_back(v.inizio + k);
    return punti;
}

double rotta_diretta(double lat1, double lon1, double lat2, double lon2) {
    const double k = std::numbers::pi / 180.0;
    const auto versore = [&](double lat, double lon) {
        return std::array<double, 3>{std::cos(lat * k) * std::cos(lon * k), std::cos(lat * k) * std::sin(lon * k),
                                     std::sin(lat * k)};
    };
    const std::array<double, 3> a = versore(lat1, lon1), b = versore(lat2, lon2);
    const std::array<double, 3> corda = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    // North and east are unit vectors at right angles to the first position, so the part of the
    // chord that dips into the sphere does not affect the angle.
    const std::array<double, 3> nord = {-std::sin(lat1 * k) * std::cos(lon1 * k), -std::sin(lat1 * k) * std::sin(lon1 * k),
                                        std::cos(lat1 * k)};
    const std::array<double, 3> est = {-std::sin(lon1 * k), std::cos(lon1 * k), 0.0};
    const auto per = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    const double gradi = std::atan2(per(corda, est), per(corda, nord)) / k;
    // atan2 gives west as -90, which becomes 270.
    return gradi < 0.0 ? gradi + 360.0 : gradi;
}

int cap_diretto(const traccia& t, const std::vector<std::size_t>& punti, std::size_t da, double metri) {
    const auto dove = std::find(punti.begin(), punti.end(), da);
    if (dove == punti.end() || dove + 1 == punti.end()) return -1;
    double lungo = 0.0;
    auto verso = dove;
    // With metri at 30 and steps of 12, 11 and 10 m, the sum reaches 33 and verso stops at the
    // third point.
    while (verso + 1 != punti.end() && lungo < metri) {
        ++verso;
        lungo += tra(t, *(verso - 1), *verso);
    }
    const double rotta = rotta_diretta(t[da].lat, t[da].lon, t[*verso].lat, t[*verso].lon);
    // A heading of 359.6 rounds to 360, which the modulo turns into 0.
    return static_cast<int>(std::lround(rotta)) % 360;
}

}  // namespace oracoli
