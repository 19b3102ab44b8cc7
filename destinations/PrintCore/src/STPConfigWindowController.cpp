// The print destination's settings window.
#include "lvprint/STPConfigWindowController.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/Errors.h"
#include "lvprint/PrintAlerts.h"
#include "lvprint/PrintHelp.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv::print {

namespace {

// Runs a settings window with one choice, whether the scanned files are kept, and notifies its
// opener once when it closes. showWindow builds the window on first use, reloads both settings
// files into the shared STPPlistInfo and sets the check box. OK copies the box back and saves both
// files, while Cancel, Escape and the close box skip the saving. These routes end in closeAndTell,
// which hides the window and posts a notification chosen by gbLaunchFromLv, so that flag has to be
// set before showWindow.
QString textOf(const char* key) { return QString::fromStdString(localText(key)); }

// Escape and the close box both end in reject(), which the controller turns into Cancel;
// Return (and Enter) press the default button, OK, as in every settings window; every
// shortcut is taken as a plain key press so that no menu command (Quit among them) acts while
// this window is key.
class STPConfigWindow final : public QDialog
{
public:
    explicit STPConfigWindow(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    // QDialog::reject is not called; hiding the window is left to the cancel callback, which ends
    // in closeAndTell.
    void reject() override
    {
        if (m_cancel) {
            m_cancel();
        }
    }

protected:
    bool event(QEvent* e) override
    {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then handles.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        return QDialog::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            QDialog::keyPressEvent(e);  // the dialog's own: its shown, enabled default button
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            reject();
        }
        e->accept();  // swallowed
    }

private:
    std::function<void()> m_cancel;
};

}  // namespace

bool& gbLaunchFromLv()
{
    static bool launched = false;
    return launched;
}

std::shared_ptr<STPPlistInfo>& clPlistInfo()
{
    static std::shared_ptr<STPPlistInfo> info;
    return info;
}

STPConfigWindowController::STPConfigWindowController(ClosingPoster post, PrintHost host)
    : LvMonitorWndController(), m_post(std::move(post)), m_host(std::move(host))
{
}

STPConfigWindowController::~STPConfigWindowController() = default;

void STPConfigWindowController::buildWindow()
{
    auto window = std::make_unique<STPConfigWindow>([this] { configCancelButtonAction(); });
    window->setObjectName("STPConfigWindow");
    window->setWindowTitle(textOf("PrintRelay"));
    auto* top = new QVBoxLayout(window.get());
    m_fileDataCheckBoxOutlet = new QCheckBox(textOf("LEAVE_FILES"));
    m_fileDataCheckBoxOutlet->setObjectName("fileDataCheckBoxOutlet");
    top->addWidget(m_fileDataCheckBoxOutlet);
    auto* buttons = new QHBoxLayout;
    m_btnSetWndHelp = new QPushButton("?");
    m_btnSetWndHelp->setObjectName("_btnSetWndHelp");
    // An auto-default button becomes the dialog's default while it has the focus. This is turned
    // off here and on Cancel so that Return keeps pressing OK.
    m_btnSetWndHelp->setAutoDefault(false);
    m_btnSetWndHelpFor102 = new QToolButton;
    m_btnSetWndHelpFor102->setText("?");
    m_btnSetWndHelpFor102->setObjectName("_btnSetWndHelpFor102");
    auto* cancel = new QPushButton(textOf("Cancel"));
    cancel->setObjectName("Cancel");
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(textOf("OK"));
    ok->setObjectName("OK");
    ok->setDefault(true);
    buttons->addWidget(m_btnSetWndHelp);
    buttons->addWidget(m_btnSetWndHelpFor102);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    top->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { configOkButtonAction(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        lv::guardVoid("configCancelButtonAction", [&] { configCancelButtonAction(); });
    });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnSetWndHelp),
                                  static_cast<QAbstractButton*>(m_btnSetWndHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, this, [this] {
            lv::guardVoid("configHelpButtonAction", [&] { configHelpButtonAction(); });
        });
    }
    // the window keeps the help button of its system: the plain one on 10.2
    if (lv::core::emulatedSystemVersion() >> 4 == 0x102) {
        // Deleting a widget also takes it out of its layout. The pointer is cleared because
        // helpButton picks whichever of the two is not null.
        delete m_btnSetWndHelp;
        m_btnSetWndHelp = nullptr;
    } else {
        delete m_btnSetWndHelpFor102;
        m_btnSetWndHelpFor102 = nullptr;
    }
    m_wndWindow = std::move(window);
}

