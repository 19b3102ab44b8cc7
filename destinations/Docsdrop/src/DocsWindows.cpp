// The online document destination's windows, built in code on the platform's window base.
//
// Contents
//   newDialog(), control(), titled(), bar()   the widgets' makers; texts by key
//   buildLogInWindow() ... buildConfigWindow() each window's widgets, one builder a window
//   localText()                   a text of the destination's strings table
//   STGDLoginWindowController     the login window, run modally: the account's checks before
//                                 its answer, the message after a refused login
//   STGDUploadWindowController    the upload's progress: the file in turn, the bytes sent of
//                                 that file and of all, closing when finished, the end posted
//   STGDWaitingController         the waiting window of the JPEG conversion
//   STGDLoginWaitController       the wait for the service's login answer, with Cancel
//   STGDOCRInfoWndController      the recognition's progress: files, pages and the step of
//                                 the page in work, read on a timer; Cancel
//   STGDConfigWndController       the settings window: recognition language and pages, keeping
//                                 the files, the account kept in the secret store; its close
//                                 posted to the manager or the Zarer Aror
#include "lvdocs/DocsWindows.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/Forms.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/NotificationQueue.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace lv::docs {

namespace {

// The builders' texts and localText are looked up in the same bundle, so one strings table serves
// the widgets and the messages set later.
constexpr const char* kBundle = "Bundles/Docsdrop.bundle";
constexpr int kBarScale = 100;  // progress bars show hundredths

void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

/// The destination's text for a key of its table; other texts stay.
QString bundleTextOr(const QString& text)
{
    // A label built with an empty text, such as m_txtNotFirstLogin, is left alone instead of being
    // looked up.
    if (text.isEmpty()) {
        return text;
    }
    const std::string value = lv::dest::getLocalString(kBundle, text.toStdString());
    return value == lv::dest::kNoValue ? text : QString::fromStdString(value);
}

void fillBundleTexts(QWidget* root) { lv::plat::fillFormTexts(root, bundleTextOr); }

// Finds a widget by its object name and gives null without a window, for an unknown name or for a
// widget of another type. The names must match the builders' letter for letter, as many callers
// use the result without a null test.
template <typename T>
T* part(QWidget* window, const char* name)
{
    return window != nullptr ? window->findChild<T*>(name) : nullptr;
}

// Shows units of 1048576 bytes with two decimals: 1572864 bytes give 1.50, followed by the text
// for MB.
QString megabytes(std::uint64_t bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", static_cast<double>(bytes) / 1048576.0);
    return QString::fromStdString(text + localText("MB"));
}

// The notification is queued rather than posted on the spot, so a caller such as clickCancel can
// go on to close its window. Coalescing on the name merges notifications of the same name that are
// still waiting.
void enqueueLocal(const char* name)
{
    lv::plat::NotificationQueue::defaultQueue().enqueue(
        {name, nullptr, nullptr}, lv::plat::PostingStyle::Asap, lv::plat::kCoalesceOnName);
}

/// The texts of a new window: keys of the suite's table first, then the destination's own.
void fillTexts(QWidget* root)
{
    lv::plat::fillFormTexts(root);
    // This pass sees the texts as the suite's table left them; those the bundle does not know stay
    // unchanged through bundleTextOr.
    fillBundleTexts(root);
}

// The dialog has no parent and belongs to the caller. Its title goes in as a key, which is why the
// builders call fillTexts as their last step.
std::unique_ptr<QDialog> newDialog(const char* name, int width, int height, const char* title)
{
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName(name);
    dialog->resize(width, height);
    dialog->setWindowTitle(title);
    return dialog;
}

/// A control of `parent` at a fixed place, named like its controller field.
template <typename T>
T* control(QWidget* parent, const char* name, QRect place)
{
    // The Qt parent owns the widget and deletes it, so the pointer returned is for use and must
    // not be deleted.
    auto* widget = new T(parent);
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

/// A control showing a text, a key of the texts' tables.
template <typename T>
T* titled(QWidget* parent, const char* name, QRect place, const char* text)
{
    auto* widget = control<T>(parent, name, place);
    widget->setText(text);
    return widget;
}

/// A progress bar, its figures left to the window's own labels.
QProgressBar* bar(QWidget* parent, const char* name, QRect place)
{
    auto* progress = control<QProgressBar>(parent, name, place);
    progress->setTextVisible(false);
    return progress;
}

// The two description labels share one place. showModelWindowWithCode and showMessage make sure
// that one is hidden when the other is shown.
std::unique_ptr<QWidget> buildLogInWindow()
{
    auto window = newDialog("STGDLogInWnd", 420, 206, "STGD_LOGIN_WND_TITLE");
    QDialog* w = window.get();
    titled<QLabel>(w, "m_txtFirstLogin", {20, 14, 380, 36}, "LOGIN_FIRST_DESC")->setWordWrap(true);
    titled<QLabel>(w, "m_txtNotFirstLogin", {20, 14, 380, 36}, "")->setWordWrap(true);
    titled<QLabel>(w, "m_txtUserNameLabel", {20, 60, 110, 24}, "LOGIN_USER_NAME");
    control<QLineEdit>(w, "m_txtUserName", {140, 60, 260, 24})->setMaxLength(kMaxAccountChars);
    titled<QLabel>(w, "m_txtPasswordLabel", {20, 94, 110, 24}, "LOGIN_PASSWORD");
    auto* password = control<QLineEdit>(w, "m_txtPassword", {140, 94, 260, 24});
    password->setMaxLength(kMaxAccountChars);
    password->setEchoMode(QLineEdit::Password);
    titled<QCheckBox>(w, "m_btnSaveKeychain", {140, 126, 260, 24}, "SAVE_IN_KEYCHAIN");
    titled<QPushButton>(w, "m_btnHelp", {20, 164, 80, 28}, "HELP_BUTTON");
    titled<QPushButton>(w, "m_btnCancel", {210, 164, 90, 28}, "CANCEL_BUTTON");
    titled<QPushButton>(w, "m_btnOKButton", {310, 164, 90, 28}, "LOGIN_BUTTON")->setDefault(true);
    fillTexts(w);
    return window;
}

std::unique_ptr<QWidget> buildLogInWaitWindow()
{
    auto window = newDialog("STGDLogInWaitWnd", 360, 118, "STGD_MSG_WND_TITLE");
    QDialog* w = window.get();
    titled<QLabel>(w, "m_txtWaiting", {20, 16, 320, 22}, "LOGIN_WAITING_DESC");
    bar(w, "m_progressIndicator", {20, 46, 320, 18})->setMaximum(0);  // runs without an end
    titled<QPushButton>(w, "m_btnCancel", {250, 76, 90, 28}, "CANCEL_BUTTON");
    fillTexts(w);
    return window;
}

// Controls built without a text get theirs from setConfing, updateFiles and updataFileSize. The
// button starts as Cancel and is turned into Close by updateUploadWindow once the upload has
// finished.
std::unique_ptr<QWidget> buildUploadWindow()
{
    auto window = newDialog("STGDUploadWnd", 440, 190, "STGD_MSG_WND_TITLE");
    QDialog* w = window.get();
    titled<QLabel>(w, "m_txtWindowTitle", {20, 12, 400, 22}, "UPLOAD_WINDOW_TITLE");
    control<QLabel>(w, "m_txtFileName", {20, 40, 300, 22});
    control<QLabel>(w, "m_txtFile", {330, 40, 90, 22})
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar(w, "m_uploadIndicator", {20, 66, 400, 18});
    control<QLabel>(w, "m_txtCurrentFileSize", {20, 90, 190, 22});
    control<QLabel>(w, "m_txtFileSize", {230, 90, 190, 22})
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar(w, "m_uploadAllFileIndicator", {20, 116, 400, 18});
    titled<QCheckBox>(w, "m_btnCloseWhenFinish", {20, 148, 280, 24}, "CLOSE_WHEN_FINISHED");
    titled<QPushButton>(w, "m_btnCloseButton", {320, 146, 100, 28}, "CANCEL_BUTTON");
    fillTexts(w);
    return window;
}

// There is no button here; the window is taken away by stopProgress.
std::unique_ptr<QWidget> buildWaitingWindow()
{
    auto window = newDialog("STGDWaitingWnd", 340, 84, "STGD_MSG_WND_TITLE");
    QDialog* w = window.get();
    titled<QLabel>(w, "m_txtWaiting", {20, 16, 300, 22}, "WAITING_DESC");
    bar(w, "m_progressIndicator", {20, 46, 300, 18})->setMaximum(0);  // runs without an end
    fillTexts(w);
    return window;
}

// The labels for one file and for several lie in the same row, and openWindow shows one pair of
// them. With a single file that row carries the page count and the separate page row stays hidden.
std::unique_ptr<QWidget> buildOcrInfoWindow()
{
    auto window = newDialog("STGDOCRInfoWnd", 440, 214, "STGD_MSG_WND_TITLE");
    QDialog* w = window.get();
    control<QLabel>(w, "m_txtOCRDesc", {20, 12, 400, 22});
    control<QLabel>(w, "m_txtFileName", {20, 40, 400, 22});
    control<QLabel>(w, "m_txtAllFileInfo", {20, 66, 250, 22});
    control<QLabel>(w, "m_txtAllFileNum", {280, 66, 140, 22});
    titled<QLabel>(w, "m_txtOneFileInfo", {20, 66, 250, 22}, "OCR_ONE_FILE_DESC");
    control<QLabel>(w, "m_txtOneFileNum", {280, 66, 140, 22});
    bar(w, "m_progrebarAllPage", {20, 92, 400, 18});
    titled<QLabel>(w, "m_txtPageInfo", {20, 116, 250, 22}, "OCR_PAGE_DESC");
    control<QLabel>(w, "m_txtPageNum", {280, 116, 140, 22});
    bar(w, "m_progrebarSinglePage", {20, 142, 400, 18});
    titled<QPushButton>(w, "m_btnCancel", {320, 172, 100, 28}, "CANCEL_BUTTON");
    fillTexts(w);
    return window;
}

// Unlike the login window, the account fields have no maximum length here; actOK cuts their texts
// instead.
std::unique_ptr<QWidget> buildConfigWindow()
{
    auto window = newDialog("STGDConfigWnd", 420, 318, "STGD_CONFIG_WND_TITLE");
    QDialog* w = window.get();
    titled<QCheckBox>(w, "m_btnSearchablePDF", {20, 16, 380, 24}, "CONFIG_SEARCHABLE_PDF");
    titled<QLabel>(w, "m_txtSelectLang", {40, 48, 120, 24}, "CONFIG_LANGUAGE");
    control<QComboBox>(w, "m_btnTextLanguage", {170, 48, 230, 24});
    titled<QLabel>(w, "m_txtSearchMode", {40, 80, 120, 24}, "CONFIG_PAGES");
    titled<QRadioButton>(w, "m_btnAllPages", {170, 80, 230, 24}, "CONFIG_ALL_PAGES");
    titled<QRadioButton>(w, "m_btnFirstPage", {170, 106, 230, 24}, "CONFIG_FIRST_PAGE");
    titled<QCheckBox>(w, "m_btnIsDelFiles", {20, 140, 380, 24}, "CONFIG_KEEP_FILES");
    titled<QLabel>(w, "m_txtDeleteNote", {40, 164, 360, 32}, "CONFIG_DELETE_NOTE")
        ->setWordWrap(true);
    titled<QLabel>(w, "m_txtUsernameLabel", {20, 200, 140, 24}, "LOGIN_USER_NAME");
    control<QLineEdit>(w, "m_txtUsername", {170, 200, 230, 24});
    titled<QLabel>(w, "m_txtPasswordLabel", {20, 232, 140, 24}, "LOGIN_PASSWORD");
    control<QLineEdit>(w, "m_txtPassword", {170, 232, 230, 24})->setEchoMode(QLineEdit::Password);
    titled<QPushButton>(w, "m_btnHelp", {20, 274, 80, 28}, "HELP_BUTTON");
    titled<QPushButton>(w, "m_btnCancel", {210, 274, 90, 28}, "CANCEL_BUTTON");
    titled<QPushButton>(w, "m_btnOK", {310, 274, 90, 28}, "OK_BUTTON")->setDefault(true);
    fillTexts(w);
    return window;
}

}  // namespace

std::string localText(const char* key) { return lv::dest::getLocalString(kBundle, key); }

// ---- login window ----

STGDLoginWindowController::STGDLoginWindowController() = default;

// Builds the window on the first call and opens it on each one. False means there is no opened
// window, and callers must then leave its widgets alone.
bool STGDLoginWindowController::load()
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildLogInWindow();
        m_wndWindow->installEventFilter(this);
    }
    if (open("STGDLogInWnd") != 0) {
        return false;
    }
    // The buttons are connected in the call that builds the window; connecting them again on a
    // later call would run a click's handler twice.
    if (first) {
        QObject::connect(part<QPushButton>(window(), "m_btnOKButton"), &QPushButton::clicked, this,
                         [this] { clickLogin(); });
        QObject::connect(part<QPushButton>(window(), "m_btnCancel"), &QPushButton::clicked, this,
                         [this] { clickCancel(); });
        QObject::connect(part<QPushButton>(window(), "m_btnHelp"), &QPushButton::clicked, this, [] {
            (void)lv::dest::LocateHelpPage(localText("DEVA2VI_LOGIN_HELP").c_str(), nullptr);
        });
    }
    return true;
}

