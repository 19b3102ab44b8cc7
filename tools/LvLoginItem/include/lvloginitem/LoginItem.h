// The manager as a login item of the current user: an XDG autostart entry, older entries
// of the manager removed wherever they point, and the outcome told in one alert.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/Paths.h"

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

/// The command line that starts the manager installed under `root`: its program, behind
/// "env LUMIVANE_ROOT=<root>" when that is not the default install root.
std::vector<std::string> managerCommand(const std::filesystem::path& root);
/// The same for this install root.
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

/// One login item: its desktop entry in the autostart folder and the command line it starts
/// (empty for an entry that starts nothing).
struct LoginItemEntry
{
    std::filesystem::path file;
    std::vector<std::string> command;
};

/// The current user's login items read and written back as one list, as a preference service
/// keeps one value of a domain: copy() reads the autostart folder's *.desktop entries in name
/// order, set() records the list to keep, synchronize() writes it. The folder is never changed
/// outside synchronize(). Main thread only.
class LoginItemList
{
public:
    explicit LoginItemList(std::filesystem::path folder = lv::paths::autostartDir());

    /// The items; none when an entry cannot be read as a desktop entry or the folder cannot be
    /// listed (a damaged folder is never the base of a write). A missing folder holds none.
    std::optional<std::vector<LoginItemEntry>> copy() const;
    /// The list the next synchronize() writes (every item with the file it goes to).
    void set(std::vector<LoginItemEntry> items);
    /// Writes the list set on top of the folder as it is now: each item that is new or starts
    /// another command (atomically), then removes the entries the list no longer holds, then
    /// makes the folder's changes durable. True when nothing was set or all of it was written
    /// and synced; false (also when the folder no longer reads) leaves the list set.
    [[nodiscard]] bool synchronize();

private:
    std::filesystem::path m_folder;
    std::optional<std::vector<LoginItemEntry>> m_pending;
};

/// How the older variant finds the manager.
struct LegacyLoginItemOptions
{
    /// The tool's own bundle (its .app folder): the manager is "Lumivane Manager.app" beside it.
    std::filesystem::path ownBundle;
    /// Otherwise it is looked up by its bundle id here (null: the system's applications).
    const lv::plat::AppRegistry* registry = nullptr;
    /// Where the program of each removed entry is reported.
    std::FILE* removedLog = stderr;
    /// The program's launcher, the same as the other variant's; this variant starts nothing
    /// through it (nor otherwise).
    std::function<void(const std::vector<std::string>& argv)> startNow;
};

/// The older variant's registration: the manager found beside the tool, else by its bundle id;
/// the list read through LoginItemList, the manager's older items (same program name, any
/// letter case) dropped, the new one appended, the list written back and synchronised. Nothing
/// is started. 0 when the synchronisation reports success; kLoginItemFailed, or the lookup's
/// error when the manager cannot be found.
[[nodiscard]] std::int32_t RegisterLoginItemLegacy(const LegacyLoginItemOptions& options);

/// The localized texts of the alert; a missing key reads as the key itself.
struct LoginItemTexts
{
    std::string title = "Info_Title";
    std::string success = "Reg_Suc_auto_close";
    std::string failure = "Reg_Failure";
};
/// The texts from a bundle's Resources folder, in the user's preferred localization; the
/// success text is the one of `successKey` ("Reg_Successful" for the older variant).
LoginItemTexts loadLoginItemTexts(const std::filesystem::path& resources,
                                  const char* successKey = "Reg_Suc_auto_close");

/// The whole run: the registration, then one caution alert with the outcome (a success
/// closes itself after 10 s). Returns the exit status, always 0.
int RunLvLoginItem(lv::plat::AlertPort& alerts, const LoginItemTexts& texts,
                   const LoginItemOptions& options);
/// The older variant's run: the registration, then one caution alert that stays until it is
/// answered. Returns the exit status, always 0.
int RunLvLoginItemLegacy(lv::plat::AlertPort& alerts, const LoginItemTexts& texts,
                         const LegacyLoginItemOptions& options);

}  // namespace lv::tools
