// Streaming PDF writer.
//
// Contents
//   codeOfErrno() ... flateCompress()  numbers, texts and streams in PDF syntax
//   open() / abandon()                 a new file under its hidden partial name
//   putBytes() / beginObject()         bytes and objects, with the offsets the xref needs
//   addPage() / dropPartialPage()      a page's three objects; a page cut short taken back
//   addJpegPage() ...                  the page kinds: JPEG, 1-bit rows (CCITT or Flate),
//                                      and streams encoded before
//   setInfo() / writeObject()          /Info entries and objects written apart from a page
//   writeTail() / close()              catalog, page tree, /Info, xref and trailer; renamed
//   closeOrHold() ...                  a complete file whose name is taken is held open, to
//                                      be copied where it can go or released
//   PartialReader                      the whole objects of a partial file, by their ends
//   completeInterrupted()              a file a stopped job left partial: completed from
//                                      its whole pages, or left as it was when unreadable
//
// Method
//   Objects 1 (catalog), 2 (page tree) and 3 (/Info) are written last; each page adds an
//   image, its content stream and the page object, in that order, as it arrives. The file is
//   written under a hidden partial name and renamed to its own name once complete.
#include "lvplat/PdfWriter.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"
#include "lvplat/TiffFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::plat {

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::uint32_t kCatalog = 1;
constexpr std::uint32_t kPageTree = 2;
constexpr std::uint32_t kInfo = 3;
constexpr std::uint32_t kFirstPageObject = 4;

std::int32_t codeOfErrno(int e)
{
    switch (e) {
        case EEXIST:
            return -48;
        case ENOENT:
        case ENOTDIR:
            return -43;
        case EACCES:
        case EPERM:
        case EROFS:
            return -54;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return lv::os::dskFulErr;
        case EIO:
            return lv::os::ioErr;
        case ENAMETOOLONG:
            return -50;
        default:
            return -4960;
    }
}

std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
    std::string s(text);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// A literal string with the characters that end or escape it escaped.
std::string literal(std::string_view text)
{
    std::string s = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
        }
        if (c == '\r' || c == '\n') {
            s += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        s += c;
    }
    s += ')';
    return s;
}

// Text outside ASCII as a UTF-16BE hex string with its byte-order mark; malformed UTF-8
// bytes become U+FFFD.
std::string utf16Hex(std::string_view utf8)
{
    std::string out = "<FEFF";
    char unit[8];
    auto put16 = [&](unsigned u) {
        std::snprintf(unit, sizeof unit, "%04X", u & 0xFFFF);
        out += unit;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80         ? 0
                          : (b >> 5) == 6  ? 1
                          : (b >> 4) == 14 ? 2
                          : (b >> 3) == 30 ? 3
                                           : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        i += ok ? static_cast<std::size_t>(extra) + 1 : 1;
        if (!ok || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c > 0xFFFF) {
            put16(0xD800 + ((c - 0x10000) >> 10));
            put16(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put16(c);
        }
    }
    return out + ">";
}

constexpr int kFlateLevel = 6;  // within a few percent of the smallest, at a fraction of its time

// zlib's stream format, as FlateDecode expects it. False when the compressor cannot be had
// (memory).
bool deflateBytes(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out)
{
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> z(
        libdeflate_alloc_compressor(kFlateLevel), &libdeflate_free_compressor);
    if (!z) {
        return false;
    }
    out.resize(libdeflate_zlib_compress_bound(z.get(), count));
    const std::size_t packed =
        libdeflate_zlib_compress(z.get(), bytes, count, out.data(), out.size());
    out.resize(packed);
    return packed != 0;
}

}  // namespace

bool flateCompress(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out)
{
    return deflateBytes(bytes.data(), bytes.size(), out);
}

PdfWriter::~PdfWriter() { abandon(); }

std::filesystem::path PdfWriter::partialPathOf(const std::filesystem::path& path)
{
    return path.parent_path() / ("." + path.filename().string() + ".part");
}

bool PdfWriter::nameTaken(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 || ::lstat(partialPathOf(path).c_str(), &st) == 0;
}

