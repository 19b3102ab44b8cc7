// The print destination's own tab in the print panel: four check boxes (scale to fit, rotate
// automatically, centre, leave the scanned files) bound to the print choice record, and the
// preview, which only the first three redraw; and the panel's summary tab, which lists the
// summary lines of the choices as they stand. Main thread.
#pragma once

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QPrintPreviewWidget;
class QPrinter;
class QTreeWidget;

namespace lv::stpdeluxe {

/// One summary line: the setting's name and "On" or "Off" (localized).
using SummaryItem = std::pair<std::string, std::string>;

class STPAccessorizeViewController
{
public:
    STPAccessorizeViewController();
    ~STPAccessorizeViewController();
    STPAccessorizeViewController(const STPAccessorizeViewController&) = delete;
    STPAccessorizeViewController& operator=(const STPAccessorizeViewController&) = delete;

    /// The tab (titled "AppName"); the panel borrows it and gives it back.
    QWidget* view() const { return m_view; }
    /// The summary tab (titled "Summary"): one row a summary line, brought up to date when it
    /// is shown and when a choice changes; borrowed like the tab.
    QWidget* summaryView() const { return m_summaryView; }

    bool scale() const;
    bool autoRotate() const;
    bool autoCenter() const;
    void setScale(bool on);
    void setAutoRotate(bool on);
    void setAutoCenter(bool on);
    /// The leave-files box.
    void clickSaveBtn(bool on);
    /// The choices that redraw the preview.
    static std::set<std::string> keyPathsForValuesAffectingPreview();
    /// The boxes brought to the record, then its four lines.
    std::vector<SummaryItem> localizedSummaryItems();
    /// The boxes brought to the record.
    void update();

    /// The preview of the job on `printer`, drawn by `paint`; null removes it.
    void setPreview(QPrinter* printer, std::function<void(QPrinter*)> paint);
    /// How often the preview was redrawn for a changed choice.
    int previewRefreshes() const { return m_previewRefreshes; }

    QCheckBox* scaleBox() const { return m_btnScale; }
    QCheckBox* autoRotateBox() const { return m_btnAutoRotate; }
    QCheckBox* autoCenterBox() const { return m_btnAutoCenter; }
    QCheckBox* saveFileBox() const { return m_btnSaveFile; }

private:
    void choiceChanged(const char* keyPath);
    void refreshSummary();

    QWidget* m_view = nullptr;         // owned; deleted with the controller
    QWidget* m_summaryView = nullptr;  // owned; deleted with the controller
    QTreeWidget* m_summary = nullptr;
    QCheckBox* m_btnScale = nullptr;
    QCheckBox* m_btnAutoRotate = nullptr;
    QCheckBox* m_btnAutoCenter = nullptr;
    QCheckBox* m_btnSaveFile = nullptr;
    QPrintPreviewWidget* m_preview = nullptr;
    std::function<void(QPrinter*)> m_paint;
    int m_previewRefreshes = 0;
    bool m_updating = false;
};

}  // namespace lv::stpdeluxe
