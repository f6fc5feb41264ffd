// gpxnotes-expat FILE...: a bare expat process, the floor of the batch benchmarks: each file
// parsed by a namespace-aware parser with handlers that do nothing, fed 1 MB at a time, as
// gpxnotes-bench's own floor. Exits with 1 when a file cannot be read or is not well-formed.
#include <expat.h>

#include <cstdio>

namespace {

void XMLCALL inizio(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL fine(void*, const XML_Char*) {}
void XMLCALL testo(void*, const XML_Char*, int) {}

bool passa(const char* percorso) {
    std::FILE* f = std::fopen(percorso, "rb");
    if (!f) return false;
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(p, inizio, fine);
    XML_SetCharacterDataHandler(p, testo);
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

}  // namespace

int main(int argc, char** argv) {
    int stato = 0;
    for (int i = 1; i < argc; ++i)
        if (!passa(argv[i])) stato = 1;
    return stato;
}
