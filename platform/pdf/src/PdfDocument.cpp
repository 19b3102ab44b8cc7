// Reading finished PDF files and writing new ones from their pages.
//
// Contents
//   openSource()      opens and checks one input file; refuses damaged and encrypted ones
//   PartFile          temporary file in the destination folder, sync, rename into place
//   writeDocument()   one document into a part file
//   PdfDocument       page count and information entries of one file
//   PdfJoiner         pages of several files in one new file
//   findPageImage()   the stored image of a page, for copying and for recognition
//
// Notes
//   (1) Inputs are read strictly: no repair of damaged cross-reference tables, and any
//       warning while reading counts as damage. A truncated scan file is refused rather
//       than passed on with pages missing.
//   (2) Streams are written as they were read (no decoding, no compression), so the
//       scanned JPEG and bitonal images stay byte for byte.
//   (3) Library exceptions stop at each public function and become codes.
#include "lvplat/PdfDocument.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/OsErrors.h"
#include "lvplat/TiffFile.h"

#if defined(__clang__)
// qpdf 11.3's JSON header (which the object header includes) destroys a vector of its own
// class inline before the class is complete, which clang refuses in C++20; nothing here uses
// JSON, so the class is only declared
#define JSON_HH
class JSON;
#endif
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lv::plat {

namespace {

constexpr unsigned kFileMode = 0644;

// Where an exception that is not the library's own happened decides what it means: while
// reading it is the input's fault, while writing it is not known.
enum class Phase
{
    Reading,
    Writing,
};

// Runs body with every exception turned into a code; the original text is logged once.
template <typename Body>
std::int32_t mapped(const char* where, Phase phase, Body&& body)
{
    const std::int32_t unknown = phase == Phase::Reading ? kPdfDamaged : os::genericFailure;
    return lv::guardCall(where, unknown, [&]() -> std::int32_t {
        try {
            return body();
        } catch (const QPDFSystemError& e) {
            reportGuardedException(where, e.what());
            return e.getErrno() != 0 ? os::fromErrno(e.getErrno()) : os::ioErr;
        } catch (const QPDFExc& e) {
            reportGuardedException(where, e.what());
            switch (e.getErrorCode()) {
                case qpdf_e_password:
                    return kPdfEncrypted;
                case qpdf_e_system:
                    return os::ioErr;
                default:
                    return kPdfDamaged;  // the library's verdict on the input
            }
        } catch (const std::bad_alloc&) {
            reportGuardedException(where, "out of memory");
            return os::memFullErr;
        }
    });
}

bool validKey(const std::string& key)
{
    return !key.empty() && key.find('\0') == std::string::npos;
}

bool validEntries(const PdfInfo& entries)
{
    for (const auto& entry : entries) {
        if (!validKey(entry.first)) {
            return false;
        }
    }
    return true;
}

// Opens path into pdf (fresh) and checks it. Throws library exceptions; the caller maps them.
std::int32_t openSource(const std::filesystem::path& path, QPDF& pdf)
{
    // opened without waiting: a FIFO or device in the file's place is refused below
    int raw = -1;
    std::uint64_t ignored = 0;
    if (const std::int32_t rc = openRegularFile(path, &raw, &ignored); rc != os::noErr) {
        return rc;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(raw, "rb"), &std::fclose);
    if (!file) {
        ::close(raw);
        return os::fromErrno(errno);
    }
    struct stat st
    {
    };
    if (::fstat(::fileno(file.get()), &st) != 0) {
        return os::fromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return os::paramErr;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kPdfMaxFileBytes) {
        return kPdfTooLarge;
    }
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str(), file.release(), true);  // closed with the document
    if (pdf.isEncrypted()) {
        return kPdfEncrypted;
    }
    const std::size_t pages = pdf.getAllPages().size();
    if (pdf.anyWarnings()) {
        return kPdfDamaged;
    }
    return pages > kPdfMaxPages ? kPdfTooLarge : os::noErr;
}

PdfInfo readInfo(QPDF& pdf)
{
    PdfInfo info;
    QPDFObjectHandle dictionary = pdf.getTrailer().getKey("/Info");
    if (!dictionary.isDictionary()) {
        return info;
    }
    for (auto item : dictionary.ditems()) {
        if (item.second.isString() && item.first.size() > 1) {
            info[item.first.substr(1)] = item.second.getUTF8Value();
        }
    }
    return info;
}

void applyInfo(QPDF& pdf, const PdfInfo& entries)
{
    if (entries.empty()) {
        return;
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle dictionary = trailer.getKey("/Info");
    if (!dictionary.isDictionary()) {
        dictionary = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", dictionary);
    }
    for (const auto& [key, value] : entries) {
        dictionary.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
    }
}

// Sends the writer's bytes to a descriptor; a failed write stops the writer.
class DescriptorPipeline final : public Pipeline
{
public:
    explicit DescriptorPipeline(int fd) : Pipeline("PDF output", nullptr), m_fd(fd) {}
    void write(unsigned char const* data, size_t length) override
    {
        while (length > 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw QPDFSystemError("writing the PDF file", n < 0 ? errno : ENOSPC);
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
    }
    void finish() override {}

private:
    int m_fd;
};

// The file a document is written to: created beside its final name, and removed again
// unless it was moved into place.
class PartFile
{
public:
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_placed && !m_part.empty()) {
            ::unlinkat(m_dir, m_part.c_str(), 0);
        }
        if (m_dir >= 0) {
            ::close(m_dir);
        }
    }

    int fd() const { return m_fd; }

    std::int32_t create(const std::filesystem::path& dest, PdfWriteMode mode)
    {
        m_name = dest.filename().string();
        if (m_name.empty() || m_name == "." || m_name == "..") {
            return os::paramErr;
        }
        const std::filesystem::path folder = dest.has_parent_path() ? dest.parent_path() : ".";
        m_dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0) {
            return os::fromErrno(errno);
        }
        struct stat st
        {
        };
        if (mode == PdfWriteMode::NewFileOnly &&
            ::fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return os::dupFNErr;  // early answer; the final move checks again
        }
        static std::atomic<unsigned> serial{0};
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, ".%d.%u.part", static_cast<int>(::getpid()),
                          serial.fetch_add(1));
            const std::string part = "." + m_name + suffix;
            m_fd = ::openat(m_dir, part.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd >= 0) {
                m_part = part;
                return os::noErr;
            }
            if (errno != EEXIST) {
                return os::fromErrno(errno);
            }
        }
        return os::genericFailure;
    }

    // Makes the written bytes durable and moves them to the final name; NewFileOnly never
    // replaces an existing file.
    std::int32_t place(PdfWriteMode mode)
    {
        if (::fchmod(m_fd, kFileMode) != 0 || ::fsync(m_fd) != 0) {
            return os::fromErrno(errno);
        }
        const int closed = ::close(std::exchange(m_fd, -1));
        if (closed != 0) {
            return os::fromErrno(errno);
        }
        if (const int err = move(mode); err != 0) {
            return err == EEXIST ? os::dupFNErr : os::fromErrno(err);
        }
        m_placed = true;
        ::fsync(m_dir);  // the file is in place; a folder that cannot be synced keeps it so
        return os::noErr;
    }

