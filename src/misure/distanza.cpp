#include "misure/distanza.h"

#include <cmath>

#include "misure/formula_distanza.h"

namespace gpxnotes {

double distanza(double lat1, double lon1, double lat2, double lon2) {
    const double a = termine_a(std::cos(radianti(lat1)), lat1, lon1, lat2, lon2);
    return distanza_da_termine(termine_limitato(a, lat1, lon1, lat2, lon2));
}

}  // namespace gpxnotes
