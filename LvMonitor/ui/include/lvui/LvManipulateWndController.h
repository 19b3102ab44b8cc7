// The consumables window: the scanner's three page counters (all pages, pages since the pick
// roller and since the pad assembly were replaced) beside each part's replacement cycle, a
// counter in red once its part is due, and the resets after a replacement. The counters
// are read and reset through the coordinator's port. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"
#include "lvports/MonitorPort.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace lv::ui {

/// The counts above which a part is due.
inline constexpr std::uint32_t kPickRollerCycle = 100000;
/// Pad assembly: scanners below device type 20, and from 20 on.
inline constexpr std::uint32_t kPadCycleEarly = 50000;
inline constexpr std::uint32_t kPadCycleLate = 10000;

/// "#,##0" with the grouping separator of the application's locale ("" groups nothing);
/// none when the separator cannot be had.
std::optional<std::string> groupedNumber(std::uint32_t value);

class LvManipulateWndController final : public lv::plat::LvMonitorWndController,
                                        public lv::plat::LvSheetWndControllerDelegate
{
public:
    explicit LvManipulateWndController(lv::coord::MonitorPort& port);
    ~LvManipulateWndController() override;

    /// 0, or the failure after its alert.
    std::int32_t openWindow();
    void closeWindow() override;
    void resetPickRollerAction();
    void resetPadASSYAction();
    void helpAction();
    void closeWndAction();
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

    // What a test reads.
    lv::plat::LvSheetWndController& sheet() { return *m_pMsgBox; }
    QLabel* field(const char* name) const;

protected:
    bool windowShouldClose() override;

private:
    void wakeUp();
    std::int32_t onOpen();
    std::int32_t onClose();
    /// The window closes and the caution says the scanner is not connected.
    void deviceDisconnected();
    void windowWillClose();
    std::uint32_t padCycle() const;
    void showCounter(QLabel* field, std::uint32_t value, std::uint32_t limit, bool grouped);

    lv::coord::MonitorPort& m_port;
    QLabel* txtConsumableRoller = nullptr;
    QLabel* txtConsumableAssy = nullptr;
    QLabel* txtResumeCountOne = nullptr;
    QLabel* txtResumeCountTwo = nullptr;
    QLabel* txtTotalScanNum = nullptr;
    QLabel* m_viewImageIcon = nullptr;
    std::unique_ptr<lv::plat::LvSheetWndController> m_pMsgBox;
    std::int32_t m_iKSheetNum = 0;  // 0 pick roller, 1 pad assembly
    std::int32_t m_iConsumableRoller = 0;
    bool m_bOpening = false;             // inside openWindow
    bool m_bClosedWhileOpening = false;  // the scanner did not answer as it opened
};

}  // namespace lv::ui
