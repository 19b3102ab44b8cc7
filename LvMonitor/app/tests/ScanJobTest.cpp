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
    EXPECT_TRUE(job.forgetCardFile(dir / "." / "card.pdf"));
    EXPECT_TRUE(job.cardFiles().empty());
    fs::remove_all(dir);
}
