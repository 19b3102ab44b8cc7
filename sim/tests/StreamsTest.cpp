// The streams of a command-block sheet: the window drawn in one pass against the window image
// and the side-by-side pair, the maker's streams against those made on the spot, and the
// sheets of a script's repeated line scanned as the same sheet given as images.
#include "Host.h"
#include "SheetStreams.h"

#include "lvsim/Device.h"
#include "lvsim/Script.h"
#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace lv::sim;
using namespace lv::sim::test;

Image streamPattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    Image img;
    EXPECT_TRUE(makePattern(name, w, h, &img, nullptr)) << name;
    return img;
}

void expectSame(const Image& want, const Image& got)
{
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    EXPECT_TRUE(want.rgb == got.rgb) << "pixels differ";
}

// Every pixel of the two windows drawn in one pass is the one the window images and the
// side-by-side pair give, at the sheet's own resolution (copied runs) and at others
// (sampled), for windows off centre, shorter or longer than the sheet and beside it.
TEST(SimStreams, WindowsDrawnSideBySideAreTheWindowImagesSideBySide)
{
    const Image front = streamPattern("letter", 331, 467);
    const Image back = streamPattern("bars", 301, 420);
    struct Case
    {
        const char* name;
        unsigned sheetDpi;
        ScanWindow frontWindow;
        ScanWindow backWindow;
    };
    // path 10624 (the 8830's), windows in 1/1200 inch
    const Case cases[] = {
        {"own_resolution_whole_path",
         150,
         {150, 150, 0, 0, 10624, 16800, 10624},
         {150, 150, 0, 0, 10624, 16800, 10624}},
        {"own_resolution_window_on_the_sheet",
         150,
         {150, 150, 3000, 240, 4000, 3000, 10624},
         {150, 150, 3100, 0, 4016, 16800, 10624}},
        {"window_right_of_the_sheet",
         150,
         {150, 150, 9000, 0, 1600, 16800, 10624},
         {150, 150, 0, 0, 10624, 800, 10624}},
        {"twice_the_resolution",
         150,
         {300, 300, 0, 0, 10624, 16800, 10624},
         {300, 300, 2000, 120, 6000, 16800, 10624}},
        {"lower_resolution",
         300,
         {200, 100, 0, 0, 10624, 16800, 10624},
         {200, 100, 0, 0, 10624, 16800, 10624}},
        {"at_the_scan_resolution",
         0,
         {200, 200, 1000, 0, 8000, 16800, 10624},
         {200, 200, 1000, 0, 8000, 16800, 10624}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image f = windowImage(front, c.sheetDpi, c.sheetDpi, c.frontWindow, 24);
        const Image b = windowImage(back, c.sheetDpi, c.sheetDpi, c.backWindow, 24);
        expectSame(sideBySide(f, b), windowsSideBySide(front, c.frontWindow, back, c.backWindow,
                                                       c.sheetDpi, c.sheetDpi, 24));
    }
    // at the sheet's own resolution a window over the sheet is the sheet's pixels as they are
    const Image part = windowImage(front, 150, 150, {150, 150, 4000, 240, 800, 2400, 10624}, 24);
    ASSERT_EQ(100u, part.width);
    ASSERT_EQ(300u, part.height);
    // the sheet's left edge lies at (1328 - 331) / 2 = 499 (rounded) pixels, the window's at 500
    for (std::uint32_t y = 0; y < part.height; y += 37) {
        for (std::uint32_t x = 0; x < part.width; x += 13) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(front.rgb[((y + 30) * front.width + (x + 500 - 499)) * 3 + k],
                          part.rgb[(y * part.width + x) * 3 + k])
                    << x << "," << y;
            }
        }
    }
}

std::array<std::uint8_t, 64> hostWindow(std::uint8_t id, std::uint16_t dpi, std::uint32_t width)
{
    std::array<std::uint8_t, 64> w{};
    w[0] = id;
    w[2] = static_cast<std::uint8_t>(dpi >> 8);
    w[3] = static_cast<std::uint8_t>(dpi);
    w[4] = w[2];
    w[5] = w[3];
    for (int i = 0; i < 4; ++i) {
        w[14 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        w[18 + i] = static_cast<std::uint8_t>(16800 >> (24 - 8 * i));
    }
    w[26] = 8;
    return w;
}

void expectSame(const std::vector<MadeStream>& want, const std::vector<MadeStream>& got)
{
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].window, got[i].window);
        EXPECT_TRUE(want[i].data == got[i].data) << "stream " << i << " differs";
        EXPECT_EQ(want[i].width, got[i].width);
        EXPECT_EQ(want[i].lines, got[i].lines);
        EXPECT_EQ(want[i].paperLines, got[i].paperLines);
    }
}

