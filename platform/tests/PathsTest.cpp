#include "lvplat/Paths.h"

#include "lvplat/FileAccess.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(Paths, UserFoldersFollowXdgVariables)
{
    lv::test::TempHome home;
    EXPECT_EQ(home.home() / ".config/lumivane", lv::paths::preferencesDir());
    EXPECT_EQ(home.home() / ".local/state/lumivane", lv::paths::logsDir());
    EXPECT_EQ(home.root() / "root", lv::paths::installRoot());
    EXPECT_EQ(home.root() / "root/Lib", lv::paths::libDir());
    EXPECT_EQ(home.home() / "Desktop", lv::paths::userDir(lv::paths::UserDir::Desktop));

    std::ofstream(home.home() / ".config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(home.home() / "Dokumente", lv::paths::userDir(lv::paths::UserDir::Documents));
}

TEST(Paths, PrivateTempDirIsOwnerOnlyAndRefusedWhenOpenedUp)
{
    lv::test::TempHome home;
    fs::path dir;
    ASSERT_EQ(0, lv::paths::privateTempDir(&dir));
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(dir.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    ::chmod(dir.c_str(), 0777);
    fs::path again;
    EXPECT_EQ(-4960, lv::paths::privateTempDir(&again));
    EXPECT_TRUE(again.empty());
}

// The user's own folders (settings, logs and their parents ~/.config, ~/.local...) are made
// owner-only even where the umask would open them to everyone; folders that exist stay as
// they are.
TEST(Paths, FoldersAreMadeWithTheirModeWhateverTheUmask)
{
    lv::test::TempHome home;
    const fs::path existing = home.root() / "existing";
    ASSERT_EQ(0, ::mkdir(existing.c_str(), 0750));
    const mode_t umask = ::umask(0);
    const std::int32_t deep = lv::plat::createDirectories(existing / "a/b/c");
    const std::int32_t again = lv::plat::createDirectories(existing / "a/b/c");
    const std::int32_t shared = lv::plat::createDirectories(home.root() / "pictures", 0755);
    ::umask(umask);
    ASSERT_EQ(0, deep);
    EXPECT_EQ(0, again);
    EXPECT_EQ(0, shared);
    const auto mode = [](const fs::path& p) {
        struct stat st
        {
        };
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(0750u, mode(existing));
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(0700u, mode(existing / made)) << made;
    }
    EXPECT_EQ(0755u, mode(home.root() / "pictures"));

    std::ofstream(home.root() / "file") << "x";
    EXPECT_EQ(-50, lv::plat::createDirectories(home.root() / "file/x"));
    EXPECT_EQ(-50, lv::plat::createDirectories("relative/x"));
}

TEST(Paths, SharedNamesArePerUserAndPrefixedInTests)
{
    const std::string plain = lv::paths::sharedName("lvlogbuf.semlock0001");
    EXPECT_EQ(0u, plain.rfind("/lvlogbuf.semlock0001.", 0));
    lv::test::TempHome home;
    const std::string test = lv::paths::sharedName("lvlogbuf.semlock0001");
    EXPECT_NE(plain, test);
    EXPECT_EQ('/', test[0]);
}

}  // namespace

namespace {

// A launcher's description names its destination bundle by the path the tree was installed
// under; a tree staged with a relative prefix or moved elsewhere must still find its own.
TEST(Paths, RecordedInstallPathsAreFoundBelowTheRootTheProcessRunsFrom)
{
    lv::test::TempHome home;
    const fs::path root = lv::paths::installRoot();
    const fs::path bundle = root / "Bundles/STMParcel.bundle";
    fs::create_directories(bundle);
    const fs::path elsewhere = home.root() / "outside.bundle";
    fs::create_directories(elsewhere);
    struct Case
    {
        const char* name;
        fs::path recorded;
        fs::path found;
    };
    const Case cases[] = {
        {"existing_path_kept", elsewhere, elsewhere},
        {"this_root_kept", bundle, bundle},
        {"relative_stage", "build/stage/Bundles/STMParcel.bundle", bundle},
        {"moved_tree", "/gone/stage/Bundles/STMParcel.bundle", bundle},
        {"last_root_folder_counts", "/src/Bundles/build/stage/Bundles/STMParcel.bundle", bundle},
        {"missing_here_too", "/gone/stage/Bundles/Other.bundle",
         "/gone/stage/Bundles/Other.bundle"},
        {"not_an_install_path", "/gone/STMParcel.bundle", "/gone/STMParcel.bundle"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, lv::paths::installedPath(c.recorded));
    }
}

}  // namespace
