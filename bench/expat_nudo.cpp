// gpxnotes-expat FILE...: a bare expat process, the floor of the process benchmarks: each file
// parsed as gpxnotes-bench's own floor parses it (passata_expat.h). Exits with 1 when a file
// cannot be read or is not well-formed.
#include "passata_expat.h"

int main(int argc, char** argv) {
    int stato = 0;
    long elementi = 0;
    for (int i = 1; i < argc; ++i)
        if (!gpxnotes::passa_con_expat(argv[i], elementi)) stato = 1;
    return stato;
}
