// What the multi-feed review window offers its strip of thumbnails: the review it shows, the
// frames of its form's template widgets and the face-or-back switch. The review window
// (LvMultiFeedWndController) is the one host. Main thread only.
#pragma once

#include "lvports/MonitorPort.h"

#include <QRect>

namespace lv::ui {

class MultiFeedHost
{
public:
    virtual ~MultiFeedHost() = default;

    virtual const lv::coord::MultiFeedReview& review() const = 0;
    virtual bool repeatDelete() const = 0;
    /// A template view's frame (empty for an unknown name).
    virtual QRect templateFrame(const char* name) const = 0;
    virtual void setFaceOrBackEnabled(bool enabled) = 0;
};

}  // namespace lv::ui
