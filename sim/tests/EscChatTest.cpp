// Raw ESC-command chats with the simulated K230, K6400 and K6200: the loader and the firmware
// download, the two EEPROM tables, the feeder and button, refusals of host faults, scripted
// device faults and the block reads of a page.
#include "Chat.h"
#include "EscSteps.h"

#include "lvsim/Device.h"
#include "lvsim/Firmware.h"
#include "lvsim/Script.h"
#include "lvsim/SocketServer.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;
using namespace std::chrono_literals;

Bytes identity(const char* vendor, const char* product, const char* revision)
{
    Bytes b(96, 0);
    std::memcpy(&b[0], vendor, 8);
    std::memcpy(&b[8], product, 16);
    std::memcpy(&b[24], revision, 4);
    return b;
}

// Status bits: 80h error, 10h firmware running, 08h high speed, 01h own power supply.
std::vector<Step> status(std::uint8_t s0, std::uint8_t code = 0)
{
    return {esc(0x03), expect({s0, code})};
}

// What a host sends of a firmware file: the length word, then the image and its own sum.
std::vector<Step> download(const Bytes& file, bool accepted = true)
{
    Bytes image(file.begin() + kFirmwareHeaderSize, file.end());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < image.size(); ++i) {
        sum += image[i];
    }
    image.back() = static_cast<std::uint8_t>(sum);
    return {esc(0x06), kAck, send({0x01, 0x00, 0x01, 0x00}), send(image), accepted ? kAck : kNak};
}

const std::vector<Step> kStart = {esc(0x16), kAck, send({0x80}), kAck};

std::unique_ptr<Device> escDevice(std::uint16_t product, EscConfig esc = {})
{
    DeviceConfig config;
    config.productId = product;
    config.esc = std::move(esc);
    return Device::create(config);
}

struct EscChatCase
{
    const char* name;
    std::uint16_t product;
    EscConfig config;
    std::vector<Step> steps;
    std::size_t violations;  // host faults the chat commits on purpose
};

std::vector<EscChatCase> firmwareCases()
{
    const Bytes k230m = makeFirmwareFile("Lumivane K230M  ", "0100");
    Bytes damaged = k230m;
    damaged[kFirmwareHeaderSize + 1000] ^= 0x55;
    EscConfig running;
    running.firmwareRunning = true;
    EscConfig twoFailures;
    twoFailures.startFailures = 2;
    EscConfig warning;
    warning.statusError = 0x42;
    return {
        {"loader_takes_the_image_and_runs_it",
         0x117F,
         {},
         join({status(0x08),
               {esc(0x13), expect(identity("RADUV   ", "SCANNER         ", "0001"))},
               download(k230m),
               kStart,
               status(0x18),
               {esc(0x13), expect(identity("TARNOVA ", "Lumivane K230M  ", "0100"))}}),
         0},
        {"first_id_runs_its_own_firmware",
         0x1156,
         {},
         join({download(makeFirmwareFile("Lumivane K230   ", "0102")),
               kStart,
               {esc(0x13), expect(identity("TARNOVA ", "Lumivane K230   ", "0102"))}}),
         0},
        {"damaged_image_is_refused_without_an_error_code",
         0x117F,
         {},
         join({{esc(0x06), kAck, send({0x01, 0x00, 0x01, 0x00}),
                send(Bytes(damaged.begin() + kFirmwareHeaderSize, damaged.end())), kNak},
               status(0x08),
               kStart,
               status(0x08)}),
         1},
        {"wrong_length_word_is_refused",
         0x117F,
         {},
         join({{esc(0x06), kAck, send({0x00, 0x00, 0x01, 0x00}),
                send(Bytes(kFirmwareImageSize + 1, 0)), kNak},
               status(0x88, kEscErrParameter)}),
         1},
        {"another_models_image_never_starts",
         0x117F,
         {},
         join({download(makeFirmwareFile("Lumivane K6400  ", "0100")), kStart, status(0x08)}),
         0},
        {"start_fails_twice_then_runs", 0x11ED, twoFailures,
         join({download(makeFirmwareFile("Lumivane K6400  ", "0100")), kStart, status(0x08), kStart,
               status(0x08), kStart, status(0x18)}),
         0},
        {"running_firmware_goes_back_to_its_loader", 0x1200, running,
         join({status(0x18),
               {esc(0x13), expect(identity("TARNOVA ", "Lumivane K6200  ", "0100"))},
               {esc(0x17), kAck},
               status(0x08),
               {esc(0x13), expect(identity("RADUV   ", "SCANNER         ", "0001"))}}),
         0},
        {"power_on_error_is_told_once", 0x117F, warning, join({status(0x88, 0x42), status(0x08)}),
         0},
        {"loader_refuses_scanner_commands",
         0x117F,
         {},
         join({{esc(0xD0), kNak}, status(0x88, kEscErrCommand), {esc(0x34), kNak}}),
         2},
    };
}

