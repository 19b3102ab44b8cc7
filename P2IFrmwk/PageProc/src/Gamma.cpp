// Per-channel tone tables of the colour pages: reading, document remap, conversion.
//
// Notes
//   (1) The conversion takes the page's full 32-bit size: wide and long pages are converted
//       like any other.
//   (2) Only a 32-bit page is converted; the table walks four bytes a pixel.
#include "lvpageproc/Gamma.h"

#include "PageCommon.h"

#include "lvcore/Common.h"
#include "lvcore/TraceLog.h"
#include "lvplat/OsErrors.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::int16_t kShortFile = -52;  // fewer bytes than a table
constexpr const char* kDocTag = "GammaConv/ReadGammaLUTForDoc";

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::int16_t ReadGammaLUT(std::filesystem::path* url, std::uint8_t** table)
{
    if (table != nullptr) {
        *table = nullptr;
    }
    if (url == nullptr || table == nullptr || url->empty()) {
        return lv::os::paramErr;
    }
    std::filesystem::path file;
    if (ConvAvailCFURL2FSSpec(url, &file) != 0) {  // clears *url in every case
        return lv::os::fnfErr;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(kGammaTableBytes));
    if (block == nullptr) {
        return lv::os::genericFailure;
    }
    std::int32_t err = 0;
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) {
        err = lv::os::fromErrno(errno != 0 ? errno : EIO);
    } else {
        const std::size_t got = std::fread(block, 1, kGammaTableBytes, f.get());
        if (std::ferror(f.get())) {
            err = lv::os::fromErrno(errno != 0 ? errno : EIO);
        } else if (got < kGammaTableBytes) {
            err = kShortFile;
        }
    }
    if (err != 0) {
        std::free(block);
        return static_cast<std::int16_t>(err);
    }
    *table = block;
    return 0;
}

std::uint8_t GammaDocRemap(std::uint8_t entry)
{
    const double x = 255.0 * std::pow(entry / 255.0, 1.8);  // undo a display gamma of 1.8
    double y = (x - 6.0) / 216.0;                           // stretch 6..222 to the range
    if (x < 6.0) {
        y = 0.0;
    } else if (x >= 222.0) {
        y = 1.0;
    }
    return static_cast<std::uint8_t>(255.0 * std::pow(y, 0.5555555555555556));
}

std::int16_t ReadGammaLUTForDoc(std::filesystem::path* url, std::uint8_t** table)
{
    LvTraceEnter(kDocTag);
    const std::int16_t err = ReadGammaLUT(url, table);
    if (err == 0) {
        for (std::size_t i = 0; i < kGammaTableBytes; ++i) {
            (*table)[i] = GammaDocRemap((*table)[i]);
        }
    }
    LvTraceExit(kDocTag);
    return err;
}

std::int32_t GammaConvert(LVIMG* page, const std::uint8_t* table)
{
    if (page == nullptr || table == nullptr || page->depth != 32 || page->data == nullptr ||
        static_cast<std::int64_t>(page->rowBytes) < 4 * static_cast<std::int64_t>(page->width)) {
        return lv::os::paramErr;
    }
    const std::uint8_t* red = table;
    const std::uint8_t* green = table + 256;
    const std::uint8_t* blue = table + 512;
    for (std::int64_t y = 0; y < page->height; ++y) {
        std::uint8_t* p = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        for (std::int32_t x = 0; x < page->width; ++x, p += 4) {
            p[1] = red[p[1]];
            p[2] = green[p[2]];
            p[3] = blue[p[3]];
        }
    }
    return 0;
}

void ReleaseGammaLUT(std::uint8_t* table) { std::free(table); }
