// Settings store: key table, defaults, open, read, save and validation.
//
// Contents
//   OpenConfig()            defaults, then the saved settings when they read and validate
//   ResetConfig()           whole-store and per-profile defaults for a device type
//   ReadConfig()            the preference domain into the store
//   VerifyValidateConfig()  range checks and repairs of one profile, the store, the lists
//   SaveConfig()            the store, or one key, into the domain
//
// Notes
//   (1) The store is the main thread's; readers on other threads only use the getters
//       while a scan keeps it open.
//   (2) Before the rebuild pass writes defaults over the saved settings, the domain file
//       is kept beside itself as "<domain>.plist.bak".
#include "lvmonitor/NConfigMethods.h"

#include "CommonHooks.h"
#include "ConfigStore.h"

#include "lvcore/InterfaceLanguages.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/PreferenceDomain.h"
#include "lvplat/AlertPort.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

namespace lv::core::config {

// Null while no settings are open. OpenConfig makes it, and CloseConfig or a failed open drops it;
// pointers into it from dictAt or activeProfile end with it.
std::unique_ptr<Dict> gPropertyList;
// Tells the two resets of one OpenConfig apart. The first ResetConfig turns it on; a second one,
// run after the saved settings failed to read or validate, finds it on and also records the device
// type and adds the default destination profiles.
bool gbNeedAddDefaultSetting = false;

// Names the preference domain. The Info.plist is read again on each call, and a missing or empty
// id makes the three helpers below do nothing or report failure.
std::optional<std::string> mainBundleIdentifier()
{
    Value info;
    if (LvGetInfoPlistFromAppURL(&info, lv::paths::mainBundle()) != 0 || !info.isDict()) {
        return std::nullopt;
    }
    const std::string* id = stringAt(*info.asDict(), "CFBundleIdentifier");
    if (!id || id->empty()) {
        return std::nullopt;
    }
    return *id;
}

std::optional<Value> domainValue(std::string_view key)
{
    const auto domain = mainBundleIdentifier();
    return domain ? prefs::copyAppValue(key, *domain) : std::nullopt;
}

// Gives no result, even when the bundle id is missing and nothing was set. Callers learn of that
// from the synchronizeDomain that follows.
void setDomainValue(std::string_view key, const Value* value)
{
    if (const auto domain = mainBundleIdentifier()) {
        prefs::setAppValue(key, value, *domain);
    }
}

// False both for a missing bundle id and for a failed synchronization, so a setDomainValue that
// did nothing still shows up here.
bool synchronizeDomain()
{
    const auto domain = mainBundleIdentifier();
    return domain && prefs::synchronize(*domain);
}

bool readInt(const Value* v, std::int32_t* out) { return v && v->toInt32(out); }

bool readInt(const Dict& d, std::string_view key, std::int32_t* out)
{
    return readInt(member(d, key), out);
}

// Accepts both number forms: the integer 2 reads as 2.0. A null or any other kind of value fails
// and leaves *out unchanged.
bool readDouble(const Value* v, double* out)
{
    if (v && v->asReal()) {
        *out = *v->asReal();
        return true;
    }
    if (v && v->asInt()) {
        *out = static_cast<double>(*v->asInt());
        return true;
    }
    return false;
}

// The pointer leads into the dictionary and ends when the entry is erased.
const Value* member(const Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// Null stands for an absent key as well as for a value of another kind; callers cannot tell the
// two apart.
Dict* dictAt(Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDict();
}

const Dict* dictAt(const Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDict();
}

Array* arrayAt(Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asArray();
}

const Array* arrayAt(const Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asArray();
}

const std::string* stringAt(const Dict& d, std::string_view key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

// Counts the UTF-16 units a well-formed UTF-8 text would take by looking at lead bytes:
// continuation bytes add nothing, leads below 0xF0 add one. An "é" of two bytes counts 1, an emoji
// of four bytes counts 2.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            units += (c >= 0xF0) ? 2 : 1;  // a four-byte sequence is a surrogate pair
        }
    }
    return units;
}

// Keeps the longest prefix of at most `units` UTF-16 units that ends between characters. With room
// for 3 units, two emoji of 2 units each give just the first, since 2 + 2 passes 3.
std::string truncateUtf16(std::string_view text, std::size_t units)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t width = c >= 0xF0 ? 2 : 1;
        if (used + width > units) {
            break;
        }
        used += width;
        ++i;
        // Continuation bytes go with their lead byte, so the cut does not fall inside a sequence.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return std::string(text.substr(0, i));
}

namespace {
// Folds ASCII letters alone, so the comparison does not depend on the locale and the bytes of
// other characters must match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// An empty part is found in any text, the empty one included.
bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    if (part.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, part.size()), part)) {
            return true;
        }
    }
    return false;
}

// Falls back to the key, so a missing text shows up as its key name and not as a blank.
std::string localized(std::string_view key)
{
    return lv::plat::localizedString(key).value_or(std::string(key));
}

// Unlike localized(), a missing entry gives an empty string here; the key would otherwise end up
// in the names of result files.
std::string defaultFileNameHead()
{
    return lv::plat::localizedString("FileNameNoTitle").value_or("");
}

namespace {

// File-name heads of the settings that were refused: each is told once per run of the
// program, when the store that read it has opened (main thread).
std::set<std::string> g_toldHeads;
// Texts built by refuseHead during validation. They wait here until OpenConfig calls
// tellRefusedFileNameHeads at its end.
std::vector<std::string> g_headNotices;

// Makes control characters visible in the log and the notice: a line feed, 0x0A, becomes \x0a.
// Other bytes, those of UTF-8 sequences included, pass through unchanged.
std::string shownHead(std::string_view head)
{
    std::string shown;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        shown += u < 0x20 || u == 0x7F
                     ? std::string("\\x") + "0123456789abcdef"[u >> 4] + "0123456789abcdef"[u & 15]
                     : std::string(1, c);
    }
    return shown;
}

// Why a head read from the settings is refused, said for a notice that has no field to type
// into (the typed rule's texts ask for another name).
std::string settingsHeadReason(const std::string& head, const std::string& refusal)
{
    if (refusal == "InvalidFileNameHead") {
        return "FileNameHeadOfSettingsSeparator";
    }
    if (refusal == "FileNameHeadLeadingDash") {
        return "FileNameHeadOfSettingsLeadingDash";
    }
    if (refusal == "SysFileCantBeUsed") {
        // One refusal covers both an empty head and one with a leading dot, so the head itself
        // decides which text is told.
        return head.empty() ? "FileNameHeadOfSettingsEmpty" : "FileNameHeadOfSettingsLeadingDot";
    }
    return refusal;  // the length's text says it as it is
}

