// The settings window's tab views and profile area.
//
// Contents
//   showMessageSheet()      a view's message as a sheet on the settings window
//   AppSettingView          (Application tab) the application pop-up and its Settings button
//   SaveFolderSettingView   (Save-folder tab) folder, file-name head and example
//   ScanModeView            (Scanning tab) resolution, colour, sides, continue-scan, card mode
//   FileOptionView          (File option tab) format, searchable PDF, marker OCR, their notes
//   PaperSizeSettingView    (Paper-size tab) sizes, carrier sheet, mixed sizes, the device's
//                           ranges
//   CompressionView         (Compression tab) the file-size slider
//   ProfileView             (Profile area) the profile pop-up, the Zarer Aror's check box
//                           and buttons, the profile limit's message
//
// Notes
//   (1) The values are the edited profile's (EditedProfile), which the controller
//       (LvMainWndController) loads in readConfig() and saves in saveConfig(). A view
//       follows the signals of its fields to show them, whoever wrote them, and writes the
//       user's choices with its tab's rules; a choice that changes a stored value is
//       reported through reportChange(). The Zarer Aror's mode and button are the
//       application's state, which the profile area shows and the window switches.
//   (2) The file-option tab follows the colour mode (JPEG for colour and gray only, marker
//       OCR not for black and white or gray) and the compression tab too (no level for
//       black and white): each watches the colour mode itself.
#include "lvui/SettingsViews.h"

#include "WindowSupport.h"

#include "lvcore/InterfaceLanguages.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/CarrierSheetSettings.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Strings.h"
#include "lvui/ProfileIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>

namespace lv::ui {

namespace {

using support::picture;
using support::textOr;

// Binds the controls of the settings window to one edited profile. Constructors find the widgets
// by object name, connect the user's signals to setters and register watchers on profile fields; a
// setter writes its field, and the watchers' refresh() copies the values back into the controls.
// Blocked signals, and signals that Qt emits for user actions only, keep this circle from feeding
// itself. Changes of scanner or card mode arrive through separate update methods, which rebuild
// menus before they write positions. The loaded and loading states of the profile decide whether a
// write may show a message or count as a change.
QString loc(const std::string& key)
{
    const std::optional<std::string> s = lv::plat::localizedString(key);
    return QString::fromStdString(s.value_or(key));
}

/// The form writes keys as item titles; they are shown localized.
void localizeItems(QComboBox* box)
{
    if (box == nullptr) {
        return;
    }
    for (int i = 0; i < box->count(); ++i) {
        // An item whose text has no translation keeps the text it has, so the call does no harm to
        // titles that are not keys.
        if (const std::optional<QString> t = support::text(box->itemText(i).toStdString())) {
            box->setItemText(i, *t);
        }
    }
}

// Shows a position without emitting index signals. A position past the end becomes -1, which shows
// no selection: with 5 items, position 7 leaves the pop-up blank. A negative position passes
// through with the same effect.
void setComboIndex(QComboBox* box, int index)
{
    if (box != nullptr) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index < box->count() ? index : -1);
    }
}

// Grays out a single entry of a pop-up. This works through QStandardItemModel, the model a
// QComboBox has by default; with another model the call does nothing. The index must be zero or
// more, as only the upper end is tested.
void setItemEnabled(QComboBox* box, int index, bool enable)
{
    auto* model = box != nullptr ? qobject_cast<QStandardItemModel*>(box->model()) : nullptr;
    if (model != nullptr && index < model->rowCount()) {
        model->item(index)->setEnabled(enable);
    }
}

QIcon pictureIcon(const std::string& name)
{
    const QImage image = picture(name);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Searches the whole widget tree below root, and the type must match as well as the name. A
// missing root or widget gives a null pointer, which is why the views test their controls before
// use.
template <typename T>
T* child(QWidget* root, const char* name)
{
    return root != nullptr ? root->findChild<T*>(name) : nullptr;
}

// The model table's answers for a hardware type the views keep as an int.
bool oneSidedModel(int deviceType)
{
    // The table takes an 8-bit type, so just the low byte of the int takes part in the lookup,
    // here and in the three functions below.
    return lv::models::oneSided(static_cast<std::uint8_t>(deviceType));
}
bool handFedModel(int deviceType)
{
    return lv::models::modelRow(static_cast<std::uint8_t>(deviceType)).handFed;
}
bool modelWithoutLengthCheck(int deviceType)
{
    return lv::models::modelRow(static_cast<std::uint8_t>(deviceType)).withoutLengthCheck;
}
bool modelCutsToChosenSize(int deviceType)
{
    return lv::models::modelRow(static_cast<std::uint8_t>(deviceType)).chosenSizeCutsPage;
}

/// Pop-up position of a stored colour mode (order 1, 2, 4, 3).
int colorPosition(int mode)
{
    // Modes 3 and 4 trade places in the menu: stored 4 is shown at position 2 and stored 3 at
    // position 3. An unknown mode such as 0 is shown at position 0, like mode 1.
    switch (mode) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 3:
            return 3;
        default:
            return 0;
    }
}

int colorFromPosition(int position)
{
    // Undoes colorPosition() for modes 1 to 4: position 2 gives mode 4, which colorPosition() maps
    // to 2 again. Change both switches together. Any other position, -1 included, gives mode 1.
    switch (position) {
        case 1:
            return 2;
        case 2:
            return 4;
        case 3:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

// Changes the text colour alone; the widget's own enabled state stays as it is. The palette is
// copied, altered and set again so that its other colours are kept.
void setLabelEnabled(QLabel* label, bool enabled)
{
    if (label == nullptr) {
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     enabled ? QColor(Qt::black) : QColor::fromRgbF(0.7, 0.7, 0.7, 1.0));
    label->setPalette(palette);
}

// Opens a message sheet that belongs to the caller's pointer, which must outlive the sheet and is
// emptied by releaseSheetLater(). The delegate receives the buttons' actions. With nextLineKey, a
// second localized text follows on a line of its own.
void showMessageSheet(std::unique_ptr<lv::plat::LvSheetWndController>& sheet,
                      lv::plat::LvSheetWndControllerDelegate* delegate, const std::string& key,
                      QWidget* over, const char* nextLineKey)
{
    // A view has one sheet at a time. While its pointer is set, a further message is dropped, not
    // queued.
    if (sheet) {
        return;
    }
    sheet = std::make_unique<lv::plat::LvSheetWndController>(delegate);
    // An error code alone does not stop the message; it is given up only when there is no window
    // either. The pointer must then be emptied, or the test above would block later messages.
    if (sheet->openWindow(5) != 0 && sheet->window() == nullptr) {
        sheet.reset();
        return;
    }
    QString text = loc(key);
    if (nextLineKey != nullptr) {
        text += QLatin1Char('\n') + loc(nextLineKey);
    }
    sheet->setText(text.toStdString(), std::string());
    sheet->setButton(2, lv::plat::kSheetNotApply, false, false, false);
    sheet->setButton(1, lv::plat::kSheetCancel, false, false, false);
    sheet->setButton(0, lv::plat::kSheetOk, true, true, false);
    sheet->showWindow(over);
}

// Closes a sheet and deletes it later. The views call this from sheetWindowAction(), which the
// sheet itself invokes, so deleting it at once would destroy an object whose code is still
// running.
void releaseSheetLater(std::unique_ptr<lv::plat::LvSheetWndController>& sheet)
{
    if (!sheet) {
        return;
    }
    sheet->endSheet();
    // Ownership moves to the queued call. The caller's pointer is null from here on, so a new
    // sheet can be opened before the old one is deleted.
    lv::plat::LvSheetWndController* raw = sheet.release();
    QMetaObject::invokeMethod(
        qApp, [raw] { delete raw; }, Qt::QueuedConnection);
}

// ---- Application tab

AppSettingView::AppSettingView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_btnApplication(child<QComboBox>(content, "m_btnApplication")),
      m_btnAppSetting(child<QPushButton>(content, "m_btnAppSetting"))
{
    localizeItems(m_btnApplication);
    if (m_btnApplication != nullptr) {
        // QComboBox emits activated for the user's choices and not for setCurrentIndex(), so
        // refresh() cannot come back here as a choice.
        QObject::connect(m_btnApplication, &QComboBox::activated,
                         [this](int index) { setApplicationID(index); });
    }
    if (m_btnAppSetting != nullptr) {
        // The button starts disabled and waits for setIsEnableAppSetBtn().
        m_btnAppSetting->setEnabled(false);
        QObject::connect(m_btnAppSetting, &QPushButton::clicked, [this] { appSettingAction(); });
    }
    if (auto* help = child<QPushButton>(content, "m_btnAppHelp")) {
        QObject::connect(help, &QPushButton::clicked, [this] { helpAction(); });
    }
    m_profile.watch(ProfileField::Application, [this](bool) { refresh(); });
}

// The profile counts applications from 1 and the pop-up from 0: a stored 1 is position 0. A stored
// 0 gives -1, which setComboIndex() shows as no selection.
int AppSettingView::applicationID() const
{
    return static_cast<int>(m_profile.value(ProfileField::Application)) - 1;
}

void AppSettingView::setApplicationID(int index)
{
    m_profile.setValue(ProfileField::Application, index + 1);
}

void AppSettingView::refresh() { setComboIndex(m_btnApplication, applicationID()); }

void AppSettingView::setIsEnableAppSetBtn(bool enable)
{
    m_isEnableAppSetBtn = enable;
    if (m_btnAppSetting != nullptr) {
        m_btnAppSetting->setEnabled(enable);
    }
}

// Rebuilds the pop-up behind its first item. The two lists run in parallel, so names[i] belongs to
// locations[i]. The selection is not restored here; refresh() does that.
void AppSettingView::setApplicationButtonMenu(const std::vector<std::string>& names,
                                              const std::vector<std::string>& locations)
{
    if (m_btnApplication == nullptr) {
        return;
    }
    const QSignalBlocker block(m_btnApplication);
    // Removal runs from the back because taking out an item shifts those behind it. It stops at 1,
    // so item 0 stays.
    for (int i = m_btnApplication->count() - 1; i >= 1; --i) {
        m_btnApplication->removeItem(i);
    }
    // Lists of different length cannot be paired, and the pop-up is left with its first item
    // alone.
    if (names.size() != locations.size()) {
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || locations[i].empty()) {
            continue;
        }
        const QImage image = CreateNSImageFromICON(applicationIconRef(locations[i]), 18);
        m_btnApplication->addItem(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)),
                                  QString::fromStdString(names[i]));
    }
    m_btnApplication->setIconSize(QSize(18, 18));
}

