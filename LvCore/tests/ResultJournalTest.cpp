// Result files of a process that ended abruptly are completed and put in place by the next
// start; nothing is replaced and nothing stays noted.
#include "lvcore/ResultJournal.h"

#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvtest/ReadOnlyFolder.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A child process notes the file, writes `pages` pages (closing the file when `close`) and
// ends without any clean-up, as a killed manager does.
void writeAndDie(const fs::path& file, const fs::path& destination, int pages, bool close)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lv::core::noteResultPending(file, destination);
        auto* writer = new lv::plat::PdfWriter();
        int rc = writer->open(file, "creator");
        const std::uint8_t rows[2] = {0xF0, 0x0F};
        for (int i = 0; i < pages && rc == 0; ++i) {
            rc = writer->addBitonalPage(72, 72, rows, 16, 1, 2);
        }
        if (rc == 0 && close) {
            rc = writer->close();
        }
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool qpdfAccepts(const fs::path& p)
{
    return std::system(("qpdf --check '" + p.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ResultJournal, InterruptedResultsAreCompletedOrDeliveredWithoutReplacingAnything)
{
    lv::test::TempHome home;
    const fs::path save = home.root() / "save";
    const fs::path temp = home.root() / "temp";
    fs::create_directories(save);
    fs::create_directories(temp);

    // written in place and cut off after three pages
    writeAndDie(save / "a.pdf", save / "a.pdf", 3, false);
    // the same, while a file of the user took the name meanwhile
    writeAndDie(save / "b.pdf", save / "b.pdf", 2, false);
    std::ofstream(save / "b.pdf") << "the user's";
    // complete in the temporary folder, not yet in the save folder
    writeAndDie(temp / "c.pdf", save / "c.pdf", 2, true);
    std::ofstream(save / ".c.pdf.4242.0.1a2b3c4d.tmp") << "%PDF-1.4 half a copy";
    // nothing whole reached the file
    writeAndDie(save / "d.pdf", save / "d.pdf", 0, false);
    // written and completed normally: its note is gone
    writeAndDie(save / "e.pdf", save / "e.pdf", 1, true);
    lv::core::resultFileCompleted(save / "e.pdf");

    const auto recovered = lv::core::recoverInterruptedResults();
    std::map<std::string, std::size_t> pages;
    for (const auto& r : recovered) {
        pages[r.file.filename().string()] = r.pages;
        EXPECT_TRUE(qpdfAccepts(r.file)) << r.file;
    }
    const std::map<std::string, std::size_t> expected = {
        {"a.pdf", 3}, {"b000.pdf", 2}, {"c.pdf", 0}};
    EXPECT_EQ(expected, pages);
    EXPECT_EQ("the user's", fileText(save / "b.pdf"));
    EXPECT_TRUE(fs::exists(temp / "c.pdf"));  // the job folders' sweep removes it
    for (const fs::directory_entry& e : fs::directory_iterator(save)) {
        EXPECT_EQ('.' == e.path().filename().string()[0], false) << e.path();  // no partial
    }
    EXPECT_TRUE(fs::is_empty(lv::core::resultJournalDir()));
    EXPECT_TRUE(lv::core::recoverInterruptedResults().empty());  // done once
}

// An interrupted result whose folder can no longer take it (read-only, or gone with the
// temporary copy still there) is put in the user's Pictures folder, and said to be elsewhere;
// what stays behind in the read-only folder goes once the folder can be written to again. The
// notes' folder is the user's alone whatever the umask.
TEST(ResultJournal, AResultItsFolderCannotTakeIsRecoveredIntoTheUsersFolder)
{
    lv::test::TempHome home;
    const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
    const fs::path save = home.root() / "save";
    const fs::path temp = home.root() / "temp";
    fs::create_directories(pictures);
    fs::create_directories(save);
    fs::create_directories(temp);
    const mode_t umask = ::umask(0);
    writeAndDie(save / "a.pdf", save / "a.pdf", 3, false);
    ::umask(umask);
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(lv::core::resultJournalDir().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    writeAndDie(temp / "b.pdf", home.root() / "gone" / "b.pdf", 2, true);

    lv::test::ReadOnlyFolder readOnly(save);
    ASSERT_TRUE(readOnly.active());
    auto recovered = lv::core::recoverInterruptedResults();
    std::map<std::string, std::string> wanted;
    for (const auto& r : recovered) {
        EXPECT_EQ(pictures, r.file.parent_path());
        EXPECT_TRUE(qpdfAccepts(r.file)) << r.file;
        wanted[r.file.filename().string()] = r.wanted.string();
    }
    const std::map<std::string, std::string> expected = {
        {"a.pdf", (save / "a.pdf").string()}, {"b.pdf", (home.root() / "gone/b.pdf").string()}};
    EXPECT_EQ(expected, wanted);
    EXPECT_TRUE(lv::core::recoverInterruptedResults().empty());
    EXPECT_TRUE(fs::exists(lv::plat::PdfWriter::partialPathOf(save / "a.pdf")));
    readOnly.restore();
    EXPECT_TRUE(lv::core::recoverInterruptedResults().empty());  // the pages are in Pictures
    EXPECT_TRUE(fs::is_empty(save));
    EXPECT_TRUE(fs::is_empty(lv::core::resultJournalDir()));
}

}  // namespace
