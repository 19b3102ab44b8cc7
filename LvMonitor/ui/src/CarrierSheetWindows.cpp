// The carrier-sheet window and its custom-size windows.
#include "lvui/CarrierSheetWindows.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/CarrierSheetSettings.h"
#include "lvmonitor/Common.h"
#include "lvplat/Strings.h"
#include "lvui/SettingsViews.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace lv::ui {

namespace {

// Lets the user choose a carrier-sheet mode, a page size and custom sizes. The carrier-sheet
// window opens the UnitConfig store, fills its two lists from it and writes its choices back on
// OK. The custom-size list and its add window work on the same store but save their changes at
// once. Inside the windows a size is a 1-based list position, while the store holds a code plus a
// custom-size id, so reading and saving translate between the two by language. m_bStoreOpen tracks
// whether the store still has to be closed.
constexpr std::int32_t kFolderInaccessible = -50;
constexpr int kCustomCode = 18;

// A key without a translation is shown as the key itself, so a missing string stays visible
// instead of giving an empty label.
QString loc(const std::string& key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

template <typename T>
T* child(QWidget* root, const char* name)
{
    // Null when there is no window, or when no child has both this name and this type; callers
    // test for it.
    return root != nullptr ? root->findChild<T*>(name) : nullptr;
}

// A button the form lacks is skipped silently. The connection has no context object and lasts as
// long as the button, so whatever f captures must live at least that long.
void connectButton(QWidget* root, const char* name, const std::function<void()>& f)
{
    if (auto* b = child<QPushButton>(root, name)) {
        QObject::connect(b, &QPushButton::clicked, f);
    }
}

int langId() { return lv::core::appState().LANG_ID.load(); }

/// The preferences folder cannot be written: the help alert; the application then ends.
void folderInaccessibleAlert()
{
    (void)MsgNotifyHasHelp(
        loc("OrvLvMon").toStdString(),
        lv::plat::fillFormat(loc("FailToGetDataFile").toStdString(), {std::to_string(-50)}),
        loc("AlertFailToGetDataFileURL").toStdString().c_str());
}

/// The custom sizes cannot be written: the help alert, then the application ends (through
/// the settings window the carrier-sheet window was opened from).
void folderInaccessibleExit(SettingsHost* settings)
{
    // The alert comes first because terminateApp ends the application. Without a settings window
    // only the alert is given.
    folderInaccessibleAlert();
    if (settings != nullptr) {
        settings->terminateApp();
    }
}

}  // namespace

// ---- Rules

std::vector<const char*> carrierSheetSizeKeys(int procMode, int lang)
{
    // In mode 1 the language plays no part: the position in this four-entry list is also the
    // stored code.
    if (procMode == 1) {
        return {"SizeStrAuto", "SizeStrA3", "SizeStrB4", "SizeStrDL"};
    }
    // Order matters here, because the 1-based place of a key is its stored code. Language 11 has
    // six photo sizes at 10 to 15, which push the two business-card sizes to 16 and 17.
    if (lang == 11) {
        return {"SizeStrAuto",    "SizeStrAll",      "SizeStrA4",       "SizeStrA5",
                "SizeStrA6",      "SizeStrPost",     "SizeStrB5",       "SizeStrB6",
                "SizeStrLetter",  "SizeStrPhotoET",  "SizeStrPhotoEY",  "SizeStrPhotoLT",
                "SizeStrPhotoLY", "SizeStrPhotoLLT", "SizeStrPhotoLLY", "SizeStrBizcardT",
                "SizeStrBizcardY"};
    }
    // Language 0 differs from the default list only in order: Letter comes third here and ninth
    // there, so the same position can mean another size in another language.
    if (lang == 0) {
        return {"SizeStrAuto", "SizeStrAll",      "SizeStrLetter",  "SizeStrA4",
                "SizeStrA5",   "SizeStrA6",       "SizeStrPost",    "SizeStrB5",
                "SizeStrB6",   "SizeStrBizcardT", "SizeStrBizcardY"};
    }
    return {"SizeStrAuto",   "SizeStrAll",      "SizeStrA4",      "SizeStrA5",
            "SizeStrA6",     "SizeStrPost",     "SizeStrB5",      "SizeStrB6",
            "SizeStrLetter", "SizeStrBizcardT", "SizeStrBizcardY"};
}

// Without the six photo sizes, positions from 10 on lie six lower than their codes: position 10 is
// code 16 and position 11 is code 17. Custom sizes share one code, so position 13 gives 19, which
// is cut to 18.
int carrierSheetCodeOfPosition(int position, int lang)
{
    const int p = lang != 11 && position >= 10 ? position + 6 : position;
    return std::min(p, kCustomCode);
}

// Undoes the shift of six for codes above 9: outside language 11, code 16 is shown at position 10.
// The photo codes 10 to 15 have no entry of their own there and land on positions 4 to 9.
int carrierSheetPositionOfCode(int code, int lang)
{
    return lang == 11 || code <= 9 ? code : code - 6;
}

// ---- The carrier-sheet window

LvCarrierSheetWndController::LvCarrierSheetWndController()
    : m_wndA3CustomSizeOption(std::make_unique<LvA3CustomSizeOptionWndController>())
{
}

LvCarrierSheetWndController::~LvCarrierSheetWndController()
{
    // Covers a controller destroyed while its window is still up; after OK, Cancel or handBack the
    // flag is already false.
    if (m_bStoreOpen) {
        UnitConfig::CloseConfig();
    }
}

LvOptionWndController* LvCarrierSheetWndController::childWindow() const
{
    return m_wndA3CustomSizeOption.get();
}

// Must equal the number of keys carrierSheetSizeKeys returns for mode 2, since the custom entries
// are cut off and appended after this many.
int LvCarrierSheetWndController::fixedEntries() const { return langId() == 11 ? 17 : 11; }

void LvCarrierSheetWndController::wire()
{
    // Set once so that later openings don't add the mode entries and the connections a second
    // time.
    m_wired = true;
    QWidget* w = window();
    m_btnMode = child<QComboBox>(w, "m_btnMode");
    m_btnImageSize = child<QComboBox>(w, "m_btnImageSize");
    m_btnCustom = child<QPushButton>(w, "m_btnCustom");
    m_txtDetail = child<QLabel>(w, "m_txtDetail");
    m_imgPicture = child<QLabel>(w, "m_imgPicture");
    if (m_btnMode != nullptr) {
        m_btnMode->addItem(loc("CarrierModeUnite"));
        m_btnMode->addItem(loc("CarrierModeSeparate"));
        // The activated signal comes only from a user's choice, so the setCurrentIndex calls
        // elsewhere in this class don't lead back into setProcMode. The index is 0-based and the
        // mode 1-based.
        QObject::connect(m_btnMode, &QComboBox::activated, this, [this](int i) { setProcMode(i); });
    }
    if (m_btnImageSize != nullptr) {
        QObject::connect(m_btnImageSize, &QComboBox::activated, this,
                         [this](int i) { setA3PaperSizeCode(i); });
    }
    connectButton(w, "m_btnCustom", [this] { openA3CustomOptionAction(); });
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { cancelAction(); });
    connectButton(w, "m_btnHelp", [this] { helpPage("CarrierSheetURL"); });
}

