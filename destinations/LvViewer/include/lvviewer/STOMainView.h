// The viewer's page view: one page of a page source, centred, fitted to the visible area or
// zoomed up to 4x, panned by dragging, paged. It lives inside a QScrollArea (its widget).
#pragma once

#include "lvviewer/STOFile.h"
#include "lvviewer/ViewerExport.h"

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QScrollArea;

namespace lv::viewer {

class STOThumbView;

inline constexpr double kMaxScale = 4.0;

/// GUI thread only. Painting holds the main-view region, so a drawing thread never renders
/// from the document while the page is drawn.
class LVVIEWER_API STOMainView : public QWidget
{
public:
    explicit STOMainView(QWidget* parent = nullptr);
    ~STOMainView() override;

    /// Drops the page source (after any drawing thread has let go of it).
    virtual void releaseViewMemory();

    /// Replaces the page source: false, and nothing changed, for the same PDF again; false
    /// with an empty view when the list gives no source. The first existing file of the
    /// list decides the kind.
    virtual bool setSTOFileWithPath(const std::vector<std::string>& paths);
    virtual bool setSTOFileWithURL(const std::vector<QUrl>& urls);
    /// False when the list shows the PDF that is already shown.
    virtual bool isDifferenceFile(const std::vector<std::string>& paths);

    const std::shared_ptr<STOFile>& getSTOFile() const { return m_clStoFile; }
    std::vector<std::string> getFileNameArray() const;
    int getPageCount() const;
    virtual int getCurrentPage() const;
    QSizeF getImageSize() const;

    /// Shows page n and fits it anew (also when n is the current page).
    virtual void setCurrentPage(int page);
    virtual void nextPage();
    virtual void previousPage();
    virtual void topPage();
    virtual void bottomPage();

    /// Zooms to s; values outside (0, 4.0] are ignored.
    void scaleView(double s);
    double getScale() const { return m_fScaleSize; }
    double getMinScale() const { return m_fMinScale; }
    void fitImageToView();
    void reFrameWithPageSize(QSizeF pageSize);
    /// Where the page is drawn in the view's coordinates (empty without a page).
    QRectF pageRect() const;
    /// The rectangle last scrolled to by scaleView.
    QRectF currentDrawRect() const { return m_currentDrawRect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QAbstractScrollArea* scrollArea() const;
    /// The visible area (the scroll area's viewport), empty without one.
    QSize contentSize() const;
    QRect visibleRect() const;
    /// Sets the page source from the list as a page view does; the caller has taken the
    /// file-change semaphore.
    bool replaceSourceLocked(const std::vector<std::string>& paths);
    void refitAndShow();
    /// Sizes the view inside its scroll area for the current page and scale.
    virtual void relayout();
    void goToPage(int page);  // paging without the scroll area's redisplay
    void watchScrollArea();

    double m_fScaleSize = 1.0;
    QRectF m_currentDrawRect;
    std::shared_ptr<STOFile> m_clStoFile;  // shared with a strip, which only borrows it
    bool m_bFirstDraw = true;
    double m_fMinScale = 0.0;
    int m_nCurrentPage = 1;
    bool m_bIsThumbClass = false;

private:
    friend class STOThumbView;
    void drawPage(QPainter& painter);

    QPoint m_dragStart;
    QPoint m_dragScroll;
    QPointer<QObject> m_watchedViewport;
    std::vector<QPointer<STOThumbView>> m_strips;  // strips that borrow this view's source
    // the last page drawn, kept so a repaint does not render it again
    QImage m_cache;
    int m_cachePage = 0;
    const STOFile* m_cacheSource = nullptr;
};

/// True when the running system's version text ("Version 10.6.8 (...)") contains the text;
/// false for an empty text.
LVVIEWER_API bool isViewSpecialSystemVersion(const char* version);
/// Tests: the system version (BCD) the library reports; 0 restores the emulated one. The
/// library keeps its own copy of the version, so a test program sets it here as well.
LVVIEWER_API void setViewSystemVersionForTesting(std::uint32_t bcd);

}  // namespace lv::viewer
