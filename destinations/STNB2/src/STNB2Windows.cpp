// The note document destination's waiting and recognition progress windows.
#include "lvstnb2/STNB2Windows.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Forms.h"

#include <QDialog>
#include <QVBoxLayout>

namespace lv::stnb2 {

namespace {

const lv::plat::FormTable& noForms()
{
    static const lv::plat::FormTable table({});
    return table;
}

QString text(const char* key) { return QString::fromStdString(bundleText(key)); }

// A window whose close box does nothing: it goes when its work is over.
class FixedWindow final : public QDialog
{
public:
    void reject() override {}
};

}  // namespace

std::string bundleText(const char* key)
{
    return lv::dest::getLocalString("Bundles/STNB2.bundle", key);
}

STNB2WaitingController::STNB2WaitingController() : LvMonitorWndController(noForms())
{
    auto window = std::make_unique<FixedWindow>();
    window->setObjectName("STNB2WaitingWnd");
    window->setWindowTitle(text("STNB2_WAIT_TITLE"));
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
    : LvMonitorWndController(noForms()), m_cancel(std::move(cancel))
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

void STNB2OCRInfoWnd::openWindow(const char* descriptionKey)
{
    m_description->setText(text(descriptionKey));
    m_progress->setRange(0, m_pagesSum > 0 ? m_pagesSum : 0);
    m_progress->setValue(0);
    m_btnCancel->setEnabled(true);
    repositionWindow(nullptr);
    m_wndWindow->show();
    makeWindowFront();
    m_bIsWindowOpened = 1;
}

void STNB2OCRInfoWnd::closeWindow()
{
    m_wndWindow->hide();
    m_bIsWindowOpened = 0;
}

void STNB2OCRInfoWnd::showProgress(int document, int page, int pages)
{
    m_description->setText(text("OCR_ENGINE_EXE_DESC"));
    // first page only: one step per document; else one per page of the scan
    const int done = m_ocrMode == 1 ? document - m_startIndex : page - 1;
    if (m_pagesSum > 0) {
        m_progress->setValue(std::clamp(done, 0, m_pagesSum));
    }
    (void)pages;
}

}  // namespace lv::stnb2
