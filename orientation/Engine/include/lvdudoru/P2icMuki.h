// Orientation decision for a page: which way up a page image is, by the page engine's pass
// over the page tiles, the line-edge check and the European engine's layout analysis.
//
// Codes: 0 ran (also when the orientation stays unknown); -1001 bad argument or language
// list or request; -1002 out of memory; -1003 unusable image; -1007 processing failure.
// Orientation codes: 0 unknown, 1 upright, 2 rotate 270, 3 rotate 180, 4 rotate 90 degrees
// (abmp_rotate270, abmp_rotate180, abmp_rotate90 make the page upright); inside the engine
// 5 (text found, direction undecided) and 9 (line direction undecided) as well.
//
// Threads: state is process-wide (the engine state, the log switch and path, the bound
// entry points): one page at a time, on the caller's thread, between an engine start and
// its end.
#pragma once

#include "lvdudoru/KtjRecords.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

inline constexpr int kMukiParamErr = -1001;
inline constexpr int kMukiMemErr = -1002;
inline constexpr int kMukiImageErr = -1003;
inline constexpr int kMukiNoEntry = -1004;
inline constexpr int kMukiProcessErr = -1007;

/// Pages of this many pixels or more in either direction are refused (-1003): the engine's
/// pictures and boxes are 16-bit.
inline constexpr int kMukiMaxSide = 32767;

/// Bits of the request word.
inline constexpr std::uint16_t MUKI_REQ_PAGE = 1;    // page engine pass for Latin script
inline constexpr std::uint16_t MUKI_REQ_LINE = 2;    // line-edge check
inline constexpr std::uint16_t MUKI_REQ_LAYOUT = 4;  // European engine layout analysis
/// Bits of the action word.
inline constexpr std::uint32_t MUKI_ACT_CJK_PAGE = 1;
inline constexpr std::uint32_t MUKI_ACT_LATIN_PAGE = 2;
inline constexpr std::uint32_t MUKI_ACT_LINE_FLARE = 4;
inline constexpr std::uint32_t MUKI_ACT_LAYOUT = 8;

/// Length of the European language list and of the log path.
inline constexpr int kMukiPathBytes = 260;

struct LANG_BOX
{
    char name[20];
    std::int32_t mode;
};

/// Page-size settings of the engine start (from DUDORU.plist [SIZE][P_SIZE] and
/// [AREA][JUDGE_SIZE] / 10): the small-page rule is on, and its limit in square inches.
extern bool pic_size_judg;
extern double judge_size;
/// The language mode in force, set by the orientation entry at each engine start (0 until
/// then); the tile pass reads it.
extern int g_nInitSupportLangMode;

/// The direction code that turns a page by `degrees` clockwise (1 for 0, 4 for 90, 3 for 180,
/// 2 for 270); 0 (no decision) for any other value.
inline int directionCodeOfDegrees(int degrees)
{
    switch (degrees) {
        case 0:
            return 1;
        case 90:
            return 4;
        case 180:
            return 3;
        case 270:
            return 2;
        default:
            return 0;
    }
}

/// Writes the page's orientation code to *dir; see the codes above. 1, 8 or 24-bit pages
/// (24-bit pixels R, G, B).
int P2ICMUKI_recog(_P2IIMG* page, int* dir, const int* langs, std::uint16_t count,
                   const std::uint16_t* recog_mode);
/// Do nothing: the engine is started by the orientation entry. 0.
int P2ICMUKI_init();
int P2ICMUKI_init_H();
/// Ends the page engine: 0, or -1007 when the end failed.
int P2ICMUKI_end();
int P2ICMUKI_end_H();

/// The language table (13 entries, the last one ending it); 0.
int get_lang_info_2(LANG_BOX box[13]);
/// 0 with the recognition type (1-4 for Japanese, Chinese and Korean, 10 for every Latin
/// mode and Russian), -1001 for a refused list.
int check_lang(const int* modes, int count, std::int16_t* recog_type);
/// The working list of the modes the pass reads: 0, or -1001.
int check_lang_and_mk_list(const int* modes, int count, std::int16_t recog_type, std::int16_t* list,
                           int* length);
/// Windows language identifier of a recognition type; 0.
int set_init_id(std::uint16_t* id, std::int16_t recog_type);
/// The action word and the European language list of a working list, page size and
/// request: 0, or -1001 (action 0).
int MUKIS_setting(std::uint32_t* action, char* ab_lang, const std::int16_t* list, int length,
                  int pic_size, const std::uint16_t* recog_mode);

