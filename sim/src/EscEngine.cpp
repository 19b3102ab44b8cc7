// The ESC-command engine the simulated ESC scanners share (EscEngine.h).
//
// Contents
//   out()/in()        the pipe ends; each moves the current exchange one phase on
//   dispatch()        the loader's gate, the model's own commands, then the shared ones
//   answer()/data()   the incoming phases, scripted faults applied
//   commonData()      the data blocks every model takes alike
#include "EscEngine.h"

#include "lvsim/Firmware.h"

#include <cstring>

namespace lv::sim::esc {

namespace {

// The padding is part of the value: identity() copies exactly 8 vendor bytes and 16 product bytes
// with memcpy, so a shorter literal would be read past its end.
constexpr const char* kLoaderVendor = "RADUV   ";
constexpr const char* kLoaderProduct = "SCANNER         ";
constexpr const char* kFirmwareVendor = "TARNOVA ";
// Only the first 28 bytes of the identity block carry text: vendor at 0, product at 8, revision at
// 24. The rest stays zero.
constexpr std::size_t kIdentitySize = 96;
constexpr std::size_t kAgcSize = 28;
constexpr std::uint8_t kLongReadFiller = 0xEE;
constexpr std::size_t kFirstUse = 96;  // year, month, day in the EEPROM table

}  // namespace

// The configuration decides whether the scanner powers up in the loader or with firmware already
// running, and the reported revision has to match that choice. After this, startFirmware() and
// toLoader() change the two together.
Engine::Engine(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
    : State(config, model, count),
      m_firmware(config.esc.firmwareRunning),
      m_revision(config.esc.firmwareRunning ? config.revision : config.esc.loaderRevision),
      m_stored(config.esc.table),
      m_prnu(config.esc.prnu),
      m_error(config.esc.statusError),
      m_startFailures(config.esc.startFailures)
{
    // Unless the test supplies its own complete table, the first-use date at offsets 96 to 98
    // comes from the general EEPROM settings. This must happen before the copy below, or the
    // working table would lack the date.
    if (!config.esc.keepTable) {
        m_stored[kFirstUse] = config.eeprom.year;
        m_stored[kFirstUse + 1] = config.eeprom.month;
        m_stored[kFirstUse + 2] = config.eeprom.day;
    }
    m_table = m_stored;  // the working copy is loaded at power-on
    for (const EscFault& f : config.esc.faults) {
        addEscFault(f);
    }
}

// ---- pipes ---------------------------------------------------------------------------------

UsbTransfer Engine::out(std::span<const std::uint8_t> bytes)
{
    // The order of the checks matters: a detached device reports NoDevice even if the pipe was
    // halted before, and a halted pipe stalls without touching the exchange.
    if (!m_attached) {
        return {UsbStatus::NoDevice, 0};
    }
    if (m_outHalted) {
        return {UsbStatus::Stall, 0};
    }
    refreshConditions();
    // The same bytes can be a data block or a new command, and only the open exchange tells which.
    // If it waits for data they go to dataOut(). Otherwise it is dropped, and the bytes are then
    // handled below as a fresh command, so nothing the host sent is lost.
    if (m_ex) {
        if (m_ex->hanging) {
            m_ex.reset();  // a hung exchange is given up by the host's next command
        } else if (m_ex->step().kind == StepKind::Out) {
            return dataOut(bytes);
        } else {
            violation("bulk-out while the scanner has " +
                      std::string(m_ex->step().kind == StepKind::In ? "data" : "an answer") +
                      " to send for ESC " + hex(m_ex->code));
            m_ex.reset();
        }
    }
    // Counts malformed commands as well, but not data blocks, which have returned above.
    ++m_commandCount;
    // The USB transfer itself succeeds, so the host sees Ok. No exchange is begun, and a following
    // bulk-in is therefore a violation that times out.
    if (bytes.size() != 2 || bytes[0] != kEscPrefix) {
        violation("malformed ESC command (" + std::to_string(bytes.size()) + " bytes)");
        return {UsbStatus::Ok, bytes.size()};
    }
    dispatch(bytes[1]);
    // A command whose first phase is incoming data needs its bytes prepared now. Later phases are
    // prepared by advance().
    if (m_ex) {
        enterStep();
    }
    // The command has run model code since the first check, so a device detached meanwhile must
    // report NoDevice instead of Ok.
    if (!m_attached) {
        return {UsbStatus::NoDevice, 0};
    }
    return {UsbStatus::Ok, bytes.size()};
}

UsbTransfer Engine::in(std::span<std::uint8_t> buffer)
{
    if (!m_attached) {
        return {UsbStatus::NoDevice, 0};
    }
    if (m_inHalted) {
        return {UsbStatus::Stall, 0};
    }
    if (!m_ex) {
        violation("bulk-in without a command");
        return {UsbStatus::Timeout, 0};
    }
    // The exchange is kept, so repeated reads go on timing out without a violation until the next
    // bulk-out or a clearHalt() drops it.
    if (m_ex->hanging) {
        return {UsbStatus::Timeout, 0};
    }
    switch (m_ex->step().kind) {
        case StepKind::Answer:
            return answer(buffer);
        case StepKind::In:
            return data(buffer);
        case StepKind::Out:
            break;
    }
    violation("bulk-in while the scanner waits for data of ESC " + hex(m_ex->code));
    m_ex.reset();
    return {UsbStatus::Timeout, 0};
}

// Only the named pipe is released, but the exchange is dropped whichever pipe it was. The host has
// to start again with a command and cannot resume a half-finished one.
void Engine::clearHalt(Pipe pipe)
{
    (pipe == Pipe::BulkIn ? m_inHalted : m_outHalted) = false;
    m_ex.reset();
}

EscSnapshot Engine::escState() const
{
    EscSnapshot s;
    s.firmwareRunning = m_firmware;
    s.revision = m_revision;
    s.downloads = m_downloads;
    s.startCommands = m_startCommands;
    s.table = m_table;
    s.stored = m_stored;
    s.storeCount = m_storeCount;
    s.prnu = m_prnu;
    s.lampOn = m_lampOn;
    s.powerLed = m_powerLed;
    s.opticalError = m_opticalError;
    s.paperLengthDetect = m_paperLengthDetect;
    s.overScan = m_overScan;
    s.lut = m_lut;
    s.window = m_windowBytes;
    s.agc = m_agc;
    s.agcBlocks = m_agcBlocks;
    s.shadingTables = m_shadingTables;
    s.sheetInPath = m_loaded;
    // Called last, so the model sees the shared fields already filled and can add to or replace
    // them.
    completeSnapshot(&s);
    return s;
}

// ---- dispatch ------------------------------------------------------------------------------

std::string Engine::hex(std::uint8_t code)
{
    static const char* kDigits = "0123456789ABCDEF";
    return std::string{kDigits[code >> 4], kDigits[code & 15], 'h'};
}

// Replaces any open exchange, so callers set refused, fill, commit or hanging only afterwards.
// Each armed fault counts the arrivals of its own command: with occurrence 2, the first arrival
// raises the count to 1 and passes, the second makes it 2 and attaches the fault, and later ones
// no longer count, so it fires once. An exchange carries at most one fault.
void Engine::begin(std::uint8_t code, std::vector<Step> steps)
{
    Exchange ex;
    ex.code = code;
    ex.steps = std::move(steps);
    for (ArmedFault& f : m_faults) {
        if (f.fault.command == code && f.arrivals < f.fault.occurrence &&
            ++f.arrivals == f.fault.occurrence) {
            ex.fault = f.fault;
            break;
        }
    }
    m_ex = std::move(ex);
}

// The command still gets a normal answer phase; the refused flag makes answer() send NAK there and
// store the reason. An empty hostFault means the host did nothing wrong, so no violation is
// recorded.
void Engine::refuseAtOnce(std::uint8_t code, std::uint8_t reason, const std::string& hostFault)
{
    if (!hostFault.empty()) {
        violation(hostFault);
    }
    begin(code, {answerStep()});
    m_ex->refused = true;
    m_ex->reason = reason;
}

// The command has no answer byte: data is its only phase. The fill callback runs as soon as out()
// has dispatched the command, so the host reads the state as it was then, not as it is at the
// bulk-in.
void Engine::reads(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill)
{
    begin(code, {inStep()});
    m_ex->fill = std::move(fill);
}

void Engine::oneAnswer(std::uint8_t code, std::function<void()> commit)
{
    begin(code, {answerStep()});
    m_ex->commit = std::move(commit);
}

// The blocks are framed by two answers. For 06h, the sizes {4, image + 1} give four steps: answer,
// 4 bytes, image with check byte, answer. The data blocks set the commit, which runs only at the
// second answer.
void Engine::dataCommand(std::uint8_t code, std::initializer_list<std::size_t> blocks)
{
    std::vector<Step> steps{answerStep()};
    for (std::size_t b : blocks) {
        steps.push_back(outStep(b));
    }
    steps.push_back(answerStep());
    begin(code, std::move(steps));
}

// Unlike reads(), the fill callback runs once the ACK has been handed over, when advance() enters
// the incoming step.
void Engine::answerThenRead(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill)
{
    begin(code, {answerStep(), inStep()});
    m_ex->fill = std::move(fill);
}

// The loader knows its status, its identity and the firmware commands; anything else it
// refuses (or, for a read, never answers). False when the command was refused.
bool Engine::loaderCommand(std::uint8_t code)
{
    switch (code) {
        case 0x03:
        case 0x13:
        case 0x06:
        case 0x16:
        case 0x17:
            return true;
        case 0x24:
        case 0x64:
        case 0x33:
        case 0x43:
            violation("ESC " + hex(code) + " to the loader");
            // These four commands begin with data and have no answer phase that could carry a NAK,
            // so the refusal shows as a read that times out.
            begin(code, {inStep()});
            m_ex->hanging = true;
            return false;
        default:
            refuseAtOnce(code, kEscErrCommand, "ESC " + hex(code) + " to the loader");
            return false;
    }
}

void Engine::dispatch(std::uint8_t code)
{
    // The gate comes before the model's commands, so without firmware a model sees only the five
    // codes loaderCommand() lets through.
    if (!m_firmware && !loaderCommand(code)) {
        return;
    }
    // Asked before the shared switch, so a model can take over a shared code and give it phases of
    // its own.
    if (modelCommand(code)) {
        return;
    }
    switch (code) {
        case 0x13:
            return reads(code, [this](auto* d) { identity(d); });
        case 0x03:
            return reads(code, [this](auto* d) { status(d); });
        case 0x24:
            return reads(code, [this](auto* d) { d->assign(m_table.begin(), m_table.end()); });
        case 0x64:
            return reads(code, [this](auto* d) { d->assign(m_prnu.begin(), m_prnu.end()); });
        case 0x33:
            return reads(code, [this](auto* d) { feederInformation(d); });
        case 0x43:
            return reads(code, [this](auto* d) { imageLengths(d); });
        case 0x14:  // EEPROM: working copy
        case 0x54:  // PRNU table
        case 0xD1:  // window
        case 0xD0:  // lamp
        case 0xE1:  // power LED
        case 0xE4:  // optical error LED
        case 0xB0:  // energy saving
        case 0xB2:  // paper length detection
        case 0xB3:  // over-scan
        case 0xC5:  // tone table
        case 0xC6:  // AGC block
        case 0x16:  // start the firmware
            // Size 0 turns off the exact check in dataOut(); takeData() has to validate the length
            // of these blocks itself.
            return dataCommand(code, {0});
        case 0x06:
            // The extra byte after the image is the check byte that firmwareData() compares.
            return dataCommand(code, {4, kFirmwareImageSize + 1});
        case 0x34:
            // 14h changes only the working copy, so its writes reach the stored table only through
            // this command. The copy is made at the ACK, not when the command arrives.
            return oneAnswer(code, [this] {
                m_stored = m_table;
                ++m_storeCount;
            });
        case 0x44:
            return oneAnswer(code, [this] { m_prnu.fill(0xFF); });
        case 0x17:
            return oneAnswer(code, [this] { toLoader(); });
        case 0x55:
            return oneAnswer(code, [this] { cancelFeed(); });
        case 0xB5:
            return answerThenRead(code, [this](auto* d) { thermistor(d); });
        case 0xC7:
            // The reply has 28 bytes whatever was sent before: the last accepted block padded with
            // zeros, or all zeros if there was none.
            return answerThenRead(code, [this](auto* d) {
                *d = m_agc;
                d->resize(kAgcSize, 0);
            });
        case 0xD6:
            return startPage(code);
        case 0xD3:
            return pageBlock(code);
        case 0xD2:
            return calibrationRead(code);
        default:
            return refuseAtOnce(code, kEscErrCommand, "unknown ESC command " + hex(code));
    }
}

// ---- the exchange's phases -------------------------------------------------------------------

// Applies the scripted transfer faults of the current step; true when one ended it.
bool Engine::transferFault(UsbTransfer* t, Pipe pipe)
{
    // A stall halts the pipe as well as ending the exchange, so each later transfer on it stalls
    // until clearHalt().
    if (m_ex->faultHere({EscFaultKind::Stall})) {
        (pipe == Pipe::BulkIn ? m_inHalted : m_outHalted) = true;
        m_ex.reset();
        *t = {UsbStatus::Stall, 0};
        return true;
    }
    if (m_ex->faultHere({EscFaultKind::Io})) {
        m_ex.reset();
        *t = {UsbStatus::Io, 0};
        return true;
    }
    // The one fault here that keeps the exchange: it has to stay open for in() to go on timing
    // out.
    if (m_ex->faultHere({EscFaultKind::Hang})) {
        m_ex->hanging = true;
        *t = {UsbStatus::Timeout, 0};
        return true;
    }
    if (m_ex->faultHere({EscFaultKind::Unplug})) {
        m_ex.reset();
        unplug();
        *t = {UsbStatus::NoDevice, 0};
        return true;
    }
    return false;
}

// After the last step this destroys the exchange, so callers must not use m_ex or a reference into
// it afterwards without checking.
void Engine::advance()
{
    ++m_ex->at;
    if (m_ex->at >= m_ex->steps.size()) {
        m_ex.reset();
        return;
    }
    enterStep();
}

// An incoming step's bytes are made when the exchange reaches it.
void Engine::enterStep()
{
    if (m_ex->step().kind != StepKind::In) {
        return;
    }
    m_ex->in.clear();
    m_ex->inPos = 0;
    // A hanging read refused by the loader has no fill callback and simply gets an empty block.
    if (m_ex->fill) {
        m_ex->fill(&m_ex->in);
    }
    if (!m_ex) {
        return;
    }
    m_ex->inFull = m_ex->in.size();
    // With a block of 96 bytes, a ShortRead of 10 leaves 86 and a LongRead of 4 makes 100, the
    // last four being filler. inFull stays 96 in both cases. The min keeps a cut larger than the
    // block from wrapping around; it leaves an empty block instead.
    if (m_ex->faultHere({EscFaultKind::ShortRead})) {
        m_ex->in.resize(m_ex->in.size() -
                        std::min<std::size_t>(m_ex->fault->value, m_ex->in.size()));
    } else if (m_ex->faultHere({EscFaultKind::LongRead})) {
        m_ex->in.resize(m_ex->in.size() + m_ex->fault->value, kLongReadFiller);
        m_ex->inLong = true;
    }
}

UsbTransfer Engine::answer(std::span<std::uint8_t> buffer)
{
    UsbTransfer t;
    if (transferFault(&t, Pipe::BulkIn)) {
        return t;
    }
    if (buffer.empty()) {
        violation("answer read into an empty buffer");
        return {UsbStatus::Io, 0};
    }
    // A NAK, a wrong answer or a refusal below ends the exchange at whichever answer it falls on;
    // only a plain ACK depends on this. In a four-step data command it is true at index 3, since 3
    // + 1 equals 4.
    const bool last = m_ex->at + 1 == m_ex->steps.size();
    if (m_ex->faultHere({EscFaultKind::Nak})) {
        buffer[0] = kEscNak;
        // A scripted value of 0 sends the NAK but leaves any error already waiting in the status
        // untouched.
        if (m_ex->fault->value != 0) {
            m_error = m_ex->fault->value;
        }
        m_ex.reset();
        return {UsbStatus::Ok, 1};
    }
    if (m_ex->faultHere({EscFaultKind::WrongAnswer})) {
        buffer[0] = m_ex->fault->value;
        m_ex.reset();
        return {UsbStatus::Ok, 1};
    }
    // Tested after the scripted faults, so a fault on this step wins over a refusal. The commit is
    // discarded with the exchange.
    if (m_ex->refused) {
        buffer[0] = kEscNak;
        if (m_ex->reason != 0) {
            m_error = m_ex->reason;
        }
        m_ex.reset();
        return {UsbStatus::Ok, 1};
    }
    buffer[0] = kEscAck;
    if (last) {
        // The commit is moved out first because reset() would destroy it. It then runs with no
        // exchange open, so it must not rely on m_ex.
        auto commit = std::move(m_ex->commit);
        m_ex.reset();
        if (commit) {
            commit();
        }
        return {UsbStatus::Ok, 1};
    }
    advance();
    return {UsbStatus::Ok, 1};
}

UsbTransfer Engine::data(std::span<std::uint8_t> buffer)
{
    UsbTransfer t;
    if (transferFault(&t, Pipe::BulkIn)) {
        return t;
    }
    Exchange& ex = *m_ex;
    const std::size_t remaining = ex.in.size() - ex.inPos;
    // A buffer shorter than the block is legal if it is a whole number of packets: the host takes
    // that part and reads on from inPos. Any other short buffer would overflow in mid-packet, and
    // the transfer fails and ends the exchange.
    if (buffer.size() < remaining && buffer.size() % kMaxPacket != 0) {
        // the scanner sends more than the buffer holds: babble
        if (!ex.inLong || buffer.size() + ex.fault->value < remaining) {
            // The host is not blamed if its buffer would have held the genuine data. For 96 bytes
            // lengthened by 4 to 100, a 96-byte buffer passes, as 96 + 4 is not below 100, while a
            // 90-byte buffer gives 94 and is a violation.
            violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for " +
                      std::to_string(remaining) + " the scanner sends (ESC " + hex(ex.code) + ")");
        }
        m_ex.reset();
        return {UsbStatus::Io, 0};
    }
    // measured against the block the command sends: a block the script cuts short is the
    // scanner's fault, not the reader's
    if (m_exactBlockReads && ex.code == 0xD3 && buffer.size() > ex.inFull - ex.inPos) {
        violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for a block of " +
                  std::to_string(ex.inFull - ex.inPos));
    }
    const std::size_t n = std::min(buffer.size(), remaining);
    std::copy_n(ex.in.begin() + static_cast<long>(ex.inPos), n, buffer.begin());
    ex.inPos += n;
    // A block cut by a ShortRead ends after a single transfer, even if part of the shortened data
    // is unread. advance() may destroy the exchange that ex refers to, so nothing below may use
    // it.
    if (ex.inPos >= ex.in.size() || ex.faultHere({EscFaultKind::ShortRead})) {
        advance();
    }
    return {UsbStatus::Ok, n};
}

