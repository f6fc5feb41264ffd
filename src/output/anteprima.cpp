#include "output/anteprima.h"

#include <string_view>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/anteprima_disegno.h"
#include "output/corsa.h"
#include "output/scrittore.h"
#include "output/testo_xml.h"

namespace gpxnotes {

namespace {

// The looks, as presentation attributes.
constexpr std::string_view STILE_TRACCIA =
    "fill=\"none\" stroke=\"#a8a8a8\" stroke-width=\"5\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
constexpr std::string_view STILE_RIDOTTA =
    "fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
constexpr std::string_view STILE_LEGAMI = "fill=\"none\" stroke=\"#505050\" stroke-width=\"1\"";
// Sets only the stroke, since it is put on a group inside the one that carries STILE_LEGAMI and
// overrides that stroke for the far ties; the fill is still inherited.
constexpr std::string_view STILE_LONTANO = "stroke=\"#d00000\" stroke-width=\"1.5\"";
// For the legend only, whose group gives no stroke. The rings on the map take theirs from their
// tie instead.
constexpr std::string_view STILE_WAYPOINT = "fill=\"#ffffff\" stroke=\"#505050\" stroke-width=\"1\"";
constexpr std::string_view STILE_NOTE = "fill=\"#f08c00\" stroke=\"#000000\" stroke-width=\"0.5\"";
// The start a ring and the end a square inside it, so that a round trip shows both.
constexpr std::string_view STILE_INIZIO = "fill=\"none\" stroke=\"#2e9e3e\" stroke-width=\"3\"";
constexpr std::string_view STILE_FINE = "fill=\"#202020\" stroke=\"#ffffff\" stroke-width=\"1\"";
constexpr std::string_view CARATTERE = "font-family=\"sans-serif\"";
constexpr double RAGGIO_INIZIO_PX = 8.5;
// Half the diagonal of a side of 10 is about 7.1, less than the ring's radius of 8.5, so the
// square's corners stay within the ring when start and end coincide.
constexpr double LATO_FINE_PX = 10.0;

// The one place where a computed number becomes text, so that positions and sizes in the whole
// document share one format.
void aggiungi_px(std::string& out, double v) { out += testo_fisso(v, 1); }

// ` nome="v"` for each pair.
void aggiungi_attributi(std::string& out, std::initializer_list<std::pair<std::string_view, double>> attributi) {
    for (const auto& [nome, v] : attributi) {
        out += ' ';
        out += nome;
        out += "=\"";
        aggiungi_px(out, v);
        out += '"';
    }
}

// "M x,y L x,y ..." through the points.
void aggiungi_percorso(std::string& out, std::initializer_list<punto_px> punti) {
    bool primo = true;
    for (punto_px p : punti) {
        out += primo ? "M" : " L";
        primo = false;
        aggiungi_px(out, p.x);
        out += ',';
        aggiungi_px(out, p.y);
    }
}

void aggiungi_titolo(std::string& out, std::string_view testo) {
    out += "<title>";
    aggiungi_testo_xml(out, testo, XML_ANTEPRIMA_RIGHE);
    out += "</title>";
}

void aggiungi_linea(std::string& out, punto_px a, punto_px b) {
    out += "<line";
    aggiungi_attributi(out, {{"x1", a.x}, {"y1", a.y}, {"x2", b.x}, {"y2", b.y}});
    out += "/>";
}

// <text x y>testo</text>, with `attributi` (each with its leading space) before the position.
void aggiungi_scritta(std::string& out, punto_px base, std::string_view testo, std::string_view attributi = {}) {
    out += "<text";
    out += attributi;
    aggiungi_attributi(out, {{"x", base.x}, {"y", base.y}});
    out += '>';
    aggiungi_testo_xml(out, testo, XML_ANTEPRIMA);
    out += "</text>";
}

// The XML declaration, the svg element with its viewBox and its title, and a white ground.
void aggiungi_intestazione(std::string& out, const disegno& d, const anteprima& a) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox is in the drawing's own pixels while width and height are 100%, so the picture
    // scales to its container and no coordinate here depends on the final size. The svg element
    // stays open: testo_anteprima closes it at the end.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"gpxnotes-anteprima\" width=\"100%\" height=\"100%\" "
           "viewBox=\"0 0 ";
    aggiungi_px(out, d.larghezza);
    out += ' ';
    aggiungi_px(out, d.altezza);
    out += "\">\n";
    aggiungi_titolo(out, a.titolo);
    // Without this rectangle the ground would be transparent and show whatever lies behind the
    // picture.
    out += "\n<rect id=\"sfondo\" x=\"0\" y=\"0\"";
    aggiungi_attributi(out, {{"width", d.larghezza}, {"height", d.altezza}});
    out += " fill=\"#ffffff\"/>\n";
}

// A group of polylines, one a line.
void aggiungi_linee(std::string& out, std::string_view id, std::string_view stile,
                    const std::vector<std::vector<punto_px>>& linee) {
    out += "<g id=\"";
    out += id;
    out += "\" ";
    out += stile;
    out += ">\n";
    for (const std::vector<punto_px>& linea : linee) {
        out += "<polyline class=\"segmento\" points=\"";
        for (std::size_t k = 0; k < linea.size(); ++k) {
            if (k > 0) out += ' ';
            aggiungi_px(out, linea[k].x);
            out += ',';
            aggiungi_px(out, linea[k].y);
        }
        out += "\"/>\n";
    }
    out += "</g>\n";
}

// <circle .../> or <rect .../> of `stile` (the attributes before the position) about a centre.
void aggiungi_cerchio(std::string& out, std::string_view stile, punto_px centro, double r) {
    out += "<circle ";
    out += stile;
    aggiungi_attributi(out, {{"cx", centro.x}, {"cy", centro.y}, {"r", r}});
    out += "/>";
}

void aggiungi_quadrato(std::string& out, std::string_view stile, punto_px centro, double lato) {
    out += "<rect ";
    out += stile;
    // SVG places a rect by its top left corner, so half the side is taken off: a side of 10 about
    // (50, 40) starts at (45, 35).
    aggiungi_attributi(out, {{"x", centro.x - lato / 2.0}, {"y", centro.y - lato / 2.0}, {"width", lato}, {"height", lato}});
    out += "/>";
}

void aggiungi_estremi(std::string& out, const disegno& d) {
    out += "<g id=\"estremi\">";
    // Either end may be absent, and the group is then left without it. The ring goes first, so the
    // square is painted over it.
    if (d.inizio) aggiungi_cerchio(out, "class=\"inizio\" " + std::string(STILE_INIZIO), *d.inizio, RAGGIO_INIZIO_PX);
    if (d.fine) aggiungi_quadrato(out, "class=\"fine\" " + std::string(STILE_FINE), *d.fine, LATO_FINE_PX);
    out += "</g>\n";
}

// The ties: to the waypoint (a small ring), or to an arrow at the edge.
void aggiungi_legami(std::string& out, const disegno& d) {
    out += "<g id=\"legami\" ";
    out += STILE_LEGAMI;
    out += ">\n";
    for (const legame_px& l : d.legami) {
        out += "<g class=\"legame";
        out += l.lontano ? " lontano" : "";
        out += l.fuori ? " fuori\"" : "\"";
        if (l.lontano) {
            out += ' ';
            out += STILE_LONTANO;
        }
        out += '>';
        aggiungi_titolo(out, d.suggerimenti[l.suggerimento]);
        aggiungi_linea(out, l.da, l.a);
        if (l.fuori) {
            out += "<path class=\"freccia\" d=\"";
            aggiungi_percorso(out, {l.punta_1, l.a, l.punta_2});
            out += "\"/>";
        } else {
            aggiungi_cerchio(out, "class=\"waypoint\" fill=\"#ffffff\"", l.a, RAGGIO_WAYPOINT_PX);
        }
        out += "</g>\n";
    }
    out += "</g>\n";
}

void aggiungi_note(std::string& out, const disegno& d) {
    out += "<g id=\"note\" ";
    out += STILE_NOTE;
    out += ">\n";
    for (const nota_px& n : d.note) {
        out += "<circle class=\"nota\"";
        aggiungi_attributi(out, {{"cx", n.p.x}, {"cy", n.p.y}, {"r", RAGGIO_NOTA_PX}});
        out += '>';
        aggiungi_titolo(out, d.suggerimenti[n.suggerimento]);
        out += "</circle>\n";
    }
    out += "</g>\n";
}

// Each label with a halo, a white outline of its text under it, so that the track shows
// between the letters and the text reads over it; one away from its point with a thin line to
// it. The halo is a copy of the text stroked in white (the group's stroke), drawn first: a
// renderer that ignores paint-order (Qt SVG, which the desktop program draws with) draws it as
// well as any other.
void aggiungi_etichette(std::string& out, const disegno& d) {
    out += "<g id=\"etichette\" ";
    out += CARATTERE;
    out += " font-size=\"";
    aggiungi_px(out, CORPO_ETICHETTA_PX);
    out += "\" fill=\"#000000\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\">\n";
    for (const etichetta_px& e : d.etichette) {
        out += e.distanza ? "<g class=\"etichetta distanza\" fill=\"#b00000\">" : "<g class=\"etichetta nota\">";
        if (e.guida) {
            out += "<line class=\"guida\" stroke=\"#8c8c8c\" stroke-width=\"0.6\"";
            aggiungi_attributi(out, {{"x1", e.guida->first.x}, {"y1", e.guida->first.y},
                                     {"x2", e.guida->second.x}, {"y2", e.guida->second.y}});
            out += "/>";
        }
        aggiungi_scritta(out, e.posto.base, e.testo, " class=\"alone\" fill=\"#ffffff\"");
        aggiungi_scritta(out, e.posto.base, e.testo, " stroke=\"none\"");
        out += "</g>\n";
    }
    out += "</g>\n";
}

void aggiungi_simbolo(std::string& out, const voce_legenda& v) {
    // `v.p` is the left end of the symbol at mid height: lines run the full width from there,
    // while circles and squares are centred halfway along.
    const punto_px a = v.p, b = {v.p.x + LARGHEZZA_SIMBOLO_PX, v.p.y};
    const punto_px centro = {v.p.x + LARGHEZZA_SIMBOLO_PX / 2.0, v.p.y};
    // aggiungi_linea takes no style, so the line is wrapped in a group that carries it.
    const auto linea = [&](std::string_view stile) {
        out += "<g ";
        out += stile;
        out += '>';
        aggiungi_linea(out, a, b);
        out += "</g>";
    };
    switch (v.simbolo) {
    case simbolo_legenda::traccia: linea(STILE_TRACCIA); break;
    case simbolo_legenda::ridotta: linea(STILE_RIDOTTA); break;
    case simbolo_legenda::legame: linea(STILE_LEGAMI); break;
    case simbolo_legenda::legame_lontano: linea(STILE_LONTANO); break;
    case simbolo_legenda::punto_nota: aggiungi_cerchio(out, STILE_NOTE, centro, RAGGIO_NOTA_PX); break;
    case simbolo_legenda::waypoint: aggiungi_cerchio(out, STILE_WAYPOINT, centro, RAGGIO_WAYPOINT_PX); break;
    case simbolo_legenda::inizio: aggiungi_cerchio(out, STILE_INIZIO, centro, RAGGIO_INIZIO_PX); break;
    case simbolo_legenda::fine: aggiungi_quadrato(out, STILE_FINE, centro, LATO_FINE_PX); break;
    }
}

// The class of a legend entry: the name of the group it stands for.
std::string_view classe_voce(simbolo_legenda s) {
    switch (s) {
    case simbolo_legenda::traccia: return "traccia";
    case simbolo_legenda::ridotta: return "ridotta";
    case simbolo_legenda::punto_nota: return "nota";
    case simbolo_legenda::waypoint: return "waypoint";
    case simbolo_legenda::legame: return "legame";
    case simbolo_legenda::legame_lontano: return "lontano";
    case simbolo_legenda::inizio: return "inizio";
    case simbolo_legenda::fine: return "fine";
    }
    // Reached only by a value without a case above; the entry then has just the class "voce".
    return "";
}

// Title, north, legend and scale.
void aggiungi_contorno(std::string& out, const disegno& d) {
    out += "<g id=\"testata\">";
    aggiungi_scritta(out, d.base_titolo, d.titolo,
                     " id=\"titolo\" font-family=\"sans-serif\" font-size=\"18\" font-weight=\"bold\" fill=\"#000000\"");
    out += "</g>\n<g id=\"nord\" fill=\"#000000\"><path d=\"";
    const punto_px n = d.nord;
    // `n` is the arrow's tip, and y grows downwards. With `n` at (100, 20) the outline goes to
    // (94, 38), the notch at (100, 33) and (106, 38), then closes; the letter stands below,
    // centred on x 100 with its baseline at 53.
    aggiungi_percorso(out, {{n.x, n.y}, {n.x - 6.0, n.y + 18.0}, {n.x, n.y + 13.0}, {n.x + 6.0, n.y + 18.0}});
    out += " Z\"/>";
    aggiungi_scritta(out, {n.x, n.y + 33.0}, d.lettera_nord,
                     " font-family=\"sans-serif\" font-size=\"12\" font-weight=\"bold\" text-anchor=\"middle\"");
    out += "</g>\n<g id=\"legenda\" ";
    out += CARATTERE;
    out += " font-size=\"12\" fill=\"#000000\">\n";
    for (const voce_legenda& v : d.legenda) {
        out += "<g class=\"voce ";
        out += classe_voce(v.simbolo);
        out += "\">";
        aggiungi_simbolo(out, v);
        aggiungi_scritta(out, v.base_testo, v.testo);
        out += "</g>\n";
    }
    out += "</g>\n<g id=\"scala\" ";
    out += CARATTERE;
    // One stroke draws the bar with its two end ticks. With `d.scala` at (200, 500) and `scala_px`
    // 80 it goes from (200, 495) down to 500, right to 280 and up to 495 again.
    out += " font-size=\"12\"><path fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\" d=\"M";
    aggiungi_px(out, d.scala.x);
    out += ',';
    aggiungi_px(out, d.scala.y - 5.0);
    out += " V";
    aggiungi_px(out, d.scala.y);
    out += " H";
    aggiungi_px(out, d.scala.x + d.scala_px);
    out += " V";
    aggiungi_px(out, d.scala.y - 5.0);
    out += "\"/>";
    // Anchored at its end, so the text grows leftwards from 8 pixels before the bar, whatever its
    // length.
    aggiungi_scritta(out, {d.scala.x - 8.0, d.scala.y}, d.testo_scala, " text-anchor=\"end\" fill=\"#000000\"");
    out += "</g>\n";
}

}  // namespace

