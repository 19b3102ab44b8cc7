// Common routines of the main application: alerts, facts about the system, number and
// unit conversions, finding and opening other applications and help pages; with the
// common routines of the low library (paths, files, creator text, preview hand-over).
//
// Conventions: texts are UTF-8; a path stands for a file URL, FSSpec or FSRef, and an
// empty path for a null one. Results are 0, -50 bad argument, -43 missing file, -4960 any
// other failure, -10814 application not found, or the code of the call that failed.
// Alerts, help and launching run on the main thread; the path, number and file routines
// may be called from any thread.
#pragma once

#include "lvcore/Common.h"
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

// ---- Help ----

/// 0 when the main bundle can show help, -50 without one.
std::int32_t RegistHelpBook();
/// Opens a local help page (with the anchor, else without). 0, -50 null page, -43 without
/// a help book name or page file, -4960 when the page cannot be shown.
std::int32_t LocateHelpPage(const char* page, const char* anchor);

namespace lv::core {

/// Hooks the application installs; each is thread-safe to set and to call. Until one is
/// installed: no display, and termination requests do nothing.
void setScreenSizeProvider(std::function<bool(std::uint16_t* height, std::uint16_t* width)> f);
void setTerminateHandler(std::function<void()> f);

}  // namespace lv::core
