// PDF output written page by page during a scan.
//
// Contents
//   PDF_Start()     new PDF under a free name
//   PDF_AddImage()  one page, with the space, size and device-data mutex rules
//   PDF_End()       completes the file
//
// Notes
//   (1) Free-space arithmetic saturates at zero: a volume with less than the reserve left
//       is full, it never wraps around to a huge number. The free space is weighed against
//       what the page adds to the file (its compressed data): the pages before it already
//       took their room.
//   (2) JPEG data is embedded unchanged; 1-bit pages are an indexed image, bit 1 black,
//       stored with CCITT Group 4 or Flate, whichever is smaller for the page.
#include "lvcore/PdfPage.h"

#include "lvcore/Common.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/ResultJournal.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TraceLog.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/Volume.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

struct PdfContext
{
    lv::plat::PdfWriter writer;
    fs::path path;  // the name the complete file gets
};

namespace {

constexpr const char* kAddTag = "JPI/PDF_AddImage()";
constexpr std::uint64_t kGiB = 0x40000000;
constexpr std::uint64_t kSlack = 5120;
constexpr std::uint64_t kPageReserve = 102400;
constexpr std::uint64_t kPageObjects = 1024;  // a page's dictionaries beside its image data

std::uint64_t minusSaturated(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// a name whose file is still being written (under its partial name) is taken too
bool nameTaken(const fs::path& path) { return lv::plat::PdfWriter::nameTaken(path); }

struct PageImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;         // what the page adds to the PDF
    JpegHandle jpeg = nullptr;       // type 0
    int components = 0;              // type 0: 1 gray, 3 colour
    std::vector<std::uint8_t> rows;  // type 2: the rows' stream, made once per page
    lv::plat::BitonalFilter filter = lv::plat::BitonalFilter::Flate;  // type 2: its filter
    ~PageImage() { DisposeJpegHandle(jpeg); }
};

std::int32_t addTo(lv::plat::PdfWriter& writer, const PageImage& image, float w, float h)
{
    if (image.jpeg != nullptr) {
        return writer.addJpegPage(w, h, *image.jpeg, image.width, image.height, image.components);
    }
    return writer.addBitonalStreamPage(w, h, image.rows, image.width, image.height, image.filter);
}

bool encodeRows(const LVIMG& page, std::vector<std::uint8_t>& out, lv::plat::BitonalFilter* filter)
{
    lv::plat::BitonalScratch scratch;
    return page.rowBytes > 0 && lv::plat::encodeBitonalRows(
                                    page.data, static_cast<std::uint32_t>(page.width),
                                    static_cast<std::uint32_t>(page.height),
                                    static_cast<std::size_t>(page.rowBytes), scratch, out, filter);
}

std::uint64_t fileSize(const fs::path& path, bool* found)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    *found = !ec;
    return ec ? 0 : size;
}

void removeFile(const fs::path& path)
{
    fs::path doomed = path;
    (void)DeleteFile(&doomed);
}

std::uint32_t clampU32(std::uint64_t v)
{
    return v > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<std::uint32_t>(v);
}

}  // namespace

void PreparePageEncoding(const LV_PAGE_COMPRESS& page, std::uint32_t quality, bool pdf,
                         PreparedPageEncoding* out)
{
    if (out == nullptr) {
        return;
    }
    out->bytes.clear();
    if (page.theLVIMG == nullptr || *page.theLVIMG == nullptr || page.hDesc == nullptr) {
        return;
    }
    const LVIMG& image = **page.theLVIMG;
    out->imageType = page.uiImageType;
    out->quality = quality;
    if (page.uiImageType == 0) {
        JpegHandle jpeg = nullptr;
        if (QTJPEG_CompressJPEG(&image, page.hDesc, quality, 0, &jpeg) == 0) {
            out->bytes = std::move(*jpeg);
        }
        DisposeJpegHandle(jpeg);
    } else if (page.uiImageType == 2 && pdf && image.depth == 1) {
        if (!encodeRows(image, out->bytes, &out->filter)) {
            out->bytes.clear();
        }
    }
}

JpegHandle TakePreparedJpeg(LV_PAGE_COMPRESS* page, std::uint32_t quality)
{
    PreparedPageEncoding* prepared = page != nullptr ? page->prepared : nullptr;
    if (prepared == nullptr || prepared->imageType != 0 || prepared->quality != quality ||
        prepared->bytes.empty() || page->hDesc == nullptr ||
        prepared->bytes.size() > 0xFFFFFFFFULL) {
        return nullptr;
    }
    auto* jpeg = new (std::nothrow) std::vector<std::uint8_t>(std::move(prepared->bytes));
    prepared->bytes.clear();
    if (jpeg != nullptr) {
        page->hDesc->dataSize = static_cast<std::uint32_t>(jpeg->size());
    }
    return jpeg;
}

