// The K6200 as the simulator plays it: an ESC-command scanner with one face, its own window
// and line layout, a 16-bit tone table, a factory calibration store and the commands that
// go with it (66h, C2h, 65h, 56h).
//
// Contents
//   out()/in()          the pipe ends; each moves the current exchange one phase on
//   dispatch()          a command's phases, or its refusal, from the scanner's state
//   takeData()          checks one outgoing data block and keeps what it asks for
//   parseWindow()       the scanner's reading of a 72-byte window descriptor
//   calibrationLines()  16-bit lines of the one face, three colour segments W apart
//   paperControl(), startPage(), pageBlock(), imageLengths()
//                       the paper path: a sheet taken in, its page read in blocks, the
//                       lengths the scanner measures
//
// Notes
//   (1) Exchanges follow the common ESC rules of lvsim/Esc.h: what a command changes takes
//       effect at its last ACK; a refused command is answered NAK and its reason waits in the
//       status; traffic out of place is a violation and drops the exchange.
//   (2) Lines carry one 16-bit little-endian word per position: segments of W positions
//       (3160 at 300 dpi, 5360 at 600 dpi), the first N (2592, 5184) holding image, so a line
//       is 2W + N words. The factory tables have the same layout.
//   (3) The factory store answers by the resolution of the last AGC window: a read without
//       one is refused.
//   (4) A page line is 2W + N bytes: the B, R and G planes of N 8-bit samples, W apart.
//       Every block carries 8 bytes more than its lines. The scanner reports the image end
//       (the window's end until the sheet's trailing edge and, in over-scan mode, the
//       over-scan behind it have passed) and the paper length (the lines of sheet seen so far, from
//       the window's start) after each block; it fills the front face's lengths only.
//   (5) Sheets are fed by hand: one is taken in only when the host asks (D4h 1) and only once
//       it has been put into the feeder; a sheet in the path must be released (D4h 0) first.
//       A script may have the user press the button once the last sheet has been released.
#include "DeviceState.h"
#include "EscPageData.h"

#include "lvsim/Firmware.h"
#include "lvsim/K6200.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace lv::sim {

std::uint16_t factoryWord(int kind, std::uint32_t position)
{
    switch (kind) {
        case 2:
            return static_cast<std::uint16_t>(6000 + (position * 7) % 50);
        case 3:
            return static_cast<std::uint16_t>(30000 + (position * 13) % 200);
        default:
            return static_cast<std::uint16_t>(31000 + (position * 11) % 300);
    }
}

