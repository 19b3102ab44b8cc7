// The custom paper sizes both settings stores keep, judged by one rule.
#include "ConfigStore.h"

namespace lv::core::config {

namespace {

constexpr std::size_t kMaxNameLength = 62;

// The size in thousandths, truncated, must lie within the limits of its unit.
bool sizeFits(double width, double height, bool millimetres, const CustomSizeLayout& layout)
{
    const auto w = static_cast<long long>(width * 1000);
    const auto h = static_cast<long long>(height * 1000);
    if (millimetres) {
        return w >= 25399 && w <= 216001 && h >= 25399 && h <= layout.longestMillimetres;
    }
    return w >= 999 && w <= 8504 && h >= 999 && h <= layout.longestInches;
}

}  // namespace

bool validCustomSize(const Value& entry, const CustomSizeLayout& layout)
{
    const Dict* d = entry.asDict();
    if (!d || d->size() < 4) {
        return false;
    }
    const std::string* name = stringAt(*d, layout.nameKey);
    double width = 0;
    double height = 0;
    std::int32_t unit = 0;
    std::int32_t id = 0;
    if (!name || utf16Length(*name) > kMaxNameLength ||
        !readDouble(member(*d, layout.widthKey), &width) ||
        !readDouble(member(*d, layout.heightKey), &height) || !readInt(*d, layout.unitKey, &unit)) {
        return false;
    }
    if (member(*d, layout.idKey) && !readInt(*d, layout.idKey, &id)) {
        return false;
    }
    // the unit as the stores keep it, one signed byte
    const auto stored = static_cast<std::int8_t>(unit);
    if (stored != 0 && stored != 1) {
        return false;
    }
    return sizeFits(width, height, stored == layout.millimetres, layout);
}

}  // namespace lv::core::config