UsbTransfer Engine::dataOut(std::span<const std::uint8_t> bytes)
{
    UsbTransfer t;
    if (transferFault(&t, Pipe::BulkOut)) {
        return t;
    }
    const std::size_t expected = m_ex->step().size;
    // A wrong size does not end the exchange. It moves on through its remaining blocks, which skip
    // takeData() because refused is set, and the host gets NAK at the closing answer.
    if (expected != 0 && bytes.size() != expected) {
        violation("data block of " + std::to_string(bytes.size()) + " bytes for ESC " +
                  hex(m_ex->code) + ", which takes " + std::to_string(expected));
        m_ex->refused = true;
        m_ex->reason = kEscErrParameter;
    } else if (!m_ex->refused) {
        takeData(bytes);
    }
    // a block the scanner has no answer for leaves the exchange hanging
    if (m_ex && !m_ex->hanging) {
        advance();
    }
    return {UsbStatus::Ok, bytes.size()};
}

// Needs an open exchange in a data phase. Clearing the commit ensures that nothing set up by this
// or an earlier block takes effect.
void Engine::refuseData(std::uint8_t reason, const std::string& hostFault)
{
    if (!hostFault.empty()) {
        violation(hostFault);
    }
    m_ex->refused = true;
    m_ex->reason = reason;
    m_ex->commit = {};
}

