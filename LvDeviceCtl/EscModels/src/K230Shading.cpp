// Shading calibration of the K230: per pixel and face a black level and a white gain, which
// the scanner applies to the lines it sends.
//
// Contents
//   DoShading()     make the current class's table after a new AGC, else re-send it
//   MakeShdPrm()    16 black and 16 white lines, dust removed, turned into the table
//   GetAveLine()    per-pixel mean of 16 lines
//   AdjustShdB()    black lowered by a hundredth of the white-black span
//   CalcShdB()      black base, bit split and black part of every entry
//   CalcShdW()      white base, shift and white part of every entry
//   AdjustShdTbl()  white gain per colour and face
//   SendShdData()   the table window, then the black and the white block with the table
//
// Notes
//   (1) An entry holds the white part in its upper 8 + BitNum bits and the black part in
//       its lower 8 - BitNum bits; one base serves both faces and all colours.
//   (2) A failed make or send leaves the class's stored table invalid, so the next page
//       start measures again.
#include "EscTrace.h"
#include "K230Calibration.h"

#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvesc/DustCorrection.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace lv::esc;
using namespace lv::esc::detail;

namespace {

constexpr int kReferenceLines = 16;
constexpr std::uint8_t kShadingEventId = 169;
constexpr std::uint8_t kMakeEventId = 171;
constexpr std::uint16_t kStepRecord = 0x401;
constexpr std::uint32_t kShdPrmSize = 96412;  // the working copy, as its event names it

void stepRecord(const char* text)
{
    if (!traceOn(kTraceMaskStep)) {
        return;
    }
    std::uint8_t r[8] = {3};  // kind
    WriteTraceLog(kStepRecord, sizeof r, r, text);
}

// Versions 1 to 3 turn the dust correction on; other values, 0 and 255 included, leave the
// measured white line as it is.
bool prnuPresent(std::uint8_t version) { return version >= 1 && version <= 3; }

void shadingEvent(std::uint32_t code)
{
    std::uint8_t data[8] = {};
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(code >> (8 * i));
    }
    data[6] = kMakeEventId;
    data[7] = 32;
    (void)WriteSysLog("K230M", kLvEvtShadingFailed, kLogSeverityErr, 4, kMakeEventId, sizeof data,
                      data, {kLogNameDevice});
}

// Writes the fields out byte by byte, low byte first, so the 14 bytes do not depend on the padding
// or byte order of K230_BSHD: a base of 0123h goes out as 23 01.
std::array<std::uint8_t, 14> blackWire(const K230_BSHD& b)
{
    std::array<std::uint8_t, 14> w{};
    const std::uint16_t v[6] = {b.uiF_BBase,        b.uiF_BBaseReserve, b.uiB_BBase,
                                b.uiB_BBaseReserve, b.uiD_BBase,        b.uiD_BBaseReserve};
    for (int i = 0; i < 6; ++i) {
        w[2 * i] = static_cast<std::uint8_t>(v[i]);
        w[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
    }
    w[12] = b.ucBTblBitNum;
    w[13] = b.ucBTblBitShift;
    return w;
}

std::array<std::uint8_t, 8> whiteWire(const K230_WSHD& s)
{
    std::array<std::uint8_t, 8> w{};
    const std::uint16_t v[3] = {s.uiF_WBase, s.uiB_WBase, s.uiD_WBase};
    for (int i = 0; i < 3; ++i) {
        w[2 * i] = static_cast<std::uint8_t>(v[i]);
        w[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
    }
    w[6] = s.ucWTblBitShift;
    return w;
}

}  // namespace

std::uint32_t LvDevCtlK230::calibPitch() const
{
    return calibGeometry(m_stRawWindowInfo[0].uiXRes, m_stUSBInfo.USBPower != 0).pitch;
}

// Visits the samples of both faces in all three colour segments, with last included. Words lie in
// threes, front at offset 0 and back at 1; the word at offset 2 is not visited. With a pitch of
// 2,600, segment 1, x = 2 and the back face give 3 * (2,600 + 2) + 1 = 7,807.
template <typename F>
void LvDevCtlK230::forEachSample(std::uint32_t first, std::uint32_t last, F f) const
{
    const std::uint32_t pitch = calibPitch();
    for (std::uint32_t seg = 0; seg < 3; ++seg) {
        for (std::uint32_t x = first; x <= last; ++x) {
            for (int face = 0; face < 2; ++face) {
                f(seg, face, 3 * (static_cast<std::size_t>(seg) * pitch + x) + face);
            }
        }
    }
}

void LvDevCtlK230::GetAveLine(std::uint32_t first, std::uint32_t last, const std::uint16_t* lines,
                              std::uint16_t* out) const
{
    const std::size_t lineWords =
        calibGeometry(m_stRawWindowInfo[0].uiXRes, m_stUSBInfo.USBPower != 0).lineBytes / 2;
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        std::uint32_t sum = 0;
        for (int k = 0; k < kReferenceLines; ++k) {
            sum += lines[k * lineWords + i];
        }
        out[i] = static_cast<std::uint16_t>(sum / kReferenceLines);
    });
}

