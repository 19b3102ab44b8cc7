// PNG encoding over libpng, into memory so that the caller decides how the file is made.
#include "lvplat/PngFile.h"

#include "BilevelRows.h"

#include "lvplat/SysLog.h"

#include <cmath>
#include <csetjmp>
#include <new>
#include <png.h>

namespace lv::plat {

namespace {

// Encodes a one-bit-per-pixel page as a two-colour palette PNG in the caller's byte vector.
// encodeBilevelPng checks the page, then writePng drives libpng, which hands its output to
// writeBytes through the sink pointer. An error raised by libpng, or a failed allocation in
// writeBytes, goes through logError and jumps back into writePng, which frees the libpng structs
// and returns a code.
struct PngSink
{
    std::vector<std::uint8_t>* bytes;
};

void writeBytes(png_structp png, png_bytep data, std::size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Raised only after the handler has ended, because jumping out of a catch block would skip the
    // cleanup of the caught exception.
    if (!grown) {
        png_error(png, "out of memory");  // leaves through the encoder's jump
    }
}

// The bytes are already in the vector; a null callback would make libpng fall back to its stdio
// flush.
void flushBytes(png_structp) {}

void logError(png_structp png, png_const_charp message)
{
    console().write(SysLogPriority::Error, std::string("PNG: ") + message);
    // libpng requires its error handler not to return; the message string built above is already
    // destroyed when this jumps.
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

png_uint_32 dotsPerMetre(std::uint32_t dpi)
{
    // One inch is 0.0254 m, so 300 dpi gives 11811.02 and is stored as 11811.
    return static_cast<png_uint_32>(std::lround(dpi / 0.0254));
}

// libpng reports its errors by jumping back here: nothing in this frame needs destroying.
std::int32_t writePng(PngSink* sink, const std::uint8_t* rows, std::size_t rowBytes,
                      std::uint32_t width, std::uint32_t height, std::uint32_t xDpi,
                      std::uint32_t yDpi)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, logError, ignoreWarning);
    if (png == nullptr) {
        return -108;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -108;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return -4960;
    }
    png_set_write_fn(png, sink, writeBytes, flushBytes);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Index 0 is white and index 1 black, so a set bit shows as black.
    png_color palette[2] = {{255, 255, 255}, {0, 0, 0}};
    png_set_PLTE(png, info, palette, 2);
    png_set_pHYs(png, info, dotsPerMetre(xDpi), dotsPerMetre(yDpi), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(png, rows + static_cast<std::size_t>(y) * rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

std::int32_t encodeBilevelPng(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
                              std::uint32_t height, std::uint32_t xDpi, std::uint32_t yDpi,
                              std::vector<std::uint8_t>* out)
{
    if (const std::int32_t checked = detail::checkBilevelPage(rows, rowBytes, width, height, out);
        checked != 0) {
        return checked;
    }
    if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) {
        return -50;
    }
    PngSink sink{out};
    const std::int32_t rc = writePng(&sink, rows, rowBytes, width, height, xDpi, yDpi);
    if (rc != 0) {
        // Drops the partial PNG appended before the failure.
        out->clear();
    }
    return rc;
}

}  // namespace lv::plat
