// Page sources over the platform's PDF pages (PDF) and Qt's image readers (JPEG and the
// other formats Qt reads).
#include "lvviewer/STOFile.h"

#include "lvplat/PdfPages.h"
#include "lvviewer/ViewerLocks.h"

#include <QImageReader>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace lv::viewer {

namespace {

// The four-iterator form of std::equal compares the lengths too, so "pd" does not match "pdf". The
// casts are needed because std::tolower is undefined for negative char values, which the bytes of
// a non-ASCII name can be.
bool sameNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::vector<std::string> pathsOf(const std::vector<QUrl>& urls)
{
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        // A URL of another scheme contributes just its path part. Empty paths are dropped, so the
        // result can be shorter than the list of URLs.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (!path.isEmpty()) {
            paths.push_back(path.toStdString());
        }
    }
    return paths;
}

QImage readImage(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);  // pages keep the orientation they were scanned in
    return reader.read();
}

}  // namespace

STOFile::~STOFile() = default;

// Judges by the text of the path alone and does not open the file. The last dot counts, in either
// case: "a.b.PDF" is a PDF.
int STOFile::getFileType(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "/scans.d/page" the dot is at 6 and
    // the slash at 8, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return kFileTypeNone;
    }
    const std::string_view ext = path.substr(dot + 1);
    if (sameNoCase(ext, "pdf")) {
        return kFileTypePdf;
    }
    if (sameNoCase(ext, "jpg") || sameNoCase(ext, "jpeg")) {
        return kFileTypeJpeg;
    }
    return kFileTypeNone;
}

bool STOFile::initBase(const std::vector<std::string>& paths)
{
    // Collected in a local list first, so a refused list leaves the members as they were.
    std::vector<std::string> kept;
    for (const std::string& p : paths) {
        std::error_code ec;
        // The overload with an error code reports a failed check as false instead of throwing, so
        // such a path is skipped like a missing one.
        if (!p.empty() && std::filesystem::exists(p, ec)) {
            kept.push_back(p);
        }
    }
    // only the first kept file decides; later ones are kept whatever their extension
    if (kept.empty() || getFileType(kept.front()) == kFileTypeNone) {
        return false;
    }
    m_arrFileUrl.clear();
    // The URLs are built before kept is moved away. Both lists keep the same order, so one index
    // means the same file in each.
    for (const std::string& p : kept) {
        m_arrFileUrl.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    }
    m_arrStrName = std::move(kept);
    return true;
}

// ---------------------------------------------------------------------------------------------

STOPDFFile::STOPDFFile() = default;

STOPDFFile::~STOPDFFile()
{
    // a drawing thread may be between pages of this document
    std::lock_guard region(viewerLocks().crMainDrawRect);
    m_repPDFRep.reset();
}

// Null means that the list was refused by initBase. A document that cannot be opened still gives
// an object, so callers must be ready for a source without pages.
std::unique_ptr<STOPDFFile> STOPDFFile::initWithFile(const std::vector<std::string>& paths)
{
    std::unique_ptr<STOPDFFile> file(new STOPDFFile);
    if (!file->initBase(paths)) {
        return nullptr;
    }
    std::unique_ptr<lv::plat::PdfPages> doc =
        lv::plat::PdfPages::open(file->getFileNameArray().front(), true);
    if (!doc) {
        return file;  // unreadable: a source of 0 pages
    }
    const int count = doc->pageCount();
    file->m_pageSizes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // The sizes are read once here, so getBoundsForPage needs no call into the document. A page
    // whose size cannot be read keeps its slot with an invalid size; otherwise the sizes after it
    // would belong to the wrong pages.
    for (int i = 0; i < count; ++i) {
        file->m_pageSizes.push_back(doc->pageSize(i).value_or(QSizeF()));
    }
    file->m_nPageCount = count;
    file->m_repPDFRep = std::move(doc);
    return file;
}

std::unique_ptr<STOPDFFile> STOPDFFile::initWithUrl(const std::vector<QUrl>& urls)
{
    return initWithFile(pathsOf(urls));
}

// The stored index counts from 0 and the interface from 1; 0 as a result means that no document is
// open.
int STOPDFFile::getCurrentPage() const { return m_repPDFRep ? m_currentIndex + 1 : 0; }

void STOPDFFile::setCurrentPage(int page)
{
    // A page outside the range is ignored and the current page stays.
    if (m_repPDFRep && page >= 1 && page <= m_nPageCount) {
        m_currentIndex = page - 1;
    }
}