std::int32_t GetVolumeInfo(fs::path* url, std::uint64_t* freeBytes)
{
    if (url == nullptr || freeBytes == nullptr || url->empty()) {
        return -50;
    }
    const fs::path where = *url;
    url->clear();
    std::uint64_t bytes = 0;
    const std::int32_t err = lv::plat::volumeInfo().freeBytes(where, &bytes);
    if (err != 0) {
        return err;
    }
    *freeBytes = bytes;
    return 0;
}

std::int32_t readBitmapInfo(const LVIMG* page, BitmapInfo* out)
{
    if (page == nullptr || page->depth != 1) {
        LvTraceFailure("JPI/readBitmapInfo()", 0, -50, "theWorld is NULL");
        return -50;
    }
    if (out == nullptr) {
        LvTraceFailure("JPI/readBitmapInfo()", 0, -50, "bi is NULL");
        return -50;
    }
    *out = BitmapInfo{page->width, page->height, 1, 1, page->rowBytes, page->size, 0,
                      0,           page->data,   0};
    return 0;
}

std::int32_t PDF_Start(fs::path* url, PdfContextRef* out)
{
    constexpr const char* kTag = "JPI/PDF_Start()";
    if (out != nullptr) {
        *out = nullptr;
    }
    if (url == nullptr || url->empty() || out == nullptr) {
        LvTraceFailure(kTag, 0, -50, "urlPDFFile is NULL");
        return -50;
    }
    fs::path target = *url;
    if (nameTaken(target)) {
        fs::path stem = target;
        stem.replace_extension();
        bool found = false;
        for (int n = 0; n <= 255 && !found; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%.3d.pdf", n);
            target = stem;
            target += suffix;
            found = !nameTaken(target);
        }
        if (!found) {
            // an existing result file is never replaced
            LvTraceFailure(kTag, 0, -37, "Invalid name.");
            return -37;
        }
    }
    auto context = std::unique_ptr<PdfContext>(new (std::nothrow) PdfContext());
    if (!context) {
        return -108;
    }
    const char* creator = GetCommentWithHardWareType(nullptr);
    std::int32_t err = context->writer.open(target, creator != nullptr ? creator : "");
    if (err == -43) {
        err = -50;  // the folder does not exist
    }
    if (err != 0) {
        LvTraceFailure(kTag, 0, err, "The PDF file cannot be created.");
        return err;
    }
    // until it is complete the file is noted, so that a start after an abrupt end finishes
    // it with the pages that reached it
    lv::core::noteResultPending(target, target);
    context->path = target;
    *url = target;
    *out = context.release();
    return 0;
}

namespace {

// The complete file of a PDF whose rename failed: under the next free name of its folder when
// only its name was taken meanwhile, else copied out of the folder that can no longer take it.
std::int32_t placeHeldFile(PdfContext& pdf, fs::path* placedAt)
{
    const fs::path folder = pdf.path.parent_path();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path name = lv::core::freeResultName(pdf.path);
        if (name.empty()) {
            break;
        }
        const std::int32_t r = lv::plat::renameNoReplace(pdf.writer.partialPath(), name);
        if (r == 0) {
            (void)pdf.writer.releaseCompleteFile(false);
            lv::core::forgetResult(pdf.path);
            *placedAt = name;
            return 0;
        }
        if (r != lv::os::dupFNErr) {
            break;
        }
    }
    std::error_code ec;
    const std::int32_t code = fs::is_directory(folder, ec) ? kPdfFolderNotWritable : kPdfFolderGone;
    const fs::path kept = lv::core::keepResultElsewhere(
        pdf.path, [&pdf](const fs::path& to) { return pdf.writer.copyCompleteFileTo(to); });
    if (kept.empty()) {
        // what is left of it stays under its partial name, still noted for a later start
        if (pdf.writer.releaseCompleteFile(false)) {
            lv::core::forgetResult(pdf.path);
        }
        return code;
    }
    const bool partialLeft = !pdf.writer.releaseCompleteFile(true);
    lv::core::resultKeptElsewhere(pdf.path, kept, partialLeft);
    *placedAt = kept;
    return code;
}

}  // namespace

