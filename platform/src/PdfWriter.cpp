// Streaming PDF writer.
//
// Objects 1 (catalog), 2 (page tree) and 3 (/Info) are written last; each page adds an
// image, its content stream and the page object, in that order, as it arrives.
#include "lvplat/PdfWriter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
            return -34;
        case EIO:
            return -36;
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

}  // namespace

PdfWriter::~PdfWriter() { abandon(); }

void PdfWriter::abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
}

std::int32_t PdfWriter::open(const std::filesystem::path& path, std::string_view creator)
{
    if (m_fd >= 0 || path.empty()) {
        return -50;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return codeOfErrno(errno);
    }
    m_fd = fd;
    m_path = path;
    m_creator.assign(creator);
    m_buffer.clear();
    m_buffer.reserve(kFlushSize + 4096);
    m_offset = 0;
    m_objectOffsets.assign(kFirstPageObject, 0);
    m_pages.clear();
    m_failure = 0;
    // the binary comment marks the file as binary for transfer programs
    return put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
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

std::int32_t PdfWriter::addPage(float widthPt, float heightPt, std::uint32_t imageObject)
{
    const std::string w = number(widthPt);
    const std::string h = number(heightPt);
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    const std::uint32_t contentObject = imageObject + 1;
    const std::uint32_t pageObject = imageObject + 2;
    beginObject(contentObject);
    put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
        "endstream\nendobj\n");
    beginObject(pageObject);
    put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
        "] /Resources << /XObject << /Im0 " + std::to_string(imageObject) +
        " 0 R >> /ProcSet [/PDF /ImageB /ImageC] >> /Contents " + std::to_string(contentObject) +
        " 0 R >>\nendobj\n");
    if (m_failure != 0) {
        return m_failure;
    }
    m_pages.push_back(pageObject);
    return 0;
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

std::int32_t PdfWriter::addBitonalPage(float widthPt, float heightPt, const std::uint8_t* rows,
                                       std::uint32_t width, std::uint32_t height,
                                       std::size_t rowBytes)
{
    const std::size_t packed = (static_cast<std::size_t>(width) + 7) / 8;
    if (m_fd < 0 || rows == nullptr || width == 0 || height == 0 || rowBytes < packed ||
        !(widthPt > 0) || !(heightPt > 0)) {
        return -50;
    }
    const auto imageObject = static_cast<std::uint32_t>(m_objectOffsets.size());
    beginObject(imageObject);
    // index 0 paints white (FF) and index 1 black (00): bit 1 is black
    put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
        std::to_string(height) +
        " /ColorSpace [/Indexed /DeviceGray 1 <FF00>] /BitsPerComponent 1 /Length " +
        std::to_string(packed * height) + " >>\nstream\n");
    if (rowBytes == packed) {
        putBytes(rows, packed * height);
    } else {
        for (std::uint32_t y = 0; y < height && m_failure == 0; ++y) {
            putBytes(rows + y * rowBytes, packed);
        }
    }
    put("\nendstream\nendobj\n");
    return addPage(widthPt, heightPt, imageObject);
}

std::int32_t PdfWriter::close()
{
    if (m_fd < 0) {
        return -50;
    }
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
    put("<< /Creator " + literal(m_creator) + " >>\nendobj\n");
    const std::uint64_t xref = m_offset;
    std::string table =
        "xref\n0 " + std::to_string(m_objectOffsets.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t i = 1; i < m_objectOffsets.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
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
    if (m_failure != 0) {
        abandon();  // an incomplete file is never left looking complete
        return m_failure;
    }
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) {
        m_failure = codeOfErrno(errno);
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        return m_failure;
    }
    return 0;
}

}  // namespace lv::plat
