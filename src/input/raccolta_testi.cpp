/*
 * Collects one element's text at a time and trims it at the end. Text of the newest point goes
 * straight into the track, while text of an earlier point waits in tardivi until sistema_tardivi,
 * run after reading, rebuilds the track with it. Text started by inizia_a_parte is returned to the
 * caller.
 */
#include "input/raccolta_testi.h"

#include <algorithm>

#include "base/testo.h"

namespace gpxnotes {

void sistema_tardivi(punti_in_lettura& p) {
    std::vector<testo_tardivo>& tardivi = p.tardivi;
    if (tardivi.empty()) return;
    // Point order lets the single cursor k serve the whole pass below.
    std::stable_sort(tardivi.begin(), tardivi.end(),
                     [](const testo_tardivo& a, const testo_tardivo& b) { return a.punto < b.punto; });
    const punti_track& track = p.punti;
    const posizioni_track posizioni = posizioni_di(track);
    punti_track nuova;
    riserva_punti(nuova, numero_punti(track), byte_testi(track));
    std::size_t k = 0;
    for (std::size_t i = 0; i < numero_punti(track); ++i) {
        std::optional<std::string_view> time = time_di(track, i), cmt = cmt_di(track, i);
        for (; k < tardivi.size() && tardivi[k].punto == i; ++k)
            (tardivi[k].quale == testo_punto::cmt ? cmt : time) = tardivi[k].testo;
        aggiungi_punto(nuova, posizioni.lat[i], posizioni.lon[i], time, cmt);
    }
    p.punti = std::move(nuova);
    tardivi.clear();
}

void raccolta_testo::inizia(punti_in_lettura& p, std::size_t punto, testo_punto quale) {
    punti_ = &p;
    punto_ = punto;
    quale_ = quale;
    ha_testo_ = false;
    // With 5 points, index 4 is written in place; index 3, already followed by another point, is
    // set aside.
    nel_track_ = punto + 1 == numero_punti(p.punti);
    if (nel_track_) inizia_testo(p.punti, quale);
    else a_parte_.clear();
}

void raccolta_testo::inizia_a_parte() {
    punti_ = nullptr;
    ha_testo_ = false;
    nel_track_ = false;
    a_parte_.clear();
}

std::optional<std::string_view> raccolta_testo::finisci() {
    if (nel_track_) {
        nel_track_ = false;
        finisci_testo(punti_->punti,
                      ha_testo_ ? std::optional(taglia_spazi(testo_in_corso(punti_->punti))) : std::nullopt);
        return std::nullopt;
    }
    if (!ha_testo_) return std::nullopt;
    const std::string_view tagliato = taglia_spazi(a_parte_);
    // This view looks into a_parte_, so use it before the next text begins.
    if (!punti_) return tagliato;
    punti_->tardivi.push_back({punto_, quale_, std::string(tagliato)});
    return std::nullopt;
}

}  // namespace gpxnotes
