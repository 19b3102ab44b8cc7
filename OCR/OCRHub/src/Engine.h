// Engine choice, the wrapper libraries' bound entry points and the library's process-wide
// state. One caller at a time (the library takes no lock); only the run flag is read by a
// run while another thread writes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

struct JapaneseSide
{
    void* module = nullptr;
    OrvExecBinarizeFn execBinarize = nullptr;
    OrvFreeBinarizeFn freeBinarize = nullptr;
    OrvInitInstanceFn initInstance = nullptr;
    OrvExitInstanceFn exitInstance = nullptr;
    OrvExecRecognitionFn execRecognition = nullptr;
    OrvFreeRecogResultFn freeRecogResult = nullptr;
    OrvExecRecogOneCharFn execRecogOneChar = nullptr;
    OrvExecRecogOneAreaFn execRecogOneArea = nullptr;
    OrvUnLoadLibraryFn unLoadLibrary = nullptr;
    OrvLoadLibraryFn loadLibrary = nullptr;
    OrvSetLanguageFn setLanguage = nullptr;        // optional: bound when the wrapper offers it
    OrvSetStopQueryFn setStopQuery = nullptr;      // optional, as well
    OrvGetLeftOutTextFn getLeftOutText = nullptr;  // optional, as well
};

struct EuropeanSide
{
    void* module = nullptr;
    AbocrExecRecognitionFn execRecognition = nullptr;
    AbocrExitInstanceFn exitInstance = nullptr;
    AbocrPrePareImageFn prePareImage = nullptr;
    AbocrExecRecogOneAreaFn execRecogOneArea = nullptr;
    AbocrUnLoadLibraryFn unLoadLibrary = nullptr;
    AbocrLoadLibraryFn loadLibrary = nullptr;
    AbocrSetStopQueryFn setStopQuery = nullptr;  // optional: bound when the wrapper offers it
};

struct HubState
{
    int g_iLangID = 0;
    int g_iEngineID = kEngineNone;
    JapaneseSide japanese;  // libKanjiShim or ovocrwrp: one handle, one set of slots
    EuropeanSide european;
    std::atomic<int> g_iExecFlag{1};  // 1 go on, 0 stop at the next check
    // the bound of the page being read (PageReadingBound): its end on the process's
    // monotonic clock in nanoseconds, 0 while no page is bounded; set once a reading was
    // stopped at it
    std::atomic<std::int64_t> pageDeadline{0};
    std::atomic<bool> pageOverran{false};
    std::vector<int> pagesCutShort;  // of the last searchable run, from 1 in the run's order
    // blocks of text the last page recognition left out because it could not read them surely
    // (ExecRecognize; 0: none)
    int pageTextUnsure = 0;
    std::vector<int> pagesTextUnsure;  // of the last searchable run, as pagesCutShort
    std::string g_cMissPath;           // empty: none
    bool hasMissPath = false;
    int kanjiStarts = 0;  // engine 1 is started once per process
};

HubState& hub();

/// Code page of the codes a Japanese-side engine hands out for a language (OcrLangId 1-4):
/// "CP932", "CP936", "CP950" or "CP949"; "CP932" for any other.
const char* japaneseSideCodePage(int language);

/// Console line (the library's log channel).
void logLine(const std::string& text);

/// The wrapper file whose presence selects an engine, under the library folder.
std::filesystem::path engineFile(int engine);
bool IsEngineExist(int engine);
int GetEngineID();
/// Opens and binds the wrapper of the current engine; with load, calls its load function.
/// 0 or kOcrEngineLoad.
int checkDLLModule(int load);
/// Starts the Japanese-side engine (engine 1 once per process): 0, or kOcrEngineLoad when it
/// fails or the side is not bound.
int InitJPEngine();
/// The Japanese-side engine's end result: 0 for engine 1 (it lives for the process) or when
/// nothing is bound. FreeABBYYEngine: the European engine's, 0 when nothing is bound.
int FreeJPEngine();
int FreeABBYYEngine();
/// Stores the path of a missing input (0, -50 null).
int setMissPath(const char* path);

/// While it lives, the bound engines stop reading a page as soon as the run flag turns 0, so a
/// stopped run (a cancel, the program ending) does not wait for the page read in this process.
class StopReadingWithTheRun
{
public:
    StopReadingWithTheRun();
    ~StopReadingWithTheRun();
    StopReadingWithTheRun(const StopReadingWithTheRun&) = delete;
    StopReadingWithTheRun& operator=(const StopReadingWithTheRun&) = delete;
};

/// How long the reading of one page of a searchable run may take. The slowest ordinary pages
/// (dense vertical Japanese, Korean read two and three times) take a few seconds of processor
/// time, and on a loaded two-core machine up to about ten times that on the clock; a page
/// past this bound reads nothing more worth its time (a page of grain read as strokes).
inline constexpr std::chrono::seconds kPageReadingLimit{120};

/// While it lives, the page being read in this process is bounded: once kPageReadingLimit has
/// passed on the process's clock (lv::clock()) the engines' readings stop as for a stopped run,
/// and the page keeps what they had read, or nothing. Needs StopReadingWithTheRun (the engines
/// ask only while it lives). One at a time, on the thread that reads the page.
class PageReadingBound
{
public:
    PageReadingBound();
    ~PageReadingBound();
    PageReadingBound(const PageReadingBound&) = delete;
    PageReadingBound& operator=(const PageReadingBound&) = delete;
    /// The reading was stopped at the bound.
    bool overran() const;
    /// Seconds the page was read, on the process's clock.
    double seconds() const;

private:
    std::chrono::nanoseconds m_start;
};

/// Logs a page of a run whose reading was stopped at the bound (its place in the run from 1,
/// the characters it keeps) and records it for GetOverrunPages.
void notePageCutShort(int place, double seconds, int characters);

/// Pages of the last searchable run whose reading was stopped at the bound (from 1, in the
/// run's page order): the number of them; the first `capacity` are written to `pages`.
int getOverrunPages(int* pages, int capacity);

/// Logs a page of a run whose text could not all be read surely (its place in the run from 1,
/// the blocks of text left out) and records it for GetUnsurePages.
void notePageTextUnsure(int place, int blocks);

/// Pages of the last searchable run whose text could not all be read surely, as
/// getOverrunPages gives its pages.
int getUnsurePages(int* pages, int capacity);

// The exports' bodies.
short getEngineIDInUse(int* mask);
short loadLibrary(int language);
short initEngine(int language);
int setLangAndEngine(int language);
short freeEngine();
short unLoadLibrary();
short setExecPDF(int run);
const char* getMissFilePath();
int execMukiOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param, MUKI_SPACE_SIZE* space,
                    MUKI_CHAR_RESULT* result);
int execMukiLayoutAnalysis(_P2IIMG* page, int unused, int* degrees);
int execRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                     MarkerOCR_RESULT_DATA* result);

/// Tests: forget every handle and slot without calling the wrappers, and reset the state.
void resetForTesting();

}  // namespace lv::ocr