// A head that cannot name a result file gives way to the default head, as where it is typed.
// The store reads its settings many times in a run: each refused head is logged and told once.
// `dateNames`: the profile names its files by their date and time, which uses no head.
void refuseHead(const Value& v, const std::string& refusal, std::int32_t digits, bool dateNames)
{
    const std::string* text = v.asString();
    const std::string shown = text != nullptr ? shownHead(*text) : std::string();
    // The quotes keep two cases apart: an empty head is remembered as a pair of quote marks, a
    // value that is not text as an empty string. insert() reports false for one already told,
    // which ends the call before anything is logged.
    if (!g_toldHeads.insert(text != nullptr ? "\"" + shown + "\"" : std::string()).second) {
        return;
    }
    const std::string fallback = defaultFileNameHead();
    lv::plat::console().write(
        lv::plat::SysLogPriority::Warning,
        (text != nullptr ? "The file name head \"" + shown + "\" of the settings is refused ("
                         : std::string("The file name head of the settings is refused (")) +
            refusal + "); the default head \"" + fallback + "\" is used.");
    // The notice has two halves: what was refused and why, then how the files will be named
    // instead.
    const std::string what =
        text != nullptr
            ? lv::plat::fillFormat(localized("FileNameHeadOfSettingsRefused"),
                                   {shown, localized(settingsHeadReason(*text, refusal))})
            : localized("FileNameHeadOfSettingsNotText");
    // an empty default head names the files by their number alone (never shown as ""), and
    // without a number it names none; files named by their date and time use no head at all
    std::string then;
    if (dateNames) {
        then = localized("FileNameHeadOfSettingsDateNames");
    } else if (!fallback.empty()) {
        then = lv::plat::fillFormat(localized("FileNameHeadOfSettingsUsing"), {fallback});
    } else {
        then = localized(digits != 0 ? "FileNameHeadOfSettingsUsingNone"
                                     : "FileNameHeadOfSettingsUsingNothing");
    }
    g_headNotices.push_back(what + " " + then);
}

}  // namespace

void tellRefusedFileNameHeads()
{
    std::vector<std::string> notices;
    // The list is emptied before the first notice is shown, so one added meanwhile waits for the
    // next call and none is shown twice.
    notices.swap(g_headNotices);
    for (const std::string& notice : notices) {
        // a notice that asks nothing: it waits on the screen without holding the manager, so
        // a scanner that arrives meanwhile is taken up and its button starts a scan
        lv::plat::AlertRequest request;
        request.style = lv::plat::AlertStyle::Caution;
        request.title = localized("OrvLvMon");
        request.message = notice;
        request.buttons = {"OK"};
        lv::plat::alertPort().notify(request);
    }
}

}  // namespace lv::core::config

void NConfigMethods::ForgetToldFileNameHeadsForTesting()
{
    // Both are cleared, so a head already told counts as new again and no waiting notice is left
    // over.
    lv::core::config::g_toldHeads.clear();
    lv::core::config::g_headNotices.clear();
}

namespace lv::core::config {

// The common way out when the preferences folder cannot be used: it tells the user, marks the exit
// as an error, asks for termination and returns a status that callers pass straight on. withEngine
// picks the terminating call; in this file SaveApplicationID is the caller that passes true.
std::int32_t fatalStoreAlert(bool withEngine)
{
    const std::string title = localized("OrvLvMon");
    const std::string message = lv::plat::fillFormat(localized("FailToGetDataFile"), {"c0000003"});
    const std::string help = localized("AlertFailToGetDataFileURL");
    MsgNotifyHasHelp(title, message, help.c_str());
    appState().m_bAppExitError = true;
    if (withEngine) {
        LvTerminateAppWithEngine();
    } else {
        requestTermination();
    }
    return lv::settings::kPreferencesInaccessible;
}

// Counts the saved profiles without the store's own top level, which index 0 stands for. An absent
// list, or a value that is not an array, counts as 0.
long savedProfileCount(const Dict& top)
{
    const Array* list = arrayAt(top, "Scanning Settings");
    return list ? static_cast<long>(list->size()) : 0;
}

// k counts from 1, so k = 1 is element 0 of the list. Null is returned outside the list and also
// for an element that is not a dictionary.
Dict* savedProfile(Dict& top, long k)
{
    Array* list = arrayAt(top, "Scanning Settings");
    if (!list || k < 1 || k > static_cast<long>(list->size())) {
        return nullptr;
    }
    return (*list)[static_cast<std::size_t>(k - 1)].asDict();
}

// Index 0, an unreadable index and one past the list all mean the top level itself. With two saved
// profiles, index 2 gives the second and index 3 the top level. An index that fits but meets an
// element that is not a dictionary gives null instead.
Dict* activeProfile(Dict& top)
{
    std::int32_t k = 0;
    if (readInt(top, "Setting Index", &k) && k >= 1 && k <= savedProfileCount(top)) {
        return savedProfile(top, k);
    }
    return &top;
}

}  // namespace lv::core::config