// The maker's streams are those made on the spot for the scan asked, whatever it guessed;
// a sheet's faces are drawn once for all its scans and repeats, and another sheet's replace
// them.
TEST(SimStreams, TheMakerGivesTheStreamsOfTheScanAskedAndDrawsASheetOnce)
{
    const Image front = streamPattern("text", 400, 560);
    const Image back = streamPattern("gradient", 400, 560);
    int draws = 0;
    const StreamMaker::Draw draw = [&](Image* f, Image* b) {
        ++draws;
        *f = front;
        *b = back;
    };
    StreamScan duplex;
    duplex.windows = {{0x00, hostWindow(0x00, 150, 3200)}, {0x80, hostWindow(0x80, 150, 3200)}};
    duplex.scanned = {0x00, 0x80};
    duplex.pathWidth = 10624;
    StreamScan frontOnly = duplex;
    frontOnly.scanned = {0x00};
    frontOnly.windows.erase(0x80);
    StreamScan twoStreams = duplex;
    twoStreams.twoStreams = true;
    twoStreams.quality = 70;

    StreamMaker maker;
    maker.prepare(7, draw, 0, duplex);
    // a scan other than the guessed one waits for streams of its own
    expectSame(makeStreams(front, back, 0, frontOnly), maker.take(7, draw, 0, frontOnly));
    expectSame(makeStreams(front, back, 0, twoStreams), maker.take(7, draw, 0, twoStreams));
    // the guessed scan: made ahead, then kept for the sheet's repeats
    maker.prepare(7, draw, 0, duplex);
    expectSame(makeStreams(front, back, 0, duplex), maker.take(7, draw, 0, duplex));
    const std::size_t made = maker.streamsMade();
    expectSame(makeStreams(front, back, 0, duplex), maker.take(7, draw, 0, duplex));
    EXPECT_EQ(made, maker.streamsMade());
    EXPECT_EQ(1u, maker.facesDrawn());
    // another sheet, drawn at another resolution, has its faces drawn
    expectSame(makeStreams(front, back, 300, duplex), maker.take(8, draw, 300, duplex));
    EXPECT_EQ(2u, maker.facesDrawn());
    EXPECT_EQ(2, draws);
    // a missing face is white, the other face's size
    const StreamMaker::Draw frontFace = [&](Image* f, Image* b) {
        *f = front;
        *b = Image{};
    };
    expectSame(makeStreams(front, Image{}, 0, duplex), maker.take(9, frontFace, 0, duplex));
}

// The sheets of a script's repeated line, made ahead by the maker, reach a host exactly as
// the same sheets given to the scanner as images, each model sending them its own way.
TEST(SimStreams, RepeatedScriptSheetsComeBackAsTheSameSheetsGivenAsImages)
{
    struct Case
    {
        const char* name;
        const char* model;
        std::uint16_t product;
        Family family;
        int face;
    };
    const Case cases[] = {
        {"8830_duplex_double_width", "0x1096", 0x1096, Family::K8830, 3},
        {"k250_back", "0x10FE", 0x10FE, Family::K250, 2},
        {"k270_duplex_two_streams", "0x11A2", 0x11A2, Family::K270, 3},
    };
    const std::string stack =
        "dpi 300\n"
        "sheet pattern:text:640x880 pattern:letter:640x880\n"
        "repeat 3\n"
        "sheet pattern:bars:600x800\n"
        "sheet pattern:text:640x880 pattern:letter:640x880\n";
    const Image text = streamPattern("text", 640, 880);
    const Image letter = streamPattern("letter", 640, 880);
    const Image bars = streamPattern("bars", 600, 800);
    const std::pair<const Image*, const Image*> faces[] = {
        {&text, &letter}, {&text, &letter}, {&text, &letter}, {&bars, nullptr}, {&text, &letter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        Script script;
        std::string error;
        ASSERT_TRUE(parseScript(std::string("model ") + c.model + "\n" + stack,
                                std::filesystem::temp_directory_path(), &script, &error))
            << error;
        ASSERT_EQ(5u, script.sheets.size());
        auto scripted = makeDevice(script);
        DeviceConfig config;
        config.productId = c.product;
        auto given = Device::create(config);
        ASSERT_TRUE(scripted && given);
        for (const auto& [front, back] : faces) {
            Sheet sheet;
            sheet.front = *front;
            sheet.back = back != nullptr ? *back : Image{};
            sheet.dpi = 300;
            given->addSheet(std::move(sheet));
        }
        DevicePipes scriptedPipes(*scripted);
        DevicePipes givenPipes(*given);
        const HostWindow window = windowOverSheet(640, 300);
        const ScanResult want = scanStack(givenPipes, c.family, c.face, 300, window);
        const ScanResult got = scanStack(scriptedPipes, c.family, c.face, 300, window);
        ASSERT_EQ(5u, want.pages.size());
        ASSERT_EQ(want.pages.size(), got.pages.size());
        for (std::size_t i = 0; i < want.pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(want.pages[i].front == got.pages[i].front);
            EXPECT_TRUE(want.pages[i].back == got.pages[i].back);
            EXPECT_EQ(want.pages[i].lines, got.pages[i].lines);
            EXPECT_EQ(want.pages[i].paperLines, got.pages[i].paperLines);
        }
        EXPECT_EQ(0u, scripted->violationCount())
            << ::testing::PrintToString(scripted->violations());
        EXPECT_EQ(0u, scripted->sheetsWaiting());
    }
}

}  // namespace
