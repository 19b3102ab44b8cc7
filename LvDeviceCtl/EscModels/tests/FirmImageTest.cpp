// The imaging engine driven block by block as the imaging threads drive it, over synthetic
// scanner lines: geometry, the exact resampling rules, the saturation limiter, page lengths
// shared by both faces and the JPEG stream that comes out.
//
// Contents
//   scenePixel(), feedFace()     the synthetic scanner lines of each face, fed into the ring
//   referenceJpeg(), decode()    what the engine's JPEG must equal
//   FirmImageTest                blocks and their margins, equal resolutions, the JPEG stream
//                                and its restart markers, page lengths shared by both faces,
//                                raw blocks cut or padded, short face data, cancels, refused
//                                geometries, maps that cannot be had, concurrent faces
//   documented steps             each block against the steps one after another, the remap's
//                                taps and ends, the valid area, the saturation limiter
#include "lvesc/FirmImage.h"

#include "EscTestHome.h"
#include "WideKernels.h"

#include "lvcore/JpegFiles.h"
#include "lvesc/EscErrors.h"
#include "lvplat/Jpeg.h"
#include "lvplat/PropertyList.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace {

using lv::esc::kImageCancelled;
using lv::esc::kImageFailed;
using lv::esc::kImageMissingArgument;
using lv::esc::kImageNoMemory;
using lv::esc::kImagePageEnded;
using lv::esc::kRemapBadArgument;
using lv::esc::kRemapOk;

// The synthetic scanner: a 96-pixel sensor line at 300 dpi, a 64-pixel window starting 8
// pixels into the centred paper path, transfers of 21 lines, so blocks of 32 output lines.
constexpr std::uint16_t kRes = 300;
constexpr std::uint32_t kSensor = 96;
constexpr std::uint32_t kWindow = 64;
constexpr std::uint32_t kWindowLeft = 8;
// 21 does not divide the block length of 32, so blocks usually start and end inside a transfer and
// the tests cover reads that span two ring blocks.
constexpr std::uint32_t kDma = 21;
// The division is an integer one: 21 / 8 gives 2 whole groups of eight lines, and 16 x 2 gives 32.
// Changing kDma moves the block borders that several tests below count on.
constexpr std::uint32_t kBlock = 16 * (kDma / 8);
constexpr std::uint32_t kSourceStep = kSensor * 3;

// Three bytes without padding in r, g, b order. One test copies an Rgb straight into a source line
// with memcpy, so the order and the size have to stay.
struct Rgb
{
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Gray lines of a different shade on every line (a sawtooth), colour only in stripes that
// run along the feed direction: a green ramp, a red stripe one pixel further right on the
// back face, a one-pixel dark line and a blue field. Colour never changes from line to
// line, so the fringe limiter leaves this scene as it is.
Rgb scenePixel(int face, std::uint32_t line, std::uint32_t x)
{
    // The x positions are sensor pixels, not window pixels: the ramp from 10 to 21 appears at
    // window pixels 2 to 13. Its red runs from 40 to 40 + 8 x 11 = 128, so neighbouring pixels
    // differ and a sideways shift by one pixel shows.
    if (x >= 10 && x < 22) {
        return {static_cast<std::uint8_t>(40 + 8 * (x - 10)), 180, 60};
    }
    // The front's stripe covers pixels 30 to 33 and the back's 31 to 34, so a result taken from
    // the wrong face's data differs at both ends of the stripe.
    if (x >= 30 + static_cast<std::uint32_t>(face) && x < 34 + static_cast<std::uint32_t>(face)) {
        return {230, 20, 30};
    }
    if (x == 45) {
        return {20, 20, 20};
    }
    if (x >= 50 && x < 66) {
        return {30, 60, 200};
    }
    const auto v = static_cast<std::uint8_t>(150 + line % 64);
    return {v, v, v};
}

_vortan_image_info sourceGeometry()
{
    _vortan_image_info g;
    g.byImageComposition = kCompositionRgb;
    g.wXResolution = kRes;
    g.wYResolution = kRes;
    g.dwWidth = kSensor;
    g.dwBytePerLine = kSourceStep;
    // The paper is narrower than the 10368 units of the path by 2 x 8 x 1200 / 300 = 64 units.
    // Centred, that leaves 32 units on either side, which are 8 pixels at 300 dpi. This is where
    // kWindowLeft enters the engine.
    g.dwPaperWidth = 10368 - 2 * kWindowLeft * 1200 / kRes;
    g.byBitPerPixel = 8;
    return g;
}

// Serves both as the block and as the page description. dwLength and dwULY are left for the caller
// to fill in, since they change from block to block. The paper width must be the source's, or the
// window would start elsewhere.
_vortan_image_info blockGeometry()
{
    _vortan_image_info g;
    g.byImageComposition = kCompositionRgb;
    g.wXResolution = kRes;
    g.wYResolution = kRes;
    g.dwWidth = kWindow;
    g.dwBytePerLine = kWindow * 3;
    g.dwPaperWidth = sourceGeometry().dwPaperWidth;
    g.byBitPerPixel = 8;
    return g;
}

// Bit 0x80 of the compression type selects the JPEG output; runFace tests the same bit to decide
// whether a frame header has to be patched.
K230_CONTROL_PARA control(bool jpeg)
{
    K230_CONTROL_PARA c;
    c.ucCompType = jpeg ? 0x81 : 0x01;
    c.ucCompArg = 5;
    return c;
}

// One transfer of `count` scene lines from `from`, into the next block of the ring.
void writeLines(LvDevCtlK230_LoopBuffer& ring, int face, std::uint32_t from, std::uint32_t count,
                bool last)
{
    // Waits without limit for a free ring block, so a test on a single thread must give the ring
    // enough blocks for everything it writes before the engine reads.
    char* block = nullptr;
    ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&block, kWaitForever));
    for (std::uint32_t y = 0; y < count; ++y) {
        for (std::uint32_t x = 0; x < kSensor; ++x) {
            const Rgb p = scenePixel(face, from + y, x);
            char* out = block + y * kSourceStep + 3 * x;
            out[0] = static_cast<char>(p.r);
            out[1] = static_cast<char>(p.g);
            out[2] = static_cast<char>(p.b);
        }
    }
    // Only the bytes written are handed over, so a short final transfer does not bring stale lines
    // with it. The last flag is what tells the engine that the face has no more data.
    ASSERT_EQ(0u, ring.EndWriteBlock(count * kSourceStep, last));
}

// The scanning thread's part for one face: all its lines in transfers, the last one marked.
void feedFace(LvDevCtlK230_LoopBuffer& ring, int face, std::uint32_t lines)
{
    // For 230 lines this makes ten transfers of 21 and one of 20 with the last mark. Rings of 100
    // blocks take up to 2100 lines, so the tests can feed a whole face before the engine starts.
    // With 0 lines nothing is written, not even the mark.
    for (std::uint32_t from = 0; from < lines; from += kDma) {
        const std::uint32_t count = std::min(kDma, lines - from);
        writeLines(ring, face, from, count, from + count == lines);
    }
}

// What one page gave. When result is not 0 the run stopped at that block: imageLines counts the
// blocks before it and stream stays empty.
struct FaceResult
{
    std::int32_t result = 0;
    std::uint32_t imageLines = 0;
    std::vector<std::uint8_t> stream;
};