namespace {

using namespace lv::core::config;
namespace fs = std::filesystem;
namespace st = lv::settings;
using lv::core::appState;

// A setting id is a position in this table, so the order has to match the kCfg constants and no
// entry may be moved or taken out. A nullptr marks an id without a key, which loops over the ids
// must step over. The texts are the keys of the saved settings, odd spellings included; a changed
// one would no longer find what users have stored.
const char* const kKeyTexts[64] = {
    "Non Viewer",
    "Application ID",
    "Save Folder",
    "File naming method",
    "File name head",
    "File index digits",
    "File index start",
    "Resolutions",
    "Color Mode",
    "Button Defination",
    "MMR2",
    "Document mode",
    "Skip Blank Page",
    "Katamuki Hosei",
    "Muki Hosei",
    "File Format",
    "File Split",
    "Split Page Number",
    "DoMarkerOCR",
    "MarkerMode",
    "PDFSearchable",
    "PDFPageOcr",
    "PDFLagOcr",
    "Page Size Code",
    "Custom Pagesize Code",
    "Mixed Paper Size Scan",
    "Mixed Paper Size Scan With Multifeed",
    "QTbl",
    "Continue Scan",
    "Continue Scan For K6200",
    "CS Process Mode",
    "CS Page Size Code",
    "CS Custom Pagesize Code",
    "Setting Name",
    "Extension App Settings",
    nullptr,
    "Setting Index",
    "First Launch Evernote2",
    "First Launch Evernote1",
    "First Connect",
    "TAB ID",
    "Setting Window left",
    "Setting Window top",
    "Compress Rate 1",
    "Compress Rate 2",
    "Compress Rate 3",
    "Compress Rate 4",
    "Compress Rate 5",
    "Status window left",
    "Status window top",
    "Show Content View",
    "Show Scan Window",
    "Predefine App List",
    "Application List",
    "Custom Pagesizes",
    "Extension App List",
    "Hopdeck Settings",
    "Scanning Settings",
    "Custom App Index",
    "Extern App Index",
    nullptr,
    "Lumivane QMPreSettings",
    "Crop Report",
    "Device Type",
};

// A plain range check of the key table: [lo, hi], else `fallback`.
struct RangeRule
{
    unsigned long id;
    long lo;
    long hi;
    // May lie outside [lo, hi]: the window positions allow 0 and up but fall back to -1, so a
    // stored -1 is simply written again as -1.
    long fallback;
};

// Stands for no upper limit. The numbers compared with it are read as 32-bit values, so none can
// exceed it.
constexpr long kNoLimit = LONG_MAX;

// Ids whose check depends on other data, such as the application id and the page size codes, have
// no row here and are handled in validateProfile. A fallback replaces a bad stored value and can
// differ from a fresh profile's default: DoMarkerOCR falls back to 1, while ResetConfig writes 0.
// "File index start" has 1 as both limits, so any other stored number is set back to 1.
const RangeRule kRangeRules[] = {
    {kCfgNonViewer, 0, 1, 0},
    {kCfgFileNamingMethod, 1, 3, 1},
    {kCfgFileIndexDigits, 0, 6, 3},
    {kCfgFileIndexStart, 1, 1, 1},
    {kCfgResolutions, 1, 5, 1},
    {kCfgColorMode, 1, 4, 1},
    {kCfgButtonDefination, 1, 2, 1},
    {kCfgMMR2, -5, 5, 0},
    {kCfgDocumentMode, 0, 1, 0},
    {kCfgSkipBlankPage, 0, 1, 1},
    {kCfgKatamukiHosei, 0, 1, 1},
    {kCfgMukiHosei, 0, 1, 1},
    {kCfgFileFormat, 1, 2, 1},
    {kCfgFileSplit, 0, 1, 0},
    {kCfgSplitPageNumber, 1, kNoLimit, 1},
    {kCfgDoMarkerOCR, 0, 1, 1},
    {kCfgMarkerMode, 0, 1, 1},
    {kCfgPDFSearchable, 0, 1, 0},
    {kCfgPDFPageOcr, 0, 1, 1},
    {kCfgPDFLagOcr, 0, 17, 0},
    {kCfgMixedPaperSizeScan, 0, 1, 0},
    {kCfgMixedPaperSizeScanWithMultifeed, 0, 2, 0},
    {kCfgQTbl, 1, 5, 3},
    {kCfgContinueScan, 0, 1, 0},
    {kCfgContinueScanForK6200, 0, 1, 1},
    {kCfgCSProcessMode, 1, 2, 1},
    {kCfgCSPageSizeCode, 1, 18, 1},
    {kCfgTabID, 1, 6, 1},
    {kCfgSettingWindowLeft, 0, kNoLimit, -1},
    {kCfgSettingWindowTop, 0, kNoLimit, -1},
    {kCfgCompressRate1, 0, 1024, 788},
    {kCfgCompressRate2, 0, 1024, 450},
    {kCfgCompressRate3, 0, 1024, 389},
    {kCfgCompressRate4, 0, 1024, 287},
    {kCfgCompressRate5, 0, 1024, 0},
    {kCfgStatusWindowLeft, 0, kNoLimit, -1},
    {kCfgStatusWindowTop, 0, kNoLimit, -1},
    {kCfgShowContentView, 0, 1, 0},
    {kCfgShowScanWindow, 0, 1, 1},
};

// Null means that the id has no plain range, as with "First Connect", and its number is left as
// stored.
const RangeRule* rangeRule(unsigned long id)
{
    for (const RangeRule& r : kRangeRules) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// The "Resolutions" setting a fresh profile of the hardware type starts with.
long defaultResolutionSetting(unsigned char deviceType)
{
    const lv::models::ScannerModel* model = lv::models::modelForDeviceType(deviceType);
    // An unknown device type gets 1, the lowest setting the range table accepts.
    return model != nullptr ? model->defaultResolutionSetting : 1;
}

bool skewCorrectionByDefault(unsigned char deviceType)
{
    const lv::models::ScannerModel* model = lv::models::modelForDeviceType(deviceType);
    return model != nullptr && model->skewCorrectionByDefault;
}

// The limit is tested before the cast to one byte, so 260 is refused and not taken for type 4.
bool validDeviceType(unsigned v)
{
    return v <= 0xFF && lv::models::modelForDeviceType(static_cast<std::uint8_t>(v)) != nullptr;
}

// "Muki Hosei" default: upright turning is off where no engine reads the language.
long defaultMukiHosei()
{
    const auto& s = appState();
    const std::int32_t lang = s.LANG_ID;
    // Languages 19 and 23 turn it off in both cases; language 11 does so only while none of the
    // kJapaneseEngines bits is set.
    if (s.g_nEGInUseNumber & lv::core::kJapaneseEngines) {
        return (lang == 19 || lang == 23) ? 0 : 1;
    }
    return (lang == 11 || lang == 19 || lang == 23) ? 0 : 1;
}

// "PDFLagOcr" default: the recognition language of the edition and interface language.
long defaultPdfLanguage()
{
    const auto& s = appState();
    // The interface language counts in the English edition alone; otherwise the answer is 1.
    if (!s.g_bIsEnglishLanguageVersion) {
        return 1;
    }
    // LANG_ID 11 gives 1 with a kJapaneseEngines bit set and 10 without. The results stay within
    // the 0 to 17 that the range table accepts for this key.
    switch (s.LANG_ID.load()) {
        case 1:
            return 12;
        case 2:
            return 11;
        case 3:
            return 13;
        case 6:
            return 14;
        case 8:
            return 15;
        case 11:
            return (s.g_nEGInUseNumber & lv::core::kJapaneseEngines) ? 1 : 10;
        case 32:
            return 16;
        default:
            return 10;
    }
}

// Does not check the id, which must have a key text. SetConfig is the form for ids that come from
// outside.
void setNumber(Dict& d, unsigned long id, long v) { d.insert_or_assign(kKeyTexts[id], number(v)); }

// The value a profile key of the key table should hold, or false for the special cases.
void writeBack(Dict& d, unsigned long id, long v) { setNumber(d, id, v); }

// Tells validateProfile how far to go. Store adds the global settings and the lists; it also
// decides where a converted custom page code is saved, and for Other that stays in the dictionary
// alone.
enum class Owner
{
    Store,      // the store's own top level
    ZararAror,  // a copy of the Zarer Aror profile
    Other,      // a saved profile or a caller's dictionary
};

// Turns a position in three lists laid end to end into an application id: the list asked for with
// true, the extension list, then the list asked for with false. With 3, 2 and 4 entries, position
// 5 is the second extension entry (5 - 3) and position 6 the first of the last list (6 - 5). A
// position past the end or a failed lookup gives id 0 and the failure status.
std::int32_t applicationAt(long position, long* id)
{
    const long p = NConfigMethods::GetAppListCount(true);
    const long e = NConfigMethods::GetExtensionAppListCount();
    const long u = NConfigMethods::GetAppListCount(false);
    long found = 0;
    std::int32_t rc = st::kConfigFailure;
    if (position <= p) {
        rc = NConfigMethods::GetAppListConfig(position, 2, &found, true);
    } else if (position <= p + e) {
        rc = NConfigMethods::GetExtensionAppListConfig(position - p, 3, &found);
    } else if (position <= p + e + u) {
        rc = NConfigMethods::GetAppListConfig(position - p - e, 2, &found, false);
    }
    *id = rc == st::kOk ? found : 0;
    return rc;
}

// Repairs a profile in place and decides whether it can be kept. A bad number is replaced, but a
// missing key, other than the extension settings, fails the whole profile. With Owner::Store the
// global settings, custom pages and application lists follow. Repairs made before a failure stay
// in the dictionary, so a caller that wants its original unchanged passes a copy.
std::int32_t validateProfile(Dict* d, Owner owner)
{
    for (unsigned long id = 0; id <= kCfgExtensionAppSettings; ++id) {
        const char* key = kKeyTexts[id];
        auto it = d->find(key);
        if (it == d->end()) {
            if (id == kCfgExtensionAppSettings) {
                continue;
            }
            return st::kConfigFailure;
        }
        Value& v = it->second;
        switch (id) {
            case kCfgSaveFolder:
                // Any text passes; whether the folder exists is not looked at here.
                if (!v.isString()) {
                    v = Value(lv::paths::userDir(lv::paths::UserDir::Pictures).string());
                }
                continue;
            case kCfgFileNameHead: {
                // the rule of the settings window; a count that cannot be read leaves only
                // the characters to judge (the profile is refused for it anyway)
                std::int32_t digits = 1;
                (void)readInt(*d, kKeyTexts[kCfgFileIndexDigits], &digits);
                // the naming method is read before the head, kept within its range
                std::int32_t method = 1;
                (void)readInt(*d, kKeyTexts[kCfgFileNamingMethod], &method);
                std::optional<std::string> refusal;
                if (!v.isString()) {
                    refusal = "FileNameHeadNotText";
                } else if (utf16Length(*v.asString()) > 50) {
                    refusal = "FileNameHeadTooLong";
                } else {
                    refusal = FileNameHeadRefusal(*v.asString(), digits);
                }
                if (refusal) {
                    refuseHead(v, *refusal, digits, method == 1 || method == 2);
                    v = Value(defaultFileNameHead());
                }
                continue;
            }
            case kCfgSettingName:
                if (!v.isString()) {
                    d->erase(it);
                    // A name that is not text is the one wrong type that fails a profile; for the
                    // other keys the value is replaced or dropped.
                    return st::kConfigFailure;
                }
                continue;
            case kCfgExtensionAppSettings:
                if (!v.isDict()) {
                    d->erase(it);
                }
                continue;
            default:
                break;
        }
        std::int32_t n = 0;
        if (!v.toInt32(&n)) {
            d->erase(it);
            // Lies outside what the checks below accept for a profile key, so the entry just
            // erased is sure to be written again with a valid number.
            n = -50;
        }
        // 1 to 49 is a position in the lists and becomes the id found there, 50 to 299 is kept as
        // an id, and anything else but 0 becomes 0. When another number ends as 0, Non Viewer is
        // switched on. So 120 stays 120, while 300 gives id 0 with Non Viewer 1.
        if (id == kCfgApplicationID) {
            long converted = n;
            if (n >= 1 && n <= 49) {
                applicationAt(n, &converted);
            } else if (n != 0 && !(n >= 50 && n <= 299)) {
                converted = 0;
            }
            if (converted == 0 && n != 0) {
                setNumber(*d, kCfgNonViewer, 1);
            }
            if (converted != n || !d->count(key)) {
                writeBack(*d, id, converted);
            }
            if (n >= 1 && n <= 49) {
                (void)NConfigMethods::SaveConfig(kCfgApplicationID);
            }
            continue;
        }
        // 1 to 10 pass as they are. 11 depends on a custom page being there, and without one the
        // code goes back to 1.
        if (id == kCfgPageSizeCode) {
            const bool ok =
                (n >= 1 && n <= 10) || (n == 11 && NConfigMethods::GetCustomPagesCount() > 0);
            if (!ok || !d->count(key)) {
                writeBack(*d, id, 1);
            }
            continue;
        }
        // An id above 99 passes when the custom page list knows it. A position gets 99 added, so
        // with four pages position 3 becomes 102. Any other number becomes 0, which means no
        // custom page.
        if (id == kCfgCustomPagesizeCode) {
            const long pages = NConfigMethods::GetCustomPagesCount();
            if (n > 99 && NConfigMethods::GetCustomPageSizeIndexByID(n) != 0) {
                if (!d->count(key)) {
                    writeBack(*d, id, n);
                }
            } else if (n >= 1 && n <= pages) {
                // A position from an older format becomes the page's id, saved at once.
                writeBack(*d, id, n + 99);
                if (owner == Owner::Store) {
                    (void)NConfigMethods::SaveConfig(kCfgCustomPagesizeCode);
                } else if (owner == Owner::ZararAror) {
                    (void)NConfigMethods::SaveQMConfig(kCfgCustomPagesizeCode, d);
                }
            } else {
                // The page size code was checked earlier in this loop, as its id comes first. If
                // it is 11, it has just lost its custom page, so it is taken back to 1 here.
                writeBack(*d, id, 0);
                std::int32_t page = 0;
                if (readInt(*d, kKeyTexts[kCfgPageSizeCode], &page) && page == 11) {
                    setNumber(*d, kCfgPageSizeCode, 1);
                }
            }
            continue;
        }
        if (id == kCfgCSCustomPagesizeCode) {
            // 0 to 5 and numbers above 99 pass. The 6 to 99 between them, and negative numbers,
            // become 0.
            if (!((n >= 0 && n <= 5) || n > 99)) {
                writeBack(*d, id, 0);
            }
            continue;
        }
        if (const RangeRule* r = rangeRule(id)) {
            if (n < r->lo || n > r->hi) {
                writeBack(*d, id, r->fallback);
            }
        }
    }
    // Saved profiles and the separate copy hold profile keys alone, so their check ends here.
    if (owner != Owner::Store) {
        return st::kOk;
    }

    // The global settings of the store itself.
    for (unsigned long id = kCfgSettingIndex; id <= kCfgExternAppIndex; ++id) {
        // These entries hold lists and dictionaries, not numbers, and have checks of their own.
        if (id >= kCfgPredefineAppList && id <= kCfgScanningSettings) {
            continue;
        }
        const char* key = kKeyTexts[id];
        auto it = d->find(key);
        if (it == d->end()) {
            // The two application indexes are the only ids this late that reach this point, and
            // both may be absent.
            if (id >= kCfgPredefineAppList) {
                continue;
            }
            return st::kConfigFailure;
        }
        std::int32_t n = 0;
        if (!it->second.toInt32(&n)) {
            d->erase(it);
            n = -50;
            // A flag that must always be present gets its default back, so later saves of
            // the whole store still find every key.
            if (id >= kCfgFirstLaunchEvernote2 && id <= kCfgFirstConnect) {
                writeBack(*d, id, 0);
            }
        }
        // Valid from 0, the store's own top level, up to the setting count less one; anything else
        // selects the top level.
        if (id == kCfgSettingIndex) {
            if (n < 0 || n >= NConfigMethods::GetConfigSettingCount()) {
                writeBack(*d, id, 0);
            }
        } else if (const RangeRule* r = rangeRule(id)) {
            if (n < r->lo || n > r->hi) {
                writeBack(*d, id, r->fallback);
            }
        }
    }
    // Each check runs only when the one before it succeeded, so the caller gets the first failure.
    std::int32_t rc = NConfigMethods::VerifyValidateCustomPages();
    if (rc == st::kOk) {
        rc = NConfigMethods::VerifyValidateAppList(true);
    }
    if (rc == st::kOk) {
        rc = NConfigMethods::VerifyValidateAppList(false);
    }
    if (rc == st::kOk) {
        rc = NConfigMethods::VerifyValidateExAppList();
    }
    return rc;
}

// Where the plain getters read an id below 36.
const Dict* profileForRead(Dict& top, unsigned long id, bool numberGetter)
{
    // With m_bHopdeck other than 1, or mode 0, the active profile is read. Otherwise mode 1 reads
    // the Hopdeck Settings and a mode from 2 up reads preset mode - 2, so mode 3 is the second
    // preset. The application id read as a number comes from the Hopdeck Settings in all of these
    // modes. Null means that the list or the preset is missing.
    const auto& s = appState();
    const std::int32_t mode = s.m_iHopdeck;
    if (s.m_bHopdeck == 1 && mode != 0) {
        if (mode == 1 || (numberGetter && id == kCfgApplicationID)) {
            return dictAt(top, kKeyTexts[kCfgHopdeckSettings]);
        }
        const Array* presets = arrayAt(top, kKeyTexts[kCfgQMPreSettings]);
        if (!presets || mode < 2 || mode - 2 >= static_cast<long>(presets->size())) {
            return nullptr;
        }
        return (*presets)[static_cast<std::size_t>(mode - 2)].asDict();
    }
    return activeProfile(top);
}

// Where the plain setters write an id below 36.
Dict* profileForWrite(Dict& top)
{
    // The flag alone decides and the mode is not looked at, so the plain setters do not write into
    // the presets.
    if (appState().m_bHopdeck == 1) {
        return dictAt(top, kKeyTexts[kCfgHopdeckSettings]);
    }
    return activeProfile(top);
}

// Setting Index is the border: from that id up the top level itself is used, below it a profile is
// chosen. Null when the store is closed or the chosen profile is missing, which the getters and
// setters turn into a failure.
Dict* targetFor(unsigned long id, bool write, bool numberGetter)
{
    Dict* top = store();
    if (!top) {
        return nullptr;
    }
    if (id >= kCfgSettingIndex) {
        return top;
    }
    // The cast lets both paths share one return type; the getters take the result as a const
    // pointer again.
    return write ? profileForWrite(*top)
                 : const_cast<Dict*>(profileForRead(*top, id, numberGetter));
}

}  // namespace

// Null for ids from 64 up and for the two gaps in the table, so a null check is enough for
// callers.
const char* ConfigKeyText(unsigned long id) { return id < 64 ? kKeyTexts[id] : nullptr; }

bool NConfigMethods::IsOpen() { return store() != nullptr; }

std::optional<std::string> NConfigMethods::GetKeyString(short id)
{
    const char* key = id >= 0 ? ConfigKeyText(static_cast<unsigned long>(id)) : nullptr;
    return key ? std::optional<std::string>(key) : std::nullopt;
}

// Saves nothing: changes made with the setters and not yet handed to SaveConfig are gone. Closing
// twice changes nothing.
void NConfigMethods::CloseConfig()
{
    LvTraceEnter("NConfigMethods::CloseConfig()");
    gPropertyList.reset();
    LvTraceExit("NConfigMethods::CloseConfig()");
}

// Builds the store in layers: defaults, then the saved values over them, then validation of the
// whole. If reading or validating fails, as on a first start, a second ResetConfig makes new
// defaults together with the default destination profiles. If that fails too the store is dropped,
// so IsOpen afterwards tells whether opening worked.
std::int32_t NConfigMethods::OpenConfig(unsigned char deviceType)
{
    constexpr const char* kWhere = "NConfigMethods::OpenConfig()";
    LvTraceEnter(kWhere);
    gPropertyList.reset();
    // Set before the defaults are built, because those for upright turning and the recognition
    // language depend on LANG_ID. A text without a number gives 0.
    if (const auto lang = lv::plat::localizedString("AppLanguage")) {
        appState().LANG_ID = static_cast<std::int32_t>(std::strtol(lang->c_str(), nullptr, 10));
    }
    // Tested before the store is made, so on this way out it stays closed.
    if (!IsPreferenceFolderAccessible()) {
        LvTraceExit(kWhere);
        return fatalStoreAlert(false);
    }
    std::int32_t rc = st::kConfigFailure;
    if (mainBundleIdentifier()) {
        gPropertyList = std::make_unique<Dict>();
        // Has to be off at this point, else the first reset would already do the extra work meant
        // for the second.
        gbNeedAddDefaultSetting = false;
        if (ResetConfig(deviceType) == st::kOk) {
            if (ReadConfig() == st::kOk && VerifyValidateConfig() == st::kOk) {
                rc = st::kOk;
            } else {
                // Defaults are about to replace what the user saved: keep the file first.
                if (const auto domain = mainBundleIdentifier()) {
                    (void)lv::core::prefs::keepBackup(*domain);
                }
                // The reset starts by clearing the store, so values read or repaired so far do not
                // carry over into the defaults.
                rc = ResetConfig(deviceType);
            }
        }
    }
    if (rc != st::kOk) {
        gPropertyList.reset();
        rc = st::kConfigFailure;
    }
    // Runs after success and failure alike, once validation has gathered its notices.
    tellRefusedFileNameHeads();
    LvTraceExit(kWhere);
    return rc;
}

// Fills a dictionary with one complete profile. validateProfile fails a profile that lacks a key,
// so a profile setting added to the key table needs its default here too. The old content is
// cleared only once the home folder is known; a failure before that leaves the dictionary as it
// was. The status returned is that of GetPredefApps, when the defaults are already in place.
std::int32_t NConfigMethods::ResetConfig(unsigned char deviceType, Dict* dict)
{
    LvTraceEnter("NConfigMethods::ResetConfig(dict)");
    std::string home;
    if (!dict || CreateUserHomeFolderPath(&home) != 0 || home.empty()) {
        LvTraceExit("NConfigMethods::ResetConfig(dict)");
        return st::kConfigFailure;
    }
    dict->clear();
    Dict& d = *dict;
    setNumber(d, kCfgNonViewer, 0);
    setNumber(d, kCfgApplicationID, 0);
    d.insert_or_assign(kKeyTexts[kCfgSaveFolder],
                       Value(lv::paths::userDir(lv::paths::UserDir::Pictures).string()));
    setNumber(d, kCfgFileNamingMethod, 1);
    d.insert_or_assign(kKeyTexts[kCfgFileNameHead], Value(defaultFileNameHead()));
    setNumber(d, kCfgFileIndexDigits, 3);
    setNumber(d, kCfgFileIndexStart, 1);
    setNumber(d, kCfgResolutions, defaultResolutionSetting(deviceType));
    setNumber(d, kCfgColorMode, 1);
    setNumber(d, kCfgButtonDefination, 1);
    setNumber(d, kCfgMMR2, 0);
    setNumber(d, kCfgDocumentMode, 0);
    setNumber(d, kCfgSkipBlankPage, 1);
    setNumber(d, kCfgKatamukiHosei, skewCorrectionByDefault(deviceType) ? 1 : 0);
    setNumber(d, kCfgMukiHosei, defaultMukiHosei());
    setNumber(d, kCfgFileFormat, 1);
    setNumber(d, kCfgFileSplit, 0);
    setNumber(d, kCfgSplitPageNumber, 1);
    setNumber(d, kCfgDoMarkerOCR, 0);
    setNumber(d, kCfgMarkerMode, 1);
    setNumber(d, kCfgPDFSearchable, 0);
    setNumber(d, kCfgPDFPageOcr, 1);
    setNumber(d, kCfgPDFLagOcr, defaultPdfLanguage());
    setNumber(d, kCfgPageSizeCode, 1);
    setNumber(d, kCfgCustomPagesizeCode, 0);
    setNumber(d, kCfgMixedPaperSizeScan, 0);
    setNumber(d, kCfgMixedPaperSizeScanWithMultifeed, 2);
    setNumber(d, kCfgQTbl, 3);
    setNumber(d, kCfgContinueScan, 0);
    setNumber(d, kCfgContinueScanForK6200, 1);
    setNumber(d, kCfgCSProcessMode, 1);
    setNumber(d, kCfgCSPageSizeCode, 1);
    setNumber(d, kCfgCSCustomPagesizeCode, 0);
    d.insert_or_assign(kKeyTexts[kCfgSettingName], Value("Default"));
    short viewer = 0;
    const std::int32_t rc = GetPredefApps(viewer);
    // Without an id from GetPredefApps the profile keeps application id 0 and gets Non Viewer 1,
    // the same pair validateProfile makes from an id it cannot use.
    if (viewer != 0) {
        setNumber(d, kCfgApplicationID, viewer);
    } else {
        setNumber(d, kCfgNonViewer, 1);
    }
    LvTraceExit("NConfigMethods::ResetConfig(dict)");
    return rc;
}

// The order matters: the profile overload clears the top level, so the global settings and the
// Hopdeck Settings can only be put in after it. What else happens depends on
// gbNeedAddDefaultSetting.
std::int32_t NConfigMethods::ResetConfig(unsigned char deviceType)
{
    constexpr const char* kWhere = "NConfigMethods::ResetConfig()";
    LvTraceEnter(kWhere);
    Dict* top = store();
    if (!top) {
        LvTraceExit(kWhere);
        return st::kConfigFailure;
    }
    std::int32_t rc = ResetConfig(deviceType, top);
    if (rc != st::kOk) {
        LvTraceExit(kWhere);
        return rc;
    }
    (void)SetPredefQMListConfig(deviceType);
    setNumber(*top, kCfgTabID, 1);
    setNumber(*top, kCfgSettingWindowLeft, -1);
    setNumber(*top, kCfgSettingWindowTop, -1);
    setNumber(*top, kCfgShowContentView, 0);
    setNumber(*top, kCfgShowScanWindow, 1);
    setNumber(*top, kCfgCompressRate1, 788);
    setNumber(*top, kCfgCompressRate2, 450);
    setNumber(*top, kCfgCompressRate3, 389);
    setNumber(*top, kCfgCompressRate4, 287);
    setNumber(*top, kCfgCompressRate5, 0);
    setNumber(*top, kCfgStatusWindowLeft, -1);
    setNumber(*top, kCfgStatusWindowTop, -1);
    // Covers the setting index, both first-launch flags and "First Connect", which follow each
    // other in the key table.
    for (unsigned long id = kCfgSettingIndex; id <= kCfgFirstConnect; ++id) {
        setNumber(*top, id, 0);
    }
    // The first run only sets the flag, because the saved settings are still to be read. Recording
    // the device type this early would keep ReadConfig from noticing a first start, which it tells
    // by that key being absent.
    if (!gbNeedAddDefaultSetting) {
        gbNeedAddDefaultSetting = true;
    } else {
        (void)SetDeviceType(deviceType);
        // Both entries went with the clearing above; the saved ones are taken back from the domain
        // before the profiles are added.
        for (unsigned long id : {kCfgExtensionAppList, kCfgExternAppIndex}) {
            if (auto v = domainValue(kKeyTexts[id])) {
                top->insert_or_assign(kKeyTexts[id], std::move(*v));
            }
        }
        (void)addDefaultDestinationProfiles();
        if (GetConfigSettingCount() > 1) {
            rc = SaveConfig(kCfgScanningSettings);
            if (rc != st::kOk) {
                LvTraceExit(kWhere);
                return rc;
            }
        }
    }
    Dict hopdeck;
    if (const Dict* old = dictAt(*top, kKeyTexts[kCfgHopdeckSettings])) {
        hopdeck = *old;
    }
    rc = ResetConfig(deviceType, &hopdeck);
    top->insert_or_assign(kKeyTexts[kCfgHopdeckSettings], Value(std::move(hopdeck)));
    LvTraceExit(kWhere);
    return rc;
}

// Lays the entries of `from` over `to`, and keys that `from` lacks keep their value. Run after
// ResetConfig, it makes a complete profile out of a partial one. Values are copied whatever their
// type and left for validation to judge.
std::int32_t NConfigMethods::ReadConfig(const Dict* from, Dict* to)
{
    if (!from || !to) {
        return st::kParamErr;
    }
    for (unsigned long id = 0; id <= kCfgExternAppIndex; ++id) {
        // Id 35 has no key text, and a null pointer must not reach find().
        if (id == 35) {
            continue;
        }
        if (auto it = from->find(kKeyTexts[id]); it != from->end()) {
            to->insert_or_assign(kKeyTexts[id], it->second);
        }
    }
    return st::kOk;
}

// Lays the saved domain over the defaults already in the store, so it has to run after
// ResetConfig; a key the domain lacks keeps its default. The Hopdeck Settings and each saved
// profile are built in the same way from defaults of their own. Ranges are not checked here but in
// VerifyValidateConfig.
std::int32_t NConfigMethods::ReadConfig()
{
    constexpr const char* kWhere = "NConfigMethods::ReadConfig()";
    LvTraceEnter(kWhere);
    Dict* top = store();
    if (!top || !synchronizeDomain()) {
        LvTraceExit(kWhere);
        return st::kConfigFailure;
    }
    // One read of the domain for every key, so that all of them come from one version of the
    // file even while another program rewrites it.
    const Dict domain = CopyDomainValues().value_or(Dict{});
    // A domain that cannot be copied counts as an empty one; its missing device type then makes
    // the reading fail further down.
    const auto saved = [&domain](unsigned long id) -> std::optional<Value> {
        const auto it = domain.find(kKeyTexts[id]);
        return it == domain.end() ? std::nullopt : std::optional<Value>(it->second);
    };
    for (unsigned long id = 0; id <= kCfgExternAppIndex; ++id) {
        // The predefined list is not taken from the domain here. The two containers of profiles
        // are merged with defaults below, since a plain copy could leave them without some keys.
        if (id == 35 || id == kCfgPredefineAppList || id == kCfgHopdeckSettings ||
            id == kCfgScanningSettings) {
            continue;
        }
        if (auto v = saved(id)) {
            top->insert_or_assign(kKeyTexts[id], std::move(*v));
        }
    }
    // If only the plain mixed-size key is saved, its value serves for the multifeed key as well: a
    // saved 1 replaces the default 2 there.
    if (!saved(kCfgMixedPaperSizeScanWithMultifeed)) {
        if (auto v = saved(kCfgMixedPaperSizeScan)) {
            top->insert_or_assign(kKeyTexts[kCfgMixedPaperSizeScanWithMultifeed], std::move(*v));
        }
    }
    const unsigned char hardware = appState().m_ucHardWareType;
    std::int32_t rc = st::kOk;
    if (auto hopdeckSaved = saved(kCfgHopdeckSettings); hopdeckSaved && hopdeckSaved->isDict()) {
        Dict hopdeck;
        rc = ResetConfig(hardware, &hopdeck);
        ReadConfig(hopdeckSaved->asDict(), &hopdeck);
        top->insert_or_assign(kKeyTexts[kCfgHopdeckSettings], Value(std::move(hopdeck)));
    }
    // An empty list, or a value that is not an array, is passed over without an error and the
    // store keeps what it has.
    if (auto profilesSaved = saved(kCfgScanningSettings); rc == st::kOk && profilesSaved &&
                                                          profilesSaved->isArray() &&
                                                          !profilesSaved->asArray()->empty()) {
        Array profiles;
        for (const Value& element : *profilesSaved->asArray()) {
            // Anything but a dictionary cannot be a profile; validation would drop it too.
            if (!element.isDict()) {
                continue;
            }
            Dict profile;
            rc = ResetConfig(hardware, &profile);
            if (rc != st::kOk) {
                break;
            }
            ReadConfig(element.asDict(), &profile);
            profiles.emplace_back(std::move(profile));
        }
        if (!profiles.empty()) {
            top->insert_or_assign(kKeyTexts[kCfgScanningSettings], Value(std::move(profiles)));
        }
    }
    // SetDeviceType writes this key straight to the domain, so it is missing until a reset has
    // recorded it. The failure sends OpenConfig on to its second reset.
    if (rc == st::kOk && !saved(kCfgDeviceType)) {
        rc = st::kConfigFailure;  // a first start
    }
    if (rc == st::kOk) {
        short viewer = 0;
        rc = GetPredefApps(viewer);
    }
    LvTraceExit(kWhere);
    return rc;
}

// The pointer decides the depth: the open store itself also has its global settings and lists
// checked, any other dictionary is checked as a single profile.
std::int32_t NConfigMethods::VerifyValidateConfig(Dict* dict)
{
    if (!dict) {
        return st::kParamErr;
    }
    return validateProfile(dict, dict == store() ? Owner::Store : Owner::Other);
}

// Goes from the top level to the Hopdeck Settings, when these are in use, and on to the saved
// profiles. The top level comes first because its check takes in the custom pages and application
// lists, which the codes in the other profiles refer to.
std::int32_t NConfigMethods::VerifyValidateConfig()
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    std::int32_t rc = validateProfile(top, Owner::Store);
    if (rc != st::kOk) {
        return rc;
    }
    const auto& s = appState();
    if (s.m_iHopdeck == 1 && s.m_bHopdeck == 1) {
        const Dict* current = dictAt(*top, kKeyTexts[kCfgHopdeckSettings]);
        if (!current) {
            return st::kConfigFailure;
        }
        // Works on a copy, so a failure half way leaves the stored settings as they were.
        Dict copy = *current;
        rc = validateProfile(&copy, Owner::ZararAror);
        if (rc != st::kOk) {
            return rc;
        }
        top->insert_or_assign(kKeyTexts[kCfgHopdeckSettings], Value(std::move(copy)));
    }
    return VerifyValidateConfigList();
}

