// Engine choice by language and installed wrappers, binding of the wrappers' functions,
// start and end of the engines, and the control exports.
//
// Notes
//   (1) A slot once bound is kept; closing a side clears its slots, so a later binding
//       looks them up again in the newly opened library.
//   (2) Every wrapper is opened by the absolute path whose presence selected it, so that a
//       library of the same name elsewhere on the loader's search path is never run.
#include "Engine.h"

#include "lvplat/Clock.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace lv::ocr {

namespace {

// The type of the slot picks the signature the lookup casts to. A slot already filled costs no
// lookup, so the bind functions can run before every use; after a failure the slots found so far
// stay filled and the next attempt looks up only the rest.
template <typename Fn>
bool bindSlot(void* module, Fn& slot, const char* name)
{
    if (slot == nullptr) {
        slot = lv::plat::findFunction<Fn>(module, name);
    }
    if (slot == nullptr) {
        logLine(std::string("OCRHub:LoadLibrary:") + name + " Error.");
        logLine("INIT Error.");
        return false;
    }
    return true;
}

bool bindJapanese(JapaneseSide& j, bool outside)
{
    // The two binarize entry points are demanded of the outside library only, so a Kanji wrapper
    // without them still binds.
    if (outside && (!bindSlot(j.module, j.execBinarize, "orvocrwrp_ExecBinarize") ||
                    !bindSlot(j.module, j.freeBinarize, "orvocrwrp_FreeBinarize"))) {
        return false;
    }
    // The chain stops at the first name that is not found, so the log names one missing function
    // per attempt.
    return bindSlot(j.module, j.initInstance, "orvocrwrp_InitInstance") &&
           bindSlot(j.module, j.exitInstance, "orvocrwrp_ExitInstance") &&
           bindSlot(j.module, j.execRecognition, "orvocrwrp_ExecRecognition") &&
           bindSlot(j.module, j.freeRecogResult, "orvocrwrp_FreeRecogResult") &&
           bindSlot(j.module, j.execRecogOneChar, "orvocrwrp_ExecRecogOneChar") &&
           bindSlot(j.module, j.execRecogOneArea, "orvocrwrp_ExecRecogOneArea") &&
           bindSlot(j.module, j.unLoadLibrary, "orvocrwrp_UnLoadLibrary") &&
           bindSlot(j.module, j.loadLibrary, "orvocrwrp_LoadLibrary");
}

// The optional stop of the engines' readings.
template <typename Fn>
void bindOptional(void* module, Fn& slot, const char* name)
{
    // The module test matters because setStopQuery tries both sides, whether or not they are open.
    // A name that is not found goes unlogged, since callers test the slot before using it.
    if (slot == nullptr && module != nullptr) {
        slot = lv::plat::findFunction<Fn>(module, name);
    }
}

// Asked by the engines after each word: the run was stopped, or the page being read has
// reached its bound.
int runStopped()
{
    HubState& h = hub();
    // The run flag comes first, so a run stopped by its caller is not also recorded as a page that
    // overran.
    if (h.g_iExecFlag.load() == 0) {
        return 1;
    }
    // Read once into a local, so the test for 0 (no bound) and the comparison use the same value
    // even if the bound is lifted in between.
    const std::int64_t deadline = h.pageDeadline.load();
    if (deadline != 0 && lv::clock().monotonicNow().count() >= deadline) {
        // Set only when an engine asks after the deadline. A page that ends late without asking
        // again is not marked as overran.
        h.pageOverran = true;
        return 1;
    }
    return 0;
}

// Hands the query to whichever sides are open; null takes it away again. The slots are bound here
// because checkDLLModule does not bind them, and a side opened after this call does not get the
// query.
void setStopQuery(int (*query)(void))
{
    HubState& h = hub();
    bindOptional(h.european.module, h.european.setStopQuery, "abocr_SetStopQuery");
    bindOptional(h.japanese.module, h.japanese.setStopQuery, "orvocrwrp_SetStopQuery");
    if (h.european.setStopQuery != nullptr) {
        h.european.setStopQuery(query);
    }
    if (h.japanese.setStopQuery != nullptr) {
        h.japanese.setStopQuery(query);
    }
}

// All six entry points are required. The stop query is left out on purpose of this chain: a
// wrapper without it must still bind.
bool bindEuropean(EuropeanSide& e)
{
    return bindSlot(e.module, e.execRecognition, "abocr_ExecRecognition") &&
           bindSlot(e.module, e.exitInstance, "abocr_ExitInstance") &&
           bindSlot(e.module, e.prePareImage, "abocr_PrePareImage") &&
           bindSlot(e.module, e.execRecogOneArea, "abocr_ExecRecogOneArea") &&
           bindSlot(e.module, e.unLoadLibrary, "abocr_UnLoadLibrary") &&
           bindSlot(e.module, e.loadLibrary, "abocr_LoadLibrary");
}

// The handle is written through the reference into the hub's state, so a later call finds it open
// and returns at once. On failure it stays null and the next call tries again.
bool openSide(void*& module, int engine, const char* failure)
{
    if (module == nullptr) {
        module =
            lv::plat::openLibrary(engineFile(engine), lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    if (module == nullptr) {
        logLine(failure);
        logLine("INIT Error.");
        return false;
    }
    return true;
}

bool japaneseLanguage(int language) { return language >= 1 && language <= 4; }

// Windows language identifier of a Japanese-side language.
int windowsLanguage(int language)
{
    // The results are Windows language identifiers: 2052 is Chinese (China), 1028 Chinese
    // (Taiwan), 1042 Korean and 1041 Japanese. Language 1 takes the default. The cases must stay
    // in step with japaneseSideCodePage: language 3, for example, gives 1028 here and CP950 there.
    switch (language) {
        case 2:
            return 2052;
        case 3:
            return 1028;
        case 4:
            return 1042;
        default:
            return 1041;
    }
}

// A Japanese-side wrapper that reads more than Japanese is told the job's language, so that
// Chinese and Korean pages are read with their own language data and coded in their own code
// page; a wrapper without the call reads Japanese.
void tellJapaneseLanguage()
{
    HubState& h = hub();
    // Called from two places because either may come first: setLangAndEngine changes the language
    // of a wrapper already open, while on a first load the module is still null there and
    // checkDLLModule makes the call after binding.
    if (h.japanese.module == nullptr || !japaneseLanguage(h.g_iLangID)) {
        return;
    }
    if (h.japanese.setLanguage == nullptr) {
        h.japanese.setLanguage =
            lv::plat::findFunction<OrvSetLanguageFn>(h.japanese.module, "orvocrwrp_SetLanguage");
    }
    if (h.japanese.setLanguage != nullptr) {
        (void)h.japanese.setLanguage(windowsLanguage(h.g_iLangID));
    }
}

}  // namespace

HubState& hub()
{
    // Built on the first call and shared by every caller; the language initialises a local static
    // once even when threads race to it.
    static HubState state;
    return state;
}

const char* japaneseSideCodePage(int language)
{
    switch (language) {
        case 2:
            return "CP936";
        case 3:
            return "CP950";
        case 4:
            return "CP949";
        default:
            return "CP932";
    }
}

void logLine(const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Error, text);
}

std::filesystem::path engineFile(int engine)
{
    // An unknown engine gives an empty path, which IsEngineExist takes as not installed.
    switch (engine) {
        case kEngineKanji:
            return lv::paths::libDir() / "libKanjiShim.so";
        case kEngineFine:
            return lv::paths::libDir() / "libFineShim.so";
        case kEngineOutside:
            return lv::paths::libDir() / "ovocrwrp.so";
        default:
            return {};
    }
}

bool IsEngineExist(int engine)
{
    const std::filesystem::path file = engineFile(engine);
    // With the error code overload a file system error, such as an unreadable folder, counts as a
    // missing wrapper instead of throwing.
    std::error_code ec;
    return !file.empty() && std::filesystem::exists(file, ec);
}

// Decides from the stored language and the files present at this moment, and stores nothing
// itself. For languages 1 to 4 the outside library wins over the Kanji wrapper when both are
// installed.
int GetEngineID()
{
    const int language = hub().g_iLangID;
    if (japaneseLanguage(language)) {
        return IsEngineExist(kEngineOutside) ? kEngineOutside
               : IsEngineExist(kEngineKanji) ? kEngineKanji
                                             : kEngineNone;
    }
    if (language >= kLangEnglish && language <= kLangTurkish) {
        return IsEngineExist(kEngineFine) ? kEngineFine : kEngineNone;
    }
    return kEngineNone;
}

// Works on the engine already chosen in the hub's state, so setLangAndEngine has to run first. The
// order is open, bind, then load: the load function is itself one of the bound slots. With load 0
// the wrapper is opened and bound but its load function is not called.
int checkDLLModule(int load)
{
    HubState& h = hub();
    const int engine = h.g_iEngineID;
    if (engine == kEngineFine) {
        if (!openSide(h.european.module, kEngineFine, "ABBYYDLL load failed!!!")) {
            return kOcrEngineLoad;
        }
        if (!bindEuropean(h.european)) {
            return kOcrEngineLoad;
        }
        // Only the low 16 bits of the wrapper's answer count: 0x10000 passes as success, 0x10001
        // is a failure.
        if (load == 1 && (h.european.loadLibrary() & 0xFFFF) != 0) {
            logLine("OCRHub:LoadLibrary:Load abLoadLibrary error.");
            logLine("INIT Error.");
            return kOcrEngineLoad;
        }
        return kOcrOk;
    }
    if (engine == kEngineOutside || engine == kEngineKanji) {
        const bool outside = engine == kEngineOutside;
        if (!openSide(h.japanese.module, engine,
                      outside ? "ORVDLL load failed!!!" : "KNJRDLL load failed!!!")) {
            return kOcrEngineLoad;
        }
        if (!bindJapanese(h.japanese, outside)) {
            return kOcrEngineLoad;
        }
        if (load == 1 && (h.japanese.loadLibrary() & 0xFFFF) != 0) {
            logLine("OCRHub:LoadLibrary:orvLoadLibrary Error.");
            logLine("INIT Error.");
            return kOcrEngineLoad;
        }
        tellJapaneseLanguage();
        // The result is not checked: a wrapper without this call is still usable, and the slot
        // then stays null.
        bindOptional(h.japanese.module, h.japanese.getLeftOutText, "orvocrwrp_GetLeftOutText");
        return kOcrOk;
    }
    // Reached when no engine was chosen, that is for a language outside the known ranges or one
    // whose wrapper is not installed.
    logLine("NODLL, load failed!!!");
    logLine("INIT Error.");
    return kOcrEngineLoad;
}

int InitJPEngine()
{
    HubState& h = hub();
    // Only successful starts are counted, so a Kanji engine that failed to start is tried again on
    // the next call, while a started one is left alone.
    if (h.g_iEngineID == kEngineKanji && h.kanjiStarts != 0) {
        return kOcrOk;
    }
    // unbound (the export called before any binding of the Japanese side): nothing to start
    if (h.japanese.initInstance == nullptr || h.japanese.initInstance(1041) != 0) {
        logLine("InitKNJREngine error.");
        return kOcrEngineLoad;
    }
    if (h.g_iEngineID == kEngineKanji) {
        ++h.kanjiStarts;
    }
    return kOcrOk;
}

int FreeJPEngine()
{
    HubState& h = hub();
    // The null test lets this be called before any binding. The wrapper's code is returned
    // unmasked, unlike in freeEngine.
    if (h.g_iEngineID == kEngineKanji || h.japanese.exitInstance == nullptr) {
        return 0;
    }
    return h.japanese.exitInstance();
}

int FreeABBYYEngine()
{
    HubState& h = hub();
    return h.european.exitInstance != nullptr ? h.european.exitInstance() : 0;
}

// The wrappers must be open by now, since setStopQuery passes over a side without a module.
StopReadingWithTheRun::StopReadingWithTheRun() { setStopQuery(&runStopped); }

// Passing null makes the engines stop asking. A side closed in the meantime has empty slots and is
// skipped.
StopReadingWithTheRun::~StopReadingWithTheRun() { setStopQuery(nullptr); }

PageReadingBound::PageReadingBound() : m_start(lv::clock().monotonicNow())
{
    HubState& h = hub();
    // Cleared before the new deadline is set, so the mark of the page before is not reported for
    // this one and a fresh mark cannot be wiped.
    h.pageOverran = false;
    // The deadline is kept as a plain nanosecond count so that it fits an atomic integer. A page
    // started at 5 s on the clock gets 5,000,000,000 + 120,000,000,000 = 125,000,000,000, which
    // runStopped compares with the clock's count.
    h.pageDeadline = (m_start + std::chrono::nanoseconds(kPageReadingLimit)).count();
}

// Only the deadline is lifted; the overran mark stays until the next bound is made.
PageReadingBound::~PageReadingBound() { hub().pageDeadline = 0; }

bool PageReadingBound::overran() const { return hub().pageOverran.load(); }

double PageReadingBound::seconds() const
{
    return std::chrono::duration<double>(lv::clock().monotonicNow() - m_start).count();
}

void notePageCutShort(int place, double seconds, int characters)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "OCRHub: page %d was read for %.0f s, past the %lld s a page may take: its "
                  "reading was stopped and the page keeps the %d characters read so far.",
                  place, seconds, static_cast<long long>(kPageReadingLimit.count()), characters);
    logLine(line);
    hub().pagesCutShort.push_back(place);
}

