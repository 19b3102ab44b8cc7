// The scanned-file list of one Zarer Aror run: the files as handed in, and which of them
// still exist. Files can be moved or deleted while the Zarer Aror is open, so every answer
// looks at the file system again. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lv::hopdeck {

class QMFiles
{
public:
    /// 0 when accepted (missing files included, each logged); 0x10004 for no list or an
    /// empty one, which leaves the object without a list. Once per object.
    [[nodiscard]] std::int32_t setFileURLs(const std::vector<std::filesystem::path>* files);

    /// The listed files that exist now, in list order; none when no listed file exists or
    /// there is no list.
    std::optional<std::vector<std::filesystem::path>> createGetFilePaths() const;
    /// The same, from the list as handed in.
    std::optional<std::vector<std::filesystem::path>> createGetFileURLs() const;
    /// Folder of the first listed file (which need not exist); none without a list.
    std::optional<std::filesystem::path> getFileFolderPath() const;
    /// 0 all listed files exist; -1 some are missing; -2 none exists, or there is no list.
    /// A folder counts as an existing file.
    std::int32_t checkFilesExist() const;

private:
    std::optional<std::vector<std::filesystem::path>> m_arFileURLs;
    std::optional<std::vector<std::filesystem::path>> m_arFilePaths;
};

}  // namespace lv::hopdeck
