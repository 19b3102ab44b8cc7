// Gain and offset adjustment (AGC) of the K230's analogue front end, per resolution class.
//
// Contents
//   DoAGC()         redo rule: class change, page counter, timer; then one run and the send
//   DoAGCID()       one run: offset with the lamp off, gain with it on, up to three margins
//   AdjustOffset()  offset search of both faces (black level into 4096..8192)
//   AdjustGain()    gain search of both faces (white level into its face's band)
//   searchFaces()   the search both share: one parameter send and one line read per step
//
// Method
//   Each face keeps an open interval (lo, hi) around its value. Until a face has been in
//   band the value halves the interval; from then on it moves by a third of the interval
//   (towards the bright end for the gain, the dark end for the offset), halving again when
//   that step is below 2. A face ends when its interval closes or it hits the range's end.
//
// Notes
//   (1) Samples are little-endian 16-bit words, three per pixel position (front, back and
//       an unused word); a line is three colour segments W positions apart.
//   (2) The class comes from the raw window's resolution (150, 225, 300, 600): 225 dpi is
//       a class of its own, since its line geometry differs from 300 dpi's on a scanner
//       with its own power supply.
#include "EscTrace.h"
#include "K230Calibration.h"
#include "K230Console.h"

#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Clock.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace lv::esc;

namespace lv::esc::detail {

// Finds the gain and offset that bring the white and black samples of both faces into their bands,
// sends them to the scanner and decides when to do so again. DoAGC clears or keeps the enable flag
// of the class record, and DoAGCID works only while that flag is clear. It searches the offset
// first, because each gain trial is sent with the offsets found there. In searchFaces a line gets
// a verdict per face, the update functions move one end of the interval, and nextValue picks the
// next trial. Class, page count and next run time persist in the calibration state.
CalibGeometry calibGeometry(std::uint16_t xRes, bool usbPower)
{
    CalibGeometry g;
    if (xRes > 300) {
        g.pitch = 5440;
    } else if (!usbPower) {
        g.pitch = xRes <= 150 ? 2960 : 2800;
    } else {
        g.pitch = xRes <= 150 ? 5920 : xRes <= 225 ? 5760 : 6640;
    }
    g.pixels = xRes > 300 ? 5184 : 2592;
    // The last segment has no gap after it, so the line is two pitches plus one segment: above 300
    // dpi (2 * 5440 + 5184) * 6 = 96384 bytes.
    g.lineBytes = (2 * g.pitch + g.pixels) * 6;
    return g;
}

// The limits are inclusive: 300 dpi is class 2, 301 is class 3. calibGeometry changes to 5184
// pixels at the same point, and searchFaces relies on the two agreeing.
int resolutionClass(std::uint16_t xRes)
{
    return xRes <= 150 ? 0 : xRes <= 225 ? 1 : xRes <= 300 ? 2 : 3;
}

// The block lies in memory as it is sent: every value most significant byte first.
std::array<std::uint8_t, kAgcDataSize> agcWire(const _AGCDATA& a)
{
    std::array<std::uint8_t, kAgcDataSize> b{};
    // Writes the top byte first: for a 2-byte gain of 40 the shifts are 8 and 0, giving 00 28. A
    // negative offset goes out in two's complement, -43 as FF D5.
    const auto put = [&b](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
        }
    };
    put(0, a.ulRsv, 4);
    put(4, static_cast<std::uint16_t>(a.uiOff_Front), 2);
    put(6, static_cast<std::uint16_t>(a.uiOff_Back), 2);
    put(8, a.uiOff_Rsv, 2);
    put(10, a.uiGain_Front, 2);
    put(12, a.uiGain_Back, 2);
    put(14, a.uiGain_Rsv, 2);
    put(16, a.ulSttG_Front, 4);
    put(20, a.ulSttG_Back, 4);
    put(24, a.ulSttG_Rsv, 4);
    return b;
}

CalibMarks::CalibMarks(const char* function) : m_name(std::string("LvDevCtlK230::") + function)
{
    traceMark((m_name + " start").c_str());
}

// Runs on every return path of the function that holds the object, so an early error return still
// gets its end mark.
CalibMarks::~CalibMarks() { traceMark((m_name + " end").c_str()); }

