// The ESC-command personality of the simulated scanners (K230, K6400, K6200): one exchange
// per command, its phases in their fixed order, the loader and the downloaded firmware, the
// two EEPROM tables, the feeder, the lamp and the page and calibration reads.
//
// Contents
//   out()/in()        the pipe ends; each moves the current exchange one phase on
//   dispatch()        a command's phases, or its refusal, from the scanner's state
//   takeData()        checks one outgoing data block and keeps what it asks for
//   answer()/data()   the incoming phases, scripted faults applied
//
// Notes
//   (1) An exchange is a list of steps (answer byte, outgoing block of an exact size,
//       incoming block). What a command changes takes effect with its last ACK, so a NAK
//       scripted on that answer leaves the scanner as it was.
//   (2) A refused command is answered NAK at its first answer (or, after a data block the
//       scanner does not accept, at its last) and the reason waits in the status until the
//       host reads it. Refusals caused by the host's own traffic are also violations; those
//       the sheet or the scanner causes (no paper, cover open, a warming lamp) are not.
//   (3) Traffic out of place (a read with nothing to send, a command while an answer or
//       data waits, a block of the wrong size) is a violation; the exchange in progress is
//       dropped and the scanner waits for the next command, so one fault does not cascade.
#include "DeviceState.h"
#include "EscPageData.h"

#include "lvsim/Firmware.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace lv::sim {

namespace {

using esc::RawWindow;

constexpr const char* kLoaderVendor = "RADUV   ";
constexpr const char* kLoaderProduct = "SCANNER         ";
constexpr const char* kFirmwareVendor = "TARNOVA ";
constexpr std::size_t kIdentitySize = 96;
constexpr std::size_t kLutSize = 24576;
constexpr std::uint16_t kLutMax = 4095;
constexpr std::size_t kAgcSize = 28;
constexpr std::size_t kTrailerSize = 8;
constexpr std::uint8_t kLongReadFiller = 0xEE;
constexpr auto kLampStaysWarm = std::chrono::seconds(30);

// EEPROM places the scanner itself keeps up to date, low byte first.
constexpr std::size_t kTotalCount[4] = {38, 39, 40, 41};
constexpr std::size_t kPickCount[3] = {48, 49, 60};
constexpr std::size_t kPadCount[3] = {61, 124, 125};
constexpr std::size_t kFirstUse = 96;  // year, month, day

enum class StepKind
{
    Answer,
    Out,
    In,
};

struct Step
{
    StepKind kind = StepKind::Answer;
    std::size_t size = 0;  // Out: exact size (0: checked by takeData); In: filled on arrival
};

struct Exchange
{
    std::uint8_t code = 0;
    std::vector<Step> steps;
    std::size_t at = 0;
    bool refused = false;          // the next answer is NAK and ends the exchange
    std::uint8_t reason = 0;       // the error code a NAK leaves in the status
    std::vector<std::uint8_t> in;  // bytes of the current incoming step
    std::size_t inPos = 0;
    bool inLong = false;  // the scanner itself sends more than the command has
    bool hanging = false;
    std::optional<EscFault> fault;
    std::function<void()> commit;                          // at the last ACK
    std::function<void(std::vector<std::uint8_t>*)> fill;  // an incoming step's bytes