namespace {

// Returns the full number of pages, not the number copied, so a caller can ask with null first and
// then size its array. For pages 2, 5, 9 and capacity 2 it writes 2 and 5 and returns 3; a
// capacity of 0 or less writes nothing.
int copyPages(const std::vector<int>& from, int* pages, int capacity)
{
    for (int i = 0; pages != nullptr && i < capacity && i < static_cast<int>(from.size()); ++i) {
        pages[i] = from[static_cast<std::size_t>(i)];
    }
    return static_cast<int>(from.size());
}

}  // namespace

int getOverrunPages(int* pages, int capacity)
{
    return copyPages(hub().pagesCutShort, pages, capacity);
}

void notePageTextUnsure(int place, int blocks)
{
    logLine("OCRHub: page " + std::to_string(place) + ": " + std::to_string(blocks) +
            " block(s) of its text could not be read surely and were left out of its text "
            "layer.");
    hub().pagesTextUnsure.push_back(place);
}

int getUnsurePages(int* pages, int capacity)
{
    return copyPages(hub().pagesTextUnsure, pages, capacity);
}

int setMissPath(const char* path)
{
    HubState& h = hub();
    // A null path leaves the stored one as it was.
    if (path == nullptr) {
        return -50;
    }
    h.g_cMissPath = path;
    // Kept apart from the string, so that an empty path that was set differs from none:
    // getMissFilePath returns "" for the first and null for the second.
    h.hasMissPath = true;
    return 0;
}

