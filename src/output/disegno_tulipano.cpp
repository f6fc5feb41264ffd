// The tulip's drawing with cairo and its PNG: a part of the drawing module (disegno.h), which
// is loaded only when a run draws.
#include "output/disegno.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/tulipano.h"

namespace gpxnotes {

namespace {

// The drawing's measures, as shares of the rectangle's shorter side.
constexpr double SPESSORE = 1.0 / 17;        // of the way in and the way out
constexpr double SPESSORE_ALTRE = 0.45;      // of the grey roads, as a share of that
constexpr double GRIGIO_ALTRE = 0.62;
constexpr double RAGGIO_PUNTO = 0.95;        // the way in's dot, in line widths
constexpr double LUNGHEZZA_FRECCIA = 2.6;    // the arrowhead, in line widths
constexpr double MEZZA_FRECCIA = 1.4;
constexpr double ASTA = 0.30;                // the flags' poles
constexpr double BANDIERA_LARGA = 0.24, BANDIERA_ALTA = 0.16;
constexpr double MARGINE_BANDIERA = 0.07;    // from the rectangle's edges

struct punto_px {
    double x, y;
};

void linea(cairo_t* cr, const std::vector<punto_px>& l) {
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (i == 0) cairo_move_to(cr, l[i].x, l[i].y);
        else cairo_line_to(cr, l[i].x, l[i].y);
    }
}

// The way out, its line ending inside its arrowhead, whose tip is the way's last point. The
// head points along the way's last segment, or when that is shorter than half the head, along
// the chord of the head's length back along the way.
void freccia(cairo_t* cr, std::vector<punto_px> l, double spessore) {
    const double lungo = LUNGHEZZA_FRECCIA * spessore, mezza = MEZZA_FRECCIA * spessore;
    const punto_px punta = l.back();
    const auto tra_px = [](punto_px a, punto_px b) { return std::hypot(b.x - a.x, b.y - a.y); };
    punto_px coda = l[l.size() - 2];
    if (tra_px(coda, punta) < 0.5 * lungo) {
        coda = l.front();
        double resto = lungo;
        for (std::size_t i = l.size() - 1; i > 0; --i) {
            const double tratto = tra_px(l[i], l[i - 1]);
            if (tratto >= resto) {
                coda = {l[i].x + (l[i - 1].x - l[i].x) * resto / tratto, l[i].y + (l[i - 1].y - l[i].y) * resto / tratto};
                break;
            }
            resto -= tratto;
        }
    }
    double ux = punta.x - coda.x, uy = punta.y - coda.y;
    const double n = std::hypot(ux, uy);
    if (n <= 0.0) return;
    ux /= n;
    uy /= n;
    // The last segment stops well inside the head, so that its end is never seen beside it;
    // one shorter than that goes, and the line ends at the corner before it, inside the head.
    const double taglio = 0.7 * lungo;
    const punto_px a = l[l.size() - 2];
    const double ultimo = tra_px(a, punta);
    if (ultimo > taglio) l.back() = {punta.x + (a.x - punta.x) * taglio / ultimo, punta.y + (a.y - punta.y) * taglio / ultimo};
    else l.pop_back();
    if (l.size() >= 2) {
        cairo_set_line_width(cr, spessore);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        linea(cr, l);
        cairo_stroke(cr);
    }
    const punto_px base{punta.x - ux * lungo, punta.y - uy * lungo};
    cairo_move_to(cr, punta.x, punta.y);
    cairo_line_to(cr, base.x - uy * mezza, base.y + ux * mezza);
    cairo_line_to(cr, base.x + ux * 0.25 * lungo, base.y + uy * 0.25 * lungo);  // a slight notch
    cairo_line_to(cr, base.x + uy * mezza, base.y - ux * mezza);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A flag on a pole standing at (x, y), its cloth to the right of the pole's top: a black
// pennant, or a checkered flag of four by three squares. A white edge keeps it clear of the
// roads under it.
void bandiera(cairo_t* cr, double x, double y, double lato, bool a_scacchi) {
    const double asta = ASTA * lato, larga = BANDIERA_LARGA * lato, alta = BANDIERA_ALTA * lato;
    const double spessore_asta = 0.022 * lato;
    const double cima = y - asta;
    const auto contorno = [&] {
        cairo_rectangle(cr, x - spessore_asta / 2, cima, spessore_asta, asta);
        if (a_scacchi) {
            cairo_rectangle(cr, x, cima, larga, alta);
        } else {
            cairo_move_to(cr, x, cima);
            cairo_line_to(cr, x + larga, cima + alta / 2);
            cairo_line_to(cr, x, cima + alta);
            cairo_close_path(cr);
        }
    };
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 0.035 * lato);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    contorno();
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (!a_scacchi) {
        contorno();
        cairo_fill(cr);
        return;
    }
    cairo_rectangle(cr, x - spessore_asta / 2, cima, spessore_asta, asta);
    cairo_fill(cr);
    const double q = larga / 4;
    const double h = alta / 3;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r + c) % 2 == 0) cairo_rectangle(cr, x + c * q, cima + r * h, q, h);
    cairo_fill(cr);
    cairo_set_line_width(cr, 0.012 * lato);
    cairo_rectangle(cr, x, cima, larga, alta);
    cairo_stroke(cr);
}

}  // namespace

