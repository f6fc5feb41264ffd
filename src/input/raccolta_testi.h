// The texts the GPX reader collects: a point's time or comment, a waypoint's name. The last
// point's texts go straight into its track's texts; those of an earlier point (a trkpt nested
// in another) wait aside, and are put in their places once the file has been read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modello/record.h"

namespace gpxnotes {

// A time or comment that came when its point was no longer the last one.
struct testo_tardivo {
    std::size_t punto = 0;
    testo_punto quale = testo_punto::time;
    std::string testo;
};

// Points being read, with their late texts.
struct punti_in_lettura {
    punti_track punti;
    std::vector<testo_tardivo> tardivi;
};

// Puts the late texts in their points' places (a later one for the same text wins),
// rebuilding the points' texts once.
void sistema_tardivi(punti_in_lettura& p);

// The one text being collected. Each text is trimmed of white space when it ends; a text
// that got no piece at all is no text, while one of white space only is the empty text.
class raccolta_testo {
public:
    // Starts the time or comment of point `punto` of `p`.
    void inizia(punti_in_lettura& p, std::size_t punto, testo_punto quale);

    // Starts a text that is handed back when it ends (a waypoint's name).
    void inizia_a_parte();

    void aggiungi(std::string_view pezzo) {
        ha_testo_ = true;
        if (nel_track_) continua_testo(punti_->punti, pezzo);
        else a_parte_ += pezzo;
    }

    // Ends the text: a point's goes to its place; a text started with inizia_a_parte is
    // returned (nullopt when it got no piece).
    std::optional<std::string_view> finisci();

private:
    punti_in_lettura* punti_ = nullptr;  // null for a text handed back
    std::size_t punto_ = 0;
    testo_punto quale_ = testo_punto::time;
    bool nel_track_ = false;  // the text goes straight into the track's texts
    bool ha_testo_ = false;
    std::string a_parte_;
};

}  // namespace gpxnotes
