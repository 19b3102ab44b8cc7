// Page images from PDF pages: the stored image stream is kept for the output page as it
// is, and decoded only for recognition.
//
// Notes
//   (1) A page's /Width and /Height come from a file that may be a user's: the 1-bit rows
//       must be all there, sides are bounded, and a JPEG's size is the decoder's.
//   (2) The resolution follows from the image size and the media box: pixels per point
//       times 72, rounded to thousandths and truncated.
#include "PageImage.h"

#include "Engine.h"
#include "ImageRoutines.h"

#include "lvplat/Jpeg.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

namespace {

// Fetches a PDF page's stored image and, when the caller passes a record, also unpacks it into
// pixels for recognition. GetPageImageInfo gets the stream and the media box from the document,
// then sends 1-bit images to copyBits and the others to decodeJpeg; without a record it only
// checks that the data would be usable. The helpers fill in buffer and layout, and resolution,
// size and end positions are added afterwards, once for both kinds. On success the record owns a
// buffer to be released with free; on failure it comes back zeroed.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

std::int32_t resolution(std::int64_t pixels, double points)
{
    // Rounding to thousandths first lets a result such as 199.9999999 count as 200, where plain
    // truncation would give 199. Real fractions are still cut: 2480 pixels over 595.28 points is
    // 299.96 and gives 299. The points must not be 0, which GetPageImageInfo makes sure of.
    return static_cast<std::int32_t>(std::round(pixels / points * 72.0 * 1000.0) / 1000.0);
}

// The JPEG's header: 0 with its components, or 3.
int jpegComponents(const std::vector<std::uint8_t>& data, int* components)
{
    lv::plat::JpegInfo info;
    // Only gray and three-component JPEGs within the side limit pass; a four-component one is
    // refused. The component count is written on success alone.
    if (lv::plat::jpegReadInfo(data, info) != lv::plat::JpegStatus::Ok ||
        (info.components != 1 && info.components != 3) || info.width > kMaxImageSide ||
        info.height > kMaxImageSide) {
        return kOcrImageUndecodable;
    }
    *components = info.components;
    return kOcrOk;
}

int decodeJpeg(const std::vector<std::uint8_t>& data, _P2IIMG* record, int* components)
{
    // The header is read first because its component count decides the pixel format and the row
    // length of the decode.
    if (const int header = jpegComponents(data, components); header != kOcrOk) {
        return header;
    }
    const bool gray = *components == 1;
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    // kMaxDecodedBytes, 2^30 bytes, is handed over as the limit of the decode. The callback
    // allocates the buffer once the decoder knows the size, and keeps the pointer in pixels so
    // that it can be released if decoding fails later.
    const lv::plat::JpegStatus status = lv::plat::jpegDecompress(
        data, gray ? lv::plat::JpegPixels::Gray8 : lv::plat::JpegPixels::XRGB32, kMaxDecodedBytes,
        [&](const lv::plat::JpegInfo& decoded, std::size_t& rowBytes) -> std::uint8_t* {
            // Gray rows are padded to 4 bytes and colour rows to 16: a colour width of 101 needs
            // 404 bytes and gets 416.
            rowBytes =
                gray ? static_cast<std::size_t>(rows8(static_cast<std::int32_t>(decoded.width)))
                     : (decoded.width * 4 + 15) & ~std::size_t{15};
            stride = rowBytes;
            pixels = static_cast<std::uint8_t*>(std::calloc(rowBytes * decoded.height + 1, 1));
            record->width = static_cast<std::int32_t>(decoded.width);
            record->height = static_cast<std::int32_t>(decoded.height);
            return pixels;
        });
    if (status != lv::plat::JpegStatus::Ok) {
        // record->data has not been set yet, so the cleanup in GetPageImageInfo frees a null
        // pointer and not this buffer a second time.
        std::free(pixels);
        return status == lv::plat::JpegStatus::OutOfMemory ? kOcrProcessFailed
                                                           : kOcrImageUndecodable;
    }
    record->data = pixels;
    record->depth = gray ? 8 : 32;
    record->colorOrder = 0;  // x, R, G, B
    record->rowBytes = static_cast<std::int32_t>(stride);
    return kOcrOk;
}

// The rows the size promises are all there.
bool bitsComplete(const lv::plat::PdfPageImage& image)
{
    // Stored rows end on whole bytes: 100 pixels take 13, so 50 rows need 650. Surplus bytes are
    // accepted.
    const std::uint64_t stored = (static_cast<std::uint64_t>(image.width) + 7) / 8;
    return image.bitsPerComponent == 1 &&
           image.decoded.size() >= stored * static_cast<std::uint64_t>(image.height);
}

int copyBits(const lv::plat::PdfPageImage& image, _P2IIMG* record)
{
    const std::uint64_t stored = (static_cast<std::uint64_t>(image.width) + 7) / 8;
    const std::uint64_t padded = (stored + 3) & ~std::uint64_t{3};
    // This test has to come before the copy, which reads stored x height bytes without looking at
    // the vector's length.
    if (!bitsComplete(image)) {
        return kOcrNoPageImage;
    }
    auto* rows = static_cast<std::uint8_t*>(std::calloc(padded * image.height + 1, 1));
    if (rows == nullptr) {
        logLine("\n dataNew malloc failed\n");
        return kOcrProcessFailed;
    }
    // Stored and padded rows differ in length, 13 against 16 bytes for 100 pixels, so each row is
    // copied apart; calloc has already zeroed the padding.
    for (std::int64_t y = 0; y < image.height; ++y) {
        std::memcpy(rows + y * padded, image.decoded.data() + y * stored, stored);
    }
    record->data = rows;
    record->depth = 1;
    record->colorOrder = 1;  // a 1 bit is black
    record->width = static_cast<std::int32_t>(image.width);
    record->height = static_cast<std::int32_t>(image.height);
    record->rowBytes = static_cast<std::int32_t>(padded);
    return kOcrOk;
}

}  // namespace

