// The library's one engine: the language read, the attached page as an 8-bit gray picture at
// about 300 ppi, what the last layout pass read, and the readers, codes and cut-outs every
// reading shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "glyph/IdrApi.h"

struct Pix;
typedef struct Pix PIX;

namespace tesseract {
class TessBaseAPI;
}

namespace lv::glyph {

/// White pixels around a region read alone.
inline constexpr int kCutMargin = 6;

/// What a language is read with and coded in.
struct Language
{
    int id;                // Windows language identifier
    const char* across;    // Tesseract's language data for horizontal text
    const char* down;      // and for vertical text
    const char* codePage;  // of the codes handed out
};

/// Null for a language the library does not read.
const Language* languageOf(int id);

/// The ruled table the last layout pass found: its region, grid and the cells' text.
struct Table
{
    IDR_REGION region{};
    int rows = 0;
    int columns = 0;
    std::vector<IDR_CELL> cells;  // relative to the region's origin, row by row
    std::vector<std::vector<IDR_CHAR>> text;
};

struct Engine
{
    bool charRecog = false;
    bool postProc = false;
    const Language* language = nullptr;  // null: Japanese
    PIX* picture = nullptr;              // 8-bit gray, reduced by `factor`
    // the page as the readers are given it whole: its black and white bits where it came in
    // them at its own size (a reader handed the gray copy thresholds it again, and reads it
    // about a tenth slower), else null and the gray picture
    PIX* bits = nullptr;
    int factor = 1;
    int width = 0;  // the caller's pixels
    int height = 0;
    int dpi = 0;
    // the text read by the last layout pass, region by region: a region's characters are
    // handed out from here instead of being read a second time
    std::vector<std::pair<IDR_REGION, std::vector<IDR_CHAR>>> read;
    std::vector<Table> tables;
    // the blocks the last layout pass left out because their reading did not read as text
    std::vector<IDR_REGION> leftOut;
};

/// The process's engine; one caller at a time.
Engine& engine();
/// The language read now.
const Language& language();

enum class Reader
{
    Across,
    AcrossAgain,  // the page read across another way while the first reader holds its layout
    Down,
    Single,
    English,  // words in Latin script on a page of another language
};

/// The picture a reader is given for the whole page: the page's bits where it came in black and
/// white at its own size, else the gray picture.
PIX* pageForReaders();

/// The calling thread's reader of the current language; null when its data is missing.
tesseract::TessBaseAPI* readerFor(Reader which);

/// The calling thread's reader where it is started already; null otherwise. Starts and ends
/// none, so the readers the caller holds stay.
tesseract::TessBaseAPI* startedReaderFor(Reader which);

/// Whether the language is read down the page with data of its own.
bool readsDown();

/// Code of one UTF-8 character in the current language's code page: one byte below 0x100,
/// else lead byte high. 0 when the character has none.
std::uint16_t codeOf(const std::string& utf8);

/// The distance handed out for a confidence: (100 - confidence) x 12, so that sure readings
/// lie far below the acceptance limits of the orientation engine (820 and more).
std::uint16_t distanceOf(float confidence);
/// The confidence (0-100) a character was read with, back from its distance.
double confidenceOf(const IDR_CHAR& c);

/// The caller's device-independent bitmap (header, palette, rows) as 8-bit gray reduced by
/// the factor; null when its form is not one we read.
PIX* grayOfBitmap(const void* bitmapInfo, int factor);

/// Whether the rectangle (caller's pixels) lies on the attached picture.
bool inside(int x, int y, int w, int h);

/// The rectangle (caller's pixels) cut out of the reduced picture with a white margin; *dx
/// and *dy receive the cut's origin in the reduced picture.
PIX* cutOut(int x, int y, int w, int h, int* dx, int* dy);

/// A block's rectangle (l, t, r, b of the reduced picture) in the caller's pixels, kept
/// inside the picture.
IDR_REGION regionOf(const std::array<int, 4>& box, int kind);

/// Whether a character record is a line end record (code 10, no box).
inline bool isLineEnd(const IDR_CHAR& c) { return c.candidates[0].code == 10 && c.width == 0; }

}  // namespace lv::glyph
