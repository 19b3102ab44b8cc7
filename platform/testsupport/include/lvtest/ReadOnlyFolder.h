// A folder nothing can be written into for a while, for root as for any user.
#pragma once

#include <filesystem>

namespace lv::test {

/// Takes away the folder's write bits and, for a process that writes regardless of them
/// (root), also sets its immutable flag; the destructor (or restore()) gives both back.
/// Files already open in the folder stay writable; no entry can be made, renamed or removed.
/// Given a regular file instead, the file cannot be opened for writing. Not thread-safe.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    /// False when the folder could not be made read-only (the test cannot go on).
    bool active() const { return m_active; }
    void restore();

private:
    std::filesystem::path m_folder;
    unsigned m_mode = 0;
    bool m_immutable = false;
    bool m_active = false;
};

}  // namespace lv::test