std::int32_t LvCarrierSheetWndController::openCarrierSheetWindow(std::uint8_t deviceType,
                                                                 PaperSizeSettingView* view,
                                                                 SettingsHost* settings)
{
    // Both modes start at position 1, the automatic size, until readConfig puts in the stored one.
    m_pageCodeUnit = 1;
    m_pageCodeSepa = 1;
    m_uiHareWareType = deviceType;
    if (view == nullptr || settings == nullptr) {
        return lv::plat::kWndParamErr;
    }
    m_viewPaperSizeSetting = view;
    m_settings = settings;
    const std::int32_t opened = UnitConfig::OpenConfig();
    // Returned without an alert here, so the caller can tell this case from the general failure
    // below.
    if (opened == kFolderInaccessible) {
        return kFolderInaccessible;
    }
    if (opened != 0) {
        MsgAlert("Open configuration failed!", "General Error Occured!", support::low16(opened));
        return lv::plat::kWndGeneralFailure;
    }
    // From here on the store has to be closed by whichever comes first: a failed opening, OK,
    // Cancel, handBack or the destructor.
    m_bStoreOpen = true;
    // Cleared for each opening, because handBack passes both flags on and the controller is
    // reused.
    m_bChanged = false;
    m_bTerminal = false;
    // The widgets can be looked up only once the form is loaded. If loading fails, m_wired stays
    // false and the next opening tries again.
    if (!m_wired && open("CarrierSheetWindow") == 0) {
        wire();
    }
    const std::int32_t r =
        openOverSettings(settings, "CarrierSheetWindow", "Carrier Sheet Window Failed to Open!");
    // A window that did not open gets no OK or Cancel, so the store is closed here. A parameter
    // error is passed on as it is; other codes become the general failure.
    if (r != 0) {
        UnitConfig::CloseConfig();
        m_bStoreOpen = false;
        return r == lv::plat::kWndParamErr ? r : lv::plat::kWndGeneralFailure;
    }
    return 0;
}

