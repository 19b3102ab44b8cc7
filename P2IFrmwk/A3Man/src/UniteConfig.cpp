// The older carrier-sheet routine's tuning values and their preference domain.
#include "lva3man/UniteConfig.h"

#include "lvcore/TraceLog.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <optional>

namespace lv::a3man {

// The routine's working copy, one slot per index of kKeys. InitParaInfo fills it from the
// defaults, GetParaInfo from the domain.
std::int32_t g_uniteParams[kUniteParamCount];

// Paired with kKeys by position only, so an entry added or moved here must be added or moved there
// too: index 25 gives CARRIER_SHEET_DO_IT the default 1, index 34 gives
// UNITE_FACEBACK_TOP_BL_INSIDE 215.
const std::int32_t kUniteDefaults[kUniteParamCount] = {
    40, 1, 2,  25, 9,  10, 25, 80, 3190, 15, 15, 40, 128, 27, 5,  40,  10,  40,
    10, 1, 20, 35, 35, 2,  3,  1,  5,    20, 15, 2,  40,  54, 30, 128, 215,
};

namespace {

constexpr const char* kKeys[kUniteParamCount] = {
    "UNITE_FACEBACK_SKEW_RANGE_Y",
    "UNITE_FACEBACK_LBL_INSIDE_LENGTH_X",
    "UNITE_FACEBACK_LBL_INSIDE_LENGTH_Y_UP",
    "UNITE_FACEBACK_LBL_INSIDE_LENGTH_Y_BOTTOM",
    "UNITE_FACEBACK_BASE_LINE_POSITION_X",
    "UNITE_FACEBACK_BASE_LINE_POSITION_Y_START",
    "UNITE_FACEBACK_BASE_LINE_POSITION_Y",
    "UNITE_FACEBACK_BASE_LINE_OUTSIDE_RATE_X",
    "UNITE_FACEBACK_BASE_LINE_BLACK_HEIGHT",
    "UNITE_FACEBACK_BASE_LINE_INSIDE_X",
    "UNITE_FACEBACK_OUTSIDE_WHITE_LINE_X",
    "UNITE_FACEBACK_BASE_LINE_INSIDE_Y",
    "UNITE_FACEBACK_UNITE_SIKII",
    "UNITE_FACEBACK_MAX_SKEW",
    "UNITE_FACEBACK_OUT_SIDE_WHITE_LINE_X_MARGIN",
    "UNITE_FACEBACK_RECT_LENGTH_B",
    "UNITE_FACEBACK_ADMIT_ERROR_B",
    "UNITE_FACEBACK_RECT_LENGTH_W",
    "UNITE_FACEBACK_ADMIT_ERROR_W",
    "UNITE_FACEBACK_LABEL_LENGTH",
    "UNITE_FACEBACK_LABEL_MARGIN_X",
    "UNITE_FACEBACK_LABEL_MARGIN_Y",
    "UNITE_FACEBACK_OK_COUNT_MIN",
    "UNITE_FACEBACK_ERROR_COUNT_MIN",
    "UNITE_FACEBACK_LABEL_BASE_RATE",
    "CARRIER_SHEET_DO_IT",
    "CARRIER_SHEET_MARK_START_POS",
    "CARRIER_SHEET_MARK_LENGTH",
    "CARRIER_SHEET_REDUCE_WIDTH",
    "CARRIER_SHEET_SEARCH_LENGTH",
    "CARRIER_SHEET_REVERSE_OK_NUM",
    "CARRIER_SHEET_REVERSE_MAX_NUM",
    "CARRIER_SHEET_OK_LENGTH_NUM",
    "CARRIER_SHEET_SIKII",
    "UNITE_FACEBACK_TOP_BL_INSIDE",
};

/// The open domain: its file and its values (empty while closed).
struct OpenDomain
{
    std::filesystem::path file;
    lv::plist::Dict values;
    bool unread = false;  // the file is there but gave no values: the routine's are defaults
};
// Set by OpenConfig and cleared by CloseConfig. In between, gets, sets and resets work on this
// copy in memory, not on the file.
std::optional<OpenDomain> g_domain;

bool validIndex(int index) { return index >= 0 && index < kUniteParamCount; }

}  // namespace

// An index outside the table, such as 35 or -1, gives an empty string.
std::string UniteConfigMethods::GetKeyString(int index)
{
    return validIndex(index) ? kKeys[index] : "";
}

// Succeeds only when the file was read and holds every key. With keys missing it reports an error,
// yet the values that were read stay in the open domain.
std::uint32_t UniteConfigMethods::ReadConfig()
{
    LvTraceEnter("UniteConfigMethods::ReadConfig");
    std::uint32_t r = kUniteConfigError;
    lv::plist::Dict values;
    const std::int32_t read =
        g_domain ? lv::plist::readSettingsFile(g_domain->file, &values) : lv::os::paramErr;
    if (g_domain) {
        // A file that does not exist is not counted as unread, so CloseConfig may then write the
        // defaults without holding back.
        g_domain->unread = read != 0 && read != lv::os::fnfErr;
    }
    if (read == 0) {
        g_domain->values = std::move(values);
        bool all = true;
        // Presence alone is tested here; whether each value is a number is left to
        // VerifyValidateConfig.
        for (const char* key : kKeys) {
            all = all && g_domain->values.count(key) != 0;
        }
        r = all ? 0 : kUniteConfigError;
    }
    LvTraceExit("UniteConfigMethods::ReadConfig");
    return r;
}

std::uint32_t UniteConfigMethods::VerifyValidateConfig()
{
    if (!g_domain) {
        return kUniteConfigError;
    }
    for (const char* key : kKeys) {
        const auto it = g_domain->values.find(key);
        if (it == g_domain->values.end() || !it->second.isNumber()) {
            return kUniteConfigError;
        }
    }
    return 0;
}

// Overwrites all the routine's values, including good ones, but leaves foreign keys alone. Nothing
// reaches the file before CloseConfig.
std::uint32_t UniteConfigMethods::ResetConfig()
{
    LvTraceEnter("UniteConfigMethods::ResetConfig");
    if (g_domain) {
        for (int i = 0; i < kUniteParamCount; ++i) {
            g_domain->values[kKeys[i]] = kUniteDefaults[i];
        }
    }
    LvTraceExit("UniteConfigMethods::ResetConfig");
    return g_domain ? 0 : kUniteConfigError;
}

std::uint32_t UniteConfigMethods::OpenConfig()
{
    LvTraceEnter("UniteConfigMethods::OpenConfig");
    // Edits of a domain still open are dropped here, not written.
    g_domain.reset();
    lv::plist::Value info;
    // Points into info, which therefore has to outlive it.
    const lv::plist::Value* name = nullptr;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) == 0) {
        name = info.find("CFBundleUniteID");
    }
    const bool usable = name != nullptr && name->isString() && !name->asString()->empty();
    if (!usable) {
        LvTraceExit("UniteConfigMethods::OpenConfig");
        return kUniteConfigError;
    }
    g_domain = OpenDomain{lv::paths::preferencesDir() / (*name->asString() + ".plist"), {}};
    // The set is taken whole or not at all: one key missing or not numeric puts every value back
    // to its default. Opening still succeeds, so a first run without a file works.
    if (ReadConfig() != 0 || VerifyValidateConfig() != 0) {
        (void)ResetConfig();
    }
    LvTraceExit("UniteConfigMethods::OpenConfig");
    return 0;
}

