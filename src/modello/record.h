// The records that travel through a conversion, from the readers to the document writer,
// and the error that stops the conversion of one file. This is the lowest layer of src/;
// the layers and what each may include are declared in src/CMakeLists.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modello/fini_testi.h"

namespace gpxnotes {

// The positions of a run of consecutive points, which is all the measures read of a track.
struct posizioni_track {
    std::span<const double> lat;
    std::span<const double> lon;
};

// The `quanti` points from `inizio` on.
inline posizioni_track tratto_di(posizioni_track p, std::size_t inizio, std::size_t quanti) {
    return {p.lat.subspan(inizio, quanti), p.lon.subspan(inizio, quanti)};
}

// The two texts a track point may have, each present or absent.
enum class testo_punto { time, cmt };

// A track: its points in index order, stored compactly, read and built only through the
// functions below.
//
// The texts lie one after another in one string: for each point its time (empty when absent)
// then, when it has a comment, a NUL byte and the comment. Point i's texts begin where those
// of point i - 1 end, and `fini_` says where that is. presenti_[i] says which of the two the
// point has, since an empty time and no time look alike in the string.
class punti_track {
public:
    friend std::size_t numero_punti(const punti_track& t);
    friend posizioni_track posizioni_di(const punti_track& t);
    friend std::optional<std::string_view> time_di(const punti_track& t, std::size_t i);
    friend std::optional<std::string_view> cmt_di(const punti_track& t, std::size_t i);
    friend std::size_t byte_testi(const punti_track& t);
    friend void aggiungi_punto(punti_track& t, double lat, double lon, std::optional<std::string_view> time,
                               std::optional<std::string_view> cmt);
    friend void riserva_punti(punti_track& t, std::size_t punti, std::size_t byte_testi);
    friend void inizia_testo(punti_track& t, testo_punto quale);
    friend void continua_testo(punti_track& t, std::string_view pezzo);
    friend std::string_view testo_in_corso(const punti_track& t);
    friend void finisci_testo(punti_track& t, std::optional<std::string_view> tenuto);
    friend void accoda_punti(punti_track& t, const punti_track& altri);

private:
    static constexpr std::uint8_t HA_TIME = 1;
    static constexpr std::uint8_t HA_CMT = 2;

    std::vector<double> lat_;
    std::vector<double> lon_;
    std::string testi_;
    fini_testi fini_;
    std::vector<std::uint8_t> presenti_;
    // The text in progress, which begins at inizio_in_corso_ in testi_.
    std::optional<testo_punto> in_corso_;
    std::size_t inizio_in_corso_ = 0;

