// The exported functions of libOCRHub.so: each runs its body with every exception turned
// into the library's failure code.
#include "Engine.h"
#include "ReadingTurn.h"
#include "Recognize.h"
#include "SearchablePdf.h"
#include "TestProgram.h"

#include "lvplat/Errors.h"
#include "lvplat/Export.h"

using namespace lv::ocr;

// Forwards the library's exported calls to the functions that do the work and keeps no state of
// its own. The longer operations go through lv::guardCall, which gets the export's name, the value
// to give back when the body throws, and the body as a lambda; that value differs from export to
// export. The disk and file checks, the release of a PDF image or result list and a few short
// setters and queries forward directly. The lv::ocr qualifier is needed where an export and its
// worker share a name, since the bare name would also find the export itself.
LV_EXPORT short getEngineIDInUse(int* mask)
{
    // The braces make the fallback a short, the type this export returns, and stop compiling if a
    // constant is ever put there that a short cannot hold.
    return lv::guardCall("getEngineIDInUse", short{-50},
                         [&] { return lv::ocr::getEngineIDInUse(mask); });
}

LV_EXPORT short LoadLibrary(int language)
{
    return lv::guardCall("LoadLibrary", short{kOcrEngineLoad},
                         [&] { return lv::ocr::loadLibrary(language); });
}

LV_EXPORT short InitEngine(int language)
{
    return lv::guardCall("InitEngine", short{kOcrEngineLoad},
                         [&] { return lv::ocr::initEngine(language); });
}

LV_EXPORT int SetLangAndEngine(int language)
{
    // An exception comes back as kEngineNone, whereas LoadLibrary and InitEngine answer it with
    // kOcrEngineLoad, so the results of the three cannot be tested alike.
    return lv::guardCall("SetLangAndEngine", int{kEngineNone},
                         [&] { return lv::ocr::setLangAndEngine(language); });
}

LV_EXPORT short FreeEngine()
{
    return lv::guardCall("FreeEngine", short{kOcrEngineEnd}, [] { return lv::ocr::freeEngine(); });
}

LV_EXPORT short UnLoadLibrary()
{
    // The fallback is -1 here and kOcrEngineEnd in FreeEngine, so a caller that runs both has two
    // different values to expect.
    return lv::guardCall("UnLoadLibrary", short{-1}, [] { return lv::ocr::unLoadLibrary(); });
}

// Starting and ending one side's engine, apart from InitEngine and FreeEngine. The start binds
// the current engine's wrapper first, as every export that needs an engine does.
LV_EXPORT int InitJPEngine()
{
    return lv::guardCall("InitJPEngine", int{kOcrEngineLoad}, [] {
        // A nonzero checkDLLModule result skips the start and gives kOcrEngineLoad, the same value
        // an exception gives; the caller cannot tell the two apart.
        return lv::ocr::checkDLLModule(0) == 0 ? lv::ocr::InitJPEngine() : int{kOcrEngineLoad};
    });
}

// Unlike the start, this goes straight to the worker with no checkDLLModule call before it.
LV_EXPORT int FreeJPEngine()
{
    return lv::guardCall("FreeJPEngine", int{kOcrEngineEnd},
                         [] { return lv::ocr::FreeJPEngine(); });
}

LV_EXPORT int FreeABBYYEngine()
{
    return lv::guardCall("FreeABBYYEngine", int{kOcrEngineEnd},
                         [] { return lv::ocr::FreeABBYYEngine(); });
}

// Forwards without guardCall, so there is no fallback value: the result is always the worker's
// own.
LV_EXPORT short SetExecPDF(int run) { return lv::ocr::setExecPDF(run); }

LV_EXPORT const char* GetMissFilePath() { return lv::ocr::getMissFilePath(); }

LV_EXPORT int GetOverrunPages(int* pages, int capacity)
{
    // The fallback is 0 and not a kOcr code, so a result of 0 covers both a worker that returned 0
    // and one that threw. GetUnsurePages follows the same rule.
    return lv::guardCall("GetOverrunPages", 0,
                         [&] { return lv::ocr::getOverrunPages(pages, capacity); });
}

