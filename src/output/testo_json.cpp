#include "output/testo_json.h"

#include <charconv>
#include <cstring>

#include "base/controllo.h"
#include "base/numeri.h"
#include "base/testo.h"

namespace gpxnotes {

namespace {

char* scrivi_u(char* out, unsigned unita) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = cifra_esadecimale(unita >> 12);
    *out++ = cifra_esadecimale(unita >> 8);
    *out++ = cifra_esadecimale(unita >> 4);
    *out++ = cifra_esadecimale(unita);
    return out;
}

}  // namespace

namespace {

// The escaped chars of `testo`, without quotes, at `out`, which has room for six chars a byte.
char* scrivi_dentro_stringa(char* out, std::string_view testo) {
    std::size_t pos = 0;
    while (pos < testo.size()) {
        // A run of printable ASCII that needs no escape is copied at once.
        std::size_t fine = pos;
        while (fine < testo.size()) {
            const unsigned char c = static_cast<unsigned char>(testo[fine]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++fine;
        }
        std::memcpy(out, testo.data() + pos, fine - pos);
        out += fine - pos;
        pos = fine;
        if (pos == testo.size()) break;
        const unsigned char c = static_cast<unsigned char>(testo[pos]);
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
            ++pos;
            continue;
        }
        const char32_t cp = leggi_codepoint(testo, pos);
        switch (cp) {
        case '\n': *out++ = '\\'; *out++ = 'n'; break;
        case '\r': *out++ = '\\'; *out++ = 'r'; break;
        case '\t': *out++ = '\\'; *out++ = 't'; break;
        case '\b': *out++ = '\\'; *out++ = 'b'; break;
        case '\f': *out++ = '\\'; *out++ = 'f'; break;
        default:
            if (cp > 0xFFFF) {
                const char32_t v = cp - 0x10000;
                out = scrivi_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
                out = scrivi_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                out = scrivi_u(out, static_cast<unsigned>(cp));
            }
        }
    }
    return out;
}

// A place at or just after `pos` where `testo` can be cut: no sequence of UTF-8, well-formed
// or not, runs across it, so the escaped text of the bytes on each side is that of the whole.
// A byte that does not continue a sequence begins one; a continuation byte with no leading
// byte among the three before it ends none that began earlier (a sequence has four bytes at
// most). One of any four places in a row is such a place.
std::size_t taglio_di_stringa(std::string_view testo, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(testo[i]); };
    for (; pos < testo.size(); ++pos) {
        if ((byte(pos) & 0xC0) != 0x80) return pos;
        bool guida = false;
        for (std::size_t i = pos >= 3 ? pos - 3 : 0; i < pos; ++i) guida = guida || byte(i) >= 0xC0;
        if (!guida) return pos;
    }
    return testo.size();
}

}  // namespace

std::size_t spazio_stringa(std::string_view testo) { return 2 + 6 * testo.size(); }

char* scrivi_stringa(char* out, std::string_view testo) {
    *out++ = '"';
    out = scrivi_dentro_stringa(out, testo);
    *out++ = '"';
    return out;
}

void scrivi_stringa_a_pezzi(std::string_view testo, const std::function<void(std::string_view)>& consegna) {
    constexpr std::size_t BYTE_PER_PEZZO = std::size_t{1} << 16;
    // A piece ends at most three bytes past BYTE_PER_PEZZO (taglio_di_stringa).
    std::string buf(6 * (BYTE_PER_PEZZO + 3) + 2, '\0');
    char* out = buf.data();
    *out++ = '"';
    for (std::size_t pos = 0; pos < testo.size();) {
        const std::size_t fine =
            testo.size() - pos <= BYTE_PER_PEZZO ? testo.size() : taglio_di_stringa(testo, pos + BYTE_PER_PEZZO);
        GPXNOTES_CONTROLLA(fine - pos <= BYTE_PER_PEZZO + 3);
        out = scrivi_dentro_stringa(out, testo.substr(pos, fine - pos));
        pos = fine;
        if (pos < testo.size()) {
            consegna(std::string_view(buf.data(), static_cast<std::size_t>(out - buf.data())));
            out = buf.data();
        }
    }
    *out++ = '"';
    consegna(std::string_view(buf.data(), static_cast<std::size_t>(out - buf.data())));
}