    const Step& step() const { return steps[at]; }
    bool faultHere(std::initializer_list<EscFaultKind> kinds) const
    {
        return fault && fault->step == at &&
               std::find(kinds.begin(), kinds.end(), fault->kind) != kinds.end();
    }
};

void putLe(std::uint8_t* table, const std::size_t* places, int bytes, std::uint32_t v)
{
    for (int i = 0; i < bytes; ++i) {
        table[places[i]] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t getLe(const std::uint8_t* table, const std::size_t* places, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= std::uint32_t{table[places[i]]} << (8 * i);
    }
    return v;
}

void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

class EscState final : public Device::State
{
public:
    EscState(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
        : State(config, model, count),
          m_firmware(config.esc.firmwareRunning),
          m_revision(config.esc.firmwareRunning ? config.revision : config.esc.loaderRevision),
          m_stored(config.esc.table),
          m_prnu(config.esc.prnu),
          m_error(config.esc.statusError),
          m_startFailures(config.esc.startFailures)
    {
        if (!config.esc.keepTable) {
            const Eeprom& e = config.eeprom;
            m_stored[kFirstUse] = e.year;
            m_stored[kFirstUse + 1] = e.month;
            m_stored[kFirstUse + 2] = e.day;
            putLe(m_stored.data(), kTotalCount, 4, e.counter1);
            putLe(m_stored.data(), kPickCount, 3, e.counter2);
            putLe(m_stored.data(), kPadCount, 3, e.counter3);
        }
        m_table = m_stored;  // the working copy is loaded at power-on
        for (const EscFault& f : config.esc.faults) {
            addEscFault(f);
        }
    }

    // ---- pipes -------------------------------------------------------------------------

    UsbTransfer out(std::span<const std::uint8_t> bytes) override
    {
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        if (m_outHalted) {
            return {UsbStatus::Stall, 0};
        }
        refreshConditions();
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
        ++m_commandCount;
        if (bytes.size() != 2 || bytes[0] != kEscPrefix) {
            violation("malformed ESC command (" + std::to_string(bytes.size()) + " bytes)");
            return {UsbStatus::Ok, bytes.size()};
        }
        dispatch(bytes[1]);
        if (m_ex) {
            enterStep();
        }
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        return {UsbStatus::Ok, bytes.size()};
    }

    UsbTransfer in(std::span<std::uint8_t> buffer) override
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

    void clearHalt(Pipe pipe) override
    {
        (pipe == Pipe::BulkIn ? m_inHalted : m_outHalted) = false;
        m_ex.reset();
    }

    bool hanging() const override { return m_ex && m_ex->hanging; }

    EscSnapshot escState() const override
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
        s.doubleFeedDetect = m_doubleFeedDetect;
        s.lut = m_lut;
        s.window = m_windowBytes;
        s.agc = m_agc;
        s.agcBlocks = m_agcBlocks;
        s.shadingTables = m_shadingTables;
        if (!m_shading.black.empty() && !m_shading.white.empty()) {
            for (int face = 0; face < 2; ++face) {
                s.shadedWhite[face] = esc::shadedWhite(m_shading, m_config.esc, m_agcValues, face);
            }
        }
        s.sheetInPath = m_loaded;
        s.sheetsFed = m_sheetsFed;
        return s;
    }

    void addEscFault(const EscFault& fault) override { m_faults.push_back({fault, 0}); }

private:
    struct ArmedFault
    {
        EscFault fault;
        unsigned arrivals = 0;
    };

    // scanner
    bool m_firmware;
    std::string m_revision;
    std::vector<std::uint8_t> m_image;  // the last image downloaded, not yet started
    unsigned m_downloads = 0;
    unsigned m_startCommands = 0;
    std::array<std::uint8_t, kEscTableSize> m_table{};
    std::array<std::uint8_t, kEscTableSize> m_stored;
    unsigned m_storeCount = 0;
    std::array<std::uint8_t, kEscTableSize> m_prnu;
    std::uint8_t m_error;
    unsigned m_startFailures;
    bool m_lampOn = false;
    SimTime m_lampSince{};
    std::uint8_t m_powerLed = 0;
    std::uint8_t m_opticalError = 0;
    std::uint8_t m_paperLengthDetect = 0;
    std::uint8_t m_overScan = 0;
    std::uint8_t m_doubleFeedDetect = 0;
    std::vector<std::uint8_t> m_lut;
    std::vector<std::uint8_t> m_windowBytes;
    std::optional<RawWindow> m_window;
    std::vector<std::uint8_t> m_agc;
    esc::AgcValues m_agcValues;
    unsigned m_agcBlocks = 0;
    esc::ShadingTables m_shading;
    unsigned m_shadingTables = 0;
    SimTime m_lampOffAt{};
    bool m_warmWhenOff = false;                 // the lamp was ready when it was switched off
    std::vector<std::uint8_t> m_pendingHeader;  // shading parameters before their table
    bool m_buttonLatched = false;
    bool m_holdLatched = false;

    // the sheet in the paper path and its page
    bool m_loaded = false;
    Sheet m_sheet;
    unsigned m_sheetsFed = 0;
    bool m_pageOpen = false;
    bool m_pageEnded = false;      // the sheet's trailing edge has passed both sensors
    RawWindow m_page;              // the scan window the page is read with
    esc::PageImage m_pageImage;    // what the sensors see of the sheet through it
    std::uint64_t m_pageLeft = 0;  // bytes the host still may read
    std::uint32_t m_pageLine = 0;
    unsigned m_pageBlocks = 0;
    std::uint16_t m_imageLength[2] = {0, 0};
    std::uint16_t m_paperLength[2] = {0, 0};

    // pipes and exchange
    bool m_inHalted = false;
    bool m_outHalted = false;
    std::optional<Exchange> m_ex;
    std::vector<ArmedFault> m_faults;

    static std::string hex(std::uint8_t code)
    {
        static const char* kDigits = "0123456789ABCDEF";
        return std::string{kDigits[code >> 4], kDigits[code & 15], 'h'};
    }

    // ---- dispatch ----------------------------------------------------------------------

    static Step answerStep() { return {StepKind::Answer, 0}; }
    static Step outStep(std::size_t size) { return {StepKind::Out, size}; }
    static Step inStep() { return {StepKind::In, 0}; }

    void begin(std::uint8_t code, std::vector<Step> steps)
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

    // A command the scanner refuses at its first answer.
    void refuseAtOnce(std::uint8_t code, std::uint8_t reason, const std::string& hostFault)
    {
        if (!hostFault.empty()) {
            violation(hostFault);
        }
        begin(code, {answerStep()});
        m_ex->refused = true;
        m_ex->reason = reason;
    }

    // A read the loader does not know: it never sends anything.
    void unknownRead(std::uint8_t code)
    {
        violation("ESC " + hex(code) + " to the loader");
        begin(code, {inStep()});
        m_ex->hanging = true;
    }

    void reads(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill)
    {
        begin(code, {inStep()});
        m_ex->fill = std::move(fill);
    }

    void oneAnswer(std::uint8_t code, std::function<void()> commit)
    {
        begin(code, {answerStep()});
        m_ex->commit = std::move(commit);
    }

    void dataCommand(std::uint8_t code, std::initializer_list<std::size_t> blocks)
    {
        std::vector<Step> steps{answerStep()};
        for (std::size_t b : blocks) {
            steps.push_back(outStep(b));
        }
        steps.push_back(answerStep());
        begin(code, std::move(steps));
    }

    void answerThenRead(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill)
    {
        begin(code, {answerStep(), inStep()});
        m_ex->fill = std::move(fill);
    }

    bool lampReady() const { return m_lampOn && simNow() - m_lampSince >= m_config.lampWarmUp; }

    void dispatch(std::uint8_t code)
    {
        if (!m_firmware && !loaderCommand(code)) {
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
            case 0xD4:  // paper
            case 0xD0:  // lamp
            case 0xE1:  // power LED
            case 0xE4:  // optical error LED
            case 0xB0:  // energy saving
            case 0xB2:  // paper length detection
            case 0xB3:  // over-scan
            case 0xB4:  // double-feed detection
            case 0xC5:  // tone table
            case 0xC6:  // AGC block
            case 0x16:  // start the firmware
                return dataCommand(code, {0});
            case 0xC3:  // black shading: parameters, then the table
            case 0xC4:  // white shading
                return dataCommand(code, {0, 0});
            case 0x06:
                return dataCommand(code, {4, kFirmwareImageSize + 1});
            case 0x34:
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
                return answerThenRead(code, [this](auto* d) {
                    d->assign(m_config.esc.thermistor.begin(), m_config.esc.thermistor.end());
                });
            case 0xC7:
                return answerThenRead(code, [this](auto* d) {
                    *d = m_agc;
                    d->resize(kAgcSize, 0);
                });
            case 0xD6:
                return startPage(code);
            case 0xD3:
                return pageBlock(code);
            case 0xD2:
                return calibrationImage(code);
            default:
                return refuseAtOnce(code, kEscErrCommand, "unknown ESC command " + hex(code));
        }
    }

    // The loader knows its status, its identity and the firmware commands; anything else it
    // refuses (or, for a read, never answers). False when the command was refused.
    bool loaderCommand(std::uint8_t code)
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
                unknownRead(code);
                return false;
            default:
                refuseAtOnce(code, kEscErrCommand, "ESC " + hex(code) + " to the loader");
                return false;
        }
    }

