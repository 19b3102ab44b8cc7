// The option windows of the settings window.
//
// Contents
//   (Checks)                        the size texts, limits and refusals of both custom-size
//                                   windows (one validator, millimetres and inches), the
//                                   file-name head's refusal
//   LvOptionWndController           (The common base) opening over the settings window,
//                                   keys, refusals with a beep, help
//   LvFileNameSetWndController      (File-name format) the naming method and its example
//   LvFileFormatOptionWndController (File format) splitting a file by page count
//   LvReadModeOptionWndController   (Read mode) the read-mode check boxes
//   LvOptionListWndController       (Lists) a table with Add, Edit and Delete, the delete
//                                   question
//   LvSizeListWndController         (Custom-size lists) the list of one kind of size
//   LvSizeAddWndController          (Add or edit one custom size) units, ranges, checks
//   LvCustomSizeOptionWndController (Custom paper sizes) the paper sizes' list and add window
//   LvSaveSettingWndController      (Save the shown settings as a named profile)
//   LvAppListWndController          (The user's applications) their list and add window
//
// Notes
//   (1) An option window opens over the settings window, one at a time; OK saves through
//       the window's saveConfig() and closes, Esc closes without saving.
//   (2) A size is judged in the unit shown against the millimetre limits turned into that
//       unit, rounded inward to two decimals: no inch value passes whose millimetres would
//       be refused.
#include "lvui/OptionWindows.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvui/Forms.h"
#include "lvui/LvTextFormatter.h"
#include "lvui/ProfileIcons.h"
#include "lvui/SettingsViews.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>

#include <cmath>
#include <filesystem>

namespace lv::ui {

namespace {

// The status a saveConfig() returns once it has already told the user why the input was refused.
// The okAction() of the file-name, custom-size and application windows compares against exactly
// this value to stay open; another failure code lets them close.
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xc0001101);
// The one delete result that makes the lists' sheetWindowAction() end the program through the
// settings host; other failures are only reported.
constexpr std::int32_t kPrefsFolderInaccessible = static_cast<std::int32_t>(0xc0000003);

// A key without a localized text comes back as the key itself, so a label or message is never
// silently blank because of a missing translation.
QString loc(const std::string& key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// Looks a widget up by object name and type below the root. It returns null both for a missing
// root and for a form that lacks the widget or has it as another class, so the result has to be
// tested before use. The readConfig() methods turn most missing widgets into kWndParamErr.
template <typename T>
T* child(QWidget* root, const char* name)
{
    return root != nullptr ? root->findChild<T*>(name) : nullptr;
}

// Falls back to a point when the locale gives no separator, so callers that build texts with it
// have something to insert.
std::string decimalSeparator() { return CopyCurrentLocaleNumberSeparator(true).value_or("."); }

/// The program's own text for a field, past its formatter (which judges what is typed).
void setFieldText(QLineEdit* field, const QString& text)
{
    // The validator is taken off around setText() and put back afterwards, so the text is not
    // judged as typing. The field still emits textChanged, which is why the size windows raise
    // m_bRestoring around their calls: without it their own change handlers would take the
    // program's text for an edit by the user.
    const QValidator* validator = field->validator();
    field->setValidator(nullptr);
    field->setText(text);
    field->setValidator(validator);
}

// Cuts towards zero instead of rounding. A product can land just under the whole number: 2.01 *
// 1000.0 is 2009.9999999999998 in binary and gives 2009. The bounds in sizeRefusal() are widened
// by one thousandth on each side to absorb this.
long truncThousand(double v) { return static_cast<long>(std::trunc(v * 1000.0)); }

// A button missing from the form is skipped. The connection names no receiver object, so it lasts
// as long as the button does, and whatever the function captures must stay valid for that time.
void connectButton(QWidget* root, const char* name, const std::function<void()>& f)
{
    if (auto* b = child<QPushButton>(root, name)) {
        QObject::connect(b, &QPushButton::clicked, f);
    }
}

}  // namespace

// ---- Checks

bool isAcceptedSizeText(const QString& text, bool millimetres)
{
    // Judges a text that is still being typed, not a finished number: an empty text, "12." and a
    // lone point all pass if the length allows. Whether the value lies in range is left to
    // sizeRefusal() when the window saves.
    const SizeTextDigits digits = sizeTextDigits(millimetres);
    if (text.size() > digits.length) {
        return false;
    }
    // Both the point and the first character of the locale's separator count as the decimal mark,
    // so under a comma locale "21.5" and "21,5" are read alike.
    const QString sep = QString::fromStdString(decimalSeparator());
    int digitsBefore = 0;
    int digitsAfter = 0;
    bool point = false;
    for (const QChar c : text) {
        // QChar::isDigit() also accepts the digits of other scripts; the comparison with 128
        // narrows it to 0 to 9.
        if (c.isDigit() && c.unicode() < 128) {
            (point ? digitsAfter : digitsBefore) += 1;
        } else if (c == QLatin1Char('.') || (!sep.isEmpty() && c == sep.at(0))) {
            // A second mark refuses the text, so "1.2.3" fails at its second point whatever the
            // digit counts are.
            if (point) {
                return false;
            }
            point = true;
        } else {
            return false;
        }
    }
    return digitsBefore <= digits.before && digitsAfter <= digits.after;
}

// Picks the limits from the model's row. The two sets differ in the least side, 25.4 or 50.8 mm
// (one or two inches), and in the text keys that name it; the greatest width and length are the
// same. The values are given by position, so a change to the order of SizeLimits has to be
// followed here and in carrierCustomSizeLimits().
SizeLimits customPaperSizeLimits(std::uint8_t deviceType)
{
    if (lv::models::modelRow(deviceType).customSizeMinimumInches == 1) {
        return {25.4,
                216.0,
                360.0,
                "CustomPageInvalidNumberForOneInchLimit",
                "CustomPageValidWidthInformationForOneInchLimit",
                "CustomPageValidLengthInformationForOneInchLimit",
                "CustomPageValidWidthInchForOneInchLimit",
                "CustomPageValidLengthInchForOneInchLimit"};
    }
    return {50.8,
            216.0,
            360.0,
            "CustomPageInvalidNumber",
            "CustomPageValidWidthInformation",
            "CustomPageValidLengthInformation",
            "CustomPageValidWidthInch",
            "CustomPageValidLengthInch"};
}

// The longest side is 297 mm here, 63 mm less than for custom paper sizes, and the least side is
// 25.4 mm whatever the model.
SizeLimits carrierCustomSizeLimits()
{
    return {25.4,
            216.0,
            297.0,
            "A3CustomPageInvalidNumber",
            "A3CustomPageValidWidthInformation",
            "A3CustomPageValidLengthInformation",
            "A3CustomPageValidWidthInch",
            "A3CustomPageValidLengthInch"};
}

// Returns the key of the refusal text, or nothing when both sides fit. Width and length share one
// minimum and one refusal key, so the caller can't tell from the result which side was wrong. The
// numbers must be in the unit that the flag names; nothing is converted except the limits.
std::optional<std::string> sizeRefusal(const SizeLimits& limits, double width, double length,
                                       bool millimetres)
{
    // the bounds in thousandths of the unit; in inches the least at most and the most at
    // least the millimetre limit, to two decimals
    const auto inInches = [](double mm, bool upper) {
        // With the widest side of 216 mm the quotient is 850.39 hundredths of an inch, floored to
        // 8.50; 8.51 inches would already be 216.15 mm. A least side of 50.8 mm gives 2.00 inches.
        // The 1e-9 keeps a result a hair off a whole number from being moved by a full hundredth.
        const double hundredths = mm / 25.4 * 100.0;
        return (upper ? std::floor(hundredths + 1e-9) : std::ceil(hundredths - 1e-9)) / 100.0;
    };
    const auto thousandths = [](double v) { return std::llround(v * 1000.0); };
    const double least = millimetres ? limits.minimum : inInches(limits.minimum, false);
    const double widest = millimetres ? limits.maxWidth : inInches(limits.maxWidth, true);
    const double longest = millimetres ? limits.maxLength : inInches(limits.maxLength, true);
    // The comparison is made on whole thousandths with one thousandth of slack at each end. For a
    // least side of 2.00 inches the bound is 1999, so 2.00 passes although truncation may lose
    // one, while 1.99 gives about 1990 and is refused. Values with two decimals lie ten
    // thousandths apart, so the slack admits no further one.
    const long long minimum = thousandths(least) - 1;
    const long w = truncThousand(width);
    const long h = truncThousand(length);
    if (w < minimum || w > thousandths(widest) + 1 || h < minimum || h > thousandths(longest) + 1) {
        return std::string(limits.refusal);
    }
    return std::nullopt;
}

// Gives the key of the text that refuse() shows, or nothing when the head is accepted. The store's
// own rule comes first and its answer wins; only a head that passes it is tried as part of a file
// name.
std::optional<std::string> fileNameHeadRefusal(const std::string& head, long digits)
{
    // the rule the settings store applies to a head it reads
    if (std::optional<std::string> refusal = FileNameHeadRefusal(head, digits)) {
        return refusal;
    }
    // The head is tried inside a complete sample path: "Scan" becomes "/Scan000001.jpg". The
    // number and ending only make the sample whole and have no effect on what is saved.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString("/" + head + "000001.jpg"));
    if (!url.isValid() || url.isEmpty()) {
        return std::string("InvalidFileNameHead");
    }
    return std::nullopt;
}

// Keeps a chosen position pointing at the same entry after one is deleted. With 5 chosen, deleting
// 3 gives 4, deleting 7 leaves 5, and deleting 5 itself falls back to 1. Both arguments must be
// counted from the same start.
int indexAfterDeleting(int index, int position)
{
    if (position == index) {
        return 1;
    }
    return position < index ? index - 1 : index;
}

// ---- The common base

LvOptionWndController::LvOptionWndController() : LvMonitorWndController(forms())
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box (Cancel)
}

LvOptionWndController::~LvOptionWndController() = default;

