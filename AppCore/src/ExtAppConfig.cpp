// Readers of extension-application description files.
#include "lvmonitor/ExtAppConfig.h"

#include "ConfigStore.h"

#include "lvmonitor/Common.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

namespace {

using namespace lv::core::config;
namespace st = lv::settings;

// The position in this table is the setting id, so entries cannot be moved or removed. The loops
// in openDescription depend on the runs 0 to 10, 22 to 29 and 31 to 35, and CreateExtAppURL asks
// for 38 and 39 by number. The null slots 11, 30 and 36 keep later ids in place.
const char* const kDescriptionKeys[41] = {
    "Save Folder",
    "Resolutions",
    "Color Mode",
    "File Format",
    "Moji Kukkiri",
    "Skip Blank Page",
    "Katamuki Hosei",
    "Muki Hosei",
    "Page Size Code",
    "QTbl",
    "Card Mode",
    nullptr,
    "Config Index",
    "Scanning Settings",
    "Languages",
    "PDFSearchable",
    "PDFPageOcr",
    "PDFLagOcr",
    "ExtDoMarkerOCR",
    "ExtMarkerMode",
    "Label",
    "Application",
    "AppSetting",
    "SettingExe",
    "Wait",
    "Bundle",
    "BundleSetting",
    "BundleExecute",
    "SettingFile",
    "AutoConnect",
    nullptr,
    "Scan Mode Tab",
    "File Format Tab",
    "Paper Size Tab",
    "Compress Tab",
    "Save Folder Tab",
    nullptr,
    "OCRValidity",
    "LaunchBundle",
    "LaunchBundleID",
    "NeedManagerPlist",
};

// The process-wide readers stop one id short of the table's end, so "NeedManagerPlist" (40) can be
// read through LvExtAppConfigController but not through NExtAppConfigMethods, whose open does not
// copy it either.
constexpr short kLastSharedKey = 39;
constexpr std::size_t kMaxLabelLength = 62;
constexpr const char* kOcrApplication = "com.abbyy.FineReader for Lumivane";

// An id out of range and an id on a null slot both give an empty string, which the readers below
// treat as a failed lookup.
std::string keyText(short id, short last)
{
    if (id < 0 || id > last || !kDescriptionKeys[id]) {
        return {};
    }
    return kDescriptionKeys[id];
}

// A switch of the description: numbers other than 0 and 1 read as 0.
void copySwitch(const Dict& from, const char* key, Dict* to)
{
    // A missing or non-numeric key stays missing in the result, so a later read fails instead of
    // reporting 0.
    if (const Value* v = member(from, key); v && v->isNumber()) {
        std::int32_t n = 0;
        (void)v->toInt32(&n);
        to->insert_or_assign(key, Value(n == 1 ? 1 : 0));
    }
}

// Flattens the file into one dictionary: the keys of "Application" and of one chosen scanning
// profile end up beside the top-level ones, which is why the readers need no more than a key name.
std::int32_t openDescription(const std::filesystem::path& url, bool withManagerPlist,
                             std::optional<Dict>* out)
{
    // Cleared before anything can fail, so a failed open also closes the description that was open
    // before.
    out->reset();
    if (url.empty()) {
        return st::kSettingFileFailed;
    }
    Value root;
    if (lv::plist::readFile(url, &root) != 0 || !root.isDict()) {
        return st::kSettingFileFailed;
    }
    const Dict& file = *root.asDict();
    Dict d;
    if (const std::string* label = stringAt(file, "Label");
        label && equalsIgnoringCase(*label, "Cardiris")) {
        // Set before the "Application" section is copied. That loop skips keys already present, so
        // this 1 wins over an "AutoConnect" given in the file.
        d.insert_or_assign("AutoConnect", Value(1));
    }
    for (short id = 31; id <= 35; ++id) {
        if (const Value* v = member(file, kDescriptionKeys[id])) {
            d.insert_or_assign(kDescriptionKeys[id], *v);
        }
    }
    std::int32_t configIndex = 0;
    if (!readInt(file, "Config Index", &configIndex)) {
        configIndex = 0;
    }
    copySwitch(file, "OCRValidity", &d);
    copySwitch(file, "LaunchBundle", &d);
    if (withManagerPlist) {
        copySwitch(file, "NeedManagerPlist", &d);
    }
    if (const std::string* id = stringAt(file, "LaunchBundleID")) {
        d.insert_or_assign("LaunchBundleID", Value(*id));
    }
    if (const Dict* app = dictAt(file, "Application")) {
        for (short id = 22; id <= 29; ++id) {
            if (const Value* v = member(*app, kDescriptionKeys[id]);
                v && !d.count(kDescriptionKeys[id])) {
                d.insert_or_assign(kDescriptionKeys[id], *v);
            }
        }
        // the bundle as this install tree holds it, wherever the tree was installed from
        if (const std::string* bundle = stringAt(*app, "Bundle")) {
            // Overwrites the raw "Bundle" value that the loop above copied for id 25.
            d.insert_or_assign("Bundle", Value(lv::paths::installedPath(*bundle).string()));
        }
    }
    const Array* profiles = arrayAt(file, "Scanning Settings");
    if (profiles && !profiles->empty()) {
        // A negative or too large index falls back to the first profile. With 3 profiles, index 2
        // picks the last one, while 3 or -1 picks profile 0.
        const std::size_t chosen =
            configIndex < 0 || static_cast<std::size_t>(configIndex) >= profiles->size()
                ? 0
                : static_cast<std::size_t>(configIndex);
        if (const Dict* profile = (*profiles)[chosen].asDict()) {
            for (short id = 0; id <= 10; ++id) {
                const Value* v = member(*profile, kDescriptionKeys[id]);
                // The check fails for a null value, so the copy below has a value to read. A
                // setting that is out of range is left out by itself; the others are still taken
                // and the open still succeeds.
                if (LvExtAppConfigController::verifyValidateConfig(id, v) == st::kOk) {
                    d.insert_or_assign(kDescriptionKeys[id], *v);
                }
            }
        }
    }
    *out = std::move(d);
    return st::kOk;
}

// The value is zeroed before the lookup, so a caller that ignores the status reads 0 and not its
// old content.
std::int32_t intConfig(const std::optional<Dict>& d, unsigned long id, short last, long* value)
{
    if (!value) {
        return st::kSettingFileFailed;
    }
    *value = 0;
    // Large ids become -1 before the narrowing to short. Without that, 65537 would wrap to 1 and
    // read "Resolutions".
    const std::string key = keyText(static_cast<short>(id > 100 ? -1 : id), last);
    std::int32_t n = 0;
    if (!d || key.empty() || !readInt(*d, key, &n)) {
        return st::kSettingFileFailed;
    }
    *value = n;
    return st::kOk;
}

// There is no status here: an id out of range, a missing key and a value that is not a string all
// leave the optional empty.
void stringConfig(const std::optional<Dict>& d, unsigned long id, short last,
                  std::optional<std::string>* value)
{
    if (!value) {
        return;
    }
    value->reset();
    const std::string key = keyText(static_cast<short>(id > 100 ? -1 : id), last);
    if (d && !key.empty()) {
        if (const std::string* s = stringAt(*d, key)) {
            *value = *s;
        }
    }
}

// The user's language as a short code ("en", "ja"...).
std::optional<std::string> userLanguage()
{
    const auto folders = lv::plat::preferredLocalizationFolders();
    if (folders.empty() || folders.front().empty()) {
        return std::nullopt;
    }
    return ConvertLanguageString(folders.front());
}

std::optional<Dict> g_description;  // the process-wide description; main thread only

}  // namespace

