// One claimed bulk-in/bulk-out pair of an opened scanner. Linux: src/LibusbBackend.cpp; the
// simulator process: src/SimBackendSocket.cpp; tests: lv::sim::SimBackend (sim/bus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lv::plat {

/// How often a transfer that waits for the scanner looks again (for its data, its time-out
/// and a cancel).
inline constexpr unsigned kUsbPollStepMs = 10;

enum class UsbStatus
{
    Ok,
    Timeout,   // some bytes may have moved: read `transferred`
    Stall,     // the pipe is halted
    NoDevice,  // unplugged; every later call says so too
    Io,
    Cancelled,  // cancelTransfers() ended it while it waited for the scanner
};

struct UsbTransfer
{
    UsbStatus status = UsbStatus::Io;
    std::size_t transferred = 0;  // valid for every status
};

/// Never throws. Not thread-safe, except cancelTransfers() and resumeTransfers(): callers
/// hold the device lock.
class UsbPort
{
public:
    virtual ~UsbPort() = default;
    /// One bulk-out transfer of the whole buffer within timeoutMs.
    virtual UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned timeoutMs) = 0;
    /// One bulk-in transfer of at most buffer.size() bytes. A short read is not an error.
    virtual UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned timeoutMs) = 0;
    /// Clears a halt of the bulk-in (in true) or bulk-out pipe; the device drops what it
    /// had pending on it. Ok, NoDevice, or Io when the request failed.
    virtual UsbStatus clearHalt(bool in) = 0;
    /// Any thread, also while another one transfers: from now until resumeTransfers(), a
    /// transfer that waits for the scanner (the one in flight, or one started later that has
    /// not moved its bytes within kUsbPollStepMs) ends at once with Cancelled, with the bytes
    /// it moved so far. A transfer the scanner answers at once is not cut short. A port
    /// whose transfers never wait (a test double) keeps these empty.
    virtual void cancelTransfers() {}
    /// Any thread: transfers wait their whole time-out again.
    virtual void resumeTransfers() {}
};

}  // namespace lv::plat
