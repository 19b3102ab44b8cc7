// Free space and identity of the volume that holds a path, behind an interface so that tests
// can inject volume sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::plat {

/// Thread-safe implementations only: page writers call it from device threads.
class VolumeInfo
{
public:
    virtual ~VolumeInfo() = default;
    /// Bytes an unprivileged user may still write on the volume of path.
    /// 0, -43 when path does not exist, -4960 other failure.
    [[nodiscard]] virtual std::int32_t freeBytes(const std::filesystem::path& path,
                                                 std::uint64_t* out) = 0;
    /// A number equal for two paths on the same volume. Same codes as freeBytes.
    [[nodiscard]] virtual std::int32_t volumeId(const std::filesystem::path& path,
                                                std::uint64_t* out) = 0;
    /// Type name of the file system that holds path, as the mount table names it ("ext4",
    /// "cifs", "fuse.davfs"). Same codes as freeBytes. The system's answer unless a test
    /// provider overrides it.
    [[nodiscard]] virtual std::int32_t fileSystemType(const std::filesystem::path& path,
                                                      std::string* out);
};

/// The current provider (statvfs/stat unless a test installed another).
VolumeInfo& volumeInfo();
/// Installs a provider for tests; null restores the system one. The caller keeps it alive.
void setVolumeInfoForTesting(VolumeInfo* provider);

}  // namespace lv::plat
