// What the scan window offers the continue-scan panel shown inside it: the window itself (its
// place, closing), its preview area and Cancel button, and the facts of the run. The scan
// window (LvScanWndController) is the one host. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/WindowPresenter.h"

#include <QRect>

class QPushButton;

namespace lv::ui {

class LvErrorMessageWndView;

class ContinueScanHost
{
public:
    virtual ~ContinueScanHost() = default;

    virtual lv::plat::LvMonitorWndController& scanWindow() = 0;
    virtual const lv::coord::ScanWindowFacts& facts() const = 0;
    virtual LvErrorMessageWndView* previewView() const = 0;
    virtual QRect imageFrame() const = 0;
    virtual QPushButton* cancelButton() const = 0;
    virtual void setScanWindowScanCancelStatus(bool cancel) = 0;
};

}  // namespace lv::ui
