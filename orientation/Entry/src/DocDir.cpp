// Orientation entry of the page chains and the page engine's set-up around each page.
//
// Contents
//   LvSvcGetDocDir()          entry point; starts, asks and always ends the engine
//   settleByReading()         a page the vote left open, settled by the engine's own reading
//   settleLatinByLayout()     a Latin page the vote left open, settled by the European engine
//   P2iGetMojiMuki_Init4()    profile values, binding of the OCR control library, engine start
//   P2iGetMojiMuki_Init3()    language mode and the page engine's start word
//   P2iGetMojiMuki_Init4_H()  the variant with the European engine's orientation test
//
// Notes
//   (1) A page whose engine cannot start (library, entry or language engine missing) counts
//       as upright; only a null argument reaches the page chain as a failure.
//   (2) The engine profile's values are read at every start, so a changed engine profile
//       counts from the next page on. The job's values come with the page, as the job took
//       them when it started.
//   (3) When the page engine itself failed to start, the page is not read at all and counts
//       as upright (1), as any page whose engine cannot start: nothing of an engine that
//       never started is used.
//   (4) The set-up, the engine and their logs are process-wide: LvSvcGetDocDir() takes one
//       page at a time, so the two faces of a sheet may ask from two threads.
//   (5) A page whose text the vote leaves open (5: found no turn, or none it is sure of) is
//       settled by a reading of its text whether or not it is to be made searchable: a
//       Japanese, Chinese or Korean page is read by the OCR control library in its four
//       turns, the turn it reads clearly surest righting it; a Latin page by the European
//       engine's orientation analysis of the whole page. A library without the reading in
//       turns (an older one) leaves the page as the vote left it. A page still open answers
//       5, which the page chains name as kept as fed.
#include "lvmuki/DocDir.h"

#include "SetupState.h"

#include "lvcore/OcrLibraryState.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvdudoru/TurnRules.h"
#include "lvorient/EngineProfile.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Errors.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

InitEngineFn funcInitEngine = nullptr;
FreeEngineFn funcFreeEngine = nullptr;
ReadingTurnsFn funcReadingTurns = nullptr;

