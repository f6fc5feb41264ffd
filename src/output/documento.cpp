#include "output/documento.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeri.h"
#include "misure/distanza.h"
#include "parallelo/parallelo.h"
#include "output/file_atomico.h"
#include "output/scrittore.h"
#include "output/testo_json.h"

namespace gpxnotes {

namespace {

// A string of a piece written apart: its text goes into document `documento` at
// `posizione` chars of the piece's own text for that document.
struct rinvio {
    std::size_t documento, posizione;
    const char* dati;
    std::size_t lunghezza;
};

// Where a piece's strings go apart: the longer ones always, and while its text is already
// long all but the shortest, so that a piece's text stays within some MiB whatever the
// texts of its points (up to six chars for each of their bytes).
constexpr std::size_t STRINGA_IN_LINEA = 4096;
constexpr std::size_t STRINGA_CORTA = 64;
constexpr std::size_t TESTO_PIENO = std::size_t{4} << 20;

// The text of a piece of a document, at the end of a buffer: room is made for each part,
// the most its text can take, and the part is written straight into it, with no allocation
// per number or string. The buffer is made only as long as the text needs (its capacity
// grows in steps, untouched). The strings written apart are listed, as rinvio records, in
// the piece's list `rinvii`.
struct testo_pezzo {
    std::string& buf;
    std::size_t usato;
    std::string& rinvii;
    std::size_t documento;
    std::size_t rinviate = 0;  // strings of this text written apart so far
    stringhe_a_parte a_parte;

    testo_pezzo(std::string& b, std::string& r, std::size_t d) : buf(b), usato(b.size()), rinvii(r), documento(d) {}
    // Appends the part that scrittura(out) writes at `out` into `spazio` chars of room.
    template <typename F>
    void aggiungi(std::size_t spazio, F&& scrittura) {
        if (buf.size() < usato + spazio) buf.resize(usato + spazio);
        usato = static_cast<std::size_t>(scrittura(buf.data() + usato) - buf.data());
    }
    void aggiungi(std::string_view testo) {
        aggiungi(testo.size(), [&](char* out) { return std::copy(testo.begin(), testo.end(), out); });
    }
    // Lists the strings of the part that began at `inizio` and left them out.
    void rinvia(std::size_t inizio) {
        for (const stringhe_a_parte::stringa& a : a_parte.elenco) {
            const rinvio r{documento, inizio + a.posizione, a.testo.data(), a.testo.size()};
            rinvii.append(reinterpret_cast<const char*>(&r), sizeof r);
            ++rinviate;
        }
        a_parte.elenco.clear();
    }
    void chiudi() { buf.resize(usato); }
};

// Note i of `doc`.
void scrivi_nota_in(testo_pezzo& w, const documento& doc, std::size_t i) {
    const vista_waypoint wp = (*doc.waypoints)[i];
    const std::string num = numero_nota(wp, i);
    const nota_json n{
        .num = num, .lat = wp.lat, .lon = wp.lon, .misure = doc.notes[i], .verso = direzioni_nota(doc, i)};
    w.aggiungi(spazio_nota(n), [&](char* out) { return scrivi_nota(out, n); });
}

void scrivi_punto_in(testo_pezzo& w, const punti_track& t, std::size_t i) {
    const posizioni_track pos = posizioni_di(t);
    const punto_json p{.lat = pos.lat[i], .lon = pos.lon[i], .time = time_di(t, i), .cmt = cmt_di(t, i)};
    w.a_parte.oltre = w.usato < TESTO_PIENO ? STRINGA_IN_LINEA : STRINGA_CORTA;
    const std::size_t inizio = w.usato;
    w.aggiungi(spazio_punto(p, w.a_parte), [&](char* out) { return scrivi_punto(out, p, w.a_parte); });
    w.rinvia(inizio);
}

// Hands document `documento`'s text of a piece to its file: the piece's own text, with the
// strings written apart put in their places.
void consegna_testo(file_atomico& file, std::string_view testo, std::string_view rinvii, std::size_t documento) {
    std::size_t scritto = 0;
    for (std::size_t k = 0; k + sizeof(rinvio) <= rinvii.size(); k += sizeof(rinvio)) {
        rinvio r;
        std::memcpy(&r, rinvii.data() + k, sizeof r);
        if (r.documento != documento) continue;
        scrivi(file, testo.substr(scritto, r.posizione - scritto));
        scrivi_stringa_a_pezzi(std::string_view(r.dati, r.lunghezza), [&](std::string_view pezzo) { scrivi(file, pezzo); });
        scritto = r.posizione;
    }
    scrivi(file, testo.substr(scritto));
}

// A document's text is cut into pieces made one by one, in any order and on any thread:
// the head up to the notes' list, blocks of notes, the text between notes and track,
// blocks of track points, the tail. A block of points covers PUNTI_PER_PEZZO points of the
// track and holds those of them the document has.
constexpr std::size_t NOTE_PER_PEZZO = 256;
constexpr std::size_t PUNTI_PER_PEZZO = 1024;

// The room a text buffer of the pieces takes at once when they are all made on the calling
// thread, one after another in the same buffers: the text of a block of points at up to 256
// chars a point, rather than a chain of doublings each copied and touched anew (room not
// written is never touched). Buffers that other threads fill grow as strings do: there such
// blocks would stay with each thread's allocator from one file to the next.
constexpr std::size_t STANZA_IN_FILA = PUNTI_PER_PEZZO * 256;

// Gives the text buffers `buf` that room when the pieces are made on one thread.
void prepara_buffer(std::span<std::string> buf, std::size_t thread) {
    if (thread > 1) return;
    for (std::string& b : buf)
        if (b.capacity() < STANZA_IN_FILA) b.reserve(STANZA_IN_FILA);
}

struct parti_documento {
    const documento& doc;
    std::string km_totali;  // as the document writes it
    std::size_t n_note = 0, n_punti = 0;
    std::size_t da = 0, fino = 0;  // the track points the document may have
    std::vector<std::size_t> prima_del_blocco;  // with `scelti`: its points before each block

