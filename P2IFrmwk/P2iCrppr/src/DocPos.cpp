// Document position detection of the crop engine.
//
// Contents
//   P2iGetDocPos()   entry: argument checks, sine/cosine table, input and result log
//   GetDocPos()      size check, model switches, 180-degree turn, reduced copy, fallback
//   _GetDocPos()     edge points, coarse and fine line fits, side reconstruction, checks
//
// Method
//   Edge points are searched on a 75/100-dpi copy, first every 4 mm and, when that gives
//   too few or too short sides, every 2 mm. A coarse line fit on the copy removes outlying
//   points; the refined points are fitted again in page pixels. Missing sides come from the
//   scanner geometry (sheet sensor position) or from the points themselves; the corners are
//   the crossings of the four lines.
//
// Notes
//   (1) Lines and corners use the upward frame (y = -row); edge points carry rows.
//   (2) Models 1 (front face) and 2 are scanned upside down: the detection works on the
//       turned page and the corners are turned back.
//   (3) A page the detection turns is not turned in memory: its reduced copy, and the few
//       page pixels the side-line check reads, are read from the page as it lies, each row
//       and column from the other end (the same bytes as from the turned page), without
//       turning the page twice. With stage dumps on the page itself is turned, so that the
//       dumps show it.
#include "lvcrop/DocPos.h"

#include "DocPosInternal.h"

#include "lvcrop/CropGeometry.h"
#include "lvcrop/EdgeSearch.h"
#include "lvcrop/Fallback.h"
#include "lvcrop/K6200Edge.h"
#include "lvcrop/SideRebuild.h"
#include "lvcrop/StraightLine.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace lv::crop::detail;

namespace {

// Rounds to the nearest pixel for positive lengths: 20 mm at 300 dpi is 236.2 and gives 236.
std::int32_t mmToPixels(std::int32_t dpi, double mm)
{
    return static_cast<std::int32_t>(dpi * mm / 25.4 + 0.5);
}

std::int32_t detectOnTurnedPage(_P2IIMG* page, bool readTurned, _P2IGDPINFO* info, _P2IDOCPOS* pos,
                                CropContext& ctx);

// Stays squared to spare the root, so limits must be squared too. 64 bits are needed because a
// difference of 50000 already squares to 2500000000.
std::int64_t squared(const tagPOINT& a, const tagPOINT& b)
{
    const std::int64_t dx = a.x - b.x;
    const std::int64_t dy = a.y - b.y;
    return dx * dx + dy * dy;
}

/// Erases the points farther than distTh from both lines.
void eraseFarPoints(EdgeList* points, const _STRTLINE& first, const _STRTLINE& second,
                    std::int32_t distTh)
{
    // A point stays when it is near either line. The distance is cut to whole pixels first, so
    // with distTh 8 a point 8.9 pixels away is still kept.
    std::erase_if(*points, [&](const _POINTP& p) {
        const tagPOINT q{p.x, p.y};
        return static_cast<std::int32_t>(GetDistance(q, first)) > distTh &&
               static_cast<std::int32_t>(GetDistance(q, second)) > distTh;
    });
}

}  // namespace

