// EvernoteNote in process, offscreen, with the fake importer: PDF scans split into stamped
// JPEG pages whose comment is exactly the PDF's creator, other files handed over as they
// are, the working folder gone, the comment rewrite safe on damaged or comment-less JPEGs,
// the report to the Zarer Aror in launch mode 2, and files handed over during a question
// imported after it.
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvdestcommon/JpegPdf.h"
#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvevernote/EvernoteImages.h"
#include "lvevernote/STEn1AppController.h"
#include "lvplat/Jpeg.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvtest/HelpBook.h"
#include "lvtest/TimeScale.h"

#include <QWidget>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;
using Bytes = std::vector<std::uint8_t>;
using namespace lv::stnb2test;

// The JPEG without its comment segment.
Bytes withoutComment(const Bytes& jpeg)
{
    const auto place = lv::dest::jpegCommentPlace(jpeg);
    EXPECT_TRUE(place && place->found);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(place->offset));
    out.insert(out.end(),
               jpeg.begin() + static_cast<std::ptrdiff_t>(place->offset + 2 + place->length),
               jpeg.end());
    return out;
}

bool decodes(const Bytes& jpeg)
{
    std::vector<std::uint8_t> pixels;
    return lv::plat::jpegDecompress(
               jpeg, lv::plat::JpegPixels::Gray8, 1 << 24,
               [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
                   rowBytes = info.width;
                   pixels.resize(static_cast<std::size_t>(info.width) * info.height);
                   return pixels.data();
               }) == lv::plat::JpegStatus::Ok;
}

TEST(EvernoteComment, TheCommentIsReplacedOrAddedAndDamagedLengthsAreRefused)
{
    const Bytes made = makeJpeg(32, 24, 72, "Lumivane Manager #K6400");
    Bytes pastTheEnd = made;
    const auto place = lv::dest::jpegCommentPlace(made);
    ASSERT_TRUE(place && place->found);
    pastTheEnd[place->offset + 2] = 0xFF;  // length runs past the data
    Bytes tooShort = made;
    tooShort[place->offset + 2] = 0;
    tooShort[place->offset + 3] = 1;
    struct Case
    {
        const char* name;
        Bytes input;
        std::int32_t result;
    };
    const Case cases[] = {
        {"replaced", made, 0},
        {"added_behind_the_app_segments", withoutComment(made), 0},
        {"length_past_the_end", pastTheEnd, -50},
        {"length_below_two", tooShort, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(c.result, lv::evernote::replaceJpegComment(c.input, "X", &out));
        if (c.result != 0) {
            continue;
        }
        const auto stamped = lv::dest::jpegCommentPlace(out);
        ASSERT_TRUE(stamped && stamped->found);
        EXPECT_EQ((Bytes{0xFF, 0xFE, 0x00, 0x03, 0x58}),
                  Bytes(out.begin() + static_cast<std::ptrdiff_t>(stamped->offset),
                        out.begin() + static_cast<std::ptrdiff_t>(stamped->offset + 5)));
        EXPECT_EQ(withoutComment(made), withoutComment(out));  // nothing else changed
        EXPECT_TRUE(decodes(out));
    }
}

// A black-and-white page becomes a gray JPEG of half its size and resolution: each pixel the
// share of white in its 2 x 2 block.
TEST(EvernoteComment, ABlackAndWhitePageBecomesAHalfSizeGrayJpeg)
{
    // 4 x 2 pixels, bit 1 black: row 0 "1100", row 1 "1000"
    const Bytes rows = {0xC0, 0x80};
    Bytes jpeg;
    ASSERT_TRUE(lv::evernote::halfGrayJpeg(rows, 4, 2, 200, 200, &jpeg));
    lv::plat::JpegInfo info;
    ASSERT_EQ(lv::plat::JpegStatus::Ok, lv::plat::jpegReadInfo(jpeg, info));
    EXPECT_EQ(2u, info.width);
    EXPECT_EQ(1u, info.height);
    EXPECT_EQ(1, info.components);
    EXPECT_EQ(100, info.xDensity);
    Bytes pixels;
    ASSERT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::Gray8, 1 << 20,
                                       [&](const lv::plat::JpegInfo& i, std::size_t& rowBytes) {
                                           rowBytes = i.width;
                                           pixels.resize(i.width * i.height);
                                           return pixels.data();
                                       }));
    EXPECT_NEAR(64, pixels[0], 24);                                         // three of four black
    EXPECT_NEAR(255, pixels[1], 24);                                        // all white
    EXPECT_FALSE(lv::evernote::halfGrayJpeg(rows, 1, 2, 200, 200, &jpeg));  // nothing left
}

