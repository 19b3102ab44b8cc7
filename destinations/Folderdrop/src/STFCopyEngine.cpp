// The copy of the save-to-folder destination.
//
// Contents
//   checkNamesBeforeCopy()   duplicate and clashing names, missing sources
//   copyFilesToDirectory()   the run: in place, overwrite questions, free space, copy
//   copyOneFile()            temporary name, full write, checked close, rename
//   deleteTempFiles()        the copied sources, after a complete run only
#include "lvfolder/STFCopyEngine.h"

#include "lvfolder/FolderRoutines.h"
#include "lvfolder/ServerVolumes.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/OsErrors.h"
#include "lvplat/ServerMount.h"
#include "lvplat/SysLog.h"
#include "lvplat/Volume.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

namespace lv::folder {

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

bool sameFile(const lv::plat::FileStamp& a, const lv::plat::FileStamp& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The characters a server's share does not take in a name (the Windows file systems'),
// named in the alert when the refused name holds one.
std::optional<char> refusedCharacterOf(const std::string& name)
{
    for (const char c : name) {
        if (std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace

int SystemFolderChecks::pathCheck(const fs::path& folder)
{
    return lv::folder::pathCheck(folder, MountTable::current());
}

bool SystemFolderChecks::checkSavePath(const fs::path& folder)
{
    return lv::folder::checkSavePath(folder);
}

bool checkNamesBeforeCopy(const STFFiles& files)
{
    return checkDuplicateNames(files) && checkSourcesBeforeCopy(files);
}

bool checkDuplicateNames(const STFFiles& files)
{
    const auto& names = files.getPaths();
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (sameNoCase(names[i], names[j])) {
                folderAlert("SAME_FILE_NAME_LIST_MSG", {stemOf(names[i])});
                return false;
            }
        }
    }
    return true;
}

bool checkSourcesBeforeCopy(const STFFiles& files)
{
    const auto& names = files.getPaths();
    const auto& sources = files.getOldPaths();
    // Saving into the folder the scans lie in: a new name must not be another scan's name,
    // or that scan would be overwritten before it is copied.
    if (!sources.empty() &&
        (sameNoCase(files.getSaveFolder(), fs::path(sources[0]).parent_path().string()) ||
         sameFolder(files.getSaveFolder(), fs::path(sources[0]).parent_path()))) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (sameNoCase(names[i], fs::path(sources[i]).filename().string())) {
                continue;
            }
            for (std::size_t j = 0; j < sources.size(); ++j) {
                if (j != i && sameNoCase(names[i], fs::path(sources[j]).filename().string())) {
                    folderAlert("STF_MSG_FILES_IS_EXIST", {stemOf(names[i])});
                    return false;
                }
            }
        }
    }
    for (const std::string& s : sources) {
        std::error_code ec;
        if (!fs::exists(s, ec)) {
            folderAlert("STF_MSG_NO_FILES", {s});
            return false;
        }
    }
    return true;
}

void STFCopyEngine::refuseName(const fs::path& target)
{
    m_bNameRefused = true;
    const std::string name = target.filename().string();
    if (const std::optional<char> c = refusedCharacterOf(name)) {
        folderAlert("NAME_REFUSED_CHARACTER", {name, std::string(1, *c)});
    } else {
        folderAlert("NAME_REFUSED", {name});
    }
}

bool STFCopyEngine::fail()
{
    m_arrIndexOfSavedFiles.clear();
    m_arrIndexOfMailFiles.clear();
    return false;
}

bool STFCopyEngine::checkFolderType(const fs::path& folder, int tab)
{
    const int kind = m_checks.pathCheck(folder);
    if (tab == kTabLocal && kind != kVolumeLocal) {
        folderAlert("SELECT_LOCAL_FOLDER");
        return false;
    }
    if (tab == kTabNetwork && kind != kVolumeAfp && kind != kVolumeSmb) {
        folderAlert("SELECT_NETWORK_FOLDER");
        return false;
    }
    if (tab == kTabOnlineDisk && kind != kVolumeWebDav) {
        folderAlert("SELECT_DOT_MAC_FOLDER");
        return false;
    }
    return true;
}

bool STFCopyEngine::checkSaveFolder(const fs::path& folder, int tab)
{
    if (folder.empty()) {
        folderAlert("DIALOG_WARNING_MSG");
        return false;
    }
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // said as it is, not as a folder of the wrong kind
        folderAlert("FOLDER_MISSING", {folder.string()});
        return false;
    }
    if (!checkFolderType(folder, tab)) {
        return false;
    }
    if (!m_checks.checkSavePath(folder)) {
        folderAlert("DIALOG_WARNING_MSG");
        return false;
    }
    return true;
}

