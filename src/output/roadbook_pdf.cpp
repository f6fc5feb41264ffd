// The roadbook's pages drawn with cairo and their text laid out with Pango: a part of the
// drawing module (disegno.h), which is loaded only when a run draws.
#include "output/disegno.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/corsa.h"
#include "output/roadbook.h"
#include "output/roadbook_formato.h"
#include "output/tulipano.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

// cairo's PDF pages are measured in points; the layout is thought in millimetres.
constexpr double PUNTI_PER_MM = 72.0 / 25.4;
constexpr double mm(double v) { return v * PUNTI_PER_MM; }


// The share of a row's width each cell takes: the distance, the tulip; the notes the rest.
constexpr double QUOTA_DISTANZA = 0.25;
constexpr double QUOTA_TULIPANO = 0.375;

// The system's sans-serif face after the one the package brings; the fonts for other scripts
// come from the system's fallbacks.
constexpr const char* CARATTERE = "DejaVu Sans, sans-serif";

// The most characters of a name handed to Pango: far more than a cell shows, so that the cut
// is Pango's ellipsis, and a name of a megabyte costs no more than one of a line.
constexpr std::size_t CARATTERI_MASSIMI = 400;


// The text as Pango is given it: well-formed UTF-8 (an ill-formed byte becomes U+FFFD), each
// control character and line or paragraph separator a space, at most `massimo` characters and
// "…" after a cut.
std::string testo_da_stampare(std::string_view testo, std::size_t massimo = CARATTERI_MASSIMI) {
    std::string s;
    std::size_t pos = 0, quanti = 0;
    while (pos < testo.size()) {
        if (quanti++ == massimo) {
            s += "\u2026";
            break;
        }
        const std::size_t da = pos;
        const char32_t cp = leggi_codepoint(testo, pos);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            s += ' ';
        else if (cp == 0xFFFD && pos - da == 1)
            s += "\uFFFD";
        else
            s += testo.substr(da, pos - da);
    }
    return s;
}


template <typename T>
struct liberatore {
    void (*libera)(T*);
    void operator()(T* p) const {
        if (p) libera(p);
    }
};
template <typename T>
using proprio = std::unique_ptr<T, liberatore<T>>;

void libera_oggetto(void* p) { g_object_unref(p); }

proprio<PangoLayout> nuovo_layout(PangoContext* contesto) {
    return {pango_layout_new(contesto), {[](PangoLayout* l) { libera_oggetto(l); }}};
}

// Where a text lies in its box, across.
enum class allineamento { inizio, centro, fine };

// The bytes [da, a) of a text, set in `corpo` times the size of the rest, in the regular weight.
struct parte_minore {
    std::size_t da = 0, a = 0;
    double corpo = 1.0;
};

// A layout of one face and size, given one text after another: making it once is what keeps
// thousands of cells cheap. A part of its text may be set in a second size and weight.
class scritta {
public:
    scritta(PangoContext* contesto, double corpo_pt, bool grassetto) : layout_(nuovo_layout(contesto)), corpo_(corpo_pt) {
        PangoFontDescription* f = pango_font_description_from_string(CARATTERE);
        if (grassetto) pango_font_description_set_weight(f, PANGO_WEIGHT_BOLD);
        descrizione_ = {f, {pango_font_description_free}};
        imposta_corpo(1.0);
    }

