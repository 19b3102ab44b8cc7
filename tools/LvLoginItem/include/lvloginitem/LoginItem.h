// The manager as a login item of the current user: an XDG autostart entry, older entries
// of the manager removed wherever they point, and the outcome told in one alert.
#pragma once

#include "lvplat/AlertPort.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::tools {

inline constexpr std::int32_t kLoginItemFailed = -50;  // the only failure code
/// File name of the manager's autostart entry.
inline constexpr const char* kLoginItemEntryName = "lumivane-manager.desktop";

struct LoginItemOptions
{
    /// Starts the manager at once, without bringing it forward; null starts nothing.
    std::function<void(const std::vector<std::string>& argv)> startNow;
    /// Where the program of each removed entry is reported.
    std::FILE* removedLog = stderr;
};

/// The command line that starts the installed manager: its program, behind
/// "env LUMIVANE_ROOT=<root>" when the install root is not the default one.
std::vector<std::string> managerCommand();

/// Splits a desktop entry's Exec value into arguments (double quotes and their escapes).
/// False for an unbalanced quote or a bad escape.
bool splitExec(const std::string& exec, std::vector<std::string>* argv);
/// Joins arguments into an Exec value that splitExec reads back exactly. False when an
/// argument holds a character no desktop entry can carry (a line end or NUL).
bool joinExec(const std::vector<std::string>& argv, std::string* exec);

/// Registers the manager: 0 or kLoginItemFailed. With a usable HOME on 10.6 the manager is
/// started first (options.startNow), whatever comes of the registration. Nothing in the autostart
/// folder changes unless every entry there could be read; the new entry is written before
/// the older ones are removed.
[[nodiscard]] std::int32_t RegisterLoginItem(const LoginItemOptions& options);

/// The localized texts of the alert; a missing key reads as the key itself.
struct LoginItemTexts
{
    std::string title = "Info_Title";
    std::string success = "Reg_Suc_auto_close";
    std::string failure = "Reg_Failure";
};
/// The texts from a bundle's Resources folder, in the user's preferred localization.
LoginItemTexts loadLoginItemTexts(const std::filesystem::path& resources);

/// The whole run: the registration, then one caution alert with the outcome (a success
/// closes itself after 10 s). Returns the exit status, always 0.
int RunLvLoginItem(lv::plat::AlertPort& alerts, const LoginItemTexts& texts,
                   const LoginItemOptions& options);

}  // namespace lv::tools
