// Command-block transport and 8830 commands: the exact bytes written, status masking, reply
// decoding, sense mapping, argument refusals and the bounded readiness wait, over scripted
// byte chats and the simulated scanner.
#include "lvcmdblock/CommandBlock.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvcmdblock/Lv8830Commands.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevctltest/NoTraceFile.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"
#include "lvusb/LvUSBDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lv::cmdblock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using lv::plat::UsbStatus;

// ---- a scripted bus: one scanner whose pipes play a chat ---------------------------------

struct Step
{
    bool out = true;
    Bytes bytes;  // written by the host, or answered by the scanner
    // Handed to the driver after the bytes have matched; on a write, a value other than Ok also
    // reports 0 bytes transferred.
    UsbStatus status = UsbStatus::Ok;
    bool clear = false;  // the host clears the halt of the pipe `out` names
};

// Gives a full-size command block with the signature in front and the CDB at its offset. The
// padding is zero and is compared like the rest, so a stray byte behind a short CDB fails the
// step.
Bytes block(std::initializer_list<std::uint8_t> cdb)
{
    Bytes b(kCommandBlockSize, 0);
    b[0] = 'C';
    std::copy(cdb.begin(), cdb.end(), b.begin() + kCdbOffset);
    return b;
}
Step cmd(std::initializer_list<std::uint8_t> cdb) { return {true, block(cdb)}; }
Step clearHalt(bool out) { return {out, {}, UsbStatus::Ok, true}; }
Step dataOut(Bytes b) { return {true, std::move(b)}; }
Step reply(Bytes b) { return {false, std::move(b)}; }
// The byte goes in unmasked, so a test can answer 03h and see what the transport makes of it.
Step status(std::uint8_t byte9)
{
    Bytes s(kStatusBlockSize, 0);
    s[0] = 'S';
    s[9] = byte9;
    return {false, s};
}
// Leaves out the terminating null: "GET OFFSET MAIN " gives 16 bytes, the 0x10 its diagnostic CDB
// announces.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Plays the chat one transfer at a time. Script, position and mismatch text belong to the
// ScriptBus and are reached by pointer, so the bus must outlive the port, and a new chat can start
// while the driver keeps the same port open.
class ScriptPort final : public lv::plat::UsbPort
{
public:
    explicit ScriptPort(std::vector<Step>* steps, std::string* mismatch, std::size_t* next)
        : m_steps(steps), m_mismatch(mismatch), m_next(next)
    {
    }
    lv::plat::UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned) override
    {
        const Step* s = take(true);
        if (s == nullptr) {
            return {UsbStatus::Io, 0};
        }
        // Runs to the longer of the two lengths, so a length error is a mismatch too: 12 bytes
        // written against 10 expected fail at byte 10. The index tests come first and keep the
        // comparison inside both buffers.
        for (std::size_t i = 0; i < std::max(bytes.size(), s->bytes.size()); ++i) {
            if (i >= bytes.size() || i >= s->bytes.size() || bytes[i] != s->bytes[i]) {
                // take() has already moved the position on, hence the 1 taken off to name the step
                // being compared.
                fail("step " + std::to_string(*m_next - 1) + ": byte " + std::to_string(i) +
                     " differs (" + std::to_string(bytes.size()) + " bytes written, " +
                     std::to_string(s->bytes.size()) + " expected)");
                return {UsbStatus::Io, 0};
            }
        }
        return {s->status, s->status == UsbStatus::Ok ? bytes.size() : 0};
    }
    lv::plat::UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned) override
    {
        const Step* s = take(false);
        if (s == nullptr) {
            // The driver sees an ordinary timeout here, but take() has stored a mismatch, so
            // finished() still tells a script error from a scripted timeout.
            return {UsbStatus::Timeout, 0};
        }
        // An answer longer than the buffer is cut and its rest dropped with the step; a shorter
        // one reports its own length, which the short-reply cases depend on.
        const std::size_t n = std::min(buffer.size(), s->bytes.size());
        std::copy_n(s->bytes.begin(), n, buffer.begin());
        return {s->status, n};
    }
    UsbStatus clearHalt(bool in) override
    {
        // The port interface names the IN pipe and a step names the OUT pipe, so the flag is
        // inverted.
        const Step* s = take(!in, true);
        return s == nullptr ? UsbStatus::Io : UsbStatus::Ok;
    }

private:
    const Step* take(bool out, bool clear = false)
    {
        // The first mismatch sticks: later transfers fail without moving the position or replacing
        // the text, so where() reports the cause and not its consequences.
        if (!m_mismatch->empty()) {
            return nullptr;
        }
        if (*m_next >= m_steps->size()) {
            fail(std::string("unexpected ") + (out ? "write" : "read") + " after the chat");
            return nullptr;
        }
        // The step is used up before its direction is checked, and the pointer returned stays good
        // until play() replaces the vector.
        const Step& s = (*m_steps)[(*m_next)++];
        if (s.out != out || s.clear != clear) {
            fail("step " + std::to_string(*m_next - 1) + ": expected " +
                 (s.clear ? "clearing the halt of the " : "a ") + (s.out ? "write" : "read") +
                 (s.clear ? " pipe" : ""));
            return nullptr;
        }
        return &s;
    }
    void fail(std::string what) { *m_mismatch = std::move(what); }

    std::vector<Step>* m_steps;
    std::string* m_mismatch;
    std::size_t* m_next;
};

