// The command-block transport: raw command and status phases, one transaction, the
// diagnostic exchanges, REQUEST SENSE and the sense-to-error table, error mapping and the
// bounded readiness wait.
//
// Notes
//   (1) A reply of fixed length (every record but image data) must fill its record: a
//       shorter one is read to its status and then fails the command with 0xd0020004 when
//       the status is good, so no record is ever decoded from zeros that were never sent.
//       Reply buffers are still cleared first, so a refused command decodes as zeros.
//   (2) Nothing is repeated here; waiting belongs to waitScanReady and the device
//       operations, each bounded by the ready-wait limit and ended by a stop request.
#include "lvcmdblock/CommandBlock.h"

#include "CommandBlockConsole.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvplat/Clock.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <array>

namespace lv::cmdblock {

namespace {

// One rule of the sense table. The key has to match exactly, while asc and ascq are compared just
// when they are not negative. They are int rather than bytes so that the wildcard -1 stays
// distinct from a real 0xFF.
struct SenseRow
{
    std::uint8_t key;
    int asc;   // -1: any
    int ascq;  // -1: any
    std::uint32_t code;
};

// Looked up by sense key, then by the ASC or ASCQ the row names.
constexpr SenseRow kSenseTable[] = {
    {0x0, -1, -1, kNoSense},
    {0x2, -1, -1, kNotReady},
    {0x3, -1, 0x01, kPaperJam},
    {0x3, -1, 0x02, kCoverOpen},
    {0x3, -1, 0x03, kNoPaper},
    {0x3, -1, 0x07, kDoubleFeed},
    {0x3, -1, 0x13, kDataNotEnough},
    {0x4, -1, 0x00, kInsideDevice},
    {0x4, -1, 0x04, kAdfFuse},
    {0x4, -1, 0x06, kBrightness},
    {0x5, 0x00, -1, kPaperJam},
    {0x5, 0x20, -1, kInvalidCommand},
    {0x5, 0x24, -1, kInvalidCdbField},
    {0x5, 0x26, -1, kInvalidParameterField},
    {0x5, 0x2C, 0x00, kCommandSequence},
    {0x5, 0x2C, 0x02, kWindowCombination},
    {0xB, 0x45, -1, kSelectReselect},
    {0xB, 0x48, -1, kInitiatorDetected},
    {0xB, 0x80, 0x01, kImageTransfer},
    {0xB, 0x80, 0x03, kImageOverflow},
};

// Searches kErrors for the text of a code. An unlisted code gives an empty string instead of null,
// so the result can go straight to LV_CONSOLE.
const char* textOf(std::uint32_t code)
{
    for (const ErrorInfo& e : kErrors) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "";
}

// The device log is on for the value 1 alone; another nonzero LOG_MODE leaves it off.
bool logging() { return LOG_MODE.load() == 1; }

}  // namespace

// Walks the table from the top and returns the first row that fits, so a wildcard row placed above
// a more specific one would hide it. Key 0x5 with ASC 0x2C and ASCQ 0x02 passes over the 0x2C/0x00
// row and gives kWindowCombination. Key 0x3 with ASCQ 0x05 fits no row and gives kNotUnderstood.
std::uint32_t senseToError(const LV8830_SENSE& sense)
{
    for (const SenseRow& row : kSenseTable) {
        if (row.key == sense.ucSenseKey && (row.asc < 0 || row.asc == sense.ucASC) &&
            (row.ascq < 0 || row.ascq == sense.ucASCQ)) {
            return row.code;
        }
    }
    return kNotUnderstood;
}

// Reads up to d[13], so the caller must supply at least 14 bytes. Byte 2 packs three fields: 0x45
// gives bEOM 1, bILI 0 and sense key 5.
LV8830_SENSE decodeSense(const std::uint8_t* d)
{
    LV8830_SENSE s;
    s.bEOM = (d[2] >> 6) & 1;
    s.bILI = (d[2] >> 5) & 1;
    // Big-endian. The bytes are widened to unsigned 32 bits before the shift, since a plain byte
    // would be promoted to a signed int and a high first byte would reach its sign bit.
    s.ulInformation = (std::uint32_t{d[3]} << 24) | (std::uint32_t{d[4]} << 16) |
                      (std::uint32_t{d[5]} << 8) | d[6];
    s.ucSenseKey = d[2] & 0x0F;
    s.ucASC = d[12];
    s.ucASCQ = d[13];
    return s;
}

// Wraps the CDB in the fixed-size command block and writes it. A driver error goes to the console
// with its own code, but the caller receives kGeneralFailure in its place.
std::uint32_t CommandBlockTransport::RawWriteCommand(const void* cdb, unsigned long length)
{
    LvUSBDriver* driver = commandDriver();
    if (driver == nullptr || !driver->isValid()) {
        LV_CONSOLE(kNoScannerOpen, "The m_mobjLvUSBDriver->IsVailid() function returns an error");
        return kNoScannerOpen;
    }
    if (cdb == nullptr || length > kMaxCdbSize) {
        return kGeneralFailure;
    }
    // Zero-filled and sent at full size whatever the CDB length, so the bytes behind a 6-byte CDB
    // are zeros.
    std::array<std::uint8_t, kCommandBlockSize> block{};
    block[0] = kCommandSignature;
    std::copy_n(static_cast<const std::uint8_t*>(cdb), length, block.begin() + kCdbOffset);
    const std::uint32_t r = driver->RawWriteData(block.data(), block.size());
    if (r != 0) {
        LV_CONSOLE(r, "Unable to write command");
        return kGeneralFailure;
    }
    return 0;
}

// Writes *status just on success; on a failure the caller's value stays as it was. The pointer is
// not checked and must not be null.
std::uint32_t CommandBlockTransport::RawReadStatus(std::uint8_t* status)
{
    LvUSBDriver* driver = commandDriver();
    if (driver == nullptr || !driver->isValid()) {
        LV_CONSOLE(kNoScannerOpen, "The m_mobjLvUSBDriver->IsVailid() function returns an error");
        return kNoScannerOpen;
    }
    std::array<std::uint8_t, kStatusBlockSize> block{};
    unsigned long count = 0;
    const std::uint32_t r = driver->RawReadData(block.data(), block.size(), &count);
    if (r != 0) {
        LV_CONSOLE(r, "Unable to read status");
        return kGeneralFailure;
    }
    // Signature and size must both be right. Otherwise a short block, or bytes that belong to
    // something else, would be taken for a status.
    if (block[0] != kStatusSignature || count != kStatusBlockSize) {
        LV_CONSOLE(kGeneralFailure, "Unrecognized status");
        return kGeneralFailure;
    }
    *status = block[9] & kStatusMask;
    return 0;
}

// The meaning of number depends on kind: the byte count for a dump of data, the status value for
// kLogStatus, and an ignored 0 for names and times.
void CommandBlockTransport::logItem(std::uint32_t number, const char* name, const void* data,
                                    unsigned long kind, bool enabled) const
{
    if (enabled) {
        LvDevCtlCommandLog::WriteToDeviceLog(LOG_VALUE{number, name, data}, kind);
    }
}

// Command block, data phase and status block of one command; *status set on success, and
// *shortReply when a fixed-length reply came short.
std::uint32_t CommandBlockTransport::sendAndStatus(const Transaction& t, std::uint8_t* status,
                                                   bool first, bool* shortReply)
{
    *shortReply = false;
    const bool log = t.log && logging();
    // The phases run in the order command, data, status, and a failed phase ends the exchange at
    // once. Each phase has its own return code, so the caller can tell how far the command got,
    // while the code from the transfer itself is kept in m_ulLastUsbError.
    std::uint32_t r = RawWriteCommand(t.cdb.data(), t.cdb.size());
    if (r != 0) {
        m_ulLastUsbError = r;
        LV_CONSOLE(
            r, first ? "Sending command to device failed" : "Sending 2nd command to device failed");
        return kCommandNotWritten;
    }
    logItem(static_cast<std::uint32_t>(t.cdb.size()), t.name, t.cdb.data(), kLogCdb, log);
    LvUSBDriver* driver = commandDriver();
    // A transaction has one data phase at most. If both spans were filled, out would be sent and
    // in ignored; with both empty the status follows the command directly.
    if (!t.out.empty()) {
        r = driver->RawWriteData(t.out.data(), t.out.size());
        if (r != 0) {
            m_ulLastUsbError = r;
            LV_CONSOLE(r, "Sending data to device (out) failed");
            return kDataOutFailed;
        }
        logItem(static_cast<std::uint32_t>(t.out.size()), t.name, t.out.data(), kLogDataSent, log);
    } else if (!t.in.empty()) {
        std::fill(t.in.begin(), t.in.end(), std::uint8_t{0});
        unsigned long count = 0;
        r = driver->RawReadData(t.in.data(), t.in.size(), &count);
        // A caller that passes inCount accepts a short reply and learns its size; without inCount
        // a short reply is flagged. A 65536-byte request answered with 40000 bytes thus reports
        // 40000, while 20 bytes of a 24-byte record set *shortReply. This comes before the error
        // check, so the count is filled in for a failed read as well.
        if (t.inCount != nullptr) {
            *t.inCount = std::min<unsigned long>(count, t.in.size());
        } else {
            *shortReply = count < t.in.size();
        }
        if (r != 0) {
            m_ulLastUsbError = r;
            LV_CONSOLE(r, "Receiving data (in) failed");
            return kDataInFailed;
        }
        if (t.logData) {
            // The count is capped at the buffer size so that the dump cannot read past the reply.
            logItem(static_cast<std::uint32_t>(std::min<unsigned long>(count, t.in.size())), t.name,
                    t.in.data(), kLogDataReceived, log);
        }
    }
    // Reached after a short reply too, so that this command's status block is not left behind for
    // the next command to read.
    r = RawReadStatus(status);
    if (r != 0) {
        m_ulLastUsbError = r;
        LV_CONSOLE(r, "Receiving status byte failed");
        return kStatusNotRead;
    }
    logItem(*status, t.name, nullptr, kLogStatus, log);
    return 0;
}

// Runs one command from checks to verdict. m_ucLastStatus is updated in judge, which a failed
// transfer does not reach, so the stored status belongs to this command just when the result is 0,
// kStatusNotGood or a short reply's kDataInFailed.
std::uint32_t CommandBlockTransport::transact(const Transaction& t)
{
    if (t.cdb.size() > kMaxCdbSize) {
        return kBadArgument;
    }
    if (!isDeviceCreated()) {
        LV_CONSOLE(kDeviceNotCreated, "Device not created");
        return kDeviceNotCreated;
    }
    const bool log = t.log && logging();
    logItem(0, t.name, nullptr, kLogCommandName, log);
    logItem(0, t.name, nullptr, kLogStartTime, log);
    std::uint8_t status = 0;
    bool shortReply = false;
    const std::uint32_t r = sendAndStatus(t, &status, true, &shortReply);
    if (r != 0) {
        return r;
    }
    // Logged after a completed exchange; a command that failed in transfer has a start time in the
    // log but no end time.
    logItem(0, t.name, nullptr, kLogEndTime, log);
    return judge(status, shortReply);
}

// The status is judged before the length. A refused command may well send less than its record,
// and kStatusNotGood is the code that makes mapReturnError ask for the sense data; reporting the
// short reply first would lose that reason.
std::uint32_t CommandBlockTransport::judge(std::uint8_t status, bool shortReply)
{
    m_ucLastStatus = status;
    if (status != kStatusGood) {
        LV_CONSOLE(status, "Status not good");
        return kStatusNotGood;
    }
    if (shortReply) {
        LV_CONSOLE(kDataInFailed, "Receive data (in) failed");
        return kDataInFailed;
    }
    return 0;
}

// A diagnostic exchange is two commands: 0x1D sends the request list, then 0x1C fetches the
// answer. The commands share one name and one pair of log times. Both lengths travel in a single
// CDB byte, so neither list nor reply may exceed 255 bytes.
std::uint32_t CommandBlockTransport::diagnose(const char* name, std::span<const std::uint8_t> list,
                                              std::span<std::uint8_t> reply)
{
    if (!isDeviceCreated()) {
        LV_CONSOLE(kDeviceNotCreated, "Device not created");
        return kDeviceNotCreated;
    }
    const bool log = logging();
    logItem(0, name, nullptr, kLogCommandName, log);
    logItem(0, name, nullptr, kLogStartTime, log);
    const std::uint8_t send[6] = {0x1D, 0, 0, 0, static_cast<std::uint8_t>(list.size()), 0};
    Transaction first;
    first.name = name;
    first.cdb = send;
    first.out = list;
    std::uint8_t status = 0;
    bool shortReply = false;
    std::uint32_t r = sendAndStatus(first, &status, true, &shortReply);
    if (r != 0) {
        return r;
    }
    // With an empty reply, as ClearCount passes, the second command is skipped and the status of
    // the first one is judged.
    if (!reply.empty()) {
        // the first status only had to be read: the reply's status decides
        const std::uint8_t receive[6] = {0x1C, 0, 0, 0, static_cast<std::uint8_t>(reply.size()), 0};
        Transaction second;
        second.name = name;
        second.cdb = receive;
        second.in = reply;
        r = sendAndStatus(second, &status, false, &shortReply);
        if (r != 0) {
            return r;
        }
    }
    logItem(0, name, nullptr, kLogEndTime, log);
    return judge(status, shortReply);
}

std::uint32_t CommandBlockTransport::TestUnitReady()
{
    static const std::uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    Transaction t;
    t.name = "Test Unit Ready";
    t.cdb = cdb;
    return transact(t);
}

// Fills *sense after a complete reply with good status and leaves it alone otherwise. Being a
// transaction itself, it replaces m_ucLastStatus, so the status of the command being asked about
// must be looked at beforehand.
std::uint32_t CommandBlockTransport::RequestSense(LV8830_SENSE* sense)
{
    static const std::uint8_t cdb[6] = {0x03, 0, 0, 0, kSenseDataSize, 0};
    std::array<std::uint8_t, kSenseDataSize> data{};
    Transaction t;
    t.name = "Request Sense";
    t.cdb = cdb;
    t.in = data;
    const std::uint32_t r = transact(t);
    if (r == 0 && sense != nullptr) {
        *sense = decodeSense(data.data());
    }
    return r;
}

// The result is either the failure of REQUEST SENSE itself or the translated sense; the return
// value does not say which of the two it is.
std::uint32_t CommandBlockTransport::GetProperError()
{
    LV8830_SENSE sense;
    const std::uint32_t r = RequestSense(&sense);
    if (r != 0) {
        LV_CONSOLE(r, "The RequestSense() function returns an error");
        return r;
    }
    const std::uint32_t code = senseToError(sense);
    LV_CONSOLE(code, textOf(code));
    return code;
}

// Turns the general kStatusNotGood into a specific reason. Other codes already name their cause
// and pass through unchanged.
std::uint32_t CommandBlockTransport::mapReturnError(std::uint32_t code)
{
    if (code == 0) {
        return 0;
    }
    if (code != kStatusNotGood) {
        LV_CONSOLE(code, "Check last error");
        return code;
    }
    // The transfer itself worked and the device answered with a status, so an older USB error must
    // not be shown as the cause.
    m_ulLastUsbError = 0;
    // The status is read before GetProperError runs, because the transaction in there overwrites
    // it.
    switch (m_ucLastStatus.load()) {
        case kStatusCheckCondition: {
            const std::uint32_t r = GetProperError();
            if (r != 0) {
                LV_CONSOLE(r, "Status is checking condition, and get proper error");
            }
            return r;
        }
        case kStatusReservationConflict:
            LV_CONSOLE(kReservationConflict, "Last status is reservation conflict");
            return kReservationConflict;
        // A busy status ends up here without a reason of its own, which is why waitScanReady tests
        // for it before asking for one.
        default:
            return kStatusNotGood;
    }
}

// Both conditions must hold: no stop request, and less than the limit elapsed. Monotonic time
// keeps a change of the system clock from stretching or cutting the wait.
bool CommandBlockTransport::mayWaitLonger(std::chrono::nanoseconds start) const
{
    return !isStopRequested() && lv::clock().monotonicNow() - start < m_readyWaitLimit.load();
}

// Scoped notice for a long wait: idle raises it once the silence has lasted long enough, moved
// withdraws it.
CommandBlockTransport::SilentWait::SilentWait(CommandBlockTransport& transport)
    : m_transport(transport), m_since(lv::clock().monotonicNow())
{
}

// Withdraws a raised notice on whichever return path ends the wait.
CommandBlockTransport::SilentWait::~SilentWait() { moved(); }

void CommandBlockTransport::SilentWait::idle()
{
    if (m_told || lv::clock().monotonicNow() - m_since <
                      std::chrono::milliseconds(lv::usb::kSilenceNoticeMs)) {
        return;
    }
    if (LvUSBDriver* driver = m_transport.commandDriver(); driver != nullptr) {
        // Set just when a driver was there to be told, so that idle tries again on a later call if
        // there was none.
        m_told = true;
        driver->noteSilentWait(true);
    }
}

// Restarts the silence period and cancels the notice if one was raised, which keeps the true and
// false calls paired.
void CommandBlockTransport::SilentWait::moved()
{
    m_since = lv::clock().monotonicNow();
    if (m_told) {
        m_told = false;
        if (LvUSBDriver* driver = m_transport.commandDriver(); driver != nullptr) {
            driver->noteSilentWait(false);
        }
    }
}

// Polls until the scanner is ready, a real error appears or the wait may not go on. Busy and
// kNotReady lead to another poll; other errors are returned at once.
std::uint32_t CommandBlockTransport::waitScanReady()
{
    const std::chrono::nanoseconds start = lv::clock().monotonicNow();
    // a scanner that keeps answering busy or not ready is shown as not answering
    SilentWait silence(*this);
    for (;;) {
        std::uint32_t last = TestUnitReady();
        if (last == 0) {
            return 0;
        }
        if (last != kStatusNotGood) {
            LV_CONSOLE(last, "TestUnitReady failed");
            return last;
        }
        // Busy needs no sense request. last then stays kStatusNotGood, so a wait that ends while
        // busy returns that code, and one that ends while not ready returns kNotReady.
        if (m_ucLastStatus.load() != kStatusBusy) {
            last = checkReturnError(kStatusNotGood);
            if (last == 0) {
                return 0;
            }
            if (last != kNotReady) {
                LV_CONSOLE(last, "Checking error failed");
                return last;
            }
        }
        // Checked after the poll, so at least one is made even with a zero limit. A stop request
        // ends the wait with the same code as a timeout; a caller that must tell them apart has to
        // query the stop request itself.
        if (!mayWaitLonger(start)) {
            LV_CONSOLE(last, "The scanner stayed busy or not ready");
            return last;
        }
        silence.idle();
        lv::clock().sleepFor(kReadyPollStep);
    }
}

}  // namespace lv::cmdblock
