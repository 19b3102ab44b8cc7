// Stand-in for the Zarer Aror's window and button controller until they are built: it
// builds the run's destination list as the button controller does (so list errors reach
// runQMBundle and its caller), shows nothing, and on the next turn of the event loop ends the
// run with 0x10007, which keeps the scanned files. Main thread only.
#pragma once

#include "lvhopdeck/QMRunViews.h"
#include "lvplat/NotificationCenter.h"

#include <cstdint>
#include <memory>

namespace lv::hopdeck {

class QMWindowStandIn final : public QMRunViews
{
public:
    QMWindowStandIn();
    ~QMWindowStandIn() override;

    void getFileURLs(std::shared_ptr<QMFiles> files) override;

private:
    void buildList();
    void closeKeepingFilesLater();
    void closeQMWindow(const lv::plat::Notification& notification);

    std::shared_ptr<QMFiles> m_qmFiles;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_closing = false;
};

}  // namespace lv::hopdeck
