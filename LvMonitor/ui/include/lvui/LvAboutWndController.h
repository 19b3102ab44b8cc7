// The about window (the model's picture, the maker's web address, the support address and
// optional credit lines) and its file-versions window (the versions and build times of the
// application and of its carrier-sheet plug-in, and the connected scanner's name, maker,
// firmware, USB version, power supply and page count). While the file-versions window is up
// the about window is covered, cannot close and does not move. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"
#include "lvports/WindowPresenter.h"

#include <QLabel>
#include <QLineEdit>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QTableWidget;

namespace lv::ui {

/// The link to the questions and answers (or a web address): a click opens it.
class AboutWndTextField : public QLabel
{
public:
    explicit AboutWndTextField(QWidget* parent = nullptr);
    /// What a click opens (lvui/Links.h); empty: the shown text.
    void setLink(const QString& link) { m_link = link; }
    const QString& link() const { return m_link; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_link;
};

/// The support address: Shift with an arrow key selects all of it.
class AboutWndTextFieldEmail : public QLineEdit
{
public:
    explicit AboutWndTextFieldEmail(QWidget* parent = nullptr);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};

/// One row of the versions list.
struct FileVersionRow
{
    std::string file;  // "File"
    std::string vers;  // "Vers"
    std::string time;  // "Time"
};

/// The scanner's name by its device type (empty for an unknown type).
std::string scannerNameOf(std::uint8_t deviceType);
/// "major.minor" of a USB release number (0x0200 → "2.0"); empty for 0.
std::string usbVersionText(std::uint16_t release);

class LvFileVerWndController final : public lv::plat::LvMonitorWndController
{
public:
    explicit LvFileVerWndController(lv::coord::MonitorPort& port);

    /// 0, or the failure after its alert. The parent is covered while the window is up.
    std::int32_t openWindow(const lv::coord::AboutWindowContent& content,
                            lv::plat::LvMonitorWndController* parent);
    void closeWindow() override;
    void helpAction();
    /// 0, or 0xf0000001 when a bundle or its row is missing (the rows before it stay).
    std::int32_t initArrayFileVerList();
    const std::vector<FileVersionRow>& rows() const { return m_arrFileVerList; }
    QLabel* field(const char* name) const;

protected:
    bool windowShouldClose() override;

private:
    void wakeUp();
    std::int32_t onOpen();
    std::int32_t addDictToArray(const std::filesystem::path& bundle, const std::string& fileName,
                                bool mainBundle);

    lv::coord::MonitorPort& m_port;
    QTableWidget* m_tblFileVer = nullptr;
    lv::coord::AboutWindowContent m_content;
    std::vector<FileVersionRow> m_arrFileVerList;
    lv::plat::LvMonitorWndController* m_aboutWndController = nullptr;  // not owned
};

class LvAboutWndController final : public lv::plat::LvMonitorWndController
{
public:
    explicit LvAboutWndController(lv::coord::MonitorPort& port);
    ~LvAboutWndController() override;

    /// 0, or the failure (after its alert; a missing picture ends it without one).
    std::int32_t openWnd(const lv::coord::AboutWindowContent& content);
    void setDeviceType(std::uint8_t deviceType) { m_content.deviceType = deviceType; }
    void detailAction();
    void helpAction();
    void closeWndAction();
    void closeWindow() override;
    /// The file-versions window has gone: the about window is free again.
    void childClosed();

    LvFileVerWndController& fileVersions() { return *m_fileVerWndCtl; }
    QWidget* child(const char* name) const;

protected:
    bool windowShouldClose() override;

private:
    void wakeUp();

    lv::coord::MonitorPort& m_port;
    std::unique_ptr<LvFileVerWndController> m_fileVerWndCtl;
    lv::coord::AboutWindowContent m_content;
};

}  // namespace lv::ui
