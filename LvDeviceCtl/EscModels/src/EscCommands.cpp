// The ESC command layer: the common command sequence, the answer reader, the error mapping,
// the command set and the window descriptors.
//
// Contents
//   run()               the common sequence every command but GetImageData goes through
//   RawReadStatus()     one answer byte: ACK, NAK or anything else
//   GetProperError()    scanner and transport codes -> device codes
//   ConvertHardwareErr()  a NAK becomes the reason the status names
//   the commands        argument checks and their exchanges, in command-table order
//
// Notes
//   (1) Every exchange is the two-byte command, then in a fixed order the first answer,
//       outgoing data blocks (one transfer each), the second answer and incoming data.
//   (2) Failed transfers become events: in the system log while a scan runs, otherwise a
//       trace record. The command and answer records carry at most 252 data bytes.
//   (3) A NAK whose status read names no error stays a failure (0xd004001a): the command
//       was refused, so it is never reported as done.
//   (4) A status read that finds error 47h during a scan cancels the feed once; the cancel's
//       own refusal is mapped without a further cancel, so the chain always ends.
#include "lvesc/EscCommands.h"

#include "EscTrace.h"

#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvesc/EscErrors.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace lv::esc {

std::uint32_t nACK = 0;

namespace {

constexpr std::uint16_t kMarkRecord = 0xFFF0;
constexpr std::uint16_t kCommandRecord = 0x201;
constexpr std::uint16_t kAnswerRecord = 0x202;
constexpr std::size_t kRecordDataMax = 252;
constexpr std::uint32_t kUsbAborted = 0xe00002eb;  // the system's code of an aborted transfer
constexpr std::uint8_t kReadEventId = 202;
constexpr std::uint8_t kUnknownAnswerEventId = 159;

// Failure steps of the events.
constexpr std::uint8_t kStepUnknownAnswer = 16;
constexpr std::uint8_t kStepReadFailed = 17;
constexpr std::uint8_t kStepAnswerLength = 18;
constexpr std::uint8_t kStepDataRead = 19;
constexpr std::uint8_t kStepDataLength = 20;
constexpr std::uint8_t kStepFirstWrite = 32;
constexpr std::uint8_t kStepSwitchWrite = 33;
constexpr std::uint8_t kStepSecondWrite = 48;

void logLine(std::uint16_t level, const std::string& function, std::int16_t kind,
             std::uint32_t code, const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(level, function.c_str(), kind, static_cast<std::int32_t>(code), text);
    }
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void putBe(std::uint8_t* p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
}

void putLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A record padded with zeros to a multiple of 8 bytes.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes)
{
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

// Line pitch W of the scan and calibration windows by resolution and USB power.
std::uint32_t linePitch(std::uint16_t xRes, bool usbPower, bool calibration)
{
    static constexpr std::uint32_t kScan[4][2] = {
        {1480, 2960}, {2100, 4320}, {2800, 6640}, {5440, 5440}};
    static constexpr std::uint32_t kCalibration[4][2] = {
        {2960, 5920}, {2800, 5760}, {2800, 6640}, {5440, 5440}};
    const int row = xRes <= 150 ? 0 : xRes <= 225 ? 1 : xRes <= 300 ? 2 : 3;
    return (calibration ? kCalibration : kScan)[row][usbPower ? 1 : 0];
}

}  // namespace

/// What one command sends and expects, for run().
struct EscCommands::Exchange
{
    const char* name = "";  // short name, e.g. "GetHardwareInfo"
    std::uint8_t code = 0;
    std::uint8_t eventId = 0;
    bool firstAnswer = false;
    std::span<const std::uint8_t> out[2];  // outgoing blocks, in order
    std::span<const std::uint8_t> logged;  // data bytes of the command record
    std::uint16_t loggedLength = 0;        // the length the command record names
    bool secondAnswer = false;
    bool convertSecond = true;  // false: the second answer is returned as read
    bool switchWrite = false;   // SwitchFirmware's data byte: step 33 and 0xd0020001
    std::uint8_t* in = nullptr;
    unsigned long inLength = 0;
    unsigned long inMinimum = 0;  // 0: exactly inLength
    std::uint32_t lengthCode = kReadFailed;
    unsigned long* received = nullptr;         // the count read, when the caller wants it
    std::size_t recordLimit = kRecordDataMax;  // data bytes of the answer record
};

class EscCommands::Marks
{
public:
    Marks(const EscCommands& owner, const char* name)
        : m_name(std::string(owner.escClassName()) + "::" + name)
    {
        mark(" start");
    }
    ~Marks() { mark(" end"); }
    Marks(const Marks&) = delete;
    Marks& operator=(const Marks&) = delete;
    const std::string& function() const { return m_name; }

private:
    void mark(const char* suffix) const { traceMark((m_name + suffix).c_str()); }
    std::string m_name;
};

