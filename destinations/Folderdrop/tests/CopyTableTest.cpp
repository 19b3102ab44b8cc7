// Saving three scans into a folder, as one table of situations: overwrite answers, names
// that differ only in case, unchanged names in the scans' own folder, a save folder that is
// a link to the scans' folder, a full disk, a folder that cannot be written. Each row checks
// what is in the folder afterwards, which scans are left and what was said.
#include "FolderFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvfolder/STFCopyEngine.h"
#include "lvfolder/ServerVolumes.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
using lv::folder::STFCopyEngine;
using lv::folder::STFFiles;
using lv::foldertest::readText;
using lv::foldertest::writeText;

enum class Folder
{
    Other,        // a separate folder
    Scans,        // the scans' own folder
    LinkToScans,  // a symbolic link to the scans' folder
    ReadOnly,     // a folder nobody may write to
};

struct CopyCase
{
    const char* name;
    Folder folder;
    std::vector<std::string> names;     // target names ("" keeps the scan's name)
    std::vector<std::string> existing;  // files already in the save folder ("old" inside)
    std::vector<int> answers;           // 1 Yes, 2 Yes to all, 3 No
    bool fullDisk;
    bool result;
    std::vector<std::string> expectedFolder;  // name=content of every file afterwards
    std::vector<std::string> scansLeft;       // scans still in their folder
    std::vector<std::string> alertKeys;       // messages shown, in order (first argument only)
    std::vector<std::string> alertArgs;
};

const CopyCase kCases[] = {
    {"overwrite_yes_no_then_yes_to_all",
     Folder::Other,
     {"", "", ""},
     {"a.pdf", "b.pdf", "c.pdf"},
     {1, 3},
     false,
     true,
     {"a.pdf=A", "b.pdf=old", "c.pdf=C"},
     {"b.pdf"},
     {"SAME_FILE_NAME_MSG", "SAME_FILE_NAME_MSG", "SAME_FILE_NAME_MSG"},
     {"a.pdf", "b.pdf", "c.pdf"}},
    {"yes_to_all_asks_once",
     Folder::Other,
     {"", "", ""},
     {"a.pdf", "b.pdf", "c.pdf"},
     {2},
     false,
     true,
     {"a.pdf=A", "b.pdf=B", "c.pdf=C"},
     {},
     {"SAME_FILE_NAME_MSG"},
     {"a.pdf"}},
    {"no_for_every_file_saves_nothing",
     Folder::Other,
     {"", "", ""},
     {"a.pdf", "b.pdf", "c.pdf"},
     {3, 3, 3},
     false,
     false,
     {"a.pdf=old", "b.pdf=old", "c.pdf=old"},
     {"a.pdf", "b.pdf", "c.pdf"},
     {"SAME_FILE_NAME_MSG", "SAME_FILE_NAME_MSG", "SAME_FILE_NAME_MSG"},
     {"a.pdf", "b.pdf", "c.pdf"}},
    {"names_differing_only_in_case_are_refused",
     Folder::Other,
     {"Scan.pdf", "SCAN.pdf", ""},
     {},
     {},
     false,
     false,
     {},
     {"a.pdf", "b.pdf", "c.pdf"},
     {"SAME_FILE_NAME_LIST_MSG"},
     {"Scan"}},
    {"renamed_onto_another_scan_in_its_folder_is_refused",
     Folder::Scans,
     {"b.pdf", "x.pdf", ""},
     {},
     {},
     false,
     false,
     {"a.pdf=A", "b.pdf=B", "c.pdf=C"},
     {"a.pdf", "b.pdf", "c.pdf"},
     {"STF_MSG_FILES_IS_EXIST"},
     {"b"}},
    {"unchanged_names_in_the_scans_folder_stay_in_place",
     Folder::Scans,
     {"", "", ""},
     {},
     {},
     false,
     true,
     {"a.pdf=A", "b.pdf=B", "c.pdf=C"},
     {"a.pdf", "b.pdf", "c.pdf"},
     {},
     {}},
    {"a_link_to_the_scans_folder_loses_nothing",
     Folder::LinkToScans,
     {"", "", ""},
     {},
     {},
     false,
     true,
     {"a.pdf=A", "b.pdf=B", "c.pdf=C"},
     {"a.pdf", "b.pdf", "c.pdf"},
     {},
     {}},
    {"serial_names_through_a_link_keep_every_scan",
     Folder::LinkToScans,
     {"Scan_001.pdf", "Scan_002.pdf", "Scan_003.pdf"},
     {},
     {},
     false,
     true,
     {"Scan_001.pdf=A", "Scan_002.pdf=B", "Scan_003.pdf=C"},
     {},
     {},
     {}},
    {"a_full_disk_stops_before_writing",
     Folder::Other,
     {"", "", ""},
     {},
     {},
     true,
     false,
     {},
     {"a.pdf", "b.pdf", "c.pdf"},
     {"FOLDER_DISK_MSG"},
     {""}},
    {"a_folder_that_cannot_be_written_is_refused",
     Folder::ReadOnly,
     {"", "", ""},
     {},
     {},
     false,
     false,
     {},
     {"a.pdf", "b.pdf", "c.pdf"},
     {"DIALOG_WARNING_MSG"},
     {""}},
};

