// Identifiers of the print-dialog extension's plug-in interface.
#include "lvprint/PlugInIds.h"

#include <cstdio>
#include <cstring>

namespace lv::print {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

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
        const int hi = hexDigit(text[i]);
        const int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        id.bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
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
