// The e-mail destination's attach window, built in code, and its send path.
//
// Contents
//   construction (file list, settings, observations) and buildWindow()
//   awakeFromNib(), closing and the deletion questions
//   renaming: rows, history pull-down, serial names
//   preview: pages, zoom, drawer
//   sending: checks, copies, hand-over, clean-up of old copies
#include "lvmail/STMMainController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/FileNames.h"
#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"
#include "lvplat/Clock.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace lv::mail {

namespace fs = std::filesystem;

namespace {

QString textOf(const char* key) { return QString::fromStdString(getLocalString(key)); }

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// 10.2 takes every typed name and serial head with one blank appended.
bool on102() { return lv::dest::isSpecialSystemVersion(0x1020) != 0; }

constexpr int kNameColumnWidth = 220;  // the width the name column is built with
constexpr int kSliderSteps = 1000;     // the slider's integer range stands for min..4.0
// An index into the digit list, which starts at 1, so 2 stands for three digits.
constexpr int kDefaultDigitIndex = 2;
// The answer of launchMode() when the settings name no mode; closing then skips the question about
// the scans.
constexpr int kNoLaunchMode = -1;
// 172800 seconds are 48 hours, used to find the cutoff day for old copies.
constexpr std::chrono::seconds kCopyLifetime{172800};

// "YYYY-MM-DD HH:MM:SS" of a moment in local time.
std::string stampOf(lv::Clock::WallTime t)
{
    const lv::LocalTime l = lv::toLocalTime(t);
    // The text has 19 characters for a four-digit year. Its fixed width and falling units let two
    // stamps be compared as strings, which the clean-up of old copies uses.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day,
                  l.hour, l.minute, l.second);
    return text;
}

std::string withThousands(float megabytes)
{
    // "#,##0.00"
    const long long hundredths = std::llround(static_cast<double>(megabytes) * 100.0);
    // Commas go in from the right, so the positions still to come do not shift. 1234.5 gives
    // 123450 hundredths, "1234", a comma at position 1, and finally "1,234.50".
    std::string whole = std::to_string(hundredths / 100);
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) {
        whole.insert(static_cast<std::size_t>(at), ",");
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%02lld", hundredths % 100);
    return whole + fraction;
}

using Turn = void (lv::viewer::STOMainView::*)();

// The preview turns, and the thumbnails the same way while their drawer shows.
void turnBoth(lv::viewer::STOMainView* preview, lv::viewer::STOThumbView* thumbs, bool drawerOpen,
              Turn turn)
{
    (preview->*turn)();
    // Closed thumbnails are left behind on purpose; opening the drawer sets their page again.
    if (drawerOpen) {
        (thumbs->*turn)();
    }
}

// The attach window: Return presses OK, Escape and the close box ask the controller.
class AttachWindow final : public QDialog
{
public:
    explicit AttachWindow(std::function<void()> close) : m_close(std::move(close)) {}
    // The base class is not called, so the dialog does not hide itself: the controller decides,
    // and may keep the window open after a question.
    void reject() override
    {
        if (m_close) {
            m_close();
        }
    }

private:
    std::function<void()> m_close;
};

}  // namespace

fs::path copiesFolder() { return lv::paths::home() / ".Lumivane"; }

// Guards the clean-up, which deletes whole folders: a name that does not fit is left alone.
// "2024-03-05 10:20:30" and "2024-03-05 10:20:30 2" fit, "2024-03-05 10:20:30 02" and "2024-03-05"
// do not.
bool isStampFolderName(const std::string& name)
{
    // "dddd-dd-dd dd:dd:dd", then nothing or " " and a number from 2 without leading zero
    static constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first because the loop reads the name at each position of the pattern.
    if (name.size() < kPattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        // Checks digits and separators, not the calendar: month 99 passes.
        if (kPattern[i] == 'd' ? !digit(name[i]) : name[i] != kPattern[i]) {
            return false;
        }
    }
    const std::string_view rest = std::string_view(name).substr(kPattern.size());
    if (rest.empty()) {
        return true;
    }
    // The suffix is a blank and one to six digits. Its length is tested before rest[1] is read.
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != ' ' || rest[1] == '0') {
        return false;
    }
    return std::all_of(rest.begin() + 1, rest.end(), digit);
}

// ---------------------------------------------------------------------------------------
// Construction

STMMainController::STMMainController(const ParcelHost& host, bool withWindow)
    : LvMonitorWndController(),
      m_host(host),
      m_previewWndInfo(host.app),
      m_historyInfo(host.app),
      m_zarerAror(kMailRelayBundleId, [this] {
          // Called through the link to the waiting program; closeSTMWindow() leaves ending the run
          // to it once the result has been reported.
          if (m_host.terminate) {
              m_host.terminate();
          }
      })
{
    auto& local = lv::plat::NotificationCenter::defaultCenter();
    // The handler captures this object, so the registration must be removed before it goes; both
    // closing and the destructor do so.
    local.addObserver(this, kCounterWindowClose, nullptr,
                      [this](const lv::plat::Notification&) { counterWindowWillClose(); });
    setupFileList();
    // The settings must be read before launchMode() below, which takes its answer from them.
    getPlistInfo();
    if (launchMode() == 2) {
        (void)m_zarerAror.listen();
    }
    // Without a window the widget pointers are not filled in here. Methods that also serve such a
    // run test them for null.
    if (withWindow) {
        buildWindow();
    }
}

STMMainController::~STMMainController()
{
    // Needed when the object is deleted without having been closed; otherwise the centre would
    // keep a handler to a dead object.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_thumbView != nullptr) {
        m_thumbView->drawStop();
    }
}

// Builds the rows, the total and the common file type from the scanned files. Rows and sources
// share their index, and the later renaming, preview and copying depend on that.
void STMMainController::setupFileList()
{
    m_sources = scannedFiles();
    m_arrayFileTabViewList.clear();
    std::uintmax_t kib = 0;  // each file counted in whole KiB
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        m_arrayFileTabViewList.push_back(
            {static_cast<int>(i) + 1, fs::path(m_sources[i]).filename().string()});
        // A file whose size cannot be read stays in the list and adds nothing to the total.
        std::error_code ec;
        const auto bytes = fs::file_size(m_sources[i], ec);
        if (!ec) {
            // The remainder of each file is dropped: files of 1500 and 3000 bytes count as 1 and 2
            // KiB, and the total of 3 KiB is shown as "0.00".
            kib += bytes / 1024;
        }
    }
    m_totalFileSize = static_cast<float>(static_cast<double>(kib) / 1024.0);
    // The first file's extension stands for the whole job: it chooses the preview mode and is
    // appended to renamed files.
    m_fileType = m_sources.empty() ? std::string()
                                   : lv::dest::extensionOf(fs::path(m_sources[0]).filename());
    m_strTotalSize = withThousands(m_totalFileSize);
}

