#include "output/documento.h"

#include <algorithm>

#include "parallelo/parallelo.h"
#include "output/file_atomico.h"
#include "output/testo_json.h"

namespace gpxnotes {

namespace {

// The text of a piece of a document, at the end of a buffer: room is made for each part,
// the most its text can take, and the part is written straight into it, with no allocation
// per number or string. The buffer is made only as long as the text needs (its capacity
// grows in steps, untouched).
struct testo_pezzo {
    std::string& buf;
    std::size_t usato;

    explicit testo_pezzo(std::string& b) : buf(b), usato(b.size()) {}
    // Appends the part that scrittura(out) writes at `out` into `spazio` chars of room.
    template <typename F>
    void aggiungi(std::size_t spazio, F&& scrittura) {
        if (buf.size() < usato + spazio) buf.resize(usato + spazio);
        usato = static_cast<std::size_t>(scrittura(buf.data() + usato) - buf.data());
    }
    void aggiungi(std::string_view testo) {
        aggiungi(testo.size(), [&](char* out) { return std::copy(testo.begin(), testo.end(), out); });
    }
    void chiudi() { buf.resize(usato); }
};

void scrivi_nota_in(testo_pezzo& w, const nota& n) {
    w.aggiungi(spazio_nota(n), [&](char* out) { return scrivi_nota(out, n); });
}

void scrivi_punto_in(testo_pezzo& w, const punti_track& t, std::size_t i) {
    const posizioni_track pos = posizioni_di(t);
    const punto_json p{.lat = pos.lat[i], .lon = pos.lon[i], .time = time_di(t, i), .cmt = cmt_di(t, i)};
    w.aggiungi(spazio_punto(p), [&](char* out) { return scrivi_punto(out, p); });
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

    void testa(testo_pezzo& w) const {
        w.aggiungi(spazio_testa(doc.titolo, doc.km_totali, n_note),
                   [&](char* out) { return scrivi_testa(out, doc.titolo, doc.km_totali, n_note); });
    }
    void tra_note_e_track(testo_pezzo& w) const {
        w.aggiungi(spazio_tra_note_e_track(n_note > 0, n_punti > 0),
                   [&](char* out) { return scrivi_tra_note_e_track(out, n_note > 0, n_punti > 0); });
    }
    void coda(testo_pezzo& w) const {
        w.aggiungi(spazio_coda(n_punti > 0), [&](char* out) { return scrivi_coda(out, n_punti > 0); });
    }
    // What comes before the document's element j of a list.
    static void prima_di(testo_pezzo& w, std::size_t j) {
        w.aggiungi(spazio_prima_di_elemento(j == 0), [&](char* out) { return scrivi_prima_di_elemento(out, j == 0); });
    }
    void note(testo_pezzo& w, std::size_t blocco) const {
        const std::size_t da_nota = blocco * NOTE_PER_PEZZO, a = std::min(n_note, da_nota + NOTE_PER_PEZZO);
        for (std::size_t i = da_nota; i < a; ++i) {
            prima_di(w, i);
            scrivi_nota_in(w, doc.notes[i]);
        }
    }
    void punti(testo_pezzo& w, std::size_t blocco) const {
        std::size_t j = prima_di_blocco(blocco);
        const std::size_t fine = std::min(fino, (blocco + 1) * PUNTI_PER_PEZZO);
        for (std::size_t i = std::max(da, blocco * PUNTI_PER_PEZZO); i < fine; ++i) {
            if (!ha(i)) continue;
            prima_di(w, j++);
            scrivi_punto_in(w, *doc.track, i);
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
        testo_pezzo w(buf);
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

    void punti(std::size_t blocco, testo_pezzo& wa, testo_pezzo& wb) const {
        const std::size_t da = blocco * PUNTI_PER_PEZZO, fino = std::min(a.n_punti, da + PUNTI_PER_PEZZO);
        std::size_t j = b.prima_di_blocco(blocco);
        for (std::size_t i = da; i < fino; ++i) {
            parti_documento::prima_di(wa, i);
            const std::size_t inizio = wa.usato;
            scrivi_punto_in(wa, *a.doc.track, i);
            if (b.ha(i)) {
                parti_documento::prima_di(wb, j++);
                wb.aggiungi(std::string_view(wa.buf.data() + inizio, wa.usato - inizio));
            }
        }
    }

    void componi(std::size_t k, std::string& buf_a, std::string& buf_b) const {
        testo_pezzo wa(buf_a), wb(buf_b);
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

namespace {

void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread, const pezzo_scritto_fn& scritto,
                      std::size_t prima, std::size_t tutti) {
    const pezzi_documento pezzi(doc);
    thread = numero_thread(thread);
    std::size_t fatti = prima;
    produci_in_ordine(
        pezzi.quanti(), 1, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf[0]); },
        [&](std::span<const std::string> testo) {
            scrivi(file, testo[0]);
            if (scritto) scritto(++fatti, tutti);
        });
}

}  // namespace

void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread) {
    scrivi_documento(file, doc, thread, {}, 0, 0);
}

void scrivi_documenti(file_atomico& file_primo, const documento& primo, file_atomico& file_secondo,
                      const documento& secondo, std::size_t thread, const pezzo_scritto_fn& scritto) {
    const bool parte = !primo.scelti && secondo.scelti && secondo.track == primo.track &&
                       secondo.primo + secondo.scelti->size() <= numero_punti(*primo.track);
    if (!parte) {
        // The count of the pieces costs a pass over a selected track: only when it is asked for.
        const std::size_t pezzi_primo = scritto ? pezzi_documento(primo).quanti() : 0;
        const std::size_t tutti = scritto ? pezzi_primo + pezzi_documento(secondo).quanti() : 0;
        scrivi_documento(file_primo, primo, thread, scritto, 0, tutti);
        scrivi_documento(file_secondo, secondo, thread, scritto, pezzi_primo, tutti);
        return;
    }
    const pezzi_coppia pezzi(primo, secondo);
    thread = numero_thread(thread);
    std::size_t fatti = 0;
    produci_in_ordine(
        pezzi.quanti(), 2, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf[0], buf[1]); },
        [&](std::span<const std::string> testo) {
            scrivi(file_primo, testo[0]);
            scrivi(file_secondo, testo[1]);
            if (scritto) scritto(++fatti, pezzi.quanti());
        });
}

}  // namespace gpxnotes
