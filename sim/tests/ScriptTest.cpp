// Sheet scripts: the sample parses, image files load, and bad lines are named.
#include "lvsim/Script.h"

#include "lvsim/Image.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lv::sim;
using namespace std::chrono_literals;

TEST(SimScript, SampleStackLoads)
{
    Script s;
    std::string error;
    // The macro has to expand to a string literal, because the file name is joined to it at
    // compile time.
    ASSERT_TRUE(loadScript(LVSIM_SAMPLES "/stack.txt", &s, &error)) << error;
    EXPECT_EQ(0x1155, s.config.productId);
    ASSERT_EQ(3u, s.sheets.size());
    // The loop takes references, so drawSheet fills the script's own sheets. The checks after the
    // loop depend on that: the width of 584 exists once the face is drawn.
    for (Sheet& sheet : s.sheets) {
        EXPECT_TRUE(sheet.front.empty()) << "faces are drawn when the sheet feeds";
        drawSheet(&sheet);
        EXPECT_EQ(150u, sheet.dpi);
    }
    EXPECT_TRUE(s.sheets[1].back.empty());
    EXPECT_EQ(584u, s.sheets[2].front.width);
    EXPECT_EQ(-5, s.config.eeprom.offsetFront);
    EXPECT_EQ(10, s.config.eeprom.positionBack);
    ASSERT_EQ(1u, s.presses.size());
    EXPECT_EQ(2000ms, s.presses[0].after);
}

TEST(SimScript, FilesFaultsAndPressesReachTheDevice)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    {
        // Both files are written inside their own block, so the streams are flushed and closed
        // before anything reads them. Binary mode keeps the pixel bytes unaltered.
        std::ofstream ppm(home.root() / "page.ppm", std::ios::binary);
        ppm << "P6\n# a comment\n2 8\n255\n";
        // Sixteen pixels fill the 2 x 8 image, with red rising by 10. Sample 9 is the red of pixel
        // 3, hence the 30 expected below.
        for (int i = 0; i < 16; ++i) {
            ppm << static_cast<char>(i * 10) << static_cast<char>(100) << static_cast<char>(200);
        }
        std::ofstream pgm(home.root() / "back.pgm", std::ios::binary);
        // The header may also stand on one line. A grey value becomes three equal samples, so
        // sample 100, in pixel 33, is 0x7f like all the rest.
        pgm << "P5 8 8 255\n" << std::string(64, '\x7f');
    }
    Script s;
    std::string error;
    // The file names in the script are relative and are looked up in the folder passed as the
    // second argument.
    ASSERT_TRUE(
        parseScript("model 0x11A2\nsheet page.ppm back.pgm  # two faces\n"
                    "fault cover-open 1 500\nbutton hold 100\nsilent 0x28 3\n",
                    home.root(), &s, &error))
        << error;
    ASSERT_EQ(1u, s.sheets.size());
    // A copy is drawn, so the check that the script's own sheet has no pixels still holds
    // afterwards.
    Sheet drawn = s.sheets[0];
    drawSheet(&drawn);
    EXPECT_EQ(2u, drawn.front.width);
    EXPECT_EQ(8u, drawn.front.height);
    EXPECT_EQ(30, drawn.front.rgb[9]);
    EXPECT_EQ(0x7f, drawn.back.rgb[100]);
    EXPECT_TRUE(s.sheets[0].front.empty()) << "the script itself holds no pixels";
    EXPECT_EQ(SheetFault::CoverOpen, s.sheets[0].fault);
    EXPECT_EQ(500ms, s.sheets[0].coverOpenFor);
    EXPECT_EQ(0x28, s.config.silentCommand);
    EXPECT_EQ(3u, s.config.silentOccurrence);
    auto device = makeDevice(s);
    ASSERT_TRUE(device);
    EXPECT_EQ(1u, device->sheetsWaiting());
}

TEST(SimScript, ARepeatedSheetFeedsItsCountOfTimesAtItsResolution)
{
    Script s;
    std::string error;
    ASSERT_TRUE(
        parseScript("model 0x1096\nsheet pattern:text:200x300\ndpi 300\n"
                    "sheet pattern:bars:400x600 -\nrepeat 1000\nfault jam 1001\n",
                    "/nonexistent", &s, &error))
        << error;
    // repeat gives the total for the sheet above it, not extra copies: 1 + 1000 = 1001. The dpi
    // line applies to the sheets below it, so the first sheet keeps 150.
    ASSERT_EQ(1001u, s.sheets.size());
    EXPECT_EQ(150u, s.sheets[0].dpi);
    EXPECT_EQ(300u, s.sheets[1000].dpi);
    // Scripts count sheets from 1, so the fault for sheet 1001 lands at index 1000 and leaves its
    // identical neighbour alone.
    EXPECT_EQ(SheetFault::None, s.sheets[999].fault);
    EXPECT_EQ(SheetFault::Jam, s.sheets[1000].fault);
    Sheet last = s.sheets[1000];
    drawSheet(&last);
    EXPECT_EQ(400u, last.front.width);
    EXPECT_TRUE(last.back.empty());
    EXPECT_EQ(1001u, makeDevice(s)->sheetsWaiting());
}

