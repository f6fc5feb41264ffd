// Where each point's texts end in a track's texts, kept in four bytes a point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gpxnotes {

// The ends, in index order, of the points' texts laid one after another: never decreasing.
// Each end is kept as its low 32 bits. The whole value is that of the last base at or before
// the point (its point, its end) plus the difference of the low bits, which is exact because
// a base is added wherever the ends have grown by 2^32 or more since the last one (no base:
// the ends are below 2^32).
class fini_testi {
public:
    std::size_t numero() const { return bassi_.size(); }

    // Point i's end.
    std::uint64_t fine(std::size_t i) const;

    // A new last point, whose texts end at `fine` (not before the end of the point before).
    void aggiungi(std::uint64_t fine);

    // The last point's texts now end at `fine`, not before where they ended.
    void sposta_ultima(std::uint64_t fine);

    void riserva(std::size_t punti) { bassi_.reserve(punti); }

private:
    std::vector<std::uint32_t> bassi_;
    std::vector<std::pair<std::size_t, std::uint64_t>> basi_;
};

}  // namespace gpxnotes