short getEngineIDInUse(int* mask)
{
    if (mask == nullptr) {
        return -50;
    }
    // At most one Japanese-side engine enters the mask, in the same order of preference as
    // GetEngineID. With nothing installed the mask is 0 and the call still succeeds.
    const int japanese = IsEngineExist(kEngineOutside) ? kEngineOutside
                         : IsEngineExist(kEngineKanji) ? kEngineKanji
                                                       : 0;
    *mask = japanese | (IsEngineExist(kEngineFine) ? kEngineFine : 0);
    return 0;
}

int setLangAndEngine(int language)
{
    HubState& h = hub();
    // The language must be stored before the next two calls, because both read it from the state.
    // No library is opened here.
    h.g_iLangID = language;
    h.g_iEngineID = GetEngineID();
    tellJapaneseLanguage();
    return h.g_iEngineID;
}

short loadLibrary(int language)
{
    (void)setLangAndEngine(language);
    const int rc = checkDLLModule(1);
    if (rc != kOcrOk) {
        logLine(japaneseLanguage(language) ? "JP Engine Load Failed" : "EN Engine Load Failed");
    }
    return static_cast<short>(rc);
}

short initEngine(int language)
{
    HubState& h = hub();
    (void)setLangAndEngine(language);
    // Opens and binds if that has not happened yet, so the wrapper's functions are there for the
    // start below; the load function is left to loadLibrary.
    if (checkDLLModule(0) != kOcrOk) {
        logLine("OCR:INITEngine Error.");
        return kOcrEngineLoad;
    }
    switch (h.g_iEngineID) {
        case kEngineKanji:
        case kEngineOutside:
            return static_cast<short>(InitJPEngine());
        case kEngineFine:
            return kOcrOk;  // the wrapper starts its engine with the first page
        default:
            logLine("No OCR engine");
            logLine("OCR:INITEngine Error.");
            return kOcrEngineLoad;
    }
}

