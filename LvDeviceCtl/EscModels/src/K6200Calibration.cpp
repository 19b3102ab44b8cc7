// The K6200's calibration schedule: the factory calibration kept in the scanner, the effective
// calibration the host measures per resolution class while the scanner is idle, and its use
// at page start.
//
// Contents
//   LoadFactoryClb()            the factory AGC block (kind 1) or tables (kinds 2-4) of a class
//   InitFactoryData()           after the firmware check: keep or drop the cache, measure
//   CheckAndUpdateAGCShading()  timer, thermistor and feeder events; measure what is stale
//   CalcEffectiveClb()          one class's measurement, when the feeder stays idle
//   UseEffectiveClbWhenScan()   page start: send the effective calibration or say why not
//   DoButtonDectect()           the 100 ms poll: the schedule, then the button
//
// Method
//   Per class the calibration is invalid, valid and unsent, sent, or stale. A measurement
//   makes it valid and unsent and sets the next one 300 s ahead; a thermistor change, the
//   feeder cover or the scanner's own request makes it stale. A thermistor change that no
//   measurement follows within 300 s drops it, since it no longer fits the lamp.
//
// Notes
//   (1) A failed AGC (130) stops measurements of its class and fails its page starts until
//       the feeder cover has been opened, so the user sees the optical error.
//   (2) Class 2 is calibrated at 300 dpi, class 3 at 600 dpi; classes 0 and 1 are unused.
#include "K230Calibration.h"
#include "K6200Console.h"

#include "lvcore/MonitorNotification.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6200.h"

#include <cstring>
#include <memory>
#include <new>

using namespace lv::esc;

namespace {

// Keeps a factory record and an effective record per resolution class, and decides at a poll or a
// page start what to read, measure, send or drop. The poll reads the feeder, clears the fresh mark
// bUpdateAGCShading on an event, and lets CalcEffectiveClb refill the record between
// SendAgcShdStartEnd(0) and SendAgcShdStartEnd(1). A page start measures nothing: it loads factory
// data if needed and sends what bEnable marks as usable. Stale and usable are separate states, so
// a stale record with bEnable set is still sent. The factory AGC block has to be there before a
// class is measured or sent.
constexpr std::uint64_t kRecalibrationSeconds = 300;
constexpr std::uint8_t kUseEventId = 207;
constexpr std::uint8_t kSendEventId = 208;

// Maps any dpi other than 300 to class 3, so callers check for 300 or 600 first.
int classOf(int dpi) { return dpi == 300 ? 2 : 3; }
int dpiOf(int resClass) { return resClass == 2 ? 300 : 600; }
// Valid for classes 2 and 3 only, since the class less 2 is the index. The result has to equal the
// table sizes GetFactoryClbData accepts, 17824 bytes at 300 dpi and 31808 at 600, or the table
// reads end in kBadArgument.
std::uint32_t lineBytesOf(int resClass) { return 2 * k6200::kLineWords[resClass - 2]; }

// 0 none, 1 the button, 3 the button with its second flag.
int buttonState(const K6200_ADF_INFO& adf)
{
    // The second flag counts only together with the button; alone it gives 0.
    if ((adf.byInfo[1] & k6200::kButton) == 0) {
        return 0;
    }
    return (adf.byInfo[1] & k6200::kSecondFlag) != 0 ? 3 : 1;
}

void reportButton(int* out, int state)
{
    // ORs into the caller's value, so presses seen at several reads add up: 1 and then 3 leaves 3.
    // The caller sets the start value; null means it does not want the state.
    if (out != nullptr) {
        *out |= state;
    }
}

_AGCDATA gainsAndOffsets(const _AGCDATA& from)
{
    // Only the four front and back values are carried over; the reserved and ulSttG fields keep
    // what _AGCDATA gives a new object.
    _AGCDATA a;
    a.uiOff_Front = from.uiOff_Front;
    a.uiOff_Back = from.uiOff_Back;
    a.uiGain_Front = from.uiGain_Front;
    a.uiGain_Back = from.uiGain_Back;
    return a;
}

_AGCDATA agcFromWire(const std::uint8_t* b)
{
    // as the scanner holds it: every value most significant byte first
    const auto u16 = [b](int at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); };
    // Two 16-bit halves, high half first: the bytes 00 01 00 02 give 10002h.
    const auto u32 = [u16](int at) {
        return static_cast<std::uint32_t>((std::uint32_t{u16(at)} << 16) | u16(at + 2));
    };
    _AGCDATA a;
    a.ulRsv = u32(0);
    // The offsets are signed, so FFFEh becomes -2, while the gains below stay unsigned.
    a.uiOff_Front = static_cast<std::int16_t>(u16(4));
    a.uiOff_Back = static_cast<std::int16_t>(u16(6));
    a.uiOff_Rsv = u16(8);
    a.uiGain_Front = u16(10);
    a.uiGain_Back = u16(12);
    a.uiGain_Rsv = u16(14);
    a.ulSttG_Front = u32(16);
    a.ulSttG_Back = u32(20);
    a.ulSttG_Rsv = u32(24);
    return a;
}

