// Older orientation entry points: the earlier set-up, the combined entry with its action
// flags, the European language table, the engine library's path, the vote counters and the
// debug writers.
//
// Notes
//   (1) The two oldest tile passes reached the engine through routine slots that nothing
//       filled; they are kept as entries without effect.
//   (2) The engine library's path is worked out from a backslash-separated application path,
//       so on this system MakeLoadPath and MakeLoadPath2 answer -1004, and so does
//       P2iGetMojiMuki_Init2.
//   (3) The debug files go into the log folder.
#include "lvmuki/OlderEntries.h"

#include "SetupState.h"

#include "lvcore/OcrLibraryState.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/P2icMuki.h"
#include "lvorient/EngineProfile.h"
#include "lvplat/Paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

// Decides a page's direction in stages and works out whether, and with which start word, the page
// engine may be started. P2iGetMojiMuki4 has Muki4_setting turn language mode and page size into
// action bits, runs the tile pass, and goes on to the line check and layout analysis only while
// the direction is open. P2iGetMojiMuki_Init2 goes through MakeLoadPath2 and MakeLoadPath before
// startWith. The combined entry starts no engine itself, and relies on process-wide values (mode
// in force, size limits, log switch, European engine's presence) that the orientation entry's
// set-up fills. The vote counters share one search for the largest vote.
std::uint8_t g_bSupportJapanese = 0;
std::uint8_t g_bSupportChineseS = 0;
std::uint8_t g_bSupportChineseT = 0;