std::int32_t LvCarrierSheetWndController::readConfig()
{
    if (m_btnMode == nullptr || m_btnImageSize == nullptr) {
        return lv::plat::kWndParamErr;
    }
    // These defaults stand for values the store does not supply: mode 1, automatic size, no custom
    // size.
    long mode = 1;
    long code = 1;
    long id = 0;
    UnitConfig::GetConfig(kUniteProcessMode, &mode);
    UnitConfig::GetConfig(kUnitePageSizeCode, &code);
    UnitConfig::GetConfig(kUniteCustomPagesizeCode, &id);
    // Anything but 2 is read as mode 1, which keeps m_procMode valid as a list index plus one.
    m_procMode = mode == 2 ? 2 : 1;
    const int lang = langId();
    if (m_procMode == 1) {
        // Mode 1 has four sizes, so a code left from mode 2, such as 9, falls back to the
        // automatic size.
        m_pageCodeUnit = code >= 1 && code <= 4 ? static_cast<int>(code) : 1;
    } else if (code == kCustomCode) {
        // A custom size is stored by id because its index moves when earlier sizes are deleted. An
        // id no longer in the list gives an index outside 1 to count, and the automatic size is
        // chosen.
        const long index = UnitConfig::GetCustomPageSizeIndexByID(id);
        // The separator takes one list place after the fixed entries. With 11 of them it is
        // position 12, so custom size 1 is position 13, or 1 + 12; in language 11 it is 19, or 1 +
        // 18.
        m_pageCodeSepa = index >= 1 && index <= UnitConfig::GetCustomPagesCount()
                             ? static_cast<int>(index) + (lang == 11 ? 18 : 12)
                             : 1;
    } else {
        const int position = carrierSheetPositionOfCode(static_cast<int>(code), lang);
        m_pageCodeSepa = position >= 1 && position <= fixedEntries() ? position : 1;
    }
    {
        const QSignalBlocker block(m_btnMode);
        m_btnMode->setCurrentIndex(m_procMode - 1);
    }
    // Runs after both the mode and its position are set, since it rebuilds the size list and
    // selects that position.
    updateForA3ModeChange();
    updateA3Pics();
    return 0;
}

void LvCarrierSheetWndController::setProcMode(int value)
{
    // The list index is 0-based: entry 0 is mode 1 and entry 1 is mode 2.
    m_procMode = value + 1;
    if (m_btnMode != nullptr && m_btnMode->currentIndex() != value) {
        const QSignalBlocker block(m_btnMode);
        m_btnMode->setCurrentIndex(value);
    }
    // The position chosen in the other mode stays in its own field, so switching back brings it up
    // again.
    updateForA3ModeChange();
    updateA3Pics();
}

void LvCarrierSheetWndController::setA3PaperSizeCode(int value)
{
    // The current position, counted from 1, is kept twice: here for saveConfig, and in the field
    // of the current mode so that it survives a mode switch.
    m_A3PaperSizeCode = value + 1;
    (m_procMode == 1 ? m_pageCodeUnit : m_pageCodeSepa) = m_A3PaperSizeCode;
    if (m_btnImageSize != nullptr && m_btnImageSize->currentIndex() != value) {
        const QSignalBlocker block(m_btnImageSize);
        m_btnImageSize->setCurrentIndex(value);
    }
}

