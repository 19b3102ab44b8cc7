// Layout and table parameters from the engine profile, and their scaling to a page.
#include "lvlayout/LayoutParams.h"

#include "lvorient/EngineProfile.h"

#include <cstring>
#include <string>

namespace {

// Drives reading, defaults and scaling from two tables that pair a key's name with a pointer to
// its field, so a new key needs a table row and no new code in the loops. dudoru_set_para() reads
// the layout values into one shared static object, dudoru_para_org() exposes them unscaled, and
// dudoru_adjust_para() returns a scaled copy. Scale from the unscaled values each time, since
// scaling a scaled copy multiplies the factors. The table parameters follow the same path but live
// in the caller's object.
struct Key
{
    const char* name;
    std::int32_t DUDORU_C::*field;
    std::int32_t def;
    // True where dudoru_adjust_para() multiplies the value by the page factor; the others keep the
    // profile's value at every factor.
    bool scaled;
};

// Every key of section "RYOUIKI" in field order; fields 38-73 (diagnostics, debug folder)
// are not keys, apart from LOG and the two last fields.
constexpr Key kLayoutKeys[] = {
    {"MIN_MJSZ", &DUDORU_C::MIN_MJSZ, 6, true},
    {"MAX_MJSZ", &DUDORU_C::MAX_MJSZ, 45, true},
    {"DEF_MJSZ", &DUDORU_C::DEF_MJSZ, 13, true},
    {"STEP1_ALPHA", &DUDORU_C::STEP1_ALPHA, 150, false},
    {"MJSZ_HIST_BNKT", &DUDORU_C::MJSZ_HIST_BNKT, 5, true},
    {"MJSZ_HIST_GOSA", &DUDORU_C::MJSZ_HIST_GOSA, 3, true},
    {"MAX_NEST_LEVEL", &DUDORU_C::MAX_NEST_LEVEL, 6, false},
    {"SAI_BNKT", &DUDORU_C::SAI_BNKT, 0, false},
    {"SAI_BNKT_KYOUSEI", &DUDORU_C::SAI_BNKT_KYOUSEI, 0, false},
    {"STEP2_ALPHA", &DUDORU_C::STEP2_ALPHA, 150, false},
    {"STEP2_ASPECT", &DUDORU_C::STEP2_ASPECT, 10, false},
    {"STEP2_GOMI_WIDTH", &DUDORU_C::STEP2_GOMI_WIDTH, 1, true},
    {"STEP2_GOMI_HEIGHT", &DUDORU_C::STEP2_GOMI_HEIGHT, 4, true},
    {"STEP2_GOMI_AGAIN", &DUDORU_C::STEP2_GOMI_AGAIN, 60, true},
    {"STEP2_SEP_T1", &DUDORU_C::STEP2_SEP_T1, 10, false},
    {"STEP2_SEP_T2", &DUDORU_C::STEP2_SEP_T2, 4, false},
    {"STEP2_FIG_T1", &DUDORU_C::STEP2_FIG_T1, 10, false},
    {"STEP2_FIG_T2", &DUDORU_C::STEP2_FIG_T2, 5, false},
    {"GOMI_PRJ_HABA0", &DUDORU_C::GOMI_PRJ_HABA0, 5, true},
    {"GOMI_PRJ_HABA1", &DUDORU_C::GOMI_PRJ_HABA1, 2, true},
    {"GOMI_PRJ_HIKUI", &DUDORU_C::GOMI_PRJ_HIKUI, 70, true},
    {"GOMI_PRJ_SEMAI", &DUDORU_C::GOMI_PRJ_SEMAI, 200, true},
    {"GOMI_PRJ_MENSEKI", &DUDORU_C::GOMI_PRJ_MENSEKI, 10, false},
    {"MIN_DAN_HABA", &DUDORU_C::MIN_DAN_HABA, 150, true},
    {"BLOCK_GOMI_WIDTH", &DUDORU_C::BLOCK_GOMI_WIDTH, 5, true},
    {"BLOCK_GOMI_HEIGHT", &DUDORU_C::BLOCK_GOMI_HEIGHT, 5, true},
    {"BLOCK_SIKII_YOKO", &DUDORU_C::BLOCK_SIKII_YOKO, 120, false},
    {"BLOCK_SIKII_TATE", &DUDORU_C::BLOCK_SIKII_TATE, 90, false},
    {"BLOCK_TATE1", &DUDORU_C::BLOCK_TATE1, 7, false},
    {"BLOCK_TATE2", &DUDORU_C::BLOCK_TATE2, 4, false},
    {"BLOCK_HOSOI", &DUDORU_C::BLOCK_HOSOI, 150, true},
    {"GYOU_SIKII1", &DUDORU_C::GYOU_SIKII1, 150, true},
    {"GYOU_SIKII2", &DUDORU_C::GYOU_SIKII2, 70, false},
    {"FORMAT_GYOUKAN", &DUDORU_C::FORMAT_GYOUKAN, 8, true},
    {"FORMAT_GYOUKAN_M", &DUDORU_C::FORMAT_GYOUKAN_M, 70, false},
    {"HYOU_WARI", &DUDORU_C::HYOU_WARI, 80, false},
    {"HYOU_SEN_HABA", &DUDORU_C::HYOU_SEN_HABA, 50, true},
    {"HYOU_LENGTH", &DUDORU_C::HYOU_LENGTH, 50, true},
    {"LOG", &DUDORU_C::LOG, 0, false},
    {"YOKO_BLOCK_ASPECT", &DUDORU_C::YOKO_BLOCK_ASPECT, 7, false},
    {"KIRERU_KANA_SIKII", &DUDORU_C::KIRERU_KANA_SIKII, 4, false},
};

struct TableKey
{
    const char* name;
    std::int32_t TABLE_C::*field;
    std::int32_t def;
};

// Order matters here: table_adjust_para() scales the first nine rows by index, so LOG has to stay
// behind them, and another scaled key needs a higher loop bound.
constexpr TableKey kTableKeys[] = {
    {"YOKO_SENBUN_LENGTH", &TABLE_C::YOKO_SENBUN_LENGTH, 130},
    {"TATE_SENBUN_LENGTH", &TABLE_C::TATE_SENBUN_LENGTH, 72},
    {"YOKO_SENBUN_NOBASU", &TABLE_C::YOKO_SENBUN_NOBASU, 8},
    {"TATE_SENBUN_NOBASU", &TABLE_C::TATE_SENBUN_NOBASU, 8},
    {"YOKO_ONAJI_SEN", &TABLE_C::YOKO_ONAJI_SEN, 35},
    {"TATE_ONAJI_SEN", &TABLE_C::TATE_ONAJI_SEN, 35},
    {"YOKO_KEISEN_NOBASU", &TABLE_C::YOKO_KEISEN_NOBASU, 40},
    {"TATE_KEISEN_NOBASU", &TABLE_C::TATE_KEISEN_NOBASU, 40},
    {"KASOU_HABA", &TABLE_C::KASOU_HABA, 30},
    {"LOG", &TABLE_C::LOG, 0},
};

constexpr const char* kDefaultLogPath = "c:\\temp";

// `out` must have room for 80 characters, the size passed to the reader.
void readLogPath(const lv::orient::EngineProfile& profile, const char* section, char* out)
{
    // the reader clears the buffer and copies only a value that fits
    (void)profile.stringValue(section, "LOGPATH", kDefaultLogPath, out, 80);
}

DUDORU_C makeDefaults()
{
    DUDORU_C c;
    // Fields without a key stay zero, and the last byte of LOGPATH, which the strncpy below never
    // writes, ends the string.
    std::memset(&c, 0, sizeof c);
    for (const Key& k : kLayoutKeys) {
        c.*k.field = k.def;
    }
    std::strncpy(c.LOGPATH, kDefaultLogPath, sizeof c.LOGPATH - 1);
    return c;
}

// The segmentation's class data: the profile folder and the parameters as read.
struct ClassData
{
    std::string paraPath;
    // Starts from the built-in defaults, so dudoru_para_org() gives usable values even before
    // dudoru_set_para() has run.
    DUDORU_C org = makeDefaults();
};

ClassData& classData()
{
    // Built on the first call, so use during static initialisation elsewhere does not depend on
    // link order.
    static ClassData data;
    return data;
}

}  // namespace

