// The objects the Zarer Aror's window description makes for one run: the window and its
// controller and the button controller. They talk to the principal class through the
// bundle's notifications; only the run's file list reaches them by a call, because a
// notification's user info holds property-list values only. Main thread only.
#pragma once

#include <memory>

namespace lv::hopdeck {

class QMFiles;

class QMRunViews
{
public:
    virtual ~QMRunViews() = default;
    /// The run's files ("Notify_SendFileURLsToMainContoller"); shared with the views.
    virtual void getFileURLs(std::shared_ptr<QMFiles> files) = 0;
};

/// Makes the views of one run ("QMMainMenu"); null when they cannot be made.
std::unique_ptr<QMRunViews> loadQMMainMenu();

}  // namespace lv::hopdeck
