#include "lvplat/Paths.h"

#include "lvplat/FileAccess.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Without a session runtime folder the folder lives in /tmp under a name no other user can
// make first: one that stands at the old fixed name (another user's, or open to all) is never
// in the way. Every process of the user finds the same folder through the record in the
// logs folder; a recorded folder that is gone, opened up or swapped for a link is replaced,
// never used.
TEST(Paths, WithoutARuntimeFolderNoOneElseCanTakeThePrivateFolderFirst)
{
    lv::test::TempHome home;
    unsetenv("XDG_RUNTIME_DIR");  // TempHome puts it back
    lv::paths::forgetPrivateTempDirForTesting();
    std::vector<fs::path> made;
    struct Cleanup
    {
        std::vector<fs::path>& made;
        ~Cleanup()
        {
            lv::paths::forgetPrivateTempDirForTesting();
            for (const fs::path& p : made) {
                std::error_code ec;
                fs::remove_all(p, ec);
            }
        }
    } cleanup{made};
    // what another user leaves at the name every earlier version used: owned by someone else
    // where the test may give files away, else open to everyone
    const fs::path fixed = "/tmp/lumivane-" + std::to_string(::getuid());
    if (::mkdir(fixed.c_str(), 0777) == 0) {
        made.push_back(fixed);
        ::chmod(fixed.c_str(), 0777);
        if (::geteuid() == 0) {
            (void)::chown(fixed.c_str(), 65534, 65534);
        }
    }
    const auto isPrivate = [](const fs::path& dir) {
        struct stat st
        {
        };
        return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
               (st.st_mode & 0777) == 0700;
    };
    const auto fresh = [&](fs::path* out) {
        lv::paths::forgetPrivateTempDirForTesting();  // as another process of the user finds it
        const std::int32_t rc = lv::paths::privateTempDir(out);
        if (rc == 0) {
            made.push_back(*out);
        }
        return rc;
    };

    fs::path first;
    ASSERT_EQ(0, fresh(&first));
    EXPECT_NE(fixed, first);
    EXPECT_EQ(0u, first.string().rfind(fixed.string() + "-", 0)) << first;
    EXPECT_TRUE(isPrivate(first));
    fs::path again;
    ASSERT_EQ(0, lv::paths::privateTempDir(&again));
    EXPECT_EQ(first, again);
    ASSERT_EQ(0, fresh(&again));
    EXPECT_EQ(first, again) << "another process of the user finds the same folder";
    EXPECT_EQ(first, lv::paths::privateTempDirName());
    fs::path lock;
    ASSERT_EQ(0, lv::paths::sharedLockFile("lvtest.lock", &lock));
    EXPECT_EQ(first, lock.parent_path());

    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    };
    const fs::path elsewhere = home.root() / "elsewhere";
    ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0700));
    const Case cases[] = {
        {"removed", [](const fs::path& dir) { fs::remove_all(dir); }},
        {"opened_up", [](const fs::path& dir) { ::chmod(dir.c_str(), 0777); }},
        {"swapped_for_a_link",
         [&](const fs::path& dir) {
             fs::remove_all(dir);
             fs::create_directory_symlink(elsewhere, dir);
         }},
    };
    fs::path current = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(current);
        fs::path next;
        ASSERT_EQ(0, lv::paths::privateTempDir(&next));  // this process notices as well
        made.push_back(next);
        EXPECT_NE(current, next);
        EXPECT_TRUE(isPrivate(next));
        ASSERT_EQ(0, fresh(&again));
        EXPECT_EQ(next, again);
        current = next;
    }

    // a record naming anything but a folder of its own making is not followed
    const fs::path record = lv::paths::logsDir() / (".runtime-folder." + [] {
                                char host[256] = {};
                                (void)::gethostname(host, sizeof host - 1);
                                return std::string(host);
                            }());
    ASSERT_TRUE(fs::exists(record)) << record;
    for (const std::string& named :
         {elsewhere.string(), fixed.string() + "-x/../..", fixed.string()}) {
        SCOPED_TRACE(named);
        std::ofstream(record, std::ios::trunc) << named << "\n";
        ASSERT_EQ(0, fresh(&again));
        EXPECT_NE(fs::path(named), again);
        EXPECT_EQ(0u, again.string().rfind(fixed.string() + "-", 0)) << again;
        EXPECT_TRUE(isPrivate(again));
    }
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
