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
inline constexpr std::int32_t kPdfNoImage = -7105;     // the page draws no image of ours

inline constexpr ErrorInfo kPdfErrors[] = {
    {kPdfDamaged, "kPdfDamaged", "not a PDF file, or damaged or truncated"},
    {kPdfEncrypted, "kPdfEncrypted", "encrypted PDF files are not read"},
    {kPdfTooLarge, "kPdfTooLarge", "PDF file too large"},
    {kPdfNoSuchPage, "kPdfNoSuchPage", "no such page"},
    {kPdfNoImage, "kPdfNoImage", "the page draws no image"},
};
static_assert(codesAreUnique(kPdfErrors));

/// Largest input file read, and most pages in one document.
inline constexpr std::uint64_t kPdfMaxFileBytes = 0x80000000;  // 2 GiB
inline constexpr std::size_t kPdfMaxPages = 100000;

/// Document information entries: key without the leading slash ("Keywords", "Creator") to
/// UTF-8 text.
using PdfInfo = std::map<std::string, std::string>;

/// The image a page of ours draws, as stored in the file.
struct PdfPageImage
{
    float mediaBox[4] = {};  // llx, lly, urx, ury in points
    std::string key;         // its name in the resources ("Im0")
    bool bitonal = false;    // 1-bit rows (Flate-compressed or stored plain); else JPEG data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;  // JPEG bytes exactly as stored, or the decoded rows
};

enum class PdfWriteMode
{
    NewFileOnly,        // -48 when the destination exists; it is never replaced
    ReplaceAtomically,  // an existing destination is replaced by one rename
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
    /// The image that page `index` (0-based) draws: the page needs a content stream and a
    /// media box of four numbers; in its resources' XObjects the last stream named "Im..."
    /// or "Fm..." is taken, a form ("Fm...") being searched the same way in its own
    /// resources (at most 8 forms deep). The image needs Type XObject, Subtype Image, an
    /// integer BitsPerComponent and Width and Height from 1 to 65535; a Flate filter or none
    /// marks 1-bit rows (decoded here), any other filter JPEG data (kept as stored). 0,
    /// -50 closed or null out, kPdfNoSuchPage, kPdfNoImage (*out is then empty), kPdfDamaged.
    [[nodiscard]] std::int32_t pageImage(std::size_t index, PdfPageImage* out) const;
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
