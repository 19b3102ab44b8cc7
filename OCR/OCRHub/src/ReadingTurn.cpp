// How a page reads in its four turns, with the Japanese-side engine's own reading of its text.
//
// Contents
//   execReadingTurns()  entry point; the characters and confidence of each turn's reading
//   turnedDib()         a 1-bit bitmap turned clockwise by quarter turns
//   readAcross()        one reading of a whole bitmap as lines across, and how sure it is
//
// Method
//   The page is made black-and-white once, as for an area reading, then read as one block of
//   lines across (no layout: a layout pass reads a page on its side as columns) upright and
//   turned by a half, a quarter and three quarters. Lines read the right way up are read with
//   a high confidence; read upside down or on their side the reader guesses. The orientation
//   entry takes the turn whose characters the reader reads clearly surer than in any other.
//
// Notes
//   (1) Confidence is the engine's own (100 less a twelfth of a candidate's distance).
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

struct Reading
{
    int characters = 0;
    double confidence = 0;  // summed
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

int execReadingTurns(_P2IIMG* page, int* characters, double* confidence)
{
    if (characters != nullptr && confidence != nullptr) {
        std::fill(characters, characters + 4, 0);
        std::fill(confidence, confidence + 4, 0.0);
    }
    HubState& h = hub();
    if (page == nullptr || page->data == nullptr || characters == nullptr ||
        confidence == nullptr || checkDLLModule(0) != kOcrOk ||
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
    // upright and upside down first, as the page was read before
    constexpr std::array<int, 4> kTurns = {0, 180, 90, 270};
    for (const int turn : kTurns) {
        DibPtr turned = turn == 0 ? nullptr : turnedDib(*bits, turn);
        if (turn != 0 && !turned) {
            return kOcrProcessFailed;
        }
        Reading reading;
        if (!readAcross(turn == 0 ? bits.get() : turned.get(), &reading)) {
            return kOcrProcessFailed;
        }
        characters[turn / 90] = reading.characters;
        confidence[turn / 90] = reading.confidence;
    }
    return kOcrOk;
}

}  // namespace lv::ocr
