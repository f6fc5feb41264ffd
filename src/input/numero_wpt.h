// The waypoint number rule shared by the GPX and .wpt readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gpxnotes {

// True when `testo` begins with the letters wpt in any letter case.
bool inizia_con_wpt(std::string_view testo);

// Number taken from a waypoint name: digits only give their value; "wpt" in any letter case
// followed by digits only gives the value of those digits; anything else gives none. The
// value is its decimal digits without leading zeros.
std::optional<std::string> numero_da_nome(std::string_view nome);

}  // namespace gpxnotes
