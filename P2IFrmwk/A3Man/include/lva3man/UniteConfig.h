// The older carrier-sheet routine's 35 tuning values, kept in a preference domain named by
// the main bundle's Info.plist value "CFBundleUniteID", with their defaults.
//
// Process-wide values, loaded by GetParaInfo before each judgement; one page at a time.
#pragma once

#include <cstdint>
#include <string>

namespace lv::a3man {

inline constexpr int kUniteParamCount = 35;
inline constexpr std::uint32_t kUniteConfigError = 0xc0000001;

/// Indices of the values, named after their keys.
enum UniteParam : int
{
    SKEW_RANGE_Y,
    LBL_INSIDE_LENGTH_X,
    LBL_INSIDE_LENGTH_Y_UP,
    LBL_INSIDE_LENGTH_Y_BOTTOM,
    BASE_LINE_POSITION_X,
    BASE_LINE_POSITION_Y_START,
    BASE_LINE_POSITION_Y,
    BASE_LINE_OUTSIDE_RATE_X,
    BASE_LINE_BLACK_HEIGHT,
    BASE_LINE_INSIDE_X,
    OUTSIDE_WHITE_LINE_X,
    BASE_LINE_INSIDE_Y,
    UNITE_SIKII,
    MAX_SKEW,
    OUT_SIDE_WHITE_LINE_X_MARGIN,
    RECT_LENGTH_B,
    ADMIT_ERROR_B,
    RECT_LENGTH_W,
    ADMIT_ERROR_W,
    LABEL_LENGTH,
    LABEL_MARGIN_X,
    LABEL_MARGIN_Y,
    OK_COUNT_MIN,
    ERROR_COUNT_MIN,
    LABEL_BASE_RATE,
    SHEET_DO_IT,
    SHEET_MARK_START_POS,
    SHEET_MARK_LENGTH,
    SHEET_REDUCE_WIDTH,
    SHEET_SEARCH_LENGTH,
    SHEET_REVERSE_OK_NUM,
    SHEET_REVERSE_MAX_NUM,
    SHEET_OK_LENGTH_NUM,
    SHEET_SIKII,
    TOP_BL_INSIDE,
};

/// The loaded values (GetParaInfo), indexed by UniteParam.
extern std::int32_t g_uniteParams[kUniteParamCount];
/// The defaults, indexed by UniteParam.
extern const std::int32_t kUniteDefaults[kUniteParamCount];

/// Loads the values: the domain's, or the defaults when it cannot be opened.
void GetParaInfo();
/// Sets every value to its default.
void InitParaInfo();

/// The domain's operations (static; 0 or kUniteConfigError).
class UniteConfigMethods
{
public:
    /// The key of an index 0 .. 34; empty outside the range.
    static std::string GetKeyString(int index);
    /// Finds the domain's name and reads it; a domain without every key as a number starts
    /// from the defaults. Fails only without the name.
    static std::uint32_t OpenConfig();
    static std::uint32_t ReadConfig();
    static std::uint32_t VerifyValidateConfig();
    static std::uint32_t ResetConfig();
    /// The value, or def when the key is missing.
    static std::uint32_t GetConfig(int index, std::int32_t* out, std::int32_t def);
    static std::uint32_t SetConfig(int index, std::int32_t value);
    /// Writes every value back to the domain's file and closes it.
    static std::uint32_t CloseConfig();
};

}  // namespace lv::a3man
