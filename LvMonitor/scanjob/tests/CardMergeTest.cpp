// Business-card jobs of an extension application: one PDF per card from the card files,
// the free-space and size refusals, and failed writes that leave no partial file.
#include "ScanJobFixture.h"

#include "lvcore/TempFiles.h"
#include "lvmonitor/Common.h"
#include "lvplat/FileAccess.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using namespace lv::test;

/// What a card face is made of.
enum class Face
{
    None,      // no file in the slot
    Small,     // a one-page PDF 72 points wide
    Wide,      // a one-page PDF 144 points wide, of about 130 KB
    Broken,    // not a PDF
    Oversize,  // above 1 GiB (sparse, not a PDF)
};

// Runs combineScanResultFiles on a job set up for an extension application with "Card Mode" on.
// Card faces are generated as files in the card folder, attached to sheets, and the PDFs that come
// out are compared by page width, so a face can be recognised in the result by its 72 or 144
// points.
class CardMerge : public ScanJobFixture
{
protected:
    void SetUp() override
    {
        ScanJobFixture::SetUp();
        // The order counts: the description has to be on disk before OpenConfig reads it, and the
        // application index has to be chosen before takeJobSettings takes the settings over for
        // the job.
        const fs::path description = m_home.root() / "CardApp/LumivaneInfo.plist";
        writePlist(description, Dict{{"Scanning Settings", Array{Dict{{"Card Mode", 1}}}}});
        ASSERT_EQ(0, NExtAppConfigMethods::OpenConfig(description));
        sc->setExtAppIndexForTesting(1);
        sc->takeJobSettings();
        std::string folder;
        ASSERT_EQ(0, GetTempFolder(&folder, "CardModeFiles"));
        cardFolder = folder;
        // Free space now comes from the fixture's own volume, so the result does not depend on the
        // disk the tests run on.
        lv::plat::setVolumeInfoForTesting(&volume);
    }

    void TearDown() override
    {
        // What was installed is a pointer to a member of this fixture. It has to be withdrawn
        // before the fixture is destroyed, or the next test would ask a dead object for its free
        // space.
        lv::plat::setVolumeInfoForTesting(nullptr);
        NExtAppConfigMethods::CloseConfig();
        ScanJobFixture::TearDown();
    }

    // Creates a new file for the face and returns its path, or an empty path for None. The counter
    // runs on through the whole test, so two faces do not share a file even across cases.
    fs::path cardFile(Face face)
    {
        if (face == Face::None) {
            return {};
        }
        const fs::path file = cardFolder / ("card" + std::to_string(++m_cards) + ".pdf");
        if (face == Face::Broken) {
            writeText(file, "%PDF-1.3 no more");
        } else if (face == Face::Oversize) {
            // One byte creates the file, and the resize then extends it to 0x40000001 bytes, which
            // is 1 GiB plus one byte and so just past the limit.
            std::ofstream(file, std::ios::binary).put('x');
            fs::resize_file(file, 0x40000001);
        } else {
            // At one bit per pixel a row takes side / 8 bytes: 128 * 1024 = 131072 bytes for Wide,
            // 2 * 16 = 32 bytes for Small. The size limit in the failing-write case below relies
            // on this difference.
            const std::uint32_t side = face == Face::Wide ? 1024 : 16;
            std::vector<std::uint8_t> rows(side / 8 * side);
            // The seed is fixed, so every run draws the same pixels. The unsigned arithmetic wraps
            // at 32 bits by design, and the top byte is taken because the low bits of such a
            // generator repeat quickly.
            std::uint32_t noise = 1;  // which compression cannot shrink
            for (std::uint8_t& b : rows) {
                noise = noise * 1664525u + 1013904223u;
                b = static_cast<std::uint8_t>(noise >> 24);
            }
            lv::plat::PdfWriter writer;
            const float width = face == Face::Wide ? 144.0f : 72.0f;
            // These are EXPECT checks because the ASSERT macros return without a value and cannot
            // be used in a function that returns a path.
            EXPECT_EQ(0, writer.open(file, "test"));
            EXPECT_EQ(0, writer.addBitonalPage(width, 100.0f, rows.data(), side, side, side / 8));
            EXPECT_EQ(0, writer.close());
        }
        return file;
    }

    /// Appends a sheet with these card faces; returns its card files.
    std::vector<fs::path> addCard(Face front, Face back)
    {
        LV_SHEET_IMG sheet;
        sheet.frontCardFile = cardFile(front);
        sheet.backCardFile = cardFile(back);
        sheet.savedFiles = 2;
        // Sheets are numbered from 1, so the first one put into an empty list gets number 1.
        sc->job().sheets().put(sheet, sc->job().sheets().count() + 1);
        return {sheet.frontCardFile, sheet.backCardFile};
    }