    // One line (or one a paragraph of `testo`), at most `larghezza` wide, anything too long
    // ending in an ellipsis; a number first shrinks to fit, down to half its size. `minore`,
    // when given, is a part set smaller.
    void riga(std::string_view testo, double larghezza, allineamento a, bool restringi = false,
              std::optional<parte_minore> minore = std::nullopt) {
        imposta_corpo(1.0);
        prepara(testo, larghezza, a);
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD);
        pango_layout_set_height(layout_.get(), -1);
        pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_END);
        imposta_minore(minore, 1.0);
        // Laid out once; only a text that does not fit is measured whole and laid out again.
        if (restringi && pango_layout_is_ellipsized(layout_.get())) {
            pango_layout_set_width(layout_.get(), -1);
            const double scala = std::max(0.5, larghezza / larghezza_scritta() * 0.98);
            imposta_corpo(scala);
            imposta_minore(minore, scala);
            pango_layout_set_width(layout_.get(), pango_units_from_double(std::max(larghezza, 1.0)));
        }
    }

    // Wrapped lines within `larghezza` × `altezza`, the last one that fits ending in an
    // ellipsis when there is more.
    void paragrafo(std::string_view testo, double larghezza, double altezza, allineamento a) {
        prepara(testo, larghezza, a);
        imposta_minore(std::nullopt, 1.0);
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout_.get(), pango_units_from_double(altezza));
    }

    // The room between its lines, points.
    void interlinea(double punti) { pango_layout_set_spacing(layout_.get(), pango_units_from_double(punti)); }

    double altezza() const {
        PangoRectangle logico;
        pango_layout_get_extents(layout_.get(), nullptr, &logico);
        return pango_units_to_double(logico.height);
    }

    double larghezza_scritta() const {
        PangoRectangle logico;
        pango_layout_get_extents(layout_.get(), nullptr, &logico);
        return pango_units_to_double(logico.width);
    }

    // Its box's top left at (x, y).
    void mostra(cairo_t* cr, double x, double y) const {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout_.get());
    }

    // Its box centred on the height `y`.
    void mostra_al_centro(cairo_t* cr, double x, double y) const { mostra(cr, x, y - altezza() / 2); }

private:
    // The layout's size, `scala` times its own.
    void imposta_corpo(double scala) {
        const gint corpo = static_cast<gint>(std::lround(corpo_ * scala * PANGO_SCALE));
        if (corpo == corpo_impostato_) return;
        corpo_impostato_ = corpo;
        pango_font_description_set_size(descrizione_.get(), corpo);
        pango_layout_set_font_description(layout_.get(), descrizione_.get());
    }

    void imposta_minore(const std::optional<parte_minore>& minore, double scala) {
        if (!minore) {
            if (pango_layout_get_attributes(layout_.get())) pango_layout_set_attributes(layout_.get(), nullptr);
            return;
        }
        PangoAttrList* attributi = pango_attr_list_new();
        const int corpo = static_cast<int>(std::lround(corpo_ * minore->corpo * scala * PANGO_SCALE));
        for (PangoAttribute* a : {pango_attr_size_new(corpo), pango_attr_weight_new(PANGO_WEIGHT_NORMAL)}) {
            a->start_index = static_cast<guint>(minore->da);
            a->end_index = static_cast<guint>(minore->a);
            pango_attr_list_insert(attributi, a);
        }
        pango_layout_set_attributes(layout_.get(), attributi);
        pango_attr_list_unref(attributi);
    }

    void prepara(std::string_view testo, double larghezza, allineamento a) {
        pango_layout_set_text(layout_.get(), testo.data(), static_cast<int>(testo.size()));
        pango_layout_set_width(layout_.get(), pango_units_from_double(std::max(larghezza, 1.0)));
        pango_layout_set_alignment(layout_.get(), a == allineamento::centro ? PANGO_ALIGN_CENTER
                                                  : a == allineamento::fine  ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
    }

    proprio<PangoLayout> layout_;
    proprio<PangoFontDescription> descrizione_;
    double corpo_;
    gint corpo_impostato_ = 0;
};

// A text context of its own font map, so that each thread lays out text with its own (Pango's
// font maps are not shared between threads): the same layout on every device (no hinting of
// the outlines nor of their advances, unrounded positions), a point of type a unit of the page.
struct testi_pagina {
    proprio<PangoFontMap> mappa{pango_cairo_font_map_new(), {[](PangoFontMap* m) { libera_oggetto(m); }}};
    proprio<PangoContext> contesto{pango_font_map_create_context(mappa.get()),
                                   {[](PangoContext* c) { libera_oggetto(c); }}};

