// Searchable PDF runs with the scripted European wrapper: text layer, image streams kept,
// files per page count, stopping, space shortfall, missing inputs, fonts.
#include "SearchablePdf.h"

#include "Engine.h"
#include "OcrHubFixture.h"
#include "Recognize.h"
#include "TestProgram.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PdfFont.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::test;
using namespace lv::ocr;

// Owns the path strings and the pointer array that list refers to, so it must stay alive until the
// call using list has returned. A copy would be wrong to use: its list would still point into the
// original.
struct Paths
{
    explicit Paths(std::vector<fs::path> files) : m_files(std::move(files))
    {
        for (const fs::path& f : m_files) {
            m_strings.push_back(f.string());
        }
        // Pointers are taken in a second pass, once all strings are in place. Taken in the first
        // loop, they could dangle when m_strings grows and moves its strings.
        for (const std::string& s : m_strings) {
            m_pointers.push_back(s.c_str());
        }
        list.count = static_cast<int>(m_pointers.size());
        list.paths = m_pointers.data();
    }
    std::vector<fs::path> m_files;
    std::vector<std::string> m_strings;
    std::vector<const char*> m_pointers;
    LvUrlList list{};
};

// The callbacks are plain functions without a context argument, so what they count has to live in
// globals.
int g_progress = 0;
int g_steps = 0;
std::vector<int> g_files;
// Keeps the one-based file number of each call; the tests read the order of files and the number
// of pages from it.
void progress(int file, int, int)
{
    ++g_progress;
    g_files.push_back(file);
}
void step() { ++g_steps; }

// Two lines of three words each, which the scripted engine reads on each page it recognises.
constexpr const char* kWords = "Invoice number 42\nTotal due today";

class Searchable : public OcrHubTest
{
protected:
    // The counters outlive a single test, so they are cleared here. The shim is installed before
    // the engine is chosen, because choosing a language whose engine is absent leaves none bound
    // and runs then fail with kOcrParameter.
    void SetUp() override
    {
        OcrHubTest::SetUp();
        g_progress = g_steps = 0;
        g_files.clear();
        installFineShim();
        FakeScript s;
        s.lines = kWords;
        script(s);
        ASSERT_EQ(kEngineFine, setLangAndEngine(10));
    }

    // One result file per group and a one-page file per page.
    struct Job
    {
        std::vector<fs::path> inputs;
        std::vector<fs::path> pages;
        std::vector<fs::path> outputs;
    };
    // Writes the input files and their one-page counterparts, but just names the outputs, since a
    // run does not replace a file that already exists. Names repeat from job to job, so a second
    // job in the same test needs the first one's outputs removed.
    Job makeJob(const std::vector<std::vector<PageKind>>& files)
    {
        Job job;
        int n = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // n runs on across files and is passed before the inner loop moves it, so the group
            // file and its first single page start from the same number. With two pages in file 0,
            // file 1 starts at page2.pdf.
            job.inputs.push_back(writePdf("Scan" + std::to_string(i) + ".pdf", files[i], n));
            job.outputs.push_back(m_work / ("Out" + std::to_string(i) + ".pdf"));
            for (const PageKind kind : files[i]) {
                job.pages.push_back(writePdf("page" + std::to_string(n) + ".pdf", {kind}, n));
                ++n;
            }
        }
        return job;
    }
    // The three path holders are locals, so the lists stay valid for the length of the call.
    // perFile has to match the way makeJob grouped the pages; 0 is used for a single output
    // holding all of them.
    short run(const Job& job, int perFile, int firstPageOnly = 0)
    {
        const Paths in(job.inputs);
        const Paths pages(job.pages);
        const Paths out(job.outputs);
        return execSearchablePDFWithUrls(&in.list, firstPageOnly, 10, progress, step, &pages.list,
                                         perFile, &out.list);
    }
};

// A file that is missing or cannot be opened counts as 0 pages, so the comparison in the test
// fails instead of needing its own check.
std::size_t pageCount(const fs::path& pdf)
{
    lv::plat::PdfDocument document;
    return document.open(pdf) == 0 ? document.pageCount() : 0;
}