private:
    int move(PdfWriteMode mode)
    {
        const char* from = m_part.c_str();
        const char* to = m_name.c_str();
        if (mode == PdfWriteMode::ReplaceAtomically) {
            return ::renameat(m_dir, from, m_dir, to) == 0 ? 0 : errno;
        }
        if (::renameat2(m_dir, from, m_dir, to, RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return errno;
        }
        // file systems without the no-replace rename: a hard link fails just the same on a
        // taken name, and the part name goes afterwards
        if (::linkat(m_dir, from, m_dir, to, 0) != 0) {
            return errno;
        }
        ::unlinkat(m_dir, from, 0);
        return 0;
    }

    int m_dir = -1;
    int m_fd = -1;
    std::string m_name;
    std::string m_part;  // empty until created
    bool m_placed = false;
};

// Writes pdf to dest through a part file beside it. Warnings of the document count as damage
// (stream data of an opened file is read while writing).
std::int32_t writeDocument(QPDF& pdf, const std::filesystem::path& dest, PdfWriteMode mode,
                           const char* where)
{
    PartFile part;
    if (const std::int32_t rc = part.create(dest, mode); rc != os::noErr) {
        return rc;
    }
    const std::int32_t rc = mapped(where, Phase::Writing, [&] {
        DescriptorPipeline output(part.fd());
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&output);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        return pdf.anyWarnings() ? kPdfDamaged : os::noErr;
    });
    return rc != os::noErr ? rc : part.place(mode);
}

}  // namespace

// ---- PdfDocument ----

