// lv_crop_sweep: crops generated sheets at many placements and reports every one that is not
// cut within 1 mm. Run by hand (it takes minutes); the placements it finds go into the page
// crop tests as a table.
//
// Usage: lv_crop_sweep [--face NAME] [--dpi N] [--size a4|letter|a5|card|all]
//                      [--backing dark|light|gray|both|all] [--skews LIST] [--range]
//                      [--shard I/N]
//   --backing dark: 40 without shadow; light: 200 with the sheet's shadow; gray: 140 with
//             the shadow (the generator's own); both: dark and light; all: the three
//   --skews   comma-separated degrees (default 0,0.1,-0.1,0.5,-0.5)
//   --range   skews -5..+5 in 1-degree steps plus the default ones
//   --stride  take every S-th shift only (a coarser sweep, for the other faces)
//   --shard   take every N-th placement starting at I (for parallel runs)
//
// Placements: x shifts 0..24 pixels across the feed, and y shifts 1..24 pixels along it (on
// the backings with the shadow only those under 1 mm: the top side is put on the sheet
// sensor's row there, so a sheet lowered by more is cut long by design). A placement whose
// sheet does not lie 2 mm inside the page is counted as not placed.
//
// lv_crop_sweep --table [--selection] [--shard I/N] runs the crop table of CropTable.h
// instead: every face, backing, document, turn and resolution (or the selection that
// lvcrop_tests runs), and lists every page not cut within 1 mm and 0.2 degree.
//
// Checks: the crop succeeds; width and height within 1 mm of the sheet's; every corner of the
// sheet has a found corner within 1 mm; the skew found is within 0.2 degree of the sheet's
// (one step of the fine angle search); on the dark backing, the rows and columns 0.5 mm in
// from each side are paper, not backing.
#include "CropTable.h"

#include "lvcore/LVIMG.h"
#include "lvcrop/CropTypes.h"
#include "lvcrop/DocPos.h"
#include "lvcrop/PaperCrop.h"
#include "lvcroptest/ScannedPageGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Face = lv::croptest::TableFace;
constexpr const auto& kFaces = lv::croptest::kTableFaces;

constexpr int kDark = 40;
constexpr int kLight = 200;
constexpr int kGray = 140;

struct Size
{
    const char* name;
    double w;
    double h;
};

const Size kSizes[] = {
    {"a4", 210, 297}, {"letter", 215.9, 279.4}, {"a5", 148, 210}, {"card", 85.6, 54}};

struct Options
{
    std::vector<const Face*> faces;
    std::vector<int> dpis;
    std::vector<const Size*> sizes;
    std::vector<int> backings;  // gray level; the dark one has no shadow
    std::vector<double> skews;
    int stride = 1;
    int shard = 0;
    int shards = 1;
};

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= s.size()) {
        const std::size_t comma = s.find(',', from);
        out.push_back(
            s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return out;
}

bool parse(int argc, char** argv, Options* o)
{
    std::vector<std::string> faces{"model0_front"};
    std::vector<std::string> sizes{"all"};
    std::string backing = "both";
    std::vector<int> dpis{300};
    std::vector<double> skews{0, 0.1, -0.1, 0.5, -0.5};
    bool range = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--range") {
            range = true;
        } else if (a == "--face" && hasValue) {
            faces = split(argv[++i]);
        } else if (a == "--size" && hasValue) {
            sizes = split(argv[++i]);
        } else if (a == "--backing" && hasValue) {
            backing = argv[++i];
        } else if (a == "--dpi" && hasValue) {
            dpis.clear();
            for (const std::string& d : split(argv[++i])) {
                dpis.push_back(std::atoi(d.c_str()));
            }
        } else if (a == "--skews" && hasValue) {
            skews.clear();
            for (const std::string& d : split(argv[++i])) {
                skews.push_back(std::atof(d.c_str()));
            }
        } else if (a == "--stride" && hasValue) {
            o->stride = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--shard" && hasValue) {
            if (std::sscanf(argv[++i], "%d/%d", &o->shard, &o->shards) != 2 || o->shards < 1) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (range) {
        for (int d = -5; d <= 5; ++d) {
            if (std::find(skews.begin(), skews.end(), d) == skews.end()) {
                skews.push_back(d);
            }
        }
    }
    for (const std::string& f : faces) {
        const auto it = std::find_if(std::begin(kFaces), std::end(kFaces),
                                     [&](const Face& k) { return f == "all" || f == k.name; });
        if (it == std::end(kFaces)) {
            return false;
        }
        for (const Face& k : kFaces) {
            if (f == "all" || f == k.name) {
                o->faces.push_back(&k);
            }
        }
    }
    for (const std::string& s : sizes) {
        bool any = false;
        for (const Size& k : kSizes) {
            if (s == "all" || s == k.name) {
                o->sizes.push_back(&k);
                any = true;
            }
        }
        if (!any) {
            return false;
        }
    }
    if (backing == "dark" || backing == "both" || backing == "all") {
        o->backings.push_back(kDark);
    }
    if (backing == "light" || backing == "both" || backing == "all") {
        o->backings.push_back(kLight);
    }
    if (backing == "gray" || backing == "all") {
        o->backings.push_back(kGray);
    }
    o->dpis = dpis;
    o->skews = skews;
    return !o->backings.empty() && !o->dpis.empty();
}

double lineMean(const LVIMG* page, int at, bool column)
{
    const int bytes = page->depth == 32 ? 4 : 1;
    const int n = column ? page->height : page->width;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const int x = column ? at : i;
        const int y = column ? i : at;
        const std::uint8_t* p = page->data + static_cast<std::size_t>(y) * page->rowBytes +
                                static_cast<std::size_t>(x) * bytes;
        sum += bytes == 4 ? (77 * p[1] + 150 * p[2] + 29 * p[3]) >> 8 : p[0];
    }
    return sum / n;
}

