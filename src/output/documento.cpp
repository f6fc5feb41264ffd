#include "output/documento.h"

#include <charconv>
#include <cstring>

#include "base/numeri.h"
#include "base/parallelo.h"
#include "base/testo.h"
#include "output/file_atomico.h"

namespace gpxnotes {

namespace {

const char* const CIFRE_HEX = "0123456789abcdef";

char* scrivi_u(char* out, unsigned unita) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = CIFRE_HEX[(unita >> 12) & 0xF];
    *out++ = CIFRE_HEX[(unita >> 8) & 0xF];
    *out++ = CIFRE_HEX[(unita >> 4) & 0xF];
    *out++ = CIFRE_HEX[unita & 0xF];
    return out;
}

// Room a JSON string of `testo` can take: its quotes and six chars for each byte at most
// (a control byte or a byte that is not UTF-8 becomes \uXXXX; four bytes become two).
std::size_t spazio_stringa(std::string_view testo) { return 2 + 6 * testo.size(); }

// Writes `testo` as a JSON string at `out`, which has spazio_stringa(testo) chars of room.
char* scrivi_stringa(char* out, std::string_view testo) {
    *out++ = '"';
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
    *out++ = '"';
    return out;
}

}  // namespace

void aggiungi_stringa_json(std::string& out, std::string_view testo) {
    const std::size_t prima = out.size();
    out.resize(prima + spazio_stringa(testo));
    out.resize(static_cast<std::size_t>(scrivi_stringa(out.data() + prima, testo) - out.data()));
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

// A piece of document text being written at the end of a buffer: room is made first, then
// the text is written straight into it, with no allocation per number or string.
struct penna {
    std::string& buf;
    std::size_t usato;
    char* p = nullptr;

    explicit penna(std::string& b) : buf(b), usato(b.size()) {}
    // Makes room for `n` more chars and points `p` at the end of the text.
    void spazio(std::size_t n) {
        if (buf.size() < usato + n) buf.resize(std::max(2 * buf.size(), usato + n));
        p = buf.data() + usato;
    }
    // The text now ends at `p`.
    void segna() { usato = static_cast<std::size_t>(p - buf.data()); }
    void chiudi() { buf.resize(usato); }

    template <std::size_t N>
    void copia(const char (&t)[N]) {
        std::memcpy(p, t, N - 1);
        p += N - 1;
    }
    void copia(std::string_view t) {
        std::memcpy(p, t.data(), t.size());
        p += t.size();
    }
    void numero(double v) { p = scrivi_numero(p, v); }
    void intero(std::size_t v) { p = std::to_chars(p, p + 24, v).ptr; }
    void stringa(std::string_view t) { p = scrivi_stringa(p, t); }
    void testo_o_null(std::optional<std::string_view> t) {
        if (t)
            stringa(*t);
        else
            copia("null");
    }
};

// Room the fixed text of a note or a point takes, numbers included, besides its strings.
constexpr std::size_t SPAZIO_NOTA = 512;
constexpr std::size_t SPAZIO_PUNTO = 160;

void scrivi_nota(penna& w, const nota& n) {
    // Note at indent 2 inside "notes"; its members at indent 3.
    w.spazio(SPAZIO_NOTA + n.num.size());
    w.copia("{" RIGA_3 "\"num\": ");
    w.copia(n.num);
    w.copia("," RIGA_3 "\"idx\": ");
    w.intero(n.idx);
    w.copia("," RIGA_3 "\"km_prog\": ");
    w.numero(n.km_prog);
    w.copia("," RIGA_3 "\"km_parz\": ");
    w.numero(n.km_parz);
    w.copia("," RIGA_3 "\"lat\": ");
    w.numero(n.lat);
    w.copia("," RIGA_3 "\"lon\": ");
    w.numero(n.lon);
    w.copia("," RIGA_3 "\"testo\": \"\"," RIGA_3 "\"cap_hdr\": null," RIGA_3 "\"cap_km\": null," RIGA_3
            "\"cap_small\": null," RIGA_3 "\"hide_cap_btm\": false," RIGA_3 "\"bearing_in\": ");
    w.numero(n.bearing_in);
    w.copia("," RIGA_3 "\"bearing_out\": ");
    w.numero(n.bearing_out);
    w.copia("," RIGA_3 "\"road_type_in\": 0," RIGA_3 "\"road_type_out\": 0," RIGA_3 "\"bivio\": null," RIGA_3
            "\"icons\": []" RIGA_2 "}");
    w.segna();
}

void scrivi_punto(penna& w, const punti_track& t, std::size_t i) {
    const std::optional<std::string_view> time = time_di(t, i), cmt = cmt_di(t, i);
    w.spazio(SPAZIO_PUNTO + (time ? spazio_stringa(*time) : 0) + (cmt ? spazio_stringa(*cmt) : 0));
    w.copia("{" RIGA_3 "\"lat\": ");
    w.numero(t.lat[i]);
    w.copia("," RIGA_3 "\"lon\": ");
    w.numero(t.lon[i]);
    w.copia("," RIGA_3 "\"time\": ");
    w.testo_o_null(time);
    w.copia("," RIGA_3 "\"cmt\": ");
    w.testo_o_null(cmt);
    w.copia(RIGA_2 "}");
    w.segna();
}

// The document's text is cut into pieces made one by one, in any order and on any thread:
// the head up to the notes' list, blocks of notes, the text between notes and track,
// blocks of track points, the tail.
constexpr std::size_t NOTE_PER_PEZZO = 256;
constexpr std::size_t PUNTI_PER_PEZZO = 1024;

struct pezzi_documento {
    const documento& doc;
    std::size_t n_note, n_punti;
    std::size_t blocchi_note, blocchi_punti;

    explicit pezzi_documento(const documento& d)
        : doc(d),
          n_note(d.notes.size()),
          n_punti(d.punti ? d.punti->size() : numero_punti(*d.track)),
          blocchi_note((n_note + NOTE_PER_PEZZO - 1) / NOTE_PER_PEZZO),
          blocchi_punti((n_punti + PUNTI_PER_PEZZO - 1) / PUNTI_PER_PEZZO) {}

    std::size_t quanti() const { return blocchi_note + blocchi_punti + 3; }

    void testa(penna& w) const {
        w.spazio(256 + spazio_stringa(doc.titolo) + spazio_stringa(doc.km_totali));
        w.copia("{" RIGA_1 "\"meta\": {" RIGA_2 "\"titolo\": ");
        w.stringa(doc.titolo);
        w.copia("," RIGA_2 "\"km_totali\": ");
        w.stringa(doc.km_totali);
        w.copia("," RIGA_2 "\"note_count\": ");
        w.intero(n_note);
        w.copia("," RIGA_2 "\"logo_path\": \"\"" RIGA_1 "}," RIGA_1 "\"notes\": ");
        if (n_note == 0)
            w.copia("[]");
        else
            w.copia("[");
        w.segna();
    }
    void tra_note_e_track(penna& w) const {
        w.spazio(64);
        if (n_note > 0) w.copia(RIGA_1 "]");
        w.copia("," RIGA_1 "\"track\": ");
        if (n_punti == 0)
            w.copia("[]");
        else
            w.copia("[");
        w.segna();
    }
    void coda(penna& w) const {
        w.spazio(16);
        if (n_punti > 0) w.copia(RIGA_1 "]");
        w.copia(GPXNOTES_FINE_RIGA "}");
        w.segna();
    }
    void note(penna& w, std::size_t blocco) const {
        const std::size_t da = blocco * NOTE_PER_PEZZO, a = std::min(n_note, da + NOTE_PER_PEZZO);
        for (std::size_t i = da; i < a; ++i) {
            w.spazio(8);
            if (i) w.copia(",");
            w.copia(RIGA_2);
            w.segna();
            scrivi_nota(w, doc.notes[i]);
        }
    }
    void punti(penna& w, std::size_t blocco) const {
        const std::size_t da = blocco * PUNTI_PER_PEZZO, a = std::min(n_punti, da + PUNTI_PER_PEZZO);
        for (std::size_t i = da; i < a; ++i) {
            w.spazio(8);
            if (i) w.copia(",");
            w.copia(RIGA_2);
            w.segna();
            scrivi_punto(w, *doc.track, doc.punti ? (*doc.punti)[i] : i);
        }
    }
    void componi(std::size_t k, std::string& buf) const {
        penna w(buf);
        if (k == 0)
            testa(w);
        else if (k <= blocchi_note)
            note(w, k - 1);
        else if (k == blocchi_note + 1)
            tra_note_e_track(w);
        else if (k <= blocchi_note + 1 + blocchi_punti)
            punti(w, k - blocchi_note - 2);
        else
            coda(w);
        w.chiudi();
    }
};

}  // namespace

void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread) {
    const pezzi_documento pezzi(doc);
    thread = numero_thread(thread);
    produci_in_ordine(
        pezzi.quanti(), thread, thread + 2, [&](std::size_t k, std::string& buf) { pezzi.componi(k, buf); },
        [&](std::string_view testo) { scrivi(file, testo); });
}

}  // namespace gpxnotes