TEST(SimEsc, LoaderAndFirmwareAnswerAsTheScannerWould)
{
    for (const EscChatCase& c : firmwareCases()) {
        SCOPED_TRACE(c.name);
        auto device = escDevice(c.product, c.config);
        ASSERT_TRUE(device);
        DevicePipes pipes(*device);
        EXPECT_EQ("", play(pipes, c.steps));
        EXPECT_EQ(c.violations, device->violationCount());
    }
}

TEST(SimEsc, EepromWritesReachTheStoredTableOnlyWhenStored)
{
    EscConfig config;
    config.firmwareRunning = true;
    config.keepTable = true;
    config.table[48] = 7;
    config.table[60] = 9;
    auto device = escDevice(0x117F, config);
    DevicePipes pipes(*device);
    Bytes table(256, 0);
    table[48] = 7;
    table[60] = 9;
    Bytes cleared = table;
    cleared[48] = 0;
    EXPECT_EQ("", play(pipes, {esc(0x24), expect(table), esc(0x14), kAck, send({48, 2, 0, 0}), kAck,
                               esc(0x24), expect(cleared)}));
    EXPECT_EQ(7, device->escState().stored[48]);
    EXPECT_EQ("", play(pipes, {esc(0x34), kAck}));
    EXPECT_EQ(0, device->escState().stored[48]);
    EXPECT_EQ(9, device->escState().stored[60]);

    // writes that do not fit the table or miss their bytes are refused and change nothing
    for (const Bytes& bad :
         {Bytes{250, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Bytes{48, 0}, Bytes{48, 3, 1, 2}}) {
        const std::size_t before = device->violationCount();
        EXPECT_EQ("", play(pipes, join({{esc(0x14), kAck, send(bad), kNak},
                                        status(0x98, kEscErrParameter)})));
        EXPECT_EQ(before + 1, device->violationCount());
    }
    const EscSnapshot after = device->escState();
    EXPECT_EQ(cleared, Bytes(after.table.begin(), after.table.end()));

    // the PRNU table: written at once, emptied by 44h
    EXPECT_EQ("", play(pipes, {esc(0x54), kAck, send({0, 4, 1, 0, 2, 0}), kAck}));
    EXPECT_EQ(1, device->escState().prnu[0]);
    EXPECT_EQ("", play(pipes, {esc(0x44), kAck}));
    EXPECT_EQ(0xFF, device->escState().prnu[0]);
}

TEST(SimEsc, FeederCountsSheetsAndReportsPaperCoverAndButton)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    DeviceConfig config;
    config.productId = 0x11ED;
    config.esc.firmwareRunning = true;
    config.eeprom.counter1 = 0x01020304;
    config.eeprom.counter2 = 0xFFFFFF;  // wraps to 0 with the next sheet
    config.eeprom.counter3 = 5;
    auto device = Device::create(config);
    DevicePipes pipes(*device);
    // an empty feeder: no paper, nothing to feed; the refusal is not the host's fault
    EXPECT_EQ("", play(pipes, join({{esc(0x33), expect({0x40, 0x40, 0, 0})},
                                    {esc(0xD4), kAck, send({1}), kNak},
                                    status(0x98, kEscErrNoPaper)})));
    Image page;
    ASSERT_TRUE(makePattern("white", 64, 64, &page, nullptr));
    device->addSheet(Sheet{page, page});
    device->addSheet(Sheet{page, page});
    EXPECT_EQ("", play(pipes, {esc(0xD4), kAck, send({0}), kAck, esc(0xD4), kAck, send({1}), kAck,
                               esc(0x33), expect({0x80, 0x00, 0, 0})}));
    const EscSnapshot s = device->escState();
    EXPECT_EQ(0x01020305u, s.stored[38] | s.stored[39] << 8 | s.stored[40] << 16 |
                               static_cast<std::uint32_t>(s.stored[41]) << 24);
    EXPECT_EQ(0, s.stored[48] | s.stored[49] | s.stored[60]);
    EXPECT_EQ(6, s.table[61]);
    // a second feed while the sheet is still in the paper path is the host's fault
    EXPECT_EQ(
        "", play(pipes, join({{esc(0xD4), kAck, send({1}), kNak}, status(0x98, kEscErrPaperJam)})));
    EXPECT_EQ(1u, device->violationCount());

    device->setCoverOpen(true);
    device->pressButton(true, 50ms);
    EXPECT_EQ("", play(pipes, {esc(0x33), expect({0xA0, 0x00, 0, 0}), wait(50ms), esc(0x33),
                               expect({0xA0, 0x05, 0, 0}), esc(0x33), expect({0xA0, 0x00, 0, 0})}));
    device->setCoverOpen(false);
    EXPECT_EQ("", play(pipes, {esc(0xD4), kAck, send({0}), kAck, esc(0xD4), kAck, send({1}), kAck,
                               esc(0x33), expect({0xC0, 0x40, 0, 0})}));
}

