// A volume with the free size a test sets.
#include "lvtest/FixedVolume.h"

namespace lv::test {

FixedVolume::FixedVolume(std::uint64_t freeBytes, std::uint64_t volumeId)
    : free(freeBytes), m_volumeId(volumeId)
{
}

std::int32_t FixedVolume::freeBytes(const std::filesystem::path&, std::uint64_t* out)
{
    *out = free;
    return 0;
}

std::int32_t FixedVolume::volumeId(const std::filesystem::path&, std::uint64_t* out)
{
    *out = m_volumeId;
    return 0;
}

}  // namespace lv::test
