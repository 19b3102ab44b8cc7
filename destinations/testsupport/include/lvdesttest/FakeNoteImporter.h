// A note application's importer for tests: a desktop entry under $XDG_DATA_HOME/applications
// registered for a bundle id, whose program keeps a copy of every file it is given (and the
// argument exactly as it arrived) and exits with the code the test chose. Create it after
// the test's temporary home.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lv::desttest {

class FakeNoteImporter
{
public:
    /// Registers the importer for bundleId; its files live in `folder` (made when missing).
    FakeNoteImporter(const std::string& bundleId, const std::filesystem::path& folder);

    /// The exit code of every later import.
    void exitWith(int code);
    /// Every later import, once it has its copy, stays as an importer that never exits does
    /// (until it is ended); its process number is then in runningImporter().
    void neverExit();
    std::filesystem::path runningImporter() const { return m_folder / "running-pid"; }
    /// The arguments received so far, in order, byte for byte, each listed whole (also
    /// while its importer runs).
    std::vector<std::string> arguments() const;
    /// The copies kept, in the order received.
    std::vector<std::filesystem::path> copies() const;
    /// The desktop entry that registers it.
    const std::filesystem::path& entry() const { return m_entry; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_entry;
};

}  // namespace lv::desttest