// A backend with one fixed device. Each port it opens shares this object's script, position and
// mismatch, which is how a test steers a driver that was opened earlier in the fixture.
class ScriptBus final : public lv::plat::UsbBackend
{
public:
    std::vector<lv::plat::UsbDeviceInfo> devices() override
    {
        return {{lv::plat::usbVendorId(), 0x1096, 0x14100000, true}};
    }
    std::uint32_t watch(Listener) override { return 0; }
    void unwatch() override {}
    std::uint32_t open(const lv::plat::UsbDeviceInfo&,
                       std::unique_ptr<lv::plat::UsbPort>* out) override
    {
        *out = std::make_unique<ScriptPort>(&steps, &mismatch, &next);
        return 0;
    }
    // Assigns into the existing members, so the pointers an open port holds remain valid. Clearing
    // the mismatch lets the next case of a table run after a failed one.
    void play(std::vector<Step> s)
    {
        steps = std::move(s);
        next = 0;
        mismatch.clear();
    }
    // Leftover steps count as failure as well as mismatches, so a command that stops early is
    // caught. After an empty chat, true means that nothing was transferred.
    bool finished() const { return mismatch.empty() && next == steps.size(); }
    std::string where() const
    {
        return mismatch.empty() ? std::to_string(steps.size() - next) + " steps left" : mismatch;
    }

    std::vector<Step> steps;
    std::size_t next = 0;
    std::string mismatch;
};

// ---- the commands over a driver -------------------------------------------------------

class Commands final : public Lv8830Commands
{
public:
    explicit Commands(LvUSBDriver* driver) : m_driver(driver) {}
    // These three flags stand for the device state that the transport asks for through the
    // overrides below; tests flip them between calls.
    std::atomic<bool> created{true};
    std::atomic<bool> scanning{false};
    std::atomic<bool> stop{false};
    using CommandBlockTransport::mapReturnError;
    using CommandBlockTransport::waitScanReady;

protected:
    LvUSBDriver* commandDriver() const override { return m_driver; }
    bool isDeviceCreated() const override { return created; }
    bool isScanRunning() const override { return scanning; }
    bool isStopRequested() const override { return stop; }

private:
    LvUSBDriver* m_driver;
};

class CommandBlockTest : public ::testing::Test
{
protected:
    CommandBlockTest()
    {
        // The log switch is global, and one test turns it on; it is reset here and in the
        // destructor so that no setting leaks into another test.
        LOG_MODE = 0;
        EXPECT_EQ(0u, m_driver.Initialize());
        EXPECT_EQ(0u, m_driver.OpenDevice());
    }
    ~CommandBlockTest() override { LOG_MODE = 0; }

    // Declaration order matters: the clock is installed before the driver is built, and the driver
    // and commands, which refer to the members above them, are destroyed first.
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    ScriptBus m_bus;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    Commands m_cmd{&m_driver};
};

// Builds fixed-format sense data. Byte 2 packs the flags above the key, so key 3 with eom gives
// 0x43. Byte 7 counts the bytes after it: 8 + 10 = 18, the 0x12 that requestSense() expects in the
// CDB.
Bytes senseData(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, bool eom = false,
                bool ili = false)
{
    Bytes d(kSenseDataSize, 0);
    d[0] = 0x70;
    d[2] = static_cast<std::uint8_t>((eom ? 0x40 : 0) | (ili ? 0x20 : 0) | key);
    d[7] = 0x0A;
    d[12] = asc;
    d[13] = ascq;
    return d;
}

// The sense command has a status block of its own, so the chat needs three steps; without the last
// one the transport would find no status to read.
std::vector<Step> requestSense(Bytes sense)
{
    return {cmd({0x03, 0, 0, 0, 0x12, 0}), reply(std::move(sense)), status(0)};
}

TEST_F(CommandBlockTest, StatusByteIsMaskedAndABadStatusBlockKeepsTheLastStatus)
{
    struct Case
    {
        const char* name;
        Bytes block;
        std::uint32_t code;
        std::uint8_t lastStatus;
    };
    // The signature is right and the length wrong, while the next block has the right length and a
    // wrong signature, so each refusal has a single cause.
    Bytes shortBlock(12, 0);
    shortBlock[0] = 'S';
    Bytes wrongSignature = status(0).bytes;
    wrongSignature[0] = 'X';
    // The order counts, because the last status carries over: "busy" leaves 08h, and the two bad
    // blocks after it must not disturb that. The first two rows show bits 0, 6 and 7 being
    // dropped: 03h becomes 02h and C0h becomes 0.
    const Case cases[] = {
        {"03h_is_check_condition", status(0x03).bytes, kStatusNotGood, 0x02},
        {"C0h_is_good", status(0xC0).bytes, 0, 0x00},
        {"busy", status(0x08).bytes, kStatusNotGood, 0x08},
        {"short_block", shortBlock, kStatusNotRead, 0x08},
        {"wrong_signature", wrongSignature, kStatusNotRead, 0x08},
    };
    // Starts from a known last status that differs from the first case's 02h, so that case has to
    // change it.
    m_bus.play({cmd({0, 0, 0, 0, 0, 0}), status(0x08)});
    ASSERT_EQ(kStatusNotGood, m_cmd.TestUnitReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.play({cmd({0, 0, 0, 0, 0, 0}), reply(c.block)});
        EXPECT_EQ(c.code, m_cmd.TestUnitReady());
        EXPECT_EQ(c.lastStatus, m_cmd.lastStatusByte());
        EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    }
}

