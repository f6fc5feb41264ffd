#include "output/tulipano.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "misure/distanza.h"

namespace gpxnotes {

namespace {

constexpr double METRI_PER_GRADO = RAGGIO_TERRA_M * std::numbers::pi / 180.0;

// A way shorter than this is none, and so is a grey road: nothing to see at the drawing's scale.
constexpr double LUNGHEZZA_MINIMA_M = 0.5;
// The simplification drops the points that lie within this distance of the line kept.
constexpr double SEMPLIFICAZIONE_M = 1.0;

// The grid the track is indexed on: square cells of CELLA_GRADI of latitude and of longitude,
// COLONNE of them around a parallel (100 m at the equator, fewer metres of longitude towards
// the poles, where a search takes more columns).
constexpr std::int64_t COLONNE = 400000;
constexpr double CELLA_GRADI = 360.0 / COLONNE;
constexpr std::int64_t RIGHE = COLONNE / 2 + 1;

// Bounds for tracks made to cost much, such as a million points heaped on one place: the
// points walked each way from a note's point (a GPS standing for an hour at a junction is
// 3,600), and the segments looked at for its other passes, the earliest along the track
// first (ten passes of a road recorded ten times a second are some 8,000 within reach).
constexpr std::size_t PASSI_MASSIMI = 4096;
constexpr std::size_t SEGMENTI_MASSIMI = std::size_t{1} << 14;
// The most points of the other passes a tulip draws, a dozen times what real tracks give.
constexpr std::size_t PUNTI_ALTRE_MASSIMI = 1024;
// The cells that long segments may add to the index beyond one for each point: 1.5 MiB, a
// segment of 3,000 km across the grid.
constexpr std::size_t RISERVA_CELLE = std::size_t{1} << 16;

double gira_lon(double d) { return d > 180.0 ? d - 360.0 : d < -180.0 ? d + 360.0 : d; }

constexpr double CELLE_PER_GRADO = COLONNE / 360.0;

std::int64_t riga_di(double lat) { return static_cast<std::int64_t>(std::floor((lat + 90.0) * CELLE_PER_GRADO)); }

// For a longitude from -360 to 360.
std::int64_t colonna_di(double lon) {
    const auto c = static_cast<std::int64_t>(std::floor((lon + 180.0) * CELLE_PER_GRADO));
    return c >= COLONNE ? c - COLONNE : c < 0 ? c + COLONNE : c;
}

// For a latitude from -90 to 90 and a longitude from -360 to 360.
std::int64_t cella_di(double lat, double lon) {
    return std::clamp<std::int64_t>(riga_di(lat), 0, RIGHE - 1) * COLONNE + colonna_di(lon);
}

// The local plane of a tulip, in metres from its note's point.
struct piano {
    double lat0, lon0, kx;
    piano(double lat, double lon) : lat0(lat), lon0(lon), kx(std::cos(lat * std::numbers::pi / 180.0) * METRI_PER_GRADO) {}
    punto_tulipano di(double lat, double lon) const { return {gira_lon(lon - lon0) * kx, (lat - lat0) * METRI_PER_GRADO}; }
};

double norma(punto_tulipano p) { return std::sqrt(p.x * p.x + p.y * p.y); }
double tra(punto_tulipano a, punto_tulipano b) { return norma({b.x - a.x, b.y - a.y}); }

double lunghezza(const linea_tulipano& l) {
    double s = 0.0;
    for (std::size_t i = 1; i < l.size(); ++i) s += tra(l[i - 1], l[i]);
    return s;
}

// The squared distance from the origin to the segment from a to b.
double quadrato_dall_origine(punto_tulipano a, punto_tulipano b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
    const double t = dd > 0.0 ? std::clamp(-(a.x * dx + a.y * dy) / dd, 0.0, 1.0) : 0.0;
    const double x = a.x + t * dx, y = a.y + t * dy;
    return x * x + y * y;
}

// The point `lungo` metres along `l`, or its last point when it is shorter.
punto_tulipano punto_lungo(const linea_tulipano& l, double lungo) {
    for (std::size_t i = 1; i < l.size(); ++i) {
        const double tratto = tra(l[i - 1], l[i]);
        if (tratto >= lungo && tratto > 0.0) {
            const double f = lungo / tratto;
            return {l[i - 1].x + (l[i].x - l[i - 1].x) * f, l[i - 1].y + (l[i].y - l[i - 1].y) * f};
        }
        lungo -= tratto;
    }
    return l.back();
}

// Cuts a line that starts inside the circle of `raggio` around the origin where it first
// reaches the circle.
void taglia_al_cerchio(linea_tulipano& l, double raggio) {
    for (std::size_t i = 1; i < l.size(); ++i) {
        if (norma(l[i]) < raggio) continue;
        const punto_tulipano a = l[i - 1], d{l[i].x - a.x, l[i].y - a.y};
        const double dd = d.x * d.x + d.y * d.y, ad = a.x * d.x + a.y * d.y;
        const double c = a.x * a.x + a.y * a.y - raggio * raggio;  // below 0: a is inside
        const double t = std::clamp((-ad + std::sqrt(std::max(0.0, ad * ad - dd * c))) / dd, 0.0, 1.0);
        l[i] = {a.x + t * d.x, a.y + t * d.y};
        l.resize(i + 1);
        return;
    }
}

// Douglas–Peucker: keeps the ends, and of the points between two kept ones the farthest from
// the line through them when it lies more than `soglia` from it, and so on; after a first
// pass that drops each point within `soglia` of the last one kept (but the last), so that the
// points heaped in a GPS pause cost one step.
void semplifica(linea_tulipano& l, double soglia) {
    if (l.size() <= 2) return;
    std::size_t tenuti = 1;
    for (std::size_t i = 1; i + 1 < l.size(); ++i)
        if (tra(l[tenuti - 1], l[i]) > soglia) l[tenuti++] = l[i];
    l[tenuti++] = l.back();
    l.resize(tenuti);
    if (l.size() <= 2) return;
    std::vector<bool> tenuto(l.size(), false);
    tenuto.front() = tenuto.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> da_fare = {{0, l.size() - 1}};
    while (!da_fare.empty()) {
        const auto [a, b] = da_fare.back();
        da_fare.pop_back();
        const punto_tulipano pa = l[a], pb = l[b];
        const double dx = pb.x - pa.x, dy = pb.y - pa.y, dd = dx * dx + dy * dy;
        double lontano = 0.0;
        std::size_t dove = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const punto_tulipano q{l[i].x - pa.x, l[i].y - pa.y};
            double d2;
            if (dd > 0.0) {
                const double t = std::clamp((q.x * dx + q.y * dy) / dd, 0.0, 1.0);
                const double ex = q.x - t * dx, ey = q.y - t * dy;
                d2 = ex * ex + ey * ey;
            } else {
                d2 = q.x * q.x + q.y * q.y;
            }
            if (d2 > lontano) {
                lontano = d2;
                dove = i;
            }
        }
        if (lontano > soglia * soglia) {
            tenuto[dove] = true;
            da_fare.push_back({a, dove});
            da_fare.push_back({dove, b});
        }
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (tenuto[i]) l[n++] = l[i];
    l.resize(n);
}

void ruota(linea_tulipano& l, double c, double s) {
    for (punto_tulipano& q : l) q = {q.x * c - q.y * s, q.x * s + q.y * c};
}

}  // namespace

// The segments from point da to point a of the usable points (da < a) that touch a cell of
// the grid.
struct tratto_cella {
    std::int64_t cella;
    std::size_t da, a;
};

struct tulipani::indice {
    posizioni_track pos;
    std::vector<std::size_t> punti;   // the document's usable points, in order, as indices into its track
    std::vector<tratto_cella> celle;  // sorted by cell, then by da