TEST_F(Searchable, ThreePagesGetInvisibleSearchableTextOverTheirUnchangedImages)
{
    const Job job = makeJob({{PageKind::Colour, PageKind::Gray, PageKind::Bitonal}});
    ASSERT_EQ(kOcrOk, run(job, 0));
    const fs::path out = job.outputs[0];
    EXPECT_EQ(3, g_progress);
    EXPECT_EQ(12, g_steps);  // four per recognised page

    // the scripted words, in reading order, on every page
    const std::string text = pdfText(out);
    std::size_t at = 0;
    // The position is carried from page to page, so the six words must turn up three times in
    // order. Starting again at the word just found is enough, because the next word sought is a
    // different one.
    for (int page = 0; page < 3; ++page) {
        for (const char* word : {"Invoice", "number", "42", "Total", "due", "today"}) {
            const std::size_t found = text.find(word, at);
            ASSERT_NE(std::string::npos, found) << word << " on page " << page + 1 << "\n" << text;
            at = found;
        }
    }

    lv::plat::PdfDocument input;
    lv::plat::PdfDocument output;
    ASSERT_EQ(0, input.open(job.inputs[0]));
    ASSERT_EQ(0, output.open(out));
    ASSERT_EQ(3u, output.pageCount());
    for (std::size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        lv::plat::PdfPageImage before;
        lv::plat::PdfPageImage after;
        // pageImage counts pages from 0, while render below counts from 1.
        ASSERT_EQ(0, input.pageImage(p, 0, &before));
        ASSERT_EQ(0, output.pageImage(p, 0, &after));
        EXPECT_TRUE(before.raw == after.raw);  // the stream's bytes, not a re-encoding
        EXPECT_EQ(before.entries, after.entries);
        if (p == 2) {
            // the black-and-white page is stored as Group 4 code, which is carried as it is
            EXPECT_NE(std::string::npos, after.entries.find("/CCITTFaxDecode"));
        }
        // invisible text leaves the rendering as it was
        const std::string expected = render(job.inputs[0], static_cast<int>(p) + 1, m_work);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(expected == render(out, static_cast<int>(p) + 1, m_work));
    }
    const std::string bytes = slurp(out);
    EXPECT_NE(std::string::npos, bytes.find("/ToUnicode"));
    // The embedded font may not be written whole: the size limit below allows 12000 bytes a page,
    // 36000 for the three, on top of the input's size.
    EXPECT_NE(std::string::npos, bytes.find("/FontFile2"));
    // the text layer costs a few kilobytes, not a copy of the pages
    EXPECT_LT(bytes.size(), fs::file_size(job.inputs[0]) + 3 * 12000);
    // Needs qpdf on the search path; it exits with 0 when it finds neither errors nor warnings.
    // The quotes keep a path with spaces in one piece.
    EXPECT_EQ(0, std::system(("qpdf --check '" + out.string() + "' > /dev/null").c_str()));
    EXPECT_EQ(12, calls().mode);
}

TEST_F(Searchable, PagesPerFileSplitsTenPagesIntoFourFourAndTwo)
{
    // The inputs are already grouped as the run should split them, 4 + 4 + 2, and each group has
    // its own output name.
    const std::vector<PageKind> four(4, PageKind::Bitonal);
    const Job job = makeJob({four, four, {PageKind::Bitonal, PageKind::Gray}});
    ASSERT_EQ(kOcrOk, run(job, 4));
    EXPECT_EQ(4u, pageCount(job.outputs[0]));
    EXPECT_EQ(4u, pageCount(job.outputs[1]));
    EXPECT_EQ(2u, pageCount(job.outputs[2]));
    EXPECT_EQ(10, g_progress);
}

TEST_F(Searchable, FirstPageOnlyRecognisesOnePagePerFile)
{
    const std::vector<PageKind> three(3, PageKind::Gray);
    const Job job = makeJob({three, three});
    ASSERT_EQ(kOcrOk, run(job, 3, 1));
    // One progress call per file shows that a single page was read in each, yet the output below
    // still has all three pages.
    EXPECT_EQ((std::vector<int>{1, 2}), g_files);
    EXPECT_EQ(3u, pageCount(job.outputs[1]));
}