TEST_F(CommandBlockTest, CommandsWriteTheirExactBytes)
{
    LV8830_WINDOW_INFO w;
    w.uiXRes = 300;
    w.uiYRes = 200;
    // Four different bytes, so a wrong byte order or a shifted field shows in the descriptor; a
    // small value such as 5 would reveal less.
    w.ulULX = 0x01020304;
    w.ulULY = 5;
    w.ulWidth = 10624;
    w.ulLength = 16800;
    w.ucImageComposition = 5;
    w.bReverse = true;
    w.ucCompressionType = 0x81;
    w.ucCompressionArg = 5;
    w.ucEdgeEmphasize = 3;
    w.ulPaperWidth = 10624;
    w.ulPaperLength = 16800;
    Bytes descriptor(kWindowDescriptorSize, 0);
    // Numbers are big-endian: 300 is 01 2C, 10624 is 29 80 and 16800 is 41 A0. The list holds 64
    // bytes, the 0x40 in the parameter header; with the 8 header bytes that makes 72, the 0x48 in
    // the SET WINDOW CDB.
    descriptor = {0x80, 0,    0x01, 0x2C, 0x00, 0xC8, 0x01, 0x02, 0x03, 0x04, 0, 0, 0,
                  5,    0,    0,    0x29, 0x80, 0,    0,    0x41, 0xA0, 0,    0, 0, 5,
                  8,    0,    0,    0x80, 0,    0,    0x81, 5,    0,    0,    0, 0, 0,
                  0,    0xC1, 0x80, 0x01, 0x05, 0,    0,    3,    0,    0,    0, 0, 0,
                  0,    0xC0, 0,    0,    0x29, 0x80, 0,    0,    0x41, 0xA0, 0, 0};
    std::uint8_t lut[256];
    makeGammaLut(lut);
    // Ten header bytes and 256 table bytes make 266, the 01 0A of the CDB. The table comes from
    // makeGammaLut(), so this case checks the framing and GammaTableFollowsTheCurve checks the
    // values.
    const Bytes lutData = concat({{0, 0, 0x10, 0, 0x01, 0, 0x01, 0, 0, 0}, Bytes(lut, lut + 256)});
    const std::uint8_t page3c[8] = {0x3C, 0x06, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00};
    // 65536 needs the third length byte of the read CDB: it must go out as 01 00 00, where a
    // 16-bit length would wrap to 0.
    std::uint8_t image[65536];
    // Filled through a reference capture by the image read in the table and checked after the
    // loop.
    unsigned long count = 0;

    struct Case
    {
        const char* name;
        std::function<std::uint32_t()> call;
        std::vector<Step> chat;
    };
    // Calls are stored and run later, once their chat is loaded. Scan(0xFF) must name both
    // windows, 00 and 80, with length 2, while 0x80 names one. Counters are numbered from 0, so
    // the third is cleared with ClearCount(2) and the digit 2 in the text.
    const Case cases[] = {
        {"scan_both",
         [&] { return m_cmd.Scan(0xFF); },
         {cmd({0x1B, 0, 0, 0, 2, 0}), dataOut({0x00, 0x80}), status(0)}},
        {"scan_back",
         [&] { return m_cmd.Scan(0x80); },
         {cmd({0x1B, 0, 0, 0, 1, 0}), dataOut({0x80}), status(0)}},
        {"set_window_back_only",
         [&] { return m_cmd.SetWindow(nullptr, &w); },
         {cmd({0x24, 0, 0, 0, 0, 0, 0, 0, 0x48, 0}),
          dataOut(concat({{0, 0, 0, 0, 0, 0, 0, 0x40}, descriptor})), status(0)}},
        {"get_image_data_back_64k",
         [&] { return m_cmd.GetImageData(0x80, image, 65536, &count); },
         {cmd({0x28, 0, 0, 0, 0, 0x80, 0x01, 0x00, 0x00, 0}), reply(Bytes(100, 7)), status(0)}},
        {"image_ready",
         [&] { return m_cmd.CheckImageDataIsReady(0x00, 0x123456); },
         {cmd({0xF1, 0x10, 0x00, 0, 0, 0, 0x12, 0x34, 0x56, 0}), status(0)}},
        {"send_lut",
         [&] { return m_cmd.SendLUT(8, lut); },
         {cmd({0x2A, 0, 0x83, 0, 0, 0, 0, 0x01, 0x0A, 0}), dataOut(lutData), status(0)}},
        {"mode_select_auto_size",
         [&] { return m_cmd.ModeSelect(page3c); },
         {cmd({0x15, 0x10, 0, 0, 12, 0}),
          dataOut({0, 0, 0, 0, 0x3C, 0x06, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00}), status(0)}},
        {"lamp_off",
         [&] { return m_cmd.LampControl(false); },
         {cmd({0xF1, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}), status(0)}},
        {"feed",
         [&] { return m_cmd.PaperControl(true); },
         {cmd({0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}), status(0)}},
        {"cancel_read",
         [&] { return m_cmd.CancelReadImageData(); },
         {cmd({0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}), status(0)}},
        {"clear_counter_3",
         [&] { return m_cmd.ClearCount(2); },
         {cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(text("READ COUNT CLR 2")), status(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.play(c.chat);
        // A wrong byte makes the port answer with an I/O error, so the command returns non-zero
        // here and where() below gives the step and byte.
        EXPECT_EQ(0u, c.call());
        EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    }
    // The scanner answered 100 of the 65536 bytes asked for; the count must be what arrived, not
    // what was requested.
    EXPECT_EQ(100u, count);
}

TEST_F(CommandBlockTest, RepliesAreDecodedEvenWhenTheStatusIsNotGood)
{
    // sign-magnitude offsets, big-endian positions
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(text("GET OFFSET MAIN ")), status(0),
                cmd({0x1C, 0, 0, 0, 0x06, 0}), reply({0x85, 0x02, 0x01, 0x2C, 0x00, 0x0A}),
                status(0x02)});
    // 0x85 is the sign bit with magnitude 5, so -5; read as two's complement it would be -123. The
    // positions 01 2C and 00 0A are 300 and 10.
    LV8830_OFFSET offset;
    EXPECT_EQ(kStatusNotGood, m_cmd.GetOffset(&offset));
    EXPECT_EQ(-5, offset.scOffsetFront);
    EXPECT_EQ(2, offset.scOffsetBack);
    EXPECT_EQ(300, offset.uiPositionOffsetFront);
    EXPECT_EQ(10, offset.uiPositionOffsetBack);
    EXPECT_EQ(0x02, m_cmd.lastStatusByte());  // the second status is the one kept

    // little-endian counters of 32, 24 and 24 bits
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(text("READ COUNT      ")), status(0),
                cmd({0x1C, 0, 0, 0, 0x0A, 0}),
                reply({0x10, 0x27, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x05, 0x00, 0x00}), status(0)});
    // 10 27 00 00 is 0x2710 = 10000, E8 03 00 is 0x03E8 = 1000 and 05 00 00 is 5. The widths 4 + 3
    // + 3 make the 10 bytes asked for.
    unsigned long c1 = 0, c2 = 0, c3 = 0;
    EXPECT_EQ(0u, m_cmd.ReadCount(&c1, &c2, &c3));
    EXPECT_EQ(10000u, c1);
    EXPECT_EQ(1000u, c2);
    EXPECT_EQ(5u, c3);

    // correction coefficients: 15-bit integer part, four packed decimal digits, sign bit
    Bytes hosei(56, 0);
    // The values are in ten-thousandths. FF FF 99 99 is the sign bit, 0x7FFF = 32767 and the
    // digits 9999: -(32767 * 10000 + 9999) = -327679999, the largest magnitude the format holds.
    // 00 01 25 00 is 1.2500, so 12500.
    const Bytes groups[] = {{0xFF, 0xFF, 0x99, 0x99},
                            {0x7F, 0xFF, 0x99, 0x99},
                            {0x00, 0x01, 0x25, 0x00},
                            {0x80, 0x00, 0x50, 0x00}};
    for (std::size_t i = 0; i < 4; ++i) {
        // Fills the reply from its end: group 13 at byte 52 is slBackG, and F, E and D lie at
        // bytes 48, 44 and 40. The groups in front stay zero, which is why slFrontA is expected to
        // be 0.
        std::copy(groups[i].begin(), groups[i].end(), hosei.begin() + 4 * 13 - 4 * i);
    }
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(text("GET HOSEI PARA  ")), status(0),
                cmd({0x1C, 0, 0, 0, 0x38, 0}), reply(hosei), status(0)});
    LV8830_HOSEI_PARAMS p;
    EXPECT_EQ(0u, m_cmd.GetHoseiParams(&p));
    EXPECT_EQ(-327679999, p.slBackG);
    EXPECT_EQ(327679999, p.slBackF);
    EXPECT_EQ(12500, p.slBackE);
    EXPECT_EQ(-5000, p.slBackD);
    EXPECT_EQ(0, p.slFrontA);

    // hardware status bits and the short INQUIRY reply
    m_bus.play({cmd({0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}),
                reply({0, 0, 0, 0x20, 0x01, 0x0B, 0x81, 0, 0, 0, 0, 0}), status(0)});
    // The flags are expected as 1, not as the masked bit: a plain mask of the 0x20 in the reply
    // would give 32.
    LV8830_HARDWARE_STATUS hw;
    EXPECT_EQ(0u, m_cmd.GetHardwareStatus(&hw));
    EXPECT_EQ(1, hw.bAdfOpen);
    EXPECT_EQ(1, hw.bScanButton);
    EXPECT_EQ(0x0B, hw.ucByte5Low);
    EXPECT_EQ(1, hw.bDoubleFeed);
    EXPECT_EQ(1, hw.bNoMorePaper);
    m_bus.play({cmd({0x12, 0, 0, 0, 0x60, 0}),
                reply(concat({Bytes(8, 0), text("TARNOVA vx-8830QZT      0100"), Bytes(60, 0)})),
                status(0x02)});
    // The text starts after 8 header bytes and splits into 8, 16 and 4 characters. The padding
    // blanks are kept and each string is terminated, even with the status not good.
    LV8830_HARDWARE_INFO info;
    EXPECT_EQ(kStatusNotGood, m_cmd.GetHardwareInfo(&info));
    EXPECT_STREQ("TARNOVA ", info.szVendor);
    EXPECT_STREQ("vx-8830QZT      ", info.szProduct);
    EXPECT_STREQ("0100", info.szRevision);

    m_bus.play({cmd({0x28, 0, 0x80, 0, 0, 0x00, 0, 0, 0x18, 0}),
                reply({0, 0, 0x01, 0x00, 0, 0x02, 0, 0, 9, 9, 9, 9,
                       0, 0, 0x04, 0x9D, 0, 0,    0, 0, 0, 0, 0, 0}),
                status(0), cmd({0x28, 0, 0x81, 0, 0, 0x80, 0, 0, 0x08, 0}),
                reply({0, 0, 0, 0, 0x04, 0x9D, 0, 0}), status(0)});
    // The first two values and the length are 32-bit big-endian numbers at bytes 0, 4 and 12; the
    // 9s at byte 8 would show up if a field were read from the wrong place. The paper length reply
    // has its 16-bit value at byte 4, and 04 9D is 1181 in both.
    LV_IMAGEDATA_INFO imageInfo;
    std::uint16_t paper = 0;
    EXPECT_EQ(0u, m_cmd.GetImageDataInfo(0x00, &imageInfo));
    EXPECT_EQ(0u, m_cmd.GetPaperLength(0x80, &paper));
    EXPECT_EQ(256u, imageInfo.ulInfo1);
    EXPECT_EQ(0x20000u, imageInfo.ulInfo2);
    EXPECT_EQ(1181u, imageInfo.ulPaperLength);
    EXPECT_EQ(1181, paper);
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();
}

