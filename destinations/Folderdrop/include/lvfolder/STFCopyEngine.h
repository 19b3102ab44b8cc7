// Saving the scanned files into the chosen folder: the checks of the names before the copy
// and the copy itself, with its questions and messages on the alert port. Main thread; the
// copy blocks it.
//
// A file whose target is the file itself (same device and inode, whatever the names or
// links) is already in place: it is neither copied nor deleted. Every copy is written to a
// new temporary name in the target folder, checked when it is closed, and only then renamed
// over the target, so a failed copy never destroys the file it was to replace.
#pragma once

#include "lvfolder/FolderSettings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lv::folder {

inline constexpr int kTabLocal = 0;
inline constexpr int kTabNetwork = 1;
inline constexpr int kTabOnlineDisk = 2;

/// What the engine asks of the window about a folder.
class FolderChecks
{
public:
    virtual ~FolderChecks() = default;
    /// Volume kind (ServerVolumes.h).
    virtual int pathCheck(const fs::path& folder) = 0;
    /// Files can be written there (shows no alert).
    virtual bool checkSavePath(const fs::path& folder) = 0;
};

/// The system's: the mount table read at each call, the write test.
class SystemFolderChecks final : public FolderChecks
{
public:
    int pathCheck(const fs::path& folder) override;
    bool checkSavePath(const fs::path& folder) override;
};

/// Two target names that differ only in case: alert "SAME_FILE_NAME_LIST_MSG"; false.
bool checkDuplicateNames(const STFFiles& files);
/// Saving into the scans' own folder (the same folder however it is reached): a new name
/// that is another scan's name is refused ("STF_MSG_FILES_IS_EXIST"); every source must
/// exist ("STF_MSG_NO_FILES"). False after the alert.
bool checkSourcesBeforeCopy(const STFFiles& files);
/// Both, in that order: true when the copy may start.
bool checkNamesBeforeCopy(const STFFiles& files);

class STFCopyEngine
{
public:
    explicit STFCopyEngine(FolderChecks& checks) : m_checks(checks) {}

    /// Copies every file under its target name into the save folder (see the file comment);
    /// false after the first failure (shown as its alert; copied files stay) or when no file
    /// was done at all.
    bool copyFilesToDirectory(const STFFiles& files, int tab);
    /// The save folder's checks before anything is written: chosen, there ("FOLDER_MISSING"
    /// naming it), of the tab's kind and writable; false after the alert.
    bool checkSaveFolder(const fs::path& folder, int tab);
    /// Removes the sources that were copied (only after a complete run, and never a file
    /// that is one of the targets written). Empties the list.
    void deleteTempFiles(const STFFiles& files);
    /// The cancel path's "Yes": every source is to be deleted.
    void markAllForDeletion(const STFFiles& files);

    const std::vector<std::size_t>& savedIndexes() const { return m_arrIndexOfSavedFiles; }
    const std::vector<std::size_t>& mailIndexes() const { return m_arrIndexOfMailFiles; }
    bool pressedNo() const { return m_bIsPressNO; }
    void dropMailList() { m_arrIndexOfMailFiles.clear(); }
    /// After a failed copy: the file whose name the folder refused (its file system does not
    /// take a character of it; said in the alert), for the user to rename. None otherwise.
    std::optional<std::size_t> refusedName() const { return m_refusedName; }

private:
    bool checkFolderType(const fs::path& folder, int tab);
    bool copyOneFile(const fs::path& source, const fs::path& target);
    bool fail();
    void refuseName(const fs::path& target);

    FolderChecks& m_checks;
    std::vector<std::size_t> m_arrIndexOfSavedFiles;
    std::vector<std::size_t> m_arrIndexOfMailFiles;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_written;  // device, inode
    bool m_bIsPressNO = false;
    bool m_bNameRefused = false;  // set by copyOneFile
    std::optional<std::size_t> m_refusedName;
};

}  // namespace lv::folder
