// Reading finished PDF files: page counts, document information entries, and new files made
// of pages of other PDFs. Scanned image streams are carried over byte for byte.
//
// Every file is written to a temporary file in the destination folder, synced and then
// renamed into place, so a failed write leaves the destination as it was and no partial file
// behind. Nothing here throws.
#pragma once

#include "lvplat/Errors.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv::plat {

// Codes of this layer besides 0 and the OS codes of lvplat/OsErrors.h (-43 missing file or
// folder, -48 destination exists, -50 bad argument, -54 permission, -44 read-only volume,
// -34 no room, -36 I/O error, -108 out of memory, -4960 other).
inline constexpr std::int32_t kPdfDamaged = -7101;     // not a PDF, damaged or truncated
inline constexpr std::int32_t kPdfEncrypted = -7102;   // encrypted (with or without password)
inline constexpr std::int32_t kPdfTooLarge = -7103;    // above kPdfMaxFileBytes or kPdfMaxPages
inline constexpr std::int32_t kPdfNoSuchPage = -7104;  // page range outside the document
inline constexpr std::int32_t kPdfNoImage = -7105;     // the page holds no image as we store it

inline constexpr ErrorInfo kPdfErrors[] = {
    {kPdfDamaged, "kPdfDamaged", "not a PDF file, or damaged or truncated"},
    {kPdfEncrypted, "kPdfEncrypted", "encrypted PDF files are not read"},
    {kPdfTooLarge, "kPdfTooLarge", "PDF file too large"},
    {kPdfNoSuchPage, "kPdfNoSuchPage", "no such page"},
    {kPdfNoImage, "kPdfNoImage", "the page holds no usable image"},
};
static_assert(codesAreUnique(kPdfErrors));

/// Largest input file read, and most pages in one document.
inline constexpr std::uint64_t kPdfMaxFileBytes = 0x80000000;  // 2 GiB
inline constexpr std::size_t kPdfMaxPages = 100000;

/// Document information entries: key without the leading slash ("Keywords", "Creator") to
/// UTF-8 text.
using PdfInfo = std::map<std::string, std::string>;

enum class PdfWriteMode
{
    NewFileOnly,        // -48 when the destination exists; it is never replaced
    ReplaceAtomically,  // an existing destination is replaced by one rename
};

/// The scanned image of one page as it is stored, found without rendering the page.
struct PdfPageImage
{
    double mediaBox[4] = {};  // x0, y0, x1, y1
    /// 1-bit rows, unfiltered, /FlateDecode alone or CCITT Group 4 (/CCITTFaxDecode with /K
    /// below 0) alone; else JPEG data
    bool bitonal = false;
    std::int64_t width = 0;  // /Width and /Height as stored (not checked against the data)
    std::int64_t height = 0;
    std::int64_t bitsPerComponent = 0;
    /// Image dictionary entries that write the stream again unchanged: /Width, /Height,
    /// /BitsPerComponent, /Filter and, when they can be written without other objects,
    /// /ColorSpace, /DecodeParms and /Decode.
    std::string entries;
    bool colourSpaceKept = false;   // /ColorSpace is among the entries
    std::vector<std::uint8_t> raw;  // the stream's bytes as stored
    /// The stream with its general filters (Flate and the like) or its Group 4 code undone,
    /// or as stored when it has none:
    /// the 1-bit rows of the raw kind (at most what Width and Height need; from Group 4 code
    /// the filter's output: black as 1 with /BlackIs1 true, else as 0), or the JPEG bytes
    /// behind a Flate filter. Empty for a stream filtered by /DCTDecode alone.
    std::vector<std::uint8_t> decoded;
    /// The data for the decoder: decoded when filled, else raw.
    const std::vector<std::uint8_t>& data() const { return decoded.empty() ? raw : decoded; }
};

/// One PDF file opened for reading. The file stays open until the object goes; it may be
/// replaced on disk meanwhile (writeWithInfo over its own path). One thread at a time.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    /// Opens path. 0, -43 missing, -54 unreadable, -50 not a regular file, kPdfDamaged,
    /// kPdfEncrypted, kPdfTooLarge. A failed open leaves the object closed.
    [[nodiscard]] std::int32_t open(const std::filesystem::path& path);
    bool isOpen() const;
    /// 0 when closed.
    std::size_t pageCount() const;
    /// The text entries of the document information dictionary; entries of other kinds
    /// are left out. Empty when closed or when the document has none.
    PdfInfo info() const;
    /// The image of page `index` (0-based), named "Im<number>" or "Im<number - 1>" in the
    /// page's XObject resources, or "Im<number>" inside the form "Fm<number>", or else the
    /// page's only image whatever its name. 0,
    /// kPdfNoSuchPage, kPdfNoImage (no content stream, no media box of four numbers, no such
    /// image, not an image, no integer size or depth, unfiltered data that is not 1-bit,
    /// CCITT data that is not 1-bit Group 4 of the image's width, or that cannot be decoded),
    /// kPdfDamaged, -108, -50.
    [[nodiscard]] std::int32_t pageImage(std::size_t index, int number, PdfPageImage* out) const;
    /// Writes the document to dest with entries set in its information dictionary (other
    /// entries kept). dest may be the opened file itself with ReplaceAtomically. 0, -50
    /// closed or bad key (empty, or holding a NUL, space or PDF delimiter), kPdfDamaged when
    /// the file turns out damaged while being copied, and the write codes of PdfJoiner::write.
    [[nodiscard]] std::int32_t writeWithInfo(const std::filesystem::path& dest,
                                             const PdfInfo& entries, PdfWriteMode mode);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Builds a new PDF from pages of other PDFs, in the order they are added. Each source is
/// read while it is added and closed again; its image streams are kept in memory until
/// write. One thread at a time.
class PdfJoiner
{
public:
    static constexpr std::size_t kAllPages = static_cast<std::size_t>(-1);

    PdfJoiner();
    ~PdfJoiner();
    PdfJoiner(const PdfJoiner&) = delete;
    PdfJoiner& operator=(const PdfJoiner&) = delete;

    /// Appends pages first .. first + count - 1 (0-based) of file; kAllPages takes the rest.
    /// Either every page asked for is added or none. Codes of PdfDocument::open, and
    /// kPdfNoSuchPage when the range is not inside the document (an empty range of an
    /// empty document is fine), kPdfTooLarge when the joined pages would pass kPdfMaxPages.
    /// The text entries of the first file's information dictionary become the joined file's.
    [[nodiscard]] std::int32_t addPages(const std::filesystem::path& file, std::size_t first = 0,
                                        std::size_t count = kAllPages);
    std::size_t pageCount() const;
    /// Entries set in the joined file's information dictionary at write (others kept).
    /// -50 for a bad key (see PdfDocument::writeWithInfo); nothing is set then.
    [[nodiscard]] std::int32_t setInfo(const PdfInfo& entries);
    /// Writes the joined pages to dest (mode 0644). 0, -48 dest exists with NewFileOnly,
    /// -43 missing folder, -50 bad name, -54 permission, -44 read-only volume, -34 no room,
    /// -36 I/O error, -4960 other. On failure dest is unchanged and no temporary file stays.
    /// The joiner keeps its pages and may write again.
    [[nodiscard]] std::int32_t write(const std::filesystem::path& dest, PdfWriteMode mode);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::plat
