// The scanned-file list of one Zarer Aror run.
#include "lvhopdeck/QMFiles.h"

#include "lvhopdeck/HostBridge.h"

#include <exception>
#include <string>
#include <system_error>

namespace lv::hopdeck {

namespace fs = std::filesystem;

namespace {

// Existence: anything the file system reports at the path, file or folder alike.
bool itemExists(const fs::path& p)
{
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // existing.
    return !p.empty() && fs::exists(p, ec);
}

// Shared by both getters, which differ only in the list they pass and their log texts. Files are
// looked up at the time of the call, so one deleted since setFileURLs is logged and left out: of
// three paths with one gone, two come back.
std::optional<std::vector<fs::path>> existing(const std::optional<std::vector<fs::path>>& list,
                                              const char* noList, const char* empty,
                                              const char* missing, const char* exception)
{
    if (!list) {
        qmLog(noList);
        return std::nullopt;
    }
    if (list->empty()) {
        qmLog(empty);
        return std::nullopt;
    }
    try {
        std::vector<fs::path> found;
        for (const fs::path& p : *list) {
            if (itemExists(p)) {
                found.push_back(p);
            } else {
                qmLog(std::string(missing) + p.string());
            }
        }
        if (found.empty()) {
            // A caller that gets a list can rely on at least one entry; none left is reported the
            // same way as no list.
            return std::nullopt;
        }
        return found;
    } catch (const std::exception& e) {
        qmLog(std::string(exception) + e.what());
        return std::nullopt;
    }
}

}  // namespace

// Copies the host's list, so the caller's vector may go afterwards. A null or empty list is
// refused with 0x10004.
std::int32_t QMFiles::setFileURLs(const std::vector<fs::path>* files)
{
    if (files == nullptr) {
        qmLog("setFileURLs:arFileURLs==NULL");
        m_arFileURLs.reset();
        m_arFilePaths.reset();
        return 0x10004;
    }
    if (files->empty()) {
        qmLog("set file urls failed");
        m_arFileURLs.reset();
        return 0x10004;
    }
    try {
        m_arFileURLs = *files;
        m_arFilePaths.emplace();
        for (const fs::path& p : *files) {
            if (!itemExists(p)) {
                qmLog("setFileURLs:file with following path doesn't exist:" + p.string());
            }
            // A missing file is logged but still stored, so that checkFilesExist can count it
            // against the whole list.
            m_arFilePaths->push_back(p);
        }
    } catch (const std::exception& e) {
        qmLog(std::string("local exception is ") + e.what());
    }
    return 0;
}

std::optional<std::vector<fs::path>> QMFiles::createGetFilePaths() const
{
    return existing(m_arFilePaths, "createGetFilePaths:m_arFilePaths==nil",
                    "createGetFilePaths:Get file paths failed:filesNumber<=0",
                    "createGetFilePaths:file with following path doesn't exist:",
                    "createGetFilePaths:local exception is ");
}

std::optional<std::vector<fs::path>> QMFiles::createGetFileURLs() const
{
    return existing(
        m_arFileURLs, "getFileURLs:m_arFileURLs==NULL",
        "getFileURLs:Get file urls failed:filesNumber<=0",
        "setFileURLs:file with following path doesn't exist:", "getFileURLs:local exception is ");
}

// Taken from the first file alone and without looking at the disk: /scan/a.jpg gives /scan, while
// a bare a.jpg has no parent and gives no value.
std::optional<fs::path> QMFiles::getFileFolderPath() const
{
    if (!m_arFileURLs) {
        qmLog("getFileFolderPath:m_arFileURLs==NULL");
        return std::nullopt;
    }
    if (m_arFileURLs->empty()) {
        qmLog("getFileFolderPath:Get file urls failed:filesNumber<=0");
        return std::nullopt;
    }
    const fs::path folder = m_arFileURLs->front().parent_path();
    if (folder.empty()) {
        qmLog("CFURLCreateCopyDeletingLastPathComponent failed");
        return std::nullopt;
    }
    return folder;
}

// Gives 0 when all files exist, -1 when some are missing and -2 when none is left or no list was
// set. With three files, one missing gives -1 and three missing give -2.
std::int32_t QMFiles::checkFilesExist() const
{
    if (!m_arFilePaths || m_arFilePaths->empty()) {
        return -2;
    }
    std::size_t missing = 0;
    for (const fs::path& p : *m_arFilePaths) {
        if (!itemExists(p)) {
            ++missing;
        }
    }
    if (missing == 0) {
        return 0;
    }
    return missing == m_arFilePaths->size() ? -2 : -1;
}

}  // namespace lv::hopdeck
