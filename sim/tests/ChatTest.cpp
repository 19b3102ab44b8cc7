// Raw command-block chats with the simulated scanners: exact reply bytes, statuses and
// sense data, refusals included.
#include "Chat.h"

#include "lvsim/Device.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;
using namespace std::chrono_literals;

// Plays a table of command chats against simulated scanners and checks both the replies and the
// number of host faults the device counted. Small helpers build the replies and the recurring
// exchanges, and one function assembles them into named cases with a product id, an optional setup
// and the expected fault count. For each case the test makes a new device under a manual clock,
// applies the setup, plays the steps and then compares the count. The expected bytes rest on the
// device settings made in the test, so a change to a setting must be matched in the table.
Bytes inquiryReply(const char* product)
{
    Bytes b(96, 0);
    b[0] = 0x06;
    b[2] = 0x02;
    b[3] = 0x02;
    // The count of bytes after this one: 96 - 5 = 91. It stays 91 when the host asks for only the
    // first 16 bytes.
    b[4] = 91;
    std::memcpy(&b[8], "TARNOVA ", 8);
    // Copies exactly 16 bytes, so the name must be padded with spaces to that length.
    std::memcpy(&b[16], product, 16);
    std::memcpy(&b[32], "0100", 4);
    return b;
}

// Sends a parameter list, then fetches the answer with a second command, each half ending in good
// status. Both lengths travel in one CDB byte, so neither may exceed 255; "GET OFFSET MAIN " with
// its six-byte answer gives 16 and 6.
std::vector<Step> diagnostic(const char* list, Bytes replyBytes)
{
    // Counting stops at the first zero byte, so a list that contains one can't go through here;
    // the first-use date case spells out its steps for that reason.
    const auto n = static_cast<std::uint8_t>(std::strlen(list));
    // Taken before the reply is moved into its step below.
    const auto r = static_cast<std::uint8_t>(replyBytes.size());
    return {cmd({0x1D, 0, 0, 0, n, 0}),
            send(text(list)),
            expectStatus(0),
            cmd({0x1C, 0, 0, 0, r, 0}),
            expect(std::move(replyBytes)),
            expectStatus(0)};
}

