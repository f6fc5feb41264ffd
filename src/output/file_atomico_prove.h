// For tests only: the moments of a write of file_atomico that a test can act at, as a failing
// write or a kill would. The program includes it only where it tells them; it never sets the
// observer.
#pragma once

#include <string>

namespace gpxnotes {

// The moments of a write that osserva_scrittura is told of.
enum class momento_scrittura {
    primo_pezzo,         // the first piece of a temporary file has been written
    tra_le_sostituzioni  // the first of a set is in place, the file named not yet
};

// When set, called at each of those moments with the destination's path. It
// may throw, as a failing write would. Null (the default) in the program.
extern void (*osserva_scrittura)(momento_scrittura momento, const std::string& percorso);

}  // namespace gpxnotes
