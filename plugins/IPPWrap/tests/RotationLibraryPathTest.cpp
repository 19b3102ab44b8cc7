// The crop engine turns pages through the rotation library once the manager has loaded it.
#include "lvcore/PageImageServices.h"
#include "lvcrop/CropDeskew.h"
#include "lvplat/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct OwnedPageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using OwnedPagePtr = std::unique_ptr<LVIMG, OwnedPageDeleter>;

// 8-bit 240 x 240 page at 100 dpi whose gray value is (x + y) / 2.
OwnedPagePtr rampPage(_P2IIMG* view)
{
    const Rect bounds{0, 0, 240, 240};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, 8));
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            p->data[y * p->rowBytes + x] = static_cast<std::uint8_t>((x + y) / 2);
        }
    }
    ImageDescription desc;
    desc.hRes = desc.vRes = 100;
    desc.depth = 8;
    EXPECT_EQ(0, LVIMG2P2IIMG(p, &desc, view));
    return OwnedPagePtr(p);
}

// 240 x 240 page at 100 dpi of noise at the depth: no two places of it look alike.
OwnedPagePtr noisePage(_P2IIMG* view, int depth)
{
    const Rect bounds{0, 0, 240, 240};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, depth));
    std::uint32_t seed = 240;
    for (std::uint32_t i = 0; i < p->size; ++i) {
        seed = seed * 1103515245u + 12345u;
        p->data[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    ImageDescription desc;
    desc.hRes = desc.vRes = 100;
    desc.depth = static_cast<std::int16_t>(depth);
    EXPECT_EQ(0, LVIMG2P2IIMG(p, &desc, view));
    return OwnedPagePtr(p);
}

OwnedPagePtr grayNoise(_P2IIMG* view) { return noisePage(view, 8); }
OwnedPagePtr colourNoise(_P2IIMG* view) { return noisePage(view, 32); }

struct Cut
{
    std::int32_t code = -1;
    _P2IIMG out;
    OwnedPagePtr page;
};

// A turned cut of a slanted quadrilateral (corners as column and row).
Cut turnedCut(OwnedPagePtr (*makePage)(_P2IIMG*) = rampPage)
{
    _P2IIMG view;
    OwnedPagePtr source = makePage(&view);
    _P2ICRPINFO request;
    request.skew = 2.0;
    request.mode = kCropModeNormal;
    const tagPOINT corners[4] = {{30, 30}, {200, 36}, {195, 210}, {25, 204}};
    for (int i = 0; i < 4; ++i) {
        request.point[i] = tagPOINT{corners[i].x, -corners[i].y};  // the engine's upward frame
    }
    Cut cut;
    LVIMG* page = nullptr;
    LVIMG* sourcePage = source.release();
    cut.code = CropImg(&view, &request, &cut.out, &page, sourcePage);
    if (cut.code != 0) {
        DisposeLVIMG(sourcePage);  // a failed cut leaves the source with the caller
    }
    cut.page.reset(page);
    return cut;
}

class RotationLibraryPath : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_hRotationLibrary = nullptr;
        if (m_module != nullptr) {
            EXPECT_EQ(0, lv::plat::closeLibrary(m_module));
        }
    }
    void* m_module = nullptr;
};

TEST_F(RotationLibraryPath, CropTurnsThroughTheLibraryLikeThePageServices)
{
    const Cut own = turnedCut();
    ASSERT_EQ(0, own.code);
    m_module = lv::plat::openLibrary(LV_IPPWRAP_MODULE, lv::plat::kOpenNow | lv::plat::kOpenGlobal);
    ASSERT_NE(nullptr, m_module) << lv::plat::lastLoaderError();
    g_hRotationLibrary = m_module;
    const Cut library = turnedCut();
    ASSERT_EQ(0, library.code);
    ASSERT_EQ(own.out.width, library.out.width);
    ASSERT_EQ(own.out.height, library.out.height);
    // the two turns place the centre half a pixel apart: on this ramp at most one level
    int far = 0;
    for (int y = 0; y < own.out.height; ++y) {
        for (int x = 0; x < own.out.width; ++x) {
            const int a = own.out.data[y * own.out.rowBytes + x];
            const int b = library.out.data[y * library.out.rowBytes + x];
            far += std::abs(a - b) > 1 ? 1 : 0;
        }
    }
    EXPECT_LT(far, own.out.width * own.out.height / 100);
}

// The library draws only the kept part: byte for byte the cut a library that turns only
// whole pages gives, through which the crop still cuts.
TEST_F(RotationLibraryPath, KeptPartIsTheCutOfTheWholeTurnedPage)
{
    for (const auto makePage : {grayNoise, colourNoise}) {
        Cut cuts[2];
        for (const int whole : {0, 1}) {
            m_module =
                lv::plat::openLibrary(whole != 0 ? LV_IPPWRAP_WHOLE_ONLY_MODULE : LV_IPPWRAP_MODULE,
                                      lv::plat::kOpenNow | lv::plat::kOpenLocal);
            ASSERT_NE(nullptr, m_module) << lv::plat::lastLoaderError();
            g_hRotationLibrary = m_module;
            cuts[whole] = turnedCut(makePage);
            g_hRotationLibrary = nullptr;
            EXPECT_EQ(0, lv::plat::closeLibrary(m_module));
            m_module = nullptr;
            ASSERT_EQ(0, cuts[whole].code);
        }
        const _P2IIMG& kept = cuts[0].out;
        const _P2IIMG& cut = cuts[1].out;
        ASSERT_EQ(cut.width, kept.width);
        ASSERT_EQ(cut.height, kept.height);
        ASSERT_EQ(cut.depth, kept.depth);
        const std::size_t rowLength =
            static_cast<std::size_t>(cut.width) * (cut.depth == 32 ? 4 : 1);
        int differing = 0;
        for (int y = 0; y < cut.height; ++y) {
            differing += std::memcmp(kept.data + y * kept.rowBytes, cut.data + y * cut.rowBytes,
                                     rowLength) != 0
                             ? 1
                             : 0;
        }
        EXPECT_EQ(0, differing) << "depth " << cut.depth;
    }
}

// A library of its own, opened with local symbols: the rotation library that an earlier test
// opened with global symbols (and that stays loaded) is not in its lookup.
TEST_F(RotationLibraryPath, LibraryWithoutTheExportFailsTheCut)
{
    m_module = lv::plat::openLibrary(LV_NO_ROTATION_EXPORTS_MODULE,
                                     lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, m_module) << lv::plat::lastLoaderError();
    g_hRotationLibrary = m_module;
    EXPECT_EQ(kCropRotateFailed, turnedCut().code);
}

}  // namespace
