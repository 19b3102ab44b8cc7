// Volumes whose free size the test sets, for code that checks room before it writes.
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

/// One folder (and what lies below it) on a volume of its own with `folderFree` bytes left,
/// every other path ("/" among them) on another with `otherFree`: tells code that asks for
/// room where it writes from code that asks for room on "/".
class FolderVolume final : public lv::plat::VolumeInfo
{
public:
    FolderVolume(std::filesystem::path folder, std::uint64_t folderFree, std::uint64_t otherFree);

    std::int32_t freeBytes(const std::filesystem::path& path, std::uint64_t* out) override;
    std::int32_t volumeId(const std::filesystem::path& path, std::uint64_t* out) override;

private:
    bool inFolder(const std::filesystem::path& path) const;

    const std::filesystem::path m_folder;
    const std::uint64_t m_folderFree;
    const std::uint64_t m_otherFree;
};

}  // namespace lv::test
