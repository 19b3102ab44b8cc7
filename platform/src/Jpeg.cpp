// JPEG compression and decompression over libjpeg-turbo.
//
// libjpeg reports fatal errors through error_exit; ours longjmps back into the function that
// called setjmp. Those functions keep only trivially destructible locals alive across the
// jump (the output vector is filled after the last libjpeg call).
#include "lvplat/Jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv::plat {

namespace {

// zigzag position -> natural (row-major) position
constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::uint32_t kMaxSide = 65500;  // JPEG_MAX_DIMENSION
// libjpeg's row buffers for the widest frame with 4x4 sampling, with room to spare
constexpr std::uint64_t kWorkingBytes = 64u << 20;
// Arithmetic coding can spend far less than a bit on a block that repeats its neighbour,
// so its data is weighed with a looser bound: a byte for at most 256 blocks (16,384
// pixels) of the smallest component. Only a nearly uniform frame comes close; a scanned
// page, with the grain of its paper, needs many times more.
constexpr std::uint64_t kArithBlocksPerByte = 256;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings;
    bool stopOnWarning;  // set once the pixels are being decoded
};

[[noreturn]] void onError(j_common_ptr info)
{
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(err->jump, 1);
}

// A warning means corrupt data: the decoder would go on with invented pixels, row after row
// of a frame that may be far larger than its data, so the first one ends the decode.
void onMessage(j_common_ptr info, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0) {
        ++err->warnings;
        if (err->stopOnWarning) {
            std::longjmp(err->jump, 1);
        }
    }
}

void silent(j_common_ptr) {}

void initErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.pub.output_message = silent;
    err.warnings = 0;
    err.stopOnWarning = false;
}

J_COLOR_SPACE inputSpace(JpegPixels format, int& components)
{
    switch (format) {
        case JpegPixels::XRGB32:
            components = 4;
            return JCS_EXT_XRGB;
        case JpegPixels::RGB24:
            components = 3;
            return JCS_RGB;
        case JpegPixels::Gray8:
            components = 1;
            return JCS_GRAYSCALE;
    }
    components = 0;
    return JCS_UNKNOWN;
}