void disegna_tulipano_cairo(cairo_t* cr, const tulipano& t, double x, double y, double larghezza, double altezza) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, larghezza, altezza);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    const double lato = std::min(larghezza, altezza);
    const double scala = lato / 2 / TULIPANO_MEZZO_LATO_M;
    const double cx = x + larghezza / 2, cy = y + altezza / 2;
    const double spessore = SPESSORE * lato;
    const auto px = [&](const linea_tulipano& l) {
        std::vector<punto_px> out;
        out.reserve(l.size());
        for (const punto_tulipano& p : l) out.push_back({cx + p.x * scala, cy - p.y * scala});
        return out;
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

    cairo_set_source_rgb(cr, GRIGIO_ALTRE, GRIGIO_ALTRE, GRIGIO_ALTRE);
    cairo_set_line_width(cr, SPESSORE_ALTRE * spessore);
    for (const linea_tulipano& l : t.altre) {
        linea(cr, px(l));
        cairo_stroke(cr);
    }

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, spessore);
    if (t.entrata.size() >= 2) {
        const std::vector<punto_px> l = px(t.entrata);
        linea(cr, l);
        cairo_stroke(cr);
        cairo_arc(cr, l.front().x, l.front().y, RAGGIO_PUNTO * spessore, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    } else if (t.partenza) {
        // The start with no way in: the dot where the route begins.
        cairo_arc(cr, cx, cy, RAGGIO_PUNTO * spessore, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    }
    if (t.uscita.size() >= 2) freccia(cr, px(t.uscita), spessore);

    const double margine = MARGINE_BANDIERA * lato;
    if (t.partenza) bandiera(cr, x + margine, y + altezza - margine, lato, false);
    if (t.arrivo) bandiera(cr, x + larghezza - margine - BANDIERA_LARGA * lato, y + altezza - margine, lato, true);
    cairo_restore(cr);
}

namespace {

// The PNG is written here rather than by cairo, whose writer (libpng and zlib at their default
// effort, with a compressor's state made and freed for each picture) took five times as long
// as the drawing itself. A few lines on white pack well enough by runs alone: each row is
// filtered by its difference from the row above (PNG's filter "Up"), so that a row like the
// one before is a run of zeros, and the rows are compressed in one deflate block of the fixed
// codes (RFC 1951) with runs only, each a match one byte back.

constexpr std::array<std::uint32_t, 256> TAVOLA_CRC = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

// A deflate code as it is written, its first bit lowest, and its length in bits.
struct codice_deflate {
    std::uint32_t bit = 0;
    int quanti = 0;
};

constexpr std::uint32_t rovescia(std::uint32_t codice, int quanti) {
    std::uint32_t r = 0;
    for (int i = 0; i < quanti; ++i) r |= (codice >> i & 1) << (quanti - 1 - i);
    return r;
}

// The fixed codes of the byte values: 0 to 143 in 8 bits from 0x30, 144 to 255 in 9 bits
// from 0x190.
constexpr std::array<codice_deflate, 256> LETTERALI = [] {
    std::array<codice_deflate, 256> t{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        const int n = v < 144 ? 8 : 9;
        t[v] = {rovescia(v < 144 ? 0x30 + v : 0x190 + v - 144, n), n};
    }
    return t;
}();

// A match of each length from 3 to 258 one byte back: the length's code (257 to 279 in 7 bits
// from 0, 280 to 285 in 8 bits from 0xC0), its extra bits, and distance code 0 in 5 bits.
constexpr std::array<codice_deflate, 259> PARTITE = [] {
    constexpr int BASE[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr int EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<codice_deflate, 259> t{};
    for (int l = 3; l <= 258; ++l) {
        int i = 28;
        while (BASE[i] > l) --i;
        const int simbolo = 257 + i;
        const int n = simbolo < 280 ? 7 : 8;
        const std::uint32_t codice = rovescia(static_cast<std::uint32_t>(simbolo < 280 ? simbolo - 256 : 0xC0 + simbolo - 280), n);
        t[static_cast<std::size_t>(l)] = {codice | static_cast<std::uint32_t>(l - BASE[i]) << n, n + EXTRA[i] + 5};
    }
    return t;
}();

// Bits written lowest first into room made beforehand.
struct scrittura_bit {
    unsigned char* p;
    std::uint64_t accumulo = 0;
    int quanti = 0;
    void metti(codice_deflate c) {
        accumulo |= std::uint64_t{c.bit} << quanti;
        quanti += c.quanti;
        while (quanti >= 8) {
            *p++ = static_cast<unsigned char>(accumulo);
            accumulo >>= 8;
            quanti -= 8;
        }
    }
    void chiudi() {
        if (quanti > 0) *p++ = static_cast<unsigned char>(accumulo);
        quanti = 0;
    }
};

void aggiungi_32(std::string& out, std::uint32_t v) {
    for (int k = 24; k >= 0; k -= 8) out += static_cast<char>(v >> k & 0xFF);
}

void aggiungi_pezzo(std::string& out, const char (&tipo)[5], std::string_view dati) {
    aggiungi_32(out, static_cast<std::uint32_t>(dati.size()));
    const std::size_t inizio = out.size();
    out.append(tipo, 4);
    out.append(dati);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : std::string_view(out).substr(inizio)) crc = TAVOLA_CRC[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ crc >> 8;
    aggiungi_32(out, crc ^ 0xFFFFFFFFu);
}

// The zlib stream of the filtered rows `righe`.
std::string comprimi(std::span<const unsigned char> righe) {
    std::string z(2 + (righe.size() * 9 + 7) / 8 + 8 + 4, '\0');
    z[0] = 0x78;  // deflate, a window of 32 KiB
    z[1] = 0x01;  // no dictionary, the header a multiple of 31
    scrittura_bit b{reinterpret_cast<unsigned char*>(z.data()) + 2};
    b.metti({0b011, 3});  // the last block, of fixed codes
    const std::size_t n = righe.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char v = righe[i++];
        b.metti(LETTERALI[v]);
        // The run's end, eight bytes at a time where it goes on.
        std::size_t corsa = 0;
        const std::uint64_t otto = v * 0x0101010101010101u;
        for (std::uint64_t blocco; i + corsa + 8 <= n; corsa += 8) {
            std::memcpy(&blocco, righe.data() + i + corsa, 8);
            if (blocco != otto) break;
        }
        while (i + corsa < n && righe[i + corsa] == v) ++corsa;
        i += corsa;
        for (; corsa >= 3; corsa -= std::min<std::size_t>(corsa, 258)) b.metti(PARTITE[std::min<std::size_t>(corsa, 258)]);
        for (; corsa > 0; --corsa) b.metti(LETTERALI[v]);
    }
    b.metti({0, 7});  // the end of the block
    b.chiudi();
    z.resize(static_cast<std::size_t>(reinterpret_cast<char*>(b.p) - z.data()));
    // Adler-32, its sums reduced before they can overflow.
    std::uint32_t s1 = 1, s2 = 0;
    for (std::size_t i = 0; i < n;) {
        for (const std::size_t fine = std::min(n, i + 5552); i < fine; ++i) {
            s1 += righe[i];
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    aggiungi_32(z, s2 << 16 | s1);
    return z;
}

}  // namespace

std::string png_tulipano_cairo(const tulipano& t, int larghezza, int altezza) {
    if (larghezza <= 0 || altezza <= 0) return {};
    cairo_surface_t* superficie = cairo_image_surface_create(CAIRO_FORMAT_RGB24, larghezza, altezza);
    cairo_t* cr = cairo_create(superficie);
    disegna_tulipano_cairo(cr, t, 0, 0, larghezza, altezza);
    cairo_destroy(cr);
    cairo_surface_flush(superficie);
    const unsigned char* pixel = cairo_image_surface_get_data(superficie);
    if (!pixel) {
        cairo_surface_destroy(superficie);
        return {};
    }
    // The drawing is all greys: of each pixel its green, one byte, each row after its filter's.
    const auto w = static_cast<std::size_t>(larghezza), h = static_cast<std::size_t>(altezza);
    const auto passo = static_cast<std::size_t>(cairo_image_surface_get_stride(superficie));
    std::vector<unsigned char> righe((w + 1) * h);
    for (std::size_t r = 0; r < h; ++r) {
        unsigned char* riga = righe.data() + r * (w + 1);
        riga[0] = 2;
        const auto* questa = reinterpret_cast<const std::uint32_t*>(pixel + r * passo);
        const auto* sopra = r > 0 ? reinterpret_cast<const std::uint32_t*>(pixel + (r - 1) * passo) : nullptr;
        for (std::size_t c = 0; c < w; ++c)
            riga[c + 1] = static_cast<unsigned char>((questa[c] >> 8) - (sopra ? sopra[c] >> 8 : 0));
    }
    cairo_surface_destroy(superficie);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string testa;
    aggiungi_32(testa, static_cast<std::uint32_t>(w));
    aggiungi_32(testa, static_cast<std::uint32_t>(h));
    testa.append("\x08\x00\x00\x00\x00", 5);  // 8 bits of grey, deflate, the five filters, not interlaced
    aggiungi_pezzo(png, "IHDR", testa);
    aggiungi_pezzo(png, "IDAT", comprimi(righe));
    aggiungi_pezzo(png, "IEND", {});
    return png;
}

}  // namespace gpxnotes
