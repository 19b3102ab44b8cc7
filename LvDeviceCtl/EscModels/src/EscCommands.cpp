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

#include "EscBytes.h"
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

// Parity of the ACKs seen in the running exchange: RawReadStatus flips it on ACK and clears it on
// NAK or an unknown byte. A NAK that finds it at 1 is therefore the second answer after an
// accepted first one, and is recorded as the pair ACK, NAK. Two ACKs bring it back to 0 by
// themselves; after a single ACK exchange() has to clear it, or the next command's refusal would
// be recorded as a pair.
std::uint32_t nACK = 0;

namespace {

using bytes::putBe;
using bytes::putLe16;

constexpr std::uint16_t kMarkRecord = 0xFFF0;
constexpr std::uint16_t kCommandRecord = 0x201;
constexpr std::uint16_t kAnswerRecord = 0x202;
// With the four header bytes of a command or answer record this makes 256 bytes at most, already a
// multiple of 8, so padding never enlarges a full record.
constexpr std::size_t kRecordDataMax = 252;
constexpr std::uint32_t kUsbAborted = 0xe00002eb;  // the system's code of an aborted transfer
constexpr std::uint8_t kReadEventId = 202;
constexpr std::uint8_t kUnknownAnswerEventId = 159;

// Failure steps of the events.
constexpr std::uint8_t kStepUnknownAnswer = 16;
// Used for a failed read of the answer byte, a failed write of the two-byte command and a failed
// image read alike; the event id stored next to the step tells the three apart.
constexpr std::uint8_t kStepReadFailed = 17;
constexpr std::uint8_t kStepAnswerLength = 18;
constexpr std::uint8_t kStepDataRead = 19;
constexpr std::uint8_t kStepDataLength = 20;
constexpr std::uint8_t kStepFirstWrite = 32;
constexpr std::uint8_t kStepSwitchWrite = 33;
constexpr std::uint8_t kStepSecondWrite = 48;

// Writes nothing unless the write-log bit of the trace switch is set, so these texts must not be
// the sole report of a failure; the return code and failureEvent() carry it as well.
void logLine(std::uint16_t level, const std::string& function, std::int16_t kind,
             std::uint32_t code, const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(level, function.c_str(), kind, static_cast<std::int32_t>(code), text);
    }
}

// Least significant byte first, whatever the host's byte order: 0xe00002eb is stored as EB 02 00
// E0.
void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A record padded with zeros to a multiple of 8 bytes.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes)
{
    // Rounds up by integer division: 10 bytes give 17 / 8 * 8 = 16, while 16 bytes give 23 / 8 * 8
    // = 16 and stay as they are.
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

// Writes the start mark on construction and the end mark on destruction, so a command that holds
// one as a local gets its end mark on each return path, early argument errors included.
EscCommands::Marks::Marks(const EscCommands& owner, const char* name)
    : m_name(std::string(owner.escClassName()) + "::" + name)
{
    traceMark((m_name + " start").c_str());
}

EscCommands::Marks::~Marks() { traceMark((m_name + " end").c_str()); }

// Returns true when the command must stop. exchange() uses the driver pointer without a test of
// its own, so this check has to come before it; issue() does so, and SetWindow() makes the call
// itself.
bool EscCommands::notCreated(const char* function)
{
    if (escDeviceCreated() && escDriver() != nullptr) {
        return false;
    }
    logLine(3, std::string(escClassName()) + "::" + function, 0, 0, "device not created");
    return true;
}

// Layout: ESC, the command code, the data length in two bytes, then the data. LampControl(true)
// gives ESC D0 01 00 01 and three zero bytes of padding. The length field holds the caller's full
// length even when the data is cut to 252 bytes, so a reader can tell that something was left out.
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

// The first four bytes hold the count passed in and not the number of bytes copied; for a long
// image read the count is the full transfer while at most 252 bytes follow.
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

// Event data: bytes 0-3 the value, 4-5 the command, 6 the event id, 7 the step, 8-11 `extra`,
// 12-15 `count`. `form` is the length to send, 8, 12 or 16, and also decides which of the last two
// fields are filled in. It must not exceed 16, the size of the buffer.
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
        // An aborted transfer is raised from warning to error. A nonzero forceEvent switches this
        // test off and keeps the warning; RawReadStatus() passes it where the read itself
        // succeeded but its content was wrong, since the driver's last error does not describe
        // such a failure. The value of forceEvent is not otherwise used.
        if (forceEvent == 0 && escDriver() != nullptr && escDriver()->lastError() == kUsbAborted) {
            event = kLvEvtUsbTransferError;
            severity = kLogSeverityErr;
        }
        (void)WriteSysLog("K230M", event, severity, 2, eventId, length, data,
                          {kLogNameDevice, kLogNameUsbLocation});
        return;
    }
    if (traceMarksOn()) {
        // Outside a scan the same data goes to the trace behind a two-byte length: an 8-byte form
        // makes 10 bytes and is padded to 16.
        std::vector<std::uint8_t> r(2);
        putLe16(r.data(), length);
        r.insert(r.end(), data, data + length);
        r = padded(std::move(r));
        WriteTraceLog(kMarkRecord, static_cast<std::uint32_t>(r.size()), r.data(), "TRCID_GENERAL");
    }
}

