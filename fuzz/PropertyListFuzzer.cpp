// Fuzz target: property-list text as settings files and other applications' description
// files bring it. Whatever parses must write back and read again.
#include "lvplat/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lv::plist::Value value;
    if (lv::plist::parseXml(text, &value) != 0) {
        return 0;
    }
    std::string written;
    if (lv::plist::toXml(value, &written) != 0) {
        return 0;  // a date outside the writer's range
    }
    lv::plist::Value again;
    if (lv::plist::parseXml(written, &again) != 0) {
        std::abort();  // what we wrote must read back
    }
    return 0;
}
