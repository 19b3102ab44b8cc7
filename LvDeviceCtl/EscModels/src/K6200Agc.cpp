// The K6200's measurements: the gain and offset search of its one face, the averaged black
// and white lines with dust correction, and the shading table built from them and the
// factory tables whenever the effective calibration is sent.
//
// Contents
//   DoAGC()            search, send, then the black and white lines
//   DoAGCID()          offset with the lamp off, gain with it on, from the values in force
//   searchFace()       the interval search one parameter send and one line read per step
//   GetShdBWAveData()  16 black and 80 white lines, averaged; white dust-corrected
//   DoShdAndSendShd()  white scaled by the factory white ratio, table made and sent
//
// Method
//   The search keeps an open interval (lo, hi) like the K230's, but starts from the values
//   in force and, while it stays within 2 of them, walks one step at a time: after a short
//   idle period the right value is rarely far from the last one.
//
// Notes
//   (1) Lines hold one little-endian 16-bit word per position; three colour segments W
//       positions apart, N image pixels each.
#include "EscTrace.h"
#include "K230Calibration.h"
#include "K6200Console.h"

#include "lvcore/SysLogEvents.h"
#include "lvesc/DustCorrection.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6200.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace lv::esc;
using namespace lv::esc::detail;

namespace {

// Samples are counted over all three colour segments together, so ten anywhere in the line settle
// a verdict while up to nine stray pixels cannot.
constexpr int kSamplesToDecide = 10;
constexpr std::uint16_t kStepRecord = 0x401;
constexpr std::uint8_t kOffsetEventId = 186;
constexpr std::uint8_t kGainEventId = 187;
constexpr std::uint8_t kLinesEventId = 171;
constexpr std::uint8_t kTableEventId = 169;
// Goes only into the no-memory event of DoShdAndSendShd; the allocations there take their sizes
// from the types and the geometry, so changing this value changes the log and nothing else.
constexpr std::uint32_t kShdPrmSize = 96412;
constexpr std::uint32_t kBlackLines = 16;
constexpr std::uint32_t kWhiteLines = 80;
constexpr std::int32_t kAgcFailedValue = 130;

// Layout of one line, counted in 16-bit words. The last segment ends with its image pixels and has
// no filler after it, so 300 dpi gives 2 * (2 * 3160 + 2592) = 17824 bytes and 600 dpi gives 2 *
// (2 * 5360 + 5184) = 31808.
struct Geometry
{
    std::uint32_t pitch;   // W
    std::uint32_t pixels;  // N
    std::uint32_t lineBytes() const { return 2 * (2 * pitch + pixels); }
};

Geometry geometryOf(std::uint16_t xRes)
{
    return xRes <= 300 ? Geometry{3160, 2592} : Geometry{5360, 5184};
}

// Limits of one search. The pixel range includes both ends and is applied to each colour segment,
// the two levels bound the target band, and minimum and maximum are the lowest and highest values
// that may be tried.
struct SearchTable
{
    std::uint32_t first[2];  // examined pixels per segment: 300 dpi, 600 dpi
    std::uint32_t last[2];
    std::uint16_t upper;
    std::uint16_t lower;
    int minimum;
    int maximum;
    int noReference;  // the start value when no reference applies
};

constexpr SearchTable kGain = {{0, 0}, {2591, 5183}, 0xA000, 0x9000, 0, 63, 31};
// The offset looks at only 500 pixels of each segment, 1046 to 1545 or 2342 to 2841, while the
// gain looks at the full image width.
constexpr SearchTable kOffset = {{1046, 2342}, {1545, 2841}, 8192, 4096, -128, 127, 0};

// The position counts words, not bytes, so callers pass segment * pitch + pixel without doubling
// it. Building the value from single bytes keeps it independent of the host's byte order and
// alignment.
std::uint16_t word(const std::uint8_t* line, std::size_t position)
{
    return static_cast<std::uint16_t>(line[2 * position] | (line[2 * position + 1] << 8));
}

void stepRecord(const _AGCDATA& a, char mark)
{
    std::uint8_t r[24] = {};
    r[0] = 2;
    r[2] = static_cast<std::uint8_t>(a.uiOff_Front);
    r[3] = static_cast<std::uint8_t>(a.uiOff_Back);
    r[4] = static_cast<std::uint8_t>(a.uiGain_Front);
    r[5] = static_cast<std::uint8_t>(a.uiGain_Back);
    r[6] = static_cast<std::uint8_t>(mark);
    r[7] = 'x';  // the back face is never searched
    traceRecord(kStepRecord, kTraceMaskStep, r, sizeof r);
}

void textRecord(const char* text)
{
    if (!traceOn(kTraceMaskStep)) {
        return;
    }
    std::uint8_t r[8] = {3};
    WriteTraceLog(kStepRecord, sizeof r, r, text);
}

// Only the low byte of the error code is stored, and the size that could not be allocated follows
// from byte 8 with its lowest byte first: 96412 becomes 9C 78 01 00.
void noMemory(std::uint8_t eventId, std::uint32_t size, const char* function)
{
    std::uint8_t data[20] = {};
    data[0] = static_cast<std::uint8_t>(kNoMemory);
    data[6] = eventId;
    data[7] = 16;
    for (int i = 0; i < 4; ++i) {
        data[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    (void)WriteSysLog("K230M", kLvEvtNoMemory, kLogSeverityErr, 0, eventId, sizeof data, data,
                      {kLogNameDevice});
    k6200TraceError(function, 2, kNoMemory, "Memory not enought");
}

// The next value of a search: single steps near the reference r, else the K230's rule.
void nextValue(FaceSearch& f, bool gain, int r)
{
    // The interval is open, so with hi - lo of 1 no untried value is left and the search ends.
    // Past this point the gap is at least 2, which is what lets the midpoint fall strictly inside.
    if (f.hi - f.lo <= 1 || f.hi < f.lo) {
        f.active = false;
    }
    if (!f.active) {
        return;
    }
    const int mid = (f.hi + f.lo) / 2;
    // Distance of the value just tried from the value in force. When searchFace has no usable
    // reference it passes a number so far away that this is never 2 or less, which turns the
    // single steps off.
    const int near = std::abs(f.value - r);
    if (!f.seenInBand) {
        f.divisor = 2;
        if (gain) {
            // A step of one is taken only if it stays strictly inside the interval, otherwise the
            // midpoint is used. With r = 31 and bright lines the gain goes 31, 30, 29, 28; 28 is 3
            // away from r, so the next value is a midpoint.
            if (f.value <= f.lo + 1 || near > 2) {
                f.value = mid;
            } else if (f.verdict == Verdict::Bright) {
                f.value -= 1;
            } else if (f.value < f.hi - 1) {
                f.value += 1;
            } else {
                f.value = mid;
            }
        } else if (near <= 2) {
            // The directions are the reverse of the gain's: too dark a line raises the offset,
            // otherwise it goes down. Both steps again need room inside the interval.
            if (f.verdict == Verdict::Dark && f.value < f.hi - 1) {
                f.value += 1;
            } else if (f.value > f.lo + 1) {
                f.value -= 1;
            } else {
                f.value = mid;
            }
        } else {
            f.value = mid;
        }
        return;
    }
    // Once a value in the band was seen, the search closes in on the edge that searchFace will
    // return, lo for the gain and hi for the offset. If that edge is near the reference as well,
    // its direct neighbour is tried at once.
    const int edge = gain ? f.lo : f.hi;
    if (near <= 2 && std::abs(edge - r) <= 2) {
        f.value = gain ? f.lo + 1 : f.hi - 1;
        return;
    }
    // A hit in the band makes the following steps finer, a third of the interval instead of half.
    if (f.verdict == Verdict::InBand) {
        f.divisor = 3;
    }
    const int step = (f.hi - f.lo) / f.divisor;
    // The step is measured from the edge to be returned. For the gain, lo = 20, hi = 32 and
    // divisor 3 give a step of 4 and the value 24; with hi = 25 the step would be 1, so the
    // midpoint 22 is taken.
    f.value = step < 2 ? mid : gain ? f.lo + step : f.hi - step;
}

// Header sent in front of the black table: the same base six times, low byte first, then the bit
// number and the shift. One base serves all six places because makeShadingTable computes a single
// one.
std::array<std::uint8_t, 14> blackBlock(std::uint16_t base, std::uint8_t bitNum, std::uint8_t shift)
{
    std::array<std::uint8_t, 14> b{};
    for (int i = 0; i < 6; ++i) {
        b[2 * i] = static_cast<std::uint8_t>(base);
        b[2 * i + 1] = static_cast<std::uint8_t>(base >> 8);
    }
    b[12] = bitNum;
    b[13] = shift;
    return b;
}

// Header for the white table: the base three times and the shift; the eighth byte stays 0.
std::array<std::uint8_t, 8> whiteBlock(std::uint16_t base, std::uint8_t shift)
{
    std::array<std::uint8_t, 8> w{};
    for (int i = 0; i < 3; ++i) {
        w[2 * i] = static_cast<std::uint8_t>(base);
        w[2 * i + 1] = static_cast<std::uint8_t>(base >> 8);
    }
    w[6] = shift;
    return w;
}

}  // namespace

// Runs the whole measurement for the resolution class of the window. A class the factory data does
// not enable is no error: DoAGCID leaves bEnable false, and the function returns 0 without
// touching shd.
std::uint32_t LvDevCtlK6200::DoAGC(const K6200_WINDOW_INFO* window, SHDPRM_NEW* shd)
{
    K6200_SCOPE();
    if (window == nullptr || shd == nullptr) {
        k6200TraceError("DoAGC", 2, kBadArgument, "parameter is null");
        return kBadArgument;
    }
    const int c = window->uiXRes <= 300 ? 2 : 3;
    _AGCPRM prm;
    if (const std::uint32_t r = DoAGCID(c, &prm); r != 0) {
        return r;
    }
    if (!prm.bEnable) {
        return 0;
    }
    m_pEffectiveClb->dwOccurClbErr[c] = 0;
    const auto wire = agcWire(prm.stAGC);
    if (const std::uint32_t r = SendAGCParameter(wire.data(), wire.size()); r != 0) {
        return r;
    }
    // Kept only after the scanner accepted the values, because DoAGCID takes this entry as the
    // start of its next search.
    m_stAGCPrm[c] = prm;
    if (!m_pFactoryClb->bAGCEnable[c]) {
        return 0;
    }
    return GetShdBWAveData(window->uiXRes, shd);
}

// Finds the offset first and then the gain with that offset applied. prm is valid only if bEnable
// is true on return, since a class without factory AGC also returns 0. m_stCurAGC supplies both
// the start and the reference, so it must not change until both searches are done.
std::uint32_t LvDevCtlK6200::DoAGCID(int resClass, _AGCPRM* prm)
{
    K6200_SCOPE();
    if (prm == nullptr) {
        k6200TraceError("DoAGCID", 2, kBadArgument, "parameter is null");
        return kBadArgument;
    }
    prm->bEnable = false;
    if (resClass < 2 || resClass > 3 || !m_pFactoryClb->bAGCEnable[resClass]) {
        return 0;
    }
    std::uint32_t r = LampControl(false);
    if (r != 0) {
        return r;
    }
    // the search starts from the values in force
    if (m_stAGCPrm[resClass].bEnable) {
        // Last successful parameters come first, then the factory values if m_nClbSwitch1 is 1; in
        // the remaining case m_stCurAGC stays as it was.
        m_stCurAGC = m_stAGCPrm[resClass].stAGC;
    } else if (m_nClbSwitch1 == 1) {
        const _AGCDATA& f = m_pFactoryClb->stAGCFactory[resClass];
        m_stCurAGC = _AGCDATA{};
        m_stCurAGC.uiOff_Front = f.uiOff_Front;
        m_stCurAGC.uiOff_Back = f.uiOff_Back;
        m_stCurAGC.uiGain_Front = f.uiGain_Front;
        m_stCurAGC.uiGain_Back = f.uiGain_Back;
    }
    _AGCDATA working;
    working.uiOff_Front = m_stCurAGC.uiOff_Front;
    working.uiOff_Back = m_stCurAGC.uiOff_Back;
    // The offset is searched at a fixed gain of 39, so its result does not depend on the gain in
    // force. The real starting gain is put back before the gain search.
    working.uiGain_Front = working.uiGain_Back = 39;
    bool failed[2] = {false, false};
    if ((r = AdjustOffset(resClass, &working, failed)) != 0) {
        return r;
    }
    working.uiGain_Front = m_stCurAGC.uiGain_Front;
    working.uiGain_Back = m_stCurAGC.uiGain_Back;
    if ((r = LampControl(true)) != 0) {
        return r;
    }
    // a failed offset search leaves offset 0; the gain decides the outcome
    if ((r = AdjustGain(resClass, &working, failed, 0)) != 0) {
        return r;
    }
    // A failed search leaves m_stCurAGC at its starting values and prm disabled, so the unusable
    // result does not become the start of the next attempt.
    if (failed[0]) {
        m_pEffectiveClb->dwOccurClbErr[resClass] = kAgcFailedValue;
        k6200TraceError("DoAGCID", 3, kAgcFailed, "AGC calulation failed(front face)");
        return kAgcFailed;
    }
    m_pEffectiveClb->dwOccurClbErr[resClass] = 0;
    prm->stAGC = working;
    prm->bEnable = true;
    m_stCurAGC = working;
    return 0;
}

std::uint32_t LvDevCtlK6200::AdjustOffset(int resClass, _AGCDATA* agc, bool* failed)
{
    K6200_SCOPE();
    return searchFace(resClass, agc, failed, false);
}

std::uint32_t LvDevCtlK6200::AdjustGain(int resClass, _AGCDATA* agc, bool* failed,
                                        std::uint16_t /*margin: always 0 for this scanner*/)
{
    K6200_SCOPE();
    return searchFace(resClass, agc, failed, true);
}

// Each round sends a trial value, reads a line, reduces it to a verdict, updates the interval and
// picks the next value. A return of 0 means only that the search ran to its end; whether it found
// a value is in failed[0]. On any error code agc keeps its input values.
std::uint32_t LvDevCtlK6200::searchFace(int resClass, _AGCDATA* agc, bool* failed, bool gain)
{
    failed[0] = true;
    failed[1] = false;  // the back face is never searched
    if (resClass < 2 || resClass > 3) {
        return kBadArgument;
    }
    const SearchTable& t = gain ? kGain : kOffset;
    const int big = resClass == 3 ? 1 : 0;
    const std::uint16_t dpi = resClass == 3 ? 600 : 300;
    const Geometry g = geometryOf(dpi);
    FaceSearch f;
    // Both bounds lie one outside the permitted range so that the extreme values can be tried too:
    // the gain starts with (-1, 64), the offset with (-129, 128).
    f.lo = t.minimum - 1;
    f.hi = t.maximum + 1;
    // A stored negative offset, read as unsigned, never serves as start or reference.
    const int current = gain ? agc->uiGain_Front : static_cast<std::uint16_t>(agc->uiOff_Front);
    const int reference =
        gain ? m_stCurAGC.uiGain_Front : static_cast<std::uint16_t>(m_stCurAGC.uiOff_Front);
    const auto inside = [&f](int v) { return v > f.lo && v < f.hi; };
    // An offset of 0 in force counts as no usable start for the gain as well, which then begins at
    // 31 rather than at the stored gain.
    f.value = m_stCurAGC.uiOff_Front != 0 && inside(current) ? current : t.noReference;
    // The substitutes lie far outside either range, so nextValue never finds a value within 2 of
    // them and works by interval division alone.
    const int r = inside(reference) ? reference : gain ? -1000 : 0xFFFF;

    K6200_WINDOW_INFO window;
    window.uiXRes = dpi;
    std::uint32_t code = SetWindow(&window, kWndDescAGC, 0);
    if (code != 0) {
        return code;
    }
    const std::size_t size = g.lineBytes() + 8;
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[size]);
    if (!line) {
        noMemory(gain ? kGainEventId : kOffsetEventId, static_cast<std::uint32_t>(size),
                 gain ? "AdjustGain" : "AdjustOffset");
        return kNoMemory;
    }
    // Copies the other parameter along, so the gain search runs with the offset just found and the
    // offset search with the fixed gain.
    _AGCDATA trial = *agc;
    while (f.active) {
        if (gain) {
            trial.uiGain_Front = trial.uiGain_Back = static_cast<std::uint16_t>(f.value);
        } else {
            trial.uiOff_Front = trial.uiOff_Back = static_cast<std::int16_t>(f.value);
        }
        // The trial value has to reach the scanner before the line is read, or the verdict would
        // be about the previous value.
        const auto wire = agcWire(trial);
        if ((code = SendAGCParameter(wire.data(), wire.size())) != 0 ||
            (code = GetImg(line.get(), size)) != 0) {
            return code;
        }
        int beyond = 0;  // gain: above upper; offset: below lower
        int inBand = 0;  // gain: at or above lower; offset: at or below upper
        // Counting stops at ten samples beyond the far limit, because that verdict takes
        // precedence and the second count no longer matters.
        for (std::uint32_t seg = 0; seg < 3 && beyond < kSamplesToDecide; ++seg) {
            for (std::uint32_t x = t.first[big]; x <= t.last[big] && beyond < kSamplesToDecide;
                 ++x) {
                const std::uint16_t v = word(line.get(), seg * g.pitch + x);
                if (gain ? v > t.upper : v < t.lower) {
                    ++beyond;
                }
                // Samples beyond the far limit are counted here too. For the gain, 12 samples at
                // 38000 and 3 at 42000 give beyond = 3 and inBand = 15, so the line is in band;
                // ten at 42000 would make it too bright.
                if (gain ? v >= t.lower : v <= t.upper) {
                    ++inBand;
                }
            }
        }
        const Verdict far = gain ? Verdict::Bright : Verdict::Dark;
        const Verdict near = gain ? Verdict::Dark : Verdict::Bright;
        f.verdict = beyond >= kSamplesToDecide   ? far
                    : inBand >= kSamplesToDecide ? Verdict::InBand
                                                 : near;
        stepRecord(trial, f.verdict == Verdict::InBand ? 'o' : 'x');
        // The verdict must be worked into the search state first, since nextValue chooses from the
        // updated interval and clears active when nothing is left to try.
        gain ? updateGainSearch(f, t.minimum, t.maximum)
             : updateOffsetSearch(f, t.minimum, t.maximum);
        nextValue(f, gain, r);
    }
    // Success needs at least one line in the band and no limit hit.
    failed[0] = !f.seenInBand || f.limitHit;
    if (gain) {
        agc->uiGain_Front = agc->uiGain_Back = static_cast<std::uint16_t>(f.lo);
    } else {
        // A failed offset search writes 0, whereas the gain writes its lower bound even on
        // failure; DoAGCID discards that gain because it checks failed[0].
        agc->uiOff_Front = agc->uiOff_Back = static_cast<std::int16_t>(failed[0] ? 0 : f.hi);
    }
    stepRecord(*agc, failed[0] ? 'o' : 'x');
    return 0;
}

// Reads the given number of lines in one go and averages each pixel. block needs room for lines *
// lineBytes + 8 bytes, and out for a full line of words. Positions between the segments are not
// written, so the caller must have cleared them.
std::uint32_t LvDevCtlK6200::readAveragedLine(std::uint16_t xRes, std::uint32_t lines,
                                              std::uint8_t* block, std::uint16_t* out)
{
    const Geometry g = geometryOf(xRes);
    K6200_WINDOW_INFO window;
    window.uiXRes = xRes;
    window.ulLength = lines;
    window.uiDMALines = static_cast<std::uint16_t>(lines);
    if (const std::uint32_t r = SetWindow(&window, kWndDescShading, 0); r != 0) {
        k6200TraceError("GetShdBWAveData", 2, r, "SetWindow failed");
        return r;
    }
    const std::size_t lineBytes = g.lineBytes();
    if (const std::uint32_t r = GetImg(block, lines * lineBytes + 8); r != 0) {
        return r;
    }
    for (std::uint32_t seg = 0; seg < 3; ++seg) {
        for (std::uint32_t x = 0; x < g.pixels; ++x) {
            const std::size_t p = seg * g.pitch + x;
            std::uint32_t sum = 0;
            for (std::uint32_t k = 0; k < lines; ++k) {
                // Even 80 lines of 65535 add up to only 5242800, well within 32 bits. The division
                // drops the fraction.
                sum += word(block + k * lineBytes, p);
            }
            out[p] = static_cast<std::uint16_t>(sum / lines);
        }
    }
    return 0;
}

// Black is taken with the lamp off and white with it on. The results pass through local buffers
// and reach shd only when every step has succeeded.
std::uint32_t LvDevCtlK6200::GetShdBWAveData(std::uint16_t xRes, SHDPRM_NEW* shd)
{
    K6200_SCOPE();
    if (shd == nullptr) {
        return kBadArgument;
    }
    // A size of 0 marks the set as empty if a later step fails; DoShdAndSendShd tests the same
    // field before using a stored set.
    shd->ulShdSize = 0;
    const Geometry g = geometryOf(xRes);
    const std::size_t lineBytes = g.lineBytes();
    // Sized for the 80 white lines, so the 16 black lines fit into the same block and are
    // overwritten once they have been averaged.
    const std::size_t readBytes = kWhiteLines * lineBytes + 8;
    const std::size_t blockSize = readBytes + 2 * lineBytes;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[blockSize]());
    // Three lines of words in one cleared allocation, which keeps the gaps between the segments of
    // the averaged lines at 0.
    std::unique_ptr<std::uint16_t[]> lines(new (std::nothrow) std::uint16_t[3 * lineBytes / 2]());
    if (!block || !lines) {
        noMemory(kLinesEventId, static_cast<std::uint32_t>(blockSize), "GetShdBWAveData");
        return kNoMemory;
    }
    std::uint16_t* black = lines.get();
    std::uint16_t* white = black + lineBytes / 2;
    std::uint16_t* corrected = white + lineBytes / 2;
    std::uint32_t r = LampControl(false);
    if (r != 0) {
        k6200TraceError("GetShdBWAveData", 2, r, "turn off lamp failed");
        return r;
    }
    if ((r = readAveragedLine(xRes, kBlackLines, block.get(), black)) != 0) {
        if (r != 0) {
            k6200TraceError("GetShdBWAveData", 2, r, "get black image data failed");
        }
        return r;
    }
    textRecord("GetAveLine for B");
    if ((r = LampControl(true)) != 0) {
        k6200TraceError("GetShdBWAveData", 2, r, "turn on lamp failed");
        return r;
    }
    if ((r = readAveragedLine(xRes, kWhiteLines, block.get(), white)) != 0) {
        k6200TraceError("GetShdBWAveData", 2, r, "");
        return r;
    }
    textRecord("GetAveLine for W");
    r = correctDust(xRes, white, black, corrected);
    if (r != 0) {
        k6200TraceError("GetShdBWAveData", 2, r, "dust process failed.");
        writeCalibrationEvent(r, kLinesEventId, 32);
        return r;
    }
    textRecord("CrrctDustShdData");
    *shd = SHDPRM_NEW{};
    // Size in bytes of a whole line including the gaps, set after the structure was cleared. Both
    // tables therefore keep the segment * pitch + pixel layout that the later steps index.
    shd->ulShdSize = static_cast<std::uint32_t>(lineBytes);
    std::memcpy(shd->uiBaShdTbl, black, lineBytes);
    std::memcpy(shd->uiWsaShdTbl, corrected, lineBytes);
    return 0;
}