TEST_F(CommandBlockTest, AReplyShorterThanItsRecordFailsTheCommandOnceItsStatusIsRead)
{
    struct Case
    {
        const char* name;
        std::vector<Step> chat;
        // Takes the commands as an argument, so a table entry needs no captures and keeps its
        // output record local to the call.
        std::function<std::uint32_t(Commands&)> command;
        std::uint32_t code;
    };
    // Page information is 24 bytes long (0x18 in the CDB), so these 4 hold the first number and
    // nothing of the paper length.
    const Bytes info4 = {0, 0, 0x10, 0};
    const Case cases[] = {
        {"page_information_of_4_bytes",
         {cmd({0x28, 0, 0x80, 0, 0, 0x00, 0, 0, 0x18, 0}), reply(info4), status(0)},
         [](Commands& c) {
             LV_IMAGEDATA_INFO i;
             return c.GetImageDataInfo(0x00, &i);
         },
         kDataInFailed},
        {"lens_coefficients_of_20_bytes",
         {cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(text("GET HOSEI PARA  ")), status(0),
          cmd({0x1C, 0, 0, 0, 0x38, 0}), reply(Bytes(20, 0x11)), status(0)},
         [](Commands& c) {
             LV8830_HOSEI_PARAMS p;
             return c.GetHoseiParams(&p);
         },
         kDataInFailed},
        {"sense_of_8_bytes",
         {cmd({0x03, 0, 0, 0, 0x12, 0}), reply(Bytes(8, 0x70)), status(0)},
         [](Commands& c) {
             LV8830_SENSE sense;
             return c.RequestSense(&sense);
         },
         kDataInFailed},
        {"a_bad_status_still_decides",
         {cmd({0x28, 0, 0x81, 0, 0, 0x00, 0, 0, 0x08, 0}), reply({}), status(0x02)},
         [](Commands& c) {
             // The reply is empty, which alone would give kDataInFailed; the check condition read
             // afterwards takes precedence, so the caller can still go on to ask for the sense.
             std::uint16_t length = 0;
             return c.GetPaperLength(0x00, &length);
         },
         kStatusNotGood},
        {"image_data_may_come_short",
         {cmd({0x28, 0, 0, 0, 0, 0x00, 0, 0x10, 0, 0}), reply(Bytes(100, 0xAB)), status(0)},
         [](Commands& c) {
             std::vector<std::uint8_t> block(4096);
             unsigned long count = 0;
             const std::uint32_t r = c.GetImageData(0x00, block.data(), block.size(), &count);
             // The table compares one code, so the count is folded into it: any non-zero return or
             // a count other than 100 becomes 0xBAD. Image data is the exception to the length
             // rule, as 100 of 4096 bytes succeed.
             return r == 0 && count == 100 ? 0u : 0xBADu;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.play(c.chat);
        EXPECT_EQ(c.code, c.command(m_cmd));
        EXPECT_TRUE(m_bus.finished()) << m_bus.where();  // the status was read all the same
    }
}

TEST_F(CommandBlockTest, RefusedArgumentsAndAnUncreatedDeviceSendAndLogNothing)
{
    // Logging is switched on so that the missing log file at the end proves something.
    LOG_MODE = 1;
    const std::uint8_t page3a[8] = {0x3A, 6, 0, 0, 0, 0, 0, 0};
    std::uint8_t buffer[16];
    unsigned long count = 0;
    // With an empty chat the first transfer of any kind is a mismatch, which finished() reports at
    // the end.
    m_bus.play({});
    EXPECT_EQ(kBadArgument, m_cmd.Scan(0x01));
    EXPECT_EQ(kModePageNotSupported, m_cmd.ModeSelect(page3a));
    EXPECT_EQ(kBadArgument, m_cmd.SendLUT(9, buffer));
    EXPECT_EQ(kBadArgument, m_cmd.ClearCount(3));
    EXPECT_EQ(kBadArgument, m_cmd.SetWindow(nullptr, nullptr));
    // 0x40 names neither the front (0x00) nor the back (0x80).
    EXPECT_EQ(kBadArgument, m_cmd.GetImageData(0x40, buffer, sizeof buffer, &count));
    EXPECT_EQ(kBadArgument, m_cmd.CheckImageDataIsReady(0x01, 16));
    // Switched off after the argument checks, so the refusals above come from the arguments and
    // not from the missing device.
    m_cmd.created = false;
    EXPECT_EQ(kDeviceNotCreated, m_cmd.TestUnitReady());
    // The device check comes before the pointer check: a null result pointer still gives
    // kDeviceNotCreated.
    EXPECT_EQ(kDeviceNotCreated, m_cmd.GetOffset(nullptr));
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    EXPECT_FALSE(std::filesystem::exists(deviceLogFolder() / "DeviceLog.log"));
}

TEST_F(CommandBlockTest, SenseMapsToTheErrorTable)
{
    struct Case
    {
        std::uint8_t key, asc, ascq;
        std::uint32_t code;
    };
    // The key decides first: 80h/03h means no paper under key 3 but an image overflow under key
    // 0Bh. The rows expecting kNotUnderstood show that an unlisted qualifier, such as 80h/04h or
    // 2Ch/01h, falls through instead of taking a neighbour's code.
    const Case cases[] = {
        {0, 0x12, 0x34, kNoSense},
        {2, 0x04, 0x01, kNotReady},
        {3, 0x80, 0x01, kPaperJam},
        {3, 0x80, 0x02, kCoverOpen},
        {3, 0x80, 0x03, kNoPaper},
        {3, 0x80, 0x07, kDoubleFeed},
        {3, 0x80, 0x13, kDataNotEnough},
        {3, 0x80, 0x04, kNotUnderstood},
        {4, 0x00, 0x06, kBrightness},
        {5, 0x00, 0x09, kPaperJam},
        {5, 0x26, 0x00, kInvalidParameterField},
        {5, 0x2C, 0x02, kWindowCombination},
        {5, 0x2C, 0x01, kNotUnderstood},
        {0xB, 0x80, 0x03, kImageOverflow},
        {6, 0x00, 0x00, kNotUnderstood},
    };
    for (const Case& c : cases) {
        // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int{c.key} << "/" << int{c.asc} << "/" << int{c.ascq});
        m_bus.play(requestSense(senseData(c.key, c.asc, c.ascq)));
        EXPECT_EQ(c.code, m_cmd.GetProperError());
        EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    }
}

TEST_F(CommandBlockTest, ReturnErrorMappingAsksForSenseOnlyOnCheckCondition)
{
    // Leaves the given status as the transport's last one, by way of a real command.
    // mapReturnError() decides by that stored value, so this must run before the chat for the
    // mapping is loaded.
    auto lastStatus = [&](std::uint8_t s) {
        m_bus.play({cmd({0, 0, 0, 0, 0, 0}), status(s)});
        EXPECT_EQ(kStatusNotGood, m_cmd.TestUnitReady());
    };
    lastStatus(0x08);
    // Busy is not a check condition: a sense request here would meet the empty chat and fail.
    m_bus.play({});
    EXPECT_EQ(kStatusNotGood, m_cmd.mapReturnError(kStatusNotGood));
    lastStatus(0x18);
    m_bus.play({});
    EXPECT_EQ(kReservationConflict, m_cmd.mapReturnError(kStatusNotGood));
    // The last status is still 18h at this point, yet a code other than kStatusNotGood passes
    // through unchanged.
    EXPECT_EQ(kCommandNotWritten, m_cmd.mapReturnError(kCommandNotWritten));
    EXPECT_EQ(0u, m_cmd.mapReturnError(0));
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    lastStatus(0x02);
    m_bus.play(requestSense(senseData(3, 0x80, 0x02)));
    EXPECT_EQ(kCoverOpen, m_cmd.mapReturnError(kStatusNotGood));
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();
}

TEST_F(CommandBlockTest, FailedPhasesGiveTheirCodesAndKeepTheUsbError)
{
    struct Case
    {
        const char* name;
        std::vector<Step> chat;
        std::uint32_t code;
    };
    // Each chat ends where the command must give up: after a stalled block there is the halt to
    // clear but no data or status phase, and an unplugged device gets no clearing at all.
    const Case cases[] = {
        {"block_stalls",
         {{true, block({0x1B, 0, 0, 0, 1, 0}), UsbStatus::Stall}, clearHalt(true)},
         kCommandNotWritten},
        {"data_out_unplugged",
         {cmd({0x1B, 0, 0, 0, 1, 0}), {true, {0x00}, UsbStatus::NoDevice}},
         kDataOutFailed},
        {"status_times_out",
         {cmd({0x1B, 0, 0, 0, 1, 0}), dataOut({0x00}), {false, {}, UsbStatus::Timeout}},
         kStatusNotRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.play(c.chat);
        EXPECT_EQ(c.code, m_cmd.Scan(0x00));
        // The return code tells which phase failed; the USB error is kept separately and is the
        // same for these three causes.
        EXPECT_EQ(kGeneralFailure, m_cmd.lastCommandUsbError());
        EXPECT_TRUE(m_bus.finished()) << m_bus.where();
    }
    // The stall is now on the reading side, so the IN pipe is cleared. No status step follows: a
    // failed data phase ends the command, whereas a merely short reply still has its status read.
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}),
                dataOut(text("GET FIRST DATE  ")),
                status(0),
                cmd({0x1C, 0, 0, 0, 0x04, 0}),
                {false, {}, UsbStatus::Stall},
                clearHalt(false)});
    std::uint8_t y = 0, m = 0, d = 0;
    EXPECT_EQ(kDataInFailed, m_cmd.GetSelfTestDate(&y, &m, &d));
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();
}