void AppSettingView::appSettingAction()
{
    // While the application's own settings window is up, a click has no effect, so a second one is
    // not opened from here.
    if (!m_window.extAppSettingWindowUp()) {
        m_window.enableApplyButton(true);
        (void)m_window.openAppSetting();
    }
}

void AppSettingView::helpAction()
{
    (void)LocateHelpPage(loc("TabAppChoiceURL").toStdString().c_str(), nullptr);
}

// ---- Save-folder tab

SaveFolderSettingView::SaveFolderSettingView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_txtSaveFolder(child<QLineEdit>(content, "m_txtSaveFolder")),
      m_txtFileNameEx(child<QLabel>(content, "m_txtFileNameEx")),
      m_btnBrowser(child<QPushButton>(content, "m_btnBrowser")),
      m_btnFileName(child<QPushButton>(content, "m_btnFileName"))
{
    std::string tmp;
    // The folder for card mode is asked for once, when the view is built. If that fails the member
    // is left unset here, and saveFolder() returns it as it is.
    if (GetTempFolder(&tmp, "CardModeFiles") == 0) {
        m_strUserTmpFolder = tmp;
    }
    if (m_btnBrowser != nullptr) {
        QObject::connect(m_btnBrowser, &QPushButton::clicked, [this] { browserAction(); });
    }
    if (auto* help = child<QPushButton>(content, "m_btnSaveHelp")) {
        QObject::connect(help, &QPushButton::clicked, [] {
            (void)LocateHelpPage(loc("TabSaveFileURL").toStdString().c_str(), nullptr);
        });
    }
    m_profile.watch(ProfileField::SaveFolder, [this](bool) { refresh(); });
}

// Gives the folder to show, which is not always the profile's: card mode answers with the
// temporary folder. A profile without a folder gives an empty string.
std::string SaveFolderSettingView::saveFolder() const
{
    if (m_bCardMode) {
        return m_strUserTmpFolder;
    }
    return m_profile.saveFolder().value_or(std::string());
}

void SaveFolderSettingView::setSaveFolder(const std::string& folder)
{
    // In card mode the given folder is not stored, so the temporary folder cannot get into the
    // profile; the call then just refreshes the field.
    if (!m_bCardMode) {
        // The old folder is read before the write, since the comparison needs it. Writing the same
        // folder again, or the first one, is not reported as a change.
        const std::optional<std::string> old = m_profile.saveFolder();
        m_profile.setSaveFolder(folder);  // the first folder written is the profile's
        if (old && *old != folder) {
            m_window.reportChange();
        }
    }
    refresh();
}

void SaveFolderSettingView::setFileNameEx(const std::string& text)
{
    m_FileNameEx = text;
    refresh();
}

void SaveFolderSettingView::setBEnableBrowser(bool enable)
{
    m_bEnableBrowser = enable;
    refresh();
}

void SaveFolderSettingView::setBEnableFileNameFormat(bool enable)
{
    m_bEnableFileNameFormat = enable;
    refresh();
}

void SaveFolderSettingView::setBHideFileNameEx(bool hide)
{
    m_bHideFileNameEx = hide;
    refresh();
}

void SaveFolderSettingView::refresh()
{
    if (m_txtSaveFolder != nullptr) {
        m_txtSaveFolder->setText(QString::fromStdString(saveFolder()));
    }
    if (m_txtFileNameEx != nullptr) {
        m_txtFileNameEx->setText(QString::fromStdString(m_FileNameEx));
        m_txtFileNameEx->setVisible(!m_bHideFileNameEx);
    }
    if (m_btnBrowser != nullptr) {
        m_btnBrowser->setEnabled(m_bEnableBrowser);
    }
    if (m_btnFileName != nullptr) {
        m_btnFileName->setEnabled(m_bEnableFileNameFormat);
    }
}

// Switches the tab between the profile's folder and the temporary one. Browsing and the file-name
// button are off in card mode and the example is hidden; leaving it reverses all three.
void SaveFolderSettingView::updateControlStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    // The flag must be set before setSaveFolder(), which reads it. On entering card mode that call
    // just redraws; on leaving, it writes back the folder already stored, which counts as no
    // change.
    m_bCardMode = cardMode;
    if (const std::optional<std::string> folder = m_profile.saveFolder()) {
        setSaveFolder(*folder);
    }
    setBEnableBrowser(!cardMode);
    setBEnableFileNameFormat(!cardMode);
    setBHideFileNameEx(cardMode);
}

// Asks for a folder until a writable one is chosen or the user cancels. m_bPanelOpen is true for
// the whole loop, and both ways out reach the line that clears it.
void SaveFolderSettingView::browserAction()
{
    namespace fs = std::filesystem;
    m_bPanelOpen = true;
    for (;;) {
        fs::path start;
        const std::optional<std::string>& folder = m_profile.saveFolder();
        // The dialog starts in the profile's folder if that still exists, otherwise in Pictures
        // below the home folder, then in the home folder itself. Without HOME the search begins at
        // the root.
        if (folder && !folder->empty() && CheckFileExistence(*folder) == 0) {
            start = *folder;
        } else {
            const char* home = std::getenv("HOME");
            const fs::path h = home != nullptr ? fs::path(home) : fs::path("/");
            start = fs::is_directory(h / "Pictures") ? h / "Pictures" : h;
        }
        std::optional<fs::path> chosen;
        // A chooser that has been set replaces the dialog. It must keep to the same contract: a
        // path for a choice, an empty optional for a cancel.
        if (m_chooser) {
            chosen = m_chooser(m_window.settingsWindow().window(), start);
        } else {
            QFileDialog dialog(m_window.settingsWindow().window());
            dialog.setWindowTitle(loc("ChooseButtonTitle"));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setLabelText(QFileDialog::Accept, loc("ChooseButtonTitle"));
            dialog.setDirectory(QString::fromStdString(start.string()));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                chosen = dialog.selectedFiles().front().toStdString();
            }
        }
        if (!chosen) {
            break;  // cancelled: nothing changes
        }
        // Tests one bit of the rights: a value of 1 fails, since 1 & 2 is 0, while 3 passes. On
        // failure the loop works out the start folder anew.
        if ((lv::plat::accessRights(*chosen) & 2) == 0) {
            (void)MsgNotify(loc("00000016").toStdString(), loc("00000116").toStdString());
            continue;  // the chooser again until a writable folder or a cancel
        }
        // Goes through the setter, so the change test and the redraw are the same as for a folder
        // set by other code.
        setSaveFolder(chosen->string());
        break;
    }
    m_bPanelOpen = false;
}

// ---- Scanning tab

ScanModeView::ScanModeView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_btnImgQuality(child<QComboBox>(content, "m_btnImgQuality")),
      m_btnColorMode(child<QComboBox>(content, "m_btnColorMode")),
      m_btnScanSide(child<QComboBox>(content, "m_btnScanSide")),
      m_btnContinueScan(child<QCheckBox>(content, "m_btnContinueScan")),
      m_btnContinueScan4K6200(child<QCheckBox>(content, "m_btnContinueScan4K6200"))
{
    localizeItems(m_btnImgQuality);
    localizeItems(m_btnColorMode);
    localizeItems(m_btnScanSide);
    // These titles are kept because updateScanSideMenu() removes items and later needs them again.
    // They must be read after localizeItems(), or the form's keys would be shown instead.
    if (m_btnScanSide != nullptr && m_btnScanSide->count() >= 2) {
        m_strDuplexScanTitle = m_btnScanSide->itemText(0);
        m_strSimplexScanTitle = m_btnScanSide->itemText(1);
    }
    static const char* const quality[] = {"rgbaut.png", "RgbNml.png", "RgbFin.png", "rgbbest.png",
                                          "rgbexcel.png"};
    static const char* const colour[] = {"clraut.png", "clrrgb.png", "clrgray.png", "clrbin.png"};
    // The loop ends at the shorter of menu and picture list, so a form with more items leaves the
    // extra ones without a picture.
    for (int i = 0; m_btnImgQuality != nullptr && i < m_btnImgQuality->count() && i < 5; ++i) {
        m_btnImgQuality->setItemIcon(i, pictureIcon(quality[i]));
    }
    for (int i = 0; m_btnColorMode != nullptr && i < m_btnColorMode->count() && i < 4; ++i) {
        m_btnColorMode->setItemIcon(i, pictureIcon(colour[i]));
    }
    if (m_btnImgQuality != nullptr) {
        QObject::connect(m_btnImgQuality, &QComboBox::activated,
                         [this](int i) { setResolutions(i); });
    }
    if (m_btnColorMode != nullptr) {
        QObject::connect(m_btnColorMode, &QComboBox::activated, [this](int i) { setColorMode(i); });
    }
    if (m_btnScanSide != nullptr) {
        QObject::connect(m_btnScanSide, &QComboBox::activated,
                         [this](int i) { setButtonDefination(i); });
    }
    // Both boxes stand for the same setting, and updateContinueScanButtonStatus() shows one of
    // them. The clicked signal comes from the user, so setChecked() in refresh() does not write
    // the value back.
    for (QCheckBox* box : {m_btnContinueScan, m_btnContinueScan4K6200}) {
        if (box != nullptr) {
            QObject::connect(box, &QCheckBox::clicked,
                             [this](bool on) { setContinueScan(on ? 1 : 0); });
        }
    }
    if (auto* help = child<QPushButton>(content, "m_btnScanHelp")) {
        QObject::connect(help, &QPushButton::clicked, [] {
            (void)LocateHelpPage(loc("TabReadModeURL").toStdString().c_str(), nullptr);
        });
    }
    for (const ProfileField f : {ProfileField::Resolutions, ProfileField::ColorMode,
                                 ProfileField::ButtonDefination, ProfileField::ContinueScan}) {
        m_profile.watch(f, [this](bool) { refresh(); });
    }
}

int ScanModeView::currentResolutions() const
{
    return static_cast<int>(m_profile.shown(ProfileField::Resolutions));
}