// The shared way to open a window over its parent. The form is opened, filled by readConfig() and
// only then shown; the parent is locked last. A failure on the way shows one alert with the given
// title and returns the status with the parent still enabled, so the user is not left with a
// locked window and nothing above it.
std::int32_t LvOptionWndController::openOver(lv::plat::LvMonitorWndController* parent,
                                             const char* nib, const char* failTitle)
{
    std::int32_t r = parent == nullptr ? lv::plat::kWndParamErr : 0;
    if (r == 0) {
        m_parent = parent;
        r = open(nib);
    }
    // registerObservers() runs before the values are read. Each successful pass is matched by
    // removeObservers(), here when readConfig() fails and otherwise in closeWindow(), so a
    // subclass that attaches something has to cope with this pair on every opening.
    if (r == 0) {
        registerObservers();
        r = readConfig();
        if (r != 0) {
            removeObservers();
        }
    }
    if (r != 0) {
        MsgAlert(failTitle, "System Error Occured!", support::low16(r));
        return r;
    }
    window()->adjustSize();
    repositionWindow(parent->window());
    window()->show();
    // Raised only after the controls are filled and the window is shown; closeWindow() lowers it
    // again. It belongs after readConfig(), since the field handlers ask isWindowOpenning() to
    // tell the user's edits from the filling.
    m_bIsWindowOpened = 1;
    // the parent is covered and held in place only once this window is up
    if (QWidget* pw = parent->window()) {
        parent->placeWindow(pw->pos());
    }
    parent->setDraggable(false);
    parent->setEnable(false);
    return 0;
}

// A missing host is passed on as a null parent, so the alert and the error status come from
// openOver() and callers need no check of their own.
std::int32_t LvOptionWndController::openOverSettings(SettingsHost* settings, const char* nib,
                                                     const char* failTitle)
{
    return openOver(settings != nullptr ? &settings->settingsWindow() : nullptr, nib, failTitle);
}

// Closes without saving; an OK handler has to call saveConfig() first. The window is hidden, not
// destroyed, so its wiring serves the next opening. The parent is enabled and made draggable
// before handBack(), which lets subclasses update the settings window when it can already be used
// again.
void LvOptionWndController::closeWindow()
{
    removeObservers();
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->hide();
    }
    if (m_parent != nullptr) {
        m_parent->setEnable(true);
        m_parent->setDraggable(true);
    }
    handBack();
}

bool LvOptionWndController::isChildWindowOpenning()
{
    LvOptionWndController* c = childWindow();
    return c != nullptr && c->isWindowOpenning();
}

// Passes activation down the chain of open windows: settings window, list, add window. Each level
// brings its open child to the front and asks it to do the same, so clicking a covered window ends
// at the topmost one.
void LvOptionWndController::windowDidBecomeKey()
{
    if (isChildWindowOpenning()) {
        childWindow()->makeWindowFront();
        childWindow()->windowDidBecomeKey();
    }
}

// Adds this window's own beeps to those its field formatters counted. setFormatters() adds a
// formatter's count to m_beeps before deleting it, so the total does not drop when the unit
// changes.
int LvOptionWndController::beeps() const
{
    int n = m_beeps;
    for (const LvTextFormatter* f : m_formatters) {
        n += f->beeps();
    }
    return n;
}

// A request to close is ignored while a child window is open. The child holds this window as its
// parent and will enable it again on closing, so it has to go first.
bool LvOptionWndController::windowShouldClose()
{
    if (!isChildWindowOpenning()) {
        closeWindow();
    }
    return false;  // closeWindow hides the window itself
}

// The event is only noticed here, not consumed: it goes on to the base class, whose answer is
// returned.
bool LvOptionWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        windowDidBecomeKey();
    }
    return LvMonitorWndController::eventFilter(watched, event);
}

// Shows the localized text for the key, or the key itself if there is none, and then brings the
// settings window forward. It does not close or unlock anything; staying open after a refusal is
// decided by the caller's okAction().
void LvOptionWndController::refuse(const std::string& key, const std::vector<std::string>& args)
{
    std::string text = lv::plat::localizedString(key).value_or(key);
    if (!args.empty()) {
        text = lv::plat::fillFormat(text, args);
    }
    (void)MsgNotify(loc("OrvLvMon").toStdString(), text);
    if (m_settings != nullptr && m_settings->settingsWindow().window() != nullptr) {
        m_settings->settingsWindow().makeWindowFront();
    }
}

void LvOptionWndController::helpPage(const char* key)
{
    (void)LocateHelpPage(loc(key).toStdString().c_str(), nullptr);
}

// Counts as well as sounds, so that beeps() can report refusals made by the window and not only
// those made by a formatter.
void LvOptionWndController::beep()
{
    ++m_beeps;
    QApplication::beep();
}

// ---- File-name format

std::int32_t LvFileNameSetWndController::openWindow(SettingsHost* settings, std::int32_t fileType)
{
    // A null host keeps the one from an earlier opening, so the window can be opened again without
    // naming it. The file type is stored before openOver() because readConfig() draws the example
    // with it.
    if (settings != nullptr) {
        m_settings = settings;
    }
    m_s32FileType = fileType;
    // On the first opening the form is loaded ahead of openOverSettings(), because readConfig()
    // refuses to run before wire() has found the widgets. m_wired keeps the connections from being
    // made twice, which would run every handler twice for one click.
    if (m_settings != nullptr && m_settings->settingsWindow().window() != nullptr && !m_wired &&
        open("FileNameSetWindow") == 0) {
        wire();
    }
    return openOverSettings(m_settings, "FileNameSetWindow",
                            "File Name Set Window Failed to Open!");
}

void LvFileNameSetWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_radioFileFormat = new QButtonGroup(w);
    // The order of these names fixes the button ids 1 to 3, and the ids are the very values kept
    // in FileNamingMethod. Reordering them would change the meaning of stored profiles. Id 3 is
    // the method that uses the typed head and the counter box.
    const char* const names[] = {"m_rdLocalDate", "m_rdDigitDate", "m_rdHeadCounter"};
    for (int tag = 1; tag <= 3; ++tag) {
        if (auto* rb = child<QRadioButton>(w, names[tag - 1])) {
            m_radioFileFormat->addButton(rb, tag);
        }
    }
    m_btnCounter = child<QComboBox>(w, "m_btnCounter");
    m_txtFileName = child<QLineEdit>(w, "m_txtFileName");
    m_txtFileNameExample = child<QLabel>(w, "m_txtFileNameExample");
    m_btnOK = child<QPushButton>(w, "m_btnOK");
    if (m_btnCounter != nullptr) {
        // The form's items hold text keys, which are replaced by their localized texts in place.
        // Their order stays untouched, because the item's index is what is stored as
        // FileIndexDigits.
        for (int i = 0; i < m_btnCounter->count(); ++i) {
            m_btnCounter->setItemText(i, loc(m_btnCounter->itemText(i).toStdString()));
        }
        QObject::connect(m_btnCounter, &QComboBox::currentIndexChanged, this,
                         [this] { updateFileName(); });
    }
    if (m_txtFileName != nullptr) {
        // Limits the head to 50 characters; the zeros set no digit limits. The field owns the
        // formatter through setParent(), and m_formatters holds plain pointers, used to add up the
        // beeps.
        auto* f = new LvTextFormatter(50, 0, 0, false);
        f->setParent(m_txtFileName);
        f->attach(m_txtFileName);
        m_formatters.push_back(f);
        QObject::connect(m_txtFileName, &QLineEdit::textChanged, this, [this] {
            // While readConfig() fills the field this does nothing; switchRadio() at the end of
            // the filling draws the example instead.
            if (isWindowOpenning()) {
                updateFileName();
            }
        });
    }
    QObject::connect(m_radioFileFormat, &QButtonGroup::idClicked, this, [this] { switchRadio(); });
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { closeWindow(); });
    connectButton(w, "m_btnHelp", [this] { helpPage("AppFileNameSetURL"); });
}

// Gives the stored method value 1 to 3, or -1 when no button is checked or the group does not
// exist yet.
int LvFileNameSetWndController::method() const
{
    return m_radioFileFormat != nullptr ? m_radioFileFormat->checkedId() : -1;
}

// Checking a button from code does not emit idClicked, so switchRadio() is called directly to
// enable the fields and draw the example. A tag without a button leaves the selection as it is.
void LvFileNameSetWndController::selectMethod(int tag)
{
    if (m_radioFileFormat != nullptr && m_radioFileFormat->button(tag) != nullptr) {
        m_radioFileFormat->button(tag)->setChecked(true);
    }
    switchRadio();
}

// Fills the controls from the profile. If the stored method matches none of the three buttons, the
// selection is left alone, and switchRadio() then follows whatever is checked.
std::int32_t LvFileNameSetWndController::readConfig()
{
    if (m_settings == nullptr || !m_wired) {
        return lv::plat::kWndParamErr;
    }
    const EditedProfile& profile = m_settings->profile();
    if (auto* b = m_radioFileFormat->button(
            static_cast<int>(profile.value(ProfileField::FileNamingMethod)))) {
        b->setChecked(true);
    }
    if (m_txtFileName != nullptr) {
        setFieldText(m_txtFileName, QString::fromStdString(profile.fileNameHead()));
    }
    if (m_btnCounter != nullptr) {
        // Setting the index would otherwise call updateFileName() before the filling is finished;
        // switchRadio() below draws the example once, from the final values.
        const QSignalBlocker block(m_btnCounter);
        m_btnCounter->setCurrentIndex(
            static_cast<int>(profile.value(ProfileField::FileIndexDigits)));
    }
    switchRadio();
    return 0;
}

void LvFileNameSetWndController::switchRadio()
{
    // Only method 3 uses the typed head and the counter. The texts stay in the disabled fields, so
    // switching back shows them again.
    const bool head = method() == 3;
    if (m_btnCounter != nullptr) {
        m_btnCounter->setEnabled(head);
    }
    if (m_txtFileName != nullptr) {
        m_txtFileName->setEnabled(head);
    }
    updateFileName();
}

