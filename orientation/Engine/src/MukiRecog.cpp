// Orientation decision for a page: languages and request to an action word, the page
// engine's pass, then the line-edge check and the layout analysis, degrees to codes, and
// the debug log with its image dumps.
//
// Notes
//   (1) The log switch and path are read from DUDORU.plist at every call, so a changed
//       profile counts from the next page on.
//   (2) A log path naming a folder (ending in "/", as the default does) gets its log file
//       "MukiLog.txt" inside that folder, so that switching the log on always writes one.
//   (3) Image dumps go beside the log file; a path without a folder writes none.
//   (4) A page with lines that the line-edge check and the layout analysis leave unturned
//       answers 5 (text found, its way up open), as does a page whose pass found text: neither
//       reads as upright. Only a turn either of them names turns the page.
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvdudoru/TurnRules.h"
#include "lvorient/EngineProfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

bool pic_size_judg = true;
double judge_size = 21.6;

namespace {

constexpr int kMaxLanguages = 14;
constexpr int kLatin = 10;
constexpr int kRussian = 16;
constexpr int kUndecidedText = 5;
constexpr const char* kLogFileInFolder = "MukiLog.txt";

constexpr LANG_BOX kLangTable[13] = {
    {"English", 1},  {"English", 2},  {"English", 3},  {"English", 4},  {"English", 10},
    {"German", 11},  {"French", 12},  {"Italian", 13}, {"Spanish", 14}, {"PortugueseBrazilian", 15},
    {"Russian", 16}, {"Turkish", 17}, {"English", 0},
};

// Per-call state of the decision.
int log_flg = 0;
char log_path[kMukiPathBytes] = {};
std::uint16_t lang_number = 0;
int recog_type_init = 0;

bool inTable(int mode)
{
    for (const LANG_BOX& b : kLangTable) {
        if (b.mode == mode) {
            return true;
        }
    }
    return false;
}

bool isCjk(int mode) { return mode >= 1 && mode <= 4; }

// The file the log is written to.
std::string logFile()
{
    std::string path = log_path;
    if (!path.empty() && path.back() == '/') {
        path += kLogFileInFolder;
    }
    return path;
}

bool logOn() { return (log_flg & 1) != 0 && log_path[0] != '\0'; }

void mukiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mukiLog(const char* format, ...)
{
    if (!logOn()) {
        return;
    }
    std::FILE* f = std::fopen(logFile().c_str(), "a");
    if (f == nullptr) {
        return;  // a log that cannot be opened is skipped
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fclose(f);
}

void dump(const _P2IIMG& image, const char* name)
{
    if (!logOn()) {
        return;
    }
    const std::string path = log_path;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return;
    }
    std::string file = path.substr(0, slash + 1) + name;
    if (file.size() >= kMukiPathBytes) {
        return;
    }
    (void)outP2IIMG(image, file.data());
}

void readLogSettings()
{
    log_flg = GetPrivateProfileInt("LOG", "MUKI4_LOG", 0, nullptr);
    char defaultOutPath[kMukiPathBytes] = {};
    getDefaultPath(defaultOutPath, sizeof defaultOutPath);
    (void)GetPrivateProfileString("LOG", "LOG_PATH", defaultOutPath, log_path, sizeof log_path,
                                  nullptr);
}

// The page engine's pass; -1 for a failure that leaves the orientation unknown, else the
// pass' result, or a code to return.
int pagePass(_P2IIMG* page, int recog_type, int* result)
{
    _P2IIMG gray;
    _P2IIMG* input = page;
    if (page->depth == 24) {
        const int r = ConvRGB2GrayN(page, &gray);
        if (r != 0) {
            return r;
        }
        dump(gray, "P2IMUKI_INPUT_LOG.bmp");
        input = &gray;
    }
    int params[4] = {recog_type, 0, 0, 0};
    int pass = 0;
    try {
        pass = P2iGetMojiMuki3(input, params, nullptr, nullptr);
    } catch (const std::exception&) {
        pass = kMukiProcessErr;
        mukiLog("\n-P2iMuki-\n");
        mukiLog("ERROR\n\n");
    }
    if (input == &gray) {
        std::free(gray.data);
    }
    *result = pass;
    return 0;
}

// Whether the page shows text, a colour page by its gray copy (where that cannot be made, the
// page is taken to show text, as lines were found on it); traced with `code` where it does.
bool showsText(const _P2IIMG& page, int code)
{
    if (page.depth != 24) {
        return P2iShowsText(page, code);
    }
    _P2IIMG gray;
    if (ConvRGB2GrayN(&page, &gray) != 0) {
        return true;
    }
    const bool text = P2iShowsText(gray, code);
    std::free(gray.data);
    return text;
}

}  // namespace

int get_lang_info_2(LANG_BOX box[13])
{
    for (int i = 0; i < 13; ++i) {
        box[i] = kLangTable[i];
    }
    return 0;
}