    explicit parti_documento(const documento& d) : doc(d), km_totali(testo_numero(d.km_totali)), n_note(d.notes.size()) {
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
        w.aggiungi(spazio_testa(doc.titolo, km_totali, n_note),
                   [&](char* out) { return scrivi_testa(out, doc.titolo, km_totali, n_note); });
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
            scrivi_nota_in(w, doc, i);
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

    void componi(std::size_t k, std::string& buf, std::string& rinvii) const {
        testo_pezzo w(buf, rinvii, 0);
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
            const std::size_t inizio = wa.usato, rinviate = wa.rinviate;
            scrivi_punto_in(wa, *a.doc.track, i);
            if (b.ha(i)) {
                parti_documento::prima_di(wb, j++);
                // A point with strings written apart is written again, for them to be listed
                // for the second document as well.
                if (wa.rinviate != rinviate)
                    scrivi_punto_in(wb, *a.doc.track, i);
                else
                    wb.aggiungi(std::string_view(wa.buf.data() + inizio, wa.usato - inizio));
            }
        }
    }

    void componi(std::size_t k, std::string& buf_a, std::string& buf_b, std::string& rinvii) const {
        testo_pezzo wa(buf_a, rinvii, 0), wb(buf_b, rinvii, 1);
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

void scrivi_documento(file_atomico& file, const documento& doc, std::size_t thread, const pezzo_scritto_fn& scritto,
                      std::size_t prima, std::size_t tutti) {
    const pezzi_documento pezzi(doc);
    thread = numero_thread(thread);
    std::size_t fatti = prima;
    produci_in_ordine(
        pezzi.quanti(), 2, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) {
            prepara_buffer(buf.first(1), thread);
            pezzi.componi(k, buf[0], buf[1]);
        },
        [&](std::span<const std::string> testo) {
            consegna_testo(file, testo[0], testo[1], 0);
            if (scritto) scritto(++fatti, tutti);
        });
}

}  // namespace

std::optional<std::size_t> punto_della_nota(const documento& doc, std::size_t k) {
    const std::size_t idx = doc.notes[k].idx;
    if (!doc.scelti) {
        if (idx >= numero_punti(*doc.track)) return std::nullopt;
        return idx;
    }
    // By its place in the cut; a thinned track that is empty has no places.
    const auto posto = std::ranges::lower_bound(doc.posti, idx, {}, &posto_nota::nella_ridotta);
    if (posto == doc.posti.end() || posto->nella_ridotta != idx) return std::nullopt;
    return doc.primo + posto->nel_taglio;
}

bool nel_documento(const documento& doc, std::size_t i) {
    if (!doc.scelti) return i < numero_punti(*doc.track);
    return i >= doc.primo && i - doc.primo < doc.scelti->size() && (*doc.scelti)[i - doc.primo];
}

std::optional<int> cap_nota(const documento& doc, std::size_t k) {
    const std::optional<std::size_t> da = punto_della_nota(doc, k);
    if (!da) return std::nullopt;
    const posizioni_track track = posizioni_di(*doc.track);
    const std::size_t fine = doc.scelti ? doc.primo + doc.scelti->size() : track.lat.size();
    std::optional<std::size_t> verso;
    double lungo = 0.0;
    for (std::size_t i = *da + 1, prima = *da; i < fine && lungo < DISTANZA_CAP_M; ++i) {
        if (!nel_documento(doc, i)) continue;
        lungo += distanza(track.lat[prima], track.lon[prima], track.lat[i], track.lon[i]);
        verso = prima = i;
    }
    if (!verso) return std::nullopt;
    const double rotta = rotta_iniziale(track.lat[*da], track.lon[*da], track.lat[*verso], track.lon[*verso]);
    if (!std::isfinite(rotta)) return std::nullopt;
    return static_cast<int>(arrotonda(rotta, 0)) % 360;
}

direzioni direzioni_nota(const documento& doc, std::size_t k) {
    const posizioni_track track = posizioni_di(*doc.track);
    if (!doc.scelti) return direzioni_di(track, doc.notes[k].idx);
    return direzioni_ridotte(track, doc.primo, doc.scelti->size(), doc.posti, doc.notes[k].idx);
}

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
        pezzi.quanti(), 3, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) {
            prepara_buffer(buf.first(2), thread);
            pezzi.componi(k, buf[0], buf[1], buf[2]);
        },
        [&](std::span<const std::string> testo) {
            consegna_testo(file_primo, testo[0], testo[2], 0);
            consegna_testo(file_secondo, testo[1], testo[2], 1);
            if (scritto) scritto(++fatti, pezzi.quanti());
        });
}

