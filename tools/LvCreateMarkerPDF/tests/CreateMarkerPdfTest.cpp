// The attribute writer as the scan job runs it: a child process whose exit status tells the
// outcome, whose keywords read back from the written PDF, and which never damages the source.
#include "lvmarkerpdf/CreateMarkerPdf.h"

#include "lvplat/PdfWriter.h"
#include "lvplat/SysLog.h"
#include "lvtest/TempHome.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// Reads the file whole and in binary, so comparing two results compares bytes. A file that cannot
// be opened gives an empty string.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own temporary folder with a one-page PDF and a valid attribute list, so a
// test may rewrite or spoil either one.
class CreateMarkerPdfTest : public ::testing::Test
{
protected:
    CreateMarkerPdfTest()
    {
        m_pdf = m_home.root() / "scan.pdf";
        lv::plat::PdfWriter writer;
        // The text here says #K250 while the list says #K260, so the first test can tell a
        // rewritten Creator from one left alone.
        EXPECT_EQ(0, writer.open(m_pdf, "Lumivane Manager #K250"));
        const std::uint8_t rows[2 * 16] = {0xF0, 0x0F};
        EXPECT_EQ(0, writer.addBitonalPage(72, 72, rows, 16, 16, 2));
        EXPECT_EQ(0, writer.close());
        m_attributes = m_home.root() / "scan.plist";
        writeAttributes(Value(Dict{{"Creator", "Lumivane Manager #K260"},
                                   {"Keywords", Array{"invoice", "März 2026"}},
                                   {"Title", "kept as given"}}));
    }

    // A separate void function because ASSERT macros return from the function they stand in and
    // cannot be used in the constructor. A failure here marks the test as failed but does not stop
    // the caller.
    void writeAttributes(const Value& root)
    {
        ASSERT_EQ(0, lv::plist::writeFile(m_attributes, root));
    }

    int run(const QStringList& args)
    {
        QProcess tool;
        tool.start(LV_CREATE_MARKER_PDF_BIN, args);
        // A timeout or a tool that did not start is reported here; the exit status read below
        // means something only once the process has finished.
        EXPECT_TRUE(tool.waitForFinished(30000));
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());  // the status is the only answer
        // A crash gives -1, which cannot be mistaken for one of the tool's own statuses, 0 to 4.
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

    lv::plat::PdfInfo infoOf(const fs::path& pdf)
    {
        lv::plat::PdfDocument doc;
        EXPECT_EQ(0, doc.open(pdf));
        return doc.info();
    }

    lv::test::TempHome m_home;
    fs::path m_pdf;
    fs::path m_attributes;
};

TEST_F(CreateMarkerPdfTest, TwoArgumentsRewriteTheSourceWithTheEntries)
{
    EXPECT_EQ(0, run({q(m_pdf), q(m_attributes)}));
    const lv::plat::PdfInfo info = infoOf(m_pdf);
    EXPECT_EQ("Lumivane Manager #K260", info.at("Creator"));
    EXPECT_EQ("invoice, März 2026", info.at("Keywords"));
    EXPECT_EQ("kept as given", info.at("Title"));  // other keys pass unchanged
}

TEST_F(CreateMarkerPdfTest, ADestinationGetsTheResultAndTheSourceStaysAsItWas)
{
    const std::string before = bytesOf(m_pdf);
    const fs::path out = m_home.root() / "out.pdf";
    // The fourth argument shows that anything after the destination has no effect on the run.
    EXPECT_EQ(0, run({q(m_pdf), q(m_attributes), q(out), "ignored"}));
    EXPECT_EQ(before, bytesOf(m_pdf));
    EXPECT_EQ("invoice, März 2026", infoOf(out).at("Keywords"));
}

