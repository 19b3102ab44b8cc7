// The permission repair over an install-tree fixture and the user's preference files.
#include "lvrepair/RepairPermissions.h"

#include "lvplat/CommandRunner.h"
#include "lvplat/FileOwner.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"
#include "lvtools/PathRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::tools;

// The mode is set last, after the byte is written: a file given 0400 first could not be opened for
// writing by an ordinary user. Setting it explicitly also keeps the umask out of the result, so a
// test gets exactly the bits it names.
void touch(const fs::path& p, unsigned mode)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::permissions(p, fs::perms(mode));
}

// Reads the path itself, so a link reports its own bits and not its target's. The mask keeps the
// set-id and sticky bits along with the nine access bits, so an extra bit left behind by a repair
// would fail the comparison.
unsigned modeOf(const fs::path& p)
{
    return static_cast<unsigned>(fs::symlink_status(p).permissions()) & 07777u;
}

// Passes changes on to the system, counting them, or refuses them all.
class CountingChanger final : public lv::plat::FileChanger
{
public:
    explicit CountingChanger(bool refuse = false) : m_refuse(refuse)
    {
        // Installs this object as the process-wide changer, so the code under test reaches it
        // without being handed it. The destructor passes nullptr and does not put back an earlier
        // changer, so these objects must not be nested.
        lv::plat::setFileChangerForTesting(this);
    }
    ~CountingChanger() override { lv::plat::setFileChangerForTesting(nullptr); }

    std::int32_t changeMode(const fs::path& path, unsigned mode) override
    {
        // Noted before the outcome is known, so refused changes count too. The map is keyed by
        // path: a second request for the same path replaces the first and does not raise the size.
        modes[path] = mode;
        // The caller only tests for non-zero, so the -54 never reaches the result;
        // RepairOneFileWithPerm turns it into kModeChangeFailed.
        return m_refuse ? -54 : m_system.changeMode(path, mode);
    }
    std::int32_t changeOwner(const fs::path& path, std::uint32_t uid) override
    {
        owners[path] = uid;
        return m_refuse ? -54 : m_system.changeOwner(path, uid);
    }

    std::map<fs::path, unsigned> modes;
    std::map<fs::path, std::uint32_t> owners;

private:
    bool m_refuse;
    // Member initializers run before the constructor's body, so this still gets the changer that
    // was active before the object installed itself. Fetched after the installation it would be
    // this object, and changeMode would call itself without end.
    lv::plat::FileChanger& m_system = lv::plat::fileChanger();
};

// The system's owner program as a fake that refuses every change and keeps what it was asked.
class RefusingChown final : public lv::plat::CommandRunner
{
public:
    std::string findProgram(std::string_view name) override
    {
        return name == "chown" ? "/usr/bin/chown" : std::string();
    }
    std::int32_t run(const std::vector<std::string>&, const lv::plat::OutputSink&,
                     int* exitStatus) override
    {
        *exitStatus = -1;
        // Fails the call itself, so a change sent through here instead of runInheriting would give
        // another result than the one the test expects.
        return -43;
    }
    std::int32_t runInheriting(const std::vector<std::string>& argv, int* exitStatus) override
    {
        asked.push_back(argv);
        *exitStatus = 1;
        // Two separate answers: 0 says the program could be run, exit status 1 says it refused the
        // change.
        return 0;
    }
    std::vector<std::vector<std::string>> asked;
};

// Points the install root and the preferences folder into a temporary home. Only the preferences
// folder is created; the install root stays missing until a test makes something in it, and the
// tests that expect -120 depend on that. m_home is declared first because the paths below it are
// built from it.
class RepairTest : public ::testing::Test
{
protected:
    RepairTest()
    {
        setenv("LUMIVANE_ROOT", m_root.c_str(), 1);  // TempHome restores it
        m_prefs = lv::paths::preferencesDir();
        fs::create_directories(m_prefs);
    }