namespace {

// Its names are names runs write, for the recovery of a run that died.
[[maybe_unused]] const bool registrate = registra_forma_uscita(USCITA_ORIG) && registra_forma_uscita(USCITA_RDP);

class scrittore_json final : public scrittore {
public:
    std::span<const forma_uscita> forme() const override { return FORME; }
    std::string_view tappa() const override { return "scrittura"; }
    void scrivi(const corsa& c, scrittura& s) const override {
        file_atomico& orig = s.uscite.aggiungi(percorso_uscita(c, USCITA_ORIG));
        file_atomico& rdp = s.uscite.aggiungi(percorso_uscita(c, USCITA_RDP));
        const pezzo_scritto_fn scritto = [&s](std::size_t fatti, std::size_t tutti) {
            s.avanzamento(static_cast<double>(fatti) / static_cast<double>(tutti));
        };
        scrivi_documenti(orig, c.orig, rdp, c.ridotto, s.thread, s.avanzamento ? scritto : pezzo_scritto_fn{});
    }

private:
    static constexpr forma_uscita FORME[] = {USCITA_ORIG, USCITA_RDP};
};

}  // namespace

std::shared_ptr<const scrittore> scrittore_documenti() { return std::make_shared<scrittore_json>(); }

}  // namespace gpxnotes
