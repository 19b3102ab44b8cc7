// Framing of the scanner simulator's Unix socket, spoken by the host's socket backend
// (SimBackendSocket) and by lumivane-scanner-sim. Only the transport lives here: what the
// scanner answers inside the bulk transfers is the simulator's own.
//
// The socket is a SOCK_STREAM Unix socket at the path in LUMIVANE_USB_SIM. The simulator
// accepts one host at a time and only from its own user (SO_PEERCRED). Every frame is an
// 8-byte header and a payload:
//
//   byte 0      frame type (below)
//   bytes 1-3   zero
//   bytes 4-7   payload length, big-endian, at most kMaxPayload
//
// Host to simulator (each request gets exactly one reply, in order):
//   0x01 BulkOut     u32 timeout ms, then the bytes to write (payload 4 + n, n <= kMaxTransfer)
//   0x02 BulkIn      u32 timeout ms, u32 buffer length <= kMaxTransfer (payload 8)
//   0x03 ClearStall  u8 endpoint address, 0x02 (bulk out) or 0x81 (bulk in) (payload 1)
// Simulator to host:
//   0x81 Attached       u16 vendor id, u16 product id, u32 location id (payload 8)
//   0x82 Detached       u32 location id (payload 4)
//   0x83 BulkOutReply   u8 status, u32 bytes transferred (payload 5)
//   0x84 BulkInReply    u8 status, u32 n, then the n bytes read (payload 5 + n)
//   0x85 ClearStallReply u8 status (payload 1)
// All numbers big-endian. Status: 0 Ok, 1 Timeout, 2 Stall, 3 NoDevice, 4 Io.
//
// Attached is sent right after a host connects when the scanner is plugged in, and both
// events whenever the plug state changes; an event may come between a request and its
// reply. A frame with an unknown type, non-zero bytes 1-3 or a length its type does not
// allow ends the connection; so does a reply that does not match the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lv::plat::simwire {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint32_t kMaxTransfer = 1u << 20;
inline constexpr std::uint32_t kMaxPayload = kMaxTransfer + 5;

enum class FrameType : std::uint8_t
{
    BulkOut = 0x01,
    BulkIn = 0x02,
    ClearStall = 0x03,
    Attached = 0x81,
    Detached = 0x82,
    BulkOutReply = 0x83,
    BulkInReply = 0x84,
    ClearStallReply = 0x85,
};

struct Frame
{
    FrameType type = FrameType::BulkOut;
    std::vector<std::uint8_t> payload;
};

/// Header and payload of one frame.
std::vector<std::uint8_t> encode(FrameType type, std::span<const std::uint8_t> payload);

/// Checks a header: true and the type and payload length when the type is known, bytes 1-3
/// are zero and the length is one its type allows (before the payload is read).
[[nodiscard]] bool parseHeader(std::span<const std::uint8_t, kHeaderSize> header, FrameType* type,
                               std::uint32_t* length);

/// Checks a whole payload against its type (the BulkInReply count, the endpoint byte...).
[[nodiscard]] bool payloadValid(FrameType type, std::span<const std::uint8_t> payload);

std::uint32_t getU32(const std::uint8_t* p);
std::uint16_t getU16(const std::uint8_t* p);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v);

/// Status byte of a reply; each side maps it to its own transfer status.
enum class WireStatus : std::uint8_t
{
    Ok,
    Timeout,
    Stall,
    NoDevice,
    Io,
};

/// The endpoint bytes a ClearStall may name: the simulated scanner's one bulk-in and one
/// bulk-out pipe.
inline constexpr std::uint8_t kBulkInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;

/// Wire value of a status, and back (false for an unknown value).
std::uint8_t statusByte(WireStatus s);
[[nodiscard]] bool statusFromByte(std::uint8_t b, WireStatus* s);

}  // namespace lv::plat::simwire
