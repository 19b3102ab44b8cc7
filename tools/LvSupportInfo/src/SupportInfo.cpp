// The collector's main sequence and its copy steps.
//
// Contents
//   CollectSupportInfo()  copy steps for kinds 0-4, the two reports, the clean-up
//   copyStep()            one kind's sources into its place in the destination
//   copyOneFile()         one copy with the room checks
//   copyJournal()         the system journal streamed into "system.log" (and on 10.4,
//                         without our console log, the user's journal into "Console.log",
//                         copyConsoleLog())
//   writeReport()         a report with its room checks
//
// Notes
//   (1) Everything the run makes in the destination is remembered, so that a failed run
//       removes exactly that and never the folder the user named or what it held.
//   (2) Sources the user cannot read (another user's crash reports) are not collectable
//       and are passed over like missing ones.
#include "lvsupport/SupportInfo.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/FileOwner.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"
#include "lvplat/Volume.h"
#include "lvtools/PathRoutines.h"

#include <algorithm>
#include <vector>

namespace lv::tools {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kCollectedMode = 0775;
constexpr const char* kConsoleLogName = "Console.log";
// The kernel keeps 15 characters of a program's name, and crash files carry those.
constexpr const char* kManagerCrashName = "lumivane-manage";

bool isUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;  // cut short
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3f);
        }
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

class Collector
{
public:
    Collector(const fs::path& destination, const SupportInfoSources& sources)
        : m_dest(destination), m_sources(sources)
    {
    }

