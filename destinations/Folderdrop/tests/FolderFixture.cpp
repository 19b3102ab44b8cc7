// The save-to-folder tests' home, suite and alerts.
#include "FolderFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvfolder/FolderRoutines.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace lv::foldertest {

// The strings are copied into the temporary suite before LUMIVANE_ROOT points there and the loaded
// strings are reset, so a lookup after this finds the English texts in place.
FolderFixture::FolderFixture()
{
    const fs::path resources = suite() / "Bundles/Folderdrop.bundle/Contents/Resources";
    fs::create_directories(resources);
    fs::copy(LV_FOLDERDROP_RESOURCES "/English.lproj", resources / "English.lproj",
             fs::copy_options::recursive);
    setenv("LUMIVANE_ROOT", suite().c_str(), 1);
    setenv("LV_LANG", "English", 1);
    lv::dest::resetLocalStringsForTesting();
    lv::plat::setAlertPort(&m_alerts);
}

FolderFixture::~FolderFixture()
{
    // The port holds a pointer to m_alerts, which is destroyed after this body, so it is withdrawn
    // first.
    lv::plat::setAlertPort(nullptr);
    unsetenv("LUMIVANE_ROOT");
    unsetenv("LV_LANG");
    lv::dest::resetLocalStringsForTesting();
}

std::string FolderFixture::message(const char* key, const std::vector<std::string>& args)
{
    return lv::plat::fillFormat(lv::folder::localText(key), args);
}

std::string FolderFixture::stageManagerName() const
{
    // The process id keeps test processes that share a session bus from claiming the same name.
    const std::string name = "jp.co.orv.Lumivane.T" + std::to_string(getpid());
    const fs::path contents = lv::paths::mainBundle() / "Contents";
    fs::create_directories(contents);
    EXPECT_EQ(
        0, lv::plist::writeFile(
               contents / "Info.plist",
               lv::plist::Value(lv::plist::Dict{{"CFBundleIdentifier", lv::plist::Value(name)}})));
    return name;
}

std::vector<std::string> FolderFixture::shown() const
{
    std::vector<std::string> texts;
    // Requests pile up over the whole test, oldest first; a test with several cases notes the
    // count before each one and compares what follows.
    for (const auto& r : m_alerts.requests()) {
        texts.push_back(r.message);
    }
    return texts;
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lv::foldertest
