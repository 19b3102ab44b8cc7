// Stand-in for the 8830's own page processing, which is built separately: the property
// check the scan needs, and faces handed to the scan controller as the base chain decoded
// them (no distortion correction, no model-specific steps).
#include "lvcore/JpegFiles.h"
#include "lvdevctl/CommandBlockErrors.h"
#include "lvdevctl/Lv8830DevCtl.h"
#include "lvplat/Jpeg.h"

std::uint32_t LvDevCtl8830::DoCheckPropList()
{
    // the feed and read operations rely on one of the three faces
    const std::uint8_t face = m_props.SCAN_FACE;
    return face >= 1 && face <= 3 ? 0 : lv::cmdblock::kBadArgument;
}

std::uint32_t LvDevCtl8830::DoCheckQTThreadSafe()
{
    gQTThreadSafe = lv::plat::kJpegThreadSafe;
    return 0;
}

std::uint32_t LvDevCtl8830::DoStartImageProcessing(ImageDescription*, LV_IMAGE_PARAMS*)
{
    return 0;
}

std::uint32_t LvDevCtl8830::DoFinishImageProcessing() { return 0; }

std::uint32_t LvDevCtl8830::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE*, void** option)
{
    if (option != nullptr) {
        *option = nullptr;
    }
    return 0;
}

std::uint32_t LvDevCtl8830::DoSingleFacePreProcess(LVIMG**, ImageDescription*, bool,
                                                   LV_IMAGE_PARAMS*)
{
    return 0;
}

std::uint32_t LvDevCtl8830::DoDistortion(LVIMG**, ImageDescription*, bool) { return 0; }

std::uint32_t LvDevCtl8830::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS*)
{
    if (m_pController != nullptr) {
        LV_PAGE_COMPRESS page;
        page.uiImageType = 0;
        page.theLVIMG = &image;
        page.hDesc = desc;
        page.bFront = front ? 1 : 0;
        m_pController->scanComplete(&page, false);  // saves the face before it returns
    }
    DisposeLVIMG(image);
    DisposeImageDescription(desc);
    return 0;
}
