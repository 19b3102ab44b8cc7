#include "lvplat/PdfWriter.h"

#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(PdfWriter, NeverReplacesAndNeverLeavesAnIncompleteFile)
{
    lv::test::TempHome home;
    const fs::path taken = home.root() / "taken.pdf";
    std::ofstream(taken) << "old";
    lv::plat::PdfWriter writer;
    EXPECT_EQ(-48, writer.open(taken, "creator"));
    EXPECT_EQ(-43, writer.open(home.root() / "no" / "x.pdf", "creator"));

    const fs::path abandoned = home.root() / "abandoned.pdf";
    {
        lv::plat::PdfWriter w;
        ASSERT_EQ(0, w.open(abandoned, "creator"));
        const std::uint8_t row[2] = {0xF0, 0x0F};
        ASSERT_EQ(0, w.addBitonalPage(72, 72, row, 16, 1, 2));
        EXPECT_EQ(-50, w.addBitonalPage(72, 72, row, 17, 1, 2));  // rows too short
        EXPECT_EQ(-50, w.addJpegPage(72, 72, {}, 8, 8, 3));
    }
    EXPECT_FALSE(fs::exists(abandoned));

    const fs::path empty = home.root() / "empty.pdf";
    ASSERT_EQ(0, writer.open(empty, "a (creator) \\ text"));
    ASSERT_EQ(0, writer.close());
    EXPECT_EQ(0, std::system(("qpdf --check '" + empty.string() + "' > /dev/null").c_str()));
}

TEST(PdfWriter, FullDiskGivesDiskFullAndRemovesTheFile)
{
    lv::test::TempHome home;
    const fs::path path = home.root() / "full.pdf";
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;  // writes beyond 64 KiB fail as on a full disk
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));

    lv::plat::PdfWriter writer;
    std::int32_t result = writer.open(path, "creator");
    std::vector<std::uint8_t> rows(2000 * 500, 0xAA);
    for (int page = 0; page < 4 && result == 0; ++page) {
        result = writer.addBitonalPage(100, 100, rows.data(), 16000, 500, 2000);
    }
    const std::int32_t closed = writer.close();

    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(-34, result == 0 ? closed : result);
    EXPECT_EQ(-34, closed);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