std::int32_t PDF_End(PdfContextRef* pdf, fs::path* placedAt)
{
    fs::path ignored;
    fs::path& placed = placedAt != nullptr ? *placedAt : ignored;
    placed.clear();
    if (pdf == nullptr || *pdf == nullptr) {
        return 0;
    }
    std::int32_t err = (*pdf)->writer.closeOrHold();
    if (err == 0) {
        lv::core::resultFileCompleted((*pdf)->path);
        placed = (*pdf)->path;
    } else if ((*pdf)->writer.holdsCompleteFile()) {
        err = placeHeldFile(**pdf, &placed);
    } else {
        lv::core::forgetResult((*pdf)->path);  // the writer removed what it had
    }
    delete *pdf;
    *pdf = nullptr;
    return err;
}

std::int32_t PDF_AddImage(PdfContextRef pdf, LV_PAGE_COMPRESS* page,
                          const PdfAddImageOptions& options, PdfFileTotals* totals)
{
    LvTraceEnter(kAddTag);
    auto fail = [](std::int32_t code, const char* text) {
        LvTraceFailure(kAddTag, 0, code, text);
        return code;
    };
    if (pdf == nullptr) {
        return fail(kPdfGeneralFailure, "pdfContext is NULL");
    }
    // a save folder removed while the job runs: the open file still has its volume, and its
    // pages are put elsewhere when it is complete
    std::error_code gone;
    const fs::path volume = fs::exists(options.volume, gone) || options.volume.empty()
                                ? options.volume
                                : pdf->writer.openFilePath();
    if (page == nullptr || page->theLVIMG == nullptr || *page->theLVIMG == nullptr ||
        page->hDesc == nullptr || totals == nullptr) {
        return fail(kPdfGeneralFailure, "pstrcCompBuf is NULL");
    }
    const std::int32_t hRes = page->hDesc->hRes;
    const std::int32_t vRes = page->hDesc->vRes;
    if (hRes <= 0 || vRes <= 0) {
        return fail(kPdfGeneralFailure, "The resolution of the page is not valid.");
    }
    std::uint64_t freeBytes = 0;
    PageImage image;
    LVIMG*& lvimg = *page->theLVIMG;
    image.width = static_cast<std::uint32_t>(lvimg->width);
    image.height = static_cast<std::uint32_t>(lvimg->height);
    if (page->uiImageType == 0) {
        image.jpeg = TakePreparedJpeg(page, options.quality);
        const std::int32_t err = image.jpeg != nullptr
                                     ? 0
                                     : QTJPEG_CompressJPEG(lvimg, page->hDesc, options.quality,
                                                           page->uiImageType, &image.jpeg);
        if (err != 0) {
            return fail(err == kPdfCompressFailed ? err : kPdfGeneralFailure,
                        "QTJPEG_CompressJPEG() failed.");
        }
        image.components = (lvimg->depth == 8 || lvimg->depth == 40) ? 1 : 3;
        DisposeLVIMG(lvimg);
        lvimg = nullptr;
        image.bytes = image.jpeg->size();
        totals->similarDiskSize += image.bytes;
        if (lv::plat::volumeInfo().freeBytes(volume, &freeBytes) != 0) {
            return fail(kPdfGeneralFailure, "GetVolumeInfo() failed.");
        }
        // the pages before this one are in the file already: the free space is weighed
        // against what this page adds
        if (minusSaturated(freeBytes, kSlack) < image.bytes) {
            return fail(kPdfDiskFull, "Not enough free space.");
        }
    } else if (page->uiImageType == 2) {
        BitmapInfo info;
        const std::int32_t err = readBitmapInfo(lvimg, &info);
        if (err != 0) {
            return err;
        }
        PreparedPageEncoding* prepared = page->prepared;
        if (prepared != nullptr && prepared->imageType == 2 && !prepared->bytes.empty()) {
            image.rows = std::move(prepared->bytes);
            image.filter = prepared->filter;
            prepared->bytes.clear();
        } else if (!encodeRows(*lvimg, image.rows, &image.filter)) {
            return fail(kPdfGeneralFailure, "The page cannot be compressed.");
        }
        (void)info;
        // what the page adds to the file is its compressed rows, not its 1-bit data (some
        // thirty times more for a typed page)
        image.bytes = image.rows.size() + kPageObjects;
        totals->similarDiskSize += image.bytes;
        if (lv::plat::volumeInfo().freeBytes(volume, &freeBytes) != 0) {
            return fail(kPdfGeneralFailure, "GetVolumeInfo() failed.");
        }
        if (image.bytes > freeBytes) {
            return fail(kPdfDiskFull, "Not enough free space.");
        }
    } else {
        // type 1 (PNG after compression) is produced by no model: refused like any other
        return fail(kPdfGeneralFailure, "u16ImgType is invalied");
    }

    const float widthPt = static_cast<float>((static_cast<std::uint64_t>(image.width) * 72) / hRes);
    const float heightPt =
        static_cast<float>((static_cast<std::uint64_t>(image.height) * 72) / vRes);
    if (!(widthPt > 0) || !(heightPt > 0)) {
        return fail(kPdfGeneralFailure, "The page is smaller than one point.");
    }

    const std::uint32_t before = totals->similarSize;
    std::uint64_t similar = before;
    const fs::path& pageFile = options.pageFile;
    const bool onePage = !pageFile.empty();
    if (onePage) {
        const fs::path folder = pageFile.parent_path();
        std::uint64_t folderVolume = 0;
        std::uint64_t pdfVolume = 0;
        std::uint64_t folderFree = 0;
        auto& volumes = lv::plat::volumeInfo();
        if (volumes.volumeId(folder, &folderVolume) != 0 ||
            volumes.volumeId(volume, &pdfVolume) != 0 ||
            volumes.freeBytes(folder, &folderFree) != 0) {
            return fail(kPdfGeneralFailure, "The volume cannot be resolved.");
        }
        const std::uint64_t needed = folderVolume == pdfVolume ? 2 * image.bytes : image.bytes;
        if (minusSaturated(folderFree, kSlack) < needed) {
            return fail(kPdfDiskFull, "Not enough free space for the page file.");
        }
        lv::plat::PdfWriter single;
        if (single.open(pageFile, "Lumivane Manager") != 0 ||
            addTo(single, image, widthPt, heightPt) != 0 || single.close() != 0) {
            return fail(kPdfDiskFull, "The page file cannot be written.");
        }
        bool found = false;
        const std::uint64_t size = fileSize(pageFile, &found);
        if (!found) {
            return fail(kPdfDiskFull, "The page file cannot be found.");
        }
        similar += size;
    }
    auto refuse = [&](std::int32_t code, const char* text) {
        if (onePage) {
            removeFile(pageFile);
        }
        totals->similarSize = before;
        return fail(code, text);
    };
    if (similar > kGiB) {
        return refuse(kPdfFileTooLarge, "The PDF would exceed 1 GB.");
    }
    if (similar + options.scanFileSize > kGiB) {
        return refuse(kPdfScanTooLarge, "The scan's files would exceed 1 GB.");
    }
    totals->similarSize = clampU32(similar);

    const bool newerSystem = lv::core::emulatedSystemVersion() >= 0x1050;
    std::uint64_t threshold = kPdfMutexThreshold;
    if (onePage && options.reserve) {
        const PdfPageReserve& r = *options.reserve;
        std::uint64_t reserve = 0;
        if (r.searchable) {
            std::uint64_t volumeFree = 0;
            if (lv::plat::volumeInfo().freeBytes(volume, &volumeFree) != 0) {
                return fail(kPdfGeneralFailure, "GetVolumeInfo() failed.");
            }
            if (r.onSystemDisk && !newerSystem) {
                volumeFree = minusSaturated(volumeFree, similar);
            }
            if (options.scanFileSize + similar > volumeFree && volumeFree < 4 * kGiB) {
                return refuse(kPdfDiskFull, "Not enough free space for the searchable PDF.");
            }
            reserve = r.firstPageOnly ? kPageReserve : kPageReserve * options.pageCount;
        }
        threshold = reserve + ((r.markerKeywords && newerSystem) ? 0x20200000 : 0x20000000);
    }

    const bool large = similar >= threshold;
    const bool takeLock = large && !totals->pdfMakeThreadLock && options.deviceData != nullptr;
    std::int32_t err = 0;
    if (takeLock) {
        std::lock_guard hold(*options.deviceData);
        err = addTo(pdf->writer, image, widthPt, heightPt);
    } else {
        err = addTo(pdf->writer, image, widthPt, heightPt);
    }
    totals->pdfMakeThreadLock = large;
    if (err == lv::os::dskFulErr) {
        // the volume filled while the page was written: told like the space checks above
        return fail(kPdfDiskFull, "The page cannot be written: the disk is full.");
    }
    if (err != 0) {
        return fail(kPdfGeneralFailure, "The page cannot be written.");
    }
    LvTraceExit(kAddTag);
    return 0;
}
