// The check every fuzz target makes of what it finds: a broken rule stops the run, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void verifica(bool condizione) {
    if (!condizione) std::abort();
}