namespace {

constexpr const char* kLoaderVendor = "RADUV   ";
constexpr const char* kLoaderProduct = "SCANNER         ";
constexpr const char* kFirmwareVendor = "TARNOVA ";
constexpr std::size_t kIdentitySize = 96;
constexpr std::size_t kLutSize = 512;
constexpr std::size_t kAgcSize = 28;
constexpr std::size_t kTrailerSize = 8;
constexpr std::uint32_t kLargestTransfer = 524288;
constexpr std::size_t kFirstUse = 96;

// The line geometry of a raw resolution.
struct Geometry
{
    std::uint32_t pitch = 0;   // W
    std::uint32_t pixels = 0;  // N
    std::uint32_t words() const { return 2 * pitch + pixels; }
};

Geometry geometry(std::uint32_t xRes)
{
    return xRes == 600 ? Geometry{5360, 5184} : Geometry{3160, 2592};
}

enum class WindowKind
{
    Scan,
    Agc,
    Shading,
    Table,
};

struct Window
{
    WindowKind kind = WindowKind::Scan;
    std::uint32_t xRes = 0;
    std::uint32_t yRes = 0;
    std::uint32_t length = 0;
    std::uint32_t dmaLines = 0;
};

std::uint32_t be(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

bool zero(const std::vector<std::uint8_t>& d, std::size_t from, std::size_t to)
{
    return std::all_of(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to),
                       [](std::uint8_t b) { return b == 0; });
}

std::optional<Window> parseWindow(const std::vector<std::uint8_t>& d, std::string* why)
{
    auto refuse = [&](const char* what) {
        *why = what;
        return std::nullopt;
    };
    if (d.size() != 72) {
        return refuse("window descriptor length");
    }
    if (!zero(d, 0, 6) || be(&d[6], 2) != 64 || !zero(d, 8, 10) || !zero(d, 30, 33) || d[33] != 5 ||
        !zero(d, 35, 49) || !zero(d, 54, 58) || !zero(d, 60, 72)) {
        return refuse("window descriptor header or reserved bytes");
    }
    Window w;
    w.xRes = be(&d[10], 2);
    w.yRes = be(&d[12], 2);
    const std::uint32_t width = be(&d[22], 4);
    w.length = be(&d[26], 4);
    w.dmaLines = le16(&d[52]);
    const std::uint32_t res58 = le16(&d[58]);
    if (w.xRes != 300 && w.xRes != 600) {
        return refuse("window resolution");
    }
    const Geometry g = geometry(w.xRes);
    const std::uint32_t fullWidth = g.pitch;
    if (d[34] == 8) {
        w.kind = WindowKind::Scan;
        if ((w.yRes != 300 && w.yRes != 600) || !zero(d, 14, 22) || d[49] != 0x80 ||
            d[50] != 0x80 || d[51] != 1 || res58 != 0) {
            return refuse("scan window fields");
        }
        if (width != fullWidth) {
            return refuse("scan window width");
        }
        if (w.length == 0 || w.dmaLines == 0 || w.dmaLines > std::min(w.length, 0xFFFFu) ||
            w.dmaLines > kLargestTransfer / (g.words() + 0)) {
            return refuse("scan window length or lines per transfer");
        }
        return w;
    }
    if (d[34] != 16 || !zero(d, 14, 22) || !zero(d, 49, 52) || res58 != w.xRes) {
        return refuse("calibration window fields");
    }
    if (w.yRes == w.xRes && width == fullWidth && w.length == 1 && w.dmaLines == 1) {
        w.kind = WindowKind::Agc;
        return w;
    }
    if (w.yRes != 800) {
        return refuse("calibration window vertical resolution");
    }
    if (width == fullWidth && (w.length == 16 || w.length == 80) && w.dmaLines == w.length) {
        w.kind = WindowKind::Shading;
        return w;
    }
    if (width == g.words() && w.length == 1 && w.dmaLines == 1) {
        w.kind = WindowKind::Table;
        return w;
    }
    return refuse("calibration window width or lines");
}

enum class StepKind
{
    Answer,
    Out,
    In,
};

struct Step
{
    StepKind kind = StepKind::Answer;
    std::size_t size = 0;  // Out: the exact size
};

struct Exchange
{
    std::uint8_t code = 0;
    std::vector<Step> steps;
    std::size_t at = 0;
    bool refused = false;
    std::uint8_t reason = 0;
    bool hanging = false;
    std::vector<std::uint8_t> in;
    std::size_t inPos = 0;
    std::optional<EscFault> fault;
    std::function<void()> commit;
    std::function<void(std::vector<std::uint8_t>*)> fill;