class EvernoteNote : public NoteFixture
{
protected:
    EvernoteNote()
    {
        lv::viewer::test::ensureApplication();
        const fs::path contents = app() / "Contents";
        fs::create_directories(contents / "Resources");
        fs::copy(LV_EVERNOTE_RESOURCES "/English.lproj", contents / "Resources/English.lproj",
                 fs::copy_options::recursive);
        fs::copy_file(LV_EVERNOTE_RESOURCES "/Info.plist", contents / "Info.plist");
        EXPECT_EQ(0, lv::plist::writeFile(
                         contents / "LumivaneInfo.plist",
                         Value(Dict{{"Application",
                                     Dict{{"AppBundleID", kNoteAppId},
                                          {"SettingFile",
                                           "jp.co.orv.Lumivane.EvernoteNoteSetting.plist"}}}})));
        setLaunchMode(1);
    }
    fs::path app() const { return lv::paths::installRoot() / "Relaydesk/EvernoteNote.app"; }
    void setLaunchMode(int mode)
    {
        fs::create_directories(lv::paths::preferencesDir());
        ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() /
                                              "jp.co.orv.Lumivane.EvernoteNoteSetting.plist",
                                          Value(Dict{{"LaunchMode", mode}})));
    }
    std::unique_ptr<lv::evernote::STEn1AppController> makeController()
    {
        lv::evernote::EvernoteServices s;
        s.app = app();
        s.alerts = &m_alerts;
        s.terminate = [this] { ++m_terminated; };
        return std::make_unique<lv::evernote::STEn1AppController>(s);
    }
    int run(const std::vector<fs::path>& files)
    {
        m_controller = makeController();
        std::vector<std::string> items;
        for (const fs::path& f : files) {
            items.push_back(f.string());
        }
        m_controller->handleLaunchedEvent(items);
        EXPECT_TRUE(
            lv::plat::MainLoop::runUntil([this] { return m_controller->closedWith() >= 0; },
                                         lv::test::scaled(std::chrono::milliseconds{20000})));
        return m_controller->closedWith();
    }
    std::vector<fs::path> evernoteFolders() const
    {
        std::vector<fs::path> folders;
        fs::path temp;
        std::error_code ec;
        if (lv::paths::privateTempDir(&temp) == 0) {
            for (fs::directory_iterator it(temp / "EvernoteNote", ec), end; !ec && it != end;
                 it.increment(ec)) {
                folders.push_back(it->path());
            }
        }
        return folders;
    }
    int m_terminated = 0;
    std::unique_ptr<lv::evernote::STEn1AppController> m_controller;
};

TEST_F(EvernoteNote, ATwoPagePdfBecomesTwoJpegsStampedWithItsCreatorAndTheFolderGoes)
{
    writeScanPdf(scans() / "scan.pdf", 2, "X");
    EXPECT_EQ(0, run({scans() / "scan.pdf"}));
    EXPECT_TRUE(m_controller->progressShown());
    const std::vector<std::string> args = m_importer->arguments();
    ASSERT_EQ(2u, args.size());
    EXPECT_EQ("scan_0001.jpg", fs::path(args[0]).filename());
    EXPECT_EQ("scan_0002.jpg", fs::path(args[1]).filename());
    for (std::size_t i = 0; i < 2; ++i) {
        const Bytes jpeg = readBytes(m_importer->copies()[i]);
        const auto place = lv::dest::jpegCommentPlace(jpeg);
        ASSERT_TRUE(place && place->found);
        EXPECT_EQ((Bytes{0xFF, 0xFE, 0x00, 0x03, 0x58}),
                  Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(place->offset),
                        jpeg.begin() + static_cast<std::ptrdiff_t>(place->offset + 5)));
        // the page's JPEG data as the PDF holds it, only the comment replaced
        const Bytes page = makeJpeg(160 + static_cast<int>(i), 200, 100, "Lumivane Manager #K6400");
        EXPECT_EQ(withoutComment(page), withoutComment(jpeg));
    }
    EXPECT_TRUE(evernoteFolders().empty());
    EXPECT_TRUE(fs::exists(scans() / "scan.pdf"));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(1, m_terminated);
}