    testi_pagina() {
        const proprio<cairo_font_options_t> opzioni(cairo_font_options_create(), {cairo_font_options_destroy});
        cairo_font_options_set_hint_metrics(opzioni.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opzioni.get(), CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(contesto.get(), opzioni.get());
        pango_cairo_context_set_resolution(contesto.get(), 72.0);
        pango_context_set_round_glyph_positions(contesto.get(), FALSE);
    }
};

// How far a tulip's line may be moved for the print, metres: at the drawing's scale of a few
// tenths of a millimetre a metre, well under the width of its road. A dense track would
// otherwise hand every GPS point of a tulip to the page, and its writing would cost the
// roadbook most of its time and size.
constexpr double SCARTO_TULIPANO_M = 0.3;

// The points of `linea` that keep it within `scarto` of itself (Douglas and Peucker's rule),
// its ends always; a point that is not a finite number ends a stretch and stays.
void assottiglia(linea_tulipano& linea, double scarto) {
    if (linea.size() < 3) return;
    std::vector<bool> tieni(linea.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> tratti = {{0, linea.size() - 1}};
    tieni.front() = tieni.back() = true;
    while (!tratti.empty()) {
        const auto [a, b] = tratti.back();
        tratti.pop_back();
        const punto_tulipano p = linea[a], q = linea[b];
        const double dx = q.x - p.x, dy = q.y - p.y, lungo = std::hypot(dx, dy);
        double peggiore = 0.0;
        std::size_t dove = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const punto_tulipano r = linea[i];
            const double d = lungo > 0 ? std::abs((r.x - p.x) * dy - (r.y - p.y) * dx) / lungo
                                       : std::hypot(r.x - p.x, r.y - p.y);
            if (!(d <= peggiore)) {  // NaN too
                peggiore = d;
                dove = i;
                if (!std::isfinite(d)) break;
            }
        }
        if (dove > a && !(peggiore <= scarto)) {
            tieni[dove] = true;
            if (dove - a > 1) tratti.push_back({a, dove});
            if (b - dove > 1) tratti.push_back({dove, b});
        }
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < linea.size(); ++i)
        if (tieni[i]) linea[n++] = linea[i];
    linea.resize(n);
}

tulipano per_la_stampa(tulipano t) {
    assottiglia(t.entrata, SCARTO_TULIPANO_M);
    assottiglia(t.uscita, SCARTO_TULIPANO_M);
    for (linea_tulipano& l : t.altre) assottiglia(l, SCARTO_TULIPANO_M);
    return t;
}

// `modello` with {k} and {n} filled.
std::string testo_pagina(std::string_view modello, std::size_t k, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < modello.size();) {
        if (modello.substr(i, 3) == "{k}" || modello.substr(i, 3) == "{n}") {
            s += testo_intero(modello[i + 1] == 'k' ? k : n);
            i += 3;
        } else {
            s += modello[i++];
        }
    }
    return s;
}

// Lines gathered for one stroke: a page's many lines of one width cost the file one drawing
// operation instead of one each.
class linee_pagina {
public:
    void rettangolo(double x, double y, double w, double h) { rettangoli_.push_back({x, y, w, h}); }
    void segmento(double x0, double y0, double x1, double y1) { segmenti_.push_back({x0, y0, x1, y1}); }

    // Strokes them in `cr`'s source and line width, and forgets them.
    void traccia(cairo_t* cr) {
        for (const auto& [x, y, w, h] : rettangoli_) cairo_rectangle(cr, x, y, w, h);
        for (const auto& [x0, y0, x1, y1] : segmenti_) {
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
        }
        cairo_stroke(cr);
        rettangoli_.clear();
        segmenti_.clear();
    }

private:
    std::vector<std::array<double, 4>> rettangoli_, segmenti_;
};

// What every page of a roadbook reads, made once for it.
struct roadbook_comune {
    const documento& doc;
    const opzioni_roadbook& o;
    const data_roadbook& data;
    formato_carta f;
    tulipani tulipani_doc;
    std::string titolo;
    std::size_t pagine;

    roadbook_comune(const documento& d, const opzioni_roadbook& op, const data_roadbook& da)
        : doc(d),
          o(op),
          data(da),
          f(formato_di(op.carta)),
          tulipani_doc(d),
          titolo(testo_da_stampare(d.titolo)),
          pagine(pagine_roadbook(d.notes.size(), op.carta)) {}
};