int ScanModeView::currentColorMode() const
{
    return static_cast<int>(m_profile.shown(ProfileField::ColorMode));
}

// An imposed field locks its pop-up: refresh() disables the control until the value is lifted.
bool ScanModeView::bEnableChangeImgQuality() const
{
    return !m_profile.imposed(ProfileField::Resolutions);
}

bool ScanModeView::bEnableChangeColorMode() const
{
    return !m_profile.imposed(ProfileField::ColorMode);
}

// Values 1 to 4 are their own positions, and anything else, such as the 5 written for the
// automatic item, is shown at position 0.
int ScanModeView::resolutions() const
{
    const int e = currentResolutions();
    return e >= 1 && e <= 4 ? e : 0;
}

// Takes a menu position, not a stored value: position 0 is written as 5, and resolutions() turns 5
// back into 0.
void ScanModeView::setResolutions(int position)
{
    const int s = position == 0 ? 5 : position;
    const long old = m_profile.value(ProfileField::Resolutions);
    m_profile.setShown(ProfileField::Resolutions, s);
    // The warning about the highest quality waits until the profile is loaded, so filling the
    // window with stored values does not open a sheet.
    if (s == 4 && m_profile.loaded()) {
        m_window.showMessageSheet("SpeedSlowMsg");
    }
    // Compares the stored value after setShown() with the one before. A write that leaves the
    // stored value as it was is therefore not reported.
    if (m_profile.value(ProfileField::Resolutions) != old) {
        m_window.reportChange();
    }
}

// Uses the position rule of setResolutions(), so 0 means 5 here too. Unlike the user's choice, an
// imposed value shows no message and reports no change.
void ScanModeView::imposeResolutions(int position)
{
    m_profile.impose(ProfileField::Resolutions, position == 0 ? 5 : position);
}

void ScanModeView::liftResolutions() { m_profile.lift(ProfileField::Resolutions); }

int ScanModeView::colorMode() const { return colorPosition(currentColorMode()); }

// Converts the position before writing, as the menu order differs from the stored numbers:
// choosing position 2 writes 4. The FileOptionView and CompressionView watchers on this field then
// apply their own rules.
void ScanModeView::setColorMode(int position)
{
    const long old = m_profile.value(ProfileField::ColorMode);
    m_profile.setShown(ProfileField::ColorMode, colorFromPosition(position));
    if (m_profile.value(ProfileField::ColorMode) != old) {
        m_window.reportChange();
    }
}

void ScanModeView::imposeColorMode(int position)
{
    m_profile.impose(ProfileField::ColorMode, colorFromPosition(position));
}

void ScanModeView::liftColorMode() { m_profile.lift(ProfileField::ColorMode); }

// On a one-sided model the menu has a single item, so the position is 0 whatever side is stored.
// Elsewhere it is the stored value less 1: a stored 2 is position 1.
int ScanModeView::buttonDefination() const
{
    return oneSidedModel(m_window.deviceType())
               ? 0
               : static_cast<int>(m_profile.value(ProfileField::ButtonDefination)) - 1;
}

void ScanModeView::setButtonDefination(int position)
{
    const long old = m_profile.value(ProfileField::ButtonDefination);
    // one side only on these scanners, whatever is chosen; a stored side is kept as it is
    const bool refused = oneSidedModel(m_window.deviceType()) && !m_profile.loading();
    // A refused choice writes the old value back. With 2 stored on a one-sided model, choosing
    // position 0 writes 2 again, and the test below finds no change. While a profile is loading,
    // the given side goes through.
    m_profile.setValue(ProfileField::ButtonDefination, refused ? old : position + 1);
    if (m_profile.value(ProfileField::ButtonDefination) != old) {
        m_window.reportChange();
    }
}

// The setting packs two switches into one number: bit 1 for hand-fed models, bit 0 for the others.
// A stored 2 is therefore on for a hand-fed scanner and off for the rest.
int ScanModeView::continueScan() const
{
    const int bit = handFedModel(m_window.deviceType()) ? 1 : 0;
    return static_cast<int>((m_profile.value(ProfileField::ContinueScan) >> bit) & 1);
}

void ScanModeView::setContinueScan(int value)
{
    const int bit = handFedModel(m_window.deviceType()) ? 1 : 0;
    const long old = m_profile.value(ProfileField::ContinueScan);
    // Replaces the bit of the present model and keeps the other one. With 1 stored, switching on
    // for a hand-fed model gives 1 | 2 = 3, and switching off again gives 3 & ~2 = 1.
    m_profile.setValue(ProfileField::ContinueScan,
                       (old & ~(1L << bit)) | (static_cast<long>(value != 0 ? 1 : 0) << bit));
    if (m_profile.value(ProfileField::ContinueScan) != old) {
        m_window.reportChange();
    }
}

// Rebuilds the quality menu for cards, which get four items instead of five, and then sets the
// position anew. Calling it with the mode already set does nothing.
void ScanModeView::updateMenuItemStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    m_bCardMode = cardMode;
    // The position is taken from the stored value before the menu is cleared. A value outside 1 to
    // 4 becomes position 0.
    const long r = m_profile.value(ProfileField::Resolutions);
    int p = r >= 1 && r <= 4 ? static_cast<int>(r) : 0;
    if (m_btnImgQuality != nullptr) {
        const QSignalBlocker block(m_btnImgQuality);
        m_btnImgQuality->clear();
        static const char* const keys[] = {"ResolutionsAutoResoItem", "ResolutionsLowItem",
                                           "ResolutionsNormalItem", "ResolutionsHighItem",
                                           "ResolutionsVeryHighItem"};
        static const char* const icons[] = {"rgbaut.png", "RgbNml.png", "RgbFin.png", "rgbbest.png",
                                            "rgbexcel.png"};
        for (int i = 0; i < (cardMode ? 4 : 5); ++i) {
            m_btnImgQuality->addItem(pictureIcon(icons[i]), textOr(keys[i]));
        }
    }
    if (cardMode && p == 4) {
        p = 0;  // the highest quality is not offered for cards
    }
    // The menu must be complete before these two writes. Position 0 goes first and the wanted one
    // second, so a stored 2 is written as 5 and then as 2 again.
    setResolutions(0);
    setResolutions(p);
}

// Fits the sides menu to the scanner. Call it when the device changes, since buttonDefination()
// answers 0 for one-sided models and relies on the single item being at that place.
void ScanModeView::updateScanSideMenu()
{
    if (m_btnScanSide != nullptr) {
        const QSignalBlocker block(m_btnScanSide);
        const bool oneSideOnly = oneSidedModel(m_window.deviceType());
        if (!oneSideOnly) {
            // A single item means that the duplex entry was removed for an earlier scanner, so
            // both are put back from the saved titles, duplex first.
            if (m_btnScanSide->count() == 1) {
                m_btnScanSide->clear();
                m_btnScanSide->addItem(m_strDuplexScanTitle);
                m_btnScanSide->addItem(m_strSimplexScanTitle);
            }
        } else if (m_btnScanSide->count() != 1) {
            // Removes the duplex item at 0, and the simplex item moves up to position 0. The count
            // test keeps a second call from removing that one as well.
            m_btnScanSide->removeItem(0);
        }
        // every item gets its picture, the form's own items too
        for (int i = 0; i < m_btnScanSide->count(); ++i) {
            m_btnScanSide->setItemIcon(
                i, pictureIcon(oneSideOnly || i == 1 ? "Simplex.png" : "Duplex.png"));
        }
    }
    // Removing or adding items can move the selection, so the stored side is selected again once
    // the menu is settled.
    refresh();
}

// Shows one of the two continue-scan boxes and hides the other. The refresh follows because the
// bit that continueScan() reads depends on the scanner.
void ScanModeView::updateContinueScanButtonStatus(bool k6200)
{
    if (m_btnContinueScan != nullptr) {
        m_btnContinueScan->setVisible(!k6200);
    }
    if (m_btnContinueScan4K6200 != nullptr) {
        m_btnContinueScan4K6200->setVisible(k6200);
    }
    refresh();
}

void ScanModeView::refresh()
{
    setComboIndex(m_btnImgQuality, resolutions());
    setComboIndex(m_btnColorMode, colorMode());
    setComboIndex(m_btnScanSide, buttonDefination());
    if (m_btnImgQuality != nullptr) {
        m_btnImgQuality->setEnabled(bEnableChangeImgQuality());
    }
    if (m_btnColorMode != nullptr) {
        m_btnColorMode->setEnabled(bEnableChangeColorMode());
    }
    for (QCheckBox* box : {m_btnContinueScan, m_btnContinueScan4K6200}) {
        if (box != nullptr) {
            box->setChecked(continueScan() != 0);
        }
    }
}

// ---- File option tab

