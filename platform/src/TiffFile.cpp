// TIFF encoding over libtiff, into memory so that the caller decides how the file is made;
// and bare CCITT Group 4 data, which libtiff's codec makes and reads inside a TIFF file held
// in memory.
#include "lvplat/TiffFile.h"

#include "BilevelRows.h"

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
    // Borrowed, not owned: the vector has to outlive the TIFF handle, because closing the handle
    // can still write through it.
    std::vector<std::uint8_t>* bytes;
    // Offset of the next read or write. A seek may leave it past the end; a write from there grows
    // the vector and fills the gap with zeros.
    std::uint64_t position = 0;
};

// Copies what is left from the position on and returns the count, which is short at the end of the
// image. With 100 bytes held and the position at 90, a request for 20 copies 10 and leaves the
// position at 100; the next request returns 0.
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

// Overwrites bytes already there and grows the vector just as far as needed. With 10 bytes held
// and the position at 8, a write of 4 resizes to 12 and replaces the last two old bytes. On
// failure neither the position nor the image changes, and libtiff sees -1 as a failed write.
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
    // The callers of this function are libtiff's C functions, so a failed allocation has to become
    // a return value here instead of an exception passing through them.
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

// With SEEK_SET the base stays 0. The offset type is unsigned, so a step back arrives as a huge
// number and the sum wraps round to the right place: 100 plus (2^64 - 4) is 96. The result isn't
// held to the image size; reads past the end return 0 and writes there grow the vector.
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

// Nothing to release: the vector belongs to whoever opened the image, and its bytes are still
// wanted after TIFFClose.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }

// Returning 0 says that no mapping can be had, so libtiff fetches the data through readProc. That
// matters while writing, when a resize may move the bytes.
int mapProc(thandle_t, void**, toff_t*) { return 0; }

void unmapProc(thandle_t, void*, toff_t) {}

// The text is cut at 511 characters, as vsnprintf keeps one byte for the terminator. A result
// other than zero marks the message as handled, so libtiff doesn't pass it on to its process-wide
// handler too.
int logLibraryError(TIFF*, void*, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    console().write(SysLogPriority::Error,
                    std::string("TIFF ") + (module != nullptr ? module : "") + ": " + text);
    return 1;
}

// Returning 1 without doing anything drops the warning; with 0 libtiff would go on to its
// process-wide handler.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Data that decodes to nothing usable is told by the return code; the page reader's caller
// decides what to say about it.
int ignoreError(TIFF*, void*, const char*, const char*, va_list) { return 1; }

using TiffHandler = int (*)(TIFF*, void*, const char*, const char*, va_list);

// The handlers hold for this one handle, so other users of libtiff in the process keep theirs.
// libtiff copies them while opening, which is why the options can be freed whether or not the open
// succeeded. The handle keeps the address of `file`, which therefore has to stay in place until
// TIFFClose. Returns null when the options can't be allocated or the open fails.
TIFF* openMemory(MemoryFile& file, const char* mode, TiffHandler onError)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    TIFF* tiff = TIFFClientOpenExt("page", mode, &file, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The tags of a one-strip Group 4 page, white as zero.
bool setG4Fields(TIFF* tiff, std::uint32_t width, std::uint32_t height)
{
    // The chain stops at the first tag libtiff refuses. With rows per strip equal to the height
    // the whole page is strip 0, the one strip encodeG4 and decodeG4 address. The first pixel of a
    // row is the highest bit of its first byte, so 0x80 is one black pixel followed by seven white
    // ones.
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
           TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) == 1;
}

}  // namespace

// Writes the page as a complete TIFF file, row by row, straight into `out`. A code from the page
// check is returned as it is; after that -108 means that the open options couldn't be allocated
// and -4960 that libtiff refused something.
std::int32_t encodeBilevelTiff(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
                               std::uint32_t height, std::uint32_t xDpi, std::uint32_t yDpi,
                               std::vector<std::uint8_t>* out)
{
    if (const std::int32_t checked = detail::checkBilevelPage(rows, rowBytes, width, height, out);
        checked != 0) {
        return checked;
    }
    // rowBytes is the step from one source row to the next; of each row just the first `packed`
    // bytes are copied, and padding behind them never reaches the codec.
    const std::size_t packed = detail::packedRowBytes(width);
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
        bool ok = setG4Fields(tiff, width, height) &&
                  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(xDpi)) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(yDpi)) == 1;
        // libtiff takes one row at a time and does not write into it
        std::vector<std::uint8_t> row(packed);
        for (std::uint32_t y = 0; ok && y < height; ++y) {
            std::memcpy(row.data(), rows + static_cast<std::size_t>(y) * rowBytes, packed);
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
        // Written explicitly so that a failure is noticed: TIFFClose would flush what is pending
        // but returns nothing.
        ok = ok && TIFFWriteDirectory(tiff) == 1;
        // Closed on success and failure alike to release the handle, and before the vector is
        // cleared, since closing may still write into it.
        TIFFClose(tiff);
        if (!ok) {
            out->clear();
            return -4960;
        }
        return 0;
    });
}

