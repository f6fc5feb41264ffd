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

}  // namespace