// An item holds data when any word is neither 0 nor FFFFh.
bool validItem(const std::uint8_t* bytes, std::size_t size)
{
    // An odd last byte is ignored. Byte order does not matter here, because 0 and FFFFh read the
    // same both ways. One ordinary word is enough: FFFFh, 0, 0012h counts as data.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint16_t w = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (w != 0 && w != 0xFFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LvDevCtlK6200::writeCalibrationEvent(std::uint32_t value, std::uint8_t eventId,
                                          std::uint8_t step)
{
    // Bytes 4 and 5 stay zero. The value goes in lowest byte first whatever the host's order, so
    // 130 is stored as 82h 00 00 00.
    std::uint8_t data[8] = {};
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    data[6] = eventId;
    data[7] = step;
    (void)WriteSysLog("K230M", kLvEvtCalibrationFailed, kLogSeverityErr, 4, eventId, sizeof data,
                      data, {kLogNameDevice});
}

void LvDevCtlK6200::forgetFactoryData()
{
    FACTORY_CLB_NEW& f = *m_pFactoryClb;
    EFFECTIVE_CLB& e = *m_pEffectiveClb;
    // Only flags and sizes are reset; the old values stay in memory but no longer count. Clearing
    // bNotFirstLoad is what allows the AGC block to be read again. bSend can stay, since
    // LoadFactoryClb and CalcEffectiveClb clear it when they set bEnable.
    for (int c = 0; c < 4; ++c) {
        f.bAGCEnable[c] = false;
        f.bNotFirstLoad[c] = false;
        f.stShdFactory[c].ulShdSize = 0;
        e.bEnable[c] = false;
        e.dwOccurClbErr[c] = 0;
        e.bUpdateAGCShading[c] = false;
    }
}

