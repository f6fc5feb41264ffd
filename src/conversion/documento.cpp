/*
 * Writes a note document as JSON with a fixed layout and puts it in place as a whole. componi
 * walks the document and appends to a scrittore, which either keeps all the text, for
 * testo_documento, or hands it on in chunks, for scrivi_documento. The latter fills a temporary
 * file beside the target and renames it only when writing, flushing and closing have all
 * succeeded; otherwise it removes it and throws. Numbers and strings go through the functions at
 * the top, so equal values give equal text.
 */
#include "conversion/documento.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "conversion/percorsi.h"
#include "input/testo.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

std::string testo_numero(double valore) {
    // Values without an exponent part must leave here, as the steps below look for the 'e'.
    if (std::isnan(valore)) return "NaN";
    if (std::isinf(valore)) return valore > 0 ? "Infinity" : "-Infinity";
    if (valore == 0.0) return std::signbit(valore) ? "-0.0" : "0.0";

    // Shortest round-trip digits, in the form [-]d[.ddd]e(+|-)xx.
    char buf[64];
    // For example 45.5 gives 4.55e+01, taken apart into cifre "455" and esponente 1.
    const auto fine = std::to_chars(buf, buf + sizeof buf, valore, std::chars_format::scientific).ptr;
    const std::string_view sci(buf, static_cast<std::size_t>(fine - buf));
    const bool negativo = sci.front() == '-';
    const std::size_t pos_e = sci.find('e');
    std::string cifre;
    for (char c : sci.substr(negativo ? 1 : 0, pos_e - (negativo ? 1 : 0)))
        if (c != '.') cifre += c;
    int esponente = 0;
    std::string_view exp_testo = sci.substr(pos_e + 1);
    // from_chars does not accept a leading plus sign.
    if (exp_testo.front() == '+') exp_testo.remove_prefix(1);
    std::from_chars(exp_testo.data(), exp_testo.data() + exp_testo.size(), esponente);

    std::string out = negativo ? "-" : "";
    const int k = static_cast<int>(cifre.size());
    if (esponente >= -4 && esponente <= 15) {
        if (esponente < 0) {
            // 0.00123 has cifre "123" and esponente -3: two zeros go in after the point.
            out += "0.";
            out.append(static_cast<std::size_t>(-esponente - 1), '0');
            out += cifre;
        } else if (k > esponente + 1) {
            // 45.5: three digits, of which esponente + 1 = 2 stand before the point.
            out += cifre.substr(0, static_cast<std::size_t>(esponente + 1));
            out += '.';
            out += cifre.substr(static_cast<std::size_t>(esponente + 1));
        } else {
            // 1200: cifre "12" and esponente 3 need 3 + 1 - 2 = 2 more zeros, giving 1200.0.
            out += cifre;
            out.append(static_cast<std::size_t>(esponente + 1 - k), '0');
            out += ".0";
        }
    } else {
        out += cifre[0];
        if (k > 1) {
            out += '.';
            out += cifre.substr(1);
        }
        out += 'e';
        out += esponente < 0 ? '-' : '+';
        const int assoluto = esponente < 0 ? -esponente : esponente;
        if (assoluto < 10) out += '0';
        out += std::to_string(assoluto);
    }
    return out;
}

// Goes through decimal text, since scaling by a power of ten would add a rounding of its own. The
// exact stored value decides: 2.675 is stored just below its decimal form, so two places give
// 2.67, while 0.125 is a true tie and gives 0.12.
double arrotonda(double valore, int decimali) {
    if (!std::isfinite(valore)) return valore;
    // Fixed notation of a double with a few decimals needs at most 309 + 1 + decimali chars.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, valore, std::chars_format::fixed, decimali);
    double risultato = valore;
    std::from_chars(buf, r.ptr, risultato);
    return risultato;
}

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
        // The loop relies on this call to move pos on; control characters, 0x7F and all non-ASCII
        // text come this way.
        const char32_t cp = leggi_codepoint(testo, pos);
        switch (cp) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (cp > 0xFFFF) {
                // Beyond 16 bits JSON needs a surrogate pair: U+1F600 leaves v = 0xF600, so the
                // halves are d83d and de00.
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

    // Starts a new line, so the break comes before the text and the document ends without one.
    // Chunks are handed on only here, once 1 MiB has gathered; with no `scarica` set the buffer
    // just grows.
    void riga(int rientro) {
        buf += FINE_RIGA;
        buf.append(static_cast<std::size_t>(rientro) * 2, ' ');
        if (buf.size() >= (1u << 20) && scarica) {
            scarica(buf);
            buf.clear();
        }
    }
    // `k` is not escaped, so it must be plain text without quotes or backslashes.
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
    void testo_o_null(const std::optional<std::string>& s) {
        if (s)
            aggiungi_stringa_json(buf, *s);
        else
            buf += "null";
    }
};

