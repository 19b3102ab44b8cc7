// PDF output written page by page during a scan: open, add a page with the size and space
// limits of the output, close.
#pragma once

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvplat/PdfWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

/// A face's page encoded as the page writers encode it, made on the face's own thread before
/// its hand-over (PreparePageEncoding), so that the hand-overs, which keep the faces' order,
/// only write. A writer uses it when it was made for the same image type and quality, and
/// encodes the page itself otherwise; the bytes are the same either way.
struct PreparedPageEncoding
{
    std::uint16_t imageType = 0;  // 0: a JPEG stream; 2: the 1-bit rows' stream for a PDF
    std::uint32_t quality = 0;    // type 0: the JPEG's quality, 0-1024
    lv::plat::BitonalFilter filter = lv::plat::BitonalFilter::Flate;  // type 2: the stream's
    std::vector<std::uint8_t> bytes;  // empty: nothing prepared (or already taken)
};

/// One processed face handed to the page writers.
struct LV_PAGE_COMPRESS
{
    std::uint16_t uiImageType = 0;  // 0 colour or gray page as JPEG; 2 black-and-white page
    LVIMG** theLVIMG = nullptr;     // null for a dropped face
    ImageDescription* hDesc = nullptr;
    std::int32_t siIMFRStatus = 0;
    std::uint8_t bFront = 0;
    /// Lent with the page, or null; a writer may take its bytes.
    PreparedPageEncoding* prepared = nullptr;
};

/// Encodes the page as the page writers will at `quality`: type 0 as JPEG (into PDF files and
/// JPEG files alike), type 2 with its smaller lossless filter for PDF files (`pdf`); nothing for
/// the rest. *out is replaced, and left empty when nothing is prepared or the encoder fails (the
/// writer then meets the failure itself). Safe beside another face's encoding.
void PreparePageEncoding(const LV_PAGE_COMPRESS& page, std::uint32_t quality, bool pdf,
                         PreparedPageEncoding* out);

/// The prepared JPEG of a type-0 page made at `quality`, taken out of page->prepared into a
/// new handle (hDesc->dataSize set to its length); null when there is none to use.
JpegHandle TakePreparedJpeg(LV_PAGE_COMPRESS* page, std::uint32_t quality);

/// The device object's device-data mutex, held while a large PDF draws a page so that the
/// device threads reading scanner data wait meanwhile.
class DeviceDataLock
{
public:
    virtual ~DeviceDataLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

/// An open PDF; one per scan controller, used by one thread at a time.
struct PdfContext;
using PdfContextRef = PdfContext*;

inline constexpr std::int32_t kPdfGeneralFailure = static_cast<std::int32_t>(0xf0000001);
inline constexpr std::int32_t kPdfCompressFailed = 9;
inline constexpr std::int32_t kPdfFileTooLarge = 36;
inline constexpr std::int32_t kPdfDiskFull = 38;
inline constexpr std::int32_t kPdfScanTooLarge = 48;
/// The PDF size above which a page is drawn under the device-data mutex.
inline constexpr std::uint64_t kPdfMutexThreshold = 0x20000000;

/// Opens a new PDF for *url; a taken name is numbered name000.pdf to name255.pdf (*url
/// updated). An existing file is never replaced: -37 when all names are taken. 0; -50 for a
/// null or empty url or a missing folder; otherwise the creation's code. *out null on failure.
[[nodiscard]] std::int32_t PDF_Start(std::filesystem::path* url, PdfContextRef* out);

/// What the searchable-PDF and keyword steps will need of the page's volume later on.
struct PdfPageReserve
{
    bool searchable = false;      // a searchable copy will be made: room for it is checked
    bool onSystemDisk = false;    // the save folder shares the system's volume
    bool firstPageOnly = false;   // only the first page is recognised: one page's reserve
    bool markerKeywords = false;  // keywords will be added: a larger file before the lock
};

/// How one page is added.
struct PdfAddImageOptions
{
    std::uint32_t quality = 0;              // compression, 0-1024
    std::filesystem::path volume;           // any location on the PDF's volume
    std::filesystem::path pageFile;         // empty, or a one-page PDF to write as well
    std::optional<PdfPageReserve> reserve;  // only with a page file
    std::uint32_t scanFileSize = 0;         // bytes of the job's earlier result files
    std::uint32_t pageCount = 0;            // pages of the job so far, this one included
    DeviceDataLock* deviceData = nullptr;   // null: nothing to hold while drawing
};

/// The running totals of one PDF, carried from page to page by the caller.
struct PdfFileTotals
{
    std::uint32_t similarSize = 0;      // the file's expected size
    std::uint64_t similarDiskSize = 0;  // bytes of page data added
    bool pdfMakeThreadLock = false;     // the last page was drawn past the lock threshold
};

/// Adds one page. Results: 0, 9, 36, 38, 48, -50, kPdfGeneralFailure. A refused page
/// (36, 38, 48) is not in the PDF, its one-page file is gone and totals->similarSize is
/// as before.
[[nodiscard]] std::int32_t PDF_AddImage(PdfContextRef pdf, LV_PAGE_COMPRESS* page,
                                        const PdfAddImageOptions& options, PdfFileTotals* totals);

/// PDF_End: the complete file could not be put in its folder, which can no longer be written
/// to (or is gone); its pages went to another folder of the user (keepResultElsewhere).
inline constexpr std::int32_t kPdfFolderNotWritable = -54;
inline constexpr std::int32_t kPdfFolderGone = -43;

/// Completes and closes the PDF and sets *pdf to null; null is allowed (0). A PDF that
/// could not be completed is removed and its code returned. A complete PDF whose name was
/// taken meanwhile gets the next free name in its folder (0); one whose folder can no longer
/// take it gives kPdfFolderNotWritable or kPdfFolderGone. *placedAt (optional) receives where
/// the complete file is, empty when no folder took it (its partial file then stays where it
/// was, noted for a later start, unless its folder is gone).
[[nodiscard]] std::int32_t PDF_End(PdfContextRef* pdf, std::filesystem::path* placedAt = nullptr);

/// Free bytes of the volume holding *url, which is cleared once resolved.
/// 0, -50 null arguments, -43 missing item, -4960 other failure.
[[nodiscard]] std::int32_t GetVolumeInfo(std::filesystem::path* url, std::uint64_t* freeBytes);

/// Drawing description of a 1-bit page. -50 for nulls.
[[nodiscard]] std::int32_t readBitmapInfo(const LVIMG* page, BitmapInfo* out);
