// The note document destination in process, offscreen: its settings record and file, the
// recognition decision, and whole runs with the fake importer and the scripted recognition
// library (what the importer receives, the working folders gone, the messages, the report
// to the Zarer Aror in launch mode 2).
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/Volume.h"
#include "lvstnb2/NoteRecognition.h"
#include "lvstnb2/STNB2Bundle.h"
#include "lvstnb2/STNB2Settings.h"
#include "lvtest/FixedVolume.h"
#include "lvtest/HelpBook.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QPushButton>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;
using lv::stnb2::STNB2Bundle;
using lv::stnb2::STNB2PlistInfo;
using namespace lv::stnb2test;

std::int32_t europeanEngine() { return 2; }

// ---- settings ----

struct SettingsCase
{
    const char* name;
    Dict manager;
    Dict own;
    std::int32_t result;
    std::array<std::int32_t, 10> fields;  // the record afterwards
};

const SettingsCase kSettingsCases[] = {
    {"values_in_range",
     Dict{{"PDFPages", 3},
          {"ManagerOCR", 1},
          {"CancelPDFs", 2},
          {"PDFLagOCR", 11},
          {"PDFPageOCR", 1},
          {"Split Page Num", 1}},
     Dict{{"OCR", 1}, {"PDFLagOCR", 12}, {"PDFPageOCR", 1}},
     0,
     {1, 2, 1, 11, 1, 3, 1, 1, 12, 1}},
    // read in the file's order: launch mode, pages, manager OCR, OCR on, then CancelPDFs
    {"cancel_beyond_the_pages_stops_the_reading",
     Dict{{"PDFPages", 2}, {"ManagerOCR", 1}, {"CancelPDFs", 5}, {"PDFLagOCR", 11}},
     Dict{{"OCR", 0}, {"PDFLagOCR", 12}},
     0x103,
     {1, 5, 1, 1, 0, 2, 0, 0, 10, 0}},
    {"language_zero_keeps_the_default",
     Dict{},
     Dict{{"PDFLagOCR", 0}},
     0,
     {1, 0, 0, 1, 0, 0, 0, 1, 10, 0}},
    // without a language of its own the destination reads in the one chosen in the manager
    {"no_language_of_its_own_reads_the_managers",
     Dict{{"PDFLagOCR", 11}},
     Dict{},
     0,
     {1, 0, 0, 11, 0, 0, 0, 1, 11, 0}},
    {"language_zero_reads_the_managers",
     Dict{{"PDFLagOCR", 4}},
     Dict{{"PDFLagOCR", 0}},
     0,
     {1, 0, 0, 4, 0, 0, 0, 1, 4, 0}},
    {"a_manager_language_no_engine_reads_keeps_the_default",
     Dict{{"PDFLagOCR", 7}},
     Dict{},
     0,
     {1, 0, 0, 7, 0, 0, 0, 1, 10, 0}},
    {"negative_language", Dict{}, Dict{{"PDFLagOCR", -3}}, 0x103, {1, 0, 0, 1, 0, 0, 0, 1, -3, 0}},
    {"page_mode_two", Dict{}, Dict{{"PDFPageOCR", 2}}, 0x103, {1, 0, 0, 1, 0, 0, 0, 1, 10, 2}},
    {"manager_ocr_two", Dict{{"ManagerOCR", 2}}, Dict{}, 0x103, {1, 0, 2, 1, 0, 0, 0, 1, 10, 0}},
};

class STNB2Settings : public NoteFixture
{
};

TEST_F(STNB2Settings, RecordsAreReadInOrderAndTheFirstValueOutOfRangeGives0x103)
{
    for (const SettingsCase& c : kSettingsCases) {
        SCOPED_TRACE(c.name);
        lv::stnb2::freeSettingInfo();
        writeSettings(1, c.manager, c.own);
        STNB2PlistInfo info(europeanEngine);
        EXPECT_EQ(c.result, info.construct());
        ASSERT_NE(nullptr, lv::stnb2::settingInfo());
        EXPECT_EQ(c.fields, lv::stnb2::settingInfo()->field);
    }
    lv::stnb2::freeSettingInfo();
}