LV_EXPORT int GetUnsurePages(int* pages, int capacity)
{
    return lv::guardCall("GetUnsurePages", 0,
                         [&] { return lv::ocr::getUnsurePages(pages, capacity); });
}

LV_EXPORT short ExecSearchablePDFWithUrls(const LvUrlList* inputs, int firstPageOnly, int language,
                                          LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                          const LvUrlList* pageFiles, int pagesPerFile,
                                          const LvUrlList* outputs)
{
    return lv::guardCall("ExecSearchablePDFWithUrls", short{kOcrPdfCreate}, [&] {
        // Needs no qualifier: the worker's name starts with a small letter and so differs from the
        // export's.
        return execSearchablePDFWithUrls(inputs, firstPageOnly, language, progress, step, pageFiles,
                                         pagesPerFile, outputs);
    });
}

LV_EXPORT short ExecSearchPDFWithFileURLs(const LvUrlList* sources, int firstPageOnly, int language,
                                          LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                          const LvUrlList* destinations, int totalPages,
                                          int firstFile)
{
    return lv::guardCall("ExecSearchPDFWithFileURLs", short{kOcrPdfCreate}, [&] {
        return execSearchPDFWithFileURLs(sources, firstPageOnly, language, progress, step,
                                         destinations, totalPages, firstFile);
    });
}

LV_EXPORT int ExecRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation,
                               short kind, MarkerOCR_RESULT_DATA* result)
{
    // guardCall replaces only the return value. Whatever the body had written through result
    // before it threw stays there, so the output counts only after the return code has been
    // checked.
    return lv::guardCall("ExecRecogOneArea", int{kOcrProcessFailed}, [&] {
        return lv::ocr::execRecogOneArea(image, gapFill, lineOrientation, kind, result);
    });
}

LV_EXPORT int ExecMuki_Layout_analisys(_P2IIMG* page, int unused, int* degrees)
{
    return lv::guardCall("ExecMuki_Layout_analisys", int{kOcrProcessFailed},
                         [&] { return execMukiLayoutAnalysis(page, unused, degrees); });
}

// The Japanese-side engine's reading of the page (part 0) or of a window of its print (part 1)
// in its four turns: the characters read and their confidence summed, for each clockwise turn
// of k quarters at entry k, and whether what was read holds all the page's print.
LV_EXPORT int ExecMuki_ReadingTurns(_P2IIMG* page, int part, int* characters, double* confidence,
                                    int* allPrint)
{
    // Both arrays need four entries, one for each turn: entry 0 is the page as it stands, entry 1
    // a quarter turn clockwise and entry 3 three quarters.
    return lv::guardCall("ExecMuki_ReadingTurns", int{kOcrProcessFailed}, [&] {
        return lv::ocr::execReadingTurns(page, part, characters, confidence, allPrint);
    });
}

LV_EXPORT int ExecMuki_OneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param, MUKI_SPACE_SIZE* space,
                               MUKI_CHAR_RESULT* result)
{
    // The failure value is -1, not the kOcrProcessFailed of the other ExecMuki exports.
    return lv::guardCall("ExecMuki_OneChar", -1,
                         [&] { return execMukiOneChar(image, param, space, result); });
}

// ---- for test programs ----

LV_EXPORT short ExecSearchablePDFWithUrlsForTestProgram(const LvUrlList* inputs, int firstPageOnly,
                                                        int, LvAllPageProgressFn progress,
                                                        LvPageStepProgressFn step,
                                                        const char* outputFolder)
{
    // The third argument has no name and is not passed on, so its value has no effect; it still
    // holds its place in the signature, and removing it would shift the arguments of callers.
    return lv::guardCall("ExecSearchablePDFWithUrlsForTestProgram", short{kOcrParameter}, [&] {
        return execSearchablePDFForTestProgram(inputs, firstPageOnly, progress, step, outputFolder);
    });
}

LV_EXPORT int MakeSearchablePDF(tagPAGEOCRWORDRESULT* pages, const char* source,
                                const char* outputFolder)
{
    return lv::guardCall("MakeSearchablePDF", int{kOcrPdfCreate},
                         [&] { return lv::ocr::MakeSearchablePDF(pages, source, outputFolder); });
}

