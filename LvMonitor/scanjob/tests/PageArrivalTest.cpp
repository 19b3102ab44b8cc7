// Page arrival: result files, names, splitting, limits and the failure paths.
#include "ScanJobFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Volume.h"
#include "lvscanjob/LvScanJob.h"
#include "lvtest/FixedVolume.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lv::test;
using lv::scanjob::pdfPageCount;

// Adds nothing to the shared fixture but the suite name. The tests feed faces through saveFace,
// which takes a sheet index from 0 and whether the face is the front, while the sheet list itself
// is numbered from 1.
class PageArrival : public ScanJobFixture
{
};

// A job works with the settings it took at its start. Three faces with one page per file must
// therefore give three PDFs under the old name in the old folder, although format, name and folder
// change after the first.
TEST_F(PageArrival, SettingsChangedWhileTheJobRunsWaitForTheNextJob)
{
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 1);
    ASSERT_EQ(0, saveFace(0, true));
    // the settings window changes the profile while the pages keep coming
    const fs::path elsewhere = m_home.home() / "Elsewhere";
    fs::create_directories(elsewhere);
    // These values go into the store with no takeJobSettings after them, which is what leaves the
    // running job untouched.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 2L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("Other")));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, std::string_view(elsewhere.string())));
    ASSERT_EQ(0, saveFace(0, false));
    ASSERT_EQ(0, saveFace(1, true));
    job->doScanFinish();
    const std::vector<fs::path> expected = {"Scan001.pdf", "Scan002.pdf", "Scan003.pdf"};
    EXPECT_EQ(expected, savedFiles());
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // the next job starts with them
    configure();  // finishing closed the store
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileFormat, 2L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("Other")));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSaveFolder, std::string_view(elsewhere.string())));
    // Has to follow the three changes above, since this call is what brings them into the job.
    sc->takeJobSettings();
    sc->job().setFileNumber(0);  // as the start of a new job numbers its names
    scanning();
    ASSERT_EQ(0, saveFace(0, true));
    EXPECT_TRUE(fs::exists(elsewhere / "Other001.jpg"));
}

// Seven faces at three pages per file give files of 3, 3 and 1 pages.
TEST_F(PageArrival, FileSplitStartsANewPdfEveryNPagesAndFinishingHandsAllOver)
{
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 3);
    for (int i = 0; i < 7; ++i) {
        // Even numbers are fronts and odd ones backs: i = 5 is the back of sheet 2, and i = 6 the
        // front of sheet 3, whose back does not come.
        ASSERT_EQ(0, saveFace(static_cast<std::size_t>(i / 2), i % 2 == 0)) << i;
    }
    EXPECT_EQ(7u, sc->job().pageCount());
    ASSERT_EQ(3u, sc->job().resultFiles().size());
    job->doScanFinish();
    const std::vector<fs::path> expected = {"Scan001.pdf", "Scan002.pdf", "Scan003.pdf"};
    EXPECT_EQ(expected, savedFiles());
    EXPECT_EQ(3, pdfPageCount(saveFolder / "Scan001.pdf"));
    EXPECT_EQ(3, pdfPageCount(saveFolder / "Scan002.pdf"));
    EXPECT_EQ(1, pdfPageCount(saveFolder / "Scan003.pdf"));
    const auto events = windows.events();
    // Three files are handed over in a single event, not one event per file.
    ASSERT_EQ(1u, events.size());
    EXPECT_NE(std::string::npos, events[0].find("Scan003.pdf")) << events[0];
    EXPECT_EQ(0u, sc->job().sheets().count());
    EXPECT_EQ(lv::app::kStatusIdle, ui->monitorStatus());
}

