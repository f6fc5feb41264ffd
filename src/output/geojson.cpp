#include "output/geojson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/scrittore.h"
#include "output/testo_json.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

constexpr std::size_t NESSUNO = std::numeric_limits<std::size_t>::max();

// The text is cut into pieces made on any thread and written in order: the heads, blocks of
// PUNTI_PER_PEZZO track points, the ends of the track Features, blocks of notes, the tails.
constexpr std::size_t PUNTI_PER_PEZZO = 4096;
constexpr std::size_t NOTE_PER_PEZZO = 256;

// `testo` as a JSON string, escaped to pure ASCII as in the documents.
void aggiungi_stringa_json(std::string& out, std::string_view testo) {
    const std::size_t prima = out.size();
    // Makes room for the longest result first, writes in place, then cuts back to the end that
    // scrivi_stringa returns. data() is read after this resize, which may move the text.
    out.resize(prima + spazio_stringa(testo));
    out.resize(static_cast<std::size_t>(scrivi_stringa(out.data() + prima, testo) - out.data()));
}

bool finito(posizioni_track p, std::size_t i) { return std::isfinite(p.lat[i]) && std::isfinite(p.lon[i]); }

void aggiungi_numero(std::string& out, double valore) {
    if (!std::isfinite(valore)) {
        out += "null";
        return;
    }
    char buf[LUNGHEZZA_MASSIMA_NUMERO];
    out.append(buf, scrivi_numero(buf, valore));
}

// "[lon,lat]" at `out`, which has room for 2 * LUNGHEZZA_MASSIMA_NUMERO + 3 chars. The track's
// positions, the bulk of the text, are written without spaces.
constexpr std::size_t SPAZIO_POSIZIONE = 2 * LUNGHEZZA_MASSIMA_NUMERO + 3;
char* scrivi_posizione(char* out, double lon, double lat) {
    *out++ = '[';
    out = scrivi_numero(out, lon);
    *out++ = ',';
    out = scrivi_numero(out, lat);
    *out++ = ']';
    return out;
}

// One document's track Feature: which of its points go into which line.
struct linee_documento {
    const documento_geojson& g;
    const posizioni_track track;
    std::size_t da = 0, fino = 0;    // the track points the document may have
    std::vector<std::size_t> inizi;  // line k: points inizi[k] … inizi[k + 1] − 1 (the last up to fino)
    std::vector<std::size_t> primo;  // each line's first point, NESSUNO for a line left out
    std::size_t prima_linea = NESSUNO;  // the first line kept

    explicit linee_documento(const documento_geojson& documento_g) : g(documento_g), track(posizioni_di(*g.doc->track)) {
        const documento& d = *g.doc;
        // Flag j of a selection stands for track point primo + j: with primo 100 and 50 flags the
        // range is 100 up to, not including, 150. Without a selection it is the whole track.
        da = d.scelti ? d.primo : 0;
        fino = d.scelti ? d.primo + d.scelti->size() : numero_punti(*d.track);
        // The first line begins at da whatever the entries are. The test against back() drops
        // those at or before da and repeated ones, keeping inizi strictly ascending: for the range
        // 100 to 150, entries 0, 120, 120 and 160 leave 100 and 120.
        inizi.push_back(da);
        for (const std::size_t s : g.inizi_linee)
            if (s > inizi.back() && s < fino) inizi.push_back(s);
        primo.assign(inizi.size(), NESSUNO);
        for (std::size_t k = 0; k < inizi.size(); ++k) {
            const std::size_t fine = k + 1 < inizi.size() ? inizi[k + 1] : fino;
            std::size_t quanti = 0;
            // Two usable points are enough to keep a line, so the search stops at the second. If
            // points 5 to 9 make a line and 5 has no finite position, primo is 6 and point 7 ends
            // the loop.
            for (std::size_t i = inizi[k]; i < fine && quanti < 2; ++i) {
                if (!ha(i)) continue;
                if (quanti++ == 0) primo[k] = i;
            }
            if (quanti < 2) primo[k] = NESSUNO;
            else if (prima_linea == NESSUNO) prima_linea = k;
        }
    }

    // True when point i is one of the document's and has a finite position.
    bool ha(std::size_t i) const {
        if (i < da || i >= fino) return false;
        if (g.doc->scelti && !(*g.doc->scelti)[i - da]) return false;
        return finito(track, i);
    }

    // The line of point `i` (da ≤ i < fino), looked for from line `linea` on.
    std::size_t linea_di(std::size_t i, std::size_t linea) const {
        while (linea + 1 < inizi.size() && i >= inizi[linea + 1]) ++linea;
        return linea;
    }
    std::size_t cerca_linea(std::size_t i) const {
        return static_cast<std::size_t>(std::upper_bound(inizi.begin(), inizi.end(), i) - inizi.begin()) - 1;
    }

