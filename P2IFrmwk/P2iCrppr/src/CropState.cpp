// Process-wide state of the crop engine (the table, the last detection's flags, the test
// mode's slot), its host and the page-bounds check.
#include "lvcrop/CropHost.h"
#include "lvcrop/CropTypes.h"

std::uint32_t g_GdpInfo = 0;
SINCOS* gpSinCos = nullptr;
std::optional<std::string> g_strCSVInfo;

namespace lv::crop {
namespace {
CropHost* g_host = nullptr;
}

void setCropHost(CropHost* host) { g_host = host; }

CropHost* cropHost() { return g_host; }

}  // namespace lv::crop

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
