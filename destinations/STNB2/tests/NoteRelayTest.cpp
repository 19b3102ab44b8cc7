// NoteRelay's launcher with the built STNB2.bundle staged in the suite: a scanned JPEG with
// the manager's comment reaches the note importer as a PDF whose creator is that comment,
// and the launcher ends once the run is over.
#include "NoteFixture.h"
#include "ViewerFixture.h"

#include "lvlauncher/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvtest/TimeScale.h"

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using namespace lv::stnb2test;

class NoteRelay : public NoteFixture
{
protected:
    NoteRelay()
    {
        lv::viewer::test::ensureApplication();
        const fs::path bundle = lv::paths::bundlesDir() / "STNB2.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_STNB2_MODULE, bundle / "MacOS/STNB2");
        fs::copy_file(LV_STNB2_RESOURCES "/Info.plist", bundle / "Info.plist");
    }
};

TEST_F(NoteRelay, AJpegWithTheManagersCommentArrivesAsAPdfWithThatCreator)
{
    writeSettings(1, Dict{}, Dict{{"OCR", 0}});
    writeBytes(scans() / "a.jpg", makeJpeg(64, 64, 72, "Lumivane Manager #K6400"));
    int terminated = 0;
    lv::launcher::LauncherServices services;
    services.terminate = [&] { ++terminated; };
    services.alerts = &m_alerts;
    lv::launcher::LauncherApp launcher(
        lv::launcher::kNoteRelay, lv::paths::installRoot() / "Relaydesk/NoteRelay.app", services);
    launcher.openDocuments({(scans() / "a.jpg").string()});
    ASSERT_TRUE(launcher.hasBundleInstance());
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{20000})));
    ASSERT_EQ(1u, m_importer->copies().size());
    EXPECT_EQ("a.pdf", fs::path(m_importer->arguments()[0]).filename());
    lv::plat::PdfDocument pdf;
    ASSERT_EQ(0, pdf.open(m_importer->copies()[0]));
    EXPECT_EQ("Lumivane Manager #K6400", pdf.info()["Creator"]);
    EXPECT_TRUE(workingFolders().empty());
    EXPECT_TRUE(shown().empty());
}

}  // namespace
