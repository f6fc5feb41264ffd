// Checks of the program's own promises (a buffer's reserved room, a function's bounds), made
// in the builds meant for finding faults: Debug, and the sanitizer build, which sets NDEBUG
// like every optimised build. Elsewhere they cost nothing. A failed check names itself and
// its place on standard error and aborts.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace gpxnotes {

#if !defined(NDEBUG) || defined(GPXNOTES_SANITIZER)
inline constexpr bool CONTROLLI_ATTIVI = true;
#else
inline constexpr bool CONTROLLI_ATTIVI = false;
#endif

[[noreturn]] inline void controllo_fallito(const char* condizione, const char* file, int riga) {
    char numero[16];
    *std::to_chars(numero, numero + sizeof numero - 1, riga).ptr = '\0';
    std::fputs(file, stderr);
    std::fputs(":", stderr);
    std::fputs(numero, stderr);
    std::fputs(": check failed: ", stderr);
    std::fputs(condizione, stderr);
    std::fputs("\n", stderr);
    std::abort();
}

}  // namespace gpxnotes

// Checks `condizione` where CONTROLLI_ATTIVI; it is not evaluated elsewhere.
#define GPXNOTES_CONTROLLA(condizione)                                                              \
    do {                                                                                            \
        if constexpr (::gpxnotes::CONTROLLI_ATTIVI) {                                               \
            if (!(condizione)) ::gpxnotes::controllo_fallito(#condizione, __FILE__, __LINE__);      \
        }                                                                                           \
    } while (false)
