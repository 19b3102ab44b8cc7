// The profile manager window.
#include "lvui/LvManagerSettingWndController.h"

#include "WindowSupport.h"

#include "lvcore/SystemVersion.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/Strings.h"
#include "lvui/LvMainWndController.h"
#include "lvui/LvTextFormatter.h"
#include "lvui/ProfileIcons.h"
#include "lvui/SettingsViews.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace lv::ui {

namespace {

constexpr int kIconSide = 20;
constexpr long kNoProfile = 20;  // the name lookup's "none"
// readConfig returns this when a row's icon comes back null; failures of the store's own calls are
// passed on unchanged.
constexpr std::int32_t kRowsFailed = 9;

// A key with no localized text is shown as the key itself, so a missing translation leaves a
// readable label rather than an empty one.
QString loc(const std::string& key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

QImage tiff(const char* name) { return support::picture(std::string(name) + ".tiff"); }

/// The name cell: the row's icon 3 points from the left edge, vertically centred, the text
/// (and the editor, limited to 32 characters) beside it.
class LvManagerSettingWndCell final : public QStyledItemDelegate
{
public:
    // The delegate keeps only a pointer to the controller's row number, so the controller has to
    // outlive the delegate and its editors.
    LvManagerSettingWndCell(int* editedRow, QObject* parent)
        : QStyledItemDelegate(parent), m_editedRow(editedRow)
    {
    }

    static QImage imageOf(const QModelIndex& index)
    {
        return index.data(Qt::DecorationRole).value<QImage>();
    }
    // Width taken from the left of the cell before the text starts: a 20 pixel wide icon gives 23,
    // a null image leaves just the 3 point margin. Painting, size hint and editor geometry all use
    // it, which keeps the editor exactly over the text.
    static int iconPart(const QImage& image) { return image.isNull() ? 3 : image.width() + 3; }

    // Draws the icon by hand and leaves the text to the style. The decoration is removed from the
    // option first, otherwise the style would draw the icon a second time and indent the text for
    // it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QImage image = imageOf(index);
        QStyleOptionViewItem text = option;
        initStyleOption(&text, index);
        text.icon = QIcon();
        text.features &= ~QStyleOptionViewItem::HasDecoration;
        text.textElideMode = Qt::ElideRight;  // long names are cut at the tail
        if (!image.isNull()) {
            // Half pixels round up: an icon 20 high in a row 23 high leaves 3, half of that is
            // 1.5, and the icon starts 2 below the top of the row.
            const int y =
                option.rect.y() +
                static_cast<int>(std::ceil((option.rect.height() - image.height()) / 2.0));
            // The style gets a rectangle that starts right of the icon, so its selection
            // background would leave the icon's strip unpainted. The whole row is filled here,
            // before the icon goes on top.
            if (option.state & QStyle::State_Selected) {
                painter->fillRect(option.rect, option.palette.highlight());
            }
            painter->drawImage(QPoint(option.rect.x() + 3, y), image);
        }
        text.rect = option.rect.adjusted(iconPart(image), 0, 0, 0);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        text.text = index.data(Qt::DisplayRole).toString();
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
    }

    // The width grows by the icon part and the height is at least the icon's plus 2, so a small
    // font cannot make the row cut the icon.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QImage image = imageOf(index);
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        return QSize(base.width() + iconPart(image), std::max(base.height(), image.height() + 2));
    }

    // Records the edited row in the controller for as long as the editor exists. removeProfile
    // reads that number and refuses to delete while a name is being typed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        *m_editedRow = index.row();
        int* edited = m_editedRow;
        // Tied to the editor's destruction rather than to a commit, so the row number is reset
        // however the editing ends. The lambda writes through the controller's field, which must
        // still exist at that moment.
        QObject::connect(editor, &QObject::destroyed, [edited] { *edited = -1; });
        auto* formatter = new LvTextFormatter(32, 0, 0, false);
        // As a child of the editor the formatter is deleted with it, so nothing else has to free
        // it.
        formatter->setParent(editor);
        formatter->attach(editor);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* field = static_cast<QLineEdit*>(editor);
        // The validator is taken off while the stored name goes in and put back afterwards, so it
        // judges what the user types and not the text the editor starts with.
        const QValidator* validator = field->validator();
        field->setValidator(nullptr);
        field->setText(index.data(Qt::EditRole).toString());
        field->setValidator(validator);
        field->selectAll();
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        editor->setGeometry(option.rect.adjusted(iconPart(imageOf(index)), 0, 0, 0));
    }

