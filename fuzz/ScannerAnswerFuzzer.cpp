// Fuzz target: the host's reading of what a scanner answers. Every bulk-in of a command is
// taken from the input (a status byte, a length, then the bytes), so the command-block
// status blocks, sense data and replies and the ESC answers, status and records are read
// from arbitrary bytes, short and long reads and failed transfers included.
//
// Input: byte 0 picks the protocol (even: command block, odd: ESC); then reads of the form
// [kind][length][length bytes], kind modulo 8 being ok, ok, ok, ok, timeout, stall, io or no
// device. The seeds (testdata/fuzz/scanner-answers) are the simulator's answers to the same
// commands.
#include "ScannerAnswerCommands.h"

#include "lvcmdblock/DeviceLog.h"
#include "lvplat/Clock.h"
#include "lvplat/SysLog.h"
#include "lvplat/UsbBackend.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace {

using lv::plat::UsbStatus;
using lv::plat::UsbTransfer;

// The input, read by read.
struct Answers
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

// Time passes at once: the commands' waits and retries cost nothing, as they cost a scanner
// nothing either.
class InstantClock final : public lv::Clock
{
public:
    WallTime wallNow() const override { return WallTime{} + monotonicNow(); }
    std::chrono::nanoseconds monotonicNow() const override
    {
        return std::chrono::nanoseconds(m_ns.load());
    }
    void sleepFor(std::chrono::nanoseconds d) override { m_ns += d.count(); }
    void waitFor(std::condition_variable&, std::unique_lock<std::mutex>&,
                 std::chrono::nanoseconds d) override
    {
        m_ns += d.count();
    }

private:
    std::atomic<std::int64_t> m_ns{0};
};

// The commands' console lines about the answers' faults go nowhere.
class Quiet final : public lv::plat::SysLogSink
{
public:
    void write(lv::plat::SysLogPriority, const std::string&) override {}
};

class AnswerPort final : public lv::plat::UsbPort
{
public:
    explicit AnswerPort(Answers* answers) : m_answers(answers) {}
    UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned) override
    {
        return {UsbStatus::Ok, bytes.size()};
    }
    UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned) override
    {
        Answers& a = *m_answers;
        if (a.at + 2 > a.size) {
            return {UsbStatus::Timeout, 0};  // a scanner with nothing more to say
        }
        const std::uint8_t kind = a.data[a.at] % 8;
        std::size_t length = a.data[a.at + 1];
        a.at += 2;
        length = std::min(length, a.size - a.at);
        const std::size_t n = std::min(length, buffer.size());
        std::copy_n(a.data + a.at, n, buffer.begin());
        a.at += length;
        static constexpr UsbStatus kStatus[] = {UsbStatus::Ok, UsbStatus::Ok,      UsbStatus::Ok,
                                                UsbStatus::Ok, UsbStatus::Timeout, UsbStatus::Stall,
                                                UsbStatus::Io, UsbStatus::NoDevice};
        return {kStatus[kind], n};
    }
    UsbStatus clearHalt(bool) override { return UsbStatus::Ok; }

private:
    Answers* m_answers;
};

class AnswerBus final : public lv::plat::UsbBackend
{
public:
    AnswerBus(Answers* answers, std::uint16_t productId)
        : m_answers(answers), m_productId(productId)
    {
    }
    std::vector<lv::plat::UsbDeviceInfo> devices() override
    {
        return {{lv::plat::usbVendorId(), m_productId, 0x14100000, true}};
    }
    std::uint32_t watch(Listener) override { return 0; }
    void unwatch() override {}
    std::uint32_t open(const lv::plat::UsbDeviceInfo&,
                       std::unique_ptr<lv::plat::UsbPort>* out) override
    {
        *out = std::make_unique<AnswerPort>(m_answers);
        return 0;
    }

private:
    Answers* m_answers;
    std::uint16_t m_productId;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    static InstantClock clock;
    lv::setClockForTesting(&clock);
    static Quiet quiet;
    lv::plat::setConsoleForTesting(&quiet);
    lv::plat::setSysLogForTesting(&quiet);
    LOG_MODE = 0;
    Answers answers{data + 1, size - 1, 0};
    const bool isEsc = (data[0] & 1) != 0;
    AnswerBus bus(&answers, isEsc ? 0x117F : 0x1096);
    LvUSBDriver driver(nullptr, bus, nullptr);
    if (driver.Initialize() != 0 || driver.OpenDevice() != 0) {
        return 0;
    }
    if (isEsc) {
        lv::fuzz::esc(driver);
    } else {
        lv::fuzz::commandBlock(driver);
    }
    return 0;
}
