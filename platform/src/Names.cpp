// Checks on names read from settings, descriptions and bundles.
#include "lvplat/Names.h"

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

}  // namespace lv::plat