TEST_F(CreateMarkerPdfTest, FailuresGiveTheirStatusAndLeaveTheSourceByteIdentical)
{
    // Taken once and compared after each run below, so damage shows up under the case that caused
    // it.
    const std::string before = bytesOf(m_pdf);
    const fs::path folder = m_home.root() / "folder";
    fs::create_directory(folder);
    const fs::path missing = m_home.root() / "missing.pdf";
    // No file can be created below a regular file, so this destination fails whatever rights the
    // test runs with.
    const fs::path notAFolder = m_pdf / "out.pdf";  // its "folder" is a file
    struct Case
    {
        const char* name;
        QStringList args;
        int status;
    };
    // Status 1 comes from the argument and existence checks. The folder passes those and is
    // refused when it is opened as a PDF. In list_not_a_pdf the same valid list serves as both
    // inputs, so reading the attributes succeeds and opening the source is what fails.
    const Case cases[] = {
        {"no_arguments", {}, 1},
        {"source_only", {q(m_pdf)}, 1},
        {"missing_source", {q(missing), q(m_attributes)}, 1},
        {"missing_list", {q(m_pdf), q(missing)}, 1},
        {"folder_as_source", {q(folder), q(m_attributes)}, 2},
        {"list_not_a_pdf", {q(m_attributes), q(m_attributes), q(m_home.root() / "x.pdf")}, 2},
        {"unwritable_destination", {q(m_pdf), q(m_attributes), q(notAFolder)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, run(c.args));
        EXPECT_EQ(before, bytesOf(m_pdf));
    }
    // The source was refused before any writing began, so the destination named in list_not_a_pdf
    // must not appear.
    EXPECT_FALSE(fs::exists(m_home.root() / "x.pdf"));

    // Both lists are well-formed files with an unusable root: an array instead of a dictionary,
    // and a dictionary with no entries.
    for (const Value& list : {Value(Array{"Creator"}), Value(Dict{})}) {
        writeAttributes(list);
        EXPECT_EQ(2, run({q(m_pdf), q(m_attributes)}));
        EXPECT_EQ(before, bytesOf(m_pdf));
    }
    // The temporary stream closes at the end of this statement, so the cut-off text is on disk
    // before the tool starts.
    std::ofstream(m_attributes, std::ios::trunc) << "<plist><dict><key>Creator";
    EXPECT_EQ(2, run({q(m_pdf), q(m_attributes)}));
    EXPECT_EQ(before, bytesOf(m_pdf));
}

// A failure the PDF layer throws instead of answering with a code ends the run with status 4,
// its description in the console log; the source stays as it was and nothing is written.
TEST_F(CreateMarkerPdfTest, AnExceptionOnTheWayGivesStatusFourAndLogsItsDescription)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    // The step is a static of this process and a child would not see it, so this test calls
    // CreateMarkerPdf directly instead of using run().
    lv::tools::setBeforeOpenForTesting([] { throw std::runtime_error("the page tree is a loop"); });
    const std::string before = bytesOf(m_pdf);
    const fs::path out = m_home.root() / "out.pdf";
    EXPECT_EQ(lv::tools::kMarkerPdfException,
              lv::tools::CreateMarkerPdf({m_pdf.string(), m_attributes.string(), out.string()}));
    // Both settings outlast the test unless they are undone: the step would break the second call
    // below, and the console pointer would dangle once the local object is gone.
    lv::tools::setBeforeOpenForTesting({});
    lv::plat::setConsoleForTesting(nullptr);
    EXPECT_EQ(before, bytesOf(m_pdf));
    EXPECT_FALSE(fs::exists(out));
    bool logged = false;
    for (const auto& e : console.entries()) {
        logged = logged || e.line.find("the page tree is a loop") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // the same run without the failure writes the destination
    EXPECT_EQ(lv::tools::kMarkerPdfDone,
              lv::tools::CreateMarkerPdf({m_pdf.string(), m_attributes.string(), out.string()}));
    EXPECT_TRUE(fs::exists(out));
}

TEST(CreateMarkerPdfInfo, EntriesBecomeDocumentInformationText)
{
    const lv::plat::PdfInfo info =
        lv::tools::infoFromAttributes(Dict{{"Keywords", Array{"a", 3, "b"}},
                                           {"CreationDate", lv::plist::Date{0}},
                                           {"Pages", 3},
                                           {"Author", ""}});
    // The whole map is compared, so the number under Pages must be missing and not merely empty,
    // while the empty Author stays. The 3 inside Keywords is skipped without leaving a second
    // comma.
    EXPECT_EQ((lv::plat::PdfInfo{
                  {"Keywords", "a, b"}, {"CreationDate", "D:20010101000000Z"}, {"Author", ""}}),
              info);
}

}  // namespace