    double lat(std::size_t r) const { return pos.lat[punti[r]]; }
    double lon(std::size_t r) const { return pos.lon[punti[r]]; }

    // The track walked from usable point `da` one way (`avanti` or back): its points on the
    // plane up to `lungo` metres along, the last one placed at that length, starting with the
    // origin; and the last point reached within TULIPANO_STESSO_PASSAGGIO_M.
    struct cammino {
        linea_tulipano linea;
        std::size_t limite;
    };
    cammino cammina(const piano& pl, std::size_t da, bool avanti, double lungo) const {
        cammino c{{punto_tulipano{}}, da};
        punto_tulipano prima{};
        double fatto = 0.0;
        bool finita = false;
        for (std::size_t q = da, passi = 0; passi < PASSI_MASSIMI; ++passi) {
            if (avanti ? q + 1 >= punti.size() : q == 0) break;
            q = avanti ? q + 1 : q - 1;
            const punto_tulipano p = pl.di(lat(q), lon(q));
            const double tratto = tra(prima, p);
            if (!finita && fatto + tratto >= lungo) {
                const double f = tratto > 0.0 ? (lungo - fatto) / tratto : 0.0;
                c.linea.push_back({prima.x + (p.x - prima.x) * f, prima.y + (p.y - prima.y) * f});
                finita = true;
            } else if (!finita) {
                c.linea.push_back(p);
            }
            fatto += tratto;
            if (fatto > TULIPANO_STESSO_PASSAGGIO_M) break;
            c.limite = q;
            prima = p;
        }
        return c;
    }

