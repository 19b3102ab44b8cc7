// lv_page_floor: the processor time of a bare libjpeg-turbo decode and encode of one colour
// page, the floor that scripts/scan-figures sets the manager's processor time per colour page
// against, in the same run.
//
//   lv_page_floor STACK PAGE_JPEG [ROUNDS [PAUSE_MS]]
//
// STACK is the simulator's stack script of the job; its first sheet's front face is the page.
// The floor decodes that face as the scanner sends it (the simulator's own coder, at the
// scanner's quality, every component sampled 1x1, a restart marker after every row of MCUs,
// as a face of the split two-sided stream has them) and encodes the page the job wrote
// (PAGE_JPEG, taken from the job's PDF) with that page's own quantisation tables, chroma
// sampling and fitted Huffman tables, so at the quality the job writes. Both go through
// libjpeg-turbo with nothing around them: the decode into a buffer kept across rounds, the
// encode from the written page's pixels.
//
// Prints shell assignments: the median over ROUNDS (default 21) of the processor seconds of
// one decode plus one encode, and the medians of each alone. With PAUSE_MS it pauses that long
// after each round, and SIGTERM or SIGINT ends the rounds early (after the first), so that the
// rounds can be spread over a scan job that runs meanwhile and meet the machine as the job
// does. Exit status 0, 1 when a file cannot be read or coded, 2 for bad arguments.
//
// The stack's sheet must be the scan window wide and long enough for the window (as
// scan-figures draws it), so that the scanner sends the face as drawn.
#include "lvplat/Jpeg.h"
#include "lvsim/Image.h"
#include "lvsim/Script.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStop(int) { g_stop = 1; }

/// Sleeps for ms milliseconds, or until told to stop.
void pause(int ms)
{
    for (int slept = 0; slept < ms && g_stop == 0; slept += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - slept)));
    }
}

/// What the encoder needs to write a page the way the job wrote it, read from its header.
struct WrittenParameters
{
    std::array<std::uint8_t, 64> luma{};    // zigzag order, as stored
    std::array<std::uint8_t, 64> chroma{};  // zigzag order, as stored
    bool haveLuma = false;
    bool haveChroma = false;
    bool fullChroma = false;  // every component 1x1
    std::uint16_t xDpi = 0;
    std::uint16_t yDpi = 0;
};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

/// Walks the header up to the scan: the 8-bit quantisation tables 0 and 1, the frame's
/// sampling (three components, the first naming the tables it uses) and the JFIF density.
/// False for a header this reading does not cover.
bool readWrittenParameters(const std::vector<std::uint8_t>& data, WrittenParameters* out)
{
    std::size_t pos = 2;
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    bool frame = false;
    while (pos + 4 <= data.size()) {
        if (data[pos] != 0xFF) {
            return false;
        }
        const std::uint8_t marker = data[pos + 1];
        const std::size_t length = be16(&data[pos + 2]);
        const std::size_t body = pos + 4;
        const std::size_t end = pos + 2 + length;
        if (length < 2 || end > data.size()) {
            return false;
        }
        if (marker == 0xDB) {
            for (std::size_t p = body; p < end;) {
                const std::uint8_t precisionAndId = data[p];
                if ((precisionAndId >> 4) != 0 || p + 65 > end) {
                    return false;  // 16-bit tables are not what the page writer makes
                }
                const int id = precisionAndId & 15;
                if (id == 0 || id == 1) {
                    auto& table = id == 0 ? out->luma : out->chroma;
                    std::copy(&data[p + 1], &data[p + 65], table.begin());
                    (id == 0 ? out->haveLuma : out->haveChroma) = true;
                }
                p += 65;
            }
        } else if (marker == 0xC0 || marker == 0xC1) {
            if (length < 8 + 3 * 3 || data[body + 5] != 3) {
                return false;
            }
            const std::uint8_t lumaSampling = data[body + 7];
            out->fullChroma = lumaSampling == 0x11;
            frame = true;
        } else if (marker == 0xE0 && length >= 16 &&
                   std::equal(&data[body], &data[body + 5], "JFIF")) {
            if (data[body + 7] == 1) {  // dots per inch
                out->xDpi = be16(&data[body + 8]);
                out->yDpi = be16(&data[body + 10]);
            }
        } else if (marker == 0xDA) {
            return frame && out->haveLuma && out->haveChroma;
        }
        pos = end;
    }
    return false;
}