void LvDevCtlK230::AdjustShdB(std::uint32_t first, std::uint32_t last, const std::uint16_t* white,
                              std::uint16_t* black) const
{
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        // White 40,000 and black 2,000 give a span of 38,000 and a new black of 2,000 - 380 =
        // 1,620. The signed span matters where white is below black: black then rises a little.
        // The clamp keeps a black of 100 with a span of 20,000 at 0 instead of wrapping.
        const std::int32_t span = static_cast<std::int32_t>(white[i]) - black[i];
        black[i] = static_cast<std::uint16_t>(std::clamp(black[i] - span / 100, 0, 65535));
    });
}

// Must run before CalcShdW: it assigns every visited entry, while CalcShdW adds its part to it and
// takes the bit split from stBShd.
void LvDevCtlK230::CalcShdB(std::uint32_t first, std::uint32_t last, const std::uint16_t* black,
                            _SHDPRM* prm) const
{
    std::uint16_t base = 65535;
    std::uint16_t top = 0;
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        base = std::min(base, black[i]);
        top = std::max(top, black[i]);
    });
    const std::uint16_t range = static_cast<std::uint16_t>(top - base);
    K230_BSHD& b = prm->stBShd;
    b.ucBTblBitNum = 0;
    b.ucBTblBitShift = 0;
    // A narrow black range gives bits away to the white part: a range below 32 fits in five bits,
    // so BitNum 3 leaves the white part eleven. From 128 on black needs all of its eight bits.
    if (range < 32) {
        b.ucBTblBitNum = 3;
    } else if (range < 64) {
        b.ucBTblBitNum = 2;
    } else if (range < 128) {
        b.ucBTblBitNum = 1;
    } else {
        // one more shift for every doubling from 256 on, at most 8
        std::uint8_t shift = 0;
        // A range of 1,000 passes 256 and 512 but not 1,024, so shift is 2 and the largest black
        // part is 1,000 >> 2 = 250. Even 65,535 ends at shift 8 with 255, so the part fits eight
        // bits in each case.
        while (shift < 8 && range >= (256u << shift)) {
            ++shift;
        }
        b.ucBTblBitShift = shift;
    }
    b.uiF_BBase = b.uiF_BBaseReserve = b.uiB_BBase = b.uiB_BBaseReserve = b.uiD_BBase =
        b.uiD_BBaseReserve = base;
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        prm->uiShdTbl[i] =
            black[i] > base ? static_cast<std::uint16_t>((black[i] - base) >> b.ucBTblBitShift) : 0;
    });
}

void LvDevCtlK230::AdjustShdTbl(std::uint32_t first, std::uint32_t last, std::uint16_t* line) const
{
    static constexpr int kFactorOfSegment[3] = {2, 0, 1};
    static constexpr std::uint32_t kFaceGain[2] = {160, 180};
    forEachSample(first, last, [&](std::uint32_t seg, int face, std::size_t i) {
        const std::uint8_t byte = m_stParaFromEEPROM.u8WhtAdjColor[face][kFactorOfSegment[seg]];
        const std::uint32_t factor = byte != 0 ? byte : 100;
        // Both gains are percentages. A front value of 20,000 with factor 105 becomes 32,000 and
        // then 33,600; a zero byte counts as 100 and changes nothing. The product fits 32 bits,
        // and results above 65,535 are held there.
        const std::uint32_t v = (line[i] * kFaceGain[face] / 100) * factor / 100;
        line[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535));
    });
}