// Draws pages of a roadbook onto any cairo context, with a text context of its own: one
// thread at a time.
class impaginatore {
public:
    explicit impaginatore(const roadbook_comune& c)
        : c_(c),
          f_(c.f),
          h_(mm(f_.altezza_riga())),
          numero_(testi_.contesto.get(), h_ * 0.09, true),
          distanze_(testi_.contesto.get(), h_ * 0.20, true),
          nome_(testi_.contesto.get(), h_ * 0.095, false),
          cap_(testi_.contesto.get(), h_ * 0.13, true),
          titolo_pagina_(testi_.contesto.get(), 14, true),
          titolo_seguito_(testi_.contesto.get(), 11, true),
          riassunto_(testi_.contesto.get(), 9, false),
          piede_(testi_.contesto.get(), 8, false) {
        distanze_.interlinea(h_ * 0.06);
    }

    // Page p onto `cr`, whose units are the page's points.
    void disegna(cairo_t* cr, std::size_t p) {
        cr_ = cr;
        const std::size_t da = p * f_.righe, a = std::min(c_.doc.notes.size(), da + f_.righe);
        testata(p, da, a);
        double y = mm(f_.sopra + f_.testata);
        for (std::size_t k = da; k < a; ++k, y += h_) riga(k, y);
        // The rows' lines and the CAP's boxes, gathered by riga, in one stroke.
        colore(0);
        cairo_set_line_width(cr_, 1.0);
        linee_.traccia(cr_);
        piede(p);
    }

private:
    double sinistra() const { return mm(f_.lati); }
    double larghezza() const { return mm(f_.larghezza - 2 * f_.lati); }

    void colore(double grigio) { cairo_set_source_rgb(cr_, grigio, grigio, grigio); }

    void testata(std::size_t p, std::size_t da, std::size_t a) {
        const double x = sinistra(), w = larghezza(), y = mm(f_.sopra);
        const documento& doc = c_.doc;
        colore(0);
        if (p == 0) {
            titolo_pagina_.riga(c_.titolo, w, allineamento::inizio);
            titolo_pagina_.mostra(cr_, x, y);
            const testi_roadbook& t = c_.o.testi;
            const std::string riassunto = testo_da_stampare(t.distanza) + ": " + testo_km_roadbook(doc.km_totali) +
                                          " km    " + testo_da_stampare(t.note) + ": " + testo_intero(doc.notes.size()) +
                                          "    " + testo_da_stampare(t.data) + ": " + c_.data.giorno;
            riassunto_.riga(riassunto, w, allineamento::inizio);
            riassunto_.mostra(cr_, x, y + titolo_pagina_.altezza() + mm(0.8));
        } else {
            const double spazio = w * 0.62;
            titolo_seguito_.riga(c_.titolo, spazio, allineamento::inizio);
            titolo_seguito_.mostra(cr_, x, y);
            std::string km = "km " + testo_km_roadbook(doc.notes[da].km_prog);
            if (a > da + 1) km += " \u2013 " + testo_km_roadbook(doc.notes[a - 1].km_prog);
            riassunto_.riga(km, w - spazio, allineamento::fine);
            riassunto_.mostra(cr_, x + spazio, y + (titolo_seguito_.altezza() - riassunto_.altezza()) / 2);
        }
    }

    void piede(std::size_t p) {
        const double x = sinistra(), w = larghezza();
        const double y = mm(f_.altezza - f_.sotto - f_.piede) + mm(1.5);
        colore(0);
        cairo_set_line_width(cr_, 0.5);
        cairo_move_to(cr_, x, y);
        cairo_line_to(cr_, x + w, y);
        cairo_stroke(cr_);
        const double centro = y + (mm(f_.piede) - mm(1.5)) / 2;
        piede_.riga(c_.titolo, w * 0.65, allineamento::inizio);
        piede_.mostra_al_centro(cr_, x, centro);
        piede_.riga(testo_pagina(testo_da_stampare(c_.o.testi.pagina), p + 1, c_.pagine), w * 0.35,
                    allineamento::fine);
        piede_.mostra_al_centro(cr_, x + w * 0.65, centro);
    }

