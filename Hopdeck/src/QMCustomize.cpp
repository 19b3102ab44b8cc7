// The customize window of the Zarer Aror.
#include "lvhopdeck/QMCustomize.h"

#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMPictures.h"
#include "lvhopdeck/Routines.h"
#include "lvplat/Errors.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/PropertyList.h"
#include "lvplat/QuickDragView.h"
#include "lvplat/Strings.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// Lets the user reorder and tick the destination applications in a window, and saves the result.
// Opening reads the list into m_arrExtAppInfo, which the table mirrors: ticks and drops change
// that vector first, then the OK button's state and, after a move, the table follow. Two flags,
// m_bDeletePlist and m_bWritePlist, collect what is to happen to the settings file, which is
// touched when OK is pressed. The window and table classes only translate Qt events into calls on
// the controller, which owns the window. Ways out end in closeWindow followed by a notification.
QImage applicationIconOf(const std::string& url);  // the destination buttons' icon source

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Null both when the key is absent and when its value is not a string, so callers need one test.
// The result points into the dictionary and must not outlive it.
const std::string* stringAt(const Dict& d, const char* key)
{
    const auto it = d.find(key);
    return it != d.end() ? it->second.asString() : nullptr;
}

// Sends the bare name with no user info, so an observer learns only that the event happened.
void post(const char* name)
{
    lv::plat::NotificationCenter::defaultCenter().post(
        lv::plat::Notification{name, nullptr, nullptr});
}

// The window: Esc cancels; Return presses OK, the default button, wherever the focus is
// (the table after a drag included) while OK is enabled.
class CustomizeWindow : public QWidget
{
public:
    explicit CustomizeWindow(QMCustomizeSettingWndController* c) : m_controller(c) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_controller->escAction();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            QPushButton* ok = m_controller->okButton();
            if (ok != nullptr && ok->isEnabled() && ok->isVisible()) {
                ok->click();
            }
            // Return is swallowed even when OK is disabled, so it does nothing then.
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Closing the window by its frame is a cancel.
        if (m_controller->isWindowOpenning()) {
            m_controller->cancelAction();
        }
        QWidget::closeEvent(event);
    }

private:
    // Not owned. The controller owns this window through m_wndWindow, so the pointer stays good
    // for the window's life.
    QMCustomizeSettingWndController* m_controller;
};