// ---- LvExtAppConfigController ----

std::int32_t LvExtAppConfigController::openConfig(const std::filesystem::path& url)
{
    return openDescription(url, true, &m_dict);
}

void LvExtAppConfigController::closeConfig() { m_dict.reset(); }

std::string LvExtAppConfigController::getKeyString(short id) { return keyText(id, 40); }

// Accepts the scanning settings, ids 0 to 10, and fails for everything else. Id 0 must be a string
// of 1 to 255 UTF-16 units; the others must be numbers within the range chosen below.
std::int32_t LvExtAppConfigController::verifyValidateConfig(long id, const Value* value)
{
    if (!value || id < 0 || id > 10) {
        return st::kSettingFileFailed;
    }
    if (id == 0) {
        const std::string* s = value->asString();
        // A value that is not a string gets length 0 and so fails the range test.
        const std::size_t length = s ? utf16Length(*s) : 0;
        return length >= 1 && length <= 255 ? st::kOk : st::kSettingFileFailed;
    }
    std::int32_t n = 0;
    if (!value->isNumber() || !value->toInt32(&n)) {
        return st::kSettingFileFailed;
    }
    // Ids without a case of their own (4 to 7 and 10) are switches and keep this 0 to 1 range.
    long lo = 0;
    long hi = 1;
    switch (id) {
        case 1:
        case 9:
            lo = 1;
            hi = 5;
            break;
        case 2:
            lo = 1;
            hi = 4;
            break;
        case 3:
            lo = 1;
            hi = 2;
            break;
        case 8:
            lo = 1;
            hi = 1;
            break;
        default:
            break;
    }
    return n >= lo && n <= hi ? st::kOk : st::kSettingFileFailed;
}

