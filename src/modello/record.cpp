/*
 * Keeps waypoints, notes and track points in compact columns and rebuilds single records when
 * read. Texts of waypoints and of track points lie end to end in one string per list, cut apart by
 * the ends in fini_, so a new text goes at the tail and belongs to the last element. Equal
 * consecutive notes collapse into groups that are unfolded again by index. A track point's texts
 * are either added whole or read in place between inizia_testo and finisci_testo, which must
 * alternate, with no point added in between.
 */
#include "modello/record.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>

namespace gpxnotes {

namespace {

// Gives "chiave: a=1, b=2", or the key alone when there are no fields. Each field adds at least
// its '=', so a length still equal to the key's marks the first one.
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

lista_waypoints::lista_waypoints(std::initializer_list<waypoint> elenco) {
    for (const waypoint& w : elenco) aggiungi(w);
}

lista_waypoints::lista_waypoints(const std::vector<waypoint>& elenco) {
    for (const waypoint& w : elenco) aggiungi(w);
}

// The views returned point into testi_ or a_parte_, so adding or naming a waypoint can leave them
// dangling.
vista_waypoint lista_waypoints::operator[](std::size_t i) const {
    const std::uint8_t numero = numero_[i];
    if (numero == APARTE) {
        const auto trovati = std::lower_bound(a_parte_.begin(), a_parte_.end(), i,
                                              [](const auto& a, std::size_t j) { return a.first < j; });
        const testi_a_parte& t = trovati->second;
        return {vista_di(t.num), t.name, lat_[i], lon_[i]};
    }
    const std::uint64_t inizio = i == 0 ? 0 : fini_.fine(i - 1);
    const std::string_view name = std::string_view(testi_).substr(inizio, fini_.fine(i) - inizio);
    std::optional<std::string_view> num;
    // The number is stored only as a length, being the tail of the name: with "WP012" and 3 it is
    // "012".
    if (numero != SENZA_NUMERO) num = name.substr(name.size() - numero);
    return {num, name, lat_[i], lon_[i]};
}

void lista_waypoints::aggiungi(double lat, double lon, std::string_view name, std::optional<std::string_view> num) {
    lat_.push_back(lat);
    lon_.push_back(lon);
    // The new waypoint starts with an empty text ending where the string ends now; metti_testi
    // then moves that end if the name goes there.
    fini_.aggiungi(testi_.size());
    numero_.push_back(SENZA_NUMERO);
    metti_testi(size() - 1, name, num);
}

// Only for a waypoint still without name and number: metti_testi would otherwise insert a second
// entry for the same index in a_parte_.
void lista_waypoints::nomina(std::size_t i, std::string_view name, std::optional<std::string_view> num) {
    assert(numero_[i] == SENZA_NUMERO && (*this)[i].name.empty());
    metti_testi(i, name, num);
}

void lista_waypoints::metti_testi(std::size_t i, std::string_view name, std::optional<std::string_view> num) {
    // No digits are no number: a number always has a digit.
    const std::string_view cifre = num.value_or(std::string_view());
    if (name.empty() && cifre.empty()) return;
    // Only the last waypoint can grow the common string, since text put in for an earlier one
    // would shift every end after it. The number must also be the name's tail and short enough for
    // its length to fit in numero_.
    if (i + 1 == size() && cifre.size() <= NUMERO_IN_CODA_MAX && name.ends_with(cifre)) {
        testi_ += name;
        fini_.sposta_ultima(testi_.size());
        numero_[i] = static_cast<std::uint8_t>(cifre.size());
        return;
    }
    numero_[i] = APARTE;
    testi_a_parte t{std::string(name), cifre.empty() ? std::nullopt : std::optional<std::string>(cifre)};
    // a_parte_ stays sorted by index, which the binary search in operator[] relies on.
    const auto dove = std::lower_bound(a_parte_.begin(), a_parte_.end(), i,
                                       [](const auto& a, std::size_t j) { return a.first < j; });
    a_parte_.insert(dove, {i, std::move(t)});
}

void lista_waypoints::riserva(std::size_t waypoints, std::size_t byte_testi) {
    lat_.reserve(waypoints);
    lon_.reserve(waypoints);
    fini_.riserva(waypoints);
    numero_.reserve(waypoints);
    testi_.reserve(byte_testi);
}

lista_waypoints lista_waypoints::in_ordine(std::span<const std::size_t> ordine) const {
    lista_waypoints l;
    l.riserva(ordine.size(), testi_.size());
    for (const std::size_t i : ordine) l.aggiungi((*this)[i]);
    return l;
}

void lista_waypoints::clear() { *this = lista_waypoints(); }

elenco_notes::elenco_notes(std::initializer_list<nota> notes) {
    for (const nota& n : notes) aggiungi(n);
}

elenco_notes::elenco_notes(const std::vector<nota>& notes) {
    for (const nota& n : notes) aggiungi(n);
}

// A group stores its first note; the others differ from it only in km_parz, which is 0. A group of
// three with km_parz 1.5 reads back as 1.5, 0, 0.
nota elenco_notes::operator[](std::size_t n) const {
    const std::size_t g = gruppo_di(n);
    nota r = gruppi_[g];
    if (primo_del_gruppo(g) != n) r.km_parz = 0.0;
    return r;
}

std::size_t elenco_notes::gruppo_di(std::size_t n) const {
    // Every note its own group, as notes at distinct points are.
    if (primi_.empty()) return n;
    // The last group starting at or before n. With first notes 0, 1, 4, note 3 gives position 2,
    // less one: group 1. The first entry is 0, so the subtraction never goes below zero.
    return static_cast<std::size_t>(std::upper_bound(primi_.begin(), primi_.end(), n) - primi_.begin()) - 1;
}

void elenco_notes::aggiungi(const nota& n, std::size_t volte) {
    // Compared bit for bit, so that a group gives back exactly the notes it holds: -0.0 is
    // not 0.0 there, and a NaN repeats only itself.
    const auto uguali = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    // The first copy may open a group, which the next pass then finds at the back: three copies
    // with km_parz 0 make one group. With any other km_parz each copy gets a group of its own.
    for (; volte > 0; --volte) {
        if (!gruppi_.empty() && gruppi_.back().idx == n.idx && uguali(gruppi_.back().km_prog, n.km_prog) &&
            uguali(n.km_parz, 0.0)) {
            // The first group of more than one note: the groups' first notes are listed from now on.
            if (primi_.empty()) {
                // Until here each group held one note, so group g begins at note g.
                primi_.resize(gruppi_.size());
                for (std::size_t g = 0; g < primi_.size(); ++g) primi_[g] = g;
            }
            quante_ += volte;
            return;
        }
        gruppi_.push_back(n);
        // quante_ is still the count before this note, hence the index of the group's first note.
        if (!primi_.empty()) primi_.push_back(quante_);
        ++quante_;
    }
}

// Without a number of its own the waypoint takes its position counted from 1. The buffer exceeds
// the 20 digits of the largest 64-bit value, so to_chars cannot run out of room.
std::string numero_nota(const vista_waypoint& w, std::size_t n) {
    if (w.num) return std::string(*w.num);
    char cifre[24];
    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, n + 1).ptr;
    return std::string(cifre, fine);
}

// A point's texts are its time, then, if it has a comment, a NUL and the comment: "T1\0hi", or
// "\0hi" without a time. The time must therefore hold no NUL, while the comment may, as the first
// NUL is the separator.
std::string_view punti_track::testi_di(std::size_t i) const {
    const std::uint64_t inizio = i == 0 ? 0 : fini_.fine(i - 1);
    return std::string_view(testi_).substr(inizio, fini_.fine(i) - inizio);
}

std::optional<std::string_view> time_di(const punti_track& t, std::size_t i) {
    // The flag tells a missing time from an empty one, which look the same in the string.
    if (!(t.presenti_[i] & punti_track::HA_TIME)) return std::nullopt;
    const std::string_view testi = t.testi_di(i);
    return testi.substr(0, testi.find('\0'));
}

std::optional<std::string_view> cmt_di(const punti_track& t, std::size_t i) {
    if (!(t.presenti_[i] & punti_track::HA_CMT)) return std::nullopt;
    const std::string_view testi = t.testi_di(i);
    return testi.substr(testi.find('\0') + 1);
}

void aggiungi_punto(punti_track& t, double lat, double lon, std::optional<std::string_view> time,
                    std::optional<std::string_view> cmt) {
    assert(!t.in_corso_);
    t.lat_.push_back(lat);
    t.lon_.push_back(lon);
    if (time) t.testi_ += *time;
    if (cmt) {
        t.testi_ += '\0';
        t.testi_ += *cmt;
    }
    t.fini_.aggiungi(t.testi_.size());
    const int presenti = (time ? punti_track::HA_TIME : 0) | (cmt ? punti_track::HA_CMT : 0);
    t.presenti_.push_back(static_cast<std::uint8_t>(presenti));
}

void riserva_punti(punti_track& t, std::size_t punti, std::size_t byte_testi) {
    t.lat_.reserve(punti);
    t.lon_.reserve(punti);
    t.fini_.riserva(punti);
    t.presenti_.reserve(punti);
    t.testi_.reserve(byte_testi);
}

// The two tracks must be distinct objects: inserting a vector's own range into itself is not
// allowed, and the loop over the ends would chase a growing count.
void accoda_punti(punti_track& t, const punti_track& altri) {
    assert(!t.in_corso_ && !altri.in_corso_);
    // Taken before the texts are joined, as the shift for the ends of altri: with 100 bytes here,
    // an end at 7 becomes 107.
    const std::uint64_t base = t.testi_.size();
    t.lat_.insert(t.lat_.end(), altri.lat_.begin(), altri.lat_.end());
    t.lon_.insert(t.lon_.end(), altri.lon_.begin(), altri.lon_.end());
    t.presenti_.insert(t.presenti_.end(), altri.presenti_.begin(), altri.presenti_.end());
    t.testi_ += altri.testi_;
    // Added one at a time so that fini_ places its own bases for the shifted ends.
    for (std::size_t i = 0; i < altri.fini_.numero(); ++i) t.fini_.aggiungi(base + altri.fini_.fine(i));
}

void inizia_testo(punti_track& t, testo_punto quale) {
    assert(!t.in_corso_ && numero_punti(t) > 0);
    assert(!(t.presenti_.back() & (quale == testo_punto::time ? punti_track::HA_TIME : punti_track::HA_CMT)));
    t.in_corso_ = quale;
    // A comment goes after its NUL; a time, read after a comment, is moved in front of it
    // when it ends.
    if (quale == testo_punto::cmt) t.testi_ += '\0';
    // Marks where the text proper begins, past the NUL of a comment; finisci_testo steps back one
    // byte from here to drop that NUL.
    t.inizio_in_corso_ = t.testi_.size();
}

// Closes the text begun by inizia_testo. `tenuto` is the part to keep, a view into testi_ itself
// at or after the start of the text; none discards the text and leaves the point without its flag.
void finisci_testo(punti_track& t, std::optional<std::string_view> tenuto) {
    assert(t.in_corso_);
    const testo_punto quale = *t.in_corso_;
    const std::size_t inizio = t.inizio_in_corso_;
    t.in_corso_.reset();
    std::string& testi = t.testi_;
    if (!tenuto) {
        // The last point's end in fini_ has not moved since the text began, so cutting the string
        // back is enough.
        testi.resize(quale == testo_punto::cmt ? inizio - 1 : inizio);  // no text: no NUL either
        return;
    }
    const std::size_t da = static_cast<std::size_t>(tenuto->data() - testi.data());
    const std::size_t lunghezza = tenuto->size();
    assert(da >= inizio && da + lunghezza <= testi.size());
    // Slides the kept part down over what precedes it; the ranges may overlap, hence memmove. With
    // the text from 10 and "ab" kept at 12, it moves to 10 and the string is cut at 12.
    if (da != inizio) std::memmove(testi.data() + inizio, testi.data() + da, lunghezza);
    testi.resize(inizio + lunghezza);
    const std::size_t ultimo = numero_punti(t) - 1;
    if (quale == testo_punto::time) {
        const std::size_t inizio_punto = ultimo == 0 ? 0 : static_cast<std::size_t>(t.fini_.fine(ultimo - 1));
        // Brings the time before a comment already there: "\0hiT1" becomes "T1\0hi". With no
        // comment the two starts coincide and nothing moves.
        std::rotate(testi.begin() + static_cast<std::ptrdiff_t>(inizio_punto),
                    testi.begin() + static_cast<std::ptrdiff_t>(inizio), testi.end());
        t.presenti_[ultimo] |= punti_track::HA_TIME;
    } else {
        t.presenti_[ultimo] |= punti_track::HA_CMT;
    }
    t.fini_.sposta_ultima(testi.size());
}

std::string_view testo_tipo_input(tipo_input tipo) {
    switch (tipo) {
    case tipo_input::congiunto_wpt_trk: return "congiunto_wpt_trk";
    case tipo_input::trk_con_cmt_wpt: return "trk_con_cmt_wpt";
    case tipo_input::solo_waypoints: return "solo_waypoints";
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case tipo_input::solo_traccia: break;
    }
    return "solo_traccia";
}

// The base is initialised before the members, so descrivi reads the key and the fields before they
// are moved from.
errore_conversione::errore_conversione(std::string chiave_, campi_errore campi_)
    : std::runtime_error(descrivi(chiave_, campi_)), chiave(std::move(chiave_)), campi(std::move(campi_)) {}

}  // namespace gpxnotes
