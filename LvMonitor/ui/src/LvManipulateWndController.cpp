// The consumables window: counters, their colours and the resets.
#include "lvui/LvManipulateWndController.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/Forms.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace lv::ui {

namespace {

using lv::coord::PageCounter;
using lv::coord::WindowId;

// A key without a translation comes back as itself, so a message still has some text to show.
std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(key); }

// Only the lower 16 bits survive and the top one becomes the sign: 0x00010005 gives 5, 0x0000FFFF
// gives -1.
std::int16_t low16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

}  // namespace

// Puts the locale's separator between groups of three digits, counted from the right. nullopt
// means that no separator could be obtained; an empty separator is a valid answer and yields the
// plain digits.
std::optional<std::string> groupedNumber(std::uint32_t value)
{
    const std::optional<std::string> separator = CopyCurrentLocaleNumberSeparator(false);
    if (!separator) {
        return std::nullopt;
    }
    std::string digits = std::to_string(value);
    if (separator->empty()) {
        return digits;
    }
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three. For 1234567
        // that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567 with a comma; i = 0 is
        // left out so that 123456 does not start with one.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += *separator;
        }
        out += digits[i];
    }
    return out;
}

LvManipulateWndController::LvManipulateWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_pMsgBox(std::make_unique<lv::plat::LvSheetWndController>(this))
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

LvManipulateWndController::~LvManipulateWndController() = default;

QLabel* LvManipulateWndController::field(const char* name) const
{
    // Null both before the form is loaded and when it has no label of that name.
    return window() != nullptr ? window()->findChild<QLabel*>(name) : nullptr;
}

// Runs once, after the first load and before onOpen. The order matters: onOpen overwrites
// txtConsumableRoller with a grouped number, and toInt would read a text such as 10,000 as 0, so
// the cycle has to be taken while the form's own text is still there.
void LvManipulateWndController::wakeUp()
{
    txtConsumableRoller = field("txtConsumableRoller");
    txtConsumableAssy = field("txtConsumableAssy");
    txtResumeCountOne = field("txtResumeCountOne");
    txtResumeCountTwo = field("txtResumeCountTwo");
    txtTotalScanNum = field("txtTotalScanNum");
    m_viewImageIcon = field("m_viewImageIcon");
    // the pick roller's cycle is the form's
    m_iConsumableRoller = txtConsumableRoller->text().toInt();
    QWidget* w = window();
    const auto connect = [this, w](const char* name, void (LvManipulateWndController::*action)()) {
        // A button the form lacks is passed over. Having this as the context object ends the
        // connection when the controller goes.
        if (auto* b = w->findChild<QPushButton*>(name)) {
            QObject::connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        }
    };
    connect("m_btnResetPickRoller", &LvManipulateWndController::resetPickRollerAction);
    connect("m_btnResetPadAssy", &LvManipulateWndController::resetPadASSYAction);
    connect("m_btnHelp", &LvManipulateWndController::helpAction);
    connect("m_btnClose", &LvManipulateWndController::closeWndAction);
}

// The pad assembly of device types 20 and up is replaced after 10,000 sheets.
std::uint32_t LvManipulateWndController::padCycle() const
{
    // Asked of the port at each call and not kept, because the form stays loaded between openings
    // while the device type may differ.
    return m_port.state().deviceType >= 20 ? kPadCycleLate : kPadCycleEarly;
}

