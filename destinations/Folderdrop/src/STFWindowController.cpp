// The save-to-folder window, built in code.
//
// Contents
//   buildWindow()    the widgets and their connections
//   initView(), setDataSource(), initMainWindow()   prepared by the engine, in that order
//   runOK()          the checks before a copy
//   page, zoom and drawer actions; name edits; history pull-downs; server, online disk and
//   folder choosers; the serial-name window
#include "lvfolder/STFWindowController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvfolder/FolderRoutines.h"
#include "lvfolder/STFCopyEngine.h"
#include "lvfolder/ServerVolumes.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"

#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace lv::folder {

namespace {

// Builds the save-to-folder window and keeps its file list, page view, thumbnail strip and
// destination fields in step. User actions arrive as Qt signals or as notifications from the
// strip; page changes end in jumpToPage, which refreshes slider, counter, buttons and list row.
// Names and the chosen folder go into m_stfFiles, and history lists are read from and written to
// m_objPlistInfo. Lists are filled under m_bFilling so that the program's own changes are not
// taken for the user's. OK and Cancel just call the services, and runOK holds the checks made
// before copying.
QString textOf(const char* key) { return QString::fromStdString(localText(key)); }

// 10.2 takes every typed name and serial head with one blank appended.
bool on102() { return lv::dest::isSpecialSystemVersion(0x1020) != 0; }

constexpr int kNameColumnWidth = 220;  // the width the name column is built with

// The first proposal of a local folder: the user's documents folder, or the home folder
// where there is none, so the proposal is always a folder that exists.
fs::path proposedLocalFolder()
{
    const fs::path documents = lv::paths::userDir(lv::paths::UserDir::Documents);
    // The error_code overload keeps is_directory from throwing on an unreadable path; such a
    // failure counts as no folder, and the home folder is proposed.
    std::error_code ec;
    return fs::is_directory(documents, ec) ? documents : lv::paths::home();
}

// Two decimals in units of 1024 * 1024 bytes: 1572864 gives "1.50 MB". A negative size is shown as
// "0.00 MB".
QString megabytes(double bytes)
{
    return QString::number(std::max(0.0, bytes) / (1024.0 * 1024.0), 'f', 2) + " MB";
}

constexpr int kSliderSteps = 1000;  // the slider's integer range stands for min..4.0
// The folder path the settings-only window has room for, in characters.
constexpr int kFolderChars = 60;

// The window: Return presses its default button (OK) as in any dialog; Esc and the close box
// ask the engine, which decides whether the window closes.
class FolderdropWindow final : public QDialog
{
public:
    explicit FolderdropWindow(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    // QDialog routes both Esc and the close box through reject(). The base version is deliberately
    // not called, since it would hide the window at once; a close event is then ignored by QDialog
    // because the window is still visible. Hiding is left to STFWindowController::close().
    void reject() override
    {
        if (m_cancel) {
            m_cancel();
        }
    }

private:
    std::function<void()> m_cancel;
};

}  // namespace

STFWindowController::STFWindowController(STFPlistInfo& settings, STFFiles& files, STFUserInfo& user,
                                         Services services)
    : LvMonitorWndController(),
      m_objPlistInfo(settings),
      m_stfFiles(files),
      m_stfUserInfo(user),
      m_services(std::move(services))
{
    // The window has to exist before the observer is registered, because the callback uses both
    // views without testing them for null.
    buildWindow();
    // Clicks and keys in the strip arrive here under the same name. The strip has already moved
    // when the notification is posted, so the main view copies its page. A strip page of 0 means
    // there is nothing to follow. jumpToPage runs in either case and brings the counter, buttons
    // and list row up to date.
    lv::plat::NotificationCenter::defaultCenter().addObserver(
        this, kMouseDownNotification, nullptr, [this](const lv::plat::Notification&) {
            if (m_thumbView->getCurrentPage() != m_mainView->getCurrentPage() &&
                m_thumbView->getCurrentPage() > 0) {
                m_mainView->setCurrentPage(m_thumbView->getCurrentPage());
            }
            jumpToPage();
        });
}

STFWindowController::~STFWindowController()
{
    // The registered callback captures this, so it has to go before the views do. The window is
    // still alive in this body, which is why the strip can be told to stop drawing.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_thumbView != nullptr) {
        m_thumbView->drawStop();
    }
}

