// Readers of an extension application's description file (LumivaneInfo.plist): its label
// in the user's language, the scan settings it asks for, its tab switches, whether it needs
// OCR and how its settings are opened.
//
// Results: 0, or 4097 (lv::settings::kSettingFileFailed) for a missing argument, a file
// that cannot be read or parsed, or a value that is missing or invalid. Main thread only.
#pragma once

#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

/// Key ids of a description (their texts: NExtAppConfigMethods::GetKeyString).
enum LV_DescriptionKind : unsigned long
{
    kDescSaveFolder = 0,
    kDescResolutions = 1,
    kDescColorMode = 2,
    kDescFileFormat = 3,
    kDescMojiKukkiri = 4,
    kDescSkipBlank = 5,
    kDescKatamuki = 6,
    kDescMuki = 7,
    kDescPageSize = 8,
    kDescQTbl = 9,
    kDescCardMode = 10,
    kDescPDFSearchable = 15,
    kDescPDFPageOcr = 16,
    kDescPDFLagOcr = 17,
    kDescExtDoMarkerOCR = 18,
    kDescSettingExe = 23,
    kDescWait = 24,
    kDescSettingFile = 28,
    kDescAutoConnect = 29,
};

/// One description per instance.
class LvExtAppConfigController
{
public:
    /// Reads the description at `url` (empty: none): the chosen scan values that pass the
    /// checks, the tab switches, "AutoConnect", "OCRValidity", "LaunchBundle",
    /// "LaunchBundleID", "NeedManagerPlist" and the "Application" values. 0 or 4097; on
    /// failure no description stays open.
    std::int32_t openConfig(const std::filesystem::path& url);
    void closeConfig();
    /// Key text of a description key id 0-40; "" for any other id.
    static std::string getKeyString(short id);
    /// 0 when a scan value (ids 0-10) is valid, else 4097.
    static std::int32_t verifyValidateConfig(long id, const lv::plist::Value* value);
    /// 0, or 4097 with *value 0 when there is no description or no such number.
    std::int32_t getIntConfig(unsigned long id, long* value) const;
    /// A copy of the string, or none.
    void getStringConfig(unsigned long id, std::optional<std::string>* value) const;
    /// The application's label: the "Languages" entry of the user's language, else the
    /// top-level "Label", else the application's file name; at most 62 characters.
    static std::int32_t getLabel(const char* appPath, const char* plistPath,
                                 std::optional<std::string>* label);

private:
    std::optional<lv::plist::Dict> m_dict;
};

/// The process-wide description (ids 0-39: without "NeedManagerPlist").
class NExtAppConfigMethods
{
public:
    NExtAppConfigMethods() = delete;
    static std::int32_t OpenConfig(const std::filesystem::path& url);
    static void CloseConfig();
    static bool IsOpen();
    /// Takes the open description out (the store is closed after it), to be put back with
    /// PutConfig when the next one cannot be opened.
    static std::optional<lv::plist::Dict> TakeConfig();
    static void PutConfig(std::optional<lv::plist::Dict> description);
    /// Key text of ids 0-39; "" for any other id.
    static std::string GetKeyString(short id);
    static std::int32_t VerifyValidateConfig(long id, const lv::plist::Value* value);
    static std::int32_t GetConfig(unsigned long id, long* value);
    static void GetConfig(unsigned long id, std::optional<std::string>* value);
    static std::int32_t GetLabel(const char* appPath, const char* plistPath,
                                 std::optional<std::string>* label);
};
