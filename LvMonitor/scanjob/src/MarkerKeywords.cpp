// Marker keywords: words highlighted on a page become the "Keywords" document attribute of
// the result PDF. Recognition runs in the marker OCR library; the attributes are written by
// the attribute writer tool, started with an argument vector, or on systems before 10.6 by
// the PDF document in this process.
//
// Notes
//   (1) The tool always writes a temporary file beside its destination; only a complete
//       result replaces the destination, with one rename. On any failure the destination
//       keeps its content and the failure is logged.
//   (2) A result file on another volume gets its marked copy through a side copy
//       (".Lumivane_" + name) in its own folder, which replaces it with one rename; when
//       that fails the original stays and the side copy is kept.
#include "JobHelpers.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/OcrLibraryState.h"
#include "lvcore/P2IImage.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Launcher.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/ProcessInfo.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"
#include "lvscanjob/LvScanJob.h"
#include "lvscanjob/OcrLibraries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// One character as UTF-8; a surrogate or a value past U+10FFFF (no character) becomes
// U+FFFD, so a keyword is always valid text.
void appendUtf8(std::string* out, std::uint32_t code)
{
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = kReplacement;
    }
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 units of the character a UTF-8 lead byte starts (0 for a continuation byte).
std::size_t unitsOfLead(unsigned char c)
{
    if ((c & 0xC0) == 0x80) {
        return 0;
    }
    return c >= 0xF0 ? 2 : 1;
}

// Length of a UTF-8 text in UTF-16 units, as the keyword limit counts it.
std::size_t characters(const std::string& s)
{
    std::size_t n = 0;
    for (const unsigned char c : s) {
        n += unitsOfLead(c);
    }
    return n;
}

// The longest start of s that holds at most n UTF-16 units (a character is never split).
std::string firstCharacters(const std::string& s, std::size_t n)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t units = unitsOfLead(static_cast<unsigned char>(s[i]));
        if (units != 0) {
            if (seen + units > n) {
                return s.substr(0, i);
            }
            seen += units;
        }
    }
    return s;
}

std::string trimmed(const std::string& s)
{
    const char* space = " \t\r\n\v\f";
    const std::size_t b = s.find_first_not_of(space);
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// A free name beside `target` for a file the tool writes.
fs::path sideName(const fs::path& target, const std::string& prefix)
{
    for (unsigned n = 0;; ++n) {
        fs::path candidate =
            target.parent_path() / (prefix + std::to_string(lv::plat::currentProcessId()) + "-" +
                                    std::to_string(n) + "-" + target.filename().string());
        if (!fileExists(candidate)) {
            return candidate;
        }
    }
}

// The writer's copy is a whole PDF with pages before it replaces the result file. The writer
// rewrites the document in its own form (object streams, other spacing), so the copy is opened
// as a PDF rather than read as our page writer's text.
bool completePdf(const fs::path& file)
{
    lv::plat::PdfDocument pdf;
    return pdf.open(file) == 0 && pdf.pageCount() > 0;
}

// Systems before 10.6 write the attributes through the PDF document in this process; later
// ones hand them to the attribute writer tool as a property list.
bool attributesInProcess() { return ((lv::core::emulatedSystemVersion() >> 4) & 0xF) <= 5; }

}  // namespace

void appendMarkerKeywords(const std::uint32_t* codes, std::size_t count,
                          std::vector<std::string>* keywords)
{
    if (codes == nullptr || keywords == nullptr) {
        return;
    }
    std::string keyword;
    auto flush = [&] {
        if (!keyword.empty()) {
            keywords->push_back(keyword);
        }
        keyword.clear();
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = codes[i];
        if (c == 0xFFFE) {
            flush();
        } else if (c == 0xFFFF || c == 10) {
            continue;
        } else if (c == 0x2C && i + 1 < count && codes[i + 1] == 0x20) {
            flush();
            ++i;
        } else {
            appendUtf8(&keyword, c);
        }
    }
    flush();
}

std::vector<std::string> limitKeywords(const std::vector<std::string>& keywords)
{
    std::vector<std::string> list;
    std::size_t total = 0;
    for (const std::string& k : keywords) {
        const std::string t = trimmed(k);
        const std::size_t n = characters(t);
        if (n == 0) {
            continue;
        }
        if (total + n <= 254) {
            list.push_back(t);
            total += n;
            continue;
        }
        if (std::string cut = firstCharacters(t, 255 - total); !cut.empty()) {
            list.push_back(std::move(cut));
        }
        break;
    }
    return list;
}

bool LvScanJob::checkFileIsInSystemDisk(const fs::path& file)
{
    const fs::path volumes = lv::paths::home().parent_path().parent_path() / "Volumes";
    const std::string prefix = volumes.string();
    const std::string path = file.string();
    return path.rfind(prefix, 0) != 0;
}