// The imaging thread's loop over one page, then the hand-over the main scan thread makes:
// the whole stream, with the final line count written into its frame header.
FaceResult runFace(FirmImage& engine, int face, LvDevCtlK230_LoopBuffer& ring,
                   const K230_CONTROL_PARA& ctrl, std::uint32_t windowLines,
                   const K230_PARA_FROM_EEPROM& corrections = {})
{
    LvDevCtlK230_AutoBuffer out;
    EXPECT_EQ(0u, out.ResetBuffer());
    // Block and page are separate copies because the engine changes both: it shortens the block
    // when the page ends early and writes the final length into the page.
    _vortan_image_info source = sourceGeometry();
    _vortan_image_info block = blockGeometry();
    _vortan_image_info page = blockGeometry();
    page.dwLength = windowLines;
    FaceResult r;
    for (;;) {
        // The remaining length is worked out again for every block, since page.dwLength may have
        // changed. A page of 200 lines takes six blocks of 32 and a last one of 8; a page of 352
        // ends on a full eleventh block, because the comparison includes equality.
        std::uint32_t lines = kBlock;
        bool last = false;
        if (r.imageLines + lines >= page.dwLength) {
            lines = page.dwLength - r.imageLines;
            last = true;
        }
        block.dwLength = lines;
        const std::int32_t done = engine.ExecImageProc(face, &ring, &source, &corrections, &out,
                                                       &block, &ctrl, &page, nullptr, last);
        // The page can end although this loop did not ask for its last block, for instance when
        // the data run out. The block's own length then says how many lines came out, and a
        // smaller value replaces the number asked for.
        if (done == kImagePageEnded) {
            lines = std::min(lines, block.dwLength);
            last = true;
        } else if (done != 0) {
            // An error leaves before RecordEndLength, so a failed face does not fix a length for
            // the other one.
            r.result = done;
            return r;
        }
        r.imageLines += lines;
        // The next block starts at the output line after those already made. The engine derives
        // the source lines it reads from this position, so it has to advance by the lines really
        // produced.
        block.dwULY = r.imageLines;
        if (last) {
            // The engine object is shared by both faces of a sheet. Recording the length here lets
            // a face that ends later be cut or padded to the same length.
            engine.RecordEndLength(page.dwLength);
            break;
        }
    }
    char* data = nullptr;
    unsigned long size = 0;
    // OutputPtr gives memory that the caller must release with std::free, so the bytes are copied
    // into the vector first.
    EXPECT_EQ(0u, out.OutputPtr(&data, &size));
    if (data != nullptr) {
        r.stream.assign(data, data + size);
        std::free(data);
    }
    // The height can be patched only now, as the line count is known after the last block. It is
    // cast to 16 bits because that is the size of the height field in a JPEG frame header. Raw
    // output has no header to change.
    if ((ctrl.ucCompType & 0x80) != 0 && !r.stream.empty()) {
        EXPECT_EQ(0,
                  QTJPEG_ChangeHeight(r.stream.data(), static_cast<std::uint32_t>(r.stream.size()),
                                      static_cast<std::uint16_t>(r.imageLines)));
    }
    return r;
}

// A decoded picture with four bytes per pixel, the first of which is filler. The rows are packed,
// so a pixel's offset follows from the width alone; at() makes no range check.
struct Decoded
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> xrgb;
    Rgb at(std::uint32_t x, std::uint32_t y) const
    {
        const std::uint8_t* p = &xrgb[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[1], p[2], p[3]};
    }
};

bool decode(const std::vector<std::uint8_t>& jpeg, Decoded* out)
{
    // The callback runs once the header has been read: it takes the dimensions, sizes the buffer
    // to match and hands the decoder its address and row length. Only Ok counts as success, so a
    // partly decoded picture is refused.
    const auto status =
        lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::XRGB32, 1ULL << 30,
                                 [out](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
                                     out->width = info.width;
                                     out->height = info.height;
                                     rowBytes = static_cast<std::size_t>(info.width) * 4;
                                     out->xrgb.resize(rowBytes * info.height);
                                     return out->xrgb.data();
                                 });
    return status == lv::plat::JpegStatus::Ok;
}

// What a plain encoder makes of the window of the scene lines `sceneLine(y)`, y < height,
// with the compressor settings of the band builder (4:4:4, quality 512 of 1024), decoded.
template <typename SceneLine>
Decoded referenceJpeg(int face, std::uint32_t height, SceneLine sceneLine)
{
    // The scene is sampled at x + kWindowLeft because the scene counts sensor pixels and the
    // reference covers only the window. sceneLine lets a caller repeat lines, as for a padded
    // page.
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < kWindow; ++x) {
            const Rgb p = scenePixel(face, sceneLine(y), x + kWindowLeft);
            rgb.insert(rgb.end(), {p.r, p.g, p.b});
        }
    }
    lv::plat::JpegEncodeOptions options;
    options.fullChroma = true;
    options.quality = lv::plat::jpegQualityFromScale(512);
    std::vector<std::uint8_t> jpeg;
    Decoded d;
    // The decode runs only after a successful compression. If compressing fails, d keeps its 0 x 0
    // size and the caller's comparison reports a difference as well.
    if (lv::plat::jpegCompress(rgb.data(), lv::plat::JpegPixels::RGB24, kWindow, height,
                               kWindow * 3, options, jpeg) != lv::plat::JpegStatus::Ok ||
        !decode(jpeg, &d)) {
        ADD_FAILURE() << "reference encode";
    }
    return d;
}

std::uint32_t identityLine(std::uint32_t y) { return y; }

// Largest channel difference between two decoded images of one size.
int largestDifference(const Decoded& a, const Decoded& b)
{
    // Different sizes are reported and give 255, the largest difference two bytes can have, so a
    // caller that expects 0 fails too and no index runs past the smaller picture.
    if (a.width != b.width || a.height != b.height) {
        ADD_FAILURE() << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
        return 255;
    }
    int worst = 0;
    for (std::size_t i = 0; i < a.xrgb.size(); ++i) {
        // The bytes are promoted to int before the subtraction, so a negative difference survives
        // until abs.
        worst = std::max(worst, std::abs(a.xrgb[i] - b.xrgb[i]));
    }
    return worst;
}

class FirmImageTest : public EscTestHome
{
protected:
    void SetUp() override { gQTThreadSafe = true; }
    // One test switches this global off; putting it back here keeps that setting from reaching the
    // tests that run afterwards, even when the test stops early.
    void TearDown() override { gQTThreadSafe = true; }
};

// Runs fn on another thread; nullopt (after cancelling the ring) when it starts waiting for
// lines the ring does not have.
template <typename Fn>
std::optional<std::int32_t> withoutWaiting(const lv::test::ManualClock& clock,
                                           LvDevCtlK230_LoopBuffer& ring, Fn fn)
{
    // The clock is manual, so its slept time changes only when some code waits on it. Any change
    // after this point means the call has run out of lines.
    const auto before = clock.slept();
    auto call = std::async(std::launch::async, fn);
    while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (clock.slept() != before) {
            // The cancel has to come before get(): the call is waiting for lines that no one will
            // write, and get() would otherwise block forever. Its result is of no interest, as the
            // wait itself is the answer.
            ring.Cancel();
            call.get();
            return std::nullopt;
        }
        std::this_thread::yield();
    }
    return call.get();
}

TEST_F(FirmImageTest, BlocksReadTheirMarginLinesAndConsumeOnlyWhatTheNextBlockSkips)
{
    // one-line ring blocks, so the test can offer the engine exactly the lines it may read
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, 1, 100));
    LvDevCtlK230_AutoBuffer out;
    ASSERT_EQ(0u, out.ResetBuffer());
    FirmImage engine;
    const K230_PARA_FROM_EEPROM corrections{};
    const K230_CONTROL_PARA ctrl = control(false);
    _vortan_image_info source = sourceGeometry();
    _vortan_image_info block = blockGeometry();
    _vortan_image_info page = blockGeometry();
    page.dwLength = 500;
    // Blocks of 16 lines instead of the usual 32; together with a page of 500 lines this keeps
    // both calls away from the end of the page, so no length rule interferes.
    block.dwLength = 16;
    auto exec = [&] {
        return engine.ExecImageProc(0, &ring, &source, &corrections, &out, &block, &ctrl, &page,
                                    nullptr, false);
    };

    // A first block of 16 lines has one margin line below it, which makes 17, and the remap needs
    // one more line for its lower tap: 18. If the engine wanted a nineteenth line it would wait,
    // and the helper would return nullopt.
    for (std::uint32_t y = 0; y < 18; ++y) {
        writeLines(ring, 0, y, 1, false);
    }
    EXPECT_EQ(std::optional<std::int32_t>(0), withoutWaiting(m_clock, ring, exec))
        << "the first block reads 18 lines";
    EXPECT_EQ(3 * kSourceStep, ring.ReadableBytes()) << "and consumes 15";

    for (std::uint32_t y = 18; y < 34; ++y) {
        writeLines(ring, 0, y, 1, false);
    }
    block.dwULY = 16;
    EXPECT_EQ(std::optional<std::int32_t>(0), withoutWaiting(m_clock, ring, exec))
        << "the second block reads 19 lines from line 15";
    EXPECT_EQ(3 * kSourceStep, ring.ReadableBytes()) << "and consumes 16";

    // Both blocks are in the output: 32 lines of 192 bytes, 6144 in all, without the margin lines.
    // Neither call was a last block, so the test closes the buffer itself with an empty final
    // write before taking the data.
    EXPECT_EQ(32 * kWindow * 3, out.Size());
    // nothing of the scene changed: raw lines are the window of source lines 0-31
    ASSERT_EQ(0u, out.WriteBuffer("", 0, true));
    char* data = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(0u, out.OutputPtr(&data, &size));
    // Owns the bytes from here on, so they are released even when an assertion in the loops below
    // leaves the test early.
    std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < kWindow; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(data) + (y * kWindow + x) * 3;
            ASSERT_EQ(scenePixel(0, y, x + kWindowLeft), (Rgb{p[0], p[1], p[2]}))
                << "line " << y << " pixel " << x;
        }
    }
}

