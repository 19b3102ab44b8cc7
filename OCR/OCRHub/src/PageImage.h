// The scanned image of a PDF page: its stored stream for the output page and its pixels for
// recognition.
#pragma once

#include "lvimg/P2IIMG.h"
#include "lvplat/PdfDocument.h"

#include <string>

namespace lv::ocr {

/// Largest side of a page image taken for recognition (the engines' records hold 16 bits).
inline constexpr std::int64_t kMaxImageSide = 65535;

/// A page's image as stored plus the dictionary entries that draw it again unchanged.
struct StoredImage
{
    lv::plat::PdfPageImage image;
    std::string entries;  // the stored entries, with a colour space when none could be kept
    float boxWidth = 0;   // media box size in points
    float boxHeight = 0;
};

/// Fills record (pixels malloc'ed, the caller frees them; zero-filled before) and stored
/// from page `index` (0-based) named by `number`. 0, 1 memory, 3 not decodable, 4 no usable
/// image. record->data is null on every failure. With a null record only stored is filled,
/// and a JPEG is read up to its header: a page whose pixels are read elsewhere.
int GetPageImageInfo(const lv::plat::PdfDocument& document, std::size_t index, int number,
                     _P2IIMG* record, StoredImage* stored);

}  // namespace lv::ocr
