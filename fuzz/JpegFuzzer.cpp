// Fuzz target: JPEG data as the scanners and image files bring it, through the header walk,
// the page decode, the two-face split and the decoder below them.
#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvplat/Jpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 64u << 20 is 67,108,864 bytes, which at one byte per pixel is a page of 8192 x 8192.
constexpr std::uint64_t kMaxDecodeBytes = 64u << 20;  // keeps each input quick

// The page is disposed of only when the read returns 0, the description on either outcome, so both
// pointers start as null.
void readPage(const std::uint8_t* data, std::size_t size)
{
    ImageDescription* desc = nullptr;
    LVIMG* page = nullptr;
    if (QTJPEG_ReadJPEG(data, static_cast<std::uint32_t>(size), &desc, &page) == 0) {
        DisposeLVIMG(page);
    }
    DisposeImageDescription(desc);
}

void walk(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);  // the walk may rewrite the widths
    ImageDescription desc;
    std::uint32_t position = static_cast<std::uint32_t>(size);
    (void)QTJPEG_ReadJPEGHeader(copy.data(), &position, &desc, true);
    // The marker search and the height change run on the same copy, so they see the bytes as the
    // header walk left them.
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    (void)QTJPEG_FindJPEGMarker(0xFE, copy.data(), static_cast<std::uint32_t>(size), &at, &length);
    (void)QTJPEG_ChangeHeight(copy.data(), static_cast<std::uint32_t>(size), 16);
}

void split(const std::uint8_t* data, std::size_t size)
{
    // The split takes the address of this pointer, so the input goes into a malloc'ed block that
    // std::free can release afterwards. An empty input still asks for 1 byte, because malloc(0)
    // may return null and would then pass for memory running out.
    auto* first = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (first == nullptr) {
        return;
    }
    std::memcpy(first, data, size);
    std::uint8_t* second = nullptr;
    std::uint32_t firstLength = static_cast<std::uint32_t>(size);
    std::uint32_t secondLength = 0;
    ImageDescription* desc = nullptr;
    if (QTJPEG_SplitJPEG(&first, &second, &firstLength, &secondLength, &desc) == 0) {
        LVIMG* page = nullptr;
        // Only the first face is decoded, with the length and description the split left behind.
        if (QTJPEG_ReadSplitedJPEG(first, firstLength, desc, &page) == 0) {
            DisposeLVIMG(page);
        }
    }
    DisposeImageDescription(desc);
    std::free(second);
    std::free(first);
}

void decode(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    lv::plat::JpegInfo info;
    (void)lv::plat::jpegReadInfo(bytes, info);
    std::vector<std::uint8_t> pixels;
    (void)lv::plat::jpegDecompress(
        bytes, lv::plat::JpegPixels::Gray8, kMaxDecodeBytes,
        [&pixels](const lv::plat::JpegInfo& header, std::size_t& rowBytes) {
            // Gray8 takes one byte per pixel, so a 640 x 480 header gives rows of 640 bytes and a
            // buffer of 307,200. The vector lives outside the callback, which keeps the returned
            // pointer valid while the rows are written.
            rowBytes = header.width;
            pixels.resize(std::size_t{header.width} * header.height);
            return pixels.data();
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The calls below take 32-bit lengths; without this check a size of 0x100000001 would be cast
    // down to 1.
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    walk(data, size);
    readPage(data, size);
    split(data, size);
    decode(data, size);
    return 0;
}
