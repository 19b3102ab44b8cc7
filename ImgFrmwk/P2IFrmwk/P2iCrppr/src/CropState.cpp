// Process-wide state of the crop engine, its host and the page-bounds check.
#include "lvcrop/CropHost.h"
#include "lvcrop/CropTypes.h"

std::uint32_t g_GdpInfo = 0;
SINCOS* gpSinCos = nullptr;
std::optional<std::string> g_strCSVInfo;

std::uint8_t gbTatesujiJudge = 0;
std::uint8_t gbFreeSet = 0;
std::uint8_t gbYokoSuji = 0;
std::uint8_t gbReso100dpi = 0;
std::uint8_t gbTekari = 0;

std::int32_t gnDistTh = 0;
std::int32_t gnRhDiff = 0;
std::uint8_t gbTopSLOK = 0;
std::int32_t gn1500um = 0;

namespace lv::crop {
namespace {
// Borrowed: setCropHost only stores the pointer, and cropHost returns null until then.
CropHost* g_host = nullptr;
}

void setCropHost(CropHost* host) { g_host = host; }

CropHost* cropHost() { return g_host; }

}  // namespace lv::crop

// Corner y values are negated rows: on a page 100 rows high, y from 0 down to -99 is inside, while
// 1 or -100 gives kCropCutOff. One corner outside is enough.
std::int32_t CheckBigSkew(const _P2IIMG* page, const tagPOINT corners[4])
{
    for (int i = 0; i < 4; ++i) {
        const tagPOINT& p = corners[i];
        if (p.x < 0 || p.x >= page->width || -p.y < 0 || -p.y >= page->height) {
            return kCropCutOff;
        }
    }
    return kCropOk;
}
