// The K6200's imaging engine: the common pipeline with the K6200's choices. The user's Y
// magnification is applied on every scan, 300-dpi data scaled down to 150 or 200 dpi are
// resampled on a grid shifted by a fraction of a pixel (maps clamped to the data), the window
// starts at the fixed side margin the sheets run along (none in over-scan mode), and no line
// count is rounded to a multiple of 8.
#pragma once

#include "lvesc/FirmImage.h"

/// One per K6200 device object; threads and calls as FirmImage.
class FirmImageK6200 : public FirmImage
{
public:
    FirmImageK6200() : FirmImage(Variant{"FirmImageK6200", true, true, true, false}) {}
};