    // Point i's texts in testi_.
    std::string_view testi_di(std::size_t i) const;
};

inline std::size_t numero_punti(const punti_track& t) { return t.lat_.size(); }

// The positions of all the points: point i lies at lat[i], lon[i].
inline posizioni_track posizioni_di(const punti_track& t) { return {t.lat_, t.lon_}; }

// The point's time or comment (UTF-8); nullopt when it has none.
std::optional<std::string_view> time_di(const punti_track& t, std::size_t i);
std::optional<std::string_view> cmt_di(const punti_track& t, std::size_t i);

// The bytes the points' texts take together.
inline std::size_t byte_testi(const punti_track& t) { return t.testi_.size(); }

// Appends a point. The texts must not hold a NUL byte (text read from XML never does), and
// no text may be in progress.
void aggiungi_punto(punti_track& t, double lat, double lon, std::optional<std::string_view> time = std::nullopt,
                    std::optional<std::string_view> cmt = std::nullopt);

// Makes room for `punti` points and `byte_testi` bytes of texts.
void riserva_punti(punti_track& t, std::size_t punti, std::size_t byte_testi);

// Appends the points of `altri`, with their texts, after those of `t`. No text may be in
// progress in either.
void accoda_punti(punti_track& t, const punti_track& altri);

// The last point's time or comment, given in pieces as a streaming reader meets it and
// written straight into the track's texts: inizia_testo, continua_testo for each piece, then
// finisci_testo. One text at a time, and only one the point does not have yet; the texts
// already there read as before meanwhile.
void inizia_testo(punti_track& t, testo_punto quale);
inline void continua_testo(punti_track& t, std::string_view pezzo) { t.testi_ += pezzo; }

// The pieces given so far.
inline std::string_view testo_in_corso(const punti_track& t) {
    return std::string_view(t.testi_).substr(t.inizio_in_corso_);
}

// Ends the text in progress: the point gets `tenuto`, which must be testo_in_corso(t) or a
// part of it, as that text; nullopt leaves the point without it.
void finisci_testo(punti_track& t, std::optional<std::string_view> tenuto);

// An input iterator over a list `L` read by place, l[i], which gives each element by value
// (`V`), as the compact lists below do.
template <typename L, typename V>
class iteratore_per_posto {
public:
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    iteratore_per_posto() = default;
    iteratore_per_posto(const L* l, std::size_t i) : l_(l), i_(i) {}
    V operator*() const { return (*l_)[i_]; }
    iteratore_per_posto& operator++() {
        ++i_;
        return *this;
    }
    iteratore_per_posto operator++(int) {
        iteratore_per_posto prima = *this;
        ++i_;
        return prima;
    }
    bool operator==(const iteratore_per_posto& o) const { return i_ == o.i_; }

private:
    const L* l_ = nullptr;
    std::size_t i_ = 0;
};

// A waypoint. `num` is the number taken from the name, kept as its exact decimal digits
// without leading zeros (so a 25-digit name never overflows), or nullopt when the name
// carries no number. A list of waypoints keeps them compactly (lista_waypoints).
struct waypoint {
    std::optional<std::string> num;
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
};

// The text of an optional string, as a view.
inline std::optional<std::string_view> vista_di(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A waypoint as a list gives it: its texts are views into the list, valid until the list
// changes.
struct vista_waypoint {
    std::optional<std::string_view> num;
    std::string_view name;
    double lat = 0.0;
    double lon = 0.0;

    vista_waypoint() = default;
    vista_waypoint(std::optional<std::string_view> n, std::string_view nome, double la, double lo)
        : num(n), name(nome), lat(la), lon(lo) {}
    // Not explicit: a waypoint record reads as a waypoint of a list.
    vista_waypoint(const waypoint& w) : num(vista_di(w.num)), name(w.name), lat(w.lat), lon(w.lon) {}
};

// Waypoints in order, 21 bytes each besides their texts: the positions in two lists, the
// names one after another in one string, where each one ends, and the form of its number.
// A number that is the end of its name, as the readers' numbers are (digits without
// leading zeros), costs nothing more; the others, and the names given out of order, are
// kept apart.
class lista_waypoints {
public:
    lista_waypoints() = default;
    // Not explicit, so that a list can be written out where one is taken, as tests do; the
    // program's own lists are filled waypoint by waypoint.
    lista_waypoints(std::initializer_list<waypoint> elenco);
    lista_waypoints(const std::vector<waypoint>& elenco);

    std::size_t size() const { return lat_.size(); }
    bool empty() const { return lat_.empty(); }
    vista_waypoint operator[](std::size_t i) const;
    vista_waypoint front() const { return (*this)[0]; }
    vista_waypoint back() const { return (*this)[size() - 1]; }

    // The positions of all the waypoints: waypoint i lies at lat[i], lon[i].
    posizioni_track posizioni() const { return {lat_, lon_}; }

    // Appends a waypoint, with its name and number.
    void aggiungi(double lat, double lon, std::string_view name = {}, std::optional<std::string_view> num = {});
    void aggiungi(vista_waypoint w) { aggiungi(w.lat, w.lon, w.name, w.num); }

    // Makes room for `waypoints` waypoints and `byte_testi` bytes of names. The room is only
    // address space until it is filled: a reader may ask for as many as its input could hold.
    void riserva(std::size_t waypoints, std::size_t byte_testi = 0);

    // Gives waypoint i, which has neither yet, its name and number (a reader that meets the
    // name after the waypoint's start).
    void nomina(std::size_t i, std::string_view name, std::optional<std::string_view> num);

    // The waypoints `ordine[0]`, `ordine[1]`, ... of this list, in that order.
    lista_waypoints in_ordine(std::span<const std::size_t> ordine) const;

    void clear();

    using iteratore = iteratore_per_posto<lista_waypoints, vista_waypoint>;
    iteratore begin() const { return {this, 0}; }
    iteratore end() const { return {this, size()}; }

private:
    // Waypoint i's number: none, or its name's last NUMERO_IN_CODA_MAX bytes at most, by
    // their count; otherwise, and for a name given after a later waypoint's, APARTE: its texts
    // are in `a_parte_`, and none of `testi_` is its.
    static constexpr std::uint8_t SENZA_NUMERO = 0;
    static constexpr std::uint8_t NUMERO_IN_CODA_MAX = 254;
    static constexpr std::uint8_t APARTE = 255;
    struct testi_a_parte {
        std::string name;
        std::optional<std::string> num;
    };

    std::vector<double> lat_;
    std::vector<double> lon_;
    std::string testi_;  // waypoint i's name from fini_.fine(i − 1) (0 for the first) to fini_.fine(i)
    fini_testi fini_;
    std::vector<std::uint8_t> numero_;
    std::vector<std::pair<std::size_t, testi_a_parte>> a_parte_;  // by waypoint, in order

    void metti_testi(std::size_t i, std::string_view name, std::optional<std::string_view> num);
};

// One note of a document: the lengths measured along the track up to its point. A list of
// notes goes with the list of waypoints they were measured for, note n with waypoint n,
// which gives the note's num (numero_nota) and its lat and lon, the waypoint's own. Its
// headings are those of the track at its point (direzioni_di), read from the track when the
// note is written. The other fields of a note always have the same values (empty text,
// null, false, 0, empty list) and are written by the document writer.
struct nota {
    std::size_t idx = 0;
    double km_prog = 0.0;
    double km_parz = 0.0;
};

// The notes of a document, in order. Consecutive notes at one point mostly have the same
// lengths, as measured notes always do: the first has its own km_parz, the others 0, and all
// the same km_prog. Such a run of notes is kept as one note, its group, with the place of its
// first note, so that a list costs nothing for each note beyond its group: many waypoints at
// one point of the track make one group.
class elenco_notes {
public:
    elenco_notes() = default;
    // Not explicit, so that notes can be written out where a list is taken, as tests do.
    elenco_notes(std::initializer_list<nota> notes);
    elenco_notes(const std::vector<nota>& notes);

    std::size_t size() const { return quante_; }
    bool empty() const { return quante_ == 0; }
    nota operator[](std::size_t n) const;
    nota front() const { return (*this)[0]; }
    nota back() const { return (*this)[quante_ - 1]; }

    // Appends `volte` copies of a note; a note that repeats the point and km_prog of the one
    // before, with a km_parz of 0, joins its group.
    void aggiungi(const nota& n, std::size_t volte = 1);

    // The groups, in order: each one's note gives all its notes their idx and km_prog and its
    // first note its km_parz; the others' km_parz is 0. They may be changed in place, as the
    // measures do once the notes are placed.
    std::span<const nota> gruppi() const { return gruppi_; }
    std::span<nota> gruppi() { return gruppi_; }
    // Group g's first note, and how many notes it has.
    std::size_t primo_del_gruppo(std::size_t g) const { return primi_.empty() ? g : primi_[g]; }
    std::size_t quante_nel_gruppo(std::size_t g) const {
        return (g + 1 < gruppi_.size() ? primo_del_gruppo(g + 1) : quante_) - primo_del_gruppo(g);
    }
    // The group of note n.
    std::size_t gruppo_di(std::size_t n) const;

    using iteratore = iteratore_per_posto<elenco_notes, nota>;
    iteratore begin() const { return {this, 0}; }
    iteratore end() const { return {this, quante_}; }

private:
    std::vector<nota> gruppi_;
    // Each group's first note, increasing; empty while every group has one note, group g
    // then being note g.
    std::vector<std::size_t> primi_;
    std::size_t quante_ = 0;
};

// The notes of a list as a reader takes them, like a span: none, or those of an elenco_notes,
// which must outlive the view.
class vista_notes {
public:
    vista_notes() = default;
    vista_notes(const elenco_notes& l) : l_(&l) {}  // not explicit: a list reads as its view

    std::size_t size() const { return l_ ? l_->size() : 0; }
    bool empty() const { return size() == 0; }
    nota operator[](std::size_t n) const { return (*l_)[n]; }

private:
    const elenco_notes* l_ = nullptr;
};

// The num of note n (counted from 0) of a list, whose waypoint is `w`: the waypoint's number,
// or, for a waypoint without one, the note's place in the list counted from 1. Decimal digits.
std::string numero_nota(const vista_waypoint& w, std::size_t n);

// The kind of input a GPX file makes.
enum class tipo_input { congiunto_wpt_trk, trk_con_cmt_wpt, solo_waypoints, solo_traccia };

// Its word, as the trace writes it ("congiunto_wpt_trk", ...).
std::string_view testo_tipo_input(tipo_input tipo);

// What a GPX file holds. A file without track points but with route points has those as
// its track (`track_da_rotte`); its comment waypoints and its type follow from that track.
struct dati_input {
    punti_track track;
    lista_waypoints waypoints_wpt;
    lista_waypoints waypoints_cmt;
    tipo_input tipo = tipo_input::solo_traccia;
    bool track_da_rotte = false;
    // Where each segment of the track begins, in increasing order: the index of its first
    // point. A segment is a trkseg or a trk (a route, for a track read from routes); the
    // first entry is 0 when the track has points. Only the preview draws them apart.
    std::vector<std::size_t> inizi_segmenti;
    std::string radice;  // the root element's local name ("gpx" in a GPX file)
    // The file is an OpenRally GPX that the program wrote itself (input/gpx.h): the reading
    // stopped at its root, and nothing else is read.
    bool esportazione_propria = false;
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