FileOptionView::FileOptionView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_content(content),
      m_btnFileFormat(child<QComboBox>(content, "m_btnFileFormat")),
      m_btnTextLanguage(child<QComboBox>(content, "m_btnTextLanguage")),
      m_btnSearchMode(child<QComboBox>(content, "m_btnSearchMode")),
      m_btnMarkerMode(child<QComboBox>(content, "m_btnMarkerMode")),
      m_btnSearchablePDF(child<QCheckBox>(content, "m_btnSearchablePDF")),
      m_btnMarkerOCR(child<QCheckBox>(content, "m_btnMarkerOCR")),
      m_btnOption(child<QPushButton>(content, "m_btnFileFormatOption")),
      m_txtNote(child<QLabel>(content, "m_txtNote")),
      m_txtMarkerMode(child<QLabel>(content, "m_txtMarkerMode")),
      m_txtSearchMode(child<QLabel>(content, "m_txtSearchMode")),
      m_txtSelectLang(child<QLabel>(content, "m_txtSelectLang")),
      m_txtFileFormat(child<QLabel>(content, "m_txtFileFormat"))
{
    localizeItems(m_btnFileFormat);
    localizeItems(m_btnSearchMode);
    localizeItems(m_btnMarkerMode);
    if (m_btnFileFormat != nullptr) {
        for (int i = 0; i < m_btnFileFormat->count(); ++i) {
            // Position 1 is the JPEG entry; the rest take the PDF picture.
            m_btnFileFormat->setItemIcon(i,
                                         pictureIcon(i == 1 ? "Format_jpg.png" : "Format_pdf.png"));
        }
        QObject::connect(m_btnFileFormat, &QComboBox::activated,
                         [this](int i) { setFileFormat(i); });
    }
    (void)creatItemArray();
    if (m_btnTextLanguage != nullptr) {
        m_btnTextLanguage->clear();
        const bool japanese =
            (lv::core::appState().g_nEGInUseNumber.load() & lv::core::kJapaneseEngines) != 0;
        for (std::size_t n = 0; n < m_arrLanguageID.size(); ++n) {
            // Menu positions follow m_arrLanguageID, so position n belongs to entry n of the list.
            // The title keys count from 1: the first entry is JOcrLang_1 or EOcrLang_1. The list
            // must be filled before this loop.
            m_btnTextLanguage->addItem(
                pictureIcon(m_arrLanguageID[n].second),
                loc((japanese ? "JOcrLang_" : "EOcrLang_") + std::to_string(n + 1)));
        }
        QObject::connect(m_btnTextLanguage, &QComboBox::activated,
                         [this](int i) { setOcrLanguage(i); });
    }
    if (m_btnSearchablePDF != nullptr) {
        QObject::connect(m_btnSearchablePDF, &QCheckBox::clicked,
                         [this](bool on) { setIsDoSearchablePDF(on ? 1 : 0); });
    }
    if (m_btnMarkerOCR != nullptr) {
        QObject::connect(m_btnMarkerOCR, &QCheckBox::clicked,
                         [this](bool on) { setIsDoMarkerOCR(on ? 1 : 0); });
    }
    if (m_btnSearchMode != nullptr) {
        QObject::connect(m_btnSearchMode, &QComboBox::activated,
                         [this](int i) { setSearchablePDFMode(i); });
    }
    if (m_btnMarkerMode != nullptr) {
        QObject::connect(m_btnMarkerMode, &QComboBox::activated,
                         [this](int i) { setMarkerOCRMode(i); });
    }
    if (auto* help = child<QPushButton>(content, "m_btnFileHelp")) {
        QObject::connect(help, &QPushButton::clicked, [] {
            (void)LocateHelpPage(loc("TabFileFormatURL").toStdString().c_str(), nullptr);
        });
    }
    for (const ProfileField f :
         {ProfileField::FileFormat, ProfileField::DoMarkerOCR, ProfileField::MarkerMode,
          ProfileField::PDFSearchable, ProfileField::PDFPageOcr, ProfileField::PDFLagOcr}) {
        m_profile.watch(f, [this](bool) { refresh(); });
    }
    // The colour mode gets a watcher of its own because it does more than redraw: it can change
    // the file format and switch marker recognition off.
    m_profile.watch(ProfileField::ColorMode, [this](bool) { colorModeWritten(); });
    refresh();
}

FileOptionView::~FileOptionView() = default;

// Fills the language list from numbers held in the string table, under keys 1 to 8 for the
// Japanese engines and 1 to 7 otherwise. The order of the keys becomes the order of the menu.
int FileOptionView::creatItemArray()
{
    m_arrLanguageID.clear();
    const bool japanese =
        (lv::core::appState().g_nEGInUseNumber.load() & lv::core::kJapaneseEngines) != 0;
    const int count = japanese ? 8 : 7;
    for (int n = 1; n <= count; ++n) {
        const std::optional<std::string> value =
            lv::plat::localizedString((japanese ? "JLang_" : "ELang_") + std::to_string(n));
        const int id = value ? std::atoi(value->c_str()) : 0;
        // A missing, zero or non-numeric string ends the build with -1. Languages added up to then
        // stay in the list, so the menu is shorter but usable.
        if (id == 0) {
            return -1;
        }
        static const std::pair<int, const char*> icons[] = {
            {1, "jp.png"},  {3, "ct.png"},  {4, "kr.png"},  {11, "de.png"}, {12, "fr.png"},
            {13, "it.png"}, {14, "es.png"}, {15, "pt.png"}, {16, "ru.png"}};
        // Entry 10 with the English picture is the default. A number not found in the table, such
        // as 7, is stored as 10, not as 7.
        std::pair<int, std::string> entry{10, "en.png"};
        for (const auto& [known, icon] : icons) {
            if (known == id) {
                entry = {id, icon};
            }
        }
        m_arrLanguageID.push_back(entry);
    }
    return 0;
}