TEST_F(FirmImageTest, EqualResolutionsWithoutCorrectionsGiveTheWindowBack)
{
    for (const bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "raw");
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        // 30 lines more than the page needs, so that the page length and not the end of the data
        // stops the run. The 200 lines are also a multiple of 8, which keeps the JPEG rounding out
        // of this test.
        feedFace(ring, 0, 230);
        FirmImage engine;
        const FaceResult r = runFace(engine, 0, ring, control(jpeg), 200);
        ASSERT_EQ(0, r.result);
        EXPECT_EQ(200u, r.imageLines);
        if (!jpeg) {
            // The exact size is checked first: 200 lines of 192 bytes are 38400. It also keeps the
            // pixel loop inside the stream.
            ASSERT_EQ(200u * kWindow * 3, r.stream.size());
            for (std::uint32_t y = 0; y < 200; ++y) {
                for (std::uint32_t x = 0; x < kWindow; ++x) {
                    const std::uint8_t* p = &r.stream[(y * kWindow + x) * 3];
                    ASSERT_EQ(scenePixel(0, y, x + kWindowLeft), (Rgb{p[0], p[1], p[2]}))
                        << "line " << y << " pixel " << x;
                }
            }
            continue;
        }
        Decoded d;
        ASSERT_TRUE(decode(r.stream, &d));
        EXPECT_EQ(kWindow, d.width);
        EXPECT_EQ(200u, d.height);
        // band by band, the stream holds what one plain encode of the window holds
        EXPECT_EQ(0, largestDifference(referenceJpeg(0, 200, identityLine), d));
    }
}

TEST_F(FirmImageTest, StreamIsOneBaselineJpegWithCyclicRestartMarkers)
{
    LvDevCtlK230_LoopBuffer ring;
    ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
    feedFace(ring, 0, 400);
    FirmImage engine;
    // 11 blocks of 32 lines are chosen so that the restart numbers, which go from 0 to 7, have to
    // wrap round once.
    const FaceResult r = runFace(engine, 0, ring, control(true), 352);  // 11 bands
    ASSERT_EQ(0, r.result);
    const std::vector<std::uint8_t>& s = r.stream;
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(0xFF, s[0]);
    EXPECT_EQ(0xD8, s[1]);
    std::vector<std::uint8_t> segments;
    std::size_t pos = 2;
    std::uint32_t frameHeight = 0;
    // Walks the header from segment to segment. A segment's length field counts its own two bytes
    // but not the two of the marker, hence the step of 2 + length. Starting at 2 skips the start
    // mark, which has no length.
    while (pos + 4 <= s.size() && s[pos] == 0xFF) {
        const std::uint8_t marker = s[pos + 1];
        const std::size_t length = (s[pos + 2] << 8) | s[pos + 3];
        segments.push_back(marker);
        // In a frame segment the height follows the marker, the length and one byte of sample
        // precision, so its high byte lies at offset 5.
        if (marker == 0xC0) {
            frameHeight = (s[pos + 5] << 8) | s[pos + 6];
        }
        pos += 2 + length;
        // Compressed data follow the scan header and have no length field, so the walk stops here
        // with pos at their first byte.
        if (marker == 0xDA) {
            break;
        }
    }
    auto has = [&](std::uint8_t m) {
        return std::find(segments.begin(), segments.end(), m) != segments.end();
    };
    EXPECT_TRUE(has(0xDB) && has(0xC0) && has(0xC4) && has(0xDD)) << "DQT, SOF0, DHT, DRI";
    EXPECT_EQ(0xDA, segments.back());
    // The restart interval has to be declared before the scan it applies to. The scan header is
    // the last entry of the list, so any smaller index is early enough.
    EXPECT_LT(std::find(segments.begin(), segments.end(), 0xDD) - segments.begin(),
              static_cast<std::ptrdiff_t>(segments.size() - 1))
        << "DRI before SOS";
    // This is the height that runFace wrote into the header after the last block.
    EXPECT_EQ(352u, frameHeight);
    std::vector<int> restarts;
    // Inside compressed data a 0xFF value is followed by a stuffed zero byte, so 0xFF with 0xD0 to
    // 0xD7 behind it can only be a restart marker.
    for (; pos + 1 < s.size(); ++pos) {
        if (s[pos] == 0xFF && s[pos + 1] >= 0xD0 && s[pos + 1] <= 0xD7) {
            restarts.push_back(s[pos + 1] - 0xD0);
        }
    }
    ASSERT_EQ(10u, restarts.size()) << "one marker between each two of the 11 bands";
    for (std::size_t i = 0; i < restarts.size(); ++i) {
        // The ten markers read 0 to 7 and then 0 and 1. A band builder that restarted its count or
        // skipped a band would break the sequence.
        EXPECT_EQ(static_cast<int>(i % 8), restarts[i]);
    }
    // the hand-over may add a zero byte behind the end mark of a 4 KiB-multiple stream
    const std::size_t end = s.back() == 0 && s.size() % 4096 == 1 ? s.size() - 1 : s.size();
    // A JPEG stream closes with the two bytes 0xFF 0xD9; end was set so that they are looked for
    // in front of the possible extra zero.
    EXPECT_EQ(0xFF, s[end - 2]);
    EXPECT_EQ(0xD9, s[end - 1]);
    Decoded d;
    EXPECT_TRUE(decode(s, &d));
}

TEST_F(FirmImageTest, JpegPagesEndOnAMultipleOfEightLinesUnlessOverScanAndAutoLength)
{
    for (const bool modes : {false, true}) {
        SCOPED_TRACE(modes ? "over-scan and automatic length" : "fixed size");
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        feedFace(ring, 0, 1040);
        FirmImage engine;
        engine.SetScanModes(modes, modes, 20);
        const FaceResult r = runFace(engine, 0, ring, control(true), 1001);
        ASSERT_EQ(0, r.result);
        // 1001 is one more than 125 x 8. The fixed-size page loses that single line, while the
        // page with both modes on keeps it, which makes the rounding visible in one number.
        const std::uint32_t expected = modes ? 1001 : 1000;
        EXPECT_EQ(expected, r.imageLines);
        Decoded d;
        ASSERT_TRUE(decode(r.stream, &d));
        EXPECT_EQ(expected, d.height);
        EXPECT_EQ(kWindow, d.width);
    }
}

