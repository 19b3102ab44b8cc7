// The crop table: generated scans of pages, receipts, notes and cards on dark, gray, light
// gray and white backings, with and without the edges' shadow, turned up to 10 degrees either
// way, at 150 to 600 dpi, on both faces of every crop tuning, and the judgement of one crop.
// lvcrop_tests runs a selection that takes every value of every axis (cropTable(false));
// lv_crop_sweep --table runs them all.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvcrop/CropTypes.h"
#include "lvcrop/DocPos.h"
#include "lvcrop/PaperCrop.h"
#include "lvcroptest/ScannedPageGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::croptest {

/// One face of one crop tuning: what the device class passes, and where the sheet meets the
/// sheet sensor in the detection's frame.
struct TableFace
{
    const char* name;
    std::int32_t productId;
    bool front;
    double sensorX;
    double sensorY;
    bool upsideDown;  // delivered turned by 180 degrees
};

inline const TableFace kTableFaces[] = {
    {"model0_front", 0x10FE, true, 118.4, 6.3, false},
    {"model0_back", 0x10FE, false, 101.4, 6.4, false},
    {"k230_front", 0x1156, true, 101.6, 6.3, true},
    {"k230_back", 0x117F, false, 101.6, 6.4, false},
    {"k6200_front", 0x1200, true, 101.6, 6.3, true},
    {"k6200_back", 0x1200, false, 118.6, 6.4, true},
};

struct TableBacking
{
    const char* name;
    int level;
    double shadowMm;
    int shadow;
    unsigned shadowSides;
};

inline const TableBacking kTableBackings[] = {
    {"dark", 40, 0, 0, kShadowAll},
    {"gray_shadow", 140, 0.5, 48, kShadowAll},
    {"light_gray", 220, 0, 0, kShadowAll},
    {"light_gray_faint_shadow", 220, 0.3, 190, kShadowTop | kShadowLeft},
    {"white_faint_shadow", 246, 0.3, 200, kShadowAll},
    {"white", 246, 0, 0, kShadowAll},
};

struct TableDoc
{
    const char* name;
    double widthMm;
    double heightMm;
    DocKind kind;
    double maxSkew;  // a larger turn lifts a corner off the top of the scan
};

inline const TableDoc kTableDocs[] = {
    {"a4", 210, 297, DocKind::Page, 2},         {"letter", 215.9, 279.4, DocKind::Page, 2},
    {"receipt", 80, 200, DocKind::Receipt, 10}, {"note", 100, 75, DocKind::Note, 10},
    {"card", 90, 55, DocKind::Card, 10},
};

inline const double kTableSkews[] = {-10, -6, -3, -1.2, 0, 0.7, 2.5, 6, 10};
inline const int kTableDpis[] = {150, 200, 300, 600};

struct TableCase
{
    const TableFace* face;
    const TableBacking* backing;
    const TableDoc* doc;
    double skew;
    int dpi;
};

inline std::string nameOf(const TableCase& c)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %s %s %+g deg %d dpi", c.face->name, c.backing->name,
                  c.doc->name, c.skew, c.dpi);
    return buf;
}

/// The whole product of faces, backings, documents, turns (up to each document's limit)
/// and resolutions, or a selection of it: four cases for every backing and document, which
/// together take every face, resolution and turn.
inline std::vector<TableCase> cropTable(bool all)
{
    std::vector<TableCase> out;
    int index = 0;
    for (const TableBacking& b : kTableBackings) {
        for (const TableDoc& d : kTableDocs) {
            std::vector<double> skews;
            for (const double s : kTableSkews) {
                if (std::fabs(s) <= d.maxSkew) {
                    skews.push_back(s);
                }
            }
            if (all) {
                for (const TableFace& f : kTableFaces) {
                    for (const double s : skews) {
                        for (const int dpi : kTableDpis) {
                            out.push_back({&f, &b, &d, s, dpi});
                        }
                    }
                }
                continue;
            }
            for (int j = 0; j < 4; ++j, ++index) {
                const TableFace& f = kTableFaces[index % std::size(kTableFaces)];
                int dpi = kTableDpis[(index / 3) % std::size(kTableDpis)];
                if (dpi == 600 && d.widthMm > 100) {
                    dpi = 300;  // a whole page at 600 dpi takes seconds to draw and cut
                }
                out.push_back({&f, &b, &d, skews[(index * 5) % skews.size()], dpi});
            }
        }
    }
    return out;
}

/// The scan of a case: large documents across the middle of the path, small ones fed with
/// their leading corner close to the sheet sensor.
inline ScanSpec specOf(const TableCase& c)
{
    ScanSpec s;
    s.docWidthMm = c.doc->widthMm;
    s.docHeightMm = c.doc->heightMm;
    s.kind = c.doc->kind;
    s.dpi = c.dpi;
    s.depth = c.dpi >= 600 ? 8 : 32;
    s.skewDegrees = c.skew;
    s.seed = static_cast<std::uint32_t>(c.dpi * 7 + static_cast<int>(c.skew * 10) + 1000);
    s.sensorXmm = c.face->sensorX;
    s.sensorYmm = c.face->sensorY;
    s.upsideDown = c.face->upsideDown;
    s.pageWidthMm = 240;
    s.background = c.backing->level;
    s.shadowMm = c.backing->shadowMm;
    s.shadow = c.backing->shadow;
    s.shadowSides = c.backing->shadowSides;
    s.centreXmm = c.doc->widthMm > 150 ? s.pageWidthMm / 2 : centreXFor(s, 0.2);
    return s;
}