std::uint32_t LvDevCtlK6200::LoadFactoryClb(int kind, int dpi, std::uint8_t thermistor)
{
    K6200_SCOPE();
    if ((dpi != 300 && dpi != 600) || kind < 1 || kind > 4) {
        return kBadArgument;
    }
    const int c = classOf(dpi);
    FACTORY_CLB_NEW& f = *m_pFactoryClb;
    EFFECTIVE_CLB& e = *m_pEffectiveClb;
    FACTORY_SHD& shd = f.stShdFactory[c];
    const std::uint32_t lineBytes = lineBytesOf(c);
    // One attempt per class: the flag is set before the read, so after a failed or blank read
    // later calls return 0 without data. Callers therefore have to look at bAGCEnable, not at the
    // result alone.
    if (kind == 1 && f.bNotFirstLoad[c]) {
        return 0;
    }
    f.bNotFirstLoad[c] = true;
    if (!f.bAGCEnable[c]) {
        e.bUpdateAGCShading[c] = false;
        e.dwOccurClbErr[c] = 0;
    }
    if ((kind == 1 && f.bAGCEnable[c]) || (kind >= 2 && shd.ulShdSize != 0)) {
        return 0;
    }
    // This window selects the resolution for the reads below, which is why they pass false for
    // setWindow.
    K6200_WINDOW_INFO window;
    window.uiXRes = static_cast<std::uint16_t>(dpi);
    if (const std::uint32_t r = SetWindow(&window, kWndDescAGC, 0); r != 0) {
        return r;
    }
    if (kind == 1) {
        f.bAGCEnable[c] = false;
        std::uint8_t block[kAgcDataSize] = {};
        if (const std::uint32_t r = GetFactoryClbData(false, 1, dpi, block, sizeof block); r != 0) {
            return r;
        }
        if (!validItem(block, sizeof block)) {
            return 0;
        }
        f.stAGCFactory[c] = agcFromWire(block);
        f.bAGCEnable[c] = true;
        e.bUpdateAGCShading[c] = false;
        e.dwOccurClbErr[c] = 0;
    } else {
        // Zero marks the tables as missing while they are overwritten, so a read that fails
        // halfway cannot leave a mixed set in use.
        shd.ulShdSize = 0;
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[lineBytes]);
        if (!bytes) {
            return kNoMemory;
        }
        std::uint16_t* tables[3] = {shd.uiBfShdTbl, shd.uiWpfShdTbl, shd.uiWsfShdTbl};
        bool valid = true;
        // kind is the first item to read: a call with 2 loads all three tables, item 2 into
        // tables[0] up to item 4 into tables[2].
        for (int item = kind; item <= 4; ++item) {
            if (const std::uint32_t r =
                    GetFactoryClbData(false, static_cast<std::uint8_t>(item), dpi, bytes.get(),
                                      static_cast<int>(lineBytes));
                r != 0) {
                return r;
            }
            valid = valid && validItem(bytes.get(), lineBytes);
            std::uint16_t* table = tables[item - 2];
            for (std::uint32_t i = 0; i < lineBytes / 2; ++i) {
                // Table words come lowest byte first, unlike the AGC block: 34h 12h gives 1234h.
                table[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            }
        }
        if (!valid) {
            return 0;  // erased or never written: the tables count as missing
        }
        shd.ulShdSize = lineBytes;
    }
    // The factory calibration serves until the first idle measurement when the scanner is
    // as warm as it was at the factory.
    if (thermistor != 0 && f.bAGCEnable[c] && shd.ulShdSize != 0 && !e.bEnable[c]) {
        _K230_THERMISTOR_INFO t;
        if (GetThermistor(&t) == 0 && t.byValue[0] == thermistor) {
            e.stAGCPrm[c] = f.stAGCFactory[c];
            std::memcpy(e.stShdPrm[c].uiBaShdTbl, shd.uiBfShdTbl, lineBytes);
            std::memcpy(e.stShdPrm[c].uiWsaShdTbl, shd.uiWsfShdTbl, lineBytes);
            e.stShdPrm[c].ulShdSize = lineBytes;
            e.bEnable[c] = true;
            e.bSend[c] = false;
            e.byThermistor[c] = thermistor;
            // The due time is now, so the next check already counts the borrowed values as stale
            // and measures when it can.
            e.nAGCNextCalcTime[c] = nowSeconds();
            e.nChgThermistorTime[c] = 0;
            e.bUpdateAGCShading[c] = true;
        }
    }
    if (kind == 1) {
        m_stCurAGC = gainsAndOffsets(f.stAGCFactory[c]);
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::LoadFactoryClb_AGC()
{
    K6200_SCOPE();
    std::uint32_t result = 0;
    for (int c = 2; c <= 3; ++c) {
        if (!m_pFactoryClb->bAGCEnable[c] && !m_pFactoryClb->bNotFirstLoad[c]) {
            // Thermistor 0 keeps this from filling the effective record. A failure at class 2 does
            // not stop class 3, and if both fail the code of class 3 is returned.
            if (const std::uint32_t r = LoadFactoryClb(1, dpiOf(c), 0); r != 0) {
                result = r;
            }
        }
    }
    return result;
}

std::uint32_t LvDevCtlK6200::InitFactoryData(bool imageSent)
{
    K6200_SCOPE();
    if (SendAgcShdStartEnd(0) == 0) {
        (void)SendAgcShdStartEnd(1);
    }
    std::uint32_t result = 0;
    bool keep = false;
    // With imageSent set, keep stays false and the cache is dropped without a comparison.
    if (!imageSent) {
        // the cache must still describe this scanner
        const FACTORY_CLB_NEW& f = *m_pFactoryClb;
        const std::uint32_t lineBytes = lineBytesOf(2);
        if (f.stShdFactory[2].ulShdSize != 0) {
            std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[lineBytes]);
            if (!bytes) {
                result = kNoMemory;
            } else if ((result = GetFactoryClbData(true, 4, 300, bytes.get(),
                                                   static_cast<int>(lineBytes))) == 0) {
                keep = true;
                // The first 100 words, 200 bytes, of one 300 dpi table speak for the whole cache,
                // both classes included. The cached words are split low byte first, matching how
                // LoadFactoryClb joined them.
                for (int i = 0; i < 100; ++i) {
                    const std::uint16_t w = f.stShdFactory[2].uiWsfShdTbl[i];
                    keep = keep && bytes[2 * i] == static_cast<std::uint8_t>(w) &&
                           bytes[2 * i + 1] == static_cast<std::uint8_t>(w >> 8);
                }
            }
        } else if (f.bAGCEnable[2]) {
            // Without tables the AGC block is compared instead, field by field. With neither in
            // the cache, keep stays false.
            std::uint8_t block[kAgcDataSize] = {};
            if ((result = GetFactoryClbData(true, 1, 300, block, sizeof block)) == 0) {
                const _AGCDATA read = agcFromWire(block);
                const _AGCDATA& cached = f.stAGCFactory[2];
                keep = read.ulRsv == cached.ulRsv && read.uiOff_Front == cached.uiOff_Front &&
                       read.uiOff_Back == cached.uiOff_Back && read.uiOff_Rsv == cached.uiOff_Rsv &&
                       read.uiGain_Front == cached.uiGain_Front &&
                       read.uiGain_Back == cached.uiGain_Back &&
                       read.uiGain_Rsv == cached.uiGain_Rsv &&
                       read.ulSttG_Front == cached.ulSttG_Front &&
                       read.ulSttG_Back == cached.ulSttG_Back &&
                       read.ulSttG_Rsv == cached.ulSttG_Rsv;
            }
        }
    }
    // A failed read also lands here: the cache goes, the loading and measuring below still run,
    // and the read's error is what the method returns.
    if (!keep) {
        forgetFactoryData();
    }
    (void)LoadFactoryClb_AGC();
    if (SendAgcShdStartEnd(0) == 0) {
        // Both classes need their AGC block, or neither is kept. Forgetting also re-arms the first
        // load, so later calls read the blocks again.
        if (!m_pFactoryClb->bAGCEnable[2] || !m_pFactoryClb->bAGCEnable[3]) {
            forgetFactoryData();
        } else if (CalcEffectiveClb(nullptr, true, 300) == 0) {
            (void)CalcEffectiveClb(nullptr, true, 600);
        }
        (void)SendAgcShdStartEnd(1);
    }
    return result;
}

// For each class this marks what is stale by event, time or temperature and then measures it. dpi
// 0 takes both classes, 300 or 600 just one, though cover and scanner events still mark them all.
// Only a bad dpi or a failed feeder read gives an error; a skipped or failed measurement returns
// 0.
std::uint32_t LvDevCtlK6200::CheckAndUpdateAGCShading(int dpi, int* state)
{
    K6200_SCOPE();
    if (dpi != 0 && dpi != 300 && dpi != 600) {
        return kBadArgument;
    }
    K6200_ADF_INFO adf;
    if (const std::uint32_t r = GetADFInformation(&adf); r != 0) {
        return r;
    }
    reportButton(state, buttonState(adf));
    EFFECTIVE_CLB& e = *m_pEffectiveClb;
    const FACTORY_CLB_NEW& f = *m_pFactoryClb;
    const bool coverOpen = (adf.byInfo[0] & k6200::kCoverOpen) != 0;
    if (coverOpen || (adf.byInfo[1] & k6200::kCalibrationStale) != 0) {
        for (int c = 0; c < 4; ++c) {
            e.bUpdateAGCShading[c] = false;
            e.bSend[c] = false;
            // The scanner's own request leaves a recorded error standing; here only the cover
            // clears it.
            if (coverOpen) {
                e.dwOccurClbErr[c] = 0;
            }
        }
    }
    const bool oneClass = dpi != 0;
    const int first = oneClass ? classOf(dpi) : 2;
    const int last = oneClass ? first : 3;
    bool bracketOpen = false;
    for (int c = first; c <= last; ++c) {
        const std::uint64_t now = nowSeconds();
        if (f.bAGCEnable[c]) {
            // 0 means that no time has been set. After a measurement at second 1000 this holds
            // from second 1300 on.
            if (e.nAGCNextCalcTime[c] != 0 && now >= e.nAGCNextCalcTime[c]) {
                e.bUpdateAGCShading[c] = false;
                e.bSend[c] = false;
            }
            _K230_THERMISTOR_INFO t;
            const std::uint8_t reading = GetThermistor(&t) == 0 ? t.byValue[0] : 0;
            // A failed read arrives as 0, and neither 0 nor 255 is taken as a change. If the
            // thermistor could not be read at measurement time, byThermistor is 0 and the next
            // usable reading counts as a change.
            if (reading != 0 && reading != 255 && reading != e.byThermistor[c]) {
                e.bUpdateAGCShading[c] = false;
                e.bSend[c] = false;
                // Only the first change starts the countdown; further changes do not push it back.
                if (e.nChgThermistorTime[c] == 0) {
                    e.nChgThermistorTime[c] = now + kRecalibrationSeconds;
                }
            }
        }
        // While the countdown runs the class stays stale, even if the reading returns to its old
        // value; a stored measurement ends it. The drop at its end happens only when both classes
        // are checked, so a one-class call leaves the record usable.
        if (e.nChgThermistorTime[c] != 0) {
            e.bUpdateAGCShading[c] = false;
            e.bSend[c] = false;
            if (now >= e.nChgThermistorTime[c] && !oneClass) {
                m_stAGCPrm[c].bEnable = false;
                e.bEnable[c] = false;
                e.nChgThermistorTime[c] = 0;
            }
        }
        // One bracket covers both classes. If it does not open, the loop still goes on to class 3
        // so that its times and thermistor are handled; a one-class call has nothing left to do.
        if (c == first) {
            bracketOpen = SendAgcShdStartEnd(0) == 0;
            if (!bracketOpen && oneClass) {
                return 0;
            }
        }
        // A class whose block was tried without success is skipped; one not yet tried passes,
        // because CalcEffectiveClb loads the block itself.
        if (bracketOpen && !e.bUpdateAGCShading[c] && (f.bAGCEnable[c] || !f.bNotFirstLoad[c]) &&
            e.dwOccurClbErr[c] == 0) {
            // Receives button bits, not a result, so that a press during the measurement still
            // reaches the caller.
            int measured = 0;
            (void)CalcEffectiveClb(&measured, true, dpiOf(c));
            reportButton(state, measured & 3);
        }
    }
    if (bracketOpen) {
        (void)SendAgcShdStartEnd(1);
    }
    return 0;
}

// Returns 0 for every outcome but a bad dpi, so a stored measurement shows in the record, not in
// the result. InitFactoryData and CheckAndUpdateAGCShading open the bracket before they call this.
// Without wait, paper in the feeder neither delays nor voids the measurement.
std::uint32_t LvDevCtlK6200::CalcEffectiveClb(int* state, bool wait, int dpi)
{
    K6200_SCOPE();
    if (dpi != 300 && dpi != 600) {
        return kBadArgument;
    }
    const int c = classOf(dpi);
    EFFECTIVE_CLB& e = *m_pEffectiveClb;
    (void)LoadFactoryClb_AGC();
    if (!m_pFactoryClb->bAGCEnable[c] || e.bUpdateAGCShading[c]) {
        return 0;
    }
    // Measure only while no sheet is on its way: with paper in the feeder, wait while the
    // scanner is busy with it.
    for (;;) {
        // Feeder and status are read afresh on each pass. The method gives up if a read fails, the
        // cover is open, an error is reported, or paper lies there while bStatusBit6 is clear.
        K6200_ADF_INFO adf;
        if (GetADFInformation(&adf) != 0) {
            return 0;
        }
        reportButton(state, buttonState(adf));
        if ((adf.byInfo[0] & k6200::kCoverOpen) != 0) {
            return 0;
        }
        K230_DEVICE_STATUS status;
        if (GetHardwareStatus(&status) != 0 || (status.bError && status.ucErrorCode != 0)) {
            return 0;
        }
        if ((adf.byInfo[0] & k6200::kNoPaper) != 0 || !wait) {
            break;
        }
        if (!status.bStatusBit6) {
            return 0;
        }
    }
    // Decided once, because dwOccurClbErr may change before the LED is set back, and both LED
    // calls have to agree.
    const bool showLed = m_nClbSwitch0 == 1 && e.dwOccurClbErr[c] == 0;
    if (showLed) {
        (void)PowerLEDCtl(3);
    }
    // Without memory the measurement counts as failed, but the feeder check and the LED reset
    // below still run.
    std::unique_ptr<SHDPRM_NEW> shd(new (std::nothrow) SHDPRM_NEW());
    const std::uint32_t measured = shd ? CalibrationForScan(dpi, shd.get()) : kNoMemory;
    K6200_ADF_INFO adf;
    bool idle = false;
    if (GetADFInformation(&adf) == 0) {
        reportButton(state, buttonState(adf));
        const bool coverOpen = (adf.byInfo[0] & k6200::kCoverOpen) != 0;
        const bool noPaper = (adf.byInfo[0] & k6200::kNoPaper) != 0;
        // An opened cover or, with wait, newly arrived paper may have spoiled the measurement, so
        // the error is not held against the class.
        if (e.dwOccurClbErr[c] != 0 && (coverOpen || (!noPaper && wait))) {
            e.dwOccurClbErr[c] = 0;
        }
        idle = !coverOpen && (noPaper || !wait);
    }
    // All of this must hold before the record is touched. A disturbed or failed run leaves the
    // former calibration and its stale mark, and unless an error is recorded the next check tries
    // again.
    if (measured == 0 && idle && m_stAGCPrm[c].bEnable && shd->ulShdSize != 0) {
        e.bEnable[c] = true;
        e.bSend[c] = false;
        e.bUpdateAGCShading[c] = true;
        e.stAGCPrm[c] = m_stAGCPrm[c].stAGC;
        e.stShdPrm[c] = *shd;
        e.nChgThermistorTime[c] = 0;
        _K230_THERMISTOR_INFO t;
        e.byThermistor[c] = GetThermistor(&t) == 0 ? t.byValue[0] : 0;
        e.nAGCNextCalcTime[c] = nowSeconds() + kRecalibrationSeconds;
        e.dwOccurClbErr[c] = 0;
    }
    if (showLed) {
        (void)PowerLEDCtl(1);
    }
    return 0;
}

std::uint32_t LvDevCtlK6200::CalibrationForScan(int dpi, SHDPRM_NEW* shd)
{
    K6200_SCOPE();
    if (shd == nullptr || (dpi != 300 && dpi != 600)) {
        return kBadArgument;
    }
    K6200_WINDOW_INFO window;
    // Only the horizontal resolution is set from dpi; the other fields keep what K6200_WINDOW_INFO
    // gives them.
    window.uiXRes = static_cast<std::uint16_t>(dpi);
    return DoAGC(&window, shd);
}

std::uint32_t LvDevCtlK6200::UseEffectiveClbWhenScan(int dpi)
{
    K6200_SCOPE();
    if (dpi != 300 && dpi != 600) {
        return kBadArgument;
    }
    const int c = classOf(dpi);
    const FACTORY_CLB_NEW& f = *m_pFactoryClb;
    const EFFECTIVE_CLB& e = *m_pEffectiveClb;
    // Tested before anything is loaded, as LoadFactoryClb can clear the error of a class that has
    // no AGC block.
    if (e.dwOccurClbErr[c] != 0) {
        (void)ShowOpticalErr(2);
        writeCalibrationEvent(static_cast<std::uint32_t>(e.dwOccurClbErr[c]), kUseEventId, 32);
        return kAgcFailed;
    }
    (void)ShowOpticalErr(0);
    std::uint32_t r = 0;
    // The AGC block goes first: the table load fills the effective record only when the block is
    // already there. f and e refer to the live records, so the tests below see what was loaded.
    if (!f.bAGCEnable[c] && !f.bNotFirstLoad[c]) {
        r = LoadFactoryClb(1, dpi, 0);
    }
    if (r == 0 && f.bAGCEnable[c] && f.stShdFactory[c].ulShdSize == 0) {
        r = LoadFactoryClb(2, dpi, m_stParaFromEEPROM.u8Thermistor);
    }
    if (r != 0) {
        return r;
    }
    // Blank factory data loads with result 0, so the flags have to be tested again.
    if (!f.bAGCEnable[c] || f.stShdFactory[c].ulShdSize == 0) {
        (void)ShowOpticalErr(7);
        writeCalibrationEvent(kHardwareFault, kUseEventId, 32);
        return kHardwareFault;
    }
    if (!e.bEnable[c]) {
        return k6200::kNoEffectiveCalibration;
    }
    // Marking a class stale clears bSend, so its calibration is sent again at the next page start
    // even if no measurement followed.
    return e.bSend[c] ? 0 : SendEffectiveClb(dpi);
}

std::uint32_t LvDevCtlK6200::SendEffectiveClb(int dpi)
{
    K6200_SCOPE();
    if (dpi != 300 && dpi != 600) {
        return kBadArgument;
    }
    const int c = classOf(dpi);
    const FACTORY_CLB_NEW& f = *m_pFactoryClb;
    const EFFECTIVE_CLB& e = *m_pEffectiveClb;
    // The same test as at page start with its own event id and step, so the log tells the two
    // apart: 208 and 16 here, 207 and 32 there.
    if (!f.bAGCEnable[c] || f.stShdFactory[c].ulShdSize == 0) {
        (void)ShowOpticalErr(7);
        writeCalibrationEvent(kHardwareFault, kSendEventId, 16);
        return kHardwareFault;
    }
    if (!e.bEnable[c]) {
        return k6200::kNoEffectiveCalibration;
    }
    m_stCurAGC = gainsAndOffsets(e.stAGCPrm[c]);
    // The same window goes to SetWindow and to the shading step, so gains and tables are sent for
    // one resolution. If the gains cannot be sent, the tables are not sent either.
    K6200_WINDOW_INFO window;
    window.uiXRes = static_cast<std::uint16_t>(dpi);
    (void)SetWindow(&window, kWndDescAGC, 0);
    const auto wire = detail::agcWire(e.stAGCPrm[c]);
    if (const std::uint32_t r = SendAGCParameter(wire.data(), wire.size()); r != 0) {
        return r;
    }
    return DoShdAndSendShd(window);
}

std::uint32_t LvDevCtlK6200::DoButtonDectect()
{
    K6200_SCOPE();
    // Collects presses from the schedule's reads and from the read below, so one seen during a
    // measurement is not lost.
    int state = 0;
    (void)CheckAndUpdateAGCShading(0, &state);
    K6200_ADF_INFO adf;
    const std::uint32_t r = GetADFInformation(&adf);
    // Returning here skips the reset at the end, so a held press is still there for the next poll.
    if (r != 0) {
        K6200_CONSOLE(r, "Getting ADF information failed");
        return r;
    }
    state |= buttonState(adf);
    if (m_pController != nullptr) {
        // While this returns 1, a press goes to the monitor as a notification and does not call
        // scanClick; otherwise it does.
        if (m_pController->continueScanWndOpenning() == 1) {
            if (state != 0) {
                (void)SendNotificationQueueToMonitor(
                    MonitorCommandID::ScanButtonAtContinueScanWndOpenning, 0);
            } else if ((adf.byInfo[0] & k6200::kNoPaperMask) == 0) {
                // paper put in while the continue-scan window asks for it starts the scan
                (void)m_pController->scanClick();
            }
        } else if (state != 0) {
            // State 3 gives true and state 1 gives false. It is set before scanClick, so the flag
            // already fits the press when the scan is requested.
            m_bModelFlag = (state & 2) != 0;
            m_bA3Pending = false;
            (void)m_pController->scanClick();
        }
    }
    // Ends the button hold. Without this, GetADFInformation would go on reporting the same press
    // for up to three more seconds and further polls would act on it again.
    m_ullLastButtonTime = 0;
    m_bButtonFlagLatched = false;
    return 0;
}