void STMMainController::getPlistInfo()
{
    // Settings and name history live in separate files, so saving one does not write the other.
    openSettings(m_previewWndInfo, m_host);
    (void)m_historyInfo.setPlistPath(historyPath());
    (void)m_historyInfo.readPlistConfig();
}

// Accepts a number or a boolean, which becomes 1 or 0; the fallback is returned when the key is
// missing.
int STMMainController::configInt(const char* key, int fallback) const
{
    std::int32_t v = fallback;
    if (auto value = m_previewWndInfo.getConfigForKey(key)) {
        if (const bool* b = value->asBool()) {
            return *b ? 1 : 0;
        }
        (void)value->toInt32(&v);
    }
    return v;
}

int STMMainController::launchMode() const { return configInt(kLaunchModeKey, kNoLaunchMode); }

// In this mode the files form one document with a page per file, so page n belongs to row n - 1.
// Otherwise a row is a document with pages of its own.
bool STMMainController::isJpegMode() const { return lv::dest::sameNoCase(m_fileType, "jpg"); }

void STMMainController::buildWindow()
{
    // Escape and the close box arrive here; the returned value is dropped because the dialog does
    // not close by itself.
    auto window = std::make_unique<AttachWindow>([this] { (void)windowShouldClose(); });
    window->setObjectName("STMAttachWindow");
    window->setWindowTitle(textOf("STM_MSG_WND_TITLE"));
    window->resize(900, 620);
    auto* top = new QVBoxLayout(window.get());
    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);

    // the drawer with the thumbnail strip, at the left
    auto* drawer = new QScrollArea;
    drawer->setObjectName("ThumbDrawer");
    m_thumbView = new STMThumbView;
    // The scroll area takes ownership of the strip, as the one further down does of the page view;
    // the member pointers are for access.
    drawer->setWidget(m_thumbView);
    drawer->setWidgetResizable(true);
    drawer->setFixedWidth(170);
    // The strip starts hidden and is first drawn when the user opens the drawer.
    drawer->hide();
    m_leftDrawer = drawer;
    body->addWidget(drawer);

    // file list, names and size
    auto* left = new QVBoxLayout;
    // Column 0 holds the number and column 1 the editable name without its extension.
    m_filesTableView = new STMFileListTableView(0, 2);
    m_filesTableView->setObjectName("FileList");
    m_filesTableView->setHorizontalHeaderLabels({textOf("FILE_NO"), textOf("FILE_NAME")});
    m_filesTableView->verticalHeader()->hide();
    m_filesTableView->horizontalHeader()->setStretchLastSection(true);
    m_filesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_filesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_filesTableView->setColumnWidth(0, 40);
    left->addWidget(m_filesTableView, 1);
    auto* names = new QHBoxLayout;
    m_historyPopMenu = new QToolButton;
    m_historyPopMenu->setObjectName("FileHistory");
    m_historyPopMenu->setPopupMode(QToolButton::InstantPopup);
    m_counterBtn = new QPushButton(textOf("SERIALIZE_BUTTON"));
    m_counterBtn->setObjectName("Serialize");
    names->addWidget(m_historyPopMenu);
    names->addWidget(m_counterBtn);
    left->addLayout(names);
    m_fileSize = new QLabel;
    m_fileSize->setObjectName("TotalSize");
    left->addWidget(m_fileSize);
    body->addLayout(left, 2);

    // preview with its bar
    auto* centre = new QVBoxLayout;
    m_scrollView = new QScrollArea;
    m_scrollView->setObjectName("PageScroll");
    m_scrollView->setAlignment(Qt::AlignCenter);
    m_preView = new DraggablePageView;
    m_scrollView->setWidget(m_preView);
    centre->addWidget(m_scrollView, 1);
    auto* bar = new QHBoxLayout;
    auto* drawerButton = new QPushButton(textOf("DRAWER_BUTTON"));
    drawerButton->setObjectName("DrawerButton");
    m_btnTopPage = new QPushButton("|<");
    m_btnPreviousPage = new QPushButton("<");
    m_pageNum = new QLineEdit;
    m_pageNum->setObjectName("PageNumber");
    m_pageNum->setFixedWidth(70);
    m_btnNextPage = new QPushButton(">");
    m_btnBottomPage = new QPushButton(">|");
    m_previewScale = new QSlider(Qt::Horizontal);
    m_previewScale->setRange(0, kSliderSteps);
    m_previewScale->setMinimumWidth(120);
    for (QWidget* w :
         std::initializer_list<QWidget*>{drawerButton, m_btnTopPage, m_btnPreviousPage, m_pageNum,
                                         m_btnNextPage, m_btnBottomPage, m_previewScale}) {
        bar->addWidget(w);
    }
    centre->addLayout(bar);
    body->addLayout(centre, 4);

    auto* buttons = new QHBoxLayout;
    m_previewMainWnd = new QCheckBox(textOf("STM_NO_PREVIEW"));
    m_previewMainWnd->setObjectName("NoPreview");
    m_savefileMainWnd = new QCheckBox(textOf("STM_KEEP_FILES"));
    m_savefileMainWnd->setObjectName("KeepFiles");
    // the round help button, and the plain one 10.2 shows in its place
    m_btnMainHelp = new QPushButton("?");
    m_btnMainHelp->setObjectName("MainHelp");
    m_btnMainHelpFor102 = new QToolButton;
    m_btnMainHelpFor102->setText("?");
    m_btnMainHelpFor102->setObjectName("MainHelpFor102");
    auto* cancelButton = new QPushButton(textOf("CANCEL_BUTTON"));
    cancelButton->setObjectName("Cancel");
    m_okButton = new QPushButton(textOf("OK_BUTTON"));
    m_okButton->setObjectName("OK");
    m_okButton->setDefault(true);
    buttons->addWidget(m_previewMainWnd);
    buttons->addWidget(m_savefileMainWnd);
    buttons->addStretch(1);
    buttons->addWidget(m_btnMainHelp);
    buttons->addWidget(m_btnMainHelpFor102);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_okButton);
    top->addLayout(buttons);

    QObject::connect(m_btnTopPage, &QPushButton::clicked, [this] { topAction(); });
    QObject::connect(m_btnPreviousPage, &QPushButton::clicked, [this] { previousAction(); });
    QObject::connect(m_btnNextPage, &QPushButton::clicked, [this] { nextAction(); });
    QObject::connect(m_btnBottomPage, &QPushButton::clicked, [this] { bottomAction(); });
    QObject::connect(drawerButton, &QPushButton::clicked, [this] { toggleLeftDrawerAction(); });
    QObject::connect(m_pageNum, &QLineEdit::returnPressed, [this] {
        // The field shows "3 / 12", so the part before the slash is read. Text that is no number
        // gives 0, which jumpAction() does not accept as a page; it then writes the current page
        // back.
        jumpAction(m_pageNum->text().section('/', 0, 0).trimmed().toInt());
    });
    QObject::connect(m_previewScale, &QSlider::valueChanged, [this](int v) {
        // The left end stands for the fitted page, and setting the current page again restores
        // that fit.
        if (v <= 0) {
            m_preView->setCurrentPage(m_preView->getCurrentPage());  // fitted again
            return;
        }
        const double min = m_preView->getMinScale();
        // Maps the slider evenly onto the scales: with a minimum of 0.5 and a maximum of 4.0,
        // position 500 gives 0.5 + 3.5 * 500 / 1000 = 2.25. setupPageNumOutlet() does the reverse.
        m_preView->scaleView(min + (lv::viewer::kMaxScale - min) * v / kSliderSteps);
    });
    QObject::connect(m_counterBtn, &QPushButton::clicked, [this] { counterWndAction(); });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnMainHelp),
                                  static_cast<QAbstractButton*>(m_btnMainHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, [] {
            (void)lv::dest::LocateHelpPage(getLocalString("RIVI2VARE_HELP").c_str(), nullptr);
        });
    }
    QObject::connect(cancelButton, &QPushButton::clicked, [this] { cancel(); });
    QObject::connect(m_okButton, &QPushButton::clicked, [this] { okMainWndAction(); });
    QObject::connect(m_filesTableView, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
        // Filling the table changes items too; without the mark reloadTable() would come back here
        // as if the user had typed.
        if (!m_filling && item->column() == 1) {
            setObjectValue(item->row(), item->text().toStdString());
        }
    });
    QObject::connect(m_filesTableView, &QTableWidget::itemSelectionChanged, [this] {
        const auto rows = m_filesTableView->selectionModel()->selectedRows();
        // Selections made by code are skipped, since the code that makes them has already set up
        // the preview and the index.
        if (!m_filling && !rows.isEmpty()) {
            m_nCurrentFileIndex = rows.front().row();
            updatePreview(m_nCurrentFileIndex);
        }
    });
    m_thumbView->setPageTurned([this] {
        // the strip has made its page current in the preview by now
        updateTableView(m_preView->getCurrentPage());
        updateButtonState();
        setupPageNumOutlet();
    });
    // From here on the member owns the window and the local pointer is empty. The serial-name
    // window is built afterwards because it needs this one as its parent.
    m_wndWindow = std::move(window);
    m_wndWindow->installEventFilter(this);
    buildCounterWindow();
}