private:
    int* m_editedRow;  // the controller's: the row being edited, -1 when none
};

}  // namespace

// ---- The table's model

ProfileListModel::ProfileListModel(LvManagerSettingWndController& controller)
    : m_controller(controller)
{
}

// The list is flat: a valid parent is a row, and rows have no children.
int ProfileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_controller.numberOfRows();
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_controller.numberOfRows()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_controller.nameAt(index.row());
        case Qt::DecorationRole:
            return m_controller.iconAt(index.row());
        case Qt::ToolTipRole:
            // systems before 10.5 show the name as the row's tip
            if ((lv::core::emulatedSystemVersion() & 0xF0) <= 0x40) {
                return m_controller.nameAt(index.row());
            }
            return {};
        default:
            return {};
    }
}

// True means that the text was handed to the controller, not that it was stored. setObjectValue
// may ignore it or ask a question first, and it reloads the model itself when the name changes.
bool ProfileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    m_controller.setObjectValue(value.toString(), index.row());
    return true;
}

Qt::ItemFlags ProfileListModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the space between and below the rows. It alone accepts drops,
    // which makes every drop arrive as an insertion position.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    // rows take no drop onto themselves: a drop on a row lands above or below it, between
    // two rows, where the reorder takes it
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Row 0, the default profile, stays first: it cannot be dragged, and shouldEdit keeps it from
    // being renamed.
    if (index.row() > 0) {
        f |= Qt::ItemIsDragEnabled;
    }
    if (m_controller.shouldEdit(index.row())) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

QStringList ProfileListModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// Starting a drag has a side effect: writeRows stores the source row in the controller. The name
// goes along as text only to give the drag a payload; the drop checks that text is present but
// takes the source row from the controller.
QMimeData* ProfileListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || !m_controller.writeRows(indexes.front().row())) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setText(m_controller.nameAt(indexes.front().row()));
    return data;
}

namespace {

/// The row a drop lands above, and whether it is above it (not onto it).
std::pair<int, bool> dropPlace(int row, const QModelIndex& parent, int rows)
{
    if (parent.isValid()) {
        return {parent.row(), false};
    }
    // Qt passes row -1 with no parent when the drop falls on the empty area, which counts as
    // behind the last row: with 5 rows the place is 5.
    return {row < 0 ? rows : row, true};
}

}  // namespace

bool ProfileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                       const QModelIndex& parent) const
{
    if (data == nullptr || !data->hasText()) {
        return false;
    }
    const auto [to, above] = dropPlace(row, parent, rowCount());
    return m_controller.validateDrop(to, above);
}

// The target is checked again through canDropMimeData before the move, since acceptDrop takes only
// the row number and not whether the drop was above it.
bool ProfileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                    int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    return m_controller.acceptDrop(dropPlace(row, parent, rowCount()).first);
}

// ---- The window

LvManagerSettingWndController::LvManagerSettingWndController(lv::coord::MonitorPort* port)
    : m_port(port), m_model(std::make_unique<ProfileListModel>(*this))
{
}

LvManagerSettingWndController::~LvManagerSettingWndController()
{
    m_sheetWndCtl.reset();
    m_wndWindow.reset();  // its editor tells this controller when it goes
}

