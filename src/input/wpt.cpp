#include "input/wpt.h"

#include <filesystem>
#include <system_error>

#include "base/numeri.h"
#include "base/percorsi.h"
#include "base/testo.h"
#include "input/numero_wpt.h"

namespace gpxnotes {

std::optional<double> parse_coord(std::string_view coord_txt) {
    // Letter case does not matter: the hemisphere letter is compared in lower case.
    std::string testo = minuscolo_ascii(taglia_spazi(coord_txt));
    char emisfero = 0;
    if (!testo.empty() && std::string_view("nsewo").find(testo.back()) != std::string_view::npos) {
        emisfero = testo.back();
        testo.pop_back();
    }
    std::string numero;
    for (char c : testo)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') numero += c;
    // An optional leading minus, then digits with at most one point, at least one digit.
    std::optional<double> valore = leggi_decimale(numero, false);
    if (valore && (emisfero == 's' || emisfero == 'w' || emisfero == 'o')) *valore = -*valore;
    return valore;
}

std::vector<waypoint> leggi_wpt_da_testo(std::string_view byte) {
    if (byte.starts_with("\xEF\xBB\xBF")) byte.remove_prefix(3);
    const std::string testo = utf8_scarta_invalidi(byte);
    const std::string_view resto(testo);

    // All lines first, split at LF, CR LF or CR.
    std::vector<std::string_view> righe;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < resto.size(); ++i) {
        if (resto[i] != '\n' && resto[i] != '\r') continue;
        righe.push_back(resto.substr(inizio, i - inizio));
        if (resto[i] == '\r' && i + 1 < resto.size() && resto[i + 1] == '\n') ++i;
        inizio = i + 1;
    }
    if (inizio < resto.size()) righe.push_back(resto.substr(inizio));

    std::vector<waypoint> waypoints;
    for (std::string_view riga : righe) {
        riga = taglia_spazi(riga);
        // The file's waypoint lines begin with a capital W and a space; its other lines (a
        // header such as "w Waypoint,4,0,0", settings) must not be read as waypoints.
        if (!riga.starts_with("W ")) continue;
        const std::vector<std::string_view> campi = dividi_campi(riga);
        if (campi.size() < 5) continue;
        const std::optional<double> lat = parse_coord(campi[3]);
        const std::optional<double> lon = parse_coord(campi[4]);
        if (!lat || !lon) continue;
        waypoint w;
        w.name = std::string(campi[1]);
        w.num = numero_da_nome(w.name);
        w.lat = *lat;
        w.lon = *lon;
        waypoints.push_back(std::move(w));
    }
    return waypoints;
}

std::vector<waypoint> carica_file_wpt(const std::string& file_wpt) {
    const auto troppo_grande = [&] {
        return errore_conversione("err_wpt_too_large",
                                  {{"file", file_wpt}, {"limite", testo_intero(DIMENSIONE_MASSIMA_WPT >> 20)}});
    };
    std::string contenuto;
    {
        std::uintmax_t dimensione = 0;
        const file_aperto file = apri_file_regolare(file_wpt, "err_wpt_read", dimensione);
        if (dimensione > DIMENSIONE_MASSIMA_WPT) throw troppo_grande();
        contenuto.reserve(static_cast<std::size_t>(dimensione));
        char buf[1 << 16];
        while (const std::size_t letti = leggi_pezzo(file.get(), buf, sizeof buf, file_wpt, "err_wpt_read")) {
            // The file may still be growing while it is read.
            if (contenuto.size() + letti > DIMENSIONE_MASSIMA_WPT) throw troppo_grande();
            contenuto.append(buf, letti);
        }
    }
    return leggi_wpt_da_testo(contenuto);
}

std::optional<std::string> cerca_file_wpt_nella_cartella(const std::string& file_gpx) {
    std::optional<file_wpt_scelto> scelto = scegli_file_wpt(file_gpx);
    if (!scelto) return std::nullopt;
    return std::move(scelto->percorso);
}

std::optional<file_wpt_scelto> scegli_file_wpt(const std::string& file_gpx) {
    const std::string cartella = cartella_di(file_gpx);
    std::vector<std::string> nomi;
    std::error_code ec;
    std::filesystem::directory_iterator it(cartella.empty() ? std::filesystem::path(".") : percorso_da_utf8(cartella),
                                           ec);
    const auto errore_cartella = [&] {
        return errore_file("err_folder", cartella.empty() ? std::string(".") : cartella, ec.message());
    };
    if (ec) throw errore_cartella();
    for (const std::filesystem::directory_iterator fine; it != fine; it.increment(ec)) {
        if (ec) throw errore_cartella();
        std::string nome = utf8_da_percorso(it->path().filename());
        if (!minuscolo(nome).ends_with(".wpt")) continue;
        // Only a regular file, or a link to one, is a companion: a folder, a FIFO or a device
        // (a link to /dev/zero) would give nothing to read, or never stop giving.
        std::error_code ec_tipo;
        if (it->is_regular_file(ec_tipo)) nomi.push_back(std::move(nome));
    }
    if (ec) throw errore_cartella();
    if (nomi.empty()) return std::nullopt;
    // A single file is taken whatever its name; its name still says whether it was meant.
    const std::string nome_gpx = minuscolo(senza_estensione(nome_di(file_gpx)));
    for (const std::string& nome : nomi)
        if (minuscolo(senza_estensione(nome)) == nome_gpx)
            return file_wpt_scelto{unisci(cartella, nome), motivo_file_wpt::stesso_nome, nomi.size()};
    return file_wpt_scelto{unisci(cartella, nomi.front()),
                           nomi.size() == 1 ? motivo_file_wpt::unico : motivo_file_wpt::primo, nomi.size()};
}

}  // namespace gpxnotes
