// For tests only: the moments of the desktop program's runs that a test can act at. The
// program leaves them empty.
#pragma once

#include <functional>

namespace gpxnotes {

// When set, called on the conversion's thread before each run starts, so that a
// test can hold a run for as long as it needs. The program leaves it empty.
extern std::function<void()> prima_della_conversione;

// When set, called on the conversion's thread with each share of the run it
// reports (0 to 1), so that a test can hold a run at a chosen point of it.
extern std::function<void(double)> ad_ogni_avanzamento;

}  // namespace gpxnotes