namespace lv::crop::detail {

// Fills one of two sets, chosen by bYokoSuji: the reference means of the top rows, or an averaged
// image with its two gradient images. searchEdges reads the set chosen by the same switch, so both
// need the same ctx. After a result other than kCropOk, prep may be partly filled and must not be
// searched.
std::int32_t prepareEdgeSearch(const _P2IIMG* mini, const char* prefix, const CropContext& ctx,
                               EdgePrep* prep)
{
    const std::string p(prefix);
    if (ctx.bYokoSuji == 0) {
        TimedStep step("MakeStdData", __LINE__);
        // Three planes for colour, matching what MakeStdData writes.
        const std::size_t n = static_cast<std::size_t>(mini->width) * (mini->depth == 32 ? 3 : 1);
        prep->reference.reset(new (std::nothrow) std::uint8_t[n]);
        if (prep->reference == nullptr) {
            logMemoryError(kUnitCore, __LINE__);
            return kCropNoMemory;
        }
        MakeStdData(mini, prep->reference.get());
        return kCropOk;
    }
    std::int32_t r = kCropOk;
    {
        TimedStep step("K6200_GetAveImg", __LINE__);
        r = K6200_GetAveImg(mini, &prep->average.img);
    }
    if (r != kCropOk) {
        return r;
    }
    if (stageDumpsOn()) {
        (void)LogImage(&prep->average.img, (p + "_00_0_GetAveImg.bmp").c_str());
    }
    {
        TimedStep step("K6200_GetEdgeHImg", __LINE__);
        r = K6200_GetEdgeHImg(&prep->average.img, &prep->gradH.img);
    }
    if (r != kCropOk) {
        return r;
    }
    if (stageDumpsOn()) {
        (void)LogImage(&prep->gradH.img, (p + "_00_1_GetEdvgeHImg.bmp").c_str());
    }
    // The removal changes the gradient image itself, so it has to come before the search. Its
    // result is dropped: when it fails, detection goes on with the image as it stands.
    if (g_DoYokosuji != 0) {
        TimedStep step("K6200_RmvEdgeHImg", __LINE__);
        (void)K6200_RmvEdgeHImg(&prep->gradH.img, 8);
        if (stageDumpsOn()) {
            (void)LogImage(&prep->gradH.img, (p + "_00_2_RmvEdgeH.bmp").c_str());
        }
    }
    {
        TimedStep step("K6200_GetEdgeVImg", __LINE__);
        r = K6200_GetEdgeVImg(&prep->average.img, &prep->gradV.img);
    }
    if (r != kCropOk) {
        return r;
    }
    if (stageDumpsOn()) {
        (void)LogImage(&prep->gradV.img, (p + "_00_3_GetEdvgeVImg.bmp").c_str());
    }
    if (g_DoYokosuji != 0) {
        TimedStep step("K6200_RmvEdgeVImg", __LINE__);
        (void)K6200_RmvEdgeVImg(&prep->gradV.img, 20);
        if (stageDumpsOn()) {
            (void)LogImage(&prep->gradV.img, (p + "_00_4_RmvEdgeV.bmp").c_str());
        }
    }
    return kCropOk;
}

std::int32_t searchEdges(const _P2IIMG* mini, const EdgePrep& prep, bool wide,
                         const CropContext& ctx, EdgeList* h, EdgeList* v)
{
    // Both lists start empty, so the 2-mm pass does not add to the points of the 4-mm pass.
    h->clear();
    v->clear();
    if (ctx.bYokoSuji == 0) {
        std::int32_t r = GetEdgeH1(mini, prep.reference.get(), wide, h, ctx);
        if (r != kCropOk) {
            return r;
        }
        return GetEdgeV1(mini, prep.reference.get(), wide, v, ctx);
    }
    std::int32_t r = K6200_GetEdgeH(&prep.average.img, &prep.gradH.img, &prep.gradV.img, wide, h);
    if (r != kCropOk) {
        return r;
    }
    r = K6200_GetEdgeV(&prep.average.img, &prep.gradV.img, wide, v);
    if (r != kCropOk) {
        return r;
    }
    // Runs last because it takes the points of both directions, so h and v must already be found.
    return K6200_RmvEdgeV(&prep.average.img, &prep.gradV.img, wide, v, h);
}

// The factor must match the step with which the copy was sampled. GetMiniImg uses whole steps, so
// 250 dpi against 100 gives 2, not 2.5, and a point times 2 lands on the pixel it was read from.
// The 150-dpi copy of the K6200 routine is the exception, with a true 1.5.
void miniToPageScale(const _P2IIMG* page, const _P2IIMG* mini, const CropContext& ctx, double* sx,
                     double* sy)
{
    if (ctx.bReso100dpi != 0 && page->xRes == 150 && page->yRes == 150) {
        *sx = 150.0 / mini->xRes;
        *sy = 150.0 / mini->yRes;
    } else {
        *sx = page->xRes / mini->xRes;
        *sy = page->yRes / mini->yRes;
    }
}

// Cuts towards zero: x = 101 at a scale of 1.5 becomes 151.
void scalePoints(EdgeList* points, double sx, double sy)
{
    for (_POINTP& p : *points) {
        p.x = static_cast<std::int32_t>(p.x * sx);
        p.y = static_cast<std::int32_t>(p.y * sy);
    }
}

}  // namespace lv::crop::detail