// Writes the dust-corrected white line to out and keeps the map of marked pixels up to date. Any
// error from here makes GetShdBWAveData fail before it fills shd.
std::uint32_t LvDevCtlK6200::correctDust(std::uint16_t xRes, const std::uint16_t* white,
                                         const std::uint16_t* black, std::uint16_t* out)
{
    const Geometry g = geometryOf(xRes);
    // A map that cannot be loaded is no error: the correction goes on with zero slices and an
    // empty map.
    if (m_wPrnuLoaded == 0 && Load_PRNU() != 0) {
        m_wPrnuSlice[0] = m_wPrnuSlice[1] = 0;
        std::memset(m_byPrnuMap, 0, sizeof m_byPrnuMap);
    }
    // Mode 1 replaces the loaded slice value with the one set in the mode structure.
    if (m_stPrnuMode.byMode_F == 1) {
        m_wPrnuSlice[0] = m_stPrnuMode.wValue_F;
    }
    std::uint32_t r =
        CrrctDustShdData(true, 0, g.pixels - 1, white, black, out, g.pitch, g.lineBytes(),
                         xRes <= 300 ? 300 : 600, m_wPrnuSlice[0], m_byPrnuMap[0], 0, nullptr);
    if (r != 0) {
        return r;
    }
    // The counts are taken before the entry is changed. Entries 0, 1, 2, 3 give marked = 3, stored
    // = 1 and found = 2; with the front mode on the map then becomes 0, 1, 1, 1, with it off 0, 1,
    // 0, 0.
    std::uint16_t marked = 0, stored = 0, found = 0;
    for (std::uint8_t& e : m_byPrnuMap[0]) {
        marked += e != 0;
        stored += e == 1;
        found += e >= 2;
        if (e >= 2) {
            e = m_stPrnuMode.byMode_F != 0 ? 1 : 0;
        }
    }
    // u16 16, then per face the mode and three counts; the back face carries its mode only
    const std::uint16_t info[12] = {16,    m_stPrnuMode.byMode_F, marked, stored,
                                    found, m_stPrnuMode.byMode_B};
    traceMark("CrrctDustShdData PRNU Info", info, 24);
    if (m_stPrnuMode.byMode_F != 0 || m_stPrnuMode.byMode_B != 0) {
        if ((r = Save_PRNU()) != 0) {
            return r;
        }
    }
    return 0;
}