// Turns a stored language number into its menu position. A number not in the list gives 0, so the
// first language is shown for it.
int FileOptionView::getLangPopUpButtonValueFromConfig(int id) const
{
    for (std::size_t i = 0; i < m_arrLanguageID.size(); ++i) {
        if (m_arrLanguageID[i].first == id) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// The reverse lookup; a position outside the list gives 0 instead of reading past its end.
int FileOptionView::getLangIDAtIndex(int i) const
{
    return i >= 0 && i < languageCount() ? m_arrLanguageID[static_cast<std::size_t>(i)].first : 0;
}

void FileOptionView::reportChange() { m_window.reportChange(); }

int FileOptionView::currentFormat() const
{
    return static_cast<int>(m_profile.shown(ProfileField::FileFormat));
}

bool FileOptionView::bEnableChange() const { return !m_profile.imposed(ProfileField::FileFormat); }

// Takes a position and stores it plus 1: 0 becomes format 1, PDF, and 1 becomes format 2, JPEG.
// The old value is read first because fileFormatWritten() needs it to tell whether anything
// changed.
void FileOptionView::setFileFormat(int index)
{
    const long old = m_profile.value(ProfileField::FileFormat);
    m_profile.setShown(ProfileField::FileFormat, index + 1);
    fileFormatWritten(index, old);
}

// Follows the path of a user's choice, so the dependent controls adapt to the imposed format too,
// and grays the label to show that it is fixed.
void FileOptionView::imposeFileFormat(int index)
{
    const long old = m_profile.value(ProfileField::FileFormat);
    m_profile.impose(ProfileField::FileFormat, index + 1);
    setLabelEnabled(m_txtFileFormat, false);
    fileFormatWritten(index, old);
}

void FileOptionView::liftFileFormat()
{
    m_profile.lift(ProfileField::FileFormat);
    setLabelEnabled(m_txtFileFormat, true);
    refresh();
}

// Applies what follows from a format, whether chosen or imposed. JPEG clears searchable PDF and
// disables the option button; other formats enable the search box. The caller passes the stored
// value from before its write, and the comparison comes last.
void FileOptionView::fileFormatWritten(int index, long old)
{
    if (index == 1) {
        setBEnableChangeOption(false);
        setIsDoSearchablePDF(0);
    } else {
        bool option = true;
        if (m_profile.loaded()) {
            const long p = m_profile.value(ProfileField::Application) - 1;
            long card = 0;
            // The card setting is read just for extension applications, thanks to the order of the
            // tests. If it is 1 the option button stays disabled even for PDF. Before the profile
            // is loaded this test is skipped and the button is enabled.
            if (IsExtensionApp(p + 1) &&
                NExtAppConfigMethods::GetConfig(kDescCardMode, &card) == 0 && card == 1) {
                option = false;
            }
        }
        setBEnableChangeOption(option);
    }
    setBEnableSearchablePDF(index != 1);
    updateMarkerOCREnabled();
    refresh();
    if (m_profile.value(ProfileField::FileFormat) != old) {
        reportChange();
    }
}

// Runs after a write to the colour mode. Modes 2 and 4 allow JPEG; any other mode disables that
// entry and sets the format to PDF.
void FileOptionView::colorModeWritten()
{
    const long m = m_profile.shown(ProfileField::ColorMode);
    if (m == 2 || m == 4) {
        setBEnableJpeg(true);
    } else {
        setBEnableJpeg(false);
        // Goes through the full setter, so the rules for PDF are applied again. If PDF was already
        // stored, the format itself is not reported as changed.
        setFileFormat(0);
    }
    // Needed for the branch that allows JPEG, where the format is not rewritten. Going from mode 2
    // to mode 4 keeps the format but must still switch marker recognition off.
    updateMarkerOCREnabled();
}

void FileOptionView::updateMarkerOCREnabled()
{
    const long m = m_profile.shown(ProfileField::ColorMode);
    // All conditions must hold together: PDF, a colour mode other than 3 and 4, and a model that
    // supports it. With PDF and mode 2 the box is enabled; with mode 4 it is cleared as well as
    // disabled, so no hidden choice stays on.
    if (currentFormat() == 1 && m != 3 && m != 4 &&
        !lv::models::withoutMarkerOcr(m_window.deviceType())) {
        setBEnableMarkerOCR(true);
    } else {
        setIsDoMarkerOCR(0);
        setBEnableMarkerOCR(false);
    }
}

void FileOptionView::setBEnableJpeg(bool enable)
{
    m_bEnableJpeg = enable;
    refresh();
}

void FileOptionView::setBEnableChangeOption(bool enable)
{
    m_bEnableChangeOption = enable;
    refresh();
}

void FileOptionView::setBHideTxtNote(bool hide)
{
    m_bHideTxtNote = hide;
    refresh();
}

void FileOptionView::setBEnableTxtNote(bool enable)
{
    m_bEnableTxtNote = enable;
    setLabelEnabled(m_txtNote, enable);
}

void FileOptionView::setBEnableSearchablePDF(bool enable)
{
    m_bEnableSearchablePDF = enable;
    refresh();
}

// This getter also writes: while the format is JPEG it clears the flag, which stays false until
// setBEnableMarkerOCR(true) is called. refresh() makes the JPEG test itself and leaves the flag
// alone.
bool FileOptionView::bEnableMarkerOCR()
{
    if (currentFormat() == 2) {
        m_bEnableMarkerOCR = false;
        return false;
    }
    return m_bEnableMarkerOCR;
}

void FileOptionView::setBEnableMarkerOCR(bool enable)
{
    m_bEnableMarkerOCR = enable;
    refresh();
}

void FileOptionView::setBEnableMarkerOCRSetting(bool enable)
{
    m_bEnableMarkerOCRSetting = enable;
    setLabelEnabled(m_txtMarkerMode, enable);
    refresh();
}

// One flag serves both kinds of text recognition. It governs the language pop-up and the
// search-mode pop-up together with their labels, so callers must pass true if either kind is on.
void FileOptionView::setBEnableChooseLanguage(bool enable)
{
    m_bEnableChooseLanguage = enable;
    setLabelEnabled(m_txtSelectLang, enable);
    setLabelEnabled(m_txtSearchMode, enable);
    refresh();
}

void FileOptionView::showMessage(const std::string& key)
{
    showMessageSheet(m_SheetWindow, this, key, m_window.settingsWindow().window());
}

// The message has nothing to decide, so the button's number is ignored and any of them closes the
// sheet. The deletion is queued because the sheet is the caller here.
void FileOptionView::sheetWindowAction(lv::plat::LvSheetWndController* sender, int, std::uint32_t)
{
    if (sender != nullptr) {
        sender->endSheet();
    }
    releaseSheetLater(m_SheetWindow);
}

int FileOptionView::isDoMarkerOCR() const
{
    return static_cast<int>(m_profile.value(ProfileField::DoMarkerOCR));
}

// Writes the marker choice and brings its dependent controls into line. Code that switches the box
// off, such as updateMarkerOCREnabled(), uses it too, so the messages and reports below have
// conditions.
void FileOptionView::setIsDoMarkerOCR(int value)
{
    setBEnableMarkerOCRSetting(value != 0);
    // The language stays selectable while either feature needs it: switching marker recognition
    // off with searchable PDF still on leaves it enabled. setIsDoSearchablePDF() makes the
    // mirrored test.
    setBEnableChooseLanguage(value != 0 || isDoSearchablePDF() != 0);
    const int old = isDoMarkerOCR();
    // The hint appears on the step from 0 to 1 in a loaded profile, not when a stored 1 is read in
    // or written again.
    if (old == 0 && value == 1 && m_profile.loaded()) {
        // systems 10.4 and earlier say a second line
        showMessageSheet(
            m_SheetWindow, this, "MarkerOCRClickMessage", m_window.settingsWindow().window(),
            lv::core::emulatedSystemVersion() < 0x1050 ? "MarkerOCRClickMessage2" : nullptr);
    }
    m_profile.setValue(ProfileField::DoMarkerOCR, value);
    // A change that comes from attaching another scanner is not the user's, so
    // updateForDeviceChange() mutes the report through this flag.
    if (old != value && !m_bUpdateForDeviceChange) {
        reportChange();
    }
}

// Menu and store count in opposite directions: a stored 0 is position 1, and any other value is
// position 0. setMarkerOCRMode() applies the same swap when it writes.
int FileOptionView::markerOCRMode() const
{
    return m_profile.value(ProfileField::MarkerMode) == 0 ? 1 : 0;
}

void FileOptionView::setMarkerOCRMode(int value)
{
    // Refuses anything but the two positions. Without this, a -1 for no selection would be stored
    // as 0.
    if (value != 0 && value != 1) {
        return;
    }
    const long old = m_profile.value(ProfileField::MarkerMode);
    m_profile.setValue(ProfileField::MarkerMode, value == 0 ? 1 : 0);
    if (old != m_profile.value(ProfileField::MarkerMode)) {
        reportChange();
    }
}

int FileOptionView::isDoSearchablePDF() const
{
    return static_cast<int>(m_profile.value(ProfileField::PDFSearchable));
}

// Works like setIsDoMarkerOCR(), but reports a change even during a switch of scanner. The
// language controls are set first, from the new value and the stored marker choice.
void FileOptionView::setIsDoSearchablePDF(int value)
{
    setBEnableChooseLanguage(value != 0 || isDoMarkerOCR() != 0);
    const int old = isDoSearchablePDF();
    if (old == 0 && value == 1 && m_profile.loaded()) {
        showMessage("PDFSearchableClickMessage");
    }
    m_profile.setValue(ProfileField::PDFSearchable, value);
    if (old != value) {
        reportChange();
    }
}

// The same swap as for the marker mode: a stored 0 is shown at position 1, anything else at 0.
int FileOptionView::searchablePDFMode() const
{
    return m_profile.value(ProfileField::PDFPageOcr) == 0 ? 1 : 0;
}

void FileOptionView::setSearchablePDFMode(int value)
{
    if (value != 0 && value != 1) {
        return;
    }
    const long old = m_profile.value(ProfileField::PDFPageOcr);
    m_profile.setValue(ProfileField::PDFPageOcr, value == 0 ? 1 : 0);
    if (old != m_profile.value(ProfileField::PDFPageOcr)) {
        reportChange();
    }
}

int FileOptionView::ocrLanguage() const
{
    return getLangPopUpButtonValueFromConfig(
        static_cast<int>(m_profile.value(ProfileField::PDFLagOcr)));
}

void FileOptionView::setOcrLanguage(int position)
{
    // With a list, the position is translated into the language's number; without one, the
    // position itself is stored. A position outside a filled list gives 0.
    const int id = m_arrLanguageID.empty() ? position : getLangIDAtIndex(position);
    const long old = m_profile.value(ProfileField::PDFLagOcr);
    if (id != old) {
        m_window.enableApplyButton(true);
    }
    m_profile.setValue(ProfileField::PDFLagOcr, id);
    if (id != old) {
        reportChange();
    }
}

// Adapts marker recognition to a new scanner. Models without it lose the choice, and the box,
// pop-up and label are hidden; other models get them back.
void FileOptionView::updateForDeviceChange()
{
    // Must be set before setIsDoMarkerOCR(0) and cleared after it, so the forced switch-off is
    // stored but not reported.
    m_bUpdateForDeviceChange = true;
    const int t = m_window.deviceType();
    if (lv::models::withoutMarkerOcr(static_cast<std::uint8_t>(t))) {
        setIsDoMarkerOCR(0);
        setBEnableMarkerOCR(false);
        m_bHideMarkerOCR = true;
    } else {
        // Enables the box by model alone; refresh() still keeps it disabled while the format is
        // JPEG.
        setBEnableMarkerOCR(true);
        m_bHideMarkerOCR = false;
    }
    m_bUpdateForDeviceChange = false;
    refresh();
}

// Copies stored values and flags into the controls and writes nothing to the profile. Setters call
// it after changing a flag, so it may run several times for one choice and must stay free of side
// effects.
void FileOptionView::refresh()
{
    setComboIndex(m_btnFileFormat, fileFormat());
    setItemEnabled(m_btnFileFormat, 1, m_bEnableJpeg);
    if (m_btnFileFormat != nullptr) {
        m_btnFileFormat->setEnabled(bEnableChange());
    }
    if (m_btnOption != nullptr) {
        m_btnOption->setEnabled(m_bEnableChangeOption);
    }
    if (m_txtNote != nullptr) {
        // the note says why text recognition is off: only JPEG turns it off
        m_txtNote->setVisible(!m_bHideTxtNote && currentFormat() == 2);
    }
    if (m_btnSearchablePDF != nullptr) {
        m_btnSearchablePDF->setChecked(isDoSearchablePDF() != 0);
        m_btnSearchablePDF->setEnabled(m_bEnableSearchablePDF);
    }
    if (m_btnMarkerOCR != nullptr) {
        m_btnMarkerOCR->setChecked(isDoMarkerOCR() != 0);
        m_btnMarkerOCR->setEnabled(currentFormat() != 2 && m_bEnableMarkerOCR);
        m_btnMarkerOCR->setVisible(!m_bHideMarkerOCR);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(m_btnMarkerMode), static_cast<QWidget*>(m_txtMarkerMode)}) {
        if (w != nullptr) {
            w->setVisible(!m_bHideMarkerOCR);
        }
    }
    if (m_btnMarkerMode != nullptr) {
        m_btnMarkerMode->setEnabled(m_bEnableMarkerOCRSetting);
    }
    setComboIndex(m_btnMarkerMode, markerOCRMode());
    setComboIndex(m_btnSearchMode, searchablePDFMode());
    if (m_btnSearchMode != nullptr) {
        m_btnSearchMode->setEnabled(m_bEnableChooseLanguage);
    }
    setComboIndex(m_btnTextLanguage, ocrLanguage());
    if (m_btnTextLanguage != nullptr) {
        m_btnTextLanguage->setEnabled(m_bEnableChooseLanguage);
    }
}

// ---- Paper-size tab

namespace {

/// The localized titles of codes 2-10 in the order of the interface language.
const char* const* standardSizes()
{
    // The position in these lists fixes the stored code, which is the index plus 2. The business
    // card is at index 8 in the first list, code 10, and at index 6 in the second, code 8;
    // businessCardCode() relies on this.
    static const char* const english[] = {
        "PageSzTitleLetter", "PageSzTitleLegal",    "PageSzTitleA4",
        "PageSzTitleA5",     "PageSzTitleA6",       "PageSzTitleB5",
        "PageSzTitleB6",     "PageSzTitlePostCard", "PageSzTitleBusinessCard"};
    static const char* const other[] = {
        "PageSzTitleA4",           "PageSzTitleA5",     "PageSzTitleA6",
        "PageSzTitleB5",           "PageSzTitleB6",     "PageSzTitlePostCard",
        "PageSzTitleBusinessCard", "PageSzTitleLetter", "PageSzTitleLegal"};
    return lv::core::appState().LANG_ID.load() == 0 ? english : other;
}

// Swaps 0 and 1 and keeps 2, so the same function turns a stored choice into a position and back.
// Other values become 0.
int mixPosition(int choice)
{
    switch (choice) {
        case 0:
            return 1;
        case 1:
            return 0;
        case 2:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

PaperSizeSettingView::PaperSizeSettingView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_btnCustomSize(child<QComboBox>(content, "m_btnCustomSize")),
      m_btnScanMixList(child<QComboBox>(content, "m_btnScanMixList")),
      m_txtAction(child<QLabel>(content, "m_txtAction")),
      m_btnA3(child<QPushButton>(content, "m_btnA3")),
      m_btnCustomOption(child<QPushButton>(content, "m_btnCustomSizeOption"))
{
    if (m_btnA3 != nullptr) {
        QObject::connect(m_btnA3, &QPushButton::clicked, [this] { a3Action(); });
    }
    localizeItems(m_btnCustomSize);
    localizeItems(m_btnScanMixList);
    setLabelEnabled(m_txtAction, false);
    // The titles are saved by meaning because updateScanMixListMenu() clears the menu and builds
    // it from them. They are read after localization, and a form with fewer than three items
    // leaves them empty.
    if (m_btnScanMixList != nullptr && m_btnScanMixList->count() >= 3) {
        m_strMultiFeedName = m_btnScanMixList->itemText(2);
        m_strCheckLengthName = m_btnScanMixList->itemText(1);
        m_strNotCheckLengthName = m_btnScanMixList->itemText(0);
    }
    if (m_btnCustomSize != nullptr) {
        QObject::connect(m_btnCustomSize, &QComboBox::activated,
                         [this](int i) { setPageSizeCode(i); });
    }
    if (m_btnScanMixList != nullptr) {
        QObject::connect(m_btnScanMixList, &QComboBox::activated,
                         [this](int i) { setMixedPaperSizeScan(i); });
    }
    if (auto* help = child<QPushButton>(content, "m_btnPaperHelp")) {
        QObject::connect(help, &QPushButton::clicked, [] {
            (void)LocateHelpPage(loc("TabCustSizeURL").toStdString().c_str(), nullptr);
        });
    }
    for (const ProfileField f : {ProfileField::PageSizeCode, ProfileField::MixedPaperSizeScan}) {
        m_profile.watch(f, [this](bool) { refresh(); });
    }
}

PaperSizeSettingView::~PaperSizeSettingView() = default;

// Counts a message sheet of this tab as a child window, as well as the carrier-sheet window that
// the host keeps.
bool PaperSizeSettingView::isChildWindowOpenning() const
{
    return m_SheetWindow != nullptr || m_window.carrierSheetWindowOpen();
}

void PaperSizeSettingView::makeChildWindowFront() { m_window.carrierSheetWindowFront(); }

// Opens the carrier-sheet window. That window exchanges its values through UnitConfig, so the
// profile's three values are copied there first and read back in carrierSheetWndCallback().
void PaperSizeSettingView::a3Action()
{
    if (m_window.isChildWindowOpenning()) {
        return;
    }
    // the profile's values are what the window starts from
    if (UnitConfig::OpenConfig() == 0) {
        UnitConfig::SetConfig(kUniteProcessMode, m_profile.value(ProfileField::CSProcessMode));
        UnitConfig::SetConfig(kUnitePageSizeCode, m_profile.value(ProfileField::CSPageSizeCode));
        UnitConfig::SetConfig(kUniteCustomPagesizeCode,
                              m_profile.value(ProfileField::CSCustomPagesizeCode));
        (void)UnitConfig::SaveConfig();
        // The configuration is saved and closed before the window opens, so the copy is complete
        // by then.
        UnitConfig::CloseConfig();
    }
    const std::int32_t r = m_window.openCarrierSheetWindow(*this);
    // A result of -50 is treated as fatal: the user sees the message with that number, and then
    // the application ends. Other results are passed over.
    if (r == -50) {
        (void)MsgNotifyHasHelp(
            loc("OrvLvMon").toStdString(),
            lv::plat::fillFormat(loc("FailToGetDataFile").toStdString(), {std::to_string(-50)}),
            loc("AlertFailToGetDataFileURL").toStdString().c_str());
        m_window.terminateApp();
    }
}

void PaperSizeSettingView::carrierSheetWndCallback(bool changed, bool terminal)
{
    // The terminal case is tested first, so no values are read back when the application is about
    // to end.
    if (terminal) {
        m_window.terminateApp();
        return;
    }
    if (!changed) {
        return;
    }
    // Without a loaded profile there is nothing to write the values into, so the settings window
    // is just brought to the front.
    if (!m_profile.loaded()) {
        m_window.settingsWindow().makeWindowFront();
        return;
    }
    m_window.reportChange();
    if (UnitConfig::OpenConfig() == 0) {
        const std::pair<Unite_ConfigKinds, ProfileField> values[] = {
            {kUniteProcessMode, ProfileField::CSProcessMode},
            {kUnitePageSizeCode, ProfileField::CSPageSizeCode},
            {kUniteCustomPagesizeCode, ProfileField::CSCustomPagesizeCode}};
        for (const auto& [key, field] : values) {
            // The variable starts with the profile's present value, so a read that leaves it
            // untouched writes the same value back.
            long v = m_profile.value(field);
            UnitConfig::GetConfig(key, &v);
            m_profile.setValue(field, v);
        }
        UnitConfig::CloseConfig();
    }
}

// The business card's code depends on the interface language, as the order of the standard sizes
// does. Comparing a stored code with a fixed number would match another size in the other order.
int PaperSizeSettingView::businessCardCode()
{
    return lv::core::appState().LANG_ID.load() == 0 ? 10 : 8;
}

// The stored number holds two choices of two bits: bits 2 and 3 for models with multi-feed, bits 0
// and 1 for the others. A stored 9, binary 1001, means choice 2 on the first kind and 1 on the
// second. Models without a length check always answer 1.
int PaperSizeSettingView::choiceOf(int whole, int deviceType)
{
    if (lv::models::mixedSizesWithMultifeed(static_cast<std::uint8_t>(deviceType))) {
        return (whole >> 2) & 3;
    }
    if (!modelWithoutLengthCheck(deviceType)) {
        return whole & 3;
    }
    return 1;
}

// Replaces the bits of the present model and keeps the rest. Putting choice 0 into a stored 9
// gives 1 on a model with multi-feed and 8 on another. The bit positions must match those in
// choiceOf().
int PaperSizeSettingView::withChoice(int whole, int choice, int deviceType)
{
    if (lv::models::mixedSizesWithMultifeed(static_cast<std::uint8_t>(deviceType))) {
        return (whole & ~0xC) | ((choice & 3) << 2);
    }
    return (whole & ~0x3) | (choice & 3);
}

// In card mode the menu has two items, so any code but the business card's is shown at 0.
// Otherwise the position is the code less 1.
int PaperSizeSettingView::pageSizeCode() const
{
    const long code = m_profile.value(ProfileField::PageSizeCode);
    if (m_bCardMode) {
        return code == businessCardCode() ? 1 : 0;
    }
    return static_cast<int>(code) - 1;
}

// Holds reports back until the profile is loaded. The update methods of this view rely on it when
// they clear the loaded state to write values quietly.
void PaperSizeSettingView::reportChange()
{
    if (m_profile.loaded()) {
        m_window.reportChange();
    }
}

void PaperSizeSettingView::setPageSizeCode(int value)
{
    int code = 1;
    if (m_bCardMode) {
        code = value == 1 ? businessCardCode() : 1;
    } else {
        // Position 10 is the separator in front of the user's own sizes and is stored as 1, like
        // position 0. The first own size is at position 11 and gets code 12, so the separator's
        // place is counted in the codes.
        code = value == 10 ? 1 : value + 1;
    }
    const long old = m_profile.value(ProfileField::PageSizeCode);
    m_profile.setValue(ProfileField::PageSizeCode, code);
    if (code != old && m_profile.loaded()) {
        // On models that cut the page to the chosen size the user is told so, except for code 1,
        // the first entry. The check of the loaded state keeps this away from values being read
        // in.
        if (modelCutsToChosenSize(m_window.deviceType()) && code != 1) {
            showMessageSheet(m_SheetWindow, this, "PaperSizeMessge",
                             m_window.settingsWindow().window());
        }
        reportChange();
    }
}

int PaperSizeSettingView::mixedPaperSizeScan() const
{
    return mixPosition(choiceOf(static_cast<int>(m_profile.value(ProfileField::MixedPaperSizeScan)),
                                m_window.deviceType()));
}

// Writes a menu position into the bits of the present scanner. With 9 stored on an ordinary model,
// position 1 becomes choice 0 and the stored value becomes 8. The label about multi-feed follows
// the choice.
void PaperSizeSettingView::setMixedPaperSizeScan(int position)
{
    const int t = m_window.deviceType();
    const int k = mixPosition(position);  // the rule is its own inverse
    const int old = static_cast<int>(m_profile.value(ProfileField::MixedPaperSizeScan));
    int whole = withChoice(old, k, t);
    bool multiFeed = k == 2;
    if (modelWithoutLengthCheck(t)) {
        multiFeed = false;
        // While loading, the value goes through even for these models;
        // updateControlStatusForDeviceChange() sets the loading state for that reason and restores
        // the stored number afterwards.
        if (!m_profile.loading()) {
            whole = old;  // these scanners take no choice
        }
    }
    setLabelEnabled(m_txtAction, multiFeed);
    if (m_txtAction != nullptr) {
        // Once updateScanMixListMenu() has run, the label is hidden unless multi-feed is chosen;
        // before that it is visible but gray.
        m_txtAction->setVisible(multiFeed || !m_bHideForNOMultiFeed);
    }
    m_profile.setValue(ProfileField::MixedPaperSizeScan, whole);
    if (whole != old) {
        reportChange();
    }
}

void PaperSizeSettingView::setBEnableA3(bool enable)
{
    // Card mode keeps the flag as it was, so a change of scanner in that mode does not alter it.
    if (!m_bCardMode) {
        m_bEnableA3 = enable;
    }
    refresh();
}

void PaperSizeSettingView::setBHiddenA3(bool hidden)
{
    m_bHiddenA3 = hidden;
    refresh();
}

void PaperSizeSettingView::setBEnableChange(bool enable)
{
    m_bEnableChange = enable;
    refresh();
}

// Replaces the user's own sizes behind the ten fixed entries, positions 0 to 9. Card mode has no
// such entries, and the call is ignored.
void PaperSizeSettingView::setCustomSizeButtonMenu(const std::vector<QString>& titles)
{
    if (m_bCardMode || m_btnCustomSize == nullptr) {
        return;
    }
    const QSignalBlocker block(m_btnCustomSize);
    for (int i = m_btnCustomSize->count() - 1; i >= 10; --i) {
        m_btnCustomSize->removeItem(i);
    }
    if (!titles.empty()) {
        // The separator takes up position 10, which setPageSizeCode() takes into account. With no
        // sizes it is left out.
        m_btnCustomSize->insertSeparator(m_btnCustomSize->count());
        for (const QString& t : titles) {
            m_btnCustomSize->addItem(t);
        }
    }
}

void PaperSizeSettingView::updatePaperSizeMenuForCardMode()
{
    // The size titles are formats that take the locale's number separator. Without one the menu
    // stays as it is and the page code is not touched.
    const std::optional<std::string> s = CopyCurrentLocaleNumberSeparator(true);
    if (!s || m_btnCustomSize == nullptr) {
        return;
    }
    {
        const QSignalBlocker block(m_btnCustomSize);
        // Item 0 is common to both menus and stays in place, along with any text
        // updateAutoSizeText() gave it.
        for (int i = m_btnCustomSize->count() - 1; i >= 1; --i) {
            m_btnCustomSize->removeItem(i);
        }
        if (m_bCardMode) {
            m_btnCustomSize->addItem(loc("PageSzTitleBusinessCard"));
        } else {
            const char* const* keys = standardSizes();
            for (int i = 0; i < 9; ++i) {
                const std::optional<std::string> format = lv::plat::localizedString(keys[i]);
                if (format) {
                    m_btnCustomSize->addItem(
                        QString::fromStdString(lv::plat::fillFormat(*format, {*s, *s, *s, *s})));
                }
            }
        }
    }
    // Of the stored codes, just the business card survives the switch, since it is offered in both
    // menus; any other size falls back to code 1.
    updateCustPageListPopupButton(
        m_profile.value(ProfileField::PageSizeCode) == businessCardCode() ? businessCardCode() : 1);
}

// Reloads the user's own sizes and then selects the given code. The code is a stored one counted
// from 1, not a position.
void PaperSizeSettingView::updateCustPageListPopupButton(int code)
{
    std::vector<QString> items;
    const long count = NConfigMethods::GetCustomPagesCount();
    // The custom pages are numbered from 1. A page without a name is listed with an empty one, so
    // the order of the others is kept.
    for (long n = 1; n <= count; ++n) {
        std::optional<std::string> name;
        double width = 0;
        double height = 0;
        signed char unit = 0;
        (void)NConfigMethods::GetCustomPageConfig(n, &name, &width, &height, &unit);
        items.push_back(customSizeItem(name.value_or(std::string()), width, height, unit));
    }
    setCustomSizeButtonMenu(items);
    int wanted = code - 1;
    if (m_bCardMode) {
        const int lang = lv::core::appState().LANG_ID.load();
        // In card mode the position is 1 only for the business card, whose code is 8 or 10
        // depending on the language. This mirrors pageSizeCode().
        wanted = (code == 8 && lang != 0) || (code == 10 && lang == 0) ? 1 : 0;
    }
    // the first size is set quietly, the wanted one as a change when it differs
    const bool wasLoaded = m_profile.loaded();
    const bool differs = m_profile.value(ProfileField::PageSizeCode) != code;
    m_profile.setLoaded(false);
    setPageSizeCode(0);
    // With 3 stored and 5 wanted, the first write stores 1 in silence and the second reports the
    // step to 5. With 3 stored and 3 wanted, the value goes from 3 to 1 and back without a report.
    if (differs && wasLoaded) {
        m_profile.setLoaded(true);
    }
    setPageSizeCode(wanted);
    // Put back whatever happened above, or later choices of the user would go unreported.
    m_profile.setLoaded(wasLoaded);
}

void PaperSizeSettingView::updateControlStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    // The flag comes first because the refresh, the menu and the position rules all read it.
    m_bCardMode = cardMode;
    refresh();
    updatePaperSizeMenuForCardMode();
}

// Rebuilds the mixed-size menu for the scanner: one entry for models without a length check, two
// as a rule, three with multi-feed. A menu that already has the three entries is left alone.
void PaperSizeSettingView::updateScanMixListMenu(bool withMultifeed)
{
    if (m_btnScanMixList == nullptr) {
        return;
    }
    const int t = m_window.deviceType();
    if (!(withMultifeed && m_btnScanMixList->count() == 3)) {
        // The choice is read with the present model's bits before the menu is rebuilt, because it
        // decides below which entry to fall back to.
        const int k =
            choiceOf(static_cast<int>(m_profile.value(ProfileField::MixedPaperSizeScan)), t);
        {
            const QSignalBlocker block(m_btnScanMixList);
            m_btnScanMixList->clear();
            if (!m_strNotCheckLengthName.isEmpty()) {
                // The order of adding fixes the positions that mixPosition() expects: no check at
                // 0, length check at 1, multi-feed at 2.
                m_btnScanMixList->addItem(m_strNotCheckLengthName);
            }
        }
        if (!modelWithoutLengthCheck(t)) {
            const QSignalBlocker block(m_btnScanMixList);
            if (!m_strCheckLengthName.isEmpty()) {
                m_btnScanMixList->addItem(m_strCheckLengthName);
            }
            if (withMultifeed) {
                if (m_strMultiFeedName.isEmpty()) {
                    return;
                }
                m_btnScanMixList->addItem(m_strMultiFeedName);
            }
        }
        if (!modelWithoutLengthCheck(t) && !withMultifeed && k == 2) {
            setMixedPaperSizeScan(1);  // the multi-feed choice falls back to the length check
        } else if (modelWithoutLengthCheck(t)) {
            // For these models choiceOf() gives 1, which is position 0, the single entry left in
            // the menu.
            setMixedPaperSizeScan(mixPosition(k));
        }
    }
    m_bHideForNOMultiFeed = true;
}

void PaperSizeSettingView::updateControlStatusForDeviceChange()
{
    // a new scanner refreshes the controls; it is no change of the settings
    const bool wasLoaded = m_profile.loaded();
    m_profile.setLoaded(false);
    // The destructor restores the loaded state when the method is left in any way, an exception
    // included. It also runs after the last call of the method, so none of the updates counts as a
    // change.
    struct Restore
    {
        EditedProfile& profile;
        bool value;
        ~Restore() { profile.setLoaded(value); }
    } restore{m_profile, wasLoaded};
    const int t = m_window.deviceType();
    if (lv::models::model8830(static_cast<std::uint8_t>(t))) {
        setMixedPaperSizeScan(0);
    }
    setBEnableA3(m_window.hasCarrierSheetPlugin());
    setBHiddenA3(!lv::models::carrierSheetA3(static_cast<std::uint8_t>(t)));
    updateScanMixListMenu(lv::models::mixedSizesWithMultifeed(static_cast<std::uint8_t>(t)));
    // The whole number is kept, bits for the other kind of scanner included, since the calls below
    // go through setters that rewrite part of it.
    const long v = m_profile.value(ProfileField::MixedPaperSizeScan);
    const bool reading = m_profile.loading();
    m_profile.setLoading(true);  // a refresh, not a choice
    setMixedPaperSizeScan(0);
    m_profile.setValue(ProfileField::MixedPaperSizeScan, v);
    // Called for its effect on the label, with the position that matches the stored number under
    // the new model's rules.
    setMixedPaperSizeScan(mixPosition(choiceOf(static_cast<int>(v), t)));
    // Puts the number back once more. With 8 stored and a model without a length check, choiceOf()
    // gives 1, the call above writes 9, and this line restores 8.
    m_profile.setValue(ProfileField::MixedPaperSizeScan, v);
    m_profile.setLoading(reading);
    refresh();
    updateAutoSizeText();
    m_window.updateCustomSizeAddWindow();
}

void PaperSizeSettingView::updateAutoSizeText()
{
    // The first entry has two wordings in language 11 alone, chosen by the model table; in other
    // languages its text stays. An empty menu has no item 0 to rename.
    if (lv::core::appState().LANG_ID.load() != 11 || m_btnCustomSize == nullptr ||
        m_btnCustomSize->count() == 0) {
        return;
    }
    const bool selected = lv::models::modelRow(static_cast<std::uint8_t>(m_window.deviceType()))
                              .automaticSizeSelected;
    m_btnCustomSize->setItemText(0, loc(selected ? "PageSzAutoSelect" : "PageSzAutoDetect"));
}

void PaperSizeSettingView::sheetWindowAction(lv::plat::LvSheetWndController* sender, int,
                                             std::uint32_t)
{
    if (sender != nullptr) {
        sender->endSheet();
    }
    releaseSheetLater(m_SheetWindow);
}

// Shows the stored size and choice through the same rules the setters use, so what is displayed
// depends on card mode and scanner. It writes nothing to the profile.
void PaperSizeSettingView::refresh()
{
    if (m_btnCustomSize != nullptr) {
        m_btnCustomSize->setEnabled(m_bEnableChange);
        setComboIndex(m_btnCustomSize, pageSizeCode());
    }
    setComboIndex(m_btnScanMixList, mixedPaperSizeScan());
    if (m_btnA3 != nullptr) {
        m_btnA3->setEnabled(bEnableA3());
        m_btnA3->setVisible(!m_bHiddenA3);
    }
    if (m_btnCustomOption != nullptr) {
        m_btnCustomOption->setEnabled(!m_bCardMode);
    }
}

// ---- Compression tab

CompressionView::CompressionView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_content(content),
      m_sliderQTbl(child<QSlider>(content, "m_sliderQTbl")),
      m_btnCompressRed(child<QPushButton>(content, "m_btnCompressRed")),
      m_btnCompressBlue(child<QPushButton>(content, "m_btnCompressBlue"))
{
    const QImage red = support::modelPicture(m_window.deviceType(), "cmprss.png");
    const QImage blue = support::modelPicture(m_window.deviceType(), "filesize.png");
    if (m_btnCompressRed != nullptr) {
        if (!red.isNull()) {
            m_btnCompressRed->setIcon(QIcon(QPixmap::fromImage(red)));
        }
        // "-" beside Low: less compression, larger files
        QObject::connect(m_btnCompressRed, &QPushButton::clicked, [this] { stepQTbl(-1); });
    }
    if (m_btnCompressBlue != nullptr) {
        if (!blue.isNull()) {
            m_btnCompressBlue->setIcon(QIcon(QPixmap::fromImage(blue)));
        }
        QObject::connect(m_btnCompressBlue, &QPushButton::clicked, [this] { stepQTbl(1); });
    }
    if (m_sliderQTbl != nullptr) {
        QObject::connect(m_sliderQTbl, &QSlider::valueChanged, [this](int v) {
            // valueChanged also fires when code moves the slider. A value that equals the one
            // shown is not written again, which ends the circle between slider and profile.
            if (v != qTbl()) {
                setQTbl(v);
            }
        });
    }
    if (auto* help = child<QPushButton>(content, "m_btnCompressHelp")) {
        QObject::connect(help, &QPushButton::clicked, [] {
            (void)LocateHelpPage(loc("TabFileSizeURL").toStdString().c_str(), nullptr);
        });
    }
    m_profile.watch(ProfileField::QTbl, [this](bool) { refresh(); });
    m_profile.watch(ProfileField::ColorMode, [this](bool) {
        setBEnableChange(m_profile.shown(ProfileField::ColorMode) != 3);
    });
}

int CompressionView::qTbl() const { return static_cast<int>(m_profile.shown(ProfileField::QTbl)); }

// Reports a change only if the stored level differs after the write, so a level that leaves the
// store untouched does not light Apply.
void CompressionView::setQTbl(int level)
{
    const long old = m_profile.value(ProfileField::QTbl);
    m_profile.setShown(ProfileField::QTbl, level);
    if (m_profile.value(ProfileField::QTbl) != old) {
        m_window.reportChange();
    }
}

void CompressionView::stepQTbl(int step)
{
    if (m_sliderQTbl == nullptr || !bEnableChange()) {
        return;
    }
    // through the slider, as a drag would: the level is written and Apply lit by its signal
    m_sliderQTbl->setValue(m_sliderQTbl->value() + step);
}

void CompressionView::imposeQTbl(int level) { m_profile.impose(ProfileField::QTbl, level); }

void CompressionView::liftQTbl()
{
    m_profile.lift(ProfileField::QTbl);
    refresh();
}

// Remembers what the colour mode allows. An imposed level overrides it in bEnableChange(), but the
// flag is kept and applies again after liftQTbl().
void CompressionView::setBEnableChange(bool enable)
{
    m_bEnableChange = enable;
    refresh();
}

bool CompressionView::bEnableChange() const
{
    return m_profile.imposed(ProfileField::QTbl) ? false : m_bEnableChange;
}

bool CompressionView::labelsEnabled() const
{
    return !m_profile.imposed(ProfileField::QTbl) && m_bEnableChange;
}

// The labels have no members and are looked up by name on each run; a label missing from the form
// is skipped, as setLabelEnabled() accepts null.
void CompressionView::refresh()
{
    for (const char* name : {"m_txtCompression", "m_txtCompressionRate", "m_txtFileSize",
                             "m_txtHigh", "m_txtLarge", "m_txtLow", "m_txtSmall"}) {
        setLabelEnabled(child<QLabel>(m_content, name), labelsEnabled());
    }
    if (m_sliderQTbl != nullptr) {
        // Without the blocker, showing a level would send valueChanged and enter the handler meant
        // for the user's moves.
        const QSignalBlocker block(m_sliderQTbl);
        m_sliderQTbl->setValue(qTbl());
        m_sliderQTbl->setEnabled(bEnableChange());
    }
    for (QPushButton* b : {m_btnCompressRed, m_btnCompressBlue}) {
        if (b != nullptr) {
            b->setEnabled(bEnableChange());
        }
    }
}

// ---- Profile area

ProfileView::ProfileView(SettingsHost& window, QWidget* content)
    : m_window(window),
      m_profile(window.profile()),
      m_btnScanSetting(child<QComboBox>(content, "m_btnScanSetting")),
      m_chkUseHopdeck(child<QCheckBox>(content, "m_chkUseHopdeck")),
      m_btnOptimalQuality(child<QPushButton>(content, "m_btnOptimalQuality")),
      m_btnSmallSize(child<QPushButton>(content, "m_btnSmallSize")),
      m_btnHighQuality(child<QPushButton>(content, "m_btnHighQuality")),
      m_btnCustomize(child<QPushButton>(content, "m_btnCustomize")),
      m_viewHopdeckButtons(child<QWidget>(content, "m_viewHopdeckButtons"))
{
    if (m_btnScanSetting != nullptr) {
        localizeItems(m_btnScanSetting);
        // the first of the three fixed items is the separator in front of add and manage
        m_btnScanSetting->removeItem(0);
        m_btnScanSetting->insertSeparator(0);
        QObject::connect(m_btnScanSetting, &QComboBox::activated,
                         [this](int i) { setScanningSettings(i); });
    }
    if (m_chkUseHopdeck != nullptr) {
        QObject::connect(m_chkUseHopdeck, &QCheckBox::clicked, [this](bool on) {
            // The controls are switched first and the window is told afterwards, so its handler
            // finds this view already in the new mode.
            setHopdeckMode(on);
            m_window.zarerArorSwitched(on);
        });
    }
    // The numbers tie the buttons to profiles and must agree with hopdeckButton(), which maps them
    // the other way.
    const std::pair<QPushButton*, int> buttons[] = {
        {m_btnOptimalQuality, 2}, {m_btnSmallSize, 3}, {m_btnHighQuality, 4}, {m_btnCustomize, 1}};
    for (const auto& [b, k] : buttons) {
        if (b != nullptr) {
            b->setAutoDefault(false);  // Return never presses a Zarer Aror button
            b->setCheckable(true);
            // The number is copied into the handler by an init capture, as a structured binding
            // cannot be captured by name before C++20 and the loop variable is gone by the time of
            // a click.
            QObject::connect(b, &QPushButton::clicked,
                             [this, k = k](bool) { m_window.zarerArorProfileChosen(k); });
        }
    }
    if (m_viewHopdeckButtons != nullptr) {
        m_viewHopdeckButtons->setVisible(false);
    }
    m_profile.watch(ProfileField::Profile, [this](bool) { updateProfileList(); });
}

// Any number other than 2, 3 or 4 gives the customize button, so an unexpected value still selects
// one.
QPushButton* ProfileView::hopdeckButton(int k) const
{
    switch (k) {
        case 2:
            return m_btnOptimalQuality;
        case 3:
            return m_btnSmallSize;
        case 4:
            return m_btnHighQuality;
        default:
            return m_btnCustomize;
    }
}

// Replaces the profiles in front of the three fixed entries. Names decide the number of items; an
// icon list that is too short leaves the remaining ones without a picture. The selection is left
// to updateProfileList().
void ProfileView::setScanSettingButtonMenu(const std::vector<std::string>& names,
                                           const std::vector<QImage>& icons)
{
    if (m_btnScanSetting == nullptr) {
        return;
    }
    const QSignalBlocker block(m_btnScanSetting);
    // Profiles are at the front, so items are taken from position 0 until the separator, add and
    // manage remain.
    while (m_btnScanSetting->count() > 3) {
        m_btnScanSetting->removeItem(0);
    }
    m_btnScanSetting->setIconSize(QSize(kProfileIconSide, kProfileIconSide));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QImage icon = i < icons.size() ? icons[i] : QImage();
        // Inserting at i keeps the fixed entries last and puts profile number i + 1 at position i,
        // as scanningSettings() expects.
        m_btnScanSetting->insertItem(static_cast<int>(i),
                                     icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)),
                                     QString::fromStdString(names[i]));
    }
}

