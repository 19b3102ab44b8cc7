// The routines shared by the destination bundles (folder, e-mail, online document, note,
// print). Each logs its own failures with its name in brackets, returns a status and never
// throws. Main thread unless said otherwise.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvplat/Clock.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lv::dest {

namespace fs = std::filesystem;

/// The text a missing string shows (two spaces, as the tables' callers expect).
inline constexpr const char* kNoValue = "no  value";

/// The localized text of key from the "Localizable" table of a bundle under the suite folder
/// (bundlePath relative to it, with or without a leading "/", e.g. "Bundles/Docsdrop.bundle");
/// null: the main application's table. kNoValue when the key or table is missing.
std::string getLocalString(const char* bundlePath, std::string_view key);
/// Drops the cached tables.
void resetLocalStringsForTesting();

/// The three buttons of an alert (empty for none) and the answer codes. A question whose
/// default button deletes files (or settings) sets `keepsByDefault`: the buttons keep their
/// order, but Return presses the No button (the last button when no title names No, as when
/// the strings could not be read) and Esc never the default one, so that no key alone throws
/// anything away.
struct AlertButtons
{
    std::string defaultButton;
    std::string alternateButton;
    std::string otherButton;
    bool keepsByDefault = false;
    /// A statement whose other button asks nothing (Help): shown without a question mark.
    bool notice = false;
};
inline constexpr int kAlertDefault = 1;
inline constexpr int kAlertAlternate = 0;
inline constexpr int kAlertOther = -1;

/// The message filled from a localized format with its arguments; the result is shown as
/// text and never read as a format again, so a "%" in a file name shows unchanged.
std::string alertMessage(std::string_view format, const std::vector<std::string>& args);

/// Shows the alert on `port` (title, message, buttons in the order default, alternate,
/// other); answers kAlertDefault, kAlertAlternate or kAlertOther. A message without a format
/// shows nothing and answers 0. The button titled `cancelButtonTitle` answers the Escape key;
/// without one, the button titled `noButtonTitle`. A title that several buttons bear names
/// none of them.
int runAlert(lv::plat::AlertPort& port, const std::string& title, const AlertButtons& buttons,
             const char* format, const std::vector<std::string>& args,
             const std::string& noButtonTitle = {}, const std::string& cancelButtonTitle = {});

/// 1 when the system version with its bug-fix digit cleared equals `version` (0x1020 for any
/// 10.2), else 0.
int isSpecialSystemVersion(std::uint32_t version);

/// Opens a page of the main application's help (Resources/<lang>.lproj/<folder>/page: the
/// help book's folder on 10.3 and 10.6, else "OrvLvMonHelp"); -50 no page, -43 no help book
/// or missing page, else the desktop's result.
std::int32_t LocateHelpPage(const char* page, const char* anchor);
/// A picture the suite installs for every window (the recognition languages' flags among
/// them): <main bundle>/Contents/Resources/Pictures/<name>. Empty for no name.
fs::path CreatePicturePath(const char* name);

/// 0 when every path names an existing file; -43 one is missing or a folder; -50 none given.
std::int32_t checkFilesExist(const std::vector<fs::path>* files);
/// The first missing file from `start` on, or "" (also for a bad index).
std::string CheckFileLostFromIndex(const std::vector<fs::path>& files, int start);
/// 1 when twice the source's size fits in the free space of the target's folder's volume,
/// else 0; 1 when the source's size cannot be read.
int IsEnoughFreeSizeWithFile(const fs::path& source, const fs::path& target);
/// 1 when the file's size x factor fits in the free space of the volume `folder` is on (the
/// folder the caller writes to), else 0; 1 when the size cannot be read.
int IsEnoughFreeSizeInRootDisk(const fs::path& file, float factor, const fs::path& folder);
/// Sum of the files' sizes, links followed; unreadable files count 0.
std::uint64_t GetFileSize(const std::vector<fs::path>& files);
/// The whole file; a non-zero `expectedSize` must match. 0, -50, -43, -4960.
std::int32_t ReadScanTempFile(const fs::path& file, std::vector<std::uint8_t>* out,
                              std::uint64_t expectedSize);

/// The private temporary folder + subfolder (made 0700 when missing). 0, -4960.
std::int32_t GetTempFolder(fs::path* out, const std::string& subfolder);
/// A new folder of its own in the temporary subfolder (the online destination's
/// "Deva2VIoc" unless named), named by the date and time and made exclusively (two calls
/// never share one). 0, -5011.
std::int32_t GetNoteRelaytmpFolder(fs::path* out, const lv::Clock& clock,
                                   const std::string& subfolder = "Deva2VIoc");
/// Removes the files and then (deleteFolder) the folder of each, when that folder lies in
/// the private temporary folder: a destination's working files, never a user's folder.
void removeFiles(const std::vector<fs::path>& files, bool deleteFolder);

/// The manager's bus name (its bundle identifier): the Zarer Aror answers from there. ""
/// when it cannot be read.
std::string managerService();

/// A value of the online destination's description, "Relaydesk/DocsRelay.app/Contents/
/// LumivaneInfo.plist" in the suite folder (or `ownApp`'s when given): the key's entry,
/// inside the dictionary `dictKey` when given. 0; -50 no key; -43 missing file or a folder;
/// -108 unreadable; -19 dictKey names no dictionary; *out unchanged when the key is absent.
std::int32_t CreateLumivaneInfoValue(lv::plist::Value* out, const char* key, const char* dictKey,
                                     const fs::path& ownApp = {});

/// A new keychain item name: "Deva2VI_" + local yymmddhhmmssmmm (12-hour clock).
std::string getKeychainName(const lv::Clock& clock);
/// The keychain item names the main application's preference file still uses (top level,
/// the Zarer Aror's settings, every profile); empty when it cannot be read. *readable
/// (optional) tells a file that is missing (true) from one that is there but cannot be read
/// (false), whose names are unknown.
std::vector<std::string> getKeychainNameArray(const fs::path& preferences,
                                              bool* readable = nullptr);
int isFindNameInArray(const std::vector<std::string>& names, std::string_view name);

/// ASCII letters compared without regard to case (bundle ids, setting keys).
bool sameIgnoringCase(std::string_view a, std::string_view b);

/// The recognition library's installed-engine mask; 0 when it cannot be asked.
std::int32_t GetCurrentUsedEngine();
/// A language the recognition library reads (1-4 Japanese, Chinese, Korean; 10-17 English to
/// Turkish).
inline bool isRecognitionLanguage(std::int32_t id)
{
    return (id >= 1 && id <= 4) || (id >= 10 && id <= 17);
}
/// The recognition size rule: bytes + pages x 100 KiB reaching 1 GiB.
bool exceedsOcrSize(std::uint64_t bytes, std::uint64_t pages);
/// 1 when some existing PDF reaches the rule; files that are not PDF are skipped.
int CheckIfExceedOCRSize(const std::vector<fs::path>& pdfs);

}  // namespace lv::dest