// Sends the shading table once per resolution class. New calibration data reaches the scanner only
// if bSend for its class is cleared, because a set flag ends the call here.
std::uint32_t LvDevCtlK6200::DoShdAndSendShd(K6200_WINDOW_INFO window)
{
    K6200_SCOPE();
    const int c = window.uiXRes <= 300 ? 2 : 3;
    const FACTORY_CLB_NEW& f = *m_pFactoryClb;
    EFFECTIVE_CLB& e = *m_pEffectiveClb;
    if (e.bSend[c]) {
        return 0;
    }
    // Factory data is checked before the effective data and has its own error code, so a caller
    // can tell a missing factory table from a calibration still to be done.
    if (f.stShdFactory[c].ulShdSize == 0 || !f.bAGCEnable[c]) {
        k6200TraceError("DoShdAndSendShd", 2, kHardwareFault, "factory data is not exist");
        return kHardwareFault;
    }
    if (!e.bEnable[c] || e.stShdPrm[c].ulShdSize == 0) {
        k6200TraceError("DoShdAndSendShd", 2, k6200::kNoEffectiveCalibration,
                        "shading data is not exist");
        return k6200::kNoEffectiveCalibration;
    }
    std::unique_ptr<_SHDPRM> prm(new (std::nothrow) _SHDPRM());
    const Geometry g = geometryOf(window.uiXRes);
    const std::size_t words = g.lineBytes() / 2;
    // Work is done on copies because both following steps overwrite white. Scaling the stored line
    // itself would apply the factory ratio again on the next send.
    std::unique_ptr<std::uint16_t[]> copies(new (std::nothrow) std::uint16_t[2 * words]);
    if (!prm || !copies) {
        noMemory(kTableEventId, kShdPrmSize, "DoShdAndSendShd");
        return kNoMemory;
    }
    std::uint16_t* white = copies.get();
    std::uint16_t* black = white + words;
    std::memcpy(white, e.stShdPrm[c].uiWsaShdTbl, words * 2);
    std::memcpy(black, e.stShdPrm[c].uiBaShdTbl, words * 2);
    AdjustFactoryShd(g.pitch, g.pixels, f.stShdFactory[c], white, black);
    makeShadingTable(g.pitch, g.pixels, white, black, prm.get());
    prm->ulSize = static_cast<std::uint32_t>(g.lineBytes());
    const std::uint32_t r = sendShadingTable(window, *prm);
    if (r != 0) {
        k6200TraceError("DoShdAndSendShd", 2, r, "SendShdData failed");
        return r;
    }
    // Set only after the window and both tables went out, so a failed transfer is repeated by the
    // next call.
    e.bSend[c] = true;
    return 0;
}