/// Line-edge check and layout analysis of a page: 0 or -1007; *dir receives degrees (0, 90,
/// 180, 270) when the check or the analysis turns the page, kLinesWithoutTurn when the page
/// has lines but neither turns it (the analysis cannot decide, writes nothing, or is not
/// asked), or 0 with -1007 when the page has no lines or a step failed.
inline constexpr int kLinesWithoutTurn = -1;
using LineFinder = int (*)(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, KTJBLOCK*, int*);
int Rotate_check_recog(_P2IIMG* page, const char* ab_lang, int* dir, std::uint32_t action,
                       int log_flg, const char* log_path, int pic_size, LineFinder finder,
                       int lang);
int Rotate_check_init(int);
int Rotate_check_end();
int Rotate_check_end_H();

/// 8-bit gray copy of a 24-bit page (77 R + 150 G + 29 B) >> 8, rows padded to 4 bytes, a
/// new std::malloc'ed buffer freed by the caller: 0, or -1002.
int ConvRGB2GrayN(const _P2IIMG* src, _P2IIMG* dst);
/// The 1-bit engine picture of a page (binarised for 8 and 24 bits, shared for 1 bit):
/// 0, -1003 or -1007. Release with gree_gray_pic.
int make_KTJpic(const _P2IIMG* page, KTJBITMAP* out, KTJBITMAP* unused);
/// Frees the pixels make_KTJpic made for an 8 or 24-bit page (nothing for 1 bit).
void gree_gray_pic(KTJBITMAP* picture);
/// dir_result 0 unknown, 1 top (flush left, ragged right), 2 bottom; 0.
int judgeMukiLineFlare(const KTJBLOCK* lines, int* dir_result);
/// Lines by ascending top edge, ties by left edge: 0, or -1.
int bsort(KTJLINE* base, int count);
/// Lines of a vertical page turned back into page coordinates: 0, or -1007 for a negative
/// coordinate.
int change_line_param(const _P2IIMG* page, KTJBLOCK* lines);
/// The small image for the layout analysis (out image with its own std::malloc'ed
/// pixels; data null when there is none): 0, -1002, -1003 or -1007.
int select_line_area(const _P2IIMG* page, const KTJBLOCK* lines, int p_dir, int pic_size,
                     _P2IIMG* out);
/// Copies w x h pixels from `start` (rows page->rowBytes apart) into a new image of the
/// page's depth: 0, or -1.
int cropImage(const _P2IIMG* page, int w, int h, const std::uint8_t* start, _P2IIMG* out);
/// Four copies of the longest line stacked across its thickness: 0, -1002 or -1003.
int cpy_line(const _P2IIMG* page, const KTJBLOCK* lines, int p_dir, _P2IIMG* out);
/// The page as a device-independent bitmap (40-byte header, palette, rows bottom up, padded
/// to 4 bytes, 24-bit pixels as B, G, R); a new std::malloc'ed buffer, or null.
std::uint8_t* ConvertDIB(const _P2IIMG* page, std::uint32_t* bytes);
/// The fixed area 626 x 80 at row 1,325 and pixel 500 (byte 62 for 1-bit pages); 0.
int select_area(const _P2IIMG* page, int* width, int* height, int* bpl, const std::uint8_t** start,
                int unused);

/// Whether an 8-bit gray or 1-bit page shows text: a line of print standing on paper (the rule
/// textShown of TurnRules.h), added to the decision's steps with `code` where it does and 0
/// where it does not; false for a page it cannot look at.
bool P2iShowsText(const _P2IIMG& page, int code);

/// The page engine's pass over the page tiles: the orientation code (0-5), -1002 or -1003.
/// params[0] is the language mode (0: the mode in force); it is put back before returning.
int P2iGetMojiMuki3(_P2IIMG* page, int* params, void* unused1, void* unused2);

struct SampleVotes;  // lvdudoru/Dudoru.h
struct LineVotes;

/// The two judgements the tile pass asks (dudoru_chdir3_votes and dudoru_chdir_e2_votes by
/// default). A test's judgement that leaves the votes as they came (all zero) has its answer
/// taken as sure; one that counts them is weighed as the engine's are.
struct TileJudges
{
    int (*chdir3)(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, int, SampleVotes*) = nullptr;
    int (*chdir_e2)(KTJ_INF*, KTJBITMAP*, KTJ_INF*, KTJBITMAP*, LineVotes*) = nullptr;
};
/// Puts a test's judgements in place of the engine's; a default TileJudges restores them.
void setTileJudgesForTesting(const TileJudges& judges);
