// The note document destination's settings file and record.
#include "lvstnb2/STNB2Settings.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <cstdlib>
#include <memory>
#include <system_error>

namespace lv::stnb2 {

namespace fs = std::filesystem;

namespace {

// Loads the destination's settings from a property list into one shared record and writes the
// destination's own part back. The record starts from defaults, and values found in the file then
// replace them one by one, with a check on each. An STNB2PlistInfo holds the path and the
// dictionary it read, while the record itself is a global that outlives it. Thus construct() reads
// the file into the record only while none exists, and freeSettingInfo() must come first if the
// values are to be taken afresh.
constexpr const char* kManagerSettings = "Manager Settings";
constexpr const char* kLumivaneSettings = "Lumivane Settings";

// Null until makeSettingInfo() runs and again after freeSettingInfo(), so a pointer or reference
// to the record must not be kept across that call.
std::unique_ptr<STNB2SettingInfo> g_stnb2SettingInfo;  // main thread

std::string descriptionString(const char* key, const char* dictKey)
{
    lv::plist::Value value;
    // A failed lookup and a value that is not a string both end as an empty string, which callers
    // take as "use the built-in name".
    if (lv::dest::CreateLumivaneInfoValue(&value, key, dictKey, noteRelayApp()) != 0 ||
        value.asString() == nullptr) {
        return {};
    }
    return *value.asString();
}

}  // namespace

STNB2SettingInfo* settingInfo() { return g_stnb2SettingInfo.get(); }

STNB2SettingInfo& makeSettingInfo()
{
    if (!g_stnb2SettingInfo) {
        g_stnb2SettingInfo = std::make_unique<STNB2SettingInfo>();
    }
    return *g_stnb2SettingInfo;
}

void freeSettingInfo() { g_stnb2SettingInfo.reset(); }

std::int32_t localizedInt(const std::string& key)
{
    const std::optional<std::string> text = lv::plat::localizedString(key);
    // Without a translation the key itself is parsed, and atoi gives 0 for text that starts with a
    // letter, so a missing "ELang_1" yields 0.
    return static_cast<std::int32_t>(std::atoi(text ? text->c_str() : key.c_str()));
}

fs::path noteRelayApp() { return lv::paths::installRoot() / "Relaydesk/NoteRelay.app"; }

std::string noteRelayLabel()
{
    const std::string label = descriptionString("Label", nullptr);
    return label.empty() ? "NoteRelay (Document)" : label;
}

STNB2PlistInfo::STNB2PlistInfo(EngineMaskFn engineMask) : m_engineMask(std::move(engineMask)) {}

std::int32_t STNB2PlistInfo::engineMask() const
{
    return m_engineMask ? m_engineMask() : lv::dest::GetCurrentUsedEngine();
}

fs::path STNB2PlistInfo::createSettingFilePath() const
{
    // a name from the description, never a path that could lead out of the folder
    const std::string name = descriptionString("SettingFile", "Application");
    return lv::paths::preferencesDir() /
           (lv::plat::isPlainFileName(name) ? name : kDefaultSettingFile);
}

std::int32_t STNB2PlistInfo::construct()
{
    const fs::path path = createSettingFilePath();
    if (path.empty()) {
        return -108;
    }
    (void)setPlistPath(path);
    // An existing record wins over the file: it may hold changes not yet saved, and reading again
    // would reset them.
    return settingInfo() == nullptr ? readPlistConfig() : 0;
}

bool STNB2PlistInfo::setPlistPath(const fs::path& path)
{
    // The path is kept even when the file is missing or unreadable, because savePlistConfig()
    // writes there and readLaunchMode() reads there.
    m_strPlistPath = path;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A missing file is no error: the dictionary stays unset and the defaults apply.
        return true;
    }
    lv::plist::Dict values;
    if (lv::plist::readSettingsFile(path, &values) != 0) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  "[STNB2PlistInfo]:unreadable " + path.string());
        return false;
    }
    m_dictPlistInfo = std::move(values);
    return true;
}

std::int32_t STNB2PlistInfo::readPlistConfig()
{
    (void)resetPlistConfig();
    // With no dictionary the defaults just set are the result, and that counts as success.
    if (!m_dictPlistInfo) {
        return 0;
    }
    return initGlobalSettingInfo();
}

std::int32_t STNB2PlistInfo::resetPlistConfig()
{
    STNB2SettingInfo& info = makeSettingInfo();
    const std::int32_t appLanguage = localizedInt("AppLanguage");
    auto& f = info.field;
    f[kLaunchMode] = 0;
    f[kCancelPDFs] = 0;
    f[kManagerOCR] = 0;
    f[kManagerLanguage] = 1;
    f[kManagerPageMode] = 0;
    f[kPDFPages] = 0;
    f[kSplitPageNum] = 0;
    // Recognition starts switched on except under application languages 19 and 23.
    f[kOCROn] = appLanguage == 19 || appLanguage == 23 ? 0 : 1;
    f[kPageMode] = 0;
    const std::int32_t mask = engineMask();
    if (mask == 0) {
        // The fields above already have their defaults here; only the language is left as it was.
        return kNoEngine;
    }
    // Either bit of 0x5 selects the first key: mask 3 gives 3 & 5 = 1 and so "JLang_1", while mask
    // 2 gives 0 and so "ELang_1".
    f[kLanguage] = localizedInt((mask & 0x5) != 0 ? "JLang_1" : "ELang_1");
    return 0;
}