// The 72-byte scan window of a raw resolution, as a host sends it (USB power 0).
Bytes scanWindow(std::uint16_t xRes, std::uint32_t pitch, std::uint32_t lines,
                 std::uint16_t dmaLines)
{
    Bytes d(72, 0);
    d[7] = 64;
    d[10] = static_cast<std::uint8_t>(xRes >> 8);
    d[11] = static_cast<std::uint8_t>(xRes);
    d[12] = d[10];
    d[13] = d[11];
    for (int i = 0; i < 4; ++i) {
        d[static_cast<std::size_t>(22 + i)] = static_cast<std::uint8_t>(pitch >> (24 - 8 * i));
        d[static_cast<std::size_t>(26 + i)] = static_cast<std::uint8_t>(lines >> (24 - 8 * i));
    }
    d[33] = 5;
    d[34] = 8;
    d[49] = 0x80;
    d[50] = 0x80;
    d[51] = 1;
    d[52] = static_cast<std::uint8_t>(dmaLines);
    d[53] = static_cast<std::uint8_t>(dmaLines >> 8);
    return d;
}

TEST(SimEsc, PageIsReadInBlocksOfTheWindowWithTheirTrailers)
{
    DeviceConfig config;
    config.productId = 0x1156;
    config.esc.firmwareRunning = true;
    auto device = Device::create(config);
    // a 64-line sheet at 300 dpi: its back shows its column number in red
    Image front;
    ASSERT_TRUE(makePattern("white", 64, 64, &front, nullptr));
    Image back = front;
    for (std::size_t i = 0; i < back.rgb.size(); i += 3) {
        back.rgb[i] = static_cast<std::uint8_t>((i / 3) % 64);
        back.rgb[i + 1] = 100;
        back.rgb[i + 2] = 200;
    }
    device->addSheet(Sheet{front, back});
    DevicePipes pipes(*device);
    // 300 dpi: 24,576 bytes a line, 21 lines a transfer; 100 lines are 4 x 21 + 16
    const std::size_t line = 24576;
    EXPECT_EQ("", play(pipes,
                       {esc(0xD1), kAck, send(scanWindow(300, 2800, 100, 21)), kAck, esc(0xD0),
                        kAck, send({1}), kAck, esc(0xD4), kAck, send({1}), kAck, esc(0xD6), kAck}));
    // The lengths in raw lines: a face's end once its lines have been read (until then the
    // window's), the sheet's length once it has left the back sensor. The front sensor sits
    // half an inch (150 lines) behind the back one, so the front ends with the window.
    struct Row
    {
        std::size_t lines;
        std::uint8_t backEnd;
        std::uint8_t paper;
    };
    const Row rows[] = {{21, 100, 0}, {21, 100, 0}, {21, 100, 0}, {21, 64, 64}, {16, 64, 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        const std::size_t size = row.lines * line + 8;
        EXPECT_EQ("", play(pipes, {esc(0xD3), kAck}));
        Bytes block(size);
        EXPECT_EQ(size, pipes.bulkIn(block.data(), block.size()).transferred);
        EXPECT_EQ(Bytes(8, 0), Bytes(block.end() - 8, block.end()));
        if (row.backEnd == 100) {
            // planes B, R, G at 0, 3W, 6W; pixel k: front sample, back sample, 0. The sheet
            // lies centred on the backing (level 24); the back sensor runs right to left.
            const std::size_t w = 2800;
            const std::size_t k = (2592 - 64) / 2;  // the sheet's first column from the left
            const std::uint8_t* l = block.data();
            EXPECT_EQ(24, l[3 * w + 3 * k]);       // the front has not reached its sensor
            EXPECT_EQ(63, l[3 * w + 3 * k + 1]);   // R of the back's last column
            EXPECT_EQ(100, l[6 * w + 3 * k + 1]);  // G
            EXPECT_EQ(200, l[3 * k + 1]);          // B
            EXPECT_EQ(0, l[3 * k + 2]);
            EXPECT_EQ(0, l[3 * w + 3 * (k + 63) + 1]);  // the back's first column
            EXPECT_EQ(24, l[3 * w + 3 * (k - 1) + 1]);  // the backing beside the sheet
        }
        const bool last = row.lines == 16;  // the sheet has left: end of paper, nothing in the path
        const std::uint8_t b0 = last ? 0x03 : 0x01;
        const std::uint8_t b1 = last ? 0x40 : 0xC0;
        EXPECT_EQ("", play(pipes, {esc(0x43), expect({b0, b1, 0, 100, 0, row.backEnd, 0, row.paper,
                                                      0, row.paper})}));
    }
    // nothing is left to read; a further block command is the host's fault
    EXPECT_EQ("", play(pipes, {esc(0xD3), kNak}));
    EXPECT_EQ(1u, device->violationCount());
}

TEST(SimEsc, OverScanShowsTheBackingBeforeAndAfterThePaperAtItsSensor)
{
    // a white sheet 400 pixels wide and 64 lines long at 300 dpi, its back gray; in the
    // second case the front's first 20 lines show the backing, as the image of a sheet fed
    // turned does above its edge, so the paper reaches the sensor 20 lines later
    struct Case
    {
        const char* name;
        std::uint8_t overScan;  // data byte of B3h
        std::uint32_t aheadOfPaper;
        std::uint32_t firstSheetLine;  // raw line of the back's first line
        std::uint32_t backEnd;         // the back's measured end
    };
    // 6.4 mm before the paper: 76 lines; 6.3 mm after it: 74 lines
    const Case cases[] = {{"without_over_scan", 2, 0, 0, 64},
                          {"over_scan", 3, 0, 76, 76 + 64 + 74},
                          {"over_scan_paper_late_at_the_sensor", 3, 20, 56, 56 + 64 + 74}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceConfig config;
        config.productId = 0x1156;
        config.esc.firmwareRunning = true;
        auto device = Device::create(config);
        Image front;
        ASSERT_TRUE(makePattern("white", 400, 64, &front, nullptr));
        std::fill_n(front.rgb.begin(), std::size_t{c.aheadOfPaper} * 400 * 3, 24);
        Image back = front;
        std::fill(back.rgb.begin(), back.rgb.end(), 128);
        device->addSheet(Sheet{front, back});
        DevicePipes pipes(*device);
        const std::uint32_t lines = 252;  // 12 transfers of 21 lines
        ASSERT_EQ(
            "", play(pipes, {esc(0xB3), kAck, send({c.overScan}), kAck, esc(0xD1), kAck,
                             send(scanWindow(300, 2800, lines, 21)), kAck, esc(0xD0), kAck,
                             send({1}), kAck, esc(0xD4), kAck, send({1}), kAck, esc(0xD6), kAck}));
        // the back's G samples down a column in the middle of the sheet
        const std::size_t line = 24576;
        const std::size_t g = 6 * 2800 + 3 * 1296 + 1;
        std::vector<std::uint8_t> column;
        Bytes lengths;
        for (std::uint32_t read = 0; read < lines; read += 21) {
            EXPECT_EQ("", play(pipes, {esc(0xD3), kAck}));
            Bytes block(21 * line + 8);
            ASSERT_EQ(block.size(), pipes.bulkIn(block.data(), block.size()).transferred);
            for (std::size_t y = 0; y < 21; ++y) {
                column.push_back(block[y * line + g]);
            }
            EXPECT_EQ("", play(pipes, {esc(0x43)}));
            lengths.assign(10, 0);
            ASSERT_EQ(10u, pipes.bulkIn(lengths.data(), lengths.size()).transferred);
        }
        for (std::uint32_t y = 0; y < lines; ++y) {
            const bool sheet = y >= c.firstSheetLine && y < c.firstSheetLine + 64;
            ASSERT_EQ(sheet ? 128 : 24, column[y]) << "raw line " << y;
        }
        EXPECT_EQ(c.backEnd, (lengths[4] << 8) | lengths[5]);
        EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
    }
}

TEST(SimEsc, AgcBlockIsReadBigEndian)
{
    DeviceConfig config;
    config.productId = 0x1156;
    config.esc.firmwareRunning = true;
    auto device = Device::create(config);
    DevicePipes pipes(*device);
    // offsets -2 and 3, gains 40 and 63, most significant byte first
    const Bytes block = {0, 0, 0, 0, 0xFF, 0xFE, 0x00, 0x03, 0, 0, 0x00, 40, 0x00, 63,
                         0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0,    0,  0,    0};
    EXPECT_EQ("", play(pipes, {esc(0xC6), kAck, send(block), kAck}));
    EXPECT_EQ(block, device->escState().agc);
    // the same values least significant byte first read as gain 10240: refused
    Bytes swapped = block;
    for (std::size_t i = 4; i < 16; i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    EXPECT_EQ("", play(pipes, {esc(0xC6), kAck, send(swapped), kNak}));
    EXPECT_EQ(block, device->escState().agc);
    EXPECT_EQ(1u, device->escState().agcBlocks);
}

TEST(SimEsc, WindowsOfAnotherGeometryAreRefused)
{
    EscConfig config;
    config.firmwareRunning = true;
    config.usbPower = true;  // the USB-powered pitch is 6640 at 300 dpi, not 2800
    auto device = escDevice(0x117F, config);
    DevicePipes pipes(*device);
    Bytes bad = scanWindow(300, 2800, 100, 9);
    Bytes good = scanWindow(300, 6640, 100, 11);
    Bytes oddRes = scanWindow(200, 6640, 100, 9);
    for (const Bytes& w : {bad, oddRes}) {
        EXPECT_EQ(
            "",
            play(pipes, join({{esc(0xD1), kAck, send(w), kNak}, status(0x99, kEscErrParameter)})));
    }
    EXPECT_EQ("", play(pipes, {esc(0xD1), kAck, send(good), kAck}));
    EXPECT_EQ(good, device->escState().window);
    EXPECT_EQ(2u, device->violationCount());
}

struct FaultCase
{
    const char* name;
    EscFault fault;
    std::vector<Step> steps;
};

TEST(SimEsc, ScriptedFaultsHitTheirCommandAndPhase)
{
    const Bytes table(256, 0);
    const std::vector<FaultCase> cases = {
        {"nak_with_a_reason",
         {0xB2, 0, EscFaultKind::Nak, 0x44, 1},
         join({{esc(0xB2), kNak}, status(0x98, 0x44), {esc(0xB2), kAck, send({1}), kAck}})},
        {"nak_on_the_second_answer_keeps_the_table",
         {0x14, 2, EscFaultKind::Nak, 0, 1},
         {esc(0x14), kAck, send({0, 1, 9}), kNak, esc(0x24), expect(table)}},
        {"wrong_answer_byte",
         {0x34, 0, EscFaultKind::WrongAnswer, 0x00, 1},
         {esc(0x34), expect({0x00}), esc(0x34), kAck}},
        {"second_arrival_only",
         {0x03, 0, EscFaultKind::ShortRead, 1, 2},
         {esc(0x03), expect({0x18, 0}), esc(0x03), expect({0x18}), esc(0x03), expect({0x18, 0})}},
        {"long_read_overflows_the_buffer",
         {0x24, 0, EscFaultKind::LongRead, 1, 1},
         {esc(0x24), readFails(UsbStatus::Io, 256), esc(0x24), expect(table)}},
        {"stalled_answer_halts_the_in_pipe",
         {0xE1, 0, EscFaultKind::Stall, 0, 1},
         {esc(0xE1), readFails(UsbStatus::Stall, 1), esc(0x03), readFails(UsbStatus::Stall, 2)}},
        {"failed_data_write",
         {0xC5, 1, EscFaultKind::Io, 0, 1},
         {esc(0xC5), kAck, send(Bytes(24576, 0), UsbStatus::Io), esc(0x03), expect({0x18, 0})}},
        {"hang_until_the_next_command",
         {0x33, 0, EscFaultKind::Hang, 0, 1},
         {esc(0x33), readFails(UsbStatus::Timeout, 4), readFails(UsbStatus::Timeout, 4), esc(0x33),
          expect({0x40, 0x40, 0, 0})}},
        {"unplugged",
         {0x13, 0, EscFaultKind::Unplug, 0, 1},
         {esc(0x13), readFails(UsbStatus::NoDevice, 96),
          send({kEscPrefix, 0x03}, UsbStatus::NoDevice)}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        EscConfig config;
        config.firmwareRunning = true;
        config.faults = {c.fault};
        auto device = escDevice(0x117F, config);
        DevicePipes pipes(*device);
        EXPECT_EQ("", play(pipes, c.steps));
        EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
        // a hung scanner answers no transfer before the host's time-out (20 s a read here)
        const bool hang = c.fault.kind == EscFaultKind::Hang;
        EXPECT_EQ(hang ? std::chrono::seconds(40) : std::chrono::seconds(0), clock.slept());
    }
}

TEST(SimEsc, HostFaultsAreCountedAndTheScannerStaysUsable)
{
    const std::vector<std::vector<Step>> faults = {
        {send({0x1B}), readFails(UsbStatus::Timeout, 1)},
        {send({0x1B, 0x03, 0x00})},
        {send({0x1C, 0x03})},
        {readFails(UsbStatus::Timeout, 2)},
        {esc(0x99), kNak},
        {esc(0xD0), send({1})},                               // data before the answer was read
        {esc(0x14), kAck, readFails(UsbStatus::Timeout, 1)},  // read where data belong
        {esc(0x13), readFails(UsbStatus::Io, 27)},          // the identity into a too small buffer
        {esc(0xC5), kAck, send(Bytes(24576, 0xFF)), kNak},  // entries above 4095
        {esc(0xD6), kNak},                                  // a page without a sheet
        {esc(0xD2), kNak},                                  // a calibration read without its window
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(i);
        EscConfig config;
        config.firmwareRunning = true;
        auto device = escDevice(0x117F, config);
        DevicePipes pipes(*device);
        EXPECT_EQ("", play(pipes, faults[i]));
        EXPECT_GT(device->violationCount(), 0u);
        // a clean command is answered again (a pending refusal reason may come with it)
        Bytes s(2);
        ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0x03}).status);
        ASSERT_EQ(2u, pipes.bulkIn(s.data(), s.size()).transferred);
        EXPECT_EQ(0x18, s[0] & 0x7F);
    }
}