// ---- shared answers and data -----------------------------------------------------------------

void Engine::identity(std::vector<std::uint8_t>* d) const
{
    d->assign(kIdentitySize, 0);
    std::memcpy(d->data(), m_firmware ? kFirmwareVendor : kLoaderVendor, 8);
    // The model's product must provide 16 readable bytes, padded like the literals above.
    std::memcpy(d->data() + 8, m_firmware ? m_model.product : kLoaderProduct, 16);
    std::string rev = m_revision;
    // Pads a short revision with spaces and cuts a long one, so exactly four bytes are there to
    // copy: "1.0" becomes "1.0" and one space.
    rev.resize(4, ' ');
    std::memcpy(d->data() + 24, rev.data(), 4);
}

// Bit 7: an error waits (its code follows); 6: the model is busy with a sheet; 4: the
// firmware runs; 3: high speed; 0: own power supply.
void Engine::status(std::vector<std::uint8_t>* d)
{
    if (m_ex->faultHere({EscFaultKind::ReportError})) {
        m_error = m_ex->fault->value;
    }
    const bool busy = statusBusy();
    // A running scanner with no error and no sheet gives 10h from bits 7, 6 and 4; with an error
    // waiting and the model busy it gives D0h (80h + 40h + 10h).
    const std::uint8_t s0 = static_cast<std::uint8_t>(
        (m_error != 0 ? 0x80 : 0) | (busy ? 0x40 : 0) | (m_firmware ? 0x10 : 0) |
        (m_config.esc.highSpeed ? 0x08 : 0) | (m_config.esc.usbPower ? 0x01 : 0));
    *d = {s0, m_error};
    // This happens when the block is built, at the arrival of the status command, so the reason is
    // used up even if the host does not fetch the answer.
    m_error = 0;  // a reason is told once
}

