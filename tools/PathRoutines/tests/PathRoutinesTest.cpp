// Standard modes, permission checks, preference and save-folder lookups, tree walks.
#include "lvtools/PathRoutines.h"

#include "lvplat/PropertyList.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::tools;

// Makes a one-byte file, creating missing parent folders first, so a test can name a deep path in
// one call. The content never matters to these tests, only the name, place and mode.
void touch(const fs::path& p, unsigned mode = 0644)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    // Set explicitly after the write, because a newly created file gets its mode through the
    // process umask and would differ between machines.
    fs::permissions(p, fs::perms(mode));
}

struct ModeCase
{
    const char* name;
    const char* path;  // relative to the tree
    unsigned mode;
};

// Every file here is created with 0644, so an expected 0664 or 0775 must come from the name or
// kind of the entry, not from its present mode.
TEST(PathRoutines, StandardModeFollowsTheFirstMatchingRule)
{
    lv::test::TempHome home;
    const fs::path tree = home.root() / "tree";
    fs::create_directories(tree / "Folder");
    touch(tree / "Picture.PNG");
    touch(tree / "Icon\r");
    touch(tree / "icon\r");
    touch(tree / "Icon");
    touch(tree / "PKGINFO");
    touch(tree / "OrvLvMonHelp idx");
    touch(tree / "Localizable.strings");
    touch(tree / "lumivane-manager");
    touch(tree / "libOCRHub.so");
    touch(tree / ".plist");
    fs::create_symlink(tree / "Folder", tree / "LinkToFolder");
    fs::create_symlink(tree / "Picture.PNG", tree / "LinkToImage");

    // The rows overlap on purpose. LinkToImage points at a .PNG yet gives 0755 rather than 0664,
    // so being a link is decided before the target's extension counts. "Icon" without the carriage
    // return drops to the 0775 given to names no other rule claims, and ".plist" does too, since a
    // leading dot starts a name, not an extension.
    const ModeCase cases[] = {
        {"link to a folder", "LinkToFolder", 0755},
        {"link to an image", "LinkToImage", 0755},
        {"folder", "Folder", 0775},
        {"custom icon", "Icon\r", 0644},
        {"custom icon, any case", "icon\r", 0644},
        {"Icon without carriage return", "Icon", 0775},
        {"package info, any case", "PKGINFO", 0664},
        {"help index", "OrvLvMonHelp idx", 0664},
        {"image extension, any case", "Picture.PNG", 0664},
        {"strings", "Localizable.strings", 0664},
        {"program", "lumivane-manager", 0775},
        {"library", "libOCRHub.so", 0775},
        {"dot file has no extension", ".plist", 0775},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 1, so a call that returned 0 without storing a mode would still fail the
        // comparison.
        unsigned mode = 1;
        ASSERT_EQ(0, GetStandardPermWithFile(&mode, tree / c.path));
        EXPECT_EQ(c.mode, mode);
    }
    fs::create_symlink(tree / "gone", tree / "Dangling");
    unsigned mode = 1;
    EXPECT_EQ(kFileNotFound, GetStandardPermWithFile(&mode, tree / "Dangling"));
    EXPECT_EQ(kParamErr, GetStandardPermWithFile(&mode, ""));
    EXPECT_EQ(1u, mode);  // written only on success
}

TEST(PathRoutines, PermissionCheckWantsEveryStandardBitAndNoWriteForOthers)
{
    lv::test::TempHome home;
    struct Case
    {
        unsigned actual;
        unsigned standard;
        bool ok;
    };
    // Two conditions must both hold. 0640 against 0664 fails because the group write and others'
    // read bits are missing; 0775 against 0664 passes, as extra execute bits do no harm. 0777
    // holds every bit of 0664 but fails on the write bit for others (0002).
    const Case cases[] = {
        {0664, 0664, true}, {0640, 0664, false}, {0775, 0664, true},  {0644, 0600, true},
        {0700, 0600, true}, {0444, 0600, false}, {0777, 0664, false}, {0666, 0600, false},
    };
    const fs::path file = home.root() / "f";
    touch(file);
    for (const Case& c : cases) {
        // The trace prints the mode in decimal, so a failure for 0640 is reported as 416.
        SCOPED_TRACE(c.actual);
        fs::permissions(file, fs::perms(c.actual));
        EXPECT_EQ(c.ok, CheckPermission(file, c.standard));
    }
    // The file still has 0666 from the last row, which would fail against 0755, so a link passes
    // without its target being judged. A missing path passes as well: true does not mean that the
    // path exists.
    fs::create_symlink(file, home.root() / "link");
    EXPECT_TRUE(CheckPermission(home.root() / "link", 0755));
    EXPECT_TRUE(CheckPermission(home.root() / "missing", 0755));

    // The result is a decimal number whose digits read like the octal mode: 0755 is 493 as a value
    // and becomes 755. The bit 0x8000 lies above the permission bits and is dropped, leaving 0.
    EXPECT_EQ(755, ConvertDecToOct(0755));
    EXPECT_EQ(600, ConvertDecToOct(0600));
    EXPECT_EQ(0, ConvertDecToOct(0x8000));
}