// Rebuilds the example from what the controls show now, not from the profile, so it follows each
// edit before anything is saved.
void LvFileNameSetWndController::updateFileName()
{
    const std::string head = m_txtFileName != nullptr ? m_txtFileName->text().toStdString() : "";
    const long digits = m_btnCounter != nullptr ? m_btnCounter->currentIndex() : 0;
    const std::string text = loc("FileNameSamplePrefix2").toStdString() +
                             fileNameExample(method(), head, digits, m_s32FileType);
    if (m_txtFileNameExample != nullptr) {
        m_txtFileNameExample->setText(QString::fromStdString(text));
    }
}

QString LvFileNameSetWndController::example() const
{
    return m_txtFileNameExample != nullptr ? m_txtFileNameExample->text() : QString();
}

// Writes the naming values to the profile. The head is judged before the first write, so a refusal
// leaves the profile untouched. Head and digits are saved under method 3 only: choosing a date
// method keeps those stored earlier.
std::int32_t LvFileNameSetWndController::saveConfig()
{
    EditedProfile& profile = m_settings->profile();
    const int m = method();
    if (m == 3) {
        std::string head = m_txtFileName != nullptr ? m_txtFileName->text().toStdString() : "";
        const long digits = m_btnCounter != nullptr ? m_btnCounter->currentIndex() : 0;
        if (const std::optional<std::string> refusal = fileNameHeadRefusal(head, digits)) {
            // Control bytes are written to the log as hexadecimal so that the line stays on one
            // line and readable: 0x0a has the upper half 0 and the lower half 10, giving \x0a.
            // Bytes from 0x80 up, the parts of UTF-8 characters, are copied as they are.
            std::string shown;
            for (const char c : head) {
                const auto u = static_cast<unsigned char>(c);
                shown += u < 0x20 || u == 0x7F ? std::string("\\x") + "0123456789abcdef"[u >> 4] +
                                                     "0123456789abcdef"[u & 15]
                                               : std::string(1, c);
            }
            lv::plat::console().write(
                lv::plat::SysLogPriority::Warning,
                "The file name head \"" + shown + "\" was refused (" + *refusal + ").");
            refuse(*refusal);
            return kRefused;
        }
        // The cut counts QString characters, not the bytes of the UTF-8 text. A cut made on the
        // std::string could split a character in the middle.
        const QString q = QString::fromStdString(head);
        if (q.size() > 50) {
            head = q.left(50).toStdString();
        }
        if (head != profile.fileNameHead()) {
            profile.setFileNameHead(head);
            m_settings->reportChange();
        }
        if (digits != profile.value(ProfileField::FileIndexDigits)) {
            profile.setValue(ProfileField::FileIndexDigits, digits);
            m_settings->reportChange();
        }
    }
    // Compared before the write below, which makes the two values equal.
    const bool methodChanged = m != profile.value(ProfileField::FileNamingMethod);
    // written even unchanged: the settings window shows its example again
    profile.setValue(ProfileField::FileNamingMethod, m);
    if (methodChanged) {
        m_settings->reportChange();
    }
    return 0;
}

void LvFileNameSetWndController::okAction()
{
    if (saveConfig() == kRefused) {
        return;
    }
    closeWindow();  // the settings window follows the naming values with its example
}

// ---- File format

std::int32_t LvFileFormatOptionWndController::openWindow(SettingsHost* settings)
{
    m_settings = settings;
    if (m_settings != nullptr && m_settings->settingsWindow().window() != nullptr && !m_wired &&
        open("FileFormatOptionWindow") == 0) {
        wire();
    }
    return openOverSettings(m_settings, "FileFormatOptionWindow", "Option Window Failed to Open!");
}

void LvFileFormatOptionWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_arrawPageNum = child<QSpinBox>(w, "m_arrawPageNum");
    m_rdOneFile = child<QRadioButton>(w, "m_rdOneFile");
    m_rdSplit = child<QRadioButton>(w, "m_rdSplit");
    m_txtPageNum = child<QLineEdit>(w, "m_txtPageNum");
    // The stepper's range reaches one past the valid counts on both sides, so an arrow pressed at
    // 1 or 999 still emits a change, to 0 or 1000, and arrawAction() can put the old count back.
    // m_bSetting marks the values set by code, which must not be answered as arrow presses.
    if (m_arrawPageNum != nullptr) {
        // the stepper's arrows only; the count is typed into the field beside it
        m_arrawPageNum->setRange(0, 1000);
        QObject::connect(m_arrawPageNum, &QSpinBox::valueChanged, this, [this](int v) {
            if (!m_bSetting) {
                arrawAction(v);
            }
        });
    }
    if (m_txtPageNum != nullptr) {
        // textEdited reports the user's typing only, so the setText() calls in arrawAction() and
        // changePageNum() do not come back in here.
        QObject::connect(m_txtPageNum, &QLineEdit::textEdited, this,
                         [this](const QString& t) { changePageNum(t); });
    }
    for (QRadioButton* rb : {m_rdOneFile, m_rdSplit}) {
        if (rb != nullptr) {
            QObject::connect(rb, &QRadioButton::clicked, this, [this] { switchRadio(); });
        }
    }
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { closeWindow(); });
    connectButton(w, "m_btnHelp", [this] { helpPage("FileFormatURL"); });
}

// The buttons' clicked signal is not sent by setChecked(), so the fields are enabled or disabled
// by the direct call.
void LvFileFormatOptionWndController::selectSplit(bool split)
{
    (split ? m_rdSplit : m_rdOneFile)->setChecked(true);
    switchRadio();
}

// Fills field, stepper and m_uiPageNum with the same count. These three have to agree from then
// on: the field shows the count, saveConfig() takes it from the stepper, and m_uiPageNum is the
// value restored after a refused entry.
std::int32_t LvFileFormatOptionWndController::readConfig()
{
    if (m_settings == nullptr || !m_wired || m_rdSplit == nullptr || m_rdOneFile == nullptr ||
        m_txtPageNum == nullptr || m_arrawPageNum == nullptr) {
        return lv::plat::kWndParamErr;
    }
    const EditedProfile& profile = m_settings->profile();
    (profile.value(ProfileField::FileSplit) == 1 ? m_rdSplit : m_rdOneFile)->setChecked(true);
    const long pages = profile.value(ProfileField::SplitPageNumber);
    // A stored 0 means no usable count and is shown as 1, the least count the window accepts.
    const long count = pages == 0 ? 1 : pages;
    m_uiPageNum = static_cast<std::uint32_t>(count);
    m_txtPageNum->setText(QString::number(count));
    m_bSetting = true;
    m_arrawPageNum->setValue(static_cast<int>(count));
    m_bSetting = false;
    switchRadio();
    return 0;
}

void LvFileFormatOptionWndController::switchRadio()
{
    const bool split = m_rdSplit->isChecked();
    m_txtPageNum->setEnabled(split);
    m_arrawPageNum->setEnabled(split);
}

// Takes over an arrow press. A value outside 1 to 999 is undone: at 999 the up arrow gives 1000,
// and the stepper is set back to 999 with m_bSetting raised, so that the correction is not handled
// as another press.
void LvFileFormatOptionWndController::arrawAction(int value)
{
    if (value < 1 || value > 999) {
        m_bSetting = true;
        m_arrawPageNum->setValue(static_cast<int>(m_uiPageNum));
        m_bSetting = false;
        return;
    }
    m_txtPageNum->setText(QString::number(value));
    m_uiPageNum = m_txtPageNum->text().toUInt();
}

// Judges the whole text after each keystroke. A count from 1 to 999 is copied to the stepper;
// anything else, an empty text included, beeps and brings the last good count back. Typing 5 after
// "120" makes 1205, so the field returns to 120. A number too large for toUInt() reads as 0 and is
// refused as well.
void LvFileFormatOptionWndController::changePageNum(const QString& text)
{
    bool digits = !text.isEmpty();
    for (const QChar c : text) {
        digits = digits && c.isDigit() && c.unicode() < 128;
    }
    const uint value = digits ? text.toUInt() : 0;
    if (digits && value >= 1 && value <= 999) {
        m_uiPageNum = value;
        m_bSetting = true;
        m_arrawPageNum->setValue(static_cast<int>(value));
        m_bSetting = false;
        return;
    }
    beep();
    m_txtPageNum->setText(QString::number(m_uiPageNum));
}

std::int32_t LvFileFormatOptionWndController::saveConfig()
{
    EditedProfile& profile = m_settings->profile();
    const long tag = m_rdSplit->isChecked() ? 1 : 0;
    if (tag == 1 && m_txtPageNum->text().toLong() == 0) {
        refuse("InvalidPDFPageNum");
        return kRefused;
    }
    // The count comes from the stepper, which follows the field on each accepted edit. It is saved
    // even when splitting is off, so a changed count is kept for later.
    const long count = m_arrawPageNum->value();
    if (tag != profile.value(ProfileField::FileSplit)) {
        profile.setValue(ProfileField::FileSplit, tag);
        m_settings->reportChange();
    }
    if (count != profile.value(ProfileField::SplitPageNumber)) {
        profile.setValue(ProfileField::SplitPageNumber, count);
        m_settings->reportChange();
    }
    return 0;
}

void LvFileFormatOptionWndController::okAction()
{
    (void)saveConfig();
    closeWindow();
}

// ---- Read mode

namespace {
// keys of the extension application's own settings, in the order of the four boxes
constexpr unsigned long kExtReadModeKeys[4] = {kDescMojiKukkiri, kDescSkipBlank, kDescKatamuki,
                                               kDescMuki};
// the profile's values of the four boxes
constexpr ProfileField kReadModeFields[4] = {ProfileField::DocumentMode,
                                             ProfileField::SkipBlankPage,
                                             ProfileField::KatamukiHosei, ProfileField::MukiHosei};
}  // namespace