void PdfWriter::abandon()
{
    if (m_complete) {
        // a complete file that did not get its name is never thrown away here: it stays
        // under its partial name, where its note finds it
        (void)releaseCompleteFile(false);
        return;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        std::error_code ec;
        std::filesystem::remove(m_partial, ec);
    }
}

std::int32_t PdfWriter::open(const std::filesystem::path& path, std::string_view creator)
{
    const std::string name = path.filename().string();
    if (m_fd >= 0 || path.empty() || name.empty() || name == "." || name == "..") {
        return -50;
    }
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0) {
        return -48;  // an existing file is never replaced
    }
    const std::filesystem::path partial = partialPathOf(path);
    // readable as well: a complete file that cannot take its name is copied from here
    const int fd =
        ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return codeOfErrno(errno);
    }
    m_fd = fd;
    m_complete = false;
    m_path = path;
    m_partial = partial;
    m_creator.assign(creator);
    m_info.clear();
    m_buffer.clear();
    m_buffer.reserve(kFlushSize + 4096);
    m_offset = 0;
    m_objectOffsets.assign(kFirstPageObject, 0);
    m_pages.clear();
    m_failure = 0;
    m_lastPageObjects = kFirstPageObject;
    // the binary comment marks the file as binary for transfer programs
    const std::int32_t r = put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    m_lastPageEnd = m_offset;
    return r;
}

std::int32_t PdfWriter::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_failure = codeOfErrno(errno);
            return m_failure;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return 0;
}

std::int32_t PdfWriter::putBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (m_failure != 0) {
        return m_failure;
    }
    if (count >= kFlushSize) {
        // large streams go straight to the file instead of through the buffer
        if (flush() != 0) {
            return m_failure;
        }
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(m_fd, bytes + done, count - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                m_failure = codeOfErrno(errno);
                return m_failure;
            }
            done += static_cast<std::size_t>(n);
        }
    } else {
        m_buffer.insert(m_buffer.end(), bytes, bytes + count);
        if (m_buffer.size() >= kFlushSize && flush() != 0) {
            return m_failure;
        }
    }
    m_offset += count;
    return 0;
}

std::int32_t PdfWriter::put(std::string_view text)
{
    return putBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::int32_t PdfWriter::beginObject(std::uint32_t objectNumber)
{
    if (m_objectOffsets.size() <= objectNumber) {
        m_objectOffsets.resize(objectNumber + 1, 0);
    }
    m_objectOffsets[objectNumber] = m_offset;
    return put(std::to_string(objectNumber) + " 0 obj\n");
}

std::int32_t PdfWriter::addPage(float widthPt, float heightPt, std::uint32_t imageObject,
                                std::string_view overlay, std::string_view resources)
{
    const std::string w = number(widthPt);
    const std::string h = number(heightPt);
    std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    content += overlay;
    const std::uint32_t contentObject = imageObject + 1;
    const std::uint32_t pageObject = imageObject + 2;
    beginObject(contentObject);
    std::vector<std::uint8_t> packed;
    if (!overlay.empty() && deflateBytes(reinterpret_cast<const std::uint8_t*>(content.data()),
                                         content.size(), packed)) {
        put("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n");
        putBytes(packed.data(), packed.size());
        put("\nendstream\nendobj\n");
    } else {
        put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "endstream\nendobj\n");
    }
    beginObject(pageObject);
    put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
        "] /Resources << /XObject << /Im0 " + std::to_string(imageObject) + " 0 R >> " +
        std::string(resources) + (resources.empty() ? "" : " ") +
        "/ProcSet [/PDF /Text /ImageB /ImageC] >> /Contents " + std::to_string(contentObject) +
        " 0 R >>\nendobj\n");
    // each page reaches the file before the call returns, so a full volume is told at the
    // page that did not fit rather than when the file is closed
    if (m_failure != 0 || flush() != 0) {
        return dropPartialPage();
    }
    m_pages.push_back(pageObject);
    m_lastPageEnd = m_offset;
    m_lastPageObjects = m_objectOffsets.size();
    return 0;
}