int check_lang(const int* modes, int count, std::int16_t* recog_type)
{
    if (modes == nullptr || recog_type == nullptr || count < 1 || count > kMaxLanguages) {
        return kMukiParamErr;
    }
    for (int i = 0; i < count; ++i) {
        if (!inTable(modes[i])) {
            return kMukiParamErr;
        }
    }
    const int first = modes[0];
    if (isCjk(first)) {
        *recog_type = static_cast<std::int16_t>(first);
        return 0;
    }
    if (first >= 10 && first <= 17) {
        *recog_type = kLatin;
        return 0;
    }
    return kMukiParamErr;
}

int check_lang_and_mk_list(const int* modes, int count, std::int16_t recog_type, std::int16_t* list,
                           int* length)
{
    if (modes == nullptr || list == nullptr || length == nullptr || count < 1 ||
        count > kMaxLanguages) {
        return kMukiParamErr;
    }
    *length = 0;
    if (recog_type == kLatin) {
        for (int i = 0; i < count; ++i) {
            if (inTable(modes[i]) && !isCjk(modes[i])) {
                list[(*length)++] = static_cast<std::int16_t>(modes[i]);
            }
        }
        return *length > 0 ? 0 : kMukiParamErr;
    }
    if (modes[0] != recog_type) {
        return kMukiParamErr;
    }
    list[0] = recog_type;
    *length = 1;
    return 0;
}

int set_init_id(std::uint16_t* id, std::int16_t recog_type)
{
    switch (recog_type) {
        case 1:
            *id = 1041;
            break;
        case 2:
            *id = 2052;
            break;
        case 3:
            *id = 1028;
            break;
        case 4:
            *id = 1042;
            break;
        default:
            *id = 1033;
            break;
    }
    return 0;
}

int MUKIS_setting(std::uint32_t* action, char* ab_lang, const std::int16_t* list, int length,
                  int pic_size, const std::uint16_t* recog_mode)
{
    *action = 0;
    const unsigned request = *recog_mode & 0xFFu;
    if ((request & (MUKI_REQ_PAGE | MUKI_REQ_LINE | MUKI_REQ_LAYOUT)) == 0 || length < 1) {
        return kMukiParamErr;
    }
    const int first = list[0];
    std::uint32_t a = 0;
    if (first >= 18) {
        return kMukiParamErr;
    }
    if ((first >= 10 && first <= 15) || first == 17) {
        a = MUKI_ACT_LATIN_PAGE | MUKI_ACT_LINE_FLARE | MUKI_ACT_LAYOUT;
    } else if (isCjk(first)) {
        a = MUKI_ACT_CJK_PAGE;
    } else if (first == kRussian) {
        a = MUKI_ACT_LINE_FLARE | MUKI_ACT_LAYOUT;
    } else {
        return kMukiParamErr;
    }
    if ((request & MUKI_REQ_PAGE) == 0) {
        a &= ~MUKI_ACT_LATIN_PAGE;
    }
    if ((request & MUKI_REQ_LINE) == 0) {
        a &= ~MUKI_ACT_LINE_FLARE;
    }
    if ((request & MUKI_REQ_LAYOUT) == 0) {
        a &= ~MUKI_ACT_LAYOUT;
    }
    if (a == 0) {
        return kMukiParamErr;
    }
    const bool european = muki_ocr_state().ABBYY_exist;
    if (pic_size == 2 && (a & MUKI_ACT_CJK_PAGE) == 0 && european &&
        (request & MUKI_REQ_LAYOUT) != 0) {
        a = MUKI_ACT_LAYOUT;  // small pages go to the layout analysis alone
    }
    if ((a & MUKI_ACT_LAYOUT) != 0) {
        if (!european) {
            a &= ~MUKI_ACT_LAYOUT;
        } else {
            std::string names;
            bool russian = false;
            bool english = false;
            for (int i = 0; i < length; ++i) {
                russian = russian || list[i] == kRussian;
                english = english || list[i] == kLatin;
                for (const LANG_BOX& b : kLangTable) {
                    if (b.mode == list[i]) {
                        names += names.empty() ? "" : ",";
                        names += b.name;
                        break;
                    }
                }
            }
            if (russian && !english) {
                names += ",English";
            }
            if (names.empty()) {
                names = "English";
            }
            // only the debug log reads the list: a long one is cut at the buffer's end
            names.resize(std::min<std::size_t>(names.size(), kMukiPathBytes - 1));
            std::memcpy(ab_lang, names.c_str(), names.size() + 1);
        }
    }
    *action = a;
    return 0;
}

int P2ICMUKI_init() { return 0; }
int P2ICMUKI_init_H() { return 0; }

int P2ICMUKI_end()
{
    mukiLog("\n-P2ICMUKI_end-\n");
    mukiLog("Object Release\n---LOG_END---\n\n");
    const int r = dudoru_end(nullptr);
    recog_type_init = 0;
    return r != 0 ? kMukiProcessErr : 0;
}

