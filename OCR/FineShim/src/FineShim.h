// The European engine wrapper (libFineShim.so): the engine library's binding, the engine
// object and the current page's objects, page recognition into tagOEMOCRPageResult,
// orientation, and marker-area recognition. One caller at a time; no threads, no locks.
#pragma once

#include "lvimg/P2IIMG.h"

#include <string>

#include "fre/FREngine.h"
#include "ocrhub/MarkerRecords.h"
#include "ocrhub/OCRHub.h"

namespace lv::fine {

/// Library-wide state; all null at load.
struct ShimState
{
    void* module = nullptr;
    FreSetEngineFolderFn SetEngineFolder = nullptr;
    FreSysFreeStringFn SysFreeString = nullptr;
    FreGetEngineObjectFn GetEngineObject = nullptr;
    FreDeinitializeEngineFn DeinitializeEngine = nullptr;
    FreGetErrorInfoFn GetErrorInfo = nullptr;
    FreSetStopQueryFn SetStopQuery = nullptr;  // optional: an engine that reads to the end
    int (*stopQuery)(void) = nullptr;          // what the caller last gave abocrSetStopQuery
    fre::IEngine* engine = nullptr;
    fre::ILayout* g_pLayout = nullptr;
    fre::IPageProcessingParams* g_pParams = nullptr;
    fre::IImageDocument* g_pImageDoc = nullptr;
    tagOEMOCRPageResult* g_lpPage = nullptr;
    fre::BSTR errorDescription = nullptr;
};

ShimState& shim();

/// The engine's language names for an OcrLangId.
const char* languagesFor(int ocrLangId);
/// The engine's orientation value (0-3) as degrees: 0, 90, 270, 180; -1 otherwise.
int degreesFor(int orientation);

int abocrLoadLibrary();
int abocrUnLoadLibrary();
int abocrPrePareImage(int ocrLangId);
int abocrExecRecognition(_P2IIMG* image, int mode, int* degrees, tagOEMOCRPageResult** out);
int abocrExitInstance();
int abocrExecRecogOneArea(_P2IIMG* image, int gapFill, int mode, int areaType,
                          MarkerOCR_RESULT_DATA* result);
/// What the engine's readings ask after each word whether to stop (null: never), kept over a
/// reload of the engine library.
void abocrSetStopQuery(int (*stopRequested)(void));

/// Prints the engine's last error text ("Unknown error" when there is none) on standard
/// output and keeps it as the error description.
void printEngineError();
/// Starts the engine object when there is none (with its log when "ABBYYLog" is 1). True
/// when the engine is there.
bool startEngine();
/// Makes the page's image document from the caller's pixels into g_pImageDoc (the previous
/// one released). fre::FRE_OK or the engine's error.
fre::HRESULT openPageImage(_P2IIMG* image);

/// Page result from the layout: regions of text blocks and tables that hold lines. Null when
/// out of memory or when the engine failed (*failed set).
tagOEMOCRPageResult* buildPageResult(fre::ILayout* layout, bool* failed);

}  // namespace lv::fine