// Traces the counter over its limit: 998 becomes 999 with result 0, then 1000 with result 40, and
// the face after that returns 40 without being counted.
TEST_F(PageArrival, PdfWithoutSplitStopsAtTheThousandthPage)
{
    ASSERT_EQ(0, saveFace(0, true));
    sc->job().setPageCount(998);  // as if 997 more pages were saved since
    EXPECT_EQ(0, saveFace(0, false));
    EXPECT_EQ(40, saveFace(1, true));  // the 1,000th page is saved, then the run stops
    EXPECT_EQ(1000u, sc->job().pageCount());
    EXPECT_EQ(1, sc->job().scannedPaperCount());
    EXPECT_EQ(40, saveFace(1, false));  // neither saved nor counted
    EXPECT_EQ(1000u, sc->job().pageCount());
    job->doScanFinish();
    // Just the counter was moved forward, so the file holds the three faces really saved. A fourth
    // page here would mean that the refused face was written after all.
    EXPECT_EQ(3, pdfPageCount(saveFolder / "Scan001.pdf"));
}

// With marker keywords on, a new PDF's size estimate starts at 2 MiB from 10.5 on (room for
// the keywords) and at nothing on older systems.
TEST_F(PageArrival, AMarkedPdfsSizeEstimateStartsByTheSystem)
{
    // Resets the emulated system in a destructor, because a failing ASSERT leaves the test early
    // and later tests would otherwise run on the wrong system.
    struct Restore
    {
        ~Restore() { lv::core::setEmulatedSystemVersionForTesting(0); }
    } restore;
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 1);  // every face starts a PDF
    struct Case
    {
        std::uint32_t system;
        long marker;
        bool keywordRoom;
    };
    // The versions are written with one hex digit per part after the 10, so 0x1049 is 10.4.9 and
    // 0x1050 is 10.5.0, the two sides of the boundary. The last case shows that a new system alone
    // adds no room while the marker setting is off.
    const Case cases[] = {
        {0x1049, 1, false}, {0x1050, 1, true}, {0x1068, 1, true}, {0x1068, 0, false}};
    // Runs on across the cases, so every case saves the front of a sheet of its own.
    std::size_t sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.system << " marker " << c.marker);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        set(kCfgDoMarkerOCR, c.marker);
        ASSERT_EQ(0, saveFace(sheet++, true));
        const std::uint32_t estimate = sc->job().pdfSimilarSize();
        // 0x200000 is 2 MiB. The comparison tells the cases apart as long as the page's own file
        // is smaller than that.
        EXPECT_EQ(c.keywordRoom, estimate >= 0x200000) << estimate;
        // The remainder takes the keyword room off again: with a page file of 5000 bytes, 2102152
        // % 2097152 leaves 5000, and without the room 5000 stays as it is.
        EXPECT_GT(estimate % 0x200000, 0u);  // the page's own file counts on top
    }
}

TEST_F(PageArrival, JpegModeWritesOneFilePerPageWithinTheJobLimit)
{
    set(kCfgFileFormat, 2);
    ASSERT_EQ(0, saveFace(0, true));
    ASSERT_EQ(0, saveFace(0, false));
    const std::vector<fs::path> expected = {"Scan001.jpg", "Scan002.jpg"};
    EXPECT_EQ(expected, savedFiles());
    // Leaves 16 bytes up to 1 GiB, less than any JPEG page needs.
    sc->job().setScanFileSize(0x40000000 - 16);
    EXPECT_EQ(48, saveFace(1, true));  // refused before anything is written
    EXPECT_EQ(expected, savedFiles());
    // The refused page must not stay in the count either.
    EXPECT_EQ(2u, sc->job().pageCount());
}