// A profile that fails its check does not fail the opening: it is left out and the others keep
// their order. If the second of three lacks a key, the first and third remain and the third
// becomes number 2.
std::int32_t NConfigMethods::VerifyValidateConfigList()
{
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    auto it = top->find(kKeyTexts[kCfgScanningSettings]);
    if (it == top->end()) {
        return st::kOk;
    }
    if (!it->second.isArray()) {
        // A list of the wrong type fails the whole validation, while a single bad element is only
        // left out.
        top->erase(it);
        return st::kConfigFailure;
    }
    // The old list stays whole in the store until the checked one replaces it.
    const Array old = *it->second.asArray();
    Array kept;
    for (const Value& element : old) {
        if (!element.isDict()) {
            continue;
        }
        Dict copy = *element.asDict();
        if (validateProfile(&copy, Owner::Other) == st::kOk) {
            kept.emplace_back(std::move(copy));
        }
    }
    top->insert_or_assign(kKeyTexts[kCfgScanningSettings], Value(std::move(kept)));
    return st::kOk;
}

// Stores the number without a range check; one out of range stays until the next validation. An id
// without a key text gives kParamErr.
std::int32_t NConfigMethods::SetConfig(unsigned long id, long value, Dict* dict)
{
    const char* key = ConfigKeyText(id);
    if (!dict || !key) {
        return st::kParamErr;
    }
    dict->insert_or_assign(key, number(value));
    return st::kOk;
}