    // ---- the exchange's phases ---------------------------------------------------------

    // Applies the scripted transfer faults of the current step; true when one ended it.
    bool transferFault(UsbTransfer* t, Pipe pipe)
    {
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

    void advance()
    {
        ++m_ex->at;
        if (m_ex->at >= m_ex->steps.size()) {
            m_ex.reset();
            return;
        }
        enterStep();
    }

    // An incoming step's bytes are made when the exchange reaches it.
    void enterStep()
    {
        if (m_ex->step().kind == StepKind::In) {
            m_ex->in.clear();
            m_ex->inPos = 0;
            if (m_ex->fill) {
                m_ex->fill(&m_ex->in);
            }
            if (m_ex->faultHere({EscFaultKind::ShortRead})) {
                m_ex->in.resize(m_ex->in.size() -
                                std::min<std::size_t>(m_ex->fault->value, m_ex->in.size()));
            } else if (m_ex->faultHere({EscFaultKind::LongRead})) {
                m_ex->in.resize(m_ex->in.size() + m_ex->fault->value, kLongReadFiller);
                m_ex->inLong = true;
            }
        }
    }

    UsbTransfer answer(std::span<std::uint8_t> buffer)
    {
        UsbTransfer t;
        if (transferFault(&t, Pipe::BulkIn)) {
            return t;
        }
        if (buffer.empty()) {
            violation("answer read into an empty buffer");
            return {UsbStatus::Io, 0};
        }
        const bool last = m_ex->at + 1 == m_ex->steps.size();
        if (m_ex->faultHere({EscFaultKind::Nak})) {
            buffer[0] = kEscNak;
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

    UsbTransfer data(std::span<std::uint8_t> buffer)
    {
        UsbTransfer t;
        if (transferFault(&t, Pipe::BulkIn)) {
            return t;
        }
        Exchange& ex = *m_ex;
        const std::size_t remaining = ex.in.size() - ex.inPos;
        if (buffer.size() < remaining && buffer.size() % kMaxPacket != 0) {
            // the scanner sends more than the buffer holds: babble
            if (!ex.inLong || buffer.size() + ex.fault->value < remaining) {
                violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for " +
                          std::to_string(remaining) + " the scanner sends (ESC " + hex(ex.code) +
                          ")");
            }
            m_ex.reset();
            return {UsbStatus::Io, 0};
        }
        const std::size_t n = std::min(buffer.size(), remaining);
        std::copy_n(ex.in.begin() + static_cast<long>(ex.inPos), n, buffer.begin());
        ex.inPos += n;
        const bool shortened = ex.faultHere({EscFaultKind::ShortRead});
        if (ex.inPos >= ex.in.size() || shortened) {
            advance();
        }
        return {UsbStatus::Ok, n};
    }

    UsbTransfer dataOut(std::span<const std::uint8_t> bytes)
    {
        UsbTransfer t;
        if (transferFault(&t, Pipe::BulkOut)) {
            return t;
        }
        const std::size_t expected = m_ex->step().size;
        if (expected != 0 && bytes.size() != expected) {
            violation("data block of " + std::to_string(bytes.size()) + " bytes for ESC " +
                      hex(m_ex->code) + ", which takes " + std::to_string(expected));
            m_ex->refused = true;
            m_ex->reason = kEscErrParameter;
        } else if (!m_ex->refused) {
            takeData(bytes);
        }
        advance();
        return {UsbStatus::Ok, bytes.size()};
    }

    // The data block just received is refused: NAK at the last answer.
    void refuseData(std::uint8_t reason, const std::string& hostFault)
    {
        if (!hostFault.empty()) {
            violation(hostFault);
        }
        m_ex->refused = true;
        m_ex->reason = reason;
        m_ex->commit = {};
    }

    // ---- outgoing data -----------------------------------------------------------------

    void takeData(std::span<const std::uint8_t> d)
    {
        const std::uint8_t code = m_ex->code;
        const std::size_t block = m_ex->at - 1;  // 0 for the first data block
        std::vector<std::uint8_t> bytes(d.begin(), d.end());
        switch (code) {
            case 0x14:
            case 0x54:
                return tableWrite(code == 0x14 ? m_table : m_prnu, bytes);
            case 0xD1:
                return setWindow(bytes);
            case 0xD4:
                return paperControl(bytes);
            case 0xD0:
                return lamp(bytes);
            case 0xE1:
                if (bytes.size() != 1 || bytes[0] > 3) {
                    return refuseData(kEscErrParameter, "power LED mode");
                }
                m_ex->commit = [this, mode = bytes[0]] {
                    m_powerLed = mode;
                    m_opticalError = 0;
                };
                return;
            case 0xE4:
                if (bytes.size() != 2 || bytes[0] != 0x02 || (bytes[1] != 2 && bytes[1] != 3)) {
                    return refuseData(kEscErrParameter, "optical error LED");
                }
                m_ex->commit = [this, n = bytes[1]] { m_opticalError = n; };
                return;
            case 0xB0:
                if (bytes.size() != 1) {
                    return refuseData(kEscErrParameter, "energy saving");
                }
                return;
            case 0xB2:
                return modeByte(bytes, {0, 1}, &m_paperLengthDetect, "paper length detection");
            case 0xB3:
                return modeByte(bytes, {2, 3}, &m_overScan, "over-scan");
            case 0xB4:
                return modeByte(bytes, {0x80, 0x89}, &m_doubleFeedDetect, "double-feed detection");
            case 0xC5:
                return toneTable(bytes);
            case 0xC6: {
                std::string why;
                const std::optional<esc::AgcValues> agc = esc::parseAgc(bytes, &why);
                if (!agc) {
                    return refuseData(kEscErrParameter, why);
                }
                m_ex->commit = [this, bytes, agc] {
                    m_agc = bytes;
                    m_agcValues = *agc;
                    ++m_agcBlocks;
                };
                return;
            }
            case 0xC3:
            case 0xC4:
                return shadingData(code, block, bytes);
            case 0x06:
                return firmwareData(block, bytes);
            case 0x16:
                if (bytes.size() != 1 || bytes[0] != 0x80) {
                    return refuseData(kEscErrParameter, "start byte of the firmware");
                }
                ++m_startCommands;
                m_ex->commit = [this] { startFirmware(); };
                return;
            default:
                return refuseData(kEscErrParameter, "data for ESC " + hex(code));
        }
    }

    void modeByte(const std::vector<std::uint8_t>& d, std::initializer_list<std::uint8_t> allowed,
                  std::uint8_t* field, const char* what)
    {
        if (d.size() != 1 || std::find(allowed.begin(), allowed.end(), d[0]) == allowed.end()) {
            return refuseData(kEscErrParameter, std::string(what) + " value");
        }
        m_ex->commit = [field, v = d[0]] { *field = v; };
    }

    // Offset byte, length byte, then exactly that many bytes, all inside the table.
    void tableWrite(std::array<std::uint8_t, kEscTableSize>& table,
                    const std::vector<std::uint8_t>& d)
    {
        if (d.size() < 3 || d[1] == 0 || d.size() != 2u + d[1] ||
            std::size_t{d[0]} + d[1] > kEscTableSize) {
            return refuseData(kEscErrParameter, "table write of " + std::to_string(d.size()) +
                                                    " bytes at offset " + std::to_string(d[0]));
        }
        m_ex->commit = [&table, d] { std::copy(d.begin() + 2, d.end(), table.begin() + d[0]); };
    }

    void setWindow(const std::vector<std::uint8_t>& d)
    {
        std::string why;
        const std::optional<RawWindow> w = esc::parseWindow(d, m_config.esc.usbPower, &why);
        if (!w) {
            return refuseData(kEscErrParameter, why);
        }
        m_ex->commit = [this, d, w] {
            m_windowBytes = d;
            m_window = w;
        };
    }

    void toneTable(const std::vector<std::uint8_t>& d)
    {
        if (d.size() != kLutSize) {
            return refuseData(kEscErrParameter, "tone table of " + std::to_string(d.size()));
        }
        for (std::size_t i = 0; i < d.size(); i += 2) {
            if ((d[i] | (d[i + 1] << 8)) > kLutMax) {
                return refuseData(kEscErrParameter, "tone table entry above 4095");
            }
        }
        m_ex->commit = [this, d] { m_lut = d; };
    }

    void shadingData(std::uint8_t code, std::size_t block, const std::vector<std::uint8_t>& d)
    {
        const std::size_t header = code == 0xC3 ? 14 : 8;
        if (block == 0) {
            if (d.size() != header) {
                return refuseData(kEscErrParameter,
                                  "shading parameters of " + std::to_string(d.size()) + " bytes");
            }
            // black: bits given to the white part 0..3, shift 0..8; white: shift 0..8
            if ((code == 0xC3 && (d[12] > 3 || d[13] > 8)) || (code == 0xC4 && d[6] > 8)) {
                return refuseData(kEscErrParameter, "shading parameters out of range");
            }
            m_pendingHeader = d;
            return;
        }
        // the table covers the pixel positions the last (shading-table) window named
        if (!m_window || !m_window->table ||
            d.size() != std::size_t{m_window->calibrationLineBytes()}) {
            return refuseData(kEscErrParameter,
                              "shading table of " + std::to_string(d.size()) + " bytes");
        }
        m_ex->commit = [this, code, d, header = m_pendingHeader, window = *m_window] {
            (code == 0xC3 ? m_shading.black : m_shading.white) = header;
            m_shading.table = d;
            m_shading.window = window;
            ++m_shadingTables;
        };
    }

    void lamp(const std::vector<std::uint8_t>& d)
    {
        if (d.size() != 1 || d[0] > 1) {
            return refuseData(kEscErrParameter, "lamp value");
        }
        if (d[0] == 0) {
            m_ex->commit = [this] {
                if (m_lampOn) {
                    m_warmWhenOff = lampReady();
                    m_lampOffAt = simNow();
                }
                m_lampOn = false;
            };
            return;
        }
        if (!m_lampOn) {
            m_lampOn = true;
            // a lamp switched off briefly for a black reading is still warm
            const bool warm = m_warmWhenOff && simNow() - m_lampOffAt < kLampStaysWarm;
            m_lampSince = warm ? simNow() - m_config.lampWarmUp : simNow();
        }
        if (!lampReady()) {
            refuseData(kEscErrLampWarming, "");
        }
    }

    // ---- firmware ----------------------------------------------------------------------

    void firmwareData(std::size_t block, const std::vector<std::uint8_t>& d)
    {
        if (block == 0) {
            if (d != std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x00}) {
                refuseData(kEscErrParameter, "firmware length word");
            }
            return;
        }
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < kFirmwareImageSize; ++i) {
            sum += d[i];
        }
        if (static_cast<std::uint8_t>(sum) != d[kFirmwareImageSize]) {
            // the loader names no error for a damaged image
            return refuseData(0, "firmware check byte");
        }
        m_ex->commit = [this, d] {
            m_image.assign(d.begin(), d.begin() + static_cast<long>(kFirmwareImageSize));
            ++m_downloads;
        };
    }

