// The print destination's tab in the print panel.
#include "lvstpdeluxe/STPAccessorizeViewController.h"

#include "lvprint/STPPlistInfo.h"
#include "lvprint/STPPlugSetting.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lv::stpdeluxe {

using lv::print::gPlugSetting;
using lv::print::localText;

namespace {

// Keeps four check boxes, a summary list and a preview in step with the choice record in
// gPlugSetting(), which holds the real values while the boxes mirror them. A click runs the box's
// setter, which writes the record, and then choiceChanged, which rebuilds the summary and, for a
// choice that alters the page, redraws the preview. Rebuilding the summary calls update(), which
// sets the boxes again, so m_updating keeps those changes from being taken for clicks.
QString textOf(const char* key) { return QString::fromStdString(localText(key)); }

std::string onOff(std::uint8_t byte) { return localText(byte != 0 ? "On" : "Off"); }

// Runs `refresh` each time the watched tab is shown.
class ShowWatcher final : public QObject
{
public:
    // The watched tab is passed as parent, so the filter is deleted with it and needs no owner of
    // its own.
    ShowWatcher(QObject* parent, std::function<void()> refresh)
        : QObject(parent), m_refresh(std::move(refresh))
    {
    }

protected:
    // Refreshes before the tab handles its own show event, then passes on the base class's false
    // so that the event still reaches the tab.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            m_refresh();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_refresh;
};

}  // namespace

STPAccessorizeViewController::STPAccessorizeViewController()
{
    // Made without a parent, because the panel takes the tab in and hands it back without one; the
    // destructor deletes it.
    m_view = new QWidget;
    m_view->setObjectName("STPView");
    m_view->setWindowTitle(textOf("AppName"));
    auto* layout = new QVBoxLayout(m_view);
    m_btnScale = new QCheckBox(textOf("AScale"));
    m_btnScale->setObjectName("m_btnScale");
    m_btnAutoRotate = new QCheckBox(textOf("ARotate"));
    m_btnAutoRotate->setObjectName("m_btnAutoRotate");
    m_btnAutoCenter = new QCheckBox(textOf("ACenter"));
    m_btnAutoCenter->setObjectName("m_btnAutoCenter");
    m_btnSaveFile = new QCheckBox(textOf("Leave files"));
    m_btnSaveFile->setObjectName("m_btnSaveFile");
    for (QCheckBox* box : {m_btnScale, m_btnAutoRotate, m_btnAutoCenter, m_btnSaveFile}) {
        layout->addWidget(box);
    }
    layout->addStretch(1);
    // a click stores the choice; the three that change the page redraw the preview
    const auto bind = [this](QCheckBox* box, void (STPAccessorizeViewController::*set)(bool),
                             const char* keyPath) {
        // With m_view as context the connection ends when the tab is deleted, so the captured
        // controller is not called through it afterwards.
        QObject::connect(box, &QCheckBox::toggled, m_view, [this, set, keyPath](bool on) {
            // Skips changes made by the setters and update(); otherwise bringing the boxes to the
            // record would count as a choice and redraw the preview.
            if (!m_updating) {
                (this->*set)(on);
                choiceChanged(keyPath);
            }
        });
    };
    bind(m_btnScale, &STPAccessorizeViewController::setScale, "scale");
    bind(m_btnAutoRotate, &STPAccessorizeViewController::setAutoRotate, "autoRotate");
    bind(m_btnAutoCenter, &STPAccessorizeViewController::setAutoCenter, "autoCenter");
    bind(m_btnSaveFile, &STPAccessorizeViewController::clickSaveBtn, "leaveFiles");

    m_summaryView = new QWidget;
    m_summaryView->setObjectName("Summary");
    m_summaryView->setWindowTitle(textOf("Summary"));
    auto* summaryLayout = new QVBoxLayout(m_summaryView);
    m_summary = new QTreeWidget;
    m_summary->setObjectName("SummaryLines");
    m_summary->setColumnCount(2);
    m_summary->setHeaderHidden(true);
    m_summary->setRootIsDecorated(false);
    m_summary->setSelectionMode(QAbstractItemView::NoSelection);
    m_summary->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    summaryLayout->addWidget(m_summary);
    m_summaryView->installEventFilter(new ShowWatcher(m_summaryView, [this] { refreshSummary(); }));
    update();
    refreshSummary();
}

// The boxes, the summary tree and a preview still in place are children of the two tabs and go
// with them. The panel must have given the tabs back by now, or it would be left holding deleted
// widgets.
STPAccessorizeViewController::~STPAccessorizeViewController()
{
    delete m_summaryView;
    delete m_view;
}

