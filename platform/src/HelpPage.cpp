// Local help pages, shown by the desktop's browser.
#include "lvplat/HelpPage.h"

#include "lvplat/Launcher.h"
#include "lvplat/OsErrors.h"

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

}  // namespace

std::int32_t openHelpFile(const fs::path& file, const char* anchor)
{
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        return os::fnfErr;
    }
    if (anchor && showPage(file, anchor)) {
        return os::noErr;
    }
    return showPage(file, nullptr) ? os::noErr : os::genericFailure;
}

}  // namespace lv::plat
