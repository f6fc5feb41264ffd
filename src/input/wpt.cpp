#include "input/wpt.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "conversion/percorsi.h"
#include "input/testo.h"

std::optional<double> parse_coord(std::string_view coord_txt) {
    std::string testo;
    for (char c : taglia_spazi(coord_txt)) testo += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;

    char emisfero = 0;
    if (!testo.empty() && std::string_view("NSEWO").find(testo.back()) != std::string_view::npos) {
        emisfero = testo.back();
        testo.pop_back();
    }
    std::string numero;
    for (char c : testo)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') numero += c;
    if (numero.empty()) return std::nullopt;

    // An optional leading minus, then digits with at most one point, at least one digit.
    std::string_view resto(numero);
    const bool negativo = resto.front() == '-';
    if (negativo) resto.remove_prefix(1);
    std::size_t cifre = 0, punti = 0;
    for (char c : resto) {
        if (c == '.')
            ++punti;
        else if (c >= '0' && c <= '9')
            ++cifre;
        else
            return std::nullopt;
    }
    if (cifre == 0 || punti > 1) return std::nullopt;
    const std::optional<double> letto = leggi_decimale(resto);
    if (!letto) return std::nullopt;  // too large for a double
    double valore = negativo ? -*letto : *letto;
    if (emisfero == 'S' || emisfero == 'W' || emisfero == 'O') valore = -valore;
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

namespace {

errore_conversione errore_lettura_wpt(const std::string& file_wpt, const std::string& dettaglio) {
    return errore_conversione("err_wpt_read", {{"file", file_wpt}, {"dettaglio", dettaglio}});
}

}  // namespace

std::vector<waypoint> carica_file_wpt(const std::string& file_wpt) {
    const std::filesystem::path percorso = percorso_da_utf8(file_wpt);
    std::error_code ec;
    if (std::filesystem::is_directory(percorso, ec)) throw errore_lettura_wpt(file_wpt, std::strerror(EISDIR));

    std::string contenuto;
    {
        const file_aperto file = apri_file(percorso, "rb");
        if (!file) throw errore_lettura_wpt(file_wpt, std::strerror(errno));
        char buf[1 << 16];
        for (;;) {
            const std::size_t letti = std::fread(buf, 1, sizeof buf, file.get());
            contenuto.append(buf, letti);
            if (letti < sizeof buf) {
                if (std::ferror(file.get())) throw errore_lettura_wpt(file_wpt, std::strerror(errno));
                break;
            }
        }
    }
    return leggi_wpt_da_testo(contenuto);
}

std::optional<std::string> cerca_file_wpt_nella_cartella(const std::string& file_gpx) {
    const std::string cartella = cartella_di(file_gpx);
    std::vector<std::string> nomi;
    std::error_code ec;
    std::filesystem::directory_iterator it(cartella.empty() ? std::filesystem::path(".") : percorso_da_utf8(cartella),
                                           ec);
    const auto errore_cartella = [&] {
        return errore_conversione("err_folder",
                                  {{"file", cartella.empty() ? std::string(".") : cartella}, {"dettaglio", ec.message()}});
    };
    if (ec) throw errore_cartella();
    for (const std::filesystem::directory_iterator fine; it != fine; it.increment(ec)) {
        if (ec) throw errore_cartella();
        std::string nome = utf8_da_percorso(it->path().filename());
        if (minuscolo_ascii(nome).ends_with(".wpt")) nomi.push_back(std::move(nome));
    }
    if (ec) throw errore_cartella();
    if (nomi.empty()) return std::nullopt;
    if (nomi.size() == 1) return unisci(cartella, nomi.front());

    const std::string nome_gpx = minuscolo(senza_estensione(nome_di(file_gpx)));
    for (const std::string& nome : nomi)
        if (minuscolo(senza_estensione(nome)) == nome_gpx) return unisci(cartella, nome);
    return unisci(cartella, nomi.front());
}
