// The K230 and K6400 as the simulator plays them: what they give the ESC engine
// (EscEngine.h) - their two faces, window and line layout, 12-bit tone table, lamp warm-up,
// shading tables, feeder and the page and calibration reads.
//
// Contents
//   modelCommand()    the commands whose phases are the models' own
//   takeData()        checks one outgoing data block and keeps what it asks for
//   paperControl(), startPage(), pageBlock(), imageLengths()
//                     the paper path: a sheet taken in, its page read in blocks, the
//                     lengths the scanner measures
#include "EscEngine.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace lv::sim {

namespace {

using esc::RawWindow;

// Plays the paper path, lamp, shading and page reading of a scanner on top of the ESC engine. Data
// blocks are checked in takeData(), and most accepted values are left as a commit function on the
// exchange instead of being stored at once. A page needs a scan window, a ready lamp and a fed
// sheet before startPage(). That call fixes the window, the image and the number of bytes to read,
// and pageBlock() with nextBlock() uses them up until the sheet has left. Shading tables and
// calibration reads each need a different kind of window.
constexpr std::size_t kLutSize = 24576;
constexpr std::uint16_t kLutMax = 4095;
// Zero bytes that end each page block and each calibration read. startPage() counts them in the
// page's bytes, so a change in one place must be made in the other.
constexpr std::size_t kTrailerSize = 8;
constexpr auto kLampStaysWarm = std::chrono::seconds(30);

// EEPROM places the scanner itself keeps up to date, low byte first.
constexpr std::size_t kTotalCount[4] = {38, 39, 40, 41};
// The bytes of a counter need not be neighbours: here the third lies at 60, apart from 48 and 49.
// That is why putLe() and getLe() take a list of places.
constexpr std::size_t kPickCount[3] = {48, 49, 60};
constexpr std::size_t kPadCount[3] = {61, 124, 125};

// Puts byte i of v at places[i]: 0x012345 in three bytes is stored as 45, 23, 01. Bits above the
// given number of bytes are dropped.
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
        // The byte is widened to unsigned before the shift, so a fourth byte of 0x80 or more does
        // not run into the sign bit of an int.
        v |= std::uint32_t{table[places[i]]} << (8 * i);
    }
    return v;
}

// High byte first, the reverse of putLe(): 0x1234 is stored as 12 34.
void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// The engine runs the exchange, and this class supplies what the models do in it. The fields fall
// into settings that outlast a page, the sheet in the paper path, and the progress of the page
// being read. A sheet moves from m_stack to m_sheet when it is fed, and m_loaded tells whether it
// still blocks the path.
class EscState final : public esc::Engine
{
public:
    EscState(const DeviceConfig& config, const ModelInfo& model, std::atomic<std::size_t>& count)
        : Engine(config, model, count)
    {
        // With keepTable the table stays as the engine set it up. Otherwise the configured
        // counters are written into it; the second and third keep only their low 24 bits.
        if (!config.esc.keepTable) {
            const Eeprom& e = config.eeprom;
            putLe(m_stored.data(), kTotalCount, 4, e.counter1);
            putLe(m_stored.data(), kPickCount, 3, e.counter2);
            putLe(m_stored.data(), kPadCount, 3, e.counter3);
            m_table = m_stored;  // the working copy is loaded at power-on
        }
    }

private:
    // the scanner beyond what the engine keeps
    SimTime m_lampSince{};
    std::uint8_t m_doubleFeedDetect = 0;
    // Empty until a window is accepted. Its scan and table flags decide which of page start,
    // shading table and calibration read may follow.
    std::optional<RawWindow> m_window;
    esc::ShadingTables m_shading;
    SimTime m_lampOffAt{};
    bool m_warmWhenOff = false;                 // the lamp was ready when it was switched off
    std::vector<std::uint8_t> m_pendingHeader;  // shading parameters before their table
    bool m_holdLatched = false;

    // the sheet in the paper path and its page
    Sheet m_sheet;
    unsigned m_sheetsFed = 0;
    bool m_pageEnded = false;      // the sheet's trailing edge has passed both sensors
    RawWindow m_page;              // the scan window the page is read with
    esc::PageImage m_pageImage;    // what the sensors see of the sheet through it
    std::uint64_t m_pageLeft = 0;  // bytes the host still may read
    std::uint32_t m_pageLine = 0;
    // Counts the blocks asked for on this page; the sheet's scripted faults strike at the second.
    unsigned m_pageBlocks = 0;
    std::uint16_t m_imageLength[2] = {0, 0};
    std::uint16_t m_paperLength[2] = {0, 0};

    // ---- dispatch ----------------------------------------------------------------------

    bool lampReady() const { return m_lampOn && simNow() - m_lampSince >= m_config.lampWarmUp; }