TEST_F(STNB2Settings, WithoutAFileTheDefaultsApplyAndSavingReplacesOnlyTheOwnSettings)
{
    {
        STNB2PlistInfo info([] { return 0; });  // no engine: the language stays unset
        EXPECT_EQ(0, info.construct());
        EXPECT_EQ((std::array<std::int32_t, 10>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0}),
                  lv::stnb2::settingInfo()->field);
        lv::stnb2::freeSettingInfo();
    }
    writeSettings(2, Dict{{"PDFPages", 4}, {"Split Page Num", 2}}, Dict{{"OCR", 0}});
    STNB2PlistInfo info(europeanEngine);
    ASSERT_EQ(0, info.construct());
    lv::stnb2::settingInfo()->field[lv::stnb2::kOCROn] = 1;
    lv::stnb2::settingInfo()->field[lv::stnb2::kLanguage] = 16;
    ASSERT_TRUE(info.savePlistConfig());
    Value saved;
    ASSERT_EQ(0, lv::plist::readFile(settingFile(), &saved));
    EXPECT_EQ(Value(2), *saved.find("LaunchMode"));
    EXPECT_EQ(Value(Dict{{"PDFPages", 4}, {"Split Page Num", 2}}), *saved.find("Manager Settings"));
    EXPECT_EQ(Value(Dict{{"OCR", 1}, {"PDFLagOCR", 16}, {"PDFPageOCR", 0}}),
              *saved.find("Lumivane Settings"));
    lv::stnb2::freeSettingInfo();
}

// ---- the recognition decision ----

struct DecisionCase
{
    const char* name;
    // OCR on, ManagerOCR, Split Page Num, PDFPages, manager page mode, own page mode, CancelPDFs
    int ocr, managerOcr, split, pages, managerMode, ownMode, cancel;
    bool needed;
    int cancelAfter;
};

const DecisionCase kDecisionCases[] = {
    {"ocr_off", 0, 0, 0, 3, 0, 0, 0, false, 0},
    {"manager_did_not_recognise", 1, 0, 0, 3, 0, 0, 0, true, 0},
    {"manager_first_pages_only_again", 1, 1, 0, 3, 1, 0, 0, true, 0},
    {"manager_first_pages_only_one_page", 1, 1, 0, 1, 1, 0, 0, false, 0},
    {"manager_stopped_at_file_2", 1, 1, 0, 3, 0, 0, 2, true, 2},
    {"manager_did_everything", 1, 1, 1, 3, 0, 0, 0, false, 0},
    {"split_files_first_pages_only", 1, 1, 2, 6, 1, 0, 0, true, 1},
    {"split_files_same_mode", 1, 1, 2, 6, 1, 1, 0, false, 0},
};

TEST(STNB2Decision, RecognitionRunsOnlyWhereTheManagerLeftPagesUnread)
{
    for (const DecisionCase& c : kDecisionCases) {
        SCOPED_TRACE(c.name);
        lv::stnb2::STNB2SettingInfo r;
        r.field[lv::stnb2::kOCROn] = c.ocr;
        r.field[lv::stnb2::kManagerOCR] = c.managerOcr;
        r.field[lv::stnb2::kSplitPageNum] = c.split;
        r.field[lv::stnb2::kPDFPages] = c.pages;
        r.field[lv::stnb2::kManagerPageMode] = c.managerMode;
        r.field[lv::stnb2::kPageMode] = c.ownMode;
        r.field[lv::stnb2::kCancelPDFs] = c.cancel;
        EXPECT_EQ(c.needed, lv::stnb2::isNeedExeOCR(r));
        EXPECT_EQ(c.cancelAfter, r.field[lv::stnb2::kCancelPDFs]);
    }
}

// ---- whole runs ----

class STNB2Run : public NoteFixture
{
protected:
    STNB2Run()
    {
        lv::viewer::test::ensureApplication();
        m_host.size = sizeof m_host;
        m_host.context = this;
        m_host.terminate = [](void* self) { ++static_cast<STNB2Run*>(self)->m_terminated; };
    }
    ~STNB2Run() override { lv::stnb2::freeSettingInfo(); }

