/*
 * Checks the state a scan job carries between runs: its file lists, counters and flags, and the
 * kept half of an A3 page. A continued run keeps the files and moves the sheet count on, while a
 * new job clears them. The tests work on a ScanJob directly, without a controller or scanner, and
 * the page images they create pass to the job and back by ownership.
 */
#include "lvapp/ScanJob.h"

#include "lvapp/LvScanController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using lv::app::ScanJob;

// A continued run adds to the job; only a new job starts from nothing.
TEST(ScanJob, ContinuedRunKeepsTheJobAndNewJobStartsEmpty)
{
    ScanJob job;
    job.addResultFile("/save/Scan001.pdf");
    job.addFinalFile("/save/Final001.pdf");
    job.addCardFile("/tmp/card1.pdf");
    job.setLatestScanCount(3);
    job.setLastReturn(0xd0040004);
    job.setCombineFileError(true);
    job.setSupportCustomSize(false);

    // The 3 sheets already scanned become the start of the next run, and the new run counts from 0
    // again.
    job.startNextRun();
    job.startRun(lv::app::kScanDuplex);
    EXPECT_EQ(3, job.runSheetStart());
    EXPECT_EQ(0, job.latestScanCount());
    EXPECT_EQ(0u, job.lastReturn());
    EXPECT_EQ(lv::app::kScanDuplex, job.lastScanType());
    EXPECT_EQ(1u, job.resultFiles().size());
    EXPECT_EQ(1u, job.cardFiles().size());
    EXPECT_TRUE(job.combineFileError());

    job.resetForNewJob();
    EXPECT_TRUE(job.resultFiles().empty());
    EXPECT_TRUE(job.finalFiles().empty());
    EXPECT_TRUE(job.cardFiles().empty());
    EXPECT_EQ(0, job.runSheetStart());
    EXPECT_FALSE(job.combineFileError());
    EXPECT_TRUE(job.supportCustomSize());
}

TEST(ScanJob, ResultAndFinalNamesStayPairedAndCardFilesMatchBySameFile)
{
    ScanJob job;
    job.setResultFiles({"/t/1.pdf", "/t/2.pdf", "/t/3.pdf"});
    job.setFinalFiles({"/s/1.pdf", "/s/2.pdf"});
    // Results and finals pair by index, so erasing index 0 removes both first names. That leaves
    // two results and one final, and index 1 then has no partner.
    job.eraseResultFile(0);
    EXPECT_EQ((std::vector<fs::path>{"/t/2.pdf", "/t/3.pdf"}), job.resultFiles());
    EXPECT_EQ((std::vector<fs::path>{"/s/2.pdf"}), job.finalFiles());
    job.eraseResultFile(1);  // no final name: the finals stay
    EXPECT_EQ((std::vector<fs::path>{"/s/2.pdf"}), job.finalFiles());
    job.adoptFinalFiles();
    EXPECT_EQ((std::vector<fs::path>{"/s/2.pdf"}), job.resultFiles());
    EXPECT_TRUE(job.finalFiles().empty());

    const fs::path dir = fs::temp_directory_path() / ("lvscanjob-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "card.pdf") << "%PDF";
    job.addCardFile(dir / "card.pdf");
    EXPECT_FALSE(job.forgetCardFile(dir / "other.pdf"));
    // The extra "." spells the path differently, yet it still names the stored card file.
    EXPECT_TRUE(job.forgetCardFile(dir / "." / "card.pdf"));
    EXPECT_TRUE(job.cardFiles().empty());
    fs::remove_all(dir);
}

// The kept half of an A3 carrier sheet goes with its state when a new job starts; it is
// handed over whole, once.
TEST(ScanJob, TheKeptA3HalfIsHandedOverOnceAndANewJobReleasesIt)
{
    // Makes a new image for each call, because set() hands the image to the job and the test does
    // not dispose of it afterwards.
    auto page = [] {
        Rect r;
        r.right = 40;
        r.bottom = 30;
        LVIMG* p = nullptr;
        EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, 32));
        return p;
    };
    ImageDescription desc;
    desc.width = 40;
    desc.height = 30;
    desc.hRes = desc.vRes = 300;
    ScanJob job;
    job.previousFace().set(page(), &desc);
    desc.width = 1;  // the job keeps its own copy of the description
    ASSERT_TRUE(job.previousFace().held());
    LVIMG* image = nullptr;
    ImageDescription* copy = nullptr;
    ASSERT_TRUE(job.previousFace().take(&image, &copy));
    EXPECT_EQ(40, image->width);
    EXPECT_EQ(40, copy->width);
    EXPECT_EQ(300, copy->hRes);
    // take() gives both the image and the description copy to the caller, who must dispose of
    // them.
    DisposeLVIMG(image);
    DisposeImageDescription(copy);
    EXPECT_FALSE(job.previousFace().held());
    // A failed take() also resets the image pointer, which would otherwise still point at the
    // image disposed of above.
    EXPECT_FALSE(job.previousFace().take(&image, &copy));
    EXPECT_EQ(nullptr, image);

    job.previousFace().set(page(), &desc);
    job.previousFace().set(page(), &desc);  // a second half replaces the first
    job.setScanFinishFlag(2);
    job.resetForNewJob();
    EXPECT_FALSE(job.previousFace().held());
    EXPECT_EQ(0, job.scanFinishFlag());
}