TEST_F(CommandBlockTest, FirstReadDateIsWrittenOnlyWhenTheScannerHasNone)
{
    m_clock.setWall(std::chrono::system_clock::from_time_t(1236500000));  // 8 March 2009
    // The instant is 08:13 UTC, so a machine far enough west is still on 7 March. Month and day
    // are therefore taken from the local date, while the year byte is 9 in either case.
    const lv::LocalTime today = lv::localNow();
    const Bytes ask = text("GET FIRST DATE  ");
    // Year 0 counts as no date even though month 4 and day 1 are filled in. The write carries 16
    // text bytes and 4 date bytes, 0x14 in all, and is followed by a one-byte answer where 0 means
    // accepted.
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(ask), status(0),
                cmd({0x1C, 0, 0, 0, 0x04, 0}), reply({0, 0, 4, 1}), status(0),
                cmd({0x1D, 0, 0, 0, 0x14, 0}),
                dataOut(concat({text("FIRST READ DATE "),
                                {0, 9, static_cast<std::uint8_t>(today.month),
                                 static_cast<std::uint8_t>(today.day)}})),
                status(0), cmd({0x1C, 0, 0, 0, 0x01, 0}), reply({0}), status(0)});
    EXPECT_EQ(0u, m_cmd.SetFirstReadDate());
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();

    // A year other than 0 ends the command after the query: the chat has no write step, so an
    // overwrite would be a mismatch.
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x10, 0}), dataOut(ask), status(0),
                cmd({0x1C, 0, 0, 0, 0x04, 0}), reply({0, 9, 3, 8}), status(0)});
    EXPECT_EQ(0u, m_cmd.SetFirstReadDate());
    EXPECT_TRUE(m_bus.finished()) << m_bus.where();

    // a refused date is a failure even with a good status
    m_bus.play({cmd({0x1D, 0, 0, 0, 0x14, 0}),
                dataOut(concat({text("FIRST READ DATE "), {0, 9, 3, 8}})), status(0),
                cmd({0x1C, 0, 0, 0, 0x01, 0}), reply({1}), status(0)});
    EXPECT_EQ(kGeneralFailure, m_cmd.SetSelfTestDate(9, 3, 8));
}