// Reads one byte and sorts the outcome into 0 for ACK, kNak, kReadFailed or kUnknownAnswer. A NAK
// comes back raw, without asking for its reason; answer() decides whether ConvertHardwareErr()
// looks it up. `command` serves the event data alone and may be null, in which case the event
// carries no command.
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
        // m_ulLastError keeps the return value of the driver call, while the event below records
        // the driver's own lastError(); the two are separate values.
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
        // A value of 1 means that this exchange's first answer was an ACK, so both bytes are
        // recorded together here; exchange() returns on the refusal and writes no answer record
        // for it.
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

// Maps scanner codes such as 43h to device codes such as kPaperJam. The device codes listed near
// the end map to themselves, because ConvertHardwareErr() also passes in the result of a failed
// status read; without those cases a read failure would turn into the general scanner error. A new
// device code that must survive the mapping has to be added there.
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

// Turns a failed answer into the code the caller sees. For a NAK it sends a status command and
// takes the reported error, or the status command's own failure. That cannot recurse directly,
// because GetHardwareStatus reads its reply without an answer byte first; the one way back here is
// the cancel it may send on error 47h.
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
    // While a RepeatedRefusals object is alive, equal codes are counted instead of printed. For A,
    // A, B the first A starts a run, the second raises the count to 2, and B prints A with "(2
    // times in a row)" before it starts a run of its own.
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

// Prints the pending run as one line and empties it, so a second call prints nothing. The code is
// left in place; a count of 0 is what marks the run as empty.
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

// m_outer is taken from the flag before the body sets it, so of several nested objects the
// outermost alone has it true. The inner ones leave both the pending run and the flag untouched
// when they end.
EscCommands::RepeatedRefusals::RepeatedRefusals(EscCommands& commands)
    : m_commands(commands), m_outer(!commands.m_bGroupRefusals)
{
    m_commands.m_bGroupRefusals = true;
}

// Throws the pending run away unprinted. Grouping stays on, so a later refusal starts a new run.
// In a nested object this does nothing.
void EscCommands::RepeatedRefusals::drop()
{
    if (m_outer) {
        m_commands.m_ulRefusedCount = 0;
    }
}

// The last run has no following refusal to push it out, so it is printed here; without this the
// tail of a repeated refusal would be lost from the log.
EscCommands::RepeatedRefusals::~RepeatedRefusals()
{
    if (m_outer) {
        m_commands.writeRefusals();
        m_commands.m_bGroupRefusals = false;
    }
}

// With `convert` false the raw result is returned, so the caller may see kNak itself and no status
// command goes to the scanner in between.
std::uint32_t EscCommands::answer(std::uint8_t code, bool convert)
{
    const std::uint8_t command[2] = {kEsc, code};
    const std::uint32_t r = RawReadStatus(command);
    if (r == 0) {
        return 0;
    }
    return convert ? ConvertHardwareErr(r) : r;
}

std::uint32_t EscCommands::issue(const Command& c, const Transfer& t)
{
    if (notCreated(c.name)) {
        return kNotCreated;
    }
    return exchange(c, t);
}

// The marks are opened before issue(), so the trace shows the call even when the device has not
// been created.
std::uint32_t EscCommands::simple(const Command& c)
{
    Marks marks(*this, c.name);
    return issue(c);
}

std::uint32_t EscCommands::withData(const Command& c, std::span<const std::uint8_t> data)
{
    Marks marks(*this, c.name);
    return issue(c, {.first = data});
}