// The libjpeg part of compression; returns the malloc'ed stream in *buffer.
JpegStatus compressRaw(const std::uint8_t* pixels, JpegPixels format, std::uint32_t width,
                       std::uint32_t height, std::size_t rowBytes, const JpegEncodeOptions& options,
                       unsigned char** buffer, unsigned long* length)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    initErrors(err);
    cinfo.err = &err.pub;
    *buffer = nullptr;
    *length = 0;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(*buffer);
        *buffer = nullptr;
        return JpegStatus::OutOfMemory;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, length);
    int components = 0;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.in_color_space = inputSpace(format, components);
    cinfo.input_components = components;
    jpeg_set_defaults(&cinfo);  // JFIF segment
    cinfo.optimize_coding = options.optimizeHuffman ? TRUE : FALSE;
    if (options.lumaTable != nullptr && options.chromaTable != nullptr) {
        unsigned int natural[2][64];
        for (int i = 0; i < 64; ++i) {
            natural[0][kNaturalOrder[i]] = options.lumaTable[i];
            natural[1][kNaturalOrder[i]] = options.chromaTable[i];
        }
        jpeg_add_quant_table(&cinfo, 0, natural[0], 100, TRUE);
        jpeg_add_quant_table(&cinfo, 1, natural[1], 100, TRUE);
    } else {
        jpeg_set_quality(&cinfo, options.quality, TRUE);
    }
    if (options.fullChroma && cinfo.num_components == 3) {
        for (int c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo.restart_interval = options.restartMcus;
    cinfo.density_unit = 1;
    cinfo.X_density = options.xDpi != 0 ? options.xDpi : 72;
    cinfo.Y_density = options.yDpi != 0 ? options.yDpi : 72;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(options.comment.data()),
                      static_cast<unsigned int>(options.comment.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return JpegStatus::Ok;
}

// Blocks of the component with the fewest, and the bytes of every component's coefficients
// (what a progressive decode keeps for the whole frame), from the frame header.
struct FrameBlocks
{
    std::uint64_t fewest = 0;
    std::uint64_t coefficientBytes = 0;
};

FrameBlocks frameBlocks(const jpeg_decompress_struct& cinfo)
{
    int hMax = 1;
    int vMax = 1;
    for (int c = 0; c < cinfo.num_components; ++c) {
        hMax = std::max(hMax, cinfo.comp_info[c].h_samp_factor);
        vMax = std::max(vMax, cinfo.comp_info[c].v_samp_factor);
    }
    FrameBlocks blocks;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const auto& comp = cinfo.comp_info[c];
        const std::uint64_t w = (std::uint64_t{cinfo.image_width} * comp.h_samp_factor + hMax - 1) /
                                static_cast<std::uint64_t>(hMax);
        const std::uint64_t h =
            (std::uint64_t{cinfo.image_height} * comp.v_samp_factor + vMax - 1) /
            static_cast<std::uint64_t>(vMax);
        const std::uint64_t n = ((w + 7) / 8) * ((h + 7) / 8);
        blocks.fewest = c == 0 ? n : std::min(blocks.fewest, n);
        blocks.coefficientBytes += n * DCTSIZE2 * sizeof(JCOEF);
    }
    return blocks;
}

// Reads the header (and, when allocate is given, the pixels).
//
// Before anything is allocated the frame is weighed against its data and the caller's cap:
// Huffman coding spends at least one bit on every block of a component in a scan, so a frame
// with more blocks in its smallest component than the data has bits cannot be complete (a
// 150-byte file claiming 22899 x 28744 pixels is refused here, not after decoding 650 MB of
// invented rows); arithmetic coding is held to kArithBlocksPerByte. A progressive frame keeps its
// coefficients for the whole frame; they may not exceed the cap either, and libjpeg's own memory is
// limited to what the declared frame needs.
JpegStatus decodeRaw(const std::uint8_t* data, std::size_t size, JpegPixels format,
                     std::uint64_t maxBytes, const JpegAllocator* allocate, JpegInfo* info)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    initErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Corrupt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Corrupt;
    }
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->components = cinfo.num_components;
    info->densityUnit = cinfo.saw_JFIF_marker ? cinfo.density_unit : 0;
    info->xDensity = cinfo.saw_JFIF_marker ? cinfo.X_density : 0;
    info->yDensity = cinfo.saw_JFIF_marker ? cinfo.Y_density : 0;
    if (allocate == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Ok;
    }
    if (cinfo.num_components != 1 && cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Unsupported;
    }
    if (err.warnings != 0) {  // the header itself was damaged
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Corrupt;
    }
    const int pixelBytes = format == JpegPixels::Gray8 ? 1 : (format == JpegPixels::RGB24 ? 3 : 4);
    const FrameBlocks blocks = frameBlocks(cinfo);
    const std::uint64_t blocksTheDataCanHold =
        static_cast<std::uint64_t>(size) * (cinfo.arith_code ? kArithBlocksPerByte : 8);
    if (blocks.fewest > blocksTheDataCanHold) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::Corrupt;
    }
    const std::uint64_t coefficients = cinfo.progressive_mode ? blocks.coefficientBytes : 0;
    if (info->width == 0 || info->height == 0 ||
        static_cast<std::uint64_t>(info->width) * info->height * pixelBytes > maxBytes ||
        coefficients > maxBytes + kWorkingBytes) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::TooLarge;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(coefficients + kWorkingBytes);
    int unused = 0;
    cinfo.out_color_space = inputSpace(format, unused);
    std::size_t rowBytes = 0;
    std::uint8_t* out = (*allocate)(*info, rowBytes);
    if (out == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStatus::OutOfMemory;
    }
    err.stopOnWarning = true;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + cinfo.output_scanline * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            break;  // suspension cannot happen with a memory source: the data ended
        }
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    if (complete) {
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return complete && err.warnings == 0 ? JpegStatus::Ok : JpegStatus::Corrupt;
}

}  // namespace

int jpegQualityFromScale(std::uint32_t scale)
{
    if (scale > 1024) {
        scale = 1024;
    }
    return 1 + static_cast<int>((scale * 99u + 512u) / 1024u);
}

JpegStatus jpegCompress(const std::uint8_t* pixels, JpegPixels format, std::uint32_t width,
                        std::uint32_t height, std::size_t rowBytes,
                        const JpegEncodeOptions& options, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (pixels == nullptr || width == 0 || height == 0) {
        return JpegStatus::BadArgument;
    }
    if (width > kMaxSide || height > kMaxSide || options.comment.size() > 65533) {
        return JpegStatus::TooLarge;
    }
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const JpegStatus status =
        compressRaw(pixels, format, width, height, rowBytes, options, &buffer, &length);
    if (status == JpegStatus::Ok) {
        try {
            out.assign(buffer, buffer + length);
        } catch (...) {
            std::free(buffer);
            return JpegStatus::OutOfMemory;
        }
    }
    std::free(buffer);
    return status;
}

JpegStatus jpegReadInfo(std::span<const std::uint8_t> data, JpegInfo& info)
{
    info = JpegInfo{};
    if (data.empty()) {
        return JpegStatus::BadArgument;
    }
    return decodeRaw(data.data(), data.size(), JpegPixels::Gray8, 0, nullptr, &info);
}

JpegStatus jpegDecompress(std::span<const std::uint8_t> data, JpegPixels format,
                          std::uint64_t maxBytes, const JpegAllocator& allocate)
{
    if (data.empty() || !allocate) {
        return JpegStatus::BadArgument;
    }
    JpegInfo info;
    return decodeRaw(data.data(), data.size(), format, maxBytes, &allocate, &info);
}

}  // namespace lv::plat