// Stretches the white span over black by (Wpf - Bf) / (Wsf - Bf), pixel by pixel. With Bf = 1000,
// Wsf = 31000 and Wpf = 46000 the ratio is 1.5, so white 20500 over black 500 becomes 500 + 30000
// = 30500.
void LvDevCtlK6200::AdjustFactoryShd(std::uint32_t pitch, std::uint32_t pixels,
                                     const FACTORY_SHD& factory, std::uint16_t* white,
                                     const std::uint16_t* black) const
{
    for (std::uint32_t seg = 0; seg < 3; ++seg) {
        for (std::uint32_t x = 0; x < pixels; ++x) {
            const std::size_t p = seg * pitch + x;
            const double bf = factory.uiBfShdTbl[p];
            const double wsf = factory.uiWsfShdTbl[p];
            // Equal factory white and black would divide by zero; a ratio of 1 leaves the measured
            // white as it is.
            const double k = wsf == bf ? 1.0 : (factory.uiWpfShdTbl[p] - bf) / (wsf - bf);
            const double span = std::trunc(k * (static_cast<double>(white[p]) - black[p]));
            // The ratio can be large or negative, and converting a double outside the 16-bit range
            // is undefined, hence the limit before the cast.
            white[p] = static_cast<std::uint16_t>(std::clamp(black[p] + span, 0.0, 65535.0));
        }
    }
}

