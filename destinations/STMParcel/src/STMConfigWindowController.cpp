// The e-mail destination's settings window, built in code.
#include "lvmail/STMConfigWindowController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvmail/MailTools.h"
#include "lvplat/NotificationCenter.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lv::mail {

namespace {

// Limits in MB, shared by the field, the stepper, the stored setting and the check on OK.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 10;

QString textOf(const char* key) { return QString::fromStdString(getLocalString(key)); }

// Stricter than toInt, which also takes a sign or surrounding blanks. An empty text passes, so
// textDidChange() handles that case first.
bool onlyDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The size field

CountsTextField::CountsTextField(QSpinBox* stepper, QWidget* parent)
    : QLineEdit(parent), m_filesizeStepper(stepper)
{
    // textEdited reports typing but not setText, so the corrections made inside textDidChange() do
    // not call it again.
    QObject::connect(this, &QLineEdit::textEdited, [this](const QString& t) { textDidChange(t); });
    QObject::connect(this, &QLineEdit::returnPressed, [this] { textDidEndEditing(); });
}

void CountsTextField::beep()
{
    ++m_beeps;
    QApplication::beep();
}

// Accepts 1 to 10 while the user types and otherwise puts the last accepted number back. After
// "1", typing "12" beeps and returns to "1", while "10" is taken and moves the stepper too.
void CountsTextField::textDidChange(const QString& text)
{
    if (text.isEmpty()) {
        return;  // being retyped; refused when the editing ends
    }
    // Texts of three or more characters become 0 and are refused by the range test, so "010" does
    // not pass as 10.
    const int value = text.size() <= 2 ? text.toInt() : 0;
    if (!onlyDigits(text) || value < kMinSize || value > kMaxSize) {
        beep();
        setText(QString::number(m_icurrentNumber));
        return;
    }
    // Writing the number back removes a leading zero: "05" becomes "5".
    setText(QString::number(value));
    // Without the blocker the stepper would report the change and filesizeStepperAction() would
    // write the field again.
    const QSignalBlocker block(m_filesizeStepper);
    m_filesizeStepper->setValue(value);
    m_icurrentNumber = value;
}

// An empty field is let through during typing, so it is reported here. Afterwards the last
// accepted number is shown, whatever the field held.
void CountsTextField::textDidEndEditing()
{
    if (text().toInt() == 0) {
        (void)mailAlert("STM_MSG_FIlESIZEINFO");
    }
    setText(QString::number(m_icurrentNumber));
}

// Takes the shown number as the value to fall back on, before editing begins; an empty field
// counts as 1.
void CountsTextField::focusInEvent(QFocusEvent* event)
{
    m_icurrentNumber = std::clamp(text().toInt(), kMinSize, kMaxSize);
    QLineEdit::focusInEvent(event);
}

void CountsTextField::focusOutEvent(QFocusEvent* event)
{
    textDidEndEditing();
    QLineEdit::focusOutEvent(event);
}

// ---------------------------------------------------------------------------------------
// The window

STMConfigWindowController::STMConfigWindowController(ParcelHost host)
    : LvMonitorWndController(), m_host(std::move(host)), m_configWndInfo(m_host.app)
{
    // The widgets are created without a parent; adding them to the layouts hands them to the
    // window, which then deletes them. The members keep plain pointers for access.
    auto window = std::make_unique<STMConfigWindow>(this);
    window->setObjectName("STMConfigWindow");
    window->setWindowTitle(textOf("STM_MSG_WND_TITLE"));
    auto* grid = new QGridLayout(window.get());
    m_filesizeStepper = new QSpinBox;
    m_filesizeStepper->setObjectName("MaxFileSizeStepper");
    m_filesizeStepper->setRange(kMinSize, kMaxSize);
    m_filesizeStepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_filesizeStepper->setFixedWidth(20);
    m_filesizeEditBox = new CountsTextField(m_filesizeStepper);
    m_filesizeEditBox->setObjectName("MaxFileSize");
    m_filesizeEditBox->setMaximumWidth(60);
    m_previewCheckBox = new QCheckBox(textOf("STM_SHOW_PREVIEW"));
    m_previewCheckBox->setObjectName("ShowPreview");
    m_savefileCheckBox = new QCheckBox(textOf("STM_KEEP_FILES"));
    m_savefileCheckBox->setObjectName("KeepFiles");
    // the round help button, and the plain one 10.2 shows in its place
    m_btnSetWndHelp = new QPushButton("?");
    m_btnSetWndHelp->setObjectName("SetWndHelp");
    m_btnSetWndHelpFor102 = new QToolButton;
    m_btnSetWndHelpFor102->setText("?");
    m_btnSetWndHelpFor102->setObjectName("SetWndHelpFor102");
    auto* cancel = new QPushButton(textOf("CANCEL_BUTTON"));
    cancel->setObjectName("Cancel");
    auto* ok = new QPushButton(textOf("OK_BUTTON"));
    ok->setObjectName("OK");
    ok->setDefault(true);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(textOf("STM_MAX_FILE_SIZE")));
    size->addWidget(m_filesizeEditBox);
    size->addWidget(m_filesizeStepper);
    size->addWidget(new QLabel("MB"));
    size->addStretch(1);
    grid->addLayout(size, 0, 0, 1, 4);
    grid->addWidget(m_previewCheckBox, 1, 0, 1, 4);
    grid->addWidget(m_savefileCheckBox, 2, 0, 1, 4);
    auto* helps = new QHBoxLayout;
    helps->addWidget(m_btnSetWndHelp);
    helps->addWidget(m_btnSetWndHelpFor102);
    grid->addLayout(helps, 3, 0);
    grid->addWidget(cancel, 3, 2);
    grid->addWidget(ok, 3, 3);
    // Stepper changes made by code must be blocked by the caller, since this signal does not tell
    // them from the user's clicks.
    QObject::connect(m_filesizeStepper, &QSpinBox::valueChanged,
                     [this](int) { filesizeStepperAction(); });
    QObject::connect(ok, &QPushButton::clicked, [this] { okCWndAction(); });
    QObject::connect(cancel, &QPushButton::clicked, [this] { cancelCWndAction(); });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnSetWndHelp),
                                  static_cast<QAbstractButton*>(m_btnSetWndHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, [] {
            (void)lv::dest::LocateHelpPage(getLocalString("RIVI2VARE_CONFIG_HELP").c_str(),
                                           nullptr);
        });
    }
    m_wndWindow = std::move(window);
    m_wndWindow->installEventFilter(this);
    // Runs last because it fills the widgets created above and deletes one of the two help
    // buttons.
    awakeFromNib();
}