TEST(PathRoutines, TreeWalkSkipsDanglingLinksAndNeverEntersALinkedFolder)
{
    lv::test::TempHome home;
    const fs::path tree = home.root() / "tree";
    const fs::path outside = home.root() / "outside";
    touch(tree / "a" / "b.txt");
    touch(outside / "secret");
    fs::create_symlink(outside, tree / "linked");
    fs::create_symlink(tree / "nowhere", tree / "dangling");

    std::vector<fs::path> list;
    ASSERT_TRUE(GetFolderFilesPath(&list, tree));
    // The vectors are compared in order, so the root must come first and each folder before its
    // contents. The link to the outside folder is listed itself, but "secret" behind it is not.
    const std::vector<fs::path> expected = {tree, tree / "a", tree / "a" / "b.txt",
                                            tree / "linked"};
    EXPECT_EQ(expected, list);
    EXPECT_FALSE(GetFolderFilesPath(nullptr, tree));
}

TEST(PathRoutines, PreferenceFilesAreOnlyThoseDirectlyInTheFolder)
{
    lv::test::TempHome home;
    const fs::path prefs = *GetPrefsPath();
    // The leftover entry proves that the list is emptied rather than appended to, even when there
    // is no folder to read.
    std::vector<fs::path> files = {"stale"};
    ASSERT_EQ(0, GetLumivaneConfigFiles(&files));  // no preferences folder yet
    EXPECT_TRUE(files.empty());

    touch(prefs / "jp.co.orv.Lumivane.V10L10.plist");
    touch(prefs / "jp.co.orv.Lumivane.P2IPAIRSET.plist");
    touch(prefs / "jp.co.orv.Lumivane.notes.txt");
    touch(prefs / "other.plist");
    touch(prefs / "jp.co.orv.Lumivane.sub" / "jp.co.orv.Lumivane.inner.plist");
    ASSERT_EQ(0, GetLumivaneConfigFiles(&files));
    // Listed in name order, although V10L10 was created first. The .txt file, the name without the
    // prefix and the matching file one level down are all left out.
    const std::vector<fs::path> expected = {prefs / "jp.co.orv.Lumivane.P2IPAIRSET.plist",
                                            prefs / "jp.co.orv.Lumivane.V10L10.plist"};
    EXPECT_EQ(expected, files);
}

TEST(PathRoutines, SaveFoldersComeFromTheMainSettings)
{
    lv::test::TempHome home;
    // Unlike the mode output above, this map is cleared even when the call fails.
    std::map<std::string, std::string> folders = {{"stale", "x"}};
    EXPECT_EQ(kFileNotFound, GetLumivaneSaveFolder(&folders));
    EXPECT_TRUE(folders.empty());

    using lv::plist::Dict;
    using lv::plist::Value;
    // The top-level folder is keyed by its own "Setting Name", while the nested settings get the
    // key "Hopdeck".
    Dict top = {{"Save Folder", Value("/home/u/Scans")},
                {"Setting Name", Value("Standard")},
                {"Hopdeck Settings", Value(Dict{{"Save Folder", Value("/home/u/Hop")}})}};
    const fs::path file = *GetPrefsPath() / kMainSettingsFile;
    fs::create_directories(file.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(file, Value(top)));
    ASSERT_EQ(0, GetLumivaneSaveFolder(&folders));
    const std::map<std::string, std::string> withoutProfiles = {{"Hopdeck", "/home/u/Hop"},
                                                                {"Standard", "/home/u/Scans"}};
    EXPECT_EQ(withoutProfiles, folders);

    // Only the first element yields an entry, keyed by its name plus "_profiler". The one without
    // a name and the one that is not a dictionary are skipped without an error, so the total is 2
    // + 1 = 3.
    top["Scanning Settings"] = Value(lv::plist::Array{
        Value(Dict{{"Save Folder", Value("-odd 'name'")}, {"Setting Name", Value("Receipts")}}),
        Value(Dict{{"Save Folder", Value("/nameless")}}), Value("not a profile")});
    ASSERT_EQ(0, lv::plist::writeFile(file, Value(top)));
    ASSERT_EQ(0, GetLumivaneSaveFolder(&folders));
    EXPECT_EQ(3u, folders.size());
    // Indexing a map inserts a missing key, so the size has to be checked before this line.
    EXPECT_EQ("-odd 'name'", folders["Receipts_profiler"]);
}