int STGDLoginWindowController::isSaveKeychain() const
{
    auto* box = part<QCheckBox>(window(), "m_btnSaveKeychain");
    return box != nullptr && box->isChecked() ? 1 : 0;
}

// Loads the window first, because the checkbox holds the state and has to exist before it can be
// set.
void STGDLoginWindowController::setIsSaveKeychain(int on)
{
    if (!load()) {
        return;
    }
    part<QCheckBox>(window(), "m_btnSaveKeychain")->setChecked(on != 0);
}

// Puts the message in the place of the first-login description and leaves the window open. The
// window must have been built, as the labels are used directly.
void STGDLoginWindowController::showMessage(const std::string& text)
{
    auto* first = part<QLabel>(window(), "m_txtFirstLogin");
    auto* message = part<QLabel>(window(), "m_txtNotFirstLogin");
    message->setText(QString::fromStdString(text));
    message->show();
    first->hide();
}

// Runs the window until it is answered and returns 1 for a login, 0 for a cancel and also for a
// window that cannot be loaded. Code 0 shows the first description, any other code the login
// error.
int STGDLoginWindowController::showModelWindowWithCode(int code)
{
    if (!load()) {
        return 0;
    }
    if (code == 0) {
        part<QLabel>(window(), "m_txtFirstLogin")->show();
        part<QLabel>(window(), "m_txtNotFirstLogin")->hide();
    } else {
        showMessage(localText("LOGIN_ERROR"));
    }
    // The account of the last accepted click is offered again, so after a refused login the user
    // corrects it instead of typing it anew. It is filled in when both parts are known.
    if (!m_strUserName.empty() && !m_strPassword.empty()) {
        part<QLineEdit>(window(), "m_txtUserName")->setText(QString::fromStdString(m_strUserName));
        part<QLineEdit>(window(), "m_txtPassword")->setText(QString::fromStdString(m_strPassword));
    }
    repositionWindow(nullptr);
    m_bIsWindowOpened = 1;
    // exec() blocks in its own event loop until done() is called or the dialog is rejected; Esc
    // gives 0 like Cancel. The opened flag is therefore up just for the time of the dialog.
    const int result = dialog()->exec() == 1 ? 1 : 0;
    m_bIsWindowOpened = 0;
    return result;
}