std::int32_t LvExtAppConfigController::getIntConfig(unsigned long id, long* value) const
{
    return intConfig(m_dict, id, 40, value);
}

void LvExtAppConfigController::getStringConfig(unsigned long id,
                                               std::optional<std::string>* value) const
{
    stringConfig(m_dict, id, 40, value);
}

// The bundle id is settled first, because it decides whether the description is read at all. After
// that the label comes from the first source that is not empty: the user's language, the file's
// general "Label", then the name of the application folder.
std::int32_t LvExtAppConfigController::getLabel(const char* appPath, const char* plistPath,
                                                std::optional<std::string>* label)
{
    if (!appPath || !plistPath || !label) {
        return st::kSettingFileFailed;
    }
    label->reset();
    std::string bundleId;
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(appPath, &app) == 0) {
        bundleId = app.bundleId;
    }
    if (bundleId.empty()) {
        Value info;
        if (LvGetInfoPlistFromAppURL(&info, appPath) == 0 && info.isDict()) {
            if (const std::string* id = stringAt(*info.asDict(), "CFBundleIdentifier")) {
                bundleId = *id;
            }
        }
    }
    if (bundleId.empty()) {
        return st::kSettingFileFailed;
    }
    // Answered before the description is opened, so this application gets its localized label even
    // when no description file can be read.
    if (equalsIgnoringCase(bundleId, kOcrApplication)) {
        *label = localized("ScanToPDFLabel");
        return st::kOk;
    }
    Value root;
    // The two parts are joined as plain text, so plistPath has to begin with a slash, as
    // "/Contents/Lumivane.plist" does.
    if (lv::plist::readFile(std::string(appPath) + plistPath, &root) != 0 || !root.isDict()) {
        return st::kSettingFileFailed;
    }
    const auto language = userLanguage();
    if (!language) {
        return st::kSettingFileFailed;
    }
    const Dict& file = *root.asDict();
    std::string text;
    if (const Dict* languages = dictAt(file, "Languages")) {
        if (const Dict* entry = dictAt(*languages, *language)) {
            if (const std::string* s = stringAt(*entry, "Label")) {
                text = *s;
            }
        }
    }
    if (text.empty()) {
        if (const std::string* s = stringAt(file, "Label")) {
            text = *s;
        }
    }
    if (text.empty()) {
        std::filesystem::path p(appPath);
        // A path that ends in a slash has no file name of its own, so "/Applications/X.app/" takes
        // the parent's and gives "X.app", the same as without the slash. For "/" both are empty
        // and the call fails.
        text = (p.has_filename() ? p.filename() : p.parent_path().filename()).string();
    }
    if (text.empty()) {
        return st::kSettingFileFailed;
    }
    *label = truncateUtf16(text, kMaxLabelLength);
    return st::kOk;
}

// ---- NExtAppConfigMethods ----

std::int32_t NExtAppConfigMethods::OpenConfig(const std::filesystem::path& url)
{
    return openDescription(url, false, &g_description);
}

void NExtAppConfigMethods::CloseConfig() { g_description.reset(); }

bool NExtAppConfigMethods::IsOpen() { return g_description.has_value(); }

std::optional<Dict> NExtAppConfigMethods::TakeConfig()
{
    std::optional<Dict> taken = std::move(g_description);
    // A moved-from optional still counts as holding a value, so without this reset IsOpen would go
    // on returning true.
    g_description.reset();
    return taken;
}

// The counterpart of TakeConfig: a caller can take the description, open another and put the first
// one back. Whatever is open at that moment is replaced, and an empty optional leaves it closed.
void NExtAppConfigMethods::PutConfig(std::optional<Dict> description)
{
    g_description = std::move(description);
}

std::string NExtAppConfigMethods::GetKeyString(short id) { return keyText(id, kLastSharedKey); }

std::int32_t NExtAppConfigMethods::VerifyValidateConfig(long id, const Value* value)
{
    return LvExtAppConfigController::verifyValidateConfig(id, value);
}

std::int32_t NExtAppConfigMethods::GetConfig(unsigned long id, long* value)
{
    return intConfig(g_description, id, kLastSharedKey, value);
}

void NExtAppConfigMethods::GetConfig(unsigned long id, std::optional<std::string>* value)
{
    stringConfig(g_description, id, kLastSharedKey, value);
}

std::int32_t NExtAppConfigMethods::GetLabel(const char* appPath, const char* plistPath,
                                            std::optional<std::string>* label)
{
    return LvExtAppConfigController::getLabel(appPath, plistPath, label);
}
