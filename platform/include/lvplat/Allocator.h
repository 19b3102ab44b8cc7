// Allocator settings for a process that handles one page image after another.
#pragma once

#include <cstddef>

namespace lv::plat {

/// Makes freed page-sized buffers (tens of MB) stay with the allocator for the next page
/// instead of going back to the system and being faulted in afresh. Call once at start-up,
/// before threads start. Returns false when the allocator refused a setting.
bool reusePageBuffers();

/// Gives the memory the allocator keeps for the next page back to the system: the end of a
/// job, when the process may stay idle for hours. Buffers still in use are not touched.
void returnFreeMemory();

/// Asks the system to back a freshly allocated page buffer with 2 MB pages where it can, so
/// that its first use faults in 2 MB at a time instead of 4 KB: the heap grows to its
/// high-water mark on the first pages of a job, and each 4 KB fault is costly. Buffers below
/// a few MB, and the unaligned ends of larger ones, are left as they are. Contents are not
/// touched; a refusal by the system is ignored.
void adviseHugePages(void* buffer, std::size_t bytes);

}  // namespace lv::plat