void noMemoryEvent(std::uint8_t eventId, std::uint32_t size)
{
    std::uint8_t data[20] = {};
    data[0] = static_cast<std::uint8_t>(kNoMemory);
    data[6] = eventId;
    data[7] = 16;
    // The size goes in least significant byte first, the reverse of agcWire: 96392 becomes 88 78
    // 01 00.
    for (int i = 0; i < 4; ++i) {
        data[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    (void)WriteSysLog("K230M", kLvEvtNoMemory, kLogSeverityErr, 0, eventId, sizeof data, data,
                      {kLogNameDevice});
}

void failureLog(const char* function, std::uint32_t code, const char* text)
{
    // The flag is tested before the name is put together, so a trace that is switched off builds
    // no string.
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(3, (std::string("LvDevCtlK230::") + function).c_str(), 3,
                 static_cast<std::int32_t>(code), text);
    }
}

// Gain: the search moves up while the image is not too bright.
void updateGainSearch(FaceSearch& f, int minimum, int maximum)
{
    // lo becomes the highest gain found not too bright and hi the lowest found too bright, so lo
    // is the result once the search ends.
    switch (f.verdict) {
        case Verdict::Bright:
            if (f.value > minimum) {
                f.hi = std::min(f.hi, f.value);
            } else {
                // Too bright even at the lowest gain. lo still has its start value of minimum - 1
                // here, so it takes the tried value; otherwise -1 would turn into 65535 in the
                // parameter block.
                f.limitHit = true;
                f.lo = f.value;
                f.active = false;
            }
            break;
        case Verdict::InBand:
            f.seenInBand = true;
            // In band at the top of the range is a success, so the face ends without limitHit.
            if (f.value >= maximum) {
                f.lo = f.value;
                f.active = false;
            } else {
                f.lo = std::max(f.lo, f.value);
            }
            break;
        case Verdict::Dark:
            if (f.value >= maximum) {
                // Still too dark at full gain. limitHit makes the face count as failed even if an
                // earlier trial was in band.
                f.limitHit = true;
                f.lo = f.value;
                f.active = false;
            } else {
                f.lo = std::max(f.lo, f.value);
            }
            break;
    }
}

// Offset: the mirror image; the search moves down while the image is not too dark.
void updateOffsetSearch(FaceSearch& f, int minimum, int maximum)
{
    // hi becomes the lowest offset found not too dark and is the result; lo is the highest one
    // found too dark.
    switch (f.verdict) {
        case Verdict::Dark:
            if (f.value < maximum) {
                f.lo = std::max(f.lo, f.value);
            } else {
                // Too dark at the highest offset: searchFaces reports the face as failed and hands
                // back 0 instead of hi.
                f.limitHit = true;
                f.hi = f.value;
                f.active = false;
            }
            break;
        case Verdict::InBand:
            f.seenInBand = true;
            // No lower offset is left to try, so the face ends here as a success.
            if (f.value <= minimum) {
                f.hi = f.value;
                f.active = false;
            } else {
                f.hi = std::min(f.hi, f.value);
            }
            break;
        case Verdict::Bright:
            if (f.value <= minimum) {
                f.limitHit = true;
                f.hi = f.value;
                f.active = false;
            } else {
                f.hi = std::min(f.hi, f.value);
            }
            break;
    }
}

}  // namespace lv::esc::detail

using namespace lv::esc::detail;

