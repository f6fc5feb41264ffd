// The floor of the benchmarks: expat alone over a file, namespace-aware, fed 1 MiB at a time,
// with handlers that do nothing but count the elements.
#pragma once

#include <expat.h>

#include <cstdio>

namespace gpxnotes {

// Parses the file; false when it cannot be read or is not well-formed. `elementi` counts the
// elements.
inline bool passa_con_expat(const char* percorso, long& elementi) {
    struct conteggio {
        static void XMLCALL inizio(void* d, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(d); }
        static void XMLCALL fine(void*, const XML_Char*) {}
        static void XMLCALL testo(void*, const XML_Char*, int) {}
    };
    std::FILE* f = std::fopen(percorso, "rb");
    if (!f) return false;
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    elementi = 0;
    XML_SetUserData(p, &elementi);
    XML_SetElementHandler(p, conteggio::inizio, conteggio::fine);
    XML_SetCharacterDataHandler(p, conteggio::testo);
    bool buono = true;
    for (;;) {
        constexpr int PEZZO = 1 << 20;
        void* b = XML_GetBuffer(p, PEZZO);
        const std::size_t letti = b ? std::fread(b, 1, PEZZO, f) : 0;
        if (!b || XML_ParseBuffer(p, static_cast<int>(letti), letti == 0) != XML_STATUS_OK) {
            buono = false;
            break;
        }
        if (letti == 0) break;
    }
    XML_ParserFree(p);
    std::fclose(f);
    return buono;
}

}  // namespace gpxnotes
