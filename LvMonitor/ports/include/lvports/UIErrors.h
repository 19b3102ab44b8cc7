// User-facing error numbers: the device and job codes they stand for, their classes, and
// the localized keys of the error window's headline, body and help page. Shared by the
// windows and the headless interface.
#pragma once

#include <cstdint>
#include <string>

namespace lv::app {

/// The UI error number of a device or job code (113 for a code no row names).
[[nodiscard]] std::int32_t convertErrcode(std::uint32_t code);

// Numbers given to the windows directly.
inline constexpr std::int32_t kUIErrCancelled = 5;
inline constexpr std::int32_t kUIErrDisconnected = 25;
inline constexpr std::int32_t kUIErrTimeOut = 32;
inline constexpr std::int32_t kUIErrUnknown = 34;
inline constexpr std::int32_t kUIErrContinueScan = 39;
inline constexpr std::int32_t kUIErrPageLimit = 40;
inline constexpr std::int32_t kUIErrMultiFeed = 42;
inline constexpr std::int32_t kUIErrAllBlank = 97;
inline constexpr std::int32_t kUIErrAsleep = 128;
/// A page found no room on the disk or in the save folder (the job's code, passed on as it is).
inline constexpr std::int32_t kUIErrDiskFull = 38;

/// The window offers to continue scanning.
bool isContinuable(std::int32_t n);
/// The right-hand button finishes the scan keeping the pages.
bool isFinishScan(std::int32_t n);
/// The headline is a format that takes the device code.
bool hasCodedHeadline(std::int32_t n);
/// Shown in the alert window instead of the error window.
bool isAlertWindowError(std::int32_t n);

/// "%.8lx": eight lower-case hexadecimal digits.
std::string hexKey(std::uint32_t value);

/// What the window's texts are made of for number N, device code D and device type T.
struct ErrorTextKeys
{
    enum class Headline
    {
        Keyed,          // localized(headlineKey), filled with the separator when one is asked
        KeyedWithCode,  // localized(headlineKey) used as a format with D
        TimeOut,        // "TIMEOUTHEAD" + "0x%.8lx" of D + "TIMEOUTTAIL"
        Unknown,        // "UNKNOWERRHEAD" + "0x%.8lx" of D + "UNKNOWERRTAIL"
    };
    enum class Separator
    {
        None,
        Decimal,   // both texts take the locale's decimal separator
        Grouping,  // both texts take the locale's grouping separator
    };
    Headline headline = Headline::Keyed;
    std::string headlineKey;
    std::uint32_t bodyNumber = 0;
    std::string bodyKey;
    std::string helpKey;  // "<bodyKey>_ErrorHelpURL"
    Separator separator = Separator::None;
};

/// longPage: the scan used the long-page size.
ErrorTextKeys errorTextKeys(std::int32_t n, std::uint32_t code, std::uint8_t deviceType,
                            bool longPage);

/// The room files need, as the alert window says it: "512 bytes", "190 KB", "1.4 MB",
/// "12 MB", "2.1 GB" (1 KB = 1024 bytes), rounded up so that it never says less than
/// `bytes`.
std::string roomText(std::uint64_t bytes);

}  // namespace lv::app
