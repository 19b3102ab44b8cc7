// The pop window: a small note near the tray icon, shown for six seconds when the icon is
// clicked while the Zarer Aror is in use; and the searchable-PDF progress window, which reads
// the recognition run's progress on its own tick. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"
#include "lvports/WindowPresenter.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lv::ui {

/// The pop window's content: a pale yellow note with a darker edge.
class LvPopWndView : public QWidget
{
public:
    explicit LvPopWndView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Where the pop window goes: the Dock's side ("left", "bottom", anything else the right),
/// the pointer P, the window's size, the union of the screens F and of their visible areas V
/// (screen coordinates, y downwards).
QPoint popWindowPlace(const std::string& dockSide, QPoint pointer, QSize size, const QRect& screens,
                      const QRect& visible);

inline constexpr std::chrono::milliseconds kPopWindowTick{1000};
inline constexpr int kPopWindowTicks = 6;

class LvPopWndController final : public lv::plat::LvMonitorWndController
{
public:
    LvPopWndController();
    ~LvPopWndController() override;

    /// 0, or the failure after its stop alert.
    std::int32_t openWindow();
    void closeWindow() override;
    void rePositionWindow();
    int timeCount() const { return m_nTimeCount; }
    /// Where the tray icon (or its stand-in window) is; an empty place when it does not
    /// tell: the window then goes by the pointer and the Dock's side.
    void setIconPlace(std::function<QRect()> icon) { m_iconPlace = std::move(icon); }

protected:
    void onTick() override;
    bool windowShouldClose() override;

private:
    int m_nTimeCount = 0;
    std::function<QRect()> m_iconPlace;
};

/// The searchable-PDF window's tick.
inline constexpr std::chrono::milliseconds kSearchablePDFTick{250};

class LvSearchablePDFWndController final : public lv::plat::LvMonitorWndController
{
public:
    LvSearchablePDFWndController();
    ~LvSearchablePDFWndController() override;

    /// The PDF files being made searchable, the result files, and where the run's progress
    /// is read. 0, or the failure after its stop alert.
    std::int32_t openWindow(const std::vector<std::filesystem::path>& inputs,
                            const std::vector<std::filesystem::path>& finals,
                            std::function<lv::coord::SearchableProgressValues()> progress);
    std::int32_t readConfig() override;
    void updateFileName();
    void updateProgressBarValue();
    void updateProgressInfo();
    void startAction();
    void stopAction();
    /// The cancel button (and the close box): the run stops after the page in hand.
    void cancelWindow();
    void closeWindow() override;

    // What a test reads.
    QProgressBar* allPageBar() const { return m_progrebarAllPage; }
    QProgressBar* stepBar() const { return m_progrebarSinglePage; }
    QPushButton* cancelButton() const { return m_btnCancel; }
    std::string fileName() const;
    std::string pageText() const;
    std::string fileText() const;

protected:
    void onTick() override;
    bool windowShouldClose() override;

private:
    QLabel* m_txtAllFileInfo = nullptr;
    QLabel* m_txtAllFileNum = nullptr;
    QProgressBar* m_progrebarAllPage = nullptr;
    QLabel* m_txtFileName = nullptr;
    QLabel* m_txtOneFileInfo = nullptr;
    QLabel* m_txtOneFileNum = nullptr;
    QLabel* m_txtPageInfo = nullptr;
    QLabel* m_txtPageNum = nullptr;
    QProgressBar* m_progrebarSinglePage = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QStringList m_arrFileName;
    std::vector<std::filesystem::path> m_arrFileURL;
    std::vector<std::filesystem::path> m_aFileURL;
    long m_iMakePageType = 0;
    std::int16_t m_iAllPageNum = 0;
    std::int16_t m_iDocPageNum = 0;  // pages of the file in hand (the first until told)
    std::function<lv::coord::SearchableProgressValues()> m_progress;
};

}  // namespace lv::ui
