// The arithmetic of distanza that the files of misure share, so that the distance, the
// nearest-point search and the headings compute with the same operations in the same order.
// Private to misure: elsewhere it does not build.
#pragma once

#ifndef GPXNOTES_DENTRO_MISURE
#error "misure/formula_distanza.h is private to the misure layer"
#endif

#include <algorithm>
#include <cmath>
#include <numbers>

#include "misure/distanza.h"

namespace gpxnotes {

constexpr double GRADI_IN_RADIANTI = std::numbers::pi / 180.0;
constexpr double RADIANTI_IN_GRADI = 180.0 / std::numbers::pi;

inline double radianti(double gradi) { return gradi * GRADI_IN_RADIANTI; }
inline double gradi(double radianti) { return radianti * RADIANTI_IN_GRADI; }

// The cosine of a latitude as termine_a takes it.
inline double coseno_di(double lat) { return std::cos(radianti(lat)); }

// The haversine term a = sin²(Δφ/2) + cos φ1 cos φ2 sin²(Δλ/2) of distanza, given cos φ1 and
// cos φ2 (coseno_di).
inline double termine_a_coseni(double cos_phi1, double cos_phi2, double lat1, double lon1, double lat2,
                               double lon2) {
    const double dphi = radianti(lat2 - lat1);
    const double dlambda = radianti(lon2 - lon1);
    const double s1 = std::sin(dphi / 2);
    const double s2 = std::sin(dlambda / 2);
    return s1 * s1 + cos_phi1 * cos_phi2 * (s2 * s2);
}

// The same term given cos φ1 only.
inline double termine_a(double cos_phi1, double lat1, double lon1, double lat2, double lon2) {
    return termine_a_coseni(cos_phi1, coseno_di(lat2), lat1, lon1, lat2, lon2);
}

// The distance in metres of the term a.
inline double distanza_da_termine(double a) {
    return (2 * RAGGIO_TERRA_M) * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// The term of two positions within ±90 of latitude and ±180 of longitude kept within [0, 1],
// where its exact value lies: for nearly antipodal points rounding can take it just past 1,
// which would make √(1 − a) not a number. Beyond those limits it stays as computed, and so
// does the distance the formula gives.
inline double termine_limitato(double a, double lat1, double lon1, double lat2, double lon2) {
    if (!coordinate_valide(lat1, lon1) || !coordinate_valide(lat2, lon2)) return a;
    return std::clamp(a, 0.0, 1.0);
}

// distanza, given the cosines of both latitudes (coseno_di): the same value.
inline double distanza_coseni(double cos_phi1, double cos_phi2, double lat1, double lon1, double lat2, double lon2) {
    const double a = termine_a_coseni(cos_phi1, cos_phi2, lat1, lon1, lat2, lon2);
    return distanza_da_termine(termine_limitato(a, lat1, lon1, lat2, lon2));
}

}  // namespace gpxnotes