void ProfileView::updateProfileList() { setComboIndex(m_btnScanSetting, scanningSettings()); }

int ProfileView::scanningSettings() const
{
    return static_cast<int>(m_profile.value(ProfileField::Profile)) - 1;
}

// Sorts out what was chosen by counting from the end. With two profiles there are five items: 0
// and 1 are profiles, 2 is the separator, 3 adds a profile and 4 opens the management.
void ProfileView::setScanningSettings(int index)
{
    const int count = m_btnScanSetting != nullptr ? m_btnScanSetting->count() : 0;
    if (index >= count - 2 && count >= 3) {
        // The pop-up already shows the command the user picked, so the current profile is selected
        // again before the action runs.
        updateProfileList();
        if (index == count - 2) {
            m_window.addProfileAction();
        } else {
            m_window.profileManageAction();
        }
        return;
    }
    if (index == count - 3) {
        updateProfileList();  // the separator
        return;
    }
    m_profile.setValue(ProfileField::Profile, index + 1);
    // Another profile means other values in all tabs, so the window is updated, but not while the
    // profile is still being set up.
    if (m_profile.loaded()) {
        (void)m_window.updateWindowConfig();
    }
}

// Switches between the pop-up and the row of buttons, one of which is visible at a time. It can be
// called by the check box or by other code; setChecked() emits no clicked signal, so the handler
// is not entered again.
void ProfileView::setHopdeckMode(bool on)
{
    // Must come before setQMSelectedButton(), which lights a button only if this flag is set.
    m_HopdeckMode = on;
    if (m_chkUseHopdeck != nullptr) {
        m_chkUseHopdeck->setChecked(on);
    }
    if (m_viewHopdeckButtons != nullptr) {
        m_viewHopdeckButtons->setVisible(on);
    }
    if (m_btnScanSetting != nullptr) {
        m_btnScanSetting->setVisible(!on);
    }
    const std::pair<QPushButton*, const char*> tips[] = {
        {m_btnOptimalQuality, "Recommended_PopMsg"},
        {m_btnSmallSize, "SmallFile_PopMsg"},
        {m_btnHighQuality, "HighQuality_PopMsg"},
        {m_btnCustomize, "Customize_PopMsg"}};
    for (const auto& [b, key] : tips) {
        if (b != nullptr) {
            b->setChecked(false);
            // Tooltips are set for the active mode and emptied when it is off.
            b->setToolTip(on ? loc(key) : QString());
        }
    }
    if (on) {
        // The selected button comes from the application's state, not from this view, so the
        // choice is the same after switching the mode off and on.
        setQMSelectedButton(lv::core::appState().m_iHopdeck.load());
    }
}

// Keeps the four checkable buttons exclusive: a click toggles the button itself, so all are
// cleared and the one for k is set again. Clicking the selected button thus does not leave the row
// without a mark.
void ProfileView::setQMSelectedButton(int k)
{
    if (m_HopdeckMode) {
        for (int i = 1; i <= 4; ++i) {
            if (QPushButton* b = hopdeckButton(i)) {
                b->setChecked(false);
            }
        }
        if (QPushButton* b = hopdeckButton(k)) {
            b->setChecked(true);  // the default look
        }
    }
    // The number is remembered with the mode off as well, although no button is lit then.
    m_nHopdeckSelectedButtonIndex = k;
}

}  // namespace lv::ui