bool STPAccessorizeViewController::scale() const { return gPlugSetting().fitToPaper != 0; }
bool STPAccessorizeViewController::autoRotate() const { return gPlugSetting().autoRotate != 0; }
bool STPAccessorizeViewController::autoCenter() const { return gPlugSetting().centre != 0; }

// Sets box and record together without running the click handler, so a call from code neither
// rebuilds the summary nor redraws the preview. From a click the box already has this state and
// just the record changes.
void STPAccessorizeViewController::setScale(bool on)
{
    m_updating = true;
    m_btnScale->setChecked(on);
    m_updating = false;
    gPlugSetting().fitToPaper = on ? 1 : 0;
}

void STPAccessorizeViewController::setAutoRotate(bool on)
{
    m_updating = true;
    m_btnAutoRotate->setChecked(on);
    m_updating = false;
    gPlugSetting().autoRotate = on ? 1 : 0;
}

void STPAccessorizeViewController::setAutoCenter(bool on)
{
    m_updating = true;
    m_btnAutoCenter->setChecked(on);
    m_updating = false;
    gPlugSetting().centre = on ? 1 : 0;
}

// Writes the record alone; after a direct call the box follows at the next update().
void STPAccessorizeViewController::clickSaveBtn(bool on) { gPlugSetting().leaveFiles = on ? 1 : 0; }

// These names must match the ones bound in the constructor, or choiceChanged skips the redraw.
// "leaveFiles" is absent because drawing a page does not read it.
std::set<std::string> STPAccessorizeViewController::keyPathsForValuesAffectingPreview()
{
    return {"scale", "autoRotate", "autoCenter"};
}

std::vector<SummaryItem> STPAccessorizeViewController::localizedSummaryItems()
{
    update();
    const lv::print::STPPlugSetting& s = gPlugSetting();
    return {{localText("AScale"), onOff(s.fitToPaper)},
            {localText("ARotate"), onOff(s.autoRotate)},
            {localText("ACenter"), onOff(s.centre)},
            {localText("Leave files"), onOff(s.leaveFiles)}};
}

void STPAccessorizeViewController::update()
{
    // A copy, so that the setters' writes to the record cannot alter the values still to be
    // applied. They also turn any non-zero byte into 1, while leaveFiles keeps its byte.
    const lv::print::STPPlugSetting s = gPlugSetting();
    setScale(s.fitToPaper != 0);
    setAutoRotate(s.autoRotate != 0);
    setAutoCenter(s.centre != 0);
    // Raised again here because each setter above leaves the flag false, so one flag set around
    // the whole method would not last.
    m_updating = true;
    m_btnSaveFile->setChecked(s.leaveFiles != 0);
    m_updating = false;
}

void STPAccessorizeViewController::setPreview(QPrinter* printer,
                                              std::function<void(QPrinter*)> paint)
{
    // Deleting the widget also takes it out of the tab's layout, so repeated calls do not stack
    // previews; deleting null does nothing.
    delete m_preview;
    m_preview = nullptr;
    m_paint = std::move(paint);
    if (printer == nullptr) {
        return;
    }
    // The widget keeps the printer's pointer, so the printer must live until the preview is
    // removed.
    m_preview = new QPrintPreviewWidget(printer, m_view);
    m_preview->setObjectName("Preview");
    m_preview->setMinimumSize(200, 260);
    m_view->layout()->addWidget(m_preview);
    QObject::connect(m_preview, &QPrintPreviewWidget::paintRequested, m_view, [this](QPrinter* p) {
        // Calling an empty std::function would throw, so a preview set without a paint function
        // stays blank.
        if (m_paint) {
            m_paint(p);
        }
    });
}

void STPAccessorizeViewController::refreshSummary()
{
    // Clearing deletes the old rows; each new row is owned by the tree it is created in.
    m_summary->clear();
    for (const SummaryItem& item : localizedSummaryItems()) {
        auto* row = new QTreeWidgetItem(m_summary);
        row->setText(0, QString::fromStdString(item.first));
        row->setText(1, QString::fromStdString(item.second));
    }
}

void STPAccessorizeViewController::choiceChanged(const char* keyPath)
{
    refreshSummary();
    if (keyPathsForValuesAffectingPreview().count(keyPath) == 0) {
        return;
    }
    // Counts the change even when no preview is set, so the count can rise with nothing redrawn.
    ++m_previewRefreshes;
    if (m_preview != nullptr) {
        m_preview->updatePreview();
    }
}

}  // namespace lv::stpdeluxe