    void startFirmware()
    {
        if (m_firmware) {
            return;
        }
        std::string product;
        std::string revision;
        if (m_image.empty() || !firmwareIdentity(m_image, &product, &revision) ||
            product != m_model.product) {
            return;  // nothing (fit for this scanner) to start: the loader keeps running
        }
        if (m_startFailures > 0) {
            if (m_startFailures != ~0u) {
                --m_startFailures;
            }
            return;
        }
        m_firmware = true;
        m_revision = revision;
    }

    void toLoader()
    {
        m_firmware = false;
        m_revision = m_config.esc.loaderRevision;
        m_image.clear();
        m_lampOn = false;
    }

    // ---- status and feeder -------------------------------------------------------------

    void identity(std::vector<std::uint8_t>* d)
    {
        d->assign(kIdentitySize, 0);
        std::memcpy(d->data(), m_firmware ? kFirmwareVendor : kLoaderVendor, 8);
        std::memcpy(d->data() + 8, m_firmware ? m_model.product : kLoaderProduct, 16);
        std::string rev = m_revision;
        rev.resize(4, ' ');
        std::memcpy(d->data() + 24, rev.data(), 4);
    }

    void status(std::vector<std::uint8_t>* d)
    {
        if (m_ex->faultHere({EscFaultKind::ReportError})) {
            m_error = m_ex->fault->value;
        }
        const std::uint8_t s0 = static_cast<std::uint8_t>(
            (m_error != 0 ? 0x80 : 0) | (m_firmware ? 0x10 : 0) |
            (m_config.esc.highSpeed ? 0x08 : 0) | (m_config.esc.usbPower ? 0x01 : 0));
        *d = {s0, m_error};
        m_error = 0;  // a reason is told once
    }