// The file name head is the one text that is judged here, and a refused head leaves the dictionary
// unchanged.
std::int32_t NConfigMethods::SetConfig(unsigned long id, std::string_view value, Dict* dict)
{
    const char* key = ConfigKeyText(id);
    if (!dict || !key) {
        return st::kParamErr;
    }
    if (id == kCfgFileNameHead && FileNameHeadRefusal(value, 1)) {
        // the result files would leave the save folder, hide, or be read as an option; an
        // empty head is judged with the counter digits as the profile is read
        return st::kConfigFailure;
    }
    dict->insert_or_assign(key, Value(value));
    return st::kOk;
}

// An absent entry or one that is not a number sets *value to 0 along with the failure, so a caller
// that ignores the status sees 0. With a null argument nothing is written.
std::int32_t NConfigMethods::GetConfig(unsigned long id, long* value, const Dict* dict)
{
    if (!value || !dict) {
        return st::kParamErr;
    }
    *value = 0;
    const char* key = ConfigKeyText(id);
    std::int32_t n = 0;
    if (!key || !readInt(*dict, key, &n)) {
        return st::kConfigFailure;
    }
    *value = n;
    return st::kOk;
}

// The text is copied out, so it outlives the store. On an absent entry or one of another kind,
// *value is left empty.
std::int32_t NConfigMethods::GetConfig(unsigned long id, std::optional<std::string>* value,
                                       const Dict* dict)
{
    if (!value || !dict) {
        return st::kParamErr;
    }
    value->reset();
    const char* key = ConfigKeyText(id);
    const std::string* s = key ? stringAt(*dict, key) : nullptr;
    if (!s) {
        return st::kConfigFailure;
    }
    *value = *s;
    return st::kOk;
}

