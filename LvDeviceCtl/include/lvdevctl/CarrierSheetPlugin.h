// The carrier-sheet plug-in as the device objects call it: its function table, shared with
// the plug-in itself.
#pragma once

#include "lvcore/A3AttachInterface.h"

/// The bundle reference that stands beside the interface (opaque here).
struct __CFBundle;