// Widgets are created first and connected at the end, so that filling them here triggers none of
// the handlers. Ownership passes to the layouts' window, and the member pointers merely refer to
// its children; they are valid as long as m_wndWindow is.
void STFWindowController::buildWindow()
{
    auto window = std::make_unique<FolderdropWindow>([this] { (void)windowShouldClose(); });
    window->setObjectName("FolderdropWindow");
    window->setWindowTitle(textOf("DIALOG_TITLE"));
    window->resize(960, 680);
    auto* top = new QVBoxLayout(window.get());
    // the scanned files and their pages; hidden when the window shows the settings only
    m_filesArea = new QWidget;
    m_filesArea->setObjectName("FilesArea");
    auto* body = new QHBoxLayout(m_filesArea);
    body->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_filesArea, 1);

    // file list
    auto* left = new QVBoxLayout;
    m_tvFileList = new QTableWidget(0, 2);
    m_tvFileList->setObjectName("FileList");
    m_tvFileList->setHorizontalHeaderLabels({textOf("FILE_NO"), textOf("FILE_NAME")});
    m_tvFileList->verticalHeader()->hide();
    m_tvFileList->horizontalHeader()->setStretchLastSection(true);
    m_tvFileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tvFileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tvFileList->setColumnWidth(0, 40);
    left->addWidget(m_tvFileList, 1);
    auto* nameRow = new QHBoxLayout;
    m_btnFileNameHistory = new QToolButton;
    m_btnFileNameHistory->setObjectName("FileNameHistory");
    m_btnFileNameHistory->setPopupMode(QToolButton::InstantPopup);
    m_btnSerialize = new QPushButton(textOf("SERIALIZE_BUTTON"));
    m_btnSerialize->setObjectName("Serialize");
    nameRow->addWidget(m_btnFileNameHistory);
    nameRow->addWidget(m_btnSerialize);
    left->addLayout(nameRow);
    // the two sizes, each named beside its figure
    m_txtFileSize = new QLabel;
    m_txtTotalFileSize = new QLabel;
    auto* sizes = new QFormLayout;
    sizes->addRow(textOf("FILE_SIZE_LABEL"), m_txtFileSize);
    sizes->addRow(textOf("TOTAL_SIZE_LABEL"), m_txtTotalFileSize);
    left->addLayout(sizes);
    body->addLayout(left, 2);

    // page view with its bar
    auto* centre = new QVBoxLayout;
    auto* scroll = new QScrollArea;
    scroll->setObjectName("PageScroll");
    scroll->setAlignment(Qt::AlignCenter);
    m_mainView = new STFMainView;
    scroll->setWidget(m_mainView);
    centre->addWidget(scroll, 1);
    auto* bar = new QHBoxLayout;
    m_btnTopPage = new QPushButton("|<");
    m_btnPreviousPage = new QPushButton("<");
    m_txtPageIndex = new QLabel("0/0");
    m_btnNextPage = new QPushButton(">");
    m_btnBottomPage = new QPushButton(">|");
    m_scaleSlider = new QSlider(Qt::Horizontal);
    m_scaleSlider->setRange(0, kSliderSteps);
    // The drawer button stays a local variable: after the connection below nothing else needs to
    // reach it.
    auto* drawerButton = new QPushButton(textOf("DRAWER_BUTTON"));
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_btnTopPage, m_btnPreviousPage, m_txtPageIndex, m_btnNextPage, m_btnBottomPage,
             m_scaleSlider, drawerButton}) {
        bar->addWidget(w);
    }
    centre->addLayout(bar);
    body->addLayout(centre, 4);

    // the drawer with the thumbnail strip
    m_thumbDrawer = new QScrollArea;
    m_thumbDrawer->setObjectName("ThumbDrawer");
    m_thumbView = new STFThumbView;
    // m_thumbDrawer is held as a more general widget pointer, hence the casts to reach the scroll
    // area's own functions.
    static_cast<QScrollArea*>(m_thumbDrawer)->setWidget(m_thumbView);
    static_cast<QScrollArea*>(m_thumbDrawer)->setWidgetResizable(true);
    m_thumbDrawer->setFixedWidth(170);
    // The drawer starts hidden, and its visibility is the state the other methods test: page turns
    // and row changes are passed to the strip just while it is shown, and openThumbViewDrawer
    // catches it up on opening.
    m_thumbDrawer->hide();
    body->addWidget(m_thumbDrawer);

    // destinations
    m_tvSaveFolderTab = new QTabWidget;
    // The order of these three calls is part of the logic. getTabViewIndex returns the plain tab
    // index, and runOK compares it with kTabLocal, kTabNetwork and kTabOnlineDisk, so moving a tab
    // means changing those constants too.
    m_tvSaveFolderTab->addTab(buildLocalTab(), textOf("TAB_LOCAL"));
    m_tvSaveFolderTab->addTab(buildNetworkTab(), textOf("TAB_NETWORK"));
    m_tvSaveFolderTab->addTab(buildOnlineTab(), textOf("TAB_ONLINE"));
    top->addWidget(m_tvSaveFolderTab);

    auto* buttons = new QHBoxLayout;
    m_btnIsSendMail = new QCheckBox(textOf("SEND_MAIL"));
    // the round help button, and the plain one 10.2 shows in its place
    m_btnMainHelp = new QPushButton("?");
    // Both help buttons are built here, and initMainWindow deletes the one that does not belong to
    // the running system. Until then both pointers are set.
    m_btnMainHelp->setObjectName("MainHelp");
    m_btnMainHelpFor102 = new QToolButton;
    m_btnMainHelpFor102->setText("?");
    m_btnMainHelpFor102->setObjectName("MainHelpFor102");
    m_btnCancel = new QPushButton(textOf("CANCEL_BUTTON"));
    m_btnOK = new QPushButton(textOf("OK_BUTTON"));
    m_btnOK->setDefault(true);
    buttons->addWidget(m_btnIsSendMail);
    buttons->addStretch(1);
    buttons->addWidget(m_btnMainHelp);
    buttons->addWidget(m_btnMainHelpFor102);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOK);
    top->addLayout(buttons);

    QObject::connect(m_btnTopPage, &QPushButton::clicked, [this] { topPage(); });
    QObject::connect(m_btnPreviousPage, &QPushButton::clicked, [this] { previousPage(); });
    QObject::connect(m_btnNextPage, &QPushButton::clicked, [this] { nextPage(); });
    QObject::connect(m_btnBottomPage, &QPushButton::clicked, [this] { bottomPage(); });
    QObject::connect(m_scaleSlider, &QSlider::valueChanged, [this](int v) { scaleMainView(v); });
    QObject::connect(drawerButton, &QPushButton::clicked, [this] { openThumbViewDrawer(); });
    QObject::connect(m_btnSerialize, &QPushButton::clicked, [this] { showCountWindow(); });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnMainHelp),
                                  static_cast<QAbstractButton*>(m_btnMainHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, [] {
            (void)lv::dest::LocateHelpPage(localText("FOLDERDROP_HELP").c_str(), nullptr);
        });
    }
    // OK does not run the checks itself. It hands over to the service callback, and runOK is there
    // for the checks; without a callback the click has no effect.
    QObject::connect(m_btnOK, &QPushButton::clicked, [this] {
        if (m_services.onOK) {
            m_services.onOK();
        }
    });
    QObject::connect(m_btnCancel, &QPushButton::clicked, [this] {
        if (m_services.onCancel) {
            m_services.onCancel();
        }
    });
    // Column 1 holds the names; column 0 is just the row number. The m_bFilling test matters
    // because QTableWidget emits itemChanged for items set by the program too, and editName ends
    // in reloadTable, which would otherwise set off further edits.
    QObject::connect(m_tvFileList, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
        if (!m_bFilling && item->column() == 1) {
            editName(item->row(), item->text().toStdString());
        }
    });
    // An empty selection is passed over, so losing the selection leaves the current page and file
    // as they are.
    QObject::connect(m_tvFileList, &QTableWidget::itemSelectionChanged, [this] {
        const auto rows = m_tvFileList->selectionModel()->selectedRows();
        if (!m_bFilling && !rows.isEmpty()) {
            selectRow(rows.front().row());
        }
    });
    // The member has to be set before the two calls that follow: eventFilter compares against
    // m_wndWindow, and buildCounterWindow uses it as the parent of its dialog.
    m_wndWindow = std::move(window);
    m_wndWindow->installEventFilter(this);
    buildCounterWindow();
}

// Watches the window rather than the view, so that showing and resizing the window both restart
// the main view's resize handling. The event is not consumed; the base class decides what is
// returned.
bool STFWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wndWindow.get() && m_mainView != nullptr &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        m_mainView->setTimerForWindowDidResize();
    }
    return LvMonitorWndController::eventFilter(watched, event);
}

QWidget* STFWindowController::buildLocalTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    m_txtLocalFolder = new QLineEdit;
    m_txtLocalFolder->setObjectName("LocalFolder");
    auto* choose = new QPushButton(textOf("CHOOSE_BUTTON"));
    m_btnLocalFolderHistory = new QToolButton;
    m_btnLocalFolderHistory->setPopupMode(QToolButton::InstantPopup);
    grid->addWidget(new QLabel(textOf("FOLDER_LABEL")), 0, 0);
    grid->addWidget(m_txtLocalFolder, 0, 1);
    grid->addWidget(choose, 0, 2);
    grid->addWidget(m_btnLocalFolderHistory, 0, 3);
    QObject::connect(choose, &QPushButton::clicked, [this] { browseLocalFolder(); });
    return tab;
}

QWidget* STFWindowController::buildNetworkTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    m_txtServerAddress = new QLineEdit;
    m_txtServerAddress->setObjectName("ServerAddress");
    m_btnServerConnect = new QPushButton(textOf("CONNECT_BUTTON"));
    m_btnServerListHistory = new QToolButton;
    m_btnServerListHistory->setPopupMode(QToolButton::InstantPopup);
    m_tvServerList = new QTableWidget(0, 2);
    m_tvServerList->setHorizontalHeaderLabels({textOf("FILE_NO"), textOf("SERVER_LABEL")});
    m_tvServerList->verticalHeader()->hide();
    m_tvServerList->horizontalHeader()->setStretchLastSection(true);
    m_tvServerList->setMaximumHeight(90);
    // The rows are a display of the stored list. They change through the add and remove buttons,
    // which write the settings and refill the table.
    m_tvServerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* add = new QPushButton(textOf("ADD_FAVORITE"));
    auto* remove = new QPushButton(textOf("REMOVE_FAVORITE"));
    m_txtLANFolder = new QLineEdit;
    m_txtLANFolder->setObjectName("LanFolder");
    auto* choose = new QPushButton(textOf("CHOOSE_BUTTON"));
    m_btnNetworkHistory = new QToolButton;
    m_btnNetworkHistory->setPopupMode(QToolButton::InstantPopup);
    grid->addWidget(new QLabel(textOf("SERVER_LABEL")), 0, 0);
    grid->addWidget(m_txtServerAddress, 0, 1);
    grid->addWidget(m_btnServerConnect, 0, 2);
    grid->addWidget(m_btnServerListHistory, 0, 3);
    grid->addWidget(m_tvServerList, 1, 1);
    auto* favourites = new QVBoxLayout;
    favourites->addWidget(add);
    favourites->addWidget(remove);
    grid->addLayout(favourites, 1, 2);
    grid->addWidget(new QLabel(textOf("FOLDER_LABEL")), 2, 0);
    grid->addWidget(m_txtLANFolder, 2, 1);
    grid->addWidget(choose, 2, 2);
    grid->addWidget(m_btnNetworkHistory, 2, 3);
    QObject::connect(m_btnServerConnect, &QPushButton::clicked, [this] { connectServer(); });
    // Keeps Connect disabled while there is no address to send. This fires on changes made by
    // setText as well as on typing.
    QObject::connect(m_txtServerAddress, &QLineEdit::textChanged,
                     [this](const QString& t) { m_btnServerConnect->setEnabled(!t.isEmpty()); });
    QObject::connect(add, &QPushButton::clicked, [this] { addLANFolderToFavoriteList(); });
    QObject::connect(remove, &QPushButton::clicked, [this] { removeLANFolderFromFravoriteList(); });
    QObject::connect(choose, &QPushButton::clicked, [this] { browseLANFolder(); });
    return tab;
}