// Checks the name before the password and shows the first problem found. A failed check returns
// without done(), so the window stays and the stored account is unchanged.
void STGDLoginWindowController::clickLogin()
{
    const QString user = part<QLineEdit>(window(), "m_txtUserName")->text();
    const QString password = part<QLineEdit>(window(), "m_txtPassword")->text();
    if (user.isEmpty()) {
        showMessage(localText("NO_USERNAME"));
        return;
    }
    // The size counts UTF-16 units, the same measure the edit's maximum length uses.
    if (user.size() > kMaxAccountChars) {
        showMessage(lv::dest::alertMessage(localText("INPUT_MAIL_ERROR"),
                                           {std::to_string(kMaxAccountChars)}));
        return;
    }
    if (password.isEmpty()) {
        showMessage(localText("NO_PASSWORD"));
        return;
    }
    if (password.size() > kMaxAccountChars) {
        log("clickLogin", "in put password length > 256");
        showMessage(lv::dest::alertMessage(localText("INPUT_PASSWORD_ERROR"),
                                           {std::to_string(kMaxAccountChars)}));
        return;
    }
    // The account is stored before done(1), since exec() returns after that and the caller may
    // then read it.
    m_strUserName = user.toStdString();
    m_strPassword = password.toStdString();
    dialog()->done(1);
}

// Ends with 0 and leaves the stored name and password as they were.
void STGDLoginWindowController::clickCancel() { dialog()->done(0); }

void STGDLoginWindowController::closeWindow()
{
    if (window() != nullptr) {
        // Hiding sends no close event, so this does not go through the window's close handling.
        window()->hide();
    }
}

// ---- upload window ----