void LvCarrierSheetWndController::setBEnableA3Custom(bool enable)
{
    // Kept apart from the button's state because openA3CustomOptionAction tests it too.
    m_bEnableA3Custom = enable;
    if (m_btnCustom != nullptr) {
        m_btnCustom->setEnabled(enable);
    }
}

void LvCarrierSheetWndController::updateForA3ModeChange()
{
    const char* key = m_procMode == 2                                   ? "ModeDescCrop"
                      : !lv::models::modelRow(m_uiHareWareType).handFed ? "ModeDescUnite"
                                                                        : "ModeDescUnite6200";
    const std::optional<std::string> text = lv::plat::localizedString(key);
    // Without the description text nothing is changed: the size list and the custom button stay as
    // they were.
    if (!text) {
        return;
    }
    // Custom sizes exist only in mode 2, so their button follows the mode.
    setBEnableA3Custom(m_procMode == 2);
    setPageSizeItem(m_procMode, m_procMode == 2 ? m_pageCodeSepa : m_pageCodeUnit);
    if (m_txtDetail != nullptr) {
        m_txtDetail->setText(QString::fromStdString(*text));
    }
}

void LvCarrierSheetWndController::updateA3Pics()
{
    const bool k6200 = lv::models::modelRow(m_uiHareWareType).handFed;
    const char* name = m_procMode == 1
                           ? (k6200 ? "CarrierSheetUnitK6200.png" : "CarrierSheetUnit.png")
                           : (k6200 ? "CarrierSheetSprtK6200.png" : "CarrierSheetSprt.png");
    const QImage image = support::picture(name);
    // When the picture cannot be loaded, the previous one stays.
    if (!image.isNull() && m_imgPicture != nullptr) {
        m_imgPicture->setPixmap(QPixmap::fromImage(image));
        m_imgPicture->setProperty("lvPicture", QString::fromLatin1(name));
    }
}

void LvCarrierSheetWndController::setPageSizeItem(int mode, int position)
{
    // The separator goes into the size names' placeholders so that measures read as the user's
    // locale writes them. If it can't be had, the list is left untouched.
    const std::optional<std::string> sep = CopyCurrentLocaleNumberSeparator(true);
    if (!sep || m_btnImageSize == nullptr) {
        return;
    }
    {
        const QSignalBlocker block(m_btnImageSize);
        m_btnImageSize->clear();
        // The same separator is given four times to serve names with up to four placeholders.
        for (const char* key : carrierSheetSizeKeys(mode, langId())) {
            m_btnImageSize->addItem(QString::fromStdString(
                lv::plat::fillFormat(loc(key).toStdString(), {*sep, *sep, *sep, *sep})));
        }
    }
    // Selecting comes after filling, as clear() drops the selection. In mode 2 the custom entries
    // must be appended first, because the position may point at one of them.
    if (mode == 1) {
        setA3PaperSizeCode(position - 1);
    } else {
        updateCustPageListPopupButton(position);
    }
}

void LvCarrierSheetWndController::updateCustPageListPopupButton(int position)
{
    // Also called when the custom-size list closes; outside mode 2 there are no custom entries to
    // refresh.
    if (m_btnImageSize == nullptr || m_procMode != 2) {
        return;
    }
    {
        const QSignalBlocker block(m_btnImageSize);
        // Cuts the separator and the old custom entries from the end, so the method can run again
        // without doubling them.
        while (m_btnImageSize->count() > fixedEntries()) {
            m_btnImageSize->removeItem(m_btnImageSize->count() - 1);
        }
        const long count = UnitConfig::GetCustomPagesCount();
        // No separator without custom sizes. Where there is one, it accounts for the extra place
        // in the position arithmetic of readConfig and positionOf.
        if (count >= 1) {
            m_btnImageSize->insertSeparator(m_btnImageSize->count());
        }
        // The store numbers custom sizes from 1, and the entries are added in that order, so list
        // place and store index stay in step.
        for (long n = 1; n <= count; ++n) {
            std::optional<std::string> name;
            double width = 0;
            double height = 0;
            signed char unit = 0;
            UnitConfig::GetCustomPageConfig(n, &name, &width, &height, &unit);
            m_btnImageSize->addItem(
                customSizeItem(name.value_or(std::string()), width, height, unit == 1 ? 0 : 1));
        }
    }
    setA3PaperSizeCode(position - 1);
}