QSizeF STOPDFFile::getImageSize() const
{
    return m_repPDFRep ? getBoundsForPage(m_currentIndex + 1).size() : QSizeF();
}

QRectF STOPDFFile::getBoundsForPage(int page) const
{
    if (!m_repPDFRep || page < 1 || page > m_nPageCount) {
        return QRectF();
    }
    return QRectF(QPointF(0, 0), m_pageSizes[static_cast<std::size_t>(page - 1)]);
}

// Renders page n stretched to exactly the given size, whichever page is current. The main-view
// region is taken here, so a caller that holds it already relies on that mutex being recursive.
QImage STOPDFFile::renderPage(int page, QSize size) const
{
    const QSizeF bounds = pageSize(page);
    // An empty page size would make the divisions below divide by zero.
    if (bounds.isEmpty() || size.isEmpty()) {
        return QImage();
    }
    std::lock_guard region(viewerLocks().crMainDrawRect);
    // A PDF point is 1/72 inch, so 72 dpi gives one pixel per point. A page 612 points wide drawn
    // 306 pixels wide needs 72 * 306 / 612 = 36 dpi. The two axes are computed apart, as the
    // requested size is rounded to whole pixels.
    const double xres = 72.0 * size.width() / bounds.width();
    const double yres = 72.0 * size.height() / bounds.height();
    QImage drawn =
        m_repPDFRep->render(page - 1, xres, yres, QRect(0, 0, size.width(), size.height()));
    if (drawn.isNull()) {
        return drawn;
    }
    // the page is drawn on opaque white whatever the document's own background
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), drawn);
    return out;
}

// ---------------------------------------------------------------------------------------------

STOJPEGFile::~STOJPEGFile() = default;

std::unique_ptr<STOJPEGFile> STOJPEGFile::initWithFile(const std::vector<std::string>& paths)
{
    std::unique_ptr<STOJPEGFile> file(new STOJPEGFile);
    if (!file->initBase(paths)) {
        return nullptr;
    }
    // One file is one page, so page n is entry n - 1 of the name list.
    file->m_nPageCount = static_cast<int>(file->getFileNameArray().size());
    file->m_nCurrentPage = 1;
    file->m_repImage = readImage(file->getFileNameArray().front());
    return file;
}

std::unique_ptr<STOJPEGFile> STOJPEGFile::initWithUrl(const std::vector<QUrl>& urls)
{
    return initWithFile(pathsOf(urls));
}

void STOJPEGFile::setCurrentPage(int page)
{
    if (page < 1 || page > m_nPageCount) {
        return;
    }
    m_nCurrentPage = page;
    // The picture is decoded at once on a page change; a file that cannot be read leaves a null
    // image while the page number still moves.
    m_repImage = readImage(getFileNameArray()[static_cast<std::size_t>(page - 1)]);
}

QSizeF STOJPEGFile::pageSize(int page) const
{
    if (page < 1 || page > m_nPageCount) {
        return QSizeF();
    }
    // Asks the reader for the size without decoding the picture. The size is the stored one,
    // before any orientation tag, which agrees with readImage.
    QImageReader reader(
        QString::fromStdString(getFileNameArray()[static_cast<std::size_t>(page - 1)]));
    const QSize s = reader.size();
    return s.isValid() ? QSizeF(s) : QSizeF();
}

QImage STOJPEGFile::renderPage(int page, QSize size) const
{
    if (page < 1 || page > m_nPageCount || size.isEmpty()) {
        return QImage();
    }
    // Reads the file again instead of using m_repImage, so any page can be rendered without
    // changing the current one.
    const QImage image = readImage(getFileNameArray()[static_cast<std::size_t>(page - 1)]);
    if (image.isNull()) {
        return image;
    }
    // The result has exactly the requested size, because the page view compares its cached
    // picture's size with the size it wants. Keeping the proportions is left to the caller.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<STOFile> makePageSource(const std::vector<std::string>& paths)
{
    // The first existing path settles the matter: for a missing "a.pdf", then "b.txt", then
    // "c.pdf", the result is null, as the search ends at "b.txt". The whole list is handed on, and
    // initBase filters out the missing files again.
    for (const std::string& p : paths) {
        std::error_code ec;
        if (p.empty() || !std::filesystem::exists(p, ec)) {
            continue;
        }
        switch (STOFile::getFileType(p)) {
            case kFileTypePdf:
                return STOPDFFile::initWithFile(paths);
            case kFileTypeJpeg:
                return STOJPEGFile::initWithFile(paths);
            default:
                return nullptr;
        }
    }
    return nullptr;
}

}  // namespace lv::viewer
