// Everything the GPX reader gives, as one text, so that two readings of a document compare in
// one step (positions by their bits): for the fuzz target and the tests of the reading in
// pieces.
#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

#include "modello/record.h"

inline std::string descrivi_dati(const gpxnotes::dati_input& d) {
    using namespace gpxnotes;
    std::ostringstream s;
    s << "radice " << d.radice << " tipo " << static_cast<int>(d.tipo) << " rotte " << d.track_da_rotte << "\n";
    const posizioni_track p = posizioni_di(d.track);
    for (std::size_t i = 0; i < numero_punti(d.track); ++i) {
        s << std::bit_cast<std::uint64_t>(p.lat[i]) << ' ' << std::bit_cast<std::uint64_t>(p.lon[i]);
        const auto time = time_di(d.track, i);
        const auto cmt = cmt_di(d.track, i);
        s << " t" << (time ? "[" + std::string(*time) + "]" : "-") << " c" << (cmt ? "[" + std::string(*cmt) + "]" : "-")
          << "\n";
    }
    s << "inizi";
    for (const std::size_t i : d.inizi_segmenti) s << ' ' << i;
    for (const lista_waypoints* l : {&d.waypoints_wpt, &d.waypoints_cmt}) {
        s << "\nwaypoint";
        for (const vista_waypoint w : *l)
            s << " {" << (w.num ? std::string(*w.num) : "-") << '|' << w.name << '|' << std::bit_cast<std::uint64_t>(w.lat)
              << '|' << std::bit_cast<std::uint64_t>(w.lon) << '}';
    }
    return s.str();
}
