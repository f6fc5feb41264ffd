// Work shared among threads: every item done once, pieces handed on in order, memory bounded,
// failures passed back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <stdexcept>
#include <thread>

#include "parallelo/parallelo.h"

using namespace gpxnotes;

namespace {

TEST(in_parallelo, ogni_elemento_una_volta_per_ogni_numero_di_thread) {
    for (const std::size_t thread : {1u, 2u, 5u, 16u}) {
        for (const std::size_t n : {0u, 1u, 7u, 1000u}) {
            // The counters start at 0 and the vector is never resized, since atomics cannot be
            // moved. They count visits, so an item done twice shows up as well as one left out.
            std::vector<std::atomic<int>> visti(n);
            in_parallelo(n, 3, thread, [&](std::size_t da, std::size_t a) {
                // If a were below da, the unsigned difference would wrap to a huge number and fail
                // here too. A failed ASSERT leaves only the lambda, so the items of that block
                // would also be missing from the counts.
                ASSERT_LE(a - da, 3u);
                for (std::size_t i = da; i < a; ++i) ++visti[i];
            });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(visti[i], 1) << i << " of " << n << ", " << thread << " threads";
        }
    }
    // With blocks of one item, exactly one call starts at 42. Its exception must reach the caller
    // even if another thread threw it.
    EXPECT_THROW(in_parallelo(100, 1, 4, [](std::size_t da, std::size_t) {
                     if (da == 42) throw std::runtime_error("x");
                 }),
                 std::runtime_error);
}

struct caso_in_volo {
    std::size_t thread;
    std::size_t in_volo;
    int massimo;  // pieces made and not yet handed on at most
};

TEST(produci_in_ordine, pezzi_in_ordine_e_pochi_in_sospeso) {
    // Below 2 a limit counts as 2; one thread makes and hands on one piece at a time.
    const caso_in_volo casi[] = {{1, 3, 1}, {2, 3, 3}, {4, 3, 3}, {9, 3, 3}, {4, 0, 2}, {4, 1, 2}, {9, 5, 5}};
    for (const caso_in_volo& c : casi) {
        // tenuti rises when a piece has been made and falls when it has been handed on; massimo
        // keeps its highest value.
        std::atomic<int> tenuti{0}, massimo{0};
        std::string testo;
        std::string secondo;
        produci_in_ordine(
            300, 2, c.thread, c.in_volo,
            [&](std::size_t k, std::span<std::string> buf) {
                // Some pieces take longer, so that later ones are ready first.
                if (k % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                buf[0] = std::to_string(k) + ",";
                buf[1] = std::to_string(2 * k) + ";";
                const int ora = ++tenuti;
                int m = massimo;
                // Raises massimo to ora unless another thread has already stored as much. A failed
                // exchange loads the current value into m, so the comparison is repeated with it.
                while (ora > m && !massimo.compare_exchange_weak(m, ora)) {
                }
            },
            [&](std::span<const std::string> pezzo) {
                // These strings have no lock: the test relies on pieces being handed on one at a
                // time, as their order requires.
                testo += pezzo[0];
                secondo += pezzo[1];
                --tenuti;
            });
        std::string atteso, atteso_secondo;
        for (int k = 0; k < 300; ++k) {
            atteso += std::to_string(k) + ",";
            atteso_secondo += std::to_string(2 * k) + ";";
        }
        EXPECT_EQ(testo, atteso) << c.thread << " threads, " << c.in_volo;
        EXPECT_EQ(secondo, atteso_secondo) << c.thread << " threads, " << c.in_volo;
        // An upper bound only, because how many pieces really wait depends on the timing of the
        // threads.
        EXPECT_LE(massimo, c.massimo) << c.thread << " threads, " << c.in_volo;
    }
}

TEST(produci_in_ordine, un_errore_ferma_il_lavoro_e_torna_al_chiamante) {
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
        // Pieces are handed on in order and number 37 is never made, so at most 0 to 36 can
        // arrive, which is 37 pieces. Fewer may arrive when the error stops the work earlier.
        EXPECT_LE(consegnati, 37u);
        EXPECT_THROW(produci_in_ordine(
                         1000, 1, thread, 4, [](std::size_t, std::span<std::string> buf) { buf[0] = "x"; },
                         [&](std::span<const std::string>) { throw std::runtime_error("consegna"); }),
                     std::runtime_error);
    }
}

}  // namespace