// This window runs its own opening sequence instead of openOver(). It therefore sets m_parent
// itself; closeWindow() needs it to enable the settings window again. The color mode and m_bExtApp
// must be set before readConfig(), which uses both to decide what can be edited.
std::int32_t LvReadModeOptionWndController::openWindow(SettingsHost* settings,
                                                       std::uint32_t colorMode)
{
    m_settings = settings;
    m_iColorMode = colorMode;
    std::int32_t r = settings == nullptr ? lv::plat::kWndParamErr : open("ReadModeOptionWindow");
    if (r == 0) {
        if (!m_wired) {
            wire();
        }
        m_parent = &settings->settingsWindow();
        m_bExtApp = IsExtensionApp(settings->currentAppID() + 1) ? 1 : 0;
        r = readConfig();
    }
    if (r != 0) {
        MsgAlert("Config Window Failed to Open!", "System Error Occured!", support::low16(r));
        return r;
    }
    const QImage light = support::picture("BwNml.png");
    const QImage dark = support::picture("BwFin.png");
    // This test stands before show() and before the settings window is disabled, so a return here
    // leaves the settings window usable.
    if (light.isNull() || dark.isNull()) {
        return 0;  // without its pictures the window stays unshown
    }
    m_imgLight->setPixmap(QPixmap::fromImage(light));
    m_imgDark->setPixmap(QPixmap::fromImage(dark));
    window()->adjustSize();
    repositionWindow(settings->settingsWindow().window());
    window()->show();
    m_bIsWindowOpened = 1;
    settings->settingsWindow().setEnable(false);
    return 0;
}

void LvReadModeOptionWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_sliderBrightness = child<QSlider>(w, "m_sliderBrightness");
    // The position in this list ties a box to its entries in kExtReadModeKeys and kReadModeFields.
    // The three orders have to change together, or a box would show and save another setting.
    const char* const names[4] = {"m_chkTextOnly", "m_chkBlackSkip", "m_chkKatamuki",
                                  "m_chkMukihosei"};
    for (int i = 0; i < 4; ++i) {
        m_chk[i] = child<QCheckBox>(w, names[i]);
    }
    m_imgLight = child<QLabel>(w, "m_imgLight");
    m_imgDark = child<QLabel>(w, "m_imgDark");
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { closeWindow(); });
    connectButton(w, "m_btnHelp", [this] { helpPage("ReadModeURL"); });
}

// An index outside 0 to 3 gives null instead of reading past the array.
QCheckBox* LvReadModeOptionWndController::box(int i) const
{
    return i >= 0 && i < 4 ? m_chk[i] : nullptr;
}

// Checks the slider, both pictures and all four boxes before touching any of them, so that an
// incomplete form is refused without being half filled.
std::int32_t LvReadModeOptionWndController::readConfig()
{
    if (m_settings == nullptr || m_sliderBrightness == nullptr || m_imgLight == nullptr ||
        m_imgDark == nullptr) {
        return lv::plat::kWndParamErr;
    }
    for (QCheckBox* b : m_chk) {
        if (b == nullptr) {
            return lv::plat::kWndParamErr;
        }
    }
    const EditedProfile& profile = m_settings->profile();
    m_sliderBrightness->setValue(static_cast<int>(profile.value(ProfileField::MMR2)));
    // For color modes 2 and 4 the density is still shown but can't be moved, so saveConfig() finds
    // it unchanged.
    m_sliderBrightness->setEnabled(m_iColorMode != 2 && m_iColorMode != 4);
    for (int i = 0; i < 4; ++i) {
        long ext = 0;
        // A box counts as defined when an extension application is current, its configuration is
        // open and it yields a value for this key. The box then shows that value and is disabled.
        // If it gives 1 while the profile holds 0, the box is checked and locked, and the profile
        // keeps its 0.
        m_defined[i] = m_bExtApp != 0 && NExtAppConfigMethods::IsOpen() &&
                       NExtAppConfigMethods::GetConfig(kExtReadModeKeys[i], &ext) == 0;
        m_chk[i]->setChecked((m_defined[i] ? ext : profile.value(kReadModeFields[i])) != 0);
        m_chk[i]->setEnabled(!m_defined[i]);
    }
    const auto& app = lv::core::appState();
    const std::uint32_t engines = app.g_nEGInUseNumber.load();
    const int lang = app.LANG_ID.load();
    const bool japaneseSide = (engines & 0x1) != 0 || (engines & 0x4) != 0;
    // Languages 19 and 23 hide the fourth box in both cases; language 11 hides it only when
    // neither engine bit 0x1 nor 0x4 is set. Engines 0x4 with language 11 show the box, engines
    // 0x2 with language 11 hide it. Hiding does not clear the box: it still carries the value that
    // was read.
    const bool hide =
        japaneseSide ? (lang == 19 || lang == 23) : (lang == 11 || lang == 19 || lang == 23);
    m_chk[3]->setVisible(!hide);
    return 0;
}

// Writes only what differs from the profile and reports each difference to the host. The Apply
// button is enabled once at the end, and only if something was written.
std::int32_t LvReadModeOptionWndController::saveConfig()
{
    EditedProfile& profile = m_settings->profile();
    bool changed = false;
    const long density = static_cast<long>(std::trunc(double(m_sliderBrightness->value())));
    if (density != profile.value(ProfileField::MMR2)) {
        profile.setValue(ProfileField::MMR2, density);
        m_settings->reportChange();
        changed = true;
    }
    for (int i = 0; i < 4; ++i) {
        // A box held by the extension application shows that application's value. Writing it would
        // replace the profile's own setting with a value the user did not choose here.
        if (m_bExtApp != 0 && m_defined[i]) {
            continue;
        }
        const long v = m_chk[i]->isChecked() ? 1 : 0;
        if (v != profile.value(kReadModeFields[i])) {
            profile.setValue(kReadModeFields[i], v);
            m_settings->reportChange();
            changed = true;
        }
    }
    if (changed) {
        m_settings->enableApplyButton(true);
    }
    return 0;
}

void LvReadModeOptionWndController::okAction()
{
    (void)saveConfig();
    closeWindow();
    m_bExtApp = 0;
}

// ---- Lists

LvOptionListWndController::~LvOptionListWndController() = default;

// The common wiring of the list windows. The forms share the button names and differ in the
// table's name. Missing widgets are not reported here but by the readConfig() of the concrete
// window.
void LvOptionListWndController::wireList(const char* table)
{
    m_wired = true;
    QWidget* w = window();
    m_table = child<QTableWidget>(w, table);
    m_btnAdd = child<QPushButton>(w, "m_btnAdd");
    m_btnEdit = child<QPushButton>(w, "m_btnEdit");
    m_btnRemove = child<QPushButton>(w, "m_btnRemove");
    if (m_table != nullptr) {
        m_table->setTextElideMode(Qt::ElideMiddle);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->horizontalHeader()->setStretchLastSection(true);
    }
    connectButton(w, "m_btnAdd", [this] { addAction(); });
    connectButton(w, "m_btnEdit", [this] { editAction(); });
    connectButton(w, "m_btnRemove", [this] { removeAction(); });
    connectButton(w, "m_btnClose", [this] { closeWindow(); });
}

void LvOptionListWndController::registerObservers()
{
    // the selection is followed for as long as the form lives; closing hides it
    static const char* const kFlag = "lvSelectionWired";
    // openOver() calls this on every opening, while the table lives on between openings. The
    // property set on the table keeps the connection from being made again, which would run the
    // handler several times for one selection.
    if (m_table != nullptr && !m_table->property(kFlag).toBool()) {
        m_table->setProperty(kFlag, true);
        QObject::connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
            const bool any = selectedRow() >= 0;
            m_btnEdit->setEnabled(any);
            m_btnRemove->setEnabled(any);
            selectionChanged();
        });
    }
}

// Shows m_rows in the table and resets the buttons. With the table's signals blocked the selection
// handler does not run during the rebuild, so the state of Edit and Remove and the call to
// selectionChanged() are done by hand. A row without a "name" gets an empty cell.
void LvOptionListWndController::fillTable()
{
    const QSignalBlocker block(m_table);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const auto it = m_rows[r].find("name");
        m_table->setItem(r, 0,
                         new QTableWidgetItem(it != m_rows[r].end() ? it->second : QString()));
    }
    m_table->clearSelection();
    // Add is switched off once the list holds limit() entries; addAction() tests the same bound
    // again.
    m_btnAdd->setEnabled(static_cast<int>(m_rows.size()) < limit());
    m_btnEdit->setEnabled(false);
    m_btnRemove->setEnabled(false);
    selectionChanged();
}

// Gives the row counted from 0, or -1 for no selection or no table. Stored entries are counted
// from 1, hence the "row + 1" in the callers.
int LvOptionListWndController::selectedRow() const
{
    if (m_table == nullptr) {
        return -1;
    }
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.front()->row();
}

void LvOptionListWndController::selectRow(int row)
{
    if (row < 0) {
        m_table->clearSelection();
    } else {
        m_table->selectRow(row);
    }
}

// A new entry gets the number after the last one: with three rows it is opened as entry 4. The
// null row tells openAdd() that there is nothing to edit.
void LvOptionListWndController::addAction()
{
    if (static_cast<int>(m_rows.size()) >= limit() || isChildWindowOpenning()) {
        return;
    }
    openAdd(static_cast<int>(m_rows.size()) + 1, nullptr);
}

void LvOptionListWndController::editAction()
{
    const int row = selectedRow();
    if (row < 0 || isChildWindowOpenning()) {
        return;
    }
    // The pointer leads into m_rows, which readConfig() clears and fills again, so it must not be
    // kept beyond the call. LvSizeAddWndController::openWindow() makes its own copy for this
    // reason.
    openAdd(row + 1, &m_rows[row]);
}

// Only asks the question. The deletion happens in sheetWindowAction() when the answer arrives, so
// m_sheet has to keep the sheet alive after this method has returned.
void LvOptionListWndController::removeAction()
{
    const int row = selectedRow();
    if (row < 0) {
        return;
    }
    m_sheet = std::make_unique<lv::plat::LvSheetWndController>(this);
    if (window() == nullptr || m_sheet->openWindow(5) != 0 || m_sheet->window() == nullptr) {
        m_sheet.reset();
        MsgAlert("Get Selection Failed!", "System Error Occured!", support::low16(-4960));
        return;
    }
    // Three text keys are needed: the parts before and after the entry's name in the question, and
    // the text below it.
    const std::vector<const char*> keys = deleteKeys();
    const auto name = m_rows[row].find("name");
    const std::string above = loc(keys[0]).toStdString() +
                              (name != m_rows[row].end() ? name->second.toStdString() : "") +
                              loc(keys[1]).toStdString();
    m_sheet->setText(above, loc(keys[2]).toStdString());
    // No is the default button, so pressing Return keeps the entry. The third button is hidden.
    m_sheet->setButton(0, lv::plat::kSheetYes, true, false, false);
    m_sheet->setButton(1, lv::plat::kSheetNo, true, true, false);
    m_sheet->setButton(2, lv::plat::kSheetOk, false, false, false);
    m_sheet->showWindow(window());
}

