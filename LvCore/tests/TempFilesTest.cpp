/*
 * Writes, reads and deletes scan temp files in the private temp folder and checks the names,
 * contents, permissions and result codes that come back. A name is built from prefix, time stamp
 * and a three-digit counter, so the tests read the stamp first through the same local time call
 * and then expect exact paths. That works only while the clock stands still, which the fixture's
 * manual clock provides. Calls that fail must also clear their output path or data pointer, so
 * outputs are often filled with a stale value beforehand.
 */
#include "lvcore/TempFiles.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The year is written as it is and the other fields are padded to two digits, so month 3 becomes
// 03.
std::string expectedStamp()
{
    const lv::LocalTime t = lv::localNow();
    char text[64];
    std::snprintf(text, sizeof text, "%d%.2d%.2d%.2d%.2d%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

class TempFiles : public ::testing::Test
{
protected:
    // The tests count on this call creating the folder: some put files in it or list it before any
    // write has succeeded.
    fs::path scanFiles()
    {
        std::string path;
        EXPECT_EQ(0, GetTempFolder(&path, "ScanFiles"));
        return path;
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    // Built from m_clock, so it must stay declared after it; it is then also destroyed first.
    lv::test::ScopedClock m_scopedClock{m_clock};
};

TEST_F(TempFiles, NamesInOneSecondTakeTheNextCounterAndAreOwnerOnly)
{
    const std::string stamp = expectedStamp();
    const char page[] = "face";
    fs::path first;
    fs::path second;
    // Length 4 leaves out the array's closing zero byte. Kind 2 gives a .jpg name here, and kind 1
    // below gives .pdf.
    ASSERT_EQ(0, WriteScanTempFile(page, 4, &first, "ScanFiles", ".stemp", 2));
    ASSERT_EQ(0, WriteScanTempFile(page, 4, &second, "ScanFiles", ".stemp", 2));
    fs::path pdf;
    ASSERT_EQ(0, WriteScanTempFile(page, 4, &pdf, "ResultFiles", "page", 1));

    EXPECT_EQ(scanFiles() / (".stemp" + stamp + "000.jpg"), first);
    EXPECT_EQ(scanFiles() / (".stemp" + stamp + "001.jpg"), second);
    // Another folder and prefix start again at 000 although the second is the same.
    EXPECT_EQ("page" + stamp + "000.pdf", pdf.filename().string());
    EXPECT_EQ("face", readAll(second));
    // Masking with perms::all drops the set-id and sticky bits, so only the read, write and
    // execute bits are compared.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(first).permissions() & fs::perms::all);
    EXPECT_EQ(fs::perms::owner_all, fs::status(scanFiles()).permissions() & fs::perms::all);
}

TEST_F(TempFiles, ExistingNamesAreNeverOpenedOrReplaced)
{
    const fs::path dir = scanFiles();
    const std::string stamp = expectedStamp();
    std::ofstream(dir / (".stemp" + stamp + "000.jpg")) << "earlier page";
    const fs::path victim = m_home.root() / "victim.txt";
    std::ofstream(victim) << "keep";
    // 000 is taken by a file and 001 by a link leading out of the folder. A writer that followed
    // the link would overwrite "keep"; the counter must pass both and reach 002.
    fs::create_symlink(victim, dir / (".stemp" + stamp + "001.jpg"));

    fs::path url;
    ASSERT_EQ(0, WriteScanTempFile("new", 3, &url, "ScanFiles", ".stemp", 0));
    EXPECT_EQ(dir / (".stemp" + stamp + "002.jpg"), url);
    EXPECT_EQ("earlier page", readAll(dir / (".stemp" + stamp + "000.jpg")));
    EXPECT_EQ("keep", readAll(victim));
    EXPECT_EQ("new", readAll(url));
}

TEST_F(TempFiles, FullDiskGivesDiskFullAndLeavesNoPartialFile)
{
    const fs::path dir = scanFiles();
    const std::vector<char> page(64 * 1024, 'x');
    fs::path url = "stale";
    {
        // The page has 65536 bytes and the limit is 4096, so the file can be begun but not
        // finished. The limit ends with this block, before the folder is examined.
        lv::plat::ScopedFileSizeLimitForTesting limit(4096);
        EXPECT_EQ(38, WriteScanTempFile(page.data(), static_cast<std::uint32_t>(page.size()), &url,
                                        "ScanFiles", ".stemp", 2));
    }
    EXPECT_TRUE(url.empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TempFiles, TheSweepRemovesTheJobFoldersAndNothingElse)
{
    fs::path page;
    fs::path result;
    ASSERT_EQ(0, WriteScanTempFile("page", 4, &page, "ScanFiles", ".stemp", 2));
    ASSERT_EQ(0, WriteScanTempFile("%PDF", 4, &result, "SearchablePDFFiles", "result", 1));
    // The page lies at root/ScanFiles/name, so two steps up give the folder that holds the job
    // folders.
    const fs::path root = page.parent_path().parent_path();
    std::ofstream(root / "scanner.sock") << "not a job's";
    fs::create_directory(root / "PDFImageFiles");  // a rendered page left by a job that died
    std::ofstream(root / "PDFImageFiles" / "page.tif") << "scanned content";
    EXPECT_EQ(0, DeleteJobTempFolders());
    EXPECT_FALSE(fs::exists(page.parent_path()));
    EXPECT_FALSE(fs::exists(result.parent_path()));
    EXPECT_FALSE(fs::exists(root / "PDFImageFiles"));
    EXPECT_EQ("not a job's", readAll(root / "scanner.sock"));
}

TEST_F(TempFiles, BadArgumentsAreRefusedBeforeAnythingIsWritten)
{
    fs::path url = "stale";
    EXPECT_EQ(-50, WriteScanTempFile(nullptr, 1, &url, "ScanFiles", ".stemp", 2));
    EXPECT_TRUE(url.empty());
    // With no place for the path the call must refuse before writing, or the caller could not find
    // the file; the empty folder at the end proves it for each refusal.
    EXPECT_EQ(-50, WriteScanTempFile("x", 1, nullptr, "ScanFiles", ".stemp", 2));
    EXPECT_EQ(-50, WriteScanTempFile("x", 1, &url, "ScanFiles", nullptr, 2));
    EXPECT_TRUE(fs::is_empty(scanFiles()));
}

TEST_F(TempFiles, ReadChecksTheExpectedSize)
{
    fs::path url;
    ASSERT_EQ(0, WriteScanTempFile("0123456789AB", 12, &url, "IMFRFiles", ".imfrtemp", 2));
    struct Case
    {
        const char* name;
        std::uint32_t expected;
        std::int32_t code;
        std::uint32_t size;
    };
    // An expected size of 0 means unknown and is replaced by the real 12. Any other value must
    // match: 10 and 13 both fail and leave the caller's size as it was.
    const Case cases[] = {
        {"size_asked_for", 0, 0, 12},
        {"matching_size", 12, 0, 12},
        {"shorter_expected", 10, -4960, 10},
        {"longer_expected", 13, -4960, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null start value shows that a failed read sets the pointer to null itself.
        void* data = reinterpret_cast<void*>(1);
        std::uint32_t size = c.expected;
        EXPECT_EQ(c.code, ReadScanTempFile(url, &data, &size));
        EXPECT_EQ(c.size, size);
        if (c.code == 0) {
            ASSERT_NE(nullptr, data);
            EXPECT_EQ("0123456789AB", std::string(static_cast<char*>(data), 12));
        } else {
            EXPECT_EQ(nullptr, data);
        }
        // The caller owns the buffer and releases it with free; after a failure this frees null,
        // which does nothing.
        std::free(data);
    }
    void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(-4960, ReadScanTempFile(url.parent_path() / "missing.jpg", &data, &size));
    EXPECT_EQ(-50, ReadScanTempFile(url, nullptr, &size));
    EXPECT_EQ(-50, ReadScanTempFile(fs::path(), &data, &size));
}

TEST_F(TempFiles, FoldersLieInThePrivateTempFolderAndAreRemovedWhole)
{
    fs::path base;
    ASSERT_EQ(0, lv::paths::privateTempDir(&base));
    std::string path;
    // A null name asks for the private temp folder itself, without a subfolder.
    ASSERT_EQ(0, GetTempFolder(&path, nullptr));
    EXPECT_EQ(base, fs::path(path));
    ASSERT_EQ(0, GetTempFolder(&path, "CardModeFiles"));
    EXPECT_EQ(base / "CardModeFiles", fs::path(path));

    fs::path url;
    ASSERT_EQ(0, WriteScanTempFile("card", 4, &url, "CardModeFiles", "card", 2));
    EXPECT_EQ(0, DeleteTempFolder("CardModeFiles"));
    EXPECT_FALSE(fs::exists(base / "CardModeFiles"));
    EXPECT_TRUE(fs::exists(base));

    // A file standing where the subfolder belongs is reported, not removed.
    std::ofstream(base / "ResultFiles") << "x";
    EXPECT_NE(0, GetTempFolder(&path, "ResultFiles"));
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(-50, GetTempFolder(nullptr, "ResultFiles"));
}

}  // namespace