// Model 0 clears all five switches, model 1 sets bTatesujiJudge alone, and other models set all
// five. bYokoSuji selects the K6200 edge search and bReso100dpi the 100-dpi copy, so this has to
// run before the copy is made.
void SetDetectionSwitches(std::int32_t scannerModel, CropContext* ctx)
{
    const bool k6200 = scannerModel != 0 && scannerModel != 1;
    ctx->bTatesujiJudge = scannerModel != 0 ? 1 : 0;
    ctx->bFreeSet = k6200 ? 1 : 0;
    ctx->bYokoSuji = k6200 ? 1 : 0;
    ctx->bReso100dpi = k6200 ? 1 : 0;
    ctx->bTekari = k6200 ? 1 : 0;
}

std::int32_t P2iGetDocPos(_P2IIMG* page, _P2IGDPINFO* info, _P2IIMG* reserved, _P2IDOCPOS* pos)
{
    // Cleared before the argument checks, so P2iGetInfo does not report the flags of an earlier
    // page after a refused call.
    g_GdpInfo = 0;
    if (page == nullptr || info == nullptr || pos == nullptr) {
        return kCropNullArgument;
    }
    // the edge search reads whole bytes per pixel: a page without pixels or of another depth
    // would be read past its rows
    if (page->data == nullptr || (page->depth != 8 && page->depth != 32 && page->depth != 40)) {
        return kCropNullArgument;
    }
    if (g_iLogMode > 0) {
        (void)GetDocPos_LogInput(page, info, reserved, pos);
    }
    // The table is built when the pointer is null and is kept for later pages; DisposeModule
    // releases it. It must exist before GetDocPos runs.
    if (gpSinCos == nullptr) {
        const std::int32_t r = MakeSinCosTbl();
        if (r != kCropOk) {
            return r;
        }
    }
    CropContext ctx;  // this page's detection state
    const std::int32_t result = GetDocPos(page, info, pos, &ctx);
    // Published for failed detections too, so a caller can see which methods were tried.
    g_GdpInfo = ctx.GdpInfo;
    if (g_iLogMode > 0) {
        (void)GetDocPos_LogResult(result, pos);
    }
    return result;
}

// Gives the flags of the latest P2iGetDocPos call in the process, so read them before the next
// page. flags must not be null.
std::int32_t P2iGetInfo(std::uint32_t* flags)
{
    *flags = g_GdpInfo;
    return kCropOk;
}

void DisposeModule() { FreeSinCosTbl(); }

std::int32_t P2iGetCroppedImg(void* a, void* b, void* c)
{
    return (a == nullptr || b == nullptr || c == nullptr) ? kCropNullArgument : kCropOk;
}

std::int32_t P2iGetProcTime() { return kCropOk; }

std::int32_t P2iGetDocPosTest() { return kCropOk; }

