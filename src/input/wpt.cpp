#include "input/wpt.h"

#include <algorithm>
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

namespace {

// The waypoint of one line of a companion file (its bytes as read, without the line break),
// when it is one, added to `waypoints`.
void leggi_riga(std::string_view riga, std::string& pulita, lista_waypoints& waypoints) {
    // Bytes that are not UTF-8 are dropped; a line of ASCII, as nearly all are, has none.
    if (std::any_of(riga.begin(), riga.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        pulita = utf8_scarta_invalidi(riga);
        riga = pulita;
    }
    riga = taglia_spazi(riga);
    // The file's waypoint lines begin with a capital W and a space; its other lines (a
    // header such as "w Waypoint,4,0,0", settings) must not be read as waypoints.
    if (!riga.starts_with("W ")) return;
    std::string_view campi[5];
    if (primi_campi(riga, campi) < 5) return;
    const std::optional<double> lat = parse_coord(campi[3]);
    const std::optional<double> lon = parse_coord(campi[4]);
    if (!lat || !lon) return;
    waypoints.aggiungi(*lat, *lon, campi[1], vista_di(numero_da_nome(campi[1])));
}

// A companion file's bytes read in one pass, piece by piece, each line where it lies: only a
// line that runs from one piece into the next is kept until it ends. Lines end at LF, CR LF
// or CR: at every LF and every CR, since the empty line between a CR and its LF holds no
// waypoint. A byte-order mark at the start of the file is skipped.
class lettore_wpt {
public:
    // For a file of `byte` bytes: room for as many waypoints as it can hold, one a line of
    // RIGA_MINIMA bytes, so that the list never grows by copying itself. Room not filled is
    // only address space.
    explicit lettore_wpt(std::uintmax_t byte) {
        waypoints_.riserva(static_cast<std::size_t>(std::min(byte, DIMENSIONE_MASSIMA_WPT) / RIGA_MINIMA + 1));
    }

    void leggi(std::string_view pezzo) {
        std::size_t inizio = 0;
        for (std::size_t i = 0; i < pezzo.size(); ++i) {
            if (pezzo[i] != '\n' && pezzo[i] != '\r') continue;
            if (in_sospeso_.empty()) {
                riga(pezzo.substr(inizio, i - inizio));
            } else {
                in_sospeso_.append(pezzo.substr(inizio, i - inizio));
                riga(in_sospeso_);
                in_sospeso_.clear();
            }
            inizio = i + 1;
        }
        in_sospeso_.append(pezzo.substr(inizio));
    }

    lista_waypoints finisci() {
        if (!in_sospeso_.empty()) riga(in_sospeso_);
        in_sospeso_.clear();
        return std::move(waypoints_);
    }

private:
    void riga(std::string_view r) {
        if (prima_riga_ && r.starts_with("\xEF\xBB\xBF")) r.remove_prefix(3);
        prima_riga_ = false;
        leggi_riga(r, pulita_, waypoints_);
    }

    // "W a b 4 7" and its line break: the shortest line with a waypoint.
    static constexpr std::uintmax_t RIGA_MINIMA = 10;

    lista_waypoints waypoints_;
    std::string in_sospeso_;  // the start of a line that the next piece goes on with
    std::string pulita_;
    bool prima_riga_ = true;
};

}  // namespace

lista_waypoints leggi_wpt_da_testo(std::string_view byte) {
    lettore_wpt lettore(byte.size());
    lettore.leggi(byte);
    return lettore.finisci();
}

lista_waypoints carica_file_wpt(const std::string& file_wpt) {
    const auto troppo_grande = [&] {
        return errore_conversione("err_wpt_too_large",
                                  {{"file", file_wpt}, {"limite", testo_intero(DIMENSIONE_MASSIMA_WPT >> 20)}});
    };
    std::uintmax_t dimensione = 0;
    const file_aperto file = apri_file_regolare(file_wpt, "err_wpt_read", dimensione);
    if (dimensione > DIMENSIONE_MASSIMA_WPT) throw troppo_grande();
    lettore_wpt lettore(dimensione);
    std::uintmax_t letti_in_tutto = 0;
    char buf[1 << 16];
    while (const std::size_t letti = leggi_pezzo(file.get(), buf, sizeof buf, file_wpt, "err_wpt_read")) {
        // The file may still be growing while it is read.
        letti_in_tutto += letti;
        if (letti_in_tutto > DIMENSIONE_MASSIMA_WPT) throw troppo_grande();
        lettore.leggi(std::string_view(buf, letti));
    }
    return lettore.finisci();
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
