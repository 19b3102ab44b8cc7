// The e-mail destination's settings window: the attachment size above which the user is
// asked (whole MB, 1 to 10, a field kept in step with a stepper), whether the attach window
// shows and whether the scanned files are kept. OK saves into the file the settings route
// to; every closing announces itself once: "NotificationFromSetting" when the manager opened
// it, else "NotificationFromSettingToHopdeck" with "MailRelay". Main thread only.
#pragma once

#include "lvmail/STMParcel.h"
#include "lvmail/STMPlistInfo.h"
#include "lvmail/STMWindows.h"
#include "lvplat/LvMonitorWndController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>

namespace lv::mail {

/// The size field: whole numbers from 1 to 10 only, the stepper kept in step. A typed
/// character that is not a digit, or a value outside 1 to 10, beeps and brings the last
/// accepted value back; an emptied field is refused when editing ends.
class CountsTextField : public QLineEdit
{
public:
    explicit CountsTextField(QSpinBox* stepper, QWidget* parent = nullptr);
    void setCurrentNum(int n) { m_icurrentNumber = n; }
    int currentNum() const { return m_icurrentNumber; }
    int beeps() const { return m_beeps; }

    void textDidChange(const QString& text);
    void textDidEndEditing();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void beep();

    QSpinBox* m_filesizeStepper;
    int m_icurrentNumber = 1;
    int m_beeps = 0;
};

class STMConfigWindowController : public lv::plat::LvMonitorWndController,
                                  public STMConfigWindowDelegate
{
public:
    explicit STMConfigWindowController(ParcelHost host);
    ~STMConfigWindowController() override;

    /// Reads the settings into the window.
    void awakeFromNib();
    void showWindow();
    void filesizeStepperAction();
    void okCWndAction();
    void cancelCWndAction() { close(); }
    /// Closes the window and announces it (once per opening).
    void close() override;
    /// The window was deleted by the one it was handed to.
    void forgetWindow() { (void)m_wndWindow.release(); }

    CountsTextField* sizeField() const { return m_filesizeEditBox; }
    QSpinBox* stepper() const { return m_filesizeStepper; }
    QCheckBox* previewBox() const { return m_previewCheckBox; }
    QCheckBox* keepBox() const { return m_savefileCheckBox; }
    /// The help button the system keeps: the plain one on 10.2, else the round one.
    QAbstractButton* helpButton() const;
    STMPlistInfo& settings() { return m_configWndInfo; }

protected:
    bool windowShouldClose() override;

private:
    void announceClosing();

    ParcelHost m_host;
    STMPlistInfo m_configWndInfo;
    CountsTextField* m_filesizeEditBox = nullptr;
    QSpinBox* m_filesizeStepper = nullptr;
    QCheckBox* m_previewCheckBox = nullptr;
    QCheckBox* m_savefileCheckBox = nullptr;
    QPushButton* m_btnSetWndHelp = nullptr;
    QToolButton* m_btnSetWndHelpFor102 = nullptr;
};

}  // namespace lv::mail