bool STFCopyEngine::copyFilesToDirectory(const STFFiles& files, int tab)
{
    m_arrIndexOfSavedFiles.clear();
    m_arrIndexOfMailFiles.clear();
    m_written.clear();
    m_refusedName.reset();
    m_bNameRefused = false;
    const fs::path folder = files.getSaveFolder();
    if (!checkSaveFolder(folder, tab)) {
        return fail();
    }
    if (tab != kTabLocal) {
        lv::plat::ignoreBrokenPipe();  // a dropped server connection fails the write instead
    }
    m_bIsPressNO = false;
    bool yesToAll = false;
    bool anyDone = false;
    const auto& names = files.getPaths();
    const auto& sources = files.getOldPaths();
    for (std::size_t i = 0; i < names.size() && i < sources.size(); ++i) {
        if (!lv::plat::isPlainFileName(names[i])) {
            folderAlert("SAVE_FILE_FAILED", {names[i]});
            return fail();
        }
        const fs::path source = sources[i];
        const fs::path target = folder / names[i];
        const lv::plat::FileStamp targetStamp = lv::plat::fileStamp(target);
        std::error_code ec;
        const bool targetExists = targetStamp.exists || fs::is_symlink(target, ec);
        if (targetExists) {
            if (sameFile(targetStamp, lv::plat::fileStamp(source))) {
                m_arrIndexOfMailFiles.push_back(i);  // already where it is to be
                anyDone = true;
                continue;
            }
            for (std::size_t j = 0; j < sources.size(); ++j) {
                // another scan that has not been copied yet is never overwritten
                if (j != i && sameFile(targetStamp, lv::plat::fileStamp(sources[j]))) {
                    folderAlert("STF_MSG_FILES_IS_EXIST", {stemOf(names[i])});
                    return fail();
                }
            }
            if (!yesToAll) {
                // Yes writes over the file that is there: No (keep it) answers Return and Esc
                const int answer =
                    folderAlert("SAME_FILE_NAME_MSG", {target.string()},
                                {"YES_BUTTON", "YES_TO_ALL_BUTTON", "NO_BUTTON", true});
                if (answer == -1) {
                    m_bIsPressNO = true;
                    continue;
                }
                yesToAll = answer == 0;
            }
        }
        std::uint64_t free = 0;
        const bool haveFree = lv::plat::volumeInfo().freeBytes(folder, &free) == 0;
        std::uint64_t size = 0;
        if (auto n = fs::file_size(source, ec); !ec) {
            size = n;
        }
        if (!haveFree || size > free) {
            const bool server = tab == kTabNetwork || tab == kTabOnlineDisk;
            folderAlert(server && free == 0 ? "SERVER_IS_NOT_RESPONDING" : "FOLDER_DISK_MSG",
                        {folder.string()});
            return fail();
        }
        if (!copyOneFile(source, target)) {
            if (m_bNameRefused) {
                m_refusedName = i;
            }
            return fail();
        }
        m_arrIndexOfSavedFiles.push_back(i);
        m_arrIndexOfMailFiles.push_back(i);
        if (tab == kTabOnlineDisk && i + 1 == names.size() && !fs::exists(target, ec)) {
            folderAlert("SERVER_IS_NOT_RESPONDING", {folder.string()});
            return fail();
        }
        anyDone = true;
    }
    if (!anyDone) {
        return fail();
    }
    return true;
}

bool STFCopyEngine::copyOneFile(const fs::path& source, const fs::path& target)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        folderAlert("SAVE_FILE_FAILED", {target.filename().string()});
        return false;
    }
    std::random_device random;
    lv::plat::ExclusiveFile out;
    fs::path temporary;
    std::int32_t made = -48;
    for (int attempt = 0; attempt < 20 && made == -48; ++attempt) {
        temporary = target.parent_path() /
                    ("." + target.filename().string() + ".lvcopy-" + std::to_string(random()));
        made = lv::plat::ExclusiveFile::create(temporary, 0644, &out);
    }
    if (made == lv::os::bdNamErr) {
        refuseName(target);  // the temporary name holds the target's whole name
        return false;
    }
    if (made != 0) {
        folderAlert(made == lv::os::dskFulErr ? "FOLDER_DISK_MSG" : "SAVE_FILE_FAILED",
                    {made == lv::os::dskFulErr ? target.parent_path().string()
                                               : target.filename().string()});
        return false;
    }
    std::vector<std::uint8_t> buffer(kCopyBlock);
    std::int32_t written = 0;
    while (written == 0 && in) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(kCopyBlock));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > 0) {
            written = out.writeAll(std::span(buffer.data(), n));
        }
    }
    const bool readAll = in.eof();
    const std::int32_t closed = out.close();  // a late write error shows here
    std::error_code ec;
    if (!isCurrentMacOSVersionSatisfied(0x1050)) {
        // systems before 10.5 copy the file with its attributes: its permissions and its
        // modification time; a volume that cannot keep them still gets the data
        fs::permissions(temporary, fs::status(source, ec).permissions(), ec);
        const fs::file_time_type modified = fs::last_write_time(source, ec);
        if (!ec) {
            fs::last_write_time(temporary, modified, ec);
        }
    }
    if (written != 0 || closed != 0 || !readAll) {
        fs::remove(temporary, ec);
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  "[copyOneFile]:write failed: " + target.string());
        folderAlert("SAVE_FILE_FAILED", {target.filename().string()});
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        const bool refused = ec.value() == EINVAL || ec.value() == EILSEQ;
        fs::remove(temporary, ec);
        if (refused) {
            refuseName(target);
        } else {
            folderAlert("FILE_USING_MSG", {target.string()});
        }
        return false;
    }
    const lv::plat::FileStamp stamp = lv::plat::fileStamp(target);
    m_written.insert({stamp.device, stamp.inode});
    return true;
}

void STFCopyEngine::markAllForDeletion(const STFFiles& files)
{
    m_arrIndexOfSavedFiles.clear();
    for (std::size_t i = 0; i < files.getOldPaths().size(); ++i) {
        m_arrIndexOfSavedFiles.push_back(i);
    }
}

void STFCopyEngine::deleteTempFiles(const STFFiles& files)
{
    for (const std::size_t i : m_arrIndexOfSavedFiles) {
        if (i >= files.getOldPaths().size()) {
            continue;
        }
        const fs::path source = files.getOldPaths()[i];
        const lv::plat::FileStamp stamp = lv::plat::fileStamp(source);
        if (m_written.count({stamp.device, stamp.inode}) != 0) {
            continue;  // the saved copy itself
        }
        std::error_code ec;
        fs::remove(source, ec);
    }
    m_arrIndexOfSavedFiles.clear();
}

}  // namespace lv::folder