// Called while the block's exchange is still open. Accepted data is only checked here; the change
// is left in the commit, so a NAK at the closing answer discards it.
void Engine::commonData(std::uint8_t code, std::size_t block, const std::vector<std::uint8_t>& d)
{
    switch (code) {
        case 0x14:
        case 0x54:
            return tableWrite(code == 0x14 ? m_table : m_prnu, d);
        case 0xB0:
            // Only the length is checked. An accepted setting changes no state.
            if (d.size() != 1) {
                refuseData(kEscErrParameter, "energy saving");
            }
            return;
        case 0xE1:
            if (d.size() != 1 || d[0] > 3) {
                return refuseData(kEscErrParameter, "power LED mode");
            }
            // Setting the power LED also puts the optical error LED back to 0, a value E4h itself
            // does not accept by default.
            m_ex->commit = [this, mode = d[0]] {
                m_powerLed = mode;
                m_opticalError = 0;
            };
            return;
        case 0xE4:
            // With the default lit pattern of 3, the blocks 02h 02h and 02h 03h are accepted and
            // 02h 00h is refused.
            if (d.size() != 2 || d[0] != 0x02 || (d[1] != 2 && d[1] != m_opticalErrorLit)) {
                return refuseData(kEscErrParameter, "optical error LED");
            }
            m_ex->commit = [this, n = d[1]] { m_opticalError = n; };
            return;
        case 0xC6: {
            std::string why;
            const std::optional<AgcValues> agc = parseAgc(d, &why);
            if (!agc) {
                return refuseData(kEscErrParameter, why);
            }
            // Both forms are kept: the raw bytes are what C7h sends back, the parsed values are
            // for the model.
            m_ex->commit = [this, d, agc] {
                m_agc = d;
                m_agcValues = *agc;
                ++m_agcBlocks;
            };
            return;
        }
        case 0x06:
            return firmwareData(block, d);
        default:
            return refuseData(kEscErrParameter, "data for ESC " + hex(code));
    }
}

