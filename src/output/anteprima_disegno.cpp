#include "output/anteprima_disegno.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>
#include <unordered_map>

#include "base/numeri.h"
#include "misure/distanza.h"
#include "base/testo.h"

namespace gpxnotes {

namespace {

constexpr double BORDO_PX = 36.0;            // around the frame's content: room for labels and arrows
constexpr double MARGINE_PX = 16.0;          // from the picture's edge to the title, legend and scale
constexpr double ALTEZZA_TESTATA_PX = 44.0;
constexpr double LARGHEZZA_MINIMA_PX = 760.0;
constexpr double ALTEZZA_MINIMA_MAPPA_PX = 360.0;
constexpr double RIGA_LEGENDA_PX = 22.0;
constexpr double SCALA_MASSIMA_PX = 200.0;
constexpr double SPAZIO_SCALA_PX = 270.0;    // kept free for the scale on the legend's first row
constexpr double AMPIEZZA_MINIMA_GRADI = 0.001;  // the frame of a single place: about 110 m
constexpr double VICINO_MINIMO_GRADI = 0.0025;   // a waypoint this near the track's box (about 280 m)...
constexpr double QUOTA_VICINO = 0.25;            // ...or a quarter of its size is inside the frame
constexpr double PASSO_PX = 0.75;                // the thinning keeps points this far apart
constexpr std::size_t PUNTI_MASSIMI = 30000;     // for each of the two tracks drawn
constexpr std::size_t CARATTERI_ETICHETTA = 28;
constexpr double METRI_PER_GRADO = RAGGIO_TERRA_M * std::numbers::pi / 180.0;

bool disegnabile(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 360.0;
}

// A box in degrees: x is the longitude times the cosine of the middle latitude, y the latitude.
struct estensione {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