QWidget* STFWindowController::buildOnlineTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    m_txtDotMacUser = new QLineEdit;
    m_txtDotMacPwd = new QLineEdit;
    m_txtDotMacPwd->setEchoMode(QLineEdit::Password);
    m_btnLogin = new QPushButton(textOf("LOGIN_BUTTON"));
    m_txtDotMacFolder = new QLineEdit;
    m_btnIsSaveKeyChain = new QCheckBox(textOf("KEEP_PASSWORD"));
    auto* choose = new QPushButton(textOf("CHOOSE_BUTTON"));
    grid->addWidget(new QLabel(textOf("USER_LABEL")), 0, 0);
    grid->addWidget(m_txtDotMacUser, 0, 1);
    grid->addWidget(new QLabel(textOf("PASSWORD_LABEL")), 1, 0);
    grid->addWidget(m_txtDotMacPwd, 1, 1);
    grid->addWidget(m_btnLogin, 1, 2);
    grid->addWidget(m_btnIsSaveKeyChain, 2, 1);
    grid->addWidget(new QLabel(textOf("FOLDER_LABEL")), 3, 0);
    grid->addWidget(m_txtDotMacFolder, 3, 1);
    grid->addWidget(choose, 3, 2);
    QObject::connect(m_btnLogin, &QPushButton::clicked, [this] { loginDotMac(); });
    // Login and the keep-password box need a user name and make no sense once the disk is
    // connected. The password field has no part in this test, so a name alone enables them.
    QObject::connect(m_txtDotMacUser, &QLineEdit::textChanged, [this](const QString& t) {
        const bool on = !t.isEmpty() && !m_bIsDotMacConnected;
        m_btnLogin->setEnabled(on);
        m_btnIsSaveKeyChain->setEnabled(on);
    });
    QObject::connect(choose, &QPushButton::clicked, [this] { browseDotMacFolder(); });
    return tab;
}

void STFWindowController::buildCounterWindow()
{
    m_wndCounter = new QDialog(m_wndWindow.get());
    m_wndCounter->setObjectName("SerializeWindow");
    m_wndCounter->setWindowTitle(textOf("SERIALIZE_BUTTON"));
    m_wndCounter->setWindowModality(Qt::WindowModal);
    auto* grid = new QGridLayout(m_wndCounter);
    m_txtFilesName = new QLineEdit;
    m_pubCounter = new QComboBox;
    // The entries are "1" to "6" in order, so the digit count is the current index plus one.
    // updateExamples and runCountWindowOK rely on that: index 2 stands for three digits.
    for (int digits = 1; digits <= 6; ++digits) {
        m_pubCounter->addItem(QString::number(digits));
    }
    m_txtFileNameExample1 = new QLabel;
    m_txtFileNameExample2 = new QLabel;
    m_btnCountWndOK = new QPushButton(textOf("OK_BUTTON"));
    m_btnCountWndOK->setDefault(true);
    auto* cancel = new QPushButton(textOf("CANCEL_BUTTON"));
    m_btnCountWndHelp = new QPushButton("?");
    m_btnCountWndHelp->setObjectName("CountWndHelp");
    m_btnCountWndHelpFor102 = new QToolButton;
    m_btnCountWndHelpFor102->setText("?");
    m_btnCountWndHelpFor102->setObjectName("CountWndHelpFor102");
    auto* helps = new QHBoxLayout;
    helps->addWidget(m_btnCountWndHelp);
    helps->addWidget(m_btnCountWndHelpFor102);
    grid->addWidget(new QLabel(textOf("FILE_NAME")), 0, 0);
    grid->addWidget(m_txtFilesName, 0, 1, 1, 2);
    grid->addWidget(m_pubCounter, 0, 3);
    grid->addWidget(m_txtFileNameExample1, 1, 1);
    grid->addWidget(new QLabel("..."), 1, 2);
    grid->addWidget(m_txtFileNameExample2, 1, 3);
    grid->addLayout(helps, 2, 0);
    grid->addWidget(cancel, 2, 2);
    grid->addWidget(m_btnCountWndOK, 2, 3);
    QObject::connect(m_btnCountWndOK, &QPushButton::clicked, [this] { runCountWindowOK(); });
    QObject::connect(cancel, &QPushButton::clicked, [this] { runCountWindowCancel(); });
    for (QAbstractButton* help : {static_cast<QAbstractButton*>(m_btnCountWndHelp),
                                  static_cast<QAbstractButton*>(m_btnCountWndHelpFor102)}) {
        QObject::connect(help, &QAbstractButton::clicked, [] {
            (void)lv::dest::LocateHelpPage(localText("SERIALIZE_HELP").c_str(), nullptr);
        });
    }
    // Connected after the box is filled. Adding the first entry to an empty combo box changes its
    // current index, and the handler would otherwise run during building.
    QObject::connect(m_pubCounter, &QComboBox::currentIndexChanged,
                     [this](int i) { changeDigitCountIndex(i); });
    // textEdited reports the user's typing but not setText, so writing the shortened name back
    // does not call this handler again. Text beyond kMaxNameLength is cut as it is typed or
    // pasted, and OK is disabled while the field is empty.
    QObject::connect(m_txtFilesName, &QLineEdit::textEdited, [this](const QString& typed) {
        QString head = typed;
        if (head.size() > static_cast<int>(kMaxNameLength)) {
            head.truncate(static_cast<int>(kMaxNameLength));
            m_txtFilesName->setText(head);
        }
        m_btnCountWndOK->setEnabled(!head.isEmpty());
        updateExamples(head.toStdString());
    });
}

// The order is top, previous, next, bottom for 0 to 3. Any other number makes at() throw
// std::out_of_range; a negative one becomes a huge index through the cast and throws as well.
QPushButton* STFWindowController::pageButton(int which) const
{
    const std::array<QPushButton*, 4> all{m_btnTopPage, m_btnPreviousPage, m_btnNextPage,
                                          m_btnBottomPage};
    return all.at(static_cast<std::size_t>(which));
}

QLabel* STFWindowController::counterExample(int which) const
{
    return which == 0 ? m_txtFileNameExample1 : m_txtFileNameExample2;
}

// The first source decides for the whole run, with case ignored, so "scan.PDF" counts. In PDF mode
// the list rows are separate documents with their own pages; otherwise list row and page go
// together, row 0 being page 1. With no sources the answer is false.
bool STFWindowController::isPdfMode() const
{
    const auto& sources = m_stfFiles.getOldPaths();
    return !sources.empty() && sameNoCase(extensionOf(fs::path(sources[0]).filename()), "pdf");
}

