// EvernoteNote's own PDF-to-images step: every page image of the system's PDF files written
// out as a JPEG file ("<name>_0001.jpg"...) in a new working folder, each stamped with its
// PDF's creator text in the JPEG comment (the JPEG data is never decoded or re-encoded).
// Any thread; the caller keeps one state per run.
#pragma once

#include "lvplat/Clock.h"
#include "lvplat/OsErrors.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::evernote {

namespace fs = std::filesystem;

/// Results of the step.
inline constexpr std::int32_t kDiskFull = lv::os::dskFulErr;
inline constexpr std::int32_t kFileMissing = -35;  // an input PDF is missing
inline constexpr std::int32_t kFailed = -36;       // any other failure (see lastErr)

/// What a failed step leaves for the message.
struct ImageRunState
{
    std::int32_t lastErr = 0;  // g_lastErr: the error behind the last failure
    std::string lostFilePath;  // g_lostFilePath: the input found missing
};

/// Writes the images of every page of every PDF into a new folder (its path in *folder) and
/// sets *images to them in document and page order. 0, kFileMissing, kDiskFull, kFailed, or
/// the stamping's result; on any failure the folder and everything in it are removed.
std::int32_t ConvertPDFtoImages(const std::vector<fs::path>& pdfs, std::vector<fs::path>* images,
                                fs::path* folder, const lv::Clock& clock, ImageRunState* state);

/// The next free name for a page of pdf in folder: the PDF's name without its last four
/// characters, "_", the counter plus one as four digits, ".jpg". Counts on while the name is
/// taken and the counter is at most 999.
fs::path imageFileName(const fs::path& pdf, int* counter, const fs::path& folder);

/// A half-size 8-bit gray JPEG of a 1-bit page (bit 1 black), at half its resolution and
/// the lowest quality. False when the page is too small or the data too short.
bool halfGrayJpeg(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height,
                  std::uint32_t hRes, std::uint32_t vRes, std::vector<std::uint8_t>* out);

/// Stamps the PDF's "Creator" text (UTF-8) into the JPEG's comment: 0 (also when the PDF has
/// none), kFailed (PDF unreadable, rewrite failed) or kDiskFull; the JPEG is replaced in one
/// rename, so it holds the old or the new bytes, never a mixture.
std::int32_t addCreator(const fs::path& pdf, const fs::path& jpeg, ImageRunState* state);

/// The JPEG data with its first comment before the scan data replaced by `text` (length
/// field text size + 2, high byte first); data without a comment gets one right behind its
/// start-of-image and application segments. -50 no data, no text or text over 65,533 bytes,
/// or data whose segments are damaged (a length below 2 or past the end).
std::int32_t replaceJpegComment(std::span<const std::uint8_t> data, std::string_view text,
                                std::vector<std::uint8_t>* out);

/// QTJPEG_SaveImgFile: writes the data with its comment replaced to the new file `out`
/// (mode 0 to 2). 0, -50, or the file's error; no file is left on failure.
std::int32_t QTJPEG_SaveImgFile(std::span<const std::uint8_t> data, int mode, const fs::path& out,
                                std::string_view text);

}  // namespace lv::evernote