namespace {

// Counted per face over all three segments together, so up to nine stray samples cannot tip a
// verdict.
constexpr int kSamplesToDecide = 10;
constexpr std::uint8_t kGainEventId = 187;
constexpr std::uint8_t kOffsetEventId = 186;
constexpr std::uint8_t kAgcEventId = 183;
constexpr std::uint16_t kStepRecord = 0x401;
// Gain sent with the trials of the offset search, when no gain has been found yet.
constexpr std::uint16_t kInitialGain = 40;
// Each margin lowers both limits of the gain band: with 4096 the front's 0x7A00..0x8800 becomes
// 0x6A00..0x7800.
constexpr std::uint16_t kMargins[] = {0, 4096, 8192};

struct SearchTable
{
    std::uint32_t first[2];  // examined pixels per segment: classes 0-2, class 3
    std::uint32_t last[2];
    std::uint16_t upper[2];  // front, back
    std::uint16_t lower[2];
    int minimum;
    int maximum;
};

constexpr SearchTable kGainSearch = {{0, 0}, {2591, 5183}, {0x8800, 0x7500}, {0x7A00, 0x6800}, 0,
                                     63};
constexpr SearchTable kOffsetSearch = {{1046, 2342}, {1545, 2841}, {8192, 8192},
                                       {4096, 4096}, -128,         127};

std::uint16_t sample(const std::uint8_t* line, std::size_t position, int face)
{
    // Six bytes per position and two per face: the back sample of position 10 starts at byte 62.
    const std::uint8_t* p = line + 6 * position + 2 * face;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void updateGain(FaceSearch& f, const SearchTable& t) { updateGainSearch(f, t.minimum, t.maximum); }

void updateOffset(FaceSearch& f, const SearchTable& t)
{
    updateOffsetSearch(f, t.minimum, t.maximum);
}

void nextValue(FaceSearch& f, bool gain)
{
    // When lo and hi are neighbours, such as 34 and 35, no untried value is left between them.
    if (f.hi - f.lo <= 1) {
        f.active = false;
    }
    if (!f.active) {
        return;
    }
    // Plain halving until the band is found: the gain starts at 31, and a dark line there gives
    // (64 + 31) / 2 = 47.
    if (!f.seenInBand) {
        f.value = (f.hi + f.lo) / 2;
        f.divisor = 2;
        return;
    }
    if (f.verdict == Verdict::InBand) {
        f.divisor = 3;
    }
    // With gain 31 in band, lo = 31 and hi = 64 give a step of 11 and the value 42; if that is too
    // bright, 11 / 3 = 3 gives 34. The offset goes down instead: hi = 0 and lo = -129 give -43.
    const int step = (f.hi - f.lo) / f.divisor;
    // A step of 0 would repeat a value already tried. The midpoint of a gap of at least 2 lies
    // strictly inside, so each trial narrows the interval and the search ends.
    if (step < 2) {
        f.value = (f.hi + f.lo) / 2;
    } else {
        f.value = gain ? f.lo + step : f.hi - step;
    }
}

void stepRecord(const _AGCDATA& a, const char marks[2])
{
    std::uint8_t r[24] = {};
    r[0] = 2;  // kind
    // Only low bytes are kept: gains up to 63 fit, and an offset of -43 shows as D5.
    r[2] = static_cast<std::uint8_t>(a.uiOff_Front);
    r[3] = static_cast<std::uint8_t>(a.uiOff_Back);
    r[4] = static_cast<std::uint8_t>(a.uiGain_Front);
    r[5] = static_cast<std::uint8_t>(a.uiGain_Back);
    r[6] = static_cast<std::uint8_t>(marks[0]);
    r[7] = static_cast<std::uint8_t>(marks[1]);
    traceRecord(kStepRecord, kTraceMaskStep, r, sizeof r);
}

void agcFailureEvent(std::uint32_t value, std::uint8_t step)
{
    std::uint8_t data[8] = {};
    data[0] = static_cast<std::uint8_t>(value);
    data[6] = kAgcEventId;
    data[7] = step;
    (void)WriteSysLog("K230M", kLvEvtCalibrationFailed, kLogSeverityErr, 4, kAgcEventId,
                      sizeof data, data, {kLogNameDevice});
}

}  // namespace

std::uint32_t LvDevCtlK230::searchFaces(int resClass, _AGCDATA* agc, bool* failed, bool gain,
                                        std::uint16_t margin)
{
    const SearchTable& t = gain ? kGainSearch : kOffsetSearch;
    // Set before the first return, so a search that is cut short leaves both faces marked as
    // failed.
    failed[0] = failed[1] = true;
    if (resClass < 0 || resClass > 3) {
        return kGeneralFailure;
    }
    std::uint16_t upper[2];
    std::uint16_t lower[2];
    for (int face = 0; face < 2; ++face) {
        const std::uint16_t hiT = std::max(t.upper[face], t.lower[face]);
        const std::uint16_t loT = std::min(t.upper[face], t.lower[face]);
        // A margin above a limit would wrap the unsigned subtraction below. The search is then
        // skipped with code 0 and both faces stay failed.
        if (gain && (margin > hiT || margin > loT)) {
            return 0;
        }
        upper[face] = static_cast<std::uint16_t>(hiT - (gain ? margin : 0));
        lower[face] = static_cast<std::uint16_t>(loT - (gain ? margin : 0));
    }
    // The geometry follows the raw window, the examined pixels follow resClass, so both must stand
    // for the same resolution. Class 3 examines positions up to 5183, twice what a 300 dpi segment
    // holds. DoAGC derives its class from this same window.
    const CalibGeometry g = calibGeometry(m_stRawWindowInfo[0].uiXRes, m_stUSBInfo.USBPower != 0);
    const std::size_t size = g.lineBytes + 8;
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[size]);
    if (!line) {
        failureLog(gain ? "AdjustGain" : "AdjustOffset", kNoMemory, "malloc failed.");
        noMemoryEvent(gain ? kGainEventId : kOffsetEventId, static_cast<std::uint32_t>(size));
        return kNoMemory;
    }
    std::uint32_t r = SetWindow(&m_stRawWindowInfo[0], kWndDescAGC, 0);
    if (r != 0) {
        return r;
    }
    const int big = resClass == 3 ? 1 : 0;
    FaceSearch faces[2];
    for (FaceSearch& f : faces) {
        // The ends start one outside the range, so that minimum and maximum can be tried too. For
        // the offset that is -129 and 128, with 0 as the first value.
        f.lo = t.minimum - 1;
        f.hi = t.maximum + 1;
        f.value = (t.maximum + t.minimum) / 2;
    }
    // Trials go into a copy, so a command that fails during the search leaves the caller's values
    // as they were.
    _AGCDATA trial = *agc;
    // One line serves both faces. A finished face stays in the block with its last tried value
    // while the other goes on.
    while (faces[0].active || faces[1].active) {
        if (gain) {
            trial.uiGain_Front = static_cast<std::uint16_t>(faces[0].value);
            trial.uiGain_Back = static_cast<std::uint16_t>(faces[1].value);
        } else {
            trial.uiOff_Front = static_cast<std::int16_t>(faces[0].value);
            trial.uiOff_Back = static_cast<std::int16_t>(faces[1].value);
        }
        const auto wire = agcWire(trial);
        if ((r = SendAGCParameter(wire.data(), wire.size())) != 0 ||
            (r = GetImg(line.get(), size)) != 0) {
            return r;
        }
        int beyond[2] = {0, 0};  // gain: above upper; offset: below lower
        int inBand[2] = {0, 0};  // gain: at or above lower; offset: at or below upper
        // A finished face counts as decided from the start, so its samples are skipped and the
        // scan can stop as soon as the other face is settled.
        bool decided[2] = {!faces[0].active, !faces[1].active};
        for (std::uint32_t seg = 0; seg < 3 && !(decided[0] && decided[1]); ++seg) {
            for (std::uint32_t x = t.first[big]; x <= t.last[big]; ++x) {
                for (int face = 0; face < 2; ++face) {
                    if (decided[face]) {
                        continue;
                    }
                    const std::uint16_t v = sample(line.get(), seg * g.pitch + x, face);
                    if (gain ? v > upper[face] : v < lower[face]) {
                        // Ten samples beyond the limit settle the verdict whatever follows. The
                        // in-band count cannot end the scan early, because later samples may still
                        // lie beyond.
                        decided[face] = ++beyond[face] >= kSamplesToDecide;
                    }
                    if (gain ? v >= lower[face] : v <= upper[face]) {
                        ++inBand[face];
                    }
                }
            }
        }
        char marks[2] = {'x', 'x'};
        for (int face = 0; face < 2; ++face) {
            FaceSearch& f = faces[face];
            if (!f.active) {
                continue;
            }
            const Verdict far = gain ? Verdict::Bright : Verdict::Dark;
            const Verdict near = gain ? Verdict::Dark : Verdict::Bright;
            // Samples beyond the limit are counted in inBand as well, so the far test must come
            // first. For the gain, nine samples above upper and one exactly at lower give InBand.
            f.verdict = beyond[face] >= kSamplesToDecide   ? far
                        : inBand[face] >= kSamplesToDecide ? Verdict::InBand
                                                           : near;
            marks[face] = f.verdict == Verdict::InBand ? 'o' : 'x';
            gain ? updateGain(f, t) : updateOffset(f, t);
            nextValue(f, gain);
        }
        stepRecord(trial, marks);
    }
    char marks[2];
    for (int face = 0; face < 2; ++face) {
        // An interval can also close with one value too dark and its neighbour too bright. No
        // trial was in band then, and the face has failed without reaching a limit.
        failed[face] = !faces[face].seenInBand || faces[face].limitHit;
        marks[face] = failed[face] ? 'o' : 'x';
    }
    if (gain) {
        agc->uiGain_Front = static_cast<std::uint16_t>(faces[0].lo);
        agc->uiGain_Back = static_cast<std::uint16_t>(faces[1].lo);
    } else {
        agc->uiOff_Front = static_cast<std::int16_t>(failed[0] ? 0 : faces[0].hi);
        agc->uiOff_Back = static_cast<std::int16_t>(failed[1] ? 0 : faces[1].hi);
    }
    stepRecord(*agc, marks);
    return 0;
}

