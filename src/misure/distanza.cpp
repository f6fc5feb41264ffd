/*
 * Feeds both latitudes' cosines to the shared haversine formula.
 */
#include "misure/distanza.h"

#include <cmath>

#include "misure/formula_distanza.h"

namespace gpxnotes {

double distanza(double lat1, double lon1, double lat2, double lon2) {
    // A NaN coordinate gives NaN.
    return distanza_coseni(coseno_di(lat1), coseno_di(lat2), lat1, lon1, lat2, lon2);
}

}  // namespace gpxnotes