    std::unique_ptr<STNB2Bundle> makeBundle()
    {
        lv::stnb2::STNB2Services services;
        services.alerts = &m_alerts;
        services.engineMask = europeanEngine;
        services.recognizer = lv::stnb2::libraryRecognizer();
        return std::make_unique<STNB2Bundle>(&m_host, std::move(services));
    }
    // Runs the files through a new bundle until it closes; its close code.
    int run(const std::vector<fs::path>& files)
    {
        std::vector<std::string> paths;
        for (const fs::path& f : files) {
            paths.push_back(f.string());
        }
        m_bundle = makeBundle();
        const std::uint32_t rc = m_bundle->initial(&paths, 1, nullptr);
        EXPECT_TRUE(
            lv::plat::MainLoop::runUntil([this] { return m_bundle->closedWith() >= 0; },
                                         lv::test::scaled(std::chrono::milliseconds{20000})));
        EXPECT_EQ(rc == 0, m_bundle->closedWith() == 0 || rc == 0);
        return m_bundle->closedWith();
    }
    std::vector<std::string> importedNames() const
    {
        std::vector<std::string> names;
        for (const std::string& a : m_importer->arguments()) {
            names.push_back(fs::path(a).filename().string());
        }
        return names;
    }

    LvDestinationHost m_host{};
    int m_terminated = 0;
    std::unique_ptr<STNB2Bundle> m_bundle;
};

TEST_F(STNB2Run, AJpegBecomesAPdfWhoseCreatorIsItsCommentAndTheWorkingFolderGoes)
{
    writeSettings(1, Dict{}, Dict{{"OCR", 0}});
    const std::vector<std::uint8_t> jpeg = makeJpeg(248, 351, 30, "Lumivane Manager #K6400");
    writeBytes(scans() / "a.JPG", jpeg);
    EXPECT_EQ(0, run({scans() / "a.JPG"}));
    ASSERT_EQ(std::vector<std::string>{"a.pdf"}, importedNames());
    lv::plat::PdfDocument pdf;
    ASSERT_EQ(0, pdf.open(m_importer->copies()[0]));
    EXPECT_EQ("Lumivane Manager #K6400", pdf.info()["Creator"]);
    lv::plat::PdfPageImage image;
    ASSERT_EQ(0, pdf.pageImage(0, 1, &image));
    EXPECT_EQ(jpeg, image.raw);  // the JPEG bytes unchanged
    EXPECT_DOUBLE_EQ(595.2, image.mediaBox[2]);
    for (const fs::path& f : workingFolders()) {
        ADD_FAILURE() << "left behind: " << f;
    }
    EXPECT_TRUE(fs::exists(scans() / "a.JPG"));
    EXPECT_TRUE(shown().empty()) << shown().front();
    EXPECT_EQ(1, m_terminated);
}

struct RunCase
{
    const char* name;
    Dict manager;
    int ocr;
    std::vector<std::string> files;     // PDFs in the scan folder
    std::vector<std::string> hubCalls;  // the recognition's run, empty for none
    bool fromScanFolder;                // the importer reads the scanned files themselves
};

const RunCase kRunCases[] = {
    {"pdf_only_ocr_off", Dict{}, 0, {"s1.pdf", "s2.pdf"}, {}, true},
    {"manager_stopped_at_file_2",
     Dict{{"PDFPages", 3}, {"ManagerOCR", 1}, {"CancelPDFs", 2}},
     1,
     {"s1.pdf", "s2.pdf", "s3.pdf"},
     {"ExecSearchPDFWithFileURLs files=3 firstPageOnly=0 language=10 pages=3 first=2"},
     false},
    {"manager_did_not_recognise",
     Dict{{"PDFPages", 1}},
     1,
     {"s1.pdf"},
     {"ExecSearchPDFWithFileURLs files=1 firstPageOnly=0 language=10 pages=1 first=1"},
     false},
};

