// Frames of the scanner simulator's socket: encoding and the length checks of every frame type.
#include "lvplat/SimSocketProtocol.h"

namespace lv::plat::simwire {

// Builds and checks the frames of a byte-stream protocol: a type byte, three zero bytes, a
// four-byte big-endian payload length, then the payload. Reading takes two steps: parseHeader()
// judges the length from the header alone, before any payload is needed, and payloadValid() then
// judges the fields inside the payload. encode() checks neither, so its caller must pass a payload
// that fits the type. No state is kept between calls.
std::vector<std::uint8_t> encode(FrameType type, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(type), 0, 0, 0};
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Writes the two outputs only on success. A type byte that names no frame type matches no case, so
// ok stays false and the frame is refused.
bool parseHeader(std::span<const std::uint8_t, kHeaderSize> header, FrameType* type,
                 std::uint32_t* length)
{
    if (header[1] != 0 || header[2] != 0 || header[3] != 0) {
        return false;
    }
    const std::uint32_t n = getU32(&header[4]);
    const auto t = static_cast<FrameType>(header[0]);
    bool ok = false;
    switch (t) {
        case FrameType::BulkOut:
            // The 4 is the fixed part in front of the data, so a frame that carries no data has
            // length 4.
            ok = n >= 4 && n <= 4 + kMaxTransfer;
            break;
        case FrameType::BulkIn:
        case FrameType::Attached:
            ok = n == 8;
            break;
        case FrameType::ClearStall:
        case FrameType::ClearStallReply:
            ok = n == 1;
            break;
        case FrameType::Detached:
            ok = n == 4;
            break;
        case FrameType::BulkOutReply:
            ok = n == 5;
            break;
        case FrameType::BulkInReply:
            ok = n >= 5 && n <= kMaxPayload;
            break;
    }
    if (ok) {
        *type = t;
        *length = n;
    }
    return ok;
}

bool payloadValid(FrameType type, std::span<const std::uint8_t> p)
{
    WireStatus s;
    switch (type) {
        case FrameType::BulkIn:
            // The second word can be limited only here, since parseHeader() sees just the total of
            // 8.
            return p.size() == 8 && getU32(&p[4]) <= kMaxTransfer;
        case FrameType::ClearStall:
            return p.size() == 1 && (p[0] == kBulkInEndpoint || p[0] == kBulkOutEndpoint);
        case FrameType::BulkOutReply:
            return p.size() == 5 && statusFromByte(p[0], &s);
        case FrameType::BulkInReply:
            // The inner count must agree with the real size: a 7-byte payload must carry 2 in
            // bytes 1 to 4. Testing for at least 5 bytes first keeps the subtraction from
            // wrapping.
            return p.size() >= 5 && statusFromByte(p[0], &s) && getU32(&p[1]) == p.size() - 5;
        case FrameType::ClearStallReply:
            return p.size() == 1 && statusFromByte(p[0], &s);
        case FrameType::BulkOut:
            return p.size() >= 4 && p.size() - 4 <= kMaxTransfer;
        case FrameType::Attached:
            return p.size() == 8;
        case FrameType::Detached:
            return p.size() == 4;
    }
    return false;
}

std::uint32_t getU32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint16_t getU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint8_t statusByte(WireStatus s) { return static_cast<std::uint8_t>(s); }

// Relies on Io being the highest WireStatus value with no gaps below it; a status added after Io
// is refused until this bound moves. On failure *s is left unset.
bool statusFromByte(std::uint8_t b, WireStatus* s)
{
    if (b > static_cast<std::uint8_t>(WireStatus::Io)) {
        return false;
    }
    *s = static_cast<WireStatus>(b);
    return true;
}

}  // namespace lv::plat::simwire