// Crops the page and says what is wrong with the result; empty when nothing is. On the dark
// backing the rows and columns just inside the cut must be paper.
std::string cropAndJudge(const lv::croptest::ScannedPage& sp, const lv::croptest::ScanSpec& s,
                         const Face& f, bool dark)
{
    const auto backing = [&](const LVIMG& out) {
        const double middle = (s.background + s.paper) / 2.0;
        const int inset = s.dpi / 50;
        const char* names[4] = {"left", "right", "top", "bottom"};
        const double means[4] = {
            lineMean(&out, inset, true), lineMean(&out, out.width - 1 - inset, true),
            lineMean(&out, inset, false), lineMean(&out, out.height - 1 - inset, false)};
        std::string fault;
        for (int i = 0; i < 4; ++i) {
            if (means[i] <= middle) {
                fault += std::string(" backing at ") + names[i];
            }
        }
        return fault;
    };
    return lv::croptest::judgeCrop(sp, s, f, 1.0, 0.2,
                                   dark ? std::function<std::string(const LVIMG&)>(backing)
                                        : std::function<std::string(const LVIMG&)>());
}

}  // namespace

// --table [--selection] [--shard I/N]
int runTable(int argc, char** argv)
{
    bool all = true;
    int shard = 0;
    int shards = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--selection") {
            all = false;
        } else if (a == "--shard" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &shard, &shards) != 2 || shards < 1) {
                return 2;
            }
        } else if (a != "--table") {
            return 2;
        }
    }
    long cases = 0;
    long failed = 0;
    long index = 0;
    for (const lv::croptest::TableCase& c : lv::croptest::cropTable(all)) {
        if (index++ % shards != shard) {
            continue;
        }
        ++cases;
        const std::string fault = lv::croptest::cropAndJudge(c);
        if (!fault.empty()) {
            ++failed;
            std::printf("FAIL %s:%s\n", lv::croptest::nameOf(c).c_str(), fault.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("pages %ld, failed %ld\n", cases, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--table") {
        return runTable(argc, argv);
    }
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: lv_crop_sweep [--face NAME,...|all] [--dpi N,...] "
                     "[--size a4|letter|a5|card|all] [--backing dark|light|gray|both|all] "
                     "[--skews D,...] [--range] [--stride S] [--shard I/N]\n");
        return 2;
    }
    long placed = 0;
    long notPlaced = 0;
    long failed = 0;
    long index = 0;
    for (const Face* f : o.faces) {
        for (const int dpi : o.dpis) {
            for (const Size* size : o.sizes) {
                for (const int backing : o.backings) {
                    const bool dark = backing == kDark;
                    for (const double skew : o.skews) {
                        for (int shift = 0; shift < 49; ++shift) {
                            const int dx = shift < 25 ? shift : 0;
                            const int dy = shift < 25 ? 0 : shift - 24;
                            if ((shift < 25 ? dx : dy - 1) % o.stride != 0) {
                                continue;
                            }
                            if (!dark && dy >= dpi / 25.4) {
                                continue;
                            }
                            if (index++ % o.shards != o.shard) {
                                continue;
                            }
                            lv::croptest::ScanSpec s;
                            s.sensorXmm = f->sensorX;
                            s.sensorYmm = f->sensorY + dy * 25.4 / dpi;
                            s.upsideDown = f->upsideDown;
                            s.dpi = dpi;
                            s.depth = 8;
                            s.docWidthMm = size->w;
                            s.docHeightMm = size->h;
                            s.skewDegrees = skew;
                            s.pageWidthMm = 230;
                            s.centreXmm = (size->w < 100 ? f->sensorX : 115) + dx * 25.4 / dpi;
                            s.background = backing;
                            if (dark) {
                                s.shadowMm = 0;
                            }
                            const lv::croptest::ScannedPage sp = lv::croptest::makeScannedPage(s);
                            if (!lv::croptest::fits(sp)) {
                                ++notPlaced;
                                continue;
                            }
                            ++placed;
                            const std::string fault = cropAndJudge(sp, s, *f, dark);
                            if (!fault.empty()) {
                                ++failed;
                                std::printf("FAIL %s %d dpi %s %s skew %g dx %d dy %d:%s\n",
                                            f->name, dpi, size->name,
                                            dark ? "dark" : (backing == kLight ? "light" : "gray"),
                                            skew, dx, dy, fault.c_str());
                                std::fflush(stdout);
                            }
                        }
                    }
                }
            }
        }
    }
    std::printf("placements %ld, not placed %ld, failed %ld\n", placed, notPlaced, failed);
    return failed == 0 ? 0 : 1;
}
