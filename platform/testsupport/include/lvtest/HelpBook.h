// The help book as the install lays it out, and a recording xdg-open first on PATH, for the
// tests that press Help controls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lv::test {

/// The product's help pages in `mainBundle`'s resources (in the localization folder the
/// lookups take: the first of the preferred ones the bundle has, else English.lproj), and the
/// help book's keys of the product's Info.plist added to the bundle's Info.plist (made when
/// missing). Returns the folder of the pages.
std::filesystem::path stageHelpBook(const std::filesystem::path& mainBundle);

/// While it lives, an xdg-open that notes each target it is given and exits with 0 comes
/// first on PATH. Not thread-safe (it changes the environment); it outlives the help pages
/// this process opened while it lived.
class RecordingXdgOpen
{
public:
    /// The program and its notes go into `folder`.
    explicit RecordingXdgOpen(const std::filesystem::path& folder);
    ~RecordingXdgOpen();
    RecordingXdgOpen(const RecordingXdgOpen&) = delete;
    RecordingXdgOpen& operator=(const RecordingXdgOpen&) = delete;

    /// The targets given since the last call, in order, once the help pages this process
    /// started have ended; forgets them.
    std::vector<std::string> takeTargets();

    /// Whether a whole target has been noted since the last takeTargets (what a test waits
    /// for when another process opens the page).
    bool anyTarget() const;

private:
    std::filesystem::path m_notes;
    std::string m_oldPath;
    bool m_hadPath = false;
};

/// A target as xdg-open receives it: a plain path, or a file URL with its anchor.
struct HelpTarget
{
    std::filesystem::path file;  // empty when the target is neither
    std::string anchor;
};
HelpTarget parseHelpTarget(const std::string& target);

/// Whether `file` is an existing regular file inside `folder` (links and ".." resolved).
bool isFileInside(const std::filesystem::path& file, const std::filesystem::path& folder);

/// What the Help control pressed last handed `xdg`: "" when it was exactly one target naming
/// an installed page of `book`, else what went wrong. The page's name goes to *page.
std::string oneInstalledPageOpened(RecordingXdgOpen& xdg, const std::filesystem::path& book,
                                   std::string* page = nullptr);

}  // namespace lv::test
