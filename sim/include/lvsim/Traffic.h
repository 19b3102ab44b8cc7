// Transfers as a simulated scanner saw them, for tests that check a host's exchange byte by
// byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv::sim {

enum class UsbStatus : std::uint8_t;

/// One bulk transfer: what the host wrote (out) or what the scanner sent back (in).
struct Transfer
{
    bool out = true;
    std::vector<std::uint8_t> bytes;
    UsbStatus status{};

    static Transfer write(std::vector<std::uint8_t> b) { return {true, std::move(b), {}}; }
    static Transfer read(std::vector<std::uint8_t> b) { return {false, std::move(b), {}}; }
};

/// "" when `actual` holds exactly the transfers of `expected` (direction and bytes; the
/// statuses of `expected` count too), else where they first differ: the transfer's index,
/// and for bytes the offset and both values.
std::string firstDifference(const std::vector<Transfer>& actual,
                            const std::vector<Transfer>& expected);

}  // namespace lv::sim
