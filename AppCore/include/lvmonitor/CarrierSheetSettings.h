// Settings of the carrier-sheet uniting plug-in, kept in the plug-in's own preference domain
// (named by the main bundle's "CFBundleUniteID"): process mode, page size and up to five
// custom page sizes (unit 0 millimetres, 1 inches).
//
// Results: 0; -50 when the preferences folder cannot be read and written;
// lv::settings::kConfigFailure (0xc0000001) for any other failure. Main thread only; the
// store has no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum Unite_ConfigKinds : int
{
    kUniteProcessMode = 0,
    kUnitePositionX = 1,
    kUnitePositionY = 2,
    kUnitePageSizeCode = 3,
    kUniteCustomPagesizes = 4,
    kUniteCustomPagesizeCode = 5,
};

class UnitConfig
{
public:
    UnitConfig() = delete;

    /// Defaults, then the domain's values when they validate; a domain with bad values
    /// opens with defaults (0).
    [[nodiscard]] static std::int32_t OpenConfig();
    static void CloseConfig();
    static bool IsOpen();
    static std::int32_t ResetConfig();
    [[nodiscard]] static std::int32_t ReadConfig();
    [[nodiscard]] static std::int32_t VerifyValidateConfig();
    [[nodiscard]] static std::int32_t VerifyValidateCustomPages();
    /// The value as a signed 32-bit number, 0 when absent; nothing while closed.
    static void GetConfig(Unite_ConfigKinds kind, long* value);
    static void SetConfig(Unite_ConfigKinds kind, long value);
    [[nodiscard]] static std::int32_t SaveConfig();
    [[nodiscard]] static std::int32_t SaveConfig(Unite_ConfigKinds kind);
    static std::optional<std::string> GetKeyString(short id);
    static std::optional<std::string> GetCustomPageKeyString(short id);
    static long GetCustomPagesCount();
    static void GetCustomPageConfig(long n, std::optional<std::string>* name, double* width,
                                    double* height, signed char* unit);
    static void SetCustomPageConfig(long n, std::optional<std::string_view> name, double width,
                                    double height, signed char unit);
    static void DeleteCustomPage(long n);
    static long GetCustomPageSizeIndexByID(long id);
    static long GetCustomPageSizeIDByIndex(long n);
    static bool IsPreferenceFolderAccessible();
};
