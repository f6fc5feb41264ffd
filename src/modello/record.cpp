#include "modello/record.h"

#include <algorithm>

namespace gpxnotes {

namespace {

std::string descrivi(const std::string& chiave, const errore_conversione::campi_errore& campi) {
    std::string testo = chiave;
    for (const auto& [nome, valore] : campi) {
        testo += testo.size() == chiave.size() ? ": " : ", ";
        testo += nome;
        testo += '=';
        testo += valore;
    }
    return testo;
}

}  // namespace

namespace {

// Point i's texts in the arena.
std::string_view testi_di(const punti_track& t, std::size_t i) {
    const std::uint64_t inizio = i == 0 ? 0 : fine_testi_di(t, i - 1);
    return std::string_view(t.testi).substr(inizio, fine_testi_di(t, i) - inizio);
}

}  // namespace

std::uint64_t fine_testi_di(const punti_track& t, std::size_t i) {
    if (t.basi.empty() || t.basi.front().first > i) return t.fine_testi[i];
    const auto dopo = std::upper_bound(t.basi.begin(), t.basi.end(), i,
                                       [](std::size_t x, const std::pair<std::size_t, std::uint64_t>& b) { return x < b.first; });
    const auto& [punto, fine] = *(dopo - 1);
    return fine + static_cast<std::uint32_t>(t.fine_testi[i] - static_cast<std::uint32_t>(fine));
}

void segna_fine_testi(punti_track& t) {
    const std::size_t i = t.fine_testi.size() - 1;
    const std::uint64_t fine = t.testi.size();
    t.fine_testi[i] = static_cast<std::uint32_t>(fine);
    if (!t.basi.empty() && t.basi.back().first == i) {
        t.basi.back().second = fine;
        return;
    }
    const std::uint64_t base = t.basi.empty() ? 0 : t.basi.back().second;
    if (fine - base >= (std::uint64_t{1} << 32)) t.basi.emplace_back(i, fine);
}

std::optional<std::string_view> time_di(const punti_track& t, std::size_t i) {
    if (!(t.presenti[i] & HA_TIME)) return std::nullopt;
    const std::string_view testi = testi_di(t, i);
    return testi.substr(0, testi.find('\0'));
}

std::optional<std::string_view> cmt_di(const punti_track& t, std::size_t i) {
    if (!(t.presenti[i] & HA_CMT)) return std::nullopt;
    const std::string_view testi = testi_di(t, i);
    return testi.substr(testi.find('\0') + 1);
}

void aggiungi_punto(punti_track& t, double lat, double lon, std::optional<std::string_view> time,
                    std::optional<std::string_view> cmt) {
    t.lat.push_back(lat);
    t.lon.push_back(lon);
    if (time) t.testi += *time;
    if (cmt) {
        t.testi += '\0';
        t.testi += *cmt;
    }
    t.fine_testi.push_back(0);
    segna_fine_testi(t);
    t.presenti.push_back(static_cast<std::uint8_t>((time ? HA_TIME : 0) | (cmt ? HA_CMT : 0)));
}

void riserva_punti(punti_track& t, std::size_t punti, std::size_t byte_testi) {
    t.lat.reserve(punti);
    t.lon.reserve(punti);
    t.fine_testi.reserve(punti);
    t.presenti.reserve(punti);
    t.testi.reserve(byte_testi);
}

std::string_view testo_tipo_input(tipo_input tipo) {
    switch (tipo) {
    case tipo_input::congiunto_wpt_trk: return "congiunto_wpt_trk";
    case tipo_input::trk_con_cmt_wpt: return "trk_con_cmt_wpt";
    case tipo_input::solo_waypoints: return "solo_waypoints";
    case tipo_input::solo_traccia: break;
    }
    return "solo_traccia";
}

errore_conversione::errore_conversione(std::string chiave_, campi_errore campi_)
    : std::runtime_error(descrivi(chiave_, campi_)), chiave(std::move(chiave_)), campi(std::move(campi_)) {}

}  // namespace gpxnotes
