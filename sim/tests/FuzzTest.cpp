// Bad input from a host never crashes the simulator, is counted, and leaves it usable.
#include "Host.h"

#include "lvsim/Device.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;

// Feeds malformed and random USB transfers to a simulated device and checks that it counts
// violations and still answers afterwards. One test replays fixed sequences, each on a fresh
// device, and ignores what the transfers return. The other draws its transfers from a seeded
// generator and moves a manual clock between them. Both finish a device by requiring a violation
// count above zero and then clearing its pipes and sending one well-formed command.
struct BadInput
{
    const char* name;
    std::vector<Step> steps;  // transfers whose outcome is not checked
};

// The Ok status is only a filler: the replay loop looks at the step's direction, bytes and read
// size, not at its expected outcome.
Step in(std::size_t size) { return readFails(UsbStatus::Ok, size); }

// A new row must hold at least one transfer that the device counts as a violation, because the
// count is checked per row.
const BadInput kBadInputs[] = {
    {"reads_before_any_command", {in(13), in(96), in(0)}},
    {"short_and_long_blocks",
     {send({}), in(13), send(Bytes(1, 'C')), in(13), send(Bytes(64, 'C')), in(13)}},
    {"wrong_signature", {send(concat({{'S'}, Bytes(30, 0)})), in(13), in(13)}},
    {"parameter_data_too_short",
     {cmd({0x24, 0, 0, 0, 0, 0, 0, 0, 0x48, 0}), send(Bytes(71, 0)), in(13)}},
    {"parameter_data_too_long",
     {cmd({0x15, 0x10, 0, 0, 0x0C, 0}), send(Bytes(4000, 0x3C)), in(13)}},
    {"huge_parameter_length",
     {cmd({0x2A, 0, 0x83, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}), send(Bytes(16, 0)), in(13)}},
    {"reply_read_into_odd_buffer", {cmd({0x12, 0, 0, 0, 0x60, 0}), in(7), in(13)}},
    {"status_read_too_small", {cmd({0, 0, 0, 0, 0, 0}), in(12), in(13)}},
    {"command_instead_of_status", {cmd({0, 0, 0, 0, 0, 0}), cmd({0, 0, 0, 0, 0, 0}), in(13)}},
    {"receive_without_send", {cmd({0x1C, 0, 0, 0, 0xFF, 0}), in(255), in(13)}},
    {"image_reads_unscanned",
     {cmd({0x28, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0}), in(65536), in(13),
      cmd({0xF1, 0x10, 0x42, 0, 0, 0, 0, 0, 0, 0}), in(13)}},
};

// A device that took bad input still answers a clean command once its pipes are cleared.
void expectUsable(Device& d)
{
    // Both pipes are cleared first, since a stall left by the bad input would make the command
    // below fail in transport.
    EXPECT_EQ(UsbStatus::Ok, d.clearStall(Pipe::BulkIn));
    EXPECT_EQ(UsbStatus::Ok, d.clearStall(Pipe::BulkOut));
    DevicePipes pipes(d);
    // The 0x60 in the command is the same 96 bytes that are read. The size is asserted before byte
    // 8 is indexed.
    const Reply r = transact(pipes, {0x12, 0, 0, 0, 0x60, 0}, {}, 96);
    EXPECT_EQ(UsbStatus::Ok, r.usb);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(96u, r.data.size());
    EXPECT_EQ('T', r.data[8]);
}

TEST(SimFuzz, BadTransfersAreCountedAndSurvived)
{
    for (const BadInput& c : kBadInputs) {
        SCOPED_TRACE(c.name);
        // A new device per row keeps violations of earlier rows out of the count.
        auto device = Device::create(DeviceConfig{});
        ASSERT_TRUE(device);
        DevicePipes pipes(*device);
        for (const Step& s : c.steps) {
            if (s.out) {
                pipes.bulkOut(s.bytes);
            } else {
                Bytes buffer(s.readSize);
                pipes.bulkIn(buffer.data(), buffer.size());
            }
        }
        EXPECT_GT(device->violationCount(), 0u);
        expectUsable(*device);
    }
}

TEST(SimFuzz, RandomTransfersNeverBreakAnyModel)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    for (std::uint16_t product : {0x1096, 0x10FE, 0x11A2}) {
        SCOPED_TRACE(product);
        DeviceConfig config;
        config.productId = product;
        auto device = Device::create(config);
        ASSERT_TRUE(device);
        Image page;
        ASSERT_TRUE(makePattern("bars", 64, 64, &page, nullptr));
        for (int i = 0; i < 4; ++i) {
            device->addSheet(Sheet{page, page});
        }
        // Seeding with the product id repeats the same transfers on each run, so a failure can be
        // reproduced.
        std::mt19937 rng(product);
        static const std::uint8_t kOps[] = {0x00, 0x03, 0x12, 0x15, 0x1B, 0x1C, 0x1D,
                                            0x24, 0x28, 0x2A, 0x31, 0xC2, 0xF1, 0x99};
        for (int i = 0; i < 3000; ++i) {
            const unsigned kind = rng() % 4;
            if (kind == 0) {
                // a plausible command block with random CDB bytes
                Bytes b(kCommandBlockSize, 0);
                b[0] = 'C';
                b[19] = kOps[rng() % sizeof kOps];
                // These are the nine bytes after the opcode. About two in three stay zero, which
                // keeps many blocks close to well-formed.
                for (int k = 20; k < 29; ++k) {
                    b[static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
                }
                device->bulkOut(b, 100);
            } else if (kind == 1) {
                Bytes b(rng() % 140);
                for (auto& x : b) {
                    x = static_cast<std::uint8_t>(rng());
                }
                device->bulkOut(b, 100);
            } else if (kind == 2) {
                // Half of the reads ask for 13 bytes, the size the table uses for status; the rest
                // ask for 0 to 69999.
                Bytes b(rng() % 2 ? 13 : rng() % 70000);
                device->bulkIn(b, 100);
            } else {
                // Clearing a random pipe now and then lets later transfers get past a stall.
                device->clearStall(rng() % 2 ? Pipe::BulkIn : Pipe::BulkOut);
            }
            // Steps of 0 to 49 ms let simulated time pass without real waiting.
            clock.advance(std::chrono::milliseconds(rng() % 50));
        }
        EXPECT_GT(device->violationCount(), 0u);
        expectUsable(*device);
    }
}

}  // namespace