    void riga(std::size_t k, double y) {
        const documento& doc = c_.doc;
        const double x = sinistra(), w = larghezza();
        const double wa = w * QUOTA_DISTANZA, wb = w * QUOTA_TULIPANO, wc = w - wa - wb;
        const double xb = x + wa, xc = xb + wb;
        const double margine = mm(1.5);
        const nota n = doc.notes[k];
        const vista_waypoint wpt = (*doc.waypoints)[k];
        // The distance cell, shaded for a note close after the one before as the cell reads
        // (NaN is not close).
        if (k > 0 && arrotonda(n.km_parz, 2) < ROADBOOK_VICINA_KM) {
            colore(0.82);
            cairo_rectangle(cr_, x, y, wa, h_);
            cairo_fill(cr_);
        }
        // The number, white on black, in the cell's top left corner.
        numero_.riga(testo_da_stampare(numero_nota(wpt, k)), wa - 4 * margine, allineamento::inizio, true);
        const double alto_numero = numero_.altezza() + margine;
        colore(0);
        cairo_rectangle(cr_, x + margine, y + margine, numero_.larghezza_scritta() + 2 * margine, alto_numero);
        cairo_fill(cr_);
        colore(1);
        numero_.mostra(cr_, x + 2 * margine, y + margine + margine / 2);
        // The total, large, and the partial under it, smaller.
        colore(0);
        const std::string totale = testo_km_roadbook(n.km_prog);
        const std::string distanze = totale + "\n" + testo_km_roadbook(n.km_parz);
        distanze_.riga(distanze, wa - 2 * margine, allineamento::centro, true,
                       parte_minore{totale.size() + 1, distanze.size(), 0.55});
        distanze_.mostra_al_centro(cr_, x + margine, y + margine + alto_numero + (h_ - 2 * margine - alto_numero) / 2);
        // The tulip.
        disegna_tulipano_cairo(cr_, per_la_stampa(c_.tulipani_doc.di(k)), xb + margine, y + margine, wb - 2 * margine,
                         h_ - 2 * margine);
        // The name over the CAP's box.
        const double alto_cap = h_ * 0.3, largo_cap = std::min(wc - 2 * margine, std::max(wc * 0.6, mm(24)));
        const double y_cap = y + h_ - margine - alto_cap, x_cap = xc + wc - margine - largo_cap;
        colore(0);
        nome_.paragrafo(testo_da_stampare(wpt.name), wc - 2 * margine, y_cap - y - 2 * margine, allineamento::inizio);
        nome_.mostra(cr_, xc + margine, y + margine);
        const std::optional<int> cap = cap_nota(doc, k);
        const std::string etichetta = testo_da_stampare(c_.o.testi.cap);
        cap_.riga(etichetta + "  " + (cap ? testo_intero(static_cast<unsigned long long>(*cap)) + "\u00b0" : std::string(LINEETTA)),
                  largo_cap - 2 * margine, allineamento::centro, true, parte_minore{0, etichetta.size(), 0.55});
        cap_.mostra_al_centro(cr_, x_cap + margine, y_cap + alto_cap / 2);
        // The row's and the box's lines, for the page's stroke.
        linee_.rettangolo(x_cap, y_cap, largo_cap, alto_cap);
        linee_.rettangolo(x, y, w, h_);
        linee_.segmento(xb, y, xb, y + h_);
        linee_.segmento(xc, y, xc, y + h_);
    }

    const roadbook_comune& c_;
    const formato_carta& f_;
    double h_;  // a row's height, points
    cairo_t* cr_ = nullptr;
    testi_pagina testi_;
    scritta numero_, distanze_, nome_, cap_;
    scritta titolo_pagina_, titolo_seguito_, riassunto_, piede_;
    linee_pagina linee_;
};

// A page's drawing in the units of LAVORO_CONDIVISIBILE: about 0.3 ms of one core of the
// development machine, so that pages are drawn side by side from a few on.
constexpr std::size_t LAVORO_PAGINA = 8000;

// The most threads that draw pages, the calling one among them: its writing of the file takes
// the pages about as fast as one other draws them, and more measured no faster (they wait on
// cairo's shared font caches).
constexpr std::size_t THREAD_PAGINE = 2;

// Where cairo's bytes go, and what stopped them.
struct uscita_pdf {
    const std::function<void(std::string_view)>& scrivi;
    std::exception_ptr errore = {};
    bool scarta = false;  // the writing stopped: the rest cairo gives is dropped
};