std::vector<std::string> folderContents(const fs::path& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        out.push_back(e.path().filename().string() + "=" + readText(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class CopyTable : public lv::foldertest::FolderFixture
{
};

TEST_F(CopyTable, SavingThreeScansEndsAsEachSituationRequires)
{
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path root = m_home.root() / c.name;
        const fs::path scans = root / "scans";
        fs::create_directories(scans);
        writeText(scans / "a.pdf", "A");
        writeText(scans / "b.pdf", "B");
        writeText(scans / "c.pdf", "C");
        fs::path folder = root / "out";
        switch (c.folder) {
            case Folder::Other:
                fs::create_directories(folder);
                break;
            case Folder::Scans:
                folder = scans;
                break;
            case Folder::LinkToScans:
                fs::create_directory_symlink(scans, folder);
                break;
            case Folder::ReadOnly:
                // root may write anywhere it has permissions for; proc refuses everyone
                folder = geteuid() == 0 ? fs::path("/proc/self") : folder;
                fs::create_directories(root / "out");
                fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
                break;
        }
        for (const std::string& e : c.existing) {
            writeText(folder / e, "old");
        }
        STFFiles files;
        files.setOldPaths(
            {(scans / "a.pdf").string(), (scans / "b.pdf").string(), (scans / "c.pdf").string()});
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            if (!c.names[i].empty()) {
                files.setName(i, c.names[i]);
            }
        }
        files.setSaveFolder(folder.string());
        m_alerts.answerWith(c.answers);
        const std::size_t before = m_alerts.requests().size();
        lv::test::FixedVolume small(0);  // smaller than any scan
        lv::plat::setVolumeInfoForTesting(c.fullDisk ? &small : nullptr);

        lv::folder::SystemFolderChecks checks;
        STFCopyEngine engine(checks);
        const bool ok = lv::folder::checkNamesBeforeCopy(files) &&
                        engine.copyFilesToDirectory(files, lv::folder::kTabLocal);
        if (ok) {
            engine.deleteTempFiles(files);
        }
        lv::plat::setVolumeInfoForTesting(nullptr);

        EXPECT_EQ(c.result, ok);
        if (c.folder != Folder::ReadOnly) {
            auto expected = c.expectedFolder;
            if (c.folder != Folder::Other) {
                // the scans' folder also holds the scans that are left
                for (const std::string& s : c.scansLeft) {
                    const std::string entry = s + "=" + readText(scans / s);
                    if (std::find(expected.begin(), expected.end(), entry) == expected.end()) {
                        expected.push_back(entry);
                    }
                }
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(expected, folderContents(folder));
        }
        std::vector<std::string> left;
        for (const char* s : {"a.pdf", "b.pdf", "c.pdf"}) {
            if (fs::exists(scans / s)) {
                left.push_back(s);
                EXPECT_EQ(std::string(1, static_cast<char>(std::toupper(s[0]))),
                          readText(scans / s));
            }
        }
        EXPECT_EQ(c.scansLeft, left);
        const auto all = shown();
        std::vector<std::string> now(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(c.alertKeys.size(), now.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            std::string arg = c.alertArgs[i];
            if (c.alertKeys[i] == std::string("SAME_FILE_NAME_MSG")) {
                arg = (folder / arg).string();
            } else if (arg.empty()) {
                arg = folder.string();
            }
            EXPECT_EQ(message(c.alertKeys[i].c_str(), {arg}), now[i]) << i;
        }
        std::error_code ec;
        fs::permissions(root / "out", fs::perms::owner_all, fs::perm_options::replace, ec);
        EXPECT_TRUE(std::none_of(fs::directory_iterator(scans), fs::directory_iterator(),
                                 [](const fs::directory_entry& e) {
                                     return e.path().filename().string().find(".lvcopy-") !=
                                            std::string::npos;
                                 }))
            << "no temporary copies are left";
    }
}

// Systems before 10.5 copy a scan with its permissions and modification time; later ones
// copy its data only.
TEST_F(CopyTable, SystemsBefore10_5KeepTheScansAttributes)
{
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto& [system, keeps] : {std::pair{0x1049u, true}, std::pair{0x1050u, false}}) {
        SCOPED_TRACE(system);
        lv::core::setEmulatedSystemVersionForTesting(system);
        const fs::path root = m_home.root() / std::to_string(system);
        fs::create_directories(root / "scans");
        fs::create_directories(root / "out");
        const fs::path scan = root / "scans/a.pdf";
        writeText(scan, "A");
        // a mode no umask makes of a new file's 0644
        const fs::perms mode =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
        fs::permissions(scan, mode);
        fs::last_write_time(scan, old);
        STFFiles files;
        files.setOldPaths({scan.string()});
        files.setSaveFolder((root / "out").string());
        lv::folder::SystemFolderChecks checks;
        STFCopyEngine engine(checks);
        ASSERT_TRUE(engine.copyFilesToDirectory(files, lv::folder::kTabLocal));
        const fs::path saved = root / "out/a.pdf";
        EXPECT_EQ("A", readText(saved));
        EXPECT_EQ(keeps, fs::last_write_time(saved) == old);
        EXPECT_EQ(keeps, fs::status(saved).permissions() == mode);
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

// A share that does not take a character of a name (a server's refuses '"', a strict one bytes
// that are not its encoding) stops the run at that file with the reason, naming the character
// when it is one such shares refuse, and with that file left for the user to rename: nothing
// of it is written, the files before it stay saved and every scan is kept.
TEST_F(CopyTable, ANameTheFolderDoesNotTakeIsSaidAndLeftToRename)
{
    struct Case
    {
        const char* name;
        std::string refusedName;  // the second scan's target name
        int error;                // what the share answers for it
        const char* alertKey;
        std::vector<std::string> alertArgs;
    };
    const Case cases[] = {
        {"quote_on_a_server",
         "Budget \"Q1\".pdf",
         EINVAL,
         "NAME_REFUSED_CHARACTER",
         {"Budget \"Q1\".pdf", "\""}},
        {"bytes_of_another_encoding", "caf\xe9.pdf", EILSEQ, "NAME_REFUSED", {"caf\xe9.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = m_home.root() / c.name;
        fs::create_directories(root / "scans");
        fs::create_directories(root / "out");
        writeText(root / "scans/a.pdf", "A");
        writeText(root / "scans/b.pdf", "B");
        STFFiles files;
        files.setOldPaths({(root / "scans/a.pdf").string(), (root / "scans/b.pdf").string()});
        files.setName(1, c.refusedName);
        files.setSaveFolder((root / "out").string());
        lv::plat::setCreateRefusalForTesting([&](const fs::path& p) {
            return p.filename().string().find(c.refusedName) != std::string::npos ? c.error : 0;
        });
        const std::size_t before = m_alerts.requests().size();
        lv::folder::SystemFolderChecks checks;
        STFCopyEngine engine(checks);
        const bool ok = engine.copyFilesToDirectory(files, lv::folder::kTabLocal);
        lv::plat::setCreateRefusalForTesting({});

        EXPECT_FALSE(ok);
        EXPECT_EQ(std::optional<std::size_t>(1), engine.refusedName());
        const auto all = shown();
        ASSERT_EQ(before + 1, all.size());
        EXPECT_EQ(message(c.alertKey, c.alertArgs), all.back());
        EXPECT_EQ(std::vector<std::string>{"a.pdf=A"}, folderContents(root / "out"))
            << "the file before it stays saved, nothing of the refused one is written";
        EXPECT_TRUE(fs::exists(root / "scans/a.pdf") && fs::exists(root / "scans/b.pdf"));
        EXPECT_TRUE(engine.savedIndexes().empty()) << "no scan is deleted after a failed run";
    }
}

}  // namespace
