/*
 * Builds the surroundings a run of the destination needs and takes them down again, so that each
 * test starts from its own folders. The constructor lays out the bundle folders and environment
 * first, then resets the loaded strings and installs the alert port. The settings helpers exchange
 * property lists with the code under test through the preferences folder, and the free functions
 * make and compare file contents byte for byte.
 */
#include "DocsFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdocs/DocsSettings.h"
#include "lvdocs/DocsWindows.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lv::docstest {

DocsFixture::DocsFixture()
{
    // The final 0 keeps a platform already chosen in the environment; this must come before the
    // application is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (QCoreApplication::instance() == nullptr) {
        // QApplication keeps references to argc and argv, so they are static; the application is
        // never deleted and serves later fixtures in the same process.
        static int argc = 1;
        static char name[] = "docsdrop_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    const fs::path resources = suite() / "Bundles/Docsdrop.bundle/Contents/Resources";
    // fs::copy creates only the last folder of its target, so the parents must exist first.
    fs::create_directories(resources);
    fs::copy(LV_DOCSDROP_RESOURCES "/English.lproj", resources / "English.lproj",
             fs::copy_options::recursive);
    setenv("LUMIVANE_ROOT", suite().c_str(), 1);
    setenv("LV_LANG", "English", 1);
    const fs::path main = lv::paths::mainBundle() / "Contents/Resources";
    fs::create_directories(main);
    fs::copy(LV_MAIN_RESOURCES "/English.lproj", main / "English.lproj",
             fs::copy_options::recursive);
    fs::create_directories(lv::paths::preferencesDir());
    lv::dest::resetLocalStringsForTesting();
    lv::plat::setAlertPort(&m_alerts);
}

DocsFixture::~DocsFixture()
{
    // The port is a member of this fixture, so it is unhooked before the members are destroyed.
    lv::plat::setAlertPort(nullptr);
    unsetenv("LUMIVANE_ROOT");
    unsetenv("LV_LANG");
    lv::dest::resetLocalStringsForTesting();
}

std::string DocsFixture::message(const char* key, const std::vector<std::string>& args)
{
    return lv::dest::alertMessage(lv::docs::localText(key), args);
}

std::vector<std::string> DocsFixture::shown() const
{
    std::vector<std::string> texts;
    for (const auto& r : m_alerts.requests()) {
        texts.push_back(r.message);
    }
    return texts;
}

void DocsFixture::writeSettings(const lv::plist::Dict& manager, const lv::plist::Dict& lumivane,
                                int launchMode)
{
    const lv::plist::Dict root{
        {"LaunchMode", launchMode}, {"Manager Settings", manager}, {"Lumivane Settings", lumivane}};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / lv::docs::kDefaultSettingFile,
                                      lv::plist::Value(root)));
}

lv::plist::Value DocsFixture::readSettings() const
{
    // The read's status is dropped, so callers check for the keys they expect.
    lv::plist::Value root;
    (void)lv::plist::readFile(lv::paths::preferencesDir() / lv::docs::kDefaultSettingFile, &root);
    return root;
}

void DocsFixture::writeOwnPreferences(const lv::plist::Dict& values)
{
    ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / lv::docs::kOwnPreferencesFile,
                                      lv::plist::Value(values)));
}

std::vector<std::uint8_t> makeJpeg(std::uint32_t width, std::uint32_t height, std::uint16_t dpi,
                                   const std::string& comment)
{
    // One byte per pixel, hence the stride equals the width; widening before multiplying avoids
    // 32-bit overflow.
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height, 0x80);
    lv::plat::JpegEncodeOptions options;
    options.xDpi = dpi;
    options.yDpi = dpi;
    options.comment = comment;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(lv::plat::jpegCompress(gray.data(), lv::plat::JpegPixels::Gray8, width, height, width,
                                     options, out),
              lv::plat::JpegStatus::Ok);
    return out;
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes can be read back on
    // return.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const fs::path& file)
{
    // A file that cannot be opened yields an empty string, just as an empty file does.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lv::docstest