// Connects the loaded window to this controller. It must run once per window, because a second run
// would connect every signal twice; openWindow and openWnd test m_wired for that. A widget that is
// not found stays null, and the code that uses it checks for this.
void LvManagerSettingWndController::wire()
{
    m_wired = true;
    QWidget* w = window();
    m_tblProfileList = w->findChild<QTableView*>("m_tblProfileList");
    m_viewButtonBanner = w->findChild<QWidget*>("m_viewButtonBanner");
    m_profileOpBtn = w->findChild<QPushButton*>("m_profileOpBtn");
    m_profileRemoveBtn = w->findChild<QPushButton*>("m_profileRemoveBtn");
    m_profileDisableBtn = w->findChild<QPushButton*>("m_profileDisableBtn");
    if (m_tblProfileList != nullptr) {
        m_tblProfileList->setModel(m_model.get());
        // The view does not take ownership of a column delegate, so the table is given as its
        // parent to have it deleted along with the table.
        m_tblProfileList->setItemDelegateForColumn(
            0, new LvManagerSettingWndCell(&m_nEditedRow, m_tblProfileList));
        m_tblProfileList->horizontalHeader()->setVisible(false);
        m_tblProfileList->horizontalHeader()->setStretchLastSection(true);
        m_tblProfileList->verticalHeader()->setVisible(false);
        m_tblProfileList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tblProfileList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_tblProfileList->setEditTriggers(QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed);
        m_tblProfileList->setDragEnabled(true);
        m_tblProfileList->setAcceptDrops(true);
        m_tblProfileList->setDropIndicatorShown(true);
        // a table drops onto its cells unless told otherwise, and a drop onto a row is no
        // reorder
        m_tblProfileList->setDragDropOverwriteMode(false);
        m_tblProfileList->setDragDropMode(QAbstractItemView::InternalMove);
        m_tblProfileList->setDefaultDropAction(Qt::MoveAction);
        m_tblProfileList->setShowGrid(false);
        m_tblProfileList->setAttribute(Qt::WA_MacShowFocusRect, false);
        m_tblProfileList->setFocusPolicy(Qt::StrongFocus);
        // setModel gives the view a new selection model, so this connection can only be made after
        // it. From here on each change of selection refreshes the buttons.
        QObject::connect(m_tblProfileList->selectionModel(), &QItemSelectionModel::selectionChanged,
                         this, [this] { updateOperationButton(); });
    }
    // the pictures: the first one missing ends the set-up
    const QImage center = tiff("FlatMiddlecap");
    const QImage right = tiff("FlatRightcap");
    const QImage remove = tiff("RemoveProfile");
    const QImage removePressed = tiff("RemoveProfile_Pressed");
    const QImage removeDisabled = tiff("RemoveProfile_Disable");
    const QImage action = tiff("ProfileAction");
    const QImage actionDisabled = tiff("ProfileAction_Disable");
    // The pictures are used all together or not at all. With one missing, the image fields stay
    // null and the banner keeps its plain look, while the menu and the button connections below
    // are still made.
    const bool pictures = !center.isNull() && !right.isNull() && !remove.isNull() &&
                          !removePressed.isNull() && !removeDisabled.isNull() && !action.isNull() &&
                          !actionDisabled.isNull();
    if (pictures) {
        m_imgBannerCenter = center;
        m_imgBannerRight = right;
        m_imgRemoveImg = remove;
        m_imgRemovePressImg = removePressed;
        m_imgRemoveDisableImg = removeDisabled;
        if (m_profileOpBtn != nullptr) {
            m_profileOpBtn->setIcon(QIcon(QPixmap::fromImage(action)));
            m_profileOpBtn->setIconSize(action.size());
        }
        if (m_profileDisableBtn != nullptr) {
            m_profileDisableBtn->setIcon(QIcon(QPixmap::fromImage(actionDisabled)));
            m_profileDisableBtn->setIconSize(actionDisabled.size());
        }
        if (m_viewButtonBanner != nullptr) {
            m_viewButtonBanner->installEventFilter(this);
        }
    }
    if (m_profileOpBtn != nullptr) {
        auto* menu = new QMenu(m_profileOpBtn);
        menu->setObjectName("m_profileOpMenu");
        QAction* rename = menu->addAction(loc("ProfileRenameItem"));
        QObject::connect(rename, &QAction::triggered, this, [this] { renameProfile(); });
        // With a menu set, a click on the button opens the menu instead of acting directly; the
        // style sheet hides the arrow Qt would add beside the icon.
        m_profileOpBtn->setMenu(menu);
        m_profileOpBtn->setStyleSheet("QPushButton::menu-indicator { image: none; width: 0; }");
    }
    if (m_profileRemoveBtn != nullptr) {
        QObject::connect(m_profileRemoveBtn, &QPushButton::clicked, this,
                         [this] { removeProfile(); });
        QObject::connect(m_profileRemoveBtn, &QPushButton::pressed, this, [this] {
            // The pressed picture appears only when a removable row is selected. The released
            // handler below puts the normal or disabled one back, even if the mouse left the
            // button and no click follows.
            if (selectedRow() > 0 && !m_imgRemovePressImg.isNull()) {
                m_profileRemoveBtn->setIcon(QIcon(QPixmap::fromImage(m_imgRemovePressImg)));
            }
        });
        QObject::connect(m_profileRemoveBtn, &QPushButton::released, this,
                         [this] { updateOperationButton(); });
    }
    if (auto* help = w->findChild<QPushButton*>("m_btnHelp")) {
        QObject::connect(help, &QPushButton::clicked, this, [this] { helpAction(); });
    }
    if (auto* close = w->findChild<QPushButton*>("m_btnClose")) {
        QObject::connect(close, &QPushButton::clicked, this, [this] { (void)closeWndAction(); });
    }
}

