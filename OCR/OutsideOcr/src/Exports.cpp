// The exported functions of ovocrwrp.so, the outside recognition library that libOCRHub
// prefers for Japanese, Chinese and Korean: the Japanese wrapper's calls, the language of the
// job (orvocrwrp_SetLanguage), the text its reading left out (orvocrwrp_GetLeftOutText), and the
// binarisation of a page bitmap.
#include "KanjiShim.h"

#include "lvplat/Errors.h"
#include "lvplat/Export.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lv::kanji;

namespace {

int strideOf(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// Gray level of every pixel of an 8- or 24-bit bitmap (bottom-up rows kept).
bool grayLevels(const BITMAPINFOHEADER& in, std::vector<std::uint8_t>* out)
{
    const int w = in.biWidth;
    const int h = in.biHeight < 0 ? -in.biHeight : in.biHeight;
    if (w <= 0 || h <= 0 || (in.biBitCount != 8 && in.biBitCount != 24) || in.biCompression != 0) {
        return false;
    }
    const auto* base = reinterpret_cast<const std::uint8_t*>(&in);
    const std::uint32_t colours =
        in.biBitCount == 8 ? (in.biClrUsed != 0 ? in.biClrUsed : 256u) : 0u;
    if (colours > 256) {
        return false;
    }
    const std::uint8_t* palette = base + in.biSize;
    const std::uint8_t* rows = palette + 4 * colours;
    const int stride = strideOf(w, in.biBitCount);
    out->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            int v = 0;
            if (in.biBitCount == 8) {
                const std::uint8_t* q = row[x] < colours ? palette + 4 * row[x] : nullptr;
                v = q != nullptr ? (114 * q[0] + 587 * q[1] + 299 * q[2]) / 1000 : row[x];
            } else {
                const std::uint8_t* q = row + 3 * x;
                v = (114 * q[0] + 587 * q[1] + 299 * q[2]) / 1000;
            }
            (*out)[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
        }
    }
    return true;
}

// Otsu's threshold of the levels: the level that best splits them into two classes.
int otsu(const std::vector<std::uint8_t>& levels)
{
    std::array<double, 256> histogram{};
    for (const std::uint8_t v : levels) {
        histogram[v] += 1;
    }
    const double n = static_cast<double>(levels.size());
    double total = 0;
    for (int i = 0; i < 256; ++i) {
        total += i * histogram[static_cast<std::size_t>(i)];
    }
    double weight = 0;
    double sum = 0;
    double best = -1;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        weight += histogram[static_cast<std::size_t>(k)];
        sum += k * histogram[static_cast<std::size_t>(k)];
        if (weight == 0 || weight == n) {
            continue;
        }
        const double meanLow = sum / weight;
        const double meanHigh = (total - sum) / (n - weight);
        const double between = weight * (n - weight) * (meanLow - meanHigh) * (meanLow - meanHigh);
        if (between > best) {
            best = between;
            threshold = k;
        }
    }
    return threshold;
}

// The bitmap of the last page recognition. The control library hands a page's bitmap over
// to this library and never releases it; it goes once its result has been given back, at the
// next page recognition or when the instance ends.
BITMAPINFOHEADER* g_pageBitmap = nullptr;
const XITLOCR_LAYOUT_STRUCTURE* g_pageResult = nullptr;  // compared, never read

void releasePageBitmap()
{
    std::free(g_pageBitmap);
    g_pageBitmap = nullptr;
    g_pageResult = nullptr;
}

}  // namespace

/// A 1-bit copy (Otsu's threshold; palette white, black) of an 8- or 24-bit bitmap in *out,
/// released with orvocrwrp_FreeBinarize: 0, 0x20002 for a null argument, 0x20008 for a bitmap
/// of another form, 0x20001 when memory runs out.
LV_EXPORT int orvocrwrp_ExecBinarize(void* image, void* out)
{
    return lv::guardCall("orvocrwrp_ExecBinarize", kOther, [&] {
        if (image == nullptr || out == nullptr) {
            return kNullArgument;
        }
        auto** result = static_cast<BITMAPINFOHEADER**>(out);
        *result = nullptr;
        const auto& in = *static_cast<const BITMAPINFOHEADER*>(image);
        std::vector<std::uint8_t> levels;
        if (!grayLevels(in, &levels)) {
            return kEmptyImage;
        }
        const int w = in.biWidth;
        const int h = in.biHeight < 0 ? -in.biHeight : in.biHeight;
        const int stride = strideOf(w, 1);
        const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
        auto* dib = static_cast<BITMAPINFOHEADER*>(std::calloc(1, 40 + 8 + size));
        if (dib == nullptr) {
            return kStartOrMemory;
        }
        *dib = in;
        dib->biSize = 40;
        dib->biBitCount = 1;
        dib->biSizeImage = static_cast<std::uint32_t>(size);
        dib->biClrUsed = 2;
        dib->biClrImportant = 0;
        auto* palette = reinterpret_cast<std::uint8_t*>(dib) + 40;
        std::memset(palette, 255, 3);  // entry 0 white, entry 1 black
        std::uint8_t* rows = palette + 8;
        const int threshold = otsu(levels);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                if (levels[static_cast<std::size_t>(y) * w + x] <= threshold) {
                    row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
                }
            }
        }
        *result = dib;
        return 0;
    });
}

