// Which way up a page reads, told by the Japanese-side engine's own reading of its text.
//
// Contents
//   execReadingTurn()  entry point; *degrees the turn that reads, or -1
//   turnedDib()        a 1-bit bitmap turned clockwise by quarter turns
//   readAcross()       one reading of a whole bitmap as lines across, and how sure it is
//
// Method
//   The page is made black-and-white once, as for an area reading, then read as one block of
//   lines across (no layout: a layout pass reads a page on its side as columns) upright and
//   turned by a half, a quarter and three quarters. Lines read the right way up are read with
//   a high confidence; read upside down or on their side the reader guesses. The turn whose
//   characters it reads clearly surer, on the mean, than in any other turn is the one that
//   rights the page.
//
// Notes
//   (1) A page whose best turn reads too few characters, or not clearly surer than the next
//       best, is left undecided: a wrong turn is worse than none.
//   (2) Confidence is the engine's own (100 less a twelfth of a candidate's distance).
#include "ReadingTurn.h"

#include "AreaRecognition.h"
#include "Engine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "ocrimage/IdcdRoutines.h"

namespace lv::ocr {

namespace {

constexpr int kFewestCharacters = 8;  // below that a reading tells nothing
// Read the right way up, lines are read at a mean confidence of 96-99; upside down or on
// their side the reader still names most shapes, at 80-93 on the mean.
constexpr double kSureEnough = 95.0;   // mean confidence the right turn reaches at least
constexpr double kClearlySurer = 3.0;  // over the next best turn, in points
constexpr int kAsManyShare = 2;        // the best turn reads at least half as many characters
                                       // as the busiest one

struct Reading
{
    int characters = 0;
    double confidence = 0;  // summed
    double mean() const { return characters == 0 ? 0.0 : confidence / characters; }
};

int rowCountOf(const BITMAPINFOHEADER& dib)
{
    return dib.biHeight < 0 ? -dib.biHeight : dib.biHeight;
}

bool inkAt(const std::uint8_t* row, int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

// The 1-bit bottom-up bitmap turned clockwise by `degrees` (90, 180 or 270); null when memory
// runs out.
DibPtr turnedDib(BITMAPINFOHEADER& in, int degrees)
{
    const int w = in.biWidth;
    const int h = rowCountOf(in);
    const bool quarter = degrees != 180;
    const int ow = quarter ? h : w;
    const int oh = quarter ? w : h;
    const int inStride = dibStride(w, 1);
    const int outStride = dibStride(ow, 1);
    const std::size_t head =
        static_cast<std::size_t>(dibRows(&in) - reinterpret_cast<std::uint8_t*>(&in));
    const std::size_t bytes = static_cast<std::size_t>(outStride) * static_cast<std::size_t>(oh);
    DibPtr out(static_cast<BITMAPINFOHEADER*>(std::calloc(1, head + bytes)));
    if (!out) {
        return out;
    }
    std::memcpy(out.get(), &in, head);
    out->biWidth = ow;
    out->biHeight = oh;
    out->biSizeImage = static_cast<std::uint32_t>(bytes);
    if (quarter) {
        std::swap(out->biXPelsPerMeter, out->biYPelsPerMeter);
    }
    const std::uint8_t* from = dibRows(&in);
    std::uint8_t* to = dibRows(out.get());
    // rows are stored bottom-up: top-down row y lies at h - 1 - y
    const auto source = [&](int x, int y) {
        return inkAt(from + static_cast<std::size_t>(h - 1 - y) * inStride, x);
    };
    for (int oy = 0; oy < oh; ++oy) {
        std::uint8_t* row = to + static_cast<std::size_t>(oh - 1 - oy) * outStride;
        for (int ox = 0; ox < ow; ++ox) {
            bool set = false;
            if (degrees == 90) {
                set = source(oy, h - 1 - ox);
            } else if (degrees == 180) {
                set = source(w - 1 - ox, h - 1 - oy);
            } else {
                set = source(w - 1 - oy, ox);
            }
            if (set) {
                row[ox >> 3] = static_cast<std::uint8_t>(row[ox >> 3] | (0x80 >> (ox & 7)));
            }
        }
    }
    return out;
}

// The characters of the whole bitmap read as lines across, and the confidence they were read
// with; false when the engine failed.
bool readAcross(BITMAPINFOHEADER* dib, Reading* out)
{
    JapaneseSide& j = hub().japanese;
    XITLOCR_PARAM param{};
    param.direction = 0;  // across
    XITLOCR_AREA all{0, 0, static_cast<std::uint16_t>(dib->biWidth - 1),
                     static_cast<std::uint16_t>(rowCountOf(*dib) - 1)};
    XITLOCR_LAYOUT_STRUCTURE* layout = nullptr;
    const int rc = j.execRecogOneArea(dib, &layout, &all, 1, param);
    *out = Reading{};
    if (layout != nullptr) {
        for (int r = 0; r < layout->regionCount && layout->regions != nullptr; ++r) {
            const tagDomainColor* region = layout->regions[r];
            for (int c = 0; region != nullptr && c < region->charCount && region->chars != nullptr;
                 ++c) {
                const tagCharColor* ch = region->chars[c];
                const std::uint16_t code = ch != nullptr ? ch->candidates[0].code : 0;
                // line and region ends, spaces (half and full width) and end marks say nothing
                if (code == 0 || code == 10 || code == 11 || code == 12 || code == 0x20 ||
                    code == 0x8140 || code >= 0xFFFD) {
                    continue;
                }
                ++out->characters;
                out->confidence +=
                    100.0 - std::min(100.0, static_cast<double>(ch->candidates[0].score) / 12.0);
            }
        }
        (void)j.freeRecogResult(layout);
    }
    return rc == 0 || out->characters > 0;
}

}  // namespace

int execReadingTurn(_P2IIMG* page, int* degrees)
{
    if (degrees != nullptr) {
        *degrees = -1;
    }
    HubState& h = hub();
    if (page == nullptr || page->data == nullptr || degrees == nullptr ||
        checkDLLModule(0) != kOcrOk ||
        (h.g_iEngineID != kEngineKanji && h.g_iEngineID != kEngineOutside) ||
        h.japanese.execRecogOneArea == nullptr || h.japanese.freeRecogResult == nullptr) {
        return kOcrParameter;
    }
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(page, &copy, IdcdFlavour::Control);
    if (copy.data == nullptr) {
        return kOcrProcessFailed;
    }
    DibPtr bits;
    const int converted = ConvertIDCDtoDIB(&copy, 0, bits, 1);
    std::free(copy.data);
    COcrEngine engine(h.g_iEngineID);
    if (converted != 0 || engine.DoBinarizeBitMAP(bits) != 0) {
        return kOcrProcessFailed;
    }
    constexpr std::array<int, 4> kTurns = {0, 180, 90, 270};
    std::array<Reading, 4> readings{};
    for (std::size_t i = 0; i < kTurns.size(); ++i) {
        DibPtr turned = kTurns[i] == 0 ? nullptr : turnedDib(*bits, kTurns[i]);
        if (kTurns[i] != 0 && !turned) {
            return kOcrProcessFailed;
        }
        if (!readAcross(kTurns[i] == 0 ? bits.get() : turned.get(), &readings[i])) {
            return kOcrProcessFailed;
        }
    }
    std::size_t best = 0;
    int most = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        most = std::max(most, readings[i].characters);
        if (readings[i].mean() > readings[best].mean()) {
            best = i;
        }
    }
    double next = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i != best) {
            next = std::max(next, readings[i].mean());
        }
    }
    const Reading& b = readings[best];
    if (b.characters >= kFewestCharacters && b.characters * kAsManyShare >= most &&
        b.mean() >= kSureEnough && b.mean() >= next + kClearlySurer) {
        *degrees = kTurns[best];
    }
    return kOcrOk;
}

}  // namespace lv::ocr