TEST(SimEsc, RandomTrafficNeverBreaksTheScanner)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    for (std::uint16_t product : {0x1156, 0x11ED, 0x1200}) {
        SCOPED_TRACE(product);
        auto device = escDevice(product);
        Image page;
        ASSERT_TRUE(makePattern("white", 64, 64, &page, nullptr));
        for (int i = 0; i < 4; ++i) {
            device->addSheet(Sheet{page, page});
        }
        std::mt19937 rng(product);
        static const std::uint8_t kCodes[] = {
            0x03, 0x06, 0x13, 0x14, 0x16, 0x17, 0x24, 0x33, 0x34, 0x43, 0x44, 0x54, 0x55, 0x64,
            0xB2, 0xB5, 0xC3, 0xC5, 0xC7, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD6, 0xE1, 0xE4, 0x99};
        for (int i = 0; i < 3000; ++i) {
            const unsigned kind = rng() % 4;
            if (kind == 0) {
                device->bulkOut(Bytes{kEscPrefix, kCodes[rng() % sizeof kCodes]}, 100);
            } else if (kind == 1) {
                Bytes b(rng() % 3 == 0 ? rng() % 70000 : rng() % 80);
                for (auto& x : b) {
                    x = static_cast<std::uint8_t>(rng());
                }
                device->bulkOut(b, 100);
            } else if (kind == 2) {
                Bytes b(rng() % 2 ? rng() % 300 : rng() % 600000);
                device->bulkIn(b, 100);
            } else {
                device->clearStall(rng() % 2 ? Pipe::BulkIn : Pipe::BulkOut);
            }
            clock.advance(std::chrono::milliseconds(rng() % 50));
        }
        EXPECT_GT(device->violationCount(), 0u);
        EXPECT_EQ(UsbStatus::Ok, device->clearStall(Pipe::BulkIn));
        EXPECT_EQ(UsbStatus::Ok, device->clearStall(Pipe::BulkOut));
        DevicePipes pipes(*device);
        Bytes s(2);
        ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0x03}).status);
        EXPECT_EQ(2u, pipes.bulkIn(s.data(), s.size()).transferred);
    }
}