namespace {

// Collects a stream's decoded bytes up to a cap; what lies beyond is dropped, so a small
// stream that inflates without end cannot take the memory.
class CappedBuffer final : public Pipeline
{
public:
    CappedBuffer(std::vector<std::uint8_t>& out, std::size_t cap)
        : Pipeline("image data", nullptr), m_out(out), m_cap(cap)
    {
    }
    void write(unsigned char const* data, size_t length) override
    {
        const std::size_t room = m_cap - m_out.size();
        m_out.insert(m_out.end(), data, data + std::min(room, length));
    }
    void finish() override {}

private:
    std::vector<std::uint8_t>& m_out;
    std::size_t m_cap;
};

// Text of an object that needs no other object of its file: names, numbers, strings and
// arrays or dictionaries of them (references followed). False for streams and deep nesting.
bool selfContained(QPDFObjectHandle h, std::string& out, int depth = 0)
{
    if (depth > 8 || h.isStream()) {
        return false;
    }
    if (h.isArray()) {
        out += '[';
        for (QPDFObjectHandle item : h.aitems()) {
            out += ' ';
            if (!selfContained(item, out, depth + 1)) {
                return false;
            }
        }
        out += " ]";
        return true;
    }
    if (h.isDictionary()) {
        out += "<<";
        for (auto item : h.ditems()) {
            out += ' ' + QPDFObjectHandle::newName(item.first).unparse() + ' ';
            if (!selfContained(item.second, out, depth + 1)) {
                return false;
            }
        }
        out += " >>";
        return true;
    }
    out += h.unparseResolved();
    return true;
}

// True when the /Filter entry is `name` alone, as a name or an array of one.
bool onlyFilter(QPDFObjectHandle filter, const char* name)
{
    return filter.isNameAndEquals(name) || (filter.isArray() && filter.getArrayNItems() == 1 &&
                                            filter.getArrayItem(0).isNameAndEquals(name));
}

// The Group 4 code of a 1-bit image decoded into out.decoded as the /CCITTFaxDecode filter
// gives it. Other kinds of fax code (/K 0 or above) are not read.
std::int32_t decodeCcitt(QPDFObjectHandle dict, PdfPageImage& out)
{
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1) {
        parms = parms.getArrayItem(0);
    }
    if (!parms.isNull() && !parms.isDictionary()) {
        return kPdfNoImage;
    }
    // an entry of another type than the filter takes fails the checks below
    auto integer = [&](const char* key, std::int64_t absent) -> std::int64_t {
        QPDFObjectHandle v = parms.isDictionary() ? parms.getKey(key) : parms;
        if (v.isNull()) {
            return absent;
        }
        return v.isInteger() ? v.getIntValue() : std::numeric_limits<std::int64_t>::min();
    };
    auto flag = [&](const char* key) {
        QPDFObjectHandle v = parms.isDictionary() ? parms.getKey(key) : parms;
        return v.isBool() && v.getBoolValue();
    };
    const std::int64_t k = integer("/K", 0);
    const std::int64_t columns = integer("/Columns", 1728);
    const std::int64_t rows = integer("/Rows", 0);
    if (out.bitsPerComponent != 1 || k >= 0 || k == std::numeric_limits<std::int64_t>::min() ||
        columns != out.width || (rows != 0 && rows != out.height) || out.width > 0xFFFFFF ||
        out.height > 0xFFFFFF) {
        return kPdfNoImage;
    }
    const std::int32_t rc =
        decodeG4(out.raw, static_cast<std::uint32_t>(out.width),
                 static_cast<std::uint32_t>(out.height), flag("/EncodedByteAlign"), &out.decoded);
    if (rc == -108) {
        return -108;
    }
    if (rc != 0) {
        return kPdfNoImage;
    }
    if (!flag("/BlackIs1")) {
        // the filter gives black as 0 unless told otherwise
        for (std::uint8_t& b : out.decoded) {
            b = static_cast<std::uint8_t>(~b);
        }
    }
    return os::noErr;
}

QPDFObjectHandle imageNamed(QPDFObjectHandle xobjects, const std::string& name)
{
    QPDFObjectHandle h = xobjects.getKey(name);
    return h.isStream() ? h : QPDFObjectHandle::newNull();
}