// Saves the same image by both routes, once encoded during the saving and once through a prepared
// encoding, and requires the files to agree byte for byte.
TEST_F(PageArrival, AFaceEncodedBeforeItsTurnIsSavedAsTheSameFile)
{
    set(kCfgFileFormat, 2);
    ASSERT_EQ(0, saveFace(0, true));
    PreparedPageEncoding prepared;
    ASSERT_EQ(0, saveFace(0, false, 0, &prepared));
    EXPECT_TRUE(prepared.bytes.empty());  // the saving took it
    const std::vector<fs::path> files = savedFiles();
    ASSERT_EQ(2u, files.size());
    auto slurp = [this](const fs::path& name) {
        std::ifstream in(saveFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Without this check two files that could not be read would compare equal as empty strings.
    EXPECT_FALSE(slurp(files[0]).empty());
    EXPECT_EQ(slurp(files[0]), slurp(files[1]));
}

// Asks getFileName directly for one name after another, with no page involved. Method 3 numbers
// the names and method 2 builds them from the clock.
TEST_F(PageArrival, FileNamesFollowTheNamingSettings)
{
    struct Case
    {
        const char* name;
        long method;
        long digits;
        std::vector<std::string> existing;
        std::vector<std::string> expected;
    };
    // Without digits the first name carries no number at all, and the next ones count from 1. A
    // date name already in use gets a three-digit suffix from 000 on, so with 000 also taken the
    // result ends in 001.
    const Case cases[] = {
        {"three_digits", 3, 3, {}, {"Scan001.pdf", "Scan002.pdf"}},
        {"no_digits", 3, 0, {}, {"Scan.pdf", "Scan1.pdf", "Scan2.pdf"}},
        {"taken_number_skipped", 3, 3, {"Scan001.pdf"}, {"Scan002.pdf"}},
        {"date_taken", 2, 0, {"20240305091502.pdf"}, {"20240305091502000.pdf"}},
        {"date_taken_twice",
         2,
         0,
         {"20240305091502.pdf", "20240305091502000.pdf"},
         {"20240305091502001.pdf"}},
    };
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. With tm_isdst at
    // -1 mktime works out daylight saving itself, and the local time is 09:15:02 in whatever zone
    // the test runs.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 15;
    tm.tm_sec = 2;
    tm.tm_isdst = -1;
    m_clock.setWall(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps the files of one case from occupying names in the next.
        const fs::path folder = m_home.root() / c.name;
        fs::create_directories(folder);
        for (const std::string& e : c.existing) {
            writeText(folder / e, "user");
        }
        set(kCfgFileNamingMethod, c.method);
        set(kCfgFileIndexDigits, c.digits);
        // Starts the numbering afresh, as the earlier cases have moved it on.
        sc->job().setFileNumber(0);
        for (const std::string& e : c.expected) {
            fs::path name;
            ASSERT_EQ(0, job->getFileName(&name, folder, false));
            EXPECT_EQ(folder / e, name);
            // Puts a file under the name just given, so that the next call cannot hand it out
            // again.
            writeText(name, "taken");
        }
    }
}

// The settings refuse such heads; a damaged localisation can still bring a separator in
// through the date pattern, and the page is then refused instead of written elsewhere.
TEST_F(PageArrival, ANamePatternThatWouldLeaveTheSaveFolderSavesNothing)
{
    // The "../" in the pattern would put the file one level above the save folder, which is why
    // the loop at the end looks for PDFs in the parent.
    writeText(mainBundle() / "Contents/Resources/en.lproj/Localizable.strings",
              "\"LocalFileNamePattern\" = \"../%d-%d-%d %d.%d.%d\";\n");
    // Has to come after the write, so that strings loaded earlier do not hide the changed file.
    lv::plat::resetLocalizedStringsForTesting();
    set(kCfgFileNamingMethod, 1);
    EXPECT_EQ(lv::scanjob::kSaveNoFileName, saveFace(0, true));
    EXPECT_EQ(0u, sc->job().pageCount());
    EXPECT_TRUE(savedFiles().empty());
    for (const auto& e : fs::directory_iterator(saveFolder.parent_path())) {
        EXPECT_NE(".pdf", e.path().extension()) << e.path();
    }
}

// Lets two pages succeed and then fails one for lack of space and one for a missing folder. After
// both failures the count must be back at 2 and finishing must still deliver the first two files.
TEST_F(PageArrival, AFailingPageIsUncountedAndEarlierFilesStay)
{
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 1);
    // Occupies the first name, so the two saved pages become Scan002.pdf and Scan003.pdf.
    writeText(saveFolder / "Scan001.pdf", "a file of the user");
    ASSERT_EQ(0, saveFace(0, true));
    ASSERT_EQ(0, saveFace(0, false));
    lv::test::FixedVolume full(0);
    // Installs a pointer to a local object, so it must be withdrawn before the test returns. The
    // check in between is an EXPECT, which lets the withdrawal run even when it fails.
    lv::plat::setVolumeInfoForTesting(&full);
    EXPECT_EQ(38, saveFace(1, true));
    lv::plat::setVolumeInfoForTesting(nullptr);
    EXPECT_EQ(2u, sc->job().pageCount());
    EXPECT_EQ(2u, sc->job().resultFiles().size());
    // a missing save folder fails the next page the same way
    set(kCfgSaveFolder, (m_home.root() / "gone").string());
    EXPECT_NE(0, saveFace(1, true));
    EXPECT_EQ(2u, sc->job().pageCount());
    set(kCfgSaveFolder, saveFolder.string());
    job->doScanFinish();
    const std::vector<fs::path> expected = {"Scan001.pdf", "Scan002.pdf", "Scan003.pdf"};
    EXPECT_EQ(expected, savedFiles());
    std::ifstream user(saveFolder / "Scan001.pdf");
    std::string text;
    std::getline(user, text);
    EXPECT_EQ("a file of the user", text);
    EXPECT_EQ(1, pdfPageCount(saveFolder / "Scan002.pdf"));
    EXPECT_EQ(1, pdfPageCount(saveFolder / "Scan003.pdf"));
}

// Takes three calls that must succeed without saving: a multi-feed page, a page arriving under an
// error status, and the end of the scan, which comes without an image.
TEST_F(PageArrival, HeldDroppedAndLastPagesSaveNothing)
{
    EXPECT_EQ(0, saveFace(0, true, 2));  // multi-feed: held for the review
    EXPECT_EQ(0u, sc->job().pageCount());
    // Both levels are checked, the pointer and the image it points to. The first is an ASSERT
    // because the next line dereferences it.
    ASSERT_NE(nullptr, sc->job().heldMultiFeedPage(true).theLVIMG);
    EXPECT_NE(nullptr, *sc->job().heldMultiFeedPage(true).theLVIMG);
    ui->setMonitorStatus(lv::app::kStatusError);
    EXPECT_EQ(0, saveFace(0, true));  // an error window took over: dropped
    EXPECT_EQ(0u, sc->job().pageCount());
    // Puts the scanning status back. Under the error status the last call would be dropped for
    // that reason and would show nothing about a missing image.
    scanning();
    EXPECT_EQ(0, job->scanCompleteWithResult(nullptr, true));
    EXPECT_TRUE(sc->job().resultFiles().empty());
    EXPECT_TRUE(savedFiles().empty());
}

TEST_F(PageArrival, CheckPdfDropsAnIncompleteResultFile)
{
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 3);
    ASSERT_EQ(0, saveFace(0, true));
    ASSERT_EQ(0, saveFace(0, false));
    job->doScanFinish();  // closes the PDF with two pages
    // checkPDF goes by the job's list and page count, so both are set by hand now that the job has
    // finished.
    sc->job().setResultFiles({saveFolder / "Scan001.pdf"});
    sc->job().setPageCount(2);
    EXPECT_TRUE(job->checkPDF(false));
    sc->job().setPageCount(3);
    // The job claims three pages and the PDF has two. The file is then taken out of the result
    // list, while with a matching count of 2 the check above passes.
    EXPECT_FALSE(job->checkPDF(false));
    EXPECT_TRUE(sc->job().resultFiles().empty());
}