STGDUploadWindowController::STGDUploadWindowController(STGDAppPlistInfo* ownPreferences)
    : m_ownPreferences(ownPreferences)
{
    setDialogKeys(true);  // Esc: the close box (a cancel while the upload runs)
}

// Has to come before setConfing, which fills the widgets and shows the first file only when the
// window exists. The answer is 0 or the error from open().
std::int32_t STGDUploadWindowController::openWindow()
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildUploadWindow();
        // The controller watches the window's events; this is the way by which closing it arrives
        // at windowShouldClose.
        m_wndWindow->installEventFilter(this);
    }
    if (const std::int32_t opened = open("STGDUploadWnd"); opened != 0) {
        return opened;
    }
    if (first) {
        QObject::connect(part<QPushButton>(window(), "m_btnCloseButton"), &QPushButton::clicked,
                         this, [this] { clickCancel(); });
    }
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    return 0;
}

// symlink_status does not follow links, so a link counts as 0 bytes, as do a folder, a missing
// file and one whose size cannot be read.
std::uint64_t STGDUploadWindowController::calcOneFileSize(const fs::path& file)
{
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        return 0;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Starts a new upload: measures the total, sets the counters and flags back, and lets updateFiles
// show the first file. m_bPosted must be cleared here, or the end of a second upload would not be
// reported.
void STGDUploadWindowController::setConfing(const std::vector<fs::path>& files)
{
    m_arrFiles = files;
    m_lAllFileSize = 0;
    for (const fs::path& f : files) {
        m_lAllFileSize += calcOneFileSize(f);
    }
    m_lUploadedFileSize = 0;
    m_nCurrentFile = 0;
    m_bUploadFinish = false;
    m_bPosted = false;
    if (window() == nullptr) {
        return;
    }
    part<QLabel>(window(), "m_txtFileName")->setEnabled(false);
    part<QLabel>(window(), "m_txtFileSize")->setText(megabytes(m_lAllFileSize));
    auto* all = part<QProgressBar>(window(), "m_uploadAllFileIndicator");
    // The bar for the whole upload counts hundredths of a megabyte: 5242880 bytes give a range of
    // 0 to 500.
    all->setRange(0, static_cast<int>(static_cast<double>(m_lAllFileSize) / 1048576.0 * kBarScale));
    all->setValue(0);
    part<QLabel>(window(), "m_txtCurrentFileSize")->setText(megabytes(0));
    updateFiles();
}

// Moves on to the next file. m_nCurrentFile is the number of the file shown and at the same time
// the index of the next one. With two files, setConfing's call shows 1/2, the following call adds
// the first file's size and shows 2/2, and the one after that adds the second size and returns.
void STGDUploadWindowController::updateFiles()
{
    if (m_nCurrentFile > 0 && m_nCurrentFile <= static_cast<int>(m_arrFiles.size())) {
        // The size is read from the disk again, so the file just sent must still be there; a
        // deleted one would add 0 and hold the total back.
        m_lUploadedFileSize += calcOneFileSize(m_arrFiles[m_nCurrentFile - 1]);
    }
    if (m_nCurrentFile >= static_cast<int>(m_arrFiles.size()) || window() == nullptr) {
        return;
    }
    const fs::path& next = m_arrFiles[m_nCurrentFile];
    part<QLabel>(window(), "m_txtFileName")
        ->setText(QString::fromStdString(next.filename().string()));
    part<QLabel>(window(), "m_txtFile")
        ->setText(QString("%1/%2").arg(m_nCurrentFile + 1).arg(m_arrFiles.size()));
    auto* bar = part<QProgressBar>(window(), "m_uploadIndicator");
    // bars count in kilobytes, so a file of any size fits their range
    bar->setRange(0, static_cast<int>(calcOneFileSize(next) / 1024));
    bar->setValue(0);
    ++m_nCurrentFile;
}

// Here sent counts the bytes of the current file alone; m_lUploadedFileSize supplies the files
// before it. With 3 MB done and 1048576 sent, the label shows 4.00, the file's bar stands at 1024
// and the total bar at 400.
void STGDUploadWindowController::updataFileSize(std::uint64_t sent)
{
    // Capped at the total: the label must not pass the full size, and QProgressBar ignores a value
    // beyond its range.
    const std::uint64_t shown = std::min(sent + m_lUploadedFileSize, m_lAllFileSize);
    if (window() == nullptr) {
        return;
    }
    part<QLabel>(window(), "m_txtCurrentFileSize")->setText(megabytes(shown));
    part<QProgressBar>(window(), "m_uploadIndicator")->setValue(static_cast<int>(sent / 1024));
    part<QProgressBar>(window(), "m_uploadAllFileIndicator")
        ->setValue(static_cast<int>(static_cast<double>(shown) / 1048576.0 * kBarScale));
}

// Changes the look alone. Whether postEnd reports a cancel or a finished upload depends on
// m_bUploadFinish, not on the button's text.
void STGDUploadWindowController::updateUploadWindow()
{
    if (window() == nullptr) {
        return;
    }
    part<QLabel>(window(), "m_txtWindowTitle")
        ->setText(QString::fromStdString(localText("UPLOAD_FINISH_WINDOW_TITLE")));
    auto* button = part<QPushButton>(window(), "m_btnCloseButton");
    button->setText(QString::fromStdString(localText("CLOSE")));
    button->setDefault(true);
}

// Does nothing before the window is built, so a stored choice has to be set after openWindow.
void STGDUploadWindowController::setCloseWindowFinish(int on)
{
    if (auto* box = part<QCheckBox>(window(), "m_btnCloseWhenFinish")) {
        box->setChecked(on != 0);
    }
}

int STGDUploadWindowController::getCloseWindowFinish() const
{
    auto* box = part<QCheckBox>(window(), "m_btnCloseWhenFinish");
    return box != nullptr && box->isChecked() ? 1 : 0;
}

// Keeps the checkbox's state in the destination's own preferences, in memory and then in the file.
// Without preferences it is logged and dropped.
void STGDUploadWindowController::SavePlist()
{
    if (m_ownPreferences == nullptr) {
        log("SavePlist", "Parameter g_S2GDPlist = nil");
        return;
    }
    (void)m_ownPreferences->setIntValueForKey(kCloseUploadWindowKey, getCloseWindowFinish());
    (void)m_ownPreferences->savePlistConfig();
}

// Reports the end of the window once. A click on the button comes here directly, and the close
// that follows can come here again through windowShouldClose; m_bPosted stops the second report.
void STGDUploadWindowController::postEnd()
{
    if (m_bPosted) {
        return;
    }
    m_bPosted = true;
    if (!m_bUploadFinish) {
        enqueueLocal("CancelUpload");
    } else {
        // The choice is saved before the notification goes out, and not after a cancelled upload.
        SavePlist();
        enqueueLocal("UploadClose");
    }
}

bool STGDUploadWindowController::windowShouldClose()
{
    postEnd();
    m_bIsWindowOpened = 0;
    return true;
}

// The report must come first: closeWindow sets m_bPosted, after which postEnd would say nothing.
void STGDUploadWindowController::clickCancel()
{
    postEnd();
    closeWindow();
}

void STGDUploadWindowController::closeWindow()
{
    if (window() != nullptr && window()->isVisible()) {
        m_bPosted = true;  // closing from here reports nothing more
        window()->close();
    }
    m_bIsWindowOpened = 0;
}

// Reads the label itself, so the answer is the text on display, or empty when there is no window
// yet.
std::string STGDUploadWindowController::sentText() const
{
    auto* label = part<QLabel>(window(), "m_txtCurrentFileSize");
    return label != nullptr ? label->text().toStdString() : "";
}

std::string STGDUploadWindowController::fileNumberText() const
{
    auto* label = part<QLabel>(window(), "m_txtFile");
    return label != nullptr ? label->text().toStdString() : "";
}

// Turns the bar's hundredths back into megabytes: a value of 400 gives 4.0.
double STGDUploadWindowController::allFilesValue() const
{
    auto* bar = part<QProgressBar>(window(), "m_uploadAllFileIndicator");
    return bar != nullptr ? static_cast<double>(bar->value()) / kBarScale : 0.0;
}

// ---- waiting window ----

STGDWaitingController::STGDWaitingController() = default;

// Can be called again after stopProgress, since the window is kept and reopened. If it cannot be
// opened the method just returns and no flag is set.
void STGDWaitingController::startProgress()
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildWaitingWindow();
        m_wndWindow->installEventFilter(this);
    }
    if (open("STGDWaitingWnd") != 0) {
        return;
    }
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
}

