// Common routines of the main application: alerts, facts about the system, number and
// unit conversions, paths in the install tree and the home folder, small file operations,
// finding and opening other applications, help pages, the creator text of output files
// and the hand-over of a preview image to the scan controller.
//
// Conventions: texts are UTF-8; a path stands for a file URL, FSSpec or FSRef, and an
// empty path for a null one. Results are 0, -50 bad argument, -43 missing file, -4960 any
// other failure, -10814 application not found, or the code of the call that failed.
// Alerts, help and launching run on the main thread; the path, number and file routines
// may be called from any thread.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// QuickDraw rectangle.
struct QDRect
{
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
    bool operator==(const QDRect&) const = default;
};

/// Rectangle in view coordinates.
struct ViewRect
{
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const ViewRect&) const = default;
};

/// Locale identifier chosen at start-up ("en_US", "de_DE"...); none means the user's
/// current locale. Set on the main thread before other threads start, then only read.
extern std::optional<std::string> g_strLocaleID;

// ---- Alerts (main thread) ----

/// Title, message and "OK"; a nonzero code adds "\nError Code: %x" of the code widened
/// with its sign (-4960 shows as ffffeca0).
void MsgAlert(const char* title, const char* message, std::int16_t code);
/// Caution alert with "OK"; 0 once it is dismissed.
std::int32_t MsgNotify(const std::string& error, const std::string& explanation);
/// Caution alert with "OK" (default) and "Cancel": 1 OK, 2 Cancel.
int MsgNotifyOKOrCancel(const std::string& error, const std::string& explanation);
/// Caution alert with "OK" and, when a page is given, "Help", which opens the page and
/// shows the alert again. The button that ended it (1 OK).
int MsgNotifyHasHelp(const std::string& error, const std::string& explanation,
                     const char* helpPage);

// ---- System facts, numbers and geometry ----

/// The system version as BCD (0x1068 for 10.6.8).
std::uint32_t GetMacOSVersion();
/// Pixel size of the main display; false and both 0 without a display.
bool GetScreenSize(std::uint16_t* height, std::uint16_t* width);
/// "English" or a code beginning "en" → "en", and likewise for the other languages;
/// anything else unchanged. Names without regard to case, code prefixes with it.
std::string ConvertLanguageString(std::string_view language);
/// In the locale g_strLocaleID (or the current one): the decimal separator, or the
/// grouping separator ("" when the locale does not group). None when it cannot be had.
std::optional<std::string> CopyCurrentLocaleNumberSeparator(bool decimal);
/// The value in that locale with exactly `digits` fraction digits and no grouping.
std::optional<std::string> CreateStringWithDouble(double value, std::uint8_t digits);
/// The text parsed in that locale as a decimal number; 0 for null or unparsable text.
double GetDoubleWithString(const char* text, std::uint8_t digits);
double GetMM(double inches);
double GetInch(double millimetres);
/// `frame` shrunk along one axis to the proportions of `source`, centred; all zero unless
/// both have nonzero width and height.
void ScaleRect(QDRect* out, const QDRect* source, const QDRect* frame);
/// The picture's proportions fitted into the frame and centred.
void CalculateViewFrame(ViewRect* out, float x, float y, float width, float height,
                        float pictureHeight, float pictureWidth);
/// A new malloc'd block: length byte, then at most 255 characters (longer texts are cut
/// at 255). Null for null text. The caller frees it with free().
unsigned char* ConvertCToPascalString(const char* text);

// ---- Paths ----

/// $HOME. 0, -50 for a null output.
std::int32_t CreateUserHomeFolderPath(std::string* out);
/// The folder that holds the main application bundle (the install root). 0; -50 for null.
std::int32_t GetLvMainAppFolderURL(std::filesystem::path* out);
/// The relative path inside the install root. 0, -50 for a null argument.
std::int32_t GetDylibPath(const char* relative, std::string* out);
/// <main bundle>/Contents/Resources/<first preferred localisation>.lproj.
/// 0, -43 without a main bundle, -50 for a null output or without any localisation.
std::int32_t GetPreferLocalResourcePath(std::string* out);
/// <main bundle>/Contents/Resources/Pictures/[<model folder>/]<name>; none for a null
/// name or without a main bundle.
std::optional<std::string> CreatePicturePath(std::uint8_t hardwareType, const char* name,
                                             bool byModel);
/// The path with the component appended (with a trailing separator when `directory`);
/// none for a null or empty argument.
std::optional<std::filesystem::path> LvCreateURLFromStringAppendingPathComponent(
    const char* path, const char* component, bool directory);