short freeEngine()
{
    HubState& h = hub();
    // Makes sure that the exitInstance slots used below are bound. If this fails, the function
    // returns early and the stored missing path is kept.
    if (checkDLLModule(0) != kOcrOk) {
        logLine("Parameter Error.");
        return kOcrParameter;
    }
    short result = kOcrOk;
    switch (h.g_iEngineID) {
        case kEngineKanji:
            break;  // its instance lives as long as the process
        case kEngineOutside:
            // As with the load functions, only the low 16 bits decide; the wrapper's own code is
            // reduced to kOcrEngineEnd.
            result = (h.japanese.exitInstance() & 0xFFFF) != 0 ? kOcrEngineEnd : kOcrOk;
            break;
        case kEngineFine:
            result = (h.european.exitInstance() & 0xFFFF) != 0 ? kOcrEngineEnd : kOcrOk;
            break;
        default:
            logLine("Parameter Error.");
            result = kOcrParameter;
    }
    h.g_cMissPath.clear();
    h.hasMissPath = false;
    return result;
}

// Each side is taken down in a fixed order: the wrapper's own unload function runs while its code
// is still mapped, then the library is closed, then the slots are emptied because they would point
// into the closed library. Sides that are not open are skipped.
short unLoadLibrary()
{
    HubState& h = hub();
    int result = 0;
    if (h.japanese.module != nullptr) {
        if (h.japanese.unLoadLibrary != nullptr) {
            (void)h.japanese.unLoadLibrary();
        }
        result = lv::plat::closeLibrary(h.japanese.module);
        h.japanese = JapaneseSide{};
    }
    if (h.european.module != nullptr) {
        if (h.european.unLoadLibrary != nullptr) {
            (void)h.european.unLoadLibrary();
        }
        result = lv::plat::closeLibrary(h.european.module);
        h.european = EuropeanSide{};
    }
    return static_cast<short>(result);
}