// A PDF run loads just the first document, and selectRow swaps in the others. The strip gets its
// PDF when the drawer opens, while the other mode loads the full list into both views now. The
// strip is tied to the main view before it receives any files.
void STFWindowController::initView()
{
    const auto& sources = m_stfFiles.getOldPaths();
    if (isPdfMode()) {
        (void)m_mainView->setSTOFileWithPath({sources.front()});
    } else {
        (void)m_mainView->setSTOFileWithPath(sources);
    }
    m_thumbView->setSTOMainView(m_mainView);
    if (!isPdfMode()) {
        (void)m_thumbView->setSTOFileWithPath(sources);
    }
}

// The path has to be set before anything is read. If reading the settings returns 0 they are
// reset, so later lookups work on a filled set. Must run before initMainWindow, which takes the
// histories from here.
void STFWindowController::setDataSource()
{
    m_objPlistInfo.setPlistPath(settingsPath());
    m_objPlistInfo.readPlistConfig();
    if (m_objPlistInfo.readSettingPlistConfig() == 0) {
        (void)m_objPlistInfo.resetSettingPlistConfig();
    }
    reloadTable();
}

// Rebuilds the table from the names in m_stfFiles, which hold the truth; a refused edit is undone
// simply by calling this. The name column shows the stem without extension, and editName puts the
// extension back. Setting an item makes the table delete the one it replaces, so no item pointer
// may be kept across this call.
void STFWindowController::reloadTable()
{
    m_bFilling = true;
    const auto& names = m_stfFiles.getPaths();
    m_tvFileList->setRowCount(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        // The flag is removed so that the running number cannot be edited; new table items are
        // editable by default.
        number->setFlags(number->flags() & ~Qt::ItemIsEditable);
        m_tvFileList->setItem(static_cast<int>(i), 0, number);
        m_tvFileList->setItem(static_cast<int>(i), 1,
                              new QTableWidgetItem(QString::fromStdString(stemOf(names[i]))));
    }
    m_bFilling = false;
}

bool STFWindowController::settingsOnly() const { return m_stfFiles.getOldPaths().empty(); }

// Brings the built window to its starting state. It needs the views loaded by initView, because
// jumpToPage asks for their pages, and the settings read by setDataSource, because the folder and
// server fields are filled from the histories.
void STFWindowController::initMainWindow()
{
    m_bIsFirstOpen = true;
    m_nCurrentFileIndex = 0;
    const auto& sources = m_stfFiles.getOldPaths();
    // Opened for its settings (no scanned files): only where the files would go.
    m_filesArea->setVisible(!settingsOnly());
    if (settingsOnly()) {
        m_wndWindow->setWindowTitle(textOf("SETTINGS_TITLE"));
    }
    // from 10.4 on the name column takes the table's width beside the number column; 10.2
    // and 10.3 keep the width it was built with
    if (lv::dest::isSpecialSystemVersion(0x1020) != 0 ||
        lv::dest::isSpecialSystemVersion(0x1030) != 0) {
        m_tvFileList->horizontalHeader()->setStretchLastSection(false);
        m_tvFileList->setColumnWidth(1, kNameColumnWidth);
    }
    // Selecting the first row here must not go through selectRow, which would load or turn a page
    // before the rest of the window is set up.
    m_bFilling = true;
    m_tvFileList->selectRow(0);
    m_bFilling = false;
    // Numbering is pointless for a single file. With no files the button stays nominally visible,
    // but the area around it is hidden.
    m_btnSerialize->setVisible(sources.size() != 1);
    double total = 0;
    for (const std::string& s : sources) {
        total += STFFiles::getFileSize(s);
    }
    m_txtFileSize->setText(megabytes(sources.empty() ? 0 : STFFiles::getFileSize(sources[0])));
    m_txtTotalFileSize->setText(megabytes(total));
    // each window keeps the help button of its system
    if (on102()) {
        // Deleting a widget also takes it out of its layout. The pointers are nulled because
        // mainHelpButton and countWndHelpButton choose by testing them, and because deleting null
        // does nothing if this method runs again.
        delete m_btnMainHelp;
        delete m_btnCountWndHelp;
        m_btnMainHelp = m_btnCountWndHelp = nullptr;
    } else {
        delete m_btnMainHelpFor102;
        delete m_btnCountWndHelpFor102;
        m_btnMainHelpFor102 = m_btnCountWndHelpFor102 = nullptr;
    }

    m_txtDotMacUser->setText(QString::fromStdString(m_stfUserInfo.getUserID()));
    m_txtDotMacPwd->setText(QString::fromStdString(m_stfUserInfo.getPassword()));
    m_bIsDotMacConnected = false;
    // the online disk is connected when any mounted volume (a GVfs share included) is a
    // WebDAV one
    for (const fs::path& volume : volumeFolders(MountTable::current())) {
        // Without the checks service no volume can be recognised, and the disk counts as not
        // connected.
        if (m_services.checks != nullptr && m_services.checks->pathCheck(volume) == kVolumeWebDav) {
            m_bIsDotMacConnected = true;
            break;
        }
    }
    // Set directly rather than left to the textChanged handler: setting an empty text on an empty
    // field emits no signal. Here a remembered password alone is enough to enable the two
    // controls.
    const bool noAccount = m_txtDotMacUser->text().isEmpty() && m_txtDotMacPwd->text().isEmpty();
    m_btnLogin->setEnabled(!noAccount);
    m_btnIsSaveKeyChain->setEnabled(!noAccount);
    // A connected disk needs no login, so the account fields are emptied and locked. Clearing the
    // name also disables the keep-password box through its textChanged handler.
    if (m_bIsDotMacConnected) {
        m_txtDotMacUser->clear();
        m_txtDotMacPwd->clear();
        m_txtDotMacUser->setEnabled(false);
        m_txtDotMacPwd->setEnabled(false);
        m_btnLogin->setEnabled(false);
    }
    const bool mail = m_services.mail != nullptr && m_services.mail->available();
    // The box starts unchecked on each call, so a mail is sent by choice in this run. It is greyed
    // when there is no usable mail service, and the tooltip gives the reason.
    m_btnIsSendMail->setEnabled(mail);
    m_btnIsSendMail->setChecked(false);
    m_btnIsSendMail->setVisible(!settingsOnly());
    if (!mail) {
        m_btnIsSendMail->setToolTip(textOf("MAIL_NOT_AVAILABLE"));
    }

    jumpToPage();
    // The first history entry is proposed. A local folder has a fallback, while the network folder
    // and server fields stay empty without a history, as there is nothing sensible to guess.
    const auto local = m_objPlistInfo.listForKey(kLocalFolderHistoryKey);
    m_txtLocalFolder->setText(
        QString::fromStdString(local.empty() ? proposedLocalFolder().string() : local.front()));
    const auto lan = m_objPlistInfo.listForKey(kNetworkHistoryKey);
    m_txtLANFolder->setText(lan.empty() ? QString() : QString::fromStdString(lan.front()));
    const auto servers = m_objPlistInfo.listForKey(kServerListKey);
    m_txtServerAddress->setText(servers.empty() ? QString()
                                                : QString::fromStdString(servers.front()));
    // Needed for the case of no stored server: the field was empty already, textChanged does not
    // fire, and the button would keep its enabled state from building.
    m_btnServerConnect->setEnabled(!m_txtServerAddress->text().isEmpty());
    m_tvSaveFolderTab->setCurrentIndex(0);
    setHistoryPopUpButton(m_btnFileNameHistory, kFileNameHistoryKey);
    setHistoryPopUpButton(m_btnNetworkHistory, kNetworkHistoryKey);
    setHistoryPopUpButton(m_btnLocalFolderHistory, kLocalFolderHistoryKey);
    setHistoryPopUpButton(m_btnServerListHistory, kServerListKey);
    reloadServerList();
    if (settingsOnly()) {
        // as wide as its fields need once every control is filled and the scans' controls
        // are hidden, with room for a folder path of some 60 characters, not as wide as the
        // window of the scanned files and their pages
        const int width = std::max(m_wndWindow->sizeHint().width(),
                                   m_wndWindow->fontMetrics().averageCharWidth() * kFolderChars);
        m_wndWindow->resize(width, m_wndWindow->minimumSizeHint().height());
    }
    m_tvFileList->setFocus();
}

