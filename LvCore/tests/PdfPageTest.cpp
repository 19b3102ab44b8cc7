/*
 * Checks how pages are added to a result PDF and, on request, to a one-page file beside it,
 * through PDF_Start, PDF_AddImage and PDF_End. The fixture puts a fake volume query and a counting
 * device lock under that code, so the tests choose the free space and can see each use of the
 * lock. Its add() helper carries the running totals from one page to the next, and the size limits
 * and the lock threshold depend on them. Finished files are judged from outside, by searching
 * their bytes, by qpdf and by a pdftoppm rendering, so both tools must be installed.
 */
#include "lvcore/PdfPage.h"

#include "lvcore/ResultJournal.h"
#include "lvcore/SystemVersion.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/Volume.h"
#include "lvtest/ReadOnlyFolder.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Every path lies on one volume with the given free bytes, unless listed otherwise.
class FakeVolumes final : public lv::plat::VolumeInfo
{
public:
    // Starts at 1 TiB so that space is no limit unless a test lowers it. The value is read again
    // at each query, so a change takes effect from the next page on, and writing files does not
    // reduce it.
    std::uint64_t free = std::uint64_t(1) << 40;
    std::map<fs::path, std::uint64_t> ids;
    std::int32_t freeBytes(const fs::path&, std::uint64_t* out) override
    {
        *out = free;
        return 0;
    }
    std::int32_t volumeId(const fs::path& p, std::uint64_t* out) override
    {
        const auto it = ids.find(p);
        *out = it == ids.end() ? 1 : it->second;
        return 0;
    }
};

// Records use instead of blocking: locks counts how often the lock was taken and never goes down,
// while held shows whether it is taken right now.
class CountingLock final : public DeviceDataLock
{
public:
    int locks = 0;
    bool held = false;
    void lock() override
    {
        ++locks;
        held = true;
    }
    void unlock() override { held = false; }
};

class PdfPage : public testing::Test
{
protected:
    void SetUp() override
    {
        // The code under test keeps a pointer to a member of this fixture, so TearDown has to take
        // it back before the fixture is destroyed; otherwise a later test could query a dead
        // object.
        lv::plat::setVolumeInfoForTesting(&volumes);
        dir = home.root() / "pdf";
        fs::create_directories(dir);
    }
    void TearDown() override { lv::plat::setVolumeInfoForTesting(nullptr); }

    // A 1-bit page whose left half is black.
    LVIMG* bitonal(std::int16_t w, std::int16_t h)
    {
        // Rect is filled in the order top, left, bottom, right, which is why the height comes
        // before the width.
        const Rect r{0, 0, h, w};
        LVIMG* p = nullptr;
        EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, 1));
        for (std::int32_t y = 0; y < h; ++y) {
            // Runs over the whole row including its padding bits, not just w pixels, so that the
            // padding is cleared too and the data are the same on each run. The leftmost pixel is
            // the highest bit of a byte: x = 10 is bit 0x20 of byte 1.
            for (std::int32_t x = 0; x < p->rowBytes * 8; ++x) {
                std::uint8_t& byte = p->data[y * p->rowBytes + x / 8];
                const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                byte = x < w / 2 ? (byte | bit) : (byte & ~bit);
            }
        }
        return p;
    }
    LVIMG* colour(std::int16_t w, std::int16_t h)
    {
        const Rect r{0, 0, h, w};
        LVIMG* p = nullptr;
        EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, 32));
        for (std::uint32_t i = 0; i < p->size; ++i) {
            // A fixed pattern that wraps at 256, so pages of the same size hold the same bytes on
            // each run.
            p->data[i] = static_cast<std::uint8_t>(i * 13);
        }
        return p;
    }

    // Adds one page with the fixture's folder, lock and totals. Without pageFile the path stays
    // empty and no one-page file is asked for. The caller's path is only read, so a name chosen by
    // the writer would not come back through it. Tests set similar, similarDisk and threadLock
    // beforehand to pretend that a PDF has already grown to some size.
    std::int32_t add(PdfContextRef pdf, LV_PAGE_COMPRESS& page, fs::path* pageFile = nullptr,
                     std::optional<PdfPageReserve> reserve = std::nullopt,
                     std::uint32_t scanFileSize = 0)
    {
        PdfAddImageOptions options;
        options.quality = 512;
        options.volume = dir;
        options.pageFile = pageFile != nullptr ? *pageFile : fs::path();
        options.reserve = reserve;
        options.scanFileSize = scanFileSize;
        options.pageCount = 1;
        options.deviceData = &lock;
        // The totals go in from the fixture and are copied back after the call, even when the page
        // is refused, so the next call continues from what this one left.
        PdfFileTotals totals{similar, similarDisk, threadLock != 0};
        const std::int32_t r = PDF_AddImage(pdf, &page, options, &totals);
        similar = totals.similarSize;
        similarDisk = totals.similarDiskSize;
        threadLock = totals.pdfMakeThreadLock ? 1 : 0;
        return r;
    }

    lv::test::TempHome home;
    FakeVolumes volumes;
    CountingLock lock;
    fs::path dir;
    std::uint32_t similar = 0;
    std::uint64_t similarDisk = 0;
    std::uint8_t threadLock = 0;
};

