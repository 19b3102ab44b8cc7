// Fuzz target: the scanner simulator's sheet scripts. Image names resolve in an empty
// scratch folder, so only generated patterns make sheets; scripts naming other folders, or
// asking for patterns larger than a few megapixels (which the simulator makes as asked), are
// left out.
#include "FuzzFile.h"

#include "lvsim/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned long long kMaxPatternPixels = 4'000'000;

bool withinReach(const std::string& text)
{
    if (text.find('/') != std::string::npos) {
        return false;
    }
    for (std::size_t at = text.find("pattern:"); at != std::string::npos;
         at = text.find("pattern:", at + 1)) {
        const std::size_t colon = text.find(':', at + 8);
        if (colon == std::string::npos) {
            break;
        }
        const char* p = text.c_str() + colon + 1;
        char* end = nullptr;
        const unsigned long long w = std::strtoull(p, &end, 0);
        const unsigned long long h = *end == 'x' ? std::strtoull(end + 1, nullptr, 0) : 0;
        if (w > kMaxPatternPixels || h > kMaxPatternPixels || w * h > kMaxPatternPixels) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!withinReach(text)) {
        return 0;
    }
    lv::sim::Script script;
    std::string error;
    if (lv::sim::parseScript(text, lv::fuzz::scratch().path(), &script, &error)) {
        (void)lv::sim::makeDevice(script);
    }
    return 0;
}