std::string testo_anteprima(const anteprima& a) {
    const disegno d = componi_disegno(a);
    std::string out;
    aggiungi_intestazione(out, d, a);
    // From here on the order is the stacking: the reduced line over the wide track, the notes over
    // the ends of their ties, and the labels over all of these so that they stay readable.
    aggiungi_linee(out, "traccia", STILE_TRACCIA, d.traccia);
    aggiungi_linee(out, "ridotta", STILE_RIDOTTA, d.ridotta);
    aggiungi_estremi(out, d);
    aggiungi_legami(out, d);
    aggiungi_note(out, d);
    aggiungi_etichette(out, d);
    aggiungi_contorno(out, d);
    out += "</svg>\n";
    return out;
}

std::string anteprima_di(const corsa& c, const testi_anteprima& testi) {
    std::vector<double> metri;
    std::vector<bool> lontani;
    if (numero_punti(c.dati.track) > 0) {
        metri.resize(c.waypoints.size());
        lontani.resize(c.waypoints.size());
        for (std::size_t i = 0; i < metri.size(); ++i) {
            metri[i] = distanza_dalla_traccia(c.orig, i);
            lontani[i] = lontano_dalla_traccia(metri[i], c.limite_m);
        }
    }
    return testo_anteprima({.titolo = c.titolo,
                            .track = posizioni_di(c.dati.track),
                            .inizi_segmenti = c.dati.inizi_segmenti,
                            .ridotta = &c.rdp.tenuti,
                            .inizio_ridotta = c.rdp.inizio,
                            .notes = c.notes_orig,
                            .waypoints = &c.waypoints,
                            .distanze_m = metri,
                            .lontani = std::move(lontani),
                            .testi = testi});
}