// first stands for the two buttons leading to the start, last for the two leading to the end. Page
// 1 of 5 disables the first pair, page 5 of 5 the second, page 3 neither, and a document of one
// page or none disables all four.
void STFWindowController::updatePageButtons()
{
    const int count = m_mainView->getPageCount();
    const int page = m_mainView->getCurrentPage();
    bool first = true;
    bool last = true;
    if (count <= 1) {
        first = last = false;
    } else if (page >= count) {
        last = false;
    } else if (page <= 1) {
        first = false;
    }
    m_btnTopPage->setEnabled(first);
    m_btnPreviousPage->setEnabled(first);
    m_btnNextPage->setEnabled(last);
    m_btnBottomPage->setEnabled(last);
}

// The common end of page changes: it reads the main view and makes the other controls agree with
// it, so the view must be on its new page before this is called.
void STFWindowController::jumpToPage()
{
    setSlidePosition();
    m_txtPageIndex->setText(
        QString("%1/%2").arg(m_mainView->getCurrentPage()).arg(m_mainView->getPageCount()));
    updatePageButtons();
    // Outside PDF mode page and row differ by one: page 3 selects row 2 and makes it the current
    // file. In PDF mode a page says nothing about the row, which therefore stays. m_bFilling keeps
    // the selection from coming back as a call to selectRow.
    if (!isPdfMode() && m_mainView->getPageCount() > 0) {
        const int row = m_mainView->getCurrentPage() - 1;
        m_bFilling = true;
        m_tvFileList->selectRow(row);
        m_bFilling = false;
        if (m_tvFileList->item(row, 0) != nullptr) {
            m_tvFileList->scrollToItem(m_tvFileList->item(row, 0));
        }
        m_nCurrentFileIndex = row;
    }
}

// Maps the range from the view's smallest scale to kMaxScale onto 0..kSliderSteps. With a smallest
// scale of 0.5 and a largest of 4.0, a scale of 2.25 gives 1.75 / 3.5 * 1000 = 500. If the
// smallest scale reaches the largest, the span is not positive and 0 is used instead of dividing.
void STFWindowController::setSlidePosition()
{
    // Without the blocker, setValue would emit valueChanged and scaleMainView would scale the view
    // again from the rounded slider value.
    const QSignalBlocker block(m_scaleSlider);
    const double min = m_mainView->getMinScale();
    const double scale = m_mainView->getScale();
    const double span = lv::viewer::kMaxScale - min;
    const int value =
        span <= 0 ? 0 : static_cast<int>(std::lround((scale - min) / span * kSliderSteps));
    m_scaleSlider->setValue(std::clamp(value, 0, kSliderSteps));
}

// The reverse of setSlidePosition: with a smallest scale of 0.5 and a largest of 4.0, slider value
// 500 gives 0.5 + 3.5 * 500 / 1000 = 2.25. The left end is special: setting the current page again
// refits it.
void STFWindowController::scaleMainView(int sliderValue)
{
    if (sliderValue <= 0) {
        m_mainView->setCurrentPage(m_mainView->getCurrentPage());  // refit
        return;
    }
    const double min = m_mainView->getMinScale();
    m_mainView->scaleView(min + (lv::viewer::kMaxScale - min) * sliderValue / kSliderSteps);
}

// Applies the same page step to the main view and, while the drawer is open, to the strip. The
// member pointer names the base view class, which both views share. Setting m_bIsFirstOpen makes a
// drawer opened later start at the page reached here.
void STFWindowController::turnPage(void (lv::viewer::STOMainView::*turn)())
{
    m_bIsFirstOpen = true;
    (m_mainView->*turn)();
    if (m_thumbDrawer->isVisible()) {
        (m_thumbView->*turn)();
    }
    jumpToPage();
}

void STFWindowController::topPage() { turnPage(&lv::viewer::STOMainView::topPage); }

void STFWindowController::bottomPage() { turnPage(&lv::viewer::STOMainView::bottomPage); }

void STFWindowController::previousPage() { turnPage(&lv::viewer::STOMainView::previousPage); }

void STFWindowController::nextPage() { turnPage(&lv::viewer::STOMainView::nextPage); }

// Makes a row the current file and shows it. It is reached from the table's selection signal and
// called directly by beginRenaming, so the table may or may not have the row selected yet. A row
// without a source is ignored.
void STFWindowController::selectRow(int row)
{
    const auto& sources = m_stfFiles.getOldPaths();
    if (row < 0 || row >= static_cast<int>(sources.size())) {
        return;
    }
    // Has to be worked out before m_nCurrentFileIndex is overwritten. It keeps the strip from
    // jumping back to its first page when the same document is selected again.
    const bool changed = row != m_nCurrentFileIndex;
    m_nCurrentFileIndex = row;
    if (m_tvFileList->currentRow() != row) {
        m_bFilling = true;
        m_tvFileList->selectRow(row);
        m_bFilling = false;
    }
    if (isPdfMode()) {
        // The document is replaced, so the strip's old position means nothing any more; the flag
        // makes the next opening of the drawer take the main view's page.
        m_bIsFirstOpen = true;
        (void)m_mainView->setSTOFileWithPath({sources[static_cast<std::size_t>(row)]});
        if (m_thumbDrawer->isVisible()) {
            (void)m_thumbView->setSTOFileWithPath({sources[static_cast<std::size_t>(row)]});
            if (changed) {
                m_thumbView->topPage();
            }
        }
        jumpToPage();
        if (m_thumbDrawer->isVisible()) {
            m_thumbView->drawStart();
        }
    } else {
        // One source per page in this mode, so nothing is loaded: row 4 is simply page 5.
        m_mainView->setCurrentPage(row + 1);
        if (m_thumbDrawer->isVisible()) {
            m_thumbView->setCurrentPage(row + 1);
        }
        jumpToPage();
    }
    setSlidePosition();
    m_txtFileSize->setText(
        megabytes(STFFiles::getFileSize(sources[static_cast<std::size_t>(row)])));
}

// Toggles the drawer. In PDF mode the strip is loaded on opening, since selectRow does not load it
// while it is hidden. It takes the main view's page if m_bIsFirstOpen was set by a page turn or a
// new document; otherwise a PDF strip is left where its loading put it. Outside PDF mode the page
// is taken over each time.
void STFWindowController::openThumbViewDrawer()
{
    if (!m_thumbDrawer->isVisible()) {
        if (isPdfMode()) {
            const auto& sources = m_stfFiles.getOldPaths();
            if (m_nCurrentFileIndex >= 0 &&
                m_nCurrentFileIndex < static_cast<int>(sources.size())) {
                (void)m_thumbView->setSTOFileWithPath(
                    {sources[static_cast<std::size_t>(m_nCurrentFileIndex)]});
            }
        }
        if (m_bIsFirstOpen || !isPdfMode()) {
            m_thumbView->setCurrentPage(m_mainView->getCurrentPage());
            m_bIsFirstOpen = false;
        }
        m_thumbDrawer->show();
        m_thumbView->drawStart();
    } else {
        // Drawing is stopped before hiding. The flag is cleared because an open strip has followed
        // the page turns itself.
        m_thumbView->drawStop();
        m_bIsFirstOpen = false;
        m_thumbDrawer->hide();
    }
}