// Reads the file as raw bytes, since PDF and PGM data are not text throughout. A file that cannot
// be opened gives an empty string, so searches in it fail.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives 0 only when the shell ran the command and it succeeded; a tool that is not installed makes
// the check fail as well.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST_F(PdfPage, AVolumeWithRoomForTheCompressedPagesTakesThemAll)
{
    // 200 KB free: ten black-and-white A4 pages at 300 dpi are some 1 MB of 1-bit data each,
    // but a few KB each once compressed, which is what they add to the files
    volumes.free = 200 * 1024;
    fs::path url = dir / "Small.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // A row of 2480 pixels takes 310 bytes, so 3508 rows make 1,087,480 bytes, over five times
        // the 204,800 bytes reported free. The pages can only pass if the space check uses their
        // compressed size.
        LVIMG* bits = bitonal(2480, 3508);
        ImageDescription desc;
        desc.hRes = desc.vRes = 300;
        LV_PAGE_COMPRESS page{2, &bits, &desc, 0, 1};
        fs::path pageFile = dir / ("page" + std::to_string(i) + ".pdf");
        EXPECT_EQ(0, add(pdf, page, &pageFile));
        DisposeLVIMG(bits);
    }
    ASSERT_EQ(0, PDF_End(&pdf));
    EXPECT_LT(fs::file_size(url), 200u * 1024);
    EXPECT_NE(std::string::npos, slurp(url).find("/Count 10 "));

    // a page whose compressed data do not fit is refused with "disk full"
    volumes.free = 1024;
    // PDF_Start may write another name into url, so the path is set afresh for each file.
    url = dir / "Full.pdf";
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    LVIMG* bits = bitonal(2480, 3508);
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    LV_PAGE_COMPRESS page{2, &bits, &desc, 0, 1};
    EXPECT_EQ(kPdfDiskFull, add(pdf, page));
    DisposeLVIMG(bits);
    (void)PDF_End(&pdf);
}