TEST_F(STNB2Run, ThePdfsReachTheImporterRecognisedWhereTheDecisionSaysAndNothingStays)
{
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.name);
        m_hub.reset();
        m_hub.setMask(2);
        m_importer = std::make_unique<lv::desttest::FakeNoteImporter>(
            kNoteAppId, m_home.root() / (std::string("importer-") + c.name));
        writeSettings(1, c.manager, Dict{{"OCR", c.ocr}});
        const fs::path folder = scans() / c.name;
        fs::create_directories(folder);
        std::vector<fs::path> files;
        for (const std::string& name : c.files) {
            files.push_back(folder / name);
            writeScanPdf(files.back(), 1, "Lumivane Manager #" + name);
        }
        EXPECT_EQ(0, run(files));
        EXPECT_EQ(c.files, importedNames());
        const std::vector<std::string> args = m_importer->arguments();
        for (std::size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(c.fromScanFolder, fs::path(args[i]).parent_path() == folder) << args[i];
            // recognised or copied unchanged: the scripted library copies too
            EXPECT_EQ(readBytes(files[i]), readBytes(m_importer->copies()[i]));
        }
        std::vector<std::string> exec;
        for (const std::string& call : m_hub.calls()) {
            if (call.rfind("ExecSearchPDF", 0) == 0) {
                exec.push_back(call);
            }
        }
        EXPECT_EQ(c.hubCalls, exec);
        EXPECT_TRUE(workingFolders().empty());
        for (const fs::path& f : files) {
            EXPECT_TRUE(fs::exists(f));
        }
        EXPECT_TRUE(shown().empty());
    }
}

// Pages the recognition found no words on (a photo, a pattern) are named once the note
// application took the files, as pages without text rather than pages that failed to be read;
// an import that fails says only that.
TEST_F(STNB2Run, PagesLeftWithoutTextAreNamedOnceTheFilesAreHandedOver)
{
    writeSettings(1, Dict{{"PDFPages", 2}}, Dict{{"OCR", 1}});
    writeScanPdf(scans() / "s1.pdf", 1, "X");
    writeScanPdf(scans() / "s2.pdf", 1, "X");
    const std::vector<fs::path> files{scans() / "s1.pdf", scans() / "s2.pdf"};
    m_hub.setPageSteps({4, 2});
    EXPECT_EQ(0, run(files));
    EXPECT_EQ((std::vector<std::string>{"s1.pdf", "s2.pdf"}), importedNames());
    const std::string pages = message("OCR_UNREAD_PAGE", {"1", "s2.pdf"});
    EXPECT_EQ(std::vector<std::string>{message("OCR_PAGES_UNREAD", {pages})}, shown());
    EXPECT_EQ(std::string::npos, shown()[0].find("could not")) << shown()[0];

    m_importer->exitWith(4);
    m_alerts.answerWith({1, 2});  // the failure's OK, then No: keep the scans
    EXPECT_EQ(1, run(files));
    ASSERT_EQ(3u, shown().size());
    EXPECT_EQ(message("LAUNCH_APP_FAIL"), shown()[1]);
    EXPECT_EQ(message("DELETE_FILE_MSG", {scans().string()}), shown()[2]);
    EXPECT_TRUE(workingFolders().empty());
}

TEST_F(STNB2Run, FailuresShowTheirMessageCloseWith1AndAskBeforeDeletingTheScans)
{
    writeSettings(1, Dict{}, Dict{{"OCR", 0}});
    writeScanPdf(scans() / "s1.pdf", 1, "X");
    m_alerts.answerWith({1, 2, 1});  // the failure's OK, then No: keep the scans
    EXPECT_EQ(1, run({scans() / "s1.pdf", scans() / "gone.jpg"}));
    ASSERT_EQ(3u, shown().size());
    EXPECT_EQ(message("FILE_NOT_EXIST", {"gone.pdf"}), shown()[0]);  // the first file's extension
    EXPECT_EQ(message("DELETE_FILE_MSG", {scans().string()}), shown()[1]);
    EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests()[1], message("YES_BUTTON")));
    EXPECT_EQ(message("CHECK_FILES_ERROR"), shown()[2]);
    EXPECT_TRUE(fs::exists(scans() / "s1.pdf"));
    EXPECT_TRUE(m_importer->arguments().empty());

    // the importer fails: its message, then Yes deletes the scans
    m_importer->exitWith(4);
    m_alerts.answerWith({1, 1});
    writeBytes(scans() / "b.jpg", makeJpeg(16, 16, 72, ""));
    EXPECT_EQ(1, run({scans() / "s1.pdf", scans() / "b.jpg"}));
    ASSERT_EQ(5u, shown().size());
    EXPECT_EQ(message("LAUNCH_APP_FAIL"), shown()[3]);
    EXPECT_EQ(message("DELETE_FILE_MSG", {scans().string()}), shown()[4]);
    EXPECT_FALSE(fs::exists(scans() / "s1.pdf"));
    EXPECT_FALSE(fs::exists(scans() / "b.jpg"));
    EXPECT_TRUE(workingFolders().empty());
}