    // One path for every rule, odd names, resource folders, and links that point inside,
    // outside and nowhere.
    void buildTree()
    {
        fs::create_directories(m_root / "Lumivane Manager.app/Contents/Resources/English.lproj");
        fs::permissions(m_root / "Lumivane Manager.app", fs::perms(0700));
        touch(m_root / "bin/lumivane-manager", 0755);
        touch(m_root / "bin/-rf", 0600);
        touch(m_root / "bin/it's \"quoted\" $(x)", 0664);
        touch(m_root / "Lumivane Manager.app/Contents/Info.plist", 0644);
        touch(m_root / "Lumivane Manager.app/Contents/PkgInfo", 0444);
        touch(m_root / "Lumivane Manager.app/Contents/Resources/English.lproj/Localizable.strings",
              0640);
        touch(m_root / "Lumivane Manager.app/Icon\r", 0600);
        touch(m_root / "Lumivane Manager.app/Contents/Resources/Scanner.ICNS", 0664);
        touch(m_root / "Lib/libOCRHub.so", 0777);
        // Already at the mode the test expects, as is Scanner.ICNS, so the tree also holds files
        // that need no change.
        touch(m_root / "Lib/extra.so", 0775);
        // Both outside modes differ from the modes expected inside the tree, so a change that went
        // through one of the links below would show.
        touch(m_outside / "private", 0600);
        fs::permissions(m_outside, fs::perms(0700));
        fs::create_symlink(m_outside / "private", m_root / "Lib/link-outside");
        fs::create_symlink(m_outside, m_root / "Lib/linked-folder");
        fs::create_symlink("bin/lumivane-manager", m_root / "manager");
        fs::create_symlink(m_root / "gone", m_root / "dangling");
    }

    lv::test::TempHome m_home;
    fs::path m_root = m_home.root() / "install";
    fs::path m_outside = m_home.root() / "outside";
    fs::path m_prefs;
};

TEST_F(RepairTest, InstallTreeGetsItsStandardModesAndLinksAreNeverFollowed)
{
    buildTree();
    {
        // The block ends this changer before the next one is made; otherwise the second would take
        // the first as its system and pass its calls on to it.
        CountingChanger changer;
        EXPECT_EQ(0, RepairPermissions());
    }
    // The modes expected after the repair. They replace the old bits and are not merged with them:
    // libOCRHub.so goes from 0777 down to 0775, while Localizable.strings goes from 0640 up to
    // 0664. The icon file whose name ends in a carriage return is the one entry without group
    // write.
    const std::map<std::string, unsigned> expected = {
        {"Lumivane Manager.app", 0775},
        {"bin/lumivane-manager", 0775},
        {"bin/-rf", 0775},
        {"bin/it's \"quoted\" $(x)", 0775},
        {"Lumivane Manager.app/Contents/Info.plist", 0664},
        {"Lumivane Manager.app/Contents/PkgInfo", 0664},
        {"Lumivane Manager.app/Contents/Resources/English.lproj/Localizable.strings", 0664},
        {"Lumivane Manager.app/Icon\r", 0644},
        {"Lumivane Manager.app/Contents/Resources/Scanner.ICNS", 0664},
        {"Lib/libOCRHub.so", 0775},  // no write access for everyone
        {"Lib/extra.so", 0775},
    };
    for (const auto& [path, mode] : expected) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mode, modeOf(m_root / path));
    }
    EXPECT_EQ(0600u, modeOf(m_outside / "private"));  // reached only through a link
    EXPECT_EQ(0700u, modeOf(m_outside));

    CountingChanger again;
    EXPECT_EQ(0, RepairPermissions());
    EXPECT_TRUE(again.modes.empty());  // a tree in order is left alone
}

TEST_F(RepairTest, RefusedChangesShowInTheResultAndEveryFileIsStillTried)
{
    touch(m_root / "a.png", 0600);
    touch(m_root / "b", 0600);
    touch(m_prefs / "jp.co.orv.Lumivane.V10L10.plist", 0400);
    CountingChanger refusing(true);
    // The failures are ORed, and a code ORed with itself stays the same, so four refusals still
    // give exactly kModeChangeFailed. A different failure among them would change the value.
    EXPECT_EQ(kModeChangeFailed, RepairPermissions());
    EXPECT_EQ(4u, refusing.modes.size());  // the install folder, both files, the settings
}

