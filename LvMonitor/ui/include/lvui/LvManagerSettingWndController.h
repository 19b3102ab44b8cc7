// The profile manager: every profile with its application's icon, renamed in place, deleted
// and reordered by dragging; the first row, the default profile, stays as it is. Opened on
// its own (it opens the store and saves or discards the changes when it closes) or from the
// settings window (it works on that window's open store, covers it, and hands the result
// back when it closes). Main thread only.
#pragma once

#include "lvplat/LvSheetWndController.h"
#include "lvplat/QuickDragView.h"
#include "lvports/MonitorPort.h"
#include "lvui/OptionWindows.h"

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <vector>

class QPushButton;

namespace lv::ui {

class LvManagerSettingWndController;

/// The profile list of the window's form: a row dragged quickly moves as surely as one
/// dragged slowly.
class LvManagerSettingTableView final : public lv::plat::QuickDragView<QTableView>
{
public:
    explicit LvManagerSettingTableView(QWidget* parent = nullptr) : QuickDragView(parent) {}
};

/// The table's rows as the view asks for them; drags and drops go through its drop
/// functions, which ask the controller.
class ProfileListModel final : public QAbstractListModel
{
public:
    explicit ProfileListModel(LvManagerSettingWndController& controller);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    LvManagerSettingWndController& m_controller;
};

class LvManagerSettingWndController final : public LvOptionWndController,
                                            public lv::plat::LvSheetWndControllerDelegate
{
public:
    /// `port` hears the standalone window's closing; none in tests of the settings window.
    explicit LvManagerSettingWndController(lv::coord::MonitorPort* port = nullptr);
    ~LvManagerSettingWndController() override;

    /// Standalone: opens the store and the window. 0 or an error code (after its alert).
    std::int32_t openWindow();
    /// Over the settings window, on its open store.
    std::int32_t openWnd(SettingsHost* settings);
    /// The rows anew: 0, 9 (an icon could not be made) or the store's error.
    std::int32_t readConfig() override;
    void closeWindow() override;
    void saveAndCloseWindow();
    void updateOperationButton();
    /// 1 to 32 characters once white space is trimmed from both ends.
    static bool isValidName(const QString& name);
    /// The current profile's row after row r took the place of row d, the one holding its
    /// new name (`rows` rows before): the same profile stays current, and when the current
    /// one lost its name the profile that took its place is current.
    static int indexAfterReplacing(int current, int r, int d, int rows);

    // ---- Actions
    void removeProfile();
    /// Starts editing the selected row's name (not the default profile's).
    void renameProfile();
    void helpAction();
    bool closeWndAction() { return windowShouldClose(); }

    // ---- The table's data source and delegate
    int numberOfRows() const { return static_cast<int>(m_arrProfileName.size()); }
    QString nameAt(int row) const;
    QImage iconAt(int row) const;
    bool shouldEdit(int row) const;
    /// A new name typed into a row.
    void setObjectValue(const QString& value, int row);
    /// A drag of `row` starts: false refuses it.
    bool writeRows(int row);
    /// A drop `above` row (false: onto it) is allowed.
    bool validateDrop(int row, bool above) const;
    /// The dragged row dropped above row `to`.
    bool acceptDrop(int to);

    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

    // ---- What a test reads
    QTableView* table() const { return m_tblProfileList; }
    ProfileListModel* model() const { return m_model.get(); }
    lv::plat::LvSheetWndController* sheet() const { return m_sheetWndCtl.get(); }
    int savedIndex() const { return m_nSavedIndex; }
    bool changed() const { return m_bAnyWindowValueChanged; }
    int selectedRow() const;
    void selectRow(int row);
    QPushButton* removeButton() const { return m_profileRemoveBtn; }
    QPushButton* operationButton() const { return m_profileOpBtn; }
    QPushButton* disabledOperationButton() const { return m_profileDisableBtn; }

protected:
    bool windowShouldClose() override;
    void handBack() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire();
    std::int32_t showWindow();
    void clearSelection();
    void endWindow();

    lv::coord::MonitorPort* m_port = nullptr;
    std::unique_ptr<ProfileListModel> m_model;
    QTableView* m_tblProfileList = nullptr;
    QWidget* m_viewButtonBanner = nullptr;
    QPushButton* m_profileOpBtn = nullptr;
    QPushButton* m_profileRemoveBtn = nullptr;
    QPushButton* m_profileDisableBtn = nullptr;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheetWndCtl;
    int m_nDraggedRow = 0;
    int m_nEditedRow = -1;
    int m_nSavedIndex = 0;
    std::vector<QString> m_arrProfileName;
    std::vector<QImage> m_arrProfileIcon;
    QImage m_imgRemoveImg, m_imgRemovePressImg, m_imgRemoveDisableImg;
    QImage m_imgBannerCenter, m_imgBannerRight;
    int m_nSheetWindowType = 0;  // 0 the apply question, 1 the replace question
    int m_nReplaceIndex = 0;
    QString m_strRepeatName;
    bool m_bAnyWindowValueChanged = false;
    bool m_standalone = false;
    bool m_wired = false;
};

}  // namespace lv::ui