TEST_F(PageArrival, TheThumbnailIsTheBackFaceOnlyAfterATwoSidedFace)
{
    const fs::path front = m_home.home() / "front.png";
    const fs::path back = m_home.home() / "back.png";
    std::ofstream(front) << "f";
    std::ofstream(back) << "b";
    struct Case
    {
        bool twoSided, savedFront;
        fs::path thumbNail;
    };
    // The back is chosen when the scan was two-sided and the face just saved is the back. Both
    // previews are set in every case, so the choice cannot come from one of them being absent.
    const Case cases[] = {{true, false, back}, {true, true, front}, {false, false, front}};
    lv::devctl::ScanControllerPort& port = *sc;  // as the page chain reports the scan
    std::size_t sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(sheet);
        LV_SHEET_IMG record;
        record.frontPreviewFile = front;
        record.backPreviewFile = back;
        // The record goes in before the face is saved, under number sheet + 1, because saveFace
        // counts the same sheet from 0.
        sc->job().sheets().put(record, sheet + 1);
        port.setLastDoubleScan(c.twoSided);
        ASSERT_EQ(0, saveFace(sheet++, c.savedFront));
        EXPECT_EQ(c.thumbNail, sc->job().thumbNail());
        EXPECT_EQ(c.thumbNail, sc->getThumbNailImg());  // as the windows ask for it
        EXPECT_EQ(c.thumbNail, sc->getThumbNailImgForErrWnd());
    }
}