TEST_F(EvernoteNote, FilesThatAreNotLowerCasePdfsGoAsTheyAre)
{
    writeScanPdf(scans() / "SCAN.PDF", 1, "X");
    writeBytes(scans() / "page.jpg", makeJpeg(16, 16, 72, "C"));
    for (const char* first : {"SCAN.PDF", "page.jpg"}) {
        SCOPED_TRACE(first);
        m_importer = std::make_unique<lv::desttest::FakeNoteImporter>(
            kNoteAppId, m_home.root() / (std::string("importer-") + first));
        EXPECT_EQ(0, run({scans() / first}));
        EXPECT_FALSE(m_controller->progressShown());
        ASSERT_EQ(1u, m_importer->arguments().size());
        EXPECT_EQ((scans() / first).string(), m_importer->arguments()[0]);
        EXPECT_EQ(readBytes(scans() / first), readBytes(m_importer->copies()[0]));
    }
}

// Without a note application set up the run says so in words, not in ids, and its Help opens
// the page that tells how to set an importer up; an importer that fails gets the plain failure
// message, with nothing left unfilled in it.
TEST_F(EvernoteNote, WithoutTheNoteApplicationTheRunFailsAndAsksAboutTheScans)
{
    const auto text = [](const char* key) {
        return lv::dest::getLocalString("Relaydesk/EvernoteNote.app", key);
    };
    fs::remove(m_importer->entry());
    writeScanPdf(scans() / "scan.pdf", 1, "X");
    const fs::path book = lv::test::stageHelpBook(lv::paths::mainBundle());
    lv::test::RecordingXdgOpen xdg(m_home.root());
    m_alerts.answerWith({2, 1, 2});  // Help, then OK, then No: keep the scans
    EXPECT_EQ(1, run({scans() / "scan.pdf"}));
    ASSERT_EQ(3u, shown().size());
    const lv::plat::AlertRequest notice = m_alerts.requests()[0];
    EXPECT_EQ(text("NO_NOTE_APPLICATION"), notice.message);
    EXPECT_EQ(std::string::npos, notice.message.find("jp.co.orv")) << notice.message;
    EXPECT_EQ(std::string::npos, notice.message.find("%@")) << notice.message;
    EXPECT_EQ((std::vector<std::string>{text("OK"), text("HELP_BUTTON")}), notice.buttons);
    EXPECT_EQ(notice.message, shown()[1]) << "the message comes back after Help";
    std::string page;
    EXPECT_EQ("", lv::test::oneInstalledPageOpened(xdg, book, &page));
    EXPECT_EQ("note-importer.html", page);
    EXPECT_EQ(lv::plat::fillFormat(text("DELETE_FILE_MSG"), {scans().string()}), shown()[2]);
    EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests()[2], text("YES_BUTTON")));
    EXPECT_TRUE(fs::exists(scans() / "scan.pdf"));
    EXPECT_TRUE(evernoteFolders().empty());

    m_importer =
        std::make_unique<lv::desttest::FakeNoteImporter>(kNoteAppId, m_home.root() / "importer-4");
    m_importer->exitWith(4);
    m_alerts.answerWith({1, 2});
    EXPECT_EQ(1, run({scans() / "scan.pdf"}));
    ASSERT_EQ(5u, shown().size());
    EXPECT_EQ(lv::plat::fillFormat(text("LAUNCH_APP_FAIL"), {""}), shown()[3]);
    EXPECT_EQ(std::string::npos, shown()[3].find("%@"));
    EXPECT_TRUE(evernoteFolders().empty());
}

TEST_F(EvernoteNote, StartedByTheZarerArorItReportsAndWaitsForTheAnswer)
{
    const fs::path contents = lv::paths::mainBundle() / "Contents";
    fs::create_directories(contents);
    const std::string manager = "jp.co.orv.Lumivane.E" + std::to_string(getpid());
    ASSERT_EQ(0, lv::plist::writeFile(contents / "Info.plist",
                                      Value(Dict{{"CFBundleIdentifier", manager}})));
    lv::desttest::FakeHopdeck hopdeck(false, manager);
    ASSERT_TRUE(hopdeck.listening());
    setLaunchMode(2);
    writeScanPdf(scans() / "scan.pdf", 1, "X");
    EXPECT_EQ(0, run({scans() / "scan.pdf"}));
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return !hopdeck.reports().empty(); },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ("jp.co.orv.Lumivane.EvernoteNote", hopdeck.reports()[0].bundleId);
    EXPECT_EQ(0, m_terminated);
    EXPECT_TRUE(m_controller->applicationShouldTerminate());
    ASSERT_TRUE(hopdeck.answer());
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
}

// An alert port whose first question brings a hand-over, as an open-documents event that
// arrives while the question is up; the questions are answered from the script.
class HandOverDuringAQuestion final : public lv::plat::AlertPort
{
public:
    std::function<void()> duringFirstQuestion;
    std::vector<int> answers;
    std::vector<std::string> messages;