int GetPageImageInfo(const lv::plat::PdfDocument& document, std::size_t index, int number,
                     _P2IIMG* record, StoredImage* stored)
{
    if (record != nullptr) {
        *record = _P2IIMG{};
    }
    *stored = StoredImage{};
    const std::int32_t found = document.pageImage(index, number, &stored->image);
    if (found == -108) {
        return kOcrProcessFailed;
    }
    const lv::plat::PdfPageImage& image = stored->image;
    const double boxWidth = image.mediaBox[2] - image.mediaBox[0];
    const double boxHeight = image.mediaBox[3] - image.mediaBox[1];
    // Written as !(x > 0), the test refuses a NaN side as well as an empty or reversed box; x <= 0
    // would let NaN through to the division in resolution.
    if (found != 0 || !(boxWidth > 0) || !(boxHeight > 0) || image.width > kMaxImageSide ||
        image.height > kMaxImageSide) {
        return kOcrNoPageImage;
    }
    stored->boxWidth = static_cast<float>(boxWidth);
    stored->boxHeight = static_cast<float>(boxHeight);
    stored->entries = image.entries;
    int rc = kOcrOk;
    if (image.bitonal) {
        // Without a record the same completeness test runs alone, so both ways of calling refuse
        // the same bitmaps with the same code.
        rc = record != nullptr     ? copyBits(image, record)
             : bitsComplete(image) ? kOcrOk
                                   : kOcrNoPageImage;
        // Index 0 maps to FF, white, and index 1 to 00, black, matching the colour order copyBits
        // sets. It is added only when the entries carry no colour space of their own, which would
        // otherwise stand there twice.
        if (!image.colourSpaceKept) {
            stored->entries += " /ColorSpace [/Indexed /DeviceGray 1 <FF00>]";
        }
    } else {
        int components = 0;
        rc = record == nullptr ? jpegComponents(image.data(), &components)
                               : decodeJpeg(image.data(), record, &components);
        if (rc == kOcrOk && !image.colourSpaceKept) {
            stored->entries +=
                components == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
        }
    }
    // A null record ends here even on success, because everything below writes to it.
    if (rc != kOcrOk || record == nullptr) {
        if (record != nullptr) {
            std::free(record->data);
            *record = _P2IIMG{};
        }
        return rc;
    }
    record->xRes = resolution(record->width, boxWidth);
    record->yRes = resolution(record->height, boxHeight);
    // Whole rows with their padding count: 100 x 50 one-bit pixels give 16 x 50 = 800 bytes, the
    // length makeDib later copies.
    record->size =
        static_cast<std::uint32_t>(record->rowBytes) * static_cast<std::uint32_t>(record->height);
    record->endX = record->width - 1;
    record->endY = record->height - 1;
    return kOcrOk;
}

}  // namespace lv::ocr