// The table: rows are reordered by dragging them between other rows.
class CustomizeTable : public lv::plat::QuickDragView<QTableWidget>
{
public:
    CustomizeTable(QWidget* parent, QMCustomizeSettingWndController* c)
        : QuickDragView(parent), m_controller(c)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        // One row moves at a time, which matches the single index the controller keeps in
        // m_nDraggedRow.
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    void startDrag(Qt::DropActions actions) override
    {
        // The row has to be noted before the base call, because that call runs the whole drag and
        // returns only after the drop, while validateDrop and acceptDrop need the index during it.
        m_controller->writeRows(currentRow());
        QTableWidget::startDrag(actions);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // The base class goes first for its scrolling and drop indicator. It also accepts or
        // ignores the event by its own rules, so the controller's verdict must come after it to be
        // the one that counts.
        QTableWidget::dragMoveEvent(event);
        bool onRow = false;
        const int row = proposedRow(event->position().toPoint(), &onRow);
        if (m_controller->validateDrop(row, onRow)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override
    {
        bool onRow = false;
        const int row = proposedRow(event->position().toPoint(), &onRow);
        // The move is the controller's; the view's own move would undo it.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        // Asked again here because acceptDrop itself does not refuse the gap just below the
        // dragged row.
        if (m_controller->validateDrop(row, onRow)) {
            (void)m_controller->acceptDrop(row);
        }
    }

private:
    // The place between rows nearest the pointer: in a row's upper half the line above it, in
    // its lower half the line below, as a user dropping there means it (a drop is never onto
    // a row).
    int proposedRow(const QPoint& pos, bool* onRow) const
    {
        const QModelIndex index = indexAt(pos);
        *onRow = false;
        if (!index.isValid()) {
            // Off the rows, for instance below the last one, the drop means the end of the list:
            // with 4 rows the result is 4, one past the last index.
            return rowCount();
        }
        const QRect r = visualRect(index);
        // For row 2 with top 40 and height 20 the middle is 50: a pointer at y 45 gives gap 2,
        // above the row, and one at y 52 gives gap 3, below it.
        return pos.y() < r.top() + r.height() / 2 ? index.row() : index.row() + 1;
    }

    QMCustomizeSettingWndController* m_controller;
};

}  // namespace

// Tries the application's own icon, then the default picture, and gives a null image when neither
// loads. readConfig drops a row whose icon is null.
QImage createImageWithAppURL(const std::string& appPath, QSize size)
{
    return lv::guardCall("createImageWithAppURL", QImage{}, [&] {
        // The icon is made square on the shorter side: a size of 20 by 30 gives 20 by 20, and a
        // source that is not square is stretched to fit.
        const int side = std::min(size.width(), size.height());
        QImage source = appPath.empty() ? QImage{} : applicationIconOf(appPath);
        if (source.isNull()) {
            source = loadQMImage("NSDefaultApplicationIcon.tiff");
        }
        if (source.isNull()) {
            qmLog("Image is invalid, use default");
            return QImage{};
        }
        return source.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
}

QMCustomizeSettingWndController::QMCustomizeSettingWndController() = default;

QMCustomizeSettingWndController::~QMCustomizeSettingWndController()
{
    m_bIsWindowOpened = false;
    // The label, table and buttons are children of the window and are deleted with it, so the raw
    // pointers to them are not to be used after this.
    m_wndWindow.reset();
}

// Builds the widgets on the first call and reuses them later, but reads the list again each time.
// The window is shown only once readConfig has given at least one row; otherwise its code is
// returned and the hidden window is kept for the next try.
std::uint32_t QMCustomizeSettingWndController::openWindow(const std::string& fileFolderPath)
{
    return lv::guardCall("openWindow", std::uint32_t(-50), [&]() -> std::uint32_t {
        if (!m_wndWindow) {
            auto window = std::make_unique<CustomizeWindow>(this);
            window->setObjectName("QMCustomizeSettingWindow");
            window->setWindowTitle(qs(localText("CUSTOMIZE_WINDOW_TITLE")));
            auto* layout = new QVBoxLayout(window.get());
            m_txtDetail = new QLabel(window.get());
            m_txtDetail->setWordWrap(true);
            layout->addWidget(m_txtDetail);
            m_tblExtAppList = new CustomizeTable(window.get(), this);
            m_tblExtAppList->setColumnCount(2);
            m_tblExtAppList->setHorizontalHeaderLabels(
                {qs(localText("CUSTOMIZE_NAME")), qs(localText("CUSTOMIZE_DISPLAY"))});
            m_tblExtAppList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
            m_tblExtAppList->verticalHeader()->hide();
            m_tblExtAppList->setIconSize(QSize(20, 20));
            QObject::connect(m_tblExtAppList, &QTableWidget::itemChanged,
                             [this](QTableWidgetItem* item) {
                                 // Filling the table also raises itemChanged, so changes made
                                 // while m_reloading is set are not the user's. Column 1 holds the
                                 // check boxes; changes in the name column carry no setting.
                                 if (!m_reloading && item->column() == 1) {
                                     setDisplay(item->row(), item->checkState() == Qt::Checked);
                                 }
                             });
            layout->addWidget(m_tblExtAppList);
            auto* buttons = new QHBoxLayout;
            auto* help = new QPushButton("?", window.get());
            m_btnDefaultSetting =
                new QPushButton(qs(localText("DEFAULT_SETTING_BUTTON")), window.get());
            m_btnCancel = new QPushButton(qs(localText("CANCEL_BUTTON")), window.get());
            m_btnOK = new QPushButton(qs(localText("OK_BUTTON")), window.get());
            // Outside a QDialog the default mark does not make Return press the button;
            // CustomizeWindow's key handler does that.
            m_btnOK->setDefault(true);
            buttons->addWidget(help);
            buttons->addWidget(m_btnDefaultSetting);
            buttons->addStretch();
            buttons->addWidget(m_btnCancel);
            buttons->addWidget(m_btnOK);
            layout->addLayout(buttons);
            QObject::connect(help, &QPushButton::clicked, [this] { helpAction(); });
            QObject::connect(m_btnDefaultSetting, &QPushButton::clicked,
                             [this] { defaultSettingAction(); });
            QObject::connect(m_btnCancel, &QPushButton::clicked, [this] { cancelAction(); });
            QObject::connect(m_btnOK, &QPushButton::clicked, [this] { OKAction(); });
            window->resize(420, 360);
            m_wndWindow = std::move(window);
        }
        if (!m_wndWindow) {
            qmLog("Failed to open customize window.");
            return std::uint32_t(-50);
        }
        const std::uint32_t rc = readConfig(true);
        if (rc != 0) {
            qmLog("Failed to open customize window.");
            return rc;
        }
        reloadTable();
        // Kept for the messages of defaultSettingAction, which name the folder of scanned files.
        m_strFileFolderPath = fileFolderPath;
        // Must follow readConfig: a saved list with no application displayed opens with OK
        // disabled.
        updateOK();
        QFont bold = QApplication::font();
        bold.setBold(true);
        m_txtDetail->setFont(bold);
        m_txtDetail->setText(qs(localText("CUSTOMIZE_DETAIL")));
        if (const QScreen* screen = QApplication::primaryScreen()) {
            const QRect g = screen->geometry();
            // On a 1920 by 1080 screen at the origin the centre is (959, 539), so a 420 by 360
            // window gets its top left corner at (749, 359).
            m_wndWindow->move(g.center() -
                              QPoint(m_wndWindow->width() / 2, m_wndWindow->height() / 2));
        }
        m_wndWindow->show();
        lv::plat::bringToFront(m_wndWindow.get());
        m_bIsWindowOpened = true;
        return 0;
    });
}

// Collects the rows in a local vector and replaces m_arrExtAppInfo only on success, so after an
// error the previous rows still match the table. The argument chooses whether the user's saved
// customization is applied; defaultSettingAction passes false. An entry that cannot be shown in
// full is skipped without failing the rest.
std::uint32_t QMCustomizeSettingWndController::readConfig(bool applyCustomization)
{
    Array entries;
    const std::int32_t rc = GetExtApp(&entries, applyCustomization);
    if (rc != 0) {
        qmLog("readConfig, GetExtApp err = [" + std::to_string(rc) + "]");
        // The unreadable-settings code is passed on as it is because defaultSettingAction treats
        // it differently; other errors are folded into kQMErrNoDestination.
        return static_cast<std::uint32_t>(
            rc == kListSettingsUnreadable ? rc : static_cast<std::int32_t>(kQMErrNoDestination));
    }
    const std::optional<std::string> language = getLocalString("SYSTEM_LANGUAGE");
    std::vector<CustomizeRow> made;
    for (const Value& v : entries) {
        const Dict* entry = v.asDict();
        if (entry == nullptr) {
            continue;
        }
        const std::string* id = stringAt(*entry, "Application Bundle");
        const std::string* location = stringAt(*entry, "Application Location");
        const auto display = entry->find("display");
        if (id == nullptr || location == nullptr || display == entry->end()) {
            continue;
        }
        CustomizeRow row;
        row.bundleId = *id;
        // This application gets a fixed name, and no description file is read for it.
        if (sameIgnoringCase(*id, kIPhotoBundleId)) {
            row.name = "iPhoto";
        } else {
            const std::string* plistLocation = stringAt(*entry, "Application Plist Location");
            Value description;
            if (plistLocation == nullptr ||
                lv::plist::readFile(*location + *plistLocation, &description) != 0 ||
                !description.isDict()) {
                continue;
            }
            const Value* languages = description.find("Languages");
            // The label in the system language is preferred. With no language known, or no usable
            // label under it, the lookup falls back to the top-level Label, and an entry without
            // that too is left out.
            const Value* own = languages && language ? languages->find(*language) : nullptr;
            const Value* label = own ? own->find("Label") : nullptr;
            if (label == nullptr || label->asString() == nullptr) {
                label = description.find("Label");
            }
            if (label == nullptr || label->asString() == nullptr) {
                continue;
            }
            row.name = *label->asString();
        }
        row.icon = createImageWithAppURL(*location, QSize(20, 20));
        if (row.icon.isNull()) {
            continue;
        }
        // Normalised to 0 or 1, since isNoneDisplayed and reloadTable compare with exactly 1: a
        // stored 5 becomes 1, and a value that is not a number counts as displayed.
        row.display = numberOf(&display->second).value_or(1) == 0 ? 0 : 1;
        made.push_back(std::move(row));
    }
    if (made.empty()) {
        return kQMErrNoDestination;
    }
    m_arrExtAppInfo = std::move(made);
    return 0;
}

// True as soon as one row has display 1, and false for an empty list. updateOK enables the OK
// button on true, so a choice with no application displayed cannot be confirmed.
bool QMCustomizeSettingWndController::isNoneDisplayed() const
{
    return std::any_of(m_arrExtAppInfo.begin(), m_arrExtAppInfo.end(),
                       [](const CustomizeRow& r) { return r.display == 1; });
}

void QMCustomizeSettingWndController::updateOK()
{
    if (m_btnOK != nullptr) {
        m_btnOK->setEnabled(isNoneDisplayed());
    }
}

// Rebuilds the items from m_arrExtAppInfo, so that table row i is element i of the vector.
// setDisplay and the drag code rely on this match, and a change to the vector's order must be
// followed by a call here.
void QMCustomizeSettingWndController::reloadTable()
{
    if (m_tblExtAppList == nullptr) {
        return;
    }
    // Keeps the itemChanged handler quiet during the fill; otherwise it would call setDisplay and
    // mark the settings as changed though the user touched nothing.
    m_reloading = true;
    m_tblExtAppList->setRowCount(static_cast<int>(m_arrExtAppInfo.size()));
    for (int i = 0; i < static_cast<int>(m_arrExtAppInfo.size()); ++i) {
        const CustomizeRow& r = m_arrExtAppInfo[static_cast<std::size_t>(i)];
        auto* name = new QTableWidgetItem(QIcon(QPixmap::fromImage(r.icon)), qs(r.name));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        name->setToolTip(qs(r.name));
        // The table takes ownership of the item and deletes the one it replaces.
        m_tblExtAppList->setItem(i, 0, name);
        auto* status = new QTableWidgetItem;
        status->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                         Qt::ItemIsDragEnabled);
        status->setCheckState(r.display == 1 ? Qt::Checked : Qt::Unchecked);
        m_tblExtAppList->setItem(i, 1, status);
    }
    m_tblExtAppList->setTextElideMode(Qt::ElideRight);
    m_reloading = false;
}

void QMCustomizeSettingWndController::setDisplay(int row, bool shown)
{
    if (row < 0 || row >= static_cast<int>(m_arrExtAppInfo.size())) {
        return;
    }
    m_arrExtAppInfo[static_cast<std::size_t>(row)].display = shown ? 1 : 0;
    updateOK();
    m_bWritePlist = true;
}

void QMCustomizeSettingWndController::writeRows(int row) { m_nDraggedRow = row; }

// Gaps are numbered from 0, above the first row. With row 2 dragged, gaps 2 and 3 are its own
// edges and would change nothing, so they are refused while 0, 1 and 4 pass. A negative
// m_nDraggedRow means no row is being dragged.
bool QMCustomizeSettingWndController::validateDrop(int proposedRow, bool onRow) const
{
    return !onRow && m_nDraggedRow >= 0 && proposedRow != m_nDraggedRow &&
           proposedRow != m_nDraggedRow + 1;
}

bool QMCustomizeSettingWndController::acceptDrop(int row)
{
    const int count = static_cast<int>(m_arrExtAppInfo.size());
    const int dragged = m_nDraggedRow;
    if (dragged < 0 || dragged >= count) {
        return false;
    }
    // Cleared before the target is checked, so a refused drop ends the drag as well and the same
    // index cannot be used twice.
    m_nDraggedRow = -1;
    if (row == dragged || row < 0 || row > count) {
        return false;
    }
    // The copy goes in at the target; the original is then one further down when the target
    // lay above it.
    const CustomizeRow moved = m_arrExtAppInfo[static_cast<std::size_t>(dragged)];
    m_arrExtAppInfo.insert(m_arrExtAppInfo.begin() + row, moved);
    // With A B C D, moving row 0 to gap 3 gives A B C A D, and erasing index 0 leaves B C A D.
    // Moving row 3 to gap 1 gives A D B C D, and erasing index 4 leaves A D B C.
    m_arrExtAppInfo.erase(m_arrExtAppInfo.begin() + (row > dragged ? dragged : dragged + 1));
    updateOK();
    m_bWritePlist = true;
    reloadTable();
    if (m_tblExtAppList != nullptr) {
        m_tblExtAppList->clearSelection();
    }
    return true;
}

void QMCustomizeSettingWndController::defaultSettingAction()
{
    // Yes drops the user's order when the window's OK is pressed: keeping it is the default
    // answer (Return) and Esc's
    const int answer =
        RunAlertPanelAccording2BtnLoc(localText("SHEETWND_TITLE"), localText("NO_BUTTON"),
                                      localText("YES_BUTTON"), "", localText("SHEETWND_MESSAGE"));
    // 0 is the alternate button, Yes; another answer leaves the order alone.
    if (answer != 0) {
        return;
    }
    const std::uint32_t rc = readConfig(false);
    if (rc == static_cast<std::uint32_t>(kListSettingsUnreadable)) {
        // said as what it is; the window and the user's order stay as they are
        (void)LvRunAlertPanel(localText("ALERT_PANEL_WINDOW_TITLE"), localText("OK_BUTTON"), "", "",
                              localText("QM_SETTINGS_UNREADABLE"),
                              {std::to_string(kListSettingsUnreadable), m_strFileFolderPath});
        return;
    }
    if (rc == 0) {
        updateOK();
        // The saved file stays until OK. The pending write is dropped because the defaults need no
        // file; a tick or move made afterwards sets m_bWritePlist again, and OK then does both
        // steps.
        m_bDeletePlist = true;
        m_bWritePlist = false;
        reloadTable();
        return;
    }
    // The question deletes the scanned files: keeping them is the default answer (Return)
    // and Esc's; Yes is the alternate button.
    const int deleteAnswer = RunAlertPanelAccording2BtnLoc(
        localText("ALERT_PANEL_WINDOW_TITLE"), localText("NO_BUTTON"), localText("YES_BUTTON"), "",
        lv::plat::fillFormat(localText("QM_NO_APP_THEN_DELETE_FILE"),
                             {std::to_string(rc), m_strFileFolderPath}));
    // Closed before the notification goes out, so observers run with the window already hidden.
    closeWindow();
    post(deleteAnswer == 0 ? kNotifyDeleteFileFolder : kNotifyNotDeleteFileFolder);
}

void QMCustomizeSettingWndController::OKAction()
{
    // Removal comes before the write, so that changes made after returning to the defaults are
    // what remains on disk.
    if (m_bDeletePlist) {
        RemoveQMSetting();
    }
    if (m_bWritePlist) {
        const std::optional<fs::path> prefs = GetPrefsPath();
        if (!prefs) {
            qmLog("OKAction, strPrefPath is nil");
        } else {
            Array customize;
            // The array's order is the user's order. Each row is saved as its bundle identifier
            // and a display of 0 or 1; name and icon are worked out again by readConfig.
            for (const CustomizeRow& r : m_arrExtAppInfo) {
                if (!r.bundleId.empty()) {
                    customize.emplace_back(
                        Dict{{"Application Bundle", r.bundleId}, {"display", r.display}});
                }
            }
            if (lv::plist::writeSettingsFile(*prefs / kQMSettingFile,
                                             Value(Dict{{"Customize", std::move(customize)}})) !=
                0) {
                qmLog("OKAction, failed to write QMSetting.plist");
            }
        }
    }
    closeWindow();
    post(kNotifyCloseCustomize);
}

// Posts the same notification as OK, so observers cannot tell the two apart by it. The edited rows
// stay in memory until the next openWindow reads the list again.
void QMCustomizeSettingWndController::cancelAction()
{
    closeWindow();
    post(kNotifyCloseCustomize);
}

void QMCustomizeSettingWndController::helpAction()
{
    // Held in a local so that the pointer from c_str stays valid during the call.
    const std::string page = localText("CUSTOMIZE_HELP");
    (void)LocateHelpPage(page.c_str(), nullptr);
}

// Hides the window instead of deleting it, because the call can come from one of its own buttons
// or from its closeEvent, which are still running.
void QMCustomizeSettingWndController::closeWindow()
{
    m_bIsWindowOpened = false;
    if (m_wndWindow) {
        m_wndWindow->hide();
    }
}

}  // namespace lv::hopdeck