void STGDWaitingController::stopProgress()
{
    if (window() != nullptr) {
        window()->close();
    }
    m_bIsWindowOpened = 0;
}

// ---- login wait ----

STGDLoginWaitController::STGDLoginWaitController(std::function<void()> onCancel)
    : m_onCancel(std::move(onCancel))
{
    setDialogKeys(true);  // Esc cancels
}

// Shows the window and returns at once; the wait ends through stopProgress or a cancel.
void STGDLoginWaitController::startProgress()
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildLogInWaitWindow();
        m_wndWindow->installEventFilter(this);
    }
    if (open("STGDLogInWaitWnd") != 0) {
        return;
    }
    if (first) {
        QObject::connect(part<QPushButton>(window(), "m_btnCancel"), &QPushButton::clicked, this,
                         [this] { clickCancel(); });
    }
    // Set once the window has opened, so a failed start leaves nothing that could be cancelled.
    m_bWaiting = true;
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
}

// The flag has to fall before close(), because windowShouldClose takes a close during the wait as
// the user's cancel and would call m_onCancel.
void STGDLoginWaitController::stopProgress()
{
    m_bWaiting = false;  // closing from here cancels nothing
    if (window() != nullptr) {
        window()->close();
    }
    m_bIsWindowOpened = 0;
}

// The window is closed first and m_onCancel called after it. A click that arrives when the wait is
// already over is ignored.
void STGDLoginWaitController::clickCancel()
{
    if (!m_bWaiting) {
        return;
    }
    stopProgress();
    if (m_onCancel) {
        m_onCancel();
    }
}

bool STGDLoginWaitController::windowShouldClose()
{
    if (m_bWaiting) {
        // Cleared at once, so a further close or click before the timer fires does not cancel a
        // second time. The timer is bound to this controller and is dropped if the controller is
        // destroyed first.
        m_bWaiting = false;
        m_bIsWindowOpened = 0;
        // the run ends (and may ask about the scans) once the window has closed
        QTimer::singleShot(0, this, [this] {
            if (m_onCancel) {
                m_onCancel();
            }
        });
    }
    return true;
}

// ---- recognition progress window ----

STGDOCRInfoWndController::STGDOCRInfoWndController()
{
    setDialogKeys(true);  // Esc: the close box, which cancels the recognition
}

// The index counts from 1. A 0 is taken as the first file, and a negative value leaves the earlier
// index in place.
void STGDOCRInfoWndController::setPDFStartIndex(int index)
{
    if (index == 0) {
        m_nPDFStartIndex = 1;
    } else if (index > 0) {
        m_nPDFStartIndex = index;
    }
}