/// Crops a generated scan as the face's device class does: its rows become a new page with
/// its description, which go through PaperCrop; `report`, when given, gets what the crop's
/// detection measured. The crop's code (on 0 *out is the cut page, the caller's to dispose),
/// or nullopt when there was no memory for the page.
inline std::optional<std::int32_t> cropScannedPage(const ScannedPage& sp, const TableFace& face,
                                                   LVIMG** out, PaperCropReport* report = nullptr)
{
    *out = nullptr;
    const Rect bounds{0, 0, static_cast<std::int16_t>(sp.height),
                      static_cast<std::int16_t>(sp.width)};
    LVIMG* page = nullptr;
    if (CreateNewLVIMGPtr(&page, &bounds, sp.depth) != 0) {
        return std::nullopt;
    }
    for (int y = 0; y < sp.height; ++y) {
        std::memcpy(page->data + static_cast<std::size_t>(y) * page->rowBytes,
                    sp.pixels.data() + static_cast<std::size_t>(y) * sp.rowBytes,
                    static_cast<std::size_t>(sp.rowBytes));
    }
    ImageDescription* desc = NewImageDescription();
    desc->width = static_cast<std::uint16_t>(sp.width);
    desc->height = static_cast<std::uint16_t>(sp.height);
    desc->hRes = desc->vRes = sp.dpi;
    desc->depth = static_cast<std::int16_t>(sp.depth);
    desc->dataSize = page->size;
    const std::int32_t code =
        PaperCrop(page, &desc, 1, face.front ? 1 : 0, face.productId, out, report);
    if (code != 0) {
        DisposeLVIMG(page);  // a crop that cut released the page
    }
    DisposeImageDescription(desc);
    return code;
}

/// Crops a generated page as the face's device class does; empty when the crop is right (size
/// and corners within toleranceMm of the sheet's, skew within toleranceDegrees), else what is
/// wrong. `more`, when given, adds what is wrong with the cut page beyond that.
inline std::string judgeCrop(const ScannedPage& sp, const ScanSpec& s, const TableFace& face,
                             double toleranceMm = 1.0, double toleranceDegrees = 0.2,
                             const std::function<std::string(const LVIMG&)>& more = {})
{
    LVIMG* out = nullptr;
    g_strCSVInfo = "row";
    const std::optional<std::int32_t> code = cropScannedPage(sp, face, &out);
    if (!code) {
        g_strCSVInfo.reset();
        return "no memory for the page";
    }
    std::uint32_t flags = 0;
    (void)P2iGetInfo(&flags);
    char buf[160];
    std::string fault;
    if (*code != 0) {
        std::snprintf(buf, sizeof buf, "code %d (flags %08x)", *code, flags);
        g_strCSVInfo.reset();
        return buf;
    }
    const double mm = s.dpi / 25.4 * toleranceMm;
    double found[4][2] = {};
    double skew = 0;
    (void)std::sscanf(g_strCSVInfo.value_or("").c_str(), ",%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf",
                      &skew, &found[0][0], &found[0][1], &found[1][0], &found[1][1], &found[2][0],
                      &found[2][1], &found[3][0], &found[3][1]);
    g_strCSVInfo.reset();
    const double dw = out->width - sp.docWidthPx;
    const double dh = out->height - sp.docHeightPx;
    if (std::fabs(dw) > mm || std::fabs(dh) > mm) {
        std::snprintf(buf, sizeof buf, " size %+.1f/%+.1f mm", dw * 25.4 / s.dpi,
                      dh * 25.4 / s.dpi);
        fault += buf;
    }
    double worst = 0;
    for (const auto& corner : sp.corners) {
        double nearest = 1e9;
        for (const auto& f : found) {
            nearest = std::min(nearest, std::hypot(f[0] - corner[0], -f[1] - corner[1]));
        }
        worst = std::max(worst, nearest);
    }
    if (worst > mm) {
        std::snprintf(buf, sizeof buf, " corner %.1f mm off", worst * 25.4 / s.dpi);
        fault += buf;
    }
    if (std::fabs(skew - s.skewDegrees) > toleranceDegrees + 1e-9) {
        std::snprintf(buf, sizeof buf, " skew %.2f", skew);
        fault += buf;
    }
    if (more) {
        fault += more(*out);
    }
    if (!fault.empty()) {
        std::snprintf(buf, sizeof buf, " (flags %08x)", flags);
        fault += buf;
    }
    DisposeLVIMG(out);
    return fault;
}

/// The case's page cropped and judged (see judgeCrop).
inline std::string cropAndJudge(const TableCase& c, double toleranceMm = 1.0,
                                double toleranceDegrees = 0.2)
{
    const ScanSpec s = specOf(c);
    const ScannedPage sp = makeScannedPage(s);
    if (!fits(sp)) {
        return "the sheet does not fit the scan";
    }
    return judgeCrop(sp, s, *c.face, toleranceMm, toleranceDegrees);
}

}  // namespace lv::croptest
