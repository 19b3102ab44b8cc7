// Local help pages, shown by the desktop's browser.
#include "lvplat/HelpPage.h"

#include "lvplat/AlertPort.h"
#include "lvplat/Launcher.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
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

// A help button that does nothing visible leaves its reason here.
void logHelpFailure(const std::string& what)
{
    console().write(SysLogPriority::Warning, "[Lumivane Manager] help: " + what);
}

// ...and tells the user, who otherwise sees nothing happen: `key` names the message, which
// gets the page's path. Any thread (xdg-open's reaper among them): the port shows it when
// it can, without waiting for an answer.
void tellHelpFailure(const char* key, const char* fallback, const fs::path& file)
{
    AlertRequest notice;
    notice.title =
        localizedString("HelpPageNotShownTitle").value_or("The help page cannot be shown");
    notice.message = fillFormat(localizedString(key).value_or(fallback), {file.string()});
    notice.windowTitle = localizedString("OrvLvMon").value_or("Lumivane Manager");
    alertPort().notify(notice);
}

void tellNotShown(const fs::path& file)
{
    tellHelpFailure("HelpPageNoOpener",
                    "No web browser or other program could show it. The page is \"%@\".", file);
}

// The xdg-open calls not yet reaped, retries included. Never destroyed: a reaping thread may
// still end one while the program exits.
struct Showing
{
    std::mutex mutex;
    std::condition_variable settled;
    int running = 0;
};

Showing& showing()
{
    static Showing* s = new Showing;
    return *s;
}

void endShowing()
{
    Showing& s = showing();
    std::lock_guard lock(s.mutex);
    if (--s.running == 0) {
        s.settled.notify_all();
    }
}

// Hands the page to xdg-open and returns without waiting: where the desktop has no helper,
// xdg-open keeps the browser in the foreground until the user closes it. When it fails with
// the anchor the page goes again without it; a failure after that is logged. The argument
// vector keeps page names from ever being read as commands or options.
std::int32_t startShowing(const fs::path& file, const std::optional<std::string>& anchor)
{
    std::string target = file.string();
    if (anchor) {
        target = "file://" + percentEncode(target, true) + "#" + percentEncode(*anchor, false);
    }
    {
        std::lock_guard lock(showing().mutex);
        ++showing().running;
    }
    const std::int32_t rc = launchDetached({"xdg-open", target}, [file, anchor](int status) {
        // -1: reaped elsewhere, so nothing is known of it
        if (status != 0 && status != -1) {
            if (anchor) {
                (void)startShowing(file, std::nullopt);
            } else {
                logHelpFailure("xdg-open could not show " + file.string() + " (exit status " +
                               std::to_string(status) + ")");
                tellNotShown(file);
            }
        }
        endShowing();
    });
    if (rc != os::noErr) {
        logHelpFailure("xdg-open could not be started to show " + file.string());
        tellNotShown(file);
        endShowing();
    }
    return rc;
}

}  // namespace

std::int32_t openHelpFile(const fs::path& file, const char* anchor)
{
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        logHelpFailure("no help page " + file.string());
        tellHelpFailure("HelpPageMissing", "The page \"%@\" is not installed.", file);
        return os::fnfErr;
    }
    const std::optional<std::string> mark =
        anchor ? std::optional<std::string>(anchor) : std::nullopt;
    return startShowing(file, mark) == os::noErr ? os::noErr : os::genericFailure;
}

void waitForHelpPagesForTesting()
{
    Showing& s = showing();
    std::unique_lock lock(s.mutex);
    s.settled.wait(lock, [&s] { return s.running == 0; });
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