// Watches for events that can shift the page under the pointer and restarts the cursor check. The
// event still goes on to the base class.
bool STMMainController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wndWindow.get() && m_preView != nullptr &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        m_preView->setTimerForWindowDidResize();
    }
    return LvMonitorWndController::eventFilter(watched, event);
}

void STMMainController::buildCounterWindow()
{
    // The parent window owns this one and deletes it. Being window-modal, it blocks the attach
    // window while open.
    m_counterWnd = new STMSerializeWindow(m_wndWindow.get());
    m_counterWnd->setWindowFlag(Qt::Dialog);
    m_counterWnd->setObjectName("SerializeWindow");
    m_counterWnd->setWindowTitle(textOf("SERIALIZE_BUTTON"));
    m_counterWnd->setWindowModality(Qt::WindowModal);
    auto* grid = new QGridLayout(m_counterWnd);
    m_counterFileName = new QLineEdit;
    m_counterFileName->setObjectName("CounterHead");
    m_popBtn = new QComboBox;
    // Entries run from 1 to 6, so the digit count is the current index plus one wherever it is
    // read.
    for (int digits = 1; digits <= 6; ++digits) {
        m_popBtn->addItem(QString::number(digits));
    }
    m_exampleBegin = new QLabel;
    m_exampleEnd = new QLabel;
    m_btnCounterOk = new QPushButton(textOf("OK_BUTTON"));
    m_btnCounterOk->setObjectName("CounterOK");
    m_btnCounterOk->setDefault(true);
    auto* cancelButton = new QPushButton(textOf("CANCEL_BUTTON"));
    cancelButton->setObjectName("CounterCancel");
    m_btnCounterHelp = new QPushButton("?");
    m_btnCounterHelp->setObjectName("CounterHelp");
    m_btnCounterHelpFor102 = new QToolButton;
    m_btnCounterHelpFor102->setText("?");
    m_btnCounterHelpFor102->setObjectName("CounterHelpFor102");
    auto* helps = new QHBoxLayout;
    helps->addWidget(m_btnCounterHelp);
    helps->addWidget(m_btnCounterHelpFor102);
    grid->addWidget(new QLabel(textOf("FILE_NAME")), 0, 0);
    grid->addWidget(m_counterFileName, 0, 1, 1, 2);
    grid->addWidget(m_popBtn, 0, 3);
    grid->addWidget(m_exampleBegin, 1, 1);
    grid->addWidget(new QLabel("..."), 1, 2);
    grid->addWidget(m_exampleEnd, 1, 3);
    grid->addLayout(helps, 2, 0);
    grid->addWidget(cancelButton, 2, 2);
    grid->addWidget(m_btnCounterOk, 2, 3);
    QObject::connect(m_btnCounterOk, &QPushButton::clicked, [this] { counterOkAction(); });
    QObject::connect(cancelButton, &QPushButton::clicked, [this] { counterCancelAction(); });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnCounterHelp),
                                  static_cast<QAbstractButton*>(m_btnCounterHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, [] {
            (void)lv::dest::LocateHelpPage(getLocalString("SERIALIZE_HELP").c_str(), nullptr);
        });
    }
    // Connected after the list is filled: the first entry added to an empty box changes its index,
    // and the example labels do not exist at that point.
    QObject::connect(m_popBtn, &QComboBox::currentIndexChanged,
                     [this](int) { counterChangeAction(); });
    // Reports typing alone, so shortening the text in counterTextDidChange() does not call it
    // again.
    QObject::connect(m_counterFileName, &QLineEdit::textEdited,
                     [this](const QString&) { counterTextDidChange(); });
}

// Meaningful after awakeFromNib() has deleted one of the two buttons and cleared its pointer.
QAbstractButton* STMMainController::mainHelpButton() const
{
    return m_btnMainHelp != nullptr ? static_cast<QAbstractButton*>(m_btnMainHelp)
                                    : m_btnMainHelpFor102;
}

QAbstractButton* STMMainController::counterHelpButton() const
{
    return m_btnCounterHelp != nullptr ? static_cast<QAbstractButton*>(m_btnCounterHelp)
                                       : m_btnCounterHelpFor102;
}

// Takes 0 to 3 for first, previous, next and last; at() throws for another number, including a
// negative one, which turns into a huge index.
QPushButton* STMMainController::pageButton(int which) const
{
    const std::array<QPushButton*, 4> all{m_btnTopPage, m_btnPreviousPage, m_btnNextPage,
                                          m_btnBottomPage};
    return all.at(static_cast<std::size_t>(which));
}

// ---------------------------------------------------------------------------------------
// Opening and closing