// Changes the open store alone; a SaveConfig has to follow before the value reaches the domain.
std::int32_t NConfigMethods::SetConfig(unsigned long id, long value)
{
    Dict* target = targetFor(id, true, false);
    return target ? SetConfig(id, value, target) : st::kConfigFailure;
}

std::int32_t NConfigMethods::SetConfig(unsigned long id, std::string_view value)
{
    Dict* target = targetFor(id, true, false);
    return target ? SetConfig(id, value, target) : st::kConfigFailure;
}

// Asks targetFor as a number getter, which matters for the application id while m_bHopdeck is 1. A
// closed store leaves *value as it was, but a missing profile sets it to 0.
std::int32_t NConfigMethods::GetConfig(unsigned long id, long* value)
{
    if (!value) {
        return st::kParamErr;
    }
    if (!store()) {
        return st::kConfigFailure;
    }
    const Dict* source = targetFor(id, false, true);
    if (!source) {
        *value = 0;
        return st::kConfigFailure;
    }
    return GetConfig(id, value, source);
}

// Without the number getter's exception: every text of a profile comes from the preset when a
// preset mode is on.
std::int32_t NConfigMethods::GetConfig(unsigned long id, std::optional<std::string>* value)
{
    if (!value) {
        return st::kParamErr;
    }
    if (!store()) {
        return st::kConfigFailure;
    }
    const Dict* source = targetFor(id, false, false);
    if (!source) {
        value->reset();
        return st::kConfigFailure;
    }
    return GetConfig(id, value, source);
}