// The scanner measures each face's length; the two ends differ by a few lines. Whichever face
// ends first fixes the length, and both pages come out with it.
TEST_F(FirmImageTest, FacesEndingAtDifferentLengthsComeOutEqually)
{
    struct Case
    {
        const char* name;
        std::array<std::uint32_t, 2> dataLines;
        int firstFace;
        std::uint32_t expectedLines;
    };
    const Case cases[] = {
        {"shorter face first", {1000, 1012}, 0, 1000},
        {"longer face first", {1000, 1012}, 1, 1008},
        {"shorter back first", {1012, 1000}, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<LvDevCtlK230_LoopBuffer, 2> rings;
        for (int face = 0; face < 2; ++face) {
            ASSERT_EQ(0u, rings[face].ResetBuffer(kSourceStep, kDma, 100));
            feedFace(rings[face], face, c.dataLines[face]);
        }
        // One engine for both runs, because the length the first face records lives in it. A fresh
        // engine for each case keeps lengths from leaking into the next.
        FirmImage engine;
        const int second = 1 - c.firstFace;
        // The runs follow each other on one thread, so which face ends first is certain. The
        // window of 1100 lines is longer than either face's data, which leaves the end of the data
        // to decide the first length.
        const FaceResult a = runFace(engine, c.firstFace, rings[c.firstFace], control(true), 1100);
        const FaceResult b = runFace(engine, second, rings[second], control(true), 1100);
        ASSERT_EQ(0, a.result);
        ASSERT_EQ(0, b.result);
        EXPECT_EQ(c.expectedLines, a.imageLines);
        EXPECT_EQ(c.expectedLines, b.imageLines);
        for (const FaceResult* r : {&a, &b}) {
            const int face = r == &a ? c.firstFace : second;
            Decoded d;
            ASSERT_TRUE(decode(r->stream, &d));
            EXPECT_EQ(c.expectedLines, d.height);
            // every line of a face's data comes out, and a face shorter than the shared
            // length repeats its last line up to it
            const std::uint32_t lastLine = c.dataLines[face] - 1;
            const Decoded want = referenceJpeg(
                face, d.height, [lastLine](std::uint32_t y) { return std::min(y, lastLine); });
            EXPECT_EQ(0, largestDifference(want, d)) << "face " << face;
        }
    }
}

TEST_F(FirmImageTest, RawBlocksAreCutOrPaddedToTheLengthTheOtherFaceFixed)
{
    struct Case
    {
        const char* name;
        std::uint32_t uly;
        std::uint32_t lines;
        bool last;
        std::uint32_t endLength;
        std::vector<std::uint32_t> expected;  // scene lines that come out
    };
    auto range = [](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t> v;
        for (std::uint32_t y = from; y < to; ++y) {
            v.push_back(y);
        }
        return v;
    };
    // The last of the lines, to - 1, is repeated pad times: padded(992, 996, 4) gives 992 to 995
    // and then 995 four more times.
    auto padded = [&](std::uint32_t from, std::uint32_t to, std::uint32_t pad) {
        std::vector<std::uint32_t> v = range(from, to);
        v.insert(v.end(), pad, to - 1);
        return v;
    };
    // With the other face ended at 1000, a block of 16 from 992 may give only 8 lines, and a last
    // block of 4 has to grow to 8. In the third case a block of 12 grows to 20, which shows that
    // padding also works without an earlier block.
    const Case cases[] = {
        {"block crossing the length is cut and ends the page", 992, 16, false, 1000,
         range(992, 1000)},
        {"short last block repeats its last line", 992, 4, true, 1000, padded(992, 996, 4)},
        {"first block that is also last pads behind its own lines", 0, 12, true, 20,
         padded(0, 12, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the ring starts where the engine reads: one line above the block, none for a first
        const std::uint32_t firstSource = c.uly == 0 ? 0 : c.uly - 1;
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        writeLines(ring, 0, firstSource, kDma, false);
        LvDevCtlK230_AutoBuffer out;
        ASSERT_EQ(0u, out.ResetBuffer());
        FirmImage engine;
        // Plays the part of the other face, which has already finished with this length.
        engine.RecordEndLength(c.endLength);
        const K230_PARA_FROM_EEPROM corrections{};
        const K230_CONTROL_PARA ctrl = control(false);
        _vortan_image_info source = sourceGeometry();
        _vortan_image_info block = blockGeometry();
        block.dwULY = c.uly;
        block.dwLength = c.lines;
        _vortan_image_info page = blockGeometry();
        page.dwLength = 1100;
        // The page ends in all three cases, also in the first, where the call itself was not
        // marked as last. The engine reports this so that the caller's loop stops.
        EXPECT_EQ(kImagePageEnded, engine.ExecImageProc(0, &ring, &source, &corrections, &out,
                                                        &block, &ctrl, &page, nullptr, c.last));
        // Both descriptions are corrected by the call: the page takes the shared length, and the
        // block the number of lines really written, which may be smaller or larger than the number
        // asked for.
        EXPECT_EQ(c.endLength, page.dwLength);
        EXPECT_EQ(c.expected.size(), block.dwLength);
        char* data = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(0u, out.OutputPtr(&data, &size));
        std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
        ASSERT_EQ(c.expected.size() * kWindow * 3, size);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(data) + i * kWindow * 3;
            // One pixel per line is enough: sensor pixel 8 lies left of the colour stripes, so its
            // gray shade identifies the line within the few lines compared.
            EXPECT_EQ(scenePixel(0, c.expected[i], kWindowLeft), (Rgb{p[0], p[1], p[2]}))
                << "output line " << i;
        }
    }
}

TEST_F(FirmImageTest, FaceDataEndingInsideABlockShortensOrClosesThePage)
{
    struct Case
    {
        const char* name;
        bool jpeg;
        std::uint32_t dataLines;
        std::int32_t result;
        std::uint32_t imageLines;
    };
    const Case cases[] = {
        // every line the face had arrives, down to the last one; a JPEG page is then
        // rounded down to whole bands of 8 lines (here 2 and 20 lines past the first block)
        {"jpeg later block", true, kBlock + 2, 0, kBlock},
        {"jpeg shortened later block", true, kBlock + 20, 0, kBlock + 16},
        {"raw later block", false, kBlock + 2, 0, kBlock + 2},
        {"raw shortened later block", false, kBlock + 20, 0, kBlock + 20},
        // a first block with fewer than 8 lines has no band to close a JPEG with
        {"jpeg first block", true, 3, kImageFailed, 0},
        {"raw first block", false, 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        feedFace(ring, 0, c.dataLines);
        FirmImage engine;
        // The page would take 1100 lines, far more than any case feeds, so the end of the data
        // always comes first.
        const FaceResult r = runFace(engine, 0, ring, control(c.jpeg), 1100);
        EXPECT_EQ(c.result, r.result);
        // A failed run has no stream to look at; the result code is the whole expectation.
        if (c.result != 0) {
            continue;
        }
        EXPECT_EQ(c.imageLines, r.imageLines);
        if (c.jpeg) {
            Decoded d;
            ASSERT_TRUE(decode(r.stream, &d));
            EXPECT_EQ(c.imageLines, d.height);
        } else {
            ASSERT_EQ(std::size_t{c.imageLines} * kWindow * 3, r.stream.size());
            // the page's last line is the face's last line
            const std::uint8_t* p = r.stream.data() + (c.imageLines - 1) * kWindow * 3;
            EXPECT_EQ(scenePixel(0, c.dataLines - 1, kWindowLeft), (Rgb{p[0], p[1], p[2]}));
        }
    }
}

TEST_F(FirmImageTest, CancelledBuffersEndTheCallQuietly)
{
    for (const bool cancelAutoBuffer : {false, true}) {
        SCOPED_TRACE(cancelAutoBuffer ? "auto buffer" : "loop buffer");
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        feedFace(ring, 0, 100);
        LvDevCtlK230_AutoBuffer out;
        ASSERT_EQ(0u, out.ResetBuffer());
        // One of the two buffers is cancelled before the call, so the result does not depend on
        // timing. The ring already holds enough lines for the block, which means the call cannot
        // end for lack of data.
        if (cancelAutoBuffer) {
            out.Cancel();
        } else {
            ring.Cancel();
        }
        FirmImage engine;
        const K230_PARA_FROM_EEPROM corrections{};
        const K230_CONTROL_PARA ctrl = control(true);
        _vortan_image_info source = sourceGeometry();
        _vortan_image_info block = blockGeometry();
        block.dwLength = kBlock;
        _vortan_image_info page = blockGeometry();
        page.dwLength = 1000;
        EXPECT_EQ(kImageCancelled, engine.ExecImageProc(0, &ring, &source, &corrections, &out,
                                                        &block, &ctrl, &page, nullptr, false));
        // A cancelled ring still reports the bytes it holds, which lets the test see that the read
        // position has not moved.
        EXPECT_EQ(100 * kSourceStep, ring.ReadableBytes()) << "nothing consumed";
    }
}

TEST_F(FirmImageTest, UnusableGeometriesAreRefusedBeforeAnyPixelMoves)
{
    // One value for each way to spoil an otherwise usable call. The first three have no branch in
    // the switch, because they are made by passing a null pointer in the call itself.
    enum Fault
    {
        NoSource,
        NoCorrections,
        NoBlock,
        BadFace,
        WindowPastTheLine,
        PaperWiderThanThePath,
        GrayJpegBlock,
        ZeroResolution,
    };
    for (const Fault fault : {NoSource, NoCorrections, NoBlock, BadFace, WindowPastTheLine,
                              PaperWiderThanThePath, GrayJpegBlock, ZeroResolution}) {
        SCOPED_TRACE(static_cast<int>(fault));
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
        feedFace(ring, 0, 100);
        LvDevCtlK230_AutoBuffer out;
        ASSERT_EQ(0u, out.ResetBuffer());
        FirmImage engine;
        const K230_PARA_FROM_EEPROM corrections{};
        const K230_CONTROL_PARA ctrl = control(true);
        _vortan_image_info source = sourceGeometry();
        _vortan_image_info block = blockGeometry();
        block.dwLength = kBlock;
        _vortan_image_info page = blockGeometry();
        page.dwLength = 1000;
        int face = 0;
        switch (fault) {
            case WindowPastTheLine:
                // An offset of 32 and a width of 64 would just fit the 96 pixels of the line. The
                // 8 pixels in front of the centred paper push the right edge to 104, so this case
                // also shows that the paper offset is counted.
                block.dwULX = kSensor - kWindow;
                break;
            case PaperWiderThanThePath:
                // 32 units more than the 10368 of the path, so centring the paper would put its
                // left edge in front of the first pixel.
                source.dwPaperWidth = 10400;
                break;
            case GrayJpegBlock:
                block.byImageComposition = kCompositionGray;
                // The line length is changed along with the composition, so the geometry stays
                // consistent and the gray JPEG is the only thing to refuse.
                block.dwBytePerLine = kWindow;
                break;
            case ZeroResolution:
                // The output resolution is a divisor in the scale between source and output lines,
                // so it must be refused before any scale is worked out.
                block.wYResolution = 0;
                break;
            case BadFace:
                // Faces are numbered 0 and 1, and the corrections are arrays with one entry per
                // face, so 2 would index past them.
                face = 2;
                break;
            default:
                break;
        }
        EXPECT_EQ(kImageMissingArgument,
                  engine.ExecImageProc(face, &ring, fault == NoSource ? nullptr : &source,
                                       fault == NoCorrections ? nullptr : &corrections, &out,
                                       fault == NoBlock ? nullptr : &block, &ctrl, &page, nullptr,
                                       false));
        // The refusal leaves no trace in either buffer: nothing written and the 100 lines still
        // there, so a caller could repeat the call with good values.
        EXPECT_EQ(0u, out.Size());
        EXPECT_EQ(100 * kSourceStep, ring.ReadableBytes());
    }
}

// The values of the one imaging event a dump in the log folder holds: the event block after
// its cause word and 24-byte head, as 32-bit words.
std::vector<std::uint32_t> dumpedEventValues()
{
    const std::filesystem::path dir = lv::paths::logsDir() / "Lumivane";
    std::vector<std::uint32_t> values;
    std::vector<std::filesystem::path> dumps;
    std::error_code ec;
    // The error code variant does not throw when the folder is absent; the list then stays empty
    // and the size check below reports it.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        dumps.push_back(e.path());
    }
    // Exactly one dump is expected, as several would leave it open which one belongs to the call.
    // The caller therefore empties the folder before each run.
    if (dumps.size() != 1) {
        ADD_FAILURE() << dumps.size() << " dumps in " << dir;
        return values;
    }
    std::ifstream in(dumps[0], std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    // Copied with memcpy because the offsets need not be aligned for a 32-bit read. The words are
    // taken in the byte order of the machine that wrote them.
    const auto u32 = [&b](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The words at offsets 8, 12 and 16 are read next, so the file must have at least 20 bytes.
    if (b.size() < 20) {
        ADD_FAILURE() << "short dump";
        return values;
    }
    const std::size_t event = u32(8) + u32(12);  // after the header and the EEPROM block
    const std::size_t end = event + u32(16);
    // The loop stops at the end of the event block or of the file, whichever comes first, so a
    // truncated dump gives fewer values and the comparison in the test fails instead of reading
    // past the buffer.
    for (std::size_t at = event + 4 + 24; at + 4 <= end && at + 4 <= b.size(); at += 4) {
        values.push_back(u32(at));
    }
    return values;
}

TEST_F(FirmImageTest, MapsThatCannotBeHadAreLoggedWithTheirSizeAndNothingIsConsumed)
{
    const std::filesystem::path contents = lv::paths::mainBundle() / "Contents";
    std::filesystem::create_directories(contents);
    ASSERT_EQ(0, lv::plist::writeFile(
                     contents / "Info.plist",
                     lv::plist::Value(lv::plist::Dict{{"CFBundleShortVersionString", "1.0.3"}})));
    // a first block of 32 lines has one margin line: 33 lines of 96 resampled pixels
    const auto mapBytes = static_cast<std::uint32_t>(std::size_t{33} * kSensor * sizeof(float));
    // The expected map size is 33 x 96 x 4 = 12672 bytes: one float for each resampled pixel of
    // the block and its margin line. The whole resampled line counts, not only the 64 pixels of
    // the window.
    for (const int map : {1, 2}) {
        for (const int face : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "map " << map << " face " << face);
            // Dumps of the previous round have to go first, since dumpedEventValues accepts a
            // single file.
            std::filesystem::remove_all(lv::paths::logsDir() / "Lumivane");
            LvDevCtlK230_LoopBuffer ring;
            ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 100));
            feedFace(ring, face, 100);
            LvDevCtlK230_AutoBuffer out;
            ASSERT_EQ(0u, out.ResetBuffer());
            FirmImage engine;
            // Makes the chosen one of the two position maps fail, so the real memory situation
            // plays no part. The engine is new in each round and the setting ends with it.
            engine.setMapFailureForTesting(map);
            const K230_PARA_FROM_EEPROM corrections{};
            const K230_CONTROL_PARA ctrl = control(false);
            _vortan_image_info source = sourceGeometry();
            _vortan_image_info block = blockGeometry();
            block.dwLength = kBlock;
            _vortan_image_info page = blockGeometry();
            page.dwLength = 1000;
            EXPECT_EQ(kImageNoMemory, engine.ExecImageProc(face, &ring, &source, &corrections, &out,
                                                           &block, &ctrl, &page, nullptr, false));
            EXPECT_EQ(0u, out.Size());
            EXPECT_EQ(100 * kSourceStep, ring.ReadableBytes()) << "nothing consumed";
            // 0, kind 2 and the face with the code, the map's size, 0, 0
            const std::uint32_t code = map == 1 ? 0x270 : 0x272;
            // The second word packs three values: for map 2 and face 1 it is 0x02010272, with the
            // kind in the top byte, the face in the next and the code in the low half. The code
            // tells which of the two maps failed.
            EXPECT_EQ((std::vector<std::uint32_t>{
                          0, (2u << 24) | (static_cast<std::uint32_t>(face) << 16) | code, mapBytes,
                          0, 0}),
                      dumpedEventValues());
        }
    }
}

// The scanning thread feeds both rings while both imaging threads run, with a compressor that
// is and one that is not safe for concurrent use. Which face ends first is up to the threads.
TEST_F(FirmImageTest, BothFacesOfASheetRunConcurrently)
{
    for (const bool threadSafe : {true, false}) {
        SCOPED_TRACE(threadSafe ? "thread-safe compressor" : "one compressor at a time");
        // With false, the two faces have to take turns at the compressor; the expected pictures
        // stay the same, only the timing may change.
        gQTThreadSafe = threadSafe;
        const std::array<std::uint32_t, 2> dataLines = {700, 705};
        // every data line of a face comes out; a face padded up to the other's length
        // repeats its last line
        const std::array<std::uint32_t, 2> lastLines = {699, 704};
        std::array<LvDevCtlK230_LoopBuffer, 2> rings;
        for (auto& ring : rings) {
            // a ring of 8 transfers, so the scanning thread must wait for the imaging threads
            ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, kDma, 8));
        }
        FirmImage engine;
        std::thread scanning([&] {
            for (std::uint32_t from = 0; from < 705; from += kDma) {
                for (int face = 0; face < 2; ++face) {
                    if (from < dataLines[face]) {
                        const std::uint32_t count = std::min(kDma, dataLines[face] - from);
                        writeLines(rings[face], face, from, count, from + count == dataLines[face]);
                    }
                }
            }
        });
        // Each face has its own ring and its own output, while the engine and the length recorded
        // in it are shared. That shared state is what this test puts under load.
        auto front = std::async(std::launch::async,
                                [&] { return runFace(engine, 0, rings[0], control(true), 800); });
        auto back = std::async(std::launch::async,
                               [&] { return runFace(engine, 1, rings[1], control(true), 800); });
        const FaceResult f = front.get();
        const FaceResult b = back.get();
        // Joined before the first ASSERT: an assertion returns from the test, and destroying a
        // thread that is still joinable would end the whole process.
        scanning.join();
        ASSERT_EQ(0, f.result);
        ASSERT_EQ(0, b.result);
        // the front ends at 696 lines and the back at 704; a face whose last block starts
        // after the other face ended takes the other's length, two last blocks that run at
        // the same time keep their own
        for (const std::uint32_t lines : {f.imageLines, b.imageLines}) {
            // 700 lines round down to 87 x 8 = 696 and 705 to 88 x 8 = 704. Other lengths would
            // mean that a face lost a block or took a length neither face had.
            EXPECT_TRUE(lines == 696 || lines == 704) << lines;
        }
        for (const int face : {0, 1}) {
            const FaceResult& r = face == 0 ? f : b;
            Decoded d;
            ASSERT_TRUE(decode(r.stream, &d));
            EXPECT_EQ(r.imageLines, d.height);
            const std::uint32_t lastLine = lastLines[face];
            const Decoded want = referenceJpeg(
                face, d.height, [lastLine](std::uint32_t y) { return std::min(y, lastLine); });
            EXPECT_EQ(0, largestDifference(want, d)) << "face " << face;
        }
    }
}