void STMMainController::awakeFromNib()
{
    // A run without a window has nothing to fill or show.
    if (!m_wndWindow) {
        return;
    }
    setupPreview();
    m_bFirstDrawerOpened = true;
    setHistoryPopUpButton();
    // Serial names make sense for two files or more.
    m_counterBtn->setVisible(m_arrayFileTabViewList.size() > 1);
    // The box says "no preview" while the setting says "preview", so the value is turned round
    // here and again in setPlistInfo().
    m_previewMainWnd->setChecked(configInt(kPreviewKey, 1) != 1);
    // Go by the use, not the key's name: nonzero checks the box for keeping the files, and
    // sendMail() deletes the sources when the value is 0.
    m_savefileMainWnd->setChecked(configInt(kDeleteFileKey, 1) != 0);
    m_fileSize->setText(QString::fromStdString(m_strTotalSize) + " MB");
    // each window keeps the help button of its system
    if (on102()) {
        // The pointers of the deleted buttons are cleared together, because the two help-button
        // getters choose by testing them for null.
        delete m_btnMainHelp;
        delete m_btnCounterHelp;
        m_btnMainHelp = m_btnCounterHelp = nullptr;
    } else {
        delete m_btnMainHelpFor102;
        delete m_btnCounterHelpFor102;
        m_btnMainHelpFor102 = m_btnCounterHelpFor102 = nullptr;
    }
    reloadTable();
    repositionWindow(nullptr);
    // Old copies are removed at opening rather than after sending, when a mail client may still be
    // reading them.
    deleteTempFiles2DaysBefore();
    m_wndWindow->show();
    m_bIsWindowOpened = 1;
    // The first row is already in the preview, so the selection is made under the mark and does
    // not load it a second time.
    m_filling = true;
    m_filesTableView->selectRow(0);
    m_filling = false;
    m_nCurrentFileIndex = 0;
    // The first name opens for editing at once. With an empty list there is no item and this is
    // skipped.
    if (QTableWidgetItem* first = m_filesTableView->item(0, 1)) {
        m_filesTableView->setCurrentItem(first);
        m_filesTableView->editItem(first);
    }
    // from 10.4 on the name column takes the table's width beside the number column; 10.2
    // and 10.3 keep the width it was built with
    if (lv::dest::isSpecialSystemVersion(0x1020) != 0 ||
        lv::dest::isSpecialSystemVersion(0x1030) != 0) {
        m_filesTableView->horizontalHeader()->setStretchLastSection(false);
        m_filesTableView->setColumnWidth(1, kNameColumnWidth);
    }
    makeWindowFront();
}

// The single end of a run: 0 after a successful send, 1 for the other ways out. The code is kept
// for getReturnCode, and the order below stops drawing before the views give up their memory.
void STMMainController::closeSTMWindow(int code)
{
    // Several paths can lead here; the second call must not report or terminate again.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_closedWith = code;
    if (m_preView != nullptr) {
        m_thumbView->drawStop();
        m_preView->releaseViewMemory();
        m_thumbView->releaseViewMemory();
    }
    // No notification should reach the controller after this point; the destructor repeats the
    // removal without harm.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_wndWindow) {
        if (m_counterWnd->isVisible()) {
            m_counterWnd->hide();
        }
        m_wndWindow->hide();
        m_bIsWindowOpened = 0;
    }
    // In mode 2 the waiting program gets the result first, and its answer ends the run. If the
    // report cannot be made, the run ends directly below.
    if (launchMode() == 2 && m_zarerAror.report(code)) {
        return;  // ended when the Zarer Aror answers
    }
    if (m_host.terminate) {
        m_host.terminate();
    }
}

// Returns false in both branches: hiding is left to closeSTMWindow(), and the user's Cancel in the
// question keeps the window open.
bool STMMainController::windowShouldClose()
{
    if (m_thumbView != nullptr) {
        m_thumbView->drawStop();
    }
    const int mode = launchMode();
    if (mode == kNoLaunchMode || mode == 2) {
        closeSTMWindow(1);
    } else {
        askToDeleteScans(true);
    }
    return false;
}

// Differs from the close box in its question: here the Cancel choice depends on the preview
// setting and on there being a window.
void STMMainController::cancel()
{
    if (m_thumbView != nullptr) {
        m_thumbView->drawStop();
    }
    showDeleteFileMessage();
}

void STMMainController::showDeleteFileMessage()
{
    // In these two modes the sources are left alone and no question is asked.
    if (launchMode() == kNoLaunchMode || launchMode() == 2) {
        closeSTMWindow(1);
        return;
    }
    askToDeleteScans(configInt(kPreviewKey, 1) == 1 && m_wndWindow != nullptr);
}

// For a run without a window: the question has no Cancel, as there is nothing to return to.
void STMMainController::showDeleteFileMessageInLaunching()
{
    if (launchMode() == kNoLaunchMode || launchMode() == 2) {
        closeSTMWindow(1);
        return;
    }
    askToDeleteScans(false);
}

void STMMainController::askToDeleteScans(bool withCancel)
{
    // The message names the folder of the first file, while the deletion covers the listed files
    // and not the folder.
    const std::string folder =
        m_sources.empty() ? std::string() : fs::path(m_sources[0]).parent_path().string();
    MailButtons buttons{"YES_BUTTON", "NO_BUTTON", withCancel ? "CANCEL_BUTTON" : nullptr, true};
    const int answer = mailAlert("STM_MSG_FOLDERINFO", {folder}, buttons);
    // Tested before the steps below, so Cancel neither checks nor deletes a file and does not
    // close the run.
    if (answer == lv::dest::kAlertOther) {
        return;  // Cancel: the window stays
    }
    (void)checkFilesExist(m_sources);
    if (answer == lv::dest::kAlertDefault) {
        (void)deleteFiles(m_sources);
    }
    closeSTMWindow(1);
}

// Gives 0 when the files are there, -1 when some are missing and -2 when none is left. An empty
// list also gives -2, but without an alert; missing files share one message.
int STMMainController::checkFilesExist(const std::vector<std::string>& files)
{
    if (files.empty()) {
        return -2;
    }
    std::size_t missing = 0;
    for (const std::string& f : files) {
        std::error_code ec;
        if (!fs::exists(f, ec)) {
            ++missing;
        }
    }
    if (missing == 0) {
        return 0;
    }
    (void)mailAlert("CHECK_FILES_ERROR");
    return missing == files.size() ? -2 : -1;
}

// A file that cannot be deleted is logged and the rest are still tried; one that is already gone
// is no error. The result is therefore 0 in either case.
int STMMainController::deleteFiles(const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        std::error_code ec;
        fs::remove_all(f, ec);
        if (ec) {
            log("delete temp file failed");
        }
    }
    return 0;
}

void STMMainController::setPlistInfo()
{
    if (!m_wndWindow) {
        return;
    }
    // Stored in the opposite sense of the box, matching the reading in awakeFromNib(). This
    // changes the settings in memory; okMainWndAction() saves them.
    m_previewWndInfo.setPlistConfig(lv::plist::Value(m_previewMainWnd->isChecked() ? 0 : 1),
                                    kPreviewKey);
    m_previewWndInfo.setPlistConfig(lv::plist::Value(m_savefileMainWnd->isChecked() ? 1 : 0),
                                    kDeleteFileKey);
}