void scrivi_nota(scrittore& w, const nota& n) {
    // Note at indent 2 inside "notes"; its members at indent 3.
    w.buf += '{';
    // The digits go out unquoted and unconverted, so a 25-digit number stays exact; num must not
    // be empty, or the member would have no value.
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

void scrivi_punto(scrittore& w, const track_point& p) {
    w.buf += '{';
    w.riga(3); w.chiave("lat"); w.numero(p.lat); w.buf += ',';
    w.riga(3); w.chiave("lon"); w.numero(p.lon); w.buf += ',';
    w.riga(3); w.chiave("time"); w.testo_o_null(p.time); w.buf += ',';
    w.riga(3); w.chiave("cmt"); w.testo_o_null(p.cmt);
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
    // A `punti` that is given but empty means an empty track, not the whole one.
    const std::size_t n = doc.punti ? doc.punti->size() : doc.track.size();
    if (n == 0) {
        w.buf += "[]";
    } else {
        w.buf += '[';
        for (std::size_t i = 0; i < n; ++i) {
            if (i) w.buf += ',';
            w.riga(2);
            scrivi_punto(w, doc.track[doc.punti ? (*doc.punti)[i] : i]);
        }
        w.riga(1); w.buf += ']';
    }
    w.riga(0); w.buf += '}';
}

errore_conversione errore_scrittura(const std::string& percorso, const std::string& dettaglio) {
    return errore_conversione("err_write", {{"file", percorso}, {"dettaglio", dettaglio}});
}

// Opens a new temporary file beside `destinazione`, never one that exists already (nor a link
// of that name), and tells its path.
file_aperto apri_temporaneo(const std::filesystem::path& destinazione, std::filesystem::path& tmp) {
#ifdef _WIN32
    const unsigned long processo = 0;
#else
    const unsigned long processo = static_cast<unsigned long>(::getpid());
#endif
    // The x mode makes opening fail with EEXIST when the name is taken, and only then is the next
    // one tried: out.json.tmp812-0, then out.json.tmp812-1. `tmp` is left at the last name tried.
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        tmp = destinazione;
        tmp += ".tmp" + std::to_string(processo) + "-" + std::to_string(tentativo);
        file_aperto f = apri_file(tmp, "wbx");
        if (f || errno != EEXIST) return f;
    }
    return nullptr;
}

}  // namespace

std::string testo_documento(const documento& doc) {
    scrittore w;
    componi(w, doc);
    // A member is not moved implicitly on return; without the move the text would be copied.
    return std::move(w.buf);
}

void scrivi_documento(const std::string& percorso, const documento& doc) {
    const std::filesystem::path destinazione = percorso_da_utf8(percorso);
    std::filesystem::path tmp;
    file_aperto file = apri_temporaneo(destinazione, tmp);
    if (!file) throw errore_scrittura(percorso, std::strerror(errno));

    bool ok = true;
    int errore = 0;
    scrittore w;
    w.scarica = [&](std::string_view pezzo) {
        // After the first failure later chunks are dropped, and its errno is kept for the message.
        if (ok && std::fwrite(pezzo.data(), 1, pezzo.size(), file.get()) != pezzo.size()) {
            ok = false;
            errore = errno;
        }
    };
    componi(w, doc);
    w.scarica(w.buf);
    if (ok && std::fflush(file.get()) != 0) {
        ok = false;
        errore = errno;
    }
#ifndef _WIN32
    // fflush only hands the data to the system; this asks for it on disk before the rename makes
    // it the document.
    if (ok && ::fsync(::fileno(file.get())) != 0) {
        ok = false;
        errore = errno;
    }
#endif
    // release() gives up ownership so that the deleter does not close the file again. The close
    // runs even after a failure, before the file is removed or renamed.
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        errore = errno;
    }
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(tmp, ec);
        // A short write may leave errno at 0, which would report success.
        throw errore_scrittura(percorso, std::strerror(errore ? errore : EIO));
    }
    std::filesystem::rename(tmp, destinazione, ec);
    if (ec) {
        std::error_code ignorato;
        // A separate code keeps the rename's reason in `ec` for the message.
        std::filesystem::remove(tmp, ignorato);
        throw errore_scrittura(percorso, ec.message());
    }
}
