// The printable roadbook of a run: the RDP document's notes as a PDF of pages to ride by, a
// row a note, drawn with cairo and its text laid out with Pango through the system's fonts.
//
// A row has three cells, left to right: the distance (the note's number white on black, the
// total km from the first waypoint, large, and the partial km from the note before, smaller;
// shaded when the note comes less than ROADBOOK_VICINA_KM after that one), the tulip
// (tulipano.h), and the notes: the waypoint's name, wrapped and cut with an ellipsis when it
// does not fit, over a box with the note's CAP (cap_nota, "—" when it has none). The cells
// take a quarter, three eighths and the rest of the row's width. Every page opens with a band:
// on the first the route's name, its total km, the number of notes and the date, on the others
// the name and the km of the page's first and last note; and it ends with the name and "page
// k of N". A value that is not a finite number is written "—".
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/documento.h"
#include "output/nomi_uscite.h"

namespace gpxnotes {

// The papers. a5: 148 × 210 mm, 5 rows a page; a4: 210 × 297 mm, 7 rows; rotolo (named "roll"):
// pages 150 mm wide and 297 mm long, to be printed one after another on a roll, 6 rows a page,
// with margins of 10 mm at the top and the bottom and 4.5 mm at the sides.
enum class carta_roadbook { a5, a4, rotolo };

// The paper named `nome` ("a5", "a4", "roll"), or nothing.
std::optional<carta_roadbook> leggi_carta_roadbook(std::string_view nome);

// How many pages the roadbook of `note` notes takes on `carta` (one at least).
std::size_t pagine_roadbook(std::size_t note, carta_roadbook carta);

// A note this close after the one before it, in km, has its distance cell shaded: the rider
// reads two notes at once.
inline constexpr double ROADBOOK_VICINA_KM = 0.3;

// The words of the pages, English unless the caller gives its own. `pagina` has the
// placeholders {k} and {n}.
struct testi_roadbook {
    std::string distanza = "Distance";
    std::string note = "Notes";
    std::string data = "Date";
    std::string pagina = "Page {k} of {n}";
    std::string cap = "CAP";
};

struct opzioni_roadbook {
    carta_roadbook carta = carta_roadbook::a5;
    testi_roadbook testi = {};
    std::string creatore = {};  // the PDF's creator: the program and its version
};

// The date a roadbook shows (YYYY-MM-DD) and the creation date of its PDF, to the second with
// its zone (YYYY-MM-DDThh:mm:ss and Z or ±hh:mm).
struct data_roadbook {
    std::string giorno;
    std::string pdf;
};

// The roadbook's date: the moment SOURCE_DATE_EPOCH gives, as its value `source_date_epoch`
// (seconds since 1970-01-01 00:00:00 UTC, decimal digits only), in UTC, so that the same
// input makes the same file anywhere; without it, or with a value of any other form, `adesso`
// in the local time zone.
data_roadbook data_di_roadbook(const char* source_date_epoch, std::time_t adesso);

// The roadbook's date of this moment: data_di_roadbook of the environment's
// SOURCE_DATE_EPOCH and the clock.
data_roadbook data_di_roadbook();

// A distance in km as the pages give it, with 2 decimals, or "—" when it is not a finite
// number.
std::string testo_km_roadbook(double km);

// Writes the PDF of `doc` (the RDP document of a run) piece by piece through `scrivi`, on the
// calling thread, after `avanzamento`, when given, is told on that thread each page's share of
// the work; what either throws stops the writing and comes out of here. The pages are drawn on
// up to `thread` threads (0: as many as the machine runs at once). Throws errore_conversione
// "err_write" {file: `nome`, dettaglio} when cairo cannot make it.
void scrivi_roadbook(const documento& doc, const opzioni_roadbook& o, const data_roadbook& data,
                     const std::function<void(std::string_view)>& scrivi, const std::string& nome,
                     const std::function<void(double)>& avanzamento = {}, std::size_t thread = 0);

// The roadbook of a run's record (corsa.h) as the bytes of its PDF, dated now, for a front end
// that shows it without writing it.
struct corsa;
std::string roadbook_di(const corsa& c, const opzioni_roadbook& o, std::size_t thread = 0);

// The writer of a run's ROADBOOK<titolo>.pdf (scrittore.h), the RDP document.
inline constexpr forma_uscita USCITA_ROADBOOK{"ROADBOOK", ".pdf", "PDF roadbook creato: "};
class scrittore;
std::shared_ptr<const scrittore> scrittore_roadbook(opzioni_roadbook o);

}  // namespace gpxnotes