    int run(const lv::plat::AlertRequest& request) override
    {
        messages.push_back(request.message);
        if (duringFirstQuestion) {
            std::exchange(duringFirstQuestion, nullptr)();
        }
        const int answer = answers.empty() ? 1 : answers.front();
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        return answer;
    }
};

// Files handed over while a run's question is open (its importer failed) wait for that run
// and are imported once it has ended; the program ends once, after the last run. The start
// that handed them over hears that they are done with only once their own run has imported
// them.
TEST_F(EvernoteNote, FilesHandedOverDuringAQuestionAreImportedAfterIt)
{
    writeBytes(scans() / "first.jpg", makeJpeg(16, 16, 72, "C"));
    writeBytes(scans() / "second.jpg", makeJpeg(16, 16, 72, "C"));
    m_importer->exitWith(4);
    HandOverDuringAQuestion port;
    port.answers = {1, 2};  // the failure's OK, then No: keep the first scan
    lv::evernote::EvernoteServices s;
    s.app = app();
    s.alerts = &port;
    s.terminate = [this] { ++m_terminated; };
    // ticket, files imported by then, the code its run ended with
    std::vector<std::tuple<std::uint32_t, std::size_t, std::optional<int>>> done;
    s.handedListDone = [&](std::uint32_t ticket, std::optional<int> code) {
        done.emplace_back(ticket, m_importer->arguments().size(), code);
    };
    lv::evernote::STEn1AppController controller(s);
    port.duringFirstQuestion = [&] {
        m_importer->exitWith(0);
        EXPECT_TRUE(controller.handleLaunchedEvent({(scans() / "second.jpg").string()}, 7));
        EXPECT_EQ(1u, controller.waitingRuns());
    };
    EXPECT_TRUE(controller.handleLaunchedEvent({(scans() / "first.jpg").string()}));
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{20000})));
    EXPECT_EQ(0, controller.closedWith()) << "the second run imported its file";
    EXPECT_EQ((std::vector<std::string>{(scans() / "first.jpg").string(),
                                        (scans() / "second.jpg").string()}),
              m_importer->arguments());
    ASSERT_EQ(2u, port.messages.size()) << "the failure and the delete question, nothing more";
    EXPECT_EQ(1, m_terminated);
    EXPECT_EQ((std::vector<std::tuple<std::uint32_t, std::size_t, std::optional<int>>>{{7, 2, 0}}),
              done);
    EXPECT_TRUE(fs::exists(scans() / "first.jpg"));
    EXPECT_FALSE(controller.handleLaunchedEvent({(scans() / "first.jpg").string()}, 8))
        << "refused once the program is ending";
    EXPECT_EQ(1u, done.size()) << "a refused list is left to its sender, not reported done";
}

// The program ending (SIGTERM) while an import never ends: the controller goes without
// waiting for that importer, which it asks to end, and the scan stays where it is.
TEST_F(EvernoteNote, TheProgramEndingDuringAnImportDoesNotWaitForTheImporter)
{
    writeBytes(scans() / "page.jpg", makeJpeg(16, 16, 72, "C"));
    m_importer->neverExit();
    m_controller = makeController();
    EXPECT_TRUE(m_controller->handleLaunchedEvent({(scans() / "page.jpg").string()}));
    ASSERT_TRUE(
        lv::plat::MainLoop::runUntil([&] { return fs::exists(m_importer->runningImporter()); },
                                     lv::test::scaled(std::chrono::milliseconds{20000})));
    int pid = 0;
    std::ifstream(m_importer->runningImporter()) >> pid;
    ASSERT_GT(pid, 0);
    // Should the controller wait for the importer, this ends it after the limit, so that the
    // test fails rather than waits for ever.
    std::mutex mutex;
    std::condition_variable cv;
    bool gone = false;
    bool forced = false;
    std::thread limit([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, lv::test::scaled(std::chrono::milliseconds{20000}),
                         [&] { return gone; })) {
            forced = true;
            ::kill(pid, SIGKILL);
        }
    });
    m_controller.reset();  // what the end of main() does once the loop has quit
    {
        std::lock_guard lock(mutex);
        gone = true;
    }
    cv.notify_all();
    limit.join();
    EXPECT_FALSE(forced) << "the importer was waited for";
    EXPECT_TRUE(fs::exists(scans() / "page.jpg"));
}

TEST_F(EvernoteNote, ProgressWindowAsTheSplitShowsIt)
{
    lv::evernote::S2ENWindowControl window;
    window.startProgress();
    EXPECT_TRUE(window.window()->isVisible());
    lv::viewer::test::saveArtefact(window.window(), "evernotenote-progress.png");
    window.stopProgress();
    EXPECT_FALSE(window.window()->isVisible());
}

}  // namespace
