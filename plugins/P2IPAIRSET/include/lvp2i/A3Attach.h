// The carrier-sheet plug-in's instances and function table, and its page-level entry points
// between the manager's page images and the recognition and uniting code.
//
// Module-wide state (one copy per process, not locked):
//   the stored page-size record (slot 7; all zero at load), the locale identifier (copied by
//   Construct, dropped by the last release), the factory's registered instances, the
//   rotation library's handle (slot 8), and the state of UniteLog.h and of the recognition.
// Threads: slot 7 runs on the main thread before a scan, while no page is processed; slots 5
// and 6 run one page at a time on the scanning device's transfer thread; slots 1 to 4 at
// start-up and shut-down.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvcore/LVIMG.h"
#include "lvimg/ABitmap.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lv::p2i {

/// A new instance with one reference for the plug-in type; null for any other type.
void* A3Factory(void* allocator, const CFUUIDBytes* type);

/// The page slots of the function table.
int QDIsCarrierSheet(LVIMG* page, ImageDescription* description, int* processModeOut,
                     bool fixedFrame, int* lineSideOut);
int QDUniteImages(LVIMG** out, LVIMG* front, ImageDescription* frontDescription, LVIMG* back,
                  ImageDescription* backDescription, int side, int duplex, int direction,
                  bool* blankResult, bool offsetPath, int scannerType, unsigned short languageId);
void GetLocalPaperSizeParam(A3_PAGESIZE_PROPERTY property);
std::int32_t SetRotationLibHandle(void* handle);

/// Replaces *type with the uniting mode of that scanner type (0 command-block models, 1 ESC
/// models, 2 the K6200) and returns 0; -50 and *type untouched for an unknown type.
int changeScannerType2Mode(int* type);
/// The stored page-size code.
void changeLocalPaperSizeParam(int* out);
/// Custom size n (1 to 5): its first value (width) or second (height) in millimetres; 0.0 for
/// any other n.
double getP2IPAIRSET_CustomParam(int n, bool first);

/// The stored process mode as the processing reads it: the manager's value less one, 0
/// staying 0.
int processMode();
/// Instances registered for the factory and not yet released.
int factoryInstanceCount();
/// The locale identifier Construct copied, if any.
std::optional<std::string> localeIdentifier();
/// The rotation library's handle from slot 8.
void* rotationLibraryHandle();

/// The processing QDUniteImages hands the faces to: the main path and the one with a frame.
using ProcessFunction = int (*)(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind, _P2IIMG front,
                                _P2IIMG back, int side, int duplex, int direction, int unitingMode,
                                unsigned short languageId);
using ProcessWithFrameFunction = int (*)(_P2IIMG* out, ABMPHANDLE* outPixels, int* kind,
                                         _P2IIMG front, _P2IIMG back, int side, int duplex,
                                         int direction, OFFSET_OPT* frame, int gammaTimesTen,
                                         bool* blankResult);
struct UniteProcessing
{
    ProcessFunction process = nullptr;
    ProcessWithFrameFunction withFrame = nullptr;
};
/// The plug-in's own processing (p2iunite_processCarrierSheetImage and its framed twin).
UniteProcessing builtInUniteProcessing();
/// QDUniteImages over the given processing; QDUniteImages passes builtInUniteProcessing().
/// Both functions must be set.
int uniteImagesWith(const UniteProcessing& processing, LVIMG** out, LVIMG* front,
                    ImageDescription* frontDescription, LVIMG* back,
                    ImageDescription* backDescription, int side, int duplex, int direction,
                    bool* blankResult, bool offsetPath, int scannerType, unsigned short languageId);

}  // namespace lv::p2i