// Gets the bare code by encoding a TIFF image in a local vector and cutting strip 0 out of it.
// `scratch` is the caller's so that its capacity can serve the next page as well.
std::int32_t encodeG4(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t>& scratch,
                      std::vector<std::uint8_t>* out)
{
    if (const std::int32_t checked = detail::checkBilevelPage(rows, rowBytes, width, height, out);
        checked != 0) {
        return checked;
    }
    const std::size_t packed = detail::packedRowBytes(width);
    return guardCall("encodeG4", std::int32_t{-4960}, [&]() -> std::int32_t {
        // the codec reads the strip from a buffer of its own rows, which it may write into
        scratch.resize(packed * height);
        // Packs the rows without gaps, as the strip is handed over in one piece. With a rowBytes
        // of 4 and 3 packed bytes, row 2 moves from offset 8 to offset 6.
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(scratch.data() + y * packed, rows + static_cast<std::size_t>(y) * rowBytes,
                        packed);
        }
        std::vector<std::uint8_t> image;
        MemoryFile file{&image};
        TIFF* tiff = openMemory(file, "w", logLibraryError);
        if (tiff == nullptr) {
            return -108;
        }
        // the strip reaches the file image whole when it is written; its place there is the
        // bare code
        bool ok = setG4Fields(tiff, width, height) &&
                  TIFFWriteEncodedStrip(tiff, 0, scratch.data(),
                                        static_cast<tmsize_t>(scratch.size())) >= 0;
        int missing = 0;
        const std::uint64_t offset = ok ? TIFFGetStrileOffsetWithErr(tiff, 0, &missing) : 0;
        const std::uint64_t count = ok ? TIFFGetStrileByteCountWithErr(tiff, 0, &missing) : 0;
        // The range has to lie inside the image before iterators are made from it: an offset of 8
        // and a count of 120 need at least 128 bytes. An empty strip counts as a failure.
        ok = ok && missing == 0 && count > 0 && offset + count <= image.size();
        if (ok) {
            out->assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
                        image.begin() + static_cast<std::ptrdiff_t>(offset + count));
        }
        // The code has been copied by now, so whatever closing still adds to the local image
        // doesn't touch the result.
        TIFFClose(tiff);
        return ok ? 0 : -4960;
    });
}

// Works in two passes over one image in memory: the first wraps the code in a TIFF file without
// decoding it, the second opens that file and lets the codec decode strip 0. The result has rows
// of (width + 7) / 8 bytes with white as zero, and `out` is empty after a failure.
std::int32_t decodeG4(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                      bool byteAligned, std::vector<std::uint8_t>* out)
{
    if (out == nullptr) {
        return -50;
    }
    out->clear();
    // Widened before the addition, as a width close to 2^32 would wrap. A page of 1728 by 2200 has
    // rows of 216 bytes and needs 475200 in all.
    const std::uint64_t size = (static_cast<std::uint64_t>(width) + 7) / 8 * height;
    // Checked before anything is allocated, so an absurd width or height costs no memory. Exactly
    // 1 GiB still passes.
    if (data.empty() || width == 0 || height == 0 || size > (std::uint64_t{1} << 30)) {
        return -50;
    }
    return guardCall("decodeG4", std::int32_t{-4960}, [&]() -> std::int32_t {
        // a file image around the code: its header, the strip as it is, and its directory
        std::vector<std::uint8_t> image;
        MemoryFile file{&image};
        TIFF* tiff = openMemory(file, "w", ignoreError);
        if (tiff == nullptr) {
            return -108;
        }
        // The raw call stores the bytes as they are; the cast is there because its parameter isn't
        // const. Without the directory the second open would find no page.
        bool ok = setG4Fields(tiff, width, height) &&
                  TIFFWriteRawStrip(tiff, 0, const_cast<std::uint8_t*>(data.data()),
                                    static_cast<tmsize_t>(data.size())) >= 0 &&
                  TIFFWriteDirectory(tiff) == 1;
        TIFFClose(tiff);
        if (!ok) {
            return -4960;
        }
        // The writing pass left the position elsewhere, and the open for reading takes the header
        // from wherever the position stands.
        file.position = 0;
        tiff = openMemory(file, "r", ignoreError);
        if (tiff == nullptr) {
            return -4960;
        }
        // This tag is a setting of the codec and isn't stored in the file, so it has to be set on
        // the reading handle, before the strip is decoded.
        ok = !byteAligned || TIFFSetField(tiff, TIFFTAG_FAXMODE, FAXMODE_BYTEALIGN) == 1;
        out->resize(static_cast<std::size_t>(size));
        // A strip that yields fewer bytes than the full page is a failure; no half-decoded page is
        // handed out.
        ok = ok && TIFFReadEncodedStrip(tiff, 0, out->data(), static_cast<tmsize_t>(size)) ==
                       static_cast<tmsize_t>(size);
        TIFFClose(tiff);
        if (!ok) {
            out->clear();
            return -4960;
        }
        return 0;
    });
}

}  // namespace lv::plat
