// Volumes with the free size a test sets.
#include "lvtest/FixedVolume.h"

namespace lv::test {

FixedVolume::FixedVolume(std::uint64_t freeBytes, std::uint64_t volumeId)
    : free(freeBytes), m_volumeId(volumeId)
{
}

// The path plays no part: each place has the same free size, read anew at each call.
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

FolderVolume::FolderVolume(std::filesystem::path folder, std::uint64_t folderFree,
                           std::uint64_t otherFree)
    : m_folder(folder.lexically_normal()), m_folderFree(folderFree), m_otherFree(otherFree)
{
}

bool FolderVolume::inFolder(const std::filesystem::path& path) const
{
    // Compares the names only, so neither path has to exist and links are not followed.
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(m_folder);
    // With the folder /a/b, /a/b/c gives "c" and is inside, while /a/bc gives "../bc" and is not.
    // The folder itself gives "." and counts as inside.
    return !relative.empty() && *relative.begin() != "..";
}

std::int32_t FolderVolume::freeBytes(const std::filesystem::path& path, std::uint64_t* out)
{
    *out = inFolder(path) ? m_folderFree : m_otherFree;
    return 0;
}

// Two different ids make the folder look like a volume of its own beside all other paths.
std::int32_t FolderVolume::volumeId(const std::filesystem::path& path, std::uint64_t* out)
{
    *out = inFolder(path) ? 2 : 1;
    return 0;
}

}  // namespace lv::test