std::int32_t PdfWriter::dropPartialPage()
{
    // The pages before this one stay whole: the file is cut back to the end of the last of
    // them, so that close() can still complete it (a full disk keeps what was finished).
    const std::int32_t code = m_failure;
    m_buffer.clear();
    if (::ftruncate(m_fd, static_cast<off_t>(m_lastPageEnd)) == 0 &&
        ::lseek(m_fd, static_cast<off_t>(m_lastPageEnd), SEEK_SET) >= 0) {
        m_offset = m_lastPageEnd;
        m_objectOffsets.resize(m_lastPageObjects);
        m_failure = 0;
    }
    return code;
}

std::int32_t PdfWriter::addJpegPage(float widthPt, float heightPt,
                                    std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                    std::uint32_t height, int components)
{
    if (m_fd < 0 || jpeg.empty() || width == 0 || height == 0 ||
        (components != 1 && components != 3) || !(widthPt > 0) || !(heightPt > 0)) {
        return -50;
    }
    const auto imageObject = static_cast<std::uint32_t>(m_objectOffsets.size());
    beginObject(imageObject);
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
        std::to_string(height) + " /ColorSpace " +
        (components == 1 ? "/DeviceGray" : "/DeviceRGB") +
        " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
        " >>\nstream\n");
    putBytes(jpeg.data(), jpeg.size());
    put("\nendstream\nendobj\n");
    return addPage(widthPt, heightPt, imageObject);
}

bool flateBitonalRows(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                      std::size_t rowBytes, std::vector<std::uint8_t>& plain,
                      std::vector<std::uint8_t>& out)
{
    const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
    if (rows == nullptr || width == 0 || height == 0 || rowBytes < packed) {
        return false;
    }
    const std::uint8_t* data = rows;
    if (rowBytes != packed) {
        plain.resize(packed * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::copy_n(rows + y * rowBytes, packed, plain.data() + y * packed);
        }
        data = plain.data();
    }
    return deflateBytes(data, packed * height, out);
}

bool encodeBitonalRows(const std::uint8_t* rows, std::uint32_t width, std::uint32_t height,
                       std::size_t rowBytes, BitonalScratch& scratch,
                       std::vector<std::uint8_t>& out, BitonalFilter* filter)
{
    if (filter == nullptr) {
        return false;
    }
    // both are encoded: Group 4 is several times smaller on typed pages and larger on
    // dithered ones, and no cheap look at the rows tells which a page is
    const bool g4 = encodeG4(rows, rowBytes, width, height, scratch.plain, &scratch.other) == 0;
    if (!flateBitonalRows(rows, width, height, rowBytes, scratch.plain, out)) {
        if (!g4) {
            return false;
        }
        out.swap(scratch.other);
        *filter = BitonalFilter::G4;
        return true;
    }
    if (g4 && scratch.other.size() < out.size()) {
        out.swap(scratch.other);
        *filter = BitonalFilter::G4;
    } else {
        *filter = BitonalFilter::Flate;
    }
    return true;
}

std::int32_t PdfWriter::addBitonalPage(float widthPt, float heightPt, const std::uint8_t* rows,
                                       std::uint32_t width, std::uint32_t height,
                                       std::size_t rowBytes)
{
    const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
    if (m_fd < 0 || rows == nullptr || width == 0 || height == 0 || rowBytes < packed ||
        !(widthPt > 0) || !(heightPt > 0)) {
        return -50;
    }
    BitonalFilter filter = BitonalFilter::Flate;
    if (!encodeBitonalRows(rows, width, height, rowBytes, m_scratch, m_packed, &filter)) {
        return -108;
    }
    return addBitonalStreamPage(widthPt, heightPt, m_packed, width, height, filter);
}

std::int32_t PdfWriter::addBitonalStreamPage(float widthPt, float heightPt,
                                             std::span<const std::uint8_t> stream,
                                             std::uint32_t width, std::uint32_t height,
                                             BitonalFilter filter)
{
    if (m_fd < 0 || stream.empty() || width == 0 || height == 0) {
        return -50;
    }
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // index 0 paints white (FF) and index 1 black (00): bit 1 is black. The Group 4 code
    // gives black as 1 too (/BlackIs1), so both filters give a reader the same rows.
    std::string entries = "/Width " + w + " /Height " + h +
                          " /ColorSpace [/Indexed /DeviceGray 1 <FF00>] /BitsPerComponent 1";
    if (filter == BitonalFilter::G4) {
        entries += " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + w + " /Rows " + h +
                   " /BlackIs1 true >>";
    } else {
        entries += " /Filter /FlateDecode";
    }
    return addImageStreamPage(widthPt, heightPt, entries, stream, {}, {});
}