TEST(SimScript, BadLinesAreNamed)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"sheet pattern:white:8x8\n", "line 1: no model line"},
        {"model 0x1234\n", "line 1: not a model the simulator plays: 0x1234"},
        {"model 0x1096\nsheet pattern:waves:100x100\n", "line 2: unknown pattern waves"},
        {"model 0x1096\nsheet pattern:white:4x100\n",
         "line 2: pattern wants pattern:NAME:WIDTHxHEIGHT"},
        {"model 0x1096\nsheet - -\n", "line 2: a sheet needs at least one face image"},
        {"model 0x1096\nrepeat 3\n", "line 2: repeat needs a sheet above it"},
        {"model 0x1096\nsheet -  pattern:white:8x8\nrepeat 60000\nrepeat 60000\n",
         "line 4: a stack holds at most 100000 sheets"},
        {"model 0x1096\ndpi 20\n", "line 2: cannot read: dpi 20"},
        {"model 0x1096\nfault jam 1\n", "line 2: fault for sheet 1, which is not listed above it"},
        {"model 0x1096\nsheet missing.ppm\n", "line 2: cannot open"},
        {"model 0x1096\ncycle -4\n", "line 2: cannot read: cycle -4"},
        {"model 0x1096\ndate 9 13 1\n", "line 2: cannot read: date 9 13 1"},
        {"model 0x1096\nsilent 0x28 0\n", "line 2: cannot read: silent 0x28 0"},
        {"model 0x1156\nsilent 0x28\n", "line 2: silent is for the command-block models"},
        {"model 0x1096\nstack 2\n", "line 2: cannot read: stack 2"},
        {"model 0x1200\nsheet -  pattern:white:8x8\nstack\nsheet -  pattern:white:8x8\n",
         "line 4: stack is for the command-block models"},
        // faults a model does not play are refused, never ignored
        {"model 0x1200\nsheet -  pattern:white:8x8\nfault unlisted-sense 1\n",
         "line 3: fault unlisted-sense (sheet 1) is for the command-block models"},
        {"model 0x117F\nsheet -  pattern:white:8x8\nfault empty-reads 1\n",
         "line 3: fault empty-reads (sheet 1) is for the command-block models"},
        {"model 0x11ED\nsheet -  pattern:white:8x8\nfault busy 1 4\n",
         "line 3: fault busy (sheet 1) is for the command-block models"},
        {"model 0x1156\nbusy 3\n", "line 2: busy is for the command-block models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Script s;
        std::string error;
        EXPECT_FALSE(parseScript(c.text, "/nonexistent", &s, &error));
        // rfind from position 0 matches at the start alone, so this is a prefix test: a message
        // may go on after the listed text, for instance with the path that could not be opened.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
    }
}

TEST(SimScript, AStackLineMakesTheSheetBelowItTheFirstOfALaterStack)
{
    Script s;
    std::string error;
    ASSERT_TRUE(
        parseScript("model 0x1096\nsheet pattern:white:8x8\nstack\n"
                    "sheet pattern:white:8x8\nsheet pattern:white:8x8\n",
                    "/nonexistent", &s, &error))
        << error;
    ASSERT_EQ(3u, s.sheets.size());
    EXPECT_FALSE(s.sheets[0].laterStack);
    // The mark sits on the first sheet of the later stack; the one after it belongs to the same
    // stack and carries none.
    EXPECT_TRUE(s.sheets[1].laterStack);
    EXPECT_FALSE(s.sheets[2].laterStack);
}

TEST(SimScript, AFolderIsNeitherAScriptNorASheetImage)
{
    lv::test::TempHome home;
    std::filesystem::create_directory(home.root() / "scans");
    {
        std::ofstream script(home.root() / "stack.txt");
        script << "model 0x1096\nsheet scans\n";
    }
    Script s;
    std::string error;
    EXPECT_FALSE(loadScript(home.root() / "stack.txt", &s, &error));
    // The name in the script was relative, and the message shows it joined to the script's own
    // folder. The second call fails before any line is read, so its message has no line number.
    EXPECT_EQ("line 2: not a file: " + (home.root() / "scans").string(), error);
    EXPECT_FALSE(loadScript(home.root() / "scans", &s, &error));
    EXPECT_EQ("not a file: " + (home.root() / "scans").string(), error);
}

TEST(SimImage, AJpegFrameLargerThanItsDataIsRefusedBeforeItIsDecoded)
{
    Image small;
    small.width = small.height = 16;
    small.rgb.assign(16 * 16 * 3, 200);
    const std::vector<std::uint8_t> tiny = encodeJpeg(small, 150, 150, 10);
    // the same few bytes declared as 18000 x 18000 in each coding
    for (const std::uint8_t frame : {0xC0, 0xC2, 0xC9, 0xCA}) {
        SCOPED_TRACE(frame);
        std::vector<std::uint8_t> bomb = tiny;
        bool found = false;
        // The search starts behind the two-byte start marker, and the bound i + 8 keeps the last
        // byte written below inside the data.
        for (std::size_t i = 2; i + 8 < bomb.size() && !found; ++i) {
            if (bomb[i] == 0xFF && bomb[i + 1] == 0xC0) {
                bomb[i + 1] = frame;
                // Behind the marker come two length bytes and the precision, then the height at i
                // + 5 and the width at i + 7, high byte first. 18000 is 0x4650, so each gets 46
                // 50. Decoded, the image would take 18000 * 18000 * 3 = 972,000,000 bytes.
                bomb[i + 5] = bomb[i + 7] = 18000 >> 8;
                bomb[i + 6] = bomb[i + 8] = 18000 & 0xFF;
                found = true;
            }
        }
        ASSERT_TRUE(found);
        Image out;
        EXPECT_FALSE(decodeJpeg(bomb, &out));
        // No pixels may have been set aside for the refused image.
        EXPECT_EQ(0u, out.rgb.size());
    }
    Image out;
    // The same bytes with their own size are accepted, so the refusals above come from the changed
    // frame and not from the tiny file.
    EXPECT_TRUE(decodeJpeg(tiny, &out));  // the true frame decodes
    EXPECT_EQ(16u, out.width);
}

}  // namespace
