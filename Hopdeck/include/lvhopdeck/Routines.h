// Routines shared by the Zarer Aror's parts: where the bundle and its texts are, starting a
// destination application with the scanned files, PDF pages to images, modal alerts (which
// mark the Zarer Aror busy for the host), a destination's setting file, whether it accepts
// text-recognition settings, introduction texts, the free-space test and file deletion.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::hopdeck {

/// <install root>/Bundles/Hopdeck.bundle, whether it exists or not (a missing one is logged).
std::optional<std::filesystem::path> getQMBundlePath();
/// The bundle's text of key (table "Localizable", the user's language, else English); none
/// when the key or the table is missing.
std::optional<std::string> getLocalString(std::string_view key);
/// The localized text, or "" when there is none.
std::string localText(std::string_view key);

/// True when the system version is at least `version` (0x1030 for 10.3.0).
bool isCurrentMacOSVersionSatisfied(std::uint32_t version);
/// 1 when the system version with its bug-fix digit cleared equals `version` (0x1030), else 0.
int isSpecialSystemVersion(std::uint32_t version);

/// Opens a page of the manager's help (with the anchor, else without it): on 10.3.x and
/// 10.6.x systems in the help book named by the main bundle's "CFBundleHelpBookName", on
/// others in the "OrvLvMonHelp" folder of its localized resources. -50 no page, -43 no help
/// book or page, else the desktop's answer (0 shown).
std::int32_t LocateHelpPage(const char* page, const char* anchor);

/// The user's preferences folder; none when it cannot be found.
std::optional<std::filesystem::path> GetPrefsPath();

/// Starts the application (a `.app` folder or a desktop entry) with the files that still
/// exist, in list order, as its arguments; watched like every launch of the system.
/// 0; -50 no application or files (with withFiles), or none of the files exists; -4960 an
/// empty slot in the list; -10814 not an application; else the launcher's code. *pid (when
/// given) receives the process id.
std::int16_t LauchApplication(const std::filesystem::path* appURL,
                              const std::vector<std::filesystem::path>* files, bool withFiles,
                              int* pid = nullptr);

/// The function the PDF-to-images bundle (Bundles/LvPDF2Image.bundle) exports as
/// "LvPDF2Images": writes one image file per page of every PDF next to it and passes each
/// image's path to appendImage in page order. 0, 1 no or empty list, -34 disk full (what
/// was written is removed), other non-zero for a page that cannot be written.
using LvPDF2ImagesFn = std::int32_t (*)(const char* const* pdfs, std::uint32_t count,
                                        void (*appendImage)(void* context, const char* path),
                                        void* context);
/// Pages of the PDFs to image files through that bundle; images is emptied first.
/// 0; -34 disk full; 0xF0000001 no bundle or function, or another failure.
std::int32_t ConvertPDFtoImages(const std::vector<std::filesystem::path>* pdfs,
                                std::vector<std::filesystem::path>* images);

/// A modal alert with up to three buttons (empty: left out), its message filled from format
/// and args (never read as a printf format). 1 default, 0 alternate, -1 other; 0 with
/// nothing shown when there is no format. g_nStatus is 170 while it is up.
int LvRunAlertPanel(const std::string& title, const std::string& defaultButton,
                    const std::string& alternateButton, const std::string& otherButton,
                    const std::optional<std::string>& format,
                    const std::vector<std::string>& args = {});
/// The same, with Esc on the button titled as "NO_BUTTON" unless a button is titled as
/// "CANCEL_BUTTON" (which then keeps Esc). -2 with nothing shown without a format.
int RunAlertPanelAccording2BtnLoc(const std::string& title, const std::string& defaultButton,
                                  const std::string& alternateButton,
                                  const std::string& otherButton,
                                  const std::optional<std::string>& format,
                                  const std::vector<std::string>& args = {});

/// The setting file and bundle id of a built-in destination: the bundle id of the label's
/// application, and the preferences folder + its description's "Application" /
/// "SettingFile", else the label's default name. False for an unknown label, an unreadable
/// description, one without "Application", a setting-file name that is no plain file name,
/// or no name at all. *bundleId may be set also when the answer is false.
bool getExAppInfo(std::string_view label, std::filesystem::path* settingFilePath,
                  std::optional<std::string>* bundleId);

/// True when the volume of `volume` has at least twice the files' total size free. A file
/// whose size cannot be read adds nothing (logged).
bool isEnoughDisk2TimesFreeSize(const std::vector<std::filesystem::path>& files,
                                const std::filesystem::path& volume);
/// Deletes each listed item that exists; missing ones and empty slots are skipped.
void DeleteFiles(const std::vector<std::filesystem::path>* files);
/// The localized introduction text of a built-in label (exact match), or none.
std::optional<std::string> GetAppInfoWithAppName(std::string_view label);
/// True when the label's built-in application has a description whose "OCRValidity" is 1.
bool CheckOCRValid(std::string_view label);

}  // namespace lv::hopdeck
