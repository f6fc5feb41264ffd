// The distance between two positions, and the earth it is measured on.
#pragma once

#include <cmath>

namespace gpxnotes {

// The radius of the sphere every distance is measured on, in metres.
inline constexpr double RAGGIO_TERRA_M = 6371000.0;

// Great-circle (haversine) distance in metres between two positions in degrees, on a
// sphere of radius RAGGIO_TERRA_M.
double distanza(double lat1, double lon1, double lat2, double lon2);

// The initial bearing of the great circle from the first position to the second, in degrees
// clockwise from true north, from 0 up to 360; NaN when either position is not finite.
double rotta_iniziale(double lat1, double lon1, double lat2, double lon2);

// Whether a position lies within ±90 of latitude and ±180 of longitude.
inline bool coordinate_valide(double lat, double lon) { return std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0; }

}  // namespace gpxnotes
