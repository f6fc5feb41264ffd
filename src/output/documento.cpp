#include "output/documento.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/numeri.h"
#include "parallelo/parallelo.h"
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
    // Makes room for `n` more chars and points `p` at the end of the text. The buffer is
    // made only as long as the text needs (its capacity grows in steps, untouched).
    void spazio(std::size_t n) {
        if (buf.size() < usato + n) buf.resize(usato + n);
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
    w.numero(posizioni_di(t).lat[i]);
    w.copia("," RIGA_3 "\"lon\": ");
    w.numero(posizioni_di(t).lon[i]);
    w.copia("," RIGA_3 "\"time\": ");
    w.testo_o_null(time);
    w.copia("," RIGA_3 "\"cmt\": ");
    w.testo_o_null(cmt);
    w.copia(RIGA_2 "}");
    w.segna();
}

// A document's text is cut into pieces made one by one, in any order and on any thread:
// the head up to the notes' list, blocks of notes, the text between notes and track,
// blocks of track points, the tail. A block of points covers PUNTI_PER_PEZZO points of the
// track and holds those of them the document has.
constexpr std::size_t NOTE_PER_PEZZO = 256;
constexpr std::size_t PUNTI_PER_PEZZO = 1024;

std::size_t blocchi(std::size_t n, std::size_t per_pezzo) { return (n + per_pezzo - 1) / per_pezzo; }

struct parti_documento {
    const documento& doc;
    std::size_t n_note = 0, n_punti = 0;
    std::size_t da = 0, fino = 0;  // the track points the document may have
    std::vector<std::size_t> prima_del_blocco;  // with `scelti`: its points before each block

    explicit parti_documento(const documento& d) : doc(d), n_note(d.notes.size()) {
        if (!d.scelti) {
            fino = n_punti = numero_punti(*d.track);
            return;
        }
        da = d.primo;
        fino = d.primo + d.scelti->size();
        const std::size_t quanti_blocchi = blocchi(fino, PUNTI_PER_PEZZO);
        prima_del_blocco.assign(quanti_blocchi + 1, 0);
        for (std::size_t b = 0; b < quanti_blocchi; ++b) {
            prima_del_blocco[b] = n_punti;
            const std::size_t inizio = std::max(da, b * PUNTI_PER_PEZZO), fine = std::min(fino, (b + 1) * PUNTI_PER_PEZZO);
            for (std::size_t i = inizio; i < fine; ++i) n_punti += (*d.scelti)[i - da];
        }
        prima_del_blocco[quanti_blocchi] = n_punti;
    }

    bool ha(std::size_t i) const { return !doc.scelti || (i >= da && i < fino && (*doc.scelti)[i - da]); }
    // The document's points before those of block b.
    std::size_t prima_di_blocco(std::size_t b) const {
        if (!doc.scelti) return std::min(n_punti, b * PUNTI_PER_PEZZO);
        return b < prima_del_blocco.size() ? prima_del_blocco[b] : n_punti;
    }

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
    // What comes before the document's element j of a list: a comma after the first, a new line.
    static void prima_di(penna& w, std::size_t j) {
        w.spazio(8);
        if (j) w.copia(",");
        w.copia(RIGA_2);
        w.segna();
    }
    void note(penna& w, std::size_t blocco) const {
        const std::size_t da_nota = blocco * NOTE_PER_PEZZO, a = std::min(n_note, da_nota + NOTE_PER_PEZZO);
        for (std::size_t i = da_nota; i < a; ++i) {
            prima_di(w, i);
            scrivi_nota(w, doc.notes[i]);
        }
    }
    void punti(penna& w, std::size_t blocco) const {
        std::size_t j = prima_di_blocco(blocco);
        const std::size_t fine = std::min(fino, (blocco + 1) * PUNTI_PER_PEZZO);
        for (std::size_t i = std::max(da, blocco * PUNTI_PER_PEZZO); i < fine; ++i) {
            if (!ha(i)) continue;
            prima_di(w, j++);
            scrivi_punto(w, *doc.track, i);
        }
    }
};

// One document: head, note blocks, middle, point blocks, tail.
struct pezzi_documento {
    parti_documento d;
    std::size_t blocchi_note, blocchi_punti;

