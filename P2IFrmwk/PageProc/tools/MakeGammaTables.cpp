// Writes the four tone-table resources of the colour pages into the folder given as the only
// argument: "Docmode.gmm", "Bizmode.gmm", "CSNmlMode.gmm" and "CSDocMode.gmm", each 768 bytes
// (256 red, 256 green, 256 blue output levels). The curves are our own: smooth, monotone,
// black stays black and white stays white.
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Curve
{
    const char* name;
    double gamma[3];  // per channel: out = in^(1/gamma)
    double contrast;  // blend toward a smooth S-curve, 0..1
};

// Document mode lifts the mid-tones (the document remap at load time darkens text again);
// business cards keep their colours with a little contrast; the carrier-sheet tables make up
// for the sheet's plastic, which dims and slightly yellows the image.
constexpr Curve kCurves[] = {
    {"Docmode.gmm", {1.25, 1.25, 1.25}, 0.0},
    {"Bizmode.gmm", {1.10, 1.10, 1.10}, 0.25},
    {"CSNmlMode.gmm", {1.15, 1.15, 1.22}, 0.10},
    {"CSDocMode.gmm", {1.35, 1.35, 1.42}, 0.0},
};

unsigned char level(double in, double gamma, double contrast)
{
    const double x = in / 255.0;
    const double lifted = std::pow(x, 1.0 / gamma);
    const double s = lifted * lifted * (3.0 - 2.0 * lifted);  // smoothstep
    const double y = (1.0 - contrast) * lifted + contrast * s;
    return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(y, 0.0), 1.0) * 255.0));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const Curve& c : kCurves) {
        unsigned char table[768];
        for (int ch = 0; ch < 3; ++ch) {
            for (int v = 0; v < 256; ++v) {
                table[256 * ch + v] = level(v, c.gamma[ch], c.contrast);
            }
        }
        const std::string path = std::string(argv[1]) + "/" + c.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(table, 1, sizeof table, f) != sizeof table) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            if (f != nullptr) {
                std::fclose(f);
            }
            return 1;
        }
        if (std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
