// The older carrier-sheet routine: a plug-in-style factory and interface whose service tells
// whether a page image shows the carrier sheet's band of marks.
//
// Identity: plug-in type DC5B8432-68E7-11D8-93E0-000A95D8241A, factory
// 26438324-68E8-11D8-A80C-000A95D8241A, interface 1EAF025C-68E8-11D8-99E6-000A95D8241A
// (besides the base interface). One page at a time.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvcore/LVIMG.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

namespace lv::a3man {

inline constexpr CFUUIDBytes kA3ManPlugInType = {{0xDC, 0x5B, 0x84, 0x32, 0x68, 0xE7, 0x11, 0xD8,
                                                  0x93, 0xE0, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};
inline constexpr CFUUIDBytes kA3ManFactory = {{0x26, 0x43, 0x83, 0x24, 0x68, 0xE8, 0x11, 0xD8, 0xA8,
                                               0x0C, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};
inline constexpr CFUUIDBytes kA3ManInterface = {{0x1E, 0xAF, 0x02, 0x5C, 0x68, 0xE8, 0x11, 0xD8,
                                                 0x99, 0xE6, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};

/// The interface's function table, in slot order.
struct A3ManInterface
{
    void* _reserved;
    std::int32_t (*QueryInterface)(void* self, CFUUIDBytes iid, void** out);
    std::uint32_t (*AddRef)(void* self);
    std::uint32_t (*Release)(void* self);
    bool (*QDIsCarrierSheet)(LVIMG* page, ImageDescription** desc);
};

/// A new instance (one reference) for the plug-in type, null for any other.
void* A3ManFactory(void* allocator, const CFUUIDBytes* type);
/// Instances alive (the factory's instance records).
int liveInstances();

/// Loads the parameters and tests the page (8 or 32 bits) for the band of marks.
bool QDIsCarrierSheet(LVIMG* page, ImageDescription** desc);

/// The mark test: 1 the band of marks is there, 0 not, -2 out of memory.
int p2iunite_isCarrierSheet(const _P2IIMG* view);

}  // namespace lv::a3man