QAbstractButton* STPConfigWindowController::helpButton() const
{
    return m_btnSetWndHelp != nullptr ? static_cast<QAbstractButton*>(m_btnSetWndHelp)
                                      : m_btnSetWndHelpFor102;
}

int STPConfigWindowController::showWindow()
{
    if (!m_wndWindow) {
        buildWindow();
    }
    const int rc = lv::guardCall("getPlistConfig", kExceptionErr, [&] { return getPlistConfig(); });
    // A failure to load the settings does not stop the window: kExceptionErr is passed over, other
    // codes go to codeAlert, and the window opens all the same.
    if (rc != 0 && rc != kExceptionErr) {
        codeAlert(rc);
    }
    m_wndWindow->adjustSize();
    repositionWindow(nullptr);
    m_wndWindow->show();
    m_wndWindow->raise();
    // From here on closeAndTell acts; it clears this mark and ignores further calls until the next
    // opening.
    m_bIsWindowOpened = 1;
    return 0;
}

int STPConfigWindowController::getPlistConfig()
{
    // One STPPlistInfo serves the whole process and is made here, with this controller's host, if
    // there is none yet. Its path is chosen anew on each opening because gbLaunchFromLv may have
    // changed.
    std::shared_ptr<STPPlistInfo>& info = clPlistInfo();
    if (!info) {
        info = std::make_shared<STPPlistInfo>(m_host);
    }
    (void)info->setPlistPath(printSettingsPath(m_host, gbLaunchFromLv()));
    const int read = info->readPlistConfig();
    // Has to come before intForKey, which takes STPSaveFile from the setting file only when that
    // is loaded. Missing keys are completed in memory, so the setting file on disk changes only
    // with OK.
    if (!info->readSettingPlistConfig()) {
        (void)info->resetSettingPlistConfig();
    }
    if (m_fileDataCheckBoxOutlet == nullptr) {
        return kOutletErr;
    }
    m_fileDataCheckBoxOutlet->setChecked(info->intForKey(kSaveFileKey) != 0);
    return read;
}

int STPConfigWindowController::setPlistConfig()
{
    if (m_fileDataCheckBoxOutlet == nullptr) {
        return kOutletErr;
    }
    if (const auto& info = clPlistInfo()) {
        // Held as the integer 1 or 0, which getPlistConfig reads back as non-zero or zero; nothing
        // reaches the disk until the saves in configOkButtonAction.
        info->setPlistConfig(lv::plist::Value(m_fileDataCheckBoxOutlet->isChecked() ? 1 : 0),
                             kSaveFileKey);
    }
    return 0;
}

void STPConfigWindowController::configOkButtonAction()
{
    lv::guardVoid("configOkButtonAction", [&] {
        const int rc = setPlistConfig();
        if (rc != 0 && rc != kExceptionErr) {
            codeAlert(rc);
        }
        if (const auto& info = clPlistInfo()) {
            (void)info->savePlistConfig();
            (void)info->saveSettingPlistConfig();
        }
        closeAndTell();
    });
}

void STPConfigWindowController::configCancelButtonAction() { closeAndTell(); }

void STPConfigWindowController::configHelpButtonAction()
{
    (void)LocateHelpPage("lvh_sp_01.htm", nullptr);
}

void STPConfigWindowController::closeAndTell()
{
    if (m_bIsWindowOpened == 0) {
        return;  // one notification per opening
    }
    // Cleared before hiding and posting, so a call that arrives during either returns at once.
    m_bIsWindowOpened = 0;
    if (m_wndWindow) {
        m_wndWindow->hide();
    }
    const char* name = kNotificationFromSettingToHopdeck;
    const char* object = kPrintRelayName;
    // An opening by the manager is answered with kNotificationFromSetting, others with
    // kNotificationFromSettingToHopdeck and kPrintRelayName as its object. The flag is then
    // dropped so that it does not carry over to the next opening.
    if (gbLaunchFromLv()) {
        name = kNotificationFromSetting;
        object = "";
        gbLaunchFromLv() = false;
    }
    if (m_post) {
        m_post(name, object);
    }
}

}  // namespace lv::print