cairo_status_t scrivi_pezzo(void* chiusura, const unsigned char* dati, unsigned int n) {
    auto* u = static_cast<uscita_pdf*>(chiusura);
    if (u->scarta || u->errore) return CAIRO_STATUS_WRITE_ERROR;
    try {
        u->scrivi(std::string_view(reinterpret_cast<const char*>(dati), n));
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        u->errore = std::current_exception();
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

void scrivi_roadbook_cairo(const documento& doc, const opzioni_roadbook& o, const data_roadbook& data,
                           const std::function<void(std::string_view)>& scrivi, const std::string& nome,
                           const std::function<void(double)>& avanzamento, std::size_t thread) {
    const formato_carta f = formato_di(o.carta);
    uscita_pdf u{scrivi};
    const proprio<cairo_surface_t> superficie(
        cairo_pdf_surface_create_for_stream(scrivi_pezzo, &u, mm(f.larghezza), mm(f.altezza)), {cairo_surface_destroy});
    const auto fallisci = [&](cairo_status_t stato) {
        if (u.errore) std::rethrow_exception(u.errore);
        throw errore_conversione("err_write", {{"file", nome}, {"dettaglio", cairo_status_to_string(stato)}});
    };
    try {
        cairo_surface_t* s = superficie.get();
        const std::string titolo = testo_da_stampare(doc.titolo);
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, titolo.c_str());
        if (!o.creatore.empty())
            cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, testo_da_stampare(o.creatore).c_str());
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATE_DATE, data.pdf.c_str());
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_MOD_DATE, data.pdf.c_str());
        {
            const proprio<cairo_t> cr(cairo_create(s), {cairo_destroy});
            const roadbook_comune comune(doc, o, data);
            const std::size_t n = comune.pagine;
            const auto fatta = [&](std::size_t p) {
                cairo_show_page(cr.get());
                if (const cairo_status_t stato = cairo_status(cr.get())) fallisci(stato);
                if (avanzamento) avanzamento(static_cast<double>(p + 1) / static_cast<double>(n));
            };
            thread = std::min(thread_utili(n * LAVORO_PAGINA, thread), THREAD_PAGINE);
            if (thread <= 1) {
                impaginatore pagine(comune);
                for (std::size_t p = 0; p < n; ++p) {
                    pagine.disegna(cr.get(), p);
                    fatta(p);
                }
            } else {
                // The pages are drawn side by side, each into a recording of its own, and the
                // calling thread writes them into the file in order, where the text and the
                // lines are written as they were drawn.
                std::vector<proprio<cairo_surface_t>> registrate(n);
                std::vector<std::unique_ptr<impaginatore>> liberi;
                std::mutex guardia;
                std::size_t scritte = 0;
                const cairo_rectangle_t pagina{0, 0, mm(f.larghezza), mm(f.altezza)};
                produci_in_ordine(
                    n, 0, thread, thread + 2,
                    [&](std::size_t p, std::span<std::string>) {
                        std::unique_ptr<impaginatore> i;
                        {
                            const std::lock_guard<std::mutex> l(guardia);
                            if (!liberi.empty()) {
                                i = std::move(liberi.back());
                                liberi.pop_back();
                            }
                        }
                        if (!i) i = std::make_unique<impaginatore>(comune);
                        proprio<cairo_surface_t> r(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &pagina),
                                                   {cairo_surface_destroy});
                        {
                            const proprio<cairo_t> c(cairo_create(r.get()), {cairo_destroy});
                            i->disegna(c.get(), p);
                            if (const cairo_status_t stato = cairo_status(c.get())) fallisci(stato);
                        }
                        registrate[p] = std::move(r);
                        const std::lock_guard<std::mutex> l(guardia);
                        liberi.push_back(std::move(i));
                    },
                    [&](std::span<const std::string>) {
                        const std::size_t p = scritte++;
                        cairo_set_source_surface(cr.get(), registrate[p].get(), 0, 0);
                        cairo_paint(cr.get());
                        registrate[p].reset();
                        fatta(p);
                    });
            }
        }
        cairo_surface_finish(s);
        if (const cairo_status_t stato = cairo_surface_status(s)) fallisci(stato);
    } catch (...) {
        u.scarta = true;  // what cairo still has to write as the surface goes is not wanted
        throw;
    }
}

}  // namespace gpxnotes