TEST_F(PdfPage, LetterPageAt300DpiRendersWithBitOneBlack)
{
    fs::path url = dir / "Result.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    LVIMG* bits = bitonal(2550, 3300);
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    LV_PAGE_COMPRESS page{2, &bits, &desc, 0, 1};
    ASSERT_EQ(0, add(pdf, page));
    EXPECT_NE(nullptr, bits);  // a 1-bit page stays with the caller
    DisposeLVIMG(bits);

    // Different resolutions across and down show that each side is scaled by its own: 400 / 200 *
    // 72 = 144 points wide and 400 / 100 * 72 = 288 high. The first page gives 2550 / 300 * 72 =
    // 612 by 3300 / 300 * 72 = 792.
    LVIMG* odd = colour(400, 400);
    ImageDescription oddDesc;
    oddDesc.hRes = 200;
    oddDesc.vRes = 100;
    LV_PAGE_COMPRESS second{0, &odd, &oddDesc, 0, 1};
    ASSERT_EQ(0, add(pdf, second));
    EXPECT_EQ(nullptr, odd);  // disposed once compressed
    ASSERT_EQ(0, PDF_End(&pdf));
    EXPECT_EQ(nullptr, pdf);

    const std::string text = slurp(url);
    EXPECT_NE(std::string::npos, text.find("/MediaBox [0 0 612 792]"));
    EXPECT_NE(std::string::npos, text.find("/MediaBox [0 0 144 288]"));
    EXPECT_NE(std::string::npos, text.find("/Creator (Lumivane Manager #"));
    EXPECT_NE(std::string::npos, text.find("/DCTDecode"));
    ASSERT_EQ(0, run("qpdf --check '" + url.string() + "' > /dev/null"));

    const fs::path prefix = dir / "render";
    ASSERT_EQ(
        0, run("pdftoppm -gray -r 10 -f 1 -l 1 '" + url.string() + "' '" + prefix.string() + "'"));
    fs::path pgm;
    // pdftoppm adds a page number to the prefix it is given, so the picture is found by its
    // extension rather than by a fixed name.
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".pgm") {
            pgm = e.path();
        }
    }
    const std::string image = slurp(pgm);
    int w = 0, h = 0, maxval = 0, consumed = 0;
    // %n stores how many characters were read but is not counted in the result, hence 3 and not 4.
    // One whitespace byte separates the header from the samples, so the pixels begin at consumed +
    // 1.
    ASSERT_EQ(3, std::sscanf(image.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed));
    EXPECT_EQ(85, w);  // 8.5 in at 10 dpi
    EXPECT_EQ(110, h);
    const auto* px = reinterpret_cast<const std::uint8_t*>(image.data() + consumed + 1);
    // Samples the middle row at columns 21 and 63 of 85, well away from the edge near column 42
    // where scaling may blend black and white.
    const int y = h / 2;
    EXPECT_LT(px[y * w + w / 4], 30);       // left half black
    EXPECT_GT(px[y * w + 3 * w / 4], 225);  // right half white
}

TEST_F(PdfPage, StartNumbersTakenNamesAndNeverReplacesAFile)
{
    // The name is taken before the start, so the first numbered name, 000, is used and handed back
    // through url.
    std::ofstream(dir / "Result.pdf") << "old";
    fs::path url = dir / "Result.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    EXPECT_EQ(dir / "Result000.pdf", url);
    ASSERT_EQ(0, PDF_End(&pdf));
    // Together with the Result000.pdf just finished, these files take all numbers from 000 to 255.
    // The next start then has no name left and must fail without touching the last of them.
    for (int n = 1; n <= 255; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Result%.3d.pdf", n);
        std::ofstream(dir / name) << "old";
    }
    url = dir / "Result.pdf";
    EXPECT_EQ(-37, PDF_Start(&url, &pdf));
    EXPECT_EQ(nullptr, pdf);
    EXPECT_EQ("old", slurp(dir / "Result255.pdf"));
    url = dir / "missing" / "Result.pdf";
    EXPECT_EQ(-50, PDF_Start(&url, &pdf));
    EXPECT_EQ(0, PDF_End(&pdf));  // null is allowed
}

