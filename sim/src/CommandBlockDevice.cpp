// The command-block personality of the simulated scanners (8830 family, K250/K260, K270):
// transaction phases, commands, sense, the feeder and the image-read protocol.
//
// Contents
//   out()/in()               the pipe ends; they drive the transaction phases
//   command()                one checked command block; dispatches by operation code
//   readImage()              64 KiB chunks, busy polls, the last chunk's EOM/ILI sense
//   scan()                   builds the JPEG stream(s) the model sends for a sheet, as
//                            its window sees the sheet on the backing
//
// Notes
//   (1) Each transaction is command block, at most one data phase, one status block.
//       A known command always gets its data phase (empty when refused), so the host's
//       read of the data never swallows the status block.
//   (2) Sense data wait for REQUEST SENSE until any other command arrives.
//   (3) Illegal requests (sense key 5) are host faults: each is also a violation.
#include "DeviceState.h"
#include "SheetStreams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace lv::sim {

namespace {

// Status codes as statusBlock() puts them into byte 9 of the status block. CHECK CONDITION comes
// with sense data that the host fetches with REQUEST SENSE; BUSY leaves no sense and simply asks
// for the command again.
constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kBusy = 0x08;

constexpr std::size_t kMaxParameterList = 4096;  // larger data-out lengths are refused at once
// Exactly eight characters, padded with a blank, because inquiry() copies eight bytes into a fixed
// field and leaves out the terminator.
constexpr char kVendor[] = "TARNOVA ";

using Clock = SimTime;

Clock now() { return simNow(); }

// Keeps the low 16 bits of v and drops the rest, so a caller whose value may be larger limits it
// first, as pageInformation() does with the paper length.
void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The result is widened to 32 bits so that be32() can shift it left by 16 without losing the upper
// half.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be24(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// Integer part as 15-bit binary, fraction as four packed decimal digits, bit 7 the sign.
void putHosei(std::uint8_t* p, std::int32_t value)
{
    // Negated in 64 bits, because the most negative 32-bit value has no positive counterpart in 32
    // bits. As an example of the whole routine, -12345 gives whole 1 and fraction 2345 and is
    // stored as 80 01 23 45.
    const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
    // The whole part is limited to 15 bits since bit 7 of the first byte carries the sign; a
    // larger one would otherwise spill into it.
    const auto whole =
        static_cast<std::uint32_t>(std::min<std::int64_t>(magnitude / 10000, 0x7FFF));
    const auto frac = static_cast<std::uint32_t>(magnitude % 10000);
    p[0] = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | ((whole >> 8) & 0x7F));
    p[1] = static_cast<std::uint8_t>(whole);
    // Each nibble takes one decimal digit: a fraction of 2345 becomes 23h here and 45h in the next
    // byte.
    p[2] = static_cast<std::uint8_t>(((frac / 1000) << 4) | (frac / 100 % 10));
    p[3] = static_cast<std::uint8_t>(((frac / 10 % 10) << 4) | (frac % 10));
}

// Sign in bit 7 and magnitude below it, not two's complement: 5 becomes 05h and -5 becomes 85h.
std::uint8_t signMagnitude(std::int8_t v)
{
    const int magnitude = v < 0 ? -int{v} : int{v};
    return static_cast<std::uint8_t>((v < 0 ? 0x80 : 0) | (magnitude & 0x7F));
}

// Compares just the leading characters, so data may go on after the text. Callers test the exact
// size themselves, which keeps commands with trailing parameters apart from those without.
bool equalText(std::span<const std::uint8_t> data, const char* text)
{
    const std::size_t n = std::strlen(text);
    return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}

// The reason behind a CHECK CONDITION, kept until requestSense() packs it into the wire format. A
// default-constructed one has key 0 and reports that nothing is wrong.
struct Sense
{
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool eom = false;
    bool ili = false;
    std::uint32_t information = 0;
};

// One image stream of the sheet being read: the window byte the host names and the bytes.
struct Stream
{
    std::uint8_t window = 0;
    std::vector<std::uint8_t> data;
    // Bytes already handed to the host. It grows in readImage() alone and stays at or below
    // data.size(), which the subtractions in chunkReady() and readImage() rely on.
    std::size_t delivered = 0;
    std::uint32_t width = 0;
    std::uint32_t lines = 0;       // of the image sent
    std::uint32_t paperLines = 0;  // the sheet's length in lines
    // Held apart from data because the copies in m_lastPage drop the pixels but must still report
    // how large the stream was.
    std::size_t bytes = 0;         // size of the whole stream

    bool finished() const { return delivered >= data.size(); }
};

Stream fromMade(MadeStream made)
{
    Stream s;
    s.window = made.window;
    s.width = made.width;
    s.lines = made.lines;
    s.paperLines = made.paperLines;
    // Read before the data is moved out on the next line; afterwards the size of the source could
    // no longer be relied on.
    s.bytes = made.data.size();
    s.data = std::move(made.data);
    return s;
}

// Where the transaction stands. Command leads to DataOut, DataIn or straight to Status; both data
// phases lead to Status, and reading the status block leads back to Command. A halted pipe leaves
// this cycle through clearHalt(), which returns to Command from any phase.
enum class Phase
{
    Command,
    DataOut,
    DataIn,
    Status,
};

// Plays the scanner as a state machine driven by the two pipe ends. out() takes command blocks and
// parameter data, in() hands back data and status, and m_phase decides which is legal. Commands
// leave their result in m_dataIn, m_status and m_sense instead of returning it to the host
// directly. A page needs lamp on, SET WINDOW, feed, SCAN and then reads, in an order that scan()
// and readImage() enforce.
class CommandBlockState final : public Device::State
{
public:
    CommandBlockState(const DeviceConfig& config, const ModelInfo& model,
                      std::atomic<std::size_t>& count)
        : State(config, model, count), m_eeprom(config.eeprom)
    {
    }

    Eeprom eeprom() const override { return m_eeprom; }

    // ---- pipes -------------------------------------------------------------------------

    UsbTransfer out(std::span<const std::uint8_t> bytes) override
    {
        // The order of these tests matters: an unplugged scanner reports NoDevice even when it is
        // also silent or halted, and a silent one times out before a halt is noticed.
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        if (m_silent) {
            return {UsbStatus::Timeout, 0};
        }
        if (m_outHalted) {
            return {UsbStatus::Stall, 0};
        }
        refreshConditions();
        switch (m_phase) {
            case Phase::Command:
                return command(bytes);
            case Phase::DataOut:
                // The transfer itself succeeds even when the data is refused; the host learns of
                // the refusal from the status block that follows.
                parameterData(bytes);
                return {UsbStatus::Ok, bytes.size()};
            case Phase::DataIn:
            case Phase::Status:
                violation("bulk-out while the scanner has data or status to send");
                // The halt stays until the host clears this pipe, and clearing also abandons the
                // answer that was waiting.
                m_outHalted = true;
                return {UsbStatus::Stall, 0};
        }
        return {UsbStatus::Io, 0};
    }