void LvOptionListWndController::sheetWindowAction(lv::plat::LvSheetWndController* sender,
                                                  int button, std::uint32_t)
{
    // Answers are taken only from the sheet this window holds now; another sender is ignored.
    if (sender != m_sheet.get()) {
        return;
    }
    if (m_settings != nullptr) {
        m_settings->refreshDockIcon();
    }
    if (button == 1) {
        releaseSheetLater(m_sheet);
        return;
    }
    const int row = selectedRow();
    if (button != 0 || row < 0) {
        return;
    }
    const std::int32_t r = deleteEntry(row + 1);
    if (r != 0) {
        if (r == kPrefsFolderInaccessible) {
            releaseSheetLater(m_sheet);
            if (m_settings != nullptr) {
                m_settings->terminateApp();
            }
        }
        MsgAlert(deleteFailTitle(), "System Error Occured!", support::low16(-4960));
    }
    // The position has to be worked out before readConfig() below rebuilds the rows, and the old
    // index is kept because the next step overwrites it. If the deleted entry was the chosen one,
    // m_u8Index becomes 1 and afterDeleting() lets the window adjust what still refers to it.
    const int position = positionOf(row);
    const int before = m_u8Index;
    m_u8Index = indexAfterDeleting(m_u8Index, position);
    if (position == before) {
        afterDeleting(position);
    }
    (void)readConfig();
    releaseSheetLater(m_sheet);
}

// ---- Custom-size lists

LvSizeListWndController::LvSizeListWndController(std::unique_ptr<LvSizeAddWndController> addWindow)
    : m_addWnd(std::move(addWindow))
{
}

// The sheet was created with a pointer to this window. It is released here, while the derived part
// still exists, instead of being left to the destruction of the base class.
LvSizeListWndController::~LvSizeListWndController() { m_sheet.reset(); }

LvOptionWndController* LvSizeListWndController::childWindow() const { return m_addWnd.get(); }

void LvSizeListWndController::wireSizeList(const char* helpKey)
{
    wireList("m_tblCustomSize");
    QWidget* w = window();
    m_txtLength = child<QLabel>(w, "m_txtLength");
    m_txtWidth = child<QLabel>(w, "m_txtWidth");
    m_txtDenommination = child<QLabel>(w, "m_txtDenommination");
    m_txtCustInvalid = child<QLabel>(w, "m_txtCustInvalid");
    m_strInch = loc("CustomSizeUnitTextInch");
    // The millimetre text is taken from the label and the label is then emptied, so this can work
    // only once per form. The m_wired check in openWindow() ensures that; a second pass would read
    // an empty unit text.
    if (m_txtDenommination != nullptr) {
        m_strMM = m_txtDenommination->text();  // the form's unit text names millimetres
        m_txtDenommination->clear();
    }
    // Only the pointer is captured, so the key must outlive the window. A string literal, as
    // passed by the paper-size window, does.
    connectButton(w, "m_btnHelp", [this, helpKey] { helpPage(helpKey); });
}

// Reads the whole list anew from the store, entries 1 to count. An entry without a name ends the
// reading: the rows read so far are shown and kWndResourceMissing is returned, which stops the
// opening in openOver().
std::int32_t LvSizeListWndController::readConfig()
{
    if (m_table == nullptr || m_btnAdd == nullptr || m_btnEdit == nullptr ||
        m_btnRemove == nullptr) {
        return lv::plat::kWndParamErr;
    }
    m_rows.clear();
    const long count = storedCount();
    for (long n = 1; n <= count; ++n) {
        const StoredSize size = storedSize(n);
        if (!size.name) {
            fillTable();  // the table never shows rows the list no longer holds
            return lv::plat::kWndResourceMissing;
        }
        const bool mm = size.unit == m_addWnd->millimetreTag();
        const std::uint8_t digits = mm ? 1 : 2;
        OptionRow row;
        row["name"] = QString::fromStdString(*size.name);
        row["width"] =
            QString::fromStdString(CreateStringWithDouble(size.width, digits).value_or(""));
        row["length"] =
            QString::fromStdString(CreateStringWithDouble(size.length, digits).value_or(""));
        // This text is more than a label. The add window compares it with strInch() to find out in
        // which unit an existing size is to be edited, so the inch rows have to use exactly
        // m_strInch.
        row["denommination"] = mm ? m_strMM : m_strInch;
        m_rows.push_back(std::move(row));
    }
    fillTable();
    return 0;
}

// Shows the selected size beside the table and empties the labels when nothing is selected, so no
// values of a deleted or deselected row remain. Labels missing from the form are skipped.
void LvSizeListWndController::selectionChanged()
{
    const int row = selectedRow();
    auto show = [&](QLabel* label, const char* key) {
        if (label != nullptr) {
            label->setText(row >= 0 ? m_rows[row][key] : QString());
        }
    };
    show(m_txtLength, "length");
    show(m_txtWidth, "width");
    show(m_txtDenommination, "denommination");
}

// Mode 0 adds and mode 1 edits. The mode follows from whether a row was given, so the two can't
// contradict each other.
void LvSizeListWndController::openAdd(int entry, const OptionRow* row)
{
    (void)m_addWnd->openWindow(this, row == nullptr ? 0 : 1, row, entry);
}

// ---- Add or edit one custom size

LvSizeAddWndController::LvSizeAddWndController(const SizeFormTraits& traits)
    : m_traits(traits), m_iRadioIndex(traits.millimetreTag), m_nUnit(traits.millimetreTag)
{
}

std::int32_t LvSizeAddWndController::openWindow(LvSizeListWndController* list,
                                                std::int16_t openMode, const OptionRow* row,
                                                std::int32_t index)
{
    const char* failTitle = "AddCustPaper Window Failed to Open!";
    if (list == nullptr) {
        // The null parent makes openOver() report the failure in the usual way, without any member
        // being changed first.
        return openOver(nullptr, m_traits.form, failTitle);  // the alert and -50
    }
    // Everything readConfig() looks at is set before openOver(), which calls it. The row is copied
    // because the list rebuilds its own rows while this window may still need the values.
    m_list = list;
    m_siOpenMode = openMode;
    m_s32Index = index;
    m_pcpsDt = row != nullptr ? std::optional<OptionRow>(*row) : std::nullopt;
    m_settings = list->settings();
    if (!m_wired && open(m_traits.form) == 0) {
        wire();
    }
    const std::int32_t r = openOver(list, m_traits.form, failTitle);
    // opened() comes after the filling, so a subclass can correct what depends on the device, such
    // as the limits and range texts. beginChangeText() then takes the numbers first shown as the
    // last edit, so a change of unit right after opening has a value to return to.
    if (r == 0) {
        opened();
        beginChangeText();
    }
    return r;
}

void LvSizeAddWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_txtLength = child<QLineEdit>(w, "m_txtLength");
    m_txtWidth = child<QLineEdit>(w, "m_txtWidth");
    m_txtCustomSizeName = child<QLineEdit>(w, "m_txtCustomSizeName");
    m_rdInch = child<QRadioButton>(w, "m_rdInch");
    m_rdMM = child<QRadioButton>(w, "m_rdMM");
    m_txtValidHeight = child<QLabel>(w, "m_txtValidHeight");
    m_txtValidWidth = child<QLabel>(w, "m_txtValidWidth");
    if (m_txtCustomSizeName != nullptr) {
        auto* f = new LvTextFormatter(62, 0, 0, false);
        f->setParent(m_txtCustomSizeName);
        f->attach(m_txtCustomSizeName);
        m_formatters.push_back(f);
    }
    for (QLineEdit* field : {m_txtWidth, m_txtLength}) {
        if (field != nullptr) {
            QObject::connect(field, &QLineEdit::textChanged, this,
                             [this, field] { changeControlNum(field); });
        }
    }
    // The unit tags are 0 and 1, and the form's traits say which of them is millimetres; the other
    // is 1 minus it. With the paper window's millimetre tag of 1, inches are 0. The tag is also
    // what gets stored as the size's unit.
    const int mmTag = m_traits.millimetreTag;
    if (m_rdMM != nullptr) {
        QObject::connect(m_rdMM, &QRadioButton::clicked, this,
                         [this, mmTag] { radioAction(mmTag); });
    }
    if (m_rdInch != nullptr) {
        QObject::connect(m_rdInch, &QRadioButton::clicked, this,
                         [this, mmTag] { radioAction(1 - mmTag); });
    }
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { closeWindow(); });
    connectButton(w, "m_btnHelp", [this] { helpPage(m_traits.helpKey); });
    wireMore();
}

// Replaces the formatters of both number fields with ones for the unit now shown, so m_iRadioIndex
// has to be set before the call. The name field's formatter is left alone, because only those
// whose parent is a number field are removed.
void LvSizeAddWndController::setFormatters()
{
    const SizeTextDigits digits = sizeTextDigits(millimetres());
    for (QLineEdit* field : {m_txtWidth, m_txtLength}) {
        // the field's earlier formatter goes with the unit
        for (auto it = m_formatters.begin(); it != m_formatters.end();) {
            if ((*it)->parent() == field) {
                // The beeps are saved and the event filter is taken off before the formatter is
                // deleted. erase() gives the next position, so the loop must not advance by itself
                // in this branch.
                m_beeps += (*it)->beeps();
                field->removeEventFilter(*it);
                delete *it;
                it = m_formatters.erase(it);
            } else {
                ++it;
            }
        }
        auto* f = new LvTextFormatter(digits.length, digits.before, digits.after, true);
        // The parent gives the field ownership and is also the mark by which the loop above finds
        // this formatter at the next change of unit.
        f->setParent(field);
        f->attach(field);
        m_formatters.push_back(f);
    }
}