std::int32_t findPageImage(QPDFObjectHandle page, int number, PdfPageImage& out)
{
    if (!page.getKey("/Contents").isStream() && !page.getKey("/Contents").isArray()) {
        return kPdfNoImage;
    }
    QPDFObjectHandle box = page.getKey("/MediaBox");
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return kPdfNoImage;
    }
    for (int i = 0; i < 4; ++i) {
        if (!box.getArrayItem(i).isNumber()) {
            return kPdfNoImage;
        }
        out.mediaBox[i] = box.getArrayItem(i).getNumericValue();
    }
    QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
    if (!xobjects.isDictionary()) {
        return kPdfNoImage;
    }
    const std::string own = "/Im" + std::to_string(number);
    QPDFObjectHandle image = imageNamed(xobjects, own);
    if (image.isNull()) {
        image = imageNamed(xobjects, "/Im" + std::to_string(number - 1));
    }
    if (image.isNull()) {
        QPDFObjectHandle form = xobjects.getKey("/Fm" + std::to_string(number));
        if (form.isStream()) {
            QPDFObjectHandle inner = form.getDict().getKey("/Resources").getKey("/XObject");
            if (inner.isDictionary()) {
                image = imageNamed(inner, own);
            }
        }
    }
    if (image.isNull()) {
        // pages joined from one-page files all name their image Im0: a page showing one
        // image is read by that image whatever its name
        int images = 0;
        for (auto item : xobjects.ditems()) {
            if (item.second.isStream() &&
                item.second.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                image = item.second;
                ++images;
            }
        }
        if (images != 1) {
            return kPdfNoImage;
        }
    }
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (!dict.getKey("/Type").isNameAndEquals("/XObject") ||
        !dict.getKey("/Subtype").isNameAndEquals("/Image") ||
        !dict.getKey("/BitsPerComponent").isInteger() || !dict.getKey("/Width").isInteger() ||
        !dict.getKey("/Height").isInteger()) {
        return kPdfNoImage;
    }
    // 1-bit rows are stored unfiltered, Flate-compressed or as Group 4 code; anything else is
    // JPEG data
    const bool unfiltered = !filter.isName() && !filter.isArray();
    if (unfiltered && (!filter.isNull() || dict.getKey("/BitsPerComponent").getIntValue() != 1)) {
        return kPdfNoImage;
    }
    const bool ccitt = onlyFilter(filter, "/CCITTFaxDecode");
    out.bitonal = unfiltered || filter.isNameAndEquals("/FlateDecode") || ccitt;
    out.width = dict.getKey("/Width").getIntValue();
    out.height = dict.getKey("/Height").getIntValue();
    out.bitsPerComponent = dict.getKey("/BitsPerComponent").getIntValue();
    std::string filterText;
    if (out.width <= 0 || out.height <= 0 || (!unfiltered && !selfContained(filter, filterText))) {
        return kPdfNoImage;
    }
    out.entries = "/Width " + std::to_string(out.width) + " /Height " + std::to_string(out.height) +
                  " /BitsPerComponent " + std::to_string(out.bitsPerComponent) +
                  (unfiltered ? std::string() : " /Filter " + filterText);
    for (const char* key : {"/ColorSpace", "/DecodeParms", "/Decode"}) {
        std::string text;
        if (dict.hasKey(key) && selfContained(dict.getKey(key), text)) {
            out.entries += std::string(" ") + key + " " + text;
            out.colourSpaceKept = out.colourSpaceKept || std::string(key) == "/ColorSpace";
        }
    }
    std::shared_ptr<Buffer> raw = image.getRawStreamData();
    out.raw.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
    raw.reset();
    if (ccitt) {
        return decodeCcitt(dict, out);
    }
    if (!filter.isNameAndEquals("/DCTDecode")) {
        const std::uint64_t rows = (static_cast<std::uint64_t>(out.width) + 7) / 8;
        const std::uint64_t bitonal = rows * static_cast<std::uint64_t>(out.height);
        constexpr std::uint64_t kMaxDecoded = std::uint64_t{1} << 30;
        CappedBuffer sink(
            out.decoded,
            static_cast<std::size_t>(out.bitonal ? std::min(bitonal, kMaxDecoded) : kMaxDecoded));
        if (!image.pipeStreamData(&sink, 0, qpdf_dl_generalized, true)) {
            out.decoded.clear();  // the decoder then meets the stored bytes and refuses them
        }
    }
    return os::noErr;
}

}  // namespace

struct PdfDocument::Impl
{
    QPDF pdf;
};

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

std::int32_t PdfDocument::open(const std::filesystem::path& path)
{
    m_impl.reset();
    auto impl = std::make_unique<Impl>();
    const std::int32_t rc =
        mapped("PdfDocument::open", Phase::Reading, [&] { return openSource(path, impl->pdf); });
    if (rc == os::noErr) {
        m_impl = std::move(impl);
    }
    return rc;
}

bool PdfDocument::isOpen() const { return m_impl != nullptr; }

std::size_t PdfDocument::pageCount() const { return m_impl ? m_impl->pdf.getAllPages().size() : 0; }