// The engine folds its steps together (limiter in place on the source lines, valid area read
// through the remap's taps, only the window resampled); block by block it must give exactly
// what the documented steps give one after the other, with a calibrated unit's corrections,
// a resolution change and colour edges across the feed, on both builds of the pixel loops.
TEST_F(FirmImageTest, BlocksEqualTheDocumentedStepsOneAfterTheOther)
{
    struct Case
    {
        const char* name;
        std::uint16_t sourceDpi;
        std::uint16_t outputDpi;
        bool plainKernels;
        bool yCorrections;  // without them every output line lies on a whole source line
    };
    const Case cases[] = {
        {"300 dpi, wide loops", 300, 300, false, true},
        {"300 dpi, plain loops", 300, 300, true, true},
        {"300 dpi, whole lines, wide loops", 300, 300, false, false},
        {"300 dpi, whole lines, plain loops", 300, 300, true, false},
        {"225 to 200 dpi, second limiter pass", 225, 200, false, true},
        {"150 dpi, plain loops, second limiter pass", 150, 150, true, true},
    };
    // The last block needs source lines up to about 73 at the largest scale, so 120 lines are
    // enough for every case and no block meets the end of the data.
    constexpr std::uint32_t kLines = 120;
    auto pixel = [](std::uint32_t line, std::uint32_t x) {
        // colour bands across the feed, a diagonal edge and smooth ramps
        const bool band = (line / 9) % 3 == 1;
        const bool diagonal = x + line / 2 > 70;
        // The largest red is 30 + 2 x 95 = 220 and the smallest green outside the diagonal 200 -
        // 119 = 81, so these two fit a byte without wrapping. The blue ramp wraps on purpose
        // through its remainder and adds hard edges.
        return Rgb{static_cast<std::uint8_t>(band ? 220 : 30 + 2 * x),
                   static_cast<std::uint8_t>(diagonal ? 40 : 200 - line),
                   static_cast<std::uint8_t>(band ? 60 : (x * 7 + line * 3) % 256)};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::esc::setPlainKernelsForTesting(c.plainKernels);
        K230_PARA_FROM_EEPROM corrections{};
        // Index 1 is the back face, which is the face passed to the engine below. Small odd values
        // are used so that sample positions fall between pixels and the rounding of every step
        // matters.
        corrections.s8XOffset[1] = -5;
        corrections.s8XMagnification[1] = 7;
        corrections.s8YMagnification[1] = c.yCorrections ? -9 : 0;
        corrections.s8YThermistorMagnification[1] = c.yCorrections ? -3 : 0;
        _vortan_image_info source = sourceGeometry();
        source.wXResolution = source.wYResolution = c.sourceDpi;
        // The margin is turned into paper units with the output resolution, because the window's 8
        // pixels are output pixels: 96 units less at 200 dpi, 128 less at 150.
        source.dwPaperWidth = 10368 - 2 * 8 * 1200 / c.outputDpi;  // window 8 pixels in
        _vortan_image_info block = blockGeometry();
        block.wXResolution = block.wYResolution = c.outputDpi;
        block.dwWidth = 48;
        block.dwBytePerLine = 48 * 3;
        _vortan_image_info page = block;
        page.dwLength = 1000;
        std::vector<std::uint8_t> scene(static_cast<std::size_t>(kLines) * kSourceStep);
        for (std::uint32_t y = 0; y < kLines; ++y) {
            for (std::uint32_t x = 0; x < kSensor; ++x) {
                const Rgb p = pixel(y, x);
                std::memcpy(&scene[y * kSourceStep + 3 * x], &p, 3);
            }
        }
        LvDevCtlK230_LoopBuffer ring;
        ASSERT_EQ(0u, ring.ResetBuffer(kSourceStep, 1, 200));
        // The whole scene goes in before the first call and without a last mark, so the engine
        // treats it as a face still being scanned.
        for (std::uint32_t y = 0; y < kLines; ++y) {
            char* line = nullptr;
            ASSERT_EQ(0u, ring.GetBlockPtrToWrite(&line, kWaitForever));
            std::memcpy(line, &scene[y * kSourceStep], kSourceStep);
            ASSERT_EQ(0u, ring.EndWriteBlock(kSourceStep, false));
        }
        FirmImage engine;
        const K230_CONTROL_PARA ctrl = control(false);
        // The X magnification counts in thousandths, the two Y values in two-thousandths each, and
        // the Y factors multiply. At equal resolutions -9 and -3 give 0.9955 x 0.9985, or about
        // 0.994 source lines per output line.
        const double kx = (1 + 7 / 1000.0) * c.sourceDpi / c.outputDpi;
        const double ky = static_cast<double>(c.sourceDpi) / c.outputDpi *
                          (1 + corrections.s8YMagnification[1] / 2000.0) *
                          (1 + corrections.s8YThermistorMagnification[1] / 2000.0);
        std::uint32_t readFrom = 0;  // where the ring's read position stands
        for (std::uint32_t uly = 0; uly < 64; uly += 16) {
            SCOPED_TRACE(uly);
            // A new output buffer for each block, so that its bytes can be compared on their own,
            // while ring and engine carry on from block to block.
            LvDevCtlK230_AutoBuffer out;
            ASSERT_EQ(0u, out.ResetBuffer());
            block.dwULY = uly;
            block.dwLength = 16;
            ASSERT_EQ(0, engine.ExecImageProc(1, &ring, &source, &corrections, &out, &block, &ctrl,
                                              &page, nullptr, false));
            ASSERT_EQ(0u, out.WriteBuffer("", 0, true));
            char* data = nullptr;
            unsigned long size = 0;
            ASSERT_EQ(0u, out.OutputPtr(&data, &size));
            std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);

            // the documented steps on the lines this block reads
            const std::uint32_t extUly = uly == 0 ? 0 : uly - 1;
            const std::uint32_t extLength = uly == 0 ? 17 : 18;
            // One line more than the scaled length, for the lower tap of the last position. From
            // 225 to 200 dpi the scale is about 1.118, so 17 lines need ceil(19.01) + 1 = 21
            // source lines.
            const auto wanted = static_cast<std::uint32_t>(std::ceil(ky * extLength)) + 1;
            _vortan_image_info working = source;
            working.dwLength = wanted;
            _vortan_image_info valid;
            // Order matters from here: first the valid area with its offset and widening, then the
            // limiter on the source lines, then the remap. The engine folds these steps together,
            // and the test holds it to this sequence.
            FirmImageBuffer image =
                engine.ExtractValidArea(1, &scene[static_cast<std::size_t>(readFrom) * kSourceStep],
                                        working, &corrections, &valid);
            ASSERT_TRUE(image);
            ASSERT_TRUE(engine.AdjustSAT_2(&image, &valid, 1));
            _vortan_image_info resampled = valid;
            resampled.wXResolution = resampled.wYResolution = c.outputDpi;
            // The width is cut to whole pixels, so the last sample position does not lie beyond
            // the valid area by more than a fraction of a pixel.
            resampled.dwWidth = static_cast<std::uint32_t>(valid.dwWidth / kx);
            resampled.dwBytePerLine = resampled.dwWidth * 3;
            resampled.dwLength = extLength;
            std::vector<float> xMap(static_cast<std::size_t>(extLength) * resampled.dwWidth);
            std::vector<float> yMap(xMap.size());
            // The source line at which this block's data begin, cut to a whole number. It equals
            // readFrom, which the previous round set from the same product, so subtracting it
            // turns page positions into positions inside the lines at hand.
            const auto base = static_cast<float>(static_cast<std::uint32_t>(ky * extUly));
            for (std::uint32_t y = 0; y < extLength; ++y) {
                for (std::uint32_t x = 0; x < resampled.dwWidth; ++x) {
                    xMap[y * resampled.dwWidth + x] =
                        static_cast<float>(x) * static_cast<float>(kx);
                    // Products in single precision, because the weights come from their fractions
                    // and the comparison is byte for byte; a double rounded at the end could give
                    // another weight. The limit keeps the last position on the last line read.
                    yMap[y * resampled.dwWidth + x] =
                        std::min(static_cast<float>(ky) * static_cast<float>(extUly + y) - base,
                                 static_cast<float>(wanted - 1));
                }
            }
            const FirmImageBuffer remapped =
                engine.RemapImg(image.get(), valid, xMap.data(), yMap.data(), resampled);
            ASSERT_TRUE(remapped);
            const std::uint32_t firstLine = uly == 0 ? 0 : 1;
            ASSERT_EQ(16u * 48 * 3, size);
            for (std::uint32_t i = 0; i < 16; ++i) {
                // Skips the margin line above the block, if there is one, and the 8 pixels left of
                // the window. The reference has the whole resampled line, the engine's output only
                // the 48 pixels of the window.
                ASSERT_EQ(0, std::memcmp(
                                 data + i * 48 * 3,
                                 remapped.get() + (firstLine + i) * resampled.dwBytePerLine + 8 * 3,
                                 48 * 3))
                    << "output line " << i;
            }
            // The ring moves on to the source line of the next block's upper margin line, uly +
            // 15, and not to the block itself, so that line can be read again.
            readFrom = static_cast<std::uint32_t>(ky * (uly + 16 - 1));
        }
    }
    // Goes back to the processor's best loops for the tests that follow.
    lv::esc::setPlainKernelsForTesting(false);
}