// ---------------------------------------------------------------------------------------
// Renaming

std::uint32_t STMMainController::checkFileNameIsAvailable(const std::string& name,
                                                          int serialLength) const
{
    // serialLength is the room to leave for a suffix: 0 for a name typed in full, the digits plus
    // one for a serial head.
    return lv::dest::nameCheckCode(
        lv::dest::checkFileName(name, serialLength, m_sources.size()),
        lv::dest::NameCodes<std::uint32_t>{kNameOk, kNameTooLong, kNameEmpty, kNameForbidden});
}

// The name in question is not shown; a name that is fine gives no alert. The flag picks the
// wording for a serial head that is too long.
void STMMainController::nameAlert(std::uint32_t check, bool serial)
{
    if (check == kNameTooLong) {
        (void)mailAlert(serial ? "STM_MSG_FILE_NAME_LENGTH" : "STM_MSG_FILE_NAME_LENGTH_MAX",
                        {std::to_string(lv::dest::kMaxNameLength)});
    } else if (check == kNameEmpty) {
        (void)mailAlert("STM_MSG_FILE_NAME_INVALID");
    } else if (check == kNameForbidden) {
        (void)mailAlert("STM_MSG_SYSTEM_SYMBOL_CANT_BE_USED");
    }
}

void STMMainController::reloadTable()
{
    if (m_filesTableView == nullptr) {
        return;
    }
    // Set around the whole refill, because setText reports item changes that would otherwise be
    // taken for renaming.
    m_filling = true;
    m_filesTableView->setRowCount(static_cast<int>(m_arrayFileTabViewList.size()));
    for (std::size_t i = 0; i < m_arrayFileTabViewList.size(); ++i) {
        const FileItem& item = m_arrayFileTabViewList[i];
        const auto row = static_cast<int>(i);
        // the items stay: the table may be inside the change of one of them
        if (m_filesTableView->item(row, 0) == nullptr) {
            auto* number = new QTableWidgetItem;
            number->setFlags(number->flags() & ~Qt::ItemIsEditable);
            m_filesTableView->setItem(row, 0, number);
            m_filesTableView->setItem(row, 1, new QTableWidgetItem);
        }
        m_filesTableView->item(row, 0)->setText(QString::number(item.fileNo));
        // The extension is hidden from the user and added again by setObjectValue(), so typing
        // cannot change the file type.
        m_filesTableView->item(row, 1)->setText(
            QString::fromStdString(lv::dest::stemOf(item.fileName)));
    }
    m_filling = false;
}

// The route by which a typed name enters the list; the table is refilled afterwards, so it shows
// what was stored and not what was typed.
void STMMainController::setObjectValue(int row, const std::string& typed)
{
    if (row < 0 || row >= static_cast<int>(m_arrayFileTabViewList.size())) {
        return;
    }
    // only the text before a line break is kept; that text is what is checked and stored
    std::string text = typed.substr(0, typed.find('\n'));
    const std::uint32_t check = checkFileNameIsAvailable(text, 0);
    if (check != kNameOk) {
        nameAlert(check, false);
        // Tells an OK press that has just ended this edit not to send.
        m_ierr = 1;
        reloadTable();  // the old name stays
        return;
    }
    if (on102()) {
        text += " ";
    }
    // With type "jpg", "report" is stored as "report.jpg"; a job whose first file has no extension
    // stores the name as typed.
    m_arrayFileTabViewList[static_cast<std::size_t>(row)].fileName =
        m_fileType.empty() ? text : text + "." + m_fileType;
    reloadTable();
}

// Call this before using the names: text still in an open editor is not in the list yet. After an
// edit the error mark is left as setObjectValue() set it; with no edit open, an old mark is
// cleared.
void STMMainController::checkEditState()
{
    if (m_filesTableView != nullptr && m_filesTableView->isEditing()) {
        // ending the edit passes the text through the renaming rule
        m_filesTableView->endEditing();
        m_filesTableView->setFocus();
        return;
    }
    m_ierr = 0;
}

