// One job's settings as the device threads and the job's workers read them.
#include "lvcore/JobSettings.h"

namespace lv::settings {

std::uint32_t JobSettings::pagesPerFile() const
{
    if (!fileSplit) {
        return 9999;
    }
    return splitPageNumber >= 1 ? static_cast<std::uint32_t>(splitPageNumber) : 1;
}

}  // namespace lv::settings