// A complete result whose folder can no longer take it keeps its pages: under the next free
// name when only its name was taken, else in the user's Pictures folder, noted until nothing
// of it is left behind; a later start finds nothing to put in place twice.
TEST_F(PdfPage, AResultItsFolderCannotTakeKeepsItsPagesElsewhere)
{
    enum class Change
    {
        NameTaken,
        ReadOnly,
        Removed,
    };
    struct Case
    {
        const char* name;
        Change change;
        std::int32_t code;
        const char* placedIn;  // "save" or "pictures"
        const char* placedName;
    };
    const Case cases[] = {
        {"name_taken", Change::NameTaken, 0, "save", "Result000.pdf"},
        {"read_only", Change::ReadOnly, kPdfFolderNotWritable, "pictures", "Result.pdf"},
        {"removed", Change::Removed, kPdfFolderGone, "pictures", "Result.pdf"},
    };
    const fs::path pictures = lv::paths::userDir(lv::paths::UserDir::Pictures);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path save = home.root() / c.name;
        fs::create_directories(save);
        fs::create_directories(pictures);
        fs::path url = save / "Result.pdf";
        PdfContextRef pdf = nullptr;
        ASSERT_EQ(0, PDF_Start(&url, &pdf));
        const auto addPage = [&] {
            LVIMG* bits = bitonal(64, 64);
            ImageDescription desc;
            desc.hRes = desc.vRes = 72;
            LV_PAGE_COMPRESS page{2, &bits, &desc, 0, 1};
            EXPECT_EQ(0, add(pdf, page));
            DisposeLVIMG(bits);
        };
        addPage();
        // Kept outside the switch so that the folder stays read-only through PDF_End and the first
        // recovery, until restore() is called below.
        std::optional<lv::test::ReadOnlyFolder> readOnly;
        switch (c.change) {
            case Change::NameTaken:
                // The name is still free at this point because the pages go to a partial file
                // under another path, so this creates a new file that PDF_End must not replace.
                std::ofstream(url) << "the user's";
                break;
            case Change::ReadOnly:
                readOnly.emplace(save);
                ASSERT_TRUE(readOnly->active());
                break;
            case Change::Removed:
                // The writer still has its file open, and on POSIX systems an open file can be
                // written and read after its name is gone. That is how both pages survive the loss
                // of the folder.
                fs::remove_all(save);
                break;
        }
        addPage();  // the file still takes the job's next page
        fs::path placed;
        EXPECT_EQ(c.code, PDF_End(&pdf, &placed));
        EXPECT_EQ((std::string(c.placedIn) == "save" ? save : pictures) / c.placedName, placed);
        EXPECT_EQ(0, std::system(("qpdf --check '" + placed.string() + "' >/dev/null").c_str()));
        EXPECT_NE(std::string::npos, slurp(placed).find("/Count 2 "));
        if (c.change == Change::NameTaken) {
            EXPECT_EQ("the user's", slurp(url));
        }
        // the partial file left in the read-only folder is noted until it can go
        const fs::path partial = lv::plat::PdfWriter::partialPathOf(url);
        // Only the read-only folder keeps its partial file, because an entry cannot be removed
        // from a folder without write permission. The other two cases leave neither a partial file
        // nor a note.
        EXPECT_EQ(c.change == Change::ReadOnly, fs::exists(partial));
        EXPECT_EQ(c.change == Change::ReadOnly, !fs::is_empty(lv::core::resultJournalDir()));
        if (readOnly) {
            // An empty list means that no result was put in place again: the pages are already in
            // Pictures, and only the leftover partial file and its note are still to be removed.
            EXPECT_TRUE(lv::core::recoverInterruptedResults().empty());  // still read-only
            EXPECT_TRUE(fs::exists(partial));
            readOnly->restore();
        }
        EXPECT_TRUE(lv::core::recoverInterruptedResults().empty());
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_TRUE(fs::is_empty(lv::core::resultJournalDir()));
        // Two of the cases expect Result.pdf in the same Pictures folder, so the file of one must
        // be gone before the next or it would get a numbered name.
        fs::remove(placed);
    }
}