namespace {

#ifdef _WIN32
#define GPXNOTES_FINE_RIGA "\r\n"
#else
#define GPXNOTES_FINE_RIGA "\n"
#endif

// A line break followed by the indent of a level (two spaces a level).
#define RIGA_1 GPXNOTES_FINE_RIGA "  "
#define RIGA_2 GPXNOTES_FINE_RIGA "    "
#define RIGA_3 GPXNOTES_FINE_RIGA "      "

// Each part's text is written once, by a template over what is done with it: `misura`
// counts the room it can take, `penna` writes it. So the room always follows the text.

// Whether a string goes apart (stringhe_a_parte) rather than into the part's text.
bool va_a_parte(const stringhe_a_parte* a_parte, std::string_view t) { return a_parte && t.size() > a_parte->oltre; }

// The room of a text: its fixed chars, the longest text of each number and integer, and
// each string's room, but for the strings that go apart.
struct misura {
    std::size_t spazio = 0;
    const stringhe_a_parte* a_parte = nullptr;

    template <std::size_t N>
    void copia(const char (&)[N]) { spazio += N - 1; }
    void copia(std::string_view t) { spazio += t.size(); }
    void numero(double) { spazio += LUNGHEZZA_MASSIMA_NUMERO; }
    void intero(std::size_t) { spazio += LUNGHEZZA_MASSIMA_INTERO; }
    void stringa(std::string_view t) {
        if (!va_a_parte(a_parte, t)) spazio += spazio_stringa(t);
    }
};

// A text being written at `p`, up to `fine`, the end of the room measured for it; where
// checks are made, every write is checked to fit in what is left before it is made. The
// strings that go apart are listed in `a_parte` instead, with their places.
class penna {
public:
    penna(char* inizio, std::size_t spazio, stringhe_a_parte* a_parte)
        : inizio_(inizio), p_(inizio), fine_(inizio + spazio), a_parte_(a_parte) {}

    template <std::size_t N>
    void copia(const char (&t)[N]) {
        controlla(N - 1);
        std::memcpy(p_, t, N - 1);
        p_ += N - 1;
    }
    void copia(std::string_view t) {
        controlla(t.size());
        std::memcpy(p_, t.data(), t.size());
        p_ += t.size();
    }
    void numero(double v) {
        controlla(LUNGHEZZA_MASSIMA_NUMERO);
        p_ = scrivi_numero(p_, v);
    }
    void intero(std::size_t v) {
        controlla(LUNGHEZZA_MASSIMA_INTERO);
        p_ = std::to_chars(p_, p_ + LUNGHEZZA_MASSIMA_INTERO, v).ptr;
    }
    void stringa(std::string_view t) {
        if (va_a_parte(a_parte_, t)) {
            a_parte_->elenco.push_back({static_cast<std::size_t>(p_ - inizio_), t});
            return;
        }
        controlla(spazio_stringa(t));
        p_ = scrivi_stringa(p_, t);
    }
    char* fine() const { return p_; }

private:
    void controlla(std::size_t n) const { GPXNOTES_CONTROLLA(n <= static_cast<std::size_t>(fine_ - p_)); }