    std::int32_t run()
    {
        m_volumeKind =
            CheckPathType(m_dest.parent_path().empty() ? fs::path(".") : m_dest.parent_path());
        for (int kind = 0; kind <= 4; ++kind) {
            if (const std::int32_t rc = copyStep(kind); rc != 0) {
                return finish(rc);
            }
        }
        std::string text;
        if (std::int32_t rc = MakeListingReport(m_sources, &text); rc != 0) {
            return finish(rc);
        }
        if (!text.empty()) {
            if (std::int32_t rc = writeReport(text, m_dest / kListingReportName); rc != 0) {
                return finish(rc);
            }
        }
        if (std::int32_t rc = MakeSystemReport(m_sources, &text); rc != 0) {
            return finish(rc);
        }
        return finish(writeReport(text, m_dest / kSystemReportName));
    }

private:
    std::int32_t finish(std::int32_t result)
    {
        if (result != 0 && result != kNoRoomOnNetworkVolume) {
            // newest first, so that folders are emptied of our files before they go
            for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
                std::error_code ec;
                if (fs::is_directory(fs::symlink_status(*it, ec))) {
                    (void)RemoveFolder(*it, m_sources.clock);
                } else {
                    fs::remove(*it, ec);
                }
            }
        }
        return result;
    }

    // The folder for a kind's copies, made when missing; its parent when it cannot be.
    fs::path targetFolder(const fs::path& folder)
    {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            return folder;
        }
        if (fs::create_directory(folder, ec)) {
            m_made.push_back(folder);
            (void)lv::plat::fileChanger().changeMode(folder, kCollectedMode);
            return folder;
        }
        return folder.parent_path();
    }

    std::vector<fs::path> sourcesOf(int kind)
    {
        std::vector<fs::path> sources;
        switch (kind) {
            case 0:
                (void)GetLumivaneConfigFiles(&sources);  // no list: nothing to copy
                break;
            case 1:
                sources.push_back(lv::paths::mainBundle() / "Contents" / "version.plist");
                break;
            case 2:
                crashReports(m_sources.systemRoot / "var/crash", &sources);
                crashReports(m_sources.systemRoot / "var/lib/systemd/coredump", &sources);
                break;
            case 3:
                crashReports(lv::paths::logsDir() / "CrashReporter", &sources);
                break;
            default:
                break;
        }
        return sources;
    }

    static void crashReports(const fs::path& folder, std::vector<fs::path>* out)
    {
        std::error_code ec;
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            const std::string relative = it->path().lexically_relative(folder).string();
            if (!containsIgnoringCase(relative, kManagerCrashName)) {
                continue;
            }
            const fs::path real = fs::canonical(it->path(), ec);
            if (!ec && fs::is_regular_file(real, ec) && (lv::plat::accessRights(real) & 1) != 0) {
                found.push_back(real);
            }
            ec.clear();
        }
        std::sort(found.begin(), found.end());
        out->insert(out->end(), found.begin(), found.end());
    }

    std::int32_t copyStep(int kind)
    {
        bool writable = false;
        if (const std::int32_t rc = CheckDestPath(m_dest, &writable); rc != 0) {
            return rc;
        }
        if (!writable) {
            (void)lv::plat::fileChanger().changeMode(m_dest, kCollectedMode);  // and try anyway
        }
        fs::path folder = m_dest;
        if (kind == 0) {
            folder = targetFolder(m_dest / kConfigCopiesFolder);
        } else if (kind == 2 || kind == 3) {
            folder = targetFolder(targetFolder(m_dest / "CrashReporter") /
                                  (kind == 2 ? "SystemCrashReports" : "UserCrashReports"));
        }
        if (kind == 4) {
            if (const std::int32_t rc = copyJournal(folder / "system.log", false); rc != 0) {
                return rc;
            }
            // the console log: the lines our programs write beyond their windows
            bool consoleLog = false;
            for (const fs::path& source : lv::plat::consoleLogFiles()) {
                if (const std::int32_t rc = copyInto(folder, source); rc != 0) {
                    return rc;
                }
                consoleLog = consoleLog || source.filename() == kConsoleLogName;
            }
            // 10.4 kept each user's console log apart, and the collector took the user's
            // own; without ours, here that is the user's journal
            return isSpecialSystemVersion(0x1040) && !consoleLog
                       ? copyConsoleLog(folder / kConsoleLogName)
                       : 0;
        }
        for (const fs::path& source : sourcesOf(kind)) {
            std::error_code ec;
            if (!fs::exists(source, ec)) {
                continue;
            }
            if (const std::int32_t rc = copyInto(folder, source); rc != 0) {
                return rc;
            }
        }
        return 0;
    }

    // A source copied into the folder under its own name, given the collected files' mode.
    std::int32_t copyInto(const fs::path& folder, const fs::path& source)
    {
        const fs::path target = folder / source.filename();
        if (const std::int32_t rc = copyOneFile(target, source); rc != 0) {
            return rc;
        }
        (void)lv::plat::fileChanger().changeMode(target, kCollectedMode);
        return 0;
    }

    // An old file in the way goes; a folder in the way stays and fails the copy.
    std::int32_t clearTarget(const fs::path& target)
    {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(target, ec);
        if (fs::exists(st) && !fs::is_directory(st) && !fs::remove(target, ec)) {
            return kCannotReplace;
        }
        return 0;
    }

    std::int32_t roomFor(const fs::path& target, std::uint64_t bytes)
    {
        std::uint64_t free = 0;
        if (lv::plat::volumeInfo().freeBytes(target.parent_path(), &free) != 0 || bytes <= free) {
            return 0;
        }
        const bool network = m_volumeKind == kPathTypeAfp || m_volumeKind == kPathTypeSmb ||
                             m_volumeKind == kPathTypeWebDav;
        return network && free == 0 ? kNoRoomOnNetworkVolume : kNoRoomForCopy;
    }

    std::int32_t copyOneFile(const fs::path& target, const fs::path& source)
    {
        std::error_code ec;
        if (target.empty() || source.empty() || !fs::exists(source, ec)) {
            return kParamErr;
        }
        if (const std::int32_t rc = clearTarget(target); rc != 0) {
            return rc;
        }
        const std::uintmax_t size = fs::file_size(source, ec);
        if (const std::int32_t rc = roomFor(target, ec ? 0 : size); rc != 0) {
            return rc;
        }
        if (copiesWithCp()) {
            // 10.4 copied to file servers with the system's copy program
            const std::int32_t status =
                ExecuteCmd(m_sources.runner, m_sources.runner.findProgram("cp"),
                           {"--", source.string(), target.string()});
            if (fs::exists(fs::symlink_status(target, ec))) {
                m_made.push_back(target);
            }
            if (status != 0) {
                return kCannotReplace;
            }
            return fs::exists(target, ec) ? 0 : kCopyFailed;
        }
        const bool copied = fs::copy_file(source, target, ec);
        if (copied || fs::exists(fs::symlink_status(target))) {
            m_made.push_back(target);
        }
        if (!copied || ec || !fs::exists(target, ec)) {
            return kCopyFailed;
        }
        return 0;
    }

    bool copiesWithCp() const
    {
        return isSpecialSystemVersion(0x1040) &&
               (m_volumeKind == kPathTypeAfp || m_volumeKind == kPathTypeSmb) &&
               !m_sources.runner.findProgram("cp").empty();
    }

    // The user's journal, unless the user is the superuser (whose log is the system's).
    std::int32_t copyConsoleLog(const fs::path& target)
    {
        std::uint32_t uid = 0;
        if (GetUserID(m_sources.runner, lv::plat::accountName(lv::plat::currentUserId()), &uid) !=
                0 ||
            uid == 0) {
            return 0;
        }
        return copyJournal(target, true);
    }

    // The system's journal of this boot, or the user's own with `user`; a journal that cannot
    // be read is no log to copy.
    std::int32_t copyJournal(const fs::path& target, bool user)
    {
        const std::string journalctl = m_sources.runner.findProgram("journalctl");
        if (journalctl.empty()) {
            return 0;  // no system log to copy
        }
        if (const std::int32_t rc = clearTarget(target); rc != 0) {
            return rc;
        }
        if (const std::int32_t rc = roomFor(target, 1); rc == kNoRoomOnNetworkVolume) {
            return rc;
        }
        lv::plat::ExclusiveFile file;
        if (lv::plat::ExclusiveFile::create(target, 0600, &file) != 0) {
            return kCopyFailed;
        }
        m_made.push_back(target);
        std::int32_t writeResult = 0;
        int status = -1;
        std::vector<std::string> argv = {journalctl, "--no-pager", "--quiet", "--boot",
                                         "--output=short-iso"};
        if (user) {
            argv.insert(argv.begin() + 1, "--user");
        }
        const std::int32_t rc = m_sources.runner.run(
            argv,
            [&](std::string_view chunk) {
                if (writeResult == 0) {
                    writeResult = file.writeAll(
                        {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
                }
            },
            &status);
        const std::int32_t closeResult = file.close();
        if (writeResult == 0) {
            writeResult = closeResult;
        }
        if (writeResult != 0) {
            return writeResult == lv::os::dskFulErr ? kNoRoomForCopy : kCopyFailed;
        }
        std::error_code ec;
        if (rc != 0 || status != 0) {
            // a journal this user may not read counts as no system log
            fs::remove(target, ec);
            m_made.pop_back();
            return 0;
        }
        (void)lv::plat::fileChanger().changeMode(target, kCollectedMode);
        return 0;
    }

    std::int32_t writeReport(const std::string& text, const fs::path& path)
    {
        std::error_code ec;
        if (!fs::is_directory(path.parent_path(), ec)) {
            return kCopyFailed;
        }
        if ((lv::plat::accessRights(path.parent_path()) & 2) == 0) {
            return kCannotReplace;
        }
        std::uint64_t free = 0;
        if (lv::plat::volumeInfo().freeBytes(path.parent_path(), &free) != 0 ||
            free < text.size()) {
            return kNoRoomForReport;
        }
        const bool existed = fs::exists(fs::symlink_status(path, ec));
        const std::int32_t rc = lv::plat::replaceFileAtomically(
            path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644);
        if (rc == 0 && !existed) {
            m_made.push_back(path);
        }
        return rc;
    }

    fs::path m_dest;
    const SupportInfoSources& m_sources;
    int m_volumeKind = kPathTypeUnknown;
    std::vector<fs::path> m_made;  // in the order made
};

}  // namespace

std::int32_t CollectSupportInfo(const std::optional<std::string>& destination,
                                const SupportInfoSources& sources)
{
    if (!destination) {
        return kParamErr;
    }
    if (!isUtf8(*destination)) {
        return kNotUtf8;
    }
    if (destination->empty()) {
        return kParamErr;
    }
    return Collector(fs::path(*destination), sources).run();
}

}  // namespace lv::tools