TEST_F(PdfPage, RefusalsForSpaceAndSize)
{
    struct Case
    {
        const char* name;
        std::uint16_t type;
        std::uint64_t free;
        std::uint32_t similarBefore;
        std::uint32_t scanFileSize;
        std::int32_t code;
    };
    // The limits are approached through the totals, not by writing large files. 0x40000000 - 10
    // leaves 10 bytes below 1 GiB, which the page exceeds, giving 36. 0x30000000 plus a scan file
    // of 0x10000000 is exactly 1 GiB before the page is counted, giving 48. The last case has 880
    // bytes more than the 5,120 reserve and is still refused.
    const Case cases[] = {
        {"bits_fit", 2, 1 << 20, 0, 0, 0},
        {"bits_disk_full", 2, 100, 0, 0, 38},
        {"colour_within_slack_is_full", 0, 5000, 0, 0, 38},  // below the 5,120-byte reserve
        {"file_above_1GiB", 2, 1ULL << 40, 0x40000000 - 10, 0, 36},
        {"scan_above_1GiB", 2, 1ULL << 40, 0x30000000, 0x10000000, 48},
        {"one_page_file_no_room", 2, 6000, 0, 0, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path url = dir / (std::string(c.name) + ".pdf");
        PdfContextRef pdf = nullptr;
        ASSERT_EQ(0, PDF_Start(&url, &pdf));
        // Set after PDF_Start, so that the small value meets the page and not the start of the
        // file.
        volumes.free = c.free;
        similar = c.similarBefore;
        similarDisk = 0;
        LVIMG* img = c.type == 2 ? bitonal(64, 64) : colour(64, 64);
        ImageDescription desc;
        desc.hRes = desc.vRes = 300;
        LV_PAGE_COMPRESS page{c.type, &img, &desc, 0, 1};
        fs::path single = dir / (std::string(c.name) + "-page.pdf");
        EXPECT_EQ(c.code, add(pdf, page, &single, std::nullopt, c.scanFileSize));
        EXPECT_GT(similarDisk, 0u);  // the page's bytes are counted even when refused
        if (c.code != 0) {
            // A refused page must leave the size of the PDF as it was, and no one-page file may
            // stay behind, unlike the disk count above, which includes the page.
            EXPECT_EQ(c.similarBefore, similar);
            EXPECT_FALSE(fs::exists(single));
        } else {
            EXPECT_GT(similar, c.similarBefore);
            EXPECT_EQ(0, run("qpdf --check '" + single.string() + "' > /dev/null"));
        }
        if (c.type == 0) {
            EXPECT_EQ(nullptr, img);  // compressed and disposed even when refused
        }
        DisposeLVIMG(img);
        ASSERT_EQ(0, PDF_End(&pdf));
    }
}

TEST_F(PdfPage, AVolumeThatFillsWhileAPageIsWrittenIsDiskFull)
{
    fs::path url = dir / "filling.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    volumes.free = 1ULL << 40;  // the space checks pass; the writes themselves find no room
    std::int32_t result = 0;
    {
        // Caps file sizes at 16,384 bytes, so a write fails although the fake volume reports 1
        // TiB. The inner block ends the cap before PDF_End runs.
        lv::plat::ScopedFileSizeLimitForTesting limit(16384);
        std::uint32_t noise = 1;
        for (int i = 0; i < 8 && result == 0; ++i) {  // until the writer's buffer goes out
            LVIMG* img = colour(600, 600);
            for (std::uint32_t b = 0; b < img->size; ++b) {  // noise: large once compressed
                // A fixed generator keeps the noise the same on each run. The top byte of each
                // value is taken because the low bits of such a generator repeat after short
                // periods.
                noise = noise * 1103515245u + 12345u;
                img->data[b] = static_cast<std::uint8_t>(noise >> 24);
            }
            ImageDescription desc;
            desc.hRes = desc.vRes = 300;
            LV_PAGE_COMPRESS page{0, &img, &desc, 0, 1};
            result = add(pdf, page);
            DisposeLVIMG(img);
        }
    }
    EXPECT_EQ(38, result);
    (void)PDF_End(&pdf);
}

TEST_F(PdfPage, OnlyTheFirstPagePastTheThresholdHoldsTheDeviceMutex)
{
    fs::path url = dir / "Big.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    // The second value is the one that the system disk test below varies; here it is false, so the
    // PDF is not on the system disk.
    const PdfPageReserve searchable{true, false, true, true};
    struct Step
    {
        std::uint32_t similarBefore;
        std::optional<PdfPageReserve> options;
        int locks;
        std::uint8_t flag;
    };
    // with options: 102,400 reserve + 0x20200000; without: 0x20000000
    const Step steps[] = {
        {0x10000000, std::nullopt, 0, 0}, {0x20000000, std::nullopt, 1, 1},
        {0x20000000, std::nullopt, 1, 1},  // next pages go on without taking it
        {0x10000000, std::nullopt, 1, 0},  // below again (a new PDF)
        {0x20100000, searchable, 1, 0},   {0x20200000 + 102400, searchable, 2, 1},
    };
    // The steps share one lock and one flag, so their order matters and s.locks is a running
    // count. The third step stays at 1 because the flag left by the second is still set; the
    // fourth clears it, which lets the last step take the lock a second time.
    for (const Step& s : steps) {
        similar = s.similarBefore;
        LVIMG* img = bitonal(32, 32);
        LV_PAGE_COMPRESS page{2, &img, &desc, 0, 1};
        fs::path single = dir / "page.pdf";
        fs::remove(single);
        ASSERT_EQ(0, add(pdf, page, &single, s.options));
        EXPECT_EQ(s.locks, lock.locks);
        EXPECT_EQ(s.flag, threadLock);
        // Whether or not the page took the lock, it must have been released by the time the call
        // returns.
        EXPECT_FALSE(lock.held);
        DisposeLVIMG(img);
    }
    ASSERT_EQ(0, PDF_End(&pdf));
}

// Systems before 10.5 leave the keywords' extra room out of the lock threshold, and count the
// PDF so far against the free space of the system disk.
TEST_F(PdfPage, SystemsBefore105TakeTheLockEarlierAndCountThePdfOnTheSystemDisk)
{
    struct Case
    {
        std::uint32_t system;
        bool onSystemDisk;
        std::int32_t code;
        int locks;
    };
    // The PDF stands at 0x20100000, which is 1,048,576 bytes above 0x20000000. That is more than
    // the 102,400 reserve, so 0x1049 takes the lock, while the 2 MiB added to the threshold from
    // 0x1050 on keeps it free. In the third case the page is refused for space before the lock is
    // taken, so the count stays 0.
    const Case cases[] = {
        {0x1049, false, 0, 1},
        {0x1050, false, 0, 0},
        {0x1049, true, 38, 0},
        {0x1050, true, 0, 0},
    };
    struct Restore
    {
        // The emulated version is global, so it is reset in a destructor, which also runs when an
        // ASSERT leaves the test early.
        ~Restore() { lv::core::setEmulatedSystemVersionForTesting(0); }
    } restore;
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.system << std::dec
                                        << (c.onSystemDisk ? " on the system disk" : ""));
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        fs::path url = dir / "Marked.pdf";
        // Each case ends by finishing a file of this name; if it stayed, the next start would move
        // on to a numbered one.
        fs::remove(url);
        PdfContextRef pdf = nullptr;
        ASSERT_EQ(0, PDF_Start(&url, &pdf));
        // 768 MiB free: room for the 513 MiB so far, unless those are taken from it again
        volumes.free = 0x30000000;
        similar = 0x20100000;  // past 0x20000000 + reserve, below 0x20200000 + reserve
        similarDisk = 0;
        // The first case leaves the flag set. Without this reset, a later page past the threshold
        // would go on without taking the lock, and its count would prove nothing.
        threadLock = 0;
        const int locksBefore = lock.locks;
        LVIMG* img = bitonal(32, 32);
        LV_PAGE_COMPRESS page{2, &img, &desc, 0, 1};
        fs::path single = dir / "page.pdf";
        fs::remove(single);
        const PdfPageReserve marked{true, c.onSystemDisk, true, true};
        EXPECT_EQ(c.code, add(pdf, page, &single, marked));
        EXPECT_EQ(c.locks, lock.locks - locksBefore);
        DisposeLVIMG(img);
        ASSERT_EQ(0, PDF_End(&pdf));
    }
}