std::int32_t LvScanJob::DoMarkerOCR(void* page, std::vector<std::string>* keywords, int language,
                                    int scannerType, long markerMode)
{
    const bool engine = language >= 1 && language <= 4 ? ANALYSIS_exist.load() : ABBYY_exist.load();
    if (!g_bIsLoadLibrary.load() || !engine) {
        consoleLine("ERROR");
        return 0;
    }
    if (m_pMarkerOCR == nullptr) {
        m_pMarkerOCR = lv::plat::openLibrary(lv::paths::libDir() / "libHiliteOCR.so",
                                             lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    const auto init = lv::plat::findFunction<OrvMkOcrInitFn>(m_pMarkerOCR, "orvmkocr_OCRInit");
    const auto mark =
        lv::plat::findFunction<OrvMkOcrMarkerOCR2Fn>(m_pMarkerOCR, "orvmkocr_MarkerOCR2");
    const auto release =
        lv::plat::findFunction<OrvMkOcrFreeResultDataFn>(m_pMarkerOCR, "orvmkocr_FreeResultData");
    const auto end = lv::plat::findFunction<OrvMkOcrEndFn>(m_pMarkerOCR, "orvmkocr_OCREnd");
    if (!init || !mark || !release || !end) {
        consoleLine("ERROR");
        return 0;
    }
    if (const short r = init(language); r != 0) {
        consoleLine("ERROR");
        return r;
    }
    const auto mode = static_cast<std::int16_t>(markerMode);
    MarkerOCR_RESULT_DATA data{};
    const MARKEROCR_OPT options{scannerType, 0, 0};
    (void)mark(static_cast<_P2IIMG*>(page), 0, MARKEROCR_C_INFO{0, 0, 0}, mode, options, &data);
    std::int32_t result = -1;
    if (data.ColorAreaNum >= 1) {
        // the text ends with a 0 after the last area's 0xFFFE
        std::size_t count = 0;
        while (data.RecogResult != nullptr && data.RecogResult[count] != 0) {
            ++count;
        }
        appendMarkerKeywords(data.RecogResult, count, keywords);
        result = 0;
    }
    (void)release(&data);  // also the area list of a page whose areas gave no text
    (void)end();
    return result;
}

void LvScanJob::doMarkerOCRWithURL(const fs::path& pageFile, std::vector<std::string>* keywords,
                                   int* keyLength, int scannerType)
{
    const auto settings = m_host.jobSettings();
    if (pageFile.empty() || keywords == nullptr || settings->doMarkerOcr == 0) {
        return;
    }
    const long language = settings->pdfLagOcr;
    // Every image the rendering made is removed on every path (a black-and-white page's
    // TIFF and the images of a failed rendering included): nothing of the scan stays in
    // the temporary folder.
    struct RenderedImages
    {
        std::vector<fs::path> files;
        ~RenderedImages()
        {
            for (const fs::path& f : files) {
                removeQuietly(f);
            }
        }
    } rendered;
    if (m_windows.convertPDFToImages({pageFile}, &rendered.files) != 0 || rendered.files.empty()) {
        return;
    }
    const fs::path image = rendered.files.front();
    std::string ext = image.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".tif" || ext == ".tiff") {
        return;
    }
    void* data = nullptr;
    std::uint32_t size = 0;
    const std::int32_t read = ReadScanTempFile(image, &data, &size);
    removeQuietly(image);
    if (read != 0) {
        return;
    }
    ImageDescription* desc = nullptr;
    LVIMG* lvimg = nullptr;
    const std::int32_t decoded =
        QTJPEG_ReadJPEG(static_cast<const std::uint8_t*>(data), size, &desc, &lvimg);
    std::free(data);
    if (decoded == 0) {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        if (m_host.fixedScanResolution(&x, &y)) {
            desc->hRes = x;
            desc->vRes = y;
        } else {
            desc->hRes >>= 16;  // the image file's density
            desc->vRes >>= 16;
        }
        _P2IIMG view{};
        if (LVIMG2P2IIMG(lvimg, desc, &view) == 0) {
            (void)DoMarkerOCR(&view, keywords, static_cast<int>(language), scannerType,
                              settings->markerMode);
        }
        if (keyLength != nullptr) {
            std::size_t total = 0;
            for (const std::string& k : *keywords) {
                total += characters(trimmed(k));
            }
            *keyLength = static_cast<int>(total);
        }
    }
    DisposeLVIMG(lvimg);
    DisposeImageDescription(desc);
}

std::int32_t LvScanJob::writeToURLByProcess(const fs::path& destination, const fs::path& source,
                                            const fs::path& attributes)
{
    const fs::path tool = lv::paths::mainBundle() / "Contents/MacOS/LvCreateMarkerPDF";
    const fs::path temporary = sideName(destination, ".Lumivane_tmp");
    int status = 0;
    const std::int32_t r = lv::plat::runAndWait(
        {tool.string(), source.string(), attributes.string(), temporary.string()}, &status);
    std::error_code ec;
    if (r != 0 || status != 0 || !completePdf(temporary)) {
        LvTraceFailure(
            __func__, 0, r != 0 ? r : status,
            ("Write file failed. Error Code = " + std::to_string(r != 0 ? r : status)).c_str());
        removeQuietly(temporary);
        return -1;
    }
    fs::rename(temporary, destination, ec);
    if (ec) {
        LvTraceFailure(__func__, 0, ec.value(), "Write file failed.");
        removeQuietly(temporary);
        return -1;
    }
    return 0;
}

std::int32_t LvScanJob::addKeyWordsToPDF(const std::vector<std::string>& keywords,
                                         const fs::path& pdf, bool searchable)
{
    const std::uint8_t type = m_host.hardWareType();
    const char* creator = GetCommentWithHardWareType(&type);
    const std::vector<std::string> limited = limitKeywords(keywords);
    const bool inProcess = attributesInProcess();
    lv::plat::PdfDocument document;
    lv::plat::PdfInfo info;
    fs::path plist;
    if (inProcess) {
        if (const std::int32_t r = document.open(pdf); r != 0) {
            LvTraceFailure(__func__, 0, r, "The result file cannot be read as a PDF.");
            return 0;  // it keeps its old attributes
        }
        // as the attribute writer tool sets them from the property list
        info["Creator"] = creator != nullptr ? creator : "";
        std::string joined;
        for (const std::string& k : limited) {
            joined += (joined.empty() ? "" : ", ") + k;
        }
        info["Keywords"] = joined;
    } else {
        lv::plist::Array list;
        for (const std::string& k : limited) {
            list.emplace_back(k);
        }
        lv::plist::Dict attributes;
        attributes["Creator"] = lv::plist::Value(creator != nullptr ? creator : "");
        attributes["Keywords"] = lv::plist::Value(std::move(list));
        fs::path folder;
        if (tempFolder("MarkerOCRFiles", &folder) != 0 || folder.empty()) {
            LvTraceFailure(__func__, 0, 0, "get marker ocr temp folder failed!");
            return 0;
        }
        plist = folder / pdf.filename();
        plist.replace_extension("plist");
        if (lv::plist::writeFile(plist, lv::plist::Value(std::move(attributes))) != 0) {
            LvTraceFailure(__func__, 0, 0, "Write temp file of the process failed!");
            return kSaveNoFileName;
        }
    }
    if (GetFreeDiskSize("/") < 3 * GetFileSize(pdf)) {
        return kKeywordNoSpace;
    }
    // The marked document at destination: 0, or -1 with the failure logged.
    auto writeMarked = [&](const fs::path& destination) -> std::int32_t {
        if (!inProcess) {
            return writeToURLByProcess(destination, pdf, plist);
        }
        const std::int32_t r =
            document.writeWithInfo(destination, info, lv::plat::PdfWriteMode::ReplaceAtomically);
        if (r != 0) {
            LvTraceFailure(__func__, 0, r, "Write file failed.");
            return -1;
        }
        return 0;
    };
    if (searchable || checkFileIsInSystemDisk(pdf)) {
        (void)writeMarked(pdf);
        return 0;
    }
    fs::path folder;
    if (tempFolder("MarkerOCRFiles", &folder) != 0 || folder.empty()) {
        LvTraceFailure(__func__, 0, 0, "get marker ocr temp folder failed!");
        return 0;
    }
    const fs::path copy = folder / pdf.filename();
    if (writeMarked(copy) != 0) {
        return 0;  // logged; the result file keeps its old attributes
    }
    const fs::path side = pdf.parent_path() / (".Lumivane_" + pdf.filename().string());
    std::error_code ec;
    if (!fs::copy_file(copy, side, fs::copy_options::none, ec)) {
        LvTraceFailure(__func__, 0, ec.value(), "move temp save file failed!");
        removeQuietly(copy);
        if (ec != std::errc::file_exists) {
            removeQuietly(side);
        }
        return kKeywordNoSpace;
    }
    removeQuietly(copy);
    fs::rename(side, pdf, ec);  // one step: the result file is never missing
    if (ec) {
        LvTraceFailure(__func__, 0, ec.value(), "rename temp save file failed!");
        fs::rename(side, pdf, ec);
        if (ec) {
            LvTraceFailure(__func__, 0, ec.value(), "rename temp save file failed again!");
        }
    }
    return 0;
}

}  // namespace lv::scanjob