std::int32_t PdfWriter::addImageStreamPage(float widthPt, float heightPt,
                                           std::string_view imageEntries,
                                           std::span<const std::uint8_t> imageBytes,
                                           std::string_view overlay, std::string_view resources)
{
    if (m_fd < 0 || imageEntries.empty() || imageBytes.empty() || !(widthPt > 0) ||
        !(heightPt > 0)) {
        return -50;
    }
    const auto imageObject = static_cast<std::uint32_t>(m_objectOffsets.size());
    beginObject(imageObject);
    put("<< /Type /XObject /Subtype /Image " + std::string(imageEntries) + " /Length " +
        std::to_string(imageBytes.size()) + " >>\nstream\n");
    putBytes(imageBytes.data(), imageBytes.size());
    put("\nendstream\nendobj\n");
    return addPage(widthPt, heightPt, imageObject, overlay, resources);
}

std::int32_t PdfWriter::setInfo(std::string_view key, std::string_view value)
{
    if (m_fd < 0 || key.empty() || !std::all_of(key.begin(), key.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        })) {
        return -50;
    }
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    m_info += " /" + std::string(key) + " " + (ascii ? literal(value) : utf16Hex(value));
    return 0;
}

std::uint32_t PdfWriter::reserveObject()
{
    const auto n = static_cast<std::uint32_t>(m_objectOffsets.size());
    m_objectOffsets.push_back(0);
    return n;
}

std::int32_t PdfWriter::writeObject(std::uint32_t objectNumber, std::string_view dictionary,
                                    std::span<const std::uint8_t> stream, bool isStream)
{
    if (m_fd < 0 || objectNumber < kFirstPageObject || objectNumber >= m_objectOffsets.size() ||
        m_objectOffsets[objectNumber] != 0) {
        return -50;
    }
    beginObject(objectNumber);
    if (!isStream) {
        put(std::string(dictionary) + "\nendobj\n");
        return m_failure;
    }
    std::string head(dictionary);
    const std::size_t end = head.rfind(">>");
    if (end == std::string::npos) {
        m_failure = -50;
        return m_failure;
    }
    head.insert(end, " /Length " + std::to_string(stream.size()) + " ");
    put(head + "\nstream\n");
    putBytes(stream.data(), stream.size());
    put("\nendstream\nendobj\n");
    return m_failure;
}

std::int32_t PdfWriter::writeTail()
{
    std::string kids;
    for (const std::uint32_t page : m_pages) {
        kids += std::to_string(page) + " 0 R ";
    }
    beginObject(kPageTree);
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m_pages.size()) +
        " >>\nendobj\n");
    beginObject(kCatalog);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    beginObject(kInfo);
    put("<<" + (m_creator.empty() ? std::string() : " /Creator " + literal(m_creator)) + m_info +
        " >>\nendobj\n");
    const std::uint64_t xref = m_offset;
    std::string table =
        "xref\n0 " + std::to_string(m_objectOffsets.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t i = 1; i < m_objectOffsets.size(); ++i) {
        // a reserved object that was never written stays a free entry
        std::snprintf(entry, sizeof entry,
                      m_objectOffsets[i] != 0 ? "%010llu 00000 n \n" : "%010llu 00001 f \n",
                      static_cast<unsigned long long>(m_objectOffsets[i]));
        table += entry;
    }
    put(table);
    put("trailer\n<< /Size " + std::to_string(m_objectOffsets.size()) +
        " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    if (m_failure == 0) {
        flush();
    }
    if (m_failure == 0 && ::fsync(m_fd) != 0 && errno != EINVAL) {
        m_failure = codeOfErrno(errno);
    }
    return m_failure;
}

std::int32_t PdfWriter::close()
{
    const std::int32_t r = closeOrHold();
    (void)releaseCompleteFile(true);
    return r;
}