// The samples agree with 255 * (i / 255)^(1 / 1.8), rounded to nearest: 128 gives 173.9, so 174,
// and 1 gives 11.7, so 12 where truncation would give 11.
TEST(CommandBlockLut, GammaTableFollowsTheCurve)
{
    std::uint8_t lut[256];
    makeGammaLut(lut);
    EXPECT_EQ(0, lut[0]);
    EXPECT_EQ(12, lut[1]);
    EXPECT_EQ(118, lut[64]);
    EXPECT_EQ(174, lut[128]);
    EXPECT_EQ(218, lut[192]);
    EXPECT_EQ(255, lut[255]);
}

// ---- the readiness wait against the simulated scanner -----------------------------------

class CommandBlockSimTest : public ::testing::Test
{
protected:
    CommandBlockSimTest()
    {
        LOG_MODE = 0;
        // The scanner is plugged in before the driver starts, so that OpenDevice() has something
        // to open.
        m_bus.plug(*m_device);
        EXPECT_EQ(0u, m_driver.Initialize());
        EXPECT_EQ(0u, m_driver.OpenDevice());
        // A short limit keeps the number of 3 ms polls small; the time itself passes on the manual
        // clock.
        m_cmd.setReadyWaitLimit(2s);
    }

    NoTraceFile m_noTrace;
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    // Declared before the bus that refers to it, so it is destroyed after the bus and the driver.
    std::unique_ptr<lv::sim::Device> m_device = lv::sim::Device::create({});
    lv::sim::SimBackend m_bus;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    Commands m_cmd{&m_driver};
};