// Prepares the shared recognition progress for the start file, fills the widgets and then shows
// the window. The total page number in m_iAllPageNum must be set beforehand, as the range of the
// first bar comes from it. Answers -50 when the window cannot be opened.
std::int32_t STGDOCRInfoWndController::openWindow(const std::vector<fs::path>& files)
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildOcrInfoWindow();
        m_wndWindow->installEventFilter(this);
    }
    if (open("STGDOCRInfoWnd") != 0) {
        return -50;
    }
    if (first) {
        QObject::connect(part<QPushButton>(window(), "m_btnCancel"), &QPushButton::clicked, this,
                         [this] { cancelWindow(); });
    }
    m_arrFileName.clear();
    for (const fs::path& f : files) {
        m_arrFileName.push_back(f.filename().string());
    }
    lv::dest::OcrProgress& progress = lv::dest::ocrProgress();
    progress.currentDoc = static_cast<std::int16_t>(m_nPDFStartIndex);
    // The start index counts from 1 and the list from 0, so index 1 looks at files[0].
    const std::size_t current = static_cast<std::size_t>(m_nPDFStartIndex - 1);
    if (current < files.size()) {
        lv::plat::PdfDocument pdf;
        // The page count of the start file is put in before the first tick, so the figures have a
        // page total from the beginning. If the file cannot be opened, docPages keeps its former
        // value.
        if (pdf.open(files[current]) == 0) {
            progress.docPages = static_cast<std::int16_t>(pdf.pageCount());
        }
    }
    auto* all = part<QProgressBar>(window(), "m_progrebarAllPage");
    // At least 1, because QProgressBar shows a range of 0 to 0 as a busy bar without an end.
    all->setRange(0, std::max(m_iAllPageNum, 1) * kBarScale);
    all->setValue(0);
    auto* page = part<QProgressBar>(window(), "m_progrebarSinglePage");
    // The page bar covers three steps of a page, again in hundredths: 0 to 300.
    page->setRange(0, 3 * kBarScale);
    page->setValue(0);
    const bool one = files.size() == 1;
    part<QLabel>(window(), "m_txtOneFileInfo")->setVisible(one);
    part<QLabel>(window(), "m_txtOneFileNum")->setVisible(one);
    part<QLabel>(window(), "m_txtAllFileInfo")->setVisible(!one);
    part<QLabel>(window(), "m_txtAllFileNum")->setVisible(!one);
    part<QLabel>(window(), "m_txtPageInfo")->setVisible(!one);
    part<QLabel>(window(), "m_txtPageNum")->setVisible(!one);
    if (!one) {
        part<QLabel>(window(), "m_txtAllFileInfo")
            ->setText(QString::fromStdString(localText("OCR_STATUS_DESCRIPTION")));
    }
    // One tick by hand fills the labels before the window appears; the timer would first do so
    // after 250 ms.
    onTick();
    startTick(std::chrono::milliseconds(250));
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    // cancelWindow disables the button, and the window is used again for the next run.
    part<QPushButton>(window(), "m_btnCancel")->setEnabled(true);
    return 0;
}

// Takes a key of the destination's table, not a finished text, and does nothing before the window
// is built.
void STGDOCRInfoWndController::setOCRProcessDesc(const std::string& key)
{
    if (auto* label = part<QLabel>(window(), "m_txtOCRDesc")) {
        label->setText(QString::fromStdString(localText(key.c_str())));
    }
}

// Copies the shared progress into the labels and bars. It returns early without file names, which
// is the state closeWindow leaves behind.
void STGDOCRInfoWndController::onTick()
{
    if (window() == nullptr || m_arrFileName.empty()) {
        return;
    }
    const lv::dest::OcrProgress& p = lv::dest::ocrProgress();
    const int file = p.currentDoc.load();
    const int page = p.currentPage.load();
    const int pages = p.docPages.load();
    const int files = static_cast<int>(m_arrFileName.size());
    // Clamped because the shared file number may lie outside the list: with 3 files, 0 gives index
    // 0 and 5 gives index 2.
    const std::size_t index = static_cast<std::size_t>(std::clamp(file, 1, files) - 1);
    part<QLabel>(window(), "m_txtFileName")->setText(QString::fromStdString(m_arrFileName[index]));
    int done = 0;
    // With m_iMakePageType 1 the bar counts finished files instead of pages.
    if (m_iMakePageType == 1) {
        done = file - 1;
    } else if (file == files) {
        // In the last file the pages before it are the total less its own: page 2 of 4 with 10
        // pages in total gives 2 + 10 - 4 - 1 = 7 finished. This also serves a single file.
        done = page + m_iAllPageNum - pages - 1;
    } else {
        // Takes the files before this one to have as many pages as it has: page 3 of 5 in the
        // second file gives 3 + 5 - 1 = 7.
        done = page + (file - 1) * pages - 1;
    }
    // Before the first page has begun done can be -1, which is shown as 0.
    part<QProgressBar>(window(), "m_progrebarAllPage")->setValue(std::max(done, 0) * kBarScale);
    // Step 1 is the start of the page and gives 0, step 2.5 gives 150 and step 4 the full 300.
    part<QProgressBar>(window(), "m_progrebarSinglePage")
        ->setValue(static_cast<int>(std::max(p.pageStep.load() - 1.0, 0.0) * kBarScale));
    const QString pageText = QString("%1/%2").arg(page).arg(pages);
    if (files == 1) {
        part<QLabel>(window(), "m_txtOneFileNum")->setText(pageText);
    } else {
        part<QLabel>(window(), "m_txtAllFileNum")->setText(QString("%1/%2").arg(file).arg(files));
        part<QLabel>(window(), "m_txtPageNum")->setText(pageText);
    }
}

// Asks the recognition to stop but leaves the window open; closeWindow takes it away. The timer is
// stopped first, or the next tick would set the filled page bar back.
void STGDOCRInfoWndController::cancelWindow()
{
    stopTick();
    if (window() == nullptr) {
        return;
    }
    auto* page = part<QProgressBar>(window(), "m_progrebarSinglePage");
    page->setValue(page->maximum());
    // Keeps the user from sending the cancel again while the recognition is still ending.
    part<QPushButton>(window(), "m_btnCancel")->setEnabled(false);
    lv::dest::sendOcrNotification(false, 0);
}