TEST(PathRoutines, RemoveFolderRemovesOnlyFolders)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;
    const fs::path file = home.root() / "plain";
    touch(file);
    EXPECT_EQ(kFolderNotFound, RemoveFolder(file, clock));
    EXPECT_TRUE(fs::exists(file));
    touch(home.root() / "dir" / "sub" / "f");
    fs::create_symlink(file, home.root() / "dir" / "link");
    EXPECT_EQ(0, RemoveFolder(home.root() / "dir", clock));
    EXPECT_FALSE(fs::exists(home.root() / "dir"));
    EXPECT_TRUE(fs::exists(file));  // a link inside is removed, not its target

    EXPECT_EQ(kPathTypeLocal, CheckPathType(home.root()));
    EXPECT_EQ(kPathTypeUnknown, CheckPathType(home.root() / "missing"));
    bool writable = false;
    EXPECT_EQ(0, CheckDestPath(home.root(), &writable));
    EXPECT_TRUE(writable);
    EXPECT_EQ(kParamErr, CheckDestPath(file, &writable));
}

// An "id" program that answers with a fixed text and status, or none at all.
class IdRunner final : public lv::plat::CommandRunner
{
public:
    std::string findProgram(std::string_view name) override
    {
        // An empty path stands for "not found", which is what leads to kProgramMissing in the last
        // row of the table below.
        return present && name == "id" ? "/usr/bin/id" : std::string();
    }
    std::int32_t run(const std::vector<std::string>& argv, const lv::plat::OutputSink& out,
                     int* exitStatus) override
    {
        asked = argv;
        if (out) {
            out(text);
        }
        *exitStatus = status;
        // Zero means the program could be run; its own outcome travels separately through
        // exitStatus.
        return 0;
    }
    std::int32_t runInheriting(const std::vector<std::string>&, int* exitStatus) override
    {
        *exitStatus = -1;
        return -43;  // runs nothing with the process's own streams
    }
    bool present = true;
    std::string text;
    int status = 0;
    std::vector<std::string> asked;
};

TEST(PathRoutines, UserIdIsTheLeadingNumberTheIdProgramPrints)
{
    // A non-zero exit status becomes the result itself, as in the row with 1, and uid then keeps
    // its starting 7.
    const struct
    {
        const char* name;
        bool present;
        const char* text;
        int status;
        std::int32_t result;
        std::uint32_t uid;  // 7 when not set
    } cases[] = {
        {"a user", true, "1000\n", 0, 0, 1000},
        {"the superuser", true, "0\n", 0, 0, 0},
        {"no such account", true, "", 1, 1, 7},
        {"no id program", false, "", 0, kProgramMissing, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runner for each row keeps the recorded arguments from carrying over.
        IdRunner runner;
        runner.present = c.present;
        runner.text = c.text;
        runner.status = c.status;
        std::uint32_t uid = 7;
        EXPECT_EQ(c.result, GetUserID(runner, "-jo", &uid));
        EXPECT_EQ(c.uid, uid);
        if (c.present) {
            // the name can never pass for an option
            EXPECT_EQ((std::vector<std::string>{"/usr/bin/id", "-u", "-r", "--", "-jo"}),
                      runner.asked);
        }
    }
    IdRunner runner;
    std::uint32_t uid = 7;
    EXPECT_EQ(kParamErr, GetUserID(runner, "", &uid));
    // The empty name is refused before anything is run, since run() would have filled this list.
    EXPECT_TRUE(runner.asked.empty());
}

TEST(PathRoutines, ExecuteCmdRunsTheProgramWithItsArgumentsAsGivenAndGivesItsStatus)
{
    lv::test::TempHome home;
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner();
    // The space, semicolon and $(x) would be split or expanded by a shell, so a file with exactly
    // this name shows that the argument arrived whole.
    const fs::path made = home.root() / "a b;$(x)";
    EXPECT_EQ(0, ExecuteCmd(runner, runner.findProgram("touch"), {"--", made.string()}));
    EXPECT_TRUE(fs::exists(made));
    EXPECT_EQ(1, ExecuteCmd(runner, runner.findProgram("false")));
    EXPECT_EQ(kParamErr, ExecuteCmd(runner, ""));
    // A program that cannot be started gives an error code, distinct from the exit status 1 that
    // "false" returns.
    EXPECT_EQ(kMemFull, ExecuteCmd(runner, (home.root() / "no-such-program").string()));
}

}  // namespace