    UsbTransfer in(std::span<std::uint8_t> buffer) override
    {
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        if (m_silent) {
            return {UsbStatus::Timeout, 0};
        }
        if (m_inHalted) {
            return {UsbStatus::Stall, 0};
        }
        switch (m_phase) {
            case Phase::Command:
                // A read out of turn times out and leaves the phase alone, so the host can still
                // go on with the step that was due.
                violation("bulk-in without a command");
                return {UsbStatus::Timeout, 0};
            case Phase::DataOut:
                violation("bulk-in while the scanner waits for parameter data");
                return {UsbStatus::Timeout, 0};
            case Phase::DataIn:
                return dataIn(buffer);
            case Phase::Status:
                return statusBlock(buffer);
        }
        return {UsbStatus::Io, 0};
    }

    // A sheet of a script is drawn by the stream maker, with its streams; others are drawn
    // here before the host can feed them.
    void drawNextSheet() override
    {
        // Sheets with a nonzero facesId are left undrawn here, because scan() gets their streams
        // from m_maker, which does the drawing too.
        if (!m_stack.empty() && m_stack.front().facesId == 0) {
            drawSheet(&m_stack.front());
        }
    }

    // Takes effect in two steps: command() moves the request into m_failStatus when the operation
    // code arrives, and statusBlock() then replaces the status. One request is held at a time, so
    // a later call overwrites one that has not been used yet.
    void failNextStatus(std::uint8_t command) override { m_failingCommand = command; }

    void clearHalt(Pipe pipe) override
    {
        (pipe == Pipe::BulkIn ? m_inHalted : m_outHalted) = false;
        // a cleared pipe starts over with a new command block
        m_phase = Phase::Command;
        // Clearing either pipe throws away undelivered answer bytes. m_sense is left as it is, so
        // a REQUEST SENSE sent next can still fetch a pending reason.
        m_dataIn.clear();
        m_dataInPos = 0;
    }

private:
    // The scanner's own copy of the configured values. Feeding and the date and counter
    // diagnostics change it, and eeprom() shows the current state.
    Eeprom m_eeprom;
    // the 256-byte EEPROM table of the DEBUG diagnostics: E2T reads and writes the working
    // copy, E2P stores it
    std::array<std::uint8_t, 256> m_workingTable{};
    std::array<std::uint8_t, 256> m_storedTable{};
    // A press is held here until a hardware status reports it. hardwareStatus() clears both flags
    // after filling its answer, so one press is told to the host once.
    bool m_buttonLatched = false;
    bool m_holdLatched = false;

    // transaction
    Phase m_phase = Phase::Command;
    // Takes the bytes of the command block from offset 19 to its end. command() copies them
    // without a bound of its own, so this array must be at least that long if the block size
    // changes.
    std::array<std::uint8_t, 12> m_cdb{};
    // The length announced in the CDB. parameterData() compares the transfer with it exactly,
    // which lets the handlers assume the size that dispatch() accepted.
    std::size_t m_dataOutLength = 0;
    bool m_cdbRefused = false;  // a data-out command whose CDB was bad: take the data, refuse
    std::vector<std::uint8_t> m_dataIn;
    std::size_t m_dataInPos = 0;
    std::uint8_t m_status = kGood;
    // Set by readImage() for a scripted stall and turned into m_inHalted by command() once the
    // data phase has been set up.
    bool m_stallDataIn = false;
    bool m_inHalted = false;
    bool m_outHalted = false;
    unsigned m_silentSeen = 0;  // command blocks with the silent fault's operation code
    bool m_silent = false;      // the scanner has stopped answering
    std::optional<std::uint8_t> m_failingCommand;  // the next such command's status fails
    bool m_failStatus = false;  // the command in progress ends in that failing status

    // Filled by check(), emptied by requestSense() and by the arrival of any well-formed command
    // other than REQUEST SENSE. While it is empty, an open cover is still reported from the live
    // state.
    std::optional<Sense> m_sense;
    // The answer of a SEND DIAGNOSTIC waiting for its RECEIVE DIAGNOSTIC. An empty optional means
    // that no diagnostic with an answer came just before.
    std::optional<std::vector<std::uint8_t>> m_diagnosticReply;

    // scanner
    bool m_lampOn = false;
    Clock m_lampSince{};
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_modePages;
    std::map<std::uint8_t, std::array<std::uint8_t, 64>> m_windows;  // by window identifier
    std::vector<std::uint8_t> m_lut;
    std::array<std::uint8_t, 32> m_preRead{};

    // the sheet in the paper path
    bool m_loaded = false;
    // A fed sheet can be scanned once. This stays true from scan() until dropSheet() or the next
    // feed, and image reads are refused while it is false.
    bool m_scanned = false;
    Sheet m_sheet;
    std::vector<std::uint8_t> m_scanWindows;
    std::vector<Stream> m_streams;
    Clock m_scanStart{};
    std::optional<Clock> m_emptyToldAt;  // the feeder first told empty before a later stack
    bool m_faultFired = false;
    // Outlives dropSheet() so that the host can still ask the hardware status about a double feed
    // after the sheet is gone; the next feed clears it.
    bool m_doubleFeed = false;
    std::uint8_t m_multiFeedCode = 0;
    // what GET IMAGE DATA INFO / GET PAPER LENGTH report: the last scanned sheet
    std::vector<Stream> m_lastPage;
    // the last scan, which the next sheet's streams are made ahead for
    std::optional<StreamScan> m_lastScan;
    StreamMaker m_maker;

    bool duplexStreams() const { return m_streams.size() == 2; }

    // ---- phases ------------------------------------------------------------------------

