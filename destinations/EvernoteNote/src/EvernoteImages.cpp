// EvernoteNote's page images.
//
// Notes
//   (1) The comment is found by walking the JPEG's segments with every length checked, so a
//       damaged length is refused instead of cutting the file at a wrong place; a JPEG with
//       no comment before its scan data gets one behind its application segments.
//   (2) The stamped JPEG is written to a temporary file and renamed over the page, so a
//       failure never leaves a half-written image.
//   (3) Every run writes into a folder of its own, made exclusively.
#include "lvevernote/EvernoteImages.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/JpegPdf.h"
#include "lvpdf2image/Pdf2Images.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Jpeg.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/SysLog.h"

#include <cstdio>
#include <system_error>

namespace lv::evernote {

namespace {

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// The error_code form turns a failed lookup into false instead of an exception. A folder does not
// count as a file here.
bool fileExists(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Keeps two numbers apart: err goes into the state for the message text, while result is what the
// caller returns and what selects the message.
std::int32_t fail(ImageRunState* state, std::int32_t err, std::int32_t result = kFailed)
{
    state->lastErr = err;
    return result;
}

// One page: its JPEG file, written whole or not at all. 0, kDiskFull or kFailed.
std::int32_t exportPage(const lv::pdf2image::PageImage& page, const fs::path& file,
                        ImageRunState* state)
{
    std::vector<std::uint8_t> gray;
    // Points at the page's own data, so a page that is not bitonal is written byte for byte
    // without a copy; a bitonal page redirects it to the gray JPEG.
    const std::vector<std::uint8_t>* bytes = &page.image.data();
    if (page.image.bitonal) {
        if (!halfGrayJpeg(page.image.data(), static_cast<std::uint32_t>(page.image.width),
                          static_cast<std::uint32_t>(page.image.height), page.hRes, page.vRes,
                          &gray)) {
            log("ExportImage2File:GraphicsExportDoExport:err = [-108]");
            return fail(state, -108);
        }
        bytes = &gray;
    }
    const std::int32_t rc = lv::plat::createFileAtomically(file, *bytes);
    if (rc == 0) {
        return 0;
    }
    log("LvPDF2Images:ExportImage2File:err = [" + std::to_string(rc) + "]");
    // A full disk keeps its own result because the controller has a separate message for it; every
    // other write error becomes kFailed with the error in lastErr.
    return rc == lv::os::dskFulErr ? fail(state, rc, kDiskFull) : fail(state, rc);
}

}  // namespace

// For "scan.pdf" with the counter at 0 this gives "scan_0001.jpg" and leaves the counter at 1, so
// the next page starts at "_0002". Two inputs of the same name from different folders share the
// target folder: the second starts again at 0 and counts past the names the first has taken.
fs::path imageFileName(const fs::path& pdf, int* counter, const fs::path& folder)
{
    std::string base = pdf.filename().string();
    // Four characters go whatever they are, which fits ".pdf"; a shorter name leaves an empty base
    // instead of wrapping the size around.
    base.resize(base.size() >= 4 ? base.size() - 4 : 0);
    fs::path candidate;
    std::error_code ec;
    // The counter moves on with each try, taken or not. symlink_status looks at the link itself,
    // so a dangling link also counts as a taken name.
    do {
        char number[24];  // room for any int, sign included
        std::snprintf(number, sizeof number, "_%04d.jpg", *counter + 1);
        candidate = folder / (base + number);
        ++*counter;
    } while (fs::exists(fs::symlink_status(candidate, ec)) && *counter <= 999);
    return candidate;
}

bool halfGrayJpeg(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height,
                  std::uint32_t hRes, std::uint32_t vRes, std::vector<std::uint8_t>* out)
{
    const std::uint32_t w = width / 2;
    const std::uint32_t h = height / 2;
    // Rows are padded to whole bytes: a width of 10 pixels takes 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    // This check is what keeps the reads in black() inside the data: the largest column read is 2w
    // - 1 and the largest row 2h - 1, both below the page's size.
    if (w == 0 || h == 0 || rows.size() < rowBytes * height) {
        return false;
    }
    // Rows are rounded up to a multiple of 16 bytes, so a width of 100 gives a stride of 112. The
    // padding keeps the white it is filled with.
    const std::size_t stride = (static_cast<std::size_t>(w) + 15) / 16 * 16;
    std::vector<std::uint8_t> gray(stride * h, 0xFF);
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by 5.
    const auto black = [&](std::uint32_t x, std::uint32_t y) {
        return (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Each gray pixel stands for a block of 2 by 2 page pixels. An odd last column or row
            // is dropped: at a width of 5, w is 2 and column 4 is never read.
            const int dark = black(2 * x, 2 * y) + black(2 * x + 1, 2 * y) +
                             black(2 * x, 2 * y + 1) + black(2 * x + 1, 2 * y + 1);
            // Zero to four black pixels give 255, 192, 128, 64 and 0; the integer division rounds
            // the dark share down.
            gray[y * stride + x] = static_cast<std::uint8_t>(255 - dark * 255 / 4);
        }
    }
    lv::plat::JpegEncodeOptions options;
    options.quality = 1;  // the lowest
    // Half the pixels at half the resolution keep the page's printed size, so 300 becomes 150. The
    // limit keeps a huge value from wrapping in the 16-bit field.
    options.xDpi = static_cast<std::uint16_t>(std::min<std::uint32_t>(hRes / 2, 65535));
    options.yDpi = static_cast<std::uint16_t>(std::min<std::uint32_t>(vRes / 2, 65535));
    return lv::plat::jpegCompress(gray.data(), lv::plat::JpegPixels::Gray8, w, h, stride, options,
                                  *out) == lv::plat::JpegStatus::Ok;
}

std::int32_t replaceJpegComment(std::span<const std::uint8_t> data, std::string_view text,
                                std::vector<std::uint8_t>* out)
{
    // The length field has 16 bits and counts its own two bytes, hence 65,535 - 2 as the longest
    // text.
    if (data.empty() || text.empty() || text.size() > 65533 || out == nullptr) {
        log("QTJPEG_SaveImgFile:paramErr");
        return -50;
    }
    const std::optional<lv::dest::JpegCommentPlace> place = lv::dest::jpegCommentPlace(data);
    if (!place) {
        log("QTJPEG_SaveImgFile:QTJPEG_FindJPEGMarker:err = [-50].");
        return -50;
    }
    const std::size_t n = text.size() + 2;
    out->clear();
    // The output is the data up to head, the new length and text, then the data from tail on. With
    // a comment found, head lies just behind its two marker bytes, which are kept; without one,
    // head and tail are both the insertion point and nothing is dropped.
    out->reserve(data.size() + n + 2);
    // up to and including the marker (a new segment brings its own)
    const std::size_t head = place->found ? place->offset + 2 : place->offset;
    out->insert(out->end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
    if (!place->found) {
        out->push_back(0xFF);
        out->push_back(0xFE);
    }
    // A text of 300 bytes gives n = 302, written as 0x01 0x2E.
    out->push_back(static_cast<std::uint8_t>(n >> 8));
    out->push_back(static_cast<std::uint8_t>(n & 0xFF));
    out->insert(out->end(), text.begin(), text.end());
    // The old length counts its own two bytes but not the marker. A comment at offset 20 with
    // length 7 has head 22 and tail 29, so exactly its length field and text are left out.
    const std::size_t tail = place->found ? place->offset + 2 + place->length : place->offset;
    out->insert(out->end(), data.begin() + static_cast<std::ptrdiff_t>(tail), data.end());
    return 0;
}

std::int32_t QTJPEG_SaveImgFile(std::span<const std::uint8_t> data, int mode, const fs::path& out,
                                std::string_view text)
{
    if (mode < 0 || mode > 2 || out.empty()) {
        log("QTJPEG_SaveImgFile:paramErr");
        return -50;
    }
    std::vector<std::uint8_t> bytes;
    // The new bytes are complete in memory before the file is touched, so refused data or text
    // leaves nothing on disk.
    if (const std::int32_t rc = replaceJpegComment(data, text, &bytes); rc != 0) {
        return rc;
    }
    const std::int32_t rc = lv::plat::createFileAtomically(out, bytes);
    if (rc != 0) {
        log("QTJPEG_SaveImgFile:CreateFile:err = [" + std::to_string(rc) + "].");
    }
    return rc;
}

std::int32_t addCreator(const fs::path& pdf, const fs::path& jpeg, ImageRunState* state)
{
    lv::plat::PdfDocument document;
    if (pdf.empty() || jpeg.empty()) {
        log("addCreator:CGPDFDocumentCreateWithURL:arrFolderPDFURL NULL");
        return kFailed;
    }
    if (document.open(pdf) != 0) {
        log("addCreator:CGPDFDocumentCreateWithURL:pdfDocRef = NULL");
        return kFailed;
    }
    // The text comes from the PDF each page was made from, so images of different PDFs in one run
    // can carry different comments.
    const std::string creator = document.info()["Creator"];
    if (creator.empty()) {
        return 0;  // the JPEG keeps the comment it has
    }
    // The temporary file lies in the page's own folder, because a rename is one step only within a
    // file system. Its name is fixed, so one left there is removed before the new one is written.
    const fs::path temp = jpeg.parent_path() / ".EvernoteNote.jpg";
    std::error_code ec;
    fs::remove(temp, ec);
    std::vector<std::uint8_t> data;
    std::int32_t err = lv::dest::ReadScanTempFile(jpeg, &data, 0);
    if (err == 0) {
        err = QTJPEG_SaveImgFile(data, 0, temp, creator);
    }
    if (err == 0) {
        fs::rename(temp, jpeg, ec);  // one step: the old page or the stamped one
        err = ec ? -36 : 0;
    }
    // After a successful rename nothing has this name any more; the call matters when the write or
    // the rename failed.
    fs::remove(temp, ec);
    if (err != 0) {
        log("addCreator:ReadScanTempFile:err = [" + std::to_string(err) + "].");
        return fail(state, err, err == lv::os::dskFulErr ? kDiskFull : kFailed);
    }
    return 0;
}

std::int32_t ConvertPDFtoImages(const std::vector<fs::path>& pdfs, std::vector<fs::path>* images,
                                fs::path* folder, const lv::Clock& clock, ImageRunState* state)
{
    images->clear();
    // Returns before a folder is made, so *folder keeps what the caller had in it.
    if (pdfs.empty()) {
        log("LvPDF2Image: arPDFURLs is empty.");
        return fail(state, -50);
    }
    if (lv::dest::GetNoteRelaytmpFolder(folder, clock, "EvernoteNote") != 0) {
        log("LvPDF2Image: createDirectoryAtPath:[" + folder->string() + "].");
        return fail(state, -40000);
    }
    std::int32_t rc = 0;
    // The first failure ends the whole run: both loops stop on a nonzero rc, and the cleanup below
    // discards the pages of the PDFs already finished as well.
    for (const fs::path& pdf : pdfs) {
        if (!fileExists(pdf)) {
            log("LvPDF2Images: file doesn't exist:" + pdf.string());
            state->lostFilePath = pdf.string();
            rc = kFileMissing;
            break;
        }
        lv::plat::PdfDocument document;
        // A PDF that opens but has no pages is a failure too; it has no open error to pass on, so
        // -50 stands in lastErr.
        if (const std::int32_t open = document.open(pdf); open != 0 || document.pageCount() == 0) {
            log("LvPDF2Image: CGPDFDocumentCreateWithURL failed: filename[" + pdf.string() + "]");
            rc = fail(state, open != 0 ? open : -50);
            break;
        }
        // Starts again for each PDF, so every document's pages are numbered from 1.
        int counter = 0;
        for (std::size_t page = 0; page < document.pageCount() && rc == 0; ++page) {
            lv::pdf2image::PageImage image;
            if (lv::pdf2image::AcpuireImageFromPDFPage(document, page, &image) != 0) {
                log("LvPDF2Images:AcpuireImageFromPDFPage, j=[" + std::to_string(page) + "]");
                rc = fail(state, lv::plat::kPdfNoImage);
                break;
            }
            const fs::path file = imageFileName(pdf, &counter, *folder);
            rc = exportPage(image, file, state);
            // The input is looked for again after each page, so a PDF that vanishes during the
            // conversion is reported as missing by its name.
            if (rc == 0 && !fileExists(pdf)) {
                state->lostFilePath = pdf.string();
                rc = kFileMissing;
            }
            if (rc == 0) {
                images->push_back(file);  // listed before stamping, so a failure removes it
                rc = addCreator(pdf, file, state);
            }
        }
        if (rc != 0) {
            break;
        }
    }
    // All or nothing: a caller that gets a nonzero result has no images and no folder to clean up.
    if (rc != 0) {
        images->clear();
        std::error_code ec;
        fs::remove_all(*folder, ec);
    }
    return rc;
}

}  // namespace lv::evernote
