// Build step: writes the line finder's sine/cosine table resource, 1800 records of two
// doubles (sine, cosine) in the byte order of this machine, no header.
#include "SinCosFormula.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = true;
    for (int k = 0; k < 1800 && ok; ++k) {
        double rec[2];
        lv::crop::detail::sinCosRecord(k, &rec[0], &rec[1]);
        ok = std::fwrite(rec, sizeof rec, 1, f) == 1;
    }
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
