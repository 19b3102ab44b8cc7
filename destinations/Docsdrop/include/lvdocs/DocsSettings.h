// The online document destination's settings: the setting file the manager and the Zarer
// Aror write before a run (read into one record, the destination's own keys written back),
// and the destination's own small preferences file. Main thread.
#pragma once

#include "lvdestocr/OcrController.h"
#include "lvplat/DocsService.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lv::docs {

namespace fs = std::filesystem;

/// The setting file's name when DocsRelay's description names none.
inline constexpr const char* kDefaultSettingFile = "jp.co.orv.Lumivane.Deva2VISetting.plist";
/// The destination's own preferences file.
inline constexpr const char* kOwnPreferencesFile = "jp.co.orv.Lumivane.Deva2VIoc.plist";
inline constexpr const char* kCloseUploadWindowKey = "CloseUploadWindow";
/// Where the service is (see the client's PROTOCOL.md).
inline constexpr const char* kServiceUrlKey = "ServiceURL";
inline constexpr const char* kServiceCaFileKey = "ServiceCAFile";

/// A value of the setting file out of its range.
inline constexpr std::int32_t kSettingOutOfRange = 259;
/// No recognition engine is installed (the language list stays empty).
inline constexpr std::int32_t kNoEngine = 6;

/// The run's settings, in the file's order.
struct DocsdropSettingInfo
{
    std::int32_t LaunchMode = 0;  // 1 started by the manager, 2 by the Zarer Aror
    std::int32_t CancelPDFs = 0;
    std::int32_t ManagerOCR = 0;
    std::int32_t ManagerPDFLagOCR = 1;   // the manager's recognition language
    std::int32_t ManagerPDFPageOCR = 0;  // the manager's first-page-only flag
    std::int32_t PDFPages = 0;
    std::int32_t SplitPageNum = 0;
    std::int32_t OCR = 1;  // the destination's recognition on
    std::int32_t OCRLanguage = 0;
    std::int32_t PDFPageOCR = 0;  // the destination's first-page-only flag
    std::int32_t DeleteFile = 0;
    std::int32_t IsSaveKeyChain = 0;
    std::string KeyChain;  // the stored account's item name, "" for none

    /// What the shared recognition step takes from the record.
    lv::dest::OcrRunSettings ocrSettings() const;
};

/// The setting file and its record (STGDPlistInfo).
class STGDPlistInfo
{
public:
    /// Path from DocsRelay's description ("Application" -> "SettingFile") in the suite,
    /// else the default name, in the preferences folder.
    static fs::path createSettingFilePath();

    /// Reads the file at createSettingFilePath(): 0, or 259 at the first value out of range
    /// (logged with key and value). A missing file gives the defaults. A file that is there
    /// but cannot be read (damaged, not a dictionary, no access) gives the defaults with the
    /// scans kept after the upload (DeleteFile 1), logged, and unreadable() tells.
    std::int32_t construct();
    std::int32_t construct(const fs::path& path);
    /// Defaults before reading, from the installed engines: kNoEngine when there is none.
    std::int32_t resetPlistConfig();

    DocsdropSettingInfo& info() { return m_info; }
    const DocsdropSettingInfo& info() const { return m_info; }
    /// The installed-engine mask read by resetPlistConfig().
    int engineMask() const { return m_engineMask; }
    /// The last construct() found a setting file it could not read.
    bool unreadable() const { return m_unreadable; }

    /// After the settings window's OK: "OCR", "PDFLagOCR", "PDFPageOCR", "DeleteFile" and
    /// "KeyChain" (removed when the record has none) of "Lumivane Settings"; every other key
    /// of the file stays. Whether the file was written.
    bool savePlistConfig();
    /// After a run's login: "IsSaveKeyChain" and, when set, "KeyChain" (and "DeleteFile" when
    /// the file could not be read, so that the file written in its place keeps the scans).
    bool modifyPlistAfterOK();

private:
    std::int32_t initGlobalSettingInfo();
    fs::path m_strPlistPath;
    lv::plist::Value m_dictPlistInfo;  // the whole file (a dictionary), or null
    DocsdropSettingInfo m_info;
    int m_engineMask = 0;
    bool m_unreadable = false;
};

/// The destination's own preferences (STGDAppPlistInfo).
class STGDAppPlistInfo
{
public:
    /// Loads the file from the preferences folder; a missing one gives
    /// {"CloseUploadWindow": 0}. 0, or -108 without a preferences folder.
    std::int32_t construct();
    int getIntValueForKey(const char* key, int defaultValue) const;
    std::int32_t setIntValueForKey(const char* key, int value);
    bool savePlistConfig();
    /// The service address and its certificate authority file.
    lv::plat::DocsServiceConfig serviceConfig() const;
    /// The file (in the preferences folder; empty before construct()).
    const fs::path& path() const { return m_strPlistPath; }

private:
    fs::path m_strPlistPath;
    lv::plist::Dict m_dictPlistInfo;
};

/// The ids of the language menu and their pictures, in the strings table's order
/// ("JLang_" with a Japanese engine, else "ELang_"); an id without a picture of its own is
/// 10 with "en.png". Empty without any engine.
struct LanguageEntry
{
    int id = 0;
    std::string picture;
    std::string titleKey;  // "JOcrLang_n" or "EOcrLang_n"
};
std::vector<LanguageEntry> languageEntries(int engineMask);

}  // namespace lv::docs
