// Small routines of the save-to-folder destination: its texts and alerts (always titled
// with its "DIALOG_TITLE" text), the file-name check of its rows and serial names, trimming
// characters from a name. Main thread.
#pragma once

#include "lvdestcommon/FileNames.h"
#include "lvplat/AlertPort.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::folder {

/// Where the bundle's strings are, relative to the suite folder.
inline constexpr const char* kBundlePath = "/Bundles/Folderdrop.bundle";

/// The localized text of key from the bundle's table ("no  value" when missing).
std::string localText(const char* key);

/// Alert buttons by key (empty for none).
struct FolderButtons
{
    const char* defaultKey = "OK_BUTTON";
    const char* alternateKey = nullptr;
    const char* otherKey = nullptr;
    bool keepsByDefault = false;  // a delete question: Return and Esc keep the files
};

/// Shows the message key filled with args on the process's alert port, titled "DIALOG_TITLE";
/// answers 1 (default), 0 (alternate), -1 (other). Esc answers "CANCEL_BUTTON" when it is
/// offered, else "NO_BUTTON".
int folderAlert(const char* messageKey, const std::vector<std::string>& args = {},
                FolderButtons buttons = {});
/// The same with a text that is already made (a mount service's own message).
int folderAlertText(const std::string& message);

/// Results of the name check.
inline constexpr int kNameOk = 0;
inline constexpr int kNameTooLong = 0x10004;
inline constexpr int kNameEmpty = 0x10005;
inline constexpr int kNameForbidden = 0x10006;
using lv::dest::kMaxNameLength;

/// The shared name check (lv::dest::checkFileName) as this destination's result codes.
int checkFileNameIsAvailable(const std::string& name, int serialLength, std::size_t fileCount);

/// True when the system version is at least `version` (0x1050 for 10.5.0).
bool isCurrentMacOSVersionSatisfied(std::uint32_t version);

/// Cuts the characters of `set` (compared ignoring case) from both ends of text; inner ones stay,
/// and a text of such characters only becomes empty. 0.
int trimSpecialCharacterSet(std::string* text, const std::vector<std::string>& set);

using lv::dest::extensionOf;
using lv::dest::sameNoCase;
using lv::dest::serialName;
using lv::dest::stemOf;

}  // namespace lv::folder
