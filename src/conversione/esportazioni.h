// The exports of a conversion run, written beside its documents when asked for: both
// documents as GeoJSON and the RDP document as an OpenRally GPX file.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "conversione/conversione.h"
#include "misure/riduzione.h"
#include "modello/record.h"
#include "output/file_atomico.h"

namespace gpxnotes {

// What the two documents of a run hold.
struct da_esportare {
    std::string titolo;
    const punti_track& track;
    std::span<const std::size_t> inizi_segmenti;  // where each GPX segment starts in `track`; empty: one
    const lista_waypoints& waypoints;             // in the notes' order
    const elenco_notes& notes_orig;
    std::string_view km_orig;
    const variante_ridotta& rdp;
    std::string_view km_rdp;
};

// Writes the exports that `opzioni` asks for, the two side by side, each complete to a
// temporary file of `uscite` for the paths of `nomi` (the caller puts them in place with the
// run's other outputs), records them in `scritti` and ends the step "esportazioni". A
// document that the OpenRally GPX cannot hold is recorded there as its error, and nothing is
// written for it. Throws errore_conversione "err_write" when a file cannot be made.
void scrivi_esportazioni(const std::string& file_gpx, const nomi_documenti& nomi, const da_esportare& e,
                         const opzioni_conversione& opzioni, file_insieme& uscite, documenti_scritti& scritti);

// One trace line for each export written ("GeoJSON creato: …", "GPX OpenRally creato: …").
void traccia_esportazioni(std::ostream& traccia, const documenti_scritti& scritti);

}  // namespace gpxnotes
