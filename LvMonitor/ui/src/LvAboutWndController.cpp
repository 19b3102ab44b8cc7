// The about and file-versions windows.
#include "lvui/LvAboutWndController.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvui/Forms.h"
#include "lvui/Links.h"
#include "lvui/LvManipulateWndController.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace lv::ui {

namespace {

namespace fs = std::filesystem;
using lv::coord::WindowId;

// Shows the about window and, from its detail button, a child window listing file versions and
// facts about the connected scanner. The content passed to openWnd is kept and handed on to the
// child. While the child is up, the about window is disabled, fixed in place and refuses to close;
// the child's closeWindow undoes this through childClosed. Both windows load their form at the
// first opening and are later only hidden and shown again, so widgets are connected once and the
// contents are refilled at each opening.
std::string localized(const char* key) { return lv::plat::localizedString(key).value_or(key); }

// Keeps the low 16 bits as a signed number for the alerts: -50 masks to 65486, which reads as -50
// again.
std::int16_t low16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

/// The application whose presence adds the about window's line about it.
constexpr const char* kOcrApplicationBundleId = "com.abbyy.FineReader for Lumivane";

/// Where the carrier-sheet plug-in lies in the main bundle: by the name the versions list
/// shows, or by the name it is installed under.
constexpr const char* kPlugInRowName = "A3Attach.bundle";
constexpr const char* kPlugInInstalledName = "P2IPAIRSET.bundle";

// Empty when the value is no dictionary, the key is absent or its value is not a string, so
// callers need a single test for all three.
std::string stringOf(const lv::plist::Value& dict, const char* key)
{
    const lv::plist::Dict* d = dict.asDict();
    if (d == nullptr) {
        return {};
    }
    const auto it = d->find(key);
    if (it == d->end() || it->second.asString() == nullptr) {
        return {};
    }
    return *it->second.asString();
}

/// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of a file's modification time in local time; empty when
/// the file has none.
std::string localTimeOf(const fs::path& file)
{
    const lv::plat::FileStamp stamp = lv::plat::fileStamp(file);
    if (!stamp.exists) {
        return {};
    }
    // Whole seconds are rounded down, also for times before the epoch: -1.5 s becomes -2, where a
    // plain cast would give -1.
    const std::time_t t = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(stamp.modifiedNs))
            .count());
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char text[64];
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

// ---- The link fields ----

AboutWndTextField::AboutWndTextField(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Opens the link set by setLink or, without one, the shown text. Surrounding spaces are trimmed
// first, as they would spoil the address.
void AboutWndTextField::mousePressEvent(QMouseEvent*)
{
    (void)openLink((m_link.isEmpty() ? text() : m_link).trimmed().toStdString());
}

AboutWndTextFieldEmail::AboutWndTextFieldEmail(QWidget* parent) : QLineEdit(parent)
{
    // Read-only but still a line edit, so the address can be selected and copied; without its
    // frame it looks like a label.
    setReadOnly(true);
    setFrame(false);
}

void AboutWndTextFieldEmail::keyReleaseEvent(QKeyEvent* event)
{
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                       event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // Releasing an arrow key with Shift held selects the whole text, where the line edit alone
    // would have extended the selection step by step. Other keys go to the base class.
    if (arrow && (event->modifiers() & Qt::ShiftModifier) && !text().isEmpty()) {
        selectAll();
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

// ---- Scanner facts ----

std::string scannerNameOf(std::uint8_t deviceType)
{
    const lv::models::ScannerModel* m = lv::models::modelForDeviceType(deviceType);
    // A device type without a model entry gives an empty name.
    return m != nullptr ? m->aboutName : std::string();
}

std::string bundleVersionText(const fs::path& bundle, bool mainBundle)
{
    lv::plist::Value info;
    if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) != 0) {
        return {};
    }
    std::string version = stringOf(info, "CFBundleVersion");
    // Without a version the result is empty even if a build number exists; addDictToArray and
    // openWnd both treat empty as no version.
    if (version.empty()) {
        return {};
    }
    if (mainBundle) {
        // the application's build follows its version
        lv::plist::Value build;
        // The build is optional: version 1.2 with build 3 gives 1.2.3, and without a readable
        // build it stays 1.2.
        if (lv::plist::readFile(bundle / "Contents/version.plist", &build) == 0) {
            if (const std::string b = stringOf(build, "BuildVersion"); !b.empty()) {
                version += "." + b;
            }
        }
    }
    return version;
}

std::string usbVersionText(std::uint16_t release)
{
    // Zero leaves the USB field blank instead of showing a made-up version.
    if (release == 0) {
        return {};
    }
    return std::to_string(release >> 8) + "." + std::to_string(release & 0xFF);
}

// ---- The file-versions window ----

LvFileVerWndController::LvFileVerWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()), m_port(port)
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