    void testa(std::string& out) const {
        out += "{\"type\": \"FeatureCollection\", \"features\": [\n";
        out += "{\"type\": \"Feature\", \"properties\": {\"tipo\": \"traccia\", \"documento\": ";
        aggiungi_stringa_json(out, g.nome);
        out += ", \"titolo\": ";
        aggiungi_stringa_json(out, g.doc->titolo);
        out += ", \"km_totali\": ";
        aggiungi_numero(out, g.doc->km_totali);
        out += "}, \"geometry\": {\"type\": \"MultiLineString\", \"coordinates\": [";
    }

    void fine_track(std::string& out) const {
        // The last line has no successor to close it, so it is closed here; with no line kept,
        // coordinates stays an empty array.
        if (prima_linea != NESSUNO) out += ']';
        out += "]}}";
    }

    void nota_feature(std::string& out, std::size_t k) const {
        const nota n = g.doc->notes[k];
        const vista_waypoint w = (*g.doc->waypoints)[k];
        out += ",\n{\"type\": \"Feature\", \"properties\": {\"tipo\": \"nota\", \"num\": ";
        const std::string num = numero_nota(w, k);
        out += solo_cifre(num) ? std::string_view(num) : std::string_view("null");
        out += ", \"name\": ";
        aggiungi_stringa_json(out, w.name);
        out += ", \"idx\": ";
        char buf[SPAZIO_POSIZIONE];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, n.idx).ptr);
        out += ", \"km_prog\": ";
        aggiungi_numero(out, n.km_prog);
        out += ", \"km_parz\": ";
        aggiungi_numero(out, n.km_parz);
        const direzioni d = direzioni_nota(*g.doc, k);
        out += ", \"bearing_in\": ";
        aggiungi_numero(out, d.bearing_in);
        out += ", \"bearing_out\": ";
        aggiungi_numero(out, d.bearing_out);
        out += ", \"distanza_m\": ";
        aggiungi_numero(out, k < g.distanze_m.size() ? g.distanze_m[k] : std::numeric_limits<double>::quiet_NaN());
        out += "}, \"geometry\": ";
        if (std::isfinite(w.lat) && std::isfinite(w.lon)) {
            out += "{\"type\": \"Point\", \"coordinates\": ";
            out.append(buf, scrivi_posizione(buf, w.lon, w.lat));
            out += '}';
        } else {
            out += "null";
        }
        out += '}';
    }

    void note(std::string& out, std::size_t blocco) const {
        const std::size_t a = std::min(g.doc->notes.size(), (blocco + 1) * NOTE_PER_PEZZO);
        for (std::size_t k = blocco * NOTE_PER_PEZZO; k < a; ++k) nota_feature(out, k);
    }

    static void coda(std::string& out) { out += "\n]}\n"; }
};

// One or two documents on the same track, written side by side.
struct pezzi_geojson {
    std::vector<linee_documento> docs;
    std::size_t fino = 0;  // the last point any document may have, plus one
    std::size_t blocchi_punti = 0;
    std::vector<std::size_t> blocchi_note;

    explicit pezzi_geojson(std::span<const documento_geojson* const> g) {
        docs.reserve(g.size());
        for (const documento_geojson* d : g) {
            docs.emplace_back(*d);
            fino = std::max(fino, docs.back().fino);
            blocchi_note.push_back(blocchi(d->doc->notes.size(), NOTE_PER_PEZZO));
        }
        // Counted from point 0, not from da, so that both documents share the same block limits;
        // blocks that end before a document's da add nothing to it.
        blocchi_punti = blocchi(fino, PUNTI_PER_PEZZO);
    }

    std::size_t quanti() const {
        // The 3 are heads, track ends and tails. For 10000 points and documents of 600 and 100
        // notes: 3 + 3 + 3 + 1 = 10 pieces.
        std::size_t n = blocchi_punti + 3;
        for (const std::size_t b : blocchi_note) n += b;
        return n;
    }

    // Each position is formatted once, then given to every document that has the point.
    void punti(std::size_t blocco, std::span<std::string> buf) const {
        const std::size_t inizio = blocco * PUNTI_PER_PEZZO, fine = std::min(fino, inizio + PUNTI_PER_PEZZO);
        std::size_t linea[2] = {};
        // Each block finds its starting line by itself, since the block before it may not have
        // been made yet. The max keeps cerca_linea's condition when the block starts before da.
        for (std::size_t d = 0; d < docs.size(); ++d)
            linea[d] = docs[d].cerca_linea(std::max(inizio, docs[d].da));
        const posizioni_track track = docs[0].track;
        for (std::size_t i = inizio; i < fine; ++i) {
            // The position, with room before it for what comes before it in each document.
            char riga[3 + SPAZIO_POSIZIONE];
            char* const posizione = riga + 3;
            char* fine_posizione = nullptr;
            for (std::size_t d = 0; d < docs.size(); ++d) {
                const linee_documento& l = docs[d];
                if (!l.ha(i)) continue;
                linea[d] = l.linea_di(i, linea[d]);
                const std::size_t primo = l.primo[linea[d]];
                if (primo == NESSUNO) continue;
                if (!fine_posizione) fine_posizione = scrivi_posizione(posizione, track.lon[i], track.lat[i]);
                // Decided from the precomputed first points alone, not from what was written
                // before. With lines starting at 6 and 20, points 6, 7, 20 and 21 give
                // [p6,p7],[p20,p21 and fine_track adds the last bracket.
                const std::string_view prima = i != primo ? "," : linea[d] == l.prima_linea ? "[" : "],[";
                // The prefix, 3 chars at most, is set right against the position, so one append
                // takes both; the next document overwrites only the prefix.
                char* const inizio_riga = posizione - prima.size();
                std::memcpy(inizio_riga, prima.data(), prima.size());
                buf[d].append(inizio_riga, static_cast<std::size_t>(fine_posizione - inizio_riga));
            }
        }
    }