// Chooses between page and turned page, runs the detection, and brings the corners back into the
// frame of the page as passed in. info->sensorPosX is changed in place, so the caller has to fill
// it in afresh for each page.
std::int32_t GetDocPos(_P2IIMG* page, _P2IGDPINFO* info, _P2IDOCPOS* pos, CropContext* ctx)
{
    // The page must be larger than 20 mm both ways: at 300 dpi a width of 236 pixels is refused
    // and 237 accepted.
    if (mmToPixels(page->xRes, 20.0) >= page->width ||
        mmToPixels(page->yRes, 20.0) >= page->height) {
        return kCropPageTooSmall;
    }
    SetDetectionSwitches(info->scannerModel, ctx);
    bool turn = true;
    if (info->scannerModel == 1) {
        turn = info->scanSide == 0;
        // The two positions add up to 220, so after the mirroring below both sides of model 1 work
        // with 101.6.
        info->sensorPosX = turn ? 118.4 : 101.6;
    } else if (info->scannerModel == 0) {
        turn = false;
    }
    // the page is read as it lies as if it were turned (note 3); it is turned only for the
    // dumps
    const bool turnPage = turn && stageDumpsOn();
    const bool readTurned =
        turn && !turnPage && (page->depth == 32 || page->depth == 24 || page->depth == 8);
    if (turn) {
        // The sensor is mirrored together with the page, across a width of 220: a position of 100
        // becomes 120.
        info->sensorPosX = 220.0 - info->sensorPosX;
    }
    if (turnPage) {
        TimedStep step("GetRotationS", __LINE__);
        rotation180(page);
        (void)LogImage(page, "ST00_GetRotationS.bmp");
    }

    std::int32_t result = kCropOk;
    try {
        result = detectOnTurnedPage(page, readTurned, info, pos, *ctx);
    } catch (const std::bad_alloc&) {
        // edge point lists that cannot grow: the page still goes back the right way up
        logMemoryError(kUnitCore, __LINE__);
        result = kCropNoMemory;
    }
    // Runs after failures as well, because corners stored with kCropCutOff are also in the turned
    // frame. The corners need it even when the page was only read as turned; the page itself is
    // turned back only if it was turned above.
    if (turn) {
        TimedStep step("GetRotationE", __LINE__);
        if (turnPage) {
            rotation180(page);
        }
        for (tagPOINT& p : pos->point) {
            rotation180_pt(p, page);
        }
        if (turnPage) {
            (void)LogImage(page, "ST00_GetRotationE.bmp");
        }
    }
    return result;
}

namespace {

// readTurned: the page lies unturned, and it is read as of the turned page.
std::int32_t detectOnTurnedPage(_P2IIMG* page, bool readTurned, _P2IGDPINFO* info, _P2IDOCPOS* pos,
                                CropContext& ctx)
{
    // Set before any step runs, so that later steps reading page pixels know to count from the
    // other end.
    ctx.pageReadTurned = readTurned;
    OwnedP2i mini;
    mini.img.depth = page->depth;
    mini.img.colorOrder = page->colorOrder;
    std::int32_t result = kCropOk;
    {
        TimedStep step("GetMiniImg", __LINE__);
        if (ctx.bReso100dpi != 0) {
            mini.img.xRes = mini.img.yRes = 100;
            // 150 / 100 is 1 in whole steps, so GetMiniImg would give a full-size copy labelled
            // 100 dpi. This case therefore has its own routine, and miniToPageScale tests the same
            // condition.
            if (page->xRes == 150 && page->yRes == 150) {
                result = readTurned ? K6200_GetMiniImgOfHalfTurn(page, &mini.img)
                                    : K6200_GetMiniImg(page, &mini.img);
            } else {
                result = readTurned ? GetMiniImgOfHalfTurn(page, &mini.img)
                                    : GetMiniImg(page, &mini.img);
            }
        } else {
            // The choice gives whole steps at common resolutions: 150 / 75 = 2, 200 / 100 = 2, 300
            // / 100 = 3.
            mini.img.xRes = page->xRes <= 150 ? 75 : 100;
            mini.img.yRes = page->yRes <= 150 ? 75 : 100;
            result =
                readTurned ? GetMiniImgOfHalfTurn(page, &mini.img) : GetMiniImg(page, &mini.img);
        }
    }
    if (result == kCropOk) {
        if (stageDumpsOn()) {
            (void)LogImage(&mini.img, "ST00_GetMiniImg.bmp");
        }
        // Changes the reduced copy alone. Steps that read the page itself still see its original
        // values.
        if (info->gammaInfo != 0) {
            TimedStep step("DoInvGamma", __LINE__);
            DoInvGamma(&mini.img);
            if (stageDumpsOn()) {
                (void)LogImage(&mini.img, "ST00_DoInvGamma.bmp");
            }
        }
        ctx.GdpInfo |= kGdpMainDetection;
        result = _GetDocPos(page, &mini.img, info, pos, ctx);
        // The fallback is tried for these two results only; no edges, lack of memory and other
        // errors go straight back. It works on the same reduced copy, already gamma-corrected, and
        // its result replaces the first one.
        if (g_DoGetDoc2 != 0 && (result == kCropFewEdges || result == kCropCutOff)) {
            logInfo(__LINE__, "_GetDocPos : ERR_FEW_EDGES -> _GetDocPos2");
            ctx.GdpInfo |= kGdpFallbackDetection;
            result = _GetDocPos2(page, &mini.img, info, pos, ctx);
        }
    }
    return result;
}

}  // namespace

