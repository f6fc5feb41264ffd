// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "misure/distanza.h"
#include "modello/record.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// The whole content of a file, as bytes; empty when it cannot be read.
inline std::string leggi(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes `contenuto` as the whole of the file `p`, as bytes.
inline void scrivi_file(const std::filesystem::path& p, const std::string& contenuto) {
    std::ofstream(p, std::ios::binary) << contenuto;
}

// A scratch folder of the running test in the system's temporary folder, made empty, and
// removed with the object. Its name holds `prefisso`, the test's suite and name (a
// parameterised test's '/' replaced: a folder inside another would never be removed) and the
// process: test programs of other builds, and the child of a death test, may run the same
// test at the same time.
class cartella_temporanea {
public:
    explicit cartella_temporanea(const std::string& prefisso) {
        const ::testing::TestInfo* const prova = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = prefisso + "-";
        if (prova) nome += std::string(prova->test_suite_name()) + "." + prova->name() + "-";
        std::replace(nome.begin(), nome.end(), '/', '_');
        cartella = std::filesystem::temp_directory_path() / (nome + std::to_string(processo()));
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directories(cartella);
    }
    ~cartella_temporanea() {
        std::error_code errore;  // said, not thrown, from a destructor
        std::filesystem::remove_all(cartella, errore);
        if (errore) ADD_FAILURE() << "cannot remove " << cartella << ": " << errore.message();
    }
    cartella_temporanea(const cartella_temporanea&) = delete;
    cartella_temporanea& operator=(const cartella_temporanea&) = delete;

    const std::filesystem::path& percorso() const { return cartella; }

    // Empties it, for a test that tries several cases one after another.
    void svuota() const {
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directories(cartella);
    }

private:
    static long processo() {
#ifdef _WIN32
        return static_cast<long>(::_getpid());
#else
        return static_cast<long>(::getpid());
#endif
    }

    std::filesystem::path cartella;
};

// A step of a track the tests make: a true heading in degrees and a length in metres.
struct passo_prova {
    double rotta, metri;
};

// The track from a position through its steps, a point at the end of each, by the spherical
// destination formula.
inline gpxnotes::punti_track traccia_da_passi(double lat, double lon, const std::vector<passo_prova>& passi) {
    const double k = std::numbers::pi / 180.0;
    gpxnotes::punti_track t;
    gpxnotes::aggiungi_punto(t, lat, lon);
    for (const passo_prova& p : passi) {
        const double f1 = lat * k, l1 = lon * k, d = p.metri / gpxnotes::RAGGIO_TERRA_M, r = p.rotta * k;
        const double f2 = std::asin(std::sin(f1) * std::cos(d) + std::cos(f1) * std::sin(d) * std::cos(r));
        const double l2 = l1 + std::atan2(std::sin(r) * std::sin(d) * std::cos(f1), std::cos(d) - std::sin(f1) * std::sin(f2));
        lat = f2 / k;
        lon = std::remainder(l2 / k, 360.0);  // from -180 to 180
        gpxnotes::aggiungi_punto(t, lat, lon);
    }
    return t;
}
