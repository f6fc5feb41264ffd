/*
 * Distances go through the shared haversine formula with both latitude cosines computed here;
 * bearings take their own trigonometry, sharing only the degree conversions.
 */
#include "misure/distanza.h"

#include <cmath>

#include "misure/formula_distanza.h"

namespace gpxnotes {

double distanza(double lat1, double lon1, double lat2, double lon2) {
    return distanza_coseni(coseno_di(lat1), coseno_di(lat2), lat1, lon1, lat2, lon2);
}

double rotta_iniziale(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = radianti(lat1), phi2 = radianti(lat2);
    // Needs no wrap at the date line: 179 to -179 gives -358 degrees, with the sine and cosine of
    // 2.
    const double dlambda = radianti(lon2 - lon1);
    const double y = std::sin(dlambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
    const double gradi_da_nord = gradi(std::atan2(y, x));
    // Westward bearings come out of atan2 negative: -90 becomes 270.
    return gradi_da_nord < 0.0 ? gradi_da_nord + 360.0 : gradi_da_nord;
}

}  // namespace gpxnotes