std::int32_t PdfDocument::pageImage(std::size_t index, int number, PdfPageImage* out) const
{
    if (out == nullptr || !m_impl) {
        return os::paramErr;
    }
    *out = PdfPageImage{};
    const std::int32_t rc = mapped("PdfDocument::pageImage", Phase::Reading, [&] {
        const std::vector<QPDFObjectHandle>& pages = m_impl->pdf.getAllPages();
        if (index >= pages.size()) {
            return kPdfNoSuchPage;
        }
        return findPageImage(pages[index], number, *out);
    });
    if (rc != os::noErr) {
        *out = PdfPageImage{};
    }
    return rc;
}

PdfInfo PdfDocument::info() const
{
    PdfInfo info;
    if (m_impl) {
        (void)mapped("PdfDocument::info", Phase::Reading, [&] {
            info = readInfo(m_impl->pdf);
            return os::noErr;
        });
    }
    return info;
}

std::int32_t PdfDocument::writeWithInfo(const std::filesystem::path& dest, const PdfInfo& entries,
                                        PdfWriteMode mode)
{
    if (!m_impl || !validEntries(entries)) {
        return os::paramErr;
    }
    const std::int32_t rc = mapped("PdfDocument::writeWithInfo", Phase::Writing, [&] {
        applyInfo(m_impl->pdf, entries);
        return os::noErr;
    });
    if (rc != os::noErr) {
        return rc;
    }
    return writeDocument(m_impl->pdf, dest, mode, "PdfDocument::writeWithInfo");
}

// ---- PdfJoiner ----

struct PdfJoiner::Impl
{
    QPDF out;
    PdfInfo info;  // the first file's entries, then those set by the caller
    bool haveFirstInfo = false;
};

PdfJoiner::PdfJoiner() : m_impl(std::make_unique<Impl>())
{
    (void)mapped("PdfJoiner", Phase::Writing, [&] {
        m_impl->out.setSuppressWarnings(true);
        m_impl->out.emptyPDF();
        return os::noErr;
    });
}

PdfJoiner::~PdfJoiner() = default;

std::size_t PdfJoiner::pageCount() const { return m_impl->out.getAllPages().size(); }

std::int32_t PdfJoiner::addPages(const std::filesystem::path& file, std::size_t first,
                                 std::size_t count)
{
    QPDF& out = m_impl->out;
    std::size_t added = 0;
    const std::int32_t rc = mapped("PdfJoiner::addPages", Phase::Reading, [&] {
        QPDF source;
        if (const std::int32_t r = openSource(file, source); r != os::noErr) {
            return r;
        }
        // the image data moves into memory as pages are copied, so the source can go
        source.setImmediateCopyFrom(true);
        source.pushInheritedAttributesToPage();
        const std::vector<QPDFObjectHandle> pages = source.getAllPages();
        if (first > pages.size() || (count != kAllPages && count > pages.size() - first)) {
            return kPdfNoSuchPage;
        }
        const std::size_t take = count == kAllPages ? pages.size() - first : count;
        if (out.getAllPages().size() + take > kPdfMaxPages) {
            return kPdfTooLarge;
        }
        for (std::size_t i = 0; i < take; ++i) {
            out.addPage(pages[first + i], false);
            ++added;
        }
        if (source.anyWarnings()) {
            return kPdfDamaged;
        }
        if (!m_impl->haveFirstInfo) {
            PdfInfo info = readInfo(source);
            m_impl->info.merge(info);  // entries the caller set stay theirs
            m_impl->haveFirstInfo = true;
        }
        return os::noErr;
    });
    if (rc != os::noErr && added > 0) {
        // all or nothing: take back the pages of this file that did arrive
        (void)mapped("PdfJoiner::addPages", Phase::Writing, [&] {
            for (; added > 0; --added) {
                out.removePage(out.getAllPages().back());
            }
            return os::noErr;
        });
    }
    return rc;
}

std::int32_t PdfJoiner::setInfo(const PdfInfo& entries)
{
    if (!validEntries(entries)) {
        return os::paramErr;
    }
    for (const auto& [key, value] : entries) {
        m_impl->info[key] = value;
    }
    return os::noErr;
}

std::int32_t PdfJoiner::write(const std::filesystem::path& dest, PdfWriteMode mode)
{
    const std::int32_t rc = mapped("PdfJoiner::write", Phase::Writing, [&] {
        applyInfo(m_impl->out, m_impl->info);
        return os::noErr;
    });
    if (rc != os::noErr) {
        return rc;
    }
    return writeDocument(m_impl->out, dest, mode, "PdfJoiner::write");
}

}  // namespace lv::plat