int P2ICMUKI_end_H()
{
    mukiLog("\n-P2ICMUKI_end_H-\n");
    mukiLog("Object Release\n---LOG_END---\n\n");
    return 0;
}

int P2ICMUKI_recog(_P2IIMG* page, int* dir, const int* langs, std::uint16_t count,
                   const std::uint16_t* recog_mode)
{
    lang_number = count;
    lv::dudoru::startPageTrace();
    if (dir != nullptr) {
        *dir = 0;
    }
    char ab_lang[kMukiPathBytes] = "English";
    int pic_size = 1;
    readLogSettings();

    if (page == nullptr || page->data == nullptr) {
        return kMukiImageErr;
    }
    if (page->endX < 1) {
        page->endX = page->width - 1;
    }
    if (page->endY < 1) {
        page->endY = page->height - 1;
    }
    if (dir == nullptr || langs == nullptr || count < 1 || recog_mode == nullptr) {
        return kMukiParamErr;
    }

    mukiLog("\n---P2ICMUKI_recog---\n");
    for (int i = 0; i < count; ++i) {
        mukiLog("lang_mode[%d] = %d\n", i, langs[i]);
    }
    mukiLog("lang_number = %d\nrecog_mode = %d\ndepth = %d\nx_resolution = %d\ncolor_order = %d\n",
            lang_number, *recog_mode, page->depth, page->xRes, page->colorOrder);
    dump(*page, "INPUT_IMAGE.bmp");

    if (pic_size_judg && page->xRes > 0) {
        const double inches = (static_cast<double>(page->width) / page->xRes) *
                              (static_cast<double>(page->height) / page->xRes);
        pic_size = inches <= judge_size ? 2 : 1;
        mukiLog("\n-Pic_size-\npic_size = %d\nsquare_inches = %f\n", pic_size, inches);
    }

    std::int16_t recog_type = 0;
    if (check_lang(langs, count, &recog_type) != 0) {
        return 0;
    }
    std::int16_t list[kMaxLanguages] = {};
    int length = 0;
    if (check_lang_and_mk_list(langs, count, recog_type, list, &length) != 0) {
        return kMukiParamErr;
    }
    std::uint32_t action = 0;
    if (MUKIS_setting(&action, ab_lang, list, length, pic_size, recog_mode) != 0 || action == 0) {
        return kMukiParamErr;
    }
    mukiLog("\n-Param_Setting-\n");
    for (int i = 0; i < length; ++i) {
        mukiLog("list[%d] = %d\n", i, list[i]);
    }
    mukiLog("length = %d\nrecog_type = %d\nAction_flg = %u\n", length, recog_type, action);
    if ((action & MUKI_ACT_LAYOUT) != 0) {
        mukiLog("ab_lang = %s\n", ab_lang);
    }
    recog_type_init = recog_type;

    if ((action & (MUKI_ACT_CJK_PAGE | MUKI_ACT_LATIN_PAGE)) != 0) {
        int pass = 0;
        const int r = pagePass(page, recog_type, &pass);
        if (r != 0) {
            return r;
        }
        mukiLog("\n-P2iMuki-\nresult = %d\n", pass);
        if (pass < 0) {
            *dir = 0;
            mukiLog("\n-result-\nrotation = %d\n", *dir);
            mukiLog("\n---LOG_END---\n");
            return 0;
        }
        *dir = pass;
    }

    if ((action & (MUKI_ACT_LINE_FLARE | MUKI_ACT_LAYOUT)) != 0 &&
        (*dir == 0 || *dir == kUndecidedText)) {
        dump(*page, "ABY_LE_INPUT_LOG.bmp");
        // note 4: the page pass's 0 or 5 stays in hand, and a check that turns nothing never
        // reads as 0 degrees
        const int open = *dir;
        int degrees = kLinesWithoutTurn;
        const int checked =
            Rotate_check_recog(page, ab_lang, &degrees, action, log_flg, logFile().c_str(),
                               pic_size, dudoru_chdir_e3, langs[0]);
        // it answers 0 only for a page with lines
        const int turn = checked < 0 ? 0 : directionCodeOfDegrees(degrees);
        *dir = turn != 0 ? turn : checked < 0 ? open : kUndecidedText;
        lv::dudoru::traceStep(
            "the line edges and layout analysis",
            {*dir, checked < 0                    ? "no lines"
                   : degrees == kLinesWithoutTurn ? "lines, no turn named"
                                                  : "turned by " + std::to_string(degrees)});
        // lines are text, turned or with their way up open, only where the page shows text: a
        // photograph's texture and edges make lines too (a page the pass found text on has
        // shown it)
        if (*dir != 0 && open != kUndecidedText && !showsText(*page, *dir)) {
            *dir = 0;
        }
    }
    mukiLog("\n-result-\nrotation = %d\n", *dir);
    mukiLog("\n---LOG_END---\n");
    return 0;
}