short setExecPDF(int run)
{
    // The cast folds both limits into one test: -1 becomes the largest unsigned value and is
    // refused along with 2 and above.
    if (static_cast<unsigned>(run) > 1) {
        return kOcrParameter;
    }
    hub().g_iExecFlag = run;
    return kOcrOk;
}

const char* getMissFilePath()
{
    const HubState& h = hub();
    // The pointer belongs to the hub's string and holds only until the path is next set or
    // cleared, which freeEngine does.
    return h.hasMissPath ? h.g_cMissPath.c_str() : nullptr;
}

// Needs the Japanese side to be bound already; it opens nothing itself and answers -1 otherwise.
int execMukiOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param, MUKI_SPACE_SIZE* space,
                    MUKI_CHAR_RESULT* result)
{
    const JapaneseSide& j = hub().japanese;
    if (j.module == nullptr || j.execRecogOneChar == nullptr) {
        return -1;
    }
    // Zeroed first, because the result is filled from it whatever code the wrapper returns.
    tagCharColor block{};
    // The low 16 bits are taken as a signed number, so 0xFFFF comes back as -1.
    const int rc = static_cast<std::int16_t>(j.execRecogOneChar(image, param, space, &block));
    if (result != nullptr) {
        result->count = 10;
        if (result->candidates != nullptr) {
            // the first candidates: two whole ones and the third's code
            std::memcpy(result->candidates, block.candidates, 10);
        }
        // Packs two 16-bit values into one word, the first in the low half: 0x1234 and 0x5678 give
        // 0x56781234. The high value is widened before the shift so that no bits are lost.
        auto pair = [](std::uint16_t low, std::uint16_t high) {
            return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
        };
        result->words[0] = pair(block.attribute, block.reserved2);
        result->words[1] = pair(block.left, block.top);
        result->words[2] = pair(block.right, block.bottom);
        result->words[3] = pair(block.box2[0], block.box2[1]);
        result->words[4] = pair(block.box2[2], block.box2[3]);
    }
    return rc;
}

// Uses the European side whatever engine is current, and only if it is already bound. The image
// preparation for the stored language must succeed before the page is handed over. The wrapper's
// codes go to the log alone; the caller sees kOcrProcessFailed for either step.
int execMukiLayoutAnalysis(_P2IIMG* page, int, int* degrees)
{
    HubState& h = hub();
    if (page == nullptr || h.european.prePareImage == nullptr ||
        h.european.execRecognition == nullptr) {
        return kOcrParameter;
    }
    int rc = h.european.prePareImage(h.g_iLangID);
    if (rc != 0) {
        logLine("ExecMuki_Layout_analisys, abPrePareImage failed. err:[" + std::to_string(rc) +
                "]");
        return kOcrProcessFailed;
    }
    rc = h.european.execRecognition(page, 11, degrees, nullptr);
    if (rc != 0) {
        logLine("ExecMuki_Layout_analisys, abExecRecognition failed. err:[" + std::to_string(rc) +
                "]");
        return kOcrProcessFailed;
    }
    return kOcrOk;
}

void resetForTesting()
{
    HubState& h = hub();
    // The handles are closed before the sides are overwritten below, since that would lose them.
    if (h.japanese.module != nullptr) {
        (void)lv::plat::closeLibrary(h.japanese.module);
    }
    if (h.european.module != nullptr) {
        (void)lv::plat::closeLibrary(h.european.module);
    }
    h.g_iLangID = 0;
    h.g_iEngineID = kEngineNone;
    h.japanese = JapaneseSide{};
    h.european = EuropeanSide{};
    h.g_iExecFlag = 1;
    h.g_cMissPath.clear();
    h.hasMissPath = false;
    h.kanjiStarts = 0;
    h.pageDeadline = 0;
    h.pageOverran = false;
    h.pagesCutShort.clear();
    h.pageTextUnsure = 0;
    h.pagesTextUnsure.clear();
}

}  // namespace lv::ocr