    // Returns false for codes it does not start. The list has one entry for each outgoing block,
    // so the shading commands reach takeData() twice, as block 0 and block 1.
    bool modelCommand(std::uint8_t code) override
    {
        switch (code) {
            case 0xD4:  // paper
            case 0xB4:  // double-feed detection
                dataCommand(code, {0});
                return true;
            case 0xC3:  // black shading: parameters, then the table
            case 0xC4:  // white shading
                dataCommand(code, {0, 0});
                return true;
            default:
                return false;
        }
    }

    void thermistor(std::vector<std::uint8_t>* d) override
    {
        d->assign(m_config.esc.thermistor.begin(), m_config.esc.thermistor.end());
    }

    void completeSnapshot(EscSnapshot* s) const override
    {
        s->doubleFeedDetect = m_doubleFeedDetect;
        // Black and white parameters come with separate commands, so the white levels are worked
        // out only once both are in.
        if (!m_shading.black.empty() && !m_shading.white.empty()) {
            for (int face = 0; face < 2; ++face) {
                s->shadedWhite[face] = esc::shadedWhite(m_shading, m_config.esc, m_agcValues, face);
            }
        }
        s->sheetsFed = m_sheetsFed;
    }

    // ---- outgoing data -----------------------------------------------------------------

    void takeData(std::span<const std::uint8_t> d) override
    {
        const std::uint8_t code = m_ex->code;
        const std::size_t block = m_ex->at - 1;  // 0 for the first data block
        // Copied because the span only views the caller's buffer, while commit functions keep the
        // bytes for later.
        std::vector<std::uint8_t> bytes(d.begin(), d.end());
        switch (code) {
            case 0xD1:
                return setWindow(bytes);
            case 0xD4:
                return paperControl(bytes);
            case 0xD0:
                return lamp(bytes);
            case 0xB2:
                return modeByte(bytes, {0, 1}, &m_paperLengthDetect, "paper length detection");
            case 0xB3:
                return modeByte(bytes, {2, 3}, &m_overScan, "over-scan");
            case 0xB4:
                return modeByte(bytes, {0x80, 0x89}, &m_doubleFeedDetect, "double-feed detection");
            case 0xC5:
                return toneTable(bytes);
            case 0xC3:
            case 0xC4:
                return shadingData(code, block, bytes);
            case 0x16:
                if (bytes.size() != 1 || bytes[0] != 0x80) {
                    return refuseData(kEscErrParameter, "start byte of the firmware");
                }
                // Counted as soon as the byte is accepted; the firmware itself starts in the
                // commit.
                ++m_startCommands;
                m_ex->commit = [this] { startFirmware(); };
                return;
            default:
                return commonData(code, block, bytes);
        }
    }

    // Accepts exactly one byte out of the allowed list. The commit writes through field later, so
    // field must point to a member of this object, and the value is captured by copy.
    void modeByte(const std::vector<std::uint8_t>& d, std::initializer_list<std::uint8_t> allowed,
                  std::uint8_t* field, const char* what)
    {
        if (d.size() != 1 || std::find(allowed.begin(), allowed.end(), d[0]) == allowed.end()) {
            return refuseData(kEscErrParameter, std::string(what) + " value");
        }
        m_ex->commit = [field, v = d[0]] { *field = v; };
    }

    void setWindow(const std::vector<std::uint8_t>& d)
    {
        std::string why;
        const std::optional<RawWindow> w = esc::parseWindow(d, m_config.esc.usbPower, &why);
        if (!w) {
            return refuseData(kEscErrParameter, why);
        }
        // The raw bytes and the parsed window are stored in one commit so that they describe the
        // same window. A refused window leaves the earlier one in force.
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
        // Entries are two bytes, low byte first, so 24576 bytes hold 12288 of them. FF 0F is 4095
        // and passes; 00 10 is 4096 and refuses the whole table.
        for (std::size_t i = 0; i < d.size(); i += 2) {
            if ((d[i] | (d[i + 1] << 8)) > kLutMax) {
                return refuseData(kEscErrParameter, "tone table entry above 4095");
            }
        }
        m_ex->commit = [this, d] { m_lut = d; };
    }