bool readFile(const char* path, std::vector<std::uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

/// Decodes into *pixels (XRGB, 4 bytes a pixel), reusing its memory.
bool decode(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>* pixels,
            lv::plat::JpegInfo* info)
{
    return lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::XRGB32, std::uint64_t{1} << 31,
                                    [&](const lv::plat::JpegInfo& header, std::size_t& rowBytes) {
                                        *info = header;
                                        rowBytes = std::size_t{header.width} * 4;
                                        pixels->resize(rowBytes * header.height);
                                        return pixels->data();
                                    }) == lv::plat::JpegStatus::Ok;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc >= 4 ? std::atoi(argv[3]) : 21;
    const int pauseMs = argc == 5 ? std::atoi(argv[4]) : 0;
    if (argc < 3 || argc > 5 || rounds < 1 || rounds > 100000 || pauseMs < 0 || pauseMs > 60000) {
        std::fprintf(stderr, "usage: lv_page_floor STACK PAGE_JPEG [ROUNDS [PAUSE_MS]]\n");
        return 2;
    }
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);

    lv::sim::Script script;
    std::string error;
    if (!lv::sim::loadScript(argv[1], &script, &error)) {
        std::fprintf(stderr, "lv_page_floor: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (script.sheets.empty()) {
        std::fprintf(stderr, "lv_page_floor: %s has no sheet\n", argv[1]);
        return 1;
    }
    lv::sim::Sheet& sheet = script.sheets.front();
    lv::sim::drawSheet(&sheet);
    const lv::sim::Image& face = sheet.front;
    const unsigned dpi = sheet.dpi != 0 ? sheet.dpi : lv::sim::kScriptSheetDpi;
    if (face.empty()) {
        std::fprintf(stderr, "lv_page_floor: the first sheet has no front face\n");
        return 1;
    }
    const std::vector<std::uint8_t> sent =
        lv::sim::encodeJpeg(face, dpi, dpi, script.config.jpegQuality, (face.width + 7) / 8);

    std::vector<std::uint8_t> written;
    WrittenParameters params;
    if (!readFile(argv[2], &written) || !readWrittenParameters(written, &params)) {
        std::fprintf(stderr, "lv_page_floor: %s is not a colour page this tool reads\n", argv[2]);
        return 1;
    }
    std::vector<std::uint8_t> page;
    lv::plat::JpegInfo pageInfo;
    if (sent.empty() || !decode(written, &page, &pageInfo) || pageInfo.components != 3) {
        std::fprintf(stderr, "lv_page_floor: the pages could not be coded\n");
        return 1;
    }
    lv::plat::JpegEncodeOptions options;
    options.lumaTable = params.luma.data();
    options.chromaTable = params.chroma.data();
    options.fullChroma = params.fullChroma;
    options.optimizeHuffman = true;  // the page writer fits its Huffman tables to each page
    options.xDpi = params.xDpi;
    options.yDpi = params.yDpi;

    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> encoded;
    lv::plat::JpegInfo faceInfo;
    if (!decode(sent, &decoded, &faceInfo)) {  // the buffer is made and touched once
        std::fprintf(stderr, "lv_page_floor: the face could not be decoded\n");
        return 1;
    }
    std::vector<double> decodes;
    std::vector<double> encodes;
    std::vector<double> both;
    for (int round = 0; round < rounds && (round == 0 || g_stop == 0); ++round) {
        const double start = cpuSeconds();
        const bool decodedOk = decode(sent, &decoded, &faceInfo);
        const double middle = cpuSeconds();
        const bool encodedOk =
            lv::plat::jpegCompress(page.data(), lv::plat::JpegPixels::XRGB32, pageInfo.width,
                                   pageInfo.height, std::size_t{pageInfo.width} * 4, options,
                                   encoded) == lv::plat::JpegStatus::Ok;
        const double end = cpuSeconds();
        if (!decodedOk || !encodedOk) {
            std::fprintf(stderr, "lv_page_floor: coding failed in round %d\n", round);
            return 1;
        }
        decodes.push_back(middle - start);
        encodes.push_back(end - middle);
        both.push_back(end - start);
        pause(pauseMs);
    }
    std::printf("floor_rounds=%zu\n", both.size());
    std::printf("floor_cpu_seconds=%.4f\n", median(both));
    std::printf("floor_decode_seconds=%.4f\n", median(decodes));
    std::printf("floor_encode_seconds=%.4f\n", median(encodes));
    std::printf("floor_face=%ux%u\n", faceInfo.width, faceInfo.height);
    std::printf("floor_page=%ux%u\n", pageInfo.width, pageInfo.height);
    std::printf("floor_page_bytes=%zu\n", encoded.size());
    std::printf("written_page_bytes=%zu\n", written.size());
    return 0;
}
