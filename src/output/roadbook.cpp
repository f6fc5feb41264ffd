/*
 * Works out what a roadbook needs apart from its drawing (paper, page count, date, destination of
 * the bytes) and leaves the pages to the drawing module reached through disegno(). Both ways out
 * of a run meet in scrivi_roadbook, which hands the PDF on piece by piece: roadbook_di gathers the
 * pieces in a string, the writer class sends them to a file of the run's outputs. Each of the two
 * takes the date anew when it is called. The output's name form is registered during static
 * initialisation, before any writer is made.
 */
#include "output/roadbook.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "base/numeri.h"
#include "base/testo.h"
#include "output/corsa.h"
#include "output/disegno.h"
#include "output/roadbook_formato.h"
#include "output/scrittore.h"
#include "output/tulipano.h"
#include "parallelo/parallelo.h"

namespace gpxnotes {


// The match is exact and case-sensitive: "A5" gives nothing.
std::optional<carta_roadbook> leggi_carta_roadbook(std::string_view nome) {
    if (nome == "a5") return carta_roadbook::a5;
    if (nome == "a4") return carta_roadbook::a4;
    if (nome == "roll") return carta_roadbook::rotolo;
    return std::nullopt;
}

std::size_t pagine_roadbook(std::size_t note, carta_roadbook carta) {
    const std::size_t righe = formato_di(carta).righe;
    // Rounds up: 11 notes at 5 rows a page give (11 + 4) / 5 = 3. With no notes the division gives
    // 0, and the maximum keeps the one page that carries the title band.
    return std::max<std::size_t>(1, (note + righe - 1) / righe);
}

std::string testo_km_roadbook(double km) { return std::isfinite(km) ? testo_fisso(km, 2) : std::string(LINEETTA); }

data_roadbook data_di_roadbook(const char* source_date_epoch, std::time_t adesso) {
    std::time_t quando = adesso;
    bool utc = false;
    if (source_date_epoch && solo_cifre(source_date_epoch)) {
        const std::string_view cifre(source_date_epoch);
        long long secondi = 0;
        const auto [fine, errore] = std::from_chars(cifre.data(), cifre.data() + cifre.size(), secondi);
        // The whole string must have been consumed and the value must fit; a number too large for
        // long long comes back as an error and leaves `quando` at `adesso`. The upper bound keeps
        // the year at four digits.
        if (errore == std::errc() && fine == cifre.data() + cifre.size() && secondi <= 253402300799) {  // to 9999
            quando = static_cast<std::time_t>(secondi);
            utc = true;
        }
    }
    std::tm t{};
    // The conversion returns null when the year cannot be represented; the date then falls back to
    // 1970-01-01 in UTC, so `t` is filled in either case.
    if (!(utc ? gmtime_r(&quando, &t) : localtime_r(&quando, &t))) {
        quando = 0;
        utc = true;
        gmtime_r(&quando, &t);
    }
    data_roadbook d;
    aggiungi_cifre(d.giorno, t.tm_year + 1900LL, 4);
    d.giorno += '-';
    aggiungi_cifre(d.giorno, t.tm_mon + 1, 2);
    d.giorno += '-';
    aggiungi_cifre(d.giorno, t.tm_mday, 2);
    d.pdf = d.giorno + 'T';
    aggiungi_cifre(d.pdf, t.tm_hour, 2);
    d.pdf += ':';
    aggiungi_cifre(d.pdf, t.tm_min, 2);
    d.pdf += ':';
    // tm_sec may be 60 on a leap second, which is written as 59.
    aggiungi_cifre(d.pdf, std::min(t.tm_sec, 59), 2);
    // tm_gmtoff is in seconds: 19800 gives 330 minutes, written +05:30. The sign is written apart,
    // so hours and minutes are taken from the absolute value: -210 gives -03:30.
    const long scarto = utc ? 0 : t.tm_gmtoff / 60;  // minutes east of UTC
    if (scarto == 0) {
        d.pdf += 'Z';
    } else {
        d.pdf += scarto < 0 ? '-' : '+';
        aggiungi_cifre(d.pdf, std::labs(scarto) / 60, 2);
        d.pdf += ':';
        aggiungi_cifre(d.pdf, std::labs(scarto) % 60, 2);
    }
    return d;
}

data_roadbook data_di_roadbook() { return data_di_roadbook(std::getenv("SOURCE_DATE_EPOCH"), std::time(nullptr)); }

void scrivi_roadbook(const documento& doc, const opzioni_roadbook& o, const data_roadbook& data,
                     const std::function<void(std::string_view)>& scrivi, const std::string& nome,
                     const std::function<void(double)>& avanzamento, std::size_t thread) {
    disegno().scrivi_roadbook(doc, o, data, scrivi, nome, avanzamento, thread);
}

std::string roadbook_di(const corsa& c, const opzioni_roadbook& o, std::size_t thread) {
    std::string pdf;
    scrivi_roadbook(c.ridotto, o, data_di_roadbook(), [&pdf](std::string_view pezzo) { pdf += pezzo; },
                    percorso_uscita(c, USCITA_ROADBOOK), {}, thread);
    return pdf;
}

namespace {

// Its names are names runs write, for the recovery of a run that died.
[[maybe_unused]] const bool registrate = registra_forma_uscita(USCITA_ROADBOOK);

class scrittore_pdf final : public scrittore {
public:
    explicit scrittore_pdf(opzioni_roadbook o) : o_(std::move(o)) {}
    std::span<const forma_uscita> forme() const override { return FORME; }
    std::string_view tappa() const override { return "roadbook"; }
    // Its pages go into the one PDF stream in order, on one thread: beside the other writers.
    bool a_parte() const override { return true; }
    // cairo keeps a page's drawing until the page is done and the fonts' glyphs until the
    // end; the pages themselves go to the file as they are made.
    double memoria_in_piu(double byte) const override {
        (void)byte;
        return 20e6;
    }
    void scrivi(const corsa& c, scrittura& s) const override {
        const std::string percorso = percorso_uscita(c, USCITA_ROADBOOK);
        // The assignment is intended: the result is kept in `non_scritto` and, when it is set,
        // ends the call before the file is added to the run's outputs.
        if ((s.non_scritto = senza_disegno(c.file_gpx, percorso))) return;
        file_atomico& file = s.uscite.aggiungi(percorso);
        // The qualified gpxnotes::scrivi is needed because this member function hides the
        // namespace's function of the same name.
        scrivi_roadbook(
            c.ridotto, o_, data_di_roadbook(), [&file](std::string_view pezzo) { gpxnotes::scrivi(file, pezzo); },
            percorso, s.avanzamento, s.thread);
    }

private:
    static constexpr forma_uscita FORME[] = {USCITA_ROADBOOK};
    opzioni_roadbook o_;
};

}  // namespace

std::shared_ptr<const scrittore> scrittore_roadbook(opzioni_roadbook o) {
    return std::make_shared<scrittore_pdf>(std::move(o));
}

}  // namespace gpxnotes
