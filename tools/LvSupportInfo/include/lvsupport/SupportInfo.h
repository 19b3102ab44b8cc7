// The support-information collector: copies of the product's settings, version file,
// crash reports, console log and system log, a listing of the modes, owners and locks of the
// product's files, and a report of the computer, gathered into a folder the user names.
//
// Results: 0; -124 no room on a network volume that reports 0 bytes free (what was copied
// stays); -50 no argument or no existing destination folder; -19 an argument that is not
// UTF-8; -20 an old copy could not be replaced; -43 a copy failed or a report's folder is
// gone; -34 no room for a copy; -33 no room for a report; -120 the preferences folder
// could not be listed; 257 a block of the system report failed; an exit status of "ls";
// a report write's code. On any result but 0 and -124 everything the run made in the
// destination is removed again; the folder itself and what it held before stay.
// Main thread only.
#pragma once

#include "lvplat/Clock.h"
#include "lvplat/CommandRunner.h"
#include "lvplat/FontLookup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lv::tools {

inline constexpr std::int32_t kNoRoomOnNetworkVolume = -124;
inline constexpr std::int32_t kNotUtf8 = -19;
inline constexpr std::int32_t kCannotReplace = -20;
inline constexpr std::int32_t kCopyFailed = -43;
inline constexpr std::int32_t kNoRoomForCopy = -34;
inline constexpr std::int32_t kNoRoomForReport = -33;
inline constexpr std::int32_t kSystemBlockFailed = 257;

inline constexpr const char* kConfigCopiesFolder = "Lumivane Config Files";
inline constexpr const char* kListingReportName = "Lumivane_LS_Permission_List.txt";
inline constexpr const char* kSystemReportName = "Lumivane_SystemInfoList.txt";

/// Where the collector reads the machine.
struct SupportInfoSources
{
    lv::plat::CommandRunner& runner;  // ls, journalctl, groups, lsblk, dpkg-query
    lv::Clock& clock;                 // the report's time
    /// The folder under which etc/, proc/, sys/ and var/ are read ("/" on a real run); the
    /// USB devices come from its sys/bus/usb/devices.
    std::filesystem::path systemRoot = "/";
    /// The fonts that answer the names text recognition asks for.
    lv::plat::FontLookup* fonts = &lv::plat::systemFontLookup();
};

/// The whole run for the command line's first argument (none: nullopt).
[[nodiscard]] std::int32_t CollectSupportInfo(const std::optional<std::string>& destination,
                                              const SupportInfoSources& sources);

/// The listing report's text (main sections, then locks); 0 or the failing code.
[[nodiscard]] std::int32_t MakeListingReport(const SupportInfoSources& sources, std::string* text);
/// The system report's text; 0 or 257.
[[nodiscard]] std::int32_t MakeSystemReport(const SupportInfoSources& sources, std::string* text);

}  // namespace lv::tools