namespace {

// Its names are names runs write, for the recovery of a run that died.
[[maybe_unused]] const bool registrate = registra_forma_uscita(USCITA_ANTEPRIMA);

class scrittore_svg final : public scrittore {
public:
    explicit scrittore_svg(testi_anteprima testi) : testi_(std::move(testi)) {}
    std::span<const forma_uscita> forme() const override { return FORME; }
    std::string_view tappa() const override { return "anteprima"; }
    // For each waypoint its distance from the track and whether it is far, 9 bytes, where a
    // waypoint takes 22 bytes of the file or more, so up to 0.4 times the file; and its own
    // part whatever the file, some 10 MB (its text of at most 5,000 marks and 5,000 ties and
    // the grids where its labels are placed).
    double memoria_in_piu(double byte) const override { return 0.4 * byte + 10e6; }
    void scrivi(const corsa& c, scrittura& s) const override {
        gpxnotes::scrivi(s.uscite.aggiungi(percorso_uscita(c, USCITA_ANTEPRIMA)), anteprima_di(c, testi_));
    }

private:
    static constexpr forma_uscita FORME[] = {USCITA_ANTEPRIMA};
    testi_anteprima testi_;
};

}  // namespace

std::shared_ptr<const scrittore> scrittore_anteprima(testi_anteprima testi) {
    return std::make_shared<scrittore_svg>(std::move(testi));
}

}  // namespace gpxnotes