// Runs the steps that the Command entry switches on, and stops at the first failure. The caller
// must have checked that the device exists. The spans in `t` point into the caller's memory and
// are not copied, so those buffers must live until this returns. Empty blocks are skipped, and an
// empty reply means that no data is read.
std::uint32_t EscCommands::exchange(const Command& c, const Transfer& t)
{
    LvUSBDriver* driver = escDriver();
    const std::uint8_t command[2] = {kEsc, c.code};
    // The trace gets the first block alone, so a shading or firmware transfer shows its header and
    // not the table that follows. The length is capped at 65535 to fit the record's two-byte field
    // instead of wrapping.
    commandRecord(c.code, t.first,
                  static_cast<std::uint16_t>(std::min<std::size_t>(t.first.size(), 0xFFFF)));
    if (const std::uint32_t r = driver->RawWriteData(command, 2); r != 0) {
        m_ulLastError = r;
        failureEvent(c.code, c.eventId, kStepReadFailed, driver->lastError(), 8, 0, 0);
        return kCommandWriteFailed;
    }
    const bool hasReply = !t.reply.empty();
    int answers = 0;
    if (c.firstAnswer) {
        if (const std::uint32_t r = answer(c.code, true); r != 0) {
            return r;
        }
        ++answers;
        if (hasReply) {
            // the answer before incoming data has its own record
            const std::uint8_t ack[1] = {kAck};
            answerRecord(ack, 1);
            // The ACK has just been recorded on its own, so the parity returns to 0; otherwise the
            // 1 would be carried into the next command.
            nACK = 0;
        }
    }
    const std::span<const std::uint8_t> out[2] = {t.first, t.second};
    for (int i = 0; i < 2; ++i) {
        if (out[i].empty()) {
            continue;
        }
        if (const std::uint32_t r = driver->RawWriteData(out[i].data(), out[i].size()); r != 0) {
            m_ulLastError = r;
            // A command marked partOfCommand treats its data block as belonging to the command, so
            // a failed write counts as a failed command with a step of its own. For the others the
            // step tells which of the two blocks failed.
            const std::uint8_t step = c.partOfCommand ? kStepSwitchWrite
                                      : i == 0        ? kStepFirstWrite
                                                      : kStepSecondWrite;
            failureEvent(c.code, c.eventId, step, driver->lastError(), 8, 0, 0);
            return c.partOfCommand ? kCommandWriteFailed : kDataWriteFailed;
        }
    }
    if (c.secondAnswer) {
        if (const std::uint32_t r = answer(c.code, c.mapSecond); r != 0) {
            return r;
        }
        ++answers;
    }
    if (hasReply) {
        unsigned long count = 0;
        if (const std::uint32_t r = driver->RawReadData(t.reply.data(), t.reply.size(), &count);
            r != 0) {
            m_ulLastError = r;
            failureEvent(c.code, c.eventId, kStepDataRead, driver->lastError(), 8, 0, 0);
            return kReadFailed;
        }
        // Without a minimum the reply must have exactly the requested size. With one, a shorter
        // reply is accepted and the rest of the caller's buffer keeps what it held before, which
        // is why GetHardwareInfo() clears its buffer first.
        const bool fits = c.replyMinimum != 0 ? count >= c.replyMinimum : count == t.reply.size();
        if (!fits) {
            failureEvent(c.code, c.eventId, kStepDataLength, c.shortReply, 16, 2,
                         static_cast<std::uint32_t>(count));
            return c.shortReply;
        }
        // For a limit of 4 the record states a count of 4 and not the size received, so the
        // E2TRead record describes its four bytes as if they were the whole answer.
        answerRecord({t.reply.data(), std::min<std::size_t>(count, c.recordLimit)},
                     static_cast<std::uint32_t>(c.recordLimit == 4 ? 4 : count));
        return 0;
    }
    // Two ACKs have flipped nACK twice and left it at 0; the single-answer branch must reset it by
    // hand.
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

namespace {

using Command = EscCommands::Command;

// The command table, in command-code order of the scanner's set. Unnamed fields keep their
// defaults: one answer after the command, no data, an exact reply.
constexpr Command kGetHardwareStatus{.name = "GetHardwareStatus",
                                     .code = 0x03,
                                     .eventId = 136,
                                     .firstAnswer = false,
                                     .replyLength = 2};
// mapSecond is false, so a refusal after the firmware data is returned as it was read, with no
// status command sent to find the reason.
constexpr Command kDownloadFirmwareToDevice{.name = "DownloadFirmwareToDevice",
                                            .code = 0x06,
                                            .eventId = 197,
                                            .secondAnswer = true,
                                            .mapSecond = false};
// The minimum of 28 is what GetHardwareInfo() uses: 8 bytes of vendor, 16 of product and 4 of
// revision. A reply of 28 to 96 bytes is accepted.
constexpr Command kGetHardwareInfo{.name = "GetHardwareInfo",
                                   .code = 0x13,
                                   .eventId = 158,
                                   .firstAnswer = false,
                                   .replyLength = 96,
                                   .replyMinimum = 28};
constexpr Command kE2TWrite{.name = "E2TWrite", .code = 0x14, .eventId = 151, .secondAnswer = true};
constexpr Command kStartFirmware{.name = "SwitchFirmware",
                                 .code = 0x16,
                                 .eventId = 167,
                                 .secondAnswer = true,
                                 .partOfCommand = true};
constexpr Command kReturnToLoader{.name = "SwitchFirmware", .code = 0x17, .eventId = 167};
constexpr Command kE2TRead{.name = "E2TRead",
                           .code = 0x24,
                           .eventId = 152,
                           .firstAnswer = false,
                           .replyLength = eeprom::kTableSize,
                           .recordLimit = 4};
constexpr Command kGetADFInformation{.name = "GetADFInformation",
                                     .code = 0x33,
                                     .eventId = 142,
                                     .firstAnswer = false,
                                     .replyLength = 4,
                                     .shortReply = kShortData};
constexpr Command kE2PWrite{.name = "E2PWrite", .code = 0x34, .eventId = 153};
constexpr Command kGetImageLenInfo{.name = "GetImageLenInfo",
                                   .code = 0x43,
                                   .eventId = 135,
                                   .firstAnswer = false,
                                   .replyLength = 10,
                                   .shortReply = kShortData};
constexpr Command kSecondE2TInitialize{.name = "SecondE2TInitialize", .code = 0x44, .eventId = 191};
constexpr Command kSecondE2TWrite{
    .name = "SecondE2TWrite", .code = 0x54, .eventId = 192, .secondAnswer = true};
constexpr Command kCancelScan{.name = "CancelScan", .code = 0x55, .eventId = 146};
constexpr Command kSecondE2TRead{.name = "SecondE2TRead",
                                 .code = 0x64,
                                 .eventId = 193,
                                 .firstAnswer = false,
                                 .replyLength = eeprom::kTableSize};
constexpr Command kDoEnergySavingSetting{
    .name = "DoEnergySavingSetting", .code = 0xB0, .eventId = 138, .secondAnswer = true};
constexpr Command kModeSelectPaperLengthDetec{
    .name = "ModeSelectPaperLengthDetec", .code = 0xB2, .eventId = 140, .secondAnswer = true};
constexpr Command kModeSelectOverScan{
    .name = "ModeSelectOverScan", .code = 0xB3, .eventId = 141, .secondAnswer = true};
constexpr Command kModeSelectDoubleFeedDetec{
    .name = "ModeSelectDoubleFeedDetec", .code = 0xB4, .eventId = 143, .secondAnswer = true};
constexpr Command kGetThermistor{.name = "GetThermistor",
                                 .code = 0xB5,
                                 .eventId = 144,
                                 .replyLength = 2,
                                 .shortReply = kShortData};
constexpr Command kSendShdB{.name = "SendShdB", .code = 0xC3, .eventId = 180, .secondAnswer = true};
constexpr Command kSendShdW{.name = "SendShdW", .code = 0xC4, .eventId = 181, .secondAnswer = true};
constexpr Command kSendLUT{.name = "SendLUT", .code = 0xC5, .eventId = 87, .secondAnswer = true};
constexpr Command kSendAGCParameter{
    .name = "SendAGCParameter", .code = 0xC6, .eventId = 200, .secondAnswer = true};
// the reply is the caller's buffer
constexpr Command kGetAGCParameter{
    .name = "GetAGCParameter", .code = 0xC7, .eventId = 199, .shortReply = kShortData};
constexpr Command kLampControl{
    .name = "LampControl", .code = 0xD0, .eventId = 198, .secondAnswer = true};
constexpr Command kSetWindow{
    .name = "SetWindow", .code = 0xD1, .eventId = 86, .secondAnswer = true};
constexpr Command kGetLittleImageDataCmd{
    .name = "GetLittleImageDataCmd", .code = 0xD2, .eventId = 131};
constexpr Command kGetImageDataCmd{.name = "GetImageDataCmd", .code = 0xD3, .eventId = 134};
constexpr Command kPaperControl{
    .name = "PaperControl", .code = 0xD4, .eventId = 139, .secondAnswer = true};
constexpr Command kStartGetImageDataOfPage{
    .name = "StartGetImageDataOfPage", .code = 0xD6, .eventId = 133};
constexpr Command kPowerLEDCtl{
    .name = "PowerLEDCtl", .code = 0xE1, .eventId = 148, .secondAnswer = true};
// ShowOpticalErr: E4h shows an error number, E1h with mode 1 clears it
constexpr Command kShowOpticalErr{
    .name = "ShowOpticalErr", .code = 0xE4, .eventId = 149, .secondAnswer = true};
constexpr Command kClearOpticalErr{
    .name = "ShowOpticalErr", .code = 0xE1, .eventId = 149, .secondAnswer = true};
// GetImageData reads image bytes with no command of its own
constexpr std::uint8_t kImageDataEventId = 132;

// The span points at the caller's byte. The parameter would bind to a temporary too, so the result
// must be used within the same expression or refer to a named variable, as the callers here do.
std::span<const std::uint8_t> oneByte(const std::uint8_t& b) { return {&b, 1}; }

}  // namespace

// The scanner's text fields have no terminator, so each copy adds its own zero. `info` and the
// kept revision m_szFirmRevision change only after a successful exchange.
std::uint32_t EscCommands::GetHardwareInfo(K230_HARDWARE_INFO* info)
{
    Marks marks(*this, kGetHardwareInfo.name);
    if (info == nullptr) {
        return kBadArgument;
    }
    std::uint8_t answer[kGetHardwareInfo.replyLength] = {};
    if (const std::uint32_t r = issue(kGetHardwareInfo, {.reply = answer}); r != 0) {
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

// Reads the whole table into `table`, which must hold kTableSize bytes, and copies as much as fits
// to `buffer`. The transfer size does not depend on `size`: a caller asking for 64 bytes of a
// larger table still causes a full read and gets 64 in *count. On a failed exchange *count is 0
// and `buffer` is unchanged.
std::uint32_t EscCommands::tableRead(const Command& c, std::uint8_t* table, std::uint8_t* buffer,
                                     unsigned long size, unsigned long* count)
{
    if (buffer == nullptr || count == nullptr) {
        return kBadArgument;
    }
    *count = 0;
    if (const std::uint32_t r = issue(c, {.reply = {table, eeprom::kTableSize}}); r != 0) {
        return r;
    }
    const unsigned long n = std::min<unsigned long>(size, eeprom::kTableSize);
    std::memcpy(buffer, table, n);
    *count = n;
    return 0;
}

// Reads through a local copy of the full table because the log functions below need the scanner
// ids at fixed offsets, even where the caller's buffer is too small to reach them. Their results
// are ignored: a logging problem does not fail the read.
std::uint32_t EscCommands::E2TRead(char* buffer, unsigned long size, unsigned long* count)
{
    Marks marks(*this, kE2TRead.name);
    std::uint8_t table[kE2TRead.replyLength] = {};
    if (const std::uint32_t r =
            tableRead(kE2TRead, table, reinterpret_cast<std::uint8_t*>(buffer), size, count);
        r != 0) {
        return r;
    }
    (void)LogEvtSetEeprom(table);
    (void)SetLogEvtCommonInfo(0, table + eeprom::kScannerId0);
    (void)SetLogEvtCommonInfo(1, table + eeprom::kScannerId1);
    return 0;
}

std::uint32_t EscCommands::tableWrite(const Command& c, unsigned long offset, unsigned long length,
                                      const char* data)
{
    Marks marks(*this, c.name);
    // A length the one-byte length field cannot carry, or a write past the table's end, is
    // refused before the scanner sees it.
    if (data == nullptr || length == 0 || length > 255 || offset > 255 ||
        offset + length > eeprom::kTableSize) {
        return kBadArgument;
    }
    // Offset and length go in front of the data in one block: 4 bytes at offset 16 are sent as 10
    // 04 and the data, 6 bytes in all. The limits above keep the block at 257 bytes or less, and
    // with both values at most 255 their sum cannot overflow.
    std::array<std::uint8_t, 258> block{};
    block[0] = static_cast<std::uint8_t>(offset);
    block[1] = static_cast<std::uint8_t>(length);
    std::memcpy(block.data() + 2, data, length);
    return issue(c, {.first = {block.data(), length + 2}});
}

std::uint32_t EscCommands::E2TWrite(unsigned long offset, unsigned long length, const char* data)
{
    return tableWrite(kE2TWrite, offset, length, data);
}

std::uint32_t EscCommands::E2PWrite() { return simple(kE2PWrite); }
std::uint32_t EscCommands::GetLittleImageDataCmd() { return simple(kGetLittleImageDataCmd); }
std::uint32_t EscCommands::StartGetImageDataOfPage() { return simple(kStartGetImageDataOfPage); }
std::uint32_t EscCommands::GetImageDataCmd() { return simple(kGetImageDataCmd); }
std::uint32_t EscCommands::CancelScan() { return simple(kCancelScan); }
std::uint32_t EscCommands::SecondE2TInitialize() { return simple(kSecondE2TInitialize); }

// `param` matters for kWndDescSendShadingParams alone, where it is the size of the table data in
// bytes. The device check stands before the descriptor is built, since the builders ask for the
// USB power; exchange() is then called directly, as issue() would repeat the check.
std::uint32_t EscCommands::SetWindow(const K230_WINDOW_INFO* window, enmK230WndDescType type,
                                     unsigned long param)
{
    Marks marks(*this, kSetWindow.name);
    if (window == nullptr || type > kWndDescSendShadingParams) {
        return kBadArgument;
    }
    if (notCreated(kSetWindow.name)) {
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
    return exchange(kSetWindow, {.first = descriptor});
}

std::uint32_t EscCommands::PaperControl(bool feed)
{
    const std::uint8_t b = feed ? 1 : 0;
    return withData(kPaperControl, oneByte(b));
}

std::uint32_t EscCommands::LampControl(bool on)
{
    const std::uint8_t b = on ? 1 : 0;
    return withData(kLampControl, oneByte(b));
}

std::uint32_t EscCommands::PowerLEDCtl(std::uint8_t mode)
{
    return withData(kPowerLEDCtl, oneByte(mode));
}

std::uint32_t EscCommands::ModeSelectPaperLengthDetec(bool on)
{
    const std::uint8_t b = on ? 1 : 0;
    return withData(kModeSelectPaperLengthDetec, oneByte(b));
}

std::uint32_t EscCommands::ModeSelectDoubleFeedDetec(std::uint8_t value)
{
    return withData(kModeSelectDoubleFeedDetec, oneByte(value));
}

// The two states are sent as 3 and 2, unlike the 1 and 0 of the other switches.
std::uint32_t EscCommands::ModeSelectOverScan(bool on)
{
    const std::uint8_t b = on ? 3 : 2;
    return withData(kModeSelectOverScan, oneByte(b));
}

// The cast keeps the bit pattern where char is signed: -1 is sent as FFh.
std::uint32_t EscCommands::DoEnergySavingSetting(char value)
{
    const auto b = static_cast<std::uint8_t>(value);
    return withData(kDoEnergySavingSetting, oneByte(b));
}

// A nonzero `n` is sent as 02 n under E4h; 0 clears the display with 01 under E1h. The clearing
// bytes are the same as those of PowerLEDCtl(1); just the name in the trace and the event id
// differ.
std::uint32_t EscCommands::ShowOpticalErr(std::uint8_t n)
{
    const std::uint8_t on[2] = {0x02, n};
    const std::uint8_t off[1] = {0x01};
    if (n != 0) {
        return withData(kShowOpticalErr, on);
    }
    return withData(kClearOpticalErr, off);
}

// Reads exactly `n` bytes or fails. After kShortData *count still tells how many bytes arrived,
// and they are in `buffer`; after a failed read, or before the device exists, *count is 0.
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
    unsigned long received = 0;
    if (const std::uint32_t r = escDriver()->RawReadData(buffer, n, &received); r != 0) {
        m_ulLastError = r;
        failureEvent(0, kImageDataEventId, kStepReadFailed, escDriver()->lastError(), 8, 0, 0);
        return kReadFailed;
    }
    *count = received;
    if (received != n) {
        logLine(3, marks.function(), 0, kShortData, "Not enough data to get");
        failureEvent(0, kImageDataEventId, kStepAnswerLength, kShortData, 16, 0,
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
    Marks marks(*this, kGetImageLenInfo.name);
    if (info == nullptr) {
        return kBadArgument;
    }
    *info = K230_ADF_IMAGE_INFO{};
    std::uint8_t b[kGetImageLenInfo.replyLength] = {};
    if (const std::uint32_t r = issue(kGetImageLenInfo, {.reply = b}); r != 0) {
        return r;
    }
    info->bfHobberEmpty = b[0] & 1;
    info->bfEndPaper = (b[0] >> 1) & 1;
    info->bfADFCoverOpen = (b[0] >> 5) & 1;
    info->bfADFCoverOpen2 = (b[1] >> 5) & 1;
    info->bfEmpty = (b[1] >> 6) & 1;
    info->bfTop = (b[1] >> 7) & 1;
    // The lengths are big-endian words, first the two image lengths and then the two paper
    // lengths, front index before the next: bytes 2-3 and 4-5, then 6-7 and 8-9. Bytes 0D B4 give
    // 13 * 256 + 180 = 3508.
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
    Marks marks(*this, kGetADFInformation.name);
    std::uint8_t a[kGetADFInformation.replyLength] = {};
    // A null `info` is passed on as a null buffer, so that ReadADFAnswer() logs the error and
    // returns it; the loop below is then not reached.
    if (const std::uint32_t r = ReadADFAnswer(info != nullptr ? a : nullptr); r != 0) {
        return r;
    }
    for (int i = 0; i < 4; ++i) {
        // Bits outside the mask keep the value the caller had in `info`, so the record should be
        // initialised before the call. With a mask of 0F, for example, an old A0 and an answer of
        // 35 give A5.
        info->byInfo[i] = static_cast<std::uint8_t>((info->byInfo[i] & ~kAdfCopiedBits[i]) |
                                                    (a[i] & kAdfCopiedBits[i]));
    }
    return 0;
}

// `answer` must have room for four bytes. A null pointer is written to the system log whether or
// not a scan runs, unlike the transfer failures that go through failureEvent().
std::uint32_t EscCommands::ReadADFAnswer(std::uint8_t* answer)
{
    if (answer == nullptr) {
        std::uint8_t data[8] = {};
        putU32(data, kBadArgument);
        (void)WriteSysLog("K230M", kLvEvtDeviceFailure, kLogSeverityErr, 0,
                          kGetADFInformation.eventId, sizeof data, data, {kLogNameDevice});
        return kBadArgument;
    }
    return issue(kGetADFInformation, {.reply = {answer, kGetADFInformation.replyLength}});
}

// `transfer` is a callable and not a ready Transfer, so that pointers are used only once
// argumentsOk has been tested. It runs before issue() checks the device, so whatever it does to
// the caller's data happens even when the result is kNotCreated.
template <typename MakeTransfer>
std::uint32_t EscCommands::checked(const Command& c, bool argumentsOk, MakeTransfer transfer)
{
    Marks marks(*this, c.name);
    if (!argumentsOk) {
        return kBadArgument;
    }
    return issue(c, transfer());
}

std::uint32_t EscCommands::SendLUT(const char* table, unsigned long n)
{
    // An empty table is refused because exchange() would skip the empty block and go on to wait
    // for the second answer without having sent any data.
    return checked(kSendLUT, table != nullptr && n != 0, [&] {
        return Transfer{.first = {reinterpret_cast<const std::uint8_t*>(table), n}};
    });
}

// Returns 0 whenever the status could be read, even if the scanner reports an error; callers must
// look at bError or ucErrorCode. An answer of 90 42 gives bError, bFirmwareRunning and code 42h.
// With the error bit clear the second byte is ignored and the code is 0, which
// ConvertHardwareErr() relies on.
std::uint32_t EscCommands::GetHardwareStatus(K230_DEVICE_STATUS* status)
{
    Marks marks(*this, kGetHardwareStatus.name);
    if (status == nullptr) {
        return kBadArgument;
    }
    std::uint8_t s[kGetHardwareStatus.replyLength] = {};
    if (const std::uint32_t r = issue(kGetHardwareStatus, {.reply = s}); r != 0) {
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
    data[6] = kGetHardwareStatus.eventId;
    data[7] = kStepFirstWrite;
    if (e == 0x47) {
        if (traceMarksOn()) {
            WriteTraceLog(kMarkRecord, sizeof data, data, "CM_HWERR_TMP_SHUTERCLOSE");
        }
        // The cancel may be refused, and the refusal leads through ConvertHardwareErr() back to
        // this method. The flag is still set then, so the inner call skips the cancel and returns.
        // It is cleared afterwards, so a later status read may cancel again.
        if (escScanning() && !m_bCancelFromStatus) {
            m_bCancelFromStatus = true;
            (void)CancelScan();
            m_bCancelFromStatus = false;
        }
        return 0;
    }
    // Sorts the scanner code into a log event; 0 means that no event is written. Code 42h becomes
    // a hardware error event, 45h a warning, and a code outside the listed ranges, such as 30h, is
    // left out of the log though the caller still receives it.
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
        (void)WriteSysLog("K230M", event, severity, 1, kGetHardwareStatus.eventId, sizeof data,
                          data, {kLogNameDevice});
    }
    return 0;
}

std::uint32_t EscCommands::DownloadFirmwareToDevice(const void* table)
{
    return checked(kDownloadFirmwareToDevice, table != nullptr, [&] {
        const auto* bytes = static_cast<const std::uint8_t*>(table);
        // `table` must span 256 + kFirmwareSendSize bytes: its first 4 bytes go out as the first
        // transfer, bytes 4 to 255 are not sent, and the firmware starts at offset 256.
        return Transfer{.first = {bytes, 4}, .second = {bytes + 256, kFirmwareSendSize}};
    });
}

// Mode 1 sends 16h with one data byte and expects two answers; mode 0 sends 17h with no data and
// expects one. Both appear under the same name and event id in the logs.
std::uint32_t EscCommands::SwitchFirmware(std::uint8_t mode)
{
    Marks marks(*this, "SwitchFirmware");
    if (mode > 1) {
        return kBadArgument;
    }
    static constexpr std::uint8_t kStart[1] = {0x80};
    if (mode == 1) {
        return issue(kStartFirmware, {.first = kStart});
    }
    return issue(kReturnToLoader);
}

std::uint32_t EscCommands::GetThermistor(_K230_THERMISTOR_INFO* info)
{
    return checked(kGetThermistor, info != nullptr, [&] {
        *info = _K230_THERMISTOR_INFO{};
        return Transfer{.reply = {info->byValue, kGetThermistor.replyLength}};
    });
}

// `tableLength` counts bytes although the table is made of 16-bit words, so 1000 entries need
// 2000. The words are sent as they lie in memory, with no change of byte order.
std::uint32_t EscCommands::shading(const Command& c, const std::uint8_t* header,
                                   unsigned long headerLength, const std::uint16_t* table,
                                   unsigned long tableLength)
{
    return checked(c, header != nullptr && table != nullptr, [&] {
        return Transfer{.first = {header, headerLength},
                        .second = {reinterpret_cast<const std::uint8_t*>(table), tableLength}};
    });
}

std::uint32_t EscCommands::SendShdB(const std::uint8_t* header, unsigned long headerLength,
                                    const std::uint16_t* table, unsigned long tableLength)
{
    return shading(kSendShdB, header, headerLength, table, tableLength);
}

std::uint32_t EscCommands::SendShdW(const std::uint8_t* header, unsigned long headerLength,
                                    const std::uint16_t* table, unsigned long tableLength)
{
    return shading(kSendShdW, header, headerLength, table, tableLength);
}

// The reply must be exactly `n` bytes long; fewer give kShortData. They are read straight into
// `buffer`, so it may be partly overwritten when the call fails.
std::uint32_t EscCommands::GetAGCParameter(std::uint8_t* buffer, unsigned long n)
{
    return checked(kGetAGCParameter, buffer != nullptr, [&] {
        return Transfer{.reply = {buffer, n}};
    });
}

std::uint32_t EscCommands::SendAGCParameter(const std::uint8_t* data, unsigned long n)
{
    return checked(kSendAGCParameter, data != nullptr, [&] {
        return Transfer{.first = {data, n}};
    });
}

// Unlike E2TRead() this leaves the log functions alone; the local table just takes the full
// transfer before the requested part is copied.
std::uint32_t EscCommands::SecondE2TRead(std::uint8_t* buffer, unsigned long size,
                                         unsigned long* count)
{
    Marks marks(*this, kSecondE2TRead.name);
    std::uint8_t table[kSecondE2TRead.replyLength] = {};
    return tableRead(kSecondE2TRead, table, buffer, size, count);
}

std::uint32_t EscCommands::SecondE2TWrite(unsigned long offset, unsigned long length,
                                          const char* data)
{
    return tableWrite(kSecondE2TWrite, offset, length, data);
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
    // This field is least significant byte first, unlike the ones above. It is the smaller of the
    // DMA line count and the low 16 bits of the length: 256 lines for a length of 3508 are stored
    // as 00 01, and for a length of 100 the value is 100.
    putLe16(out + 52, std::min<std::uint32_t>(w->uiDMALines, w->ulLength & 0xFFFF));
}

namespace {

void calibrationDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* w, bool usbPower,
                           std::uint32_t lines, std::uint16_t yRes)
{
    std::memset(out, 0, kWindowDescriptorSize);
    // Calibration runs at 300 or 600 dpi, while the pitch and bytes 58-59 use the scan's own
    // resolution. A 200 dpi scan gets 300 in the resolution field, the pitch of the 225 row, and
    // C8 00 at byte 58. A `yRes` of 0 means the same value as the horizontal field.
    const std::uint16_t res = w->uiXRes > 300 ? 600 : 300;
    putBe(out + 6, 64, 2);
    putBe(out + 10, res, 2);
    putBe(out + 12, yRes != 0 ? yRes : res, 2);
    putBe(out + 22, linePitch(w->uiXRes, usbPower, true), 4);
    // The line count is written twice, here in four bytes with the most significant first and at
    // byte 52 in two bytes with the least significant first; both must agree.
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
    // Replaces the pitch with one entry per 6 bytes of table data, so 17760 bytes give 2960; a
    // remainder is dropped. It has to follow the call above, which clears the descriptor and
    // writes the table-based pitch to the same bytes.
    putBe(out + 22, static_cast<std::uint32_t>(tableDataSize / 6), 4);
}

}  // namespace lv::esc
