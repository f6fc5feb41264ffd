// For tests only: the moments of the batch converter's run that a test can act at. The
// program leaves them empty.
#pragma once

#include <cstddef>
#include <functional>

namespace gpxnotes {

// When set, called on the thread that converts a file, with the file's place
// among the arguments, just before and just after it is converted, so that a test can hold
// one file back. The program leaves them empty.
extern std::function<void(std::size_t)> prima_del_file;
extern std::function<void(std::size_t)> dopo_il_file;

}  // namespace gpxnotes
