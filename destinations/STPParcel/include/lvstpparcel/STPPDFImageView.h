// The older systems' print view: the pages of every scanned PDF file as one job, one page per
// sheet, drawn in the paper's imageable area: shrunk to fit when asked, turned a quarter when
// the page's orientation differs from the paper's and automatic rotation is on, centred or at
// the top left. It also draws the first page for the print dialog's preview. Coordinates are
// points, origin at the bottom left. Main thread.
#pragma once

#include "lvprint/PageLayout.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace lv::plat {
class PdfPages;
}

namespace lv::stpparcel {

using lv::print::PtRect;

class STPPDFImageView
{
public:
    STPPDFImageView();
    ~STPPDFImageView();
    STPPDFImageView(const STPPDFImageView&) = delete;
    STPPDFImageView& operator=(const STPPDFImageView&) = delete;

    /// Loads the files in order up to the first one that is not a readable PDF (those before
    /// it stay). 0; -1 an empty path.
    [[nodiscard]] std::int32_t loadFromPath(const std::vector<std::string>& paths);
    std::int32_t getPageNum() const { return m_nPageNum; }
    /// The job's range (1 … page count); false with no pages.
    bool knowsPageRange(int* first, int* last) const;

    void setFromPageNum(std::int32_t n) { m_nFromPageNum = n; }
    void setToPageNum(std::int32_t n) { m_nToPageNum = n; }
    std::int32_t fromPageNum() const { return m_nFromPageNum; }
    std::int32_t toPageNum() const { return m_nToPageNum; }
    /// 0 portrait, 1 landscape.
    void setPaperDirection(std::int32_t direction) { m_nPaperDirection = direction; }
    void setAutoRotate(std::int32_t on) { m_nAutoRotate = on; }
    void setAutoScale(std::uint8_t on) { m_bIsAutoScale = on; }
    void setCenter(std::uint8_t on) { m_bIsCenter = on; }
    bool isCenter() const { return m_bIsCenter != 0; }
    void setImageableRect(const PtRect& rect) { m_rectImageable = rect; }
    const PtRect& imageableRect() const { return m_rectImageable; }
    void setPaperSize(QSizeF size) { m_sizePaperSize = size; }
    QSizeF getPaperSize() const { return m_sizePaperSize; }
    void setPrintJobTitle(const std::string& title) { m_strPrintJobTitle = title; }
    const std::string& printJobTitle() const { return m_strPrintJobTitle; }

    /// Whether a page of this size is turned on the paper.
    bool isNeedRotate(QSizeF pageSize) const;

    /// Draws job page n (from 1) onto a painter whose coordinates are the paper's in points,
    /// origin at the top left, clipped to the imageable area. Nothing past the last page or
    /// after releaseREP.
    void drawPage(QPainter& painter, int n) const;
    /// Page 1 on white, an image of the paper's size (one pixel a point).
    QImage drawFirstPage() const;
    /// Forgets the loaded pages (nothing is drawn until the next load).
    void releaseREP();

private:
    std::int32_t m_nPageNum = 0;
    std::int32_t m_nFromPageNum = 0;
    std::int32_t m_nToPageNum = 0;
    std::int32_t m_nAutoRotate = 0;
    std::int32_t m_nPaperDirection = 0;
    std::uint8_t m_bIsAutoScale = 0;
    std::uint8_t m_bIsCenter = 0;
    QSizeF m_sizePaperSize{0, 0};
    std::vector<std::unique_ptr<lv::plat::PdfPages>> m_arrImageReps;
    std::string m_strPrintJobTitle;
    PtRect m_rectImageable{};
};

}  // namespace lv::stpparcel