std::uint32_t LvDevCtlK230::AdjustOffset(int resClass, _AGCDATA* agc, bool* failed)
{
    const CalibMarks marks("AdjustOffset");
    return searchFaces(resClass, agc, failed, false, 0);
}

std::uint32_t LvDevCtlK230::AdjustGain(int resClass, _AGCDATA* agc, bool* failed,
                                       std::uint16_t margin)
{
    const CalibMarks marks("AdjustGain");
    return searchFaces(resClass, agc, failed, true, margin);
}

std::uint32_t LvDevCtlK230::DoAGCID(int resClass, _AGCPRM* prm)
{
    const CalibMarks marks("DoAGCID");
    if (prm == nullptr) {
        failureLog("DoAGCID", kBadArgument, "parameter is null");
        return kBadArgument;
    }
    // While the flag is set the stored values stand, and the lamp is not touched.
    if (prm->bEnable) {
        return 0;
    }
    std::uint32_t r = LampControl(false);
    if (r != 0) {
        return r;
    }
    _AGCDATA agc;
    agc.uiGain_Front = agc.uiGain_Back = kInitialGain;
    bool failed[2] = {false, false};
    // a face whose offset search fails keeps offset 0; only the gain decides the outcome
    if ((r = AdjustOffset(resClass, &agc, failed)) != 0) {
        return r;
    }
    if ((r = LampControl(true)) != 0) {
        return r;
    }
    // Each round searches both faces afresh, even if one had succeeded, since searchFaces resets
    // both failed flags. The offsets stay as found.
    for (const std::uint16_t margin : kMargins) {
        if ((r = AdjustGain(resClass, &agc, failed, margin)) != 0) {
            return r;
        }
        if (!failed[0] && !failed[1]) {
            break;
        }
    }
    if (!failed[0] && !failed[1]) {
        (void)ShowOpticalErr(0);
        // Stored only after both faces succeeded, so a failed run leaves the previous block in the
        // record.
        prm->stAGC = agc;
        return 0;
    }
    if (failed[1]) {
        (void)ShowOpticalErr(3);
    }
    if (failed[0]) {
        (void)ShowOpticalErr(2);
    }
    if (failed[0] && failed[1]) {
        failureLog("DoAGCID", kAgcFailed, "AGC calulation failed(both face)");
        agcFailureEvent(130, 34);
    } else if (failed[1]) {
        failureLog("DoAGCID", kAgcFailed, "AGC calulation failed(back face)");
        agcFailureEvent(140, 33);
    } else {
        failureLog("DoAGCID", kAgcFailed, "AGC calulation failed(front face)");
        agcFailureEvent(130, 32);
    }
    return kAgcFailed;
}

