// The records that travel through a conversion, from the readers to the document writer,
// and the error that stops the conversion of one file. This is the lowest layer of src/;
// the layers and what each may include are declared in src/CMakeLists.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gpxnotes {

// A track: its points in index order, stored compactly. Point i lies at lat[i], lon[i].
// Its time and comment (UTF-8 texts, each present or absent) follow one another in `testi`:
// the time (empty when absent), then, when the point has a comment, a NUL byte and the
// comment. Text read from XML never holds NUL. Point i's texts end where fine_testi_di(t, i)
// says and begin where those of point i - 1 end; presenti[i] has bit 0 (HA_TIME) set when
// the point has a time and bit 1 (HA_CMT) when it has a comment. Read through the functions
// below.
//
// Where the texts end is kept in four bytes a point: fine_testi[i] holds the low 32 bits.
// The whole value is that of the last entry of `basi` at or before point i (its point, its
// end) plus the difference of the low bits, which is exact because an entry is added
// wherever the texts have grown by 2^32 bytes or more since the last one (no entry: the
// texts are shorter than that).
struct punti_track {
    std::vector<double> lat;
    std::vector<double> lon;
    std::string testi;
    std::vector<std::uint32_t> fine_testi;
    std::vector<std::pair<std::size_t, std::uint64_t>> basi;
    std::vector<std::uint8_t> presenti;
};

constexpr std::uint8_t HA_TIME = 1;
constexpr std::uint8_t HA_CMT = 2;

inline std::size_t numero_punti(const punti_track& t) { return t.lat.size(); }

// Where point i's texts end in `testi`.
std::uint64_t fine_testi_di(const punti_track& t, std::size_t i);

// The last point's texts now end at the end of `testi`.
void segna_fine_testi(punti_track& t);

// The point's time or comment; nullopt when it has none.
std::optional<std::string_view> time_di(const punti_track& t, std::size_t i);
std::optional<std::string_view> cmt_di(const punti_track& t, std::size_t i);

// Appends a point. The texts must not hold a NUL byte.
void aggiungi_punto(punti_track& t, double lat, double lon, std::optional<std::string_view> time = std::nullopt,
                    std::optional<std::string_view> cmt = std::nullopt);

// Makes room for `punti` points and `byte_testi` bytes of texts.
void riserva_punti(punti_track& t, std::size_t punti, std::size_t byte_testi);

// The positions of a run of consecutive points, which is all the measures read of a track.
struct posizioni_track {
    std::span<const double> lat;
    std::span<const double> lon;
};

inline posizioni_track posizioni_di(const punti_track& t) { return {t.lat, t.lon}; }

// The `quanti` points from `inizio` on.
inline posizioni_track tratto_di(posizioni_track p, std::size_t inizio, std::size_t quanti) {
    return {p.lat.subspan(inizio, quanti), p.lon.subspan(inizio, quanti)};
}

// A waypoint. `num` is the number taken from the name, kept as its exact decimal digits
// without leading zeros (so a 25-digit name never overflows), or nullopt when the name
// carries no number.
struct waypoint {
    std::optional<std::string> num;
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
};

// One note of a document. The other fields of a note always have the same values
// (empty text, null, false, 0, empty list) and are written by the document writer.
struct nota {
    std::string num;  // decimal digits
    std::size_t idx = 0;
    double km_prog = 0.0;
    double km_parz = 0.0;
    double lat = 0.0;
    double lon = 0.0;
    double bearing_in = 0.0;
    double bearing_out = 0.0;
};

// The kind of input a GPX file makes.
enum class tipo_input { congiunto_wpt_trk, trk_con_cmt_wpt, solo_waypoints, solo_traccia };

// Its word, as the trace writes it ("congiunto_wpt_trk", ...).
std::string_view testo_tipo_input(tipo_input tipo);

// What a GPX file holds. A file without track points but with route points has those as
// its track (`track_da_rotte`); its comment waypoints and its type follow from that track.
struct dati_input {
    punti_track track;
    std::vector<waypoint> waypoints_wpt;
    std::vector<waypoint> waypoints_cmt;
    tipo_input tipo = tipo_input::solo_traccia;
    bool track_da_rotte = false;
};

// A file that cannot be converted: unreadable, not well-formed, a bad coordinate, an
// output that cannot be written. `chiave` is the message key of the fault and `campi` fill
// its placeholders ({file}, {riga}, ...); the front ends look the text up in the user's
// language. what() lists the key and the fields, for logs.
struct errore_conversione : std::runtime_error {
    using campi_errore = std::vector<std::pair<std::string, std::string>>;
    errore_conversione(std::string chiave, campi_errore campi);
    std::string chiave;
    campi_errore campi;
};

}  // namespace gpxnotes
