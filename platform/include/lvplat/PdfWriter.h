// Streaming PDF writer: pages go to the file as they are added, so only the current page is
// in memory; the page tree, /Info and the cross-reference table are written by close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// bytes compressed as a /FlateDecode stream expects them (out replaced); false when the
/// compressor fails (out of memory).
[[nodiscard]] bool flateCompress(std::span<const std::uint8_t> bytes,
                                 std::vector<std::uint8_t>& out);

/// 1-bit rows (MSB first, rowBytes apart) as a Flate stream (out replaced; `plain` is
/// scratch for rows with padding). False for bad arguments or when the compressor finds no
/// memory.
[[nodiscard]] bool flateBitonalRows(const std::uint8_t* rows, std::uint32_t width,
                                    std::uint32_t height, std::size_t rowBytes,
                                    std::vector<std::uint8_t>& plain,
                                    std::vector<std::uint8_t>& out);

/// How a black-and-white page's rows are stored in the file.
enum class BitonalFilter : std::uint8_t
{
    Flate,  // /FlateDecode of the rows
    G4,     // /CCITTFaxDecode, Group 4 (/K -1), black as 1 (/BlackIs1 true)
};

/// Scratch memory of encodeBitonalRows, kept between pages.
struct BitonalScratch
{
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> other;
};

/// 1-bit rows (MSB first, bit 1 black, rowBytes apart) as the smaller of their CCITT Group 4
/// and Flate streams, the page's lossless filter for addBitonalStreamPage (out replaced,
/// *filter set). A page that the Group 4 coder cannot take is stored with Flate. False for
/// bad arguments or when no encoder finds memory.
[[nodiscard]] bool encodeBitonalRows(const std::uint8_t* rows, std::uint32_t width,
                                     std::uint32_t height, std::size_t rowBytes,
                                     BitonalScratch& scratch, std::vector<std::uint8_t>& out,
                                     BitonalFilter* filter);

/// One PDF file being written. Not thread-safe: one owner thread at a time.
/// Codes: 0; -48 the name is taken (an existing file is never replaced); -43 missing folder;
/// -108 no memory;
/// -54 permission; -34 no room; -36 I/O error; -50 bad argument or not open; -4960 other.
///
/// The pages go to a hidden file beside the name (partialPathOf), which close() renames to
/// the name once the file is complete and synced: the name never shows a file without its
/// trailer, whatever happens to the process meanwhile.
class PdfWriter
{
public:
    PdfWriter() = default;
    /// An open writer is abandoned: its incomplete file is removed.
    ~PdfWriter();