std::uint32_t LvDevCtlK230::DoAGC()
{
    const CalibMarks marks("DoAGC");
    K230_CALIB_STATE& s = m_stCalibState;
    const int c = resolutionClass(m_stRawWindowInfo[0].uiXRes);
    _AGCPRM& prm = s.stAGCPrm[c];
    const auto seconds = [] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(lv::clock().monotonicNow()).count());
    };
    // nLastSendAGC_SHD is the class of the last successful run. After a change the block stored
    // for this class is not the one sent last, so it is measured again.
    if (c != s.nLastSendAGC_SHD) {
        prm.bEnable = false;
        s.nAGCTimeUseNo = 0;
    }
    if (prm.bEnable) {
        // Each run sets the count to 1, so a count still at 1 forces another run, as does 31 or
        // more. Both put the timer back to its shortest period.
        if (s.nScanCountForAGC == 1 || s.nScanCountForAGC >= 31) {
            prm.bEnable = false;
            s.nAGCTimeUseNo = 0;
        } else if (seconds() >= s.nAGCNextTime) {
            prm.bEnable = false;
            if (s.nAGCTimeUseNo < 3) {
                ++s.nAGCTimeUseNo;
            }
        }
    }
    if (prm.bEnable) {
        return 0;
    }
    // Cleared before the run, so the shading flag of this class stays down even when the run
    // fails.
    s.stShdPrm[c].bEnable = false;
    s.nScanCountForAGC = 1;
    std::uint32_t r = DoAGCID(c, &prm);
    if (r == 0) {
        prm.bEnable = true;
        const auto wire = agcWire(prm.stAGC);
        r = SendAGCParameter(wire.data(), wire.size());
    }
    // Covers a failed run and a failed send alike. After a failed send the flag set above is taken
    // back, so the next call measures again.
    if (r != 0) {
        prm.bEnable = false;
        return r;
    }
    s.nLastSendAGC_SHD = c;
    static constexpr std::uint64_t kPeriods[] = {80, 180, 300, 300};
    // Counted from the end of the run. While only the timer triggers new runs, the waits are 80,
    // 180, 300 and then again 300 seconds.
    s.nAGCNextTime = seconds() + kPeriods[std::min<std::uint32_t>(s.nAGCTimeUseNo, 3)];
    return 0;
}
