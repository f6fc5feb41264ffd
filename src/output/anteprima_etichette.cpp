#include "output/anteprima_etichette.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/testo.h"

namespace gpxnotes {

// Strict comparisons: boxes that only share an edge do not overlap.
bool si_sovrappongono(const riquadro& a, const riquadro& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Shared edges count as inside here.
bool contiene(const riquadro& fuori, const riquadro& dentro) {
    return dentro.x0 >= fuori.x0 && dentro.x1 <= fuori.x1 && dentro.y0 >= fuori.y0 && dentro.y1 <= fuori.y1;
}

// A negative di shrinks the box, as the caller does to keep labels 2 px inside the map.
riquadro allarga(const riquadro& r, double di) { return {r.x0 - di, r.y0 - di, r.x1 + di, r.y1 + di}; }

namespace {

// The advance of one character as a share of the size. The classes follow the widest of the
// common sans-serif faces, whose digits and lower-case letters take up to 0.64 of the size,
// capitals up to 0.8, W, M, m, w and @ a whole size.
double larghezza_carattere(char32_t c) {
    if (c >= 0x80) return c >= 0x1F000 ? 1.25 : 1.0;  // wide scripts, symbols; pictographs wider
    switch (c) {
    case 'W': case 'M': case 'm': case 'w': case '@': case '%': return 1.0;
    case ' ': case '.': case ',': case ':': case ';': case '!': case '\'': case '"': case '|': case '(':
    case ')': case '[': case ']': case '{': case '}': case '-': case '/': case '\\': case '`': case '?':
    case '*': case '_': return 0.62;
    default: break;
    }
    if (c >= 'A' && c <= 'Z') return 0.8;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return 0.64;
    return 0.85;  // the other symbols: + = < > ~ ^ # & $
}

}  // namespace

// Code points are counted, not bytes. The loop has no step of its own: it relies on
// leggi_codepoint moving pos forward. Example: "km" at size 11 gives (0.64 + 1.0) * 11 = 18.04.
double larghezza_stimata(std::string_view testo, double corpo) {
    double em = 0.0;
    for (std::size_t pos = 0; pos < testo.size();) em += larghezza_carattere(leggi_codepoint(testo, pos));
    return em * corpo;
}

// y grows downwards and base lies on the baseline. With size 11 and margin 1.5 the box reaches
// 11.95 above it and 4.8 below.
riquadro box_testo(punto_px base, double larghezza, double corpo, double margine) {
    return {base.x - margine, base.y - 0.95 * corpo - margine, base.x + larghezza + margine,
            base.y + 0.3 * corpo + margine};
}

// At least one column and one row, so that quante - 1 in celle_di cannot wrap below zero.
occupazione::occupazione(const riquadro& area, double cella) : area_(area), cella_(cella) {
    colonne_ = static_cast<std::size_t>(std::max(1.0, std::ceil((area.x1 - area.x0) / cella)));
    righe_ = static_cast<std::size_t>(std::max(1.0, std::ceil((area.y1 - area.y0) / cella)));
    celle_.resize(colonne_ * righe_);
}

std::size_t occupazione::colonna(double x) const {
    return static_cast<std::size_t>(std::clamp(std::floor((x - area_.x0) / cella_), 0.0, static_cast<double>(colonne_ - 1)));
}

std::size_t occupazione::riga(double y) const {
    return static_cast<std::size_t>(std::clamp(std::floor((y - area_.y0) / cella_), 0.0, static_cast<double>(righe_ - 1)));
}

// Every point whose cell is (x, y): the cell with a margin far wider than the rounding of the
// cell of a coordinate, and unbounded on the grid's outer sides, whose cells take all beyond.
riquadro occupazione::parte_di(std::size_t x, std::size_t y) const {
    const double margine = cella_ * 1e-6;
    const auto lato = [&](std::size_t k, std::size_t quante, double origine, double& da, double& a) {
        da = k == 0 ? -INFINITY : origine + static_cast<double>(k) * cella_ - margine;
        a = k + 1 == quante ? INFINITY : origine + static_cast<double>(k + 1) * cella_ + margine;
    };
    riquadro p;
    lato(x, colonne_, area_.x0, p.x0, p.x1);
    lato(y, righe_, area_.y0, p.y0, p.y1);
    return p;
}

namespace {

// True when what `r` covers of `parte` lies inside `b`.
bool coperto_in(const riquadro& r, const riquadro& b, const riquadro& parte) {
    return std::max(r.x0, parte.x0) >= b.x0 && std::min(r.x1, parte.x1) <= b.x1 && std::max(r.y0, parte.y0) >= b.y0 &&
           std::min(r.y1, parte.y1) <= b.y1;
}

}  // namespace

// Why this is exact: the cell of a coordinate never decreases as the coordinate grows, so a
// point whose cell lies strictly between a box's first and last cell on an axis lies strictly
// inside the box on that axis, and a box that touches a full cell overlaps the box that
// filled it. Two boxes that overlap do so over some area inside one cell that both touch: a
// full one, or one whose list holds the box taken or another that covers all of its part
// there.
bool occupazione::libero(const riquadro& r) const {
    const std::size_t x0 = colonna(r.x0), x1 = colonna(r.x1), y0 = riga(r.y0), y1 = riga(r.y1);
    for (std::size_t y = y0; y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x)
            if (celle_[y * colonne_ + x].piena) return false;
    for (std::size_t y = y0; y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x)
            for (std::uint32_t i : celle_[y * colonne_ + x].presi)
                if (si_sovrappongono(presi_[i], r)) return false;
    return true;
}

void occupazione::occupa(const riquadro& r) {
    const std::size_t x0 = colonna(r.x0), x1 = colonna(r.x1), y0 = riga(r.y0), y1 = riga(r.y1);
    const auto indice = static_cast<std::uint32_t>(presi_.size());
    bool tenuto = false;
    for (std::size_t y = y0; y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x) {
            cella& c = celle_[y * colonne_ + x];
            if (c.piena) continue;
            if (x > x0 && x < x1 && y > y0 && y < y1) {
                c.piena = true;
                std::vector<std::uint32_t>().swap(c.presi);
                continue;
            }
            const riquadro parte = parte_di(x, y);
            if (std::any_of(c.presi.begin(), c.presi.end(),
                            [&](std::uint32_t i) { return coperto_in(r, presi_[i], parte); }))
                continue;
            std::erase_if(c.presi, [&](std::uint32_t i) { return coperto_in(presi_[i], r, parte); });
            if (c.presi.size() == PRESI_PER_CELLA) {
                c.piena = true;
                std::vector<std::uint32_t>().swap(c.presi);
                continue;
            }
            c.presi.push_back(indice);
            tenuto = true;
        }
    if (tenuto) presi_.push_back(r);
}

tratti_occupati::tratti_occupati(const riquadro& area, double cella) : area_(area), cella_(cella) {
    colonne_ = static_cast<std::size_t>(std::max(1.0, std::ceil((area.x1 - area.x0) / cella)));
    righe_ = static_cast<std::size_t>(std::max(1.0, std::ceil((area.y1 - area.y0) / cella)));
    segnate_.assign(colonne_ * righe_, false);
}

std::size_t tratti_occupati::colonna(double x) const {
    return static_cast<std::size_t>(std::clamp(std::floor((x - area_.x0) / cella_), 0.0, static_cast<double>(colonne_ - 1)));
}

std::size_t tratti_occupati::riga(double y) const {
    return static_cast<std::size_t>(std::clamp(std::floor((y - area_.y0) / cella_), 0.0, static_cast<double>(righe_ - 1)));
}

void tratti_occupati::segna(punto_px a, punto_px b, double spessore) {
    // Steps of half a cell along the line, each marking the cells of a square of the line's
    // thickness around it.
    const double lunghezza = std::hypot(b.x - a.x, b.y - a.y);
    // Example: cells of 4 and a length of 10 give 5 steps of 2. The cap bounds the work on huge
    // lengths, at the price of longer steps. A line of zero length has no steps and marks its
    // single point once.
    const double passi = std::min(std::ceil(lunghezza / (cella_ / 2.0)), 1e6);
    for (double k = 0.0; k <= passi; k += 1.0) {
        const double t = passi > 0.0 ? k / passi : 0.0;
        const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        const std::size_t c0 = colonna(x - spessore), c1 = colonna(x + spessore), r1 = riga(y + spessore);
        for (std::size_t r = riga(y - spessore); r <= r1; ++r)
            for (std::size_t c = c0; c <= c1; ++c) segnate_[r * colonne_ + c] = true;
    }
}

// Coarser than occupazione::libero: a marked cell counts as a whole, so a box may be reported as
// touching a line that passes up to a cell away.
bool tratti_occupati::tocca(const riquadro& r) const {
    const std::size_t x0 = colonna(r.x0), x1 = colonna(r.x1), y1 = riga(r.y1);
    for (std::size_t y = riga(r.y0); y <= y1; ++y)
        for (std::size_t x = x0; x <= x1; ++x)
            if (segnate_[y * colonne_ + x]) return true;
    return false;
}

std::optional<posto_etichetta> colloca_etichetta(occupazione& presi, const tratti_occupati& tratti,
                                                 const riquadro& area, punto_px punto, double raggio,
                                                 double larghezza, double corpo) {
    constexpr double STACCO = 2.0;   // between the mark and the label
    constexpr double MARGINE = 1.5;  // around the text
    const double alto = 0.95 * corpo + MARGINE;   // from the top of the box to the baseline
    const double basso = 0.3 * corpo + MARGINE;   // from the baseline to the bottom
    const double riga = alto + basso;
    const double diagonale = raggio * 0.7;
    // Left ends of the baseline: beside the mark, beside it above and below, centred over and
    // under it.
    const double destra = punto.x + raggio + STACCO + MARGINE;
    const double sinistra = punto.x - raggio - STACCO - MARGINE - larghezza;
    const double destra_obliqua = punto.x + diagonale + MARGINE;
    const double sinistra_obliqua = punto.x - diagonale - MARGINE - larghezza;
    const double centro = punto.x - larghezza / 2.0;
    const double in_mezzo = punto.y + (alto - basso) / 2.0;
    const double sopra = punto.y - diagonale - STACCO - basso;
    const double sotto = punto.y + diagonale + STACCO + alto;
    const double sopra_dritto = punto.y - raggio - STACCO - basso;
    const double sotto_dritto = punto.y + raggio + STACCO + alto;
    std::array<punto_px, 8 + 12> posti = {{{destra, in_mezzo},
                                           {sinistra, in_mezzo},
                                           {destra_obliqua, sopra},
                                           {destra_obliqua, sotto},
                                           {sinistra_obliqua, sopra},
                                           {sinistra_obliqua, sotto},
                                           {centro, sopra_dritto},
                                           {centro, sotto_dritto}}};
    for (std::size_t k = 0; k < 6; ++k) {
        const double salto = riga * static_cast<double>(k / 2 + 1) * (k % 2 == 0 ? -1.0 : 1.0);
        posti[8 + 2 * k] = {destra, in_mezzo + salto};
        posti[9 + 2 * k] = {sinistra, in_mezzo + salto};
    }
    for (bool sui_tratti : {false, true})
        for (std::size_t k = 0; k < posti.size(); ++k) {
            // A tenth of a pixel, as the picture writes it; the margin covers the rounding.
            const punto_px base = {std::round(posti[k].x * 10.0) / 10.0, std::round(posti[k].y * 10.0) / 10.0};
            const riquadro box = box_testo(base, larghezza, corpo, MARGINE);
            if (!contiene(area, box) || (!sui_tratti && tratti.tocca(box)) || !presi.libero(box)) continue;
            presi.occupa(box);
            return posto_etichetta{base, box, k >= 8};
        }
    return std::nullopt;
}

}  // namespace gpxnotes
