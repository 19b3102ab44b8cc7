// The viewer's process-wide synchronisation objects.
#include "lvviewer/ViewerLocks.h"

namespace lv::viewer {

ViewerLocks& viewerLocks()
{
    // never destroyed: a view or thread ending during the process's exit still finds them
    static ViewerLocks* const locks = new ViewerLocks;
    return *locks;
}

}  // namespace lv::viewer