// A note application that never ends its import: the wait shows with its way out, which
// ends the run (the scans stay when the user keeps them); with no note application
// registered the run says so in words, not in ids, and its Help opens the page that tells how
// to set an importer up.
TEST_F(STNB2Run, AnImportThatNeverEndsCanBeStoppedAndAMissingApplicationIsExplained)
{
    writeSettings(1, Dict{}, Dict{{"OCR", 0}});
    writeScanPdf(scans() / "s1.pdf", 1, "X");
    m_importer->neverExit();
    m_alerts.answerWith({2});  // No: keep the scans
    std::vector<std::string> paths{(scans() / "s1.pdf").string()};
    m_bundle = makeBundle();
    ASSERT_EQ(0u, m_bundle->initial(&paths, 1, nullptr));
    QPushButton* stop = nullptr;
    ASSERT_TRUE(lv::plat::MainLoop::runUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "ImportWaitWindow" && w->isVisible()) {
                    stop = w->findChild<QPushButton*>("StopWaiting");
                }
            }
            return stop != nullptr;
        },
        lv::test::scaled(std::chrono::milliseconds{20000})));
    lv::viewer::test::saveArtefact(stop->window(), "stnb2-import-wait.png");
    stop->click();
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([this] { return m_bundle->closedWith() >= 0; },
                                             lv::test::scaled(std::chrono::milliseconds{20000})));
    EXPECT_EQ(1, m_bundle->closedWith());
    EXPECT_EQ(std::vector<std::string>{message("DELETE_FILE_MSG", {scans().string()})}, shown());
    EXPECT_TRUE(fs::exists(scans() / "s1.pdf"));

    fs::remove(m_importer->entry());  // no note application registered any more
    const fs::path book = lv::test::stageHelpBook(lv::paths::mainBundle());
    lv::test::RecordingXdgOpen xdg(m_home.root());
    m_alerts.answerWith({2, 1, 2});  // Help, then OK, then No: keep the scans
    EXPECT_EQ(1, run({scans() / "s1.pdf"}));
    ASSERT_EQ(4u, shown().size());
    const lv::plat::AlertRequest notice = m_alerts.requests()[1];
    EXPECT_EQ(message("NO_NOTE_APPLICATION"), notice.message);
    EXPECT_EQ(std::string::npos, notice.message.find("jp.co.orv")) << notice.message;
    EXPECT_EQ((std::vector<std::string>{message("OK_BUTTON"), message("HELP_BUTTON")}),
              notice.buttons);
    EXPECT_EQ(notice.message, shown()[2]) << "the message comes back after Help";
    std::string page;
    EXPECT_EQ("", lv::test::oneInstalledPageOpened(xdg, book, &page));
    EXPECT_EQ("note-importer.html", page);
    EXPECT_EQ(message("DELETE_FILE_MSG", {scans().string()}), shown()[3]);
    EXPECT_TRUE(fs::exists(scans() / "s1.pdf"));
}

TEST_F(STNB2Run, StartedByTheZarerArorTheCodeGoesOverTheBusAndTheRunWaitsForTheAnswer)
{
    const fs::path contents = lv::paths::mainBundle() / "Contents";
    const std::string manager = "jp.co.orv.Lumivane.T" + std::to_string(getpid());
    ASSERT_EQ(0, lv::plist::writeFile(contents / "Info.plist",
                                      Value(Dict{{"CFBundleIdentifier", manager}})));
    lv::desttest::FakeHopdeck hopdeck(false, manager);
    ASSERT_TRUE(hopdeck.listening());
    writeSettings(2, Dict{}, Dict{{"OCR", 0}});
    writeScanPdf(scans() / "s1.pdf", 1, "X");
    EXPECT_EQ(0, run({scans() / "s1.pdf"}));
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return !hopdeck.reports().empty(); },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ("jp.co.orv.Lumivane.NoteRelay", hopdeck.reports()[0].bundleId);
    EXPECT_EQ(0, m_terminated);  // waits for the Zarer Aror
    EXPECT_TRUE(m_bundle->waitingForZarerAror());
    ASSERT_TRUE(hopdeck.answer());
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
    EXPECT_EQ(std::vector<std::string>{"s1.pdf"}, importedNames());
}

