// Scripted byte chats with a simulated scanner: what the host writes and the exact bytes,
// statuses and stalls it must get back. A chat fails at the first differing byte.
#pragma once

#include "lvsim/Device.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace lv::sim::test {

using Bytes = std::vector<std::uint8_t>;

/// Anything with the two pipe ends: the in-process device or a socket client.
class Pipes
{
public:
    virtual ~Pipes() = default;
    virtual UsbTransfer bulkOut(const Bytes& bytes) = 0;
    virtual UsbTransfer bulkIn(std::uint8_t* buffer, std::size_t size) = 0;
};

class DevicePipes final : public Pipes
{
public:
    explicit DevicePipes(Device& d) : m_device(d) {}
    UsbTransfer bulkOut(const Bytes& bytes) override { return m_device.bulkOut(bytes, 20000); }
    UsbTransfer bulkIn(std::uint8_t* buffer, std::size_t size) override
    {
        return m_device.bulkIn({buffer, size}, 20000);
    }

private:
    Device& m_device;
};

struct Step
{
    bool out = true;
    Bytes bytes;  // written, or expected back
    UsbStatus status = UsbStatus::Ok;
    std::size_t readSize = 0;      // bulk-in buffer size (0: the expected size)
    std::function<void()> action;  // set: a pause in the chat (time passing), no transfer
};

/// The 31-byte command block carrying a CDB.
Bytes commandBlock(std::initializer_list<std::uint8_t> cdb);
Bytes text(const char* s);
Bytes concat(std::initializer_list<Bytes> parts);

Step send(Bytes bytes, UsbStatus expect = UsbStatus::Ok);
Step cmd(std::initializer_list<std::uint8_t> cdb);
Step expect(Bytes bytes, std::size_t readSize = 0);
Step expectStatus(std::uint8_t status);
/// A bulk-in that must end with `status` (no bytes checked).
Step readFails(UsbStatus status, std::size_t readSize);
/// Time passes on the process clock (a manual clock in tests).
Step wait(std::chrono::milliseconds d);
/// Fixed-format sense data with the fields the scanner fills.
Bytes senseBytes(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, bool eom = false,
                 bool ili = false, std::uint32_t information = 0);
/// REQUEST SENSE and its reply and good status.
std::vector<Step> requestSense(Bytes sense);
/// A refused command's sense: check condition, then REQUEST SENSE answering key 5.
std::vector<Step> illegal(std::uint8_t asc, std::uint8_t ascq = 0);

/// Plays the steps; "" when every byte and status matched, else where it first differed.
std::string play(Pipes& pipes, const std::vector<Step>& steps);
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts);

}  // namespace lv::sim::test