TEST_F(FirmImageTest, RemapTapsFollowTheExactRules)
{
    // 3 x 2 gray source
    const std::uint8_t src[] = {10, 20, 200,  //
                                30, 41, 250};
    struct Case
    {
        const char* name;
        float xs;
        float ys;
        std::uint8_t expected;
    };
    // The third case adds a quarter of each of 10, 20, 30 and 41, which is 25.25 and is cut to 25.
    // Rounding each row first would give 15 and 36 and could hide the difference. At 2.3 the
    // position is limited to pixel 2.
    const Case cases[] = {
        {"integral position copies", 1.0f, 1.0f, 41},
        {"half way across", 0.5f, 0.0f, 15},
        {"half way both ways, summed in float and truncated", 0.5f, 0.5f, 25},
        {"last pixel of the last line reads nothing beyond", 2.0f, 1.0f, 250},
        {"a narrowed line's map past its end repeats the last pixel", 2.3f, 0.0f, 200},
        {"negative positions take the first pixel", -0.5f, 0.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t out = 0;
        ASSERT_EQ(kRemapOk, FirmImage::DoRemap_8u_C1R_Linear(src, {3, 2}, 3, {0, 0, 3, 2}, &c.xs, 1,
                                                             &c.ys, 1, &out, 1, {1, 1}));
        EXPECT_EQ(c.expected, out);
    }

    // the same rules per channel of a colour image
    const std::uint8_t rgb[] = {10, 0, 100, 20, 255, 101};
    // One position for all three channels: 15 comes out even, while 127.5 and 100.5 are both cut
    // down, which would become 128 and 101 with rounding.
    const float xs = 0.5f;
    const float ys = 0.0f;
    std::uint8_t out[3] = {};
    ASSERT_EQ(kRemapOk, FirmImage::DoRemap_8u_C3R_Linear(rgb, {2, 1}, 6, {0, 0, 2, 1}, &xs, 1, &ys,
                                                         1, out, 3, {1, 1}));
    EXPECT_EQ(15, out[0]);
    EXPECT_EQ(127, out[1]);
    EXPECT_EQ(100, out[2]);

    std::uint8_t one = 0;
    // Four refusals: no source, a line step of 2 for 3 pixels, a region that starts at 1 and is as
    // wide as the image, and a destination without width. Each call differs from a valid one in a
    // single argument.
    EXPECT_EQ(kRemapBadArgument, FirmImage::DoRemap_8u_C1R_Linear(nullptr, {3, 2}, 3, {0, 0, 3, 2},
                                                                  &xs, 1, &ys, 1, &one, 1, {1, 1}));
    EXPECT_EQ(kRemapBadArgument, FirmImage::DoRemap_8u_C1R_Linear(src, {3, 2}, 2, {0, 0, 3, 2}, &xs,
                                                                  1, &ys, 1, &one, 1, {1, 1}));
    EXPECT_EQ(kRemapBadArgument, FirmImage::DoRemap_8u_C1R_Linear(src, {3, 2}, 3, {1, 0, 3, 2}, &xs,
                                                                  1, &ys, 1, &one, 1, {1, 1}));
    EXPECT_EQ(kRemapBadArgument, FirmImage::DoRemap_8u_C1R_Linear(src, {3, 2}, 3, {0, 0, 3, 2}, &xs,
                                                                  1, &ys, 1, &one, 1, {0, 1}));
}

// A negative X magnification at equal resolutions narrows the line; the last x-map entries
// then run up to one pixel past the valid area.
TEST_F(FirmImageTest, RemapNarrowedLineEndsOnItsOwnLastPixel)
{
    FirmImage engine;
    K230_PARA_FROM_EEPROM corrections{};
    // -30 thousandths give a factor of 0.97. A width of 33 becomes 32.01, rounded up to 33, and 33
    // / 0.97 = 34.02 is cut to 34 output pixels, one more than the area has.
    corrections.s8XMagnification[0] = -30;
    _vortan_image_info working;
    working.byImageComposition = kCompositionGray;
    working.wXResolution = 300;
    working.wYResolution = 300;
    working.dwWidth = 33;
    working.dwLength = 1;
    working.dwBytePerLine = 33;
    std::vector<std::uint8_t> line(33);
    for (std::size_t x = 0; x < line.size(); ++x) {
        // The values run from 100 to 196 and differ from pixel to pixel, so reading the neighbour
        // of the last pixel would be noticed.
        line[x] = static_cast<std::uint8_t>(100 + 3 * x);
    }
    _vortan_image_info valid;
    const FirmImageBuffer area =
        engine.ExtractValidArea(0, line.data(), working, &corrections, &valid);
    ASSERT_TRUE(area);
    ASSERT_EQ(33u, valid.dwWidth);  // ceil(33 x 0.97)
    const double kx = 0.97;
    const auto width = static_cast<std::uint32_t>(valid.dwWidth / kx);
    ASSERT_EQ(34u, width);
    std::vector<float> xMap(width);
    std::vector<float> yMap(width, 0.0f);
    for (std::uint32_t x = 0; x < width; ++x) {
        xMap[x] = static_cast<float>(x) * static_cast<float>(kx);
    }
    // The last map entry is 33 x 0.97 = 32.01, past the last pixel 32. The check guards the
    // premise: with other numbers the test could pass without reaching the limit.
    ASSERT_GT(xMap.back(), 32.0f) << "the case this test is about";
    _vortan_image_info target = valid;
    target.dwWidth = width;
    target.dwBytePerLine = width;
    const FirmImageBuffer out =
        engine.RemapImg(area.get(), valid, xMap.data(), yMap.data(), target);
    ASSERT_TRUE(out);
    // The position is limited to pixel 32 and gives exactly its value, without a share of a pixel
    // behind the line.
    EXPECT_EQ(area[32], out[width - 1]);
}

TEST_F(FirmImageTest, ValidAreaOffsetAndWideningRepeatTheEdgePixels)
{
    struct Case
    {
        const char* name;
        std::uint16_t dpi;
        std::int8_t offset;
        std::int8_t magnification;
        std::uint32_t width;       // expected
        std::vector<int> sources;  // expected source pixel of output pixels 0, 1, 2, last
    };
    // The shift in pixels depends on the resolution and is not a plain proportion: -1 moves the
    // line at 150 dpi but not at 225. Sources outside the line fall back to the nearest edge, so
    // +3 at 300 dpi ends on 99 twice.
    const Case cases[] = {
        {"-1 at 150 dpi is one pixel to the left", 150, -1, 0, 100, {0, 0, 1, 98}},
        {"-1 at 225 dpi is no pixel", 225, -1, 0, 100, {0, 1, 2, 99}},
        {"+3 at 300 dpi is one pixel to the right", 300, 3, 0, 100, {1, 2, 3, 99}},
        {"+3 at 600 dpi is three pixels", 600, 3, 0, 100, {3, 4, 5, 99}},
        {"widening spreads to both sides", 300, 0, 20, 102, {0, 0, 1, 99}},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t composition : {kCompositionGray, kCompositionRgb}) {
            SCOPED_TRACE(std::string(c.name) +
                         (composition == kCompositionRgb ? " colour" : " gray"));
            const std::size_t pb = composition == kCompositionRgb ? 3 : 1;
            _vortan_image_info working;
            working.byImageComposition = composition;
            working.wXResolution = c.dpi;
            working.dwWidth = 100;
            working.dwLength = 2;
            // Five extra bytes per line, filled with 0xEE. Pixel values reach at most 99 + 1 =
            // 100, so a filler byte taken for a pixel stands out.
            working.dwBytePerLine = static_cast<std::uint32_t>(100 * pb + 5);
            std::vector<std::uint8_t> lines(working.dwBytePerLine * 2, 0xEE);
            for (std::size_t y = 0; y < 2; ++y) {
                for (std::size_t x = 0; x < 100 * pb; ++x) {
                    // The value is the source pixel's own number, raised by 1 on the second line,
                    // so the expected source pixel can be compared directly. Colour pixels carry
                    // it in each of their three channels.
                    lines[y * working.dwBytePerLine + x] = static_cast<std::uint8_t>(x / pb + y);
                }
            }
            K230_PARA_FROM_EEPROM corrections{};
            corrections.s8XOffset[1] = c.offset;
            corrections.s8XMagnification[1] = c.magnification;
            FirmImage engine;
            _vortan_image_info valid;
            const FirmImageBuffer area =
                engine.ExtractValidArea(1, lines.data(), working, &corrections, &valid);
            ASSERT_TRUE(area);
            ASSERT_EQ(c.width, valid.dwWidth);
            // The result is packed: the filler at the end of the source lines is not carried over.
            EXPECT_EQ(c.width * pb, valid.dwBytePerLine);
            const std::size_t xs[] = {0, 1, 2, c.width - 1};
            for (std::size_t y = 0; y < 2; ++y) {
                for (std::size_t i = 0; i < 4; ++i) {
                    for (std::size_t k = 0; k < pb; ++k) {
                        EXPECT_EQ(c.sources[i] + static_cast<int>(y),
                                  area[(y * c.width + xs[i]) * pb + k])
                            << "line " << y << " output pixel " << xs[i];
                    }
                }
            }
        }
    }
}

