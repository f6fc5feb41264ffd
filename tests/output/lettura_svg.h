// The preview picture as an XML parser reads it, for the tests: its groups, lines, tooltips,
// labels and numbers, and the boxes its labels are likely to cover, estimated from the font
// size and the text alone.
#pragma once

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lettura_svg_prova {

struct punto {
    double x = 0.0;
    double y = 0.0;
};

// A text of the picture: where its baseline starts, its font size (inherited), its group's
// class and id.
struct scritta {
    std::string testo;
    double x = 0.0, y = 0.0, corpo = 0.0;
    std::string classe;  // of the element holding it
    std::string gruppo;  // the id of the nearest group with one
};

// A placed label: its text, the halo drawn under it (a copy of the text, white) and the
// leader line to its point, when it has them.
struct etichetta_letta {
    scritta testo;
    std::optional<scritta> alone;
    std::string riempimento_alone;       // the halo's fill
    std::optional<std::vector<punto>> guida;  // the leader line's two ends
};

struct svg_letto {
    bool ben_formato = false;
    std::string errore;
    std::string radice;  // "namespace local"
    std::map<std::string, std::string> attributi_radice;
    std::string titolo;  // the root's title
    std::map<std::string, int> elementi;  // "g#id/name" (the nearest group with an id) -> count
    std::map<std::string, std::vector<std::vector<punto>>> linee;  // group id -> its polylines
    std::vector<std::string> classi_legami;  // class of each tie's group, in order
    std::vector<std::string> titoli_legami;  // tooltip of each tie
    std::vector<std::string> titoli_note;    // tooltip of each note's point
    std::vector<std::vector<punto>> frecce;  // the vertices of each arrow
    std::vector<scritta> scritte;            // every text but the labels' halos
    std::vector<etichetta_letta> etichette;  // the labels, each with its halo and leader line
    std::map<std::string, std::string> attributi_etichette;  // of the group g#etichette
    std::vector<punto> centri_note;          // the centre of each note's mark
    std::vector<std::string> numeri_cattivi; // numbers that do not read as finite ones
    std::string percorso_scala;              // the scale bar's d

    std::vector<scritta> scritte_di(std::string_view gruppo) const {
        std::vector<scritta> r;
        for (const scritta& s : scritte)
            if (s.gruppo == gruppo) r.push_back(s);
        return r;
    }
    int conta(const std::string& chiave) const {
        const auto it = elementi.find(chiave);
        return it == elementi.end() ? 0 : it->second;
    }
};

namespace dettaglio {

struct elemento {
    std::string nome;
    std::map<std::string, std::string> attributi;
};

struct stato {
    svg_letto l;
    std::vector<elemento> pila;
    std::string testo;
};

constexpr std::string_view NS_SVG = "http://www.w3.org/2000/svg ";

// The numbers of an attribute that holds coordinates or sizes, each read as a double.
inline std::vector<double> numeri(std::string_view valore, std::vector<std::string>& cattivi) {
    std::vector<double> r;
    std::size_t i = 0;
    while (i < valore.size()) {
        const char c = valore[i];
        if (c == ' ' || c == ',' || c == 'M' || c == 'L' || c == 'V' || c == 'H' || c == 'Z' || c == '%') {
            ++i;
            continue;
        }
        double v = 0.0;
        const auto [fine, errore] = std::from_chars(valore.data() + i, valore.data() + valore.size(), v);
        if (errore != std::errc() || !std::isfinite(v)) {
            cattivi.emplace_back(valore);
            return r;
        }
        r.push_back(v);
        i = static_cast<std::size_t>(fine - valore.data());
    }
    return r;
}

inline std::string attributo_ereditato(const std::vector<elemento>& pila, const std::string& nome) {
    for (auto it = pila.rbegin(); it != pila.rend(); ++it) {
        const auto a = it->attributi.find(nome);
        if (a != it->attributi.end()) return a->second;
    }
    return {};
}

inline std::string gruppo_con_id(const std::vector<elemento>& pila) {
    for (auto it = pila.rbegin(); it != pila.rend(); ++it)
        if (it->nome == "g" && it->attributi.count("id")) return it->attributi.at("id");
    return {};
}

inline void XMLCALL apri(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    auto& s = *static_cast<stato*>(dati);
    elemento e;
    e.nome = nome;
    if (s.pila.empty()) s.l.radice = nome;
    if (e.nome.starts_with(NS_SVG)) e.nome.erase(0, NS_SVG.size());
    for (const XML_Char** p = attributi; *p; p += 2) e.attributi[p[0]] = p[1];
    if (s.pila.empty()) s.l.attributi_radice = e.attributi;
    static const char* const NUMERICI[] = {"x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "points", "d",
                                           "viewBox", "font-size", "stroke-width", "width", "height"};
    for (const char* n : NUMERICI)
        if (e.attributi.count(n)) numeri(e.attributi.at(n), s.l.numeri_cattivi);

    const std::string gruppo = gruppo_con_id(s.pila);
    s.l.elementi[gruppo.empty() ? e.nome : "g#" + gruppo + "/" + e.nome]++;
    if (e.nome == "polyline") {
        std::vector<std::string> cattivi;
        const std::vector<double> v = numeri(e.attributi["points"], cattivi);
        std::vector<punto> linea;
        for (std::size_t k = 0; k + 1 < v.size(); k += 2) linea.push_back({v[k], v[k + 1]});
        s.l.linee[gruppo].push_back(linea);
    }
    if (e.nome == "g" && gruppo == "legami") s.l.classi_legami.push_back(e.attributi["class"]);
    if (e.nome == "path" && e.attributi["class"] == "freccia") {
        std::vector<std::string> cattivi;
        const std::vector<double> v = numeri(e.attributi["d"], cattivi);
        std::vector<punto> vertici;
        for (std::size_t k = 0; k + 1 < v.size(); k += 2) vertici.push_back({v[k], v[k + 1]});
        s.l.frecce.push_back(vertici);
    }
    if (e.nome == "path" && gruppo == "scala") s.l.percorso_scala = e.attributi["d"];
    if (e.nome == "g" && e.attributi.count("id") && e.attributi.at("id") == "etichette") s.l.attributi_etichette = e.attributi;
    if (e.nome == "g" && gruppo == "etichette") s.l.etichette.emplace_back();
    if (e.nome == "line" && e.attributi["class"] == "guida" && !s.l.etichette.empty()) {
        std::vector<std::string> cattivi;
        s.l.etichette.back().guida = std::vector<punto>{
            {numeri(e.attributi["x1"], cattivi).at(0), numeri(e.attributi["y1"], cattivi).at(0)},
            {numeri(e.attributi["x2"], cattivi).at(0), numeri(e.attributi["y2"], cattivi).at(0)}};
    }
    if (e.nome == "circle" && e.attributi["class"] == "nota") {
        std::vector<std::string> cattivi;
        s.l.centri_note.push_back({numeri(e.attributi["cx"], cattivi).at(0), numeri(e.attributi["cy"], cattivi).at(0)});
    }
    s.pila.push_back(std::move(e));
    s.testo.clear();
}

inline void XMLCALL chiudi(void* dati, const XML_Char*) {
    auto& s = *static_cast<stato*>(dati);
    const elemento e = std::move(s.pila.back());
    s.pila.pop_back();
    const std::string gruppo = gruppo_con_id(s.pila);
    if (e.nome == "title") {
        if (s.pila.size() == 1) s.l.titolo = s.testo;
        else if (gruppo == "legami") s.l.titoli_legami.push_back(s.testo);
        else if (gruppo == "note") s.l.titoli_note.push_back(s.testo);
    }
    if (e.nome == "text") {
        scritta t;
        t.testo = s.testo;
        std::vector<std::string> cattivi;
        const std::vector<double> x = numeri(e.attributi.count("x") ? e.attributi.at("x") : "", cattivi);
        const std::vector<double> y = numeri(e.attributi.count("y") ? e.attributi.at("y") : "", cattivi);
        const std::vector<double> corpo = numeri(attributo_ereditato(s.pila, "font-size"), cattivi);
        t.x = x.empty() ? NAN : x[0];
        t.y = y.empty() ? NAN : y[0];
        t.corpo = e.attributi.count("font-size") ? std::atof(e.attributi.at("font-size").c_str())
                                                  : (corpo.empty() ? NAN : corpo[0]);
        t.classe = s.pila.empty() ? "" : attributo_ereditato({s.pila.back()}, "class");
        t.gruppo = gruppo;
        const bool alone = e.attributi.count("class") && e.attributi.at("class") == "alone";
        if (gruppo == "etichette" && !s.l.etichette.empty()) {
            etichetta_letta& et = s.l.etichette.back();
            if (alone) {
                et.alone = t;
                et.riempimento_alone = e.attributi.count("fill") ? e.attributi.at("fill") : "";
            } else {
                et.testo = t;
            }
        }
        if (!alone) s.l.scritte.push_back(t);
    }
    s.testo.clear();
}

inline void XMLCALL testo(void* dati, const XML_Char* t, int n) {
    static_cast<stato*>(dati)->testo.append(t, static_cast<std::size_t>(n));
}

}  // namespace dettaglio

inline svg_letto leggi_svg(const std::string& svg) {
    dettaglio::stato s;
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, dettaglio::apri, dettaglio::chiudi);
    XML_SetCharacterDataHandler(p, dettaglio::testo);
    s.l.ben_formato = XML_Parse(p, svg.data(), static_cast<int>(svg.size()), XML_TRUE) == XML_STATUS_OK;
    if (!s.l.ben_formato) s.l.errore = XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    return s.l;
}