bool EscCommands::notCreated(const char* function)
{
    if (escDeviceCreated() && escDriver() != nullptr) {
        return false;
    }
    logLine(3, std::string(escClassName()) + "::" + function, 0, 0, "device not created");
    return true;
}

void EscCommands::commandRecord(std::uint8_t code, std::span<const std::uint8_t> data,
                                std::uint16_t length)
{
    if (!traceOn(kTraceMaskCommand)) {
        return;
    }
    std::vector<std::uint8_t> r = {kEsc, code, 0, 0};
    putLe16(r.data() + 2, length);
    const std::size_t n = std::min(data.size(), kRecordDataMax);
    r.insert(r.end(), data.begin(), data.begin() + static_cast<long>(n));
    r = padded(std::move(r));
    WriteTraceLog(kCommandRecord, static_cast<std::uint32_t>(r.size()), r.data(), nullptr);
}

void EscCommands::answerRecord(std::span<const std::uint8_t> bytes, std::uint32_t count)
{
    if (!traceOn(kTraceMaskAnswer)) {
        return;
    }
    std::vector<std::uint8_t> r(4);
    putU32(r.data(), count);
    const std::size_t n = std::min(bytes.size(), kRecordDataMax);
    r.insert(r.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    r = padded(std::move(r));
    WriteTraceLog(kAnswerRecord, static_cast<std::uint32_t>(r.size()), r.data(), nullptr);
}

void EscCommands::failureEvent(std::uint8_t code, std::uint8_t eventId, std::uint8_t step,
                               std::uint32_t value, int form, std::uint32_t extra,
                               std::uint32_t count, std::int32_t forceEvent)
{
    std::uint8_t data[16] = {};
    putU32(data, value);
    data[4] = code != 0 ? kEsc : 0;
    data[5] = code;
    data[6] = eventId;
    data[7] = step;
    if (form >= 12) {
        putU32(data + 8, extra);
    }
    if (form >= 16) {
        putU32(data + 12, count);
    }
    const auto length = static_cast<std::uint32_t>(form);
    if (escScanning()) {
        std::int32_t event = kLvEvtUsbTransferWarning;
        std::uint16_t severity = kLogSeverityWarn;
        if (forceEvent == 0 && escDriver() != nullptr && escDriver()->lastError() == kUsbAborted) {
            event = kLvEvtUsbTransferError;
            severity = kLogSeverityErr;
        }
        (void)WriteSysLog("K230M", event, severity, 2, eventId, length, data,
                          {kLogNameDevice, kLogNameUsbLocation});
        return;
    }
    if (traceMarksOn()) {
        std::vector<std::uint8_t> r(2);
        putLe16(r.data(), length);
        r.insert(r.end(), data, data + length);
        r = padded(std::move(r));
        WriteTraceLog(kMarkRecord, static_cast<std::uint32_t>(r.size()), r.data(), "TRCID_GENERAL");
    }
}

std::uint32_t EscCommands::RawReadStatus(const std::uint8_t* command)
{
    const std::string function = std::string(escClassName()) + "::RawReadStatus";
    if (notCreated("RawReadStatus")) {
        return kNotCreated;
    }
    const std::uint8_t code = command != nullptr ? command[1] : 0;
    std::uint8_t byte = 0;
    unsigned long count = 0;
    if (const std::uint32_t r = escDriver()->RawReadData(&byte, 1, &count); r != 0) {
        m_ulLastError = r;
        logLine(2, function, 2, r, "Unable to read ESC code");
        failureEvent(code, kReadEventId, kStepReadFailed, escDriver()->lastError(), 8, 0, 0);
        return kReadFailed;
    }
    if (count != 1) {
        logLine(2, function, 2, 0, "Incorrect Length of ACK/NACK");
        failureEvent(code, kReadEventId, kStepAnswerLength, kReadFailed, 16, 2,
                     static_cast<std::uint32_t>(count), kLvEvtUsbTransferWarning);
        return kReadFailed;
    }
    if (byte == kNakByte) {
        logLine(2, function, 2, 0, "Returned Code = NCK");
        if (nACK != 0) {
            const std::uint8_t bytes[2] = {kAck, kNakByte};
            answerRecord(bytes, 2);
        } else {
            const std::uint8_t bytes[1] = {kNakByte};
            answerRecord(bytes, 1);
        }
        nACK = 0;
        return kNak;
    }
    if (byte == kAck) {
        nACK ^= 1;
        return 0;
    }
    logLine(2, function, 2, 0, "unrecognized ESC Code ");
    failureEvent(code, kUnknownAnswerEventId, kStepUnknownAnswer, kUnknownAnswer, 12, byte, 0,
                 kLvEvtUsbTransferWarning);
    nACK = 0;
    return kUnknownAnswer;
}

std::uint32_t EscCommands::GetProperError(std::uint32_t code)
{
    switch (code) {
        case 0:
            return 0;
        case 0x11:
        case 0x16:
        case 0x17:
        case 0x81:
        case 0x84:
        case 0x85:
        case 0x8A:
            return kHardwareFault;
        case 0x18:
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x83:
        case 0x8B:
        case 0x8D:
            return kScannerCondition;
        case 0x41:
        case 0x43:
            return kPaperJam;
        case 0x42:
            return kNoPaper;
        case 0x44:
            return kCoverOpen;
        case 0x45:
            return kDoubleFeed;
        case 0x46:
            return kScannerCondition46;
        case 0x47:
            return kShutterClosed;
        case 0x82:
        case 0x8C:
            return kAgcFailed;
        case kBadArgument:
        case kNotCreated:
        case kCommandWriteFailed:
        case kDataWriteFailed:
        case kReadFailed:
        case kPaperJam:
        case kCoverOpen:
        case kNoPaper:
        case kDoubleFeed:
        case kHardwareFault:
        case kAgcFailed:
        case kScannerCondition46:
        case kScannerCondition:
        case kScannerError:
            return code;
        default:
            return kScannerError;  // every other scanner code 01h-8Dh and any other value
    }
}

std::uint32_t EscCommands::ConvertHardwareErr(std::uint32_t code)
{
    if (code == kNak) {
        K230_DEVICE_STATUS status;
        const std::uint32_t r = GetHardwareStatus(&status);
        if (r != 0) {
            code = r;
        } else if (status.ucErrorCode != 0) {
            code = status.ucErrorCode;
        }
        // else: refused without a reason; stays a failure (mapped below)
    }
    const std::uint32_t mapped = escProperError(code);
    if (mapped == 0) {
        return 0;
    }
    if (!m_bGroupRefusals) {
        ConsoleLogPrint(__LINE__, escClassName(), "ConvertHardwareErr",
                        static_cast<std::int32_t>(mapped), "Get proper failed");
    } else if (m_ulRefusedCount != 0 && mapped == m_ulRefusedCode) {
        ++m_ulRefusedCount;
    } else {
        writeRefusals();
        m_ulRefusedCode = mapped;
        m_ulRefusedCount = 1;
    }
    return mapped;
}

void EscCommands::writeRefusals()
{
    if (m_ulRefusedCount == 0) {
        return;
    }
    std::string text = "Get proper failed";
    if (m_ulRefusedCount > 1) {
        text += " (" + std::to_string(m_ulRefusedCount) + " times in a row)";
    }
    ConsoleLogPrint(__LINE__, escClassName(), "ConvertHardwareErr",
                    static_cast<std::int32_t>(m_ulRefusedCode), text.c_str());
    m_ulRefusedCount = 0;
}

EscCommands::RepeatedRefusals::RepeatedRefusals(EscCommands& commands)
    : m_commands(commands), m_outer(!commands.m_bGroupRefusals)
{
    m_commands.m_bGroupRefusals = true;
}

EscCommands::RepeatedRefusals::~RepeatedRefusals()
{
    if (m_outer) {
        m_commands.writeRefusals();
        m_commands.m_bGroupRefusals = false;
    }
}

std::uint32_t EscCommands::answer(const Exchange& x, bool convert)
{
    const std::uint8_t command[2] = {kEsc, x.code};
    const std::uint32_t r = RawReadStatus(command);
    if (r == 0) {
        return 0;
    }
    return convert ? ConvertHardwareErr(r) : r;
}

std::uint32_t EscCommands::run(Exchange& x)
{
    LvUSBDriver* driver = escDriver();
    const std::uint8_t command[2] = {kEsc, x.code};
    commandRecord(x.code, x.logged, x.loggedLength);
    if (const std::uint32_t r = driver->RawWriteData(command, 2); r != 0) {
        m_ulLastError = r;
        failureEvent(x.code, x.eventId, kStepReadFailed, driver->lastError(), 8, 0, 0);
        return kCommandWriteFailed;
    }
    int answers = 0;
    if (x.firstAnswer) {
        if (const std::uint32_t r = answer(x, true); r != 0) {
            return r;
        }
        ++answers;
        if (x.in != nullptr) {
            // the answer before incoming data has its own record
            const std::uint8_t ack[1] = {kAck};
            answerRecord(ack, 1);
            nACK = 0;
        }
    }
    const bool hasOut = !x.out[0].empty() || x.secondAnswer;
    for (int i = 0; i < 2 && hasOut; ++i) {
        if (x.out[i].empty()) {
            continue;
        }
        if (const std::uint32_t r = driver->RawWriteData(x.out[i].data(), x.out[i].size());
            r != 0) {
            m_ulLastError = r;
            const std::uint8_t step = x.switchWrite ? kStepSwitchWrite
                                      : i == 0      ? kStepFirstWrite
                                                    : kStepSecondWrite;
            failureEvent(x.code, x.eventId, step, driver->lastError(), 8, 0, 0);
            return x.switchWrite ? kCommandWriteFailed : kDataWriteFailed;
        }
    }
    if (x.secondAnswer) {
        if (const std::uint32_t r = answer(x, x.convertSecond); r != 0) {
            return r;
        }
        ++answers;
    }
    if (x.in != nullptr) {
        unsigned long count = 0;
        if (x.received != nullptr) {
            *x.received = 0;
        }
        if (const std::uint32_t r = driver->RawReadData(x.in, x.inLength, &count); r != 0) {
            m_ulLastError = r;
            failureEvent(x.code, x.eventId, kStepDataRead, driver->lastError(), 8, 0, 0);
            return kReadFailed;
        }
        const bool fits = x.inMinimum != 0 ? count >= x.inMinimum : count == x.inLength;
        if (!fits) {
            failureEvent(x.code, x.eventId, kStepDataLength, x.lengthCode, 16, 2,
                         static_cast<std::uint32_t>(count));
            return x.lengthCode;
        }
        if (x.received != nullptr) {
            *x.received = count;
        }
        answerRecord({x.in, std::min<std::size_t>(count, x.recordLimit)},
                     static_cast<std::uint32_t>(x.recordLimit == 4 ? 4 : count));
        return 0;
    }
    if (answers == 2) {
        const std::uint8_t acks[2] = {kAck, kAck};
        answerRecord(acks, 2);
    } else {
        const std::uint8_t ack[1] = {kAck};
        answerRecord(ack, 1);
        nACK = 0;
    }
    return 0;
}

// ---- commands -----------------------------------------------------------------------------

std::uint32_t EscCommands::GetHardwareInfo(K230_HARDWARE_INFO* info)
{
    Marks marks(*this, "GetHardwareInfo");
    if (info == nullptr) {
        return kBadArgument;
    }
    if (notCreated("GetHardwareInfo")) {
        return kNotCreated;
    }
    std::uint8_t answer[96] = {};
    Exchange x;
    x.name = "GetHardwareInfo";
    x.code = 0x13;
    x.eventId = 158;
    x.in = answer;
    x.inLength = sizeof answer;
    x.inMinimum = 28;
    if (const std::uint32_t r = run(x); r != 0) {
        return r;
    }
    std::memcpy(info->szVendor, answer, 8);
    info->szVendor[8] = 0;
    std::memcpy(info->szProduct, answer + 8, 16);
    info->szProduct[16] = 0;
    std::memcpy(info->szRevision, answer + 24, 4);
    info->szRevision[4] = 0;
    std::memcpy(m_szFirmRevision, info->szRevision, 5);
    return 0;
}

std::uint32_t EscCommands::E2TRead(char* buffer, unsigned long size, unsigned long* count)
{
    Marks marks(*this, "E2TRead");
    if (buffer == nullptr || count == nullptr) {
        return kBadArgument;
    }
    *count = 0;
    if (notCreated("E2TRead")) {
        return kNotCreated;
    }
    std::uint8_t table[256] = {};
    Exchange x;
    x.name = "E2TRead";
    x.code = 0x24;
    x.eventId = 152;
    x.in = table;
    x.inLength = sizeof table;
    x.recordLimit = 4;
    if (const std::uint32_t r = run(x); r != 0) {
        return r;
    }
    const unsigned long n = std::min<unsigned long>(size, sizeof table);
    std::memcpy(buffer, table, n);
    *count = n;
    (void)LogEvtSetEeprom(table);
    (void)SetLogEvtCommonInfo(0, table + eeprom::kScannerId0);
    (void)SetLogEvtCommonInfo(1, table + eeprom::kScannerId1);
    return 0;
}

std::uint32_t EscCommands::tableWrite(const char* name, std::uint8_t code, std::uint8_t eventId,
                                      unsigned long offset, unsigned long length, const char* data)
{
    Marks marks(*this, name);
    // A length the one-byte length field cannot carry, or a write past the table's end, is
    // refused before the scanner sees it.
    if (data == nullptr || length == 0 || length > 255 || offset > 255 ||
        offset + length > eeprom::kTableSize) {
        return kBadArgument;
    }
    if (notCreated(name)) {
        return kNotCreated;
    }
    std::array<std::uint8_t, 258> block{};
    block[0] = static_cast<std::uint8_t>(offset);
    block[1] = static_cast<std::uint8_t>(length);
    std::memcpy(block.data() + 2, data, length);
    const std::span<const std::uint8_t> bytes(block.data(), length + 2);
    Exchange x;
    x.name = name;
    x.code = code;
    x.eventId = eventId;
    x.firstAnswer = true;
    x.out[0] = bytes;
    x.logged = bytes;
    x.loggedLength = static_cast<std::uint16_t>(bytes.size());
    x.secondAnswer = true;
    return run(x);
}

std::uint32_t EscCommands::E2TWrite(unsigned long offset, unsigned long length, const char* data)
{
    return tableWrite("E2TWrite", 0x14, 151, offset, length, data);
}

// A command of one answer and no data.
#define LV_ESC_SIMPLE(fn, c, id)    \
    std::uint32_t EscCommands::fn() \
    {                               \
        Marks marks(*this, #fn);    \
        if (notCreated(#fn)) {      \
            return kNotCreated;     \
        }                           \
        Exchange x;                 \
        x.name = #fn;               \
        x.code = c;                 \
        x.eventId = id;             \
        x.firstAnswer = true;       \
        return run(x);              \
    }

LV_ESC_SIMPLE(E2PWrite, 0x34, 153)
LV_ESC_SIMPLE(GetLittleImageDataCmd, 0xD2, 131)
LV_ESC_SIMPLE(StartGetImageDataOfPage, 0xD6, 133)
LV_ESC_SIMPLE(GetImageDataCmd, 0xD3, 134)
LV_ESC_SIMPLE(CancelScan, 0x55, 146)
LV_ESC_SIMPLE(SecondE2TInitialize, 0x44, 191)

#undef LV_ESC_SIMPLE

std::uint32_t EscCommands::SetWindow(const K230_WINDOW_INFO* window, enmK230WndDescType type,
                                     unsigned long param)
{
    Marks marks(*this, "SetWindow");
    if (window == nullptr || type > kWndDescSendShadingParams) {
        return kBadArgument;
    }
    if (notCreated("SetWindow")) {
        return kNotCreated;
    }
    std::uint8_t descriptor[kWindowDescriptorSize] = {};
    switch (type) {
        case kWndDescScan:
            MakeWindowDescriptor(descriptor, window);
            break;
        case kWndDescAGC:
            MakeWindowDescriptorForAGC(descriptor, window);
            break;
        case kWndDescShading:
            MakeWindowDescriptorForShading(descriptor, window);
            break;
        case kWndDescSendShadingParams:
            MakeWindowDescriptorForSendShadingParams(descriptor, window, param);
            break;
    }
    Exchange x;
    x.name = "SetWindow";
    x.code = 0xD1;
    x.eventId = 86;
    x.firstAnswer = true;
    x.out[0] = descriptor;
    x.logged = descriptor;
    x.loggedLength = kWindowDescriptorSize;
    x.secondAnswer = true;
    return run(x);
}

// A command with its data bytes between two answers.
#define LV_ESC_DATA_BYTES(fn, param, c, id, ...)   \
    std::uint32_t EscCommands::fn(param)           \
    {                                              \
        Marks marks(*this, #fn);                   \
        if (notCreated(#fn)) {                     \
            return kNotCreated;                    \
        }                                          \
        const std::uint8_t data[] = {__VA_ARGS__}; \
        Exchange x;                                \
        x.name = #fn;                              \
        x.code = c;                                \
        x.eventId = id;                            \
        x.firstAnswer = true;                      \
        x.out[0] = data;                           \
        x.logged = data;                           \
        x.loggedLength = sizeof data;              \
        x.secondAnswer = true;                     \
        return run(x);                             \
    }

LV_ESC_DATA_BYTES(PaperControl, bool feed, 0xD4, 139, static_cast<std::uint8_t>(feed ? 1 : 0))
LV_ESC_DATA_BYTES(LampControl, bool on, 0xD0, 198, static_cast<std::uint8_t>(on ? 1 : 0))
LV_ESC_DATA_BYTES(PowerLEDCtl, std::uint8_t mode, 0xE1, 148, mode)
LV_ESC_DATA_BYTES(ModeSelectPaperLengthDetec, bool on, 0xB2, 140,
                  static_cast<std::uint8_t>(on ? 1 : 0))
LV_ESC_DATA_BYTES(ModeSelectDoubleFeedDetec, std::uint8_t value, 0xB4, 143, value)
LV_ESC_DATA_BYTES(ModeSelectOverScan, bool on, 0xB3, 141, static_cast<std::uint8_t>(on ? 3 : 2))
LV_ESC_DATA_BYTES(DoEnergySavingSetting, char value, 0xB0, 138, static_cast<std::uint8_t>(value))

#undef LV_ESC_DATA_BYTES

std::uint32_t EscCommands::ShowOpticalErr(std::uint8_t n)
{
    Marks marks(*this, "ShowOpticalErr");
    if (notCreated("ShowOpticalErr")) {
        return kNotCreated;
    }
    const std::uint8_t on[2] = {0x02, n};
    const std::uint8_t off[1] = {0x01};
    Exchange x;
    x.name = "ShowOpticalErr";
    x.code = n != 0 ? 0xE4 : 0xE1;
    x.eventId = 149;
    x.firstAnswer = true;
    x.out[0] = n != 0 ? std::span<const std::uint8_t>(on) : std::span<const std::uint8_t>(off);
    x.logged = x.out[0];
    x.loggedLength = static_cast<std::uint16_t>(x.out[0].size());
    x.secondAnswer = true;
    return run(x);
}

std::uint32_t EscCommands::GetImageData(char* buffer, unsigned long n, unsigned long* count)
{
    Marks marks(*this, "GetImageData");
    if (buffer == nullptr || count == nullptr) {
        return kBadArgument;
    }
    *count = 0;
    if (notCreated("GetImageData")) {
        return kNotCreated;
    }
    constexpr std::uint8_t kEventId = 132;
    unsigned long received = 0;
    if (const std::uint32_t r = escDriver()->RawReadData(buffer, n, &received); r != 0) {
        m_ulLastError = r;
        failureEvent(0, kEventId, kStepReadFailed, escDriver()->lastError(), 8, 0, 0);
        return kReadFailed;
    }
    *count = received;
    if (received != n) {
        logLine(3, marks.function(), 0, kShortData, "Not enough data to get");
        failureEvent(0, kEventId, kStepAnswerLength, kShortData, 16, 0,
                     static_cast<std::uint32_t>(received));
        return kShortData;
    }
    answerRecord({reinterpret_cast<const std::uint8_t*>(buffer),
                  std::min<std::size_t>(received, kRecordDataMax)},
                 static_cast<std::uint32_t>(received));
    return 0;
}

std::uint32_t EscCommands::GetImageLenInfo(K230_ADF_IMAGE_INFO* info)
{
    Marks marks(*this, "GetImageLenInfo");
    if (info == nullptr) {
        return kBadArgument;
    }
    *info = K230_ADF_IMAGE_INFO{};
    if (notCreated("GetImageLenInfo")) {
        return kNotCreated;
    }
    std::uint8_t b[10] = {};
    Exchange x;
    x.name = "GetImageLenInfo";
    x.code = 0x43;
    x.eventId = 135;
    x.in = b;
    x.inLength = sizeof b;
    x.lengthCode = kShortData;
    if (const std::uint32_t r = run(x); r != 0) {
        return r;
    }
    info->bfHobberEmpty = b[0] & 1;
    info->bfEndPaper = (b[0] >> 1) & 1;
    info->bfADFCoverOpen = (b[0] >> 5) & 1;
    info->bfADFCoverOpen2 = (b[1] >> 5) & 1;
    info->bfEmpty = (b[1] >> 6) & 1;
    info->bfTop = (b[1] >> 7) & 1;
    for (int face = 0; face < 2; ++face) {
        info->wImageLength[face] =
            static_cast<std::uint16_t>(b[2 + 2 * face] << 8 | b[3 + 2 * face]);
        info->wPaperLength[face] =
            static_cast<std::uint16_t>(b[6 + 2 * face] << 8 | b[7 + 2 * face]);
    }
    return 0;
}

std::uint32_t EscCommands::GetADFInformation(K230_ADF_INFO* info)
{
    Marks marks(*this, "GetADFInformation");
    std::uint8_t a[4] = {};
    if (const std::uint32_t r = ReadADFAnswer(info != nullptr ? a : nullptr); r != 0) {
        return r;
    }
    for (int i = 0; i < 4; ++i) {
        info->byInfo[i] = static_cast<std::uint8_t>((info->byInfo[i] & ~kAdfCopiedBits[i]) |
                                                    (a[i] & kAdfCopiedBits[i]));
    }
    return 0;
}

std::uint32_t EscCommands::ReadADFAnswer(std::uint8_t* answer)
{
    if (answer == nullptr) {
        std::uint8_t data[8] = {};
        putU32(data, kBadArgument);
        (void)WriteSysLog("K230M", kLvEvtDeviceFailure, kLogSeverityErr, 0, 142, sizeof data, data,
                          {kLogNameDevice});
        return kBadArgument;
    }
    if (notCreated("GetADFInformation")) {
        return kNotCreated;
    }
    Exchange x;
    x.name = "GetADFInformation";
    x.code = 0x33;
    x.eventId = 142;
    x.in = answer;
    x.inLength = 4;
    x.lengthCode = kShortData;
    return run(x);
}

std::uint32_t EscCommands::SendLUT(const char* table, unsigned long n)
{
    Marks marks(*this, "SendLUT");
    if (table == nullptr || n == 0) {
        return kBadArgument;
    }
    if (notCreated("SendLUT")) {
        return kNotCreated;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(table), n);
    Exchange x;
    x.name = "SendLUT";
    x.code = 0xC5;
    x.eventId = 87;
    x.firstAnswer = true;
    x.out[0] = bytes;
    x.logged = bytes;
    x.loggedLength = static_cast<std::uint16_t>(std::min<unsigned long>(n, 0xFFFF));
    x.secondAnswer = true;
    return run(x);
}

std::uint32_t EscCommands::GetHardwareStatus(K230_DEVICE_STATUS* status)
{
    Marks marks(*this, "GetHardwareStatus");
    if (status == nullptr) {
        return kBadArgument;
    }
    if (notCreated("GetHardwareStatus")) {
        return kNotCreated;
    }
    std::uint8_t s[2] = {};
    Exchange x;
    x.name = "GetHardwareStatus";
    x.code = 0x03;
    x.eventId = 136;
    x.in = s;
    x.inLength = sizeof s;
    if (const std::uint32_t r = run(x); r != 0) {
        return r;
    }
    status->bError = (s[0] & 0x80) != 0;
    status->ucErrorCode = status->bError ? s[1] : 0;
    status->bStatusBit6 = (s[0] & 0x40) != 0;
    status->bFirmwareRunning = (s[0] & 0x10) != 0;
    status->ucUSBSpeed = (s[0] >> 3) & 1;
    status->ucUSBPower = s[0] & 1;
    if (!status->bError) {
        return 0;
    }
    const std::uint8_t e = status->ucErrorCode;
    std::uint8_t data[8] = {};
    putLe16(data + 4, e);
    data[6] = 136;
    data[7] = kStepFirstWrite;
    if (e == 0x47) {
        if (traceMarksOn()) {
            WriteTraceLog(kMarkRecord, sizeof data, data, "CM_HWERR_TMP_SHUTERCLOSE");
        }
        if (escScanning() && !m_bCancelFromStatus) {
            m_bCancelFromStatus = true;
            (void)CancelScan();
            m_bCancelFromStatus = false;
        }
        return 0;
    }
    std::int32_t event = 0;
    std::uint16_t severity = kLogSeverityErr;
    if (e == 0x41 || e == 0x43 || e == 0x45 || e == 0x46 || e == 0x48 || e == 0x49) {
        event = kLvEvtHardwareStatus;
        severity = kLogSeverityWarn;
    } else if (e == 0x42) {
        event = kLvEvtHardwareError;
    } else if (e == 0x44) {
        event = kLvEvtFeederError;
    } else if (e >= 0x11 && e <= 0x18) {
        event = 1000;
    } else if ((e >= 0x20 && e <= 0x22) || (e >= 0x81 && e <= 0x8D)) {
        event = 1100;
    }
    if (event != 0) {
        (void)WriteSysLog("K230M", event, severity, 1, 136, sizeof data, data, {kLogNameDevice});
    }
    return 0;
}

std::uint32_t EscCommands::DownloadFirmwareToDevice(const void* table)
{
    Marks marks(*this, "DownloadFirmwareToDevice");
    if (table == nullptr) {
        return kBadArgument;
    }
    if (notCreated("DownloadFirmwareToDevice")) {
        return kNotCreated;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(table);
    Exchange x;
    x.name = "DownloadFirmwareToDevice";
    x.code = 0x06;
    x.eventId = 197;
    x.firstAnswer = true;
    x.out[0] = {bytes, 4};
    x.out[1] = {bytes + 256, kFirmwareSendSize};
    x.logged = x.out[0];
    x.loggedLength = 4;
    x.secondAnswer = true;
    x.convertSecond = false;
    return run(x);
}

std::uint32_t EscCommands::SwitchFirmware(std::uint8_t mode)
{
    Marks marks(*this, "SwitchFirmware");
    if (mode > 1) {
        return kBadArgument;
    }
    if (notCreated("SwitchFirmware")) {
        return kNotCreated;
    }
    static constexpr std::uint8_t kStart[1] = {0x80};
    Exchange x;
    x.name = "SwitchFirmware";
    x.code = mode == 1 ? 0x16 : 0x17;
    x.eventId = 167;
    x.firstAnswer = true;
    if (mode == 1) {
        x.out[0] = kStart;
        x.logged = kStart;
        x.loggedLength = 1;
        x.secondAnswer = true;
        x.switchWrite = true;
    }
    return run(x);
}

std::uint32_t EscCommands::GetThermistor(_K230_THERMISTOR_INFO* info)
{
    Marks marks(*this, "GetThermistor");
    if (info == nullptr) {
        return kBadArgument;
    }
    *info = _K230_THERMISTOR_INFO{};
    if (notCreated("GetThermistor")) {
        return kNotCreated;
    }
    Exchange x;
    x.name = "GetThermistor";
    x.code = 0xB5;
    x.eventId = 144;
    x.firstAnswer = true;
    x.in = info->byValue;
    x.inLength = 2;
    x.lengthCode = kShortData;
    return run(x);
}

std::uint32_t EscCommands::shading(const char* name, std::uint8_t code, std::uint8_t eventId,
                                   const std::uint8_t* header, unsigned long headerLength,
                                   const std::uint16_t* table, unsigned long tableLength)
{
    Marks marks(*this, name);
    if (header == nullptr || table == nullptr) {
        return kBadArgument;
    }
    if (notCreated(name)) {
        return kNotCreated;
    }
    Exchange x;
    x.name = name;
    x.code = code;
    x.eventId = eventId;
    x.firstAnswer = true;
    x.out[0] = {header, headerLength};
    x.out[1] = {reinterpret_cast<const std::uint8_t*>(table), tableLength};
    x.logged = x.out[0];
    x.loggedLength = static_cast<std::uint16_t>(headerLength);
    x.secondAnswer = true;
    return run(x);
}

std::uint32_t EscCommands::SendShdB(const std::uint8_t* header, unsigned long headerLength,
                                    const std::uint16_t* table, unsigned long tableLength)
{
    return shading("SendShdB", 0xC3, 180, header, headerLength, table, tableLength);
}

std::uint32_t EscCommands::SendShdW(const std::uint8_t* header, unsigned long headerLength,
                                    const std::uint16_t* table, unsigned long tableLength)
{
    return shading("SendShdW", 0xC4, 181, header, headerLength, table, tableLength);
}

std::uint32_t EscCommands::GetAGCParameter(std::uint8_t* buffer, unsigned long n)
{
    Marks marks(*this, "GetAGCParameter");
    if (buffer == nullptr) {
        return kBadArgument;
    }
    if (notCreated("GetAGCParameter")) {
        return kNotCreated;
    }
    Exchange x;
    x.name = "GetAGCParameter";
    x.code = 0xC7;
    x.eventId = 199;
    x.firstAnswer = true;
    x.in = buffer;
    x.inLength = n;
    x.lengthCode = kShortData;
    return run(x);
}

std::uint32_t EscCommands::SendAGCParameter(const std::uint8_t* data, unsigned long n)
{
    Marks marks(*this, "SendAGCParameter");
    if (data == nullptr) {
        return kBadArgument;
    }
    if (notCreated("SendAGCParameter")) {
        return kNotCreated;
    }
    Exchange x;
    x.name = "SendAGCParameter";
    x.code = 0xC6;
    x.eventId = 200;
    x.firstAnswer = true;
    x.out[0] = {data, n};
    x.logged = x.out[0];
    x.loggedLength = static_cast<std::uint16_t>(n);
    x.secondAnswer = true;
    return run(x);
}

std::uint32_t EscCommands::SecondE2TRead(std::uint8_t* buffer, unsigned long size,
                                         unsigned long* count)
{
    Marks marks(*this, "SecondE2TRead");
    if (buffer == nullptr || count == nullptr) {
        return kBadArgument;
    }
    *count = 0;
    if (notCreated("SecondE2TRead")) {
        return kNotCreated;
    }
    std::uint8_t table[256] = {};
    Exchange x;
    x.name = "SecondE2TRead";
    x.code = 0x64;
    x.eventId = 193;
    x.in = table;
    x.inLength = sizeof table;
    if (const std::uint32_t r = run(x); r != 0) {
        return r;
    }
    const unsigned long n = std::min<unsigned long>(size, sizeof table);
    std::memcpy(buffer, table, n);
    *count = n;
    return 0;
}

std::uint32_t EscCommands::SecondE2TWrite(unsigned long offset, unsigned long length,
                                          const char* data)
{
    return tableWrite("SecondE2TWrite", 0x54, 192, offset, length, data);
}

// ---- window descriptors -------------------------------------------------------------------

void EscCommands::MakeWindowDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* w) const
{
    std::memset(out, 0, kWindowDescriptorSize);
    putBe(out + 6, 64, 2);
    putBe(out + 10, w->uiXRes, 2);
    putBe(out + 12, w->uiYRes, 2);
    putBe(out + 14, w->ulULX, 4);
    putBe(out + 18, w->ulULY, 4);
    putBe(out + 22, linePitch(w->uiXRes, escUsbPower() != 0, false), 4);
    putBe(out + 26, w->ulLength, 4);
    out[33] = 5;
    out[34] = 8;
    out[49] = 0x80;
    out[50] = 0x80;
    out[51] = 1;
    putLe16(out + 52, std::min<std::uint32_t>(w->uiDMALines, w->ulLength & 0xFFFF));
}

namespace {

void calibrationDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* w, bool usbPower,
                           std::uint32_t lines, std::uint16_t yRes)
{
    std::memset(out, 0, kWindowDescriptorSize);
    const std::uint16_t res = w->uiXRes > 300 ? 600 : 300;
    putBe(out + 6, 64, 2);
    putBe(out + 10, res, 2);
    putBe(out + 12, yRes != 0 ? yRes : res, 2);
    putBe(out + 22, linePitch(w->uiXRes, usbPower, true), 4);
    putBe(out + 26, lines, 4);
    out[33] = 5;
    out[34] = 16;
    putLe16(out + 52, lines);
    putLe16(out + 58, w->uiXRes);
}

}  // namespace

void EscCommands::MakeWindowDescriptorForAGC(std::uint8_t* out, const K230_WINDOW_INFO* w) const
{
    calibrationDescriptor(out, w, escUsbPower() != 0, 1, 0);
}

void EscCommands::MakeWindowDescriptorForShading(std::uint8_t* out, const K230_WINDOW_INFO* w) const
{
    calibrationDescriptor(out, w, escUsbPower() != 0, 16, 800);
}

void EscCommands::MakeWindowDescriptorForSendShadingParams(std::uint8_t* out,
                                                           const K230_WINDOW_INFO* w,
                                                           unsigned long tableDataSize) const
{
    MakeWindowDescriptorForShading(out, w);
    putBe(out + 22, static_cast<std::uint32_t>(tableDataSize / 6), 4);
}

}  // namespace lv::esc