STMConfigWindowController::~STMConfigWindowController() = default;

// Reads the settings afresh and shows them; a reader of the stored values finds here which
// defaults apply.
void STMConfigWindowController::awakeFromNib()
{
    m_configWndInfo = STMPlistInfo(m_host.app);
    openSettings(m_configWndInfo, m_host);
    // The start value 0 lies outside the range, so a missing setting shows as 1, and so does a
    // stored 25.
    std::int32_t m = 0;
    if (auto v = m_configWndInfo.getConfigForKey(kMaxFileSizeKey)) {
        (void)v->toInt32(&m);
    }
    const int shown = m >= kMinSize && m <= kMaxSize ? m : kMinSize;
    m_filesizeEditBox->setText(QString::number(shown));
    m_filesizeEditBox->setCurrentNum(shown);
    {
        // The field already has its text; the blocker keeps the stepper from writing it a second
        // time.
        const QSignalBlocker block(m_filesizeStepper);
        m_filesizeStepper->setValue(shown);
    }
    // A switch may be stored as a boolean or as a number, where nonzero means on. A missing key
    // counts as on.
    const auto flag = [this](const char* key) {
        std::int32_t n = 1;
        if (auto v = m_configWndInfo.getConfigForKey(key)) {
            if (const bool* b = v->asBool()) {
                return *b;
            }
            (void)v->toInt32(&n);
        }
        return n != 0;
    };
    m_previewCheckBox->setChecked(flag(kPreviewKey));
    m_savefileCheckBox->setChecked(flag(kDeleteFileKey));
    // Exactly one help button survives. The deleted one's pointer is set to null, which is what
    // helpButton() goes by.
    if (lv::dest::isSpecialSystemVersion(0x1020) != 0) {
        delete m_btnSetWndHelp;
        m_btnSetWndHelp = nullptr;
    } else {
        delete m_btnSetWndHelpFor102;
        m_btnSetWndHelpFor102 = nullptr;
    }
}

