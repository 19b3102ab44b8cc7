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
//   (1) The controller (LvMainWndController) fills every view in readConfig() and writes
//       them back in saveConfig(); a view reports a change through reportChange(). The
//       Zarer Aror's mode and button are the application's state, set by the profile area.
//   (2) While the profile limit's message is up (ProfileView::m_bMsgDlg) the window counts
//       a child window: the scanner's button neither saves nor closes it.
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
#include "lvui/CarrierSheetWindows.h"
#include "lvui/LvMainWndController.h"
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
        if (const std::optional<QString> t = support::text(box->itemText(i).toStdString())) {
            box->setItemText(i, *t);
        }
    }
}

void setComboIndex(QComboBox* box, int index)
{
    if (box != nullptr) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index < box->count() ? index : -1);
    }
}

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

template <typename T>
T* child(QWidget* root, const char* name)
{
    return root != nullptr ? root->findChild<T*>(name) : nullptr;
}

// The model table's answers for a hardware type the views keep as an int.
bool oneSidedModel(int deviceType)
{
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

void showMessageSheet(std::unique_ptr<lv::plat::LvSheetWndController>& sheet,
                      lv::plat::LvSheetWndControllerDelegate* delegate, const std::string& key,
                      QWidget* over, const char* nextLineKey)
{
    if (sheet) {
        return;
    }
    sheet = std::make_unique<lv::plat::LvSheetWndController>(delegate);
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

void releaseSheetLater(std::unique_ptr<lv::plat::LvSheetWndController>& sheet)
{
    if (!sheet) {
        return;
    }
    sheet->endSheet();
    lv::plat::LvSheetWndController* raw = sheet.release();
    QMetaObject::invokeMethod(
        qApp, [raw] { delete raw; }, Qt::QueuedConnection);
}

// ---- Application tab

AppSettingView::AppSettingView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
      m_btnApplication(child<QComboBox>(content, "m_btnApplication")),
      m_btnAppSetting(child<QPushButton>(content, "m_btnAppSetting"))
{
    localizeItems(m_btnApplication);
    if (m_btnApplication != nullptr) {
        QObject::connect(m_btnApplication, &QComboBox::activated,
                         [this](int index) { setApplicationID(index); });
    }
    if (m_btnAppSetting != nullptr) {
        m_btnAppSetting->setEnabled(false);
        QObject::connect(m_btnAppSetting, &QPushButton::clicked, [this] { appSettingAction(); });
    }
    if (auto* help = child<QPushButton>(content, "m_btnAppHelp")) {
        QObject::connect(help, &QPushButton::clicked, [this] { helpAction(); });
    }
}

void AppSettingView::setApplicationID(int index)
{
    m_applicationID = index + 1;
    setComboIndex(m_btnApplication, index);
    if (m_main.m_bReadConfigEnd) {
        (void)m_main.appSettingCallBack();
    }
}

void AppSettingView::setIsEnableAppSetBtn(bool enable)
{
    m_isEnableAppSetBtn = enable;
    if (m_btnAppSetting != nullptr) {
        m_btnAppSetting->setEnabled(enable);
    }
}

void AppSettingView::setApplicationButtonMenu(const std::vector<std::string>& names,
                                              const std::vector<std::string>& locations)
{
    if (m_btnApplication == nullptr) {
        return;
    }
    const QSignalBlocker block(m_btnApplication);
    for (int i = m_btnApplication->count() - 1; i >= 1; --i) {
        m_btnApplication->removeItem(i);
    }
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
    if (!m_main.extAppSettingWindowUp()) {
        m_main.enableApplyButton(true);
        (void)m_main.openAppSetting();
    }
}

void AppSettingView::helpAction()
{
    (void)LocateHelpPage(loc("TabAppChoiceURL").toStdString().c_str(), nullptr);
}

// ---- Save-folder tab

SaveFolderSettingView::SaveFolderSettingView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
      m_txtSaveFolder(child<QLineEdit>(content, "m_txtSaveFolder")),
      m_txtFileNameEx(child<QLabel>(content, "m_txtFileNameEx")),
      m_btnBrowser(child<QPushButton>(content, "m_btnBrowser")),
      m_btnFileName(child<QPushButton>(content, "m_btnFileName"))
{
    std::string tmp;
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
}

std::string SaveFolderSettingView::saveFolder() const
{
    if (m_bCardMode) {
        return m_strUserTmpFolder;
    }
    return m_SaveFolder.value_or(std::string());
}

void SaveFolderSettingView::setSaveFolder(const std::string& folder)
{
    if (!m_bCardMode) {
        if (!m_SaveFolder) {
            m_SaveFolder = folder;  // the first folder written is the profile's
        } else if (*m_SaveFolder != folder) {
            m_SaveFolder = folder;
            m_main.reportChange();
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

void SaveFolderSettingView::updateControlStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    m_bCardMode = cardMode;
    if (m_SaveFolder) {
        setSaveFolder(*m_SaveFolder);
    }
    setBEnableBrowser(!cardMode);
    setBEnableFileNameFormat(!cardMode);
    setBHideFileNameEx(cardMode);
}

void SaveFolderSettingView::browserAction()
{
    namespace fs = std::filesystem;
    m_bPanelOpen = true;
    for (;;) {
        fs::path start;
        if (m_SaveFolder && !m_SaveFolder->empty() && CheckFileExistence(*m_SaveFolder) == 0) {
            start = *m_SaveFolder;
        } else {
            const char* home = std::getenv("HOME");
            const fs::path h = home != nullptr ? fs::path(home) : fs::path("/");
            start = fs::is_directory(h / "Pictures") ? h / "Pictures" : h;
        }
        std::optional<fs::path> chosen;
        if (m_chooser) {
            chosen = m_chooser(m_main.window(), start);
        } else {
            QFileDialog dialog(m_main.window());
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
        if ((lv::plat::accessRights(*chosen) & 2) == 0) {
            (void)MsgNotify(loc("00000016").toStdString(), loc("00000116").toStdString());
            continue;  // the chooser again until a writable folder or a cancel
        }
        setSaveFolder(chosen->string());
        break;
    }
    m_bPanelOpen = false;
}

// ---- Scanning tab

ScanModeView::ScanModeView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
      m_btnImgQuality(child<QComboBox>(content, "m_btnImgQuality")),
      m_btnColorMode(child<QComboBox>(content, "m_btnColorMode")),
      m_btnScanSide(child<QComboBox>(content, "m_btnScanSide")),
      m_btnContinueScan(child<QCheckBox>(content, "m_btnContinueScan")),
      m_btnContinueScan4K6200(child<QCheckBox>(content, "m_btnContinueScan4K6200"))
{
    localizeItems(m_btnImgQuality);
    localizeItems(m_btnColorMode);
    localizeItems(m_btnScanSide);
    if (m_btnScanSide != nullptr && m_btnScanSide->count() >= 2) {
        m_strDuplexScanTitle = m_btnScanSide->itemText(0);
        m_strSimplexScanTitle = m_btnScanSide->itemText(1);
    }
    static const char* const quality[] = {"rgbaut.png", "RgbNml.png", "RgbFin.png", "rgbbest.png",
                                          "rgbexcel.png"};
    static const char* const colour[] = {"clraut.png", "clrrgb.png", "clrgray.png", "clrbin.png"};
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
}

int ScanModeView::resolutions() const
{
    const int e = currentResolutions();
    return e >= 1 && e <= 4 ? e : 0;
}

void ScanModeView::setResolutions(int position)
{
    const int s = position == 0 ? 5 : position;
    const int old = m_resolutions;
    if (m_bEnableChangeImgQuality) {
        m_resolutions = s;
    } else {
        m_nExtResolutions = s;
    }
    refresh();
    if (s == 4) {
        m_main.imageQualityCallBack();
    }
    if (m_resolutions != old) {
        m_main.reportChange();
    }
}

int ScanModeView::colorMode() const { return colorPosition(currentColorMode()); }

void ScanModeView::setColorMode(int position)
{
    const int mode = colorFromPosition(position);
    const int old = m_colorMode;
    if (m_bEnableChangeColorMode) {
        m_colorMode = mode;
    } else {
        m_nExtColorMode = mode;
    }
    refresh();
    m_main.colorModeCallBack();
    if (m_colorMode != old) {
        m_main.reportChange();
    }
}

void ScanModeView::setBEnableChangeColorMode(bool enable)
{
    m_bEnableChangeColorMode = enable;
    refresh();
}

int ScanModeView::buttonDefination() const
{
    return oneSidedModel(m_main.deviceType()) ? 0 : m_buttonDefination - 1;
}

void ScanModeView::setButtonDefination(int position)
{
    const int old = m_buttonDefination;
    m_buttonDefination = position + 1;
    if (oneSidedModel(m_main.deviceType()) && !m_main.m_bIsReadingConfig) {
        m_buttonDefination = old;  // one side only on these scanners
    }
    refresh();
    if (m_buttonDefination != old) {
        m_main.reportChange();
    }
}

int ScanModeView::continueScan() const
{
    const int bit = handFedModel(m_main.deviceType()) ? 1 : 0;
    return (m_continueScan >> bit) & 1;
}

void ScanModeView::setContinueScan(int value)
{
    const int bit = handFedModel(m_main.deviceType()) ? 1 : 0;
    const int old = m_continueScan;
    m_continueScan = (m_continueScan & ~(1 << bit)) | ((value != 0 ? 1 : 0) << bit);
    refresh();
    if (m_continueScan != old) {
        m_main.reportChange();
    }
}

void ScanModeView::updateMenuItemStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    m_bCardMode = cardMode;
    int p = m_resolutions >= 1 && m_resolutions <= 4 ? m_resolutions : 0;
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
    setResolutions(0);
    setResolutions(p);
}

void ScanModeView::updateScanSideMenu()
{
    if (m_btnScanSide != nullptr) {
        const QSignalBlocker block(m_btnScanSide);
        const bool oneSideOnly = oneSidedModel(m_main.deviceType());
        if (!oneSideOnly) {
            if (m_btnScanSide->count() == 1) {
                m_btnScanSide->clear();
                m_btnScanSide->addItem(m_strDuplexScanTitle);
                m_btnScanSide->addItem(m_strSimplexScanTitle);
            }
        } else if (m_btnScanSide->count() != 1) {
            m_btnScanSide->removeItem(0);
        }
        // every item gets its picture, the form's own items too
        for (int i = 0; i < m_btnScanSide->count(); ++i) {
            m_btnScanSide->setItemIcon(
                i, pictureIcon(oneSideOnly || i == 1 ? "Simplex.png" : "Duplex.png"));
        }
    }
    refresh();
}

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
        m_btnImgQuality->setEnabled(m_bEnableChangeImgQuality);
    }
    if (m_btnColorMode != nullptr) {
        m_btnColorMode->setEnabled(m_bEnableChangeColorMode);
    }
    for (QCheckBox* box : {m_btnContinueScan, m_btnContinueScan4K6200}) {
        if (box != nullptr) {
            box->setChecked(continueScan() != 0);
        }
    }
}

// ---- File option tab

FileOptionView::FileOptionView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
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
    refresh();
}

FileOptionView::~FileOptionView() = default;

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
        if (id == 0) {
            return -1;
        }
        static const std::pair<int, const char*> icons[] = {
            {1, "jp.png"},  {3, "ct.png"},  {4, "kr.png"},  {11, "de.png"}, {12, "fr.png"},
            {13, "it.png"}, {14, "es.png"}, {15, "pt.png"}, {16, "ru.png"}};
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

int FileOptionView::getLangPopUpButtonValueFromConfig(int id) const
{
    for (std::size_t i = 0; i < m_arrLanguageID.size(); ++i) {
        if (m_arrLanguageID[i].first == id) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int FileOptionView::getLangIDAtIndex(int i) const
{
    return i >= 0 && i < languageCount() ? m_arrLanguageID[static_cast<std::size_t>(i)].first : 0;
}

void FileOptionView::reportChange() { m_main.reportChange(); }

void FileOptionView::setFileFormat(int index)
{
    const int old = m_fileFormat;
    if (m_bEnableChange) {
        m_fileFormat = index + 1;
    } else {
        m_nExtFileFormat = index + 1;
    }
    if (index == 1) {
        setBEnableChangeOption(false);
        setIsDoSearchablePDF(0);
    } else {
        bool option = true;
        if (m_main.m_bReadConfigEnd) {
            const int p = m_main.appView().applicationID();
            long card = 0;
            if (IsExtensionApp(p + 1) &&
                NExtAppConfigMethods::GetConfig(kDescCardMode, &card) == 0 && card == 1) {
                option = false;
            }
        }
        setBEnableChangeOption(option);
    }
    setBEnableSearchablePDF(index != 1);
    m_main.updateMarkerOCREnabled();
    refresh();
    if (m_fileFormat != old) {
        if (m_main.m_bReadConfigEnd) {
            const auto& app = lv::core::appState();
            if (app.m_bHopdeck.load() == 1 && app.m_iHopdeck.load() != 1) {
                m_main.profileView().setQMSelectedButton(1);
            }
        }
        m_main.updateFileName();
        m_main.enableApplyButton(true);
    }
}

void FileOptionView::setBEnableChange(bool enable)
{
    m_bEnableChange = enable;
    setLabelEnabled(m_txtFileFormat, enable);
    refresh();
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

void FileOptionView::setBEnableChooseLanguage(bool enable)
{
    m_bEnableChooseLanguage = enable;
    setLabelEnabled(m_txtSelectLang, enable);
    setLabelEnabled(m_txtSearchMode, enable);
    refresh();
}

void FileOptionView::showMessage(const std::string& key)
{
    showMessageSheet(m_SheetWindow, this, key, m_main.window());
}

void FileOptionView::sheetWindowAction(lv::plat::LvSheetWndController* sender, int, std::uint32_t)
{
    if (sender != nullptr) {
        sender->endSheet();
    }
    releaseSheetLater(m_SheetWindow);
}

void FileOptionView::setIsDoMarkerOCR(int value)
{
    setBEnableMarkerOCRSetting(value != 0);
    setBEnableChooseLanguage(value != 0 || m_iIsDoSearchablePDF != 0);
    const int old = m_iIsDoMarkerOCR;
    if (old == 0 && value == 1 && m_main.m_bReadConfigEnd) {
        // systems 10.4 and earlier say a second line
        showMessageSheet(
            m_SheetWindow, this, "MarkerOCRClickMessage", m_main.window(),
            lv::core::emulatedSystemVersion() < 0x1050 ? "MarkerOCRClickMessage2" : nullptr);
    }
    m_iIsDoMarkerOCR = value;
    refresh();
    if (old != value && !m_bUpdateForDeviceChange) {
        reportChange();
    }
}

void FileOptionView::setMarkerOCRMode(int value)
{
    if (value != 0 && value != 1) {
        return;
    }
    const int old = m_iMarkerOCRMode;
    m_iMarkerOCRMode = value == 0 ? 1 : 0;
    refresh();
    if (old != m_iMarkerOCRMode) {
        reportChange();
    }
}

void FileOptionView::setIsDoSearchablePDF(int value)
{
    setBEnableChooseLanguage(value != 0 || m_iIsDoMarkerOCR != 0);
    const int old = m_iIsDoSearchablePDF;
    if (old == 0 && value == 1 && m_main.m_bReadConfigEnd) {
        showMessage("PDFSearchableClickMessage");
    }
    m_iIsDoSearchablePDF = value;
    refresh();
    if (old != value) {
        reportChange();
    }
}

void FileOptionView::setSearchablePDFMode(int value)
{
    if (value != 0 && value != 1) {
        return;
    }
    const int old = m_iSearchablePDFMode;
    m_iSearchablePDFMode = value == 0 ? 1 : 0;
    refresh();
    if (old != m_iSearchablePDFMode) {
        reportChange();
    }
}

void FileOptionView::setOcrLanguage(int position)
{
    const int id = m_arrLanguageID.empty() ? position : getLangIDAtIndex(position);
    const int old = m_iLanguageValue;
    if (id != old) {
        m_main.enableApplyButton(true);
    }
    m_iLanguageValue = id;
    refresh();
    if (id != old) {
        reportChange();
    }
}

void FileOptionView::updateForDeviceChange()
{
    m_bUpdateForDeviceChange = true;
    const int t = m_main.deviceType();
    if (lv::models::withoutMarkerOcr(static_cast<std::uint8_t>(t))) {
        setIsDoMarkerOCR(0);
        setBEnableMarkerOCR(false);
        m_bHideMarkerOCR = true;
    } else {
        setBEnableMarkerOCR(true);
        m_bHideMarkerOCR = false;
    }
    m_bUpdateForDeviceChange = false;
    refresh();
}

void FileOptionView::refresh()
{
    setComboIndex(m_btnFileFormat, fileFormat());
    setItemEnabled(m_btnFileFormat, 1, m_bEnableJpeg);
    if (m_btnFileFormat != nullptr) {
        m_btnFileFormat->setEnabled(m_bEnableChange);
    }
    if (m_btnOption != nullptr) {
        m_btnOption->setEnabled(m_bEnableChangeOption);
    }
    if (m_txtNote != nullptr) {
        // the note says why text recognition is off: only JPEG turns it off
        m_txtNote->setVisible(!m_bHideTxtNote && currentFormat() == 2);
    }
    if (m_btnSearchablePDF != nullptr) {
        m_btnSearchablePDF->setChecked(m_iIsDoSearchablePDF != 0);
        m_btnSearchablePDF->setEnabled(m_bEnableSearchablePDF);
    }
    if (m_btnMarkerOCR != nullptr) {
        m_btnMarkerOCR->setChecked(m_iIsDoMarkerOCR != 0);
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

PaperSizeSettingView::PaperSizeSettingView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
      m_btnCustomSize(child<QComboBox>(content, "m_btnCustomSize")),
      m_btnScanMixList(child<QComboBox>(content, "m_btnScanMixList")),
      m_txtAction(child<QLabel>(content, "m_txtAction")),
      m_btnA3(child<QPushButton>(content, "m_btnA3")),
      m_btnCustomOption(child<QPushButton>(content, "m_btnCustomSizeOption")),
      m_carrierSheetWndController(std::make_unique<LvCarrierSheetWndController>())
{
    if (m_btnA3 != nullptr) {
        QObject::connect(m_btnA3, &QPushButton::clicked, [this] { a3Action(); });
    }
    localizeItems(m_btnCustomSize);
    localizeItems(m_btnScanMixList);
    setLabelEnabled(m_txtAction, false);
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
}

PaperSizeSettingView::~PaperSizeSettingView() = default;

bool PaperSizeSettingView::isChildWindowOpenning() const
{
    return m_SheetWindow != nullptr || m_carrierSheetWndController->isWindowOpenning();
}

void PaperSizeSettingView::makeChildWindowFront()
{
    LvCarrierSheetWndController& w = *m_carrierSheetWndController;
    if (!w.isWindowOpenning()) {
        return;
    }
    w.makeWindowFront();
    w.windowDidBecomeKey();  // its list, and the list's add window, come forward over it
}

void PaperSizeSettingView::a3Action()
{
    if (m_main.isChildWindowOpenning()) {
        return;
    }
    // the profile's values are what the window starts from
    if (UnitConfig::OpenConfig() == 0) {
        UnitConfig::SetConfig(kUniteProcessMode, m_nUintProcessMode);
        UnitConfig::SetConfig(kUnitePageSizeCode, m_nUintPageSizeCode);
        UnitConfig::SetConfig(kUniteCustomPagesizeCode, m_nUintCostomPagesCode);
        (void)UnitConfig::SaveConfig();
        UnitConfig::CloseConfig();
    }
    const std::int32_t r =
        m_carrierSheetWndController->openCarrierSheetWindow(m_main.deviceType(), this, &m_main);
    if (r == -50) {
        (void)MsgNotifyHasHelp(
            loc("OrvLvMon").toStdString(),
            lv::plat::fillFormat(loc("FailToGetDataFile").toStdString(), {std::to_string(-50)}),
            loc("AlertFailToGetDataFileURL").toStdString().c_str());
        m_main.terminateApp();
        return;
    }
    m_main.m_bCarrierSheetLoaded = true;
}

void PaperSizeSettingView::carrierSheetWndCallback(bool changed, bool terminal)
{
    if (terminal) {
        m_main.terminateApp();
        return;
    }
    if (!changed) {
        return;
    }
    if (!m_main.m_bReadConfigEnd) {
        m_main.makeWindowFront();
        return;
    }
    m_main.reportChange();
    if (UnitConfig::OpenConfig() == 0) {
        UnitConfig::GetConfig(kUniteProcessMode, &m_nUintProcessMode);
        UnitConfig::GetConfig(kUnitePageSizeCode, &m_nUintPageSizeCode);
        UnitConfig::GetConfig(kUniteCustomPagesizeCode, &m_nUintCostomPagesCode);
        UnitConfig::CloseConfig();
    }
}

void PaperSizeSettingView::updateA3ForDeviceChange()
{
    LvCarrierSheetWndController& w = *m_carrierSheetWndController;
    const std::uint8_t t = m_main.deviceType();
    if (w.isWindowOpenning() && w.deviceType() != t) {
        w.setDeviceType(t);
        w.updateA3Pics();
    }
}

int PaperSizeSettingView::businessCardCode()
{
    return lv::core::appState().LANG_ID.load() == 0 ? 10 : 8;
}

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

int PaperSizeSettingView::withChoice(int whole, int choice, int deviceType)
{
    if (lv::models::mixedSizesWithMultifeed(static_cast<std::uint8_t>(deviceType))) {
        return (whole & ~0xC) | ((choice & 3) << 2);
    }
    return (whole & ~0x3) | (choice & 3);
}

int PaperSizeSettingView::pageSizeCode() const
{
    if (m_bCardMode) {
        return m_PageSizeCode == businessCardCode() ? 1 : 0;
    }
    return m_PageSizeCode - 1;
}

void PaperSizeSettingView::reportChange()
{
    if (m_main.m_bReadConfigEnd) {
        m_main.reportChange();
    }
}

void PaperSizeSettingView::setPageSizeCode(int value)
{
    int code = 1;
    if (m_bCardMode) {
        code = value == 1 ? businessCardCode() : 1;
    } else {
        code = value == 10 ? 1 : value + 1;
    }
    const int old = m_PageSizeCode;
    m_PageSizeCode = code;
    refresh();
    if (code != old && m_main.m_bReadConfigEnd) {
        if (modelCutsToChosenSize(m_main.deviceType()) && code != 1) {
            showMessageSheet(m_SheetWindow, this, "PaperSizeMessge", m_main.window());
        }
        reportChange();
    }
}

int PaperSizeSettingView::mixedPaperSizeScan() const
{
    return mixPosition(choiceOf(m_MixedPaperSizeScan, m_main.deviceType()));
}

void PaperSizeSettingView::setMixedPaperSizeScan(int position)
{
    const int t = m_main.deviceType();
    const int k = mixPosition(position);  // the rule is its own inverse
    const int old = m_MixedPaperSizeScan;
    m_MixedPaperSizeScan = withChoice(old, k, t);
    bool multiFeed = k == 2;
    if (modelWithoutLengthCheck(t)) {
        multiFeed = false;
        if (!m_main.m_bIsReadingConfig) {
            m_MixedPaperSizeScan = old;  // these scanners take no choice
        }
    }
    setLabelEnabled(m_txtAction, multiFeed);
    if (m_txtAction != nullptr) {
        m_txtAction->setVisible(multiFeed || !m_bHideForNOMultiFeed);
    }
    refresh();
    if (m_MixedPaperSizeScan != old) {
        reportChange();
    }
}

void PaperSizeSettingView::setBEnableA3(bool enable)
{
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
        m_btnCustomSize->insertSeparator(m_btnCustomSize->count());
        for (const QString& t : titles) {
            m_btnCustomSize->addItem(t);
        }
    }
}

void PaperSizeSettingView::updatePaperSizeMenuForCardMode()
{
    const std::optional<std::string> s = CopyCurrentLocaleNumberSeparator(true);
    if (!s || m_btnCustomSize == nullptr) {
        return;
    }
    {
        const QSignalBlocker block(m_btnCustomSize);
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
    m_main.updateCustPageListPopupButton(m_PageSizeCode == businessCardCode() ? businessCardCode()
                                                                              : 1);
}

void PaperSizeSettingView::updateControlStatusForCardMode(bool cardMode)
{
    if (cardMode == m_bCardMode) {
        return;
    }
    m_bCardMode = cardMode;
    refresh();
    updatePaperSizeMenuForCardMode();
}

void PaperSizeSettingView::updateScanMixListMenu(bool withMultifeed)
{
    if (m_btnScanMixList == nullptr) {
        return;
    }
    const int t = m_main.deviceType();
    if (!(withMultifeed && m_btnScanMixList->count() == 3)) {
        const int k = choiceOf(m_MixedPaperSizeScan, t);
        {
            const QSignalBlocker block(m_btnScanMixList);
            m_btnScanMixList->clear();
            if (!m_strNotCheckLengthName.isEmpty()) {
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
            setMixedPaperSizeScan(mixPosition(k));
        }
    }
    m_bHideForNOMultiFeed = true;
}

void PaperSizeSettingView::updateControlStatusForDeviceChange()
{
    // a new scanner refreshes the controls; it is no change of the settings
    const bool wasEnd = m_main.m_bReadConfigEnd;
    m_main.m_bReadConfigEnd = false;
    struct Restore
    {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_main.m_bReadConfigEnd, wasEnd};
    const int t = m_main.deviceType();
    if (lv::models::model8830(static_cast<std::uint8_t>(t))) {
        setMixedPaperSizeScan(0);
    }
    setBEnableA3(m_main.hasCarrierSheetPlugin());
    setBHiddenA3(!lv::models::carrierSheetA3(static_cast<std::uint8_t>(t)));
    updateScanMixListMenu(lv::models::mixedSizesWithMultifeed(static_cast<std::uint8_t>(t)));
    const int v = m_MixedPaperSizeScan;
    const bool reading = m_main.m_bIsReadingConfig;
    m_main.m_bIsReadingConfig = true;  // a refresh, not a choice
    setMixedPaperSizeScan(0);
    m_MixedPaperSizeScan = v;
    setMixedPaperSizeScan(mixPosition(choiceOf(v, t)));
    m_MixedPaperSizeScan = v;
    m_main.m_bIsReadingConfig = reading;
    refresh();
    // an open add window shows the new scanner's limits
    LvAddCustPaperWndController& add = m_main.customSizeWindow().addWindow();
    if (add.isWindowOpenning()) {
        add.updateControlStatusForDeviceChange(static_cast<std::uint8_t>(t));
    }
}

void PaperSizeSettingView::sheetWindowAction(lv::plat::LvSheetWndController* sender, int,
                                             std::uint32_t)
{
    if (sender != nullptr) {
        sender->endSheet();
    }
    releaseSheetLater(m_SheetWindow);
}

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

CompressionView::CompressionView(LvMainWndController& controller, QWidget* content)
    : m_main(controller), m_content(content), m_sliderQTbl(child<QSlider>(content, "m_sliderQTbl"))
{
    const QImage red = support::modelPicture(m_main.deviceType(), "cmprss.png");
    const QImage blue = support::modelPicture(m_main.deviceType(), "filesize.png");
    if (auto* b = child<QPushButton>(content, "m_btnCompressRed"); b && !red.isNull()) {
        b->setIcon(QIcon(QPixmap::fromImage(red)));
    }
    if (auto* b = child<QPushButton>(content, "m_btnCompressBlue"); b && !blue.isNull()) {
        b->setIcon(QIcon(QPixmap::fromImage(blue)));
    }
    if (m_sliderQTbl != nullptr) {
        QObject::connect(m_sliderQTbl, &QSlider::valueChanged, [this](int v) {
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
}

void CompressionView::setQTbl(int level)
{
    const int old = m_QTbl;
    if (m_bEnableWithExtApp) {
        m_QTbl = level;
    } else {
        m_nExtQtbl = level;
    }
    refresh();
    if (m_QTbl != old) {
        m_main.reportChange();
    }
}

void CompressionView::setBEnableChange(bool enable)
{
    m_bEnableChange = enable;
    refresh();
}

void CompressionView::enableForExtApp(bool enable)
{
    m_bEnableWithExtApp = enable;
    setBEnableChange(m_bEnableChange);
}

bool CompressionView::labelsEnabled() const { return m_bEnableWithExtApp && m_bEnableChange; }

void CompressionView::refresh()
{
    for (const char* name : {"m_txtCompression", "m_txtCompressionRate", "m_txtFileSize",
                             "m_txtHigh", "m_txtLarge", "m_txtLow", "m_txtSmall"}) {
        setLabelEnabled(child<QLabel>(m_content, name), labelsEnabled());
    }
    if (m_sliderQTbl != nullptr) {
        const QSignalBlocker block(m_sliderQTbl);
        m_sliderQTbl->setValue(qTbl());
        m_sliderQTbl->setEnabled(bEnableChange());
    }
}

// ---- Profile area

ProfileView::ProfileView(LvMainWndController& controller, QWidget* content)
    : m_main(controller),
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
            setHopdeckMode(on);
            useHopdeckClickAction();
        });
    }
    const std::pair<QPushButton*, int> buttons[] = {
        {m_btnOptimalQuality, 2}, {m_btnSmallSize, 3}, {m_btnHighQuality, 4}, {m_btnCustomize, 1}};
    for (const auto& [b, k] : buttons) {
        if (b != nullptr) {
            b->setAutoDefault(false);  // Return never presses a Zarer Aror button
            b->setCheckable(true);
            QObject::connect(b, &QPushButton::clicked,
                             [this, k = k](bool) { hopdeckButtonAction(k); });
        }
    }
    if (m_viewHopdeckButtons != nullptr) {
        m_viewHopdeckButtons->setVisible(false);
    }
}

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

void ProfileView::setScanSettingButtonMenu(const std::vector<std::string>& names,
                                           const std::vector<QImage>& icons)
{
    if (m_btnScanSetting == nullptr) {
        return;
    }
    const QSignalBlocker block(m_btnScanSetting);
    while (m_btnScanSetting->count() > 3) {
        m_btnScanSetting->removeItem(0);
    }
    m_btnScanSetting->setIconSize(QSize(kProfileIconSide, kProfileIconSide));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QImage icon = i < icons.size() ? icons[i] : QImage();
        m_btnScanSetting->insertItem(static_cast<int>(i),
                                     icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)),
                                     QString::fromStdString(names[i]));
    }
}

void ProfileView::updateProfileList() { setComboIndex(m_btnScanSetting, m_ScanningSettings - 1); }

void ProfileView::setScanningSettings(int index)
{
    const int count = m_btnScanSetting != nullptr ? m_btnScanSetting->count() : 0;
    if (index >= count - 2 && count >= 3) {
        updateProfileList();
        if (index == count - 2) {
            m_main.addProfileAction();
        } else {
            m_main.profileManageAction();
        }
        return;
    }
    if (index == count - 3) {
        updateProfileList();  // the separator
        return;
    }
    m_ScanningSettings = index + 1;
    updateProfileList();
    if (m_main.m_bReadConfigEnd) {
        (void)m_main.updateWindowConfig();
    }
}

void ProfileView::setHopdeckMode(bool on)
{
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
            b->setToolTip(on ? loc(key) : QString());
        }
    }
    if (on) {
        setQMSelectedButton(lv::core::appState().m_iHopdeck.load());
    }
}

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
    m_nHopdeckSelectedButtonIndex = k;
}

void ProfileView::hopdeckButtonAction(int k)
{
    if (m_main.keepShownSettings() != 0) {
        setQMSelectedButton(m_nHopdeckSelectedButtonIndex);
        return;
    }
    auto& app = lv::core::appState();
    if (m_nHopdeckSelectedButtonIndex == k && app.m_iHopdeck.load() == k) {
        setQMSelectedButton(k);
        return;
    }
    app.m_iHopdeck = k;
    setQMSelectedButton(k);
    if (m_main.m_bReadConfigEnd) {
        m_main.enableApplyButton(true);
        (void)m_main.readConfig();
    }
}

void ProfileView::useHopdeckClickAction()
{
    auto& app = lv::core::appState();
    if (app.m_iHopdeck.load() == 0) {
        app.m_iHopdeck = 1;
    }
    (void)m_main.keepShownSettings();  // a failure is told; the mode still switches
    (void)m_main.setLayoutValue(kLayoutProfile);
    m_main.enableApplyButton(true);
    app.m_bHopdeck = m_HopdeckMode ? 1 : 0;
    (void)m_main.readConfig();
}

}  // namespace lv::ui