// Opens the window on its own, without a settings window behind it. In this mode the controller
// opens the configuration store itself and has to close it: below if the window cannot be shown,
// otherwise in handBack.
std::int32_t LvManagerSettingWndController::openWindow()
{
    m_bAnyWindowValueChanged = false;
    m_standalone = true;
    m_settings = nullptr;
    m_parent = nullptr;
    (void)AddExtAppList();
    const bool opened =
        NConfigMethods::OpenConfig(lv::core::appState().m_ucHardWareType.load()) == 0;
    if (opened) {
        addNoteApplicationProfiles();
    }
    std::int32_t r = open("LvManagerSettingWindow");
    if (r == 0) {
        if (!m_wired) {
            wire();
        }
        // If the store cannot tell the current profile, the index stays 0, which is the default
        // profile.
        long index = 0;
        (void)NConfigMethods::GetConfigSettingIndex(&index);
        m_nSavedIndex = static_cast<int>(index);
        r = readConfig();
    }
    if (r != 0) {
        if (opened) {
            NConfigMethods::CloseConfig();  // nothing shown: the store is not held open
        }
        MsgAlert("Manager Setting Window Failed to Open!", "System Error Occured!",
                 support::low16(r));
        return r;
    }
    window()->adjustSize();
    repositionWindow(nullptr);
    return showWindow();
}

// Opens the window over the settings window. The store is neither opened here nor closed on
// failure, and handBack leaves it open in this mode, because the settings window goes on using it.
std::int32_t LvManagerSettingWndController::openWnd(LvMainWndController* settings)
{
    m_bAnyWindowValueChanged = false;
    m_standalone = false;
    m_settings = settings;
    // A failed load only skips the wiring at this point; the result that decides whether the
    // window is shown is the one from openOver.
    if (settings != nullptr && !m_wired && open("LvManagerSettingWindow") == 0) {
        wire();
    }
    long index = 0;
    (void)NConfigMethods::GetConfigSettingIndex(&index);
    m_nSavedIndex = static_cast<int>(index);
    const std::int32_t r =
        openOver(settings, "LvManagerSettingWindow", "Manager Setting Window Failed to Open!");
    if (r != 0) {
        return r;
    }
    return showWindow();
}

// The order matters: the model is reloaded first so that the row to select exists in the view,
// then the current profile is selected and the buttons follow. The opened flag comes last and is
// what lets closeWindow do its work.
std::int32_t LvManagerSettingWndController::showWindow()
{
    m_model->reload();
    selectRow(m_nSavedIndex);
    updateOperationButton();
    window()->show();
    window()->raise();
    m_bIsWindowOpened = 1;
    return 0;
}

// Reads all rows into local lists and moves them into the fields only when every row has
// succeeded, so an error halfway leaves the previous lists whole and names and icons keep the same
// length.
std::int32_t LvManagerSettingWndController::readConfig()
{
    const long count = NConfigMethods::GetConfigSettingCount();
    std::vector<QString> names;
    std::vector<QImage> icons;
    for (long i = 0; i < count; ++i) {
        std::optional<std::string> name;
        std::int32_t r = NConfigMethods::GetConfigAtIndex(i, kCfgSettingName, &name);
        long id = 0;
        if (r == 0) {
            // The application ID itself is not used here; the read counts only as a condition, and
            // a profile without a readable ID fails the whole list.
            r = NConfigMethods::GetConfigAtIndex(i, kCfgApplicationID, &id);
        }
        if (r != 0) {
            return r;
        }
        const QImage icon = profileIcon(i, kIconSide);
        if (icon.isNull()) {
            return kRowsFailed;
        }
        names.push_back(QString::fromStdString(name.value_or(std::string())));
        icons.push_back(icon);
    }
    m_arrProfileName = std::move(names);
    m_arrProfileIcon = std::move(icons);
    return 0;
}

// Rows outside the list give an empty name, so callers may ask with a row number that is no longer
// valid.
QString LvManagerSettingWndController::nameAt(int row) const
{
    return row >= 0 && row < numberOfRows() ? m_arrProfileName[static_cast<std::size_t>(row)]
                                            : QString();
}

QImage LvManagerSettingWndController::iconAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_arrProfileIcon.size())
               ? m_arrProfileIcon[static_cast<std::size_t>(row)]
               : QImage();
}