namespace {

constexpr std::int16_t kNullArgument = -50;
constexpr int kJapanese = 1;
constexpr int kLatin = 10;
constexpr int kRussian = 16;
constexpr std::int32_t kUndecidedText = 5;
constexpr std::uint16_t kMaskTilePass = 1;
constexpr std::uint16_t kMaskEveryTest = 7;
constexpr int kEuropeanUnknown = -1001;
constexpr std::size_t kLogPathBytes = 256;
constexpr std::size_t kCopiedPathChars = 240;
constexpr const char* kLibraryName = "libOCRHub.so";
constexpr const char* kLogFileInFolder = "MukiLog.txt";

// Process-wide state of the set-up (one page at a time).
int log_flg = 0;
char log_path[kLogPathBytes] = {};
std::string g_logFile;  // log_path, with the engine's file name when it names a folder
char defaultOutPath[kLogPathBytes] = {};
int g_lastEngineStart = 0;
int (*g_engineStart)(std::uint32_t) = nullptr;  // tests: in place of dudoru_init
lv::muki::PageSettings g_page;                  // the values of the page in hand

// Mac OS language codes of the localisation's "AppLanguage" and their modes.
struct AppLanguageMode
{
    long code;
    int mode;
};
constexpr AppLanguageMode kAppLanguages[] = {
    {0, 10}, {1, 12}, {2, 11}, {3, 13},  {6, 14}, {8, 15},
    {11, 1}, {19, 3}, {23, 4}, {32, 16}, {33, 2},
};

void readProfileValues()
{
    getDefaultPath(defaultOutPath, sizeof defaultOutPath);
    log_flg = GetPrivateProfileInt("LOG", "MUKI4_LOG", 0, nullptr);
    judge_size = GetPrivateProfileInt("AREA", "JUDGE_SIZE", 216, nullptr) / 10.0;
    pic_size_judg = GetPrivateProfileInt("SIZE", "P_SIZE", 1, nullptr) != 0;
}

// The set-up log, appended to [LOG][LOG_PATH] when bit 0 of the log switch is on.
void writeSetupLog(const char* heading, const char* defaultPath, const char* enginePath,
                   const char* europeanPath, int european, int engineStart)
{
    if ((log_flg & 1) == 0) {
        return;
    }
    (void)GetPrivateProfileString("LOG", "LOG_PATH", defaultPath, log_path, sizeof log_path,
                                  nullptr);
    g_logFile = log_path;
    if (!g_logFile.empty() && g_logFile.back() == '/') {
        g_logFile += kLogFileInFolder;  // a folder (as the default is) gets the engine's log file
    }
    std::FILE* f = std::fopen(g_logFile.c_str(), "a");
    if (f == nullptr) {
        return;  // a log that cannot be opened is skipped
    }
    std::fprintf(f, "-----------LOG_START----------\n%s", heading);
    std::fprintf(f, "opnmod = %d\n", g_nInitSupportLangMode);
    std::fprintf(f, "dwLangID = %d\n", g_nInitSupportLangMode);
    std::fprintf(f, "lv_path = %s\n", enginePath != nullptr ? enginePath : "");
    std::fprintf(f, "aby_path = %s\n", europeanPath != nullptr ? europeanPath : "");
    std::fprintf(f, "abbyy_exist = %d\n", ABBYY_exist.load() ? 1 : 0);
    std::fprintf(f, "ABBYY_init = %d\nLV_init = %d\n", european, engineStart);
    std::fclose(f);
}

void unbindAll()
{
    funcInitEngine = nullptr;
    funcFreeEngine = nullptr;
    funcReadingTurns = nullptr;
    dudoru_unbind_ocrhub();
}

// Binds the five entries of the opened library, in their documented order: 0 or -1004 at the
// first one missing (nothing stays bound then).
int bindLibrary()
{
    void* module = g_pDLLModule.load();
    if (module == nullptr) {
        module = lv::plat::openLibrary(lv::paths::libDir() / kLibraryName,
                                       lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (module == nullptr) {
            unbindAll();
            return kDocDirNoLibrary;  // the next start tries again
        }
        g_pDLLModule = module;
    }
    const auto init = lv::plat::findFunction<InitEngineFn>(module, "InitEngine");
    const auto layout =
        lv::plat::findFunction<ExecMukiLayoutFn>(module, "ExecMuki_Layout_analisys");
    const auto oneChar = lv::plat::findFunction<ExecMukiOneCharFn>(module, "ExecMuki_OneChar");
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(module, "SetLangAndEngine");
    const auto freeEngine = lv::plat::findFunction<FreeEngineFn>(module, "FreeEngine");
    if (init == nullptr || layout == nullptr || oneChar == nullptr || setLang == nullptr ||
        freeEngine == nullptr) {
        unbindAll();
        return kDocDirNoLibrary;
    }
    funcInitEngine = init;
    funcExecMuki = layout;
    funcExecMuki2 = oneChar;
    funcSetLangAndEngine = setLang;
    funcFreeEngine = freeEngine;
    // the engine's own reading of a page; a library without it leaves such a page as the vote
    // left it
    funcReadingTurns = lv::plat::findFunction<ReadingTurnsFn>(module, "ExecMuki_ReadingTurns");
    return 0;
}

int editionMode() { return g_page.englishEdition ? kLatin : kJapanese; }

// A Latin page whose text the vote left open (5) is settled by the European engine's
// orientation analysis of the whole page, where that engine is there (it reads the page anyway
// when it is made searchable, and reads the menus' language otherwise). The analysis names a
// turn only when it is sure of it; a page it is not sure of stays open. A few lines of Latin
// text give the line vote too few lines to count, a page fed a little askew fewer still.
void settleLatinByLayout(_P2IIMG* view, std::int32_t* dir)
{
    if (*dir != kUndecidedText || !ABBYY_exist.load() || funcExecMuki == nullptr ||
        funcSetLangAndEngine == nullptr) {
        return;
    }
    (void)funcSetLangAndEngine(g_nInitSupportLangMode);
    int degrees = -1;
    const int r = funcExecMuki(view, 1, &degrees);
    if (r == 0 && degrees >= 0) {
        *dir = directionCodeOfDegrees(degrees);
    }
    lv::dudoru::traceStep("the European engine's analysis",
                          {*dir, r != 0        ? "failed, " + std::to_string(r)
                                 : degrees < 0 ? "not sure"
                                               : "turned by " + std::to_string(degrees)});
}

// The clockwise turns of the page in the order they are weighed: upright and upside down
// first, so that of two turns read as surely the likelier stands.
constexpr int kReadingOrder[] = {0, 180, 90, 270};

// The page's reading in turns, of a window of its print (part 1) or of the whole page (part 0),
// weighed by the rule; *allPrint tells whether what was read holds all the page's print.
lv::dudoru::TurnVerdict readInTurns(_P2IIMG* view, int part, bool* allPrint)
{
    int characters[4] = {};
    double confidence[4] = {};
    int all = 1;
    if (const int r = funcReadingTurns(view, part, characters, confidence, &all); r != 0) {
        // a window that could not be read (one taken on a strip of the sheet's edge, say) tells
        // nothing of the page: the whole page is read instead
        *allPrint = part == 0;
        return {kUndecidedText, "failed, " + std::to_string(r)};
    }
    *allPrint = all != 0;
    lv::dudoru::TurnReading readings[4];
    for (std::size_t i = 0; i < std::size(kReadingOrder); ++i) {
        const int k = kReadingOrder[i] / 90;
        readings[i] = {kReadingOrder[i], characters[k], confidence[k]};
    }
    return lv::dudoru::readingSure(readings, 4);
}

// A page whose text the vote left open (5) is settled by a reading of its text, searchable PDF
// on or off: a page of Japanese, Chinese or Korean by the recognition engine's reading in its
// four turns (the turn in which the engine reads the text clearly surest is the upright one),
// a Latin page by the European engine's analysis. The page stays open when no reading is sure.
// Nothing is read on a page the vote turned surely, nor on one where it found no text (a blank
// page, a picture): reading a page in four turns costs several times its own reading. A few
// lines of the page's print are read first, where they are fewer than all of it, and the whole
// page only where they leave it open.
void settleByReading(_P2IIMG* view, std::int32_t* dir)
{
    const int mode = g_nInitSupportLangMode;
    if (mode >= kLatin) {
        settleLatinByLayout(view, dir);
        return;
    }
    if (*dir != kUndecidedText || mode < 1 || mode > 4 || funcReadingTurns == nullptr ||
        funcSetLangAndEngine == nullptr) {
        return;
    }
    (void)funcSetLangAndEngine(mode);
    bool allPrint = true;
    lv::dudoru::TurnVerdict read = readInTurns(view, 1, &allPrint);
    lv::dudoru::traceStep(allPrint ? "the reading in turns" : "the reading in turns of a few lines",
                          read);
    if (read.code == kUndecidedText && !allPrint) {
        read = readInTurns(view, 0, &allPrint);
        lv::dudoru::traceStep("the reading in turns of the whole page", read);
    }
    *dir = read.code;
}

// The console log's line of the page's decision: the page, its language, the answer and the
// steps that gave it.
void writeDecisionLine(const _P2IIMG& view, std::int32_t dir)
{
    char head[160];
    std::snprintf(head, sizeof head, "page of %d x %d pixels at %d ppi, mode %d%s: ", view.width,
                  view.height, view.xRes, g_nInitSupportLangMode,
                  g_page.searchable ? ", searchable" : "");
    lv::dudoru::writeDecision(head + lv::dudoru::codeName(dir) + "; " + lv::dudoru::pageTrace());
}

// The mode the localisation names, or the edition's default.
int localisationMode()
{
    if (const auto text = lv::plat::localizedString("AppLanguage")) {
        char* end = nullptr;
        const long code = std::strtol(text->c_str(), &end, 10);
        if (end != text->c_str()) {
            return lv::muki::modeOfLanguageCode(code);
        }
    }
    return editionMode();
}

std::uint32_t startWord(int mode)
{
    if (mode == kJapanese) {
        return kDudoruJapanese;
    }
    if (mode == kLatin) {
        return 0;  // Latin script needs no dictionaries
    }
    switch (mode & 0xFF) {
        case 2:
            return kDudoruSimplifiedChinese;
        case 3:
            return kDudoruTraditionalChinese;
        case 4:
            return kDudoruKorean;
        default:
            return kDudoruJapanese;
    }
}

}  // namespace

namespace lv::muki {

int logSwitch() { return log_flg; }
void setEngineStartForTesting(int (*start)(std::uint32_t flags)) { g_engineStart = start; }
void usePageSettings(const PageSettings& settings) { g_page = settings; }
const char* logFile() { return g_logFile.c_str(); }

int modeOfLanguageCode(long code)
{
    for (const AppLanguageMode& m : kAppLanguages) {
        if (m.code == code) {
            return m.mode;
        }
    }
    return editionMode();
}

}  // namespace lv::muki

int lastEngineStart() { return g_lastEngineStart; }

int P2iGetMojiMuki_Init3(int mode, std::uint16_t /*langId*/, int* modeOut, const char* /*path*/,
                         const char* /*profile*/)
{
    g_nInitSupportLangMode = kLatin;
    const int chosen = g_page.markerOcr || g_page.searchable ? mode : localisationMode();
    if (modeOut != nullptr) {
        *modeOut = chosen;
    }
    g_nInitSupportLangMode = chosen;
    if (!g_bIsLoadLibrary.load()) {
        ANALYSIS_exist = false;
    }
    const int r = (g_engineStart != nullptr ? g_engineStart : dudoru_init)(startWord(chosen));
    g_lastEngineStart = r;
    if (r >= 0) {
        return 0;
    }
    if (r == -2) {
        return kDocDirMemErr;
    }
    return r == -1 ? kDocDirStartFailed : kDocDirStartError;
}

int P2iGetMojiMuki_Init4(int mode, std::uint16_t langId, const char* enginePath,
                         const char* europeanPath, int* modeOut)
{
    readProfileValues();
    int european = kEuropeanUnknown;
    if (g_bIsLoadLibrary.load()) {
        if (const int r = bindLibrary(); r != 0) {
            return r;
        }
        european = ABBYY_exist.load() ? 1 : 0;
    } else {
        ABBYY_exist = false;
    }
    MukiOcrState& engine = muki_ocr_state();
    engine.ABBYY_exist = ABBYY_exist.load();
    engine.g_nEGInUseNumber = g_page.engines;

    int chosen = mode;
    const int start = P2iGetMojiMuki_Init3(mode, langId, &chosen, "", nullptr);
    if (modeOut != nullptr) {
        *modeOut = chosen;
    }
    if (chosen >= 1 && chosen <= 4 && !ANALYSIS_exist.load()) {
        return kDocDirNoLibrary;
    }
    writeSetupLog("---P2iGetMojiMuki_Init4---\n", defaultOutPath, enginePath, europeanPath,
                  european, start);
    return 0;
}

int P2iGetMojiMuki_Free4()
{
    (void)dudoru_end(nullptr);
    return 0;
}

int P2iGetMojiMuki_Free3()
{
    (void)dudoru_end(nullptr);
    return 0;
}

int P2iGetMojiMuki_Free3_H() { return 0; }

int P2iGetMojiMuki_Init4_H(int mode, std::uint16_t langId, const char* enginePath,
                           int enginePathGiven, const char* europeanPath, int europeanPathGiven,
                           int* modeOut)
{
    readProfileValues();
    ABBYY_exist = false;
    int european = kEuropeanUnknown;
    bool europeanStarted = false;
    std::string europeanCopy;
    if (europeanPathGiven != 0) {
        europeanCopy = europeanPath != nullptr ? europeanPath : "";
        europeanCopy.resize(std::min(europeanCopy.size(), kCopiedPathChars));
        european = Rotate_check_init(0);
        europeanStarted = true;
        if (european == 0) {
            ABBYY_exist = true;
        }
    }
    muki_ocr_state().ABBYY_exist = ABBYY_exist.load();
    int start = kEuropeanUnknown;
    std::string engineCopy;
    if (enginePathGiven != 0) {
        engineCopy = enginePath != nullptr ? enginePath : "";
        engineCopy.resize(std::min(engineCopy.size(), kCopiedPathChars));
        start = P2iGetMojiMuki_Init3(mode, langId, modeOut, engineCopy.c_str(), "");
    } else if (europeanStarted) {
        (void)Rotate_check_end_H();
        europeanStarted = false;
    }
    writeSetupLog("---P2iGetMojiMuki_Init4_H---\n", defaultOutPath, engineCopy.c_str(),
                  europeanCopy.c_str(), european, start);
    if (start == 0 || europeanPathGiven == 0) {
        return 0;
    }
    if (europeanStarted) {
        (void)Rotate_check_end_H();
    }
    return start;
}

int P2iGetMojiMuki_Free4_H() { return Rotate_check_end_H() != 0 ? kDocDirEndFailed : 0; }

std::int16_t LvSvcGetDocDir(LVIMG* page, ImageDescription* desc, std::int32_t /*reserved*/,
                            std::int32_t* dir, const lv::muki::PageSettings& settings)
{
    static std::mutex onePage;  // note 4
    const std::lock_guard lock(onePage);
    return lv::guardCall("LvSvcGetDocDir", kNullArgument, [&]() -> std::int16_t {
        if (page == nullptr || desc == nullptr || dir == nullptr) {
            (void)dudoru_end(nullptr);
            return kNullArgument;
        }
        // the engine is ended on every path, so nothing of it outlives the page
        struct EndEngine
        {
            ~EndEngine() { (void)dudoru_end(nullptr); }
        } endEngine;

        lv::muki::usePageSettings(settings);
        g_nInitSupportLangMode = static_cast<int>(settings.languageMode);
        const int requested = g_nInitSupportLangMode;
        int chosen = requested;
        const int setup = P2iGetMojiMuki_Init4(requested, static_cast<std::uint16_t>(requested),
                                               nullptr, nullptr, &chosen);
        const std::uint16_t mask =
            g_nInitSupportLangMode == kJapanese || g_nInitSupportLangMode == kRussian
                ? kMaskEveryTest
                : kMaskTilePass;
        if (setup != 0 || g_lastEngineStart != 0) {
            *dir = 1;
            lv::dudoru::writeDecision(
                "mode " + std::to_string(requested) + ": " + lv::dudoru::codeName(1) +
                "; the engine did not start (set-up " + std::to_string(setup) + ", start " +
                std::to_string(g_lastEngineStart) + "): the page counts as upright");
            return 0;
        }
        *dir = 0;
        _P2IIMG view;
        if (LVIMG2P2IIMG(page, desc, &view) != 0) {
            lv::dudoru::writeDecision("mode " + std::to_string(requested) + ": " +
                                      lv::dudoru::codeName(0) + "; the page could not be viewed");
            return 0;
        }
        const int langs[1] = {g_nInitSupportLangMode};
        (void)P2ICMUKI_recog(&view, dir, langs, 1, &mask);
        settleByReading(&view, dir);
        writeDecisionLine(view, *dir);
        return 0;
    });
}
