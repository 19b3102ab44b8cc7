// Owners and permission bits of files, read and changed without following links, and the
// current user's account. The changes go through a replaceable FileChanger so that tests
// can refuse them the way the system refuses another user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::plat {

struct FileFacts
{
    bool isLink = false;
    bool isDirectory = false;  // a link to a folder is a link, not a folder
    unsigned permissions = 0;  // the mode's 07777 bits; a link's own are 0777 here
    std::uint32_t owner = 0;   // numeric user id
};

/// The path itself, never a link's target. 0, -43 missing, -4960 other failure.
[[nodiscard]] std::int32_t fileFacts(const std::filesystem::path& path, FileFacts* out);

/// The real user running this process.
std::uint32_t currentUserId();
/// Account name of a user id; empty when the account database does not know it.
std::string accountName(std::uint32_t uid);

/// Not thread-safe: the tools change files from their main thread only.
class FileChanger
{
public:
    virtual ~FileChanger() = default;
    /// Sets exactly these permission bits. A link is refused (-50), never followed.
    /// 0, -43 missing, -54 not allowed, -50 link or bad argument, -4960 other failure.
    [[nodiscard]] virtual std::int32_t changeMode(const std::filesystem::path& path,
                                                  unsigned permissions) = 0;
    /// Gives the path itself (a link, not its target) to the user. Codes of changeMode.
    [[nodiscard]] virtual std::int32_t changeOwner(const std::filesystem::path& path,
                                                   std::uint32_t uid) = 0;
};

/// The system's changer, unless a test installed another.
FileChanger& fileChanger();
/// Tests; null restores the system changer. The caller keeps it alive.
void setFileChangerForTesting(FileChanger* changer);

}  // namespace lv::plat