TEST_F(CommandBlockSimTest, ScanReadyWaitPollsWhileBusyWithinItsLimit)
{
    m_device->setBusyPolls(20);
    auto before = m_clock.monotonicNow();
    EXPECT_EQ(0u, m_cmd.waitScanReady());
    // An exact match: the first poll comes without a delay and nothing is waited after the
    // successful one, otherwise it would be 63 ms.
    EXPECT_EQ(60ms, m_clock.monotonicNow() - before);  // 20 polls, 3 ms apart

    m_device->setBusyPolls(100000);  // busy for ever: the wait gives up with the last code
    before = m_clock.monotonicNow();
    EXPECT_EQ(kStatusNotGood, m_cmd.waitScanReady());
    EXPECT_GE(m_clock.monotonicNow() - before, 2s);
    // The limit is noticed between polls, and 2000 is no multiple of 3, so the wait may run
    // slightly over, to about 2001 ms.
    EXPECT_LT(m_clock.monotonicNow() - before, 2s + 10ms);

    // The scanner still has tens of thousands of busy answers left, so a return at 0 ms can only
    // come from the stop flag.
    m_cmd.stop = true;  // a stop request ends it at the next poll
    before = m_clock.monotonicNow();
    EXPECT_EQ(kStatusNotGood, m_cmd.waitScanReady());
    EXPECT_EQ(0ms, m_clock.monotonicNow() - before);
    m_cmd.stop = false;

    // Busy is cleared first; otherwise the wait would keep polling on "not ready" and not reach
    // the cover condition.
    m_device->setBusyPolls(0);
    m_device->setCoverOpen(true);  // a condition that is not "not ready" ends it at once
    EXPECT_EQ(kCoverOpen, m_cmd.waitScanReady());
    EXPECT_EQ(0u, m_device->violationCount());
}