// Hands the entries to the domain and synchronizes once at the end. With Hopdeck mode 1 on, just
// the Hopdeck Settings and the ids from the tab to "Show Scan Window" are written; otherwise all
// but the predefined list. A missing required key stops the run, and the entries before it have
// then already been handed over.
std::int32_t NConfigMethods::SaveConfig()
{
    constexpr const char* kWhere = "NConfigMethods::SaveConfig()";
    LvTraceEnter(kWhere);
    if (!IsPreferenceFolderAccessible()) {
        LvTraceExit(kWhere);
        return fatalStoreAlert(false);
    }
    Dict* top = store();
    if (!top) {
        LvTraceExit(kWhere);
        return st::kConfigFailure;
    }
    const auto& s = appState();
    auto write = [&](unsigned long id) {
        auto it = top->find(kKeyTexts[id]);
        setDomainValue(kKeyTexts[id], it == top->end() ? nullptr : &it->second);
        return it != top->end();
    };
    if (s.m_iHopdeck == 1 && s.m_bHopdeck == 1) {
        if (!write(kCfgHopdeckSettings)) {
            LvTraceExit(kWhere);
            return st::kConfigFailure;
        }
        for (unsigned long id = kCfgTabID; id <= kCfgShowScanWindow; ++id) {
            if (!write(id)) {
                LvTraceExit(kWhere);
                return st::kConfigFailure;
            }
        }
    } else {
        for (unsigned long id = 0; id <= kCfgExternAppIndex; ++id) {
            if (id == 35 || id == kCfgPredefineAppList) {
                continue;
            }
            // The extension settings and the ids from the application list on may be missing,
            // since a store without saved profiles, for example, is still complete.
            const bool mayBeAbsent = id == kCfgExtensionAppSettings ||
                                     (id >= kCfgApplicationList && id <= kCfgExternAppIndex);
            if (!write(id) && !mayBeAbsent) {
                LvTraceExit(kWhere);
                return st::kConfigFailure;
            }
        }
    }
    (void)SetHopdeckMode(s.m_bHopdeck, s.m_iHopdeck);
    const std::int32_t rc = synchronizeDomain() ? st::kOk : st::kConfigFailure;
    LvTraceExit(kWhere);
    return rc;
}