std::int32_t PdfWriter::closeOrHold()
{
    if (!isOpen()) {
        return -50;
    }
    if (writeTail() != 0) {
        abandon();  // an incomplete file is never left looking complete
        return m_failure;
    }
    // the complete file takes its name; a file that took the name meanwhile stays
    if (const std::int32_t r = renameNoReplace(m_partial, m_path); r != 0) {
        // the pages are whole: the descriptor stays open so they can go elsewhere
        m_complete = true;
        return r;
    }
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) {
        // written and synced before the rename; a late close error is only reported
        m_failure = codeOfErrno(errno);
        return m_failure;
    }
    return 0;
}

std::int32_t PdfWriter::copyCompleteFileTo(const std::filesystem::path& target)
{
    if (!holdsCompleteFile()) {
        return -50;
    }
    // through the descriptor: the file is reached even when its folder is gone
    const std::int32_t r = copyFileAtomically(openFilePath(), target, false);
    if (r == 0) {
        (void)::chmod(target.c_str(), 0644);  // as the writer makes its files
    }
    return r;
}

std::filesystem::path PdfWriter::openFilePath() const
{
    return m_fd >= 0 ? std::filesystem::path("/proc/self/fd/" + std::to_string(m_fd))
                     : std::filesystem::path();
}

bool PdfWriter::releaseCompleteFile(bool removePartial)
{
    if (!holdsCompleteFile()) {
        return true;
    }
    ::close(m_fd);
    m_fd = -1;
    m_complete = false;
    std::error_code ec;
    if (removePartial) {
        std::filesystem::remove(m_partial, ec);
    }
    return !std::filesystem::exists(std::filesystem::symlink_status(m_partial, ec));
}

namespace {

// Tests: the byte from which reads of partial files fail as a disk's would
std::atomic<std::uint64_t> g_partialReadsFailFrom{UINT64_MAX};

// The objects of a partial file, walked from the header: each one's number and end, as long
// as it is whole. Streams are skipped by their /Length, so their bytes are never taken for
// object syntax.
class PartialReader
{
public:
    explicit PartialReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    // The errno of a read that failed, as opposed to one that found the file's end; 0 while
    // none did. Past such a failure nothing tells whether the file holds more whole pages.
    int error() const { return m_error; }

    // Reads the object at *offset; false at the first one that is not whole.
    bool next(std::uint64_t* offset, std::uint32_t* number, bool* isPage)
    {
        std::string head;
        if (!readAt(*offset, 4096, &head)) {
            return false;
        }
        std::size_t i = 0;
        std::uint64_t n = 0;
        while (i < head.size() && head[i] >= '0' && head[i] <= '9' && n < 100000000) {
            n = n * 10 + static_cast<std::uint64_t>(head[i++] - '0');
        }
        if (i == 0 || n < kFirstPageObject || n >= 100000000 ||
            head.compare(i, 7, " 0 obj\n") != 0) {
            return false;
        }
        const std::size_t body = i + 7;
        const std::size_t plainEnd = head.find("\nendobj\n", body);
        const std::size_t streamAt = head.find(">>\nstream\n", body);
        *number = static_cast<std::uint32_t>(n);
        *isPage = head.compare(body, 28, "<< /Type /Page /Parent 2 0 R") == 0;
        if (streamAt == std::string::npos ||
            (plainEnd != std::string::npos && plainEnd < streamAt)) {
            if (plainEnd == std::string::npos) {
                return false;
            }
            *offset += plainEnd + 8;
            return true;
        }
        const std::size_t length = head.rfind("/Length ", streamAt);
        if (length == std::string::npos || length < body) {
            return false;
        }
        std::uint64_t bytes = 0;
        for (std::size_t k = length + 8; k < streamAt && head[k] >= '0' && head[k] <= '9'; ++k) {
            bytes = bytes * 10 + static_cast<std::uint64_t>(head[k] - '0');
            if (bytes > m_size) {
                return false;
            }
        }
        const std::uint64_t dataEnd = *offset + streamAt + 10 + bytes;
        std::string tail;
        if (!readAt(dataEnd, 20, &tail)) {
            return false;
        }
        for (const std::string_view ending : {"\nendstream\nendobj\n", "endstream\nendobj\n"}) {
            if (tail.compare(0, ending.size(), ending) == 0) {
                *offset = dataEnd + ending.size();
                return true;
            }
        }
        return false;
    }

