// Work shared among threads: every item done once, pieces handed on in order, memory bounded,
// failures passed back; documents the same whatever the number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "parallelo/parallelo.h"
#include "output/documento.h"
#include "aiuti.h"

using namespace gpxnotes;

namespace {

TEST(InParallelo, EveryItemOnceForAnyNumberOfThreads) {
    for (const std::size_t thread : {1u, 2u, 5u, 16u}) {
        for (const std::size_t n : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> visti(n);
            in_parallelo(n, 3, thread, [&](std::size_t da, std::size_t a) {
                ASSERT_LE(a - da, 3u);
                for (std::size_t i = da; i < a; ++i) ++visti[i];
            });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(visti[i], 1) << i << " of " << n << ", " << thread << " threads";
        }
    }
    EXPECT_THROW(in_parallelo(100, 1, 4, [](std::size_t da, std::size_t) {
                     if (da == 42) throw std::runtime_error("x");
                 }),
                 std::runtime_error);
}

TEST(ProduciInOrdine, PiecesInOrderAndFewHeldAtOnce) {
    for (const std::size_t thread : {1u, 2u, 4u, 9u}) {
        std::atomic<int> tenuti{0}, massimo{0};
        std::string testo;
        std::string secondo;
        produci_in_ordine(
            300, 2, thread, 3,
            [&](std::size_t k, std::span<std::string> buf) {
                // Some pieces take longer, so that later ones are ready first.
                if (k % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                buf[0] = std::to_string(k) + ",";
                buf[1] = std::to_string(2 * k) + ";";
                const int ora = ++tenuti;
                int m = massimo;
                while (ora > m && !massimo.compare_exchange_weak(m, ora)) {
                }
            },
            [&](std::span<const std::string> pezzo) {
                testo += pezzo[0];
                secondo += pezzo[1];
                --tenuti;
            });
        std::string atteso, atteso_secondo;
        for (int k = 0; k < 300; ++k) {
            atteso += std::to_string(k) + ",";
            atteso_secondo += std::to_string(2 * k) + ";";
        }
        EXPECT_EQ(testo, atteso) << thread << " threads";
        EXPECT_EQ(secondo, atteso_secondo) << thread << " threads";
        EXPECT_LE(massimo, thread == 1 ? 1 : 3) << thread << " threads";
    }
}

TEST(ProduciInOrdine, AFailureStopsTheWorkAndComesBack) {
    for (const std::size_t thread : {1u, 4u}) {
        std::size_t consegnati = 0;
        EXPECT_THROW(produci_in_ordine(
                         1000, 1, thread, 4,
                         [&](std::size_t k, std::span<std::string> buf) {
                             if (k == 37) throw std::runtime_error("fai");
                             buf[0] = "x";
                         },
                         [&](std::span<const std::string>) { ++consegnati; }),
                     std::runtime_error);
        EXPECT_LE(consegnati, 37u);
        EXPECT_THROW(produci_in_ordine(
                         1000, 1, thread, 4, [](std::size_t, std::span<std::string> buf) { buf[0] = "x"; },
                         [&](std::span<const std::string>) { throw std::runtime_error("consegna"); }),
                     std::runtime_error);
    }
}

TEST(ScriviDocumento, SameBytesForAnyNumberOfThreads) {
    // Enough notes and points for many pieces of each kind, with texts to escape and nulls.
    punti_track t;
    for (int i = 0; i < 5000; ++i) {
        const std::string time = "2024-05-01T10:" + std::to_string(i % 60) + (i % 11 ? "" : " \"q\"\\\t");
        const std::string cmt = i % 5 ? "" : "Caff\xC3\xA8 \xF0\x9F\x98\x80 " + std::to_string(i);
        aggiungi_punto(t, 45 + i * 1e-5, -7 - i * 1e-7, i % 13 ? std::optional<std::string_view>(time) : std::nullopt,
                       i % 5 ? std::nullopt : std::optional<std::string_view>(cmt));
    }
    std::vector<nota> notes(700);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].num = std::to_string(i + 1);
        notes[i].idx = i * 7;
        notes[i].km_prog = static_cast<double>(i) / 3;
        notes[i].bearing_in = -0.0;
    }
    // Every third point from 100 on, and a selection with nothing in it.
    std::vector<bool> punti(4000 - 100);
    for (std::size_t i = 0; i < punti.size(); i += 3) punti[i] = true;
    const std::filesystem::path cartella = std::filesystem::temp_directory_path() / "gpxnotes-test-documento-thread";
    std::filesystem::remove_all(cartella);
    std::filesystem::create_directories(cartella);
    for (const documento& doc : {documento{.titolo = "giro", .km_totali = "1.5", .notes = notes, .track = &t},
                                 documento{.titolo = "g", .km_totali = "0.0", .notes = {}, .track = &t, .scelti = &punti, .primo = 100},
                                 documento{.titolo = "v", .km_totali = "0.0", .notes = notes, .track = &t, .scelti = nullptr}}) {
        const auto scrivi_con = [&](const std::string& percorso, std::size_t thread) {
            file_atomico file(percorso);
            scrivi_documento(file, doc, thread);
            concludi(file);
        };
        const std::string uno = (cartella / "uno.json").string();
        scrivi_con(uno, 1);
        const std::string atteso = leggi(uno);
        EXPECT_TRUE(atteso.starts_with("{\n  \"meta\": {\n    \"titolo\": \"" + doc.titolo + "\",\n"));
        EXPECT_TRUE(atteso.ends_with("\n    }\n  ]\n}"));
        for (const std::size_t thread : {2u, 3u, 8u}) {
            const std::string altro = (cartella / ("t" + std::to_string(thread) + ".json")).string();
            scrivi_con(altro, thread);
            EXPECT_EQ(leggi(altro), atteso) << thread << " threads";
        }
    }
    // Two documents side by side, the second's track part of the first's: each as alone.
    const documento primo{.titolo = "giro", .km_totali = "1.5", .notes = notes, .track = &t};
    const std::vector<bool> nessuno(10, false);
    const std::vector<bool>* const scelte[] = {&punti, &nessuno};
    for (const std::vector<bool>* scelti : scelte) {
        const documento secondo{
            .titolo = "giro", .km_totali = "0.5", .notes = {}, .track = &t, .scelti = scelti, .primo = 100};
        std::string attesi[2];
        for (int k = 0; k < 2; ++k) {
            file_atomico file((cartella / "solo.json").string());
            scrivi_documento(file, k == 0 ? primo : secondo, 1);
            concludi(file);
            attesi[k] = leggi(cartella / "solo.json");
        }
        for (const std::size_t thread : {1u, 2u, 8u}) {
            file_atomico a((cartella / "a.json").string()), b((cartella / "b.json").string());
            scrivi_documenti(a, primo, b, secondo, thread);
            concludi_insieme(a, b);
            EXPECT_EQ(leggi(cartella / "a.json"), attesi[0]) << thread << " threads";
            EXPECT_EQ(leggi(cartella / "b.json"), attesi[1]) << thread << " threads";
        }
    }
    std::filesystem::remove_all(cartella);
}

}  // namespace