void LvCarrierSheetWndController::openA3CustomOptionAction()
{
    if (m_wndA3CustomSizeOption->isWindowOpenning() || !m_bEnableA3Custom) {
        return;
    }
    (void)m_wndA3CustomSizeOption->openWindow(this, static_cast<std::uint8_t>(m_A3PaperSizeCode));
}

std::int32_t LvCarrierSheetWndController::saveConfig()
{
    // The stored values are read before SetConfig replaces them, since they decide whether
    // anything changed.
    long storedMode = 0;
    long storedCode = 0;
    long storedId = 0;
    UnitConfig::GetConfig(kUniteProcessMode, &storedMode);
    UnitConfig::GetConfig(kUnitePageSizeCode, &storedCode);
    UnitConfig::GetConfig(kUniteCustomPagesizeCode, &storedId);
    // An id that is not found counts as index 0, which no custom size has.
    const long storedIndex = std::max(0L, UnitConfig::GetCustomPageSizeIndexByID(storedId));
    if (m_procMode != storedMode) {
        m_bChanged = true;
    }
    UnitConfig::SetConfig(kUniteProcessMode, m_procMode);
    const int lang = langId();
    int p = m_A3PaperSizeCode;
    // Turns the position into a code, as carrierSheetCodeOfPosition does but without the cap:
    // outside language 11, position 14 becomes 20, and 20 - 18 gives custom size 2.
    if (lang != 11 && p >= 10) {
        p += 6;
    }
    // Custom sizes share one code; which of them is meant is told by the id stored beside it.
    if (p >= kCustomCode) {
        UnitConfig::SetConfig(kUnitePageSizeCode, kCustomCode);
        UnitConfig::SetConfig(kUniteCustomPagesizeCode,
                              UnitConfig::GetCustomPageSizeIDByIndex(p - kCustomCode));
        // With code 18 on both sides, only the index shows that another custom size was picked.
        if (storedCode != kCustomCode || storedIndex != p - kCustomCode) {
            m_bChanged = true;
        }
    } else if (lang != 11 && p >= 4 && p <= 9 && storedCode == p + 6) {
        // a photo size of the other localisation, left where it was shown: kept as stored
    } else {
        UnitConfig::SetConfig(kUnitePageSizeCode, p);
        // The id is cleared so that a fixed size does not keep pointing at a custom one.
        UnitConfig::SetConfig(kUniteCustomPagesizeCode, 0);
        if (p != storedCode || storedCode == kCustomCode) {
            m_bChanged = true;
        }
    }
    const std::int32_t r = UnitConfig::SaveConfig();
    if (r == kFolderInaccessible) {
        // Reaches the paper-size view through handBack, as the second argument of its callback.
        m_bTerminal = true;
        folderInaccessibleAlert();
    } else if (r != 0) {
        MsgAlert("Configuration saving failed!", "General Error!", support::low16(r));
    }
    // Closed whether or not saving worked. Clearing the flag keeps handBack from closing the store
    // again.
    UnitConfig::CloseConfig();
    m_bStoreOpen = false;
    return r;
}

void LvCarrierSheetWndController::okAction()
{
    // The child windows work on the store this window holds open, so it must not be closed under
    // them.
    if (isChildWindowOpenning()) {
        return;
    }
    (void)saveConfig();
    closeWindow();
}

void LvCarrierSheetWndController::cancelAction()
{
    if (isChildWindowOpenning()) {
        return;
    }
    UnitConfig::CloseConfig();  // what was changed in memory is dropped
    m_bStoreOpen = false;
    closeWindow();
}

bool LvCarrierSheetWndController::windowShouldClose()
{
    if (!isChildWindowOpenning()) {
        cancelAction();
    }
    // The answer is false even after a cancel, because cancelAction has already closed the window
    // itself.
    return false;
}