    /// The hidden name a file is written under until close(): ".NAME.part" in its folder.
    static std::filesystem::path partialPathOf(const std::filesystem::path& path);
    /// True when path or its partial name exists (a writer may hold the name).
    static bool nameTaken(const std::filesystem::path& path);
    /// Completes a partial file that a process left when it ended before close(): the
    /// pages that reached the file whole are kept, anything after the last of them is cut,
    /// and the page tree, /Info and cross-reference table are appended, so the file passes a
    /// PDF check. The file stays where it is. 0 with *pages set; -43 missing; -50 not a file
    /// of this writer, or no whole page in it; ioErr (-36) when a read of it fails (it is
    /// then left unchanged: whole pages may lie past the failure) or the disk fails a write;
    /// or another write code.
    [[nodiscard]] static std::int32_t completeInterrupted(const std::filesystem::path& partial,
                                                          std::size_t* pages);
    /// Tests: completeInterrupted's reads of bytes from `offset` on fail as a failing disk's
    /// do (UINT64_MAX: none fail).
    static void failPartialReadsFromForTesting(std::uint64_t offset);
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    /// Creates path (mode 0644) and writes the header. creator becomes /Creator in /Info
    /// (left out when empty).
    [[nodiscard]] std::int32_t open(const std::filesystem::path& path, std::string_view creator);
    /// A further text entry of /Info, written by close (key: letters and digits only).
    /// -50 for another key.
    [[nodiscard]] std::int32_t setInfo(std::string_view key, std::string_view value);
    /// A page of widthPt x heightPt points showing the JPEG data unchanged (DCTDecode).
    /// components 1 (gray) or 3. A page that does not reach the file whole (a full disk) is
    /// taken back out of it: the pages before it stay, and close() can still complete the
    /// file. The same holds for the other page calls.
    [[nodiscard]] std::int32_t addJpegPage(float widthPt, float heightPt,
                                           std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                           std::uint32_t height, int components);
    /// A page showing 1-bit rows (MSB first, rowBytes apart) as an indexed image in which bit 1
    /// is black and bit 0 white, stored with the smaller lossless filter (encodeBitonalRows).
    /// -108 when the encoders find no memory.
    [[nodiscard]] std::int32_t addBitonalPage(float widthPt, float heightPt,
                                              const std::uint8_t* rows, std::uint32_t width,
                                              std::uint32_t height, std::size_t rowBytes);
    /// The same page from the rows' stream made by encodeBitonalRows (or flateBitonalRows
    /// with BitonalFilter::Flate), so that a page written to several files is encoded once.
    [[nodiscard]] std::int32_t addBitonalStreamPage(float widthPt, float heightPt,
                                                    std::span<const std::uint8_t> stream,
                                                    std::uint32_t width, std::uint32_t height,
                                                    BitonalFilter filter);
    /// A page showing an image stream whose dictionary entries (without /Type, /Subtype and
    /// /Length, e.g. "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8
    /// /Filter /DCTDecode") and bytes are written as given, drawn over the whole page, then
    /// `overlay` (content operators) drawn over it with `resources` (entries of the page's
    /// /Resources dictionary besides /XObject, e.g. "/Font << /F1 7 0 R >>"). The overlay is
    /// Flate-compressed.
    [[nodiscard]] std::int32_t addImageStreamPage(float widthPt, float heightPt,
                                                  std::string_view imageEntries,
                                                  std::span<const std::uint8_t> imageBytes,
                                                  std::string_view overlay,
                                                  std::string_view resources);
    /// An object number for an object written later with writeObject (before close).
    std::uint32_t reserveObject();
    /// Writes object `number` from reserveObject: a dictionary (with its << >>), followed by
    /// `stream` as its stream when `isStream` (the /Length entry is added here).
    [[nodiscard]] std::int32_t writeObject(std::uint32_t number, std::string_view dictionary,
                                           std::span<const std::uint8_t> stream = {},
                                           bool isStream = false);
    /// Completes and closes the file and renames it to the name given to open(), never over
    /// a file that took the name meanwhile (-48). A writer that failed earlier removes its
    /// file and returns the first failure's code; so does a failed rename.
    [[nodiscard]] std::int32_t close();
    /// close(), except that when only the rename fails (the name was taken, -48, the folder
    /// can no longer be written to, -54, or is gone, -43) the complete file is kept: its
    /// partial file stays, and the writer holds the file open (holdsCompleteFile) so that its
    /// pages can still be copied elsewhere, even out of a folder that was removed. The
    /// destructor never removes a held file.
    [[nodiscard]] std::int32_t closeOrHold();
    /// True after a closeOrHold() whose rename failed, until releaseCompleteFile.
    bool holdsCompleteFile() const { return m_fd >= 0 && m_complete; }
    /// Writes the held complete file to `target`, a name that must be free (-48 otherwise),
    /// whole or not at all (a temporary file beside it takes the name once synced). 0, -50
    /// when no complete file is held, or the codes of the write.
    [[nodiscard]] std::int32_t copyCompleteFileTo(const std::filesystem::path& target);
    /// Lets go of the held complete file; its partial file is removed when `removePartial`.
    /// True when no partial file is left behind.
    bool releaseCompleteFile(bool removePartial);
    /// The hidden partial file's name (empty before open()).
    const std::filesystem::path& partialPath() const { return m_partial; }
    /// A path that reaches the file being written through its descriptor, also after its
    /// folder was removed (volume queries follow it); empty when no file is open.
    std::filesystem::path openFilePath() const;

    bool isOpen() const { return m_fd >= 0 && !m_complete; }
    /// Bytes in the file so far (buffered bytes included).
    std::uint64_t bytesWritten() const { return m_offset; }
    std::size_t pageCount() const { return m_pages.size(); }

private:
    std::int32_t beginObject(std::uint32_t number);
    std::int32_t put(std::string_view text);
    std::int32_t putBytes(const std::uint8_t* bytes, std::size_t count);
    std::int32_t flush();
    std::int32_t addPage(float widthPt, float heightPt, std::uint32_t imageObject,
                         std::string_view overlay = {}, std::string_view resources = {});
    /// Page tree, catalog, /Info, cross-reference table and trailer; then flush and fsync.
    std::int32_t writeTail();
    /// After a page failed to reach the file: cuts the file back to the last whole page and
    /// clears the failure when that worked. Returns the failure's code.
    std::int32_t dropPartialPage();
    void abandon();

    int m_fd = -1;
    std::filesystem::path m_path;     // the name the complete file gets
    std::filesystem::path m_partial;  // where it is written until then
    std::string m_creator;
    std::string m_info;  // further /Info entries
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_offset = 0;                  // file offset of the next byte put
    std::vector<std::uint64_t> m_objectOffsets;  // by object number; 0 not yet written
    std::vector<std::uint32_t> m_pages;          // page object numbers
    std::int32_t m_failure = 0;                  // first write failure, sticky
    bool m_complete = false;                     // closed whole, but not under its name
    std::uint64_t m_lastPageEnd = 0;             // file offset after the last whole page
    std::size_t m_lastPageObjects = 0;           // objects numbered up to then
    BitonalScratch m_scratch;                    // reused per page
    std::vector<std::uint8_t> m_packed;          // a page's rows encoded, reused per page
};

}  // namespace lv::plat