// Loads the form if needed, fills it through onOpen and only then shows it. Zero covers two
// outcomes, a shown window and one that onOpen closed again; any other value has already been
// reported to the user.
std::int32_t LvManipulateWndController::openWindow()
{
    const bool firstLoad = window() == nullptr;
    m_bClosedWhileOpening = false;
    m_bOpening = true;  // a closing on the way still ends the status
    const struct Done
    {
        // Clears m_bOpening on every way out, the early returns included; closeWindow would
        // otherwise take a later closing for one during opening.
        bool& flag;
        ~Done() { flag = false; }
    } done{m_bOpening};
    std::int32_t r = open("ManipulateExpendableWindow");
    if (r == 0) {
        if (firstLoad) {
            wakeUp();
        }
        const QImage icon(QString::fromStdString(
            (lv::paths::mainBundle() / "Contents/Resources/Pictures/mew.png").string()));
        if (icon.isNull()) {
            r = lv::plat::kWndResourceMissing;
        } else {
            m_viewImageIcon->setPixmap(QPixmap::fromImage(icon));
            r = onOpen();
        }
    }
    // r may come from the form, the picture or onOpen. The alert gets just the low 16 bits, the
    // caller the whole code.
    if (r != 0) {
        MsgAlert("Manipulate Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    if (m_bClosedWhileOpening) {
        return 0;  // onOpen closed it: the scanner did not answer
    }
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    return 0;
}

// The text turns red only above the limit: with a limit of 10000, 10000 is still black and 10001
// is red.
void LvManipulateWndController::showCounter(QLabel* label, std::uint32_t value, std::uint32_t limit,
                                            bool grouped)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, value > limit ? Qt::red : Qt::black);
    label->setPalette(palette);
    const std::optional<std::string> text =
        grouped ? groupedNumber(value) : std::optional<std::string>(std::to_string(value));
    // Without a separator the counter falls back to plain digits, so it is never left blank.
    label->setText(QString::fromStdString(text.value_or(std::to_string(value))));
}

std::int32_t LvManipulateWndController::onOpen()
{
    std::uint32_t total = 0;
    std::uint32_t roller = 0;
    std::uint32_t pad = 0;
    // The reads stop at the first one that fails, so the three values are used only when all of
    // them succeeded.
    const bool read = m_port.readPageCounter(PageCounter::Total, &total) &&
                      m_port.readPageCounter(PageCounter::PickRoller, &roller) &&
                      m_port.readPageCounter(PageCounter::PadAssembly, &pad);
    const std::optional<std::string> rollerCycle =
        groupedNumber(static_cast<std::uint32_t>(m_iConsumableRoller));
    if (!read || !rollerCycle) {
        // This goes through closeWindow while m_bOpening is set, which raises
        // m_bClosedWhileOpening; openWindow then returns without showing the window, although the
        // result here is 0.
        deviceDisconnected();
        return 0;
    }
    txtConsumableRoller->setText(QString::fromStdString(*rollerCycle));
    txtConsumableAssy->setText(QString::fromStdString(groupedNumber(padCycle()).value_or("")));
    // No 32-bit count exceeds UINT32_MAX, so the total stays black.
    showCounter(txtTotalScanNum, total, UINT32_MAX, true);
    showCounter(txtResumeCountOne, roller, static_cast<std::uint32_t>(m_iConsumableRoller), true);
    showCounter(txtResumeCountTwo, pad, padCycle(), true);
    return 0;
}

void LvManipulateWndController::deviceDisconnected()
{
    // The window is hidden before the notice is put up. closeWindow is called directly, so the
    // PostAddDeviceByController of windowWillClose does not run on this path.
    closeWindow();
    (void)MsgNotifyHasHelp(localized("OrvLvMon"), localized("DeviceDisconnect"),
                           localized("AlertDeviceDisconnectURL").c_str());
}

void LvManipulateWndController::resetPickRollerAction()
{
    // The value is not used; the read only finds out whether the scanner answers before the user
    // is asked anything.
    std::uint32_t value = 0;
    if (!m_port.readPageCounter(PageCounter::PickRoller, &value)) {
        deviceDisconnected();
        return;
    }
    if (m_pMsgBox->openWindow(0) != 0 && m_pMsgBox->window() == nullptr) {
        return;
    }
    m_pMsgBox->setText(localized("0000C001"), std::string());
    // The button numbers are what sheetWindowAction receives: 0 confirms the reset, 1 declines it.
    m_pMsgBox->setButton(0, lv::plat::kSheetYes, true, false, false);
    m_pMsgBox->setButton(1, lv::plat::kSheetNo, true, true, false);
    m_pMsgBox->setButton(2, lv::plat::kSheetOk, false, false, false);
    // Remembers which counter the question is about, since the answer arrives later in
    // sheetWindowAction. 0 is the pick roller, 1 the pad assembly; it has to be set before the
    // sheet is shown.
    m_iKSheetNum = 0;
    m_pMsgBox->showWindow(window());
}