std::int32_t LvSizeAddWndController::readConfig()
{
    if (m_txtLength == nullptr || m_txtWidth == nullptr || m_txtCustomSizeName == nullptr ||
        m_rdInch == nullptr || m_rdMM == nullptr || m_list == nullptr) {
        return lv::plat::kWndParamErr;
    }
    const bool adding = m_siOpenMode == 0;
    const std::optional<std::string> newName =
        adding ? lv::plat::localizedString("NewCustomPaperVName") : std::nullopt;
    // Editing needs the row's values and adding needs the localized first name. Without them there
    // is nothing to show, and the failure status keeps the window from opening.
    if ((!adding && !m_pcpsDt) || (adding && !newName)) {
        MsgAlert("Form Initialization Failed!", "System Error Occured!", 1);
        return lv::plat::kWndGeneralFailure;
    }
    // a new size starts in inches under language 0, else in millimetres
    const bool inches = adding ? lv::core::appState().LANG_ID.load() == 0
                               : (*m_pcpsDt)["denommination"] == m_list->strInch();
    // The unit is set first because the formatters and range texts below are chosen by it.
    m_iRadioIndex = inches ? 1 - m_traits.millimetreTag : m_traits.millimetreTag;
    (inches ? m_rdInch : m_rdMM)->setChecked(true);
    setFormatters();
    // Raised while the fields are filled, so that the change handlers neither beep nor take the
    // program's texts for edits. The last accepted texts are cleared here and set again from the
    // filled fields.
    m_bRestoring = true;
    m_strNum.clear();
    // A new size starts as 8.5 by 11 inches or 210 by 297 mm, that is US Letter or A4. An existing
    // size is shown with the very texts of its list row, already formatted for its unit.
    if (adding) {
        auto number = [](double v, std::uint8_t digits) {
            return QString::fromStdString(CreateStringWithDouble(v, digits).value_or(""));
        };
        setFieldText(m_txtCustomSizeName, QString::fromStdString(*newName));
        setFieldText(m_txtWidth, number(inches ? 8.5 : 210.0, 1));
        setFieldText(m_txtLength, number(inches ? 11.0 : 297.0, inches ? 0 : 1));
    } else {
        setFieldText(m_txtCustomSizeName, (*m_pcpsDt)["name"]);
        setFieldText(m_txtWidth, (*m_pcpsDt)["width"]);
        setFieldText(m_txtLength, (*m_pcpsDt)["length"]);
    }
    m_strNum[m_txtWidth] = m_txtWidth->text();
    m_strNum[m_txtLength] = m_txtLength->text();
    textsShown();
    m_bRestoring = false;
    showRanges();
    return 0;
}

// Shows the allowed ranges in the current unit, with the locale's decimal separator put in for
// both numbers. A missing text is logged and its label keeps what it showed. It has to run again
// after each change of unit or device.
void LvSizeAddWndController::showRanges()
{
    const SizeLimits l = limits();
    const bool mm = millimetres();
    const std::string sep = decimalSeparator();
    const std::pair<QLabel*, const char*> labels[2] = {
        {m_txtValidWidth, mm ? l.widthRangeMM : l.widthRangeInch},
        {m_txtValidHeight, mm ? l.lengthRangeMM : l.lengthRangeInch}};
    for (const auto& [label, key] : labels) {
        const std::optional<std::string> format = lv::plat::localizedString(key);
        if (!format) {
            lv::plat::console().write(
                lv::plat::SysLogPriority::Warning,
                std::string("Method updateControlStatusForDeviceChange:strBaseTitle's ") +
                    (label == m_txtValidWidth ? "width" : "length") + " value is NULL");
            continue;
        }
        if (label != nullptr) {
            label->setText(QString::fromStdString(lv::plat::fillFormat(*format, {sep, sep})));
        }
    }
}

// Puts a computed number into a field as if it had been accepted: m_strNum is updated by hand,
// because the change handler does nothing while m_bRestoring is up. The flag's earlier state is
// restored instead of cleared, so a caller that raised it stays protected.
void LvSizeAddWndController::showNumber(QLineEdit* field, double value)
{
    const std::optional<std::string> s = CreateStringWithDouble(value, millimetres() ? 1 : 2);
    if (!s) {
        MsgAlert("Size Refresh Failed!", "System Error Occured!", support::low16(-4960));
        return;
    }
    const bool was = m_bRestoring;
    m_bRestoring = true;
    setFieldText(field, QString::fromStdString(*s));
    m_strNum[field] = field->text();
    m_bRestoring = was;
}

// Remembers the numbers of the last accepted edit together with their unit. radioAction()
// deliberately does not call it, so these stay the typed values however often the unit is
// switched.
void LvSizeAddWndController::beginChangeText()
{
    m_dWidth = GetDoubleWithString(m_txtWidth->text().toUtf8().constData(), 2);
    m_dLength = GetDoubleWithString(m_txtLength->text().toUtf8().constData(), 2);
    m_nUnit = m_iRadioIndex;
}

// Accepted text becomes the one to fall back on and its numbers become the last edit. Refused text
// is replaced by the last accepted text, with m_bRestoring raised so that this replacement is not
// judged in turn.
void LvSizeAddWndController::changeControlNum(QLineEdit* field)
{
    if (m_bRestoring || !isWindowOpenning()) {
        return;
    }
    const QString text = field->text();
    if (isAcceptedSizeText(text, millimetres())) {
        m_strNum[field] = text;
        beginChangeText();
        return;
    }
    beep();
    m_bRestoring = true;
    setFieldText(field, m_strNum[field]);
    m_bRestoring = false;
}

void LvSizeAddWndController::radioAction(int tag)
{
    if (tag == m_iRadioIndex) {
        return;
    }
    // Both numbers are read before the unit changes, since the fields are overwritten further
    // down. They are still in the old unit, which is what the conversion below expects.
    const double width = GetDoubleWithString(m_txtWidth->text().toUtf8().constData(), 2);
    const double length = GetDoubleWithString(m_txtLength->text().toUtf8().constData(), 2);
    m_iRadioIndex = tag;
    const bool mm = millimetres();
    (mm ? m_rdMM : m_rdInch)->setChecked(true);
    setFormatters();
    showRanges();
    // Converting to and fro would lose precision to the shown decimals: 210.0 mm is about 8.2677
    // inches, and 8.27 inches is 210.058 mm. Since m_nUnit is the unit of the last edit, switching
    // back shows 210.0 again.
    if (tag == m_nUnit) {
        // back to the unit of the last edit: the numbers typed then, not a conversion
        showNumber(m_txtWidth, m_dWidth);
        showNumber(m_txtLength, m_dLength);
    } else {
        showNumber(m_txtWidth, mm ? GetMM(width) : GetInch(width));
        showNumber(m_txtLength, mm ? GetMM(length) : GetInch(length));
    }
}

// Checks the size before the name and stores nothing until both pass. The size goes to storeSize()
// in the unit shown, together with the unit's tag, and is not converted.
std::int32_t LvSizeAddWndController::saveConfig()
{
    if (m_txtWidth->text().isEmpty() || m_txtLength->text().isEmpty()) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(-4960));
        return m_traits.missingValue;
    }
    const double width = GetDoubleWithString(m_txtWidth->text().toUtf8().constData(), 2);
    const double length = GetDoubleWithString(m_txtLength->text().toUtf8().constData(), 2);
    if (const auto refused = sizeRefusal(limits(), width, length, millimetres())) {
        const std::string sep = decimalSeparator();
        refuse(*refused, {sep, sep, sep, sep});
        return kRefused;
    }
    QString name = m_txtCustomSizeName->text();
    if (name.trimmed().isEmpty()) {
        refuse("CustomPageInvalidName");
        return kRefused;
    }
    // The name is cut first and trimmed second, so a cut that falls behind a space leaves none at
    // the end.
    name = name.left(62).trimmed();
    return storeSize(name.toStdString(), width, length, static_cast<signed char>(m_iRadioIndex));
}

void LvSizeAddWndController::okAction()
{
    if (saveConfig() == kRefused) {
        return;
    }
    // The list is read again after the window has closed, so it shows what the store now holds.
    // This also clears the list's selection.
    closeWindow();
    if (m_list != nullptr) {
        (void)m_list->readConfig();
    }
}

// ---- Custom paper sizes

LvCustomSizeOptionWndController::LvCustomSizeOptionWndController()
    : LvSizeListWndController(std::make_unique<LvAddCustPaperWndController>())
{
}

// The cast holds because the constructor above creates the add window as exactly this type.
LvAddCustPaperWndController& LvCustomSizeOptionWndController::addWindow()
{
    return static_cast<LvAddCustPaperWndController&>(*m_addWnd);
}

// The index is the position of the size in use. It is kept up to date by deletions and given back
// to the settings window on closing.
std::int32_t LvCustomSizeOptionWndController::openWindow(SettingsHost* settings, std::uint8_t index)
{
    m_settings = settings;
    m_u8Index = index;
    if (settings != nullptr && !m_wired && open("CustomSizeOptionWindow") == 0) {
        wireSizeList("CustSizeLstURL");
    }
    const std::int32_t r =
        openOverSettings(settings, "CustomSizeOptionWindow", "CustomSize Window Failed to Open!");
    // Done only after a successful opening, which also proves that settings is not null here.
    if (r == 0 && m_txtCustInvalid != nullptr) {
        m_txtCustInvalid->setVisible(lv::models::model8830(settings->deviceType()));
    }
    return r;
}

long LvCustomSizeOptionWndController::storedCount() const
{
    return NConfigMethods::GetCustomPagesCount();
}

// The status is dropped on purpose: a size that can't be read keeps an empty name, and
// readConfig() treats that as the end of the list.
StoredSize LvCustomSizeOptionWndController::storedSize(long entry) const
{
    StoredSize s;
    (void)NConfigMethods::GetCustomPageConfig(entry, &s.name, &s.width, &s.length, &s.unit);
    return s;
}