    void feederInformation(std::vector<std::uint8_t>* d)
    {
        refreshConditions();
        if (takeButtonPresses(&m_holdLatched)) {
            m_buttonLatched = true;
        }
        const bool longPage = m_model.family == Family::K6400 || m_model.family == Family::K6200;
        const std::uint8_t a0 = static_cast<std::uint8_t>(
            (m_coverOpen ? 0x20 : 0) | (m_stack.empty() ? 0x40 : 0) | (m_loaded ? 0x80 : 0));
        const std::uint8_t a1 =
            static_cast<std::uint8_t>((m_buttonLatched ? 0x01 : 0) |
                                      (m_buttonLatched && m_holdLatched && longPage ? 0x04 : 0) |
                                      (m_stack.empty() ? 0x40 : 0));
        *d = {a0, a1, 0, 0};
        m_buttonLatched = false;
        m_holdLatched = false;
    }

    void imageLengths(std::vector<std::uint8_t>* d)
    {
        refreshConditions();
        d->assign(10, 0);
        (*d)[0] = static_cast<std::uint8_t>((m_stack.empty() ? 0x01 : 0) |
                                            (m_pageEnded ? 0x02 : 0) | (m_coverOpen ? 0x20 : 0));
        (*d)[1] = static_cast<std::uint8_t>((m_coverOpen ? 0x20 : 0) |
                                            (m_stack.empty() ? 0x40 : 0) | (m_loaded ? 0x80 : 0));
        putBe16(d->data() + 2, m_imageLength[0]);
        putBe16(d->data() + 4, m_imageLength[1]);
        putBe16(d->data() + 6, m_paperLength[0]);
        putBe16(d->data() + 8, m_paperLength[1]);
    }