    // The segments (by their first point) that come within TULIPANO_ALTRE_M of the origin,
    // those of the note's own pass (from point escluso_da to escluso_a) left out, in order.
    std::vector<std::size_t> vicini(const piano& pl, std::size_t escluso_da, std::size_t escluso_a) const {
        const double r_lat = TULIPANO_ALTRE_M / METRI_PER_GRADO;
        // The cells the circle may reach, and one more on every side: a long segment is
        // indexed by the cells of points along it half a cell apart, one of which lies in
        // that ring or within when the segment passes within reach.
        const std::int64_t riga_da = std::max<std::int64_t>(0, riga_di(pl.lat0 - r_lat) - 1);
        const std::int64_t riga_a = std::min<std::int64_t>(RIGHE - 1, riga_di(pl.lat0 + r_lat) + 1);
        const double coseno = std::cos(std::min(90.0, std::abs(pl.lat0) + r_lat) * std::numbers::pi / 180.0);
        const double r_lon = coseno > 0.0 ? TULIPANO_ALTRE_M / (METRI_PER_GRADO * coseno) : 360.0;
        std::pair<std::int64_t, std::int64_t> colonne[2] = {{0, COLONNE - 1}, {1, 0}};
        if (r_lon + 2 * CELLA_GRADI < 180.0) {
            const std::int64_t da = static_cast<std::int64_t>(std::floor((pl.lon0 + 180.0 - r_lon) * CELLE_PER_GRADO)) - 1;
            const std::int64_t a = static_cast<std::int64_t>(std::floor((pl.lon0 + 180.0 + r_lon) * CELLE_PER_GRADO)) + 1;
            // Across the antimeridian, in two pieces.
            if (da < 0) {
                colonne[0] = {0, a};
                colonne[1] = {da + COLONNE, COLONNE - 1};
            } else if (a >= COLONNE) {
                colonne[0] = {da, COLONNE - 1};
                colonne[1] = {0, a - COLONNE};
            } else {
                colonne[0] = {da, a};
            }
        }
        std::vector<const tratto_cella*> tratti;
        for (std::int64_t riga = riga_da; riga <= riga_a; ++riga) {
            for (const auto& [c0, c1] : colonne) {
                if (c0 > c1) continue;
                const std::int64_t prima = riga * COLONNE + c0, ultima = riga * COLONNE + c1;
                for (auto e = std::ranges::lower_bound(celle, prima, {}, &tratto_cella::cella);
                     e != celle.end() && e->cella <= ultima; ++e)
                    tratti.push_back(&*e);
            }
        }
        std::ranges::sort(tratti, {}, &tratto_cella::da);
        const double r2 = TULIPANO_ALTRE_M * TULIPANO_ALTRE_M;
        std::vector<std::size_t> trovati;
        std::size_t guardati = 0;
        for (const tratto_cella* e : tratti) {
            for (std::size_t s = e->da; s < e->a; ++s) {
                if (s >= escluso_da && s + 1 <= escluso_a) {
                    s = escluso_a - 1;  // on to the segment that leaves the own pass
                    continue;
                }
                if (++guardati > SEGMENTI_MASSIMI) return ordinati(std::move(trovati));
                if (quadrato_dall_origine(pl.di(lat(s), lon(s)), pl.di(lat(s + 1), lon(s + 1))) <= r2)
                    trovati.push_back(s);
            }
        }
        return ordinati(std::move(trovati));
    }

