// Texts, alerts and name rules of the save-to-folder destination.
#include "lvfolder/FolderRoutines.h"

#include "lvdestcommon/DestRoutines.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lv::folder {

std::string localText(const char* key) { return lv::dest::getLocalString(kBundlePath, key); }

int folderAlert(const char* messageKey, const std::vector<std::string>& args, FolderButtons buttons)
{
    lv::dest::AlertButtons titles;
    titles.defaultButton = buttons.defaultKey != nullptr ? localText(buttons.defaultKey) : "";
    titles.alternateButton = buttons.alternateKey != nullptr ? localText(buttons.alternateKey) : "";
    titles.otherButton = buttons.otherKey != nullptr ? localText(buttons.otherKey) : "";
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
    const auto length = static_cast<long>(QString::fromStdString(name).size());
    const long digits =
        fileCount == 0 ? 1 : static_cast<long>(std::floor(std::log10(double(fileCount)))) + 2;
    const long total =
        serialLength > 0 ? length + std::max<long>(serialLength, digits) : length + serialLength;
    if (total > static_cast<long>(kMaxNameLength)) {
        return kNameTooLong;
    }
    if (name.empty()) {
        return kNameEmpty;
    }
    if (name.front() == '.' || name.find('/') != std::string::npos ||
        name.find(':') != std::string::npos) {
        return kNameForbidden;
    }
    return kNameOk;
}

int trimSpecialCharacterSet(std::string* text, const std::vector<std::string>& set)
{
    if (text == nullptr) {
        return 0;
    }
    for (const std::string& c : set) {
        if (c.empty()) {
            continue;
        }
        for (std::size_t at; (at = text->find(c)) != std::string::npos;) {
            text->erase(at, c.size());
        }
    }
    return 0;
}

std::string serialName(const std::string& head, int digits, std::size_t index,
                       const std::string& extension)
{
    std::string number = std::to_string(index + 1);
    if (static_cast<int>(number.size()) < digits) {
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    }
    std::string name = head + "_" + number;
    if (!extension.empty()) {
        name += "." + extension;
    }
    return name;
}

std::string stemOf(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string extensionOf(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : fileName.substr(dot + 1);
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace lv::folder