// A window at 300 dpi as wide as the chats' 64-pixel sheet: both are centred in the path.
Bytes windowDescriptor(std::uint8_t id, std::uint16_t dpi)
{
    Bytes w(64, 0);
    w[0] = id;
    w[2] = static_cast<std::uint8_t>(dpi >> 8);
    w[3] = static_cast<std::uint8_t>(dpi);
    w[4] = w[2];
    w[5] = w[3];
    // In 1/1200 inch: 64 pixels at 300 dpi come to 256.
    const std::uint32_t width = 64 * 1200 / 300;
    // Nearly 11.7 inches, far beyond the 48-line sheets, so the sheet ends the page and not the
    // window.
    const std::uint32_t length = 14032;
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: 256 is stored as 00 00 01 00 and 14032 as 00 00 36 D0.
        w[static_cast<std::size_t>(14 + i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        w[static_cast<std::size_t>(18 + i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    w[25] = 5;
    w[26] = 8;
    w[32] = 0x81;
    w[33] = 5;
    return w;
}

std::vector<Step> setWindows(std::initializer_list<std::uint8_t> ids)
{
    // The eight-byte header ends in the size of one descriptor, 0x40 = 64, which must agree with
    // windowDescriptor.
    Bytes data = {0, 0, 0, 0, 0, 0, 0, 0x40};
    for (std::uint8_t id : ids) {
        data = concat({data, windowDescriptor(id, 300)});
    }
    // The total goes into a single CDB byte: 72 for one window, 136 for two. Four windows would
    // make 264 and no longer fit.
    return {cmd({0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(data.size()), 0}), send(data),
            expectStatus(0)};
}

Bytes be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Image pattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    Image img;
    // A failure is recorded but doesn't end the test, since a function that returns a value can't
    // use the ASSERT form.
    EXPECT_TRUE(makePattern(name, w, h, &img, nullptr));
    return img;
}

struct ChatCase
{
    const char* name;
    std::uint16_t product;
    std::function<void(Device&)> setup;  // may be empty
    std::vector<Step> steps;
    std::size_t violations;  // host faults the chat commits on purpose
    // Comes last with a default so that cases which don't depend on page timing can leave it out.
    std::chrono::milliseconds pageCycle{0};
};

const Bytes kSense0 = senseBytes(0, 0, 0);
const Step kTur = cmd({0, 0, 0, 0, 0, 0});
const Step kLampOn = cmd({0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0});
const Step kFeed = cmd({0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
// 0x0C asks for 12 bytes, the length hardwareStatus builds.
const Step kHardwareStatus = cmd({0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0});
// Used both for the expected JPEG streams and for the device's configuration; the two must agree
// or the streams differ byte for byte.
constexpr int kQuality = 90;

// Only the bytes that vary between cases are parameters. In the table, b3 is 0x20 with the cover
// open, b4 reports the button, and b6 is 0x80 with an empty feeder on products 0x1096 and 0x1135,
// while 0x11A2 answers 0 there.
Bytes hardwareStatus(std::uint8_t b3, std::uint8_t b4, std::uint8_t b6, std::uint8_t b7 = 0)
{
    return {0, 0, 0, b3, b4, 0, b6, b7, 0, 0, 0, 0};
}

// The lamp answers "not ready, becoming ready" until its 2 s warm-up has passed.
std::vector<Step> lampUp()
{
    // Probes both sides of the limit: refused at 1999 ms, accepted at 2000 ms. It also shows that
    // repeating the command during warm-up doesn't start the time again. The waits must add up to
    // the lampWarmUp set in the test.
    return join({{kLampOn, expectStatus(0x02)},
                 requestSense(senseBytes(0x02, 0x04, 0x01)),
                 {wait(1999ms), kLampOn, expectStatus(0x02)},
                 requestSense(senseBytes(0x02, 0x04, 0x01)),
                 {wait(1ms), kLampOn, expectStatus(0)}});
}

// The CDB carries only the number of window ids; the caller must send the ids themselves as the
// next step.
Step scanCmd(Bytes windows)
{
    return cmd({0x1B, 0, 0, 0, static_cast<std::uint8_t>(windows.size()), 0});
}

// Bytes 6 to 8 hold the size asked about, 0x010000 = 65536, the same as in readChunk.
Step ready(std::uint8_t window) { return cmd({0xF1, 0x10, window, 0, 0, 0, 0x01, 0x00, 0x00, 0}); }

// Here the window id sits in byte 5, not in byte 2 as in ready.
Step readChunk(std::uint8_t window) { return cmd({0x28, 0, 0, 0, 0, window, 0x01, 0x00, 0x00, 0}); }

// The stream's last chunk: short, check condition, and the residue in the sense data.
std::vector<Step> lastChunk(std::uint8_t window, const Bytes& jpeg, bool endOfSheet)
{
    // What the host asked for minus what it got: a 1000-byte stream leaves 64536. The stream must
    // not exceed 65536 bytes, or the unsigned value would wrap.
    const auto residue = static_cast<std::uint32_t>(65536 - jpeg.size());
    // The read offers the full 65536 bytes, so surplus data after the JPEG would be noticed. The
    // short-read flag is set for each stream's end, the end-of-sheet flag only where the caller
    // says so: the 0x11A2 duplex case has it on the back stream but not on the front.
    return join({{readChunk(window), expect(jpeg, 65536), expectStatus(0x02)},
                 requestSense(senseBytes(0, 0, 0, endOfSheet, true, residue))});
}

std::vector<ChatCase> chatCases()
{
    // The two faces carry different patterns, so a stream from the wrong side can't match.
    const Image front = pattern("bars", 64, 48);
    const Image back = pattern("gradient", 64, 48);
    const Bytes frontJpeg = encodeJpeg(front, 300, 300, kQuality);
    const Bytes backJpeg = encodeJpeg(back, 300, 300, kQuality);
    // For the duplex case on 0x1096, where both faces arrive as one stream read through window
    // 0x00 and a read of window 0x80 is refused.
    const Bytes pairJpeg = encodeJpeg(sideBySide(front, back), 300, 300, kQuality, 64 / 8);
    // Captures copies of the images, because the returned cases are used after this function's
    // locals are gone.
    const auto oneSheet = [front, back](Device& d) { d.addSheet(Sheet{front, back}); };
    const Bytes inquiry = inquiryReply("vx-8830QZT3     ");
    // A refused command that would return data is still followed by an empty read before its
    // status, hence the expect({}) steps. Where a command sends data, the refusal comes after the
    // data. The illegal helper begins with the status read, so it directly follows the refused
    // exchange.
    return {
        {"inquiry_names_each_product",
         0x10E6,
         {},
         {cmd({0x12, 0, 0, 0, 0x60, 0}), expect(inquiry), expectStatus(0),
          cmd({0x12, 0, 0, 0, 0x10, 0}), expect(Bytes(inquiry.begin(), inquiry.begin() + 16)),
          expectStatus(0)},
         0},
        {"inquiry_k270_answers_as_k6600",
         0x11A2,
         {},
         {cmd({0x12, 0, 0, 0, 0x60, 0}), expect(inquiryReply("Lumivane K6600  ")), expectStatus(0)},
         0},
        {"ready_unit_and_empty_sense",
         0x1096,
         {},
         join({{kTur, expectStatus(0)}, requestSense(kSense0)}),
         0},
        {"offsets_in_sign_and_magnitude",
         0x1096,
         {},
         diagnostic("GET OFFSET MAIN ", {0x85, 0x02, 0x01, 0x2C, 0x00, 0x0A}),
         0},
        {"hosei_coefficients_packed",
         0x10F2,
         {},
         diagnostic("GET HOSEI PARA  ", concat({{0xFF, 0xFF, 0x99, 0x99, 0x7F, 0xFF, 0x99, 0x99,
                                                 0x00, 0x01, 0x25, 0x00, 0x80, 0x00, 0x50, 0x00},
                                                Bytes(40, 0)})),
         0},
        {"first_use_date_is_stored_once_set",
         0x1155,
         {},
         join({diagnostic("GET FIRST DATE  ", {0, 0, 0, 0}),
               diagnostic("FIRST READ DATE \x01\x09\x03\x0E", {0x01}),  // byte 16 must be 0
               {cmd({0x1D, 0, 0, 0, 0x14, 0}),
                send(concat({text("FIRST READ DATE "), {0, 9, 3, 14}})), expectStatus(0),
                cmd({0x1C, 0, 0, 0, 1, 0}), expect({0}), expectStatus(0)},
               diagnostic("GET FIRST DATE  ", {0, 9, 3, 14})}),
         0},
        {"counters_little_endian_and_cleared",
         0x10FE,
         {},
         join({diagnostic("READ COUNT      ", {0x10, 0x27, 0, 0, 0xE8, 0x03, 0, 0x05, 0, 0}),
               {cmd({0x1D, 0, 0, 0, 0x10, 0}), send(text("READ COUNT CLR 2")), expectStatus(0)},
               diagnostic("READ COUNT      ", {0x10, 0x27, 0, 0, 0xE8, 0x03, 0, 0, 0, 0})}),
         0},
        {"mode_pages_by_model",
         0x1096,
         {},
         join({{cmd({0x15, 0x10, 0, 0, 0x0C, 0}),
                send({0, 0, 0, 0, 0x3C, 6, 0, 0x80, 0, 0x80, 0, 0}), expectStatus(0),
                cmd({0x15, 0x10, 0, 0, 0x0C, 0}), send({0, 0, 0, 0, 0x38, 6, 0x89, 0, 0, 0, 0, 0}),
                expectStatus(0),
                // the 8830 has no page 3Ah
                cmd({0x15, 0x10, 0, 0, 0x0C, 0}), send({0, 0, 0, 0, 0x3A, 6, 0xC0, 0, 0, 0, 0, 0})},
               illegal(0x26)}),
         1},
        {"k270_takes_its_extra_pages_and_pre_read_mode",
         0x11A2,
         {},
         {cmd({0x1D, 0, 0, 0, 0x20, 0}),
          send(concat({text("SET PRE READMODE"),
                       {0x01, 0x2C, 0x01, 0x2C},
                       be32(10448),
                       be32(42360),
                       {5, 0, 0, 0}})),
          expectStatus(0), cmd({0x15, 0x10, 0, 0, 0x0C, 0}),
          send({0, 0, 0, 0, 0x3A, 6, 0xC0, 0, 0, 0, 0, 0}), expectStatus(0),
          cmd({0x15, 0x10, 0, 0, 0x0C, 0}), send({0, 0, 0, 0, 0x35, 6, 0, 0x81, 0, 0, 0, 0}),
          expectStatus(0)},
         0},
        {"lut_header_checked",
         0x1096,
         {},
         join({{cmd({0x2A, 0, 0x83, 0, 0, 0, 0, 0x01, 0x0A, 0}),
                send(concat({{0, 0, 0x10, 0, 0x01, 0, 0x01, 0, 0, 0}, Bytes(256, 7)})),
                expectStatus(0), cmd({0x2A, 0, 0x83, 0, 0, 0, 0, 0x01, 0x0A, 0}),
                send(concat({{0, 0, 0x10, 0, 0x04, 0, 0x01, 0, 0, 0}, Bytes(256, 7)}))},
               illegal(0x26)}),
         1},
        {"empty_feeder_reports_no_paper",
         0x1096,
         {},
         join({{kFeed, expectStatus(0x02)}, requestSense(senseBytes(0x03, 0x80, 0x03))}),
         0},
        {"open_cover_fails_readiness_and_shows_in_status", 0x1135,
         [](Device& d) { d.setCoverOpen(true); },
         join({{kTur, expectStatus(0x02)},
               requestSense(senseBytes(0x03, 0x80, 0x02)),
               {kHardwareStatus, expect(hardwareStatus(0x20, 0, 0x80)), expectStatus(0)}}),
         0},
        {"button_latched_until_reported",
         0x11A2,
         [](Device& d) { d.pressButton(true); },
         {kHardwareStatus, expect(hardwareStatus(0, 0x21, 0)), expectStatus(0), kHardwareStatus,
          expect(hardwareStatus(0, 0, 0)), expectStatus(0)},
         0},
        {"button_hold_is_a_plain_press_on_the_8830",
         0x1096,
         [](Device& d) { d.pressButton(true); },
         {kHardwareStatus, expect(hardwareStatus(0, 0x01, 0x80)), expectStatus(0)},
         0},
        {"busy_polls_then_ready",
         0x1096,
         [](Device& d) { d.setBusyPolls(2); },
         {kTur, expectStatus(0x08), kTur, expectStatus(0x08), kTur, expectStatus(0)},
         0},
        {"simplex_page_in_one_chunk", 0x1096, oneSheet,
         join({setWindows({0x00}),
               lampUp(),
               {kFeed, expectStatus(0), scanCmd({0x00}), send({0x00}), expectStatus(0), ready(0x00),
                expectStatus(0)},
               lastChunk(0x00, frontJpeg, true),
               {cmd({0x28, 0, 0x80, 0, 0, 0, 0, 0, 0x18, 0}),
                expect(concat({be32(64), be32(static_cast<std::uint32_t>(frontJpeg.size())),
                               be32(0), be32(48), Bytes(8, 0)})),
                expectStatus(0), cmd({0x28, 0, 0x81, 0, 0, 0, 0, 0, 0x08, 0}),
                expect({0, 0, 0, 0, 0, 48, 0, 0}), expectStatus(0), kHardwareStatus,
                expect(hardwareStatus(0, 0, 0x80)), expectStatus(0), kFeed, expectStatus(0x02)},
               requestSense(senseBytes(0x03, 0x80, 0x03))}),
         0},
        {"data_ready_only_after_the_page_cycle", 0x10FE, oneSheet,
         join({setWindows({0x80}),
               lampUp(),
               {kFeed, expectStatus(0), scanCmd({0x80}), send({0x80}), expectStatus(0), ready(0x80),
                expectStatus(0x08), readChunk(0x80), expect({}), expectStatus(0x08), wait(100ms),
                ready(0x80), expectStatus(0)},
               lastChunk(0x80, backJpeg, true)}),
         0, 100ms},
        {"duplex_8830_sends_one_double_width_stream", 0x1096, oneSheet,
         join({setWindows({0x00, 0x80}),
               lampUp(),
               {kFeed, expectStatus(0), scanCmd({0x00, 0x80}), send({0x00, 0x80}), expectStatus(0),
                readChunk(0x80), expect({})},
               illegal(0x24),
               lastChunk(0x00, pairJpeg, true)}),
         1},
        {"k270_duplex_streams_end_with_ili_then_eom", 0x11A2, oneSheet,
         join({setWindows({0x00, 0x80}),
               lampUp(),
               {kFeed, expectStatus(0), scanCmd({0x00, 0x80}), send({0x00, 0x80}), expectStatus(0),
                ready(0x00), expectStatus(0)},
               lastChunk(0x00, frontJpeg, false),
               {ready(0x00), expectStatus(0x02)},
               requestSense(senseBytes(0x03, 0x80, 0x13)),
               {ready(0x80), expectStatus(0)},
               lastChunk(0x80, backJpeg, true),
               {kHardwareStatus, expect(hardwareStatus(0, 0, 0)), expectStatus(0)}}),
         0},
        {"malformed_blocks_refused",
         0x1096,
         {},
         join({{send(Bytes(30, 0))},
               illegal(0x20),
               {send(concat({{'X'}, Bytes(30, 0)}))},
               illegal(0x20),
               {send(concat({{'C', 1}, Bytes(29, 0)}))},  // reserved byte 1 set
               illegal(0x24),
               {cmd({0, 0, 0, 0, 0, 0, 9})},  // a byte beyond a 6-byte CDB
               illegal(0x24),
               {cmd({0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
               illegal(0x20)}),
         5},
        {"out_of_order_commands_refused",
         0x1096,
         {},
         join({{cmd({0x1C, 0, 0, 0, 6, 0}), expect({})},
               illegal(0x2C, 0x00),
               {cmd({0x28, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}), expect({})},
               illegal(0x2C, 0x00),
               {cmd({0x28, 0, 0x80, 0, 0, 0, 0, 0, 0x18, 0}), expect({})},
               illegal(0x2C, 0x00),
               {scanCmd({0x00, 0x80}), send({0x00, 0x80})},
               illegal(0x2C, 0x02)}),
         4},
        {"transfers_out_of_phase",
         0x1096,
         {},
         {readFails(UsbStatus::Timeout, 13), kTur,
          send(commandBlock({0, 0, 0, 0, 0, 0}), UsbStatus::Stall), expectStatus(0),
          send(commandBlock({0, 0, 0, 0, 0, 0}), UsbStatus::Stall)},
         2},
    };
}

TEST(SimChat, CommandsAnswerWithTheExactBytes)
{
    for (const ChatCase& c : chatCases()) {
        SCOPED_TRACE(c.name);
        // Declared before the scope and the device that rely on it, so it is destroyed after them.
        // The chats' waits go through this clock, and a new one per case keeps elapsed time from
        // carrying over.
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        DeviceConfig config;
        config.productId = c.product;
        config.lampWarmUp = 2s;
        config.pageCycle = c.pageCycle;
        config.jpegQuality = kQuality;
        // Reported as sign and magnitude: -5 becomes 0x85, where two's complement would give 0xFB,
        // and 2 stays 0x02.
        config.eeprom.offsetFront = -5;
        config.eeprom.offsetBack = 2;
        // Two bytes each, most significant first: 300 is 01 2C and 10 is 00 0A.
        config.eeprom.positionFront = 300;
        config.eeprom.positionBack = 10;
        // Unlike the positions, the counters come least significant byte first: 10000 is 10 27 00
        // 00 and 1000 is E8 03. The clear command ending in 2 zeroes counter3 and leaves the other
        // two.
        config.eeprom.counter1 = 10000;
        config.eeprom.counter2 = 1000;
        config.eeprom.counter3 = 5;
        // In ten-thousandths. A reply word has a sign bit, a 15-bit binary whole part and four
        // decimal digits for the fraction: 12500 is 1.2500, sent as 00 01 25 00, and -5000 is
        // -0.5000, sent as 80 00 50 00. The first two values fill all the digits, 32767.9999 with
        // either sign; the remaining 40 reply bytes stay zero.
        config.eeprom.hosei = {-327679999, 327679999, 12500, -5000};
        auto device = Device::create(config);
        // Leaves the whole test, since nothing can be played without a device; the checks below
        // let the remaining cases run.
        ASSERT_TRUE(device);
        // Calling an empty std::function would throw, and many cases have no setup.
        if (c.setup) {
            c.setup(*device);
        }
        DevicePipes pipes(*device);
        EXPECT_EQ("", play(pipes, c.steps));
        // Counts the host's mistakes, not refusals as such: an empty feeder or an open cover also
        // ends in check condition, yet those cases expect 0. A mismatch prints the device's own
        // list.
        EXPECT_EQ(c.violations, device->violationCount())
            << ::testing::PrintToString(device->violations());
    }
}

TEST(SimChat, UnknownProductIsNotPlayed)
{
    DeviceConfig config;
    // An id the simulator doesn't know yields no device at all, which is what the check after
    // creation in the test above relies on.
    config.productId = 0x1234;
    EXPECT_FALSE(Device::create(config));
}

}  // namespace