// Null before the form is loaded. onOpen uses the result without a test, so the form has to
// contain each label it names.
QLabel* LvFileVerWndController::field(const char* name) const
{
    return window() != nullptr ? window()->findChild<QLabel*>(name) : nullptr;
}

// Runs once, after the form is first loaded; a second run would connect the buttons twice. The
// table must exist in the form, as it is used here and in onOpen without a test.
void LvFileVerWndController::wakeUp()
{
    QWidget* w = window();
    m_tblFileVer = w->findChild<QTableWidget*>("m_tblFileVer");
    m_tblFileVer->setColumnCount(3);
    m_tblFileVer->setHorizontalHeaderLabels({QString::fromStdString(localized("FileVerFile")),
                                             QString::fromStdString(localized("FileVerVersion")),
                                             QString::fromStdString(localized("FileVerTime"))});
    m_tblFileVer->setSelectionMode(QAbstractItemView::NoSelection);  // rows cannot be chosen
    m_tblFileVer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long texts are cut in the middle, which leaves both the start and the ending of a file name
    // readable.
    m_tblFileVer->setTextElideMode(Qt::ElideMiddle);
    m_tblFileVer->verticalHeader()->hide();
    m_tblFileVer->horizontalHeader()->setStretchLastSection(true);
    m_tblFileVer->setColumnWidth(0, 220);
    m_tblFileVer->setColumnWidth(1, 100);
    if (auto* ok = w->findChild<QPushButton*>("m_btnOK")) {
        QObject::connect(ok, &QPushButton::clicked, this, [this] { closeWindow(); });
    }
    if (auto* help = w->findChild<QPushButton*>("m_btnHelp")) {
        QObject::connect(help, &QPushButton::clicked, this, [this] { helpAction(); });
    }
}