    void paperControl(const std::vector<std::uint8_t>& d)
    {
        if (d.size() != 1 || d[0] > 1) {
            return refuseData(kEscErrParameter, "paper control value");
        }
        if (d[0] == 0) {
            m_ex->commit = [this] { ejectSheet(); };
            return;
        }
        if (m_coverOpen) {
            return refuseData(kEscErrCoverOpen, "");
        }
        if (m_loaded) {
            return refuseData(kEscErrPaperJam, "feeding while a sheet is in the paper path");
        }
        if (m_stack.empty()) {
            return refuseData(kEscErrNoPaper, "");
        }
        Sheet& next = m_stack.front();
        if (next.fault == SheetFault::CoverOpen) {
            m_coverOpen = true;
            if (next.coverOpenFor.count() > 0) {
                m_coverCloseAt = simNow() + next.coverOpenFor;
            }
            next.fault = SheetFault::None;  // it feeds once the cover is shut
            return refuseData(kEscErrCoverOpen, "");
        }
        m_ex->commit = [this] { feedSheet(); };
    }

    void feedSheet()
    {
        m_sheet = std::move(m_stack.front());
        m_stack.pop_front();
        m_loaded = true;
        m_pageOpen = false;
        m_pageEnded = false;
        ++m_sheetsFed;
        // the scanner counts every sheet it picks, in both copies of its table
        for (auto* table : {&m_table, &m_stored}) {
            putLe(table->data(), kTotalCount, 4, getLe(table->data(), kTotalCount, 4) + 1);
            putLe(table->data(), kPickCount, 3,
                  (getLe(table->data(), kPickCount, 3) + 1) & 0xFFFFFF);
            putLe(table->data(), kPadCount, 3, (getLe(table->data(), kPadCount, 3) + 1) & 0xFFFFFF);
        }
    }