// The entry is removed first and the list is then written with SaveConfig(), which is skipped if
// the removal failed. The result is the first failure or 0.
std::int32_t LvCustomSizeOptionWndController::deleteEntry(long entry)
{
    std::int32_t r = NConfigMethods::DeleteCustomPage(entry);
    if (r == 0) {
        r = NConfigMethods::SaveConfig(kCfgCustomPagesizes);
    }
    return r;
}

void LvCustomSizeOptionWndController::afterDeleting(int)
{
    // the size the profile used is gone: the profile falls back to the first size at once
    const auto& app = lv::core::appState();
    if (m_settings != nullptr && app.m_bHopdeck.load() == 1 && app.m_iHopdeck.load() != 1) {
        m_settings->reportChange();
    }
    (void)NConfigMethods::SetConfig(kCfgPageSizeCode, 1L);
    if (NConfigMethods::SaveConfig(kCfgPageSizeCode) != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(-4960));
    }
    // The profile being edited gets the same 1 as the stored configuration, and as m_u8Index got
    // from indexAfterDeleting(). If one of the three were left out, the window would show a size
    // other than the one in use.
    if (m_settings != nullptr) {
        m_settings->profile().setValue(ProfileField::PageSizeCode, 1);
        m_settings->reportChange();
    }
}

// Runs at the end of closeWindow(), so the settings window rebuilds its size choice with the sizes
// just edited and the index as deletions have moved it.
void LvCustomSizeOptionWndController::handBack()
{
    if (m_settings != nullptr) {
        m_settings->updateCustPageListPopupButton(m_u8Index);
    }
}

// The traits are given by position: form name, help key, the tag that means millimetres, and the
// status saveConfig() returns for an empty size field.
LvAddCustPaperWndController::LvAddCustPaperWndController()
    : LvSizeAddWndController({"CustomAddPaper", "CustSizeAddURL", 1, lv::plat::kWndGeneralFailure})
{
}

void LvAddCustPaperWndController::wireMore()
{
    if (m_txtCustomSizeName != nullptr) {
        QObject::connect(m_txtCustomSizeName, &QLineEdit::textChanged, this,
                         [this] { changeControlName(); });
    }
}

void LvAddCustPaperWndController::opened()
{
    updateControlStatusForDeviceChange(m_settings != nullptr ? m_settings->deviceType() : 0);
}

SizeLimits LvAddCustPaperWndController::limits() const
{
    return customPaperSizeLimits(m_deviceType);
}

// The name just shown becomes the one changeControlName() restores when a text is too long.
void LvAddCustPaperWndController::textsShown()
{
    m_strCustomSizeName = m_txtCustomSizeName->text();
}

// The device type is kept because limits() uses it again on saving; the range texts and the later
// check therefore follow the same limits.
void LvAddCustPaperWndController::updateControlStatusForDeviceChange(std::uint8_t deviceType)
{
    m_deviceType = deviceType;
    showRanges();
}

// A second guard on the length besides the field's formatter. Up to 62 characters the text is
// remembered; a longer one is replaced by the last that fitted.
void LvAddCustPaperWndController::changeControlName()
{
    if (m_bRestoring || !isWindowOpenning()) {
        return;
    }
    if (m_txtCustomSizeName->text().size() <= 62) {
        m_strCustomSizeName = m_txtCustomSizeName->text();
        return;
    }
    beep();
    m_bRestoring = true;
    setFieldText(m_txtCustomSizeName, m_strCustomSizeName);
    m_bRestoring = false;
}

// The entry number decides between the two uses: addAction() passes the number after the last
// entry, editAction() that of an existing one. A failure is reported here, so callers need only
// the status.
std::int32_t LvAddCustPaperWndController::storeSize(const std::string& name, double width,
                                                    double length, signed char unit)
{
    std::int32_t r = NConfigMethods::SetCustomPageConfig(m_s32Index, name, width, length, unit);
    if (r == 0) {
        r = NConfigMethods::SaveConfig(kCfgCustomPagesizes);
    }
    if (r != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(-4960));
    }
    return r;
}

// ---- Save the shown settings as a named profile

namespace {
// Lets the caller of saveConfig() tell a refused name from a failure of the store.
constexpr std::int32_t kInvalidName = 4353;
}  // namespace

LvSaveSettingWndController::~LvSaveSettingWndController() { m_sheetWindowController.reset(); }

std::int32_t LvSaveSettingWndController::openWindow(SettingsHost* settings,
                                                    std::int16_t configListItemIndex)
{
    // Starts each opening without a pending change; only takeOver() raises the flag.
    m_bAnyWindowValueChanged = false;
    m_settings = settings;
    m_configItemIndex = configListItemIndex;
    if (settings != nullptr && !m_wired && open("SaveSettingWindow") == 0) {
        m_wired = true;
        m_txtProfileName = child<QLineEdit>(window(), "m_txtProfileName");
        if (m_txtProfileName != nullptr) {
            auto* f = new LvTextFormatter(32, 0, 0, false);
            f->setParent(m_txtProfileName);
            f->attach(m_txtProfileName);
            m_formatters.push_back(f);
        }
        // Wraps a button's action so that the dock icon is refreshed after it. The inner function
        // holds its own copy of f, which it needs because the parameter is gone by the time a
        // button is pressed.
        auto withDock = [this](const std::function<void()>& f) {
            return [this, f] {
                f();
                if (m_settings != nullptr) {
                    m_settings->refreshDockIcon();
                }
            };
        };
        connectButton(window(), "m_btnOK", withDock([this] { okAction(); }));
        connectButton(window(), "m_btnCancel", withDock([this] { closeWindow(); }));
        connectButton(window(), "m_btnHelp", withDock([this] { helpPage("AddNewProfileURL"); }));
    }
    // The field is emptied on each opening, since the form is kept and would still show the name
    // typed last time.
    if (m_txtProfileName != nullptr) {
        setFieldText(m_txtProfileName, QString());
    }
    return openOverSettings(settings, "SaveSettingWindow", "Form Openning Failed!");
}

// The length is counted without surrounding spaces, which are also dropped on saving: a name of
// blanks is refused, and 1 to 32 remaining characters are accepted.
bool LvSaveSettingWndController::isValidName(const QString& name)
{
    const QString t = name.trimmed();
    return !t.isEmpty() && t.size() <= 32;
}

// Ends in one of two ways. A free name is added as a new profile and taken over at once. A name
// already in use only brings up a question; 0 is then returned with nothing saved yet, and the
// work goes on in sheetWindowAction().
std::int32_t LvSaveSettingWndController::saveConfig()
{
    if (m_txtProfileName == nullptr || !isValidName(m_txtProfileName->text())) {
        refuse("ProfileInvalidName");
        return kInvalidName;
    }
    const std::string t = m_txtProfileName->text().trimmed().toStdString();
    long d = 20;
    std::int32_t r = NConfigMethods::GetConfigRepeatSettingIndex(t, &d);
    if (r != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(r));
        return lv::plat::kWndGeneralFailure;
    }
    const long count = NConfigMethods::GetConfigSettingCount();
    // A position from 0 to count - 1 means that a profile already holds the name. With 5 profiles,
    // 0 to 4 lead to the question, while the starting value 20 lies outside and counts as free.
    if (d >= 0 && d <= count - 1) {
        if (!m_sheetWindowController) {
            m_sheetWindowController = std::make_unique<lv::plat::LvSheetWndController>(this);
        }
        if (window() == nullptr || m_sheetWindowController->openWindow(5) != 0 ||
            m_sheetWindowController->window() == nullptr) {
            m_sheetWindowController.reset();
            MsgAlert("Save Setting Failed!", "System Error Occured!", -3);
            return lv::plat::kWndGeneralFailure;
        }
        // The question is cut to 255 characters after the name has been put in, so a long name or
        // translation shortens the end of the question.
        const std::string question =
            QString::fromStdString(lv::plat::fillFormat(loc("ReplaceConfigMsg").toStdString(), {t}))
                .left(255)
                .toStdString();
        m_sheetWindowController->setText(question, std::string());
        // Yes writes over the profile that holds the name: No (keep it) is the default, Esc
        // the hidden Cancel, which keeps it too
        m_sheetWindowController->setButton(0, lv::plat::kSheetYes, true, false, false);
        m_sheetWindowController->setButton(1, lv::plat::kSheetNo, true, true, false);
        m_sheetWindowController->setButton(2, lv::plat::kSheetCancel, false, false, true);
        m_sheetWindowController->showWindow(window());
        return 0;
    }
    // The new profile goes behind the last one. The count is read again afterwards, so count - 1
    // is the position just added.
    r = NConfigMethods::AddConfigSettingAtIndex(count, t);
    if (r != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(r));
        return lv::plat::kWndGeneralFailure;
    }
    takeOver(NConfigMethods::GetConfigSettingCount() - 1);
    return 0;
}

// Makes the profile at this position current, then closes. The flag must be raised before
// closeWindow(), which reads it to report the change and clears it. The host's two calls follow in
// this order: the shown settings are kept first, then the configuration is read again.
void LvSaveSettingWndController::takeOver(long index)
{
    (void)NConfigMethods::SetConfigSettingIndex(index);
    m_bAnyWindowValueChanged = true;
    closeWindow();
    (void)m_settings->keepShownSettings();
    (void)m_settings->readConfig();
}

// The status is not needed here: the window closes only through takeOver() or Cancel, so after a
// refusal, a failure or an open question it simply stays.
void LvSaveSettingWndController::okAction() { (void)saveConfig(); }

