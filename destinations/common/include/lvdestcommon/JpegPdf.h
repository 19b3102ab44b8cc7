// One JPEG file as a one-page PDF file showing the JPEG data unchanged, and the comment text
// the main application writes into every JPEG page. Used by the print, online document and
// note destinations. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv::dest {

/// Where a JPEG's comment goes: the first comment segment (0xFF 0xFE) before the scan data,
/// its marker's offset and the segment's length field (which counts its own two bytes); or,
/// when there is none, found false with the offset just behind the start-of-image marker and
/// the application segments (APPn) that follow it, length 0.
struct JpegCommentPlace
{
    std::size_t offset = 0;
    std::size_t length = 0;
    bool found = false;
};
/// The segments are walked from the start-of-image marker with every length checked against
/// the data: nullopt when the data is not a JPEG, or a length is below 2 or runs past the end
/// before a comment or the scan data is reached.
std::optional<JpegCommentPlace> jpegCommentPlace(std::span<const std::uint8_t> jpeg);

/// The bytes of the first comment segment (0xFF 0xFE) before the scan data, found by walking
/// the segments from the start-of-image marker with every length checked against the data.
/// nullopt when there is none, when the data is not a JPEG, or when a length is below 2 or
/// runs past the end.
std::optional<std::string> jpegCommentBytes(std::span<const std::uint8_t> jpeg);

/// Mac OS Roman text as UTF-8 (bytes 0x80-0xFF mapped through the Mac OS Roman table).
std::string macRomanToUtf8(std::string_view text);

enum class JpegPdfStatus
{
    Ok,
    Missing,      // the JPEG file does not exist (or is not a regular file)
    Unreadable,   // not a JPEG the PDF can show (damaged header, CMYK, no size)
    NoMemory,     // the file could not be read into memory
    WriteFailed,  // the PDF could not be made (missing folder, name taken, disk full, I/O)
};

/// What writeJpegAsPdf made.
struct JpegPdfPage
{
    double widthPt = 0;  // pixel width x 72 / horizontal dpi
    double heightPt = 0;
    std::uint32_t xDpi = 0;  // whole dots per inch the page was sized with (72 when none)
    std::uint32_t yDpi = 0;
};

/// Writes `pdf` (never over an existing file) as one page sized from the JPEG's pixels and
/// resolution, whose image is the JPEG file's bytes unchanged (/DCTDecode). A non-empty
/// `creator` (UTF-8) becomes the PDF's /Creator. The JPEG is read whole into memory once.
/// On any failure no file is left at `pdf`.
JpegPdfStatus writeJpegAsPdf(const std::filesystem::path& jpeg, const std::filesystem::path& pdf,
                             std::string_view creator, JpegPdfPage* page = nullptr);

}  // namespace lv::dest