void LvDevCtlK230::CalcShdW(std::uint32_t first, std::uint32_t last, std::uint16_t* white,
                            const std::uint16_t* black, _SHDPRM* prm) const
{
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        white[i] = white[i] > black[i] ? static_cast<std::uint16_t>(white[i] - black[i]) : 0;
    });
    AdjustShdTbl(first, last, white);
    std::uint16_t base = 65535;
    std::uint16_t top = 0;
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        base = std::min(base, white[i]);
        top = std::max(top, white[i]);
    });
    const std::uint32_t range = static_cast<std::uint16_t>(top - base);
    const std::uint8_t bitNum = prm->stBShd.ucBTblBitNum;
    const std::uint32_t u = 1u << (8 + bitNum);
    std::uint8_t shift = 0;
    // u is the number of values the white part can hold. With bitNum 3 it is 2,048; a range of
    // 30,000 then needs shift 4, as 2,048 << 3 = 16,384 is too small and 32,768 is enough.
    while (shift < 8 && range >= (u << shift)) {
        ++shift;
    }
    K230_WSHD& w = prm->stWShd;
    w.ucWTblBitShift = shift;
    w.uiF_WBase = w.uiB_WBase = w.uiD_WBase = base;
    forEachSample(first, last, [&](std::uint32_t, int, std::size_t i) {
        // The value goes above the black part: 1,875 << 5 = 60,000 or-ed with a black part of 20
        // gives 60,020. A sample at the base keeps the zero white part left by CalcShdB.
        if (white[i] > base) {
            prm->uiShdTbl[i] = static_cast<std::uint16_t>(
                prm->uiShdTbl[i] | (((white[i] - base) >> shift) << (8 - bitNum)));
        }
    });
}

// The window has to announce the table's size before the blocks go out. Both blocks carry the same
// combined table and differ in their header bytes; the first failure ends the sequence.
std::uint32_t LvDevCtlK230::SendShdData(const _SHDPRM* prm, unsigned long size)
{
    const CalibMarks marks("SendShdData");
    std::uint32_t r = SetWindow(&m_stRawWindowInfo[0], kWndDescSendShadingParams, size);
    if (r != 0) {
        return r;
    }
    const auto b = blackWire(prm->stBShd);
    if ((r = SendShdB(b.data(), b.size(), prm->uiShdTbl, size)) != 0) {
        return r;
    }
    const auto w = whiteWire(prm->stWShd);
    return SendShdW(w.data(), w.size(), prm->uiShdTbl, size);
}

std::uint32_t LvDevCtlK230::MakeShdPrm(std::uint16_t xRes, _SHDPRM* prm)
{
    const CalibMarks marks("MakeShdPrm");
    const CalibGeometry g = calibGeometry(xRes, m_stUSBInfo.USBPower != 0);
    const std::uint32_t first = 0;
    const std::uint32_t last = g.pixels - 1;
    std::uint32_t r = LampControl(false);
    if (r != 0 || (r = SetWindow(&m_stRawWindowInfo[0], kWndDescShading, 0)) != 0) {
        return r;
    }
    const std::size_t readSize = kReferenceLines * std::size_t{g.lineBytes} + 8;
    const std::size_t blockSize = readSize + 2 * std::size_t{g.lineBytes};
    // 16-bit words throughout; one spare word keeps the two lines after the odd 8 bytes
    const std::size_t words = (blockSize + 1) / 2 + 1;
    std::unique_ptr<std::uint16_t[]> block(new (std::nothrow) std::uint16_t[words]());
    if (!block) {
        failureLog("MakeShdPrm", 0, "malloc failed.");
        noMemoryEvent(kMakeEventId, static_cast<std::uint32_t>(blockSize));
        return kNoMemory;
    }
    std::uint16_t* lines = block.get();
    std::uint16_t* black = lines + (readSize + 1) / 2;
    std::uint16_t* white = black + g.lineBytes / 2;
    if ((r = GetImg(lines, readSize)) != 0) {
        return r;
    }
    stepRecord("GetAveLine for B");
    GetAveLine(first, last, lines, black);
    if ((r = LampControl(true)) != 0 || (r = GetImg(lines, readSize)) != 0) {
        return r;
    }
    stepRecord("GetAveLine for W");
    GetAveLine(first, last, lines, white);
    if (prnuPresent(m_stParaFromEEPROM.u8PrnuVersion)) {
        stepRecord("CrrctDustShdData");
        // lines serves as work area here, since the white mean is already taken. A failure is
        // recorded and the calibration goes on.
        if (const std::uint32_t dust = correctDust(g, white, black, lines); dust != 0) {
            shadingEvent(dust);  // the measured white line stays
        }
    }
    stepRecord("AdjustShdB");
    // The order is fixed: the black line is lowered with the corrected white, then split into the
    // table, then the white parts join it.
    AdjustShdB(first, last, white, black);
    stepRecord("CalcShdB");
    CalcShdB(first, last, black, prm);
    stepRecord("CalcShdW");
    CalcShdW(first, last, white, black, prm);
    prm->ulSize = g.lineBytes;
    return 0;
}

