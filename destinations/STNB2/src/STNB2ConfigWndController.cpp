// The note document destination's settings window.
#include "lvstnb2/STNB2ConfigWndController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvstnb2/STNB2Windows.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

namespace lv::stnb2 {

namespace {

// Lets the user choose whether documents are recognised, in which language and for which pages.
// The constructor builds the widgets, loads the settings record, derives the language list from
// the engine mask and shows the stored values. After that the widgets' signals update the m_i
// members, and actOK() alone copies these into the record and saves it, so cancelling leaves the
// stored settings as they were. Both OK and Cancel end in close(), which frees the record and
// tells the opener.
QString mainText(const std::string& key)
{
    const std::optional<std::string> t = lv::plat::localizedString(key);
    // A key without a text is shown as itself, so a gap in the string table stays visible and does
    // not blank the label.
    return QString::fromStdString(t ? *t : key);
}

// Esc and the close box cancel, as the Cancel button does.
class ConfigWindow final : public QDialog
{
public:
    explicit ConfigWindow(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    // QDialog::reject() is not called: hiding the window is left to the controller's close(),
    // which also frees the settings and notifies the opener.
    void reject() override { m_cancel(); }

private:
    std::function<void()> m_cancel;
};

}  // namespace

std::vector<LanguageEntry> languageEntries(std::int32_t engineMask)
{
    // Bit 0 or bit 2 of the mask selects the Japanese list: a mask of 4 gives it, with up to eight
    // entries, while a mask of 2 gives the other, with up to seven.
    const bool japanese = (engineMask & 0x5) != 0;
    const int count = japanese ? 8 : 7;
    static const std::pair<int, const char*> kFlags[] = {
        {1, "jp.png"},  {3, "ct.png"},  {4, "kr.png"},  {11, "de.png"}, {12, "fr.png"},
        {13, "it.png"}, {14, "es.png"}, {15, "pt.png"}, {16, "ru.png"}};
    std::vector<LanguageEntry> entries;
    for (int n = 1; n <= count; ++n) {
        const int id = localizedInt((japanese ? "JLang_" : "ELang_") + std::to_string(n));
        // The first number without an id ends the list. Skipping it would shift the later entries
        // against their numbered menu titles.
        if (id == 0) {
            break;
        }
        // An id outside the table becomes the English entry: 12 gives 12 with "fr.png", but 2
        // gives 10 with "en.png".
        LanguageEntry entry{10, "en.png"};
        for (const auto& [known, flag] : kFlags) {
            if (known == id) {
                entry = {id, flag};
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

STNB2ConfigWndController::STNB2ConfigWndController(OpenedBy opener, EngineMaskFn engineMask,
                                                   Notify notify)
    : LvMonitorWndController(),
      m_configWndInfo(std::move(engineMask)),
      m_opener(opener),
      m_notify(std::move(notify))
{
    // The order of these calls is fixed: setConfig() reads the mask that languageEntries() needs,
    // the menu is filled from that list, and showValues() can select a row only once the rows
    // exist.
    buildWindow();
    setConfig();
    m_arrLanguageID = languageEntries(m_nEGInUseNumber);
    addItemToBtnTextLanguageMenu();
    showValues();
}

STNB2ConfigWndController::~STNB2ConfigWndController() = default;

void STNB2ConfigWndController::buildWindow()
{
    auto window = std::make_unique<ConfigWindow>([this] { actCancel(); });
    window->setObjectName("STNB2ConfigWnd");
    window->setWindowTitle(QString::fromStdString(bundleText("STNB2_CONFIG_TITLE")));
    // Widgets added to the layouts become children of the window, so the raw member pointers are
    // valid only while m_wndWindow lives.
    auto* layout = new QVBoxLayout(window.get());
    m_btnSearchablePDF = new QCheckBox(QString::fromStdString(bundleText("STNB2_SEARCHABLE_PDF")));
    m_btnSearchablePDF->setObjectName("m_btnSearchablePDF");
    layout->addWidget(m_btnSearchablePDF);
    auto* languageRow = new QHBoxLayout;
    m_txtSelectLang = new QLabel(mainText("OcrLanguageTitle"));
    m_txtSelectLang->setObjectName("m_txtSelectLang");
    m_btnTextLanguage = new QComboBox;
    m_btnTextLanguage->setObjectName("m_btnTextLanguage");
    languageRow->addWidget(m_txtSelectLang);
    languageRow->addWidget(m_btnTextLanguage, 1);
    layout->addLayout(languageRow);
    m_txtSearchMode = new QLabel(mainText("SearchModeTitle"));
    m_txtSearchMode->setObjectName("m_txtSearchMode");
    layout->addWidget(m_txtSearchMode);
    m_radioFirstPage = new QRadioButton(mainText("SearchModeFirstPage"));
    m_radioFirstPage->setObjectName("FirstPageOnly");
    m_radioAllPages = new QRadioButton(mainText("SearchModeAllPages"));
    m_radioAllPages->setObjectName("AllPages");
    auto* group = new QButtonGroup(window.get());
    // These ids are what idClicked hands to setOcrMode(), so they must agree with its cases.
    group->addButton(m_radioFirstPage, 0);
    group->addButton(m_radioAllPages, 1);
    layout->addWidget(m_radioFirstPage);
    layout->addWidget(m_radioAllPages);
    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("?");
    help->setObjectName("Help");
    auto* cancel = new QPushButton(QString::fromStdString(bundleText("CANCEL_BUTTON")));
    cancel->setObjectName("Cancel");
    auto* ok = new QPushButton(QString::fromStdString(bundleText("OK_BUTTON")));
    ok->setObjectName("OK");
    ok->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    QObject::connect(m_btnSearchablePDF, &QCheckBox::toggled, [this](bool on) { setIsDoOCR(on); });
    QObject::connect(m_btnTextLanguage, &QComboBox::currentIndexChanged,
                     [this](int index) { setOcrLanguage(index); });
    QObject::connect(group, &QButtonGroup::idClicked, [this](int id) { setOcrMode(id); });
    QObject::connect(ok, &QPushButton::clicked, [this] { actOK(); });
    QObject::connect(cancel, &QPushButton::clicked, [this] { actCancel(); });
    QObject::connect(help, &QPushButton::clicked, [this] { actHelp(); });
    m_wndWindow = std::move(window);
}

void STNB2ConfigWndController::setConfig()
{
    // A failed load is only logged and the window still opens; without a record the members keep
    // the values they had.
    if (const std::int32_t rc = m_configWndInfo.construct(); rc != 0) {
        lv::plat::console().write(
            lv::plat::SysLogPriority::Notice,
            "configWndController, setConfig Err:[" + std::to_string(rc) + "]");
    }
    if (const STNB2SettingInfo* info = settingInfo()) {
        m_iIsDoSearchablePDF = info->field[kOCROn];
        m_iLanguageValue = info->field[kLanguage];
        m_iSearchablePDFMode = info->field[kPageMode];
    }
    m_nEGInUseNumber = m_configWndInfo.engineMask();
}

void STNB2ConfigWndController::addItemToBtnTextLanguageMenu()
{
    // Adding the first item to an empty combo box changes its current index. Without the blocker
    // that signal would run setOcrLanguage() and overwrite the language just loaded.
    const QSignalBlocker block(m_btnTextLanguage);
    m_btnTextLanguage->clear();
    const bool japanese = (m_nEGInUseNumber & 0x5) != 0;
    for (std::size_t n = 1; n <= m_arrLanguageID.size(); ++n) {
        // Titles count from 1 and the list from 0: the third row takes "JOcrLang_3" or
        // "EOcrLang_3" and the flag of m_arrLanguageID[2].
        const QString title = mainText((japanese ? "JOcrLang_" : "EOcrLang_") + std::to_string(n));
        const QPixmap flag(QString::fromStdString(
            lv::dest::CreatePicturePath(m_arrLanguageID[n - 1].second.c_str()).string()));
        // A picture that cannot be loaded gives a null pixmap; the language is then listed by its
        // title alone.
        if (flag.isNull()) {
            m_btnTextLanguage->addItem(title);
        } else {
            m_btnTextLanguage->addItem(QIcon(flag), title);
        }
    }
}

void STNB2ConfigWndController::showValues()
{
    // Passing the row back through setOcrLanguage() replaces an id the list does not contain: a
    // stored 99 finds no match, gives row 0, and becomes the first entry's id.
    const int language = ocrLanguage();
    // Only a stored 1 counts as on; another value is turned into 0 here.
    setIsDoOCR(m_iIsDoSearchablePDF == 1);
    setOcrLanguage(language);
    setOcrMode(ocrMode());
    // The members are already set, so the signals of the check box and the menu are held back
    // while the widgets catch up. The radio buttons need no blocker, as idClicked follows clicks
    // and not setChecked().
    const QSignalBlocker a(m_btnSearchablePDF);
    const QSignalBlocker b(m_btnTextLanguage);
    m_btnSearchablePDF->setChecked(isDoOCR());
    m_btnTextLanguage->setCurrentIndex(language);
    (ocrMode() == 1 ? m_radioAllPages : m_radioFirstPage)->setChecked(true);
}

void STNB2ConfigWndController::setIsDoOCR(bool on)
{
    setBEnableChooseLanguage(on);
    m_iIsDoSearchablePDF = on ? 1 : 0;
}

// Greys the language and page choices without resetting them, so actOK() still saves them when
// recognition is off.
void STNB2ConfigWndController::setBEnableChooseLanguage(bool on)
{
    m_bEnableChooseLanguage = on;
    const QString colour = on ? "color: black;" : "color: rgba(179, 179, 179, 255);";
    m_txtSelectLang->setStyleSheet(colour);
    m_txtSearchMode->setStyleSheet(colour);
    m_btnTextLanguage->setEnabled(on);
    m_radioFirstPage->setEnabled(on);
    m_radioAllPages->setEnabled(on);
}

int STNB2ConfigWndController::ocrLanguage() const
{
    for (std::size_t i = 0; i < m_arrLanguageID.size(); ++i) {
        if (m_arrLanguageID[i].first == m_iLanguageValue) {
            return static_cast<int>(i);
        }
    }
    // No match falls back to the first row, so the menu has a selection whenever it has entries.
    return 0;
}

void STNB2ConfigWndController::setOcrLanguage(int index)
{
    if (m_arrLanguageID.empty()) {
        m_iLanguageValue = index;
        return;
    }
    // A combo box with nothing selected reports -1, which is stored as 0.
    m_iLanguageValue = index >= 0 && index < static_cast<int>(m_arrLanguageID.size())
                           ? m_arrLanguageID[static_cast<std::size_t>(index)].first
                           : 0;
}

// The button id and the stored value run opposite ways: button 0, first page only, stores 1, and
// button 1, all pages, stores 0. Other ids change nothing.
void STNB2ConfigWndController::setOcrMode(int mode)
{
    if (mode == 0) {
        m_iSearchablePDFMode = 1;
    } else if (mode == 1) {
        m_iSearchablePDFMode = 0;
    }
}

void STNB2ConfigWndController::showWindow()
{
    repositionWindow(nullptr);
    m_wndWindow->show();
    makeWindowFront();
    m_bIsWindowOpened = 1;
}

void STNB2ConfigWndController::actOK()
{
    // The record has to be filled and saved before close(), which frees it.
    if (STNB2SettingInfo* info = settingInfo()) {
        info->field[kOCROn] = m_iIsDoSearchablePDF;
        info->field[kLanguage] = m_iLanguageValue;
        info->field[kPageMode] = m_iSearchablePDFMode;
    }
    (void)m_configWndInfo.savePlistConfig();  // a failed write is not reported
    close();
}

void STNB2ConfigWndController::actCancel() { close(); }

void STNB2ConfigWndController::actHelp()
{
    const std::string page = bundleText("NOTERELAY_CONFIG_HELP");
    (void)lv::dest::LocateHelpPage(page.c_str(), nullptr);
}

void STNB2ConfigWndController::close()
{
    // A repeated call returns here, so the settings are not freed again and the opener is not told
    // a second time.
    if (m_closed) {
        return;
    }
    (void)windowShouldClose();
    m_wndWindow->hide();
    m_bIsWindowOpened = 0;
}

bool STNB2ConfigWndController::windowShouldClose()
{
    m_closed = true;
    // Freed before the opener is told, so the notification goes out when this window no longer
    // holds the settings.
    freeSettingInfo();
    if (m_notify) {
        // The manager gets a notification with an empty object; the other opener gets a different
        // name, with the label as the object.
        if (m_opener == OpenedBy::Manager) {
            m_notify("NotificationFromSetting", {});
        } else {
            m_notify("NotificationFromSettingToHopdeck", noteRelayLabel());
        }
    }
    return true;
}

}  // namespace lv::stnb2