QAbstractButton* STMConfigWindowController::helpButton() const
{
    return m_btnSetWndHelp != nullptr ? static_cast<QAbstractButton*>(m_btnSetWndHelp)
                                      : m_btnSetWndHelpFor102;
}

// The opened mark arms announceClosing(); a window that was not shown this way posts nothing when
// it closes.
void STMConfigWindowController::showWindow()
{
    m_wndWindow->show();
    m_bIsWindowOpened = 1;
    makeWindowFront();
}

// Keeps the field's fallback number in step with the arrows, so that leaving the field does not
// bring back an older value.
void STMConfigWindowController::filesizeStepperAction()
{
    const int v = m_filesizeStepper->value();
    m_filesizeEditBox->setCurrentNum(v);
    m_filesizeEditBox->setText(QString::number(v));
}

// The field can be empty when OK is pressed, which reads as 0. The user then gets a message, the
// field takes the stepper's value, and the window stays open with nothing stored.
void STMConfigWindowController::okCWndAction()
{
    const int v = m_filesizeEditBox->text().toInt();
    if (v < kMinSize || v > kMaxSize) {
        msgNotify(getLocalString("STM_MSG_FIlESIZEINFO"), getLocalString("STM_MSG_TITLE"));
        m_filesizeEditBox->setText(QString::number(m_filesizeStepper->value()));
        return;
    }
    // The switches are stored as 1 and 0, in the form the flag reader of awakeFromNib() accepts.
    m_configWndInfo.setPlistConfig(lv::plist::Value(v), kMaxFileSizeKey);
    m_configWndInfo.setPlistConfig(lv::plist::Value(m_previewCheckBox->isChecked() ? 1 : 0),
                                   kPreviewKey);
    m_configWndInfo.setPlistConfig(lv::plist::Value(m_savefileCheckBox->isChecked() ? 1 : 0),
                                   kDeleteFileKey);
    (void)m_configWndInfo.savePlistConfig();
    (void)m_configWndInfo.saveSettingPlistConfig();
    close();
}

// Serves OK and Cancel: the window is hidden, not deleted, and whoever opened it learns of the
// closing from the notification.
void STMConfigWindowController::close()
{
    if (m_wndWindow) {
        m_wndWindow->hide();
    }
    announceClosing();
}

// The notice goes out before the close is allowed, so the title-bar button tells listeners the
// same as OK and Cancel do.
bool STMConfigWindowController::windowShouldClose()
{
    announceClosing();
    return true;
}

// Posts one notification per opening, however many of the closing paths run. The mark is cleared
// before posting, so a listener that closes the window in response does not set off a second
// notice.
void STMConfigWindowController::announceClosing()
{
    if (m_bIsWindowOpened == 0) {
        return;  // announced already
    }
    m_bIsWindowOpened = 0;
    // The host's own channel comes first; without one the notice goes to this process's centre.
    // There the information is copied into shared storage, because the caller's dictionary is a
    // local variable.
    const auto post = [this](const std::string& name, const lv::plist::Dict* info) {
        if (m_host.post) {
            m_host.post(name, info);
        } else {
            lv::plat::NotificationCenter::defaultCenter().post(
                {name, nullptr, info ? std::make_shared<const lv::plist::Dict>(*info) : nullptr});
        }
    };
    // The manager mark is used up by this closing, so a later opening by someone else is not
    // reported to the manager. The other receiver gets the destination's name along with the
    // notice.
    if (openedByManager()) {
        setOpenedByManager(false);
        post(kSettingClosedToManager, nullptr);
    } else {
        const lv::plist::Dict info{{"object", lv::plist::Value(kMailRelayName)}};
        post(kSettingClosedToHopdeck, &info);
    }
}

}  // namespace lv::mail
