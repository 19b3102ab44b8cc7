// The carrier-sheet plug-in's binary interface, shared by the device objects, the manager and
// the plug-in itself: its identifiers, the page-size record, the carrier-sheet frame and the
// function table.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

/// Sixteen bytes of a UUID, in the order it is written.
struct CFUUIDBytes
{
    std::uint8_t bytes[16];
};

inline constexpr bool operator==(const CFUUIDBytes& a, const CFUUIDBytes& b)
{
    for (int i = 0; i < 16; ++i) {
        if (a.bytes[i] != b.bytes[i]) {
            return false;
        }
    }
    return true;
}

/// Plug-in type 3D59E610-B8FA-4C4A-A659-9B2D02B52654.
inline constexpr CFUUIDBytes kA3AttachPlugInType = {{0x3D, 0x59, 0xE6, 0x10, 0xB8, 0xFA, 0x4C, 0x4A,
                                                     0xA6, 0x59, 0x9B, 0x2D, 0x02, 0xB5, 0x26,
                                                     0x54}};
/// Factory 98B38848-A2A8-425C-95D8-E430BF8E98E1.
inline constexpr CFUUIDBytes kA3AttachFactory = {{0x98, 0xB3, 0x88, 0x48, 0xA2, 0xA8, 0x42, 0x5C,
                                                  0x95, 0xD8, 0xE4, 0x30, 0xBF, 0x8E, 0x98, 0xE1}};
/// Interface 4361BF5F-69EF-44F3-93FE-E570A2BDD92C (the function table below).
inline constexpr CFUUIDBytes kA3AttachInterface = {{0x43, 0x61, 0xBF, 0x5F, 0x69, 0xEF, 0x44, 0xF3,
                                                    0x93, 0xFE, 0xE5, 0x70, 0xA2, 0xBD, 0xD9,
                                                    0x2C}};
/// The base interface every plug-in instance answers: 00000000-0000-0000-C000-000000000046.
inline constexpr CFUUIDBytes kIUnknownInterface = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

/// The query's answer for a foreign interface.
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80000004);

/// The 88-byte page-size record the manager hands the plug-in before each scan.
struct A3_PAGESIZE_PROPERTY
{
    std::uint32_t processMode = 0;   // 1, 2 or 3 as the manager stores it; 0 never set
    std::uint32_t pageSizeCode = 0;  // row of the formal paper sizes; 99 automatic
    struct
    {
        double width = 0;  // millimetres
        double height = 0;
    } customSizes[5];
};
static_assert(sizeof(A3_PAGESIZE_PROPERTY) == 88);

/// The carrier sheet's frame in tenths of a millimetre.
struct OFFSET_OPT
{
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

/// The plug-in's function table, in its fixed slot order. The interface pointer the manager
/// holds is the address of an instance's first field, which points at this table. Slots 1 to
/// 4 take that pointer; the page slots work on the plug-in's module-wide state. Image
/// descriptions travel as ImageDescription* (this system's description handle).
struct _A3AttachInterfaceStruct
{
    void* _reserved;
    /// 0 and *out = the instance (one more reference) for the interface or the base
    /// interface; kNoInterface and *out = null for any other.
    std::int32_t (*myQueryInterface)(void* self, CFUUIDBytes iid, void** out);
    std::uint32_t (*myAddRef)(void* self);
    /// The last release tears the instance down.
    std::uint32_t (*myRelease)(void* self);
    /// 0, or -50 when the plug-in's bundle cannot be opened.
    std::int32_t (*Construct)(void* self);
    /// 1 when the 8-bit gray page is the carrier sheet, else 0. *processModeOut: 0 unite the
    /// two faces, 1 a page of each face, 2 unite unless the back is blank. *lineSideOut: 1
    /// the sheet's line at the left, 2 at the right.
    int (*QDIsCarrierSheet)(LVIMG* page, ImageDescription* description, int* processModeOut,
                            bool fixedFrame, int* lineSideOut);
    /// 0 and a new page in *out (the caller frees it with DisposeLVIMG; the descriptions
    /// receive its size), or a negative status and *out null.
    int (*QDUniteImages)(LVIMG** out, LVIMG* front, ImageDescription* frontDescription, LVIMG* back,
                         ImageDescription* backDescription, int side, int duplex, int direction,
                         bool* blankResult, bool offsetPath, int scannerType,
                         unsigned short languageId);
    /// Main thread, before a scan: the settings of the coming pages.
    void (*GetLocalPaperSizeParam)(A3_PAGESIZE_PROPERTY property);
    /// The rotation library's handle (null when it is not loaded); the result is not read.
    std::int32_t (*SetRotationLibHandle)(void* handle);
};

/// The exported factory "A3Factory": a new instance (one reference) for the plug-in type,
/// null for any other type.
using A3FactoryFunction = void* (*)(void* allocator, const CFUUIDBytes* type);