    char* inizio_;
    char* p_;
    const char* fine_;
    stringhe_a_parte* a_parte_;
};

// The room a part's text can take: `testo`, called with a misura, measures it.
template <typename T>
std::size_t misura_di(const T& testo, const stringhe_a_parte* a_parte = nullptr) {
    misura m{.spazio = 0, .a_parte = a_parte};
    testo(m);
    return m.spazio;
}

// Writes a part's text at `out`: `testo`, called with a penna, writes it. Its room is
// measured only where checks need it.
template <typename T>
char* scrivi_con(char* out, const T& testo, stringhe_a_parte* a_parte = nullptr) {
    penna w(out, CONTROLLI_ATTIVI ? misura_di(testo, a_parte) : 0, a_parte);
    testo(w);
    return w.fine();
}

// A text as a JSON string, or null when there is none.
template <typename P>
void stringa_o_null(P& w, std::optional<std::string_view> t) {
    if (t)
        w.stringa(*t);
    else
        w.copia("null");
}

template <typename P>
void componi_testa(P& w, std::string_view titolo, std::string_view km_totali, std::size_t note_count) {
    w.copia("{" RIGA_1 "\"meta\": {" RIGA_2 "\"titolo\": ");
    w.stringa(titolo);
    w.copia("," RIGA_2 "\"km_totali\": ");
    w.stringa(km_totali);
    w.copia("," RIGA_2 "\"note_count\": ");
    w.intero(note_count);
    w.copia("," RIGA_2 "\"logo_path\": \"\"" RIGA_1 "}," RIGA_1 "\"notes\": ");
    if (note_count == 0)
        w.copia("[]");
    else
        w.copia("[");
}

template <typename P>
void componi_prima_di_elemento(P& w, bool primo) {
    if (!primo) w.copia(",");
    w.copia(RIGA_2);
}

// A note at indent 2 inside "notes"; its members at indent 3.
template <typename P>
void componi_nota(P& w, const nota_json& n) {
    w.copia("{" RIGA_3 "\"num\": ");
    w.copia(n.num);
    w.copia("," RIGA_3 "\"idx\": ");
    w.intero(n.misure.idx);
    w.copia("," RIGA_3 "\"km_prog\": ");
    w.numero(n.misure.km_prog);
    w.copia("," RIGA_3 "\"km_parz\": ");
    w.numero(n.misure.km_parz);
    w.copia("," RIGA_3 "\"lat\": ");
    w.numero(n.lat);
    w.copia("," RIGA_3 "\"lon\": ");
    w.numero(n.lon);
    w.copia("," RIGA_3 "\"testo\": \"\"," RIGA_3 "\"cap_hdr\": null," RIGA_3 "\"cap_km\": null," RIGA_3
            "\"cap_small\": null," RIGA_3 "\"hide_cap_btm\": false," RIGA_3 "\"bearing_in\": ");
    w.numero(n.verso.bearing_in);
    w.copia("," RIGA_3 "\"bearing_out\": ");
    w.numero(n.verso.bearing_out);
    w.copia("," RIGA_3 "\"road_type_in\": 0," RIGA_3 "\"road_type_out\": 0," RIGA_3 "\"bivio\": null," RIGA_3
            "\"icons\": []" RIGA_2 "}");
}

template <typename P>
void componi_punto(P& w, const punto_json& p) {
    w.copia("{" RIGA_3 "\"lat\": ");
    w.numero(p.lat);
    w.copia("," RIGA_3 "\"lon\": ");
    w.numero(p.lon);
    w.copia("," RIGA_3 "\"time\": ");
    stringa_o_null(w, p.time);
    w.copia("," RIGA_3 "\"cmt\": ");
    stringa_o_null(w, p.cmt);
    w.copia(RIGA_2 "}");
}

template <typename P>
void componi_tra_note_e_track(P& w, bool con_note, bool con_punti) {
    if (con_note) w.copia(RIGA_1 "]");
    w.copia("," RIGA_1 "\"track\": ");
    if (con_punti)
        w.copia("[");
    else
        w.copia("[]");
}

template <typename P>
void componi_coda(P& w, bool con_punti) {
    if (con_punti) w.copia(RIGA_1 "]");
    w.copia(GPXNOTES_FINE_RIGA "}");
}

}  // namespace

std::size_t spazio_testa(std::string_view titolo, std::string_view km_totali, std::size_t note_count) {
    return misura_di([&](auto& w) { componi_testa(w, titolo, km_totali, note_count); });
}
char* scrivi_testa(char* out, std::string_view titolo, std::string_view km_totali, std::size_t note_count) {
    return scrivi_con(out, [&](auto& w) { componi_testa(w, titolo, km_totali, note_count); });
}

std::size_t spazio_prima_di_elemento(bool primo) {
    return misura_di([&](auto& w) { componi_prima_di_elemento(w, primo); });
}
char* scrivi_prima_di_elemento(char* out, bool primo) {
    return scrivi_con(out, [&](auto& w) { componi_prima_di_elemento(w, primo); });
}

std::size_t spazio_nota(const nota_json& n) {
    return misura_di([&](auto& w) { componi_nota(w, n); });
}
char* scrivi_nota(char* out, const nota_json& n) {
    return scrivi_con(out, [&](auto& w) { componi_nota(w, n); });
}

std::size_t spazio_punto(const punto_json& p) {
    return misura_di([&](auto& w) { componi_punto(w, p); });
}
char* scrivi_punto(char* out, const punto_json& p) {
    return scrivi_con(out, [&](auto& w) { componi_punto(w, p); });
}

std::size_t spazio_punto(const punto_json& p, const stringhe_a_parte& a_parte) {
    return misura_di([&](auto& w) { componi_punto(w, p); }, &a_parte);
}
char* scrivi_punto(char* out, const punto_json& p, stringhe_a_parte& a_parte) {
    return scrivi_con(out, [&](auto& w) { componi_punto(w, p); }, &a_parte);
}

std::size_t spazio_tra_note_e_track(bool con_note, bool con_punti) {
    return misura_di([&](auto& w) { componi_tra_note_e_track(w, con_note, con_punti); });
}
char* scrivi_tra_note_e_track(char* out, bool con_note, bool con_punti) {
    return scrivi_con(out, [&](auto& w) { componi_tra_note_e_track(w, con_note, con_punti); });
}

std::size_t spazio_coda(bool con_punti) {
    return misura_di([&](auto& w) { componi_coda(w, con_punti); });
}
char* scrivi_coda(char* out, bool con_punti) {
    return scrivi_con(out, [&](auto& w) { componi_coda(w, con_punti); });
}

}  // namespace gpxnotes
