// The European engine's objects over Tesseract: one initialised reader per language set and
// thread, kept for the life of the engine, and one orientation reader per thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fre/FREngine.h"

namespace tesseract {
class TessBaseAPI;
}

namespace fre {

/// The last error's text; set by every failing operation.
void setLastError(const std::string& text);
std::string takeLastError(bool* had);

/// Tesseract's names of the engine's language names ("German" -> "deu"), joined with "+"
/// without repeats; empty when a name is unknown.
std::string tesseractLanguages(const std::string& names);

/// Turns the detected clockwise rotation of a page (0, 90, 180, 270) into the engine's
/// orientation value: 0 upright, 1 turned a quarter counter-clockwise, 2 a quarter clockwise,
/// 3 upside down.
int orientationFromRotation(int clockwiseDegrees);

/// What every reading of the engine asks after each word whether to stop (null: never).
void setStopQuery(int (*stopRequested)(void));

class TessEngine final : public IEngine
{
public:
    explicit TessEngine(std::string dataFolder);
    ~TessEngine();

    void Release() override {}  // lives until DeinitializeEngine
    HRESULT CreateImageProcessingParams(IImageProcessingParams** out) override;
    HRESULT CreateImageDocumentFromMemory(int colourType, int width, int height, int bytesPerRow,
                                          int xResolution, int yResolution, const void* pixels,
                                          const IImageProcessingParams* params,
                                          IImageDocument** out) override;
    HRESULT CreateLayout(ILayout** out) override;
    HRESULT CreatePageProcessingParams(IPageProcessingParams** out) override;
    HRESULT CreateRecognizer(IRecognizer** out) override;
    HRESULT AnalyzePage(IImageDocument* document, const IPageProcessingParams* params,
                        ILayout* layout) override;
    HRESULT AnalyzeAndRecognizePage(IImageDocument* document, const IPageProcessingParams* params,
                                    ILayout* layout) override;
    void SetLogFile(const char* path) override;

    /// The calling thread's reader of a language set ("deu+eng"), started on first use; null
    /// after an error.
    tesseract::TessBaseAPI* reader(const std::string& languages);

private:
    std::string m_dataFolder;
    std::string m_logFile;
};

}  // namespace fre