void LvCarrierSheetWndController::handBack()
{
    // True only if neither OK nor Cancel has run, as both close the store and clear the flag.
    if (m_bStoreOpen) {
        UnitConfig::CloseConfig();  // closed from outside: nothing is saved
        m_bStoreOpen = false;
    }
    // After a cancel m_bChanged is still false, since only saveConfig sets it.
    if (m_viewPaperSizeSetting != nullptr) {
        m_viewPaperSizeSetting->carrierSheetWndCallback(m_bChanged, m_bTerminal);
    }
}

// ---- The custom-size list

LvA3CustomSizeOptionWndController::LvA3CustomSizeOptionWndController()
    : LvSizeListWndController(std::make_unique<LvA3AddCustPaperWndController>())
{
}

LvA3AddCustPaperWndController& LvA3CustomSizeOptionWndController::addWindow()
{
    // The cast holds because the constructor gives the base class exactly this type of add window.
    return static_cast<LvA3AddCustPaperWndController&>(*m_addWnd);
}

std::int32_t LvA3CustomSizeOptionWndController::openWindow(
    LvCarrierSheetWndController* carrierSheet, std::uint8_t index)
{
    m_wndCarrierSheet = carrierSheet;
    // The list position to select again when this window closes; handBack returns it to the
    // carrier-sheet window.
    m_u8Index = index;
    if (carrierSheet == nullptr) {
        return lv::plat::kWndParamErr;
    }
    m_settings = carrierSheet->settings();
    if (!m_wired && open("A3CustomSizeOptionWindow") == 0) {
        wireSizeList("CSCustSizeLstURL");
        if (m_txtCustInvalid != nullptr) {
            m_txtCustInvalid->setVisible(false);  // not used by this window
        }
    }
    return openOver(carrierSheet, "A3CustomSizeOptionWindow", "CustomSize Window Failed to Open!");
}

long LvA3CustomSizeOptionWndController::storedCount() const
{
    return UnitConfig::GetCustomPagesCount();
}

StoredSize LvA3CustomSizeOptionWndController::storedSize(long entry) const
{
    StoredSize s;
    UnitConfig::GetCustomPageConfig(entry, &s.name, &s.width, &s.length, &s.unit);
    return s;
}

std::int32_t LvA3CustomSizeOptionWndController::deleteEntry(long entry)
{
    UnitConfig::DeleteCustomPage(entry);
    // Saved right away, not on the carrier-sheet window's OK, so cancelling there does not bring
    // the entry back.
    const std::int32_t r = UnitConfig::SaveConfig(kUniteCustomPagesizes);
    if (r == kFolderInaccessible) {
        folderInaccessibleExit(m_settings);
    }
    // Failures other than the inaccessible folder are not announced here; the caller gets the
    // code.
    return r;
}

int LvA3CustomSizeOptionWndController::positionOf(int row) const
{
    // Turns a 0-based row into a position in the carrier-sheet window's list: row 0 is custom size
    // 1, at 19 after 17 fixed entries and the separator, or at 13 after 11.
    return row + (langId() == 11 ? 19 : 13);
}

void LvA3CustomSizeOptionWndController::handBack()
{
    // Rebuilds the custom entries there, as sizes may have been added, edited or deleted
    // meanwhile, and then selects the position.
    if (m_wndCarrierSheet != nullptr) {
        m_wndCarrierSheet->updateCustPageListPopupButton(m_u8Index);
    }
}

// ---- Add or edit one carrier-sheet custom size

LvA3AddCustPaperWndController::LvA3AddCustPaperWndController()
    : LvSizeAddWndController(
          {"A3CustomAddPaper", "CSCustSizeAddURL", 0, lv::plat::kWndResourceMissing})
{
}

std::int32_t LvA3AddCustPaperWndController::storeSize(const std::string& name, double width,
                                                      double length, signed char unit)
{
    // Changes the store in memory first; the save below then writes the custom sizes at once. A
    // failed save is reported, and its code is returned to the caller.
    UnitConfig::SetCustomPageConfig(m_s32Index, name, width, length, unit);
    const std::int32_t r = UnitConfig::SaveConfig(kUniteCustomPagesizes);
    if (r == kFolderInaccessible) {
        folderInaccessibleExit(m_settings);
    } else if (r != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(r));
    }
    return r;
}

}  // namespace lv::ui