// Offset byte, length byte, then exactly that many bytes, all inside the table.
void Engine::tableWrite(std::array<std::uint8_t, kEscTableSize>& table,
                        const std::vector<std::uint8_t>& d)
{
    // The length test comes first because d[1] is read next. For example, 60h 03h and three bytes
    // is 5 = 2 + 3 long and writes offsets 96 to 98.
    if (d.size() < 3 || d[1] == 0 || d.size() != 2u + d[1] ||
        std::size_t{d[0]} + d[1] > kEscTableSize) {
        return refuseData(kEscErrParameter, "table write of " + std::to_string(d.size()) +
                                                " bytes at offset " + std::to_string(d[0]));
    }
    // The block is captured by value because it is needed after this call returns. The table is a
    // member of the engine and can be held by reference.
    m_ex->commit = [&table, d] { std::copy(d.begin() + 2, d.end(), table.begin() + d[0]); };
}

// ---- firmware --------------------------------------------------------------------------------

void Engine::firmwareData(std::size_t block, const std::vector<std::uint8_t>& d)
{
    // The first block must match these four bytes exactly. It sets no commit; only the image block
    // does.
    if (block == 0) {
        if (d != std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x00}) {
            refuseData(kEscErrParameter, "firmware length word");
        }
        return;
    }
    // The check byte is the low 8 bits of the sum over the image: a sum of 1234h needs 34h.
    // Reading d at kFirmwareImageSize is in range because dispatch() fixes this block at one byte
    // more than the image.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kFirmwareImageSize; ++i) {
        sum += d[i];
    }
    if (static_cast<std::uint8_t>(sum) != d[kFirmwareImageSize]) {
        // the loader names no error for a damaged image
        return refuseData(0, "firmware check byte");
    }
    // The image is only stored here; the loader keeps running until startFirmware() accepts it.
    m_ex->commit = [this, d] {
        m_image.assign(d.begin(), d.begin() + static_cast<long>(kFirmwareImageSize));
        ++m_downloads;
    };
}

void Engine::startFirmware()
{
    if (m_firmware) {
        return;
    }
    std::string product;
    std::string revision;
    // Checked before the scripted failures, so an absent or unfit image does not use one up. The
    // return is silent: the host can tell only from the status or the identity that the loader is
    // still running.
    if (m_image.empty() || !firmwareIdentity(m_image, &product, &revision) ||
        product != m_model.product) {
        return;  // nothing (fit for this scanner) to start: the loader keeps running
    }
    if (m_startFailures > 0) {
        // The value ~0u means that every start fails, so it is not counted down. A value of 2
        // fails two starts and lets the third succeed.
        if (m_startFailures != ~0u) {
            --m_startFailures;
        }
        return;
    }
    m_firmware = true;
    m_revision = revision;
}

// Dropping the image means a new download is needed before firmware can start again. The tables,
// tone table and AGC block are left as they are.
void Engine::toLoader()
{
    m_firmware = false;
    m_revision = m_config.esc.loaderRevision;
    m_image.clear();
    m_lampOn = false;
}

}  // namespace lv::sim::esc
