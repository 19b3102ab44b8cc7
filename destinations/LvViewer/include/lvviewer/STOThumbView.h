// The viewer's thumbnail strip: one 120-high cell per page, the picture at the left and the
// page number at the right, the selected page highlighted. Placeholders are shown at once;
// a drawing thread renders the real thumbnails, visible pages first, then page order.
#pragma once

#include "lvviewer/STOMainView.h"
#include "lvviewer/ViewerExport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace lv::viewer {

inline constexpr int kCellHeight = 120;
inline constexpr double kPictureBoxWidthRatio = 0.65;  // of the cell width
inline constexpr double kPictureBoxHeight = 104;
inline constexpr double kPictureBoxBottom = 8;  // between the box and the cell's bottom

/// GUI thread, except the drawing thread that drawStart starts. That thread renders into
/// images of its own, stores them in the picture list under the thumbnail region and asks
/// the GUI thread to repaint; it never touches a widget.
class LVVIEWER_API STOThumbView : public STOMainView
{
public:
    explicit STOThumbView(QWidget* parent = nullptr);
    ~STOThumbView() override;

    /// Drops the attached page view and the pictures (after stopping the drawing).
    void releaseViewMemory() override;
    /// Attaches a page view whose source the strip borrows; nothing for null or the one
    /// already attached.
    void setSTOMainView(STOMainView* view);
    STOMainView* mainView() const { return m_clMainView; }

    /// Takes a new file list; true only when the strip built a source of its own (no page
    /// view attached).
    bool setSTOFileWithPath(const std::vector<std::string>& paths) override;
    bool setSTOFileWithURL(const std::vector<QUrl>& urls) override;
    /// Compares with the list given last and remembers the new one.
    bool isDifferenceFile(const std::vector<std::string>& paths) override;

    void createExampleImage();
    void clearView();
    QRectF rectForPage(int page) const;
    /// Where a picture of `picture` size is drawn in `cell`.
    static QRectF pictureRectInCell(const QRectF& cell, QSizeF picture);
    bool knowsPageRange(int* location, int* length) const;

    int getCurrentPage() const override { return m_nCurrentPage; }
    void setCurrentPage(int page) override;
    void nextPage() override;
    void previousPage() override;
    void topPage() override;
    void bottomPage() override;

    /// Starts a drawing thread when pages are left to render (clearing the stop flag).
    void drawStart();
    /// Asks the drawing threads to stop and returns once they have ended.
    void drawStop();
    /// page n's thumbnail, or a null image. Any thread.
    QImage smallImageWithPage(int page) const;

    /// Snapshots of the drawing state, taken under the thumbnail region. Any thread.
    int pagesLeftToDraw() const;
    bool pictureIsReady(int page) const;
    QImage pictureOf(int page) const;
    bool isDrawing() const;

    /// Tests: called on the drawing thread after each page it renders, with the page.
    void setRenderObserverForTesting(std::function<void(int)> observer);
    /// Tests: waits until the running drawing threads have ended by themselves.
    void waitForDrawingForTesting();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void relayout() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class STOMainView;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void mainViewGone(STOMainView* view);
    void detachMainView();
    void drawRect(QPainter& painter, const QRect& visible);
    void drawPageWithNumber(QPainter& painter, int page);
    void showCurrentCell();
    void doDrawPage();
    bool mayRender() const;
    void joinWorkers(bool onlyFinished);

    QPointer<STOMainView> m_clMainView;
    // guarded by the thumbnail region (crDrawRect)
    int m_nNoDrawedPages = 0;
    int m_nStartIndex = 0;
    int m_nEndIndex = 0;
    std::vector<STOImage> m_arrImage;
    // changed only while no drawing thread runs
    std::optional<std::vector<std::string>> m_arrOldFileName;
    std::vector<Worker> m_workers;
    std::function<void(int)> m_renderObserver;
    std::atomic<double> m_cellWidth{0};  // the strip's width as the drawing thread sees it
};

}  // namespace lv::viewer
