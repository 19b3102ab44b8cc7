// The online document destination's settings.
//
// Notes
//   (1) The setting file is named once, "jp.co.orv.Lumivane.Deva2VISetting.plist": the name
//       DocsRelay's description ships, so the manager, the Zarer Aror and the destination
//       always meet in the same file.
//   (2) Without a recognition engine the record's language stays 0 and the run goes on
//       (it cannot need recognition then: the recognition step reports its own failure).
#include "lvdocs/DocsSettings.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <cstdlib>
#include <map>

namespace lv::docs {

namespace {

// PDFLagOCR and PDFPageOCR occur in both of these dictionaries with values of their own, so such a
// key has to be looked up together with its dictionary. savePlistConfig and modifyPlistAfterOK
// write into the Lumivane one and leave the manager's as it was read.
constexpr const char* kManagerSettings = "Manager Settings";
constexpr const char* kLumivaneSettings = "Lumivane Settings";

void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

// atoi gives 0 for a text that does not begin with a number, and languageEntries takes 0 as the
// end of its list.
int localInt(const char* key) { return std::atoi(lv::dest::getLocalString(nullptr, key).c_str()); }

// True when bit 0x1 or bit 0x4 is set, whatever the other bits are: mask 0x6 gives 0x6 & 0x5 = 0x4
// and so true, mask 0x2 gives 0 and so false. The answer picks the JLang_ or the ELang_ keys.
bool hasJapaneseEngine(int mask) { return (mask & 0x5) != 0; }

/// The integer under key (in the dictionary dictKey when given); the default when missing
/// or not a number.
std::int32_t intValue(const lv::plist::Value& root, const char* key, const char* dictKey,
                      std::int32_t defaultValue)
{
    // A missing dictionary leaves holder null and ends in the default, just as a missing key does.
    const lv::plist::Value* holder = dictKey != nullptr ? root.find(dictKey) : &root;
    const lv::plist::Value* value = holder != nullptr ? holder->find(key) : nullptr;
    std::int32_t out = defaultValue;
    if (value != nullptr && value->isNumber() && value->toInt32(&out)) {
        return out;
    }
    // A missing key is ordinary and stays silent; a value that is there but cannot be used is
    // logged.
    if (value != nullptr) {
        log("getIntValueForKey", std::string("not a number: ") + key);
    }
    return defaultValue;
}

// Returns a reference into root, so writing through it changes root itself. The root must already
// be a dictionary, because the result of asDict() is dereferenced. A value of another kind under
// key is replaced by an empty dictionary and lost.
lv::plist::Dict& dictIn(lv::plist::Value& root, const char* key)
{
    lv::plist::Dict& top = *root.asDict();
    auto it = top.find(key);
    if (it == top.end() || !it->second.isDict()) {
        top[key] = lv::plist::Dict{};
        it = top.find(key);
    }
    return *it->second.asDict();
}

}  // namespace

// The values go in by position, so their order must follow the fields of OcrRunSettings; two
// integers swapped here would still compile.
lv::dest::OcrRunSettings DocsdropSettingInfo::ocrSettings() const
{
    return {PDFPages, OCRLanguage, PDFPageOCR, ManagerOCR, CancelPDFs, SplitPageNum};
}

fs::path STGDPlistInfo::createSettingFilePath()
{
    lv::plist::Value name;
    // The name must be a non-empty string without '/'. A slash would lead to another folder, and
    // an absolute name would replace the preferences folder altogether in the path's operator/.
    if (lv::dest::CreateLumivaneInfoValue(&name, "SettingFile", "Application") == 0 &&
        name.asString() != nullptr && !name.asString()->empty() &&
        name.asString()->find('/') == std::string::npos) {
        return lv::paths::preferencesDir() / *name.asString();
    }
    return lv::paths::preferencesDir() / kDefaultSettingFile;
}

std::int32_t STGDPlistInfo::construct() { return construct(createSettingFilePath()); }

// The defaults come first and the file after them, so the returns that follow resetPlistConfig
// leave a filled record. The answer is -108 for an empty path, 0 after a failed read, and
// otherwise whatever initGlobalSettingInfo returns.
std::int32_t STGDPlistInfo::construct(const fs::path& path)
{
    if (path.empty()) {
        return -108;
    }
    m_strPlistPath = path;
    if (resetPlistConfig() == kNoEngine) {
        log("readPlistConfig", "no recognition engine installed");
    }
    m_unreadable = false;
    lv::plist::Dict values;
    const std::int32_t read = lv::plist::readSettingsFile(path, &values);
    // -43, the classic Mac OS code for a file not found, is an ordinary case: there is no choice
    // of the user's to protect, so nothing is logged and DeleteFile is not forced.
    if (read == -43) {
        m_dictPlistInfo = lv::plist::Value();
        return 0;  // the defaults
    }
    if (read != 0) {
        // The user's choices are unknown: the defaults, but the scans are kept after the
        // upload, as nobody chose to delete them.
        log("readPlistConfig",
            " the setting file cannot be read (" + std::to_string(read) + "): " + path.string());
        m_dictPlistInfo = lv::plist::Value();
        m_info.DeleteFile = 1;
        // modifyPlistAfterOK reads this flag to carry DeleteFile into the file it writes.
        m_unreadable = true;
        return 0;
    }
    m_dictPlistInfo = lv::plist::Value(std::move(values));
    return initGlobalSettingInfo();
}

// Recognition starts switched off for application languages 19 and 23 and on for the others. The
// default language is the first one in the list of the engine family found; without an engine the
// method leaves before setting it.
std::int32_t STGDPlistInfo::resetPlistConfig()
{
    m_info = DocsdropSettingInfo{};
    const int appLanguage = localInt("AppLanguage");
    m_info.OCR = appLanguage == 19 || appLanguage == 23 ? 0 : 1;
    m_engineMask = lv::dest::GetCurrentUsedEngine();
    if (m_engineMask == 0) {
        return kNoEngine;
    }
    m_info.OCRLanguage = localInt(hasJapaneseEngine(m_engineMask) ? "JLang_1" : "ELang_1");
    return 0;
}

// Takes the values over through a table of keys, fields and ranges. The first value out of range
// ends the work: fields before it in the table are already changed, later ones keep their
// defaults, and neither the language nor KeyChain is taken from the file.
std::int32_t STGDPlistInfo::initGlobalSettingInfo()
{
    const lv::plist::Value& root = m_dictPlistInfo;
    DocsdropSettingInfo& r = m_info;
    struct Check
    {
        const char* key;
        const char* dict;
        std::int32_t* field;
        std::int32_t low;
        std::int32_t high;  // inclusive
        bool keepDefaultAtZero;
    };
    constexpr std::int32_t kAny = INT32_MAX;
    // As the two ends of a range, kNone and kAny let any 32-bit value pass.
    constexpr std::int32_t kNone = INT32_MIN;
    // The language is read into a local, because a 0 in the file must not overwrite the engine's
    // default that resetPlistConfig put into OCRLanguage.
    std::int32_t ocrLanguage = 0;
    // PDFPages must stand before CancelPDFs, whose upper limit is the PDFPages just read. With
    // PDFPages 5, a CancelPDFs of 5 passes and one of 6 ends in kSettingOutOfRange.
    const Check checks[] = {
        {"LaunchMode", nullptr, &r.LaunchMode, 0, kAny, false},
        {"PDFPages", kManagerSettings, &r.PDFPages, 0, kAny, false},
        {"ManagerOCR", kManagerSettings, &r.ManagerOCR, 0, 1, false},
        {"OCR", kLumivaneSettings, &r.OCR, 0, 1, false},
        {"CancelPDFs", kManagerSettings, &r.CancelPDFs, 0, -1, false},  // high: PDFPages
        {"PDFLagOCR", kManagerSettings, &r.ManagerPDFLagOCR, kNone, kAny, false},
        {"PDFPageOCR", kManagerSettings, &r.ManagerPDFPageOCR, 0, 1, false},
        {"Split Page Num", kManagerSettings, &r.SplitPageNum, kNone, kAny, false},
        {"PDFLagOCR", kLumivaneSettings, &ocrLanguage, 0, kAny, true},
        {"PDFPageOCR", kLumivaneSettings, &r.PDFPageOCR, 0, 1, false},
        {"DeleteFile", kLumivaneSettings, &r.DeleteFile, 0, 1, false},
        {"IsSaveKeyChain", kLumivaneSettings, &r.IsSaveKeyChain, 0, 1, false},
    };
    // a choice whether to delete that is there but cannot be read keeps the scans
    const lv::plist::Value* own = root.find(kLumivaneSettings);
    const lv::plist::Value* deleteFile =
        own != nullptr && own->isDict() ? own->find("DeleteFile") : nullptr;
    if ((own != nullptr && !own->isDict()) || (deleteFile != nullptr && !deleteFile->isNumber())) {
        log("initGlobalSettingInfo", " DeleteFile cannot be read: the scans are kept");
        // This has to happen before the loop: the loop hands the field's present value to intValue
        // as the default, so the unreadable entry then comes out as 1.
        r.DeleteFile = 1;
    }
    for (const Check& c : checks) {
        const std::int32_t value = intValue(root, c.key, c.dict, *c.field);
        // A high of -1 is a marker, not a limit; it stands for the current PDFPages.
        const std::int32_t high = c.high == -1 ? r.PDFPages : c.high;
        if (value < c.low || value > high) {
            log("initGlobalSettingInfo",
                std::string(c.key) + " out of range: " + std::to_string(value));
            return kSettingOutOfRange;
        }
        *c.field = value;
    }
    // without a language of its own, the destination reads in the language the user chose in
    // the manager, which the file carries for the current scan
    const std::int32_t chosen = intValue(root, "PDFLagOCR", kManagerSettings, 0);
    // The destination's own language wins, then the manager's if it is a recognition language, and
    // otherwise the engine's default stays. With 0 in the destination's dictionary and an accepted
    // 3 in the manager's, the result is 3.
    if (ocrLanguage != 0) {
        r.OCRLanguage = ocrLanguage;
    } else if (lv::dest::isRecognitionLanguage(chosen)) {
        r.OCRLanguage = chosen;
    }
    const lv::plist::Value* settings = root.find(kLumivaneSettings);
    const lv::plist::Value* name = settings != nullptr ? settings->find("KeyChain") : nullptr;
    r.KeyChain = name != nullptr && name->asString() != nullptr ? *name->asString() : "";
    return 0;
}

// Writes the choices of the settings window. Entries not named here, IsSaveKeyChain among them, go
// back to the file as they were read.
bool STGDPlistInfo::savePlistConfig()
{
    if (m_strPlistPath.empty()) {
        return false;
    }
    // After a failed read the value is default-built, and dictIn needs a dictionary to work in.
    if (!m_dictPlistInfo.isDict()) {
        m_dictPlistInfo = lv::plist::Dict{};
    }
    lv::plist::Dict& settings = dictIn(m_dictPlistInfo, kLumivaneSettings);
    settings["OCR"] = m_info.OCR;
    settings["PDFLagOCR"] = m_info.OCRLanguage;
    settings["PDFPageOCR"] = m_info.PDFPageOCR;
    settings["DeleteFile"] = m_info.DeleteFile;
    // Without an account the key is removed; initGlobalSettingInfo reads a missing key as an empty
    // name.
    if (m_info.KeyChain.empty()) {
        settings.erase("KeyChain");
    } else {
        settings["KeyChain"] = m_info.KeyChain;
    }
    return lv::plist::writeSettingsFile(m_strPlistPath, m_dictPlistInfo) == 0;
}

// Writes IsSaveKeyChain, and KeyChain when that flag is on and a name exists. The recognition
// choices in m_info are not written, and with the flag at 0 an earlier KeyChain entry stays.
bool STGDPlistInfo::modifyPlistAfterOK()
{
    if (m_strPlistPath.empty()) {
        return false;
    }
    if (!m_dictPlistInfo.isDict()) {
        m_dictPlistInfo = lv::plist::Dict{};
    }
    lv::plist::Dict& settings = dictIn(m_dictPlistInfo, kLumivaneSettings);
    settings["IsSaveKeyChain"] = m_info.IsSaveKeyChain;
    if (m_unreadable) {
        // the file that replaces the unreadable one (kept aside) keeps the scans as well
        settings["DeleteFile"] = m_info.DeleteFile;
    }
    if (m_info.IsSaveKeyChain != 0) {
        if (m_info.KeyChain.empty()) {
            log("modifyPlistAfterOK", " keychain name is null.");
        } else {
            settings["KeyChain"] = m_info.KeyChain;
        }
    }
    return lv::plist::writeSettingsFile(m_strPlistPath, m_dictPlistInfo) == 0;
}

// Fails with -108 when there is no preferences folder. Whatever the reason for a failed read, the
// dictionary then starts with the close-window key at 0 and the answer is still 0.
std::int32_t STGDAppPlistInfo::construct()
{
    const fs::path folder = lv::paths::preferencesDir();
    if (folder.empty()) {
        log("createSettingFilePath", " GetPrefsPath failed.");
        return -108;
    }
    m_strPlistPath = folder / kOwnPreferencesFile;
    lv::plist::Dict values;
    if (lv::plist::readSettingsFile(m_strPlistPath, &values) == 0) {
        m_dictPlistInfo = std::move(values);
    } else {
        m_dictPlistInfo = {{kCloseUploadWindowKey, 0}};
    }
    return 0;
}

int STGDAppPlistInfo::getIntValueForKey(const char* key, int defaultValue) const
{
    auto it = m_dictPlistInfo.find(key);
    std::int32_t value = defaultValue;
    if (it != m_dictPlistInfo.end() && it->second.isNumber() && it->second.toInt32(&value)) {
        return value;
    }
    return defaultValue;
}

// Changes the dictionary in memory; the file follows when savePlistConfig is called. A null key is
// refused with -50.
std::int32_t STGDAppPlistInfo::setIntValueForKey(const char* key, int value)
{
    if (key == nullptr) {
        return -50;
    }
    m_dictPlistInfo[key] = value;
    return 0;
}

bool STGDAppPlistInfo::savePlistConfig()
{
    return !m_strPlistPath.empty() &&
           lv::plist::writeSettingsFile(m_strPlistPath, lv::plist::Value(m_dictPlistInfo)) == 0;
}

lv::plat::DocsServiceConfig STGDAppPlistInfo::serviceConfig() const
{
    lv::plat::DocsServiceConfig config;
    // A missing key and a value that is not a string both come out as an empty text.
    auto text = [this](const char* key) {
        auto it = m_dictPlistInfo.find(key);
        return it != m_dictPlistInfo.end() && it->second.asString() != nullptr
                   ? *it->second.asString()
                   : std::string();
    };
    config.baseUrl = text(kServiceUrlKey);
    config.caFile = text(kServiceCaFileKey);
    return config;
}

// Lists the languages in the order of the numbered keys, ending at the first id of 0 or after 8
// (JLang_) or 7 (ELang_) entries. A mask of 0 gives an empty list.
std::vector<LanguageEntry> languageEntries(int engineMask)
{
    std::vector<LanguageEntry> entries;
    if (engineMask == 0) {
        return entries;
    }
    const bool japanese = hasJapaneseEngine(engineMask);
    const std::string prefix = japanese ? "JLang_" : "ELang_";
    const std::string titlePrefix = japanese ? "JOcrLang_" : "EOcrLang_";
    const int count = japanese ? 8 : 7;
    for (int n = 1; n <= count; ++n) {
        const int id = localInt((prefix + std::to_string(n)).c_str());
        if (id == 0) {
            break;
        }
        static const std::map<int, const char*> kPictures = {
            {1, "jp.png"},  {3, "ct.png"},  {4, "kr.png"},  {11, "de.png"}, {12, "fr.png"},
            {13, "it.png"}, {14, "es.png"}, {15, "pt.png"}, {16, "ru.png"}};
        const auto picture = kPictures.find(id);
        // An id without a picture of its own is entered as 10 with en.png, while the title still
        // follows the key's number. JLang_4 holding 3 gives {3, ct.png, JOcrLang_4}.
        entries.push_back(picture != kPictures.end()
                              ? LanguageEntry{id, picture->second, titlePrefix + std::to_string(n)}
                              : LanguageEntry{10, "en.png", titlePrefix + std::to_string(n)});
    }
    return entries;
}

}  // namespace lv::docs