TEST_F(FirmImageTest, SaturationPixelsAreNoMoreSaturatedThanTheirNeighbourBlend)
{
    const Rgb white{255, 255, 255};
    struct Case
    {
        const char* name;
        std::uint16_t dpi;
        Rgb above, pixel, below;
        Rgb expected;
    };
    // In the first case the saturation by the integer formula falls from 121 to 107 and at 200 dpi
    // to 105, while the lightness moves only from 150 to 149. A pure red mixed with white still
    // has full saturation by that formula, so there is no lower limit to apply.
    const Case cases[] = {
        {"fringe between white lines", 300, white, {200, 100, 100}, white, {194, 105, 105}},
        {"below 300 dpi the average lowers it further",
         200,
         white,
         {200, 100, 100},
         white,
         {193, 106, 106}},
        {"a fully saturated red keeps its colour", 300, white, {255, 0, 0}, white, {255, 0, 0}},
        {"a fully saturated red keeps it below 300 dpi too",
         150,
         white,
         {255, 0, 0},
         white,
         {255, 0, 0}},
        {"gray is never changed", 200, {255, 0, 0}, {128, 128, 128}, {0, 0, 255}, {128, 128, 128}},
        {"a colour like its neighbours keeps it",
         300,
         {30, 60, 200},
         {30, 60, 200},
         {30, 60, 200},
         {30, 60, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _vortan_image_info g;
        g.byImageComposition = kCompositionRgb;
        g.wXResolution = c.dpi;
        g.dwWidth = 1;
        // One column of three lines is the smallest image with a pixel that has a neighbour above
        // and below, which makes the middle line the only one that may change.
        g.dwLength = 3;
        g.dwBytePerLine = 3;
        FirmImageBuffer image(new std::uint8_t[9]{c.above.r, c.above.g, c.above.b, c.pixel.r,
                                                  c.pixel.g, c.pixel.b, c.below.r, c.below.g,
                                                  c.below.b});
        FirmImage engine;
        // The buffer is passed by address because the call may put another one in its place, so
        // the results must be read through image afterwards.
        ASSERT_TRUE(engine.AdjustSAT_2(&image, &g, 0));
        EXPECT_EQ(c.above, (Rgb{image[0], image[1], image[2]})) << "first line kept";
        EXPECT_EQ(c.expected, (Rgb{image[3], image[4], image[5]}));
        EXPECT_EQ(c.below, (Rgb{image[6], image[7], image[8]})) << "last line kept";
    }

    // fewer than three lines are only copied
    _vortan_image_info g;
    // 200 dpi is chosen so that the additional averaging would apply too; with two lines no line
    // has both neighbours, and the pixels must come through unchanged.
    g.byImageComposition = kCompositionRgb;
    g.wXResolution = 200;
    g.dwWidth = 1;
    g.dwLength = 2;
    g.dwBytePerLine = 4;  // padded rows come out packed
    FirmImageBuffer image(new std::uint8_t[8]{200, 100, 100, 9, 255, 0, 0, 9});
    FirmImage engine;
    ASSERT_TRUE(engine.AdjustSAT_2(&image, &g, 0));
    // Six bytes in a row: the second pixel follows the first directly, so the fillers with the
    // value 9 are gone.
    EXPECT_EQ(0, std::memcmp(image.get(), "\xC8\x64\x64\xFF\x00\x00", 6));
}

// The conversions divide without dividing; every colour must give what plain integer
// division gives.
TEST_F(FirmImageTest, SaturationIntegerHlsMatchesPlainDivisionForEveryColour)
{
    auto reference = [](int r, int g, int b, int* h, int* l, int* s) {
        const int maxC = std::max({r, g, b});
        const int minC = std::min({r, g, b});
        *l = (maxC + minC) >> 1;
        // Grays leave here, which also keeps the divisors below from being 0: d is positive, the
        // sum of the two extremes is above 0, and they cannot both be 255.
        if (maxC == minC) {
            *h = 0;
            *s = 0;
            return;
        }
        const int d = maxC - minC;
        *s = *l <= 128 ? (d << 8) / (maxC + minC) : (d << 8) / (510 - maxC - minC);
        // Hue counts 256 units per sixth of the circle, so green starts at 512 and blue at 1024.
        // On a tie red goes before green and green before blue, and the engine has to choose in
        // the same order.
        if (maxC == r) {
            *h = ((g - b) << 8) / d;
        } else if (maxC == g) {
            *h = ((b - r) << 8) / d + 512;
        } else {
            *h = ((r - g) << 8) / d + 1024;
        }
        // Only the red branch can go below 0, down to -256; for 255, 0, 255 that gives -256 + 1536
        // = 1280.
        if (*h < 0) {
            *h += 1536;
        }
    };
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const int rgb[3] = {r, g, b};
                int hls[3];
                int s = 0;
                FirmImage::RGB2HLS_INT(rgb, hls);
                // The saturation has a conversion of its own besides the full one. Both are
                // checked against the reference, since the two must agree for the limiter to
                // compare like with like.
                FirmImage::RGB2HLS_S_INT(rgb, &s);
                int h, l, s2;
                reference(r, g, b, &h, &l, &s2);
                if (hls[0] != h || hls[1] != l || hls[2] != s2 || s != s2) {
                    // At most four colours are named, so a systematic error does not flood the log
                    // with millions of lines; the total is checked at the end.
                    if (++mismatches < 5) {
                        ADD_FAILURE() << r << "," << g << "," << b;
                    }
                }
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    // Fixed numbers beside the reference, which could share a mistake with the engine: lightness
    // (200 + 100) / 2 = 150 and saturation 25600 / 210 = 121.9, cut to 121.
    const int rgb[3] = {200, 100, 100};
    int hls[3];
    FirmImage::RGB2HLS_INT(rgb, hls);
    EXPECT_EQ(0, hls[0]);
    EXPECT_EQ(150, hls[1]);
    EXPECT_EQ(121, hls[2]);
}

}  // namespace