// Saves one entry of the top level. A profile id therefore means the store's own value, not that
// of the active saved profile; a change in a saved profile goes out with kCfgScanningSettings,
// which writes the whole list.
std::int32_t NConfigMethods::SaveConfig(unsigned long id)
{
    if (!IsPreferenceFolderAccessible()) {
        return fatalStoreAlert(false);
    }
    Dict* top = store();
    const char* key = ConfigKeyText(id);
    if (!top || !key) {
        return st::kConfigFailure;
    }
    auto it = top->find(key);
    // The application list and the custom page sizes may be absent and are then handed on as null;
    // for other keys absence is a failure.
    if (it == top->end() && id != kCfgApplicationList && id != kCfgCustomPagesizes) {
        return st::kConfigFailure;
    }
    setDomainValue(key, it == top->end() ? nullptr : &it->second);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

// Saves the chosen application without other pending changes. With a saved profile active, the
// list is read back from the domain, the id in that one profile is replaced and the list is
// written again, so edits held only in the open store stay unsaved.
std::int32_t NConfigMethods::SaveApplicationID()
{
    if (!IsPreferenceFolderAccessible()) {
        return fatalStoreAlert(true);
    }
    Dict* top = store();
    if (!top) {
        return st::kConfigFailure;
    }
    std::int32_t k = 0;
    // An unreadable index, or one out of range, is treated like 0, and the top-level entry is
    // saved.
    if (!readInt(*top, kKeyTexts[kCfgSettingIndex], &k) || k < 1 || k >= GetConfigSettingCount()) {
        return SaveConfig(kCfgApplicationID);
    }
    auto saved = domainValue(kKeyTexts[kCfgScanningSettings]);
    Array* list = saved ? saved->asArray() : nullptr;
    if (!list || k > static_cast<long>(list->size())) {
        return st::kConfigFailure;
    }
    Dict* profile = (*list)[static_cast<std::size_t>(k - 1)].asDict();
    long id = 0;
    if (!profile || GetConfig(kCfgApplicationID, &id) != st::kOk) {
        return st::kConfigFailure;
    }
    setNumber(*profile, kCfgApplicationID, id);
    setDomainValue(kKeyTexts[kCfgScanningSettings], &*saved);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

// Both keys are looked for before either is written, so a missing one leaves the saved position
// alone. There is no folder check and no fatal alert here, so a failure to save a window position
// does not end the application.
std::int32_t NConfigMethods::SaveStatusWndConfig()
{
    Dict* top = store();
    if (!top || !top->count(kKeyTexts[kCfgStatusWindowLeft]) ||
        !top->count(kKeyTexts[kCfgStatusWindowTop])) {
        return st::kConfigFailure;
    }
    for (unsigned long id : {kCfgStatusWindowLeft, kCfgStatusWindowTop}) {
        setDomainValue(kKeyTexts[id], &top->find(kKeyTexts[id])->second);
    }
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

// Sets the resolution in the top level and the Hopdeck Settings, not in the saved profiles, then
// saves. Without Hopdeck Settings nothing is changed.
std::int32_t NConfigMethods::ResetResolutions(unsigned char deviceType)
{
    Dict* top = store();
    Dict* hopdeck = top ? dictAt(*top, kKeyTexts[kCfgHopdeckSettings]) : nullptr;
    if (!hopdeck) {
        return st::kConfigFailure;
    }
    const long resolution = defaultResolutionSetting(deviceType);
    setNumber(*top, kCfgResolutions, resolution);
    setNumber(*hopdeck, kCfgResolutions, resolution);
    return SaveConfig();
}

// Reads the domain and not the store, so it also works while the store is closed. The default goes
// in first and stays when the saved value is absent, not a number or an unknown type; the status
// is kOk in these cases too.
std::int32_t NConfigMethods::GetDeviceType(unsigned char* type)
{
    if (!type) {
        return st::kConfigFailure;
    }
    *type = appState().DEFAULT_DEVICE_TYPE;
    std::int32_t n = 0;
    if (auto v = domainValue(kKeyTexts[kCfgDeviceType]); readInt(v ? &*v : nullptr, &n)) {
        // Only the low byte counts, so a saved 261 is read as 5.
        const auto byte = static_cast<unsigned char>(n);  // stored as one byte
        if (byte < 31 && validDeviceType(byte)) {
            *type = byte;
        }
    }
    return st::kOk;
}

// Goes straight to the domain. SaveConfig() without an id does not write this key, as its loop
// ends before it.
std::int32_t NConfigMethods::SetDeviceType(unsigned char type)
{
    const Value v(static_cast<int>(type));
    setDomainValue(kKeyTexts[kCfgDeviceType], &v);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

std::int32_t NConfigMethods::CopyRreferenceID(std::optional<std::string>* id)
{
    if (!id) {
        return st::kParamErr;
    }
    *id = mainBundleIdentifier();
    return *id ? st::kOk : st::kConfigFailure;
}

// Gives one copy of the whole domain, so values taken from it belong together. nullopt when the
// bundle id is missing or the domain cannot be copied.
std::optional<Dict> NConfigMethods::CopyDomainValues()
{
    const auto domain = mainBundleIdentifier();
    return domain ? lv::core::prefs::copyDomain(*domain) : std::nullopt;
}

// Changes the domain alone. An open store keeps its own value for the key, and a later
// SaveConfig() can write that value over this one.
std::int32_t NConfigMethods::SetDomainValue(std::string_view key, const Value* value)
{
    if (key.empty() || !mainBundleIdentifier()) {
        return st::kConfigFailure;
    }
    setDomainValue(key, value);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

// OpenConfig, SaveConfig, SaveApplicationID and SetCropReport end in fatalStoreAlert when this is
// false, so it stands before any change they make.
bool NConfigMethods::IsPreferenceFolderAccessible()
{
    // Our preferences folder is the application's own, so it is made when missing.
    const fs::path dir = lv::paths::preferencesDir();
    (void)lv::plat::createDirectories(dir);
    // The result of making the folder is dropped, because this check alone decides.
    return CheckFolderAccessProperty(dir.c_str()) == 3;
}

// An absent entry counts as 1, and so does any saved number but 0. A saved value that is not a
// number leaves *value untouched with kOk, so callers set a starting value, as readJobSettings
// does with 0.
std::int32_t NConfigMethods::GetCropReport(long* value)
{
    if (!value) {
        return st::kParamErr;
    }
    auto v = domainValue(kKeyTexts[kCfgCropReport]);
    if (!v) {
        *value = 1;
        return st::kOk;
    }
    std::int32_t n = 0;
    if (v->toInt32(&n)) {
        *value = n == 0 ? 0 : 1;
    }
    return st::kOk;
}

// Kept in the domain and not in the store, so it can be set while the store is closed. The number
// is stored as given; GetCropReport turns a 5 into 1 on reading.
std::int32_t NConfigMethods::SetCropReport(long value)
{
    if (!IsPreferenceFolderAccessible()) {
        return fatalStoreAlert(false);
    }
    const Value v = number(value);
    setDomainValue(kKeyTexts[kCfgCropReport], &v);
    return synchronizeDomain() ? st::kOk : st::kConfigFailure;
}

// Writes the top level with the profiles and lists inside it. A closed store or an empty path
// gives kParamErr without a log line; a failed write is logged and its status passed on.
std::int32_t NConfigMethods::WriteGPropertyListToFile(const fs::path& url)
{
    if (!store() || url.empty()) {
        return st::kParamErr;
    }
    const Value whole(*store());
    const std::int32_t rc = WritePropertyListToFile(&whole, url);
    if (rc != 0) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                                  "Failed to write data to special file!");
    }
    return rc;
}