    static std::vector<std::size_t> ordinati(std::vector<std::size_t> trovati) {
        std::ranges::sort(trovati);
        trovati.erase(std::unique(trovati.begin(), trovati.end()), trovati.end());
        return trovati;
    }
};

tulipani::tulipani(const documento& doc) : doc_(doc), indice_(std::make_unique<indice>()) {
    indice& x = *indice_;
    x.pos = posizioni_di(*doc.track);
    const std::size_t da = doc.scelti ? doc.primo : 0;
    const std::size_t fino = doc.scelti ? std::min(doc.primo + doc.scelti->size(), x.pos.lat.size()) : x.pos.lat.size();
    x.punti.reserve(doc.scelti ? static_cast<std::size_t>(std::count(doc.scelti->begin(), doc.scelti->end(), true)) : fino);
    for (std::size_t i = da; i < fino; ++i)
        if ((!doc.scelti || (*doc.scelti)[i - da]) && coordinate_valide(x.pos.lat[i], x.pos.lon[i])) x.punti.push_back(i);

    // Each segment in the cells of its ends, and a long one in the cells of points along it
    // while the room for them lasts, as many as the points and RISERVA_CELLE more (then a
    // segment is found near its ends only). A run of segments in one cell is one entry.
    std::size_t riserva = x.punti.size() + RISERVA_CELLE;
    std::vector<std::int64_t> celle_segmento;
    std::size_t ultimo = std::numeric_limits<std::size_t>::max();  // the entry of the last point's cell
    for (std::size_t r = 0; r + 1 < x.punti.size(); ++r) {
        const double la = x.lat(r), loa = x.lon(r), lb = x.lat(r + 1), lob = x.lon(r + 1);
        const double dlon = gira_lon(lob - loa);
        celle_segmento.clear();
        const double passi = std::ceil(std::max(std::abs(lb - la), std::abs(dlon)) * (2 * CELLE_PER_GRADO));
        if (passi >= 2.0 && passi - 1.0 <= static_cast<double>(riserva)) {
            const auto n = static_cast<std::size_t>(passi);
            riserva -= n - 1;
            for (std::size_t j = 1; j < n; ++j) {
                const double t = static_cast<double>(j) / static_cast<double>(n);
                celle_segmento.push_back(cella_di(la + (lb - la) * t, loa + dlon * t));
            }
        }
        celle_segmento.push_back(cella_di(lb, lob));
        if (ultimo < x.celle.size()) {
            x.celle[ultimo].a = r + 1;
        } else {
            ultimo = x.celle.size();
            x.celle.push_back({cella_di(la, loa), r, r + 1});
        }
        for (const std::int64_t c : celle_segmento) {
            if (c == x.celle[ultimo].cella && x.celle[ultimo].a == r + 1) continue;
            ultimo = x.celle.size();
            x.celle.push_back({c, r, r + 1});
        }
    }
    std::ranges::sort(x.celle, [](const tratto_cella& a, const tratto_cella& b) {
        return a.cella != b.cella ? a.cella < b.cella : a.da < b.da;
    });
}

tulipani::~tulipani() = default;

tulipano tulipani::di(std::size_t k) const {
    tulipano t;
    t.partenza = k == 0;
    t.arrivo = k + 1 == doc_.notes.size();
    const indice& x = *indice_;
    const std::optional<std::size_t> p = punto_della_nota(doc_, k);
    if (!p) return t;
    const auto trovato = std::ranges::lower_bound(x.punti, *p);
    if (trovato == x.punti.end() || *trovato != *p) return t;
    const auto rp = static_cast<std::size_t>(trovato - x.punti.begin());
    const piano pl(x.lat(rp), x.lon(rp));

    indice::cammino prima = x.cammina(pl, rp, false, TULIPANO_PRIMA_M);
    indice::cammino dopo = x.cammina(pl, rp, true, TULIPANO_DOPO_M);
    if (lunghezza(prima.linea) < LUNGHEZZA_MINIMA_M) prima.linea.clear();
    if (lunghezza(dopo.linea) < LUNGHEZZA_MINIMA_M) dopo.linea.clear();

    // Turned so that the way in arrives going up, or else the way out leaves going up.
    double angolo = 0.0;
    if (!prima.linea.empty()) {
        const punto_tulipano q = punto_lungo(prima.linea, TULIPANO_DIREZIONE_M);
        angolo = std::numbers::pi / 2 - std::atan2(-q.y, -q.x);
    } else if (!dopo.linea.empty()) {
        const punto_tulipano q = punto_lungo(dopo.linea, TULIPANO_DIREZIONE_M);
        angolo = std::numbers::pi / 2 - std::atan2(q.y, q.x);
    }
    const double c = std::cos(angolo), s = std::sin(angolo);

    for (auto [linea, via] : {std::pair{&prima.linea, &t.entrata}, std::pair{&dopo.linea, &t.uscita}}) {
        if (linea->empty()) continue;
        taglia_al_cerchio(*linea, TULIPANO_RAGGIO_M);
        semplifica(*linea, SEMPLIFICAZIONE_M);
        ruota(*linea, c, s);
        *via = std::move(*linea);
    }
    std::ranges::reverse(t.entrata);

    // The other passes: runs of consecutive segments near the point. The segments that
    // reach into the own pass, or leave it, belong to it: a straight segment cannot come back.
    const std::vector<std::size_t> vicini =
        x.vicini(pl, prima.limite > 0 ? prima.limite - 1 : 0, dopo.limite + 1);
    std::vector<linea_tulipano> altre;
    std::size_t punti = 0;
    for (std::size_t i = 0; i < vicini.size();) {
        std::size_t j = i + 1;
        while (j < vicini.size() && vicini[j] == vicini[j - 1] + 1) ++j;
        linea_tulipano l;
        for (std::size_t q = vicini[i]; q <= vicini[j - 1] + 1; ++q) l.push_back(pl.di(x.lat(q), x.lon(q)));
        i = j;
        if (lunghezza(l) < LUNGHEZZA_MINIMA_M) continue;
        semplifica(l, SEMPLIFICAZIONE_M);
        punti += l.size();
        altre.push_back(std::move(l));
    }
    // A heap of points within reach would be a tangle that no one reads and that takes cairo
    // minutes to fill: simplified more and more coarsely, and at worst only the first passes.
    for (double soglia = 2 * SEMPLIFICAZIONE_M; punti > PUNTI_ALTRE_MASSIMI && soglia <= TULIPANO_ALTRE_M; soglia *= 2) {
        punti = 0;
        for (linea_tulipano& l : altre) {
            semplifica(l, soglia);
            punti += l.size();
        }
    }
    punti = 0;
    for (linea_tulipano& l : altre) {
        if ((punti += l.size()) > PUNTI_ALTRE_MASSIMI) break;
        ruota(l, c, s);
        t.altre.push_back(std::move(l));
    }
    return t;
}

}  // namespace gpxnotes
