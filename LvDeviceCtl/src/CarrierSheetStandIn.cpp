// Stand-in for the carrier-sheet plug-in until the plug-in itself is built: a complete
// function table that judges no page a carrier sheet and unites nothing.
#include "lvdevctl/CarrierSheetPlugin.h"

namespace lv::devctl {

namespace {

std::int32_t standInQueryInterface(void*, const std::uint8_t*, void** out)
{
    if (out) {
        *out = nullptr;
    }
    return static_cast<std::int32_t>(0x80000004);  // no such interface
}
std::uint32_t standInAddRef(void*) { return 1; }
std::uint32_t standInRelease(void*) { return 1; }
void standInConstruct(void*) {}
int standInIsCarrierSheet(LVIMG*, ImageDescription*, int* kind, bool, int* value)
{
    if (kind) {
        *kind = -1;
    }
    if (value) {
        *value = 0;
    }
    return 0;
}
int standInUniteImages(LVIMG** out, LVIMG*, ImageDescription*, LVIMG*, ImageDescription*, int, int,
                       int, bool*, bool, int, unsigned short)
{
    if (out) {
        *out = nullptr;
    }
    return -50;
}
void standInPaperSize(A3_PAGESIZE_PROPERTY) {}
void standInRotationLib(void*) {}

_A3AttachInterfaceStruct g_standIn = {
    nullptr,
    standInQueryInterface,
    standInAddRef,
    standInRelease,
    standInConstruct,
    standInIsCarrierSheet,
    standInUniteImages,
    standInPaperSize,
    standInRotationLib,
};
_A3AttachInterfaceStruct* g_standInPointer = &g_standIn;

}  // namespace

_A3AttachInterfaceStruct** carrierSheetStandIn() { return &g_standInPointer; }

}  // namespace lv::devctl
