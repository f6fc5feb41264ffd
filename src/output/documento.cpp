#include "output/documento.h"

#include <charconv>
#include <functional>
#include <optional>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/file_atomico.h"

namespace gpxnotes {

namespace {

const char* const CIFRE_HEX = "0123456789abcdef";

void aggiungi_u(std::string& out, unsigned unita) {
    out += "\\u";
    out += CIFRE_HEX[(unita >> 12) & 0xF];
    out += CIFRE_HEX[(unita >> 8) & 0xF];
    out += CIFRE_HEX[(unita >> 4) & 0xF];
    out += CIFRE_HEX[unita & 0xF];
}

}  // namespace

void aggiungi_stringa_json(std::string& out, std::string_view testo) {
    out += '"';
    std::size_t pos = 0;
    while (pos < testo.size()) {
        const unsigned char c = static_cast<unsigned char>(testo[pos]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++pos;
            continue;
        }
        const char32_t cp = leggi_codepoint(testo, pos);
        switch (cp) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (cp > 0xFFFF) {
                const char32_t v = cp - 0x10000;
                aggiungi_u(out, 0xD800 + static_cast<unsigned>(v >> 10));
                aggiungi_u(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                aggiungi_u(out, static_cast<unsigned>(cp));
            }
        }
    }
    out += '"';
}

namespace {

#ifdef _WIN32
constexpr std::string_view FINE_RIGA = "\r\n";
#else
constexpr std::string_view FINE_RIGA = "\n";
#endif

// Builds the document text piece by piece and hands full chunks to `scarica`, so that a
// document of a million points never sits whole in memory.
struct scrittore {
    std::string buf;
    std::function<void(std::string_view)> scarica;

    void riga(int rientro) {
        buf += FINE_RIGA;
        buf.append(static_cast<std::size_t>(rientro) * 2, ' ');
        if (buf.size() >= (1u << 20) && scarica) {
            scarica(buf);
            buf.clear();
        }
    }
    void chiave(std::string_view k) {
        buf += '"';
        buf += k;
        buf += "\": ";
    }
    void numero(double v) { buf += testo_numero(v); }
    void intero(std::size_t v) {
        char tmp[24];
        buf.append(tmp, std::to_chars(tmp, tmp + sizeof tmp, v).ptr);
    }
    void testo_o_null(const std::optional<std::string_view>& s) {
        if (s)
            aggiungi_stringa_json(buf, *s);
        else
            buf += "null";
    }
};

void scrivi_nota(scrittore& w, const nota& n) {
    // Note at indent 2 inside "notes"; its members at indent 3.
    w.buf += '{';
    w.riga(3); w.chiave("num"); w.buf += n.num; w.buf += ',';
    w.riga(3); w.chiave("idx"); w.intero(n.idx); w.buf += ',';
    w.riga(3); w.chiave("km_prog"); w.numero(n.km_prog); w.buf += ',';
    w.riga(3); w.chiave("km_parz"); w.numero(n.km_parz); w.buf += ',';
    w.riga(3); w.chiave("lat"); w.numero(n.lat); w.buf += ',';
    w.riga(3); w.chiave("lon"); w.numero(n.lon); w.buf += ',';
    w.riga(3); w.chiave("testo"); w.buf += "\"\",";
    w.riga(3); w.chiave("cap_hdr"); w.buf += "null,";
    w.riga(3); w.chiave("cap_km"); w.buf += "null,";
    w.riga(3); w.chiave("cap_small"); w.buf += "null,";
    w.riga(3); w.chiave("hide_cap_btm"); w.buf += "false,";
    w.riga(3); w.chiave("bearing_in"); w.numero(n.bearing_in); w.buf += ',';
    w.riga(3); w.chiave("bearing_out"); w.numero(n.bearing_out); w.buf += ',';
    w.riga(3); w.chiave("road_type_in"); w.buf += "0,";
    w.riga(3); w.chiave("road_type_out"); w.buf += "0,";
    w.riga(3); w.chiave("bivio"); w.buf += "null,";
    w.riga(3); w.chiave("icons"); w.buf += "[]";
    w.riga(2); w.buf += '}';
}

void scrivi_punto(scrittore& w, const punti_track& t, std::size_t i) {
    w.buf += '{';
    w.riga(3); w.chiave("lat"); w.numero(t.lat[i]); w.buf += ',';
    w.riga(3); w.chiave("lon"); w.numero(t.lon[i]); w.buf += ',';
    w.riga(3); w.chiave("time"); w.testo_o_null(time_di(t, i)); w.buf += ',';
    w.riga(3); w.chiave("cmt"); w.testo_o_null(cmt_di(t, i));
    w.riga(2); w.buf += '}';
}

void componi(scrittore& w, const documento& doc) {
    w.buf += '{';
    w.riga(1); w.chiave("meta"); w.buf += '{';
    w.riga(2); w.chiave("titolo"); aggiungi_stringa_json(w.buf, doc.titolo); w.buf += ',';
    w.riga(2); w.chiave("km_totali"); aggiungi_stringa_json(w.buf, doc.km_totali); w.buf += ',';
    w.riga(2); w.chiave("note_count"); w.intero(doc.notes.size()); w.buf += ',';
    w.riga(2); w.chiave("logo_path"); w.buf += "\"\"";
    w.riga(1); w.buf += "},";

    w.riga(1); w.chiave("notes");
    if (doc.notes.empty()) {
        w.buf += "[]";
    } else {
        w.buf += '[';
        for (std::size_t i = 0; i < doc.notes.size(); ++i) {
            if (i) w.buf += ',';
            w.riga(2);
            scrivi_nota(w, doc.notes[i]);
        }
        w.riga(1); w.buf += ']';
    }
    w.buf += ',';

    w.riga(1); w.chiave("track");
    const std::size_t n = doc.punti ? doc.punti->size() : numero_punti(*doc.track);
    if (n == 0) {
        w.buf += "[]";
    } else {
        w.buf += '[';
        for (std::size_t i = 0; i < n; ++i) {
            if (i) w.buf += ',';
            w.riga(2);
            scrivi_punto(w, *doc.track, doc.punti ? (*doc.punti)[i] : i);
        }
        w.riga(1); w.buf += ']';
    }
    w.riga(0); w.buf += '}';
}

}  // namespace

void scrivi_documento(file_atomico& file, const documento& doc) {
    scrittore w;
    w.scarica = [&](std::string_view pezzo) { scrivi(file, pezzo); };
    componi(w, doc);
    w.scarica(w.buf);
}

}  // namespace gpxnotes
