// The carrier-sheet plug-in's function table as the device objects call it, and the
// stand-in table used until the plug-in itself is built.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

/// The 88-byte page-size record handed to the plug-in before each scan.
struct A3_PAGESIZE_PROPERTY
{
    std::uint32_t processMode = 0;
    std::uint32_t pageSizeCode = 0;
    struct
    {
        double width = 0;
        double height = 0;
    } customSizes[5];
};
static_assert(sizeof(A3_PAGESIZE_PROPERTY) == 88);

/// The plug-in's function table, in its fixed slot order. Image descriptions travel as
/// ImageDescription* (the description handle of this system).
struct _A3AttachInterfaceStruct
{
    void* _reserved;
    std::int32_t (*QueryInterface)(void* self, const std::uint8_t* interfaceUuid, void** out);
    std::uint32_t (*AddRef)(void* self);
    std::uint32_t (*Release)(void* self);
    void (*Construct)(void* self);
    /// (8-bit gray page, its description, out kind, standard test, out judgement) -> 1 when
    /// the page is the carrier sheet. Kind: 0 one page of both halves, 1 two pages, other
    /// values no page.
    int (*QDIsCarrierSheet)(LVIMG* gray, ImageDescription* desc, int* kind, bool flag, int* value);
    /// (out page, front, front description, back or null, back description or null, half,
    /// both faces given, deskew, out flag, false, hardware type, language) -> 0 and a new
    /// page; the descriptions receive its size. Non-zero on failure.
    int (*QDUniteImages)(LVIMG** out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
                         ImageDescription* backDesc, int half, int bothFaces, int deskew,
                         bool* flag, bool reserved, int hardwareType, unsigned short language);
    void (*GetLocalPaperSizeParam)(A3_PAGESIZE_PROPERTY property);
    void (*SetRotationLibHandle)(void* handle);
};

/// The bundle reference that stands beside the interface (opaque here).
struct __CFBundle;

namespace lv::devctl {

/// Stand-in until the carrier-sheet plug-in is built: it judges no page a carrier sheet
/// and refuses to unite (-50). Its table is complete, so callers need no special case.
_A3AttachInterfaceStruct** carrierSheetStandIn();

}  // namespace lv::devctl
