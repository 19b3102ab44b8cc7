// The K230's windows, gain and offset adjustment, shading and dust correction: the window
// arithmetic, the dust cases on small synthetic lines, the shading table's bit layout, and
// the AGC and shading runs against the simulator's analogue model.
#include "EscTestHome.h"

#include "lvcore/SysLogEvents.h"
#include "lvesc/DustCorrection.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace lv::esc;
using Bytes = std::vector<std::uint8_t>;

// The using declarations widen the access of state that the tests set or read directly, so a
// window or calibration step can be run without the calls that would normally fill it in.
class K230 final : public LvDevCtlK230
{
public:
    using LvDevCtlK230::m_byPrnuMap;
    using LvDevCtlK230::m_props;
    using LvDevCtlK230::m_stCalibState;
    using LvDevCtlK230::m_stParaFromEEPROM;
    using LvDevCtlK230::m_stPrnuMode;
    using LvDevCtlK230::m_stRawWindowInfo;
    using LvDevCtlK230::m_stUSBInfo;
    // Set by Rig after it has opened the driver itself; it makes escDeviceCreated() answer true
    // whatever the base class would say. The window and shading table tests leave it false.
    std::atomic<bool> openedByTest{false};
    bool fixedPageSize() const { return m_bFixedPageSize; }

protected:
    bool escDeviceCreated() const override
    {
        // The test's flag can only add a yes: while it is false, the base class decides as usual.
        return openedByTest || LvDevCtlK230::escDeviceCreated();
    }
};

// ---- windows ---------------------------------------------------------------------------

