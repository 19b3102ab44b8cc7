// Page sources of the viewer: one PDF file (STOPDFFile) or an ordered run of JPEG files, one
// page per file (STOJPEGFile), and the strip's picture record STOImage.
#pragma once

#include "lvviewer/ViewerExport.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {
class PdfPages;
}

namespace lv::viewer {

inline constexpr int kFileTypeNone = 0;
inline constexpr int kFileTypePdf = 1;
inline constexpr int kFileTypeJpeg = 2;

/// Base of every page source. Pages are numbered from 1. Created and changed on the GUI
/// thread; the drawing thread only calls the const members pageSize() and renderPage()
/// (which take the main-view region themselves where a document is shared).
class LVVIEWER_API STOFile
{
public:
    virtual ~STOFile();
    STOFile(const STOFile&) = delete;
    STOFile& operator=(const STOFile&) = delete;

    /// 1 for a "pdf" extension, 2 for "jpg" or "jpeg" (case ignored), else 0.
    static int getFileType(std::string_view path);

    /// "STOPDFFile" or "STOJPEGFile": the views tell the kinds apart by it.
    virtual const char* className() const = 0;

    /// The files that existed when the source was built, in list order.
    const std::vector<std::string>& getFileNameArray() const { return m_arrStrName; }
    const std::vector<QUrl>& getFileUrlArray() const { return m_arrFileUrl; }

    virtual int getTotalPage() const = 0;
    /// 1-based; 0 for a PDF source whose file could not be read.
    virtual int getCurrentPage() const = 0;
    /// Pages outside 1..getTotalPage() are ignored.
    virtual void setCurrentPage(int page) = 0;
    /// The current page's size (points for PDF, pixels for JPEG); zero when unknown.
    virtual QSizeF getImageSize() const = 0;

    /// The size of page n, zero when unknown. Any thread.
    virtual QSizeF pageSize(int page) const = 0;
    /// Page n drawn into an image of exactly `size` pixels on white (PDF) or scaled (JPEG);
    /// a null image when the page cannot be drawn. Any thread.
    virtual QImage renderPage(int page, QSize size) const = 0;

protected:
    STOFile() = default;
    /// Keeps the existing files; false when none exists or the first kept one is not
    /// viewable by its extension.
    bool initBase(const std::vector<std::string>& paths);

private:
    std::vector<std::string> m_arrStrName;
    std::vector<QUrl> m_arrFileUrl;
};

/// The pages of the first file of the list.
class LVVIEWER_API STOPDFFile final : public STOFile
{
public:
    ~STOPDFFile() override;
    /// Null when no file of the list exists or the first existing one is not viewable. A
    /// file that cannot be read as PDF still gives a source, of 0 pages.
    static std::unique_ptr<STOPDFFile> initWithFile(const std::vector<std::string>& paths);
    static std::unique_ptr<STOPDFFile> initWithUrl(const std::vector<QUrl>& urls);

    const char* className() const override { return "STOPDFFile"; }
    int getTotalPage() const override { return m_nPageCount; }
    int getCurrentPage() const override;
    void setCurrentPage(int page) override;
    QSizeF getImageSize() const override;
    QSizeF pageSize(int page) const override { return getBoundsForPage(page).size(); }
    QImage renderPage(int page, QSize size) const override;

    /// Page n's bounds in points; the zero rectangle outside 1..page count or without a
    /// document. The current page stays as it was.
    QRectF getBoundsForPage(int page) const;
    bool hasDocument() const { return m_repPDFRep != nullptr; }

private:
    STOPDFFile();

    std::unique_ptr<lv::plat::PdfPages> m_repPDFRep;  // used under the main-view region only
    std::vector<QSizeF> m_pageSizes;  // read once at load, so size queries need no document
    int m_nPageCount = 0;
    int m_currentIndex = 0;  // zero-based current page of the document
};

/// One page per file, in list order.
class LVVIEWER_API STOJPEGFile final : public STOFile
{
public:
    ~STOJPEGFile() override;
    static std::unique_ptr<STOJPEGFile> initWithFile(const std::vector<std::string>& paths);
    static std::unique_ptr<STOJPEGFile> initWithUrl(const std::vector<QUrl>& urls);

    const char* className() const override { return "STOJPEGFile"; }
    int getTotalPage() const override { return m_nPageCount; }
    int getCurrentPage() const override { return m_nCurrentPage; }
    void setCurrentPage(int page) override;
    QSizeF getImageSize() const override { return QSizeF(m_repImage.size()); }
    QSizeF pageSize(int page) const override;
    QImage renderPage(int page, QSize size) const override;

    /// The current page's picture; null when its file could not be read. GUI thread.
    const QImage& getImageRep() const { return m_repImage; }

private:
    STOJPEGFile() = default;

    QImage m_repImage;
    int m_nPageCount = 0;
    int m_nCurrentPage = 0;
};

/// One entry of a strip's picture list: the picture and whether it is the page's real
/// thumbnail (true) or the placeholder (false).
class LVVIEWER_API STOImage
{
public:
    STOImage() = default;
    STOImage(QImage image, bool flag) : m_imgImage(std::move(image)), m_bFlag(flag) {}
    void setImageWithFlag(QImage image, bool flag)
    {
        m_imgImage = std::move(image);
        m_bFlag = flag;
    }
    void setImage(QImage image) { m_imgImage = std::move(image); }
    void setFlag(bool flag) { m_bFlag = flag; }
    bool flag() const { return m_bFlag; }
    const QImage& image() const { return m_imgImage; }

private:
    QImage m_imgImage;
    bool m_bFlag = false;
};

/// Builds the source the list's first existing file calls for: PDF, JPEG, or null.
LVVIEWER_API std::unique_ptr<STOFile> makePageSource(const std::vector<std::string>& paths);

}  // namespace lv::viewer