    bool vuota() const { return x0 > x1; }
    void includi(double x, double y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    bool contiene(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// From degrees to pixels.
struct proiezione {
    double k_lon = 1.0;
    double scala = 1.0;  // pixels per degree
    double x_ovest = 0.0, y_nord = 0.0;  // the frame's west and north edges
    double px_ovest = 0.0, py_nord = 0.0;  // where they are drawn

    punto_px px(double lat, double lon) const {
        return {px_ovest + (lon * k_lon - x_ovest) * scala, py_nord + (y_nord - lat) * scala};
    }
};

// The frame: the track's box in degrees and, within a margin of it, the waypoints; without a
// track, all the waypoints. Sets the projection's cosine.
estensione prepara_cornice(const anteprima& a, proiezione& pr) {
    double lat0 = INFINITY, lat1 = -INFINITY, lon0 = INFINITY, lon1 = -INFINITY;
    const auto includi = [&](double lat, double lon) {
        if (!disegnabile(lat, lon)) return;
        lat0 = std::min(lat0, lat);
        lat1 = std::max(lat1, lat);
        lon0 = std::min(lon0, lon);
        lon1 = std::max(lon1, lon);
    };
    for (std::size_t i = 0; i < a.track.lat.size(); ++i) includi(a.track.lat[i], a.track.lon[i]);
    const bool con_traccia = lat0 <= lat1;
    if (!con_traccia)
        for (std::size_t i = 0; i < a.notes.size(); ++i) includi((*a.waypoints)[i].lat, (*a.waypoints)[i].lon);
    estensione e;
    if (lat0 > lat1) return e;  // nothing to draw
    pr.k_lon = std::max(std::cos((lat0 + (lat1 - lat0) / 2.0) * (std::numbers::pi / 180.0)), 0.01);
    e.includi(lon0 * pr.k_lon, lat0);
    e.includi(lon1 * pr.k_lon, lat1);
    if (!con_traccia) return e;
    const double vicino = std::max(QUOTA_VICINO * std::max(e.x1 - e.x0, e.y1 - e.y0), VICINO_MINIMO_GRADI);
    const estensione dentro{e.x0 - vicino, e.y0 - vicino, e.x1 + vicino, e.y1 + vicino};
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        const vista_waypoint w = (*a.waypoints)[i];
        if (disegnabile(w.lat, w.lon) && dentro.contiene(w.lon * pr.k_lon, w.lat)) e.includi(w.lon * pr.k_lon, w.lat);
    }
    return e;
}

// The scale and the place of the frame in the picture; the map's box and the picture's width.
void prepara_mappa(const estensione& e, proiezione& pr, disegno& d) {
    const double ampiezza_x = e.vuota() ? 0.0 : e.x1 - e.x0;
    const double ampiezza_y = e.vuota() ? 0.0 : e.y1 - e.y0;
    pr.scala = LATO_MAPPA_PX / std::max({ampiezza_x, ampiezza_y, AMPIEZZA_MINIMA_GRADI});
    const double largo = ampiezza_x * pr.scala, alto = ampiezza_y * pr.scala;
    d.larghezza = std::max(largo + 2.0 * BORDO_PX, LARGHEZZA_MINIMA_PX);
    const double altezza_mappa = std::max(alto + 2.0 * BORDO_PX, ALTEZZA_MINIMA_MAPPA_PX);
    d.mappa = {0.0, ALTEZZA_TESTATA_PX, d.larghezza, ALTEZZA_TESTATA_PX + altezza_mappa};
    pr.x_ovest = e.vuota() ? 0.0 : e.x0;
    pr.y_nord = e.vuota() ? 0.0 : e.y1;
    pr.px_ovest = (d.larghezza - largo) / 2.0;
    pr.py_nord = d.mappa.y0 + (altezza_mappa - alto) / 2.0;
}

// Builds the lines of a track drawn through points given in order, leaving out those nearer
// than `passo` pixels to the last one kept. A line's last point is always kept; a line of one
// point has it twice, so that it shows as a dot.
class tracciatore {
public:
    tracciatore(const proiezione& pr, posizioni_track t, double passo, std::vector<std::vector<punto_px>>& linee)
        : pr_(pr), t_(t), passo2_(passo * passo), linee_(linee) {}

    void aggiungi(std::size_t i) {
        if (!disegnabile(t_.lat[i], t_.lon[i])) return;
        const punto_px p = pr_.px(t_.lat[i], t_.lon[i]);
        if (!aperta_) {
            linee_.push_back({p});
            aperta_ = true;
            sospeso_ = false;
            ++punti_;
            return;
        }
        const punto_px& u = linee_.back().back();
        const double dx = p.x - u.x, dy = p.y - u.y;
        if (dx * dx + dy * dy < passo2_) {
            ultimo_ = p;
            sospeso_ = true;
            return;
        }
        linee_.back().push_back(p);
        sospeso_ = false;
        ++punti_;
    }

    void chiudi() {
        if (!aperta_) return;
        if (sospeso_ || linee_.back().size() == 1) {
            linee_.back().push_back(sospeso_ ? ultimo_ : linee_.back().back());
            ++punti_;
        }
        aperta_ = false;
    }

    std::size_t punti() const { return punti_; }

private:
    const proiezione& pr_;
    posizioni_track t_;
    double passo2_;
    std::vector<std::vector<punto_px>>& linee_;
    bool aperta_ = false;
    bool sospeso_ = false;
    punto_px ultimo_;
    std::size_t punti_ = 0;
};

// The segments' starts as the reader gave them, kept only while they increase and lie on the
// track; the first segment starts at 0 in any case.
std::vector<std::size_t> inizi_validi(const anteprima& a) {
    std::vector<std::size_t> inizi;
    if (a.track.lat.empty()) return inizi;
    inizi.push_back(0);
    for (std::size_t s : a.inizi_segmenti)
        if (s > inizi.back() && s < a.track.lat.size()) inizi.push_back(s);
    return inizi;
}

// The full track, one line a segment, with the points at least `passo` pixels apart.
std::size_t traccia_completa(const anteprima& a, const proiezione& pr, const std::vector<std::size_t>& inizi,
                             double passo, std::vector<std::vector<punto_px>>& linee) {
    linee.clear();
    tracciatore t(pr, a.track, passo, linee);
    std::size_t prossimo = 1;
    for (std::size_t i = 0; i < a.track.lat.size(); ++i) {
        if (prossimo < inizi.size() && inizi[prossimo] == i) {
            t.chiudi();
            ++prossimo;
        }
        t.aggiungi(i);
    }
    t.chiudi();
    return t.punti();
}

// The reduced track: its points, a new line wherever a segment begins between two of them.
std::size_t traccia_ridotta(const anteprima& a, const proiezione& pr, const std::vector<std::size_t>& inizi,
                            double passo, std::vector<std::vector<punto_px>>& linee) {
    linee.clear();
    if (!a.ridotta) return 0;
    tracciatore t(pr, a.track, passo, linee);
    std::size_t prossimo = 1;
    const std::size_t n = std::min(a.ridotta->size(), a.track.lat.size() - std::min(a.inizio_ridotta, a.track.lat.size()));
    for (std::size_t k = 0; k < n; ++k) {
        if (!(*a.ridotta)[k]) continue;
        const std::size_t p = a.inizio_ridotta + k;
        bool nuovo = false;
        for (; prossimo < inizi.size() && inizi[prossimo] <= p; ++prossimo) nuovo = true;
        if (nuovo) t.chiudi();
        t.aggiungi(p);
    }
    t.chiudi();
    return t.punti();
}

// Both tracks, thinned to about a pixel; when a track would still hold too many points, the
// step doubles until it does not (a track that winds to and fro over the whole picture).
void disegna_tracce(const anteprima& a, const proiezione& pr, disegno& d) {
    const std::vector<std::size_t> inizi = inizi_validi(a);
    for (double passo = PASSO_PX; traccia_completa(a, pr, inizi, passo, d.traccia) > PUNTI_MASSIMI;) passo *= 2.0;
    for (double passo = PASSO_PX; traccia_ridotta(a, pr, inizi, passo, d.ridotta) > PUNTI_MASSIMI;) passo *= 2.0;
    if (!d.traccia.empty()) {
        d.inizio = d.traccia.front().front();
        d.fine = d.traccia.back().back();
    }
}

// Note i's number and its waypoint's name, as a label and a tooltip begin; a name that is
// the number itself ("6328") once.
std::string numero_e_nome(const anteprima& a, std::size_t i) {
    const vista_waypoint w = (*a.waypoints)[i];
    std::string testo = numero_nota(w, i);
    if (!w.name.empty() && w.name != testo) (testo += " ") += w.name;
    return testo;
}

// The same as a tooltip's line: as long as a message would quote it.
std::string riga_numero_e_nome(const anteprima& a, std::size_t i) {
    return accorcia_testo(numero_e_nome(a, i), LUNGHEZZA_CITAZIONE);
}

std::string tooltip(const anteprima& a, std::size_t i) {
    const nota n = a.notes[i];
    std::string testo = riga_numero_e_nome(a, i);
    if (std::isfinite(n.km_prog)) testo += "\nkm " + testo_fisso(n.km_prog, 3);
    if (i < a.distanze_m.size() && std::isfinite(a.distanze_m[i]))
        testo += "\n" + testo_distanza(a.distanze_m[i]) + " " + a.testi.dalla_traccia;
    return testo;
}

// The tie of a waypoint outside the frame: from the track point towards the waypoint, to the
// box `limite` (the frame's content and most of the border around it), ending in an arrow.
legame_px freccia(std::size_t i, punto_px da, punto_px verso, const riquadro& limite) {
    const double dx = verso.x - da.x, dy = verso.y - da.y;
    double t = 1.0;
    if (dx > 0.0) t = std::min(t, (limite.x1 - da.x) / dx);
    if (dx < 0.0) t = std::min(t, (limite.x0 - da.x) / dx);
    if (dy > 0.0) t = std::min(t, (limite.y1 - da.y) / dy);
    if (dy < 0.0) t = std::min(t, (limite.y0 - da.y) / dy);
    t = std::max(t, 0.0);
    legame_px l{.nota = i, .suggerimento = i, .da = da, .a = {da.x + t * dx, da.y + t * dy}, .lontano = false,
                .fuori = true, .punta_1 = {}, .punta_2 = {}};
    const double lunghezza = std::hypot(dx, dy);
    const double ux = dx / lunghezza, uy = dy / lunghezza;
    l.punta_1 = {l.a.x - 9.0 * ux - 4.5 * uy, l.a.y - 9.0 * uy + 4.5 * ux};
    l.punta_2 = {l.a.x - 9.0 * ux + 4.5 * uy, l.a.y - 9.0 * uy - 4.5 * ux};
    return l;
}

// Where note i is drawn: its point (its track point, or without one the waypoint itself),
// and its tie when the waypoint is drawable too. Nothing when the note is not drawn.
struct posto_nota {
    bool disegnata = false;
    punto_px p;
    std::optional<legame_px> legame;
};

// The places of the notes in the picture's projection and frame, each found when asked for.
class posti_note {
public:
    posti_note(const anteprima& a, const proiezione& pr, const estensione& e) : a_(a), pr_(pr), e_(e) {
        const riquadro contenuto = {pr.px_ovest, pr.py_nord,
                                    pr.px_ovest + (e.vuota() ? 0.0 : (e.x1 - e.x0) * pr.scala),
                                    pr.py_nord + (e.vuota() ? 0.0 : (e.y1 - e.y0) * pr.scala)};
        limite_ = allarga(contenuto, BORDO_PX - 8.0);
    }

    posto_nota operator()(std::size_t i) const {
        const nota n = a_.notes[i];
        const vista_waypoint wp = (*a_.waypoints)[i];
        posto_nota q;
        const bool sulla_traccia =
            n.idx < a_.track.lat.size() && disegnabile(a_.track.lat[n.idx], a_.track.lon[n.idx]);
        const bool waypoint = disegnabile(wp.lat, wp.lon);
        if (!sulla_traccia && !(waypoint && a_.track.lat.empty())) return q;
        q.disegnata = true;
        q.p = sulla_traccia ? pr_.px(a_.track.lat[n.idx], a_.track.lon[n.idx]) : pr_.px(wp.lat, wp.lon);
        if (!sulla_traccia || !waypoint) return q;
        const punto_px w = pr_.px(wp.lat, wp.lon);
        const bool fuori = !e_.contiene(wp.lon * pr_.k_lon, wp.lat) && std::hypot(w.x - q.p.x, w.y - q.p.y) > 0.0;
        q.legame = fuori ? freccia(i, q.p, w, limite_)
                         : legame_px{.nota = i, .suggerimento = i, .da = q.p, .a = w, .lontano = false,
                                     .fuori = false, .punta_1 = {}, .punta_2 = {}};
        q.legame->lontano = i < a_.lontani.size() && a_.lontani[i];
        return q;
    }

private:
    const anteprima& a_;
    const proiezione& pr_;
    const estensione& e_;
    riquadro limite_;
};

// Each note's point, its tie and its tooltip, one by one.
void disegna_note(const anteprima& a, const posti_note& posto, disegno& d) {
    d.suggerimenti.reserve(a.notes.size());
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        d.suggerimenti.push_back(tooltip(a, i));
        const posto_nota q = posto(i);
        if (!q.disegnata) continue;
        d.note.push_back({.nota = i, .suggerimento = i, .p = q.p});
        if (q.legame) d.legami.push_back(*q.legame);
    }
}

// Notes drawn as one mark, or ties as one line: the first of them, the next few, how many.
struct gruppo {
    std::size_t primo = 0;
    std::array<std::size_t, ALTRI_NEL_SUGGERIMENTO> altri{};
    std::size_t quanti = 0;
};

// The cell of side `passo` (2 pixels or more) that holds a point of the picture, as 30 bits.
std::uint64_t cella_di(punto_px p, double passo) {
    const auto lato = [&](double v) { return static_cast<std::uint64_t>(std::clamp(v, 0.0, 65535.0) / passo); };
    return lato(p.x) << 15 | lato(p.y);
}

// The notes grouped by the key that `chiave(i, passo)` gives each (nothing: not drawn) for
// cells of side `passo`: PASSO_GRUPPI_PX, doubled until at most GRUPPI_MASSIMI groups are
// made; the groups in the order of their first notes. At 65536 pixels a cell holds the whole
// picture, so it ends.
template <class Chiave>
std::vector<gruppo> raggruppa(std::size_t quante, const Chiave& chiave) {
    std::unordered_map<std::uint64_t, std::size_t> indici;
    std::vector<gruppo> gruppi;
    for (double passo = PASSO_GRUPPI_PX;; passo *= 2.0) {
        indici.clear();
        gruppi.clear();
        bool troppi = false;
        for (std::size_t i = 0; i < quante && !troppi; ++i) {
            const std::optional<std::uint64_t> k = chiave(i, passo);
            if (!k) continue;
            const auto [dove, nuovo] = indici.try_emplace(*k, gruppi.size());
            if (nuovo) {
                troppi = gruppi.size() == GRUPPI_MASSIMI;
                gruppi.push_back({.primo = i, .altri = {}, .quanti = 1});
                continue;
            }
            gruppo& g = gruppi[dove->second];
            if (g.quanti <= g.altri.size()) g.altri[g.quanti - 1] = i;
            ++g.quanti;
        }
        if (!troppi) return gruppi;
    }
}

// A group's tooltip: its first note's, the next notes' numbers and names, and how many more
// there are.
std::string suggerimento_di(const anteprima& a, const gruppo& g) {
    std::string testo = tooltip(a, g.primo);
    const std::size_t elencati = std::min(g.quanti - 1, g.altri.size());
    for (std::size_t k = 0; k < elencati; ++k) (testo += '\n') += riga_numero_e_nome(a, g.altri[k]);
    if (g.quanti > 1 + elencati) testo += "\n" + a.testi.altre_note + ": " + testo_intero(g.quanti - 1 - elencati);
    return testo;
}

// Many notes: the points in cells, one mark a cell, and the ties by the cells of their two
// ends, their colour and whether they end in an arrow, one line each; every mark and tie in
// the place and with the tooltip of its group's first note.
void disegna_gruppi(const anteprima& a, const posti_note& posto, disegno& d) {
    const std::vector<gruppo> note =
        raggruppa(a.notes.size(), [&](std::size_t i, double passo) -> std::optional<std::uint64_t> {
            const posto_nota q = posto(i);
            if (!q.disegnata) return std::nullopt;
            return cella_di(q.p, passo);
        });
    const std::vector<gruppo> legami =
        raggruppa(a.notes.size(), [&](std::size_t i, double passo) -> std::optional<std::uint64_t> {
            const posto_nota q = posto(i);
            if (!q.legame) return std::nullopt;
            return cella_di(q.p, passo) << 32 | cella_di(q.legame->a, passo) << 2 |
                   std::uint64_t{q.legame->lontano} << 1 | std::uint64_t{q.legame->fuori};
        });
    d.suggerimenti.reserve(note.size() + legami.size());
    for (const gruppo& g : note) {
        d.note.push_back({.nota = g.primo, .suggerimento = d.suggerimenti.size(), .p = posto(g.primo).p});
        d.suggerimenti.push_back(suggerimento_di(a, g));
    }
    for (const gruppo& g : legami) {
        legame_px l = *posto(g.primo).legame;
        l.suggerimento = d.suggerimenti.size();
        d.legami.push_back(l);
        d.suggerimenti.push_back(suggerimento_di(a, g));
    }
}

std::string testo_etichetta(const anteprima& a, std::size_t i) {
    return accorcia_testo(numero_e_nome(a, i), CARATTERI_ETICHETTA);
}

// The leader line of a label away from its point `p`: from the edge of the mark to the
// nearest point of the label's box. Nothing when the box reaches the mark.
std::optional<std::pair<punto_px, punto_px>> guida(punto_px p, const riquadro& box) {
    const punto_px q = {std::clamp(p.x, box.x0, box.x1), std::clamp(p.y, box.y0, box.y1)};
    const double lunghezza = std::hypot(q.x - p.x, q.y - p.y);
    if (lunghezza <= RAGGIO_NOTA_PX) return std::nullopt;
    const double k = RAGGIO_NOTA_PX / lunghezza;
    return std::pair{punto_px{p.x + (q.x - p.x) * k, p.y + (q.y - p.y) * k}, q};
}

// The labels: first the marks they must not cover (notes' points, start and end), then the
// distances at the arrows (few, and what a far waypoint is about), then each note's
// "num name" in the notes' order.
void colloca_etichette(const anteprima& a, disegno& d) {
    const riquadro area = allarga(d.mappa, -2.0);
    // Cells of half a note's mark: each mark fills at least one, and each label a few rows.
    occupazione presi(area, RAGGIO_NOTA_PX);
    for (const nota_px& n : d.note) presi.occupa(allarga({n.p.x, n.p.y, n.p.x, n.p.y}, RAGGIO_NOTA_PX));
    for (const std::optional<punto_px>& p : {d.inizio, d.fine})
        if (p) presi.occupa(allarga({p->x, p->y, p->x, p->y}, 10.0));
    // The full track, which a label should rather not hide.
    tratti_occupati tratti(area, 4.0);
    for (const std::vector<punto_px>& linea : d.traccia)
        for (std::size_t k = 1; k < linea.size(); ++k) tratti.segna(linea[k - 1], linea[k], 2.5);
    const auto colloca = [&](std::size_t i, bool distanza, std::string testo, punto_px p) {
        const double largo = larghezza_stimata(testo, CORPO_ETICHETTA_PX);
        if (std::optional<posto_etichetta> posto =
                colloca_etichetta(presi, tratti, area, p, RAGGIO_NOTA_PX, largo, CORPO_ETICHETTA_PX))
            d.etichette.push_back({i, distanza, std::move(testo), *posto, posto->staccata ? guida(p, posto->box)
                                                                                          : std::nullopt});
    };
    for (const legame_px& l : d.legami)
        if (l.fuori && l.nota < a.distanze_m.size() && std::isfinite(a.distanze_m[l.nota]))
            colloca(l.nota, true, testo_distanza(a.distanze_m[l.nota]), l.a);
    for (const nota_px& n : d.note) colloca(n.nota, false, testo_etichetta(a, n.nota), n.p);
}

// The legend's entries for what the picture holds, in rows under the map, the scale beside
// the first row, the title and north in the head: the picture's height follows from the rows.
// An entry that would stand alone on the last row takes the entry before it along, so that a
// wrap never leaves a single entry on a row of its own.
void disponi_contorno(const anteprima& a, const proiezione& pr, disegno& d) {
    const testi_anteprima& t = a.testi;
    const bool con_anello = std::any_of(d.legami.begin(), d.legami.end(), [](const legame_px& l) { return !l.fuori; });
    const bool con_vicino = std::any_of(d.legami.begin(), d.legami.end(), [](const legame_px& l) { return !l.lontano; });
    const bool con_lontano = std::any_of(d.legami.begin(), d.legami.end(), [](const legame_px& l) { return l.lontano; });
    const std::tuple<simbolo_legenda, const std::string*, bool> tutte[] = {
        {simbolo_legenda::traccia, &t.traccia, !d.traccia.empty()},
        {simbolo_legenda::ridotta, &t.ridotta, !d.ridotta.empty()},
        {simbolo_legenda::punto_nota, &t.punto_nota, !d.note.empty()},
        {simbolo_legenda::waypoint, &t.waypoint, con_anello},
        {simbolo_legenda::legame, &t.legame, con_vicino},
        {simbolo_legenda::legame_lontano, &t.legame_lontano, con_lontano},
        {simbolo_legenda::inizio, &t.inizio, d.inizio.has_value()},
        {simbolo_legenda::fine, &t.fine, d.fine.has_value()}};
    struct voce {
        simbolo_legenda simbolo;
        std::string testo;
        double largo;
        std::size_t riga;
    };
    std::vector<voce> voci;
    double x = MARGINE_PX;
    std::size_t riga = 0;
    for (const auto& [simbolo, testo, mostrata] : tutte) {
        if (!mostrata) continue;
        std::string scritto = accorcia_testo(*testo, 40);
        const double largo = LARGHEZZA_SIMBOLO_PX + 6.0 + larghezza_stimata(scritto, CORPO_LEGENDA_PX);
        const double fine_riga = d.larghezza - MARGINE_PX - (riga == 0 ? SPAZIO_SCALA_PX : 0.0);
        if (x > MARGINE_PX && x + largo > fine_riga) {
            x = MARGINE_PX;
            ++riga;
        }
        voci.push_back({simbolo, std::move(scritto), largo, riga});
        x += largo + 18.0;
    }
    const std::size_t n = voci.size();
    if (riga > 0 && n >= 3 && voci[n - 2].riga == riga - 1 && voci[n - 3].riga == riga - 1 &&
        MARGINE_PX + voci[n - 2].largo + 18.0 + voci[n - 1].largo <= d.larghezza - MARGINE_PX)
        voci[n - 2].riga = riga;
    const auto mezzo_riga = [&](std::size_t r) { return d.mappa.y1 + 8.0 + RIGA_LEGENDA_PX * (static_cast<double>(r) + 0.5); };
    x = MARGINE_PX;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && voci[k].riga != voci[k - 1].riga) x = MARGINE_PX;
        const double y = mezzo_riga(voci[k].riga);
        d.legenda.push_back({voci[k].simbolo, std::move(voci[k].testo), {x, y},
                             {x + LARGHEZZA_SIMBOLO_PX + 6.0, y + 0.35 * CORPO_LEGENDA_PX}});
        x += voci[k].largo + 18.0;
    }
    d.altezza = mezzo_riga(riga) + RIGA_LEGENDA_PX / 2.0 + 8.0;