// ---- Files ----

/// *spec = the existing item; *url is cleared in every case. 0, -43, -50 null arguments.
std::int32_t ConvAvailCFURL2FSSpec(std::filesystem::path* url, std::filesystem::path* spec);
/// 0 when the item exists (a dangling link counts), -43, -50 for an empty path, or the
/// file system's code.
std::int32_t CheckFileExistence(const std::filesystem::path& url);
/// Creates an empty file; an existing name is an error (-48). 0, -50, -43 when the
/// folder does not exist, -4960, or the file system's code. *spec = the file.
std::int32_t CreateFileWithUrl(const std::filesystem::path& url, std::filesystem::path* spec);
/// The same without trace lines.
std::int32_t CreateFile(const std::filesystem::path& url, std::filesystem::path* spec);
/// Removes the file when it exists (up to 50 tries, 20 ms apart) and clears *url. -43.
std::int32_t DeleteFile(std::filesystem::path* url);
/// Free bytes of the volume for this user; 0 on failure.
std::uint64_t GetFreeDiskSize(const char* path);
/// Size of the file, following a link; 0 on failure.
std::uint64_t GetFileSize(const std::filesystem::path& url);
/// Bit 0 readable, bit 1 writable for the current user; 0 for null.
int CheckFolderAccessProperty(const char* path);
/// Writes the list as an XML property list. 0, -50 null argument, -4960.
std::int32_t WritePropertyListToFile(const lv::plist::Value* list,
                                     const std::filesystem::path& url);

// ---- Applications ----

/// Finds an application by creator code, bundle id or name (lvplat/AppRegistry.h). One
/// inside the Trash counts as not found. 0, -50 nothing asked for, -10814.
std::int32_t LvFindApplicationForInfo(std::uint32_t creator, const char* bundleId, const char* name,
                                      std::filesystem::path* outRef, std::filesystem::path* outURL);
/// <application>/Contents/Info.plist. 0, -50 null argument, -4960 unreadable.
std::int32_t LvGetInfoPlistFromAppURL(lv::plist::Value* out, const std::filesystem::path& app);
/// True when the application of the bundle id has exactly this display (or bundle) name.
bool CheckAppIsPreApp(const char* name, const char* bundleId);
/// False only when both versions were read and the one at the path is less.
bool IsFindExtAppByPath(const char* appPath, const char* bundleId);
/// Opens the files that exist with the application. 0, -50 when no file is left or an
/// argument is null, -10814 not an application, or the launcher's code.
/// `withReference` carries the main bundle as the launch's reference value.
std::int32_t LauchApplication(const std::filesystem::path& app,
                              const std::vector<std::filesystem::path>* files, const void* unused,
                              bool withReference);
/// Starts the application without documents. 0, -50 for an empty path, or the error.
std::int32_t LauchAppSetting(const std::filesystem::path& app, const void* unused,
                             bool withReference);
/// True when the item exists; *icon = its icon file (CFBundleIconFile, or the desktop
/// entry's Icon: a path or a theme name), "" for the generic icon of its kind.
bool GetApplicationIconRef(const char* path, std::string* icon);
/// Frees the started OCR engines through the OCR control library.
void LvFreeEngine();
/// LvFreeEngine, then asks the application to terminate.
void LvTerminateAppWithEngine();

// ---- Help, output files, scan controller ----

/// 0 when the main bundle can show help, -50 without one.
std::int32_t RegistHelpBook();
/// Opens a local help page (with the anchor, else without). 0, -50 null page, -43 without
/// a help book name or page file, -4960 when the page cannot be shown.
std::int32_t LocateHelpPage(const char* page, const char* anchor);
/// Creator text of output files for a hardware type, or for the connected scanner.
const char* GetCommentWithHardWareType(const std::uint8_t* hardwareType);
/// Hands {"ScanPreviewHandle", "ScanPreviewHandleSize"} to the scan controller. 0.
/// Any thread.
std::int32_t SetPreview2Monitor(std::int32_t handle, std::int32_t size);

namespace lv::core {

/// Hooks the application installs; each is thread-safe to set and to call. Until one is
/// installed: no display, no connected-scanner type (the default device type 30 is used),
/// previews are dropped, and termination requests do nothing.
void setScreenSizeProvider(std::function<bool(std::uint16_t* height, std::uint16_t* width)> f);
void setConnectedHardwareTypeProvider(std::function<std::uint8_t()> f);
void setPreviewHandler(std::function<void(const lv::plist::Dict& preview)> f);
void setTerminateHandler(std::function<void()> f);

}  // namespace lv::core