// Free space for less than twice the JPEG: the conversion ends with 9, its message shows, and
// the working folder with the PDF already made is gone.
TEST_F(STNB2Run, TooLittleSpaceForTwiceTheJpegEndsWith9AndRemovesTheWorkingFolder)
{
    lv::test::FixedVolume volume(3000);
    writeSettings(2, Dict{}, Dict{{"OCR", 0}});                  // no delete question
    writeBytes(scans() / "small.jpg", makeJpeg(8, 8, 72, "C"));  // fits twice
    writeBytes(scans() / "large.jpg", makeJpeg(400, 400, 72, "C"));
    ASSERT_GT(fs::file_size(scans() / "large.jpg"), 1500u);
    lv::plat::setVolumeInfoForTesting(&volume);
    EXPECT_EQ(1, run({scans() / "small.jpg", scans() / "large.jpg"}));
    lv::plat::setVolumeInfoForTesting(nullptr);
    EXPECT_EQ(std::vector<std::string>{message("DISK_VOLUME_TOO_LITTLE")}, shown());
    EXPECT_TRUE(workingFolders().empty());
    EXPECT_TRUE(m_importer->arguments().empty());
}

// The room the conversion asks for is on the volume its working folder is on (the temporary
// folder, a volume of its own here, where "/" may have room while it has none, and the other
// way round): short there, the run ends with 9 and nothing is left; short on "/" alone, it
// converts.
TEST_F(STNB2Run, TheConversionAsksForRoomOnTheVolumeOfItsWorkingFolder)
{
    // "/" and the temporary folder on volumes of their own, each with the room the case gives
    class TwoVolumes final : public lv::plat::VolumeInfo
    {
    public:
        TwoVolumes(fs::path temporary, std::uint64_t temporaryFree, std::uint64_t rootFree)
            : m_temporary(std::move(temporary)),
              m_temporaryFree(temporaryFree),
              m_rootFree(rootFree)
        {
        }
        std::int32_t freeBytes(const fs::path& path, std::uint64_t* out) override
        {
            *out = onTemporary(path) ? m_temporaryFree : m_rootFree;
            return 0;
        }
        std::int32_t volumeId(const fs::path& path, std::uint64_t* out) override
        {
            *out = onTemporary(path) ? 2 : 1;
            return 0;
        }

    private:
        bool onTemporary(const fs::path& path) const
        {
            const std::string p = path.lexically_normal().string();
            return p.rfind(m_temporary.string(), 0) == 0;
        }
        fs::path m_temporary;
        std::uint64_t m_temporaryFree;
        std::uint64_t m_rootFree;
    };
    fs::path temporary;
    ASSERT_EQ(0, lv::paths::privateTempDir(&temporary));
    writeSettings(2, Dict{}, Dict{{"OCR", 0}});  // no delete question
    writeBytes(scans() / "page.jpg", makeJpeg(400, 400, 72, "C"));
    const std::uint64_t twice = 2 * fs::file_size(scans() / "page.jpg");
    struct Case
    {
        const char* name;
        std::uint64_t temporaryFree;
        std::uint64_t rootFree;
        int code;
    };
    const Case cases[] = {
        {"short_where_it_writes", twice - 1, 1U << 30, 1},
        {"short_on_root_only", 1U << 30, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = shown().size();
        TwoVolumes volumes(temporary.lexically_normal(), c.temporaryFree, c.rootFree);
        lv::plat::setVolumeInfoForTesting(&volumes);
        EXPECT_EQ(c.code, run({scans() / "page.jpg"}));
        lv::plat::setVolumeInfoForTesting(nullptr);
        const std::vector<std::string> texts = shown();
        if (c.code == 1) {
            ASSERT_EQ(before + 1, texts.size());
            EXPECT_EQ(message("DISK_VOLUME_TOO_LITTLE"), texts.back());
        } else {
            EXPECT_EQ(before, texts.size());
            EXPECT_EQ(std::vector<std::string>{"page.pdf"}, importedNames());
        }
        EXPECT_TRUE(workingFolders().empty());
    }
}

}  // namespace