TEST_F(Searchable, StoppingDuringTheSecondFileCopiesTheRestUnchanged)
{
    const std::vector<PageKind> two(2, PageKind::Gray);
    const Job job = makeJob({two, two, two});
    // the user stops once file 2 has started
    struct Marker
    {
        // Runs inside the progress call, so the stop arrives while file 2 is being worked on and
        // file 1 is already complete.
        static void at(int file, int page, int count)
        {
            progress(file, page, count);
            if (file == 2) {
                (void)setExecPDF(0);
            }
        }
    };
    // Called directly instead of through run, which passes the plain progress callback.
    const Paths in(job.inputs);
    const Paths pages(job.pages);
    const Paths out(job.outputs);
    ASSERT_EQ(kOcrOk, execSearchablePDFWithUrls(&in.list, 0, 10, Marker::at, step, &pages.list, 2,
                                                &out.list));
    EXPECT_NE(std::string::npos, pdfText(job.outputs[0]).find("Invoice"));
    // The files are compared byte for byte: a file interrupted half way must not keep the text of
    // pages already read.
    EXPECT_TRUE(slurp(job.inputs[1]) == slurp(job.outputs[1]));
    EXPECT_TRUE(slurp(job.inputs[2]) == slurp(job.outputs[2]));
}

TEST_F(Searchable, SpaceShortfallGivesNineAndRemovesEveryOutput)
{
    const Job job = makeJob({{PageKind::Gray}, {PageKind::Gray}});
    // The older-systems test below reckons a page's estimate as its file size plus 102400, so
    // twice that is at least 204800, whatever the page holds.
    m_volumes.free = 150000;  // less than twice a page's estimate on the system volume
    EXPECT_EQ(kOcrDiskFull, run(job, 1));
    for (const fs::path& out : job.outputs) {
        EXPECT_FALSE(fs::exists(out)) << out;
    }
    EXPECT_TRUE(logged("ocr finished, err:[9]."));
}

// The room left drops to nothing at a given step call: space used up while a page is finished.
lv::test::FixedVolume* g_shrinking = nullptr;
// Counts from 1, because step adds to g_steps before the comparison. 0 therefore never matches and
// leaves the space alone.
int g_dropAtStep = 0;
void stepThenDrop()
{
    step();
    if (g_steps == g_dropAtStep) {
        g_shrinking->free = 0;
    }
}

// The emulated version is global state. Going back to 0 in the destructor ends the emulation even
// when a failed ASSERT leaves the test early.
struct SystemVersionGuard
{
    explicit SystemVersionGuard(std::uint32_t bcd)
    {
        lv::core::setEmulatedSystemVersionForTesting(bcd);
    }
    ~SystemVersionGuard() { lv::core::setEmulatedSystemVersionForTesting(0); }
};

