// The K6200 as the simulator plays it: an ESC-command scanner with one face, its own window
// and line layout, a 16-bit tone table, a factory calibration store and the commands that
// go with it (66h, C2h, 65h, 56h).
//
// Contents
//   modelCommand()      the commands whose phases are the K6200's own
//   takeData()          checks one outgoing data block and keeps what it asks for
//   parseWindow()       the scanner's reading of a 72-byte window descriptor
//   calibrationLines()  16-bit lines of the one face, three colour segments W apart
//   paperControl(), startPage(), pageBlock(), imageLengths()
//                       the paper path: a sheet taken in, its page read in blocks, the
//                       lengths the scanner measures
//
// Notes
//   (1) Exchanges follow the ESC engine's rules (EscEngine.h): what a command changes takes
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
#include "EscEngine.h"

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

constexpr std::size_t kLutSize = 512;
constexpr std::size_t kAgcSize = 28;
constexpr std::size_t kTrailerSize = 8;
constexpr std::uint32_t kLargestTransfer = 524288;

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

class K6200State final : public esc::Engine
{
public:
    K6200State(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
        : Engine(config, model, count), m_busyReads(config.k6200.busyStatusReads)
    {
        m_exactBlockReads = true;
        m_opticalErrorLit = 7;
    }

    // A read the scanner has nothing for times out at once.
    bool hanging() const override { return false; }

    K6200Snapshot k6200State() const override
    {
        K6200Snapshot s = m_snapshot;
        s.sheetInPath = m_loaded;
        return s;
    }

private:
    unsigned m_busyReads;
    std::size_t m_thermistorReads = 0;
    std::size_t m_feederReads = 0;
    std::optional<Window> m_window;
    std::uint8_t m_factoryKind = 0;
    bool m_secondFlagLatched = false;
    K6200Snapshot m_snapshot;
    // the paper path
    const SimTime m_created = simNow();
    Sheet m_sheet;
    Window m_page;
    Image m_face;                  // the sheet's front at the page's resolutions
    std::uint32_t m_edge = 0;      // raw line of the sheet's leading edge
    std::uint32_t m_sheetEnd = 0;  // raw line after its trailing edge
    std::uint32_t m_imageEnd = 0;  // raw line where the scanner ends the image
    std::uint64_t m_pageLeft = 0;  // bytes the host still may read
    std::uint32_t m_pageLine = 0;
    unsigned m_sheetBlocks = 0;  // block reads of the sheet in the path
    bool m_endPaper = false;
    std::uint16_t m_imageLength = 0;
    std::uint16_t m_paperLength = 0;

    // ---- the model's own commands ------------------------------------------------------

    bool modelCommand(std::uint8_t code) override
    {
        switch (code) {
            case 0xD4:
                dataCommand(code, {1});
                return true;
            case 0xC2:  // calibration bracket
            case 0x56:  // factory calibration write
                dataCommand(code, {0});
                return true;
            case 0xC3:
                dataCommand(code, {14, 0});
                return true;
            case 0xC4:
                dataCommand(code, {8, 0});
                return true;
            case 0x65:
                oneAnswer(code, [this] { ++m_snapshot.jobEnds; });
                return true;
            case 0x66:
                factoryRead(code);
                return true;
            case 0xB4:  // no double-feed detection to set
                refuseAtOnce(code, kEscErrCommand, "unknown ESC command " + hex(code));
                return true;
            default:
                return false;
        }
    }

    void cancelFeed() override
    {
        ++m_snapshot.cancels;
        m_pageOpen = false;
    }

    void completeSnapshot(EscSnapshot* s) const override { s->sheetsFed = m_snapshot.sheetsFed; }

    // Bit 6 of the status: the scanner is busy with a sheet for the scripted reads; the
    // stack may be taken out once it has cleared.
    bool statusBusy() override
    {
        if (m_busyReads == 0) {
            return false;
        }
        if (--m_busyReads == 0 && m_config.k6200.stackTakenAfterBusy) {
            m_stack.clear();
        }
        return true;
    }

    // ---- outgoing data -----------------------------------------------------------------

    void takeData(std::span<const std::uint8_t> d) override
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
            case 0xC3:
            case 0xC4:
                return shadingData(code, block, bytes);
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
                return commonData(code, block, bytes);
        }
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

    // ---- incoming data -----------------------------------------------------------------

    void feederInformation(std::vector<std::uint8_t>* d) override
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
        // a jam, a double feed or an opened cover shows as the sheet is taken in (the sheet
        // stays in the feeder); a stalled or unplugged read, or a cover opened inside the
        // sheet, comes with the sheet's second block
        switch (const SheetFault fault = m_stack.front().fault; fault) {
            case SheetFault::Jam:
            case SheetFault::MultiFeed:
            case SheetFault::CoverOpen:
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
            m_sheetBlocks = 0;
            ++m_snapshot.sheetsFed;
        };
    }

    void startPage(std::uint8_t code) override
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

    void pageBlock(std::uint8_t code) override
    {
        if (!m_pageOpen || m_pageLeft == 0) {
            return refuseAtOnce(code, kEscErrCommand, "block read outside a page");
        }
        answerThenRead(code, [this](std::vector<std::uint8_t>* d) { nextBlock(d); });
        const SheetFault fault = m_sheet.fault;
        if (++m_sheetBlocks == 2 && fault == SheetFault::CoverOpenInPage) {
            // the cover opens while the block is read: its lines still arrive, then the
            // scanner stops the page and tells why
            m_sheet.fault = SheetFault::None;
            m_coverOpen = true;
            m_error = kEscErrCoverOpen;
            m_pageOpen = false;
        }
        if (m_sheetBlocks == 2 && (fault == SheetFault::StallIn || fault == SheetFault::Unplug)) {
            // the block's data read halts, or finds the scanner gone
            m_sheet.fault = SheetFault::None;
            m_ex->fault = EscFault{
                code, 1, fault == SheetFault::StallIn ? EscFaultKind::Stall : EscFaultKind::Unplug,
                0, 1};
        }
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

    void imageLengths(std::vector<std::uint8_t>* d) override
    {
        d->assign(10, 0);
        (*d)[0] = static_cast<std::uint8_t>((feederEmpty() ? 0x01 : 0) | (m_endPaper ? 0x02 : 0) |
                                            (m_coverOpen ? 0x20 : 0));
        (*d)[2] = static_cast<std::uint8_t>(m_imageLength >> 8);
        (*d)[3] = static_cast<std::uint8_t>(m_imageLength);
        (*d)[6] = static_cast<std::uint8_t>(m_paperLength >> 8);
        (*d)[7] = static_cast<std::uint8_t>(m_paperLength);
    }

    void thermistor(std::vector<std::uint8_t>* d) override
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
        begin(code, {answerStep(), outStep(0), inStep(), answerStep()});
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

    void calibrationRead(std::uint8_t code) override
    {
        if (!m_window || m_window->kind == WindowKind::Scan ||
            m_window->kind == WindowKind::Table) {
            return refuseAtOnce(code, kEscErrCommand, "calibration read without its window");
        }
        answerThenRead(code, [this](std::vector<std::uint8_t>* d) {
            ++m_snapshot.calibrationReads;
            calibrationLines(*m_window, d);
            d->resize(d->size() + kTrailerSize, 0);
        });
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