void LvManipulateWndController::resetPadASSYAction()
{
    std::uint32_t value = 0;
    if (!m_port.readPageCounter(PageCounter::PadAssembly, &value)) {
        deviceDisconnected();
        return;
    }
    if (m_pMsgBox->openWindow(0) != 0 && m_pMsgBox->window() == nullptr) {
        return;
    }
    m_pMsgBox->setText(localized("0000C002"), std::string());
    m_pMsgBox->setButton(0, lv::plat::kSheetYes, true, false, false);
    m_pMsgBox->setButton(1, lv::plat::kSheetNo, true, true, false);
    m_pMsgBox->setButton(2, lv::plat::kSheetOk, false, false, false);
    m_iKSheetNum = 1;
    m_pMsgBox->showWindow(window());
}

// Carries out the reset once the sheet was answered with Yes; closing the window does not lead
// here. m_iKSheetNum selects the counter, its label and its limit together.
std::int32_t LvManipulateWndController::onClose()
{
    const bool roller = m_iKSheetNum == 0;
    const PageCounter counter = roller ? PageCounter::PickRoller : PageCounter::PadAssembly;
    std::uint32_t value = 0;
    // The counter is read back after the reset, so the label shows what the scanner reports and
    // not an assumed zero.
    if (!m_port.resetPageCounter(counter) || !m_port.readPageCounter(counter, &value)) {
        deviceDisconnected();
        return 0;
    }
    showCounter(roller ? txtResumeCountOne : txtResumeCountTwo, value,
                roller ? static_cast<std::uint32_t>(m_iConsumableRoller) : padCycle(), false);
    return 0;
}

void LvManipulateWndController::sheetWindowAction(lv::plat::LvSheetWndController*, int button,
                                                  std::uint32_t)
{
    if (button == 2) {
        return;
    }
    // The sheet is ended before the scanner is addressed, so a disconnect notice does not come up
    // while the question is still open.
    m_pMsgBox->endSheet();
    if (button == 0) {
        (void)onClose();
        return;
    }
    // After No the counter is left alone; the read only checks that the scanner still answers.
    std::uint32_t value = 0;
    if (!m_port.readPageCounter(
            m_iKSheetNum == 0 ? PageCounter::PickRoller : PageCounter::PadAssembly, &value)) {
        deviceDisconnected();
    }
}

void LvManipulateWndController::helpAction()
{
    (void)LocateHelpPage(localized("DlgManuHlpURL").c_str(), nullptr);
}

void LvManipulateWndController::closeWndAction()
{
    if (window() != nullptr) {
        window()->close();  // as the close box
    }
}

bool LvManipulateWndController::windowShouldClose()
{
    windowWillClose();
    return true;
}

void LvManipulateWndController::windowWillClose()
{
    closeWindow();
    // a scanner attached while the window was open is taken up now
    PostAddDeviceByController();
}

// Shared by the user's closing and by a lost scanner. It hides the window and keeps the form
// loaded, so the next openWindow skips wakeUp.
void LvManipulateWndController::closeWindow()
{
    if (m_pMsgBox->isWindowOpenning()) {
        m_pMsgBox->endSheet();
    }
    if (window() == nullptr) {
        return;
    }
    // Taken before the flags are cleared. Once an opened window has been closed, a further call
    // finds both flags false and does not report windowClosed again.
    const bool wasOpen = m_bIsWindowOpened != 0 || m_bOpening;
    m_bClosedWhileOpening = m_bOpening;
    m_bIsWindowOpened = 0;
    window()->hide();
    if (wasOpen) {
        m_port.windowClosed(WindowId::Consumables);  // the status ends, the icon follows
    }
}

}  // namespace lv::ui