std::int32_t LvFileVerWndController::openWindow(const lv::coord::AboutWindowContent& content,
                                                lv::plat::LvMonitorWndController* parent)
{
    m_content = content;
    m_aboutWndController = parent;
    // Has to be read before open(), which loads the form and makes window() non-null.
    const bool firstLoad = window() == nullptr;
    std::int32_t r = open("FileVerWindow");
    if (r == 0) {
        if (firstLoad) {
            wakeUp();
        }
        r = onOpen();
    }
    if (r != 0) {
        MsgAlert("File Version Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    // Placed and shown only after onOpen has filled it, so the previous contents don't appear
    // first.
    repositionWindow(parent != nullptr ? parent->window() : nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    if (parent != nullptr) {
        // Keeps the parent from being used while this window is up; closeWindow enables it again.
        parent->setEnable(false);
    }
    return 0;
}

// Adds one row, or none: a missing Info.plist, version or executable time ends it with the general
// failure before anything is appended.
std::int32_t LvFileVerWndController::addDictToArray(const fs::path& bundle,
                                                    const std::string& fileName, bool mainBundle)
{
    lv::plist::Value info;
    if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) != 0) {
        return lv::plat::kWndGeneralFailure;
    }
    const std::string version = bundleVersionText(bundle, mainBundle);
    if (version.empty()) {
        return lv::plat::kWndGeneralFailure;
    }
    // the bundle's executable; the application's is the running program
    fs::path executable;
    const std::optional<fs::path> own = lv::plat::bundleExecutable(bundle, info);
    std::error_code ec;
    // The error_code form reports trouble as false instead of throwing.
    if (own && fs::exists(*own, ec)) {
        executable = *own;
    } else if (mainBundle) {
        executable = QCoreApplication::applicationFilePath().toStdString();
    }
    const std::string time = executable.empty() ? std::string() : localTimeOf(executable);
    if (time.empty()) {
        return lv::plat::kWndGeneralFailure;
    }
    m_arrFileVerList.push_back({fileName, version, time});
    return 0;
}

std::int32_t LvFileVerWndController::initArrayFileVerList()
{
    // The window is reused, so rows of an earlier opening have to go first.
    m_arrFileVerList.clear();
    const fs::path main = lv::paths::mainBundle();
    // The application's row comes first, and if it can't be made the plug-in is not tried, which
    // leaves the list empty.
    if (const std::int32_t r = addDictToArray(main, "Lumivane Manager.app", true); r != 0) {
        return r;
    }
    const fs::path plugIns = main / "Contents/PlugIns";
    std::error_code ec;
    // The displayed name is tried first. If nothing lies there the installed name is used, and
    // addDictToArray then finds out whether that one exists.
    const fs::path plugIn = fs::exists(plugIns / kPlugInRowName, ec)
                                ? plugIns / kPlugInRowName
                                : plugIns / kPlugInInstalledName;
    // The row carries the same display name whichever of the two folders was found.
    return addDictToArray(plugIn, kPlugInRowName, false);
}

std::int32_t LvFileVerWndController::onOpen()
{
    (void)initArrayFileVerList();  // a missing plug-in shortens the list
    m_tblFileVer->setRowCount(static_cast<int>(m_arrFileVerList.size()));
    for (std::size_t i = 0; i < m_arrFileVerList.size(); ++i) {
        const FileVersionRow& row = m_arrFileVerList[i];
        const std::string cells[3] = {row.file, row.vers, row.time};
        for (int c = 0; c < 3; ++c) {
            // in the window's own font, as every other text of it
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
            // The table takes ownership of the item and deletes the one it replaces, so nothing is
            // freed here.
            m_tblFileVer->setItem(static_cast<int>(i), c, item);
        }
    }
    const lv::coord::AboutWindowContent& s = m_content;
    // These stay empty when no scanner is connected, and setting them below clears what an earlier
    // opening showed.
    std::string firmware, usb, name, vendor, power, pages;
    if (s.connected) {
        firmware = s.firmware;
        usb = usbVersionText(s.usbRelease);
        name = scannerNameOf(s.deviceType);
        vendor = "TARNOVA";
        // Models that know only bus power say so whatever is reported; for the escModel ones the
        // reported power decides, with 1 meaning bus power. The rest are shown as AC powered.
        const bool busPower = lv::models::modelRow(s.deviceType).busPowerOnly ||
                              (lv::models::escModel(s.deviceType) && s.power == 1);
        power = localized(busPower ? "USBBusPower" : "ACPower");
        // If the count can't be grouped for the locale, its plain digits are shown.
        pages = groupedNumber(s.totalPages).value_or(std::to_string(s.totalPages));
    }
    field("m_txtFirmwareVer")->setText(QString::fromStdString(firmware));
    field("m_txtUSBType")->setText(QString::fromStdString(usb));
    field("m_txtScannerName")->setText(QString::fromStdString(name));
    field("m_txtVendorName")->setText(QString::fromStdString(vendor));
    field("m_txtPowerType")->setText(QString::fromStdString(power));
    field("m_txtScanNumber")->setText(QString::fromStdString(pages));
    return 0;
}

void LvFileVerWndController::helpAction()
{
    (void)LocateHelpPage(localized("DlgFileVerURL").c_str(), nullptr);
}

bool LvFileVerWndController::windowShouldClose()
{
    closeWindow();
    return true;
}

void LvFileVerWndController::closeWindow()
{
    // A repeated call does nothing, so the about window can call this whether or not the list is
    // up.
    if (window() == nullptr || m_bIsWindowOpened == 0) {
        return;
    }
    m_bIsWindowOpened = 0;
    window()->hide();
    m_port.refreshDockIcon();
    // The about window also has to become movable and active again, which childClosed does.
    // Another kind of parent is only enabled.
    if (auto* about = dynamic_cast<LvAboutWndController*>(m_aboutWndController)) {
        about->childClosed();
    } else if (m_aboutWndController != nullptr) {
        m_aboutWndController->setEnable(true);
    }
}

// ---- The about window ----

LvAboutWndController::LvAboutWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_fileVerWndCtl(std::make_unique<LvFileVerWndController>(port))
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

LvAboutWndController::~LvAboutWndController() = default;

// Null before the form is loaded. openWnd uses the result untested, so it may ask only for names
// that the form has.
QWidget* LvAboutWndController::child(const char* name) const
{
    return window() != nullptr ? window()->findChild<QWidget*>(name) : nullptr;
}

void LvAboutWndController::wakeUp()
{
    QWidget* w = window();
    // Binds a button to a member function of this window; a button the form lacks is passed over.
    const auto connect = [this, w](const char* name, void (LvAboutWndController::*action)()) {
        if (auto* b = w->findChild<QPushButton*>(name)) {
            QObject::connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        }
    };
    connect("m_btnDetail", &LvAboutWndController::detailAction);
    connect("m_btnHelp", &LvAboutWndController::helpAction);
    connect("m_btnOK", &LvAboutWndController::closeWndAction);
    if (auto* email = w->findChild<AboutWndTextFieldEmail*>("m_txtEmail")) {
        email->setText(QString::fromStdString(localized("AboutEmail")));
    }
}

std::int32_t LvAboutWndController::openWnd(const lv::coord::AboutWindowContent& content)
{
    // Taken before open() creates the window, so that wakeUp runs for the first loading only.
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("AboutWindow"); r != 0) {
        MsgAlert("About Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    if (firstLoad) {
        wakeUp();
    }
    auto* url = window()->findChild<AboutWndTextField*>("m_txtUrl");
    // a page of the help book shows its title, a web address itself
    const std::string link = localized("AboutURL");
    url->setLink(QString::fromStdString(link));
    url->setText(QString::fromStdString(isHelpPageLink(link) ? localized("AboutURLTitle") : link));
    QFont underlined = url->font();
    underlined.setUnderline(true);
    url->setFont(underlined);
    // Kept for detailAction, which hands the same content to the file-versions window.
    m_content = content;
    // the model's picture; the common one where the model has none of its own
    std::optional<std::string> path = CreatePicturePath(content.deviceType, "About.png", true);
    QImage picture = path ? QImage(QString::fromStdString(*path)) : QImage();
    if (picture.isNull()) {
        path = CreatePicturePath(content.deviceType, "About.png", false);
        picture = path ? QImage(QString::fromStdString(*path)) : QImage();
    }
    if (picture.isNull()) {
        return lv::plat::kWndResourceMissing;  // no picture: the window stays shut
    }
    static_cast<QLabel*>(child("m_imgSannerView"))->setPixmap(QPixmap::fromImage(picture));
    // the application's version, as the versions window lists it
    const std::string version = bundleVersionText(lv::paths::mainBundle(), true);
    // With no version to show the label is hidden, since its text would have an empty place in it.
    child("m_txtVersion")->setVisible(!version.empty());
    static_cast<QLabel*>(child("m_txtVersion"))
        ->setText(
            QString::fromStdString(lv::plat::fillFormat(localized("AboutVersion"), {version})));
    repositionWindow(nullptr);
    window()->setMouseTracking(true);
    const lv::core::AppState& app = lv::core::appState();
    // Only the lowest bit counts: 1 and 3 show the engine line, 0 and 2 hide it.
    child("m_txtEngine")->setVisible((app.g_nEGInUseNumber.load() & 1) != 0);
    // The e-mail line is left out only in the English edition, and even there language 11 shows
    // it.
    const bool email = !m_port.state().englishEdition || app.LANG_ID.load() == 11;
    child("m_txtEmailLabel")->setVisible(email);
    child("m_txtEmail")->setVisible(email);
    child("m_txtEmail")->setEnabled(email);
    // A result of 0 means the application was found.
    child("m_txtProduct")
        ->setVisible(
            LvFindApplicationForInfo(0, kOcrApplicationBundleId, nullptr, nullptr, nullptr) == 0);
    window()->show();
    // Set last, so an opening that ended early, such as one without a picture, does not mark the
    // window as open.
    m_bIsWindowOpened = 1;
    return 0;
}

void LvAboutWndController::detailAction()
{
    // A second click while the child is up is ignored.
    if (m_fileVerWndCtl->isWindowOpenning()) {
        return;
    }
    // openWindow has already disabled this window through its parent argument. If it fails, this
    // window stays enabled and movable.
    if (m_fileVerWndCtl->openWindow(m_content, this) == 0) {
        // the about window stays where it is while its child is up
        placeWindow(window()->frameGeometry().topLeft());
        setDraggable(false);
    }
}

void LvAboutWndController::childClosed()
{
    // Undoes what openWindow and detailAction did, in one place for each way the child can close.
    setEnable(true);
    setDraggable(true);
    // A window that is not up must not be activated.
    if (window() != nullptr && isWindowOpenning()) {
        window()->activateWindow();
    }
}

void LvAboutWndController::helpAction()
{
    (void)LocateHelpPage(localized("DlgAboutURL").c_str(), nullptr);
}

void LvAboutWndController::closeWndAction()
{
    if (window() != nullptr) {
        // Going through close() lets windowShouldClose have its say, so the button too is refused
        // while the file-versions window is up.
        window()->close();  // as the close box
    }
}

bool LvAboutWndController::windowShouldClose()
{
    if (m_fileVerWndCtl->isWindowOpenning()) {
        return false;  // not while the file-versions window is up
    }
    closeWindow();
    return true;
}

void LvAboutWndController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    // The child goes first, so it does not stay on screen without its parent.
    m_fileVerWndCtl->closeWindow();
    // Remembered before the flag is cleared: the port is told once per opening, and closing a
    // window that is not up reports nothing.
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    window()->hide();
    if (wasOpen) {
        m_port.windowClosed(WindowId::About);  // the status ends, the icon follows
    }
}

}  // namespace lv::ui