// Takes the typed stem for one row. The text is kept in m_strChangedFileName even if it is
// refused, so that runOK can tell a refused edit after the table has gone back to the old name.
void STFWindowController::editName(int row, const std::string& text)
{
    const auto& names = m_stfFiles.getPaths();
    if (row < 0 || row >= static_cast<int>(names.size())) {
        return;
    }
    m_strChangedFileName = text;
    const std::string old = names[static_cast<std::size_t>(row)];
    const int check = checkFileNameIsAvailable(text, 0, names.size());
    if (check != kNameOk) {
        if (check == kNameTooLong) {
            folderAlert("MSG_FILE_NAME_LENGTH_MAX", {"100"});
        } else if (check == kNameEmpty) {
            folderAlert("MSG_FILE_NAME_EMPTY");
        } else {
            folderAlert("SYE_FILE_CANT_BE_USED");
        }
        reloadTable();  // the old name stays
        return;
    }
    // The user edits the stem alone, so the old extension is added again: "letter" typed over
    // "scan.tif" becomes "letter.tif", or "letter .tif" on 10.2. A name without extension gets no
    // dot.
    const std::string ext = extensionOf(old);
    const std::string name = on102() ? text + " " : text;
    m_stfFiles.setName(static_cast<std::size_t>(row), ext.empty() ? name : name + "." + ext);
    reloadTable();
}

void STFWindowController::beginRenaming(int row)
{
    if (row < 0 || row >= m_tvFileList->rowCount() || settingsOnly()) {
        return;
    }
    // The file is shown before its name is edited, so the user sees the page being named. The cell
    // is fetched afterwards, when selection handling is finished.
    selectRow(row);
    if (QTableWidgetItem* name = m_tvFileList->item(row, 1)) {
        m_tvFileList->setFocus(Qt::OtherFocusReason);
        m_tvFileList->setCurrentItem(name);
        m_tvFileList->editItem(name);
    }
}

// Returns true if copying may start. False means the user has to correct something, and the window
// stays as it is. The order matters: names must be final before they are compared for duplicates,
// and the save folder must be stored before the last check, which receives m_stfFiles.
bool STFWindowController::runOK()
{
    m_thumbView->drawStop();
    // an edit in progress is committed (and checked) first
    if (QWidget* editor = m_tvFileList->indexWidget(m_tvFileList->currentIndex())) {
        // Taking away the current item makes the table commit its open editor, which runs editName
        // through itemChanged. editName gives the alert and restores the old name, so the result
        // cannot be read from the table; checking the remembered text again shows whether the edit
        // was refused.
        m_tvFileList->setCurrentItem(nullptr);
        (void)editor;
        if (m_strChangedFileName &&
            checkFileNameIsAvailable(*m_strChangedFileName, 0, m_stfFiles.getPaths().size()) !=
                kNameOk) {
            return false;
        }
    }
    // Cleared once the edit is settled, so an old text is not judged again at the next OK.
    m_strChangedFileName.reset();
    if (!checkDuplicateNames(m_stfFiles)) {
        return false;
    }
    switch (getTabViewIndex()) {
        case kTabLocal:
            if (m_txtLocalFolder->text().isEmpty()) {
                folderAlert("DIALOG_WARNING_MSG");
                return false;
            }
            m_stfFiles.setSaveFolder(m_txtLocalFolder->text().toStdString());
            break;
        case kTabNetwork:
            if (m_txtLANFolder->text().isEmpty()) {
                folderAlert("DIALOG_WARNING_MSG");
                return false;
            }
            // The server is optional: a network folder already mounted can be used without one. An
            // empty field leaves the stored address alone.
            if (!m_txtServerAddress->text().isEmpty()) {
                m_stfFiles.setServerAddress(m_txtServerAddress->text().toStdString());
            }
            m_stfFiles.setSaveFolder(m_txtLANFolder->text().toStdString());
            break;
        case kTabOnlineDisk:
            // The text is tested but not stored as the save folder, because it can be a service
            // address rather than a path. browseDotMacFolder stored the real path when it accepted
            // the folder.
            if (m_txtDotMacFolder->text().isEmpty()) {
                folderAlert("DIALOG_WARNING_MSG");
                return false;
            }
            break;
        default:
            break;
    }
    return checkSourcesBeforeCopy(m_stfFiles);
}

void STFWindowController::runCancel()
{
    m_thumbView->drawStop();
    m_strChangedFileName.reset();
}

// Ends the session without destroying the window. Drawing stops before the views give up their
// memory, and the numbering dialog is dismissed first because it belongs to the window being
// hidden.
void STFWindowController::close()
{
    m_thumbView->drawStop();
    m_mainView->releaseViewMemory();
    m_thumbView->releaseViewMemory();
    m_bIsDotMacConnected = false;
    m_thumbDrawer->hide();
    if (m_wndCounter->isVisible()) {
        m_wndCounter->reject();
    }
    m_bIsWindowOpened = 0;
    if (m_wndWindow) {
        m_wndWindow->hide();
    }
}

// Asks the engine through the cancel callback and answers false whatever happens, so the caller
// does not close the window itself.
bool STFWindowController::windowShouldClose()
{
    if (m_services.onCancel) {
        m_services.onCancel();
    }
    return false;  // the engine closes the window when the run ends
}

int STFWindowController::getTabViewIndex() const { return m_tvSaveFolderTab->currentIndex(); }

// The mode is 0 when the settings have no entry for the key.
int STFWindowController::getLaunchMode() const
{
    std::int32_t mode = 0;
    if (auto v = m_objPlistInfo.getConfigForKey(kLaunchModeKey)) {
        (void)v->toInt32(&mode);
    }
    return mode;
}

// Both tests are needed, since a disabled check box can still report itself as checked.
bool STFWindowController::isSendMail() const
{
    return m_btnIsSendMail->isEnabled() && m_btnIsSendMail->isChecked();
}

// The box sits on the online disk tab, and its mark has no meaning when another destination is
// chosen.
bool STFWindowController::isSaveKeyChain() const
{
    return getTabViewIndex() == kTabOnlineDisk && m_btnIsSaveKeyChain->isChecked();
}

std::string STFWindowController::getDotMacFolder() const
{
    return m_txtDotMacFolder->text().toStdString();
}

// Ties the four history buttons to their settings keys. The server list is the fallback, so a new
// history button needs its own branch here or it will read and clear the servers.
const char* STFWindowController::keyOf(QToolButton* button) const
{
    if (button == m_btnFileNameHistory) {
        return kFileNameHistoryKey;
    }
    if (button == m_btnLocalFolderHistory) {
        return kLocalFolderHistoryKey;
    }
    if (button == m_btnNetworkHistory) {
        return kNetworkHistoryKey;
    }
    return kServerListKey;
}

// Rebuilds a button's menu from the stored list. Entries pass their position to chooseHistory, and
// the cleaning entry passes -1. With an empty list a disabled placeholder is shown, and cleaning
// is disabled too.
void STFWindowController::setHistoryPopUpButton(QToolButton* button, const char* key)
{
    const auto entries = m_objPlistInfo.listForKey(key);
    auto* menu = new QMenu(button);
    button->setText(button == m_btnFileNameHistory ? textOf("NAMEHISTORY") : textOf("HISTORY"));
    int index = 0;
    for (const std::string& entry : entries) {
        QAction* a = menu->addAction(QString::fromStdString(entry));
        // index is captured by value; each action keeps the position it was created with although
        // the loop goes on counting.
        QObject::connect(a, &QAction::triggered,
                         [this, button, index] { chooseHistory(button, index); });
        ++index;
    }
    if (entries.empty()) {
        menu->addAction(textOf("HISTORY_NONE_MENU"))->setEnabled(false);
    }
    menu->addSeparator();
    QAction* clean = menu->addAction(textOf("CLEAN_MENU"));
    clean->setEnabled(!entries.empty());
    QObject::connect(clean, &QAction::triggered, [this, button] { chooseHistory(button, -1); });
    delete button->menu();
    button->setMenu(menu);
}

