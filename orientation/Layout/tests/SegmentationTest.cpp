// Layout segmentation: blocks, lines, tables and reading order of 1-bit pages.
#include "lvlayout/Segmentation.h"

#include "lvimgtest/SyntheticPage.h"
#include "lvlayout/LayoutParams.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

namespace {

TEST(Segmentation, SyntheticPageGivesLines)
{
    lv::test::TempHome home;
    ASSERT_EQ(0, dudoru_set_para(nullptr));
    lv::imgtest::PageSpec spec;
    lv::imgtest::MonoPage page = lv::imgtest::makeMonoPage(spec);
    ABITMAP bmp;
    bmp.data = page.bits.data();
    bmp.width = page.width;
    bmp.height = page.height;
    bmp.bpl = page.bpl;
    bmp.depth = 1;
    bmp.size = static_cast<std::uint32_t>(page.bpl * page.height);
    SEG_OUT out;
    ASSERT_EQ(0, seg_main(&bmp, 300, nullptr, nullptr, 1, 1, &out));
    int lines = 0;
    for (int b = 0; b < out.blockCount; ++b) {
        lines += out.blocks[b].lineCount;
        printf("block %d: %d %d %d %d lines %d order %d\n", b, out.blocks[b].left, out.blocks[b].top,
               out.blocks[b].right, out.blocks[b].bottom, out.blocks[b].lineCount, out.blocks[b].order);
    }
    EXPECT_GT(lines, 10);
    seg_free(&out);
}

}  // namespace
