// Page images of the simulated sheets: loading, generated patterns and JPEG coding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lv::sim {

/// 8-bit RGB pixels, rows packed without padding (3 * width bytes per row).
struct Image
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
};

/// Reads a binary PPM (P6) or PGM (P5) file with maxval 255, or a JPEG file (gray pages
/// become RGB). False with a message in *error for anything else; *out is untouched then.
[[nodiscard]] bool loadImage(const std::filesystem::path& file, Image* out, std::string* error);

/// A generated test page: "white", "bars" (colour bars), "gradient", "text" (a typed page:
/// a heading and paragraphs of English between margins of a tenth of the page, 12-point print
/// on an A4 page), "letter" (a typed letter in 11-point print: logo and sender at the top left,
/// addressee at the right, the date, paragraphs, a signature over the sender's name at the
/// lower left), both set in the simulator's own plain sans face so that they show which
/// way up they are as printed pages do, "photo" (a colour
/// landscape, the sun at the upper left), "skewed" (the letter fed turned by 3 degrees, the
/// dark backing in the corners of the image), "specks" (a blank sheet with a few specks of
/// dust), "carrier" or "carrier-back" (the front and the back face of the carrier sheet
/// holding a folded typed sheet, whose marks, fold-side line and header line the image shows
/// 220 mm wide; the front has the fold at its left, the back at its right). False with a
/// message for an unknown name or a size outside 8..20000 pixels.
[[nodiscard]] bool makePattern(const std::string& name, std::uint32_t width, std::uint32_t height,
                               Image* out, std::string* error);

/// Baseline JPEG of the image, YCbCr with every component sampled 1x1 (8x8 MCUs), the
/// resolution in the JFIF header. restartMcus > 0 puts a restart marker after every that
/// many MCUs.
std::vector<std::uint8_t> encodeJpeg(const Image& image, unsigned dpiX, unsigned dpiY, int quality,
                                     unsigned restartMcus = 0);

/// Decodes any baseline JPEG to RGB. False for data libjpeg refuses (never aborts).
[[nodiscard]] bool decodeJpeg(std::span<const std::uint8_t> data, Image* out);

/// A scan window over the scanner's paper path. Lengths in 1/1200 inch: `left` across from
/// the path's left edge, `top` down from the sheet's leading edge.
struct ScanWindow
{
    unsigned xRes = 0;  // dpi
    unsigned yRes = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint32_t pathWidth = 0;  // the paper path, across which sheets are centred
};

/// What a scan window sees of a sheet drawn at dpiX x dpiY (0: at the window's own
/// resolution): the sheet centred across the paper path on the backing (gray level
/// `backing` wherever the sheet is not), cut to the window and resampled to its resolution.
/// Lines end with the sheet or the window, whichever ends first (at least one line).
Image windowImage(const Image& sheet, unsigned dpiX, unsigned dpiY, const ScanWindow& window,
                  std::uint8_t backing);

/// The duplex image of the models that send both faces in one stream: front on the left,
/// back on the right, each padded with white to a common height and to a width that is a
/// multiple of 8, so that a restart interval of (face width / 8) MCUs holds one face's
/// part of one 8-line band and intervals alternate front, back, front...
Image sideBySide(const Image& front, const Image& back);

/// sideBySide(windowImage(front, ..., frontWindow, ...), windowImage(back, ..., backWindow,
/// ...)) drawn in one pass, without the two window images.
Image windowsSideBySide(const Image& front, const ScanWindow& frontWindow, const Image& back,
                        const ScanWindow& backWindow, unsigned dpiX, unsigned dpiY,
                        std::uint8_t backing);

}  // namespace lv::sim