    const Step& step() const { return steps[at]; }
    bool faultHere(EscFaultKind kind) const
    {
        return fault && fault->step == at && fault->kind == kind;
    }
};

class K6200State final : public Device::State
{
public:
    K6200State(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
        : State(config, model, count),
          m_firmware(config.esc.firmwareRunning),
          m_revision(config.esc.firmwareRunning ? config.revision : config.esc.loaderRevision),
          m_stored(config.esc.table),
          m_prnu(config.esc.prnu),
          m_error(config.esc.statusError),
          m_busyReads(config.k6200.busyStatusReads)
    {
        if (!config.esc.keepTable) {
            m_stored[kFirstUse] = config.eeprom.year;
            m_stored[kFirstUse + 1] = config.eeprom.month;
            m_stored[kFirstUse + 2] = config.eeprom.day;
        }
        m_table = m_stored;
        for (const EscFault& f : config.esc.faults) {
            addEscFault(f);
        }
    }

    UsbTransfer out(std::span<const std::uint8_t> bytes) override
    {
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        refreshConditions();
        if (m_ex) {
            if (m_ex->hanging) {
                m_ex.reset();
            } else if (m_ex->step().kind == StepKind::Out) {
                return dataOut(bytes);
            } else {
                violation("bulk-out while the scanner has something to send for ESC " +
                          hex(m_ex->code));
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
        return {UsbStatus::Ok, bytes.size()};
    }

    UsbTransfer in(std::span<std::uint8_t> buffer) override
    {
        if (!m_attached) {
            return {UsbStatus::NoDevice, 0};
        }
        if (!m_ex) {
            violation("bulk-in without a command");
            return {UsbStatus::Timeout, 0};
        }
        if (m_ex->hanging) {
            return {UsbStatus::Timeout, 0};
        }
        if (m_ex->faultHere(EscFaultKind::Io)) {
            m_ex.reset();
            return {UsbStatus::Io, 0};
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

    void clearHalt(Pipe) override { m_ex.reset(); }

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
        s.lut = m_lut;
        s.window = m_windowBytes;
        s.agc = m_agc;
        s.agcBlocks = m_agcBlocks;
        s.shadingTables = m_shadingTables;
        s.sheetInPath = m_loaded;
        s.sheetsFed = m_snapshot.sheetsFed;
        return s;
    }

    K6200Snapshot k6200State() const override
    {
        K6200Snapshot s = m_snapshot;
        s.sheetInPath = m_loaded;
        return s;
    }

    void addEscFault(const EscFault& fault) override { m_faults.push_back({fault, 0}); }

private:
    struct ArmedFault
    {
        EscFault fault;
        unsigned arrivals = 0;
    };

    bool m_firmware;
    std::string m_revision;
    std::vector<std::uint8_t> m_image;
    unsigned m_downloads = 0;
    unsigned m_startCommands = 0;
    std::array<std::uint8_t, kEscTableSize> m_table{};
    std::array<std::uint8_t, kEscTableSize> m_stored;
    unsigned m_storeCount = 0;
    std::array<std::uint8_t, kEscTableSize> m_prnu;
    std::uint8_t m_error;
    unsigned m_busyReads;
    std::size_t m_thermistorReads = 0;
    std::size_t m_feederReads = 0;
    bool m_lampOn = false;
    std::uint8_t m_powerLed = 0;
    std::uint8_t m_opticalError = 0;
    std::uint8_t m_paperLengthDetect = 0;
    std::uint8_t m_overScan = 0;
    std::vector<std::uint8_t> m_lut;
    std::vector<std::uint8_t> m_windowBytes;
    std::optional<Window> m_window;
    std::vector<std::uint8_t> m_agc;
    esc::AgcValues m_agcValues;
    unsigned m_agcBlocks = 0;
    unsigned m_shadingTables = 0;
    std::uint8_t m_factoryKind = 0;
    bool m_buttonLatched = false;
    bool m_secondFlagLatched = false;
    K6200Snapshot m_snapshot;
    std::optional<Exchange> m_ex;
    // the paper path
    const SimTime m_created = simNow();
    bool m_loaded = false;
    Sheet m_sheet;
    bool m_pageOpen = false;
    Window m_page;
    Image m_face;                  // the sheet's front at the page's resolutions
    std::uint32_t m_edge = 0;      // raw line of the sheet's leading edge
    std::uint32_t m_sheetEnd = 0;  // raw line after its trailing edge
    std::uint32_t m_imageEnd = 0;  // raw line where the scanner ends the image
    std::uint64_t m_pageLeft = 0;  // bytes the host still may read
    std::uint32_t m_pageLine = 0;
    bool m_endPaper = false;
    std::uint16_t m_imageLength = 0;
    std::uint16_t m_paperLength = 0;
    std::vector<ArmedFault> m_faults;

    static std::string hex(std::uint8_t code)
    {
        static const char* kDigits = "0123456789ABCDEF";
        return std::string{kDigits[code >> 4], kDigits[code & 15], 'h'};
    }

    // ---- dispatch ----------------------------------------------------------------------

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

    void refuseAtOnce(std::uint8_t code, std::uint8_t reason, const std::string& hostFault)
    {
        if (!hostFault.empty()) {
            violation(hostFault);
        }
        begin(code, {{StepKind::Answer}});
        m_ex->refused = true;
        m_ex->reason = reason;
    }

    void reads(std::uint8_t code, std::function<void(std::vector<std::uint8_t>*)> fill,
               bool answerFirst = false)
    {
        std::vector<Step> steps;
        if (answerFirst) {
            steps.push_back({StepKind::Answer});
        }
        steps.push_back({StepKind::In});
        begin(code, std::move(steps));
        m_ex->fill = std::move(fill);
    }

    void oneAnswer(std::uint8_t code, std::function<void()> commit)
    {
        begin(code, {{StepKind::Answer}});
        m_ex->commit = std::move(commit);
    }

    // Answer, the data blocks (0: any size, checked by takeData), answer.
    void dataCommand(std::uint8_t code, std::initializer_list<std::size_t> blocks)
    {
        std::vector<Step> steps{{StepKind::Answer}};
        for (std::size_t b : blocks) {
            steps.push_back({StepKind::Out, b});
        }
        steps.push_back({StepKind::Answer});
        begin(code, std::move(steps));
    }

    void dispatch(std::uint8_t code)
    {
        if (!m_firmware) {
            switch (code) {
                case 0x03:
                case 0x13:
                case 0x06:
                case 0x16:
                case 0x17:
                    break;
                case 0x24:
                case 0x64:
                case 0x33:
                case 0x43:
                    violation("ESC " + hex(code) + " to the loader");
                    begin(code, {{StepKind::In}});
                    m_ex->hanging = true;
                    return;
                default:
                    return refuseAtOnce(code, kEscErrCommand,
                                        "ESC " + hex(code) + " to the loader");
            }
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
            case 0xD4:
                return dataCommand(code, {1});
            case 0x14:
            case 0x54:
            case 0xD1:
            case 0xD0:
            case 0xE1:
            case 0xE4:
            case 0xB0:
            case 0xB2:
            case 0xB3:
            case 0xC5:
            case 0xC6:
            case 0x16:
            case 0xC2:
            case 0x56:
                return dataCommand(code, {0});
            case 0xC3:
                return dataCommand(code, {14, 0});
            case 0xC4:
                return dataCommand(code, {8, 0});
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
                return oneAnswer(code, [this] {
                    m_firmware = false;
                    m_revision = m_config.esc.loaderRevision;
                    m_image.clear();
                    m_lampOn = false;
                });
            case 0x55:
                return oneAnswer(code, [this] {
                    ++m_snapshot.cancels;
                    m_pageOpen = false;
                });
            case 0x65:
                return oneAnswer(code, [this] { ++m_snapshot.jobEnds; });
            case 0xB5:
                return reads(
                    code, [this](auto* d) { thermistor(d); }, true);
            case 0xC7:
                return reads(
                    code,
                    [this](auto* d) {
                        *d = m_agc;
                        d->resize(kAgcSize, 0);
                    },
                    true);
            case 0x66:
                return factoryRead(code);
            case 0xD2:
                return calibrationRead(code);
            case 0xD6:
                return startPage(code);
            case 0xD3:
                return pageBlock(code);
            default:
                return refuseAtOnce(code, kEscErrCommand, "unknown ESC command " + hex(code));
        }
    }

    // ---- phases ------------------------------------------------------------------------

    void advance()
    {
        ++m_ex->at;
        if (m_ex->at >= m_ex->steps.size()) {
            m_ex.reset();
            return;
        }
        enterStep();
    }

    void enterStep()
    {
        if (m_ex->step().kind != StepKind::In) {
            return;
        }
        m_ex->in.clear();
        m_ex->inPos = 0;
        if (m_ex->fill) {
            m_ex->fill(&m_ex->in);
        }
        if (m_ex && m_ex->faultHere(EscFaultKind::ShortRead)) {
            m_ex->in.resize(m_ex->in.size() -
                            std::min<std::size_t>(m_ex->fault->value, m_ex->in.size()));
        }
    }

    UsbTransfer answer(std::span<std::uint8_t> buffer)
    {
        if (buffer.empty()) {
            violation("answer read into an empty buffer");
            return {UsbStatus::Io, 0};
        }
        if (m_ex->faultHere(EscFaultKind::Nak) || m_ex->refused) {
            buffer[0] = kEscNak;
            const std::uint8_t reason =
                m_ex->faultHere(EscFaultKind::Nak) ? m_ex->fault->value : m_ex->reason;
            if (reason != 0) {
                m_error = reason;
            }
            m_ex.reset();
            return {UsbStatus::Ok, 1};
        }
        if (m_ex->faultHere(EscFaultKind::WrongAnswer)) {
            buffer[0] = m_ex->fault->value;
            m_ex.reset();
            return {UsbStatus::Ok, 1};
        }
        buffer[0] = kEscAck;
        if (m_ex->at + 1 == m_ex->steps.size()) {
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
        Exchange& ex = *m_ex;
        const std::size_t remaining = ex.in.size() - ex.inPos;
        if (buffer.size() < remaining && buffer.size() % kMaxPacket != 0) {
            violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for " +
                      std::to_string(remaining) + " the scanner sends (ESC " + hex(ex.code) + ")");
            m_ex.reset();
            return {UsbStatus::Io, 0};
        }
        if (ex.code == 0xD3 && buffer.size() > remaining) {
            violation("bulk-in of " + std::to_string(buffer.size()) + " bytes for a block of " +
                      std::to_string(remaining));
        }
        const std::size_t n = std::min(buffer.size(), remaining);
        std::copy_n(ex.in.begin() + static_cast<long>(ex.inPos), n, buffer.begin());
        ex.inPos += n;
        if (ex.inPos >= ex.in.size() || ex.faultHere(EscFaultKind::ShortRead)) {
            advance();
        }
        return {UsbStatus::Ok, n};
    }

    UsbTransfer dataOut(std::span<const std::uint8_t> bytes)
    {
        if (m_ex->faultHere(EscFaultKind::Io)) {
            m_ex.reset();
            return {UsbStatus::Io, 0};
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
        if (m_ex && !m_ex->hanging) {
            advance();
        }
        return {UsbStatus::Ok, bytes.size()};
    }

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
        const std::size_t block = m_ex->at - 1;
        std::vector<std::uint8_t> bytes(d.begin(), d.end());
        const auto oneByte = [&](std::initializer_list<std::uint8_t> allowed, const char* what) {
            if (bytes.size() != 1 ||
                std::find(allowed.begin(), allowed.end(), bytes[0]) == allowed.end()) {
                refuseData(kEscErrParameter, std::string(what) + " value");
                return false;
            }
            return true;
        };
        switch (code) {
            case 0x14:
            case 0x54:
                return tableWrite(code == 0x14 ? m_table : m_prnu, bytes);
            case 0xD1: {
                std::string why;
                const std::optional<Window> w = parseWindow(bytes, &why);
                if (!w) {
                    return refuseData(kEscErrParameter, why);
                }
                m_ex->commit = [this, bytes, w] {
                    m_windowBytes = bytes;
                    m_window = w;
                };
                return;
            }
            case 0xD0:
                if (oneByte({0, 1}, "lamp")) {
                    m_ex->commit = [this, on = bytes[0] == 1] { m_lampOn = on; };
                }
                return;
            case 0xE1:
                if (oneByte({0, 1, 2, 3}, "power LED")) {
                    m_ex->commit = [this, mode = bytes[0]] {
                        m_powerLed = mode;
                        m_opticalError = 0;
                    };
                }
                return;
            case 0xE4:
                if (bytes.size() != 2 || bytes[0] != 0x02 || (bytes[1] != 2 && bytes[1] != 7)) {
                    return refuseData(kEscErrParameter, "optical error LED");
                }
                m_ex->commit = [this, n = bytes[1]] { m_opticalError = n; };
                return;
            case 0xB0:
                if (bytes.size() != 1) {
                    refuseData(kEscErrParameter, "energy saving");
                }
                return;
            case 0xB2:
                if (oneByte({0, 1}, "paper length detection")) {
                    m_ex->commit = [this, v = bytes[0]] { m_paperLengthDetect = v; };
                }
                return;
            case 0xB3:
                if (oneByte({2, 3}, "over-scan")) {
                    m_ex->commit = [this, v = bytes[0]] { m_overScan = v; };
                }
                return;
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
                if (oneByte({0x80}, "firmware start")) {
                    ++m_startCommands;
                    m_ex->commit = [this] { startFirmware(); };
                }
                return;
            case 0xC2:
                if (oneByte({0, 1}, "calibration bracket")) {
                    m_ex->commit = [this, v = bytes[0]] { m_snapshot.brackets.push_back(v); };
                }
                return;
            case 0x56:
                if (oneByte({0, 1, 2, 3, 4}, "factory calibration write")) {
                    m_ex->commit = [this, v = bytes[0]] { m_snapshot.factoryWrites.push_back(v); };
                }
                return;
            case 0xD4:
                return paperControl(bytes);
            case 0x66:
                if (bytes.size() != 1 || bytes[0] < 1 || bytes[0] > 4) {
                    // the scanner has nothing to send for a kind it does not keep
                    violation("factory data kind");
                    m_ex->hanging = true;
                    return;
                }
                m_factoryKind = bytes[0];
                return;
            default:
                return refuseData(kEscErrParameter, "data for ESC " + hex(code));
        }
    }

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

    // 256 little-endian words, the level in the upper byte.
    void toneTable(const std::vector<std::uint8_t>& d)
    {
        if (d.size() != kLutSize) {
            return refuseData(kEscErrParameter, "tone table of " + std::to_string(d.size()));
        }
        for (std::size_t i = 0; i < d.size(); i += 2) {
            if (d[i] != 0) {
                return refuseData(kEscErrParameter, "tone table entry with a low byte");
            }
        }
        m_ex->commit = [this, d] { m_lut = d; };
    }

    void shadingData(std::uint8_t code, std::size_t block, const std::vector<std::uint8_t>& d)
    {
        if (block == 0) {
            if ((code == 0xC3 && (d[12] > 3 || d[13] > 8)) || (code == 0xC4 && d[6] > 8)) {
                refuseData(kEscErrParameter, "shading parameters out of range");
            }
            return;
        }
        if (!m_window || m_window->kind != WindowKind::Table ||
            d.size() != 2u * geometry(m_window->xRes).words()) {
            return refuseData(kEscErrParameter,
                              "shading table of " + std::to_string(d.size()) + " bytes");
        }
        m_ex->commit = [this] { ++m_shadingTables; };
    }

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
            return refuseData(0, "firmware check byte");
        }
        m_ex->commit = [this, d] {
            m_image.assign(d.begin(), d.begin() + static_cast<long>(kFirmwareImageSize));
            ++m_downloads;
        };
    }

    void startFirmware()
    {
        std::string product;
        std::string revision;
        if (m_firmware || m_image.empty() || !firmwareIdentity(m_image, &product, &revision) ||
            product != m_model.product) {
            return;
        }
        m_firmware = true;
        m_revision = revision;
    }

    // ---- incoming data -----------------------------------------------------------------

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
        if (m_ex->faultHere(EscFaultKind::ReportError)) {
            m_error = m_ex->fault->value;
        }
        bool busy = false;
        if (m_busyReads > 0) {
            busy = true;
            if (--m_busyReads == 0 && m_config.k6200.stackTakenAfterBusy) {
                m_stack.clear();
            }
        }
        const std::uint8_t s0 = static_cast<std::uint8_t>(
            (m_error != 0 ? 0x80 : 0) | (busy ? 0x40 : 0) | (m_firmware ? 0x10 : 0) |
            (m_config.esc.highSpeed ? 0x08 : 0) | (m_config.esc.usbPower ? 0x01 : 0));
        *d = {s0, m_error};
        m_error = 0;
    }

    void feederInformation(std::vector<std::uint8_t>* d)
    {
        bool second = false;
        if (takeButtonPresses(&second)) {
            m_buttonLatched = true;
            m_secondFlagLatched = m_secondFlagLatched || second;
        }
        const bool empty = feederEmpty();
        std::uint8_t a0 = static_cast<std::uint8_t>((m_coverOpen ? 0x20 : 0) | (empty ? 0x50 : 0) |
                                                    (m_loaded ? 0x80 : 0));
        std::uint8_t a1 = static_cast<std::uint8_t>(
            (m_buttonLatched ? 0x01 : 0) | (m_secondFlagLatched ? 0x04 : 0) | (empty ? 0x40 : 0));
        const auto& scripted = m_config.k6200.feederBits;
        if (m_feederReads < scripted.size()) {
            a0 |= scripted[m_feederReads][0];
            a1 |= scripted[m_feederReads][1];
        }
        ++m_feederReads;
        *d = {a0, a1, 0, 0};
        m_buttonLatched = false;
        m_secondFlagLatched = false;
    }

    // ---- the paper path -----------------------------------------------------------------

    bool feederEmpty() const
    {
        return m_stack.empty() || simNow() - m_created < m_stack.front().insertAt;
    }

    void paperControl(const std::vector<std::uint8_t>& d)
    {
        if (d.size() != 1 || d[0] > 1) {
            return refuseData(kEscErrParameter, "paper control value");
        }
        if (d[0] == 0) {
            m_ex->commit = [this] {
                if (m_loaded) {
                    ++m_snapshot.sheetsReleased;
                    const auto& finish = m_config.k6200.finishPressAfter;
                    if (m_stack.empty() && finish) {
                        m_buttonPresses.push_back({simNow() + *finish, false});
                    }
                }
                m_loaded = false;
                m_pageOpen = false;
            };
            return;
        }
        if (m_coverOpen) {
            return refuseData(kEscErrCoverOpen, "");
        }
        if (m_loaded) {
            return refuseData(kEscErrPaperJam, "taking in a sheet while one is in the path");
        }
        if (feederEmpty()) {
            return refuseData(kEscErrNoPaper, "");
        }
        // a sheet's scripted fault shows as it is taken in; the sheet stays in the feeder
        switch (const SheetFault fault = m_stack.front().fault; fault) {
            case SheetFault::Jam:
            case SheetFault::MultiFeed:
            case SheetFault::CoverOpen:
            case SheetFault::CoverOpenInPage:
                m_stack.front().fault = SheetFault::None;
                return refuseData(fault == SheetFault::Jam         ? kEscErrPaperJam
                                  : fault == SheetFault::MultiFeed ? kEscErrDoubleFeed
                                                                   : kEscErrCoverOpen,
                                  "");
            default:
                break;
        }
        m_ex->commit = [this] {
            m_sheet = std::move(m_stack.front());
            m_stack.pop_front();
            drawSheet(&m_sheet);
            m_loaded = true;
            m_pageOpen = false;
            m_endPaper = false;
            m_imageLength = m_paperLength = 0;
            ++m_snapshot.sheetsFed;
        };
    }

    void startPage(std::uint8_t code)
    {
        if (!m_loaded) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a sheet in the path");
        }
        if (!m_window || m_window->kind != WindowKind::Scan) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a scan window");
        }
        if (!m_lampOn) {
            return refuseAtOnce(code, kEscErrCommand, "page start with the lamp off");
        }
        if (m_pageOpen) {
            return refuseAtOnce(code, kEscErrCommand, "page start inside a page");
        }
        oneAnswer(code, [this] {
            m_page = *m_window;
            const std::uint64_t bpl = geometry(m_page.xRes).words();
            const std::uint64_t lineBytes = std::uint64_t{m_page.length} * bpl;
            const std::uint64_t transfer = std::uint64_t{m_page.dmaLines} * bpl;
            const std::uint64_t transfers =
                std::max<std::uint64_t>(1, (lineBytes + transfer - 1) / transfer);
            m_pageLeft = lineBytes + kTrailerSize * transfers;
            m_pageLine = 0;
            m_pageOpen = true;
            m_endPaper = false;
            renderSheet();
            m_imageLength =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(m_page.length, 0xFFFF));
            m_paperLength = 0;
            ++m_snapshot.pagesStarted;
        });
    }

    // The sheet's front at the page's resolutions, and where along the page it lies.
    void renderSheet()
    {
        const Image& front = m_sheet.front;
        const double dpi = m_sheet.dpi != 0 ? m_sheet.dpi : m_page.yRes;
        ScanWindow w;
        w.xRes = m_page.xRes;
        w.yRes = m_page.yRes;
        w.width = w.pathWidth = static_cast<std::uint32_t>(front.width * 1200.0 / dpi);
        w.length = static_cast<std::uint32_t>(front.height * 1200.0 / dpi);
        m_face = front.empty() ? Image{} : windowImage(front, m_sheet.dpi, m_sheet.dpi, w, 255);
        m_edge = m_config.k6200.leadingEdge600 * m_page.yRes / 600;
        m_sheetEnd = m_edge + m_face.height;
        const auto overScan =
            m_overScan == 3
                ? static_cast<std::uint32_t>(std::ceil(m_page.yRes * kOverScanMm / 25.4))
                : 0u;
        m_imageEnd = std::min(m_page.length, m_sheetEnd + overScan);
    }

    void pageBlock(std::uint8_t code)
    {
        if (!m_pageOpen || m_pageLeft == 0) {
            return refuseAtOnce(code, kEscErrCommand, "block read outside a page");
        }
        reads(
            code, [this](std::vector<std::uint8_t>* d) { nextBlock(d); }, true);
    }

    void nextBlock(std::vector<std::uint8_t>* d)
    {
        const Geometry g = geometry(m_page.xRes);
        const std::uint32_t bpl = g.words();
        const std::uint64_t size = std::min<std::uint64_t>(
            std::uint64_t{m_page.dmaLines} * bpl + kTrailerSize, m_pageLeft);
        const auto lines = static_cast<std::uint32_t>((size - kTrailerSize) / bpl);
        d->assign(static_cast<std::size_t>(size), 0);
        const std::uint8_t backing =
            m_config.k6200.darkBacking ? kDarkBackingLevel : kLightBackingLevel;
        const auto left = static_cast<std::uint32_t>(m_page.xRes * kLeftEdgeMm / 25.4);
        const std::uint32_t shadow = kShadow600 * m_page.yRes / 600;
        // planes B, R, G; an image pixel is R, G, B
        const std::uint32_t planes[3] = {0, g.pitch, 2 * g.pitch};
        const int channel[3] = {2, 0, 1};
        for (std::uint32_t y = 0; y < lines; ++y) {
            const std::uint32_t raw = m_pageLine + y;
            const bool onSheet = raw >= m_edge && raw < m_sheetEnd;
            const std::uint8_t* row =
                onSheet ? m_face.rgb.data() + std::size_t{raw - m_edge} * m_face.width * 3
                        : nullptr;
            std::uint8_t* line = d->data() + std::size_t{y} * bpl;
            for (int p = 0; p < 3; ++p) {
                for (std::uint32_t k = 0; k < g.pixels; ++k) {
                    std::uint8_t v = backing;
                    if (row != nullptr && k >= left && k - left < m_face.width) {
                        v = raw - m_edge < shadow
                                ? kEdgeShadowLevel
                                : k6200PaperLevel(row[3 * (k - left) + channel[p]],
                                                  m_config.k6200.darkBacking);
                    }
                    line[planes[p] + k] = v;
                }
            }
        }
        m_pageLine += lines;
        m_pageLeft -= size;
        ++m_snapshot.blocksRead;
        if (m_pageLine > m_edge) {
            m_paperLength = static_cast<std::uint16_t>(
                std::min<std::uint32_t>(std::min(m_pageLine, m_sheetEnd), 0xFFFF));
        }
        if (m_pageLine >= m_imageEnd && m_imageEnd < m_page.length) {
            m_imageLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(m_imageEnd, 0xFFFF));
            m_endPaper = true;
        }
        if (m_pageLeft == 0) {
            m_pageOpen = false;
        }
    }

    void imageLengths(std::vector<std::uint8_t>* d)
    {
        d->assign(10, 0);
        (*d)[0] = static_cast<std::uint8_t>((feederEmpty() ? 0x01 : 0) | (m_endPaper ? 0x02 : 0) |
                                            (m_coverOpen ? 0x20 : 0));
        (*d)[2] = static_cast<std::uint8_t>(m_imageLength >> 8);
        (*d)[3] = static_cast<std::uint8_t>(m_imageLength);
        (*d)[6] = static_cast<std::uint8_t>(m_paperLength >> 8);
        (*d)[7] = static_cast<std::uint8_t>(m_paperLength);
    }

    void thermistor(std::vector<std::uint8_t>* d)
    {
        const auto& readings = m_config.k6200.thermistor;
        if (readings.empty()) {
            d->assign(m_config.esc.thermistor.begin(), m_config.esc.thermistor.end());
            return;
        }
        const auto& t = readings[std::min(m_thermistorReads, readings.size() - 1)];
        ++m_thermistorReads;
        d->assign(t.begin(), t.end());
    }

    void factoryRead(std::uint8_t code)
    {
        if (!m_window || m_window->kind != WindowKind::Agc) {
            return refuseAtOnce(code, kEscErrCommand, "factory data read without an AGC window");
        }
        begin(code, {{StepKind::Answer}, {StepKind::Out, 0}, {StepKind::In}, {StepKind::Answer}});
        m_ex->fill = [this](std::vector<std::uint8_t>* d) {
            const int res = m_window->xRes == 600 ? 1 : 0;
            const int kind = m_factoryKind;
            m_factoryKind = 0;
            ++m_snapshot.factoryReads[res][kind - 1];
            const FactoryContent content = m_config.k6200.factory[res][kind - 1];
            const Geometry g = geometry(m_window->xRes);
            const std::size_t size = kind == 1 ? kAgcSize : 2u * g.words();
            if (content != FactoryContent::Valid) {
                d->assign(size, content == FactoryContent::Zero ? 0x00 : 0xFF);
                return;
            }
            d->assign(size, 0);
            if (kind == 1) {
                // big-endian, as the AGC block is sent
                const auto off = static_cast<std::uint16_t>(kFactoryOffset);
                (*d)[4] = static_cast<std::uint8_t>(off >> 8);
                (*d)[5] = static_cast<std::uint8_t>(off);
                (*d)[10] = static_cast<std::uint8_t>(kFactoryGain >> 8);
                (*d)[11] = static_cast<std::uint8_t>(kFactoryGain);
                return;
            }
            for (std::uint32_t p = 0; p < g.words(); ++p) {
                const std::uint16_t v = factoryWord(kind, p);
                (*d)[2 * p] = static_cast<std::uint8_t>(v);
                (*d)[2 * p + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        };
    }

    void calibrationRead(std::uint8_t code)
    {
        if (!m_window || m_window->kind == WindowKind::Scan ||
            m_window->kind == WindowKind::Table) {
            return refuseAtOnce(code, kEscErrCommand, "calibration read without its window");
        }
        reads(
            code,
            [this](std::vector<std::uint8_t>* d) {
                ++m_snapshot.calibrationReads;
                calibrationLines(*m_window, d);
                d->resize(d->size() + kTrailerSize, 0);
            },
            true);
    }

    void calibrationLines(const Window& w, std::vector<std::uint8_t>* out) const
    {
        const Geometry g = geometry(w.xRes);
        std::vector<std::uint8_t> line(2u * g.words(), 0);
        for (std::uint32_t plane = 0; plane < 3; ++plane) {
            for (std::uint32_t x = 0; x < g.pixels; ++x) {
                const std::uint16_t v =
                    esc::analogSample(m_config.esc, m_agcValues, m_lampOn, 0, w.xRes, plane, x);
                const std::size_t at = 2u * (plane * g.pitch + x);
                line[at] = static_cast<std::uint8_t>(v);
                line[at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
        out->clear();
        out->reserve(line.size() * w.length + kTrailerSize);
        for (std::uint32_t y = 0; y < w.length; ++y) {
            out->insert(out->end(), line.begin(), line.end());
        }
    }
};

}  // namespace

std::unique_ptr<Device::State> makeK6200State(const DeviceConfig& config, const ModelInfo& model,
                                              std::atomic<std::size_t>& violations)
{
    return std::make_unique<K6200State>(config, model, violations);
}

}  // namespace lv::sim
