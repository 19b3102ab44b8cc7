// The note document destination's settings: its setting file (the destination's own choices
// under "Lumivane Settings", the scan's values the manager and the Zarer Aror write under
// "Manager Settings", the launch mode), the process-wide record of ten integers that the run,
// the settings window and the recognition read, and the class that reads and writes them.
// Main thread (one run per process; the record is not locked).
#pragma once

#include "lvplat/PropertyList.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lv::stnb2 {

/// Codes of the settings.
inline constexpr std::int32_t kNoEngine = 6;        // no recognition engine installed
inline constexpr std::int32_t kBadSetting = 0x103;  // a value outside its range
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.NoteRelaySetting.plist";

/// The record's fields, in their stored order.
enum SettingField : std::size_t
{
    kLaunchMode = 0,
    kCancelPDFs,
    kManagerOCR,
    kManagerLanguage,
    kManagerPageMode,
    kPDFPages,
    kSplitPageNum,
    kOCROn,
    kLanguage,
    kPageMode,
    kFieldCount,
};

/// g_stnb2SettingInfo: ten 32-bit integers, made on first use and freed by the run's close
/// or by the settings window as it closes.
struct STNB2SettingInfo
{
    std::array<std::int32_t, kFieldCount> field{};
};
/// The record, or null when there is none.
STNB2SettingInfo* settingInfo();
/// The record, made (zeroed) when absent.
STNB2SettingInfo& makeSettingInfo();
void freeSettingInfo();

/// The installed-engine mask of the recognition library (bit 1 and 4 Japanese, 2 European).
using EngineMaskFn = std::function<std::int32_t()>;

/// The integer value of a key of the running application's strings table (0 when missing).
std::int32_t localizedInt(const std::string& key);

class STNB2PlistInfo
{
public:
    /// engineMask: null asks the recognition library.
    explicit STNB2PlistInfo(EngineMaskFn engineMask = {});

    /// Finds the setting file, loads it and, when no record exists yet, reads it into a new
    /// record: 0, 0x103, 6, or -108 when no path can be formed.
    std::int32_t construct();
    /// Keeps the path and loads the file when it exists; false only for a file that exists
    /// but cannot be read.
    bool setPlistPath(const std::filesystem::path& path);
    /// Defaults, then the loaded file's values: 0, 0x103, or resetPlistConfig's 6 when
    /// nothing was loaded.
    std::int32_t readPlistConfig();
    /// Makes the record when absent and fills its defaults: 0, 6 when no engine is installed
    /// (the language is then left as it was), -108.
    std::int32_t resetPlistConfig();
    /// Reads the loaded file into the record in its fixed order, each value stored before it
    /// is checked: 0, 0x103 at the first value out of range, -50 nothing loaded.
    std::int32_t initGlobalSettingInfo();
    /// The number under key (inside dictKey when given); def when missing or not a number.
    std::int32_t getIntValueForKey(const char* key, const char* dictKey, std::int32_t def) const;
    /// Writes the record's OCR on, language and page mode as "Lumivane Settings", every other
    /// key of the file as loaded. False without a path or when writing fails.
    bool savePlistConfig();
    /// The setting file: the preferences folder joined with NoteRelay's "SettingFile", or
    /// the default name.
    std::filesystem::path createSettingFilePath() const;
    /// The launch mode as the file says now (0 when it cannot be read).
    std::int32_t readLaunchMode() const;

    const std::filesystem::path& plistPath() const { return m_strPlistPath; }
    std::int32_t engineMask() const;

private:
    std::optional<lv::plist::Dict> m_dictPlistInfo;
    std::filesystem::path m_strPlistPath;
    EngineMaskFn m_engineMask;
};

/// NoteRelay's launcher description in the suite.
std::filesystem::path noteRelayApp();
/// The "Label" of NoteRelay's description, or "NoteRelay (Document)".
std::string noteRelayLabel();

}  // namespace lv::stnb2