// The corrected line is built in area and copied over white only at the end, so an error return,
// Save_PRNU's included, skips the copy.
std::uint32_t LvDevCtlK230::correctDust(const CalibGeometry& g, std::uint16_t* white,
                                        const std::uint16_t* black, std::uint16_t* area)
{
    // A failed load is no error: the correction starts with slices of 0 and an empty map.
    if (m_wPrnuLoaded == 0 && Load_PRNU() != 0) {
        m_wPrnuSlice[0] = m_wPrnuSlice[1] = 0;
        std::memset(m_byPrnuMap, 0, sizeof m_byPrnuMap);
    }
    const _send_diagnostic_prnu_mode& mode = m_stPrnuMode;
    // Comes after the load so that a value given with mode 1 replaces the loaded slice.
    if (mode.byMode_F == 1) {
        m_wPrnuSlice[0] = mode.wValue_F;
    }
    if (mode.byMode_B == 1) {
        m_wPrnuSlice[1] = mode.wValue_B;
    }
    const std::uint16_t dpi = g.pixels > 2592 ? 600 : 300;
    std::uint32_t r =
        CrrctDustShdData(false, 0, g.pixels - 1, white, black, area, g.pitch, g.lineBytes, dpi,
                         m_wPrnuSlice[0], m_byPrnuMap[0], m_wPrnuSlice[1], m_byPrnuMap[1]);
    if (r != 0) {
        return r;
    }
    const std::uint8_t modes[2] = {mode.byMode_F, mode.byMode_B};
    std::uint16_t info[9] = {16};
    for (int face = 0; face < 2; ++face) {
        std::uint16_t marked = 0, stored = 0, found = 0;
        // Counts first, then reduces the map: entries of 2 or more are new finds and become 1 when
        // the face's mode is set, else 0. A map of 1, 2, 0, 3 counts 3 marked, 1 stored, 2 found,
        // and ends as 1, 1, 0, 1 or as 1, 0, 0, 0.
        for (std::uint8_t& e : m_byPrnuMap[face]) {
            marked += e != 0;
            stored += e == 1;
            found += e >= 2;
            if (e >= 2) {
                e = modes[face] != 0 ? 1 : 0;
            }
        }
        info[1 + 4 * face] = modes[face];
        info[2 + 4 * face] = marked;
        info[3 + 4 * face] = stored;
        info[4 + 4 * face] = found;
    }
    // u16 16, then per face the mode and the three counts, in 24 bytes
    std::uint8_t record[24] = {};
    std::memcpy(record, info, std::min(sizeof record, sizeof info));
    traceMark("CrrctDustShdData PRNU Info", record, sizeof record);
    // With both modes 0 the finds have been dropped from the map, so there is nothing new to save.
    if (modes[0] != 0 || modes[1] != 0) {
        if ((r = Save_PRNU()) != 0) {
            return r;
        }
    }
    std::memcpy(white, area, g.lineBytes);
    return 0;
}

std::uint32_t LvDevCtlK230::DoShading()
{
    const CalibMarks marks("DoShading");
    const int c = resolutionClass(m_stRawWindowInfo[0].uiXRes);
    _SHDPRM& stored = m_stCalibState.stShdPrm[c];
    if (stored.bEnable) {
        return SendShdData(&stored, stored.ulSize);
    }
    // The work is done on a copy, so a failed measurement or transfer leaves the stored table as
    // it was, still disabled, and the next call measures again.
    std::unique_ptr<_SHDPRM> copy(new (std::nothrow) _SHDPRM(stored));
    if (!copy) {
        failureLog("DoShading", kNoMemory, "malloc failed.");
        noMemoryEvent(kShadingEventId, kShdPrmSize);
        return kNoMemory;
    }
    std::uint32_t r = MakeShdPrm(m_stRawWindowInfo[0].uiXRes, copy.get());
    if (r == 0) {
        r = SendShdData(copy.get(), copy->ulSize);
    }
    if (r == 0) {
        copy->bEnable = true;
        stored = *copy;
    }
    return r;
}
