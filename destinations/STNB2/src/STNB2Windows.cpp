// The note document destination's waiting and recognition progress windows.
#include "lvstnb2/STNB2Windows.h"

#include "lvdestcommon/DestRoutines.h"

#include <QDialog>
#include <QVBoxLayout>

#include <algorithm>

namespace lv::stnb2 {

namespace {

// Builds and drives two small windows whose texts come from the destination's bundle: one shows
// that something is being waited for, the other how far recognition has come. Each constructor
// only builds its window; showing and hiding are separate calls, so a window can be used again.
// The recognition window isn't told about progress: while open, it polls shared counters on a
// timer. Its page sum has to be set before it is opened, since the bar's range is fixed at that
// moment.
QString text(const char* key) { return QString::fromStdString(bundleText(key)); }

// A window whose close box does nothing: it goes when its work is over.
class FixedWindow final : public QDialog
{
public:
    // Escape also ends in reject(), so it is ignored too. hide() does not pass through here, which
    // is how the controllers still take the window away.
    void reject() override {}
};

}  // namespace

std::string bundleText(const char* key)
{
    return lv::dest::getLocalString("Bundles/STNB2.bundle", key);
}

STNB2WaitingController::STNB2WaitingController() : LvMonitorWndController()
{
    auto window = std::make_unique<FixedWindow>();
    window->setObjectName("STNB2WaitingWnd");
    window->setWindowTitle(text("STNB2_WAIT_TITLE"));
    // The layout belongs to the window and hands it the added widgets, so the raw member pointers
    // are valid only as long as the window lives.
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(text("STNB2_WAIT_DESC")));
    m_progress = new QProgressBar;
    m_progress->setRange(0, 0);  // indeterminate
    m_progress->setMinimumWidth(320);
    layout->addWidget(m_progress);
    m_wndWindow = std::move(window);
}

void STNB2WaitingController::startProgress()
{
    repositionWindow(nullptr);
    m_wndWindow->show();
    makeWindowFront();
    m_bIsWindowOpened = 1;
}

void STNB2WaitingController::stopProgress()
{
    m_wndWindow->hide();
    m_bIsWindowOpened = 0;
}

STNB2OCRInfoWnd::STNB2OCRInfoWnd(std::function<void()> cancel)
    : LvMonitorWndController(), m_cancel(std::move(cancel))
{
    auto window = std::make_unique<FixedWindow>();
    window->setObjectName("STNB2OCRInfoWnd");
    window->setWindowTitle(text("STNB2_OCR_TITLE"));
    auto* layout = new QVBoxLayout(window.get());
    m_description = new QLabel;
    m_description->setObjectName("Description");
    layout->addWidget(m_description);
    m_progress = new QProgressBar;
    m_progress->setObjectName("Progress");
    m_progress->setMinimumWidth(360);
    layout->addWidget(m_progress);
    m_btnCancel = new QPushButton(text("CANCEL_BUTTON"));
    m_btnCancel->setObjectName("Cancel");
    layout->addWidget(m_btnCancel, 0, Qt::AlignRight);
    // The handler captures this, so the controller must outlive the button. The button stays
    // disabled until openWindow() enables it again.
    QObject::connect(m_btnCancel, &QPushButton::clicked, [this] {
        m_btnCancel->setEnabled(false);  // one request is enough
        if (m_cancel) {
            m_cancel();
        }
    });
    m_wndWindow = std::move(window);
}

void STNB2OCRInfoWnd::setPagesSum(int pages) { m_pagesSum = pages; }
void STNB2OCRInfoWnd::setOCRMode(int mode) { m_ocrMode = mode; }
void STNB2OCRInfoWnd::setPDFStartIndex(int first) { m_startIndex = first; }

std::int32_t STNB2OCRInfoWnd::openWindow(const std::vector<std::filesystem::path>&)
{
    // With no page sum the range is 0 to 0, which Qt draws as a busy bar.
    m_progress->setRange(0, m_pagesSum > 0 ? m_pagesSum : 0);
    m_progress->setValue(0);
    m_btnCancel->setEnabled(true);
    repositionWindow(nullptr);
    m_wndWindow->show();
    makeWindowFront();
    m_bIsWindowOpened = 1;
    startTick(std::chrono::milliseconds{200});
    return 0;
}

void STNB2OCRInfoWnd::setOCRProcessDesc(const std::string& key)
{
    m_description->setText(text(key.c_str()));
}

void STNB2OCRInfoWnd::closeWindow()
{
    // Ticks stop before the window hides, so the bar keeps its last value for pagesDone().
    stopTick();
    m_wndWindow->hide();
    m_bIsWindowOpened = 0;
}

// Taken from the bar, so it can trail the real count by a tick and never exceeds the page sum.
int STNB2OCRInfoWnd::pagesDone() const { return m_progress->value(); }

void STNB2OCRInfoWnd::onTick()
{
    const lv::dest::OcrProgress& p = lv::dest::ocrProgress();
    // first page only: one step per file from the first one recognised; else one per page
    const int done = m_ocrMode == 1 ? p.currentDoc.load() - 1 : p.currentPage.load() - 1;
    if (m_pagesSum > 0) {
        m_progress->setValue(std::clamp(done, 0, m_pagesSum));
    }
}

}  // namespace lv::stnb2
