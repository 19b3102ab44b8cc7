// The exported functions of the OCR control library (libOCRHub.so) and the marker OCR
// library (libHiliteOCR.so) as the scan job binds them by name, and the records they share.
// Lists of files travel as LvUrlList (paths, UTF-8). Results are read as 16-bit values.
#pragma once

#include <cstdint>

extern "C" {

struct LvUrlList
{
    int count;
    const char* const* paths;
};

typedef void (*LvAllPageProgressFn)(int file, int page, int pageCount);
typedef void (*LvPageStepProgressFn)(void);

typedef short (*LoadLibraryFn)(int language);
typedef short (*GetEngineIDInUseFn)(int* mask);
typedef short (*InitEngineFn)(int language);
typedef int (*SetLangAndEngineFn)(int language);
typedef short (*FreeEngineFn)(void);
typedef short (*SetExecPDFFn)(int run);
/// Reads inputs[i], writes its searchable copy to outputs[i]; 0, 9 no disk space, else a
/// failure. The callbacks run on the calling thread.
typedef short (*ExecSearchablePDFWithUrlsFn)(const LvUrlList* inputs, int firstPageOnly,
                                             int language, LvAllPageProgressFn allPages,
                                             LvPageStepProgressFn pageStep,
                                             const LvUrlList* pageFiles, int pagesPerFile,
                                             const LvUrlList* outputs);

struct MARKEROCR_OPT
{
    int ScannerType;
    int Reserved1;
    int Reserved2;
};

struct MARKEROCR_C_INFO
{
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
};

/// Filled by orvmkocr_MarkerOCR2, freed by orvmkocr_FreeResultData.
struct MarkerOCR_RESULT_DATA
{
    int ColorAreaNum;
    int Reserved1;
    void* Reserved2;
    std::uint32_t* RecogResult;  // each area's text closed by 0xFFFE
    int RecogResultCount;        // codes in RecogResult
    int Reserved3;
};

typedef short (*OrvMkOcrInitFn)(int language);
typedef short (*OrvMkOcrMarkerOCR2Fn)(void* page, int reserved, MARKEROCR_C_INFO colour,
                                      int markerMode, MARKEROCR_OPT options,
                                      MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrFreeResultDataFn)(MarkerOCR_RESULT_DATA* result);
typedef short (*OrvMkOcrEndFn)(void);
}
