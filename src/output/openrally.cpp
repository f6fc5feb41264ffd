#include "output/openrally.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/disegno.h"
#include "output/scrittore.h"
#include "output/testo_xml.h"
#include "output/tulipano.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {

namespace {

// The text is cut into pieces made on any thread and written in order: the head, blocks of
// NOTE_PER_PEZZO waypoints, the start of the track, blocks of PUNTI_PER_PEZZO points of the
// full track (each holding those of them the document has), the tail. A waypoint's tulip
// takes about 60 µs to draw: the blocks are small, so that a few hundred notes share out
// over every thread.
constexpr std::size_t NOTE_PER_PEZZO = 16;
constexpr std::size_t PUNTI_PER_PEZZO = 4096;

// What the GPX schema allows: latitude −90 to 90, longitude −180 up to (not including) 180.
bool posizione_valida(double lat, double lon) { return lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon < 180.0; }
bool distanza_valida(double km) { return std::isfinite(km) && km >= 0.0; }

void aggiungi_decimale(std::string& out, double valore) {
    char buf[LUNGHEZZA_MASSIMA_DECIMALE];
    out.append(buf, scrivi_decimale(buf, valore + 0.0));  // + 0.0 writes -0.0 as 0.0
}

// A distance in km with two decimals, as roadbooks give them: the value rounded to the
// nearest hundredth, ties to even.
void aggiungi_km(std::string& out, double km) { out += testo_fisso(km + 0.0, 2); }

// Copies the literal `t` to `p` and returns the end of the copy.
template <std::size_t N>
char* copia(char* p, const char (&t)[N]) {
    // N counts the literal's closing null, which is not copied. Nothing checks the room at p: the
    // caller's buffer must be large enough.
    std::memcpy(p, t, N - 1);
    return p + N - 1;
}

// Room for a trkpt line: its markup, two decimals and a time that data_ora_xsd takes.
constexpr std::size_t SPAZIO_TRKPT = 64 + 2 * LUNGHEZZA_MASSIMA_DECIMALE + 40;

// ` lat="…" lon="…"`.
void aggiungi_posizione(std::string& out, double lat, double lon) {
    out += " lat=\"";
    aggiungi_decimale(out, lat);
    out += "\" lon=\"";
    aggiungi_decimale(out, lon);
    out += '"';
}

// Reads exactly `quante` digits, with no sign or space. There is no bounds test, so callers check
// the length of t first; on failure valore holds only the digits before the bad one.
bool cifre(std::string_view t, std::size_t pos, std::size_t quante, int& valore) {
    valore = 0;
    for (std::size_t k = pos; k < pos + quante; ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        valore = valore * 10 + (t[k] - '0');
    }
    return true;
}

int giorni_del_mese(int anno, int mese) {
    static constexpr int GIORNI[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 and 2024 are leap years, 1900 is not. mese must be 1 to 12, since it indexes the table.
    const bool bisestile = (anno % 4 == 0 && anno % 100 != 0) || anno % 400 == 0;
    return mese == 2 && bisestile ? 29 : GIORNI[mese - 1];
}

// The zone after a date and time: nothing, Z, or ±hh:mm from -14:00 to +14:00.
bool zona_xsd(std::string_view zona) {
    if (zona.empty()) return true;
    if (zona == "Z") return true;
    int ore = 0, minuti = 0;
    if (zona.size() != 6 || (zona[0] != '+' && zona[0] != '-') || zona[3] != ':' || !cifre(zona, 1, 2, ore) ||
        !cifre(zona, 4, 2, minuti))
        return false;
    // The minutes are limited by the hour: 13:59 and 14:00 pass, 14:01 and 15:00 do not.
    return ore < 14 ? minuti <= 59 : ore == 14 && minuti == 0;
}

struct pezzi_openrally {
    const documento_openrally& o;
    const documento& d;
    const tulipani& disegni;
    std::size_t da = 0, fino = 0;  // the track points the document may have
    // Members are initialised in the order they are declared, so fino has to stay declared before
    // blocchi_punti, which is computed from it.
    std::size_t blocchi_note, blocchi_punti;

    pezzi_openrally(const documento_openrally& ro, const tulipani& t)
        : o(ro),
          d(*ro.doc),
          disegni(t),
          da(d.scelti ? d.primo : 0),
          fino(d.scelti ? d.primo + d.scelti->size() : numero_punti(*d.track)),
          blocchi_note(blocchi(d.notes.size(), NOTE_PER_PEZZO)),
          blocchi_punti(blocchi(fino, PUNTI_PER_PEZZO)) {}

    std::size_t quanti() const { return blocchi_note + blocchi_punti + 3; }

    bool ha(std::size_t i) const { return i >= da && i < fino && (!d.scelti || (*d.scelti)[i - da]); }

    void testa(std::string& out) const {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
               "xmlns:openrally=\"";
        out += NAMESPACE_OPENRALLY;
        out += "\" version=\"1.1\" creator=\"";
        aggiungi_testo_xml(out, o.creatore, XML_OPENRALLY);
        out += "\">\n  <metadata>\n    <extensions>\n      <openrally:units>metric</openrally:units>\n"
               "      <openrally:distance>";
        aggiungi_km(out, d.km_totali);
        out += "</openrally:distance>\n    </extensions>\n  </metadata>\n";
    }

    // The tulip of the note before, kept for the next at the same point with the same marks.
    struct tulipano_fatto {
        std::optional<std::size_t> punto;
        bool partenza = false, arrivo = false;
        std::string base64;
    };

    void waypoint_di(std::string& out, std::size_t k, tulipano_fatto& fatto) const {
        const nota n = d.notes[k];
        const vista_waypoint w = (*d.waypoints)[k];
        out += "  <wpt";
        aggiungi_posizione(out, w.lat, w.lon);
        out += ">\n    <name>";
        aggiungi_testo_xml(out, w.name, XML_OPENRALLY);
        out += "</name>\n    <extensions>\n      <openrally:distance>";
        aggiungi_km(out, n.km_prog);
        out += "</openrally:distance>\n";
        if (const std::optional<int> cap = cap_nota(d, k)) {
            char buf[16];
            out += "      <openrally:cap>";
            out.append(buf, std::to_chars(buf, buf + sizeof buf, *cap).ptr);
            out += "</openrally:cap>\n";
        }
        const std::optional<std::size_t> punto = punto_della_nota(d, k);
        const bool partenza = k == 0, arrivo = k + 1 == d.notes.size();
        if (fatto.base64.empty() || !punto || fatto.punto != punto || fatto.partenza != partenza ||
            fatto.arrivo != arrivo) {
            fatto = {punto, partenza, arrivo, {}};
            const std::string png = png_tulipano(disegni.di(k), LARGHEZZA_TULIPANO, ALTEZZA_TULIPANO);
            if (!png.empty()) {
                fatto.base64 = "data:image/png;base64,";
                aggiungi_base64(fatto.base64, png);
            }
        }
        if (!fatto.base64.empty()) {
            out += "      <openrally:tulip><![CDATA[";
            out += fatto.base64;
            out += "]]></openrally:tulip>\n";
        }
        out += "    </extensions>\n  </wpt>\n";
    }

    void punti(std::string& out, std::size_t blocco) const {
        const punti_track& t = *d.track;
        const posizioni_track pos = posizioni_di(t);
        const std::size_t fine = std::min(fino, (blocco + 1) * PUNTI_PER_PEZZO);
        // Blocks are counted from point 0 of the full track, so those before da come out empty:
        // with da 5000, block 0 would run from 5000 to 4096.
        for (std::size_t i = std::max(da, blocco * PUNTI_PER_PEZZO); i < fine; ++i) {
            if (!ha(i)) continue;
            // The line is made in place and appended at once: most of the file is these lines.
            char riga[SPAZIO_TRKPT];
            char* p = copia(riga, "      <trkpt lat=\"");
            p = scrivi_decimale(p, pos.lat[i] + 0.0);
            p = copia(p, "\" lon=\"");
            p = scrivi_decimale(p, pos.lon[i] + 0.0);
            // A missing time, or one data_ora_xsd refuses, drops only the time element. One it
            // accepts has 19 chars, up to 10 of fraction and up to 6 of zone, 35 at most, which
            // fits the 40 reserved; it holds nothing that XML needs escaped.
            const std::optional<std::string_view> time = time_di(t, i);
            if (time && data_ora_xsd(*time)) {  // then at most 35 chars, digits and - : . T Z +
                p = copia(p, "\"><time>");
                std::memcpy(p, time->data(), time->size());
                p = copia(p + time->size(), "</time></trkpt>\n");
            } else {
                p = copia(p, "\"/>\n");
            }
            out.append(riga, static_cast<std::size_t>(p - riga));
        }
    }

    void componi(std::size_t k, std::string& out) const {
        if (k == 0) return testa(out);
        if (k <= blocchi_note) {
            const std::size_t a = std::min(d.notes.size(), k * NOTE_PER_PEZZO);
            tulipano_fatto fatto;
            for (std::size_t n = (k - 1) * NOTE_PER_PEZZO; n < a; ++n) waypoint_di(out, n, fatto);
            return;
        }
        if (k == blocchi_note + 1) {
            out += "  <trk>\n    <trkseg>\n";
            return;
        }
        if (k <= blocchi_note + 1 + blocchi_punti) return punti(out, k - blocchi_note - 2);
        out += "    </trkseg>\n  </trk>\n</gpx>\n";
    }
};

}  // namespace

bool data_ora_xsd(std::string_view t) {
    int anno = 0, mese = 0, giorno = 0, ore = 0, minuti = 0, secondi = 0;
    if (t.size() < 19 || !cifre(t, 0, 4, anno) || t[4] != '-' || !cifre(t, 5, 2, mese) || t[7] != '-' ||
        !cifre(t, 8, 2, giorno) || t[10] != 'T' || !cifre(t, 11, 2, ore) || t[13] != ':' || !cifre(t, 14, 2, minuti) ||
        t[16] != ':' || !cifre(t, 17, 2, secondi))
        return false;
    // The month is tested before giorni_del_mese, which uses it as an index. Hour 24 and second 60
    // are refused.
    if (anno < 1 || mese < 1 || mese > 12 || giorno < 1 || giorno > giorni_del_mese(anno, mese) || ore > 23 ||
        minuti > 59 || secondi > 59)
        return false;
    std::size_t pos = 19;
    if (pos < t.size() && t[pos] == '.') {
        // More digits could make a validator that adds them up as a double reach 60 seconds.
        const std::size_t prima = ++pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
        if (pos == prima || pos - prima > 9) return false;
    }
    return zona_xsd(t.substr(pos));
}

std::optional<fuori_dallo_schema> controlla_openrally(const documento_openrally& o) {
    const documento& d = *o.doc;
    using cosa = fuori_dallo_schema::cosa;
    const auto punto = [](double lat, double lon) { return fuori_dallo_schema{cosa::punto, lat, lon, {}}; };
    if (!distanza_valida(d.km_totali)) return fuori_dallo_schema{cosa::distanza, 0.0, 0.0, d.km_totali};
    for (std::size_t k = 0; k < d.notes.size(); ++k) {
        const vista_waypoint w = (*d.waypoints)[k];
        if (!posizione_valida(w.lat, w.lon)) return punto(w.lat, w.lon);
        if (!distanza_valida(d.notes[k].km_prog))
            return fuori_dallo_schema{cosa::distanza, 0.0, 0.0, d.notes[k].km_prog};
    }
    const posizioni_track t = posizioni_di(*d.track);
    const std::size_t da = d.scelti ? d.primo : 0, fino = d.scelti ? d.primo + d.scelti->size() : numero_punti(*d.track);
    for (std::size_t i = da; i < fino; ++i)
        if (nel_documento(d, i) && !posizione_valida(t.lat[i], t.lon[i])) return punto(t.lat[i], t.lon[i]);
    return std::nullopt;
}

void scrivi_openrally(file_atomico& file, const documento_openrally& o, std::size_t thread) {
    const tulipani disegni(*o.doc);
    const pezzi_openrally pezzi(o, disegni);
    thread = numero_thread(thread);
    produci_in_ordine(
        pezzi.quanti(), 1, thread, thread + 2,
        [&](std::size_t k, std::span<std::string> buf) { pezzi.componi(k, buf[0]); },
        [&](std::span<const std::string> testo) { scrivi(file, testo[0]); });
}

namespace {

// Its names are names runs write, for the recovery of a run that died.
[[maybe_unused]] const bool registrate = registra_forma_uscita(USCITA_OPENRALLY);

class scrittore_gpx_openrally final : public scrittore {
public:
    explicit scrittore_gpx_openrally(std::string creatore) : creatore_(std::move(creatore)) {}
    std::span<const forma_uscita> forme() const override { return FORME; }
    std::string_view tappa() const override { return "esportazioni"; }
    // Its pieces in flight and the tulips' index of the track (8 bytes a point and less than
    // one a point for its cells): with the GeoJSON files, measured at up to a fifth of the file.
    double memoria_in_piu(double byte) const override { return 0.25 * byte; }
    void scrivi(const corsa& c, scrittura& s) const override {
        const documento_openrally o{.doc = &c.ridotto, .creatore = creatore_};
        if (const std::optional<fuori_dallo_schema> f = controlla_openrally(o)) {
            if (f->tipo == fuori_dallo_schema::cosa::distanza)
                s.non_scritto = errore_conversione("err_openrally_distance",
                                                   {{"file", c.file_gpx}, {"valore", testo_numero(f->distanza)}});
            else
                s.non_scritto = errore_conversione(
                    "err_openrally_point", {{"file", c.file_gpx}, {"lat", testo_numero(f->lat)}, {"lon", testo_numero(f->lon)}});
            return;
        }
        const std::string percorso = percorso_uscita(c, USCITA_OPENRALLY);
        if ((s.non_scritto = senza_disegno(c.file_gpx, percorso))) return;
        scrivi_openrally(s.uscite.aggiungi(percorso), o, s.thread);
    }

private:
    static constexpr forma_uscita FORME[] = {USCITA_OPENRALLY};
    std::string creatore_;
};

}  // namespace

std::shared_ptr<const scrittore> scrittore_openrally(std::string creatore) {
    return std::make_shared<scrittore_gpx_openrally>(std::move(creatore));
}

}  // namespace gpxnotes
