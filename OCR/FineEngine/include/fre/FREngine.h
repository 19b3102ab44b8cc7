// The European recognition engine (Lib/Intel/libFREngine.so) as libFineShim drives it: five
// plain entry points bound by name, and the engine's reference-counted objects reached from
// the engine object. The engine reads pages with Tesseract.
//
// Every operation returns FRE_OK or an error; the text of the last error is fetched with
// GetErrorInfo. Objects are released with Release(); wide strings with SysFreeString. One
// caller at a time: the engine takes no lock.
#pragma once

#include <cstdint>

namespace fre {

using HRESULT = int;
inline constexpr HRESULT FRE_OK = 0;
inline constexpr HRESULT FRE_E_FAIL = -1;
inline constexpr HRESULT FRE_E_INVALIDARG = -2;
inline constexpr HRESULT FRE_E_OUTOFMEMORY = -3;
inline constexpr HRESULT FRE_E_NOTSTARTED = -4;  // language data missing or not loadable

/// A 0-terminated string of 32-bit code points, released with SysFreeString.
using BSTR = char32_t*;

class IFreObject
{
public:
    virtual void Release() = 0;

protected:
    ~IFreObject() = default;
};

/// Image-processing switches of an image document.
class IImageProcessingParams : public IFreObject
{
public:
    /// First switch: straighten the page before it is read (the wrapper turns it off).
    virtual void SetCorrectSkew(bool on) = 0;
    /// Second switch: the pixels are gray levels to be read as they are.
    virtual void SetGrayInput(bool on) = 0;
};

/// A page held from the caller's memory; the pixels are read in place while the document
/// lives.
class IImageDocument : public IFreObject
{
public:
    /// Set by AnalyzePage with orientation detection: 0 upright, 1 turned a quarter
    /// counter-clockwise, 2 a quarter clockwise, 3 upside down, -1 undecided.
    virtual int DetectedOrientation() const = 0;
};

class IRecognizerParams : public IFreObject
{
public:
    /// Comma-separated language names ("German,English").
    virtual HRESULT SetTextLanguage(const char* names) = 0;
    virtual HRESULT CopyFrom(const IRecognizerParams* other) = 0;
};

class IPageProcessingParams : public IFreObject
{
public:
    virtual IRecognizerParams* RecognizerParams() = 0;  // owned by the parameters
    virtual void SetDetectOrientation(bool on) = 0;
};

struct FreRect
{
    int left;
    int top;
    int right;
    int bottom;
};

/// What the engine tells of one character.
struct FreCharParams
{
    FreRect rect;
    int fontSize;  // twentieths of a point
    int style;     // 0 regular, 1 bold, 2 italic
    bool underlined;
    bool strikeout;
    bool suspicious;  // read with low confidence
    bool serifStyle;  // the secondary style's switch
};

struct FreLine
{
    FreRect rect;
    int baseline;
    int firstChar;  // index into the paragraph text
    int charCount;
};

class IParagraph : public IFreObject
{
public:
    virtual const char32_t* Text() const = 0;  // not terminated: TextLength() codes
    virtual int TextLength() const = 0;
    virtual int LineCount() const = 0;
    virtual HRESULT GetLine(int index, FreLine* out) const = 0;
    virtual HRESULT GetCharParams(int index, FreCharParams* out) const = 0;
};

/// The text of a text block or of one table cell.
class IText : public IFreObject
{
public:
    /// Quarter turns clockwise that set the text upright: 0 upright, 1, 2 or 3.
    virtual int Orientation() const = 0;
    virtual int ParagraphCount() const = 0;
    /// A new reference; the caller releases it.
    virtual HRESULT GetParagraph(int index, IParagraph** out) const = 0;
};

enum FreBlockType
{
    FRE_BT_TEXT = 0,
    FRE_BT_PICTURE = 1,
    FRE_BT_TABLE = 2,
};

class IBlock : public IFreObject
{
public:
    virtual int Type() const = 0;
    virtual FreRect Region() const = 0;  // the first rectangle of the block's region
    /// Text blocks: the text (a new reference); 0 cells for a text block.
    virtual HRESULT GetText(IText** out) const = 0;
    virtual int CellCount() const = 0;
    virtual HRESULT GetCellText(int index, IText** out) const = 0;
};

class ILayout : public IFreObject
{
public:
    virtual int BlockCount() const = 0;
    virtual HRESULT GetBlock(int index, IBlock** out) const = 0;
    virtual void ClearBlocks() = 0;
    /// A text block over the rectangle, read with a copy of the parameters.
    virtual HRESULT AddTextBlock(const FreRect& region, const IRecognizerParams* params) = 0;
};

/// Reads the blocks a layout already holds.
class IRecognizer : public IFreObject
{
public:
    virtual HRESULT RecognizeBlocks(IImageDocument* document, ILayout* layout) = 0;
};

enum FreColourType
{
    FRE_CT_BLACK_WHITE = 0,  // 1 bit, most significant first, set bit black
    FRE_CT_GRAY = 1,
    FRE_CT_COLOUR = 2,  // R, G, B
};

class IEngine : public IFreObject
{
public:
    virtual HRESULT CreateImageProcessingParams(IImageProcessingParams** out) = 0;
    virtual HRESULT CreateImageDocumentFromMemory(int colourType, int width, int height,
                                                  int bytesPerRow, int xResolution, int yResolution,
                                                  const void* pixels,
                                                  const IImageProcessingParams* params,
                                                  IImageDocument** out) = 0;
    virtual HRESULT CreateLayout(ILayout** out) = 0;
    virtual HRESULT CreatePageProcessingParams(IPageProcessingParams** out) = 0;
    virtual HRESULT CreateRecognizer(IRecognizer** out) = 0;
    /// Layout only; with orientation detection on, the document's DetectedOrientation is set.
    virtual HRESULT AnalyzePage(IImageDocument* document, const IPageProcessingParams* params,
                                ILayout* layout) = 0;
    /// Layout and text of the whole page into the layout.
    virtual HRESULT AnalyzeAndRecognizePage(IImageDocument* document,
                                            const IPageProcessingParams* params,
                                            ILayout* layout) = 0;
    /// Writes the engine's log to the file (empty: no log).
    virtual void SetLogFile(const char* path) = 0;
};

}  // namespace fre

extern "C" {
/// The folder of the engine's data ("" or null: the system's language data).
typedef fre::HRESULT (*FreSetEngineFolderFn)(const char* folder);
typedef void (*FreSysFreeStringFn)(fre::BSTR text);
/// Starts the engine on the first call; later calls hand out the same object.
typedef fre::HRESULT (*FreGetEngineObjectFn)(fre::IEngine** engine);
typedef fre::HRESULT (*FreDeinitializeEngineFn)(void);
/// The last error's text (a new string) or null when there was none.
typedef fre::HRESULT (*FreGetErrorInfoFn)(fre::BSTR* description);
/// Optional: the function a page's reading asks after each word whether to stop (non-zero:
/// stop, the reading then fails); null: readings run to their end.
typedef void (*FreSetStopQueryFn)(int (*stopRequested)(void));
}