void STMMainController::setHistoryPopUpButton()
{
    if (m_historyPopMenu == nullptr) {
        return;
    }
    std::vector<std::string> entries;
    if (auto list = m_historyInfo.getConfigForKey(kFileHistoryKey)) {
        if (const lv::plist::Array* a = list->asArray()) {
            for (const lv::plist::Value& v : *a) {
                if (v.asString() != nullptr) {
                    entries.push_back(*v.asString());
                }
            }
        }
    }
    // The menu is rebuilt from scratch each time, and the button's previous one is deleted before
    // the new one is attached.
    auto* menu = new QMenu(m_historyPopMenu);
    menu->setObjectName("FileHistoryMenu");
    m_historyPopMenu->setText(textOf("HISTORY"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction* a = menu->addAction(QString::fromStdString(entries[i]));
        QObject::connect(a, &QAction::triggered, [this, i] { chooseHistory(static_cast<int>(i)); });
    }
    // A disabled entry shows that the history is empty; cleaning is disabled along with it.
    if (entries.empty()) {
        menu->addAction(textOf("HISTORY_NONE_MENU"))->setEnabled(false);
    }
    menu->addSeparator();
    QAction* clean = menu->addAction(textOf("CLEAN_MENU"));
    clean->setEnabled(!entries.empty());
    QObject::connect(clean, &QAction::triggered, [this] { chooseHistory(-1); });
    delete m_historyPopMenu->menu();
    m_historyPopMenu->setMenu(menu);
}

void STMMainController::chooseHistory(int index)
{
    // A negative index stands for the entry that cleans the history.
    if (index < 0) {
        // the question empties a stored list: No (keep it) answers Return and Esc
        MailButtons buttons{"YES_BUTTON", nullptr, "NO_BUTTON", true};
        if (mailAlert("CLEAN_HISTORY_DIALOG_MSG", {}, buttons) == lv::dest::kAlertDefault) {
            // An empty list is stored and saved first; rebuilding the menu then finds no names.
            m_historyInfo.setPlistConfig(lv::plist::Value(lv::plist::Array{}), kFileHistoryKey);
            (void)m_historyInfo.savePlistConfig();
            setHistoryPopUpButton();
        }
        return;
    }
    // Read again instead of relying on the menu's text, and checked for its length, since the
    // stored list is what counts.
    const auto list = m_historyInfo.getConfigForKey(kFileHistoryKey);
    const lv::plist::Array* entries = list ? list->asArray() : nullptr;
    if (entries == nullptr || index >= static_cast<int>(entries->size()) ||
        (*entries)[static_cast<std::size_t>(index)].asString() == nullptr) {
        return;
    }
    const std::string entry = *(*entries)[static_cast<std::size_t>(index)].asString();
    // a remembered name is checked like a typed one: the history file is outside input
    if (const std::uint32_t check = checkFileNameIsAvailable(entry, 0); check != kNameOk) {
        nameAlert(check, false);
        return;
    }
    // A missing selection, -1, is treated as the first row; the test below covers an empty list.
    const auto row = static_cast<std::size_t>(std::max(0, m_nCurrentFileIndex));
    if (row >= m_arrayFileTabViewList.size()) {
        return;
    }
    // The stored name is a stem, so it gets the extension of the first row.
    const std::string ext = lv::dest::extensionOf(m_arrayFileTabViewList.front().fileName);
    m_arrayFileTabViewList[row] = {static_cast<int>(row) + 1,
                                   ext.empty() ? entry : entry + "." + ext};
    reloadTable();
}

// Names that still match the serial run are remembered by their head, not one by one: "scan_001"
// to "scan_020" add the single entry "scan". Once one of them has been edited, changed names are
// stored separately.
void STMMainController::saveHistoryMenu()
{
    bool serial = m_bIsSerialize && m_arraySerializeList.size() == m_arrayFileTabViewList.size();
    for (std::size_t i = 0; serial && i < m_arrayFileTabViewList.size(); ++i) {
        serial = lv::dest::sameNoCase(m_arrayFileTabViewList[i].fileName, m_arraySerializeList[i]);
    }
    if (serial && m_counterFileName != nullptr) {
        m_historyInfo.addObject(m_counterFileName->text().toStdString(), kFileHistoryKey);
    } else {
        for (std::size_t i = 0; i < m_arrayFileTabViewList.size() && i < m_sources.size(); ++i) {
            const std::string stem = lv::dest::stemOf(m_arrayFileTabViewList[i].fileName);
            // A file that keeps its scanned name, apart from upper and lower case, adds nothing to
            // the history.
            if (!lv::dest::sameNoCase(stem, lv::dest::stemOf(fs::path(m_sources[i]).filename()))) {
                m_historyInfo.addObject(stem, kFileHistoryKey);
            }
        }
    }
    (void)m_historyInfo.savePlistConfig();
}

// ---------------------------------------------------------------------------------------
// The serial-name window

std::string STMMainController::textFormat(int number) const
{
    // Without the serial window the default of three digits applies. Numbers start at 1, but
    // serialName() counts from 0, hence the minus one: number 1 gives "_001".
    const int digits = (m_popBtn != nullptr ? m_popBtn->currentIndex() : kDefaultDigitIndex) + 1;
    // "_" and the number zero-padded to the digit count
    const std::string named =
        lv::dest::serialName("", digits, static_cast<std::size_t>(number - 1), "");
    return named;
}

// Shows the first and last name of the run: "scan" with 12 files and three digits gives "scan_001"
// and "scan_012". With no files both labels show number 1.
void STMMainController::updateExampleInfo()
{
    const std::string head = m_counterFileName->text().toStdString();
    m_exampleBegin->setText(QString::fromStdString(head + textFormat(1)));
    m_exampleEnd->setText(QString::fromStdString(
        head + textFormat(static_cast<int>(std::max<std::size_t>(1, m_sources.size())))));
}

void STMMainController::counterWndAction()
{
    if (m_counterWnd == nullptr) {
        return;
    }
    m_btnCounterOk->setEnabled(true);
    // Ends an open edit first, so the head offered below is the name just typed.
    checkEditState();
    const auto row = static_cast<std::size_t>(std::max(0, m_nCurrentFileIndex));
    std::string head = row < m_arrayFileTabViewList.size()
                           ? lv::dest::stemOf(m_arrayFileTabViewList[row].fileName)
                           : std::string();
    if (on102()) {
        head += " ";
    }
    m_btnCounterOk->setEnabled(!head.empty());
    if (on102()) {
        head += " ";
    }
    m_counterFileName->setText(QString::fromStdString(head));
    {
        // The digit list is reset without its signal; the examples are updated once, when head and
        // digits are both in place.
        const QSignalBlocker block(m_popBtn);
        m_popBtn->setCurrentIndex(kDefaultDigitIndex);
    }
    updateExampleInfo();
    m_counterWnd->show();
    m_counterWnd->raise();
}

// Keeps OK disabled for an empty head and cuts a long one to the limit. The room for the suffix is
// checked later, in counterOkAction().
void STMMainController::counterTextDidChange()
{
    QString head = m_counterFileName->text();
    if (head.isEmpty()) {
        m_btnCounterOk->setEnabled(false);
    } else {
        m_btnCounterOk->setEnabled(true);
        if (head.size() > static_cast<int>(lv::dest::kMaxNameLength)) {
            head.truncate(static_cast<int>(lv::dest::kMaxNameLength));
            m_counterFileName->setText(head);
        }
    }
    updateExampleInfo();
}

void STMMainController::counterChangeAction() { updateExampleInfo(); }

void STMMainController::counterOkAction()
{
    checkEditState();
    const std::string head = m_counterFileName->text().toStdString();
    const int digits = m_popBtn->currentIndex() + 1;
    // One more than the digits, for the "_": three digits need 4 characters beside the head.
    if (const std::uint32_t check = checkFileNameIsAvailable(head, digits + 1); check != kNameOk) {
        nameAlert(check, true);
        // The list of names is untouched at this point and the window stays open for a correction.
        m_ierr = 1;
        return;
    }
    const std::string named = on102() ? head + " " : head;
    // Holds the names as they were given out. saveHistoryMenu() compares the list with it to see
    // whether the user has changed a name since.
    m_arraySerializeList.clear();
    for (std::size_t i = 0; i < m_arrayFileTabViewList.size(); ++i) {
        const std::string name = lv::dest::serialName(named, digits, i, m_fileType);
        m_arrayFileTabViewList[i].fileName = name;
        m_arraySerializeList.push_back(name);
    }
    reloadTable();
    // Set after the names are in place; cancelling the window later clears it, and the history
    // then stores single names.
    m_bIsSerialize = true;
    m_counterWnd->hide();
}

void STMMainController::counterCancelAction()
{
    m_bIsSerialize = false;
    if (m_counterWnd != nullptr) {
        m_counterWnd->hide();
    }
}

// Closing the serial window by its own means counts as Cancel, including for the serial mark.
void STMMainController::counterWindowWillClose() { counterCancelAction(); }

// ---------------------------------------------------------------------------------------
// Preview

void STMMainController::setupPreview()
{
    // JPEG files are loaded together as pages. For other types the first file alone is opened and
    // the strip stays empty until the drawer needs it.
    if (isJpegMode()) {
        (void)m_thumbView->setSTOFileWithPath(m_sources);
        (void)m_preView->setSTOFileWithPath(m_sources);
    } else if (!m_sources.empty()) {
        (void)m_preView->setSTOFileWithPath({m_sources.front()});
    }
    // Ties the strip to the page view, so a click on a thumbnail changes the page there before the
    // window's own callback runs.
    m_thumbView->setSTOMainView(m_preView);
    updateButtonState();
    setupPageNumOutlet();
}

// Rows outside the source list are ignored. A JPEG row is a page change; for another type the
// row's file is loaded, into the strip as well if the drawer is open.
void STMMainController::updatePreview(int row)
{
    if (m_preView == nullptr || row < 0 || row >= static_cast<int>(m_sources.size())) {
        return;
    }
    const bool drawerOpen = m_leftDrawer->isVisible();
    if (isJpegMode()) {
        m_preView->setCurrentPage(row + 1);
        m_thumbView->setCurrentPage(row + 1);
    } else {
        (void)m_preView->setSTOFileWithPath({m_sources[static_cast<std::size_t>(row)]});
        if (drawerOpen) {
            (void)m_thumbView->setSTOFileWithPath({m_sources[static_cast<std::size_t>(row)]});
            m_thumbView->setCurrentPage(m_preView->getCurrentPage());
        }
    }
    if (drawerOpen) {
        m_thumbView->drawStart();
    }
    // Tells the next opening of the drawer to keep the page now shown.
    m_bFirstDrawerOpened = true;
    updateButtonState();
    setupPageNumOutlet();
}

void STMMainController::toggleLeftDrawerAction()
{
    if (m_leftDrawer == nullptr) {
        return;
    }
    if (m_leftDrawer->isVisible()) {
        m_thumbView->drawStop();
        m_leftDrawer->hide();
    } else {
        const int row = m_nCurrentFileIndex;
        if (isJpegMode()) {
            m_preView->setCurrentPage(row + 1);
            m_thumbView->setCurrentPage(row + 1);
        } else if (row >= 0 && row < static_cast<int>(m_sources.size())) {
            // Read before the file is loaded again, because loading replaces the document the page
            // belongs to.
            const int page = m_preView->getCurrentPage();
            (void)m_preView->setSTOFileWithPath({m_sources[static_cast<std::size_t>(row)]});
            (void)m_thumbView->setSTOFileWithPath({m_sources[static_cast<std::size_t>(row)]});
            // On the first opening after a change of file or page, both views go back to the
            // remembered page.
            if (m_bFirstDrawerOpened) {
                m_preView->setCurrentPage(page);
                m_thumbView->setCurrentPage(page);
                m_bFirstDrawerOpened = false;
            }
        }
        m_leftDrawer->show();
        // Drawing starts once the drawer is visible, and stops before it is hidden in the other
        // branch.
        m_thumbView->drawStart();
    }
    updateButtonState();
    setupPageNumOutlet();
}

void STMMainController::updateButtonState()
{
    const int count = m_preView->getPageCount();
    const int page = m_preView->getCurrentPage();
    bool back = true;
    bool forward = true;
    // One page or none disables both directions. The last page is tested before the first; in
    // between both stay enabled.
    if (count <= 1) {
        back = forward = false;
    } else if (page >= count) {
        forward = false;
    } else if (page <= 1) {
        back = false;
    }
    m_btnTopPage->setEnabled(back);
    m_btnPreviousPage->setEnabled(back);
    m_btnNextPage->setEnabled(forward);
    m_btnBottomPage->setEnabled(forward);
}

void STMMainController::updateTableView(int page)
{
    // Page and row correspond for JPEG jobs alone; elsewhere turning a page must not move the file
    // selection.
    if (!isJpegMode() || page < 1) {
        return;
    }
    // Without the mark the selection would call updatePreview() and set the page again.
    m_filling = true;
    m_filesTableView->selectRow(page - 1);
    m_filling = false;
    if (QTableWidgetItem* item = m_filesTableView->item(page - 1, 0)) {
        m_filesTableView->scrollToItem(item);
    }
    m_nCurrentFileIndex = page - 1;
}

void STMMainController::setupPageNumOutlet()
{
    m_pageNum->setText(
        QString("%1 / %2").arg(m_preView->getCurrentPage()).arg(m_preView->getPageCount()));
    // The slider follows the view here; unblocked, its signal would scale the view from a rounded
    // position.
    const QSignalBlocker block(m_previewScale);
    const double min = m_preView->getMinScale();
    const double span = lv::viewer::kMaxScale - min;
    // The reverse of the slider's mapping: a scale of 2.25 between 0.5 and 4.0 gives 1.75 / 3.5 *
    // 1000 = 500. A page whose minimum reaches the maximum gives 0 and avoids a division by zero.
    const int value =
        span <= 0
            ? 0
            : static_cast<int>(std::lround((m_preView->getScale() - min) / span * kSliderSteps));
    m_previewScale->setValue(std::clamp(value, 0, kSliderSteps));
}

void STMMainController::topAction()
{
    turnBoth(m_preView, m_thumbView, m_leftDrawer->isVisible(), &lv::viewer::STOMainView::topPage);
    // The views have already turned, so jumpAction() finds the page unchanged and just brings
    // table, buttons and page field up to date.
    jumpAction(m_preView->getCurrentPage());
}

void STMMainController::bottomAction()
{
    turnBoth(m_preView, m_thumbView, m_leftDrawer->isVisible(),
             &lv::viewer::STOMainView::bottomPage);
    jumpAction(m_preView->getCurrentPage());
}

void STMMainController::nextAction()
{
    turnBoth(m_preView, m_thumbView, m_leftDrawer->isVisible(), &lv::viewer::STOMainView::nextPage);
    jumpAction(m_preView->getCurrentPage());
}

void STMMainController::previousAction()
{
    turnBoth(m_preView, m_thumbView, m_leftDrawer->isVisible(),
             &lv::viewer::STOMainView::previousPage);
    jumpAction(m_preView->getCurrentPage());
}

// A page outside the document changes nothing, but the refresh below still runs and replaces a
// wrong number in the page field.
void STMMainController::jumpAction(int page)
{
    if (m_preView == nullptr) {
        return;
    }
    if (page >= 1 && page <= m_preView->getPageCount() && page != m_preView->getCurrentPage()) {
        m_preView->setCurrentPage(page);
        m_thumbView->setCurrentPage(page);
    }
    updateTableView(m_preView->getCurrentPage());
    m_bFirstDrawerOpened = true;
    updateButtonState();
    setupPageNumOutlet();
}

// ---------------------------------------------------------------------------------------
// Sending

void STMMainController::okMainWndAction()
{
    if (m_thumbView != nullptr) {
        m_thumbView->drawStop();
    }
    // Takes in a name still being edited; a refused one leaves the mark that stops the sending
    // below.
    checkEditState();
    if (m_ierr == 1) {
        // Used up here, so the next press of OK starts afresh with the old name restored.
        m_ierr = 0;
        return;
    }
    // Runs from left to right and stops at the first objection, so the user sees one alert at a
    // time: duplicate names, then size, then missing files.
    if (checkFileNameMessage() != 0 || showAttachMentMessage() != 1 || checkFilesMessage() != 0) {
        return;
    }
    // the window keeps drawing while the mail program answers, but takes no second OK
    if (window() != nullptr) {
        window()->setEnabled(false);
    }
    const std::int32_t rc = sendMail();
    if (window() != nullptr) {
        window()->setEnabled(true);
    }
    if (rc == kOk) {
        // Choices and history are kept after a successful send alone. They are saved before the
        // window closes, because closing may end the program.
        setPlistInfo();
        (void)m_previewWndInfo.savePlistConfig();
        (void)m_previewWndInfo.saveSettingPlistConfig();
        saveHistoryMenu();
        closeSTMWindow(0);
        return;
    }
    showSendResult(rc);
}

// A missing account and failed copies have texts of their own; other errors show their number.
void STMMainController::showSendResult(std::int32_t rc)
{
    if (rc == kCopyFailed) {
        (void)mailAlert("STM_MSG_NOT_ENOUGH_FREE_DISK", {std::to_string(kCopyFailed)});
    } else if (rc == kNoMailAccount) {
        (void)mailAlert("STM_MSG_NO_SUPPORT_TOOL");
    } else if (rc != kUnsupportedClient) {  // the detection has shown its own
        (void)mailAlert("STM_MSG_SEND_ERR", {std::to_string(rc)});
    }
}

// The run without the attach window: no renaming, but the same size question and sending.
// Declining the size counts as handled and gives 0; a failed send gives kNothingDone after the
// question about the scans.
std::uint32_t STMMainController::processMailAtchment()
{
    if (showAttachMentMessage() != 1) {
        showDeleteFileMessage();
        return 0;
    }
    const std::int32_t rc = sendMail();
    if (rc == kOk) {
        closeSTMWindow(0);
        return 0;
    }
    showSendResult(rc);
    showDeleteFileMessage();
    return kNothingDone;
}

// Stops at the first equal pair, compared with case. The copies go into one folder, where a second
// file of the same name could not be written.
int STMMainController::checkFileNameMessage()
{
    for (std::size_t i = 0; i < m_arrayFileTabViewList.size(); ++i) {
        for (std::size_t j = i + 1; j < m_arrayFileTabViewList.size(); ++j) {
            if (m_arrayFileTabViewList[i].fileName == m_arrayFileTabViewList[j].fileName) {
                (void)mailAlert("STM_MSG_FILE_NAME_SAMEFILE",
                                {lv::dest::stemOf(m_arrayFileTabViewList[i].fileName)});
                return 1;
            }
        }
    }
    return 0;
}

int STMMainController::showAttachMentMessage()
{
    const int limit = configInt(kMaxFileSizeKey, 1);
    // A total equal to the limit still passes: with the default of 1, a job of exactly 1 MB gives
    // no question.
    if (static_cast<float>(limit) >= m_totalFileSize) {
        return 1;
    }
    // Anything but Yes counts as a refusal.
    MailButtons buttons{"YES_BUTTON", nullptr, "NO_BUTTON"};
    return mailAlert("STM_MSG_ATTACHFIlEINFO", {std::to_string(limit), m_strTotalSize}, buttons) ==
                   lv::dest::kAlertDefault
               ? 1
               : -1;
}

int STMMainController::checkFilesMessage()
{
    // The sources may have been removed while the window was open; the first missing one ends the
    // check with its path in the alert.
    for (const std::string& f : m_sources) {
        std::error_code ec;
        if (!fs::exists(f, ec)) {
            (void)mailAlert("STM_MSG_NO_FILES", {f});
            return 1;
        }
    }
    return 0;
}

std::vector<std::string> STMMainController::getSourceFile(const std::vector<std::string>& files,
                                                          std::int32_t* code)
{
    std::vector<std::string> copies;
    std::error_code ec;
    fs::create_directories(copiesFolder(), ec);
    // every send gets a folder of its own, even two in the same second
    const std::string stamp = stampOf(lv::clock().wallNow());
    fs::path folder = copiesFolder() / stamp;
    // An existing folder makes the call return false without an error, and the next name is tried:
    // the stamp, then the stamp with " 2", " 3" and so on. A real error or a count above 999 ends
    // it.
    for (int n = 2; !fs::create_directory(folder, ec); ++n) {
        if (ec || n > 999) {
            log("[getSourceFile]:no copy folder: " + ec.message());
            *code = kCopyFailed;
            return copies;
        }
        folder = copiesFolder() / (stamp + " " + std::to_string(n));
    }
    m_lastCopyFolder = folder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A missing file is passed over, but the index still moves on, so later files keep the
        // names of their own rows.
        if (!fs::exists(files[i], ec)) {
            continue;
        }
        const std::string name = i < m_arrayFileTabViewList.size()
                                     ? m_arrayFileTabViewList[i].fileName
                                     : fs::path(files[i]).filename().string();
        // Taking the last part alone keeps the copy inside the new folder even if a name contains
        // a slash: "a/b.jpg" gives "b.jpg".
        const fs::path target = folder / fs::path(name).filename();
        // Listed before the copy is made, so a half-written file is among those the caller deletes
        // after a failure.
        copies.push_back(target.string());
        if (!fs::copy_file(files[i], target, fs::copy_options::none, ec)) {
            log("[getSourceFile]:copy failed: " + ec.message());
            *code = kCopyFailed;
            break;
        }
    }
    return copies;
}

