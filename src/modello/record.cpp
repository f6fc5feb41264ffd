#include "modello/record.h"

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
