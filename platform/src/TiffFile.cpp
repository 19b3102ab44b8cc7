// TIFF encoding over libtiff, into memory so that the caller decides how the file is made.
#include "lvplat/TiffFile.h"

#include "lvplat/Errors.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <tiffio.h>

namespace lv::plat {

namespace {

// The growing file image libtiff writes into.
struct MemoryFile
{
    std::vector<std::uint8_t>* bytes;
    std::uint64_t position = 0;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->bytes->size()) {
        return 0;
    }
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                           file->bytes->size() - file->position);
    std::memcpy(buffer, file->bytes->data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0) {
        return -1;
    }
    const std::uint64_t end = file->position + static_cast<std::uint64_t>(size);
    if (end > std::numeric_limits<std::uint32_t>::max()) {
        return -1;  // a classic TIFF file ends below 4 GiB
    }
    try {
        if (end > file->bytes->size()) {
            file->bytes->resize(end);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(file->bytes->data() + file->position, buffer, static_cast<std::size_t>(size));
    file->position = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->bytes->size();
    }
    file->position = base + offset;
    return file->position;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }

int mapProc(thandle_t, void**, toff_t*) { return 0; }

void unmapProc(thandle_t, void*, toff_t) {}

int logLibraryError(TIFF*, void*, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    console().write(SysLogPriority::Error,
                    std::string("TIFF ") + (module != nullptr ? module : "") + ": " + text);
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::int32_t encodeBilevelTiff(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
                               std::uint32_t height, std::uint32_t xDpi, std::uint32_t yDpi,
                               std::vector<std::uint8_t>* out)
{
    if (out == nullptr) {
        return -50;
    }
    out->clear();
    const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
    if (rows == nullptr || width == 0 || height == 0 || rowBytes < packed) {
        return -50;
    }
    return guardCall("encodeBilevelTiff", std::int32_t{-4960}, [&]() -> std::int32_t {
        MemoryFile file{out};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return -108;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, logLibraryError, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
        TIFF* tiff = TIFFClientOpenExt("page", "w", &file, readProc, writeProc, seekProc, closeProc,
                                       sizeProc, mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
        if (tiff == nullptr) {
            return -4960;
        }
        bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(xDpi)) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(yDpi)) == 1;
        // libtiff takes one row at a time and does not write into it
        std::vector<std::uint8_t> row(packed);
        for (std::uint32_t y = 0; ok && y < height; ++y) {
            std::memcpy(row.data(), rows + static_cast<std::size_t>(y) * rowBytes, packed);
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(tiff) == 1;
        TIFFClose(tiff);
        if (!ok) {
            out->clear();
            return -4960;
        }
        return 0;
    });
}

}  // namespace lv::plat
