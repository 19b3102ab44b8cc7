// Checks on names read from settings, descriptions and bundles, and their comparison.
#include "lvplat/Names.h"

#include <algorithm>
#include <cctype>

namespace lv::plat {

namespace {

constexpr std::size_t kMaxNameBytes = 255;  // one name of a path on the local file systems

}  // namespace

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool isStrictPlainFileName(std::string_view name)
{
    return isPlainFileName(name) && name.size() <= kMaxNameBytes &&
           name.find('\0') == std::string_view::npos;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace lv::plat
