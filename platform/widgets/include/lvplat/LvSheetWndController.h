// The reusable message sheet: two texts, an icon and up to three buttons whose presses go
// to an observer. Main thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace lv::plat {

class LvSheetWndController;

/// Receives the sheet's button presses; ending the sheet is the observer's task
/// (LvSheetWndController::endSheet).
class LvSheetWndControllerDelegate
{
public:
    virtual ~LvSheetWndControllerDelegate() = default;
    virtual void sheetWindowAction(LvSheetWndController* sender, int button,
                                   std::uint32_t sheetWindowID) = 0;
};

/// Button title ids of setButton.
enum SheetButtonTitle : int
{
    kSheetOk = 0,
    kSheetCancel = 1,
    kSheetYes = 2,
    kSheetNo = 3,
    kSheetApply = 4,
    kSheetNotApply = 5,
};

class LvSheetWndController
{
public:
    /// Without an observer nothing is set up and every later call does nothing.
    explicit LvSheetWndController(LvSheetWndControllerDelegate* observer);
    ~LvSheetWndController();

    /// Stores the id, loads the form and the icon, then the texts. 0, or 0xf0000001 when
    /// the form or a text is missing; without the icon the nib result is returned and the
    /// texts are not loaded.
    std::int32_t openWindow(std::uint32_t sheetID = 0);
    /// 0, or 0xf0000001 when one of the seven texts is missing (none is kept then).
    std::int32_t loadResourceString();
    /// Sets each text that is given.
    void setText(const std::optional<std::string>& above, const std::optional<std::string>& below);
    /// index 0-2 (others do nothing); title id by SheetButtonTitle (others: OK). A default
    /// button answers Return and starts focused; otherwise a cancel button answers Esc.
    void setButton(int index, int titleID, bool visible, bool isDefault, bool isCancel);
    /// Shows the sheet, window-modal, centred over the parent's window (centreOver); nothing
    /// without a parent. The shown buttons keep their order and sit in the middle of the
    /// button row.
    void showWindow(QWidget* parent);
    /// Ends the sheet (the observer calls this).
    void endSheet();
    bool isWindowOpenning() const;
    QDialog* window() const { return m_SheetWindow.data(); }

private:
    void buttonAction(int button);
    QPushButton* button(int index) const;

    LvSheetWndControllerDelegate* m_pSheetWindowObserver = nullptr;  // not owned
    QPointer<QDialog> m_SheetWindow;
    QLabel* m_txtTextAbove = nullptr;
    QLabel* m_txtTextBelow = nullptr;
    QPushButton* m_btnButton1 = nullptr;
    QPushButton* m_btnButton2 = nullptr;
    QPushButton* m_btnButton3 = nullptr;
    QLabel* m_imgIcon = nullptr;
    QRect m_buttonRow;  // the form's three buttons' places together
    int m_buttonGap = 0;
    std::optional<std::string> m_strButOKText;
    std::optional<std::string> m_strButCancelText;
    std::optional<std::string> m_strButYesText;
    std::optional<std::string> m_strButNoText;
    std::optional<std::string> m_strButApplyText;
    std::optional<std::string> m_strButNotApplyText;
    std::optional<std::string> m_strWindowTitle;
    std::uint32_t m_SheetWindowID = 0;
};

}  // namespace lv::plat
