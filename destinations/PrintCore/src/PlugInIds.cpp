// Identifiers of the print-dialog extension's plug-in interface.
#include "lvprint/PlugInIds.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace lv::print {

// Converts a 16-byte identifier to and from its 36-character text form and compares two of them.
// The parser wants hyphens at four fixed places and two hex digits of either case for each byte,
// and gives nullopt otherwise; the writer puts out upper case.
std::optional<LvUUIDBytes> uuidFromString(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    LvUUIDBytes id{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        unsigned value = 0;
        const char* pair = text.data() + i;
        // from_chars can stop early without an error: "4G" reads as 4 with end after one
        // character, so end has to be checked as well.
        const auto [end, ec] = std::from_chars(pair, pair + 2, value, 16);
        if (ec != std::errc() || end != pair + 2 || pair[0] == '+' || pair[0] == '-') {
            return std::nullopt;
        }
        id.bytes[n++] = static_cast<std::uint8_t>(value);
        ++i;
    }
    return n == 16 ? std::optional<LvUUIDBytes>(id) : std::nullopt;
}

std::string uuidToString(const LvUUIDBytes& id)
{
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        std::snprintf(pair, sizeof pair, "%02X", id.bytes[i]);
        out += pair;
    }
    return out;
}

bool sameUuid(const LvUUIDBytes& a, const LvUUIDBytes& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace lv::print