    /// The page widths of a PDF in page order, from its media boxes.
    static std::vector<int> pageWidths(const fs::path& file)
    {
        lv::plat::PdfDocument doc;
        // An unreadable file gives an empty list, which matches none of the expected widths and so
        // fails the caller's comparison.
        if (doc.open(file) != 0) {
            return {};
        }
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<int> widths;
        // Searches the raw bytes, so it depends on the page dictionaries being stored uncompressed
        // and in page order.
        for (std::size_t at = text.find("/MediaBox"); at != std::string::npos;
             at = text.find("/MediaBox", at + 1)) {
            int x0 = 0;
            int y0 = 0;
            int w = 0;
            // Reading stops after the third number, the right edge, which equals the width as long
            // as the box starts at 0. A width written as 144.00 still reads as 144.
            if (std::sscanf(text.c_str() + at, "/MediaBox [ %d %d %d", &x0, &y0, &w) == 3 ||
                std::sscanf(text.c_str() + at, "/MediaBox [%d %d %d", &x0, &y0, &w) == 3) {
                widths.push_back(w);
            }
        }
        // Guards the text search: a page whose box was not found makes the two counts differ.
        EXPECT_EQ(doc.pageCount(), widths.size()) << file;
        return widths;
    }

    lv::test::FixedVolume volume{std::uint64_t{1} << 40};
    fs::path cardFolder;

private:
    int m_cards = 0;
};

// All cases share one job and one save folder, so each pass has to clear both before the next one,
// which again expects its names to start at Scan001.
TEST_F(CardMerge, EachCardBecomesOnePdfOfItsReadableFacesFrontFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<Face, Face>> cards;
        long splitPages;                      // 0: "File Split" off
        std::vector<std::vector<int>> files;  // page widths of Scan001.pdf, Scan002.pdf, ...
    };
    // A card without a readable face uses up no file number: in the fourth case the second card
    // becomes Scan001.pdf. In the last case a limit of one page divides a single card into a 72
    // and a 144 point file.
    const Case cases[] = {
        {"two_cards_front_and_back",
         {{Face::Small, Face::Wide}, {Face::Wide, Face::Small}},
         0,
         {{72, 144}, {144, 72}}},
        {"missing_back_gives_one_page", {{Face::Wide, Face::None}}, 0, {{144}}},
        {"unreadable_front_is_left_out", {{Face::Broken, Face::Wide}}, 0, {{144}}},
        {"unreadable_card_gives_no_file",
         {{Face::Broken, Face::Broken}, {Face::Small, Face::None}},
         0,
         {{72}}},
        {"one_page_per_file_splits_a_card", {{Face::Small, Face::Wide}}, 1, {{72}, {144}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(kCfgFileSplit, c.splitPages != 0 ? 1 : 0);
        set(kCfgSplitPageNumber, c.splitPages);
        // Listed as a result file before the merge, this copy must be gone afterwards, both from
        // the disk and from the job's list.
        const fs::path scanCopy = m_home.root() / "scan-copy.pdf";  // written during the scan
        writeText(scanCopy, "copy");
        sc->job().setResultFiles({scanCopy});
        std::vector<fs::path> cardFiles;
        for (const auto& [front, back] : c.cards) {
            for (const fs::path& f : addCard(front, back)) {
                cardFiles.push_back(f);
            }
        }

        // Missing and unreadable faces are no error, so the result is 0 in all these cases.
        EXPECT_EQ(0, job->combineScanResultFiles());

        std::vector<fs::path> expected;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Scan%.3zu.pdf", i + 1);
            expected.push_back(name);
            EXPECT_EQ(c.files[i], pageWidths(saveFolder / name)) << name;
            lv::plat::PdfDocument doc;
            ASSERT_EQ(0, doc.open(saveFolder / name));
            EXPECT_EQ(GetCommentWithHardWareType(nullptr), doc.info()["Creator"]);
        }
        EXPECT_EQ(expected, savedFiles());
        // Stops the test on a wrong count, because the loop below indexes the job's list by the
        // expected one.
        ASSERT_EQ(expected.size(), sc->job().resultFiles().size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(saveFolder / expected[i], sc->job().resultFiles()[i]);
        }
        EXPECT_FALSE(fs::exists(scanCopy));
        EXPECT_EQ(0u, sc->job().sheets().count());
        // Broken faces must be deleted as well, although they reached no PDF. Empty paths belong
        // to slots without a file.
        for (const fs::path& f : cardFiles) {
            EXPECT_TRUE(f.empty() || !fs::exists(f)) << f;
        }
        fs::remove_all(saveFolder);
        fs::create_directories(saveFolder);
        sc->job().setResultFiles({});
    }
}

