// The viewer's process-wide synchronisation objects, shared by every page view, thumbnail
// strip and drawing thread of the process.
#pragma once

#include "lvviewer/ViewerExport.h"

#include <atomic>
#include <mutex>
#include <semaphore>

namespace lv::viewer {

/// Lock order: semID before semChangeFile; crDrawRect before crMainDrawRect; regions are
/// taken after semaphores, never before them. The GUI thread takes regions only while it
/// paints and never waits for a semaphore while it holds a region.
struct ViewerLocks
{
    /// Drawing semaphore: held by a drawing thread for its whole run and by a strip while it
    /// takes a new file list.
    std::binary_semaphore semID{1};
    /// File-change semaphore: held by a drawing thread for its whole run (after semID) and by
    /// a page view while it replaces its page source.
    std::binary_semaphore semChangeFile{1};
    /// Thumbnail region: a strip's picture list and its drawing bookkeeping.
    std::recursive_mutex crDrawRect;
    /// Main-view region: every use of a PDF document (page views paint under it, the drawing
    /// thread renders under it), so no document is used by two threads at once.
    std::recursive_mutex crMainDrawRect;
    /// Stop flag: true asks a running drawing thread to stop at its next check.
    std::atomic<bool> gbIsLock{false};
};

/// Created on first use and kept for the life of the process, so no view or thread ever
/// waits on an object that is gone. Any thread.
LVVIEWER_API ViewerLocks& viewerLocks();

}  // namespace lv::viewer
