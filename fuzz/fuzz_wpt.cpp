// The companion-file reader on arbitrary bytes: every waypoint comes from a "W " line with
// five fields, and its name is one field of that line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/testo.h"
#include "input/wpt.h"
#include "verifica.h"

using namespace gpxnotes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view byte(reinterpret_cast<const char*>(dati), dimensione);
    const lista_waypoints waypoints = leggi_wpt_da_testo(byte);
    const std::string testo = utf8_scarta_invalidi(byte);
    verifica(waypoints.size() <= dimensione / 10 + 1);
    for (const vista_waypoint w : waypoints) {
        verifica(!w.name.empty());
        verifica(dividi_campi(w.name).size() == 1 && dividi_campi(w.name).front() == w.name);
        verifica(testo.find(w.name) != std::string::npos);
        verifica(w.lat == w.lat && w.lon == w.lon);  // parse_coord never gives NaN
        verifica(w.lat - w.lat == 0.0 && w.lon - w.lon == 0.0);  // nor an infinity
        if (w.num) verifica(solo_cifre(*w.num) && (w.num->size() == 1 || w.num->front() != '0'));
    }
    return 0;
}