    void ejectSheet()
    {
        m_loaded = false;
        m_pageOpen = false;
    }

    void cancelFeed()
    {
        m_pageOpen = false;
        m_loaded = false;  // the sheet is sent out unread
    }

    // ---- page and calibration reads ----------------------------------------------------

    void startPage(std::uint8_t code)
    {
        if (!m_loaded) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a fed sheet");
        }
        if (!m_window || !m_window->scan) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a scan window");
        }
        if (!lampReady()) {
            return refuseAtOnce(code, kEscErrCommand, "page start with the lamp off");
        }
        oneAnswer(code, [this] {
            m_page = *m_window;
            const std::uint64_t lineBytes = std::uint64_t{m_page.length} * m_page.bytesPerLine();
            const std::uint64_t transfer = std::uint64_t{m_page.dmaLines} * m_page.bytesPerLine();
            const std::uint64_t transfers =
                std::max<std::uint64_t>(1, (lineBytes + transfer - 1) / transfer);
            m_pageLeft = lineBytes + kTrailerSize * transfers;
            m_pageLine = 0;
            m_pageBlocks = 0;
            m_pageOpen = true;
            m_pageEnded = false;
            m_pageImage = esc::renderPage(m_sheet, m_page, m_config.esc.frontLead, m_overScan == 3);
            // until a face's end has passed its sensor the scanner reports the window's end
            const auto lines =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(m_page.length, 0xFFFF));
            m_imageLength[0] = m_imageLength[1] = lines;
            m_paperLength[0] = m_paperLength[1] = 0;
        });
    }

    void pageBlock(std::uint8_t code)
    {
        if (!m_pageOpen || m_pageLeft == 0) {
            return refuseAtOnce(code, kEscErrCommand, "block read outside a page");
        }
        ++m_pageBlocks;
        const SheetFault fault = m_sheet.fault;
        if (m_pageBlocks == 2 && (fault == SheetFault::Jam || fault == SheetFault::MultiFeed)) {
            m_sheet.fault = SheetFault::None;
            m_pageOpen = false;
            return refuseAtOnce(code,
                                fault == SheetFault::Jam ? kEscErrPaperJam : kEscErrDoubleFeed, "");
        }
        answerThenRead(code, [this](std::vector<std::uint8_t>* d) { nextBlock(d); });
        if (m_pageBlocks == 2 && fault == SheetFault::CoverOpenInPage) {
            // the cover opens while the block is read: its lines still arrive, then the
            // scanner stops the page and tells why
            m_sheet.fault = SheetFault::None;
            m_coverOpen = true;
            m_error = kEscErrCoverOpen;
            m_pageOpen = false;
        }
        if (m_pageBlocks == 2 && (fault == SheetFault::StallIn || fault == SheetFault::Unplug)) {
            m_sheet.fault = SheetFault::None;
            m_ex->fault = EscFault{
                code, 1, fault == SheetFault::StallIn ? EscFaultKind::Stall : EscFaultKind::Unplug,
                0, 1};
        }
    }

    void nextBlock(std::vector<std::uint8_t>* d)
    {
        const std::uint32_t bpl = m_page.bytesPerLine();
        const std::uint64_t size = std::min<std::uint64_t>(
            std::uint64_t{m_page.dmaLines} * bpl + kTrailerSize, m_pageLeft);
        const auto lines = static_cast<std::uint32_t>((size - kTrailerSize) / bpl);
        esc::pageLines(m_pageImage, m_pageLine, lines, d);
        d->resize(d->size() + kTrailerSize, 0);
        m_pageLine += lines;
        m_pageLeft -= size;
        measureEnds();
        if (m_pageLeft == 0) {
            m_pageEnded = true;
            m_pageOpen = false;
            m_loaded = false;  // read in full: the sheet has left the scanner
        }
    }

    // A face's measured end (in raw lines, the front's lead included) is told once the lines
    // read have reached it; the paper length once the sheet has left the back sensor.
    void measureEnds()
    {
        const std::uint32_t ends[2] = {m_pageImage.frontEnd(), m_pageImage.backEnd()};
        for (int face = 0; face < 2; ++face) {
            if (m_pageLine >= ends[face]) {
                m_imageLength[face] =
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(ends[face], 0xFFFF));
            }
        }
        if (m_pageLine >= ends[1] && m_pageImage.sheetLines <= m_page.length) {
            const auto paper =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(m_pageImage.sheetLines, 0xFFFF));
            m_paperLength[0] = m_paperLength[1] = paper;
        }
        if (m_pageLine >= std::max(ends[0], ends[1])) {
            m_pageEnded = true;
        }
    }

    void calibrationImage(std::uint8_t code)
    {
        if (!m_window || m_window->scan || m_window->table) {
            return refuseAtOnce(code, kEscErrCommand, "calibration read without its window");
        }
        answerThenRead(code, [this](std::vector<std::uint8_t>* d) {
            esc::calibrationLines(*m_window, m_config.esc, m_agcValues, lampReady(), d);
            d->resize(d->size() + kTrailerSize, 0);
        });
    }
};

}  // namespace

std::unique_ptr<Device::State> makeEscState(const DeviceConfig& config, const ModelInfo& model,
                                            std::atomic<std::size_t>& violations)
{
    return std::make_unique<EscState>(config, model, violations);
}

}  // namespace lv::sim
