// The K230's page image chain: what the K230 (and the K6400 after it) supplies to the base
// page chain and to the chain the ESC models share (EscPageChain.cpp), from the option block
// of a queued page to the hand-over of each finished face.
//
// Contents
//   DoPrepareOptionImageProcessParams()  expected width and length of the page
//   DoImageProcess()                     one page, a JPEG stream per face, through the base chain
//   DoSingleFacePreProcess()             the card cut-out of the two card sizes, centred
//   IsColorMode(), IsWhitePage()         the judgements, stored per face for a second pass
//   DoSingleFaceImageProcess()           one face through the shared face chain
#include "lvesc/K230PageChain.h"

#include "EscPageChain.h"
#include "K230Console.h"

#include "lvcrop/PaperCrop.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"

#include <cstdint>

using namespace lv::esc;

namespace {

using P = LV_PROP_BLOCK;

constexpr const char* kSource = "LvDevCtlK230";
constexpr const char* kChainFn = "LvDeviceCtl::DoImageProcess";
constexpr const char* kFaceFn = "LvDevCtlK230::DoSingleFaceImageProcess";

}  // namespace

std::uint32_t LvDevCtlK230::DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option)
{
    K230_SCOPE();
    std::uint32_t code = 0;
    if (m_bCardSizeByLength && entry != nullptr) {
        // the card's size follows its own measured length, as SetSimilarSize judged it on the
        // scan thread, which may since have measured the next card
        const double lines = entry->info.ulPaperLength;
        code = SimilarSizeCode(lines / (m_props.SCAN_RES_Y != 0 ? m_props.SCAN_RES_Y : 1));
    } else {
        code = PageSizeCode(nullptr);
    }
    chain::PrepareOptionBlock(entry, m_bMeasuredLength, code, m_props.CUST_PAGE_WIDTH,
                              m_stWindowInfo.uiXRes, m_stWindowInfo.uiYRes, option);
    return 0;
}

std::uint32_t LvDevCtlK230::PageSizeCode(const LV_IMAGE_PARAMS* params) const
{
    std::uint32_t current = 0;
    {
        std::lock_guard lock(m_pageSizeMutex);
        current = m_props.PAGES_SIZE_CODE;
    }
    return chain::PageSizeCodeOf(params, current);
}

std::uint32_t LvDevCtlK230::DoImageProcess(LV_IMAGE_PARAMS* params, bool first)
{
    chain::StreamFaces faces(*this, kSource, kChainFn, "DoStartImageProcessing",
                             "QTJPEG_ReadJPEG (back) failed", nullptr);
    return runPageChain(params, first, faces, kSource, kChainFn);
}

std::uint32_t LvDevCtlK230::DoDistortion(LVIMG**, ImageDescription*, bool)
{
    return 0;  // the scanner's optics need no distortion correction
}

std::uint32_t LvDevCtlK230::DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool,
                                                   LV_IMAGE_PARAMS* params)
{
    K230_SCOPE();
    const std::uint32_t size = PageSizeCode(params);
    if (size != P::kPageBusinessCard && size != P::kPageCardAcross) {
        return 0;
    }
    if (image == nullptr || *image == nullptr || desc == nullptr || params == nullptr) {
        K230_CONSOLE(static_cast<std::uint32_t>(-50), "AutoSize failed");
        return static_cast<std::uint32_t>(-50);
    }
    chain::CardCut cut = chain::CardCutOf(static_cast<const K230_OPTION_PARAMS*>(params->pOption),
                                          params->usResY, m_bFixedPageSize.load());
    // a cut beyond the page keeps the page's own extent instead of failing the page
    if (cut.width > (*image)->width || cut.width > desc->width) {
        cut.width = 0;
    }
    if (cut.length < 0 || cut.length > (*image)->height) {
        cut.length = 0;
    }
    std::int64_t left = 0;
    std::int64_t right = 0;
    if (cut.width > 0) {
        left = (desc->width - cut.width) >> 1;  // centred
        right = left + cut.width;
    }
    const std::int32_t r =
        chain::CutOut(image, desc, 0, left, cut.length, right, params->ucColorMode != 2);
    if (r != 0) {
        K230_CONSOLE(static_cast<std::uint32_t>(r), "AutoSize failed");
        return static_cast<std::uint32_t>(r);
    }
    return 0;
}

std::uint8_t LvDevCtlK230::IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                                       ImageDescription* grayDesc, bool front,
                                       LV_IMAGE_PARAMS* params)
{
    const bool carrierPair = carrierSheetFound() && carrierSheetKind() != 0 && params->bDuplex;
    return chain::JudgeDepth(page, desc, gray, grayDesc, front, params, carrierPair);
}

bool LvDevCtlK230::IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front,
                               LV_IMAGE_PARAMS* params, bool* keep)
{
    return chain::JudgeBlank(gray, grayDesc, front, params, PageSizeCode(params), keep);
}

std::uint32_t LvDevCtlK230::DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc,
                                                     bool front, LV_IMAGE_PARAMS* params)
{
    K230_SCOPE();
    LV_PROP_BLOCK props;
    {
        std::lock_guard lock(m_pageSizeMutex);
        props = m_props;
    }
    props.PAGES_SIZE_CODE = PageSizeCode(params);
    lv::devctl::FaceModel model =
        faceModel(props, kSource, kFaceFn, chain::kK230Texts, kProductK230);
    return lv::devctl::RunFace(model, image, desc, front, params);
}
