/*
 * Looks an end up by binary search among the bases, and writes it through sposta_ultima, which
 * touches only the last point.
 */
#include "modello/fini_testi.h"

#include <algorithm>

namespace gpxnotes {

std::uint64_t fini_testi::fine(std::size_t i) const {
    if (basi_.empty() || basi_.front().first > i) return bassi_[i];
    const auto dopo = std::upper_bound(basi_.begin(), basi_.end(), i, [](std::size_t x, const auto& b) { return x < b.first; });
    const auto& [punto, base] = *(dopo - 1);
    // The subtraction wraps modulo 2^32: with base 2^33 − 1 and low bits 4, it yields 5, hence
    // 2^33 + 4.
    return base + static_cast<std::uint32_t>(bassi_[i] - static_cast<std::uint32_t>(base));
}

void fini_testi::aggiungi(std::uint64_t fine) {
    bassi_.push_back(0);
    sposta_ultima(fine);
}

void fini_testi::sposta_ultima(std::uint64_t fine) {
    const std::size_t i = bassi_.size() - 1;
    bassi_[i] = static_cast<std::uint32_t>(fine);
    if (!basi_.empty() && basi_.back().first == i) {
        basi_.back().second = fine;
        return;
    }
    const std::uint64_t base = basi_.empty() ? 0 : basi_.back().second;
    if (fine - base >= (std::uint64_t{1} << 32)) basi_.emplace_back(i, fine);
}

}  // namespace gpxnotes
