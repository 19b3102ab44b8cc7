/*
 * Checks the file helpers against a real temporary folder: whole replacement, creation, copying,
 * renaming, bounded and piecewise reads, and folder syncing. The fixture tests start from one file
 * of known content, call a helper, then look at the return code, at what the file now holds and,
 * where something is written, at which names are left in the folder. That last look is what
 * exposes a temporary file that was not cleaned up. Some tests change state of the whole process,
 * such as the file-size limit, a signal handler or the read-failure hook, and put it back before
 * they end.
 */
#include "lvplat/AtomicFile.h"

#include "lvplat/FileAccess.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& s)
{
    // The span only borrows the string's bytes. A temporary as in bytesOf("new") lives until the
    // end of the full call expression, so the result may be passed on directly but not kept in a
    // variable.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string contents(const fs::path& p)
{
    // A file that can't be opened also gives "", so an empty result alone doesn't prove that the
    // file exists.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> entries(const fs::path& dir)
{
    // Directory order is unspecified: compare the result whole only when one entry is expected,
    // otherwise by size.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// A folder holding one file with old content.
class AtomicFileTest : public testing::Test
{
protected:
    AtomicFileTest()
    {
        fs::create_directory(m_dir);
        // The unnamed stream closes at the end of the statement, so the 41 bytes are on file
        // before a test starts.
        std::ofstream(m_file) << "precious, and longer than the new content";
    }
    bool onlyTheFileIsLeft() const { return entries(m_dir) == std::vector<std::string>{"a.plist"}; }

    // Members are initialised in this order, and each path is built from the one before, so m_home
    // must stay first.
    lv::test::TempHome m_home;
    const fs::path m_dir = m_home.root() / "prefs";
    const fs::path m_file = m_dir / "a.plist";
};

TEST_F(AtomicFileTest, ReplacesContentAndModeLeavingOnlyTheFile)
{
    ASSERT_EQ(0, lv::plat::replaceFileAtomically(m_file, bytesOf("new"), 0640));
    EXPECT_EQ("new", contents(m_file));
    struct stat st = {};
    ASSERT_EQ(0, ::stat(m_file.c_str(), &st));
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_TRUE(onlyTheFileIsLeft());

    ASSERT_EQ(0, lv::plat::replaceFileAtomically(m_file, {}));  // empty files are files too
    EXPECT_EQ("", contents(m_file));
    EXPECT_TRUE(onlyTheFileIsLeft());
}

TEST_F(AtomicFileTest, FailedWriteKeepsOldFileAndRemovesTemporary)
{
    // A file-size limit makes the write itself fail, even for root.
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process can't raise a hard limit
    // again. The 12 bytes of "far too long" don't fit into 4.
    small.rlim_cur = 4;
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    // The code is kept and checked only after limit and handler are restored, so a failed check
    // can't leave the limit on for later tests.
    const std::int32_t rc = lv::plat::replaceFileAtomically(m_file, bytesOf("far too long"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(-34, rc);
    EXPECT_EQ("precious, and longer than the new content", contents(m_file));
    EXPECT_TRUE(onlyTheFileIsLeft());
}

// A new file appears whole or not at all, and never in place of a file or link of its name.
TEST_F(AtomicFileTest, CreatingANewFileNeverReplacesAndLeavesNothingOnFailure)
{
    const fs::path fresh = m_dir / "b.jpg";
    ASSERT_EQ(0, lv::plat::createFileAtomically(fresh, bytesOf("page")));
    EXPECT_EQ("page", contents(fresh));
    EXPECT_EQ(-48, lv::plat::createFileAtomically(m_file, bytesOf("new")));
    EXPECT_EQ("precious, and longer than the new content", contents(m_file));
    // Frees the name too, so that the size-limited attempt below fails in the write and not
    // because the file exists.
    fs::remove(fresh);
    EXPECT_TRUE(onlyTheFileIsLeft());

    const fs::path link = m_dir / "link.jpg";
    // The link dangles: a check that follows links would take the name for free, and a plain open
    // could create the target through it.
    fs::create_symlink(m_home.root() / "elsewhere.jpg", link);
    EXPECT_EQ(-48, lv::plat::createFileAtomically(link, bytesOf("new")));
    EXPECT_FALSE(fs::exists(m_home.root() / "elsewhere.jpg"));
    fs::remove(link);

    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    rlimit small = saved;
    small.rlim_cur = 4;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const std::int32_t rc = lv::plat::createFileAtomically(fresh, bytesOf("far too long"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(-34, rc);
    EXPECT_TRUE(onlyTheFileIsLeft());
}

TEST_F(AtomicFileTest, ReadOnlyFolderRefusesWithPermissionCode)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    ::chmod(m_dir.c_str(), 0555);
    // Mode 0555 still allows listing and reading but no new entries. The file's own mode is
    // unchanged, so the refusal comes from the folder.
    EXPECT_EQ(-54, lv::plat::replaceFileAtomically(m_file, bytesOf("new")));
    ::chmod(m_dir.c_str(), 0755);
    EXPECT_EQ("precious, and longer than the new content", contents(m_file));
    EXPECT_TRUE(onlyTheFileIsLeft());
}

TEST_F(AtomicFileTest, WholeFileReadsGiveContentOrCodes)
{
    // Old text in the output shows that a read replaces it rather than appending.
    std::string text = "stale";
    ASSERT_EQ(0, lv::plat::readWholeFile(m_file, 100, &text));
    EXPECT_EQ("precious, and longer than the new content", text);
    EXPECT_EQ(-4960, lv::plat::readWholeFile(m_file, 10, &text));  // over the limit
    EXPECT_EQ("", text);
    EXPECT_EQ(-43, lv::plat::readWholeFile(m_dir / "missing", 100, &text));
    EXPECT_EQ(-4960, lv::plat::readWholeFile(m_dir, 100, &text));  // a folder
    EXPECT_EQ(-50, lv::plat::readWholeFile(m_file, 100, nullptr));
    // a FIFO without a writer is refused at once, where a plain open would wait for ever
    const fs::path fifo = m_dir / "fifo.plist";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(-4960, lv::plat::readWholeFile(fifo, 100, &text));
    int fd = -1;
    std::uint64_t size = 0;
    EXPECT_EQ(-50, lv::plat::openRegularFile(fifo, &fd, &size));
    EXPECT_EQ(-1, fd);
    fs::create_symlink(m_file, m_dir / "link.plist");
    EXPECT_EQ(-50, lv::plat::openRegularFile(m_dir / "link.plist", &fd, &size, false));
    ASSERT_EQ(0, lv::plat::openRegularFile(m_dir / "link.plist", &fd, &size));
    // The size is that of the link's target, and the open descriptor is the caller's to close.
    EXPECT_EQ(41u, size);
    ::close(fd);
}

TEST_F(AtomicFileTest, ReadOnlyFileReadsInPiecesAndDiskFailuresGiveTheirCode)
{
    lv::plat::ReadOnlyFile file;
    ASSERT_EQ(0, lv::plat::ReadOnlyFile::open(m_file, &file));
    EXPECT_EQ(41u, file.size());
    // Eight bytes are read into nine zeroed ones, which leaves the terminator EXPECT_STREQ needs.
    char head[9] = {};
    std::size_t got = 0;
    ASSERT_EQ(0, file.read(head, 8, &got));
    EXPECT_EQ(8u, got);
    EXPECT_STREQ("precious", head);
    char rest[64] = {};
    ASSERT_EQ(0, file.read(rest, sizeof rest, &got));
    // Reading goes on where the last read stopped: 41 - 8 = 33. Fewer bytes than asked for is
    // still success.
    EXPECT_EQ(33u, got);  // the end of the file
    // The object still has the first file open here; a failed open leaves it closed, not on the
    // old file.
    EXPECT_EQ(-43, lv::plat::ReadOnlyFile::open(m_dir / "missing", &file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(-50, file.read(rest, 1, &got));

    // The hook picks an errno by path, 0 meaning no failure. Opening still succeeds; the read
    // reports the error.
    lv::plat::setReadFailureForTesting([this](const fs::path& p) { return p == m_file ? EIO : 0; });
    ASSERT_EQ(0, lv::plat::ReadOnlyFile::open(m_file, &file));
    EXPECT_EQ(-36, file.read(rest, sizeof rest, &got));
    EXPECT_EQ(0u, got);
    // The lambda holds this fixture's address, so it must be gone before the fixture is.
    lv::plat::setReadFailureForTesting(nullptr);

    EXPECT_EQ(0, lv::plat::syncFolder(m_dir));
    EXPECT_EQ(-43, lv::plat::syncFolder(m_dir / "missing"));
    EXPECT_EQ(-50, lv::plat::syncFolder(m_file));
}

TEST_F(AtomicFileTest, CopiesAreWholeAndReplaceOnlyWhenAsked)
{
    const fs::path copy = m_dir / "b.plist";
    ASSERT_EQ(0, lv::plat::copyFileAtomically(m_file, copy, false));
    EXPECT_EQ(contents(m_file), contents(copy));
    // Different content makes a refused copy distinguishable from one that overwrote silently.
    std::ofstream(copy) << "other";
    EXPECT_EQ(-48, lv::plat::copyFileAtomically(m_file, copy, false));
    EXPECT_EQ("other", contents(copy));
    ASSERT_EQ(0, lv::plat::copyFileAtomically(m_file, copy, true));
    EXPECT_EQ(contents(m_file), contents(copy));
    EXPECT_EQ(-43, lv::plat::copyFileAtomically(m_dir / "missing", copy, true));
    EXPECT_EQ(-50, lv::plat::copyFileAtomically(m_dir, copy, true));
    const std::vector<std::string> left = entries(m_dir);
    EXPECT_EQ(2u, left.size());  // no temporary file stays beside the copy

    EXPECT_EQ(-48, lv::plat::renameNoReplace(copy, m_file));
    EXPECT_TRUE(fs::exists(copy));
    ASSERT_EQ(0, lv::plat::renameNoReplace(copy, m_dir / "c.plist"));
    EXPECT_FALSE(fs::exists(copy));
}

TEST(AtomicFile, BadTargetsGiveTheirCodes)
{
    lv::test::TempHome home;
    EXPECT_EQ(-43, lv::plat::replaceFileAtomically(home.root() / "missing/a.plist", bytesOf("x")));
    EXPECT_EQ(-50, lv::plat::replaceFileAtomically("", bytesOf("x")));
    EXPECT_EQ(-50, lv::plat::replaceFileAtomically(home.root() / "dir/", bytesOf("x")));

    // A folder in the way stays a folder, and nothing is left beside it.
    const fs::path dir = home.root() / "prefs";
    fs::create_directories(dir / "a.plist");
    // Only failure is required here, not a particular code.
    EXPECT_NE(0, lv::plat::replaceFileAtomically(dir / "a.plist", bytesOf("x")));
    EXPECT_TRUE(fs::is_directory(dir / "a.plist"));
    EXPECT_EQ(std::vector<std::string>{"a.plist"}, entries(dir));
}

}  // namespace
