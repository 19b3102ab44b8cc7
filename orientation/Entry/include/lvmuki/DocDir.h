// Orientation entry of the page chains: which way up a page is. Chooses the language mode,
// binds the OCR control library's engine entries, starts the page engine for the page and
// always ends it again before returning.
//
// Codes of the set-up routines: 0 success; -1001 missing argument; -1002 out of memory while
// starting the engine; -1004 library, entry or language engine missing; -1005 engine start
// failed (engine code -1); -1006 engine start failed (any other negative code); -1007 ending
// failed.
//
// The job's values the entry reads (language mode, marker recognition, searchable PDF, the
// edition and the installed engines) come with each page (lv::muki::PageSettings), taken
// from the job's settings as the job started; the entry reads no settings store.
//
// Threads: process-wide state (the engine, the bound entries, the log switch, the values of
// the page in hand). One page at a time, on the device object's transfer thread.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

namespace lv::muki {

/// What the entry reads of the job and the application for one page.
struct PageSettings
{
    long languageMode = 0;       // the profile's recognition language ("PDF Lag OCR")
    bool markerOcr = false;      // the profile's marker recognition is on
    bool searchable = false;     // the profile's searchable PDF is on
    bool englishEdition = true;  // the English edition (false: the Japanese one)
    std::uint32_t engines = 0;   // installed recognition engines; bits 0 and 2 the Japanese side
};

/// Makes `settings` the values the set-up routines below read (LvSvcGetDocDir does this with
/// its page's values). Process-wide, one page at a time.
void usePageSettings(const PageSettings& settings);

}  // namespace lv::muki

inline constexpr int kDocDirParamErr = -1001;
inline constexpr int kDocDirMemErr = -1002;
inline constexpr int kDocDirNoLibrary = -1004;
inline constexpr int kDocDirStartFailed = -1005;
inline constexpr int kDocDirStartError = -1006;
inline constexpr int kDocDirEndFailed = -1007;

/// InitEngine(language) and FreeEngine() of the OCR control library; null while unbound.
using InitEngineFn = short (*)(int language);
using FreeEngineFn = short (*)();
extern InitEngineFn funcInitEngine;
extern FreeEngineFn funcFreeEngine;
/// ExecMuki_ReadingTurns(page, part, characters, confidence, allPrint) of the OCR control
/// library: its Japanese-side engine's reading of the page (part 0) or of a window of its print
/// (part 1: whole lines around its middle) turned clockwise by 0, 90, 180 and 270 degrees, entry
/// k of each array (4 entries) the characters read in the turn of k quarters and their
/// confidence (0-100 each) summed, *allPrint 1 when what was read holds all the page's print;
/// 0 once every turn was read. Null while unbound or where the library has none.
using ReadingTurnsFn = int (*)(_P2IIMG* page, int part, int* characters, double* confidence,
                               int* allPrint);
extern ReadingTurnsFn funcReadingTurns;

/// The page's orientation: 0 with *dir a direction code (0 undecided, 1 upright, 2 turn by
/// 270 degrees, 3 by 180, 4 by 90, 5 text found but direction undecided); -50 for a null
/// argument (*dir not written). A page whose engine cannot start counts as upright (1).
/// `reserved` is not read (callers pass -1). `settings`: the job's values for the page. The
/// page is not changed.
std::int16_t LvSvcGetDocDir(LVIMG* page, ImageDescription* desc, std::int32_t reserved,
                            std::int32_t* dir, const lv::muki::PageSettings& settings);

/// Reads the log switch and the small-page settings of the engine profile, binds the five
/// entries of the OCR control library (when it is loaded) and starts the page engine for the
/// mode; *modeOut receives the mode chosen. 0 or -1004 (a failed engine start is logged only:
/// see lastEngineStart()). The paths are only logged.
int P2iGetMojiMuki_Init4(int mode, std::uint16_t langId, const char* enginePath,
                         const char* europeanPath, int* modeOut);
/// Chooses the mode (the argument when marker OCR or searchable PDF is on in the page's
/// settings, else the localisation's "AppLanguage") and starts the page engine: 0, -1002, -1005 or
/// -1006. langId, path and profile are not read (the engine always starts by its language word).
int P2iGetMojiMuki_Init3(int mode, std::uint16_t langId, int* modeOut, const char* path,
                         const char* profile);
/// End the page engine; 0.
int P2iGetMojiMuki_Free4();
int P2iGetMojiMuki_Free3();
/// Does nothing; 0.
int P2iGetMojiMuki_Free3_H();
/// Set-up variant with the European engine's orientation test: 0, or the engine start's
/// result when a European path was given and the start failed.
int P2iGetMojiMuki_Init4_H(int mode, std::uint16_t langId, const char* enginePath,
                           int enginePathGiven, const char* europeanPath, int europeanPathGiven,
                           int* modeOut);
/// Ends the European engine's orientation test: 0 or -1007.
int P2iGetMojiMuki_Free4_H();

/// The page engine start's result of the last P2iGetMojiMuki_Init3 (0 started).
int lastEngineStart();

namespace lv::muki {

/// Tests: the page engine's start in place of dudoru_init (null restores it).
void setEngineStartForTesting(int (*start)(std::uint32_t flags));

}  // namespace lv::muki