bool STGDOCRInfoWndController::windowShouldClose()
{
    // the window closes when the recognition reports its end
    if (m_bIsWindowOpened != 0) {
        cancelWindow();
        return false;
    }
    return true;
}

// The way to close this window for good; the shared progress is set back as well, so its figures
// do not carry over into the next run.
void STGDOCRInfoWndController::closeWindow()
{
    stopTick();
    lv::dest::ocrProgress().reset();
    // Must be 0 before close(), since windowShouldClose refuses the close and cancels the
    // recognition as long as the flag is up.
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->close();
    }
    m_arrFileName.clear();
}

// ---- settings window ----

STGDConfigWndController::STGDConfigWndController(Services services)
    : m_services(std::move(services))
{
    // Esc: the close box, as Cancel; a dialog's own Esc would only hide the window, and whoever
    // opened it (the Zarer Aror keeps its destinations covered meanwhile) would never hear
    // that it closed
    setDialogKeys(true);
}

// An error from reading the settings goes first. A missing engine is reported here because
// construct() merely logs it.
std::int32_t STGDConfigWndController::setConfig()
{
    const std::int32_t read = m_configWndInfo.construct();
    return read != 0 ? read : (m_configWndInfo.engineMask() == 0 ? kNoEngine : 0);
}

// Opens the window, reads the settings afresh and sets the widgets from them. Fails with -108 when
// the window cannot be opened; a settings error is just logged, and the window then shows what the
// record holds.
std::int32_t STGDConfigWndController::awakeFromNib()
{
    const bool first = !m_wndWindow;
    if (first) {
        m_wndWindow = buildConfigWindow();
        m_wndWindow->installEventFilter(this);
    }
    if (open("STGDConfigWnd") != 0) {
        return -108;
    }
    if (const std::int32_t read = setConfig(); read != 0) {
        log("configWndController", "setConfig Err:[" + std::to_string(read) + "]");
    }
    const DocsdropSettingInfo& info = m_configWndInfo.info();
    if (m_services.secrets != nullptr) {
        STGDKeychain::delKeychain(*m_services.secrets, info.KeyChain);
    }
    m_arrLanguageID = languageEntries(m_configWndInfo.engineMask());
    if (first) {
        auto* menu = part<QComboBox>(window(), "m_btnTextLanguage");
        menu->clear();
        // The menu's rows follow the order of m_arrLanguageID, and actOK relies on that when it
        // turns the chosen row into a language id.
        for (const LanguageEntry& entry : m_arrLanguageID) {
            const QString title =
                QString::fromStdString(lv::dest::getLocalString(nullptr, entry.titleKey));
            const QPixmap flag(QString::fromStdString(
                lv::dest::CreatePicturePath(entry.picture.c_str()).string()));
            if (flag.isNull()) {
                menu->addItem(title);  // an entry without its picture still names its language
            } else {
                menu->addItem(QIcon(flag), title);
            }
        }
        QObject::connect(part<QCheckBox>(window(), "m_btnSearchablePDF"), &QCheckBox::toggled, this,
                         [this](bool on) { setIsDoOCR(on); });
        QObject::connect(part<QPushButton>(window(), "m_btnOK"), &QPushButton::clicked, this,
                         [this] { actOK(); });
        QObject::connect(part<QPushButton>(window(), "m_btnCancel"), &QPushButton::clicked, this,
                         [this] { actCancel(); });
        QObject::connect(part<QPushButton>(window(), "m_btnHelp"), &QPushButton::clicked, this, [] {
            (void)lv::dest::LocateHelpPage(localText("DEVA2VI_CONFIG_HELP").c_str(), nullptr);
        });
    }
    // A language that is not in the list selects the first entry.
    int index = 0;
    for (std::size_t i = 0; i < m_arrLanguageID.size(); ++i) {
        if (m_arrLanguageID[i].id == info.OCRLanguage) {
            index = static_cast<int>(i);
            break;
        }
    }
    setOcrLanguage(index);
    // The two numbers run in opposite directions: PDFPageOCR 1 means the first page, which is mode
    // 0. actOK turns it round again.
    setOcrMode(1 - info.PDFPageOCR);
    // Called even though the checkbox has a toggled handler, because that signal comes only on a
    // change and the controls below must be enabled or greyed in either case.
    setIsDoOCR(info.OCR != 0);
    setIsDelFiles(info.DeleteFile != 0);
    // The setting file holds just the name of the stored item; the account itself comes from the
    // secret store, and a failed read leaves the fields untouched.
    if (!info.KeyChain.empty() && m_services.secrets != nullptr) {
        STGDKeychain keychain(*m_services.secrets);
        keychain.setKeychain(info.KeyChain);
        std::string user;
        std::string password;
        if (keychain.getNameAndPwd(&user, &password) == 0) {
            setAccountFields(user, password);
        }
    }
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = 1;
    return 0;
}

void STGDConfigWndController::setAccountFields(const std::string& user, const std::string& password)
{
    part<QLineEdit>(window(), "m_txtUsername")->setText(QString::fromStdString(user));
    part<QLineEdit>(window(), "m_txtPassword")->setText(QString::fromStdString(password));
}

// Answers the row in the menu, not the language id, and -1 when the menu is empty.
int STGDConfigWndController::ocrLanguage() const
{
    return part<QComboBox>(window(), "m_btnTextLanguage")->currentIndex();
}

void STGDConfigWndController::setOcrLanguage(int index)
{
    part<QComboBox>(window(), "m_btnTextLanguage")->setCurrentIndex(index);
}

// Answers 0 for the first page and 1 for all pages; with neither button chosen it is 1.
int STGDConfigWndController::ocrMode() const
{
    return part<QRadioButton>(window(), "m_btnFirstPage")->isChecked() ? 0 : 1;
}

