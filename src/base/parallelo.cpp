#include "base/parallelo.h"

namespace gpxnotes {

std::size_t numero_thread(std::size_t richiesti) {
    if (richiesti > 0) return richiesti;
    const unsigned macchina = std::thread::hardware_concurrency();
    return macchina > 0 ? macchina : 1;
}

}  // namespace gpxnotes