TEST_F(RepairTest, PreferenceFilesGetOwnerReadAndWrite)
{
    // Modes that already let the owner read and write stay as they are, such as 0644 and 0700.
    // 0444 lacks owner write and 0666 lets everyone write, so both become 0600. The last name is
    // not one of the product's and keeps 0400.
    const struct
    {
        const char* name;
        unsigned before;
        unsigned after;
    } cases[] = {
        {"jp.co.orv.Lumivane.V10L10.plist", 0444, 0600},
        {"jp.co.orv.Lumivane.P2IPAIRSET.plist", 0644, 0644},
        {"jp.co.orv.Lumivane.STPParcel.plist", 0700, 0700},
        {"jp.co.orv.Lumivane.Open.plist", 0666, 0600},
        {"other.plist", 0400, 0400},
    };
    for (const auto& c : cases) {
        touch(m_prefs / c.name, c.before);
    }
    // The names match but the file lies one folder down, and its mode must stay: the preference
    // listing does not descend.
    touch(m_prefs / "jp.co.orv.Lumivane.sub/jp.co.orv.Lumivane.inner.plist", 0400);
    // no install tree: the preference files are still repaired
    EXPECT_EQ(kFolderNotFound, RepairPermissions());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.after, modeOf(m_prefs / c.name));
    }
    EXPECT_EQ(0400u, modeOf(m_prefs / "jp.co.orv.Lumivane.sub/jp.co.orv.Lumivane.inner.plist"));
}

TEST_F(RepairTest, PreferenceFileOfAnotherAccountIsGivenBackOrLeftAlone)
{
    // Only the superuser can give a file to another account, which the setup below has to do.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a file owned by another account";
    }
    const fs::path file = m_prefs / "jp.co.orv.Lumivane.V10L10.plist";
    touch(file, 0400);
    fs::create_directories(m_root);
    // With the root present and at its standard mode, the install phase adds neither a code nor a
    // mode change, so the result and the empty change list below speak for the preference file
    // alone.
    fs::permissions(m_root, fs::perms(0775));
    ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
    {
        CountingChanger changes;
        RefusingChown chown;
        // The fake's exit status 1 comes back unchanged as the result, because the install phase
        // contributes 0.
        EXPECT_EQ(kOwnerChangeRefused, RepairPermissions(chown));
        // the file itself, never a link's target, and the account never taken for an option
        EXPECT_EQ((std::vector<std::vector<std::string>>{
                      {"/usr/bin/chown", "-h", "--",
                       lv::plat::accountName(lv::plat::currentUserId()), file.string()}}),
                  chown.asked);
        EXPECT_TRUE(changes.modes.empty());  // not ours: the mode stays
    }
    EXPECT_EQ(0400u, modeOf(file));
    // Both fakes are gone by now, so this run uses the real programs. The owner is changed and
    // checked first, and only then is 0400 raised to 0600.
    EXPECT_EQ(0, RepairPermissions());  // the system's owner program gives it back
    lv::plat::FileFacts facts;
    ASSERT_EQ(0, lv::plat::fileFacts(file, &facts));
    EXPECT_EQ(lv::plat::currentUserId(), facts.owner);
    EXPECT_EQ(0600u, facts.permissions);
}

TEST_F(RepairTest, ToolPrintsItsResultWithoutLineEndAndExitsWithIt)
{
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner();
    std::string out;
    int status = -1;
    // The install root does not exist yet, so the tool reports the missing folder.
    ASSERT_EQ(0, lv::plat::runForText(runner, {LV_REPAIR_BIN}, &out, &status));
    EXPECT_EQ("-120", out);
    EXPECT_EQ(136, status);  // -120 as an 8-bit exit status

    // Creates the root and bin along with the file, so the second run finds a tree to repair. The
    // extra argument it gets has no effect, as main takes none.
    touch(m_root / "bin/tool", 0700);
    ASSERT_EQ(0, lv::plat::runForText(runner, {LV_REPAIR_BIN, "ignored"}, &out, &status));
    EXPECT_EQ("0", out);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0775u, modeOf(m_root / "bin/tool"));
}

}  // namespace