// A page encoded before its hand-over is what both files get, as long as it was made at the
// writer's quality for the page's type; otherwise the writer encodes the page itself.
TEST_F(PdfPage, APreparedEncodingIsWrittenOnlyWhereItMatchesThePage)
{
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    auto bytesOf = [](const std::vector<std::uint8_t>& v) {
        return std::string(v.begin(), v.end());
    };
    // Each encoding is made of another page than the one handed over, so the files show
    // which one was written.
    auto prepared = [&](std::uint16_t type, LVIMG* other, std::uint32_t quality) {
        PreparedPageEncoding out;
        LV_PAGE_COMPRESS page{type, &other, &desc, 0, 1};
        PreparePageEncoding(page, quality, true, &out);
        EXPECT_EQ(type, out.imageType);
        EXPECT_FALSE(out.bytes.empty());
        DisposeLVIMG(other);
        return out;
    };
    struct Case
    {
        std::uint16_t type;
        std::uint32_t quality;
        bool used;
    };
    for (const Case c : {Case{0, 512, true}, Case{0, 300, false}, Case{2, 512, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " quality " << c.quality);
        PreparedPageEncoding encoding =
            prepared(c.type, c.type == 0 ? colour(64, 48) : bitonal(40, 24), c.quality);
        // Copied before the page is added, because the writer empties encoding.bytes when it uses
        // them.
        const std::string made = bytesOf(encoding.bytes);
        fs::path url =
            dir / ("Prepared" + std::to_string(c.type) + "-" + std::to_string(c.quality) + ".pdf");
        fs::path pageFile = dir / ("Page" + url.filename().string());
        PdfContextRef pdf = nullptr;
        ASSERT_EQ(0, PDF_Start(&url, &pdf));
        LVIMG* image = c.type == 0 ? colour(96, 80) : bitonal(96, 80);
        LV_PAGE_COMPRESS page{c.type, &image, &desc, 0, 1};
        // The page only points to the encoding, which therefore has to live until add() has
        // returned.
        page.prepared = &encoding;
        ASSERT_EQ(0, add(pdf, page, &pageFile));
        ASSERT_EQ(0, PDF_End(&pdf));
        DisposeLVIMG(image);
        EXPECT_EQ(c.used, encoding.bytes.empty());  // taken when used
        for (const fs::path& file : {url, pageFile}) {
            // The search is for the exact encoded bytes, so it also shows that they are stored
            // unchanged in both the result and the one-page file. At quality 300 they must appear
            // in neither.
            EXPECT_EQ(c.used, slurp(file).find(made) != std::string::npos) << file;
            EXPECT_EQ(0, run("qpdf --check '" + file.string() + "' > /dev/null")) << file;
        }
    }

    // Black-and-white pages are only prepared for PDF files; a dropped face is never.
    LVIMG* bits = bitonal(40, 24);
    LV_PAGE_COMPRESS forJpeg{2, &bits, &desc, 0, 1};
    PreparedPageEncoding none;
    // Filled beforehand to show that a page which is not prepared clears old bytes, so a stale
    // encoding cannot be taken for this page's.
    none.bytes = {1, 2, 3};
    PreparePageEncoding(forJpeg, 512, false, &none);
    EXPECT_TRUE(none.bytes.empty());
    LV_PAGE_COMPRESS dropped{0, nullptr, nullptr, 0, 1};
    PreparePageEncoding(dropped, 512, true, &none);
    EXPECT_TRUE(none.bytes.empty());
    DisposeLVIMG(bits);
}

TEST_F(PdfPage, BadPagesAreRefused)
{
    fs::path url = dir / "Bad.pdf";
    PdfContextRef pdf = nullptr;
    ASSERT_EQ(0, PDF_Start(&url, &pdf));
    ImageDescription desc;
    desc.hRes = desc.vRes = 300;
    LVIMG* img = colour(16, 16);
    LV_PAGE_COMPRESS png{1, &img, &desc, 0, 1};
    EXPECT_EQ(kPdfGeneralFailure, add(pdf, png));  // no model produces type 1
    // Type 2 promises 1-bit data, but the image is 32 bits deep; this mismatch has its own code,
    // unlike an unsupported type or a missing resolution.
    LV_PAGE_COMPRESS notBits{2, &img, &desc, 0, 1};
    EXPECT_EQ(-50, add(pdf, notBits));
    ImageDescription noDpi;
    LV_PAGE_COMPRESS zero{0, &img, &noDpi, 0, 1};
    EXPECT_EQ(kPdfGeneralFailure, add(pdf, zero));
    EXPECT_EQ(kPdfGeneralFailure, add(nullptr, png));
    DisposeLVIMG(img);
    ASSERT_EQ(0, PDF_End(&pdf));
    // None of the pages was accepted, so this also shows that a result without pages is completed
    // as a valid file.
    EXPECT_EQ(0, run("qpdf --check '" + url.string() + "' > /dev/null"));
}

}  // namespace