// Packs black and white into one 16-bit entry per pixel: black in the low 8 - bitNum bits, white
// in the 8 + bitNum bits above. On return white no longer holds levels but the scaled spans over
// black.
void LvDevCtlK6200::makeShadingTable(std::uint32_t pitch, std::uint32_t pixels,
                                     std::uint16_t* white, const std::uint16_t* black,
                                     _SHDPRM* prm) const
{
    const auto forEach = [pitch, pixels](auto fn) {
        for (std::uint32_t seg = 0; seg < 3; ++seg) {
            for (std::uint32_t x = 0; x < pixels; ++x) {
                fn(seg, seg * pitch + x);
            }
        }
    };
    // black: base, then the bits the black part may use, as the K230 splits its entries
    std::uint16_t base = 65535;
    std::uint16_t top = 0;
    // Only image pixels are visited; the gap positions would otherwise pull the base down.
    forEach([&](std::uint32_t, std::size_t i) {
        base = std::min(base, black[i]);
        top = std::max(top, black[i]);
    });
    const std::uint16_t range = static_cast<std::uint16_t>(top - base);
    std::uint8_t bitNum = 0;
    std::uint8_t blackShift = 0;
    // A narrow black range needs fewer bits and leaves the rest to white: below 32 black takes 5
    // bits and white 11, below 64 it is 6 and 10, below 128 it is 7 and 9.
    if (range < 32) {
        bitNum = 3;
    } else if (range < 64) {
        bitNum = 2;
    } else if (range < 128) {
        bitNum = 1;
    } else {
        // From 128 upwards black has 8 bits and is shifted until it fits. A range of 1000 needs a
        // shift of 2, as 1000 >> 2 = 250. A shift of 8 covers the full 16-bit range, so the limit
        // loses nothing.
        while (blackShift < 8 && range >= (256u << blackShift)) {
            ++blackShift;
        }
    }
    forEach([&](std::uint32_t, std::size_t i) {
        prm->uiShdTbl[i] =
            black[i] > base ? static_cast<std::uint16_t>((black[i] - base) >> blackShift) : 0;
    });
    // white: the span over black, scaled by the colour's white adjustment
    static constexpr int kFactorOfSegment[3] = {2, 0, 1};
    forEach([&](std::uint32_t seg, std::size_t i) {
        const std::uint32_t span = white[i] > black[i] ? white[i] - black[i] : 0;
        // Segments 0, 1 and 2 use adjustment bytes 2, 0 and 1. The byte is a percentage and 0
        // stands for 100: a span of 30000 with 110 becomes 33000.
        const std::uint8_t byte = m_stParaFromEEPROM.u8WhtAdjColor[0][kFactorOfSegment[seg]];
        const std::uint32_t factor = byte != 0 ? byte : 100;
        white[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(span * factor / 100, 65535));
    });
    std::uint16_t wBase = 65535;
    std::uint16_t wTop = 0;
    forEach([&](std::uint32_t, std::size_t i) {
        wBase = std::min(wBase, white[i]);
        wTop = std::max(wTop, white[i]);
    });
    const std::uint32_t wRange = static_cast<std::uint16_t>(wTop - wBase);
    const std::uint32_t unit = 1u << (8 + bitNum);
    std::uint8_t whiteShift = 0;
    // Same fitting as for black, with the bits left to white. For bitNum 3 the unit is 2048, so a
    // range of 20000 needs a shift of 4 and its top value is stored as 1250.
    while (whiteShift < 8 && wRange >= (unit << whiteShift)) {
        ++whiteShift;
    }
    forEach([&](std::uint32_t, std::size_t i) {
        if (white[i] > wBase) {
            // The black part must already be in the entry, since white is only combined with it.
            // The shift by 8 - bitNum puts white just above black; in the example 1250 << 5 =
            // 40000 still fits into 16 bits.
            prm->uiShdTbl[i] = static_cast<std::uint16_t>(
                prm->uiShdTbl[i] | (((white[i] - wBase) >> whiteShift) << (8 - bitNum)));
        }
    });
    prm->stBShd.uiF_BBase = prm->stBShd.uiF_BBaseReserve = prm->stBShd.uiB_BBase =
        prm->stBShd.uiB_BBaseReserve = prm->stBShd.uiD_BBase = prm->stBShd.uiD_BBaseReserve = base;
    prm->stBShd.ucBTblBitNum = bitNum;
    prm->stBShd.ucBTblBitShift = blackShift;
    prm->stWShd.uiF_WBase = prm->stWShd.uiB_WBase = prm->stWShd.uiD_WBase = wBase;
    prm->stWShd.ucWTblBitShift = whiteShift;
}

// Announces the table size with a one-line window, then sends the black and the white part. Both
// calls pass the same table, as each entry holds both colours' bits; only the headers differ. The
// first error ends the sequence, and DoShdAndSendShd then leaves bSend unset.
std::uint32_t LvDevCtlK6200::sendShadingTable(const K6200_WINDOW_INFO& window, const _SHDPRM& prm)
{
    K6200_WINDOW_INFO table = window;
    table.ulLength = 1;
    table.uiDMALines = 1;
    std::uint32_t r = SetWindow(&table, kWndDescSendShadingParams, prm.ulSize);
    if (r != 0) {
        return r;
    }
    const auto b =
        blackBlock(prm.stBShd.uiF_BBase, prm.stBShd.ucBTblBitNum, prm.stBShd.ucBTblBitShift);
    if ((r = SendShdB(b.data(), b.size(), prm.uiShdTbl, prm.ulSize)) != 0) {
        return r;
    }
    const auto w = whiteBlock(prm.stWShd.uiF_WBase, prm.stWShd.ucWTblBitShift);
    return SendShdW(w.data(), w.size(), prm.uiShdTbl, prm.ulSize);
}
