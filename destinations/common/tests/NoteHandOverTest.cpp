// The note hand-over against a fake importer: files arrive in order as one argument each,
// byte for byte (quotes and "$" included), a missing file starts nothing, a failing import
// and a missing application give the build's codes.
#include "lvdestcommon/NoteHandOver.h"

#include "lvdesttest/FakeNoteImporter.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using lv::dest::NoteHandOverCodes;

constexpr const char* kNoteApp = "jp.co.orv.Lumivane.TestNotes";

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct HandOverCase
{
    const char* name;
    std::vector<std::string> files;  // created unless named "missing..."
    int importerExit;
    bool appInstalled;
    NoteHandOverCodes codes;
    std::int32_t result;
    std::size_t imported;  // files the importer saw
};

const HandOverCase kCases[] = {
    {"two_files_in_order", {"b.pdf", "a.pdf"}, 0, true, lv::dest::kDocumentNoteCodes, 0, 2},
    {"crafted_name_is_data",
     {"it's \"$(touch pwned)\" $HOME;x.pdf"},
     0,
     true,
     lv::dest::kDocumentNoteCodes,
     0,
     1},
    {"missing_second_file_starts_nothing",
     {"a.pdf", "missing.pdf"},
     0,
     true,
     lv::dest::kDocumentNoteCodes,
     0x100,
     0},
    {"failing_import", {"a.pdf", "b.pdf"}, 3, true, lv::dest::kDocumentNoteCodes, 0x102, 1},
    {"image_build_missing_file", {"missing.jpg"}, 0, true, lv::dest::kImageNoteCodes, -42, 0},
    {"image_build_failing_import", {"a.jpg"}, 1, true, lv::dest::kImageNoteCodes, -41, 1},
    {"no_application", {"a.pdf"}, 0, false, lv::dest::kDocumentNoteCodes, -50, 0},
};

TEST(NoteHandOver, EachFileReachesTheImporterAsOneArgumentOrTheBuildsCodeComesBack)
{
    for (const HandOverCase& c : kCases) {
        SCOPED_TRACE(c.name);
        lv::test::TempHome home;
        const fs::path scans = home.root() / "scans";
        fs::create_directories(scans);
        lv::desttest::FakeNoteImporter importer(kNoteApp, home.root() / "importer");
        importer.exitWith(c.importerExit);
        std::vector<fs::path> files;
        for (const std::string& name : c.files) {
            files.push_back(scans / name);
            if (name.rfind("missing", 0) != 0) {
                std::ofstream(files.back(), std::ios::binary) << "content of " << name;
            }
        }
        const auto app = lv::dest::createGetAppURLWithBundleIDs(
            c.appInstalled ? kNoteApp : "jp.co.orv.Lumivane.NoSuchNotes");
        ASSERT_EQ(c.appInstalled, app.has_value());
        std::string missing;
        EXPECT_EQ(c.result,
                  lv::dest::LaunchEvernoteWithAS(&files, app ? &*app : nullptr, c.codes, &missing));
        const std::vector<std::string> args = importer.arguments();
        ASSERT_EQ(c.imported, args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(files[i].string(), args[i]);
            EXPECT_EQ("content of " + c.files[i], contentOf(importer.copies()[i]));
        }
        if (c.result == c.codes.missingFile) {
            EXPECT_EQ(files.back().string(), missing);
        }
        EXPECT_FALSE(fs::exists(home.root() / "pwned"));
        EXPECT_FALSE(fs::exists(scans / "pwned"));
    }
}

// An importer that never exits holds the hand-over until the user stops waiting; it is then
// ended and the build's own code comes back.
TEST(NoteHandOver, AnImporterThatNeverEndsIsEndedWhenTheUserStopsWaiting)
{
    lv::test::TempHome home;
    lv::desttest::FakeNoteImporter importer(kNoteApp, home.root() / "importer");
    importer.neverExit();
    const std::vector<fs::path> files{home.root() / "a.pdf", home.root() / "b.pdf"};
    for (const fs::path& f : files) {
        std::ofstream(f) << "scan";
    }
    const auto app = lv::dest::createGetAppURLWithBundleIDs(kNoteApp);
    ASSERT_TRUE(app.has_value());
    std::atomic<bool> stop{false};
    // the user gives up once the importer holds the first file
    std::thread user([&] {
        while (!fs::exists(importer.runningImporter())) {
            std::this_thread::yield();
        }
        stop = true;
    });
    EXPECT_EQ(
        lv::dest::kImageNoteCodes.cancelled,
        lv::dest::LaunchEvernoteWithAS(&files, &*app, lv::dest::kImageNoteCodes, nullptr, &stop));
    user.join();
    EXPECT_EQ(1u, importer.arguments().size());  // the second file was not handed over
    std::string pid;
    std::ifstream(importer.runningImporter()) >> pid;
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the importer still runs";
}

}  // namespace