    UsbTransfer command(std::span<const std::uint8_t> block)
    {
        ++m_commandCount;
        m_failStatus = false;
        // A block of the wrong size or without its signature has no usable operation code, so it
        // goes straight to the status phase with sense 20h and no data phase.
        if (block.size() != kCommandBlockSize || block[0] != 'C') {
            violation("malformed command block (" + std::to_string(block.size()) + " bytes)");
            m_diagnosticReply.reset();
            finish(illegal(0x20, 0x00));
            return {UsbStatus::Ok, block.size()};
        }
        const std::uint8_t op = block[19];
        // The counter moves only for the matching operation code, because the tests before it cut
        // the expression short. With an occurrence of 3, the first two such commands are answered
        // and the third silences the scanner. An occurrence of 0 switches the fault off.
        if (m_config.silentOccurrence != 0 && op == m_config.silentCommand &&
            ++m_silentSeen == m_config.silentOccurrence) {
            m_silent = true;  // the block is taken in, and nothing more ever comes back
            return {UsbStatus::Ok, block.size()};
        }
        // An empty optional compares unequal to every code, so nothing happens unless a failure
        // was requested. The command still does its full work, such as feeding a sheet or sending
        // data; just its final status is changed.
        if (m_failingCommand == op) {
            m_failingCommand.reset();
            m_failStatus = true;
        }
        if (op != 0x03) {
            m_sense.reset();
        }
        // Any other command in between loses the reply, REQUEST SENSE included. The host therefore
        // has to send RECEIVE DIAGNOSTIC directly after its diagnostic.
        if (op != 0x1C) {
            m_diagnosticReply.reset();
        }
        // Operation codes below 20h have 6-byte CDBs and the others handled here have 10 bytes.
        // The bytes of the block behind the CDB must be zero: for INQUIRY (12h) that is everything
        // from byte 25 on.
        const std::size_t cdbLength = op < 0x20 ? 6 : 10;
        std::copy(block.begin() + 19, block.end(), m_cdb.begin());
        bool padded =
            std::all_of(block.begin() + 1, block.begin() + 19, [](auto b) { return b == 0; });
        padded = padded && std::all_of(block.begin() + 19 + static_cast<long>(cdbLength),
                                       block.end(), [](auto b) { return b == 0; });
        // a command with stray bytes is still known by its direction; dispatch() refuses it
        dispatch(op, padded);
        // Done after dispatch() because it applies only when the command really ended with a data
        // phase; the pipe halts before the first byte of it is read.
        if (m_stallDataIn && m_phase == Phase::DataIn) {
            m_stallDataIn = false;
            m_inHalted = true;
        }
        // The command itself may have unplugged the scanner through a scripted fault in
        // readImage(). The transfer then fails, although the block was processed.
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        return {UsbStatus::Ok, block.size()};
    }

    void parameterData(std::span<const std::uint8_t> data)
    {
        // A wrong length ends the data phase at once; the handler does not see the data, and the
        // host reads a status with sense 26h.
        if (data.size() != m_dataOutLength) {
            violation("parameter data of " + std::to_string(data.size()) + " bytes, " +
                      std::to_string(m_dataOutLength) + " announced");
            finish(illegal(0x26, 0x00));
            return;
        }
        if (m_cdbRefused) {
            finish(illegal(0x24, 0x00));
            return;
        }
        finish(executeDataOut(data));
    }