// A negative index asks for the list to be emptied, any other picks an entry. The list is read
// again here, so a position beyond its present end is ignored.
void STFWindowController::chooseHistory(QToolButton* button, int index)
{
    const char* key = keyOf(button);
    if (index < 0) {
        // the question empties a stored list: No (keep it) answers Return and Esc
        if (folderAlert("CLEAN_HISTORY_DIALOG_MSG", {},
                        {"YES_BUTTON", nullptr, "NO_BUTTON", true}) == 1) {
            m_objPlistInfo.setPlistConfig(lv::plist::Value(lv::plist::Array{}), key);
            // Comparing through std::string compares the text of the keys, not their addresses.
            // The two folder histories have a companion list with folder information, which is
            // emptied together with them so that the two stay matched.
            if (key == std::string(kNetworkHistoryKey)) {
                m_objPlistInfo.setPlistConfig(lv::plist::Value(lv::plist::Array{}),
                                              kNetworkFolderInfoHistoryKey);
            } else if (key == std::string(kLocalFolderHistoryKey)) {
                m_objPlistInfo.setPlistConfig(lv::plist::Value(lv::plist::Array{}),
                                              kLocalFolderInfoHistoryKey);
            }
            setHistoryPopUpButton(button, key);
            // The server list is shown twice, in this menu and in the favourites table, so the
            // table has to be refilled as well.
            if (button == m_btnServerListHistory) {
                reloadServerList();
            }
        }
        return;
    }
    const auto entries = m_objPlistInfo.listForKey(key);
    if (index >= static_cast<int>(entries.size())) {
        return;
    }
    const std::string entry = entries[static_cast<std::size_t>(index)];
    if (button == m_btnFileNameHistory) {
        // a remembered name gets the full check, like a typed one
        const int check = checkFileNameIsAvailable(entry, 0, m_stfFiles.getPaths().size());
        if (check == kNameTooLong) {
            folderAlert("MSG_FILE_NAME_LENGTH", {"100"});
            return;
        }
        if (check == kNameEmpty) {
            folderAlert("MSG_FILE_NAME_EMPTY");
            return;
        }
        if (check == kNameForbidden) {
            folderAlert("SYE_FILE_CANT_BE_USED");
            return;
        }
        // The entry replaces the stem of the current file and keeps that file's extension. at()
        // throws if there are no names; the button lies in the files area, which is hidden in that
        // case.
        const auto row = static_cast<std::size_t>(std::max(0, m_nCurrentFileIndex));
        const std::string ext = extensionOf(m_stfFiles.getPaths().at(row));
        m_stfFiles.setName(row, ext.empty() ? entry : entry + "." + ext);
        reloadTable();
    } else if (button == m_btnLocalFolderHistory) {
        m_txtLocalFolder->setText(QString::fromStdString(entry));
    } else if (button == m_btnNetworkHistory) {
        m_txtLANFolder->setText(QString::fromStdString(entry));
        m_stfFiles.setSaveFolder(entry);
    } else {
        m_txtServerAddress->setText(QString::fromStdString(entry));
        m_btnServerConnect->setEnabled(true);
    }
}

void STFWindowController::reloadServerList()
{
    const auto entries = m_objPlistInfo.listForKey(kServerListKey);
    m_tvServerList->setRowCount(static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        m_tvServerList->setItem(static_cast<int>(i), 0,
                                new QTableWidgetItem(QString::number(i + 1)));
        m_tvServerList->setItem(static_cast<int>(i), 1,
                                new QTableWidgetItem(QString::fromStdString(entries[i])));
    }
}

// The new address goes to the front, because initMainWindow proposes the first entry. The list is
// rewritten as a whole, and an address already in it is not looked for.
void STFWindowController::addLANFolderToFavoriteList()
{
    auto list = m_objPlistInfo.listForKey(kServerListKey);
    list.insert(list.begin(), m_txtServerAddress->text().toStdString());
    lv::plist::Array values;
    for (const std::string& s : list) {
        values.emplace_back(s);
    }
    m_objPlistInfo.setPlistConfig(lv::plist::Value(std::move(values)), kServerListKey);
    reloadServerList();
}

void STFWindowController::removeLANFolderFromFravoriteList()
{
    // The table is filled in list order, so the row is also the list position. With no row
    // selected currentRow() is -1 and nothing is removed.
    const int row = m_tvServerList->currentRow();
    auto list = m_objPlistInfo.listForKey(kServerListKey);
    if (row < 0 || row >= static_cast<int>(list.size())) {
        return;
    }
    list.erase(list.begin() + row);
    lv::plist::Array values;
    for (const std::string& s : list) {
        values.emplace_back(s);
    }
    m_objPlistInfo.setPlistConfig(lv::plist::Value(std::move(values)), kServerListKey);
    reloadServerList();
}

// Mounts the typed server. An address that is not accepted gets an alert before anything is tried.
// Success, a volume already mounted and a cancel by the user pass without a message; no answer
// from the server has its own alert, and other codes are shown by number.
void STFWindowController::connectServer()
{
    const std::optional<std::string> address =
        acceptedServerAddress(m_txtServerAddress->text().toStdString());
    if (!address) {
        folderAlert("DIALOG_MSG_ERRORADDRESS_TITLE", {}, {"YES_BUTTON"});
        return;
    }
    if (m_services.mounter == nullptr) {
        return;
    }
    lv::plat::MountRequest request;
    request.url = *address;
    std::string message;
    const std::int32_t code = m_services.mounter->mount(request, &message);
    // the oldest system reports a volume still busy from its last use, which then serves as
    // mounted
    const bool quiet = code == lv::plat::kMountBusy && on102();
    if (code == lv::plat::kMountNotResponding) {
        folderAlert("SERVER_IS_NOT_RESPONDING", {*address});
    } else if (code != 0 && code != lv::plat::kMountAlreadyMounted &&
               code != lv::plat::kMountUserCancelled && !quiet) {
        folderAlert("STF_ERROR_FAIL_TO_MOUNT_SERVER", {std::to_string(code)});
    }
}

// A user name is required, while an empty password is passed on as it is. On success the fields
// are locked and the account is stored in m_stfUserInfo, from which initMainWindow fills the
// fields. Cancelling brings no alert.
void STFWindowController::loginDotMac()
{
    const std::string user = m_txtDotMacUser->text().toStdString();
    const std::string password = m_txtDotMacPwd->text().toStdString();
    if (user.empty() || m_services.mounter == nullptr) {
        return;
    }
    std::string message;
    const std::int32_t code = loginOnlineDisk(*m_services.mounter, user, password, &message);
    if (code == 0) {
        m_bIsDotMacConnected = true;
        m_txtDotMacUser->setEnabled(false);
        m_txtDotMacPwd->setEnabled(false);
        m_btnLogin->setEnabled(false);
        m_stfUserInfo.setUserID(user);
        m_stfUserInfo.setPassword(password);
        folderAlert("LOGIN_DOTMAC_SUCCESSFULLY");
        return;
    }
    m_bIsDotMacConnected = false;
    if (code == lv::plat::kMountNotResponding) {
        folderAlert("SERVER_IS_NOT_RESPONDING", {onlineDiskPrefix()});
    } else if (code != lv::plat::kMountUserCancelled && code != lv::plat::kMountAlreadyMounted) {
        folderAlert("STF_ERROR_FAIL_TO_LOGIN_MAC", {std::to_string(code)});
    }
}