LV_EXPORT int OCRCreatPDFFile(OcrPdfContext** out, const char* path, const char* creator,
                              const char* keywords)
{
    // The fallback is the literal 1, while adding a page and closing the file fall back to
    // kOcrPdfCreate.
    return lv::guardCall("OCRCreatPDFFile", 1,
                         [&] { return lv::ocr::OCRCreatPDFFile(out, path, creator, keywords); });
}

// Takes the context pointer itself; OCRCreatPDFFile and OCRClosePDFFile take the address of the
// caller's pointer instead. The box sides are doubles, as OCRGetImageFromOnePagePDF delivers them.
LV_EXPORT int OCRAddSearchPDFResult(OcrPdfContext* context, const OcrPdfImage* image,
                                    double boxWidth, double boxHeight,
                                    const tagPAGEOCRWORDRESULT* list)
{
    return lv::guardCall("OCRAddSearchPDFResult", int{kOcrPdfCreate}, [&] {
        return lv::ocr::OCRAddSearchPDFResult(context, image, boxWidth, boxHeight, list);
    });
}

LV_EXPORT int OCRClosePDFFile(OcrPdfContext** context)
{
    return lv::guardCall("OCRClosePDFFile", int{kOcrPdfCreate},
                         [&] { return lv::ocr::OCRClosePDFFile(context); });
}

LV_EXPORT int OCRGetImageFromOnePagePDF(const char* pdf, _P2IIMG* record, OcrPdfImage** image,
                                        double* boxWidth, double* boxHeight)
{
    return lv::guardCall("OCRGetImageFromOnePagePDF", int{kOcrProcessFailed}, [&] {
        return lv::ocr::OCRGetImageFromOnePagePDF(pdf, record, image, boxWidth, boxHeight);
    });
}

LV_EXPORT void OCRReleasePDFImage(OcrPdfImage* image) { lv::ocr::OCRReleasePDFImage(image); }

LV_EXPORT int OCRDoSearchablePDF(_P2IIMG* image, int language, double boxWidth, double boxHeight,
                                 tagPAGEOCRWORDRESULT** out)
{
    return lv::guardCall("OCRDoSearchablePDF", int{kOcrProcessFailed}, [&] {
        return lv::ocr::OCRDoSearchablePDF(image, language, boxWidth, boxHeight, out);
    });
}

// Takes the address of the caller's list pointer, the same level of indirection as the out
// argument of OCRDoSearchablePDF.
LV_EXPORT void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list)
{
    lv::ocr::OCRFreeSearchPDFResult(list);
}

LV_EXPORT int ExecSeltAreaPDF(_P2IIMG* image)
{
    return lv::guardCall("ExecSeltAreaPDF", int{kOcrProcessFailed},
                         [&] { return lv::ocr::ExecSeltAreaPDF(image); });
}

LV_EXPORT bool IsEngineExist(int engine) { return lv::ocr::IsEngineExist(engine); }

LV_EXPORT int CheckFileExistence(const char* path) { return lv::ocr::CheckFileExistence(path); }

LV_EXPORT bool CheckDiskVolumn(std::uint64_t size, const char* path)
{
    // The null test comes first and short-circuits, so a null path gives false and the worker is
    // not called.
    return path != nullptr && lv::ocr::CheckDiskVolumn(size, path);
}

LV_EXPORT std::uint64_t GetFreeDiskSize(const char* path)
{
    // A null path gives 0, which reads the same as a disk with no room left.
    return path != nullptr ? lv::ocr::GetFreeDiskSize(path) : 0;
}

LV_EXPORT std::uint64_t GetFileSize(const LvUrlList* files) { return lv::ocr::GetFileSize(files); }

LV_EXPORT std::uint64_t GetOneFileSize(const char* path)
{
    // A null path gives 0, the same answer as for an empty file, so 0 alone does not prove that a
    // file was there.
    return path != nullptr ? lv::ocr::GetOneFileSize(path) : 0;
}
