// Scripted byte chats with a simulated scanner.
#include "Chat.h"

#include "lvplat/Clock.h"

#include <cstdio>
#include <cstring>

namespace lv::sim::test {

// Builds the steps of a chat and plays them in order over a pair of pipes. The byte builders lay
// out command, status and sense blocks, the step builders wrap bytes as a write, a read or a
// pause, and the sequence builders chain steps into whole exchanges. Playing walks the list once
// and stops at the first mismatch, so a later step can count on the earlier ones having matched. A
// CDB is copied in at byte 19 of the 31, so it may have at most 12 bytes.
Bytes commandBlock(std::initializer_list<std::uint8_t> cdb)
{
    Bytes b(kCommandBlockSize, 0);
    b[0] = 'C';
    std::copy(cdb.begin(), cdb.end(), b.begin() + 19);
    return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Step send(Bytes bytes, UsbStatus expect) { return Step{true, std::move(bytes), expect, 0, {}}; }

Step cmd(std::initializer_list<std::uint8_t> cdb) { return send(commandBlock(cdb)); }

Step expect(Bytes bytes, std::size_t readSize)
{
    return Step{false, std::move(bytes), UsbStatus::Ok, readSize, {}};
}

Step expectStatus(std::uint8_t status)
{
    // The bytes left at 0 are compared as well, so a status block with anything else set fails the
    // chat.
    Bytes s(kStatusBlockSize, 0);
    s[0] = 'S';
    s[9] = status;
    return expect(std::move(s));
}

Step readFails(UsbStatus status, std::size_t readSize)
{
    return Step{false, {}, status, readSize, {}};
}

Step wait(std::chrono::milliseconds d)
{
    Step s;
    s.action = [d] { lv::clock().sleepFor(d); };
    return s;
}

Bytes senseBytes(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, bool eom, bool ili,
                 std::uint32_t information)
{
    Bytes s(kSenseSize, 0);
    s[0] = 0x70;
    // The key takes the low four bits: key 0 with both flags set gives 0x60.
    s[2] = static_cast<std::uint8_t>((eom ? 0x40 : 0) | (ili ? 0x20 : 0) | key);
    s[3] = static_cast<std::uint8_t>(information >> 24);
    s[4] = static_cast<std::uint8_t>(information >> 16);
    s[5] = static_cast<std::uint8_t>(information >> 8);
    s[6] = static_cast<std::uint8_t>(information);
    // Ten more bytes follow byte 7, which makes 18 in all, the 0x12 that requestSense asks for.
    s[7] = 0x0A;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

std::vector<Step> requestSense(Bytes sense)
{
    return {cmd({0x03, 0, 0, 0, 0x12, 0}), expect(std::move(sense)), expectStatus(0)};
}

std::vector<Step> illegal(std::uint8_t asc, std::uint8_t ascq)
{
    return join({{expectStatus(0x02)}, requestSense(senseBytes(0x05, asc, ascq))});
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

namespace {

const char* statusName(UsbStatus s)
{
    // Indexed by the enum's value, so the names must keep the order of UsbStatus.
    static const char* const kNames[] = {"Ok", "Timeout", "Stall", "NoDevice", "Io"};
    return kNames[static_cast<int>(s)];
}

}  // namespace

std::string play(Pipes& pipes, const std::vector<Step>& steps)
{
    char where[160];
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.action) {
            s.action();
            continue;
        }
        UsbTransfer t;
        Bytes got;
        if (s.out) {
            t = pipes.bulkOut(s.bytes);
        } else {
            // An empty expected reply still asks for 1 byte, so the read has a real buffer and
            // passes when 0 bytes arrive.
            got.resize(s.readSize ? s.readSize : std::max<std::size_t>(s.bytes.size(), 1));
            t = pipes.bulkIn(got.data(), got.size());
            // Cut to what arrived, so a short reply shows as missing bytes below and not as
            // matching zeros.
            got.resize(t.transferred);
        }
        if (t.status != s.status) {
            std::snprintf(where, sizeof where, "step %zu: status %s, expected %s", i,
                          statusName(t.status), statusName(s.status));
            return where;
        }
        if (s.out || s.status != UsbStatus::Ok) {
            continue;
        }
        // Runs to the longer of the two: 5 bytes where 6 were expected fail at offset 5 as
        // missing. Surplus bytes have room only when the read size exceeds the expected size.
        for (std::size_t k = 0; k < std::max(got.size(), s.bytes.size()); ++k) {
            if (k >= got.size() || k >= s.bytes.size() || got[k] != s.bytes[k]) {
                std::snprintf(where, sizeof where,
                              "step %zu: byte at offset %zu is %s, expected %s (%zu bytes read)", i,
                              k, k < got.size() ? std::to_string(got[k]).c_str() : "missing",
                              k < s.bytes.size() ? std::to_string(s.bytes[k]).c_str() : "nothing",
                              got.size());
                return where;
            }
        }
    }
    return "";
}

}  // namespace lv::sim::test