// Looks in the top level when dictKey is null, otherwise in that one nested dictionary. A missing
// key, a wrong type or a number toInt32() refuses gives def, so callers can't tell these from a
// stored value equal to def.
std::int32_t STNB2PlistInfo::getIntValueForKey(const char* key, const char* dictKey,
                                               std::int32_t def) const
{
    if (key == nullptr || !m_dictPlistInfo) {
        return def;
    }
    const lv::plist::Dict* holder = &*m_dictPlistInfo;
    if (dictKey != nullptr) {
        const auto it = holder->find(dictKey);
        if (it == holder->end() || !it->second.isDict()) {
            return def;
        }
        holder = it->second.asDict();
    }
    const auto it = holder->find(key);
    std::int32_t value = def;
    if (it == holder->end() || !it->second.isNumber() || !it->second.toInt32(&value)) {
        return def;
    }
    return value;
}

std::int32_t STNB2PlistInfo::initGlobalSettingInfo()
{
    if (!m_dictPlistInfo) {
        return -50;
    }
    if (settingInfo() == nullptr) {
        (void)resetPlistConfig();
    }
    auto& f = settingInfo()->field;
    // the file's order; each value is kept before it is checked
    struct Step
    {
        SettingField field;
        const char* key;
        const char* dict;
        bool (*valid)(std::int32_t value, const std::array<std::int32_t, kFieldCount>& f);
    };
    const auto notNegative = [](std::int32_t v, const auto&) { return v >= 0; };
    const auto zeroOrOne = [](std::int32_t v, const auto&) { return v == 0 || v == 1; };
    const auto any = [](std::int32_t, const auto&) { return true; };
    // Order matters: PDFPages must be stored before CancelPDFs is checked against it. With
    // PDFPages 3, a CancelPDFs of 3 passes and 4 fails.
    const Step steps[] = {
        {kLaunchMode, "LaunchMode", nullptr, notNegative},
        {kPDFPages, "PDFPages", kManagerSettings, notNegative},
        {kManagerOCR, "ManagerOCR", kManagerSettings, zeroOrOne},
        {kOCROn, "OCR", kLumivaneSettings, zeroOrOne},
        {kCancelPDFs, "CancelPDFs", kManagerSettings,
         [](std::int32_t v, const auto& all) { return v >= 0 && v <= all[kPDFPages]; }},
        {kManagerLanguage, "PDFLagOCR", kManagerSettings, any},
        {kManagerPageMode, "PDFPageOCR", kManagerSettings, zeroOrOne},
        {kSplitPageNum, "Split Page Num", kManagerSettings, notNegative},
        {kLanguage, "PDFLagOCR", kLumivaneSettings, notNegative},
        {kPageMode, "PDFPageOCR", kLumivaneSettings, zeroOrOne},
    };
    for (const Step& s : steps) {
        // A missing key falls back to the field's present value, so it keeps its default. The
        // language falls back to 0 instead, to reach the manager's choice below.
        const std::int32_t value =
            getIntValueForKey(s.key, s.dict, s.field == kLanguage ? 0 : f[s.field]);
        if (s.field == kLanguage && value == 0) {
            // without a language of its own (none, or 0) the destination reads in the
            // language the user chose in the manager, which the file carries for the scan
            const std::int32_t chosen = getIntValueForKey("PDFLagOCR", kManagerSettings, 0);
            if (lv::dest::isRecognitionLanguage(chosen)) {
                f[kLanguage] = chosen;
            }
            continue;  // else the default language
        }
        // Stored before the check, so a bad value stays in the record. The return then skips the
        // remaining steps, and their fields keep what they had.
        f[s.field] = value;
        if (!s.valid(value, f)) {
            lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                      std::string("[initGlobalSettingInfo]:bad ") + s.key);
            return kBadSetting;
        }
    }
    return 0;
}

bool STNB2PlistInfo::savePlistConfig()
{
    if (m_strPlistPath.empty()) {
        return false;
    }
    // Works on a copy, so that a failed write leaves the loaded dictionary as it was. Starting
    // from the loaded values carries the launch mode and the manager's settings over unchanged.
    lv::plist::Dict dict = m_dictPlistInfo.value_or(lv::plist::Dict{});
    const STNB2SettingInfo* info = settingInfo();
    const auto field = [info](SettingField f) { return info != nullptr ? info->field[f] : 0; };
    // Replaces the whole nested dictionary, so other keys in it are dropped. Without a record the
    // three values are written as 0.
    dict[kLumivaneSettings] = lv::plist::Dict{
        {"OCR", field(kOCROn)}, {"PDFLagOCR", field(kLanguage)}, {"PDFPageOCR", field(kPageMode)}};
    (void)lv::plat::createDirectories(m_strPlistPath.parent_path());
    const bool written = lv::plist::writeSettingsFile(m_strPlistPath, lv::plist::Value(dict)) == 0;
    if (written) {
        m_dictPlistInfo = std::move(dict);
    }
    return written;
}

// Reads the file again rather than the loaded dictionary, so it sees a launch mode written since.
// A missing file or key gives 0.
std::int32_t STNB2PlistInfo::readLaunchMode() const
{
    lv::plist::Dict values;
    std::int32_t mode = 0;
    if (lv::plist::readSettingsFile(m_strPlistPath, &values) == 0) {
        if (const auto v = values.find("LaunchMode"); v != values.end()) {
            (void)v->second.toInt32(&mode);
        }
    }
    return mode;
}

}  // namespace lv::stnb2