// A scanner that keeps answering busy is shown as not answering once the wait has gone on
// for the notice time, and the notice goes when the wait ends; a short wait shows nothing.
TEST_F(CommandBlockSimTest, AScannerThatStaysBusyIsShownAsNotAnsweringWhileTheWaitGoesOn)
{
    // Records each notice with the clock time it came at, so that both order and moment can be
    // checked.
    std::vector<std::pair<bool, std::chrono::nanoseconds>> told;
    m_driver.setSilenceObserver(
        [&](bool silent) { told.emplace_back(silent, m_clock.monotonicNow()); });
    // a limit past the notice time (each 3 ms of it is a poll of the scanner)
    const auto limit = std::chrono::milliseconds(lv::usb::kSilenceNoticeMs) + 2s;
    m_cmd.setReadyWaitLimit(limit);
    // Long, yet inside both the wait limit and the notice time: the wait succeeds and the observer
    // must not have been called.
    m_device->setBusyPolls(3000);  // about 9 s
    EXPECT_EQ(0u, m_cmd.waitScanReady());
    EXPECT_TRUE(told.empty());

    m_device->setBusyPolls(100000000);
    const auto before = m_clock.monotonicNow();
    EXPECT_EQ(kStatusNotGood, m_cmd.waitScanReady());
    const auto after = m_clock.monotonicNow();
    EXPECT_GE(after - before, limit);
    EXPECT_LT(after - before, limit + 10ms);
    // Exactly one notice on and one off, however many polls follow the first. It is an ASSERT
    // because the lines below index both entries.
    ASSERT_EQ(2u, told.size());
    EXPECT_TRUE(told[0].first);
    EXPECT_GE(told[0].second - before, std::chrono::milliseconds(lv::usb::kSilenceNoticeMs));
    EXPECT_LT(told[0].second - before, std::chrono::milliseconds(lv::usb::kSilenceNoticeMs) + 10ms);
    EXPECT_FALSE(told[1].first);
    // The notice is withdrawn before the wait returns, with no clock time in between, so a caller
    // does not get control while it still shows.
    EXPECT_EQ(after, told[1].second);
    EXPECT_EQ(0u, m_device->violationCount());
}

}  // namespace
