// Common routines: finding and opening other applications, freeing the OCR engines before
// the application ends, and opening help pages.
#include "CommonHooks.h"
#include "ConfigStore.h"

#include "lvcore/OcrLibraryState.h"
#include "lvmonitor/Common.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Launcher.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Version of the application at a location, "" when it cannot be read.
std::string versionAt(const fs::path& location)
{
    lv::plat::AppInfo app;
    return lv::plat::readApplication(location, &app) == lv::os::noErr ? app.version : std::string();
}

std::int32_t openApplication(const fs::path& appPath, const std::vector<fs::path>& files,
                             bool withReference)
{
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(appPath, &app) != lv::os::noErr) {
        return lv::os::appNotFound;
    }
    // The reference value lets the launch and end reports be matched to this application.
    const std::string reference = withReference ? lv::paths::mainBundle().string() : "";
    const std::int32_t rc = lv::plat::AppRegistry::open(app, files, reference, nullptr);
    return rc == lv::os::launchInProgress ? lv::os::noErr : rc;
}

}  // namespace

std::int32_t LvFindApplicationForInfo(std::uint32_t creator, const char* bundleId, const char* name,
                                      fs::path* outRef, fs::path* outURL)
{
    if (outRef) {
        outRef->clear();
    }
    if (outURL) {
        outURL->clear();
    }
    lv::plat::AppInfo app;
    const std::int32_t rc =
        lv::plat::AppRegistry().find(creator, bundleId ? bundleId : "", name ? name : "", &app);
    if (rc != lv::os::noErr) {
        return rc;
    }
    if (lv::plat::isInTrash(app.location)) {
        return lv::os::appNotFound;
    }
    if (outRef) {
        *outRef = app.location;
    }
    if (outURL) {
        *outURL = app.location;
    }
    return lv::os::noErr;
}

std::int32_t LvGetInfoPlistFromAppURL(lv::plist::Value* out, const fs::path& app)
{
    if (!out) {
        return lv::os::paramErr;
    }
    *out = lv::plist::Value();
    if (app.empty()) {
        return lv::os::paramErr;
    }
    lv::plist::Value info;
    if (lv::plist::readFile(app.string() + "/Contents/Info.plist", &info) != lv::os::noErr) {
        return lv::os::genericFailure;
    }
    *out = std::move(info);
    return lv::os::noErr;
}

bool CheckAppIsPreApp(const char* name, const char* bundleId)
{
    if (!name || !bundleId) {
        return false;
    }
    // a viewer's desktop stand-in counts as the viewer, as it takes its place in the list
    fs::path location;
    if (lv::core::config::findPredefinedViewer(bundleId, &location) != lv::os::noErr) {
        return false;
    }
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(location, &app) != lv::os::noErr) {
        return false;
    }
    const std::string& shown = app.displayName.empty() ? app.name : app.displayName;
    return shown == name;
}

bool IsFindExtAppByPath(const char* appPath, const char* bundleId)
{
    if (!appPath || !bundleId) {
        return true;
    }
    fs::path found;
    if (LvFindApplicationForInfo(0, bundleId, nullptr, nullptr, &found) != lv::os::noErr) {
        return true;
    }
    const std::string atPath = versionAt(appPath);
    const std::string registered = versionAt(found);
    return atPath.empty() || registered.empty() || !(atPath < registered);
}

std::int32_t LauchApplication(const fs::path& app, const std::vector<fs::path>* files,
                              const void* /*unused*/, bool withReference)
{
    if (app.empty() || !files) {
        return lv::os::paramErr;
    }
    std::vector<fs::path> existing;
    for (const fs::path& f : *files) {
        if (CheckFileExistence(f) == lv::os::noErr) {
            existing.push_back(f);
        }
    }
    if (existing.empty()) {
        return lv::os::paramErr;
    }
    return openApplication(app, existing, withReference);
}

std::int32_t LauchAppSetting(const fs::path& app, const void* /*unused*/, bool withReference)
{
    if (app.empty()) {
        return lv::os::paramErr;
    }
    return openApplication(app, {}, withReference);
}

bool GetApplicationIconRef(const char* path, std::string* icon)
{
    if (icon) {
        icon->clear();
    }
    if (!path || !icon || CheckFileExistence(path) != lv::os::noErr) {
        return false;
    }
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(path, &app) != lv::os::noErr || app.icon.empty()) {
        return true;  // the generic icon of a file, folder or application
    }
    std::error_code ec;
    if (app.desktopEntry) {
        // An absolute Icon must exist; anything else names an icon of the theme.
        if (app.icon[0] != '/' || fs::is_regular_file(app.icon, ec)) {
            *icon = app.icon;
        }
        return true;
    }
    const fs::path resources = app.location / "Contents/Resources";
    for (const fs::path& candidate : {resources / app.icon, resources / (app.icon + ".icns")}) {
        if (fs::is_regular_file(candidate, ec)) {
            *icon = candidate.string();
            break;
        }
    }
    return true;
}

void LvFreeEngine()
{
    if (!g_bIsLoadLibrary.load()) {
        return;
    }
    // The library's results are 16-bit values.
    using SetLangAndEngineFn = int (*)(int);
    using FreeEngineFn = short (*)();
    void* module = g_pDLLModule.load();
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(module, "SetLangAndEngine");
    const auto freeEngine = lv::plat::findFunction<FreeEngineFn>(module, "FreeEngine");
    if (!setLang || !freeEngine) {
        lv::plat::console().write(lv::plat::SysLogPriority::Error, "Free Engine Failed!");
        return;
    }
    if (ANALYSIS_exist.load()) {
        setLang(1);
        if (freeEngine() == 0) {
            ANALYSIS_exist = false;
        }
    }
    if (ABBYY_exist.load()) {
        setLang(10);
        if (freeEngine() == 0) {
            ABBYY_exist = false;
        }
    }
}

void LvTerminateAppWithEngine()
{
    LvFreeEngine();
    lv::core::requestTermination();
}

// ---- Help ----

std::int32_t RegistHelpBook()
{
    // Help pages are plain local files opened by the desktop: there is nothing to register,
    // only a bundle to hold them.
    std::error_code ec;
    return fs::is_directory(lv::paths::mainBundle(), ec) ? lv::os::noErr : lv::os::paramErr;
}

std::int32_t LocateHelpPage(const char* page, const char* anchor)
{
    if (!page) {
        return lv::os::paramErr;
    }
    // Systems with a help viewer find the page in the help book the Info.plist names;
    // the others in the folder the localized "HelpFolderName" names.
    const unsigned minor = (GetMacOSVersion() >> 4) & 0xF;
    std::string folder;
    if (minor == 3 || minor == 6) {
        if (const std::int32_t rc = lv::plat::mainHelpBookFolder(&folder); rc != lv::os::noErr) {
            return rc;
        }
    }
    std::string resources;
    if (const std::int32_t rc = GetPreferLocalResourcePath(&resources); rc != lv::os::noErr) {
        return rc;
    }
    if (folder.empty()) {
        const std::optional<std::string> named = lv::plat::localizedString("HelpFolderName");
        if (!named) {
            return lv::os::paramErr;
        }
        folder = *named;
    }
    return lv::plat::openHelpFile(fs::path(resources) / folder / page, anchor);
}
