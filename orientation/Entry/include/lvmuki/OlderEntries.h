// Older orientation entry points of the engine: earlier set-up and tile passes, the combined
// entry that decides which recognisers run, the language table of the European engine, the
// engine library's path from a Windows-style profile, two vote counters and two debug
// writers. Nothing in the product calls them; they keep the engine's interface whole.
//
// Threads: as the orientation entry (lvmuki/DocDir.h): one page at a time.
#pragma once

#include "lvdudoru/P2icMuki.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

/// Parameter record of P2iGetMojiMuki4: the language mode (0: the mode in force), a
/// further value that is only logged, two more words.
struct IN_PARA_CMUKI
{
    std::int32_t mode;
    std::int32_t para2;
    std::int32_t para3;
    std::int32_t para4;
};

/// Language support flags of the older set-up.
extern std::uint8_t g_bSupportJapanese;
extern std::uint8_t g_bSupportChineseS;
extern std::uint8_t g_bSupportChineseT;

/// Reads [CONF][SUPPORTJAPANESE] (default 1): 0, or -1004 when the application's path
/// cannot be found.
int P2iGetMojiMuki_Init();
/// The engine library's path and mode (MakeLoadPath2), then the page engine's start: 0,
/// -1004, -1002, -1005 or -1006.
int P2iGetMojiMuki_Init2(int mode);
/// 0.
int P2iGetMojiMuki_Free();
/// Ends the page engine; 0.
int P2iGetMojiMuki_Free2();
/// The two oldest tile passes are kept as entries without effect: 0 (nothing decided).
int P2iGetMojiMuki(_P2IIMG* page, int* params);
int P2iGetMojiMuki2(_P2IIMG* page, int* params);
/// Combined entry: tile pass and, when asked for and still open, the line check and the
/// European layout analysis. A direction code (0 also on any internal failure); -1003 no
/// page or no pixels; -1001 no parameters or nothing to do.
int P2iGetMojiMuki4(_P2IIMG* page, IN_PARA_CMUKI* params, int* unused1, int* unused2);
/// Action flags (1 tile pass with dictionaries, 2 Latin tile pass, 4 line check, 8 layout
/// analysis) and the European language list for a size class (1 large, 2 small); 0.
int Muki4_setting(int* action, const IN_PARA_CMUKI* params, const int* sizeClass, char* langName);
/// The European engine's language table (up to 20 entries, the last with mode 0); 0.
int get_lang_info(LANG_BOX* box);
/// Engine library path from the application's (backslash-separated) path and the profile's
/// [CONF][PATHTYPE] and [CONF][LINKNAM]: 0, or -1004 (always on a POSIX path).
int MakeLoadPath(char* path);
/// As MakeLoadPath, with the mode from the support flags when *mode is 0: 0 or -1004.
int MakeLoadPath2(char* path, int* mode);
/// Replaces the Mac OS language code in *code by a language mode; 0.
int MakeLoadPath3(unsigned char* path, std::uint16_t unused, int* code, char* unused2);
/// Direction (1-4) from four vote counts; a tie gives 0 and decided false. 0.
int check_dir_cand(int* dir, const int* votes, int unused, bool* decided);
/// Direction by majority with a margin of 2 over the previous largest vote while the six
/// votes total less than minTotal. 0.
int check_dir_maj_decision(int* dir, const int* votes, int minTotal, bool* decided);
/// Debug: writes the four 1-bit images as "P2ICMUKI_<n>_<i>.bmp" in the log folder; 0.
int SaveDbgImageList(const _P2IIMG* list, int unused);
/// Debug: appends one result line to "P2ICMuki_rtn.csv" in the log folder: 0, or -1.
int write_rtn_value(int page, int dir, int a, int b, int c, unsigned long d);
/// Stubs of a further recogniser: -1005, 0, 0.
int P2iAIGetMojiMuki_Init();
int P2iAIGetMojiMuki_Free();
int P2iAIGetMojiMuki();
