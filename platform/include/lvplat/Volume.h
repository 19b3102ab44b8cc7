// Free space and identity of the volume that holds a path, behind an interface so that tests
// can inject volume sizes.
#pragma once

#include <cstdint>
#include <filesystem>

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
};

/// The current provider (statvfs/stat unless a test installed another).
VolumeInfo& volumeInfo();
/// Installs a provider for tests; null restores the system one. The caller keeps it alive.
void setVolumeInfoForTesting(VolumeInfo* provider);

}  // namespace lv::plat
