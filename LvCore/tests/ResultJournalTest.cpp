// Result files of a process that ended abruptly are completed and put in place by the next
// start; nothing is replaced and nothing stays noted.
#include "lvcore/ResultJournal.h"

#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/SysLog.h"
#include "lvtest/ReadOnlyFolder.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// A partial file that cannot be written where it is (the file itself is read-only) is
// completed as a copy in a folder of the user's; when no folder of the user's can take it
// either, it waits, listed with where its pages are, and nothing of it is lost. Once it can,
// a later start puts it in place.
TEST(ResultJournal, APartialFileThatCannotBeWrittenIsCompletedAsACopyOrWaits)
{
    for (const bool userFolder : {true, false}) {
        SCOPED_TRACE(userFolder ? "Pictures takes it" : "no folder of the user's can");
        lv::test::TempHome home;
        const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
        const fs::path save = home.root() / "save";
        fs::create_directories(save);
        writeAndDie(save / "a.pdf", save / "a.pdf", 3, false);
        const fs::path partial = lv::plat::PdfWriter::partialPathOf(save / "a.pdf");
        const std::string before = fileText(partial);
        std::optional<lv::test::ReadOnlyFolder> lockedFile(std::in_place, partial);
        ASSERT_TRUE(lockedFile->active());
        std::optional<lv::test::ReadOnlyFolder> lockedHome;
        if (userFolder) {
            fs::create_directories(pictures);
        } else {
            ASSERT_FALSE(fs::exists(pictures));
            lockedHome.emplace(lv::paths::home());
            ASSERT_TRUE(lockedHome->active());
        }
        std::vector<lv::core::RecoveredResult> waiting;
        auto recovered = lv::core::recoverInterruptedResults(&waiting);
        if (userFolder) {
            ASSERT_EQ(1u, recovered.size());
            EXPECT_EQ(pictures / "a.pdf", recovered[0].file);
            EXPECT_EQ(3u, recovered[0].pages);
            EXPECT_EQ(save / "a.pdf", recovered[0].wanted);
            EXPECT_TRUE(qpdfAccepts(recovered[0].file));
            EXPECT_TRUE(waiting.empty());
        } else {
            EXPECT_TRUE(recovered.empty());
            ASSERT_EQ(1u, waiting.size());
            EXPECT_EQ(partial, waiting[0].file);
            EXPECT_EQ(save / "a.pdf", waiting[0].wanted);
            EXPECT_EQ(before, fileText(partial)) << "nothing of it is lost";
        }
        lockedFile.reset();
        lockedHome.reset();
        waiting.clear();
        recovered = lv::core::recoverInterruptedResults(&waiting);
        EXPECT_TRUE(waiting.empty());
        if (userFolder) {
            EXPECT_TRUE(recovered.empty()) << "put in Pictures once";
        } else {
            ASSERT_EQ(1u, recovered.size());
            EXPECT_EQ(save / "a.pdf", recovered[0].file);
            EXPECT_TRUE(recovered[0].wanted.empty());
        }
        EXPECT_TRUE(fs::is_empty(lv::core::resultJournalDir()));
    }
}

// What cannot be read is never cut or removed: a partial file whose reads fail (a failing
// disk) stays as it was with its note, listed as waiting and logged, and a note that cannot
// be read stays and is logged. A start that can read the file completes it.
TEST(ResultJournal, WhatCannotBeReadStaysForALaterStart)
{
    lv::test::TempHome home;
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    const fs::path save = home.root() / "save";
    fs::create_directories(save);
    fs::create_directories(lv::paths::userDir(lv::paths::UserDir::Pictures));
    writeAndDie(save / "a.pdf", save / "a.pdf", 3, false);
    const fs::path partial = lv::plat::PdfWriter::partialPathOf(save / "a.pdf");
    const std::string before = fileText(partial);
    const fs::path damaged = lv::core::resultJournalDir() / "0123456789abcdef.plist";
    std::ofstream(damaged) << "<?xml version=\"1.0\"?><plist><dict><key>File</key><str";
    const fs::path noFile = lv::core::resultJournalDir() / "fedcba9876543210.plist";
    std::ofstream(noFile) << "<?xml version=\"1.0\"?><plist><dict></dict></plist>";

    std::vector<lv::core::RecoveredResult> waiting;
    lv::plat::PdfWriter::failPartialReadsFromForTesting(before.size() / 2);
    auto recovered = lv::core::recoverInterruptedResults(&waiting);
    lv::plat::PdfWriter::failPartialReadsFromForTesting(UINT64_MAX);
    EXPECT_TRUE(recovered.empty());
    ASSERT_EQ(1u, waiting.size());
    EXPECT_EQ(partial, waiting[0].file);
    EXPECT_EQ(save / "a.pdf", waiting[0].wanted);
    EXPECT_EQ(before, fileText(partial));
    EXPECT_FALSE(fs::exists(save / "a.pdf"));
    EXPECT_TRUE(fs::is_empty(lv::paths::userDir(lv::paths::UserDir::Pictures)));
    std::string said;
    for (const auto& e : console.entries()) {
        said += e.line + "\n";
    }
    EXPECT_NE(std::string::npos, said.find(partial.string() + " cannot be read")) << said;
    EXPECT_NE(std::string::npos, said.find(damaged.string() + " of an interrupted")) << said;
    EXPECT_NE(std::string::npos, said.find(noFile.string() + " of an interrupted")) << said;

    waiting.clear();
    recovered = lv::core::recoverInterruptedResults(&waiting);
    lv::plat::setConsoleForTesting(nullptr);
    EXPECT_TRUE(waiting.empty());
    ASSERT_EQ(1u, recovered.size());
    EXPECT_EQ(save / "a.pdf", recovered[0].file);
    EXPECT_EQ(3u, recovered[0].pages);
    EXPECT_TRUE(fs::exists(damaged) && fs::exists(noFile)) << "kept until they can be read";
}

// What the program could not tell as it ended is kept for the next start and told once.
TEST(ResultJournal, NoticesOfAnEndAreToldAtTheNextStartOnce)
{
    lv::test::TempHome home;
    const lv::core::ResultNotice kept{home.root() / "save/a.pdf", home.root() / "Pictures/a.pdf",
                                      false};
    const lv::core::ResultNotice lost{home.root() / "gone/b.pdf", {}, true};
    lv::core::keepNoticeForNextStart(kept);
    lv::core::keepNoticeForNextStart(lost);
    EXPECT_TRUE(lv::core::recoverInterruptedResults().empty()) << "no note of a result";
    const auto told = lv::core::takeNoticesOfEarlierRuns();
    ASSERT_EQ(2u, told.size());
    std::map<std::string, std::pair<std::string, bool>> byWanted;
    for (const auto& n : told) {
        byWanted[n.wanted.string()] = {n.placed.string(), n.folderGone};
    }
    EXPECT_EQ(std::make_pair(kept.placed.string(), false), byWanted[kept.wanted.string()]);
    EXPECT_EQ(std::make_pair(std::string(), true), byWanted[lost.wanted.string()]);
    EXPECT_TRUE(lv::core::takeNoticesOfEarlierRuns().empty());
    EXPECT_TRUE(fs::is_empty(lv::core::resultJournalDir()));
}

}  // namespace