// On an error *out is left untouched; a key that is missing or does not convert yields def and
// still returns 0.
std::uint32_t UniteConfigMethods::GetConfig(int index, std::int32_t* out, std::int32_t def)
{
    if (!g_domain || out == nullptr || !validIndex(index)) {
        return kUniteConfigError;
    }
    const auto it = g_domain->values.find(kKeys[index]);
    std::int32_t value = def;
    if (it == g_domain->values.end() || !it->second.toInt32(&value)) {
        value = def;
    }
    *out = value;
    return 0;
}

std::uint32_t UniteConfigMethods::SetConfig(int index, std::int32_t value)
{
    if (!g_domain || !validIndex(index)) {
        return kUniteConfigError;
    }
    g_domain->values[kKeys[index]] = value;
    return 0;
}

// Closes the domain even when writing fails, so unsaved edits are then gone and a second call
// returns an error.
std::uint32_t UniteConfigMethods::CloseConfig()
{
    if (!g_domain) {
        return kUniteConfigError;
    }
    (void)lv::plat::createDirectories(g_domain->file.parent_path());
    // Only the routine's own values are written, on top of what the domain holds now: the
    // domain is shared with other settings, which stay as they are. Defaults taken because
    // the file gave no values never replace a value it holds by now.
    const bool onlyMissing = g_domain->unread;
    const std::int32_t r =
        lv::plist::updateSettingsFile(g_domain->file, [onlyMissing](lv::plist::Dict& domain) {
            for (const char* key : kKeys) {
                if (const auto it = g_domain->values.find(key); it != g_domain->values.end()) {
                    if (onlyMissing) {
                        // If the file holds CARRIER_SHEET_DO_IT 0 by now and memory has the
                        // default 1, the 0 stays; the other branch would write 1.
                        domain.emplace(key, it->second);
                    } else {
                        domain.insert_or_assign(key, it->second);
                    }
                }
            }
            return true;
        });
    // Has to follow the update, whose callback reads g_domain.
    g_domain.reset();
    return r == 0 ? 0 : kUniteConfigError;
}

void InitParaInfo()
{
    for (int i = 0; i < kUniteParamCount; ++i) {
        g_uniteParams[i] = kUniteDefaults[i];
    }
}

// Loading also writes: CloseConfig stores the values again, which is how a domain with a missing
// key gets completed on disk. Without a usable bundle entry, only the defaults are used.
void GetParaInfo()
{
    if (UniteConfigMethods::OpenConfig() != 0) {
        InitParaInfo();
        return;
    }
    for (int i = 0; i < kUniteParamCount; ++i) {
        (void)UniteConfigMethods::GetConfig(i, &g_uniteParams[i], kUniteDefaults[i]);
    }
    (void)UniteConfigMethods::CloseConfig();
}

}  // namespace lv::a3man