namespace {

// These repeat the values of the kDocDir codes in lvmuki/DocDir.h, so a change there has to be
// made here too; -1003 has no counterpart there.
constexpr int kParamErr = -1001;
constexpr int kMemErr = -1002;
constexpr int kImageErr = -1003;
constexpr int kNoLibrary = -1004;
constexpr int kStartFailed = -1005;
constexpr int kStartError = -1006;
constexpr int kLatin = 10;
constexpr int kRussian = 16;
constexpr int kUndecidedText = 5;  // text found, its way up open
constexpr std::size_t kLinkNameBytes = 64;

// Muki4_setting takes the first entry whose mode matches, and the entry with mode 0 marks the end
// for readers of get_lang_info's copy.
constexpr LANG_BOX kLangInfo[] = {
    {"English", 10},         {"German", 11},  {"French", 12},
    {"Italian", 13},         {"Spanish", 14}, {"PortugueseBrazilian", 15},
    {"Russian,English", 16}, {"Turkish", 17}, {"English", 0},
};

void log4(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log path stays empty until the set-up log has worked it out, so nothing is written before
// that. The file is opened and closed for each call, which lets the recognisers given the same
// path append in between.
void log4(const char* format, ...)
{
    if (lv::muki::logSwitch() != 1 || lv::muki::logFile()[0] == '\0') {
        return;
    }
    std::FILE* f = std::fopen(lv::muki::logFile(), "a");
    if (f == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fclose(f);
}

// Unlike P2iGetMojiMuki_Init3, this neither records the result for lastEngineStart() nor uses the
// start routine set for tests.
int startWith(std::uint32_t word)
{
    const int r = dudoru_init(word);
    if (r >= 0) {
        return 0;
    }
    if (r == -2) {
        return kMemErr;
    }
    return r == -1 ? kStartFailed : kStartError;
}

// The index (0-3) of the largest vote, the first winning; *tie when a later one equals it;
// *before the value that was the largest before it (0 at first).
int largest(const int* votes, bool* tie, int* before)
{
    int index = 0;
    *tie = false;
    *before = 0;
    for (int i = 1; i < 4; ++i) {
        // The old largest vote is saved before the index moves, and a strictly larger vote clears
        // a tie among smaller ones: {2, 2, 5, 0} ties at 1, then ends with index 2, no tie and 2
        // as the value before.
        if (votes[i] > votes[index]) {
            *before = votes[index];
            index = i;
            *tie = false;
        } else if (votes[i] == votes[index]) {
            *tie = true;
        }
    }
    return index;
}

int p2iMuki4(_P2IIMG* page, IN_PARA_CMUKI* params)
{
    if (page != nullptr) {
        log4("\n---P2iGetMojiMuki4---\n");
        if (params != nullptr) {
            log4("para_1 = %d\npara_2 = %d\n", params->mode, params->para2);
        }
        log4("color = %d\ndpi = %d\nRGB = %d\n", page->depth, page->xRes, page->colorOrder);
    }
    if (page == nullptr || page->data == nullptr) {
        return kImageErr;
    }
    if (params == nullptr) {
        return kParamErr;
    }
    int sizeClass = 1;
    // The resolution test guards the divisions. Both sides use the horizontal resolution and round
    // down to whole inches: 1000 x 1200 pixels at 300 ppi give 3 * 4 = 12, which is small under
    // the profile's default limit of 21.6; 2480 x 3508 give 8 * 11 = 88, which is large.
    if (pic_size_judg && page->xRes > 0) {
        const int inches = (page->width / page->xRes) * (page->height / page->xRes);
        sizeClass = judge_size >= inches ? 2 : 1;
    }
    int action = 0;
    char langName[kMukiPathBytes] = {};
    (void)Muki4_setting(&action, params, &sizeClass, langName);
    if (action == 0) {
        return kParamErr;
    }
    log4("\n-Muki4_setting-\naction = %d\nlang = %s\nabbyy_exist = %d\n", action, langName,
         ABBYY_exist.load() ? 1 : 0);

    int answer = 0;
    if ((action & 3) != 0) {
        // The tile pass gets a copy, so forcing the mode to Latin for action bit 2 leaves the
        // caller's record, read again below for the line check, as it was.
        int copy[4] = {params->mode, params->para2, params->para3, params->para4};
        if ((action & 2) != 0) {
            copy[0] = kLatin;
        }
        _P2IIMG gray = *page;
        _P2IIMG converted;
        const bool colour = page->depth == 24;
        if (colour) {
            if (const int r = ConvRGB2GrayN(page, &converted); r != 0) {
                return r;
            }
            gray = converted;
        }
        if (lv::muki::logSwitch() == 1 && lv::muki::logFile()[0] != '\0') {
            const std::filesystem::path beside =
                std::filesystem::path(lv::muki::logFile()).parent_path() / "P2IMUKI_INPUT_LOG.bmp";
            std::string name = beside.string();
            (void)outP2IIMG(gray, name.data());
        }
        const int r = P2iGetMojiMuki3(&gray, copy, nullptr, nullptr);
        // Only the colour path made a buffer of its own; it must outlive the tile pass and the
        // debug image, both of which read it through gray.
        if (colour) {
            std::free(converted.data);
        }
        // A failed tile pass ends the decision at 0; the line check is not tried as a substitute.
        if (r < 0) {
            return 0;
        }
        answer = r;
    }
    // 12 covers the line check (4) and the layout analysis (8). A direction of 1 to 4 from the
    // tile pass stands, and modes 1 to 4 never come in here because their action is 1. The check
    // is given the page as it came, not the grey copy.
    if ((action & 12) != 0 && (answer == 0 || answer == kUndecidedText)) {
        // a page with lines that the check leaves unturned stays open, never upright
        int degrees = kLinesWithoutTurn;
        const int mode = params->mode != 0 ? params->mode : g_nInitSupportLangMode;
        if (Rotate_check_recog(page, langName, &degrees, static_cast<std::uint32_t>(action),
                               lv::muki::logSwitch(), lv::muki::logFile(), sizeClass,
                               dudoru_chdir_e3, mode) < 0) {
            return 0;
        }
        // Once the check has run, the answer is a turn or 5, even where the tile pass had answered
        // 0.
        const int turn = directionCodeOfDegrees(degrees);
        answer = turn != 0 ? turn : kUndecidedText;
    }
    log4("\n-result-\nrotation = %d\n", answer);
    log4("\n---LOG_END---\n");
    return answer;
}

}  // namespace

int P2iGetMojiMuki_Init()
{
    char app[kAppPathBytes] = {};
    if (GetAppPath(app) == 0) {
        return kNoLibrary;
    }
    // MakeLoadPath2 overwrites the same flag, with a default of 0 instead of 1, whenever it is
    // called with mode 0; the later call decides.
    g_bSupportJapanese = GetPrivateProfileInt("CONF", "SUPPORTJAPANESE", 1, nullptr) != 0 ? 1 : 0;
    return 0;
}

// The path only shows whether the library can be located; startWith does not take it.
int P2iGetMojiMuki_Init2(int mode)
{
    char path[kAppPathBytes] = {};
    int chosen = mode;
    if (MakeLoadPath2(path, &chosen) != 0) {
        return kNoLibrary;
    }
    switch (chosen) {
        case 2:
            return startWith(kDudoruSimplifiedChinese);
        case 3:
            return startWith(kDudoruTraditionalChinese);
        case 1:
        case kLatin:
            // This tests the mode asked for, not the one chosen: 10 starts with the plain word 0,
            // while 0 counts as not above 1 whichever mode it was resolved to.
            return startWith(mode > 1 ? 0 : kDudoruJapanese);
        // Not reached as things stand, since MakeLoadPath2 lets only 1, 2, 3 and 10 through.
        default:
            return 0;
    }
}

int P2iGetMojiMuki_Free() { return 0; }

int P2iGetMojiMuki_Free2()
{
    (void)dudoru_end(nullptr);
    return 0;
}

int P2iGetMojiMuki(_P2IIMG* /*page*/, int* /*params*/) { return 0; }

int P2iGetMojiMuki2(_P2IIMG* /*page*/, int* /*params*/) { return 0; }

int P2iGetMojiMuki4(_P2IIMG* page, IN_PARA_CMUKI* params, int* /*unused1*/, int* /*unused2*/)
{
    try {
        return p2iMuki4(page, params);
    } catch (const std::exception&) {
        return 0;  // a failure inside the passes leaves the page undecided
    }
}

// Mode 11 on a large page gives 14 (2 + 4 + 8) with the European engine and 6 without it; on a
// small page with that engine it gives 8 alone. Modes 1 to 4 keep action 1 in every case.
int Muki4_setting(int* action, const IN_PARA_CMUKI* params, const int* sizeClass, char* langName)
{
    const int given = params->mode;
    const int mode = given != 0 ? given : g_nInitSupportLangMode;
    int a = 0;
    if (mode >= 1 && mode <= 4) {
        a = 1;
    } else if ((mode >= 10 && mode <= 15) || mode == 17) {
        a = 14;
    } else if (mode == kRussian) {
        a = 12;
    }
    const bool european = ABBYY_exist.load();
    if (*sizeClass == 2 && (a & 1) == 0 && european) {
        a = 8;
    } else if ((a & 1) == 0 && !european) {
        a &= ~8;
    }
    // Only a mode given in the record is looked up. When the mode in force was used instead,
    // langName keeps what the caller put there, so it has to be initialised.
    if ((a & 8) != 0 && given != 0) {
        for (const LANG_BOX& b : kLangInfo) {
            if (b.mode == given) {
                // The buffer needs at least 20 bytes, for "PortugueseBrazilian" and its
                // terminator.
                std::strcpy(langName, b.name);
                break;
            }
        }
    }
    *action = a;
    return 0;
}

int get_lang_info(LANG_BOX* box)
{
    // All nine entries are copied, so the caller's array needs room for that many; anything after
    // them is left untouched.
    std::memcpy(box, kLangInfo, sizeof kLangInfo);
    return 0;
}

int MakeLoadPath(char* path)
{
    char app[kAppPathBytes] = {};
    if (GetAppPath(app) == 0) {
        return kNoLibrary;
    }
    std::string p = app;
    const std::size_t last = p.find_last_of('\\');
    if (last == std::string::npos) {
        return kNoLibrary;
    }
    const int type = GetPrivateProfileInt("CONF", "PATHTYPE", 0, nullptr);
    char link[kLinkNameBytes] = {};
    (void)GetPrivateProfileString("CONF", "LINKNAM", "Engine\\dudoru.dll", link, sizeof link,
                                  nullptr);
    const std::string linkName = link;
    // With the application at C:\App\bin\x.exe and the default link name, type 0 gives
    // C:\App\bin\dudoru.dll, and type 2 cuts two parts and gives C:\App\Engine\dudoru.dll. Type -1
    // takes the link name as it is.
    if (type > 0) {
        for (int i = 0; i < type; ++i) {
            const std::size_t cut = p.find_last_of('\\');
            if (cut == std::string::npos) {
                return kNoLibrary;
            }
            p.erase(cut);
        }
        p += "\\" + linkName;
    } else if (type == 0) {
        const std::size_t slash = linkName.find_last_of('\\');
        p = p.substr(0, last + 1) +
            (slash == std::string::npos ? linkName : linkName.substr(slash + 1));
    } else if (type == -1) {
        p = linkName;
    }
    // Equality is refused as well, because the terminator needs a byte; path must hold
    // kAppPathBytes.
    if (p.size() >= kAppPathBytes) {
        return kNoLibrary;
    }
    std::strcpy(path, p.c_str());
    return 0;
}

int MakeLoadPath2(char* path, int* mode)
{
    if (*mode == 0) {
        g_bSupportJapanese = GetPrivateProfileInt("CONF", "SupportJapanese", 0, nullptr) != 0;
        g_bSupportChineseS = GetPrivateProfileInt("CONF", "SupportChineseS", 0, nullptr) != 0;
        g_bSupportChineseT = GetPrivateProfileInt("CONF", "SupportChineseT", 0, nullptr) != 0;
        // Each flag is 0 or 1, so the sum counts the languages switched on. Two or more leave no
        // single mode to choose and fail with *mode still 0; none means Latin.
        const int flags = g_bSupportJapanese + g_bSupportChineseS + g_bSupportChineseT;
        if (flags > 1) {
            return kNoLibrary;
        }
        *mode = g_bSupportJapanese ? 1 : g_bSupportChineseS ? 2 : g_bSupportChineseT ? 3 : kLatin;
    }
    // Narrower than P2iGetMojiMuki_Init3: Korean (4) and the modes from 11 up are refused here.
    if (*mode != 1 && *mode != 2 && *mode != 3 && *mode != kLatin) {
        return kNoLibrary;
    }
    return MakeLoadPath(path);
}

// Code 11 becomes mode 1 and code 0 mode 10; a code outside the table gets the default of the
// edition in the current page settings.
int MakeLoadPath3(unsigned char* /*path*/, std::uint16_t /*unused*/, int* code, char* /*unused2*/)
{
    *code = lv::muki::modeOfLanguageCode(*code);
    return 0;
}

int check_dir_cand(int* dir, const int* votes, int /*unused*/, bool* decided)
{
    bool tie = false;
    int before = 0;
    // {1, 4, 2, 0} gives direction 2, decided; four zeros are a tie and give 0.
    const int index = largest(votes, &tie, &before);
    *dir = tie ? 0 : index + 1;
    *decided = !tie;
    return 0;
}

int check_dir_maj_decision(int* dir, const int* votes, int minTotal, bool* decided)
{
    int total = 0;
    // The array must hold six counts: all of them go into the total, but only the first four
    // compete for the direction.
    for (int i = 0; i < 6; ++i) {
        total += votes[i];
    }
    bool tie = false;
    int before = 0;
    const int index = largest(votes, &tie, &before);
    // Both conditions must hold to stop here. With minTotal 10, {1, 5, 0, 0, 1, 0} totals 7 but
    // leads by 4 and goes on to give 2, while {4, 5, 0, 0, 0, 0} leads by 1 and stops. When the
    // first vote is the largest, the value before it is 0.
    if (minTotal > total && votes[index] - before < 2) {
        // Without a tie neither output is written, so the caller must set both beforehand.
        if (tie) {
            *dir = 0;
            *decided = false;
        }
        return 0;  // too few votes for so small a lead: left open
    }
    if (tie || votes[index] <= 0) {
        *dir = 0;
        *decided = false;
        return 0;
    }
    *dir = index + 1;
    *decided = true;
    return 0;
}

int SaveDbgImageList(const _P2IIMG* list, int /*unused*/)
{
    const std::filesystem::path folder = lv::paths::logsDir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int n = 0;
    // A number counts as taken when its _0 file exists; a lookup error also ends the search.
    while (std::filesystem::exists(folder / ("P2ICMUKI_" + std::to_string(n) + "_0.bmp"), ec)) {
        ++n;
    }
    for (int i = 0; i < 4; ++i) {
        const _P2IIMG& img = list[i];
        // A skipped image keeps its index, so the numbers in the file names always match positions
        // in the list, which must have four entries.
        if (img.data == nullptr || img.depth != 1 || img.width <= 0 || img.height <= 0) {
            continue;
        }
        // bottom row first, and 1 (black) written as palette entry 0 (black)
        const std::size_t rowBytes = static_cast<std::size_t>(img.rowBytes);
        std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(img.height));
        for (int y = 0; y < img.height; ++y) {
            const std::uint8_t* from = img.data + rowBytes * static_cast<std::size_t>(y);
            std::uint8_t* to =
                rows.data() + rowBytes * static_cast<std::size_t>(img.height - 1 - y);
            for (std::size_t k = 0; k < rowBytes; ++k) {
                // The complement is computed as an int, and the cast keeps its low eight bits:
                // 0xF0 becomes 0x0F.
                to[k] = static_cast<std::uint8_t>(~from[k]);
            }
        }
        const std::string file =
            (folder / ("P2ICMUKI_" + std::to_string(n) + "_" + std::to_string(i) + ".bmp"))
                .string();
        (void)CreateBMPFile(file.c_str(), rows.data(), 1, img.width, img.height, img.rowBytes,
                            img.xRes);
    }
    return 0;
}

int write_rtn_value(int page, int dir, int a, int b, int c, unsigned long d)
{
    // Indexed by direction code, so 2 is written as 270 and 4 as 90; 0, 5 and anything else out of
    // range become "-".
    static const char* const kMarks[] = {"-", "0", "270", "180", "90"};
    const std::filesystem::path folder = lv::paths::logsDir();
    std::error_code ec;
    // An error creating the folder is not reported here; it shows as the failed open below,
    // answered with -1.
    std::filesystem::create_directories(folder, ec);
    std::FILE* f = std::fopen((folder / "P2ICMuki_rtn.csv").c_str(), "a");
    if (f == nullptr) {
        return -1;
    }
    std::fprintf(f, "%d,%s,%d,%d,%d,%lu\r", page, kMarks[dir >= 1 && dir <= 4 ? dir : 0], a, b, c,
                 d);
    std::fclose(f);
    return 0;
}

int P2iAIGetMojiMuki_Init() { return kStartFailed; }

int P2iAIGetMojiMuki_Free() { return 0; }

int P2iAIGetMojiMuki() { return 0; }
