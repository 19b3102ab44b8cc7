// Volume queries over statvfs and stat.
#include "lvplat/Volume.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace lv::plat {

namespace {

class SystemVolumes final : public VolumeInfo
{
public:
    std::int32_t freeBytes(const std::filesystem::path& path, std::uint64_t* out) override
    {
        struct statvfs vfs;
        if (::statvfs(path.c_str(), &vfs) != 0) {
            return errno == ENOENT ? -43 : -4960;
        }
        *out = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        return 0;
    }

    std::int32_t volumeId(const std::filesystem::path& path, std::uint64_t* out) override
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            return errno == ENOENT ? -43 : -4960;
        }
        *out = static_cast<std::uint64_t>(st.st_dev);
        return 0;
    }
};

SystemVolumes g_systemVolumes;
std::atomic<VolumeInfo*> g_testVolumes{nullptr};

}  // namespace

VolumeInfo& volumeInfo()
{
    VolumeInfo* provider = g_testVolumes.load(std::memory_order_acquire);
    return provider != nullptr ? *provider : g_systemVolumes;
}

void setVolumeInfoForTesting(VolumeInfo* provider)
{
    g_testVolumes.store(provider, std::memory_order_release);
}

}  // namespace lv::plat