// Works in two scales: the search and the coarse fit use pixels of the copy, and everything from
// the fine fit on uses page pixels. pos is written on success and at the chipped-document check;
// other returns leave it as it was.
std::int32_t _GetDocPos(_P2IIMG* page, _P2IIMG* mini, _P2IGDPINFO* info, _P2IDOCPOS* pos,
                        CropContext& ctx)
{
    EdgeList h;
    EdgeList v;
    _STRTLINE lines[4] = {};
    double skew = 0.0;
    std::int32_t n = 0;
    const std::int32_t maxDim = std::max(mini->width, mini->height);
    {
        EdgePrep prep;
        std::int32_t r = prepareEdgeSearch(mini, "ST01", ctx, &prep);
        if (r != kCropOk) {
            return r;
        }
        // coarse search: every 4 mm first; the detailed 2-mm pass when that is not enough
        ctx.nRhDiff = mini->xRes >> 2;
        // 2 mm in pixels of the copy: 8 at 100 dpi, 6 at 75 dpi.
        ctx.nDistTh = static_cast<std::int32_t>(2.0 * mini->xRes / 25.4 + 0.5);
        // The 4-mm pass either leaves the loop with four usable lines or continues into the 2-mm
        // pass, which ends the loop whatever number of lines it has.
        for (int pass = 0; pass < 2; ++pass) {
            const bool wide = pass == 0;
            {
                TimedStep step("GetEdge 1st", __LINE__);
                r = searchEdges(mini, prep, wide, ctx, &h, &v);
            }
            if (r != kCropOk) {
                return r;
            }
            dumpPoints(mini, h, v, wide ? "ST01_01_Edge1st4mm.bmp" : "ST01_02_Edge1st2mm.bmp");
            // Only two empty lists end the detection here, in either pass; points in one direction
            // are enough to try the fit.
            if (h.empty() && v.empty()) {
                logError(__LINE__, "No Edge");
                return kCropNoEdge;
            }
            // Lines of the first pass must not remain beside those of the second.
            std::fill(std::begin(lines), std::end(lines), _STRTLINE{});
            {
                TimedStep step("GetStraightLine", __LINE__);
                n = GetStraightLine(maxDim, &h, &v, 1.0, false, lines, &skew, ctx);
            }
            // A negative n is an error code, not a count, and is passed on as the result.
            if (n < 0) {
                return n;
            }
            dumpLines(mini, lines, n, wide ? "ST01_01_SLs1st4mm.bmp" : "ST01_02_SLs1st2mm.bmp");
            if (!wide) {
                // Missing sides are added only in the detailed pass, since the wide pass still has
                // a finer search to come. n is updated through the pointer.
                if (n < 4) {
                    TimedStep step("Add V Line", __LINE__);
                    r = AddSideLineMini(mini, info, &h, &v, lines, &n, ctx);
                    if (r != kCropOk) {
                        return r;
                    }
                    dumpLines(mini, lines, n, "ST01_02_SLs1st2mm_AddVLine.bmp");
                }
                break;
            }
            if (n < 4) {
                logInfo(__LINE__, "Not found 4 Line -> Detailed Mode");
                continue;
            }
            tagPOINT c[4];
            if (GetAllXPoints4(lines, c) != kCropOk) {
                logInfo(__LINE__, "ERROR : GetAllXPoints4 -> Detailed Mode");
                continue;
            }
            // The crossings have y = -row; the sign is turned so that the sort gets rows.
            for (tagPOINT& p : c) {
                p.y = -p.y;
            }
            SortXPoints(c);
            const std::int64_t shorter = std::min(squared(c[0], c[1]), squared(c[0], c[3]));
            // Three inches in pixels of the copy. At 100 dpi the limit is 300, so a shorter side
            // of 280 gives 78400 < 90000 and the page is searched again every 2 mm.
            const std::int64_t limit = static_cast<std::int64_t>(3) * mini->xRes;
            if (shorter < limit * limit) {
                logInfo(__LINE__, "Small Image -> Detailed Mode");
                continue;
            }
            break;
        }
    }

    // second edge set for the outline check
    EdgeList h2;
    EdgeList v2;
    {
        TimedStep step("CopyEdgePnt", __LINE__);
        // Copied before the outlying points are erased, because ModOutLine4 is to see the points
        // that the fine fit leaves out.
        h2 = h;
        v2 = v;
        std::int32_t r = GetEdgeH2(mini, &h2, false);
        if (r == kCropOk) {
            r = GetEdgeV2(mini, &v2, false, ctx);
        }
        if (r != kCropOk) {
            return r;
        }
    }
    {
        TimedStep step("RmvBadEdge", __LINE__);
        _STRTLINE sorted[4];
        std::copy(std::begin(lines), std::end(lines), sorted);
        // The kSide indexes below hold only for sorted lines.
        if (SortStraightLine(sorted) != kCropOk) {
            logError(__LINE__, "Func:SortStraightLine");
            return kCropFewEdges;
        }
        // h holds points on the left and right sides, v those on the bottom and top, so each list
        // is tested against its own pair.
        eraseFarPoints(&h, sorted[kSideLeft], sorted[kSideRight], ctx.nDistTh);
        eraseFarPoints(&v, sorted[kSideBottom], sorted[kSideTop], ctx.nDistTh);
        dumpPoints(mini, h, v, "ST01_03_RmvEdge.bmp");
    }
    if (SortStraightLine(lines) != kCropOk) {
        logError(__LINE__, "Func:SortStraightLine");
        return kCropFewEdges;
    }
    {
        TimedStep step("GetEdge 3rd", __LINE__);
        std::int32_t r = GetEdgeH2(mini, &h, true);
        if (r == kCropOk) {
            r = GetEdgeV2(mini, &v, true, ctx);
        }
        if (r != kCropOk) {
            return r;
        }
        dumpPoints(mini, h, v, "ST01_04_Edge3rd.bmp");
    }

    // fine fit in page pixels
    double sx = 1.0;
    double sy = 1.0;
    // Found before the fit, which takes points of the copy together with sx and gives lines in
    // page pixels.
    miniToPageScale(page, mini, ctx, &sx, &sy);
    ctx.bTopSLOK = 0;
    ctx.nRhDiff = mini->xRes >> 1;
    // 2 mm again, now in page pixels: 24 at 300 dpi. The coarse value of 8 would be far too strict
    // at this scale.
    ctx.nDistTh = static_cast<std::int32_t>(2.0 * page->xRes / 25.4 + 0.5);
    std::fill(std::begin(lines), std::end(lines), _STRTLINE{});
    {
        TimedStep step("GetStraightLine", __LINE__);
        n = GetStraightLine(maxDim, &h, &v, sx, true, lines, &skew, ctx);
    }
    if (n < 0) {
        return n;
    }
    if (n < 2) {
        logError(__LINE__, "No Line");
        return kCropFewEdges;
    }
    // The lists are scaled after the fit, because the fit was given sx and would otherwise apply
    // it to points already scaled. The outline copies h2 and v2 go along, as the steps below
    // compare them with page lines.
    if (sy != 1.0) {
        scalePoints(&v, sx, sy);
        scalePoints(&h, sx, sy);
        scalePoints(&v2, sx, sy);
        scalePoints(&h2, sx, sy);
    }
    dumpLines(page, lines, n, "ST01_04_SLs3rd.bmp");
    // With eScanMode set no side is rebuilt here: three lines go on to AddTopLine and two end as
    // kCropFewEdges.
    if (info->eScanMode == 0 && n <= 3) {
        TimedStep step("Add V Line", __LINE__);
        const std::int32_t r = AddSideLinePage(page, info, &h, &v, lines, &n, ctx);
        if (r != kCropOk) {
            return r;
        }
        dumpLines(page, lines, n, "ST01_05_AddVLine.bmp");
    }
    if (n <= 2) {
        logError(__LINE__, "Not Found 4 Line");
        return kCropFewEdges;
    }
    // Three lines get their fourth from AddTopLine, and four have the top one checked. From here
    // on four lines are used, though n is not raised.
    if (n == 3) {
        TimedStep step("Add TopLine", __LINE__);
        const std::int32_t r = AddTopLine(page, info, &h, &v, lines, ctx);
        if (r != kCropOk) {
            return r;
        }
        dumpLines(page, lines, 4, "ST01_05_AddTLine.bmp");
    } else {
        TimedStep step("Modify TopLine", __LINE__);
        const std::int32_t r = ModifyTopLine(page, info, &h, &v, lines, ctx);
        if (r != kCropOk) {
            return r;
        }
        dumpLines(page, lines, 4, "ST01_05_ModTLine.bmp");
    }

    tagPOINT corners[4];
    std::int32_t r = GetAllXPoints4(lines, corners);
    if (r != kCropOk) {
        logError(__LINE__, "Func:GetAllXPoints4");
        return r;
    }
    // The corners are stored before this return, so the caller gets them with kCropCutOff. A
    // corner counts as outside from x = width or row = height on. The same code also starts the
    // fallback, which is handed the same pos.
    if (info->eScanMode != 0) {
        TimedStep step("CheckBigSkew", __LINE__);
        if (CheckBigSkew(page, corners) == kCropCutOff) {
            logError(__LINE__, "Document Image Chipped");
            pos->skew = skew;
            std::copy(std::begin(corners), std::end(corners), pos->point);
            return kCropCutOff;
        }
    }
    {
        TimedStep step("CheckVertSLs", __LINE__);
        // Takes the corners of the current lines, which is why they were computed above; it may
        // move the side lines.
        r = CheckVertSLs(page, &v, lines, corners, ctx);
        if (r != kCropOk) {
            return r;
        }
        dumpLines(page, lines, 4, "ST01_05_ModVLine.bmp");
    }
    if (g_DoModLine != 0) {
        TimedStep step("ModOutLine4", __LINE__);
        r = ModOutLine4(page, &h2, &v2, lines, ctx);
        if (r != kCropOk) {
            return r;
        }
        dumpPoints(page, h2, v2, "ST01_05_OutOfEdge.bmp");
        dumpLines(page, lines, 4, "ST01_05_OutOfLine.bmp");
    }
    // The lines may have moved since the first crossing, so the corners are computed again before
    // the final check.
    r = GetAllXPoints4(lines, corners);
    if (r == kCropOk) {
        r = CheckAllXPoints4(lines, corners);
    }
    if (r != kCropOk) {
        logError(__LINE__, "Func:CheckAllXPoints4");
        return r;
    }
    if (stageDumpsOn()) {
        (void)LogImagePoint(page, corners, "ST01_06_Pnt4.bmp");
    }
    // The skew comes from the fine fit, which overwrote that of the coarse one.
    pos->skew = skew;
    std::copy(std::begin(corners), std::end(corners), pos->point);
    return kCropOk;
}
