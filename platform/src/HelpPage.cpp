// Local help pages, shown by the desktop's browser.
#include "lvplat/HelpPage.h"

#include "lvplat/Launcher.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

namespace lv::plat {

namespace fs = std::filesystem;

namespace {

bool isUnreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view s, bool keepSlash)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// The argument vector keeps page names from ever being read as commands or options.
bool showPage(const fs::path& file, const char* anchor)
{
    std::string target = file.string();
    if (anchor) {
        target = "file://" + percentEncode(target, true) + "#" + percentEncode(anchor, false);
    }
    int status = -1;
    return runAndWait({"xdg-open", target}, &status) == os::noErr && status == 0;
}

// A help button that does nothing visible leaves its reason here.
void logHelpFailure(const std::string& what)
{
    console().write(SysLogPriority::Warning, "[Lumivane Manager] help: " + what);
}

}  // namespace

std::int32_t openHelpFile(const fs::path& file, const char* anchor)
{
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        logHelpFailure("no help page " + file.string());
        return os::fnfErr;
    }
    if (anchor && showPage(file, anchor)) {
        return os::noErr;
    }
    if (showPage(file, nullptr)) {
        return os::noErr;
    }
    logHelpFailure("xdg-open could not show " + file.string());
    return os::genericFailure;
}

std::int32_t mainHelpBookFolder(std::string* out)
{
    out->clear();
    const fs::path infoPlist = lv::paths::mainBundle() / "Contents/Info.plist";
    lv::plist::Value info;
    if (lv::plist::readFile(infoPlist, &info) != os::noErr) {
        logHelpFailure("no help book: " + infoPlist.string() + " cannot be read");
        return os::fnfErr;
    }
    const auto text = [&info](const char* key) {
        const lv::plist::Value* v = info.find(key);
        return v && v->asString() ? *v->asString() : std::string();
    };
    const std::string book = text("CFBundleHelpBookName");
    if (!book.empty()) {
        const std::string folder = text("CFBundleHelpBookFolder");
        *out = folder.empty() ? book : folder;
        return os::noErr;
    }
    logHelpFailure("no help book named in " + infoPlist.string());
    return os::fnfErr;
}

}  // namespace lv::plat