// Gives -1 when nothing is selected or the table is missing. Callers test for a row above 0, which
// rules out both that and the default profile.
int LvManagerSettingWndController::selectedRow() const
{
    if (m_tblProfileList == nullptr || m_tblProfileList->selectionModel() == nullptr) {
        return -1;
    }
    const QModelIndexList rows = m_tblProfileList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// A row outside the list clears the selection instead of leaving the old one in place.
void LvManagerSettingWndController::selectRow(int row)
{
    if (m_tblProfileList == nullptr) {
        return;
    }
    if (row < 0 || row >= numberOfRows()) {
        clearSelection();
        return;
    }
    m_tblProfileList->selectRow(row);
    updateOperationButton();
}

void LvManagerSettingWndController::clearSelection()
{
    if (m_tblProfileList != nullptr && m_tblProfileList->selectionModel() != nullptr) {
        m_tblProfileList->selectionModel()->clearSelection();
    }
    updateOperationButton();
}

// Matches the buttons to the selection. Only rows above 0 can be renamed or removed, so for row 0
// or no selection the disabled twin takes the place of the action button. The remove button
// changes just its picture and can still be clicked, which is why removeProfile checks the row
// again.
void LvManagerSettingWndController::updateOperationButton()
{
    const bool chosen = selectedRow() > 0;
    if (m_profileOpBtn != nullptr) {
        m_profileOpBtn->setVisible(chosen);
    }
    if (m_profileDisableBtn != nullptr) {
        m_profileDisableBtn->setVisible(!chosen);
        m_profileDisableBtn->setEnabled(false);
    }
    if (m_profileRemoveBtn != nullptr) {
        const QImage& shown = chosen ? m_imgRemoveImg : m_imgRemoveDisableImg;
        m_profileRemoveBtn->setIcon(shown.isNull() ? QIcon() : QIcon(QPixmap::fromImage(shown)));
        if (!shown.isNull()) {
            m_profileRemoveBtn->setIconSize(shown.size());
        }
    }
}

// The length is counted without surrounding white space: three blanks are no name, and 32 letters
// with a blank on either side are still valid.
bool LvManagerSettingWndController::isValidName(const QString& name)
{
    const qsizetype n = name.trimmed().size();
    return n >= 1 && n <= 32;
}

// A replace index other than 0 means that the question about a duplicate name is still open, and
// no other name may be edited until it is answered. Zero can serve as "none" because row 0 is
// never renamed.
bool LvManagerSettingWndController::shouldEdit(int row) const
{
    return row > 0 && m_nReplaceIndex == 0;
}

// Opens the same editor as a double click. The text comes back through the model's setData to
// setObjectValue, so both ways of renaming follow the same rules.
void LvManagerSettingWndController::renameProfile()
{
    const int row = selectedRow();
    if (row < 1 || m_tblProfileList == nullptr) {
        return;
    }
    m_tblProfileList->edit(m_model->index(row, 0));
}

// Takes a finished edit. An unchanged or invalid name is dropped silently, a free name is stored
// at once, and a name already in use leads to a question whose answer arrives in
// sheetWindowAction.
void LvManagerSettingWndController::setObjectValue(const QString& value, int row)
{
    if (row < 1 || row >= numberOfRows() || (m_sheetWndCtl && m_sheetWndCtl->isWindowOpenning())) {
        return;
    }
    // white space and line ends around the name count for nothing
    const QString t = value.trimmed();
    if (t == nameAt(row).trimmed() || !isValidName(value)) {
        return;
    }
    long d = kNoProfile;
    (void)NConfigMethods::GetConfigRepeatSettingIndex(t.toStdString(), &d);
    if (d >= 0 && d <= NConfigMethods::GetConfigSettingCount() - 1) {
        // Nothing is renamed yet. The name and the row wait in these fields while the sheet is up,
        // and the type 1 tells sheetWindowAction which question was answered.
        m_strRepeatName = t;
        m_nReplaceIndex = row;
        m_nSheetWindowType = 1;
        m_sheetWndCtl = std::make_unique<lv::plat::LvSheetWndController>(this);
        if (m_sheetWndCtl->openWindow(1) != 0 || m_sheetWndCtl->window() == nullptr) {
            m_sheetWndCtl.reset();
            // Without this reset shouldEdit would go on refusing every row, although no sheet is
            // there to be answered.
            m_nReplaceIndex = 0;
            return;
        }
        const QString question =
            QString::fromStdString(
                lv::plat::fillFormat(loc("ReplaceConfigMsg").toStdString(), {t.toStdString()}))
                .left(255);
        m_sheetWndCtl->setText(question.toStdString(), std::string());
        // Yes drops the profile that holds the name: No (keep it) is the default, Esc the
        // hidden Cancel, which keeps it too
        m_sheetWndCtl->setButton(0, lv::plat::kSheetYes, true, false, false);
        m_sheetWndCtl->setButton(1, lv::plat::kSheetNo, true, true, false);
        m_sheetWndCtl->setButton(2, lv::plat::kSheetCancel, false, false, true);
        m_sheetWndCtl->showWindow(window());
        return;
    }
    // List and store change together, but the store's SaveConfig is called only from
    // saveAndCloseWindow. The flag is what makes a standalone window ask before it closes.
    m_arrProfileName[static_cast<std::size_t>(row)] = t;
    (void)NConfigMethods::SetConfigAtIndex(row, kCfgSettingName, t.toStdString());
    m_bAnyWindowValueChanged = true;
    m_model->reload();
    selectRow(row);
}

// Deletes in the store first and touches the lists only if that worked, so the row numbers of both
// stay the same.
void LvManagerSettingWndController::removeProfile()
{
    if (m_nEditedRow >= 1) {
        return;  // a name is being edited
    }
    const int r = selectedRow();
    if (r < 1 || r >= numberOfRows()) {
        return;
    }
    if (NConfigMethods::DeleteConfigSettingAtIndex(r) != 0) {
        return;
    }
    m_arrProfileName.erase(m_arrProfileName.begin() + r);
    if (r < static_cast<int>(m_arrProfileIcon.size())) {
        m_arrProfileIcon.erase(m_arrProfileIcon.begin() + r);
    }
    m_model->reload();
    m_bAnyWindowValueChanged = true;
    // Rows behind the removed one move up by one, so with profile 4 current, removing row 2 makes
    // the current index 3. Removing a row behind the current one changes nothing.
    if (r < m_nSavedIndex) {
        --m_nSavedIndex;
    } else if (r == m_nSavedIndex) {
        m_nSavedIndex = 0;  // the default profile becomes current
    }
    updateOperationButton();
}

bool LvManagerSettingWndController::writeRows(int row)
{
    if (row <= 0 || row >= numberOfRows()) {
        return false;
    }
    m_nDraggedRow = row;
    return true;
}

// Positions count the gaps above the rows. For dragged row 2, gaps 2 and 3 are the two sides of
// the row itself and would move nothing; gap 0 would push the default profile from its place.
bool LvManagerSettingWndController::validateDrop(int row, bool above) const
{
    return above && row != 0 && row != m_nDraggedRow && row != m_nDraggedRow + 1;
}

// Moves the dragged row in front of row "to", counted before the move; "to" may equal the number
// of rows, which means the end. The dragged row is cleared at the start, so a refused drop leaves
// nothing behind for the next one.
bool LvManagerSettingWndController::acceptDrop(int to)
{
    const int f = m_nDraggedRow;
    m_nDraggedRow = 0;
    const int names = numberOfRows();
    const int icons = static_cast<int>(m_arrProfileIcon.size());
    if (f == 0 || f >= names || f == to || f >= icons || to > icons || to < 1) {
        return false;
    }
    if (NConfigMethods::ReplaceConfigSettingAtIndex(f, to) != 0) {
        return false;
    }
    const QString name = m_arrProfileName[static_cast<std::size_t>(f)];
    const QImage icon = m_arrProfileIcon[static_cast<std::size_t>(f)];
    m_arrProfileName.insert(m_arrProfileName.begin() + to, name);
    m_arrProfileIcon.insert(m_arrProfileIcon.begin() + to, icon);
    // The copy is inserted before the original is erased, so an upward move shifts the original by
    // one. Moving row 1 to 3 in D A B C gives D A B A C, and erasing 1 leaves D B A C; moving row
    // 3 to 1 gives D C A B C, and 4 is erased.
    const int old = f <= to ? f : f + 1;
    m_arrProfileName.erase(m_arrProfileName.begin() + old);
    m_arrProfileIcon.erase(m_arrProfileIcon.begin() + old);
    m_bAnyWindowValueChanged = true;
    // the current profile keeps being the same profile
    if (f == m_nSavedIndex) {
        // A downward move ends one short of the target because the row's old place closes up: from
        // 1 to 3 it lands on 2. The branches below shift the current profile by one when the moved
        // row passes over it.
        m_nSavedIndex = to < f ? to : to - 1;
    } else if (f < m_nSavedIndex && to > m_nSavedIndex) {
        --m_nSavedIndex;
    } else if (f > m_nSavedIndex && to <= m_nSavedIndex) {
        ++m_nSavedIndex;
    }
    m_model->reload();
    clearSelection();
    return true;
}

// Works out where the current profile ends up after a replacement, by repeating the moves on a
// list of the old row numbers. It needs the row count from before the replacement and touches
// neither store nor fields.
int LvManagerSettingWndController::indexAfterReplacing(int current, int r, int d, int rows)
{
    // the rows as they stood, moved as the store moves them: the edited row r goes in front
    // of row d (into the default profile for d = 0), then the row that held the name goes
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    if (d >= 1) {
        // With 5 rows, r = 3 and d = 1 the insertion gives 0 3 1 2 3 4, erasing the old copy at 4
        // gives 0 3 1 2 4, and erasing the name's former holder at 2 leaves 0 3 2 4. A current
        // profile 4 is then found at 3.
        order.insert(order.begin() + d, r);
        order.erase(order.begin() + (d > r ? r : r + 1));
        order.erase(order.begin() + (d <= r ? d + 1 : d));
    } else {
        // For the default profile nothing is inserted: with 4 rows and r = 2 the list becomes 2 1
        // 2 3, then 2 1 3, so a current profile 2 moves to 0 and 3 moves to 2.
        order[0] = r;
        order.erase(order.begin() + r);
    }
    // the profile that lost its name lives on as the edited one that took its place
    const int followed = current == d ? r : current;
    const auto at = std::find(order.begin(), order.end(), followed);
    return at == order.end() ? 0 : static_cast<int>(at - order.begin());
}

// Returns false on every path, as the closing is done by closeWindow, either here or after the
// sheet's answer. Only a standalone window with changes asks; one opened from the settings window
// passes its changes on in handBack.
bool LvManagerSettingWndController::windowShouldClose()
{
    clearSelection();
    if (m_sheetWndCtl && m_sheetWndCtl->isWindowOpenning()) {
        return false;
    }
    if (m_standalone && m_bAnyWindowValueChanged) {
        m_nSheetWindowType = 0;
        m_sheetWndCtl = std::make_unique<lv::plat::LvSheetWndController>(this);
        if (m_sheetWndCtl->openWindow(0) != 0 || m_sheetWndCtl->window() == nullptr) {
            // If the question cannot be shown the window stays open, so the changes are neither
            // saved nor lost without an answer.
            m_sheetWndCtl.reset();
            return false;
        }
        m_sheetWndCtl->setText(loc("ApplySettingsMsg").toStdString(), std::string());
        m_sheetWndCtl->setButton(2, lv::plat::kSheetNotApply, true, false, false);
        m_sheetWndCtl->setButton(1, lv::plat::kSheetCancel, true, false, true);
        m_sheetWndCtl->setButton(0, lv::plat::kSheetApply, true, true, false);
        m_sheetWndCtl->showWindow(window());
        return false;
    }
    closeWindow();
    return false;  // closeWindow hides the window itself
}

// Receives the answers to both questions; m_nSheetWindowType tells them apart and the button
// number is the one given to setButton. Answers without a branch, such as No or Cancel, change no
// profile and only end the question.
void LvManagerSettingWndController::sheetWindowAction(lv::plat::LvSheetWndController* sender,
                                                      int button, std::uint32_t)
{
    if (sender != m_sheetWndCtl.get()) {
        return;
    }
    // The sheet is the caller of this method, so it is handed over for later release instead of
    // being destroyed in the middle of its own call.
    releaseSheetLater(m_sheetWndCtl);
    if (m_nSheetWindowType == 1 && button == 0) {
        const int r = m_nReplaceIndex;
        // The holder of the name is looked up again, since its row was not kept with the question.
        // This has to come before the name is written to row r, after which two rows would carry
        // it.
        long d = kNoProfile;
        (void)NConfigMethods::GetConfigRepeatSettingIndex(m_strRepeatName.toStdString(), &d);
        if (r >= 1 && r < numberOfRows() && d >= 0 && d < numberOfRows() && d != r) {
            (void)NConfigMethods::SetConfigAtIndex(r, kCfgSettingName,
                                                   m_strRepeatName.toStdString());
            // the edited profile takes the place of the one that held the name (the default
            // profile takes its settings)
            if (NConfigMethods::ReplaceConfigSettingAtIndex(r, d) == 0) {
                // Where the former holder stands after the move: with r = 3 and d = 1 the edited
                // row went in front of it and pushed it to 2; with r = 1 and d = 3 the gap left
                // above cancels that and it is still at 3. For d = 0 the edited row itself is the
                // one to delete.
                const long gone = d == 0 ? r : (d <= r ? d + 1 : d);
                (void)NConfigMethods::DeleteConfigSettingAtIndex(gone);
                // Must run before the lists shrink below, because it expects the old row count.
                m_nSavedIndex =
                    indexAfterReplacing(m_nSavedIndex, r, static_cast<int>(d), numberOfRows());
                const auto ud = static_cast<std::size_t>(d);
                const auto ur = static_cast<std::size_t>(r);
                m_arrProfileName[ud] = m_strRepeatName;
                m_arrProfileName.erase(m_arrProfileName.begin() + r);
                // Reaches the store's order without a real move: row d takes over the name and the
                // edited row's icon, then row r is erased. With r = 3 and d = 1, old rows 0 1 2 3
                // 4 end as 0 3 2 4, just as in indexAfterReplacing.
                std::swap(m_arrProfileIcon[ur], m_arrProfileIcon[ud]);
                m_arrProfileIcon.erase(m_arrProfileIcon.begin() + r);
                m_bAnyWindowValueChanged = true;
                m_model->reload();
            }
        }
        m_strRepeatName.clear();
    } else if (m_nSheetWindowType == 0 && button == 0) {
        saveAndCloseWindow();
    } else if (m_nSheetWindowType == 0 && button == 2) {
        closeWindow();  // the changes are discarded
    }
    // Runs after every answer, so that shouldEdit allows editing again.
    m_nReplaceIndex = 0;
    clearSelection();
}

// The current index is written before SaveConfig so that it is part of what is saved. A failed
// save is reported, but the window closes all the same.
void LvManagerSettingWndController::saveAndCloseWindow()
{
    (void)NConfigMethods::SetConfigSettingIndex(m_nSavedIndex);
    if (NConfigMethods::SaveConfig() != 0) {
        MsgAlert("Failed to save configurations!", "General Error!", 0);
    }
    closeWindow();
    m_bAnyWindowValueChanged = false;
}

// Does nothing unless showWindow has marked the window as opened. An editor still open on the
// current cell is closed before the base class closes the window.
void LvManagerSettingWndController::closeWindow()
{
    if (m_bIsWindowOpened == 0) {
        return;
    }
    if (m_tblProfileList != nullptr) {
        m_tblProfileList->closePersistentEditor(m_tblProfileList->currentIndex());
    }
    LvOptionWndController::closeWindow();
}

// Ends the window's use of the store according to how it was opened. For the settings window the
// index is set first, so that its readConfig already sees the new current profile, and a change is
// reported only if there was one. Standalone, the store is closed and the port is told.
void LvManagerSettingWndController::handBack()
{
    if (!m_standalone && m_settings != nullptr) {
        (void)NConfigMethods::SetConfigSettingIndex(m_nSavedIndex);
        (void)m_settings->readConfig();
        if (m_bAnyWindowValueChanged) {
            m_settings->reportChange();
        }
        m_settings->refreshDockIcon();
        return;
    }
    NConfigMethods::CloseConfig();  // nothing is saved here
    if (m_port != nullptr) {
        m_port->windowClosed(lv::coord::WindowId::ProfileManager);
    }
}

void LvManagerSettingWndController::helpAction()
{
    (void)LocateHelpPage(loc("ProfileManageURL").toStdString().c_str(), nullptr);
}

// Paints the banner's background from two pictures: the centre stretched over the whole area, then
// the right cap over its right end at its own width. A banner 200 wide with a cap of 10 has the
// cap at 190.
bool LvManagerSettingWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewButtonBanner && event->type() == QEvent::Paint &&
        !m_imgBannerCenter.isNull() && !m_imgBannerRight.isNull()) {
        QPainter p(m_viewButtonBanner);
        // Source mode replaces the pixels, transparency included, instead of blending them, so the
        // cap does not let the centre picture show through.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect all = m_viewButtonBanner->rect();
        p.drawImage(all, m_imgBannerCenter);
        p.drawImage(QRect(all.width() - m_imgBannerRight.width(), 0, m_imgBannerRight.width(),
                          all.height()),
                    m_imgBannerRight);
        // False lets the event go on to the widget, whose own painting follows on top of the
        // background.
        return false;
    }
    return LvOptionWndController::eventFilter(watched, event);
}

}  // namespace lv::ui
