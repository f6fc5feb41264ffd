// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "misure/distanza.h"
#include "modello/record.h"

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

// A folder of the system's temporary folder named after `prefisso` and the running test,
// emptied: each test its own, so tests of one program do not meet there.
inline std::filesystem::path cartella_del_test(const std::string& prefisso) {
    const std::filesystem::path cartella =
        std::filesystem::temp_directory_path() /
        (prefisso + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    return cartella;
}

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
