// A volume whose free size the test sets, for code that checks room before it writes.
#pragma once

#include "lvplat/Volume.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace lv::test {

/// Every path lies on one volume with `free` bytes left. Thread-safe: a test may change the
/// free size while other threads ask. Installed with lv::plat::setVolumeInfoForTesting.
class FixedVolume final : public lv::plat::VolumeInfo
{
public:
    explicit FixedVolume(std::uint64_t freeBytes, std::uint64_t volumeId = 1);

    std::int32_t freeBytes(const std::filesystem::path& path, std::uint64_t* out) override;
    std::int32_t volumeId(const std::filesystem::path& path, std::uint64_t* out) override;

    std::atomic<std::uint64_t> free;

private:
    const std::uint64_t m_volumeId;
};

}  // namespace lv::test
