// Page images of PDF files written out as image files.
//
// Contents
//   LvPDF2Images()             every page of every PDF, the status of the last step
//   AcpuireImageFromPDFPage()  the page's image and its resolution
//   GenerateImageFileName()    the next free name for a document's images
//   ExportImage2File()         one JPEG, TIFF or PNG file, written whole or not at all
//
// Notes
//   (1) JPEG data is written exactly as the PDF stores it: no decoding, no recompression.
//   (2) Black-and-white pages become TIFF files, or PNG files on systems before 10.4.
//   (3) Images go to a folder private to the user, never to a shared one such as /tmp,
//       where another user could place a file or link under the next name.
#include "lvpdf2image/Pdf2Images.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PngFile.h"
#include "lvplat/TiffFile.h"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace lv::pdf2image {

namespace fs = std::filesystem;

bool bitonalAsPng() { return lv::core::emulatedSystemVersion() <= 0x103F; }

std::uint32_t resolutionOf(std::uint32_t pixels, float points)
{
    if (!(points > 0)) {
        return 0;
    }
    const double exact = static_cast<double>(pixels) * 72.0 / static_cast<double>(points);
    const double rounded = std::round(exact * 1000.0) / 1000.0;  // half away from zero
    return rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rounded);
}

std::int32_t AcpuireImageFromPDFPage(const lv::plat::PdfDocument& pdf, std::size_t page,
                                     PageImage* out)
{
    *out = PageImage{};
    if (pdf.pageImage(page, static_cast<int>(page) + 1, &out->image) != 0) {
        return kNoImage;
    }
    const lv::plat::PdfPageImage& image = out->image;
    // sizes are bounded to 1..65535 by pageImage
    const auto pageWidth = static_cast<float>(image.mediaBox[2] - image.mediaBox[0]);
    const auto pageHeight = static_cast<float>(image.mediaBox[3] - image.mediaBox[1]);
    out->hRes = resolutionOf(static_cast<std::uint32_t>(image.width), pageWidth);
    out->vRes = resolutionOf(static_cast<std::uint32_t>(image.height), pageHeight);
    // rows the data cannot fill are not a usable image
    const std::size_t rows = (static_cast<std::size_t>(image.width) + 7) / 8 * image.height;
    if (out->hRes == 0 || out->vRes == 0 || (image.bitonal && image.data().size() < rows)) {
        *out = PageImage{};
        return kNoImage;
    }
    return 0;
}

fs::path GenerateImageFileName(const fs::path& pdf, bool bitonal, int* counter,
                               const fs::path& folder)
{
    const std::string base = pdf.filename().string();
    fs::path candidate;
    std::error_code ec;
    do {
        char number[16];
        std::snprintf(number, sizeof number, "%.3d", *counter);
        const char* extension = !bitonal ? ".jpg" : bitonalAsPng() ? ".png" : ".tif";
        candidate = folder / (base + number + extension);
        ++*counter;
    } while (fs::exists(fs::symlink_status(candidate, ec)) && *counter <= 999);
    return candidate;
}

std::int32_t ExportImage2File(const PageImage& page, const fs::path& file)
{
    std::vector<std::uint8_t> encoded;
    const std::vector<std::uint8_t>* bytes = &page.image.data();
    if (page.image.bitonal) {
        const std::size_t rowBytes = (static_cast<std::size_t>(page.image.width) + 7) / 8;
        const auto encode =
            bitonalAsPng() ? &lv::plat::encodeBilevelPng : &lv::plat::encodeBilevelTiff;
        if (encode(page.image.data().data(), rowBytes, static_cast<std::uint32_t>(page.image.width),
                   static_cast<std::uint32_t>(page.image.height), page.hRes, page.vRes,
                   &encoded) != 0) {
            return kExportFailed;
        }
        bytes = &encoded;
    }
    switch (lv::plat::createFileAtomically(file, *bytes)) {
        case 0:
            return kDone;
        case lv::os::dskFulErr:
        case lv::os::ioErr:
        case lv::os::fnfErr:
            return kDiskFull;
        default:
            return kExportFailed;  // an existing file among them: it is left as it is
    }
}

void DeleteTempFiles(const std::vector<fs::path>& files)
{
    for (const fs::path& f : files) {
        std::error_code ec;
        fs::remove(f, ec);
    }
}

std::int32_t imageFolder(fs::path* out)
{
    fs::path temp;
    if (const std::int32_t rc = lv::paths::privateTempDir(&temp); rc != 0) {
        return rc;
    }
    const fs::path folder = temp / "PDFImageFiles";
    std::error_code ec;
    if (fs::create_directory(folder, ec)) {
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return -43;
    }
    *out = folder;
    return 0;
}

std::int32_t LvPDF2Images(const std::vector<std::optional<fs::path>>* pdfs,
                          std::vector<fs::path>* images, const fs::path& folder)
{
    if (pdfs == nullptr || pdfs->empty() || images == nullptr) {
        return kNoInput;
    }
    images->clear();
    std::int32_t status = kDone;
    for (const std::optional<fs::path>& pdf : *pdfs) {
        if (!pdf) {
            return kNoInput;
        }
        lv::plat::PdfDocument document;
        if (document.open(*pdf) != 0) {
            continue;  // no pages to take images from
        }
        int counter = 0;
        for (std::size_t page = 0; page < document.pageCount(); ++page) {
            PageImage image;
            status = AcpuireImageFromPDFPage(document, page, &image);
            if (status != kDone || image.image.data().empty()) {
                continue;
            }
            const fs::path file =
                GenerateImageFileName(*pdf, image.image.bitonal, &counter, folder);
            status = ExportImage2File(image, file);
            if (status != kDone) {
                break;
            }
            images->push_back(file);
        }
        if (status != kDone && status != kNoImage) {
            break;  // an export failure ends the whole run
        }
    }
    if (status == kDiskFull && !images->empty()) {
        DeleteTempFiles(*images);
    }
    return status;
}

}  // namespace lv::pdf2image
