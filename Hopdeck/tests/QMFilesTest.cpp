// The scanned-file list answers from the file system as it is now.
#include "lvhopdeck/QMFiles.h"

#include "HopdeckFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace lv::test;
using lv::hopdeck::QMFiles;

TEST(QMFiles, AnswersFollowFilesThatGoAfterTheListWasSet)
{
    TempHome home;
    const fs::path folder = home.root() / "scans";
    const std::vector<fs::path> files{folder / "a.pdf", folder / "b.pdf", folder / "sub"};
    writeText(files[0], "a");
    writeText(files[1], "b");
    fs::create_directories(files[2]);  // a folder counts as a file
    QMFiles list;
    ASSERT_EQ(0, list.setFileURLs(&files));
    EXPECT_EQ(0, list.checkFilesExist());

    // One of the three entries is now gone and the same list object is asked again without a new
    // setFileURLs: -1 means some are missing, 0 that all exist, -2 that none does.
    fs::remove(files[1]);
    EXPECT_EQ(-1, list.checkFilesExist());
    // The getters skip the missing b.pdf and keep the given order, so a.pdf still comes before
    // sub.
    const std::vector<fs::path> left{files[0], files[2]};
    EXPECT_EQ(left, list.createGetFilePaths());
    EXPECT_EQ(left, list.createGetFileURLs());
    EXPECT_EQ(folder, list.getFileFolderPath());

    fs::remove(files[0]);
    fs::remove(files[2]);
    EXPECT_EQ(-2, list.checkFilesExist());
    EXPECT_FALSE(list.createGetFilePaths());
    EXPECT_FALSE(list.createGetFileURLs());
    EXPECT_EQ(folder, list.getFileFolderPath());  // the first file need not exist
}

TEST(QMFiles, NoListOrAnEmptyOneIsRefused)
{
    const std::vector<fs::path> none;
    // The cast gives both entries one pointer type; a bare nullptr beside &none would not let the
    // braced list's element type be deduced.
    for (const std::vector<fs::path>* given :
         {static_cast<const std::vector<fs::path>*>(nullptr), &none}) {
        QMFiles list;
        EXPECT_EQ(0x10004, list.setFileURLs(given));
        // A refused list gives the same -2 as one whose files have all gone, but here the folder
        // path is empty too.
        EXPECT_EQ(-2, list.checkFilesExist());
        EXPECT_FALSE(list.createGetFilePaths());
        EXPECT_FALSE(list.getFileFolderPath());
    }
}

}  // namespace
