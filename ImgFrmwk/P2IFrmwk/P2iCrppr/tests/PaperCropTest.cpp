/*
 * Generates scanned pages for a table of scanner faces at several skews, runs PaperCrop on each
 * and prints the result beside the expected size. Each face becomes a scan specification, then a
 * page, then an outcome holding the code, the size and the skew still measured after the crop. The
 * expectations cover only the agreement of image, description and view; codes, sizes and skew are
 * printed for reading.
 */
#include "lvcrop/PaperCrop.h"

#include "PaperCropTestUtil.h"

#include "lvcrop/DocPos.h"
#include "lvimg/Skew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using lv::croptest::DescPtr;
using lv::croptest::PagePtr;
using lv::croptest::ScanSpec;

struct Face
{
    const char* name;
    std::int32_t productId;
    bool front;
    double sensorX;  // in the detection's frame
    double sensorY;
    bool upsideDown;
};

// Where each model's sheet crosses its sensor, as the detection sees the page.
const Face kFaces[] = {
    {"model0_front", 0x10FE, true, 118.4, 6.3, false},
    {"model0_back", 0x10FE, false, 101.4, 6.4, false},
    {"k230_front", 0x1156, true, 101.6, 6.3, true},
    {"k230_back", 0x117F, false, 101.6, 6.4, false},
    {"k6400_front", 0x11ED, true, 101.6, 6.3, true},
    {"k6200_front", 0x1200, true, 101.6, 6.3, true},
    {"k6200_back", 0x1200, false, 118.6, 6.4, true},
};

ScanSpec specFor(const Face& f)
{
    ScanSpec s;
    s.sensorXmm = f.sensorX;
    s.sensorYmm = f.sensorY;
    s.upsideDown = f.upsideDown;
    return s;
}

struct Outcome
{
    std::int32_t code = 0;
    int width = 0;
    int height = 0;
    // Stays 99 when the crop fails or no skew could be measured, so it is not an angle.
    double skew = 99;
};

Outcome crop(const lv::croptest::ScannedPage& sp, const Face& f)
{
    Outcome o;
    PagePtr page;
    DescPtr desc;
    lv::croptest::toPage(sp, &page, &desc);
    ImageDescription* d = desc.get();
    LVIMG* out = nullptr;
    o.code = PaperCrop(page.get(), &d, 1, f.front ? 1 : 0, f.productId, &out);
    // After a failure the page still belongs to its pointer, which frees it on return. After
    // success ownership must be given up, or the page would be freed twice.
    if (o.code != 0) {
        return o;
    }
    (void)page.release();  // released by the crop
    PagePtr result(out);
    o.width = out->width;
    o.height = out->height;
    EXPECT_EQ(out->width, d->width);
    EXPECT_EQ(out->height, d->height);
    _P2IIMG view;
    EXPECT_EQ(0, LVIMG2P2IIMG(out, d, &view));
    double angle = 99;
    if (color_skew_degree(&view, &angle, nullptr) == 0) {
        o.skew = angle;
    }
    return o;
}

TEST(PaperCrop, ExperimentEveryFace)
{
    for (const Face& f : kFaces) {
        for (double skew : {-3.0, 0.0, 1.2, 4.0}) {
            ScanSpec s = specFor(f);
            s.docWidthMm = 148;
            s.docHeightMm = 210;
            s.skewDegrees = skew;
            // rfind with position 0 is a prefix test: both k6200 faces are scanned at 150 dpi, the
            // others at 200.
            s.dpi = std::string(f.name).rfind("k6200", 0) == 0 ? 150 : 200;
            const auto sp = lv::croptest::makeScannedPage(s);
            const Outcome o = crop(sp, f);
            std::printf(
                "%s skew %.1f fits %d: code %d size %d x %d (want %.0f x %.0f) resid %.2f\n",
                f.name, skew, lv::croptest::fits(sp), o.code, o.width, o.height, sp.docWidthPx,
                sp.docHeightPx, o.skew);
        }
    }
}

}  // namespace
