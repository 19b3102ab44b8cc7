// Exports for test programs: a searchable file built page by page from one-page PDFs, a
// visible-text copy of a PDF, and the size and existence routines.
//
// Notes
//   (1) The output context and the page image stand for the drawing context and the image
//       object of the page-by-page calls; a page is drawn from its stored image stream,
//       unchanged, as in the runs.
#include "TestProgram.h"

#include "Engine.h"
#include "PageImage.h"
#include "Recognize.h"
#include "SearchablePdf.h"
#include "TextLayer.h"

#include "lvplat/PdfDocument.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace lv::ocr {

namespace fs = std::filesystem;

// State of one output file between the page-by-page calls: OCRCreatPDFFile allocates it and hands
// out the raw pointer, OCRAddSearchPDFResult appends pages, and OCRClosePDFFile completes the file
// and deletes it. The language is read from the hub once, at creation, so a later change there
// does not reach the file.
struct OcrPdfContext
{
    OutputFile file;
    int language = 0;
};

// Only read when a page is added, so the caller still has to release it with OCRReleasePDFImage.
struct OcrPdfImage
{
    StoredImage stored;
};

namespace {

// One page of the image with the list drawn over it in the render mode.
int addTextPage(OutputFile& file, int language, const StoredImage& image, double boxWidth,
                double boxHeight, const tagPAGEOCRWORDRESULT* list, int renderMode)
{
    TextPage text;
    text.writer = &file.writer();
    text.fonts = &file.fonts();
    text.language = language;
    text.renderMode = renderMode;
    // A null list gives a page with the image alone; DrawPDF would refuse it with kOcrParameter. A
    // failed DrawPDF returns before the writer gets the page.
    if (list != nullptr) {
        if (const int drawn = DrawPDF(list, text); drawn != kOcrOk) {
            return drawn;
        }
    }
    return pageWritten(file.writer().addImageStreamPage(
        static_cast<float>(boxWidth), static_cast<float>(boxHeight), image.entries, image.image.raw,
        text.overlay(), text.resources()));
}

}  // namespace

int OCRCreatPDFFile(OcrPdfContext** out, const char* path, const char* creator,
                    const char* keywords)
{
    if (out == nullptr || path == nullptr || *path == '\0') {
        return 1;
    }
    // Held by the unique_ptr until the file is open, so a failure frees the context and leaves
    // *out as it was.
    auto context = std::make_unique<OcrPdfContext>();
    lv::plat::PdfInfo info;
    if (creator != nullptr) {
        info["Creator"] = creator;
    }
    if (keywords != nullptr) {
        info["Keywords"] = keywords;
    }
    if (context->file.open(path, info) != 0) {
        return 1;
    }
    context->language = hub().g_iLangID;
    *out = context.release();
    return 0;
}

int OCRAddSearchPDFResult(OcrPdfContext* context, const OcrPdfImage* image, double boxWidth,
                          double boxHeight, const tagPAGEOCRWORDRESULT* list)
{
    if (context == nullptr || image == nullptr) {
        return 1;
    }
    // Render mode 3 neither fills nor strokes, so the text can be selected over the scan without
    // being seen.
    return addTextPage(context->file, context->language, image->stored, boxWidth, boxHeight, list,
                       3);
}

int OCRClosePDFFile(OcrPdfContext** context)
{
    if (context == nullptr || *context == nullptr) {
        return kOcrParameter;
    }
    // The context is freed whatever close() returns, and the caller's pointer is cleared, so a
    // second call with the same variable gets kOcrParameter.
    std::unique_ptr<OcrPdfContext> owned(*context);
    *context = nullptr;
    return owned->file.close();
}

int OCRGetImageFromOnePagePDF(const char* pdf, _P2IIMG* record, OcrPdfImage** image,
                              double* boxWidth, double* boxHeight)
{
    if (pdf == nullptr || record == nullptr || image == nullptr || boxWidth == nullptr ||
        boxHeight == nullptr) {
        return kOcrParameter;
    }
    *image = nullptr;
    lv::plat::PdfDocument document;
    // A document without pages gets the same code as one that does not open. *image is already
    // null by then, while the box sizes are written only on success.
    if (document.open(pdf) != 0 || document.pageCount() == 0) {
        return kOcrPdfCreate;
    }
    auto made = std::make_unique<OcrPdfImage>();
    const int rc = GetPageImageInfo(document, 0, 1, record, &made->stored);
    if (rc != kOcrOk) {
        return rc;
    }
    *boxWidth = made->stored.boxWidth;
    *boxHeight = made->stored.boxHeight;
    *image = made.release();
    return kOcrOk;
}