/// Releases a bitmap of orvocrwrp_ExecBinarize, or a black-and-white cut that libOCRHub hands
/// over (allocated with malloc): 0.
LV_EXPORT int orvocrwrp_FreeBinarize(void* out)
{
    std::free(out);
    return 0;
}

LV_EXPORT int orvocrwrp_LoadLibrary()
{
    return lv::guardCall("orvocrwrp_LoadLibrary", kNotLoaded, [] { return orvLoadLibrary(); });
}

LV_EXPORT int orvocrwrp_UnLoadLibrary()
{
    return lv::guardCall("orvocrwrp_UnLoadLibrary", kOther, [] { return orvUnLoadLibrary(); });
}

LV_EXPORT int orvocrwrp_InitInstance(int language)
{
    return lv::guardCall("orvocrwrp_InitInstance", kOther,
                         [&] { return orvInitInstance(language); });
}

LV_EXPORT int orvocrwrp_ExitInstance()
{
    return lv::guardCall("orvocrwrp_ExitInstance", kOther, [] {
        const int rc = orvExitInstance();
        releasePageBitmap();
        return rc;
    });
}

LV_EXPORT void orvocrwrp_SetStopQuery(int (*stopRequested)(void))
{
    lv::guardVoid("orvocrwrp_SetStopQuery", [&] { orvSetStopQuery(stopRequested); });
}

LV_EXPORT int orvocrwrp_SetLanguage(int language)
{
    return lv::guardCall("orvocrwrp_SetLanguage", kOther, [&] { return orvSetLanguage(language); });
}

LV_EXPORT int orvocrwrp_GetLeftOutText(XITLOCR_AREA* areas, int capacity)
{
    return lv::guardCall("orvocrwrp_GetLeftOutText", 0,
                         [&] { return orvGetLeftOutText(areas, capacity); });
}

/// Takes the page bitmap (allocated with malloc) over: it is released with the result, at the
/// next page recognition or when the instance ends.
LV_EXPORT int orvocrwrp_ExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                        int /*reserved*/)
{
    return lv::guardCall("orvocrwrp_ExecRecognition", kOther, [&] {
        if (bitmap != g_pageBitmap) {
            releasePageBitmap();
            g_pageBitmap = bitmap;
        }
        const int rc = orvExecRecognition(bitmap, out);
        g_pageResult = rc == 0 && out != nullptr ? *out : nullptr;
        return rc;
    });
}

LV_EXPORT int orvocrwrp_ExecRecogSlctArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                          XITLOCR_AREA* area)
{
    return lv::guardCall("orvocrwrp_ExecRecogSlctArea", kOther,
                         [&] { return orvExecRecogSlctArea(bitmap, out, area); });
}

LV_EXPORT int orvocrwrp_ExecRecogOneArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                                         XITLOCR_AREA* area, long /*reserved*/, XITLOCR_PARAM param)
{
    return lv::guardCall("orvocrwrp_ExecRecogOneArea", kOther,
                         [&] { return orvExecRecogOneArea(bitmap, out, area, param); });
}

LV_EXPORT int orvocrwrp_FreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* result)
{
    return lv::guardCall("orvocrwrp_FreeRecogResult", kOther, [&] {
        const bool page = result != nullptr && result == g_pageResult;
        const int rc = orvFreeRecogResult(result);
        if (page) {
            releasePageBitmap();
        }
        return rc;
    });
}

LV_EXPORT int orvocrwrp_ExecRecogOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param,
                                         MUKI_SPACE_SIZE* area, tagCharColor* out)
{
    return lv::guardCall("orvocrwrp_ExecRecogOneChar", kOther,
                         [&] { return orvExecRecogOneChar(image, param, area, out); });
}
