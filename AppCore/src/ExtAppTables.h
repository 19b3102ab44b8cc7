// The destination and outside applications the settings store registers and makes
// profiles for, and the list of further destinations shipped beside the main application.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lv::core::config {

inline constexpr const char* kDestinationDescription = "/Contents/LumivaneInfo.plist";

/// Looked for under the folder that holds the main application, else by the launcher's
/// bundle id; registered under a bundle id of its own.
struct BuiltInDestination
{
    const char* relativePath;
    const char* launcherId;
    const char* registeredId;
};

inline constexpr BuiltInDestination kBuiltInDestinations[] = {
    {"Relaydesk/FolderRelay.app", "jp.co.orv.Lumivane.FolderRelay",
     "jp.co.orv.Lumivane.Folderdrop"},
    {"Relaydesk/MailRelay.app", "jp.co.orv.Lumivane.STMApp", "jp.co.orv.Lumivane.MailRelay"},
    {"Relaydesk/PrintRelay.app", "jp.co.orv.Lumivane.STPApp", "jp.co.orv.Lumivane.PrintRelay"},
    {"Relaydesk/WareRelay.app", "jp.co.orv.Lumivane.WareRelay", "jp.co.orv.WareRelayLink"},
};

/// An application registered by bundle id with a fixed path and description file.
struct FixedApplication
{
    const char* bundleId;
    const char* path;
    const char* description;
};

inline constexpr FixedApplication kBusinessCardApplication = {"com.tarnova.orv.Vendrick",
                                                              "/Applications/Vendrick/Vendrick.app",
                                                              "/Contents/LumivaneInfo.plist"};

inline constexpr FixedApplication kOutsideApplications[] = {
    {"com.abbyy.FineReader for Lumivane.Text Relay",
     "/Applications/ABBYY FineReader for Lumivane/Text Relay.app",
     "/Contents/Resources/lumivane.plist"},
    {"com.abbyy.FineReader for Lumivane.Sheet Relay",
     "/Applications/ABBYY FineReader for Lumivane/Sheet Relay.app",
     "/Contents/Resources/lumivane.plist"},
    {"com.abbyy.FineReader for Lumivane",
     "/Applications/ABBYY FineReader for Lumivane/Scan to Searchable PDF.app",
     "/Contents/Resources/lumivane.plist"},
    {"com.irislink.mac.CardirisLumivane",
     "/Applications/Cardiris 3.6 for Lumivane/Cardiris for Lumivane.app",
     "/Contents/lumivane.plist"},
};

/// One entry of Contents/ExtAppList.plist with all three keys; the location made absolute
/// under the folder that holds the main application.
struct ListedApplication
{
    std::string bundleId;
    std::filesystem::path location;
    std::string description;
};

/// The entries in their order; empty when the file is missing or malformed.
std::vector<ListedApplication> readShippedApplications();

/// The built-in destination's application: under the main application's folder, else the
/// one found for its launcher's bundle id; empty when neither exists.
std::filesystem::path findBuiltInDestination(const BuiltInDestination& d);

}  // namespace lv::core::config