// A chooser given with the services takes the place of the system dialog. An empty result means
// the user cancelled, and the callers then leave their fields unchanged.
std::optional<std::string> STFWindowController::chooseFolder(const std::string& start)
{
    if (m_services.chooser) {
        return m_services.chooser(start);
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        m_wndWindow.get(), textOf("CHOOSE_FOLDER_DIALOG_TITLE"), QString::fromStdString(start));
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.toStdString();
}

void STFWindowController::browseLocalFolder()
{
    const std::optional<std::string> chosen = chooseFolder(
        chooserStartFolder(m_txtLocalFolder->text().toStdString(), MountTable::current()).string());
    if (!chosen) {
        return;
    }
    m_stfFiles.setSaveFolder(*chosen);
    // A missing checks service is treated like a wrong kind of volume: what cannot be verified as
    // local is refused. The test also covers the call on the same pointer further down.
    if (m_services.checks == nullptr || m_services.checks->pathCheck(*chosen) != kVolumeLocal) {
        folderAlert("SELECT_LOCAL_FOLDER");
        return;
    }
    if (!m_services.checks->checkSavePath(*chosen)) {
        folderAlert("DIALOG_WARNING_MSG");
        return;
    }
    m_txtLocalFolder->setText(QString::fromStdString(*chosen));
}

void STFWindowController::browseLANFolder()
{
    const std::optional<std::string> chosen = chooseFolder(
        chooserStartFolder(m_txtLANFolder->text().toStdString(), MountTable::current()).string());
    if (!chosen) {
        return;
    }
    m_stfFiles.setSaveFolder(*chosen);
    // Without the checks service the kind becomes kVolumeMissing, which is neither AFP nor SMB.
    // The method then returns below, so checkSavePath is not reached through a null pointer.
    const int kind =
        m_services.checks != nullptr ? m_services.checks->pathCheck(*chosen) : kVolumeMissing;
    if (kind != kVolumeAfp && kind != kVolumeSmb) {
        folderAlert("SELECT_NETWORK_FOLDER");
        return;
    }
    if (!m_services.checks->checkSavePath(*chosen)) {
        folderAlert("DIALOG_WARNING_MSG");
        return;
    }
    m_txtLANFolder->setText(QString::fromStdString(*chosen));
}

void STFWindowController::browseDotMacFolder()
{
    const std::optional<std::string> chosen = chooseFolder(
        chooserStartFolder(m_txtDotMacFolder->text().toStdString(), MountTable::current())
            .string());
    if (!chosen) {
        return;
    }
    // As with the network folder, the fallback kind fails the WebDAV test and guards the later use
    // of the pointer.
    const int kind =
        m_services.checks != nullptr ? m_services.checks->pathCheck(*chosen) : kVolumeMissing;
    if (kind != kVolumeWebDav) {
        folderAlert("SELECT_DOT_MAC_FOLDER");
        return;
    }
    if (!m_services.checks->checkSavePath(*chosen)) {
        folderAlert("DIALOG_WARNING_MSG");
        return;
    }
    // the field shows the service address of the folder, as the mail after saving names it
    const std::optional<std::string> address =
        webDavAddressOfFolder(*chosen, MountTable::current());
    // Field and record differ on purpose: the user sees the address, or the path if none can be
    // found, while copying needs the real folder path.
    m_txtDotMacFolder->setText(QString::fromStdString(address.value_or(*chosen)));
    m_stfFiles.setSaveFolder(*chosen);
}

// Shows the first and last name the numbering would give. Positions count from 0, as in
// runCountWindowOK, so 12 files use 0 and 11. With no files both use 0, because count - 1 would
// wrap round for an unsigned number.
void STFWindowController::updateExamples(const std::string& head)
{
    const int digits = m_pubCounter->currentIndex() + 1;
    const std::size_t count = m_stfFiles.getPaths().size();
    m_txtFileNameExample1->setText(QString::fromStdString(serialName(head, digits, 0, "")));
    m_txtFileNameExample2->setText(
        QString::fromStdString(serialName(head, digits, count == 0 ? 0 : count - 1, "")));
}

// Opens with three digits and the current file's stem. The examples and the OK button are set by
// hand, since filling the field with setText does not emit textEdited. open() returns at once, and
// the result arrives through the two buttons' handlers.
void STFWindowController::showCountWindow()
{
    m_tvFileList->setCurrentItem(nullptr);  // ends an edit in progress
    m_pubCounter->setCurrentIndex(2);
    const auto& names = m_stfFiles.getPaths();
    const auto row = static_cast<std::size_t>(std::max(0, m_nCurrentFileIndex));
    const std::string head = row < names.size() ? stemOf(names[row]) : std::string();
    m_txtFilesName->setText(QString::fromStdString(head));
    updateExamples(head);
    m_btnCountWndOK->setEnabled(!head.empty());
    m_wndCounter->open();
}

// The index passed in is not needed, as updateExamples reads the digit count from the box itself.
void STFWindowController::changeDigitCountIndex(int)
{
    updateExamples(stemOf(m_txtFilesName->text().toStdString()));
}

// Renames the whole list by number. All checks come first, so a refused name leaves the list
// untouched and the dialog open.
void STFWindowController::runCountWindowOK()
{
    const std::string head = m_txtFilesName->text().toStdString();
    const int digits = m_pubCounter->currentIndex() + 1;
    // The second argument makes allowance for what is added to the head: 4 for three digits, where
    // a single typed name passes 0.
    const int check = checkFileNameIsAvailable(head, digits + 1, m_stfFiles.getPaths().size());
    if (check == kNameTooLong) {
        folderAlert("MSG_FILE_NAME_LENGTH", {"100"});
        return;
    }
    if (check == kNameEmpty) {
        folderAlert("MSG_FILE_NAME_EMPTY");
        return;
    }
    if (check == kNameForbidden) {
        folderAlert("SYE_FILE_CANT_BE_USED");
        return;
    }
    const auto& sources = m_stfFiles.getOldPaths();
    const auto row = static_cast<std::size_t>(std::max(0, m_nCurrentFileIndex));
    // The current file's extension is put on every name in the list, whatever the other sources
    // have.
    const std::string ext =
        row < sources.size() ? extensionOf(fs::path(sources[row]).filename()) : "";
    const std::string named = on102() ? head + " " : head;
    for (std::size_t i = 0; i < m_stfFiles.getPaths().size(); ++i) {
        m_stfFiles.setName(i, serialName(named, digits, i, ext));
    }
    reloadTable();
    // The numbering is also recorded as such, with the head as used in the names, including the
    // blank of 10.2.
    m_stfFiles.setSerializeName(named);
    m_stfFiles.setIsSerialize(true);
    m_stfFiles.setSerializeNum(digits);
    m_wndCounter->accept();
}

void STFWindowController::runCountWindowCancel() { m_wndCounter->reject(); }

// The pointer test works because initMainWindow nulls the button it deletes. Before that call both
// exist and the round one is returned.
QAbstractButton* STFWindowController::mainHelpButton() const
{
    return m_btnMainHelp != nullptr ? static_cast<QAbstractButton*>(m_btnMainHelp)
                                    : m_btnMainHelpFor102;
}

QAbstractButton* STFWindowController::countWndHelpButton() const
{
    return m_btnCountWndHelp != nullptr ? static_cast<QAbstractButton*>(m_btnCountWndHelp)
                                        : m_btnCountWndHelpFor102;
}

}  // namespace lv::folder
