// Allocator settings for a process that handles one page image after another.
#pragma once

namespace lv::plat {

/// Makes freed page-sized buffers (tens of MB) stay with the allocator for the next page
/// instead of going back to the system and being faulted in afresh. Call once at start-up,
/// before threads start. Returns false when the allocator refused a setting.
bool reusePageBuffers();

}  // namespace lv::plat