// The callback runs after the client and account checks, so a refusal leaves no copies. When
// copying fails the files made so far are deleted.
std::int32_t STMMainController::sendMail()
{
    const std::int32_t rc =
        lv::mail::sendMail(m_sources, m_host.handOver, [this](std::vector<std::string>* files) {
            std::int32_t code = kOk;
            std::vector<std::string> copies = getSourceFile(*files, &code);
            if (code == kCopyFailed) {
                (void)deleteFiles(copies);
                return code;
            }
            *files = std::move(copies);
            return kOk;
        });
    // After a failure the sources stay, whatever the settings say, so the user can try again.
    if (rc != kOk) {
        return rc;
    }
    // The copies stay for the clean-up of a later run: the client reads them after the
    // hand-over has returned.
    const bool keep = configInt(kPreviewKey, 1) == 1 && m_savefileMainWnd != nullptr
                          ? m_savefileMainWnd->isChecked()
                          : configInt(kDeleteFileKey, 1) != 0;
    // Deletes the scanned originals. With a window and the preview setting on, its check box
    // decides, otherwise the stored value.
    if (!keep) {
        (void)deleteFiles(m_sources);
    }
    return rc;
}

void STMMainController::deleteTempFiles2DaysBefore()
{
    // Only the date part is compared: on 2024-05-10 the cutoff is "2024-05-08", so folders of the
    // 7th and earlier go and those of the 8th stay for that day.
    const std::string cutoff = stampOf(lv::clock().wallNow() - kCopyLifetime).substr(0, 10);
    std::error_code ec;
    for (fs::directory_iterator it(copiesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // only our own stamp folders, and only those from before the cutoff day
        if (isStampFolderName(name) && name.substr(0, 10) < cutoff) {
            // Kept apart from the iterator's error code, which is part of the loop condition; one
            // folder that cannot be removed does not end the clean-up.
            std::error_code removed;
            fs::remove_all(it->path(), removed);
            if (removed) {
                log("delete temp file failed");
            }
        }
    }
}

}  // namespace lv::mail