// The viewBox: x, y, width, height.
inline std::vector<double> viewbox(const svg_letto& l) {
    std::vector<std::string> cattivi;
    const auto it = l.attributi_radice.find("viewBox");
    return it == l.attributi_radice.end() ? std::vector<double>{} : dettaglio::numeri(it->second, cattivi);
}

struct box {
    double x0, y0, x1, y1;
};

// The box a text is taken to cover: 0.62 of the size for each character (a whole size for
// the wide scripts from U+1100 on), from 0.8 of the size above the baseline to 0.25 below it.
inline box box_stimato(const scritta& s) {
    double em = 0.0;
    for (std::size_t i = 0; i < s.testo.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s.testo[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        if (c >= 0xE1) em += 1.0;          // a code point from U+1100 on (three or four bytes)
        else em += 0.62;
    }
    return {s.x, s.y - 0.8 * s.corpo, s.x + em * s.corpo, s.y + 0.25 * s.corpo};
}

inline bool si_sovrappongono(const box& a, const box& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The faults of the labels: two that overlap, one outside the viewBox. Empty when none.
inline std::vector<std::string> difetti_etichette(const svg_letto& l) {
    std::vector<std::string> difetti;
    const std::vector<double> vb = viewbox(l);
    if (vb.size() != 4) return {"no viewBox"};
    const std::vector<scritta> etichette = l.scritte_di("etichette");
    std::vector<box> boxes;
    for (const scritta& s : etichette) boxes.push_back(box_stimato(s));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const box& b = boxes[i];
        if (!(b.x0 >= vb[0] && b.y0 >= vb[1] && b.x1 <= vb[0] + vb[2] && b.y1 <= vb[1] + vb[3]))
            difetti.push_back("outside the viewBox: " + etichette[i].testo);
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (si_sovrappongono(b, boxes[j]))
                difetti.push_back("overlap: " + etichette[i].testo + " / " + etichette[j].testo);
    }
    return difetti;
}

// rsvg-convert, when the build found it; empty otherwise.
inline std::string programma_rsvg() {
#ifdef GPXNOTES_RSVG_CONVERT
    return GPXNOTES_RSVG_CONVERT;
#else
    return {};
#endif
}

// Renders the SVG text to a PNG with rsvg-convert: empty when it did so without a word on
// its error output, else what went wrong.
inline std::string errore_di_resa(const std::string& svg, const std::filesystem::path& cartella,
                                  const std::string& nome) {
    const std::filesystem::path in = cartella / (nome + ".svg"), out = cartella / (nome + ".png"),
                                err = cartella / (nome + ".err");
    std::ofstream(in, std::ios::binary) << svg;
    const std::string comando =
        "\"" + programma_rsvg() + "\" -f png -o \"" + out.string() + "\" \"" + in.string() + "\" 2>\"" + err.string() + "\"";
    const int stato = std::system(comando.c_str());
    std::ifstream e(err, std::ios::binary);
    const std::string messaggi((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    if (stato != 0) return "rsvg-convert failed (" + std::to_string(stato) + "): " + messaggi;
    if (!messaggi.empty()) return "rsvg-convert said: " + messaggi;
    std::ifstream png(out, std::ios::binary);
    char firma[8] = {};
    png.read(firma, 8);
    if (std::string_view(firma, 8) != "\x89PNG\r\n\x1a\n") return "no PNG written";
    return {};
}

}  // namespace lettura_svg_prova
