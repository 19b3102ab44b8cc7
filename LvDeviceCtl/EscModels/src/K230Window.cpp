// The K230's windows: the page window the properties ask for and the raw windows the scanner
// reads for both faces.
//
// Contents
//   DoSetWindowInfo()    page window from resolution and page size (1/1200 inch -> pixels)
//   CalcRawWindowInfo()  raw windows: sensor resolution class, full width, both faces' lead
//
// Notes
//   (1) The front face starts half an inch plus the two faces' offset difference later than
//       the back face; the raw window covers both, and each face drops its skip lines.
//   (2) Page sizes are kept in 1/1200 inch; edges and lengths become multiples of 8 pixels.
#include "K230Console.h"

#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"

#include <algorithm>
#include <cmath>

using namespace lv::esc;

namespace {

using P = LV_PROP_BLOCK;

constexpr std::uint32_t kSensorWidth = 10368;  // 8.64 inches in 1/1200 inch

struct PageSize
{
    std::uint32_t code;
    std::uint32_t length;
    std::uint32_t width;  // 0: the full sensor width
};

constexpr PageSize kPageSizes[] = {
    {P::kPageA4, 14032, 9921},     {P::kPageB5, 12142, 8598},      {P::kPageLetter, 13200, 10200},
    {P::kPageLegal, 16800, 10200}, {P::kPageA5, 9921, 6992},       {P::kPageB6, 8598, 6047},
    {P::kPageA6, 6992, 4961},      {P::kPagePostCard, 6992, 4724}, {P::kPageBusinessCard, 4252, 0},
    {P::kPageCardAcross, 4252, 0}, {P::kPageAutomatic, 17826, 0},  {P::kPageLong, 42307, 0},
};

// Any double to an unsigned 32-bit value, truncated and limited to its range.
std::uint32_t truncU32(double v)
{
    if (!(v > 0)) {
        return 0;  // negative values and NaN
    }
    return static_cast<std::uint32_t>(std::min(std::trunc(v), 4294967295.0));
}

std::uint32_t toPixels(std::uint32_t res, std::uint32_t inch1200)
{
    return static_cast<std::uint32_t>(std::uint64_t{res} * inch1200 / 1200) & ~7u;
}

struct RawGeometry
{
    std::uint16_t xRes;
    std::uint32_t pixels;
    std::uint32_t bytesPerLine[2];  // by USB power
};

constexpr RawGeometry kRawGeometry[] = {
    {150, 1296, {12768, 21648}},
    {225, 1944, {18432, 31752}},
    {300, 2592, {24576, 47616}},
    {600, 5184, {48192, 48192}},
};

const RawGeometry& rawGeometry(std::uint16_t requested)
{
    return kRawGeometry[requested <= 150 ? 0 : requested <= 225 ? 1 : requested <= 300 ? 2 : 3];
}

}  // namespace

std::uint32_t LvDevCtlK230::DoSetWindowInfo()
{
    K230_SCOPE();
    K230_WINDOW_INFO w;
    w.uiXRes = m_props.SCAN_RES_X;
    w.uiYRes = m_props.SCAN_RES_Y;
    w.ulWidth = w.ulPaperWidth = kSensorWidth;
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    if (code == P::kPageCustom) {
        w.ulLength = w.ulPaperLength = truncU32(m_props.CUST_PAGE_LENGTH * 1200);
        w.ulWidth = w.ulPaperWidth = truncU32(m_props.CUST_PAGE_WIDTH * 1200);
    } else {
        const PageSize* size = std::find_if(std::begin(kPageSizes), std::end(kPageSizes),
                                            [code](const PageSize& s) { return s.code == code; });
        if (size == std::end(kPageSizes)) {
            K230_CONSOLE(kPageSizeError, "Page size error");
            return kPageSizeError;
        }
        w.ulLength = w.ulPaperLength = size->length;
        if (size->width != 0) {
            w.ulWidth = w.ulPaperWidth = size->width;
        }
    }
    w.ulULX = toPixels(w.uiXRes, w.ulULX);
    w.ulULY = toPixels(w.uiYRes, w.ulULY);
    w.ulWidth = toPixels(w.uiXRes, w.ulWidth);
    w.ulLength = toPixels(w.uiYRes, w.ulLength);
    m_bFixedPageSize = code != P::kPageAutomatic && code != P::kPageLong;
    w.ucImageComposition = kCompositionRgb;
    w.ulBytesPerLine = 3 * w.ulWidth;
    m_stWindowInfo = w;
    return 0;
}

void LvDevCtlK230::CalcRawWindowInfo()
{
    const K230_WINDOW_INFO& p = m_stWindowInfo;
    const K230_PARA_FROM_EEPROM& e = m_stParaFromEEPROM;
    K230_WINDOW_INFO& r0 = m_stRawWindowInfo[0];
    K230_WINDOW_INFO& r1 = m_stRawWindowInfo[1];
    const RawGeometry& g = rawGeometry(p.uiXRes);
    r0 = p;
    r0.ucImageComposition = kCompositionRgb;
    r0.uiXRes = g.xRes;
    r0.uiYRes = p.uiYRes;
    r0.ulWidth = g.pixels;
    r0.ulULX = 0;
    r0.ulBytesPerLine = g.bytesPerLine[m_stUSBInfo.USBPower != 0 ? 1 : 0];
    r0.uiDMALines = static_cast<std::uint16_t>(kLargestTransfer / r0.ulBytesPerLine);
    r1 = r0;

    const auto scale = [&](int face, const K230_WINDOW_INFO& r) {
        // a page window without a vertical resolution keeps the raw lines as they are
        const double ratio = p.uiYRes != 0 ? static_cast<double>(r.uiYRes) / p.uiYRes : 1.0;
        return ratio * (1 + e.s8YMagnification[face] / 2000.0) *
               (1 + e.s8YUserMagnificaiton[face] / 1000.0) *
               (1 + e.s8YThermistorMagnification[face] / 2000.0);
    };
    const double s0 = scale(0, r0);
    const double s1 = scale(1, r1);
    const std::int64_t d =
        (e.s8YOffset[0] + e.s8YUserOffset[0]) - (e.s8YOffset[1] + e.s8YUserOffset[1]);
    std::uint32_t lead = 0;
    if (10 * d + 3000 >= 0) {
        lead = static_cast<std::uint32_t>(((10 * d + 3000) * p.uiYRes + 3000) / 6000);
    }
    const std::uint32_t f = lead + truncU32(s0 * p.ulULY);
    const std::uint32_t b = truncU32(s1 * p.ulULY);
    const std::uint32_t start = std::min(f, b);
    r0.ulULY = r1.ulULY = start;
    const std::uint32_t fe = f + truncU32(s0 * p.ulLength);
    const std::uint32_t be = b + truncU32(s1 * p.ulLength);
    r0.ulLength = r1.ulLength = std::max(fe, be) - start + 2;
    r0.ulSkipLine = f - start;
    r1.ulSkipLine = b - start;
}
