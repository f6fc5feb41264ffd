// The module's table, its one entry: built into the module alone.
#include "output/disegno.h"

extern "C" __attribute__((visibility("default"))) const gpxnotes::funzioni_disegno* gpxnotes_funzioni_disegno() {
    static const gpxnotes::funzioni_disegno funzioni{gpxnotes::disegna_tulipano_cairo, gpxnotes::png_tulipano_cairo,
                                                     gpxnotes::scrivi_roadbook_cairo};
    return &funzioni;
}