TEST(K230Window, PageAndRawWindowsFollowResolutionSizeAndUsbPower)
{
    // One row gives the page settings and the two windows derived from them: width to bytesPerLine
    // for the page window, rawRes to dmaLines for what the scanner reads.
    struct Case
    {
        const char* name;
        std::uint32_t size;
        std::uint16_t dpi;
        std::uint8_t usbPower;
        double custom[2];  // width, length in inches for code 0x8002
        std::uint32_t width, length, bytesPerLine;
        std::uint16_t rawRes;
        std::uint32_t rawWidth, rawBytes, dmaLines;
        bool fixed;
    };
    // Page widths and lengths are multiples of 8 and a line has 3 bytes per pixel: 14.855 inches
    // at 600 dpi are 8913 lines, cut to 8912, and 5184 x 3 = 15552. Raw widths are 8.64 inches at
    // the raw resolution, so 225 dpi gives 1944. The DMA line counts are the whole lines that fit
    // 524288 bytes: 524288 / 24576 = 21.3, so 21.
    const Case cases[] = {
        {"a4_300", 1, 300, 0, {}, 2480, 3504, 7440, 300, 2592, 24576, 21, true},
        {"custom_600",
         0x8002,
         600,
         0,
         {8.64, 14.855},
         5184,
         8912,
         15552,
         600,
         5184,
         48192,
         10,
         true},
        {"200_reads_at_225", 1, 200, 0, {}, 1648, 2336, 4944, 225, 1944, 18432, 28, true},
        {"301_reads_at_600", 1, 301, 1, {}, 2488, 3512, 7464, 600, 5184, 48192, 10, true},
        {"150_dma_lines", 1, 150, 0, {}, 1240, 1752, 3720, 150, 1296, 12768, 41, true},
        {"150_dma_lines_powered", 1, 150, 1, {}, 1240, 1752, 3720, 150, 1296, 21648, 24, true},
        {"automatic_size", 0x8001, 300, 0, {}, 2592, 4456, 7776, 300, 2592, 24576, 21, false},
        {"long_page", 0x8003, 300, 0, {}, 2592, 10576, 7776, 300, 2592, 24576, 21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K230 m;
        m.m_props.SCAN_RES_X = m.m_props.SCAN_RES_Y = c.dpi;
        m.m_props.PAGES_SIZE_CODE = c.size;
        m.m_props.CUST_PAGE_WIDTH = c.custom[0];
        m.m_props.CUST_PAGE_LENGTH = c.custom[1];
        m.m_stUSBInfo.USBPower = c.usbPower;
        // The page window has to come first: CalcRawWindowInfo() below builds the raw length from
        // it.
        ASSERT_EQ(0u, m.DoSetWindowInfo());
        const K230_WINDOW_INFO& p = m.pageWindow();
        EXPECT_EQ(c.width, p.ulWidth);
        EXPECT_EQ(c.length, p.ulLength);
        EXPECT_EQ(c.bytesPerLine, p.ulBytesPerLine);
        EXPECT_EQ(c.fixed, m.fixedPageSize());
        // The EEPROM offsets and magnifications are left as a new model has them, which gives the
        // uncorrected lead checked below.
        m.CalcRawWindowInfo();
        const K230_WINDOW_INFO& r = m.rawWindow(0);
        EXPECT_EQ(c.rawRes, r.uiXRes);
        EXPECT_EQ(c.rawWidth, r.ulWidth);
        EXPECT_EQ(c.rawBytes, r.ulBytesPerLine);
        EXPECT_EQ(c.dmaLines, r.uiDMALines);
        // no corrections: the front starts half an inch (rounded up) after the back
        const std::uint32_t lead = (c.dpi + 1) / 2;
        // The lead counts in lines of the requested resolution, not the raw one: 200 dpi gives 100
        // although the scanner reads at 225, and 301 dpi gives 151 by rounding up.
        EXPECT_EQ(lead, r.ulSkipLine);
        EXPECT_EQ(0u, m.rawWindow(1).ulSkipLine);
        // The front's last line lies the lead beyond the page length, and two more lines are
        // added: for A4 at 300 dpi 3504 + 150 + 2 = 3656.
        EXPECT_EQ(c.length + lead + 2, r.ulLength);
    }
    // Size codes without a page must be refused with an error. 0x8004 is the code just after the
    // long page's 0x8003, so this also pins the upper end of the special codes.
    for (const std::uint32_t bad : {6u, 8u, 0x8004u}) {
        K230 m;
        m.m_props.SCAN_RES_X = m.m_props.SCAN_RES_Y = 300;
        m.m_props.PAGES_SIZE_CODE = bad;
        EXPECT_EQ(kPageSizeError, m.DoSetWindowInfo()) << bad;
    }
}

TEST(K230Window, OffsetsAndMagnificationsPlaceBothFaces)
{
    K230 m;
    m.m_props.SCAN_RES_X = m.m_props.SCAN_RES_Y = 300;
    m.m_props.PAGES_SIZE_CODE = 1;
    ASSERT_EQ(0u, m.DoSetWindowInfo());
    // the back face starts 60/600 inch later and is stretched by 1 %
    m.m_stParaFromEEPROM.s8YOffset[1] = 40;
    // The stored and the user offset add up, 40 + 20 = 60, in units of 1/600 inch. The lead uses
    // front minus back, hence the -60 in the formula below.
    m.m_stParaFromEEPROM.s8YUserOffset[1] = 20;
    // The magnification counts in steps of 0.05 %, so 20 means 1 % and the 100 used further down
    // means 5 %.
    m.m_stParaFromEEPROM.s8YMagnification[1] = 20;
    m.CalcRawWindowInfo();
    // lead = ((10 x -60 + 3000) x 300 + 3000) / 6000 = 120
    EXPECT_EQ(120u, m.rawWindow(0).ulSkipLine);
    EXPECT_EQ(0u, m.rawWindow(1).ulSkipLine);
    EXPECT_EQ(0u, m.rawWindow(0).ulULY);
    // front end 120 + 3504 beyond the back end trunc(1.01 x 3504) = 3539
    EXPECT_EQ(3624u + 2, m.rawWindow(0).ulLength);
    m.m_stParaFromEEPROM.s8YMagnification[1] = 100;  // 5 %: now the back ends later
    m.CalcRawWindowInfo();
    // trunc(1.05 x 3504) = 3679 now exceeds the front's end at 120 + 3504 = 3624. The raw length
    // follows whichever face ends later, and both faces get the same length.
    EXPECT_EQ(3679u + 2, m.rawWindow(0).ulLength);
    EXPECT_EQ(m.rawWindow(0).ulLength, m.rawWindow(1).ulLength);

    // a back face far ahead: the lead would be negative and is 0
    m.m_stParaFromEEPROM.s8YOffset[1] = 127;
    m.m_stParaFromEEPROM.s8YUserOffset[1] = 127;
    m.m_stParaFromEEPROM.s8YOffset[0] = -128;
    m.m_stParaFromEEPROM.s8YUserOffset[0] = -128;
    // Front minus back is -256 - 254 = -510, so the formula's bracket becomes 10 x -510 + 3000 =
    // -2100. The skip has to stop at 0 there.
    m.CalcRawWindowInfo();
    EXPECT_EQ(m.rawWindow(0).ulSkipLine, 0u);
}

// ---- dust correction -------------------------------------------------------------------

// A two-face 300-dpi line: W 2800, N 2592.
constexpr std::uint32_t kPitch = 2800;
// Image pixels per segment. The 208 pixels up to the pitch of 2800 are a gap that carries no
// image.
constexpr std::uint32_t kPixels = 2592;
// Three 16-bit words per pixel make 6 bytes. The last segment has no gap after it, so the line is
// (2 x 2800 + 2592) x 6 = 49152 bytes.
constexpr std::uint32_t kLineBytes = (2 * kPitch + kPixels) * 6;

// Input, output and PRNU maps of one dust correction call. Black starts at 0, so the subtracted
// value equals the white value unless a test writes a black level.
struct DustLine
{
    std::vector<std::uint16_t> white = std::vector<std::uint16_t>(kLineBytes / 2, 0);
    std::vector<std::uint16_t> black = std::vector<std::uint16_t>(kLineBytes / 2, 0);
    std::vector<std::uint16_t> out = std::vector<std::uint16_t>(kLineBytes / 2, 0);
    // One map per face in 600-dpi positions: pixel x of this 300-dpi line belongs to entry 2x, so
    // 2592 pixels need 5184 entries. The correction reads stored positions here and also writes
    // its marks here.
    std::uint8_t maps[2][5184] = {};

    // Fills the image pixels of both faces with one level. The gaps and the third word of each
    // pixel stay 0.
    explicit DustLine(std::uint16_t level)
    {
        for (int seg = 0; seg < 3; ++seg) {
            for (std::uint32_t x = 0; x < kPixels; ++x) {
                for (int face = 0; face < 2; ++face) {
                    at(white, seg, face, x) = level;
                }
            }
        }
    }
    static std::uint16_t& at(std::vector<std::uint16_t>& v, int seg, int face, std::uint32_t x)
    {
        // Words are interleaved by pixel: the first of the three is the front, the second the
        // back. Segment 1, front, pixel 748 is word 3 x (2800 + 748) = 10644.
        return v[3 * (seg * kPitch + x) + face];
    }
    std::uint32_t run(std::uint16_t slice = 0)
    {
        // The pixel range is inclusive, so it ends at kPixels - 1. Both faces get the same slice,
        // each with its own map. White, black and maps must be set before the call.
        return CrrctDustShdData(false, 0, kPixels - 1, white.data(), black.data(), out.data(),
                                kPitch, kLineBytes, 300, slice, maps[0], slice, maps[1]);
    }
};

TEST(DustCorrection, DarkPixelsAreReplacedOnlyWhenTheRulesAgree)
{
    // Pixel 748. Groups are 4 pixels wide and a chip has 216 pixels: 748 / 4 = 187, and 100 / 4 =
    // 25 within the chip. This is far from the chip and line edges that have rules of their own.
    constexpr std::uint32_t kMid = 3 * 216 + 100;  // group 187, chip position 25
    struct Dip
    {
        std::uint32_t x;
        std::uint16_t value;
    };
    struct Case
    {
        const char* name;
        std::vector<Dip> dips;   // front face, segment 1
        // Entries are doubled pixel numbers: 2 x (kMid + 4) = 1504 marks pixel 752, four pixels
        // beside the dip.
        std::vector<int> prnu;   // stored PRNU map entries (600-dpi) of the front
        std::vector<Dip> after;  // expected values; every other pixel unchanged
    };
    // On the flat 40000 line a dip's depth decides. 39300 is 700 deep, below the first threshold
    // of 768, and stays. 39000 is 1000 deep and is replaced at once. 38000 is 2000 deep and is
    // replaced only with support from a neighbour, so the lone one stays and the pair goes. The
    // edge cases use the shallow dip that would be corrected elsewhere.
    const Case cases[] = {
        {"single_deep_dip_stays", {{kMid, 38000}}, {}, {{kMid, 38000}}},
        {"two_adjacent_deep_dips_corrected",
         {{kMid, 38000}, {kMid + 1, 38000}},
         {},
         {{kMid, 40000}, {kMid + 1, 40000}}},
        {"shallow_dip_corrected_at_once", {{kMid, 39000}}, {}, {{kMid, 40000}}},
        {"dip_below_t1_left_alone", {{kMid, 39300}}, {}, {{kMid, 39300}}},
        {"dip_next_to_prnu_never_corrected", {{kMid, 39000}}, {2 * (kMid + 4)}, {{kMid, 39000}}},
        {"first_group_of_a_chip_never_changed", {{216 * 5 + 1, 39000}}, {}, {{216 * 5 + 1, 39000}}},
        {"before_pixel_25_never_changed", {{24, 39000}}, {}, {{24, 39000}}},
        {"from_n_minus_18_never_changed", {{kPixels - 18, 39000}}, {}, {{kPixels - 18, 39000}}},
        {"dark_beside_bright_below_its_surroundings",
         {{kMid, 38000}, {kMid + 4, 42000}},
         {},
         // the pixel past the bright one is now a shallow dip beside it
         {{kMid, 41000}, {kMid + 4, 42000}, {kMid + 8, 41000}}},
        {"dark_beside_bright_near_a_chip_start",
         {{216 * 3 + 20, 38000}, {216 * 3 + 24, 42000}},
         {},
         {{216 * 3 + 20, 38000}, {216 * 3 + 24, 42000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh line for each case, since a run may leave marks in the maps.
        DustLine line(40000);
        for (const Dip& d : c.dips) {
            DustLine::at(line.white, 1, 0, d.x) = d.value;
        }
        for (int e : c.prnu) {
            line.maps[0][e] = 1;
        }
        // Expected values start as a copy of the input, so a pixel that a case does not list in
        // after has to come out as it went in.
        std::vector<std::uint16_t> expected = line.white;
        for (const Dip& d : c.after) {
            DustLine::at(expected, 1, 0, d.x) = d.value;
        }
        ASSERT_EQ(0u, line.run());
        // Comparing the whole segment also catches a correction that spills onto neighbours. The
        // first wrong pixel stops the test and its position is printed.
        for (std::uint32_t x = 0; x < kPixels; ++x) {
            ASSERT_EQ(DustLine::at(expected, 1, 0, x), DustLine::at(line.out, 1, 0, x)) << x;
        }
        EXPECT_EQ(line.white.size(), line.out.size());
        // the back face and the other segments are flat and stay so
        EXPECT_EQ(40000, DustLine::at(line.out, 1, 1, kMid));
        EXPECT_EQ(40000, DustLine::at(line.out, 0, 0, kMid));
    }
}

TEST(DustCorrection, OutstandingPixelsAreMarkedPerSegmentAndPrnuStaysOutOfTheStatistics)
{
    DustLine line(40000);
    constexpr std::uint32_t x = 3 * 216 + 100;
    for (int seg = 0; seg < 2; ++seg) {
        // 2000 below the surroundings in segments 0 and 1 of the front, which the map has to count
        // together at one position.
        DustLine::at(line.white, seg, 0, x) = 38000;  // two segments
    }
    DustLine::at(line.white, 2, 1, x) = 42000;  // brighter: marked too
    // a stored PRNU pixel far darker than the rest in the window of x + 8
    line.maps[0][2 * (x + 20)] = 1;
    DustLine::at(line.white, 0, 0, x + 20) = 1000;
    ASSERT_EQ(0u, line.run());
    // The marks amount to 2 per segment in which the pixel stands out: two front segments give 4,
    // the single back segment gives 2. That keeps them apart from the 1 of a stored PRNU position.
    EXPECT_EQ(4, line.maps[0][2 * x]);
    EXPECT_EQ(2, line.maps[1][2 * x]);
    // Only the even entry of a 300-dpi pixel is marked; the odd one next to it stays 0.
    EXPECT_EQ(0, line.maps[0][2 * x + 1]);
    EXPECT_EQ(1, line.maps[0][2 * (x + 20)]);
    EXPECT_EQ(1000, DustLine::at(line.out, 0, 0, x + 20));  // never corrected
    EXPECT_EQ(0, line.maps[0][2 * (x + 8)]);                // its neighbour's thresholds ignore it
}

TEST(DustCorrection, WhiteBelowBlackIsRestoredAndAWindowWithoutSignalIsLeftAlone)
{
    DustLine line(40000);
    for (std::uint32_t x = 0; x < kPixels; ++x) {
        // White lies below the black level of 900 everywhere in this segment, so pixel 700 is no
        // dip in the subtracted line although its raw value is lower than the rest.
        DustLine::at(line.white, 2, 0, x) = x == 700 ? 200 : 500;
        DustLine::at(line.black, 2, 0, x) = 900;  // subtracted values all 0
        // Here 40000 - 300 = 39700 is what the correction works on; the 300 must be back in the
        // output to give 40000 again.
        DustLine::at(line.black, 1, 1, x) = 300;  // black below white: kept and added back
    }
    ASSERT_EQ(0u, line.run());
    // Compares the complete buffers, so the gaps and the unused third words have to come out
    // unchanged too.
    EXPECT_EQ(line.white, line.out);
}

TEST(DustCorrection, TheSliceRaisesEveryThreshold)
{
    // 39000: d 1000, above T1 768 at slice 0, below 768 x 1.5 at slice 10
    for (const auto& [slice, expected] : {std::pair{0, 40000}, std::pair{10, 39000}}) {
        DustLine line(40000);
        DustLine::at(line.white, 1, 0, 3 * 216 + 100) = 39000;
        ASSERT_EQ(0u, line.run(static_cast<std::uint16_t>(slice)));
        EXPECT_EQ(expected, DustLine::at(line.out, 1, 0, 3 * 216 + 100)) << slice;
    }
}

// ---- shading table ---------------------------------------------------------------------

std::uint16_t tableAt(const _SHDPRM& prm, int seg, int face, std::uint32_t x)
{
    // Same indexing as DustLine::at(), applied to the finished table.
    return prm.uiShdTbl[3 * (seg * kPitch + x) + face];
}

TEST(K230Shading, TheTableSplitsBlackAndWhitePartsByTheirRanges)
{
    // The black part takes the low bits of an entry and the white part the bits above. A range of
    // 20 fits 5 bits unshifted, leaving 11 for white. A range of 300 is shifted by 1 to 150 and
    // takes 8 bits, so the white range of 2000 is shifted by 3 to 250 to fit the other 8. 40000
    // needs a shift of 8: 40000 >> 8 = 156.
    struct Case
    {
        const char* name;
        std::uint16_t blackLow, blackHigh;  // black line: pixel 0, the rest
        std::uint8_t bitNum, blackShift, whiteShift;
        std::uint16_t front1, front5, back5;  // table entries
    };
    // white = black + 1000 everywhere, + 2000 at pixel 5: after the gain the front differences
    // are 1600 (the base) and 3200, the back 1800 and 3600, a white range of 2000
    const Case cases[] = {
        {"black_range_20", 1000, 1020, 3, 0, 0, 20, 20 | (1600 << 5), 20 | (2000 << 5)},
        {"black_range_300", 1000, 1300, 0, 1, 3, 150, 150 | (200 << 8), 150 | (250 << 8)},
        {"black_range_40000", 0, 40000, 0, 8, 3, 156, 156 | (200 << 8), 156 | (250 << 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K230 m;
        // No window calculation runs in this test, so the raw resolution is set by hand.
        m.m_stRawWindowInfo[0].uiXRes = 300;
        std::vector<std::uint16_t> black(kLineBytes / 2, 0);
        std::vector<std::uint16_t> white(kLineBytes / 2, 0);
        for (int seg = 0; seg < 3; ++seg) {
            for (std::uint32_t x = 0; x < kPixels; ++x) {
                for (int face = 0; face < 2; ++face) {
                    const std::uint16_t b = x == 0 ? c.blackLow : c.blackHigh;
                    DustLine::at(black, seg, face, x) = b;
                    // Pixel 5 alone has twice the signal, so it is the one whose white part
                    // differs from the front's base.
                    DustLine::at(white, seg, face, x) =
                        static_cast<std::uint16_t>(b + (x == 5 ? 2000 : 1000));
                }
            }
        }
        auto prm = std::make_unique<_SHDPRM>();
        // Black goes first: it settles how many low bits the black part takes, and the white part
        // is placed above them in the same table words.
        m.CalcShdB(0, kPixels - 1, black.data(), prm.get());
        m.CalcShdW(0, kPixels - 1, white.data(), black.data(), prm.get());
        EXPECT_EQ(c.bitNum, prm->stBShd.ucBTblBitNum);
        EXPECT_EQ(c.blackShift, prm->stBShd.ucBTblBitShift);
        EXPECT_EQ(c.whiteShift, prm->stWShd.ucWTblBitShift);
        EXPECT_EQ(c.blackLow, prm->stBShd.uiF_BBase);
        EXPECT_EQ(c.blackLow, prm->stBShd.uiD_BBaseReserve);
        // The base is the smallest difference over both faces. The front's gain of 1.6 gives 1000
        // x 1.6 = 1600, the back's 1.8 gives 1800, so the front sets it.
        EXPECT_EQ(1600, prm->stWShd.uiB_WBase);
        for (int seg = 0; seg < 3; ++seg) {
            EXPECT_EQ(0, tableAt(*prm, seg, 0, 0));  // at both bases: no part at all
            // Pixel 1 sits at the white base, 1600 - 1600 = 0, which leaves the black part alone
            // in the entry.
            EXPECT_EQ(c.front1, tableAt(*prm, seg, 0, 1));
            EXPECT_EQ(c.front5, tableAt(*prm, seg, 0, 5));
            // 2000 x 1.8 = 3600, less the base 1600, is 2000: the largest white part in the table
            // and the value that decides the white shift.
            EXPECT_EQ(c.back5, tableAt(*prm, seg, 1, 5));
            EXPECT_EQ(0, prm->uiShdTbl[3 * (seg * kPitch + 5) + 2]);  // the third word
        }
        // Word 7776 is the first one in the gap after segment 0; the calculation must stop at the
        // last image pixel.
        EXPECT_EQ(0, prm->uiShdTbl[3 * kPixels]);  // beyond the image pixels
    }
}

TEST(K230Shading, WhiteGainsFollowSegmentFactorAndFaceAndSaturate)
{
    K230 m;
    m.m_stRawWindowInfo[0].uiXRes = 300;
    // Front factors in percent. The second one is left at 0, which counts as 100 and not as no
    // light at all.
    m.m_stParaFromEEPROM.u8WhtAdjColor[0][0] = 90;
    m.m_stParaFromEEPROM.u8WhtAdjColor[0][2] = 110;
    std::vector<std::uint16_t> line(kLineBytes / 2, 0);
    for (int seg = 0; seg < 3; ++seg) {
        for (int face = 0; face < 2; ++face) {
            DustLine::at(line, seg, face, 0) = 1000;
            DustLine::at(line, seg, face, 1) = 50000;
        }
    }
    // The line is scaled in place. The front's 1.6 is multiplied by the segment's factor: 1000 x
    // 1.6 x 1.1 = 1760 in segment 0 and x 0.9 = 1440 in segment 1. The back uses 1.8 and has no
    // factor set.
    m.AdjustShdTbl(0, kPixels - 1, line.data());
    // segment 0 takes the third factor, segment 1 the first, segment 2 the second (0: 100 %)
    EXPECT_EQ(1760, DustLine::at(line, 0, 0, 0));
    EXPECT_EQ(1440, DustLine::at(line, 1, 0, 0));
    EXPECT_EQ(1600, DustLine::at(line, 2, 0, 0));
    EXPECT_EQ(1800, DustLine::at(line, 1, 1, 0));
    // 50000 x 1.6 = 80000 does not fit 16 bits. It must stop at 65535, since a wrapped value would
    // turn the brightest pixels dark.
    EXPECT_EQ(65535, DustLine::at(line, 2, 0, 1));
    EXPECT_EQ(65535, DustLine::at(line, 0, 1, 1));
}

// ---- against the simulator -------------------------------------------------------------

namespace fs = std::filesystem;
using lv::sim::Transfer;

Transfer w(Bytes b) { return Transfer::write(std::move(b)); }
Transfer r(Bytes b) { return Transfer::read(std::move(b)); }

// Gives each test a bundle with the resource files in place, a system log that records, and a
// simulated K230 to run against. The tests move time with the base fixture's clock.
class K230CalibrationTest : public EscTestHome
{
protected:
    K230CalibrationTest()
    {
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "English.lproj");
        fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K230.icm", resources / "Lumivane K230.icm");
        for (const char* name : {"Docmode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            // 768 bytes are three tables of 256, each a plain ramp from 0 to 255.
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
        // the event lines need the version and the event texts of the main bundle
        EXPECT_EQ(0,
                  lv::plist::writeFile(
                      lv::paths::mainBundle() / "Contents/Info.plist",
                      lv::plist::Value(lv::plist::Dict{{"CFBundleShortVersionString", "1.0.0"}})));
        fs::copy_file(LV_STRINGS_FILE, resources / "English.lproj/Localizable.strings");
        // The string and event state is reset after the files are in place, so nothing left by an
        // earlier test is used with this bundle.
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
        lv::plat::setSysLogForTesting(&m_sysLog);
    }
    ~K230CalibrationTest() override
    {
        // The global log pointer refers to m_sysLog, a member of this fixture, and must be cleared
        // before that member is destroyed.
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
    }

    static lv::sim::DeviceConfig config()
    {
        lv::sim::DeviceConfig c;
        c.productId = 0x1156;
        c.revision = "0100";
        c.esc.firmwareRunning = true;
        return c;
    }

    /// A running scanner opened for direct commands, its page window at 300 dpi (A4), the
    /// lamp warm.
    struct Rig
    {
        // The order of these members matters. The driver holds on to the bus and the model is
        // initialised with the driver; destruction runs backwards, so the model and the driver go
        // before the device and the bus they use.
        lv::sim::SimBackend bus;
        std::unique_ptr<lv::sim::Device> device;
        LvUSBDriver driver{nullptr, bus, nullptr};
        K230 model;

        explicit Rig(const lv::sim::DeviceConfig& c)
        {
            device = lv::sim::Device::create(c);
            bus.plug({device->vendorId(), device->productId(), device->locationId(), true},
                     lv::sim::SimBackend::scannerEndpoints(), device.get());
            EXPECT_EQ(0u, driver.Initialize());
            EXPECT_EQ(0u, model.Initialize(&driver));
            EXPECT_EQ(0u, driver.OpenDevice());
            // The driver was opened directly and not through the model, so the model has to be
            // told before the first command goes out.
            model.openedByTest = true;
            // Must be set before setResolution(): USB power changes the raw line size, as the two
            // 150-dpi window cases show.
            model.m_stUSBInfo.USBPower = c.esc.usbPower ? 1 : 0;
            K230_HARDWARE_INFO info;
            EXPECT_EQ(0u, model.GetHardwareInfo(&info));  // the revision the PRNU gate reads
            setResolution(300);
            EXPECT_EQ(0u, model.LampControl(true));
        }
        ~Rig() { (void)model.ReleaseDevice(); }
        // Page window, then EEPROM corrections, then raw windows: the last step combines the
        // results of the first two, so the order cannot change. The page is size code 1, A4.
        void setResolution(std::uint16_t dpi)
        {
            model.m_props.SCAN_RES_X = model.m_props.SCAN_RES_Y = dpi;
            model.m_props.PAGES_SIZE_CODE = 1;
            EXPECT_EQ(0u, model.DoSetWindowInfo());
            EXPECT_EQ(0u, model.GetParamsFromEEPROM());
            model.CalcRawWindowInfo();
        }
        // The page start's count, then the AGC.
        std::uint32_t pageAgc()
        {
            ++model.m_stCalibState.nScanCountForAGC;
            return model.DoAGC();
        }
        std::string violations() const
        {
            // Returns the first violation text, or an empty string, for use in a failure message.
            const auto v = device->violations();
            return v.empty() ? "" : v.front();
        }
    };

    bool logged(const char* codeAndSeverity) const
    {
        for (const auto& e : m_sysLog.entries()) {
            // The search text starts with the opening bracket, so passing "10000]" matches that
            // whole code and not the end or the beginning of a longer one.
            if (e.line.find(std::string("[") + codeAndSeverity) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    lv::plat::RecordingSysLog m_sysLog;
};

// The ESC commands of a traffic record, and the AGC blocks sent, in order.
struct Exchange
{
    std::vector<std::uint8_t> commands;
    std::vector<Bytes> agcBlocks;
};

// Splits recorded traffic by shape: an outgoing pair starting with 0x1B is a command, and an
// outgoing 28-byte transfer is an AGC block if the latest command was 0xC6. Replies and other
// payloads are skipped. A 28-byte write needs a command before it in the record, because back()
// requires a filled list.
Exchange commandsOf(const std::vector<Transfer>& traffic)
{
    Exchange x;
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        const Transfer& t = traffic[i];
        if (t.out && t.bytes.size() == 2 && t.bytes[0] == 0x1B) {
            x.commands.push_back(t.bytes[1]);
        } else if (t.out && t.bytes.size() == 28 && x.commands.back() == 0xC6) {
            x.agcBlocks.push_back(t.bytes);
        }
    }
    return x;
}

// The block's words are big-endian.
int offsetOf(const Bytes& b, int face)
{
    // Offsets are signed words at byte 4 for the front and byte 6 for the back. The cast restores
    // the sign: FF D5 is 65493 unsigned and -43 as an offset.
    return static_cast<std::int16_t>((b[4 + 2 * face] << 8) | b[5 + 2 * face]);
}
// Gains are unsigned words at byte 10 for the front and byte 12 for the back.
int gainOf(const Bytes& b, int face) { return (b[10 + 2 * face] << 8) | b[11 + 2 * face]; }

TEST_F(K230CalibrationTest, AgcSearchesOffsetThenGainAndConvergesOnBothFaces)
{
    Rig rig(config());
    K230& m_model = rig.model;
    lv::sim::Device* m_device = rig.device.get();
    // Recording starts after the rig is built, so its setup and lamp commands are not in the
    // record.
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, rig.pageAgc());
    const Exchange x = commandsOf(m_device->takeTraffic());
    // lamp off, window, (block, read) pairs; lamp on, window, pairs; the LED; the result
    ASSERT_GE(x.commands.size(), 10u);
    EXPECT_EQ(0xD0, x.commands[0]);
    EXPECT_EQ(0xD1, x.commands[1]);
    std::size_t i = 2;
    std::size_t offsetSteps = 0;
    // Counts the offset tries. The loop ends at the lamp command that opens the gain phase, so
    // offsetSteps is also the index of the first gain block.
    for (; x.commands[i] == 0xC6; i += 2, ++offsetSteps) {
        EXPECT_EQ(0xD2, x.commands[i + 1]);
    }
    EXPECT_EQ(0xD0, x.commands[i]);
    EXPECT_EQ(0xD1, x.commands[i + 1]);
    i += 2;
    // The final 0xC6 has no image read after it, which ends the loop and leaves i at the LED
    // command.
    for (; x.commands[i] == 0xC6 && i + 1 < x.commands.size() && x.commands[i + 1] == 0xD2;
         i += 2) {
    }
    EXPECT_EQ(
        (std::vector<std::uint8_t>{0xE1, 0xC6}),
        std::vector<std::uint8_t>(x.commands.begin() + static_cast<long>(i), x.commands.end()));
    // both offsets start at 0 with gains 40; in band at once, the next try is a third down
    ASSERT_GE(offsetSteps, 2u);
    // on the wire as in memory: every word most significant byte first
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 40,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0}),
              x.agcBlocks[0]);
    EXPECT_EQ((Bytes{0xFF, 0xD5}), Bytes(x.agcBlocks[1].begin() + 4, x.agcBlocks[1].begin() + 6));
    EXPECT_EQ(0, offsetOf(x.agcBlocks[0], 0));
    EXPECT_EQ(40, gainOf(x.agcBlocks[0], 0));
    EXPECT_EQ(-43, offsetOf(x.agcBlocks[1], 0));
    EXPECT_EQ(31, gainOf(x.agcBlocks[offsetSteps], 0));  // the gain search starts at 31
    const Bytes result = x.agcBlocks.back();
    // The block sent last is the one the device has to be left with, since it applies to the page
    // that follows.
    EXPECT_EQ(result, m_device->escState().agc);

    // the result: black in 4096..8192, the brightest gain below each face's upper threshold
    const std::uint16_t upper[2] = {0x8800, 0x7500};
    const std::uint16_t lower[2] = {0x7A00, 0x6800};
    std::vector<std::uint8_t> line(49152 + 8);
    // Measures a block again on the device, independent of the search: sets the lamp, reads a line
    // and counts the pixels of one face that satisfy pred, out of 3 x 2592. Image words are
    // little-endian, unlike the words of the AGC block.
    const auto count = [&](const Bytes& block, bool lamp, int face, auto pred) {
        EXPECT_EQ(0u, m_model.LampControl(lamp));
        EXPECT_EQ(0u, m_model.SetWindow(&m_model.rawWindow(0), kWndDescAGC, 0));
        EXPECT_EQ(0u, m_model.SendAGCParameter(block.data(), block.size()));
        EXPECT_EQ(0u, m_model.GetImg(line.data(), line.size()));
        int n = 0;
        for (int seg = 0; seg < 3; ++seg) {
            for (int px = 0; px < 2592; ++px) {
                const std::size_t at = 6 * (seg * 2800 + px) + 2 * face;
                n += pred(line[at] | (line[at + 1] << 8)) ? 1 : 0;
            }
        }
        return n;
    };
    for (int face = 0; face < 2; ++face) {
        SCOPED_TRACE(face);
        // Fewer than ten pixels beyond a limit are tolerated. Each check has a counterpart one
        // step further on, which shows that the search stopped at the last value that still fits.
        EXPECT_LT(count(result, false, face, [](int v) { return v < 4096; }), 10);
        Bytes lowerOffset = result;
        // Lowers the offset by one through its low byte alone. There is no borrow into the high
        // byte, so this relies on the offset found not being 0.
        --lowerOffset[5 + 2 * face];
        EXPECT_GE(count(lowerOffset, false, face, [](int v) { return v < 4096; }), 10);
        EXPECT_LT(count(result, true, face, [&](int v) { return v > upper[face]; }), 10);
        EXPECT_GE(count(result, true, face, [&](int v) { return v >= lower[face]; }), 10);
        Bytes higherGain = result;
        ++higherGain[11 + 2 * face];
        EXPECT_GE(count(higherGain, true, face, [&](int v) { return v > upper[face]; }), 10);
    }
    EXPECT_EQ(0u, m_device->violationCount()) << rig.violations();
}

// Both searches run to the end of their range when a face gives no light, and the failure must
// show in the return value, the LED, the kept state and the log.
TEST_F(K230CalibrationTest, ADeadFaceFailsTheAgcWithItsLedCodeAndEvent)
{
    struct Case
    {
        const char* name;
        bool dead[2];
        std::uint8_t led;
    };
    const Case cases[] = {
        {"back", {false, true}, 3},
        {"front", {true, false}, 2},
        {"both", {true, true}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = config();
        cfg.esc.faces[0].dead = c.dead[0];
        cfg.esc.faces[1].dead = c.dead[1];
        Rig rig(cfg);
        lv::sim::Device* m_device = rig.device.get();
        m_device->recordTraffic(true);
        EXPECT_EQ(kAgcFailed, rig.pageAgc());
        const Exchange x = commandsOf(m_device->takeTraffic());
        // With both faces dead the back's values are followed, while the LED code expected is the
        // front's.
        const int face = c.dead[1] ? 1 : 0;
        std::vector<int> offsets;
        std::vector<int> gains;
        for (const Bytes& b : x.agcBlocks) {
            // A gain of 40 identifies the offset phase, because the gain search never passes
            // through 40: it goes 31, 47, 55 and on up to 63.
            if (gainOf(b, face) == 40) {
                offsets.push_back(offsetOf(b, face));
            } else if (gains.size() < 14) {
                // Three gain runs follow each other, so collecting stops after 14 values; the
                // first seven distinct ones are compared below.
                gains.push_back(gainOf(b, face));
            }
        }
        // too dark at every value: halving up to the range's end, which is a failure; the
        // ended face keeps its value while the other searches on
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        // A face that has finished repeats its value while the other searches on. Removing
        // neighbouring repeats leaves the steps themselves: 64, 32, 16, 8, 4, 2, 1 for the offset.
        gains.erase(std::unique(gains.begin(), gains.end()), gains.end());
        EXPECT_EQ((std::vector<int>{0, 64, 96, 112, 120, 124, 126, 127}), offsets);
        gains.resize(std::min<std::size_t>(gains.size(), 7));
        EXPECT_EQ((std::vector<int>{31, 47, 55, 59, 61, 62, 63}), gains);
        // three gain runs (margins 0, 4096, 8192), then the LED; nothing is kept or sent
        EXPECT_EQ(4, std::count(x.commands.begin(), x.commands.end(), 0xD1));
        EXPECT_EQ(0xE4, x.commands.back());
        EXPECT_EQ(c.led, m_device->escState().opticalError);
        // Index 2 is the class of 300 dpi. A failed AGC must not be enabled there, or a later page
        // would reuse it.
        EXPECT_FALSE(rig.model.calibState().stAGCPrm[2].bEnable);
        EXPECT_EQ(-1, rig.model.calibState().nLastSendAGC_SHD);
        EXPECT_TRUE(logged("10000]"));
        EXPECT_EQ(0u, m_device->violationCount()) << rig.violations();
    }
}

TEST_F(K230CalibrationTest, AgcIsRedoneByTimerPageCountAndClassChange)
{
    Rig rig(config());
    K230& m_model = rig.model;
    lv::sim::Device* m_device = rig.device.get();
    const auto setResolution = [&rig](std::uint16_t dpi) { rig.setResolution(dpi); };
    const auto pageAgc = [&rig] { return rig.pageAgc(); };
    using std::chrono::seconds;
    // Advances the clock, starts a page and tells from the number of blocks received whether the
    // AGC ran. Up to one more block counts as skipped.
    const auto step = [&](seconds advance, bool expectAgc) {
        m_clock.advance(advance);
        const unsigned before = m_device->escState().agcBlocks;
        EXPECT_EQ(0u, pageAgc());
        // a skipped AGC sends nothing; a run sends many blocks
        EXPECT_EQ(expectAgc, m_device->escState().agcBlocks > before + 1);
    };
    const auto now = [&] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<seconds>(m_clock.monotonicNow()).count());
    };
    step(seconds(0), true);
    // The interval to the next AGC grows with each timed run, 80, 180, then 300 seconds, and stays
    // at 300.
    EXPECT_EQ(now() + 80, m_model.calibState().nAGCNextTime);
    step(seconds(79), false);
    step(seconds(2), true);  // 81 s: the timer fired
    EXPECT_EQ(now() + 180, m_model.calibState().nAGCNextTime);
    step(seconds(179), false);
    // 179 + 1 seconds is exactly the due time, so the timer fires when it is reached and not only
    // after it has passed.
    step(seconds(1), true);
    EXPECT_EQ(now() + 300, m_model.calibState().nAGCNextTime);
    step(seconds(300), true);
    EXPECT_EQ(now() + 300, m_model.calibState().nAGCNextTime);
    // the 31st page since the last AGC
    m_model.m_stCalibState.nScanCountForAGC = 29;
    // pageAgc() raises the count before the check: 29 becomes 30 and is still allowed, the next
    // page makes it 31 and triggers the AGC.
    step(seconds(1), false);  // the 30th
    step(seconds(1), true);
    // An AGC caused by the page count starts the intervals again at 80 seconds, and the page that
    // caused it counts as the first.
    EXPECT_EQ(now() + 80, m_model.calibState().nAGCNextTime);
    EXPECT_EQ(1u, m_model.calibState().nScanCountForAGC);
    // a new AGC invalidates the class's shading; a class change redoes both
    m_model.m_stCalibState.stShdPrm[2].bEnable = true;
    setResolution(600);
    step(seconds(1), true);
    // 600 dpi is class 3. The shading flag of class 2 survives this AGC, as only the class being
    // measured loses its table.
    EXPECT_EQ(3, m_model.calibState().nLastSendAGC_SHD);
    EXPECT_TRUE(m_model.calibState().stShdPrm[2].bEnable);
    setResolution(300);
    // Neither the timer nor the page count is due here; the return to 300 dpi alone forces the
    // AGC, and this time class 2's shading becomes invalid.
    step(seconds(1), true);
    EXPECT_FALSE(m_model.calibState().stShdPrm[2].bEnable);
    setResolution(200);  // 225 dpi raw: a class of its own
    step(seconds(1), true);
    EXPECT_EQ(1, m_model.calibState().nLastSendAGC_SHD);
    EXPECT_EQ(0u, m_device->violationCount()) << rig.violations();
}

TEST_F(K230CalibrationTest, ShadingFlattensTheUnevenWhiteAndIsResentUnchanged)
{
    for (const bool usbPower : {false, true}) {
        SCOPED_TRACE(usbPower);
        lv::sim::DeviceConfig cfg = config();
        cfg.esc.usbPower = usbPower;
        // The front's white varies along the line, so a flat result can only come from the shading
        // table. The back keeps its configured evenness for comparison.
        cfg.esc.faces[0].unevenness = 0.25;
        Rig rig(cfg);
        K230& m_model = rig.model;
        lv::sim::Device* m_device = rig.device.get();
        const auto setResolution = [&rig](std::uint16_t dpi) { rig.setResolution(dpi); };
        const auto pageAgc = [&rig] { return rig.pageAgc(); };
        for (const std::uint16_t dpi : {300, 600}) {
            SCOPED_TRACE(dpi);
            setResolution(dpi);
            ASSERT_EQ(0u, pageAgc());
            ASSERT_EQ(0u, m_model.DoShading());
            // A copy taken before the second page, so the levels of the first page can be compared
            // with those after the resend.
            const lv::sim::EscSnapshot s = m_device->escState();
            for (int face = 0; face < 2; ++face) {
                const auto& levels = s.shadedWhite[face];
                ASSERT_EQ(3u * (dpi == 600 ? 5184 : 2592), levels.size());
                const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
                // One level of spread is allowed for rounding in the table.
                EXPECT_LE(*hi - *lo, 1) << "face " << face;
                // A line that is black throughout would pass the flatness check as well; this
                // rules it out.
                EXPECT_GT(*lo, 100);
            }
            // the next page: the cached table again, nothing measured
            m_device->recordTraffic(true);
            ASSERT_EQ(0u, pageAgc());
            ASSERT_EQ(0u, m_model.DoShading());
            const Exchange x = commandsOf(m_device->takeTraffic());
            // A window and the table transfer, with neither an AGC block (0xC6) nor an image read
            // (0xD2) among them.
            EXPECT_EQ((std::vector<std::uint8_t>{0xD1, 0xC3, 0xC4}), x.commands);
            EXPECT_EQ(s.shadedWhite[0], m_device->escState().shadedWhite[0]);
        }
        EXPECT_EQ(0u, m_device->violationCount()) << rig.violations();
    }
}

TEST_F(K230CalibrationTest, DiagnosticModeStoresTheDustFoundAsPrnuPositions)
{
    lv::sim::DeviceConfig cfg = config();
    cfg.esc.table[99] = 1;                               // PRNU version 1: dust correction on
    cfg.esc.spots = {{0, 1500, 0.96}, {0, 1501, 0.96}};  // 300-dpi pixel 750
    Rig rig(cfg);
    K230& m_model = rig.model;
    lv::sim::Device* m_device = rig.device.get();
    // Mode 1 for the front makes DoShading() store what the dust search finds; it must be set
    // before that call.
    m_model.m_stPrnuMode.byMode_F = 1;
    ASSERT_EQ(0u, rig.pageAgc());
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.DoShading());
    const std::vector<Transfer> traffic = m_device->takeTraffic();
    // The first 1B 14 marks the start of the storing; the measuring traffic before it is not
    // compared.
    const auto from = std::find_if(traffic.begin(), traffic.end(), [](const Transfer& t) {
        return t.bytes == Bytes{0x1B, 0x14};
    });
    ASSERT_NE(traffic.end(), from);
    // Unused places hold FF. The position is stored low byte first: 1500 is 0x05DC, so DC then 05.
    // It is the doubled number of pixel 750, and the second spot at 1501 falls into the same
    // pixel.
    Bytes table(256, 0xFF);
    table[0] = 1500 & 0xFF;
    table[1] = 1500 >> 8;
    // The header gives start 0 and length 255, the most a single byte can state. The table's last
    // byte therefore follows in a transfer of its own, FF 1 FF: start 255, length 1, value FF.
    Bytes first = {0x00, 0xFF};
    first.insert(first.end(), table.begin(), table.begin() + 255);
    const Bytes ack = {0x06};
    // The order is part of the check: byte 99 is set to 0 before the table is rewritten and back
    // to 1 after it, so it never reads 1 over a half-written table. The four bytes from 109 are
    // cleared in between.
    const std::vector<Transfer> expected = {
        w({0x1B, 0x14}), r(ack), w({99, 1, 0}),           r(ack), w({0x1B, 0x54}),    r(ack),
        w(first),        r(ack), w({0x1B, 0x54}),         r(ack), w({0xFF, 1, 0xFF}), r(ack),
        w({0x1B, 0x14}), r(ack), w({109, 4, 0, 0, 0, 0}), r(ack), w({0x1B, 0x14}),    r(ack),
        w({99, 1, 1}),   r(ack), w({0x1B, 0x34}),         r(ack)};
    // Makes sure enough transfers are left, because the range built below would otherwise run past
    // the end of the record.
    ASSERT_GE(traffic.end() - from, static_cast<long>(expected.size()));
    EXPECT_EQ(
        "", lv::sim::firstDifference(
                std::vector<Transfer>(from, from + static_cast<long>(expected.size())), expected));
    // The found position also enters the model's own map, at the even entry of pixel 750; pixel
    // 751 at entry 1502 stays free.
    EXPECT_EQ(1, m_model.m_byPrnuMap[0][1500]);
    EXPECT_EQ(0, m_model.m_byPrnuMap[0][1502]);
    EXPECT_EQ(1, m_device->escState().stored[99]);
    EXPECT_EQ(0u, m_device->violationCount()) << rig.violations();
}

}  // namespace