class SocketPipes final : public Pipes
{
public:
    explicit SocketPipes(SocketClient& c) : m_client(c) {}
    UsbTransfer bulkOut(const Bytes& bytes) override { return m_client.bulkOut(bytes, 60000); }
    UsbTransfer bulkIn(std::uint8_t* buffer, std::size_t size) override
    {
        return m_client.bulkIn({buffer, size}, 60000);
    }

private:
    SocketClient& m_client;
};

TEST(SimEsc, FirmwareDownloadCrossesTheSocket)
{
    lv::test::TempHome home;
    auto device = escDevice(0x11ED);
    std::string error;
    const auto path = home.root() / "usb-sim.sock";
    auto server = SocketServer::start(*device, path, &error);
    ASSERT_TRUE(server) << error;
    auto client = SocketClient::connect(path, &error);
    ASSERT_TRUE(client) << error;
    ASSERT_TRUE(client->pollEvents(10000));
    EXPECT_EQ(0x11ED, client->productId());
    SocketPipes pipes(*client);
    EXPECT_EQ("", play(pipes, join({download(makeFirmwareFile("Lumivane K6400  ", "0100")), kStart,
                                    status(0x18)})));
    EXPECT_EQ(0u, device->violationCount());
}

TEST(SimEsc, ScriptSetsPowerOnStateTablesAndFaults)
{
    Script s;
    std::string error;
    ASSERT_TRUE(
        parseScript("model 0x11ED\nfirmware running\nrevision 0203\ntable 190 1 2\n"
                    "prnu 0 4 0\nthermistor 41\nusb-power 1\nstatus-error 0x44\n"
                    "start-failures never\nesc-fault 0x33 0 nak 0x44 3\n",
                    ".", &s, &error))
        << error;
    EXPECT_TRUE(s.config.esc.firmwareRunning);
    EXPECT_TRUE(s.config.esc.keepTable);
    EXPECT_EQ(2, s.config.esc.table[191]);
    EXPECT_EQ(4, s.config.esc.prnu[0]);
    EXPECT_EQ(0xFF, s.config.esc.prnu[2]);
    EXPECT_EQ(41, s.config.esc.thermistor[0]);
    EXPECT_EQ(~0u, s.config.esc.startFailures);
    ASSERT_EQ(1u, s.config.esc.faults.size());
    EXPECT_EQ(3u, s.config.esc.faults[0].occurrence);
    auto device = makeDevice(s);
    DevicePipes pipes(*device);
    EXPECT_EQ(
        "",
        play(pipes, join({status(0x99, 0x44),
                          {esc(0x13), expect(identity("TARNOVA ", "Lumivane K6400  ", "0203"))}})));
    for (const char* bad : {"model 0x1156\ntable 255 1 2\n", "model 0x1156\nfirmware maybe\n",
                            "model 0x1156\nesc-fault 0x33 0 melt\n"}) {
        EXPECT_FALSE(parseScript(bad, ".", &s, &error)) << bad;
    }
}

}  // namespace