// The second card is the one meant to fail, except on the tight volume, where even the first card
// does not fit. Whatever was finished before the failure must stay, next to a file of the user's.
TEST_F(CardMerge, RefusedOrFailedCardsLeaveNoFileAndKeepTheFinishedOnes)
{
    struct Case
    {
        const char* name;
        Face secondFront;
        bool tightVolume;             // room for one small face, not for a card
        std::uint64_t fileSizeLimit;  // 0: none
        std::int32_t result;
    };
    // In the last case 64 KiB is ample for the first card's two 32-byte images but not for the
    // 131072 incompressible bytes of the Wide face, so the write breaks off in the second card.
    // The cast keeps the bits of 0xd0040028, which make a negative number in 32 signed bits.
    const Case cases[] = {
        {"no_room_for_a_whole_card", Face::Small, true, 0, 38},
        {"card_above_1_gib", Face::Oversize, false, 0, 36},
        {"write_fails", Face::Wide, false, 64 * 1024, static_cast<std::int32_t>(0xd0040028)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path user = saveFolder / "keep.pdf";
        writeText(user, "the user's own file");
        addCard(Face::Small, Face::Small);
        const std::vector<fs::path> second = addCard(c.secondFront, Face::Small);
        if (c.tightVolume) {
            // Free space is one small card file plus one byte, while a card needs room for two
            // faces.
            volume.free = GetFileSize(second[0]) + 1;
        }
        std::optional<lv::plat::ScopedFileSizeLimitForTesting> limit;
        if (c.fileSizeLimit != 0) {
            limit.emplace(c.fileSizeLimit);
        }
        // Cleared for each case, or the flag left by the previous one would satisfy the check
        // below.
        sc->job().setCombineFileError(false);

        EXPECT_EQ(c.result, job->combineScanResultFiles());

        // the finished first card stays; the refused or failed one leaves nothing
        std::vector<fs::path> written;
        if (!c.tightVolume) {
            written.push_back(saveFolder / "Scan001.pdf");
            EXPECT_EQ((std::vector<int>{72, 72}), pageWidths(written[0]));
        }
        EXPECT_EQ(written, sc->job().resultFiles());
        std::vector<fs::path> files{"keep.pdf"};
        if (!c.tightVolume) {
            // The capital S sorts before the small k, so the scan file comes first in the expected
            // listing.
            files.insert(files.begin(), "Scan001.pdf");
        }
        EXPECT_EQ(files, savedFiles());
        // Ends the limit here, so that the clean-up and the next case's card files are not bound
        // by it.
        limit.reset();
        // A refusal before writing and a failure during it end alike: the flag is set and the
        // sheets are dropped.
        EXPECT_TRUE(sc->job().combineFileError());
        EXPECT_EQ(0u, sc->job().sheets().count());
        std::ifstream in(user);
        EXPECT_EQ("the user's own file", std::string(std::istreambuf_iterator<char>(in), {}));
        volume.free = std::uint64_t{1} << 40;
        fs::remove_all(saveFolder);
        fs::create_directories(saveFolder);
        sc->job().setResultFiles({});
    }
}

// With the searchable setting on, the merge writes to a temporary folder and records the intended
// names separately. The save folder stays empty, and both lists hold one entry per card in card
// order.
TEST_F(CardMerge, SearchableCardsWaitUnderTemporaryNamesForTheirFinalOnes)
{
    set(kCfgPDFSearchable, 1);
    addCard(Face::Small, Face::Wide);
    addCard(Face::Wide, Face::None);

    ASSERT_EQ(0, job->combineScanResultFiles());

    EXPECT_TRUE(savedFiles().empty());
    EXPECT_EQ((std::vector<fs::path>{saveFolder / "Scan001.pdf", saveFolder / "Scan002.pdf"}),
              sc->job().finalFiles());
    // The two entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(2u, sc->job().resultFiles().size());
    std::string searchable;
    ASSERT_EQ(0, GetTempFolder(&searchable, "SearchablePDFFiles"));
    for (const fs::path& file : sc->job().resultFiles()) {
        EXPECT_EQ(fs::path(searchable), file.parent_path());
    }
    EXPECT_EQ((std::vector<int>{72, 144}), pageWidths(sc->job().resultFiles()[0]));
    EXPECT_EQ((std::vector<int>{144}), pageWidths(sc->job().resultFiles()[1]));
}

}  // namespace