void OCRReleasePDFImage(OcrPdfImage* image) { delete image; }

int OCRDoSearchablePDF(_P2IIMG* image, int language, double boxWidth, double boxHeight,
                       tagPAGEOCRWORDRESULT** out)
{
    // The casts cut the box to whole points: 595.28 becomes 595.
    return ExecRecognize(image, language, 12, out, static_cast<int>(boxWidth),
                         static_cast<int>(boxHeight));
}

int ExecSeltAreaPDF(_P2IIMG* image)
{
    if (image == nullptr) {
        return kOcrParameter;
    }
    tagPAGEOCRWORDRESULT* words = nullptr;
    const int rc = ExecRecognize(image, hub().g_iLangID, 13, &words, 0, 0);
    OCRFreeSearchPDFResult(&words);
    return rc;
}

int MakeSearchablePDF(tagPAGEOCRWORDRESULT* pages, const char* source, const char* outputFolder)
{
    if (pages == nullptr || source == nullptr || outputFolder == nullptr) {
        return kOcrParameter;
    }
    lv::plat::PdfDocument document;
    const bool opened = document.open(source) == 0;
    const std::size_t count = opened ? document.pageCount() : 0;
    // the lists and their array are the library's to release
    struct Release
    {
        tagPAGEOCRWORDRESULT* pages;
        std::size_t count;
        ~Release()
        {
            // Each array element is itself the first node of its page's list, so only the chain
            // from next on goes to OCRFreeSearchPDFResult. The array is freed last, as the loop
            // still reads it.
            for (std::size_t p = 0; p < count; ++p) {
                OCRFreeSearchPDFResult(&pages[p].next);
            }
            std::free(pages);
        }
    } release{pages, count};
    if (!opened) {
        return kOcrParameter;
    }
    const fs::path output = fs::path(outputFolder) / fs::path(source).filename();
    lv::plat::PdfInfo info;
    const lv::plat::PdfInfo sourceInfo = document.info();
    if (const auto creator = sourceInfo.find("Creator"); creator != sourceInfo.end()) {
        info["Creator"] = creator->second;
    }
    OutputFile out;
    if (out.open(output, info) != 0) {
        return kOcrPdfCreate;
    }
    for (std::size_t p = 0; p < count; ++p) {
        _P2IIMG record{};
        StoredImage stored;
        const int got = GetPageImageInfo(document, p, static_cast<int>(p) + 1, &record, &stored);
        // Only the stored stream is drawn, so the pixels can go at once; the record starts zeroed,
        // so free gets null if none were made.
        std::free(record.data);
        // Leaving a page out moves the later ones up: with page 2 of 3 skipped, source page 3
        // becomes output page 2, still with the list of pages[2].
        if (got != kOcrOk) {
            continue;  // a page without a usable image is left out
        }
        // visible text (fill and stroke) over the page
        const int rc = addTextPage(out, hub().g_iLangID, stored, stored.boxWidth, stored.boxHeight,
                                   &pages[p], 2);
        if (rc != kOcrOk) {
            // The writer is dropped before its file is removed, and remove takes an error_code so
            // that a failure there neither throws nor replaces rc.
            out.discard();
            std::error_code ec;
            fs::remove(output, ec);
            return rc;
        }
    }
    return out.close();
}

int CheckFileExistence(const char* path)
{
    if (path == nullptr || *path == '\0') {
        return -50;
    }
    const fs::path file(path);
    if (!file.has_filename()) {
        return -50;
    }
    std::error_code ec;
    // A bare name such as "a.pdf" has no parent path and is looked for in the current folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) {
        return -43;
    }
    if (fs::exists(file, ec)) {
        return 0;
    }
    // exists() leaves ec clear when the file is merely missing, which gives -ENOENT; another
    // failure, such as a folder that may not be searched, gives its own code.
    return ec ? -ec.value() : -ENOENT;
}

std::uint64_t GetFileSize(const LvUrlList* files)
{
    std::uint64_t total = 0;
    // The tests run from left to right before each read, so a null list or a null array gives 0; a
    // null entry is passed over.
    for (int i = 0; files != nullptr && files->paths != nullptr && i < files->count; ++i) {
        if (files->paths[i] != nullptr) {
            total += GetOneFileSize(files->paths[i]);
        }
    }
    return total;
}

}  // namespace lv::ocr