    // The scale: the longest round length (1, 2 or 5 times a power of ten metres) that fits.
    const double metri_px = METRI_PER_GRADO / pr.scala;
    const double massimo = SCALA_MASSIMA_PX * metri_px;
    double lunghezza = std::pow(10.0, std::floor(std::log10(massimo)));
    for (double f : {5.0, 2.0})
        if (lunghezza * f <= massimo) {
            lunghezza *= f;
            break;
        }
    d.scala_px = lunghezza / metri_px;
    // At least 20 m: the frame is never narrower than a single place's.
    const auto intero = [](double v) { return testo_intero(static_cast<unsigned long long>(std::llround(v))); };
    d.testo_scala = lunghezza >= 1000.0 ? intero(lunghezza / 1000.0) + " km" : intero(lunghezza) + " m";
    d.scala = {d.larghezza - MARGINE_PX - d.scala_px, mezzo_riga(0) + 5.0};

    d.nord = {d.larghezza - MARGINE_PX - 6.0, 6.0};
    d.lettera_nord = accorcia_testo(t.nord, 2);
    const double spazio_titolo = d.larghezza - 2.0 * MARGINE_PX - 40.0;
    d.titolo = a.titolo;
    for (std::size_t n = 120; larghezza_stimata(d.titolo, CORPO_TITOLO_PX) * 1.1 > spazio_titolo && n > 1; --n)
        d.titolo = accorcia_testo(a.titolo, n);
    d.base_titolo = {MARGINE_PX, 29.0};
}

}  // namespace

disegno componi_disegno(const anteprima& a) {
    disegno d;
    proiezione pr;
    const estensione e = prepara_cornice(a, pr);
    prepara_mappa(e, pr, d);
    disegna_tracce(a, pr, d);
    const posti_note posto(a, pr, e);
    if (a.notes.size() <= NOTE_UNA_PER_UNA)
        disegna_note(a, posto, d);
    else
        disegna_gruppi(a, posto, d);
    colloca_etichette(a, d);
    disponi_contorno(a, pr, d);
    return d;
}

}  // namespace gpxnotes
