// Page images of the system's own PDF files written out as image files: the JPEG data of a
// colour or gray page exactly as stored, a black-and-white page as a TIFF file (a PNG file
// under an emulated system before 10.4). The page is never rendered: the image the page
// draws is taken out of the file, so a page without one gives no file. One call at a time
// per process.
#pragma once

#include "lvplat/OsErrors.h"
#include "lvplat/PdfDocument.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lv::pdf2image {

/// Results of LvPDF2Images.
inline constexpr std::int32_t kDone = 0;
inline constexpr std::int32_t kNoInput = 1;       // no list, an empty one, or an empty slot
inline constexpr std::int32_t kNoImage = 2;       // the last page examined had no usable image
inline constexpr std::int32_t kExportFailed = 3;  // an image file could not be written
inline constexpr std::int32_t kDiskFull = lv::os::dskFulErr;  // every file of the call was deleted

/// The C entry the bundle exports as "LvPDF2Images": each image file's path goes to
/// appendImage, in document and page order (also with -34, whose files are gone).
using LvPDF2ImagesFn = std::int32_t (*)(const char* const* pdfs, std::uint32_t count,
                                        void (*appendImage)(void* context, const char* path),
                                        void* context);

/// One page's image with what its file needs.
struct PageImage
{
    lv::plat::PdfPageImage image;
    std::uint32_t hRes = 0;  // whole dots per inch
    std::uint32_t vRes = 0;
};

/// Writes the images of every page of every PDF (nullopt: an empty slot) into folder and
/// sets *images (emptied first unless the list is missing or empty) to their paths.
/// Returns the outcome of the last step performed (see the constants): a later page without
/// an image gives 2 even after written pages; an export failure stops the run; on -34 the
/// files written are deleted (their paths stay listed).
std::int32_t LvPDF2Images(const std::vector<std::optional<std::filesystem::path>>* pdfs,
                          std::vector<std::filesystem::path>* images,
                          const std::filesystem::path& folder);

/// The page's image and its resolution: 0, or 2 when the page has none usable.
std::int32_t AcpuireImageFromPDFPage(const lv::plat::PdfDocument& pdf, std::size_t page,
                                     PageImage* out);
/// The next free name in folder: the PDF's file name, the counter as three digits and
/// ".jpg" (".tif" for a black-and-white page, ".png" before 10.4). Counts on while the name is
/// taken and the counter is at most 999; the last name built is answered even when taken.
std::filesystem::path GenerateImageFileName(const std::filesystem::path& pdf, bool bitonal,
                                            int* counter, const std::filesystem::path& folder);
/// Whether black-and-white pages are written as PNG (systems before 10.4) rather than TIFF.
bool bitonalAsPng();
/// Writes one image file (a black-and-white page as TIFF or PNG by bitonalAsPng), never
/// replacing an existing one: 0, 3, or -34 (disk full, or the file's folder or device
/// failing); a failed file leaves nothing behind.
std::int32_t ExportImage2File(const PageImage& page, const std::filesystem::path& file);
/// Deletes each file; errors are ignored.
void DeleteTempFiles(const std::vector<std::filesystem::path>& files);
/// Resolution of a page image: pixels × 72 / points, rounded to three decimals, then cut to
/// a whole number; 0 for a box that is not positive.
std::uint32_t resolutionOf(std::uint32_t pixels, float points);

/// The folder the bundle writes into: "PDFImageFiles" in the user's private temporary
/// folder, made (0700) when missing. -43 or the folder's code when it cannot be had.
[[nodiscard]] std::int32_t imageFolder(std::filesystem::path* out);

}  // namespace lv::pdf2image
