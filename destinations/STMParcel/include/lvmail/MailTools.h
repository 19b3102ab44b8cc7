// Which mail client the user has chosen for "mailto" links, from the desktop's default
// applications lists, as one of the client codes the e-mail destination supports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lv::mail {

/// Client codes. The desktop files each stands for are in kMailClients.
inline constexpr std::uint16_t kClientUnsupported = 0;
inline constexpr std::uint16_t kClientDesktopMail = 1;  // the desktop's own mail client
inline constexpr std::uint16_t kClientThunderbird = 2;
inline constexpr std::uint16_t kClientKMail = 3;
inline constexpr std::uint16_t kClientOther = 4;  // any other client xdg-email hands to
inline constexpr std::uint16_t kClientClawsMail = 5;

/// The clients known by name: desktop-file ids (case ignored) and their codes. Every client,
/// known or not, is handed the files through xdg-email, except Claws Mail, which gets them on
/// its own command line (STMMailController::forClient); the code decides that and whether
/// the account check applies (only to code 1).
struct MailClient
{
    const char* desktopId;
    std::uint16_t code;
};
inline constexpr MailClient kMailClients[] = {
    {"org.gnome.Evolution.desktop", kClientDesktopMail},
    {"evolution.desktop", kClientDesktopMail},
    {"thunderbird.desktop", kClientThunderbird},
    {"org.mozilla.Thunderbird.desktop", kClientThunderbird},
    {"mozilla-thunderbird.desktop", kClientThunderbird},
    {"org.kde.kmail2.desktop", kClientKMail},
    {"kmail.desktop", kClientKMail},
    {"claws-mail.desktop", kClientClawsMail},
};

/// The code of a desktop-file id; kClientOther when it is not in the table.
std::uint16_t mailClientCode(std::string_view desktopId);

/// The files read, in order of precedence; the first that names a "mailto" handler decides.
/// mimeapps.list: $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications,
/// each of $XDG_DATA_DIRS/applications.
std::vector<std::filesystem::path> mimeappsFiles();
/// The older defaults.list in $XDG_DATA_HOME/applications and each $XDG_DATA_DIRS/applications.
std::vector<std::filesystem::path> defaultsListFiles();

/// *out is set to 1 first. 0 with the code stored (kClientOther for a client not in the
/// table); 0 with code 1 when no handler is recorded; 0x1000001 (code 1) when the entry
/// names no application; -3 when a file that exists cannot be read; -50 for a null out.
[[nodiscard]] std::int32_t GetDefaultMailTools(std::uint16_t* out);
/// The same from the older defaults.list files.
[[nodiscard]] std::int32_t GetDefaultMailTools103(std::uint16_t* out);
/// The detection of the running system: GetDefaultMailTools103 on 10.2 and 10.3, whose
/// desktops keep the binding in the older lists, else GetDefaultMailTools.
[[nodiscard]] std::int32_t detectDefaultMailTools(std::uint16_t* out);
/// The same over the given files, in order.
[[nodiscard]] std::int32_t defaultMailToolsFrom(const std::vector<std::filesystem::path>& files,
                                                std::uint16_t* out);

/// The e-mail destination's localized text, "no  value" when the key is missing.
std::string getLocalString(std::string_view key);

/// Alert buttons by key (null for none).
struct MailButtons
{
    const char* defaultKey = "OK_BUTTON";
    const char* alternateKey = nullptr;
    const char* otherKey = nullptr;
    bool keepsByDefault = false;  // a delete question: Return and Esc keep the files
};
/// Shows the message key filled with args on the process's alert port, titled
/// "STM_MSG_TITLE"; answers 1 (default), 0 (alternate), -1 (other). Main thread.
int mailAlert(const char* messageKey, const std::vector<std::string>& args = {},
              MailButtons buttons = {});

}  // namespace lv::mail