// Modes other than 0 and 1 leave the choice as it is.
void STGDConfigWndController::setOcrMode(int mode)
{
    if (mode == 0) {
        part<QRadioButton>(window(), "m_btnFirstPage")->setChecked(true);
    } else if (mode == 1) {
        part<QRadioButton>(window(), "m_btnAllPages")->setChecked(true);
    }
}

bool STGDConfigWndController::isDoOCR() const
{
    return part<QCheckBox>(window(), "m_btnSearchablePDF")->isChecked();
}

// Setting the box can bring the toggled signal back into this method. That second call finds the
// box already in the wanted state, sends no signal and so ends the circle.
void STGDConfigWndController::setIsDoOCR(bool on)
{
    part<QCheckBox>(window(), "m_btnSearchablePDF")->setChecked(on);
    for (const char* name : {"m_btnTextLanguage", "m_txtSelectLang", "m_txtSearchMode",
                             "m_btnAllPages", "m_btnFirstPage"}) {
        if (QWidget* w = part<QWidget>(window(), name)) {
            w->setEnabled(on);
        }
    }
}

bool STGDConfigWndController::isDelFiles() const
{
    // the box reads "keep the scanned files": on keeps them (DeleteFile 1)
    return part<QCheckBox>(window(), "m_btnIsDelFiles")->isChecked();
}

void STGDConfigWndController::setIsDelFiles(bool on)
{
    part<QCheckBox>(window(), "m_btnIsDelFiles")->setChecked(on);
}

// Carries the widgets' values into the record, replaces the stored account, writes the setting
// file and closes. The account is handled before the file is written, since the file must hold the
// new item's name.
void STGDConfigWndController::actOK()
{
    QString user = part<QLineEdit>(window(), "m_txtUsername")->text().left(kMaxAccountChars);
    const QString fullPassword = part<QLineEdit>(window(), "m_txtPassword")->text();
    if (fullPassword.size() > kMaxAccountChars) {
        log("actOK", "setting window OK:in put password length > 256");
    }
    const QString password = fullPassword.left(kMaxAccountChars);
    // Spaces around the name are dropped after the cut to the maximum length; the password keeps
    // its own.
    user = user.trimmed();
    DocsdropSettingInfo& info = m_configWndInfo.info();
    info.OCR = isDoOCR() ? 1 : 0;
    const int index = ocrLanguage();
    // An empty menu gives index -1, and the language in the record then stays.
    if (index >= 0 && index < static_cast<int>(m_arrLanguageID.size())) {
        info.OCRLanguage = m_arrLanguageID[static_cast<std::size_t>(index)].id;
    }
    info.PDFPageOCR = ocrMode() == 0 ? 1 : 0;
    info.DeleteFile = isDelFiles() ? 1 : 0;
    // The old item is not changed in place: its name is cleared, and outside the manager it is
    // deleted from the store as well. With both fields empty the name stays empty, and
    // savePlistConfig removes the KeyChain entry.
    if (!info.KeyChain.empty()) {
        if (!m_services.fromManager && m_services.secrets != nullptr) {
            STGDKeychain old(*m_services.secrets);
            old.setKeychain(info.KeyChain);
            (void)old.deleteKeychain();
        }
        info.KeyChain.clear();
    }
    // One filled field is enough to store an account, unlike the login window, which asks for
    // both.
    if (!user.isEmpty() || !password.isEmpty()) {
        if (m_services.secrets != nullptr && m_services.clock != nullptr) {
            STGDKeychain keychain(*m_services.secrets);
            // The item's name is made from the clock, and the record keeps the name to find the
            // item again.
            keychain.setKeychain(lv::dest::getKeychainName(*m_services.clock));
            info.KeyChain = keychain.keychain();
            if (keychain.saveUserNameAndPwd(user.toStdString(), password.toStdString()) != 0) {
                lv::dest::AlertButtons buttons;
                buttons.defaultButton = localText("OK_BUTTON");
                (void)lv::dest::runAlert(lv::plat::alertPort(), localText("STGD_MSG_WND_TITLE"),
                                         buttons, localText("CAN_NOT_SAVE_IN_KEYCHAIN").c_str(),
                                         {});
            }
        }
    }
    (void)m_configWndInfo.savePlistConfig();
    close();
}

void STGDConfigWndController::actCancel() { close(); }

// A hidden window gets no close handling of its own, so windowShouldClose is called directly and
// the opener still hears of the end.
void STGDConfigWndController::close()
{
    if (window() != nullptr && window()->isVisible()) {
        window()->close();  // through windowShouldClose
    } else {
        (void)windowShouldClose();
    }
}

bool STGDConfigWndController::windowShouldClose()
{
    // OK, Cancel and the close box meet here; m_bClosed keeps a repeated close from posting again.
    if (m_bClosed) {
        return true;
    }
    m_bClosed = true;
    m_bIsWindowOpened = 0;
    const char* name =
        m_services.fromManager ? "NotificationFromSetting" : "NotificationFromSettingToHopdeck";
    std::string label;
    // The label goes along when the window was not opened by the manager; for the manager it stays
    // empty, and the default centre's notification then has no "object" entry.
    if (!m_services.fromManager) {
        lv::plist::Value value;
        label = lv::dest::CreateLumivaneInfoValue(&value, "label", nullptr) == 0 &&
                        value.asString() != nullptr
                    ? *value.asString()
                    : "Docs Relay";
    }
    // A post function given with the services takes the place of the default notification centre.
    if (m_services.post) {
        m_services.post(name, label);
    } else {
        auto info = std::make_shared<lv::plist::Dict>();
        if (!label.empty()) {
            (*info)["object"] = label;
        }
        lv::plat::NotificationCenter::defaultCenter().post({name, nullptr, info});
    }
    if (m_services.onClosed) {
        // Runs after the close event has been dealt with, so the callback may release the window
        // or this controller. If the controller goes first, the timer is dropped with it.
        QTimer::singleShot(0, this, m_services.onClosed);
    }
    return true;
}

}  // namespace lv::docs