void LvSaveSettingWndController::sheetWindowAction(lv::plat::LvSheetWndController* sender,
                                                   int button, std::uint32_t)
{
    if (sender != m_sheetWindowController.get()) {
        return;
    }
    if (m_settings != nullptr) {
        m_settings->refreshDockIcon();
    }
    // Only the first button, Yes, goes on. Any other answer drops the sheet and leaves the window
    // open with the typed name, so it can be changed.
    if (button != 0) {
        releaseSheetLater(m_sheetWindowController);  // another name, or Cancel
        return;
    }
    // The position is looked up again from the name in the field, because saveConfig() does not
    // keep the one it found.
    const std::string t = m_txtProfileName->text().trimmed().toStdString();
    long d = 20;
    if (NConfigMethods::GetConfigRepeatSettingIndex(t, &d) != 0) {
        return;
    }
    // With 5 profiles the new one is added at position 5, its settings replace those at 0, and
    // position 5 is deleted again. The count ends where it began, and takeOver() then selects 0.
    if (d == 0) {
        // the default profile keeps its place: a new profile's settings are copied into it
        const long position = NConfigMethods::GetConfigSettingCount();
        if (NConfigMethods::AddConfigSettingAtIndex(position, t) != 0 ||
            NConfigMethods::ReplaceConfigSettingAtIndex(position, 0) != 0 ||
            NConfigMethods::DeleteConfigSettingAtIndex(position) != 0) {
            return;
        }
    } else if (NConfigMethods::AddConfigSettingAtIndex(d, t) != 0) {
        return;
    }
    releaseSheetLater(m_sheetWindowController);
    takeOver(d);
}

// Reports a change only when takeOver() has switched the profile, so Cancel and Esc leave the
// settings window unmarked. The flag is cleared so that a second closing does not report again.
void LvSaveSettingWndController::closeWindow()
{
    if (m_bAnyWindowValueChanged && m_settings != nullptr) {
        m_settings->reportChange();
    }
    m_bAnyWindowValueChanged = false;
    LvOptionWndController::closeWindow();
}

// ---- The user's applications

QImage applicationIcon(const std::string& location, int side)
{
    return CreateNSImageFromICON(applicationIconRef(location), side);
}

LvAppListWndController::LvAppListWndController()
    : m_addAppWindowController(std::make_unique<LvAddAppWndController>())
{
}

LvAppListWndController::~LvAppListWndController() { m_sheet.reset(); }

LvOptionWndController* LvAppListWndController::childWindow() const
{
    return m_addAppWindowController.get();
}

std::int32_t LvAppListWndController::openWindow(SettingsHost* settings, std::uint8_t index)
{
    m_settings = settings;
    m_u8Index = index;
    if (settings != nullptr && !m_wired && open("AppListWindow") == 0) {
        wireList("m_tblApp");
        connectButton(window(), "m_btnHelp", [this] { helpPage("AppLstURL"); });
    }
    return openOverSettings(settings, "AppListWindow", "Applist Window Failed to Open!");
}

// Reads the applications from the store, entries 1 to count. A missing name fails the whole
// reading with an alert, while a missing location is kept as an empty text and the row is still
// shown.
std::int32_t LvAppListWndController::readConfig()
{
    if (m_table == nullptr || m_btnAdd == nullptr || m_btnEdit == nullptr ||
        m_btnRemove == nullptr) {
        return lv::plat::kWndParamErr;
    }
    m_rows.clear();
    const long count = NConfigMethods::GetAppListCount(false);
    for (long n = 1; n <= count; ++n) {
        std::optional<std::string> name;
        std::optional<std::string> location;
        (void)NConfigMethods::GetAppListConfig(n, 0, &name, false);
        (void)NConfigMethods::GetAppListConfig(n, 1, &location, false);
        if (!name) {
            MsgAlert("Configuration Reading failed!", "System Error Occured!", 1);
            return lv::plat::kWndGeneralFailure;
        }
        OptionRow row;
        row["name"] = QString::fromStdString(*name);
        row["loca"] = QString::fromStdString(location.value_or(std::string()));
        m_rows.push_back(std::move(row));
    }
    fillTable();
    // The icons are set after fillTable(), which creates the table's items. A row whose icon can't
    // be made keeps its name without one.
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const QImage icon = rowIcon(r);
        if (!icon.isNull() && m_table->item(r, 0) != nullptr) {
            m_table->item(r, 0)->setIcon(QIcon(QPixmap::fromImage(icon)));
        }
    }
    return 0;
}

// Gives a null image for a row outside the list or one without a location; callers test for that.
QImage LvAppListWndController::rowIcon(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return {};
    }
    const auto it = m_rows[row].find("loca");
    return it == m_rows[row].end() ? QImage() : applicationIcon(it->second.toStdString(), 18);
}

// The row is not needed: the add window reads the entry from the store by its number and takes a
// number past the end as a new one.
void LvAppListWndController::openAdd(int entry, const OptionRow*)
{
    (void)m_addAppWindowController->openWindow(this, static_cast<std::int16_t>(entry));
}

std::int32_t LvAppListWndController::deleteEntry(long entry)
{
    std::int32_t r = NConfigMethods::DeleteAppListItem(entry, false);
    if (r == 0) {
        r = NConfigMethods::SaveConfig(kCfgApplicationList);
    }
    return r;
}

// Turns a row of the user's own applications into a position in the same count as m_u8Index,
// behind the preset and extension applications. With 3 preset ones and 1 extension, row 0 gives 0
// + 4 + 2 = 6. A change to how the settings window counts its choices has to be matched here.
int LvAppListWndController::positionOf(int row) const
{
    return row +
           (m_settings != nullptr ? m_settings->presetAppCount() + m_settings->extAppCount() : 0) +
           2;
}

// m_u8Index is one higher than what the settings window's popup takes, hence the subtraction.
// Deletions have already moved the index by then.
void LvAppListWndController::handBack()
{
    if (m_settings != nullptr) {
        m_settings->updateAppListPopupButton(m_u8Index - 1);
    }
}

// List and entry number are stored before openOver(), whose readConfig() call uses the number to
// choose between a new and an existing application.
std::int32_t LvAddAppWndController::openWindow(LvAppListWndController* list, std::int16_t index)
{
    m_appListWindow = list;
    m_appListItemIndex = index;
    if (list != nullptr) {
        m_settings = list->settings();
    }
    if (list != nullptr && !m_wired && open("AddAppWindow") == 0) {
        wire();
    }
    return openOver(list, "AddAppWindow", "Add Application Window Failed to Open!");
}

void LvAddAppWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_txtAppName = child<QLineEdit>(w, "m_txtAppName");
    m_txtAppLocal = child<QLineEdit>(w, "m_txtAppLocal");
    if (m_txtAppName != nullptr) {
        auto* f = new LvTextFormatter(62, 0, 0, false);
        f->setParent(m_txtAppName);
        f->attach(m_txtAppName);
        m_formatters.push_back(f);
    }
    connectButton(w, "m_btnBrowser", [this] { browserAction(); });
    connectButton(w, "m_btnOK", [this] { okAction(); });
    connectButton(w, "m_btnCancel", [this] { closeWindow(); });
    connectButton(w, "m_btnHelp", [this] { helpPage("AppAddURL"); });
}

std::int32_t LvAddAppWndController::readConfig()
{
    if (m_txtAppName == nullptr || m_txtAppLocal == nullptr) {
        return lv::plat::kWndParamErr;
    }
    std::optional<std::string> name;
    std::optional<std::string> location;
    // No mode is passed in; the number decides. With three stored applications, 1 to 3 show that
    // entry, and 4 starts with the localized new name and an empty location.
    if (m_appListItemIndex <= NConfigMethods::GetAppListCount(false)) {
        (void)NConfigMethods::GetAppListConfig(m_appListItemIndex, 0, &name, false);
        (void)NConfigMethods::GetAppListConfig(m_appListItemIndex, 1, &location, false);
    } else {
        name = loc("NewApplicationName").toStdString();
        location = std::string();
    }
    setFieldText(m_txtAppName, QString::fromStdString(name.value_or(std::string())));
    setFieldText(m_txtAppLocal, QString::fromStdString(location.value_or(std::string())));
    return 0;
}

// A chooser function, when set, takes the place of the file dialog. Cancelling leaves the location
// as it was.
void LvAddAppWndController::browserAction()
{
    std::optional<std::string> chosen;
    if (m_chooser) {
        chosen = m_chooser(window());
    } else {
        QFileDialog dialog(window());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(
            {QStringLiteral("Applications (*.desktop *.app *.APP)"), QStringLiteral("* (*)")});
        dialog.setLabelText(QFileDialog::Accept, loc("ChooseButtonTitle"));
        dialog.setDirectory(QStringLiteral("/usr/share/applications"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().front().toStdString();
        }
    }
    // A path ending in a slash, such as "/opt/", has no file name and is ignored, so a folder
    // given that way does not reach the field.
    if (chosen && !std::filesystem::path(*chosen).filename().empty()) {
        setFieldText(m_txtAppLocal, QString::fromStdString(*chosen));
    }
}

// The location is checked before the name, so when both are empty the user is told about the
// location first. Spaces are ignored for the check, but the location is stored exactly as the
// field shows it.
std::int32_t LvAddAppWndController::saveConfig()
{
    const QString location = m_txtAppLocal->text();
    if (location.trimmed().isEmpty()) {
        refuse("AppInvalidLocation");
        return kRefused;
    }
    QString name = m_txtAppName->text();
    if (name.trimmed().isEmpty()) {
        refuse("AppInvalidName");
        return kRefused;
    }
    // Cut to the same 62 characters that the field's formatter allows, then trimmed, so that the
    // cut leaves no space at the end.
    name = name.left(62).trimmed();
    std::int32_t r = NConfigMethods::SetAppListConfig(m_appListItemIndex, name.toStdString(),
                                                      location.toStdString(), false);
    if (r == 0) {
        r = NConfigMethods::SaveConfig(kCfgApplicationList);
    }
    if (r != 0) {
        MsgAlert("Save Setting Failed!", "System Error Occured!", support::low16(-4960));
        return lv::plat::kWndGeneralFailure;
    }
    return 0;
}

void LvAddAppWndController::okAction()
{
    if (saveConfig() == kRefused) {
        return;
    }
    // After closing, the list is read again from the store, which brings the new name and icon
    // into its table.
    closeWindow();
    if (m_appListWindow != nullptr) {
        (void)m_appListWindow->readConfig();
    }
}

}  // namespace lv::ui