    UsbTransfer dataIn(std::span<std::uint8_t> buffer)
    {
        const std::size_t remaining = m_dataIn.size() - m_dataInPos;
        // A bulk pipe delivers whole packets, so a buffer that is too small and not a multiple of
        // the packet size would overflow in the middle of one. The rest of the data is given up
        // and the status comes next. A smaller buffer of whole packets is fine and the next read
        // continues where it ended.
        if (buffer.size() < remaining && buffer.size() % kMaxPacket != 0) {
            violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for " +
                      std::to_string(remaining) + " waiting");
            m_phase = Phase::Status;
            return {UsbStatus::Io, 0};
        }
        const std::size_t n = std::min(buffer.size(), remaining);
        std::copy_n(m_dataIn.begin() + static_cast<long>(m_dataInPos), n, buffer.begin());
        m_dataInPos += n;
        // Also true at once for an empty answer: the host gets a successful read of 0 bytes, and
        // its next read gets the status.
        if (m_dataInPos >= m_dataIn.size()) {
            m_phase = Phase::Status;
        }
        return {UsbStatus::Ok, n};
    }

    UsbTransfer statusBlock(std::span<std::uint8_t> buffer)
    {
        // The phase is kept, so the status can be read again with a large enough buffer.
        if (buffer.size() < kStatusBlockSize) {
            violation("status read into " + std::to_string(buffer.size()) + " bytes");
            return {UsbStatus::Io, 0};
        }
        if (m_failStatus) {
            m_failStatus = false;
            // Overwrites the sense the command may have left, so the host sees the hardware error
            // and not the command's own reason.
            m_status = check(0x04, 0x44, 0x00);  // hardware error: internal target failure
        }
        std::fill_n(buffer.begin(), kStatusBlockSize, 0);
        buffer[0] = 'S';
        buffer[9] = m_status;
        m_phase = Phase::Command;
        return {UsbStatus::Ok, kStatusBlockSize};
    }

    // Ends a command without (further) data: the status block is next.
    void finish(std::uint8_t status)
    {
        m_status = status;
        m_phase = Phase::Status;
    }

    // Ends a data-in command: `data` (possibly none) then the status block. A command whose
    // CDB asks for no data has no data phase at all, not even an empty packet.
    void reply(std::vector<std::uint8_t> data, std::uint8_t status)
    {
        // Covers refused commands such as an INQUIRY with allocation length 0: an empty data phase
        // would leave the host, which expects none, reading data in place of its status.
        if (askedLength() == 0) {
            return finish(status);
        }
        m_dataIn = std::move(data);
        m_dataInPos = 0;
        m_status = status;
        m_phase = Phase::DataIn;
    }

    // The data-in length the current CDB names.
    std::size_t askedLength() const
    {
        // Meaningful for the commands that answer through reply(); data-out commands keep their
        // lengths in other places and pass them to expectData(). The default branch reads a 24-bit
        // length from bytes 6 to 8.
        const std::uint8_t* c = m_cdb.data();
        switch (c[0]) {
            case 0x03:  // REQUEST SENSE
            case 0x12:  // INQUIRY
                return c[4];
            case 0x1C:  // RECEIVE DIAGNOSTIC: allocation length in bytes 3-4
                return static_cast<std::size_t>(c[3] << 8 | c[4]);
            default:  // READ, GET HARDWARE STATUS
                return be24(c + 6);
        }
    }

    void expectData(std::size_t length, bool cdbGood)
    {
        // Without a usable length there is no data phase to wait for, so the refusal is immediate.
        // A bad CDB with a usable length is different: the host will send its data regardless, so
        // the refusal waits until parameterData() has taken it.
        if (length == 0 || length > kMaxParameterList) {
            violation("parameter list length " + std::to_string(length));
            finish(illegal(0x24, 0x00));
            return;
        }
        m_dataOutLength = length;
        m_cdbRefused = !cdbGood;
        m_phase = Phase::DataOut;
    }

    // Stores the reason and returns the status in one step, so that a command can end with
    // finish(check(...)) or reply(data, check(...)) and the two cannot disagree.
    std::uint8_t check(Sense s)
    {
        m_sense = s;
        return kCheckCondition;
    }

    std::uint8_t check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
    {
        return check(Sense{key, asc, ascq});
    }

    std::uint8_t illegal(std::uint8_t asc, std::uint8_t ascq) { return check(0x05, asc, ascq); }

    // For mistakes of the host, as opposed to conditions such as a jam, which go through check()
    // and are not counted as violations.
    std::uint8_t refuse(const std::string& what, std::uint8_t asc, std::uint8_t ascq = 0)
    {
        violation(what);
        return illegal(asc, ascq);
    }

    // ---- commands ----------------------------------------------------------------------

    bool cdbIs(std::initializer_list<std::uint8_t> expected) const
    {
        // Compares only as many bytes as are listed. Callers leave out the length field, which
        // varies, and test the bytes after it separately.
        return std::equal(expected.begin(), expected.end(), m_cdb.begin());
    }

    void dispatch(std::uint8_t op, bool padded)
    {
        const std::uint8_t* c = m_cdb.data();
        switch (op) {
            case 0x00:  // TEST UNIT READY
                finish(padded && cdbIs({0, 0, 0, 0, 0, 0}) ? testUnitReady()
                                                           : refuse("bad TEST UNIT READY", 0x24));
                return;
            case 0x03:  // REQUEST SENSE
                if (!padded || !cdbIs({0x03, 0, 0, 0}) || c[4] == 0 || c[5] != 0) {
                    // The refusal is evaluated before reply() runs, so the sense is in place, and
                    // the empty data keeps the data phase that the host is about to read.
                    return reply({}, refuse("bad REQUEST SENSE", 0x24));
                }
                return reply(requestSense(c[4]), kGood);
            case 0x12:  // INQUIRY
                if (!padded || !cdbIs({0x12, 0, 0, 0}) || c[4] == 0 || c[5] != 0) {
                    return reply({}, refuse("bad INQUIRY", 0x24));
                }
                return reply(inquiry(c[4]), kGood);
            case 0x15:  // MODE SELECT
                return expectData(c[4], padded && cdbIs({0x15, 0x10, 0, 0}) && c[5] == 0);
            case 0x1B:  // SCAN
                return expectData(c[4], padded && cdbIs({0x1B, 0, 0, 0}) && c[5] == 0);
            case 0x1D:  // SEND DIAGNOSTIC
                return expectData(c[4], padded && cdbIs({0x1D, 0, 0, 0}) && c[5] == 0);
            case 0x1C:  // RECEIVE DIAGNOSTIC
                // allocation length in bytes 3-4
                return receiveDiagnostic(padded && cdbIs({0x1C, 0, 0}) && c[5] == 0,
                                         static_cast<std::size_t>(c[3] << 8 | c[4]));
            case 0x24:  // SET WINDOW
                return expectData(c[8], padded && cdbIs({0x24, 0, 0, 0, 0, 0, 0, 0}) && c[9] == 0);
            case 0x2A:  // SEND (lookup table)
                // The length covers a 10-byte header and a table of 256 or 1024 bytes, hence 266
                // and 1034. Other lengths up to the parameter limit are taken in and then refused.
                return expectData(be24(c + 6), padded && cdbIs({0x2A, 0, 0x83, 0, 0, 0}) &&
                                                   c[9] == 0 &&
                                                   (be24(c + 6) == 266 || be24(c + 6) == 1034));
            case 0x28:  // READ
                return read(padded);
            case 0x31:  // OBJECT POSITION
                if (!padded || c[1] > 1 ||
                    !std::all_of(c + 2, c + 10, [](auto b) { return b == 0; })) {
                    return finish(refuse("bad OBJECT POSITION", 0x24));
                }
                return finish(c[1] == 1 ? feed() : eject());
            case 0xC2:  // GET HARDWARE STATUS
                if (!padded || !cdbIs({0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0})) {
                    return reply({}, refuse("bad GET HARDWARE STATUS", 0x24));
                }
                return reply(hardwareStatus(), kGood);
            case 0xF1:
                return vendorCommand(padded);
            default:
                violation("unknown operation code " + std::to_string(op));
                return finish(illegal(0x20, 0x00));
        }
    }

    std::uint8_t executeDataOut(std::span<const std::uint8_t> data)
    {
        switch (m_cdb[0]) {
            case 0x15:
                return modeSelect(data);
            case 0x1B:
                return scan(data);
            case 0x1D:
                return sendDiagnostic(data);
            case 0x24:
                return setWindow(data);
            case 0x2A:
                return sendLut(data);
            default:
                return illegal(0x20, 0x00);
        }
    }

    // Uses up one scripted busy answer. The count is shared by TEST UNIT READY and the image
    // readiness query, so whichever the host sends next consumes it.
    bool busyPoll()
    {
        if (m_busyPolls == 0) {
            return false;
        }
        --m_busyPolls;
        return true;
    }

    std::uint8_t testUnitReady()
    {
        // Busy is tested before the cover, so an open cover shows only after the busy answers have
        // run out.
        if (busyPoll()) {
            return kBusy;
        }
        if (m_coverOpen) {
            return check(0x03, 0x80, 0x02);
        }
        return kGood;
    }

    std::vector<std::uint8_t> requestSense(std::size_t allocation)
    {
        Sense s;
        // A stored reason goes first; failing that, an open cover is reported even though no
        // command has failed on it. Otherwise the answer has key 0.
        if (m_sense) {
            s = *m_sense;
        } else if (m_coverOpen) {
            s = Sense{0x03, 0x80, 0x02};
        }
        m_sense.reset();
        std::vector<std::uint8_t> d(kSenseSize, 0);
        d[0] = 0x70;
        // End of medium, incorrect length and the sense key share this byte. The last chunk of a
        // page has key 0 and both flags set, giving 60h.
        d[2] = static_cast<std::uint8_t>((s.eom ? 0x40 : 0) | (s.ili ? 0x20 : 0) | (s.key & 0x0F));
        putBe32(&d[3], s.information);
        d[7] = 0x0A;
        d[12] = s.asc;
        d[13] = s.ascq;
        // A shorter allocation cuts the answer off and is not an error, and a longer one does not
        // stretch it.
        d.resize(std::min(allocation, kSenseSize));
        return d;
    }

    std::vector<std::uint8_t> inquiry(std::size_t allocation)
    {
        std::vector<std::uint8_t> d(96, 0);
        d[0] = 0x06;  // scanner device
        d[2] = 0x02;
        d[3] = 0x02;
        // Counts the bytes that follow this one, so it is 5 less than the total. It keeps its
        // value when the allocation length cuts the answer short.
        d[4] = 96 - 5;
        std::memcpy(&d[8], kVendor, 8);
        std::memcpy(&d[16], m_model.product, 16);
        std::string rev = m_config.revision;
        // Padded or cut to four characters, so the copy below has four bytes to read whatever
        // length was configured.
        rev.resize(4, ' ');
        std::memcpy(&d[32], rev.data(), 4);
        d.resize(std::min<std::size_t>(allocation, 96));
        return d;
    }

    std::uint8_t modeSelect(std::span<const std::uint8_t> data)
    {
        // At least 6 bytes are needed because the page code and its length are read from offsets 4
        // and 5.
        if (data.size() < 6 ||
            !std::all_of(data.begin(), data.begin() + 4, [](auto b) { return b == 0; })) {
            return refuse("mode parameter header", 0x26);
        }
        const std::uint8_t page = data[4];
        std::size_t pageLength = 0;
        switch (page) {
            case 0x34:
            case 0x38:
            case 0x3C:
                pageLength = 8;
                break;
            case 0x35:
            case 0x3A:
                // A length of 0 marks a page that this family does not have, and the test below
                // refuses it like an unknown one.
                pageLength = m_model.family == Family::K270 ? 8 : 0;
                break;
            case 0x39:
                pageLength = 10;
                break;
            default:
                break;
        }
        // The page's own length byte does not count the code and itself. Page 39h has 10 bytes, so
        // the whole list must be 14 bytes and data[5] must be 8.
        if (pageLength == 0 || data.size() != 4 + pageLength || data[5] != pageLength - 2) {
            return refuse("mode page " + std::to_string(page), 0x26);
        }
        // Stored without the 4-byte header, so index 0 is the page code and index 2 the first
        // parameter. mixedPaperMode2() depends on that layout.
        m_modePages[page].assign(data.begin() + 4, data.end());
        return kGood;
    }

    bool mixedPaperMode2() const
    {
        const auto it = m_modePages.find(0x38);
        return m_model.family == Family::K270 && it != m_modePages.end() && it->second[2] == 0xD0;
    }

    // Also passed to the stream maker as the width of the paper path, so the windows accepted here
    // and the image drawn from them use the same centre.
    std::uint32_t maxWindowWidth() const { return m_model.family == Family::K8830 ? 10624 : 10448; }

    std::uint8_t setWindow(std::span<const std::uint8_t> data)
    {
        static const std::uint8_t kHeader[8] = {0, 0, 0, 0, 0, 0, 0, 0x40};
        // One or two 64-byte descriptors behind the 8-byte header. The last header byte, 40h, is
        // the size of a descriptor.
        const bool sized = data.size() == 72 || data.size() == 136;
        if (!sized || !std::equal(kHeader, kHeader + 8, data.begin())) {
            return refuse("window header", 0x26);
        }
        // Collected aside and swapped in at the end, so a list with one bad descriptor leaves the
        // earlier windows as they were.
        std::map<std::uint8_t, std::array<std::uint8_t, 64>> windows;
        for (std::size_t off = 8; off < data.size(); off += 64) {
            const std::uint8_t* w = data.data() + off;
            const std::uint8_t id = w[0];
            const std::uint32_t xRes = be16(w + 2);
            const std::uint32_t yRes = be16(w + 4);
            // windows are centred across the path; the upper-left x moves them right
            const std::uint64_t width = be32(w + 14);
            // With a path of 10448, a width of 10200 leaves 248, half of which is 124; an x of 100
            // puts the right edge at 10424, which fits, while 125 gives 10449 and is refused. A
            // width beyond the path would wrap the unsigned subtraction, so it is used as the edge
            // itself and fails the test below.
            const std::uint64_t right = width > maxWindowWidth()
                                            ? width
                                            : (maxWindowWidth() - width) / 2 + be32(w + 6) + width;
            // A single window may be the front (00h) or the back (80h); in a pair the front comes
            // first. This also rules out the same window twice.
            const bool ordered =
                off == 8 ? (id == 0x00 || id == 0x80) : (id == 0x80 && windows.count(0));
            if (!ordered || xRes == 0 || xRes > 600 || yRes == 0 || yRes > 600 ||
                be32(w + 14) == 0 || be32(w + 18) == 0 || right > maxWindowWidth() || w[26] != 8) {
                return refuse("window descriptor", 0x26);
            }
            std::copy_n(w, 64, windows[id].begin());
        }
        // Replaces the whole set: sending one window forgets the other one of an earlier pair, and
        // scan() then refuses it.
        m_windows = std::move(windows);
        return kGood;
    }

    std::uint8_t sendLut(std::span<const std::uint8_t> data)
    {
        // Two sizes can get this far, 266 and 1034, since dispatch() refuses the others; the
        // header byte gives the table size in units of 256.
        const std::uint8_t size = data.size() == 266 ? 0x01 : 0x04;
        const std::uint8_t header[10] = {0, 0, 0x10, 0, size, 0, 0x01, 0, 0, 0};
        if (!std::equal(header, header + 10, data.begin())) {
            return refuse("lookup table header", 0x26);
        }
        m_lut.assign(data.begin() + 10, data.end());
        return kGood;
    }

    // ---- diagnostics -------------------------------------------------------------------

    std::uint8_t sendDiagnostic(std::span<const std::uint8_t> data)
    {
        // The reply for RECEIVE DIAGNOSTIC. Branches that return early have nothing to send back
        // and leave m_diagnosticReply empty, so a RECEIVE DIAGNOSTIC after them is refused.
        std::vector<std::uint8_t> r;
        if (data.size() == 16 && equalText(data, "GET OFFSET MAIN ")) {
            r.assign(6, 0);
            r[0] = signMagnitude(m_eeprom.offsetFront);
            r[1] = signMagnitude(m_eeprom.offsetBack);
            putBe16(&r[2], m_eeprom.positionFront);
            putBe16(&r[4], m_eeprom.positionBack);
        } else if (data.size() == 16 && equalText(data, "GET HOSEI PARA  ")) {
            r.assign(56, 0);
            for (std::size_t i = 0; i < 14; ++i) {
                putHosei(&r[4 * i], m_eeprom.hosei[i]);
            }
        } else if (data.size() == 16 && equalText(data, "GET FIRST DATE  ")) {
            r = {0, m_eeprom.year, m_eeprom.month, m_eeprom.day};
        } else if (data.size() == 20 && equalText(data, "FIRST READ DATE ")) {
            // A bad date is not a failed command: the status is good, the stored date stays, and
            // the one reply byte says 1 instead of 0.
            const bool valid = data[16] == 0 && data[17] <= 99 && data[18] >= 1 && data[18] <= 12 &&
                               data[19] >= 1 && data[19] <= 31;
            if (valid) {
                m_eeprom.year = data[17];
                m_eeprom.month = data[18];
                m_eeprom.day = data[19];
            }
            r = {static_cast<std::uint8_t>(valid ? 0 : 1)};
        } else if (data.size() == 16 && equalText(data, "DEBUG,E2T,RED   ")) {
            r.assign(m_workingTable.begin(), m_workingTable.end());
        } else if (data.size() == 19 && equalText(data, "DEBUG,E2T,WRT   ")) {
            // the page carries one data byte: a count other than 1 is refused
            if (data[17] != 1) {
                return refuse("EEPROM write page count " + std::to_string(data[17]), 0x26);
            }
            // The index is a single byte, so it cannot leave the 256-byte table.
            m_workingTable[data[16]] = data[18];
            return kGood;
        } else if (data.size() == 16 && equalText(data, "DEBUG,E2P,WRT   ")) {
            m_storedTable = m_workingTable;
            return kGood;
        } else if (data.size() == 16 && equalText(data, "READ COUNT      ")) {
            r.assign(10, 0);
            // The counters go out low byte first, unlike the other numbers in these replies: 4
            // bytes for the first and 3 for each of the others. A first counter of 12345h becomes
            // 45 23 01 00.
            const std::uint32_t c[3] = {m_eeprom.counter1, m_eeprom.counter2, m_eeprom.counter3};
            for (int i = 0; i < 4; ++i) {
                r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c[0] >> (8 * i));
            }
            for (int i = 0; i < 3; ++i) {
                r[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(c[1] >> (8 * i));
                r[static_cast<std::size_t>(7 + i)] = static_cast<std::uint8_t>(c[2] >> (8 * i));
            }
        } else if (data.size() == 16 && equalText(data, "READ COUNT CLR ") &&
                   (data[15] == '1' || data[15] == '2')) {
            (data[15] == '1' ? m_eeprom.counter2 : m_eeprom.counter3) = 0;
            return kGood;
        } else if (data.size() == 32 && equalText(data, "SET PRE READMODE") &&
                   m_model.family == Family::K270) {
            const bool valid = be16(&data[16]) != 0 && be16(&data[16]) <= 600 &&
                               be16(&data[18]) != 0 && be16(&data[18]) <= 600 &&
                               be32(&data[20]) != 0 && be32(&data[24]) != 0 && data[28] == 0x05 &&
                               data[29] == 0 && data[30] == 0 && data[31] == 0;
            if (!valid) {
                return refuse("pre-read mode page", 0x26);
            }
            std::copy(data.begin(), data.end(), m_preRead.begin());
            return kGood;
        } else {
            return refuse("unknown diagnostic parameter list", 0x26);
        }
        m_diagnosticReply = std::move(r);
        return kGood;
    }

    void receiveDiagnostic(bool cdbGood, std::size_t length)
    {
        if (!cdbGood) {
            return reply({}, refuse("bad RECEIVE DIAGNOSTIC", 0x24));
        }
        // Tested after the CDB, so a malformed request does not use up the reply and a corrected
        // one can still fetch it.
        if (!m_diagnosticReply) {
            return reply({}, refuse("RECEIVE DIAGNOSTIC without a diagnostic", 0x2C, 0x00));
        }
        std::vector<std::uint8_t> r = std::move(*m_diagnosticReply);
        m_diagnosticReply.reset();
        // The length must match the reply exactly, for example 6 for the offsets or 56 for the
        // coefficients. The reply has already been taken by then, so after a mismatch the
        // diagnostic must be sent again.
        if (r.size() != length) {
            return reply({}, refuse("RECEIVE DIAGNOSTIC length " + std::to_string(length), 0x24));
        }
        reply(std::move(r), kGood);
    }

    // ---- paper -------------------------------------------------------------------------

    std::uint8_t feed()
    {
        if (m_coverOpen) {
            return check(0x03, 0x80, 0x02);
        }
        if (m_loaded) {
            return refuse("feeding while a sheet is in the paper path", 0x2C, 0x00);
        }
        // This call is more than a query: the first time it meets a later stack, it starts the
        // second after which that stack can feed.
        if (feederEmpty()) {
            return check(0x03, 0x80, 0x03);
        }
        Sheet& next = m_stack.front();
        // The sheet stays at the front of the stack with its fault removed, so the feed fails once
        // and succeeds after the cover has shut. Without a duration no closing time is set here.
        if (next.fault == SheetFault::CoverOpen) {
            m_coverOpen = true;
            if (next.coverOpenFor.count() > 0) {
                m_coverCloseAt = now() + next.coverOpenFor;
            }
            next.fault = SheetFault::None;  // it feeds once the cover is shut
            return check(0x03, 0x80, 0x02);
        }
        // Moved out before the pop, which destroys the element that next refers to.
        m_sheet = std::move(next);
        m_stack.pop_front();
        m_loaded = true;
        m_scanned = false;
        m_faultFired = false;
        m_doubleFeed = false;
        m_multiFeedCode = 0;
        m_streams.clear();
        ++m_eeprom.counter1;
        // The diagnostic sends the second and third counters in 3 bytes, so they wrap from FFFFFFh
        // to 0; the first uses its full 32 bits.
        m_eeprom.counter2 = (m_eeprom.counter2 + 1) & 0xFFFFFF;
        m_eeprom.counter3 = (m_eeprom.counter3 + 1) & 0xFFFFFF;
        if (m_sheet.fault == SheetFault::MultiFeed && mixedPaperMode2()) {
            // in mixed-paper mode 2 the sheet is read in full and the feed only flagged
            m_doubleFeed = true;
            m_multiFeedCode = 0x55;
            m_sheet.fault = SheetFault::None;
        }
        return kGood;
    }

    std::uint8_t eject()
    {
        // Good even with an empty paper path, since dropping nothing is harmless.
        dropSheet();
        return kGood;
    }

    // Shared by eject, cancel, faults and the end of a page. It frees the streams, so a Stream
    // pointer from streamFor() must not be used afterwards. m_lastPage is kept, which lets the
    // host ask for page information once the sheet is gone.
    void dropSheet()
    {
        m_loaded = false;
        m_scanned = false;
        m_streams.clear();
        m_sheet.front = Image{};  // the sheet has left: its pages are not kept
        m_sheet.back = Image{};
    }

    std::vector<std::uint8_t> hardwareStatus()
    {
        refreshConditions();
        if (takeButtonPresses(&m_holdLatched)) {
            m_buttonLatched = true;
        }
        std::vector<std::uint8_t> d(12, 0);
        d[3] = m_coverOpen ? 0x20 : 0;
        // The hold bit is reported by the K270 alone, and only together with the press itself.
        d[4] = static_cast<std::uint8_t>(
            (m_buttonLatched ? 0x01 : 0) |
            (m_buttonLatched && m_holdLatched && m_model.family == Family::K270 ? 0x20 : 0));
        d[6] = m_doubleFeed ? 0x01 : 0;
        if (m_model.family == Family::K270) {
            // a sheet is still in the paper path
            d[6] = static_cast<std::uint8_t>(d[6] | (m_loaded ? 0x80 : 0));
            d[7] = m_multiFeedCode;
        } else if (feederEmpty()) {
            d[6] = static_cast<std::uint8_t>(d[6] | 0x80);  // no further sheet waits
        }
        m_buttonLatched = false;
        m_holdLatched = false;
        return d;
    }

    // ---- lamp and vendor commands ------------------------------------------------------

    bool lampReady() const { return m_lampOn && now() - m_lampSince >= m_config.lampWarmUp; }

    void vendorCommand(bool padded)
    {
        const std::uint8_t* c = m_cdb.data();
        const bool restZero = std::all_of(c + 2, c + 10, [](auto b) { return b == 0; });
        // Stray bytes in the block map to a code that no case handles, so they end in the common
        // refusal below.
        switch (padded ? c[1] : 0xFF) {
            case 0x05:  // lamp on
                if (!restZero) {
                    break;
                }
                // Repeating the command must not restart the warm-up, because the host polls with
                // it: it gets sense 02h/04h/01h until the warm-up time has passed and a good
                // status after that.
                if (!m_lampOn) {
                    m_lampOn = true;
                    m_lampSince = now();
                }
                return finish(lampReady() ? kGood : check(0x02, 0x04, 0x01));
            case 0x03:  // lamp off
                if (!restZero) {
                    break;
                }
                m_lampOn = false;
                return finish(kGood);
            case 0x04:  // cancel reading: the sheet leaves the scanner unread
                if (!restZero) {
                    break;
                }
                dropSheet();
                return finish(kGood);
            case 0x10:  // is a chunk of image data ready?
                if ((c[2] != 0x00 && c[2] != 0x80) || c[3] || c[4] || c[5] || c[9] ||
                    be24(c + 6) == 0) {
                    break;
                }
                return finish(imageReady(c[2], be24(c + 6)));
            default:
                break;
        }
        finish(refuse("bad vendor command", 0x24));
    }

    // ---- scanning ----------------------------------------------------------------------

    std::uint8_t scan(std::span<const std::uint8_t> data)
    {
        const bool front = data.size() == 1 && data[0] == 0x00;
        const bool back = data.size() == 1 && data[0] == 0x80;
        const bool both = data.size() == 2 && data[0] == 0x00 && data[1] == 0x80;
        if (!front && !back && !both) {
            return refuse("scan window list", 0x26);
        }
        std::vector<std::uint8_t> windows(data.begin(), data.end());
        for (std::uint8_t w : windows) {
            // Checked before the sheet and the lamp, and before any state changes, so a refused
            // scan can be repeated with the sheet still in place.
            if (!m_windows.count(w)) {
                return refuse("scan of a window that was not set", 0x2C, 0x02);
            }
        }
        if (!m_loaded || m_scanned) {
            return refuse("scan without a fed sheet", 0x2C, 0x00);
        }
        if (!lampReady()) {
            return refuse("scan before the lamp is ready", 0x2C, 0x00);
        }
        StreamScan what;
        what.windows = m_windows;
        what.scanned = windows;
        what.twoStreams = m_model.family == Family::K270;
        what.quality = m_config.jpegQuality;
        what.pathWidth = maxWindowWidth();
        // Sheets known to the maker may already have their streams from prepareNext(); the others
        // are made here from the images they carry.
        std::vector<MadeStream> made =
            m_sheet.facesId != 0 ? m_maker.take(m_sheet.facesId, m_sheet.draw, m_sheet.dpi, what)
                                 : makeStreams(m_sheet.front, m_sheet.back, m_sheet.dpi, what);
        m_streams.clear();
        for (MadeStream& each : made) {
            m_streams.push_back(fromMade(std::move(each)));
        }
        m_lastScan = std::move(what);
        // Needs m_lastScan, so it follows the assignment above.
        prepareNext();
        m_scanWindows = windows;
        m_scanned = true;
        // Taken after the streams are made, so the page cycle that paces the reads starts here and
        // not with the drawing.
        m_scanStart = now();
        m_busyPolls += m_sheet.busyPolls;
        m_lastPage.clear();
        for (const Stream& s : m_streams) {
            // Everything but the pixels: the page information needs the sizes after dropSheet()
            // has freed the streams.
            m_lastPage.push_back(Stream{s.window, {}, 0, s.width, s.lines, s.paperLines, s.bytes});
        }
        return kGood;
    }

    // No sheet in the feeder: the stack is through, or the next one is a later stack that
    // the user puts in a second after the scanner has told the host the feeder is empty.
    bool feederEmpty()
    {
        if (m_stack.empty()) {
            return true;
        }
        Sheet& next = m_stack.front();
        if (!next.laterStack) {
            return false;
        }
        // The first caller to find the later stack is told the feeder is empty and starts the
        // clock. If that happens at 5.0 s, a call at 5.9 s still gets empty and one at 6.0 s finds
        // the sheet.
        if (!m_emptyToldAt) {
            m_emptyToldAt = now();
            return true;
        }
        if (now() - *m_emptyToldAt < std::chrono::seconds(1)) {
            return true;
        }
        // Removing the mark makes the sheet an ordinary one for later calls, and resetting the
        // time lets another later stack wait its own second.
        next.laterStack = false;
        m_emptyToldAt.reset();
        return false;
    }

    // The sheet that feeds next has its streams made while the host reads this one, for a
    // scan like the last.
    void prepareNext()
    {
        if (!m_lastScan || m_stack.empty()) {
            return;
        }
        // Looks at the stack directly and not through feederEmpty(), which would start the wait
        // for a later stack before the host had been told anything.
        const Sheet& next = m_stack.front();
        if (next.facesId != 0) {
            m_maker.prepare(next.facesId, next.draw, next.dpi, *m_lastScan);
        }
    }

    Stream* streamFor(std::uint8_t window)
    {
        for (Stream& s : m_streams) {
            if (s.window == window) {
                return &s;
            }
        }
        // the K270 names either window when it reads a one-sided scan
        if (m_model.family == Family::K270 && m_streams.size() == 1) {
            return &m_streams.front();
        }
        return nullptr;
    }

    std::size_t available(const Stream& s) const
    {
        const auto cycle = std::chrono::duration_cast<Clock>(m_config.pageCycle);
        const Clock elapsed = now() - m_scanStart;
        // A page cycle of zero makes the whole stream available at once and also keeps the
        // division below from dividing by zero.
        if (cycle.count() <= 0 || elapsed >= cycle) {
            return s.data.size();
        }
        // The stream arrives evenly over the cycle. With 200,000 bytes and a cycle of 1000 ms,
        // 50,000 are there after 250 ms, and a first read of 65,536 has to wait until about 328
        // ms.
        const auto part =
            static_cast<long double>(elapsed.count()) / static_cast<long double>(cycle.count());
        return static_cast<std::size_t>(static_cast<long double>(s.data.size()) * part);
    }

    bool chunkReady(const Stream& s, std::size_t length) const
    {
        const std::size_t remaining = s.data.size() - s.delivered;
        // The last piece counts as ready when what remains is there, even if the host asks for
        // more. The subtraction cannot go below zero while the clock runs forward, because bytes
        // are delivered only once they were available.
        return remaining > 0 && available(s) - s.delivered >= std::min(length, remaining);
    }

    // How a two-stream scan says wait: a CHECK CONDITION with its own sense, where a one-stream
    // scan answers BUSY.
    std::uint8_t noDataYet() { return check(0x03, 0x80, 0x13); }

    std::uint8_t imageReady(std::uint8_t window, std::size_t length)
    {
        if (!m_scanned) {
            return refuse("image readiness asked with no sheet scanned", 0x2C, 0x00);
        }
        Stream* s = streamFor(window);
        if (s == nullptr) {
            return refuse("image readiness of a window not scanned", 0x24);
        }
        if (duplexStreams()) {
            // A stream that is already finished also lands here, since no chunk of it can be
            // ready. That is not an error while the other side is still being read.
            if (busyPoll() || !chunkReady(*s, length)) {
                return noDataYet();
            }
            return kGood;
        }
        if (s->finished()) {
            return refuse("image readiness after the last chunk", 0x2C, 0x00);
        }
        if (busyPoll() || !chunkReady(*s, length)) {
            return kBusy;
        }
        return kGood;
    }

    void read(bool padded)
    {
        const std::uint8_t* c = m_cdb.data();
        const std::uint8_t type = c[2];
        const std::uint8_t window = c[5];
        const std::uint32_t length = be24(c + 6);
        const bool fields = padded && c[1] == 0 && c[3] == 0 && c[4] == 0 && c[9] == 0 &&
                            (window == 0x00 || window == 0x80);
        if (type == 0x80 || type == 0x81) {
            const std::uint32_t size = type == 0x80 ? 24 : 8;
            if (!fields || length != size) {
                return reply({}, refuse("bad READ of page information", 0x24));
            }
            return pageInformation(type, window);
        }
        if (type != 0x00 || !fields || length == 0) {
            return reply({}, refuse("bad READ", 0x24));
        }
        readImage(window, length);
    }

    void pageInformation(std::uint8_t type, std::uint8_t window)
    {
        const Stream* page = nullptr;
        for (const Stream& s : m_lastPage) {
            // A one-sided page answers for either window byte; with two streams the window must
            // match.
            if (s.window == window || m_lastPage.size() == 1) {
                page = &s;
                break;
            }
        }
        if (page == nullptr) {
            return reply(
                {}, refuse("page information with no page scanned on that window", 0x2C, 0x00));
        }
        std::vector<std::uint8_t> d(type == 0x80 ? 24 : 8, 0);
        if (type == 0x80) {
            putBe32(&d[0], page->width);
            putBe32(&d[4], static_cast<std::uint32_t>(page->bytes));
            putBe32(&d[12], page->lines);
        } else {
            // Limited to what 16 bits can hold: 70,000 lines are reported as FFFFh, where plain
            // truncation would give 1170h.
            putBe16(&d[4], std::min<std::uint32_t>(page->paperLines, 0xFFFF));
        }
        reply(std::move(d), kGood);
    }

    void readImage(std::uint8_t window, std::size_t length)
    {
        if (!m_scanned) {
            return reply({}, refuse("image read with no sheet scanned", 0x2C, 0x00));
        }
        Stream* s = streamFor(window);
        if (s == nullptr) {
            return reply({}, refuse("image read of a window not scanned", 0x24));
        }
        if (s->finished()) {
            // The host may poll both sides in turn, so reading a finished side while the other
            // goes on is answered with no data yet and is not a violation.
            if (duplexStreams()) {
                return reply({}, noDataYet());
            }
            return reply({}, refuse("image read after the last chunk", 0x2C, 0x00));
        }
        std::size_t sheetDelivered = 0;
        for (const Stream& each : m_streams) {
            sheetDelivered += each.delivered;
        }
        // This fault and the next one answer the same way on every read of the sheet, so they
        // stand before the faults that fire once.
        if (m_sheet.fault == SheetFault::UnlistedSense) {
            return reply({}, check(0x03, 0x80, 0x55));
        }
        if (m_sheet.fault == SheetFault::EmptyReads) {
            return reply({}, kGood);
        }
        // Faults strike after a part of the page has been delivered, from either stream. A stream
        // that fits into one read would offer no such moment, so there the first read counts too.
        // With 150,000 bytes and reads of 65,536, the second read meets the fault.
        const bool midPage = sheetDelivered > 0 || s->data.size() <= length;
        // m_faultFired limits the fault to one read, which matters for the stall, where the sheet
        // stays and the host reads on.
        if (!m_faultFired && midPage && m_sheet.fault != SheetFault::None) {
            m_faultFired = true;
            switch (m_sheet.fault) {
                case SheetFault::Jam:
                    // The stream s points to is gone after this, so the case has to return at
                    // once.
                    dropSheet();
                    return reply({}, check(0x03, 0x80, 0x01));
                case SheetFault::MultiFeed:
                    dropSheet();
                    // Lets the next hardware status confirm the double feed that the sense reports
                    // here.
                    m_doubleFeed = true;
                    return reply({}, check(0x03, 0x80, 0x07));
                case SheetFault::Unplug:
                    unplug();
                    return;
                case SheetFault::CoverOpenInPage:
                    // the cover opens while the sheet is read: the page stops where it is
                    // and the cover stays open until the script's user shuts it (never)
                    dropSheet();
                    m_coverOpen = true;
                    return reply({}, check(0x03, 0x80, 0x02));
                case SheetFault::StallIn:
                    m_stallDataIn = true;
                    // The read goes on as usual, and command() then halts the pipe in front of its
                    // data phase.
                    break;
                default:
                    break;
            }
        }
        // Nothing is delivered and no position moves, so the host simply repeats the same read.
        if (!chunkReady(*s, length)) {
            return reply({}, duplexStreams() ? noDataYet() : kBusy);
        }
        const std::size_t n = std::min(length, s->data.size() - s->delivered);
        // Copied out, not referenced, because dropSheet() below may free the stream before the
        // host has read the data phase.
        std::vector<std::uint8_t> chunk(s->data.begin() + static_cast<long>(s->delivered),
                                        s->data.begin() + static_cast<long>(s->delivered + n));
        s->delivered += n;
        if (!s->finished()) {
            return reply(std::move(chunk), kGood);
        }
        // the stream's last chunk: short-read sense, end of medium once the sheet is done
        Sense last;
        last.ili = true;
        // How many of the requested bytes are missing. A stream of 150,000 bytes read in steps of
        // 65,536 ends with 18,928 bytes and reports 46,608; a last chunk that fills the request
        // reports 0 and still has the incorrect-length flag.
        last.information = static_cast<std::uint32_t>(length - n);
        // With two streams, the side that ends first gets the short-read flag alone and the sheet
        // stays; the end of the second adds end of medium and releases it.
        last.eom = std::all_of(m_streams.begin(), m_streams.end(),
                               [](const Stream& x) { return x.finished(); });
        if (last.eom) {
            dropSheet();  // read in full: the sheet has left the scanner
        }
        // The data phase comes first and the CHECK CONDITION after it, so this status marks the
        // end of the page and not a failed read.
        reply(std::move(chunk), check(last));
    }
};

}  // namespace

// Hands the state out through its base class, so the class itself stays local to this file.
std::unique_ptr<Device::State> makeCommandBlockState(const DeviceConfig& config,
                                                     const ModelInfo& model,
                                                     std::atomic<std::size_t>& violations)
{
    return std::make_unique<CommandBlockState>(config, model, violations);
}

}  // namespace lv::sim
