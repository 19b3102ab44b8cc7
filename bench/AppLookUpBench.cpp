// One application look-up (what LvFindApplicationForInfo asks of the registry) on a desktop
// with 300 desktop entries in $XDG_DATA_DIRS/applications and a few bundles under the install
// root, against the walk every look-up made before the registry kept what it parsed: listing
// the same folders and parsing every bundle's Info.plist and every desktop entry.
#include "BenchSupport.h"

#include "lvplat/AppRegistry.h"
#include "lvtest/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kDesktopEntries = 300;
constexpr int kBundles = 3;

fs::path g_shared;  // the $XDG_DATA_DIRS folder

void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A desktop entry the size of a typical installed one: its names and comments in 20 languages.
std::string desktopEntry(int i)
{
    static const char* const kLanguages[] = {"ar", "bg", "ca", "cs", "da", "de",   "el",
                                             "es", "fi", "fr", "he", "hu", "it",   "ja",
                                             "ko", "nl", "pl", "pt", "ru", "zh_CN"};
    const std::string n = std::to_string(i);
    std::string text = "[Desktop Entry]\nType=Application\nName=Program " + n +
                       "\nGenericName=Tool\nComment=Does the work of program " + n + "\n";
    for (const char* lang : kLanguages) {
        text += std::string("Name[") + lang + "]=Program " + n + " (" + lang + ")\n";
        text += std::string("Comment[") + lang + "]=Does the work of program " + n + " (" + lang +
                ")\n";
    }
    text += "Exec=program" + n + " %U\nIcon=program" + n +
            "\nTerminal=false\nCategories=Utility;\nMimeType=application/pdf;image/jpeg;\n"
            "\n[Desktop Action new-window]\nName=New Window\nExec=program" +
            n + " --new-window\n";
    return text;
}

std::string bundlePlist(int i)
{
    const std::string n = std::to_string(i);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>jp.co.orv.Bench.Tool" +
           n + "</string><key>CFBundleName</key><string>Tool" + n +
           "</string><key>CFBundleVersion</key><string>1.0</string>"
           "<key>CFBundleSignature</key><string>LvB" +
           n + "</string><key>CFBundleExecutable</key><string>Tool" + n +
           "</string></dict></plist>\n";
}

// The look-up of the manager's settings: a bundle id no application has, so the whole list
// is searched, as for every application that is not installed.
void BM_FindApplication(benchmark::State& state)
{
    for (auto _ : state) {
        lv::plat::AppInfo app;
        if (lv::plat::AppRegistry().find(0, "jp.co.orv.Bench.Missing", "", &app) != -10814) {
            state.SkipWithError("unexpected answer");
        }
    }
}
BENCHMARK(BM_FindApplication)->Unit(benchmark::kMicrosecond);

// The floor: the walk of the same folders parsing every entry, as every look-up did.
void BM_WalkParsingEverything(benchmark::State& state)
{
    const fs::path root = std::getenv("LUMIVANE_ROOT");
    const std::vector<fs::path> desktopDirs{fs::path(std::getenv("XDG_DATA_HOME")) / "applications",
                                            g_shared / "applications"};
    for (auto _ : state) {
        std::size_t found = 0;
        std::error_code ec;
        std::vector<fs::path> bundles;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec)) {
                bundles.push_back(it->path());
            }
        }
        std::sort(bundles.begin(), bundles.end());
        for (const fs::path& b : bundles) {
            lv::plat::AppInfo app;
            found += lv::plat::readApplication(b, &app) == 0;
        }
        for (const fs::path& dir : desktopDirs) {
            std::vector<fs::path> files;
            for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) {
                    files.push_back(it->path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                lv::plat::AppInfo app;
                found += lv::plat::readApplication(f, &app) == 0;
            }
        }
        if (found != kBundles + kDesktopEntries) {
            state.SkipWithError("not every application was read");
        }
    }
}
BENCHMARK(BM_WalkParsingEverything)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    lv::test::TempHome home;
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string savedDataDirs = dataDirs ? dataDirs : "";
    g_shared = home.root() / "share";
    setenv("XDG_DATA_DIRS", g_shared.c_str(), 1);
    for (int i = 0; i < kBundles; ++i) {
        writeFile(home.root() / "root" / ("Tool" + std::to_string(i) + ".app/Contents/Info.plist"),
                  bundlePlist(i));
    }
    for (int i = 0; i < kDesktopEntries; ++i) {
        const fs::path dir = g_shared / "applications" / (i % 10 == 0 ? "vendor" : "");
        writeFile(dir / ("program" + std::to_string(i) + ".desktop"), desktopEntry(i));
    }
    // Entries count as settled once their times are two seconds old; until then every look-up
    // reads them again, as it should for files that may still be changing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int rc = lv::bench::runBenchmarks(argc, argv, [](const lv::bench::RatioReporter& r) {
        std::printf("\nRatios measured in this run:\n");
        r.printRatio("one look-up / the walk parsing every entry", "BM_FindApplication",
                     "BM_WalkParsingEverything", 0.2);
    });
    if (dataDirs) {
        setenv("XDG_DATA_DIRS", savedDataDirs.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_DIRS");
    }
    return rc;
}