// Removing a sheet deletes both card files from the disk and takes one list entry per file.
TEST_F(PageArrival, ARemovedSheetTakesItsCardFilesOutOfTheJobsList)
{
    const fs::path cards = m_home.home() / "cards";
    fs::create_directories(cards);
    const fs::path front = cards / "front.jpg";
    const fs::path back = cards / "back.jpg";
    const fs::path other = cards / "other.jpg";
    for (const fs::path& f : {front, back, other}) {
        std::ofstream(f) << "card";
    }
    // the same file under another spelling still counts as listed
    for (const fs::path& f : {other, cards / "." / "front.jpg", back, front}) {
        sc->job().addCardFile(f);
    }
    LV_SHEET_IMG record;
    record.frontCardFile = front;
    record.backCardFile = back;
    sc->job().sheets().put(record, 1);
    // Index 0 is the sheet put in under number 1.
    job->removeSheetImageWithIndex(0);
    EXPECT_EQ((std::vector<fs::path>{other, front}), sc->job().cardFiles());
    EXPECT_FALSE(fs::exists(front));
    EXPECT_FALSE(fs::exists(back));
    EXPECT_EQ(0u, sc->job().sheets().count());

    // a file that is gone, or not listed, changes nothing
    job->removeBizTempFileWithURL(front);
    job->removeBizTempFileWithURL(back);
    job->removeBizTempFileWithURL({});
    EXPECT_EQ((std::vector<fs::path>{other, front}), sc->job().cardFiles());
}

TEST_F(PageArrival, CardFilesAndTheBigPageFlagOfTheChainReachTheJob)
{
    // Goes through the interface the page chain uses and reads the outcome from the job, which
    // shows that both sides work on the same state.
    lv::devctl::ScanControllerPort& port = *sc;
    port.addBizTempFile(m_home.home() / "card1.pdf");
    port.setVendrickHasBigPage();
    EXPECT_EQ(std::vector<fs::path>{m_home.home() / "card1.pdf"}, sc->job().cardFiles());
    EXPECT_TRUE(sc->job().hasBigPage());
    for (const int crop : {0, 1}) {
        lv::app::LONG_PAPER_CROP = crop;
        EXPECT_EQ(crop == 1, port.longPaperCrop());
    }
    // The flag is global, so it goes back to 0 for the tests that follow.
    lv::app::LONG_PAPER_CROP = 0;
}

}  // namespace