    void componi(std::size_t k, std::span<std::string> buf) const {
        if (k == 0) {
            for (std::size_t d = 0; d < docs.size(); ++d) docs[d].testa(buf[d]);
            return;
        }
        if (k <= blocchi_punti) return punti(k - 1, buf);
        if (k == blocchi_punti + 1) {
            for (std::size_t d = 0; d < docs.size(); ++d) docs[d].fine_track(buf[d]);
            return;
        }
        // From here k counts note blocks, the first document's before the second's. With 3 point
        // blocks and then 3 and 1 note blocks, piece 8 becomes 3, fails the first test and is
        // block 0 of the second document. Only that document's buffer is filled.
        k -= blocchi_punti + 2;
        for (std::size_t d = 0; d < docs.size(); ++d) {
            if (k < blocchi_note[d]) return docs[d].note(buf[d], k);
            k -= blocchi_note[d];
        }
        for (std::size_t d = 0; d < docs.size(); ++d) linee_documento::coda(buf[d]);
    }
};

void scrivi_pezzi(std::span<file_atomico* const> file, std::span<const documento_geojson* const> g,
                  std::size_t thread) {
    const pezzi_geojson pezzi(g);
    thread = numero_thread(thread);
    produci_in_ordine(
        pezzi.quanti(), g.size(), thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf); },
        [&](std::span<const std::string> testo) {
            // Buffer d belongs to file d, so both spans must list the documents in the same order.
            // scrivi reports no failure here; it surfaces when the file is finished.
            for (std::size_t d = 0; d < file.size(); ++d) scrivi(*file[d], testo[d]);
        });
}

}  // namespace

void scrivi_geojson(file_atomico& file, const documento_geojson& g, std::size_t thread) {
    file_atomico* const f[] = {&file};
    const documento_geojson* const d[] = {&g};
    scrivi_pezzi(f, d, thread);
}

void scrivi_geojson_coppia(file_atomico& file_primo, const documento_geojson& primo, file_atomico& file_secondo,
                           const documento_geojson& secondo, std::size_t thread) {
    // punti reads the positions of both documents from docs[0], so two tracks need a pass each.
    if (primo.doc->track != secondo.doc->track) {
        scrivi_geojson(file_primo, primo, thread);
        scrivi_geojson(file_secondo, secondo, thread);
        return;
    }
    file_atomico* const f[] = {&file_primo, &file_secondo};
    const documento_geojson* const d[] = {&primo, &secondo};
    scrivi_pezzi(f, d, thread);
}

namespace {

// Its names are names runs write, for the recovery of a run that died.
[[maybe_unused]] const bool registrate = registra_forma_uscita(USCITA_GEOJSON_ORIG) && registra_forma_uscita(USCITA_GEOJSON_RDP);

class scrittore_geojson_coppia final : public scrittore {
public:
    std::span<const forma_uscita> forme() const override { return FORME; }
    std::string_view tappa() const override { return "esportazioni"; }
    // Its pieces in flight and each note's distance: with the OpenRally file, measured at up to
    // a fifth of the file.
    double memoria_in_piu(double byte) const override { return 0.25 * byte; }
    void scrivi(const corsa& c, scrittura& s) const override {
        const std::vector<double> metri_orig = distanze(c.orig), metri_rdp = distanze(c.ridotto);
        file_atomico& file_orig = s.uscite.aggiungi(percorso_uscita(c, USCITA_GEOJSON_ORIG));
        file_atomico& file_rdp = s.uscite.aggiungi(percorso_uscita(c, USCITA_GEOJSON_RDP));
        const documento_geojson orig{
            .nome = "ORIG", .doc = &c.orig, .distanze_m = metri_orig, .inizi_linee = c.dati.inizi_segmenti};
        const documento_geojson rdp{.nome = "RDP", .doc = &c.ridotto, .distanze_m = metri_rdp, .inizi_linee = {}};
        scrivi_geojson_coppia(file_orig, orig, file_rdp, rdp, s.thread);
    }

private:
    static constexpr forma_uscita FORME[] = {USCITA_GEOJSON_ORIG, USCITA_GEOJSON_RDP};

    static std::vector<double> distanze(const documento& doc) {
        std::vector<double> metri(doc.notes.size());
        for (std::size_t k = 0; k < metri.size(); ++k) metri[k] = arrotonda(distanza_dalla_traccia(doc, k), 3);
        return metri;
    }
};

}  // namespace

std::shared_ptr<const scrittore> scrittore_geojson() { return std::make_shared<scrittore_geojson_coppia>(); }

}  // namespace gpxnotes