    explicit pezzi_documento(const documento& doc)
        : d(doc), blocchi_note(blocchi(d.n_note, NOTE_PER_PEZZO)), blocchi_punti(blocchi(d.fino, PUNTI_PER_PEZZO)) {}

    std::size_t quanti() const { return blocchi_note + blocchi_punti + 3; }

    void componi(std::size_t k, std::string& buf) const {
        penna w(buf);
        if (k == 0)
            d.testa(w);
        else if (k <= blocchi_note)
            d.note(w, k - 1);
        else if (k == blocchi_note + 1)
            d.tra_note_e_track(w);
        else if (k <= blocchi_note + 1 + blocchi_punti)
            d.punti(w, k - blocchi_note - 2);
        else
            d.coda(w);
        w.chiudi();
    }
};

// Two documents written side by side, the second's track a part of the first's: both heads,
// the first's note blocks, the second's, both middles, blocks of the first's track points that
// also give the second's points among them, both tails. A point in both is formatted once.
struct pezzi_coppia {
    parti_documento a, b;
    std::size_t blocchi_note_a, blocchi_note_b, blocchi_punti;

    pezzi_coppia(const documento& primo, const documento& secondo)
        : a(primo),
          b(secondo),
          blocchi_note_a(blocchi(a.n_note, NOTE_PER_PEZZO)),
          blocchi_note_b(blocchi(b.n_note, NOTE_PER_PEZZO)),
          blocchi_punti(blocchi(a.n_punti, PUNTI_PER_PEZZO)) {}

    std::size_t quanti() const { return blocchi_note_a + blocchi_note_b + blocchi_punti + 3; }

    void punti(std::size_t blocco, penna& wa, penna& wb) const {
        const std::size_t da = blocco * PUNTI_PER_PEZZO, fino = std::min(a.n_punti, da + PUNTI_PER_PEZZO);
        std::size_t j = b.prima_di_blocco(blocco);
        for (std::size_t i = da; i < fino; ++i) {
            parti_documento::prima_di(wa, i);
            const std::size_t inizio = wa.usato;
            scrivi_punto(wa, *a.doc.track, i);
            if (b.ha(i)) {
                parti_documento::prima_di(wb, j++);
                wb.spazio(wa.usato - inizio);
                wb.copia(std::string_view(wa.buf.data() + inizio, wa.usato - inizio));
                wb.segna();
            }
        }
    }

    void componi(std::size_t k, std::string& buf_a, std::string& buf_b) const {
        penna wa(buf_a), wb(buf_b);
        const std::size_t dopo_note = blocchi_note_a + blocchi_note_b + 1;
        if (k == 0) {
            a.testa(wa);
            b.testa(wb);
        } else if (k <= blocchi_note_a) {
            a.note(wa, k - 1);
        } else if (k <= blocchi_note_a + blocchi_note_b) {
            b.note(wb, k - 1 - blocchi_note_a);
        } else if (k == dopo_note) {
            a.tra_note_e_track(wa);
            b.tra_note_e_track(wb);
        } else if (k <= dopo_note + blocchi_punti) {
            punti(k - dopo_note - 1, wa, wb);
        } else {
            a.coda(wa);
            b.coda(wb);
        }
        wa.chiudi();
        wb.chiudi();
    }
};

}  // namespace

void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread) {
    const pezzi_documento pezzi(doc);
    thread = numero_thread(thread);
    produci_in_ordine(
        pezzi.quanti(), 1, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf[0]); },
        [&](std::span<const std::string> testo) { scrivi(file, testo[0]); });
}

void scrivi_documenti(file_atomico& file_primo, const documento& primo, file_atomico& file_secondo,
                      const documento& secondo, std::size_t thread) {
    const bool parte = !primo.scelti && secondo.scelti && secondo.track == primo.track &&
                       secondo.primo + secondo.scelti->size() <= numero_punti(*primo.track);
    if (!parte) {
        scrivi_documento(file_primo, primo, thread);
        scrivi_documento(file_secondo, secondo, thread);
        return;
    }
    const pezzi_coppia pezzi(primo, secondo);
    thread = numero_thread(thread);
    produci_in_ordine(
        pezzi.quanti(), 2, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf[0], buf[1]); },
        [&](std::span<const std::string> testo) {
            scrivi(file_primo, testo[0]);
            scrivi(file_secondo, testo[1]);
        });
}

}  // namespace gpxnotes
