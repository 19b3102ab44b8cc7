// Raw chats with the simulated K6200: its factory store, the commands only it has, and the
// traffic of another model's geometry that it refuses.
#include "Chat.h"

#include "lvsim/Device.h"
#include "lvsim/K6200.h"

#include <gtest/gtest.h>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;

Step esc(std::uint8_t code) { return send({kEscPrefix, code}); }
const Step kAck = expect({kEscAck});
const Step kNak = expect({kEscNak});

// A calibration window: AGC (one line at the resolution) or shading (lines at 800).
Bytes window(std::uint16_t dpi, std::uint32_t width, std::uint32_t lines, bool shading)
{
    Bytes d(72, 0);
    d[7] = 64;
    d[10] = static_cast<std::uint8_t>(dpi >> 8);
    d[11] = static_cast<std::uint8_t>(dpi);
    const std::uint16_t y = shading ? 800 : dpi;
    d[12] = static_cast<std::uint8_t>(y >> 8);
    d[13] = static_cast<std::uint8_t>(y);
    for (int i = 0; i < 4; ++i) {
        d[22 + i] = static_cast<std::uint8_t>(width >> (8 * (3 - i)));
        d[26 + i] = static_cast<std::uint8_t>(lines >> (8 * (3 - i)));
    }
    d[33] = 5;
    d[34] = 16;
    d[52] = static_cast<std::uint8_t>(lines);
    d[58] = static_cast<std::uint8_t>(dpi);
    d[59] = static_cast<std::uint8_t>(dpi >> 8);
    return d;
}

std::vector<Step> setWindow(const Bytes& d, bool accepted = true)
{
    return {esc(0xD1), kAck, send(d), accepted ? kAck : kNak};
}

std::unique_ptr<Device> k6200(const K6200Config& k = {})
{
    DeviceConfig config;
    config.productId = 0x1200;
    config.esc.firmwareRunning = true;
    config.k6200 = k;
    return Device::create(config);
}

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

TEST(SimK6200, FactoryStoreAnswersByTheWindowsResolution)
{
    K6200Config k;
    k.factory[1][1] = FactoryContent::AllOnes;  // the black table at 600 dpi is erased
    k.factory[0][3] = FactoryContent::Zero;     // a white table at 300 dpi was never written
    auto device = k6200(k);
    DevicePipes pipes(*device);
    Bytes agc(28, 0);
    agc[4] = static_cast<std::uint8_t>(kFactoryOffset);
    agc[10] = static_cast<std::uint8_t>(kFactoryGain);
    Bytes black300(17824);
    for (std::size_t p = 0; p < black300.size() / 2; ++p) {
        black300[2 * p] = static_cast<std::uint8_t>(factoryWord(2, static_cast<std::uint32_t>(p)));
        black300[2 * p + 1] =
            static_cast<std::uint8_t>(factoryWord(2, static_cast<std::uint32_t>(p)) >> 8);
    }
    EXPECT_EQ("",
              play(pipes, join({// no window yet: refused
                                {esc(0x66), kNak},
                                setWindow(window(300, 3160, 1, false)),
                                {esc(0x66), kAck, send({1}), expect(agc), kAck},
                                {esc(0x66), kAck, send({2}), expect(black300), kAck},
                                {esc(0x66), kAck, send({4}), expect(filled(17824, 0)), kAck},
                                setWindow(window(600, 5360, 1, false)),
                                {esc(0x66), kAck, send({2}), expect(filled(31808, 0xFF)), kAck}})));
    EXPECT_EQ(1u, device->violationCount());  // the read without a window
    const K6200Snapshot s = device->k6200State();
    EXPECT_EQ(1u, s.factoryReads[0][0]);
    EXPECT_EQ(1u, s.factoryReads[1][1]);
}

TEST(SimK6200, OtherModelsTrafficIsRefused)
{
    auto device = k6200();
    DevicePipes pipes(*device);
    EXPECT_EQ("", play(pipes, join({// the K230's 24,576-byte tone table
                                    {esc(0xC5), kAck, send(filled(24576, 0)), kNak},
                                    // no double-feed detection on this scanner
                                    {esc(0xB4), kNak},
                                    // the K230's calibration pitch
                                    setWindow(window(300, 2800, 1, false), false),
                                    // values the commands do not take
                                    {esc(0xC2), kAck, send({2}), kNak},
                                    {esc(0x56), kAck, send({5}), kNak},
                                    // accepted: bracket, job end, its own 512-byte table
                                    {esc(0xC2), kAck, send({0}), kAck},
                                    {esc(0x65), kAck},
                                    {esc(0xC5), kAck, send(filled(512, 0)), kAck}})));
    EXPECT_EQ(5u, device->violationCount());
    const K6200Snapshot s = device->k6200State();
    EXPECT_EQ(Bytes({0}), s.brackets);
    EXPECT_EQ(1u, s.jobEnds);
    EXPECT_EQ(512u, device->escState().lut.size());
}

TEST(SimK6200, CalibrationLinesAreOneWordPerPositionOfTheWindow)
{
    auto device = k6200();
    DevicePipes pipes(*device);
    ASSERT_EQ("", play(pipes, setWindow(window(600, 5360, 16, true))));
    ASSERT_EQ(UsbStatus::Ok, pipes.bulkOut({kEscPrefix, 0xD2}).status);
    Bytes a(1);
    ASSERT_EQ(1u, pipes.bulkIn(a.data(), 1).transferred);
    EXPECT_EQ(kEscAck, a[0]);
    Bytes lines(16 * 31808 + 8);
    EXPECT_EQ(lines.size(), pipes.bulkIn(lines.data(), lines.size()).transferred);
    // image positions carry the black level (lamp off), the gaps between segments nothing
    const auto word = [&lines](std::size_t p) { return lines[2 * p] | (lines[2 * p + 1] << 8); };
    EXPECT_GT(word(100), 4000);
    EXPECT_EQ(0, word(5184 + 10));
    EXPECT_GT(word(5360 + 100), 4000);
    EXPECT_EQ(0u, device->violationCount());
}

}  // namespace