    // Up to count bytes at offset (fewer at the file's end); false past the end or when the
    // read fails (error() then tells why).
    bool readAt(std::uint64_t offset, std::size_t count, std::string* out)
    {
        if (offset >= m_size) {
            return false;
        }
        out->resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - offset)));
        if (offset + out->size() > g_partialReadsFailFrom.load()) {
            m_error = EIO;
            return false;
        }
        std::size_t done = 0;
        while (done < out->size()) {
            const ssize_t r = ::pread(m_fd, out->data() + done, out->size() - done,
                                      static_cast<off_t>(offset + done));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0) {
                m_error = errno != 0 ? errno : EIO;
                return false;
            }
            if (r == 0) {
                return false;  // the file ends sooner than its size said
            }
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size;
    int m_error = 0;
};

constexpr std::string_view kHeader = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

}  // namespace

void PdfWriter::failPartialReadsFromForTesting(std::uint64_t offset)
{
    g_partialReadsFailFrom = offset;
}

std::int32_t PdfWriter::completeInterrupted(const std::filesystem::path& partial,
                                            std::size_t* pages)
{
    if (pages != nullptr) {
        *pages = 0;
    }
    const int fd = ::open(partial.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? -43 : codeOfErrno(errno);
    }
    PdfWriter writer;  // owns fd from here; its partial name is this file
    writer.m_fd = fd;
    writer.m_partial = partial;
    // A file that cannot be read is left exactly as it is: what it holds past the failure
    // is unknown, so nothing of it is cut and it stays for a later try.
    const auto unreadable = [&writer] {
        ::close(writer.m_fd);
        writer.m_fd = -1;
        return lv::os::ioErr;
    };
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        return unreadable();
    }
    PartialReader reader(fd, static_cast<std::uint64_t>(st.st_size));
    std::string header;
    if (!S_ISREG(st.st_mode) || !reader.readAt(0, kHeader.size(), &header) || header != kHeader) {
        if (reader.error() != 0) {
            return unreadable();
        }
        ::close(writer.m_fd);
        writer.m_fd = -1;
        return -50;
    }
    std::vector<std::uint64_t> offsets(kFirstPageObject, 0);
    std::vector<std::uint64_t> kept = offsets;
    std::vector<std::uint32_t> pageObjects;
    std::uint64_t offset = kHeader.size();
    std::uint64_t end = 0;
    for (;;) {
        const std::uint64_t at = offset;
        std::uint32_t number = 0;
        bool isPage = false;
        if (!reader.next(&offset, &number, &isPage)) {
            if (reader.error() != 0) {
                return unreadable();
            }
            break;
        }
        if (offsets.size() <= number) {
            offsets.resize(number + 1, 0);
        }
        offsets[number] = at;
        if (isPage) {
            // a page object closes its page: what came before it is whole
            pageObjects.push_back(number);
            kept = offsets;
            end = offset;
        }
    }
    if (pageObjects.empty()) {
        ::close(writer.m_fd);
        writer.m_fd = -1;
        return -50;
    }
    while (kept.size() > kFirstPageObject && kept.back() == 0) {
        kept.pop_back();
    }
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0 ||
        ::lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0) {
        const std::int32_t code = codeOfErrno(errno);
        ::close(writer.m_fd);
        writer.m_fd = -1;
        return code;
    }
    writer.m_offset = end;
    writer.m_objectOffsets = std::move(kept);
    writer.m_pages = pageObjects;
    if (writer.writeTail() != 0) {
        const std::int32_t code = writer.m_failure;
        ::close(writer.m_fd);
        writer.m_fd = -1;
        return code;
    }
    const int rc = ::close(writer.m_fd);
    writer.m_fd = -1;
    if (rc != 0) {
        return codeOfErrno(errno);
    }
    if (pages != nullptr) {
        *pages = pageObjects.size();
    }
    return 0;
}

}  // namespace lv::plat
