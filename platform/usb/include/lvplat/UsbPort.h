// One claimed bulk-in/bulk-out pair of an opened scanner. Linux: src/LibusbBackend.cpp; the
// simulator process: src/SimBackendSocket.cpp; tests: lv::sim::SimBackend (sim/bus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lv::plat {

enum class UsbStatus
{
    Ok,
    Timeout,   // some bytes may have moved: read `transferred`
    Stall,     // the pipe is halted
    NoDevice,  // unplugged; every later call says so too
    Io,
};

struct UsbTransfer
{
    UsbStatus status = UsbStatus::Io;
    std::size_t transferred = 0;  // valid for every status
};

/// Never throws. Not thread-safe: callers hold the device lock.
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
};

}  // namespace lv::plat