// Returns 0 for a null `para` too, so the result does not tell whether anything was read.
int dudoru_read_para(DUDORU_C* para, const char* /*folder*/)
{
    if (para == nullptr) {
        return 0;
    }
    // every key from one state of the profile, which is read again only when it changed
    const lv::orient::EngineProfile profile = lv::orient::EngineProfile::current();
    std::memset(para, 0, sizeof *para);
    for (const Key& k : kLayoutKeys) {
        para->*k.field = profile.intValue("RYOUIKI", k.name, k.def);
    }
    readLogPath(profile, "RYOUIKI", para->LOGPATH);
    return 0;
}

int dudoru_set_para(const char* folder)
{
    ClassData& d = classData();
    // A null folder becomes an empty string, as std::string must not be built from null; longer
    // paths are cut to 255 characters.
    d.paraPath = folder != nullptr ? std::string(folder).substr(0, 255) : std::string();
    return dudoru_read_para(&d.org, folder);
}

int table_set_para(TABLE_C* para, const char* /*folder*/)
{
    if (para == nullptr) {
        return 0;
    }
    const lv::orient::EngineProfile profile = lv::orient::EngineProfile::current();
    // Also resets addedLeft and addedRight, which table_main() writes back into the caller's
    // object.
    std::memset(para, 0, sizeof *para);
    for (const TableKey& k : kTableKeys) {
        para->*k.field = profile.intValue("HYOU", k.name, k.def);
    }
    readLogPath(profile, "HYOU", para->LOGPATH);
    return 0;
}

// Refers to the shared object, so a later dudoru_set_para() changes what the caller sees; copy it
// to keep a state.
const DUDORU_C& dudoru_para_org() { return classData().org; }

DUDORU_C dudoru_adjust_para(const DUDORU_C& in, int factor)
{
    DUDORU_C out = in;
    for (const Key& k : kLayoutKeys) {
        if (k.scaled) {
            // Multiplying first keeps the precision: at factor 150, MAX_MJSZ 45 gives 6750 / 100 =
            // 67, whereas 45 / 100 would already be 0. Small values can still reach 0, such as 1
            // at factor 50.
            out.*k.field = in.*k.field * factor / 100;
        }
    }
    return out;
}

void table_adjust_para(TABLE_C* out, const TABLE_C* in, int factor)
{
    if (out == nullptr || in == nullptr) {
        return;
    }
    *out = *in;
    // LOG, at index 9, is a switch and must not be scaled: at factor 50 a 1 would turn into 0 and
    // table_main() would write no debug files.
    for (int i = 0; i < 9; ++i) {
        const TableKey& k = kTableKeys[i];
        out->*k.field = in->*k.field * factor / 100;
    }
}
