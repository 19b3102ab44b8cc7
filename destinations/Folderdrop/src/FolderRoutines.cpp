// Texts, alerts and name rules of the save-to-folder destination.
#include "lvfolder/FolderRoutines.h"

#include "lvcore/SystemVersion.h"
#include "lvdestcommon/DestRoutines.h"

#include <cctype>

namespace lv::folder {

std::string localText(const char* key) { return lv::dest::getLocalString(kBundlePath, key); }

int folderAlert(const char* messageKey, const std::vector<std::string>& args, FolderButtons buttons)
{
    lv::dest::AlertButtons titles;
    titles.defaultButton = buttons.defaultKey != nullptr ? localText(buttons.defaultKey) : "";
    titles.alternateButton = buttons.alternateKey != nullptr ? localText(buttons.alternateKey) : "";
    titles.otherButton = buttons.otherKey != nullptr ? localText(buttons.otherKey) : "";
    titles.keepsByDefault = buttons.keepsByDefault;
    const std::string format = localText(messageKey);
    return lv::dest::runAlert(lv::plat::alertPort(), localText("DIALOG_TITLE"), titles,
                              format.c_str(), args, localText("NO_BUTTON"),
                              localText("CANCEL_BUTTON"));
}

int folderAlertText(const std::string& message)
{
    lv::dest::AlertButtons titles;
    titles.defaultButton = localText("OK_BUTTON");
    // "%@" with the text as its argument: the text is shown as it is
    return lv::dest::runAlert(lv::plat::alertPort(), localText("DIALOG_TITLE"), titles, "%@",
                              {message});
}

int checkFileNameIsAvailable(const std::string& name, int serialLength, std::size_t fileCount)
{
    return lv::dest::nameCheckCode(
        lv::dest::checkFileName(name, serialLength, fileCount),
        lv::dest::NameCodes<int>{kNameOk, kNameTooLong, kNameEmpty, kNameForbidden});
}

bool isCurrentMacOSVersionSatisfied(std::uint32_t version)
{
    return lv::core::emulatedSystemVersion() >= version;
}

int trimSpecialCharacterSet(std::string* text, const std::vector<std::string>& set)
{
    if (text == nullptr) {
        return 0;
    }
    // a character of the set at this place, compared ignoring case; its length, or 0
    const auto matchAt = [&](std::size_t at) -> std::size_t {
        for (const std::string& c : set) {
            if (c.empty() || at + c.size() > text->size()) {
                continue;
            }
            bool same = true;
            for (std::size_t i = 0; same && i < c.size(); ++i) {
                same = std::tolower(static_cast<unsigned char>((*text)[at + i])) ==
                       std::tolower(static_cast<unsigned char>(c[i]));
            }
            if (same) {
                return c.size();
            }
        }
        return 0;
    };
    std::size_t first = 0;
    for (std::size_t n; first < text->size() && (n = matchAt(first)) != 0;) {
        first += n;
    }
    std::size_t last = text->size();  // one past the last kept character
    while (last > first) {
        std::size_t n = 0;
        for (const std::string& c : set) {
            if (!c.empty() && c.size() <= last - first && matchAt(last - c.size()) == c.size()) {
                n = c.size();
                break;
            }
        }
        if (n == 0) {
            break;
        }
        last -= n;
    }
    *text = text->substr(first, last - first);
    return 0;
}

}  // namespace lv::folder