    // Handles the two blocks of one command. Block 0 is checked and set aside in m_pendingHeader;
    // block 1 is checked against the window and then committed together with that header.
    // Parameters without their table therefore change no shading.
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
        // The window is captured by value, so the one stored is the one the table was checked
        // against. Black and white keep separate parameters but share one table and one window:
        // after black then white, the white command's table is the one held.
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
                // Only a lamp that was on sets these, so a second off command does not overwrite
                // how warm the lamp was or when it went out.
                if (m_lampOn) {
                    m_warmWhenOff = lampReady();
                    m_lampOffAt = simNow();
                }
                m_lampOn = false;
            };
            return;
        }
        // Switching on takes effect here, not in a commit, because the command is refused while
        // the lamp warms. The warm-up must run on between the host's tries, and a repeated command
        // must not restart it.
        if (!m_lampOn) {
            m_lampOn = true;
            // a lamp switched off briefly for a black reading is still warm
            const bool warm = m_warmWhenOff && simNow() - m_lampOffAt < kLampStaysWarm;
            // Dating the start back by the whole warm-up time makes lampReady() true at once. A
            // ready lamp switched off for 10 s is ready again immediately; after 30 s it warms up
            // anew.
            m_lampSince = warm ? simNow() - m_config.lampWarmUp : simNow();
        }
        if (!lampReady()) {
            refuseData(kEscErrLampWarming, "");
        }
    }

    // ---- feeder --------------------------------------------------------------------------

    void feederInformation(std::vector<std::uint8_t>* d) override
    {
        // Brought up to date first, so this answer already shows a timed cover that has shut and
        // the presses that have come due.
        refreshConditions();
        if (takeButtonPresses(&m_holdLatched)) {
            m_buttonLatched = true;
        }
        const bool longPage = m_model.family == Family::K6400 || m_model.family == Family::K6200;
        // An open cover over an empty feeder with no sheet loaded gives 0x20 + 0x40 = 0x60.
        const std::uint8_t a0 = static_cast<std::uint8_t>(
            (m_coverOpen ? 0x20 : 0) | (m_stack.empty() ? 0x40 : 0) | (m_loaded ? 0x80 : 0));
        // The hold bit is given only to the long-page families: a held button reads 0x05 on a
        // K6400 with paper waiting, but 0x01 on a K230.
        const std::uint8_t a1 =
            static_cast<std::uint8_t>((m_buttonLatched ? 0x01 : 0) |
                                      (m_buttonLatched && m_holdLatched && longPage ? 0x04 : 0) |
                                      (m_stack.empty() ? 0x40 : 0));
        *d = {a0, a1, 0, 0};
        // A press is told once. The hold flag is cleared with it, or the next short press would be
        // reported as held.
        m_buttonLatched = false;
        m_holdLatched = false;
    }

    void imageLengths(std::vector<std::uint8_t>* d) override
    {
        refreshConditions();
        // Two status bytes, then four 16-bit lengths: front image, back image, and the paper
        // length twice. Until measureEnds() fills them in, the image lengths show the window's
        // length and the paper lengths are 0.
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
        // The first check that applies names the error, so an open cover hides both a loaded sheet
        // and an empty feeder.
        if (m_coverOpen) {
            return refuseData(kEscErrCoverOpen, "");
        }
        if (m_loaded) {
            return refuseData(kEscErrPaperJam, "feeding while a sheet is in the paper path");
        }
        if (m_stack.empty()) {
            return refuseData(kEscErrNoPaper, "");
        }
        // A reference, because the sheet stays in the feeder when its cover fault strikes and
        // clearing the fault must reach the sheet in the stack.
        Sheet& next = m_stack.front();
        if (next.fault == SheetFault::CoverOpen) {
            m_coverOpen = true;
            // Without a duration no closing time is set, and the cover stays open until
            // setCoverOpen(false).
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
        // The stack must not be empty here; paperControl() checks that before it leaves this as
        // the commit.
        m_sheet = std::move(m_stack.front());
        m_stack.pop_front();
        m_loaded = true;
        m_pageOpen = false;
        m_pageEnded = false;
        ++m_sheetsFed;
        // the scanner counts every sheet it picks, in both copies of its table
        for (auto* table : {&m_table, &m_stored}) {
            putLe(table->data(), kTotalCount, 4, getLe(table->data(), kTotalCount, 4) + 1);
            // The mask makes the three-byte counters wrap from 0xFFFFFF to 0.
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

    void cancelFeed() override
    {
        m_pageOpen = false;
        m_loaded = false;  // the sheet is sent out unread
    }

    // ---- page and calibration reads ----------------------------------------------------

    void startPage(std::uint8_t code) override
    {
        if (!m_loaded) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a fed sheet");
        }
        // A calibration or shading-table window does not count, even though it is the last one
        // set.
        if (!m_window || !m_window->scan) {
            return refuseAtOnce(code, kEscErrCommand, "page start without a scan window");
        }
        // A lamp that is on but still warming is refused as well.
        if (!lampReady()) {
            return refuseAtOnce(code, kEscErrCommand, "page start with the lamp off");
        }
        oneAnswer(code, [this] {
            // The page keeps its own copy, so a window set later does not change the layout of a
            // page being read.
            m_page = *m_window;
            // Widened to 64 bits before multiplying, since a long page of wide lines can exceed 32
            // bits.
            const std::uint64_t lineBytes = std::uint64_t{m_page.length} * m_page.bytesPerLine();
            const std::uint64_t transfer = std::uint64_t{m_page.dmaLines} * m_page.bytesPerLine();
            // Rounds up: 1000 lines at 300 per transfer make 4 transfers, hence 4 trailers or 32
            // extra bytes. A page of no lines still gets one trailer. The division needs dmaLines
            // and the line size to be above zero.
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
            // The answer has 16 bits for a length, so a longer window reads as 65535 instead of
            // wrapping to a small number.
            m_imageLength[0] = m_imageLength[1] = lines;
            m_paperLength[0] = m_paperLength[1] = 0;
        });
    }

    void pageBlock(std::uint8_t code) override
    {
        if (!m_pageOpen || m_pageLeft == 0) {
            return refuseAtOnce(code, kEscErrCommand, "block read outside a page");
        }
        ++m_pageBlocks;
        const SheetFault fault = m_sheet.fault;
        // The first block arrives normally, and a page of a single block never meets these faults.
        // Clearing the fault makes it strike once. m_loaded is left alone here, so the sheet
        // blocks the next feed until it is ejected or the feed is cancelled.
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
            // nextBlock() does not look at this flag, so closing the page refuses only the blocks
            // after this one.
            m_pageOpen = false;
        }
        if (m_pageBlocks == 2 && (fault == SheetFault::StallIn || fault == SheetFault::Unplug)) {
            m_sheet.fault = SheetFault::None;
            // Attached to the current exchange instead of giving an error answer; the page's own
            // state is not touched here.
            m_ex->fault = EscFault{
                code, 1, fault == SheetFault::StallIn ? EscFaultKind::Stall : EscFaultKind::Unplug,
                0, 1};
        }
    }

    void nextBlock(std::vector<std::uint8_t>* d)
    {
        const std::uint32_t bpl = m_page.bytesPerLine();
        // A full block is dmaLines lines and a trailer, and the last one is what remains. 1000
        // lines at 300 per transfer arrive as 300, 300, 300 and 100. The subtraction below relies
        // on startPage() having counted one trailer for each block.
        const std::uint64_t size = std::min<std::uint64_t>(
            std::uint64_t{m_page.dmaLines} * bpl + kTrailerSize, m_pageLeft);
        const auto lines = static_cast<std::uint32_t>((size - kTrailerSize) / bpl);
        esc::pageLines(m_pageImage, m_pageLine, lines, d);
        d->resize(d->size() + kTrailerSize, 0);
        m_pageLine += lines;
        m_pageLeft -= size;
        // Has to follow the advance of m_pageLine, so that an end inside this block is reported
        // right after it.
        measureEnds();
        if (m_pageLeft == 0) {
            m_pageEnded = true;
            m_pageOpen = false;
            // The next sheet can be fed without an eject command.
            m_loaded = false;  // read in full: the sheet has left the scanner
        }
    }

    // A face's measured end (in raw lines, the front's lead included) is told once the lines
    // read have reached it; the paper length once the sheet has left the back sensor.
    void measureEnds()
    {
        // With a front end at 900, a back end at 940 and blocks of 300 lines, the front's length
        // is told after the third block. The back keeps the window's length until the fourth.
        const std::uint32_t ends[2] = {m_pageImage.frontEnd(), m_pageImage.backEnd()};
        for (int face = 0; face < 2; ++face) {
            if (m_pageLine >= ends[face]) {
                m_imageLength[face] =
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(ends[face], 0xFFFF));
            }
        }
        // A sheet longer than the window never leaves the sensor within the page, so its paper
        // length stays 0.
        if (m_pageLine >= ends[1] && m_pageImage.sheetLines <= m_page.length) {
            const auto paper =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(m_pageImage.sheetLines, 0xFFFF));
            m_paperLength[0] = m_paperLength[1] = paper;
        }
        // This can come before the page is read out: the remaining lines of the window may still
        // be fetched while imageLengths() already reports the end.
        if (m_pageLine >= std::max(ends[0], ends[1])) {
            m_pageEnded = true;
        }
    }

    void calibrationRead(std::uint8_t code) override
    {
        if (!m_window || m_window->scan || m_window->table) {
            return refuseAtOnce(code, kEscErrCommand, "calibration read without its window");
        }
        answerThenRead(code, [this](std::vector<std::uint8_t>* d) {
            // Unlike page start, a lamp that is not ready is no reason to refuse. Its state is
            // passed on instead, which leaves room for a black reading with the lamp off.
            esc::calibrationLines(*m_window, m_config.esc, m_agcValues, lampReady(), d);
            d->resize(d->size() + kTrailerSize, 0);
        });
    }
};

}  // namespace

// The state copies config but keeps references to model and violations, so those two must outlive
// it.
std::unique_ptr<Device::State> makeEscState(const DeviceConfig& config, const ModelInfo& model,
                                            std::atomic<std::size_t>& violations)
{
    return std::make_unique<EscState>(config, model, violations);
}

}  // namespace lv::sim
