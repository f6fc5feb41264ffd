// The labels of the preview picture: how wide a text is likely to be drawn, and where a label
// can stand beside its point without covering another label or leaving the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace gpxnotes {

// A point of the picture, in pixels: x grows east, y grows south.
struct punto_px {
    double x = 0.0;
    double y = 0.0;
};

// An axis-aligned box of the picture, from (x0, y0) to (x1, y1).
struct riquadro {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// True when the boxes share some area (boxes that only touch do not).
bool si_sovrappongono(const riquadro& a, const riquadro& b);

// True when `dentro` lies wholly inside `fuori`.
bool contiene(const riquadro& fuori, const riquadro& dentro);

riquadro allarga(const riquadro& r, double di);

// The width in pixels that a sans-serif face is likely to give the UTF-8 text at `corpo`
// pixels. It errs on the wide side for the common faces: at least 0.62 of the size for every
// character, more for capitals, wide letters, symbols and characters outside ASCII.
double larghezza_stimata(std::string_view testo, double corpo);

// Where a line of text stands: the left end of its baseline, and the box it is taken to
// cover (the estimated text with a margin of a pixel or two); `staccata` when it stands a line
// or more above or below its mark rather than beside it, so that a leader line ties them.
struct posto_etichetta {
    punto_px base;
    riquadro box;
    bool staccata = false;
};

// The box of a text whose baseline starts at `base`: from 0.95 of the size above the
// baseline to 0.3 below it, `margine` pixels more on every side.
riquadro box_testo(punto_px base, double larghezza, double corpo, double margine);

// The boxes taken so far, kept in a grid of cells so that a new box is checked only against
// those of the cells it touches. A cell that a box covers wholly (one strictly inside its
// first and last cell on both axes) is full: any box that touches it overlaps that box, so a
// full cell needs no list. The others list the boxes that cover them in part, but not one
// whose part in the cell lies inside another's: a box that adds nothing to any cell is not
// kept. A cell holds at most PRESI_PER_CELLA of them: one more makes it full too, so that
// where that many boxes crowd into one cell nothing more is placed there, and a check costs at
// most the cells it touches times that many, however many boxes are taken.
class occupazione {
public:
    static constexpr std::size_t PRESI_PER_CELLA = 128;

    // Boxes are looked for inside `area`; `cella` is the side of a cell in pixels.
    occupazione(const riquadro& area, double cella);

    bool libero(const riquadro& r) const;
    void occupa(const riquadro& r);

private:
    struct cella {
        std::vector<std::uint32_t> presi;  // into presi_
        bool piena = false;
    };

    std::size_t colonna(double x) const;
    std::size_t riga(double y) const;
    riquadro parte_di(std::size_t colonna, std::size_t riga) const;

    riquadro area_;
    double cella_;
    std::size_t colonne_ = 1;
    std::size_t righe_ = 1;
    std::vector<cella> celle_;
    std::vector<riquadro> presi_;
};

// Where the lines of the picture pass, in cells of a few pixels: a label that covers none of
// them is preferred to one that does.
class tratti_occupati {
public:
    tratti_occupati(const riquadro& area, double cella);

    // Marks the cells within `spessore` pixels of the line from a to b.
    void segna(punto_px a, punto_px b, double spessore);
    bool tocca(const riquadro& r) const;

private:
    std::size_t colonna(double x) const;
    std::size_t riga(double y) const;

    riquadro area_;
    double cella_;
    std::size_t colonne_ = 1;
    std::size_t righe_ = 1;
    std::vector<bool> segnate_;
};

// The first free place for a label of `larghezza` pixels beside a mark of radius `raggio`
// at `punto`: right, left, above and below it, then the same places a line or more up or
// down (for marks that stand on one another), which are staccata. The place must lie inside
// `area` and cover no box taken so far; a place that covers none of `tratti` is preferred. It
// is taken when found. Nothing when every place is covered.
std::optional<posto_etichetta> colloca_etichetta(occupazione& presi, const tratti_occupati& tratti,
                                                 const riquadro& area, punto_px punto, double raggio,
                                                 double larghezza, double corpo);

}  // namespace gpxnotes