TEST_F(Searchable, OlderSystemsCheckRoomForTheFileSoFarAndOnceMoreAfterItsPages)
{
    struct Case
    {
        const char* name;
        std::uint32_t system;
        bool roomForOneFile;  // else plenty, gone after the last page's final step
        bool fileCopies;      // the destinations' run instead of the scan job's
        short code;
    };
    // The first two cases give too little room from the start, and the other four let it vanish
    // after the last page's final step. Older systems notice the late loss and newer ones do not,
    // for both kinds of run.
    const Case cases[] = {
        {"newer_wants_room_for_the_whole_run", 0x1068, true, false, kOcrDiskFull},
        {"older_wants_room_for_the_file_so_far", 0x1049, true, false, kOcrOk},
        {"older_checks_the_file_after_its_pages", 0x1049, false, false, kOcrDiskFull},
        {"newer_writes_the_file_at_once", 0x1068, false, false, kOcrOk},
        {"older_copies_are_checked_after_their_pages", 0x1049, false, true, kOcrDiskFull},
        {"newer_copies_are_not", 0x1068, false, true, kOcrOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SystemVersionGuard version(c.system);
        // The drop compares against the running total, so each case must count its steps from
        // zero.
        g_steps = 0;
        g_shrinking = &m_volumes;
        const Job job = makeJob({{PageKind::Gray}, {PageKind::Gray}});
        std::uint64_t onePage = 0;
        for (const fs::path& page : job.pages) {
            // The larger of the two pages is used, so that twice this amount covers a single file
            // whichever page it holds.
            onePage = std::max<std::uint64_t>(onePage, fs::file_size(page) + 102400);
        }
        // twice a page's estimate on the system volume, but less than the run's two files
        m_volumes.free = c.roomForOneFile ? 2 * onePage : std::uint64_t{1} << 40;
        // A page takes four steps, so the scan job's two pages end at step 8. The copy run starts
        // at its second file and reads one page, which ends at step 4.
        g_dropAtStep = c.roomForOneFile ? 0 : c.fileCopies ? 4 : 8;  // the last page's last step
        const Paths in(job.inputs);
        const Paths pages(job.pages);
        const Paths out(job.outputs);
        const short rc = c.fileCopies
                             ? execSearchPDFWithFileURLs(&pages.list, 0, 10, progress, stepThenDrop,
                                                         &out.list, 2,
                                                         2)  // the second file only
                             : execSearchablePDFWithUrls(&in.list, 0, 10, progress, stepThenDrop,
                                                         &pages.list, 1, &out.list);
        EXPECT_EQ(c.code, rc);
        // The second output must be there exactly when the run succeeded; a failed run leaves none
        // behind.
        EXPECT_EQ(c.code == kOcrOk, fs::exists(job.outputs[1]));
        // The next case uses the same names, and an output left here would count as taken.
        // Removing a file that does not exist is not an error, so failed cases need no special
        // path.
        for (const std::vector<fs::path>& files : {job.inputs, job.pages, job.outputs}) {
            for (const fs::path& f : files) {
                fs::remove(f);
            }
        }
    }
}

TEST_F(Searchable, ATakenOutputNameIsNeverReplacedOrRemoved)
{
    const Job job = makeJob({{PageKind::Gray}, {PageKind::Gray}});
    // The name is occupied before the run starts, and the shortfall then forces the clean-up that
    // deletes outputs. The clean-up may touch just the files the run itself made.
    std::ofstream(job.outputs[0]) << "the user's own";
    m_volumes.free = 150000;
    EXPECT_EQ(kOcrDiskFull, run(job, 1));
    EXPECT_EQ("the user's own", slurp(job.outputs[0]));
}

TEST_F(Searchable, MissingFontGivesTenAndRemovesTheOutputs)
{
    // Points the font lookup at a folder that was not created, so the text layer has no font to
    // embed.
    lv::plat::setFontRootForTesting(m_home.root() / "no-fonts");
    const Job job = makeJob({{PageKind::Gray}});
    EXPECT_EQ(kOcrFontMissing, run(job, 0));
    EXPECT_FALSE(fs::exists(job.outputs[0]));
}

TEST_F(Searchable, RecognitionFailureKeepsThePageWithoutText)
{
    FakeScript failing;
    // Makes the engine itself report an error. The run still returns kOcrOk, because a page that
    // cannot be read is kept as an image and does not end the job.
    failing.recogniseResult = 1;
    script(failing);
    const Job job = makeJob({{PageKind::Colour, PageKind::Bitonal}});
    ASSERT_EQ(kOcrOk, run(job, 0));
    EXPECT_EQ(2u, pageCount(job.outputs[0]));
    EXPECT_EQ(std::string::npos, pdfText(job.outputs[0]).find("Invoice"));
    // two steps per page instead of four: what tells a caller the page has no text
    EXPECT_EQ(2, g_progress);
    EXPECT_EQ(4, g_steps);
}

lv::test::ManualClock* g_readingClock = nullptr;
// Moves the clock by ten seconds for each word read, so the 120 s bound is reached after twelve
// words without any real waiting.
void wordTakesTenSeconds() { g_readingClock->advance(std::chrono::seconds(10)); }

// Counts how often word occurs, which here tells how many pages of a file carry the scripted text.
std::size_t occurrences(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

// A page whose reading never ends (grain read as strokes) is stopped once it has been read for
// its bound on the clock: it keeps its image, without text, the pages after it are read as
// usual, the file is written and the run ends well; the log and the caller name the page. The
// next run starts with no page cut short.
TEST_F(Searchable, APageReadPastItsBoundKeepsItsImageAndTheRunGoesOn)
{
    // The global points at this local clock, so the hook may be called only while this test runs.
    lv::test::ManualClock clock;
    const lv::test::ScopedClock installed(clock);
    g_readingClock = &clock;
    FakeScript endless;
    endless.lines = kWords;
    // Bit n stands for the page read as number n, counted from 0.
    endless.endlessPages = 0b100;  // the third page read: the first of the second file
    endless.wordTaken = wordTakesTenSeconds;
    script(endless);
    const Job job = makeJob({{PageKind::Gray, PageKind::Colour}, {PageKind::Gray, PageKind::Gray}});
    ASSERT_EQ(kOcrOk, run(job, 2));
    EXPECT_EQ(2u, pageCount(job.outputs[0]));
    ASSERT_EQ(2u, pageCount(job.outputs[1]));
    // Both pages of the first file have their text. The second file has it once, since its first
    // page was cut short and the page after it was read normally.
    EXPECT_EQ(2u, occurrences(pdfText(job.outputs[0]), "Invoice"));
    EXPECT_EQ(1u, occurrences(pdfText(job.outputs[1]), "Invoice"));
    // stopped at the bound, not before it nor long after
    EXPECT_GE(clock.monotonicNow(), kPageReadingLimit);
    // Time moves in ten-second jumps, so the stop may come up to one word later than the bound.
    EXPECT_LE(clock.monotonicNow(), kPageReadingLimit + std::chrono::seconds(10));
    int pages[4] = {};
    EXPECT_EQ(1, getOverrunPages(pages, 4));
    // Pages are numbered through the whole run, not per file: the first page of the second file is
    // 3.
    EXPECT_EQ(3, pages[0]);
    // A null array of size 0 asks for the count alone.
    EXPECT_EQ(1, getOverrunPages(nullptr, 0));
    EXPECT_TRUE(
        logged("OCRHub: page 3 was read for 120 s, past the 120 s a page may take: its "
               "reading was stopped and the page keeps the 0 characters read so far."))
        << ::testing::PrintToString(console());

    FakeScript plain;
    plain.lines = kWords;
    // Replaces the endless script, so this run has no slow page and its list of overrun pages must
    // come back empty.
    script(plain);
    for (const fs::path& out : job.outputs) {
        fs::remove(out);  // a run leaves a taken name alone
    }
    ASSERT_EQ(kOcrOk, run(job, 2));
    EXPECT_EQ(0, getOverrunPages(pages, 4));
    EXPECT_EQ(2u, occurrences(pdfText(job.outputs[1]), "Invoice"));

    // the destinations' copies of existing files are bounded the same way
    endless.endlessPages = 0b10;
    script(endless);
    const fs::path copy = m_work / "Copy.pdf";
    const Paths sources({job.inputs[0]});
    const Paths copies({copy});
    // Both callbacks may be null; the run then simply reports nothing.
    ASSERT_EQ(kOcrOk, execSearchPDFWithFileURLs(&sources.list, 0, 10, nullptr, nullptr,
                                                &copies.list, 2, 1));
    EXPECT_EQ(1u, occurrences(pdfText(copy), "Invoice"));
    EXPECT_EQ(1, getOverrunPages(pages, 4));
    EXPECT_EQ(2, pages[0]);
}

TEST_F(Searchable, BadArgumentsAndAnUnboundEngineGiveSix)
{
    const Job job = makeJob({{PageKind::Gray}});
    const Paths in(job.inputs);
    const Paths none(std::vector<fs::path>{});
    EXPECT_EQ(kOcrParameter,
              execSearchablePDFWithUrls(nullptr, 0, 10, nullptr, nullptr, &in.list, 0, &in.list));
    EXPECT_EQ(kOcrParameter, execSearchablePDFWithUrls(&in.list, 0, 10, nullptr, nullptr,
                                                       &none.list, 0, &in.list));
    EXPECT_EQ(
        kOcrParameter,  // fewer outputs than inputs
        execSearchablePDFWithUrls(&in.list, 0, 10, nullptr, nullptr, &in.list, 0, &none.list));
    (void)setLangAndEngine(1);  // no Japanese engine installed
    // The lists are good this time; the run is refused because choosing language 1 left no engine
    // bound.
    EXPECT_EQ(kOcrParameter, run(job, 0));
}

TEST_F(Searchable, CopiesOfExistingFilesAndAMissingSourceGivingThirteen)
{
    const fs::path a = writePdf("a.pdf", {PageKind::Colour, PageKind::Gray});
    const fs::path gone = m_work / "gone.pdf";
    const fs::path outA = m_work / "a-ocr.pdf";
    const fs::path outB = m_work / "b-ocr.pdf";
    {
        // The same source may appear twice, and each entry gets its own output.
        const Paths sources({a, a});
        const Paths dests({outA, outB});
        ASSERT_EQ(kOcrOk, execSearchPDFWithFileURLs(&sources.list, 0, 10, progress, step,
                                                    &dests.list, 4, 1));
        EXPECT_NE(std::string::npos, pdfText(outB).find("today"));
        EXPECT_EQ(2u, pageCount(outA));
    }
    // Both names have to be free again: a run leaves existing files alone, and the checks below
    // expect neither to exist.
    fs::remove(outA);
    fs::remove(outB);
    const Paths sources({a, gone});
    const Paths dests({outA, outB});
    EXPECT_EQ(kOcrFileMissing,
              execSearchPDFWithFileURLs(&sources.list, 0, 10, nullptr, nullptr, &dests.list, 3, 1));
    EXPECT_STREQ(gone.c_str(), getMissFilePath());
    // The first source is present and readable, but its copy must not remain either, since the run
    // failed as a whole.
    EXPECT_FALSE(fs::exists(outA));
    EXPECT_FALSE(fs::exists(outB));
    // The flag stands at 1 again after the failed run.
    EXPECT_EQ(1, hub().g_iExecFlag.load());
}

// The test programs' exports: a file built page by page from one-page PDFs, the run into a
// folder, a visible-text copy, and the size and existence routines.
TEST_F(Searchable, PageByPageExportsBuildASearchableFile)
{
    const fs::path page = writePdf("one.pdf", {PageKind::Colour});
    _P2IIMG record{};
    OcrPdfImage* image = nullptr;
    double width = 0;
    double height = 0;
    // Hands out two things with separate owners: record.data is released with free and image with
    // OCRReleasePDFImage. The sizes are in points, 612 x 792 for a Letter page.
    ASSERT_EQ(kOcrOk, OCRGetImageFromOnePagePDF(page.c_str(), &record, &image, &width, &height));
    EXPECT_EQ(612.0, width);
    EXPECT_EQ(792.0, height);
    tagPAGEOCRWORDRESULT* words = nullptr;
    ASSERT_EQ(kOcrOk, OCRDoSearchablePDF(&record, 10, width, height, &words));
    // The bitmap can go as soon as the page is recognised; the word list and the image handle are
    // used on their own after this.
    std::free(record.data);
    ASSERT_NE(nullptr, words);
    const fs::path out = m_work / "built.pdf";
    OcrPdfContext* context = nullptr;
    ASSERT_EQ(0, OCRCreatPDFFile(&context, out.c_str(), "Test program", nullptr));
    EXPECT_EQ(kOcrOk, OCRAddSearchPDFResult(context, image, width, height, words));
    // One image handle may serve several pages, and a null word list gives a page without text.
    // The call after this one has no image, returns 1 and adds no page, which is why the file ends
    // up with two.
    EXPECT_EQ(kOcrOk, OCRAddSearchPDFResult(context, image, width, height, nullptr));
    EXPECT_EQ(1, OCRAddSearchPDFResult(context, nullptr, width, height, words));
    // Takes the address of the context so that it can set the caller's pointer to null.
    EXPECT_EQ(kOcrOk, OCRClosePDFFile(&context));
    EXPECT_EQ(nullptr, context);
    OCRFreeSearchPDFResult(&words);
    EXPECT_EQ(nullptr, words);

    EXPECT_EQ(2u, pageCount(out));
    EXPECT_NE(std::string::npos, pdfText(out).find("Invoice number 42"));
    lv::plat::PdfDocument input;
    lv::plat::PdfDocument output;
    ASSERT_EQ(0, input.open(page));
    ASSERT_EQ(0, output.open(out));
    lv::plat::PdfPageImage before;
    lv::plat::PdfPageImage after;
    ASSERT_EQ(0, input.pageImage(0, 0, &before));
    // Index 1 is the page added without words; its image bytes must match the source as well.
    ASSERT_EQ(0, output.pageImage(1, 0, &after));
    EXPECT_TRUE(before.raw == after.raw);
    EXPECT_EQ("Test program", output.info()["Creator"]);
    // The handle is released after the file is closed, as both added pages were made from it.
    OCRReleasePDFImage(image);

    EXPECT_EQ(1, OCRCreatPDFFile(&context, nullptr, nullptr, nullptr));
    EXPECT_EQ(kOcrPdfCreate, OCRGetImageFromOnePagePDF((m_work / "none.pdf").c_str(), &record,
                                                       &image, &width, &height));
    // the selected-area reading runs the page through the engine in its own mode
    ASSERT_EQ(kOcrOk, OCRGetImageFromOnePagePDF(page.c_str(), &record, &image, &width, &height));
    EXPECT_EQ(kOcrOk, ExecSeltAreaPDF(&record));
    EXPECT_EQ(13, calls().mode);
    EXPECT_EQ(kOcrParameter, ExecSeltAreaPDF(nullptr));
    std::free(record.data);
    OCRReleasePDFImage(image);
}

TEST_F(Searchable, TestProgramRunWritesEachInputUnderItsNameIntoTheFolder)
{
    const fs::path a = writePdf("a.pdf", {PageKind::Colour, PageKind::Bitonal});
    const fs::path b = writePdf("b.pdf", {PageKind::Gray}, 5);
    const fs::path folder = m_work / "done";
    // The folder is made beforehand, and outputs take their names from the inputs, so two inputs
    // of the same name would collide in it.
    fs::create_directories(folder);
    const Paths inputs({a, b});
    ASSERT_EQ(kOcrOk,
              execSearchablePDFForTestProgram(&inputs.list, 1, progress, step, folder.c_str()));
    // Reading was limited to the first page, but the second is still carried into the output.
    EXPECT_EQ(2u, pageCount(folder / "a.pdf"));
    EXPECT_EQ(1u, pageCount(folder / "b.pdf"));
    EXPECT_NE(std::string::npos, pdfText(folder / "b.pdf").find("today"));
    EXPECT_EQ((std::vector<int>{1, 2}), g_files);  // first page only: one page per file
    EXPECT_EQ(kOcrParameter,
              execSearchablePDFForTestProgram(&inputs.list, 0, nullptr, nullptr, nullptr));
}

TEST_F(Searchable, VisibleTextCopyDrawsEachPageListOverItsPage)
{
    const fs::path source = writePdf("src.pdf", {PageKind::Gray, PageKind::Gray});
    // An array of list heads, one element per page of the source. The elements are whole records
    // and not pointers, so each page's first character sits in the array itself.
    auto* pages = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(2, sizeof(tagPAGEOCRWORDRESULT)));
    for (int p = 0; p < 2; ++p) {
        _P2IIMG record{};
        OcrPdfImage* image = nullptr;
        double width = 0;
        double height = 0;
        ASSERT_EQ(kOcrOk,
                  OCRGetImageFromOnePagePDF(source.c_str(), &record, &image, &width, &height));
        tagPAGEOCRWORDRESULT* words = nullptr;
        ASSERT_EQ(kOcrOk, OCRDoSearchablePDF(&record, 10, width, height, &words));
        pages[p] = *words;  // the head goes into the array, the rest stays behind it
        // Frees just the old head. The nodes behind it are now reached through the copy in the
        // array, so freeing the whole list here would leave that copy pointing at released memory.
        std::free(words);
        std::free(record.data);
        OCRReleasePDFImage(image);
    }
    const fs::path folder = m_work / "visible";
    fs::create_directories(folder);
    ASSERT_EQ(kOcrOk, MakeSearchablePDF(pages, source.c_str(), folder.c_str()));
    const fs::path out = folder / "src.pdf";
    EXPECT_EQ(2u, pageCount(out));
    EXPECT_NE(std::string::npos, pdfText(out).find("Total due today"));
    // the text shows: the rendering is no longer the scanned page's
    EXPECT_FALSE(render(source, 1, m_work) == render(out, 1, m_work));
    EXPECT_EQ(kOcrParameter, MakeSearchablePDF(nullptr, source.c_str(), folder.c_str()));
}

TEST_F(Searchable, SizeAndExistenceRoutines)
{
    const fs::path a = writePdf("a.pdf", {PageKind::Gray});
    const Paths files({a, m_work / "missing.pdf", a});
    // A repeated file counts each time and a missing one adds nothing, so the sum is twice the
    // size of a.pdf.
    EXPECT_EQ(2 * fs::file_size(a), GetFileSize(&files.list));
    EXPECT_EQ(0u, GetFileSize(nullptr));
    EXPECT_EQ(0, CheckFileExistence(a.c_str()));
    // The code depends on what is missing: -ENOENT when the folder exists but the file does not,
    // -43 when the folder is missing too. A null or empty path gives -50.
    EXPECT_EQ(-ENOENT, CheckFileExistence((m_work / "missing.pdf").c_str()));
    EXPECT_EQ(-43, CheckFileExistence((m_work / "no/such/file.pdf").c_str()));
    EXPECT_EQ(-50, CheckFileExistence(nullptr));
    EXPECT_EQ(-50, CheckFileExistence(""));
    // The fixture installed the shim for this engine alone; 3 is refused like an engine that is
    // not installed.
    EXPECT_TRUE(IsEngineExist(kEngineFine));
    EXPECT_FALSE(IsEngineExist(kEngineKanji));
    EXPECT_FALSE(IsEngineExist(3));
}

}  // namespace
