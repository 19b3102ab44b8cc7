// Device and job codes to UI error numbers, and the keys of the error window's texts.
#include "lvports/UIErrors.h"

#include <gtest/gtest.h>

namespace {

using namespace lv::app;

// Codes and numbers are separate ranges: 0xd0040004 becomes number 1, while a plain code 1 is
// unknown and becomes 113. The mapping isn't one to one either, since 0xd004001b and 0xd0000001
// both give 112. Zero and 0xffffffff count as unknown too.
TEST(UIErrors, CodesMapToTheirNumbersAndUnknownCodesTo113)
{
    const struct
    {
        std::uint32_t code;
        std::int32_t number;
    } cases[] = {
        {9, 9},           {97, 97},          {81, 81},          {1, 113},
        {0xd0040004, 1},  {0xd0040005, 21},  {0xd004000e, 7},   {0xd0040040, 18},
        {0xd0040041, 25}, {0xd0020003, 32},  {0xd0040016, 35},  {0xd0040015, 113},
        {0xd0040050, 42}, {0xd004001b, 112}, {0xd0000001, 112}, {0, 113},
        {0xd0040080, 51}, {0xffffffff, 113},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch; the code is printed in hex so that
        // it can be found in the table.
        EXPECT_EQ(c.number, convertErrcode(c.code)) << std::hex << c.code;
    }
}

TEST(UIErrors, HeadlineBodyAndHelpKeysFollowTheNumberAndTheModelFamily)
{
    const struct
    {
        // In hex, this number forms the last two digits of both keys: 21 is 0x15, so its keys end
        // in 15, and 113 is 0x71.
        std::int32_t n;
        std::uint32_t code;
        std::uint8_t type;
        // Matters for number 1: type 22 moves from body 00000301 to 00000501. Number 4 on the same
        // type keeps a Decimal body even when this is true, and types 17 and 25 reach the 6xx and
        // 5xx bodies with it false.
        bool longPage;
        // For number 2 the model family adds to the key: nothing for type 10, 0x1000 for type 20,
        // 0x2000 for type 30. Number 41 has the same headline on types 17, 20, 30 and 31.
        const char* headline;
        const char* body;
        // For number 1 this goes with the body: Decimal with 201, 301 and 401, None with 101, 501
        // and 601.
        ErrorTextKeys::Separator separator;
    } cases[] = {
        {2, 0, 20, false, "00001002", "00000202", ErrorTextKeys::Separator::None},
        {2, 0, 30, false, "00002002", "00000302", ErrorTextKeys::Separator::None},
        {2, 0, 10, false, "00000002", "00000102", ErrorTextKeys::Separator::None},
        {21, 0xd0040005, 20, false, "00001015", "00000215", ErrorTextKeys::Separator::None},
        {21, 0xd0040005, 30, false, "00002015", "00000315", ErrorTextKeys::Separator::None},
        {1, 0, 22, false, "00000001", "00000301", ErrorTextKeys::Separator::Decimal},
        {1, 0, 22, true, "00000001", "00000501", ErrorTextKeys::Separator::None},
        {4, 0, 22, true, "00000004", "00000304", ErrorTextKeys::Separator::Decimal},
        {1, 0, 14, false, "00000001", "00000201", ErrorTextKeys::Separator::Decimal},
        {1, 0, 0, false, "00000001", "00000101", ErrorTextKeys::Separator::None},
        {1, 0, 30, false, "00000001", "00000401", ErrorTextKeys::Separator::Decimal},
        {1, 0, 30, true, "00000001", "00000601", ErrorTextKeys::Separator::None},
        // a type no model has takes the texts of its range of types
        {2, 0, 17, false, "00002002", "00000302", ErrorTextKeys::Separator::None},
        {1, 0, 17, false, "00000001", "00000601", ErrorTextKeys::Separator::None},
        {41, 0, 17, false, "00000029", "00000129", ErrorTextKeys::Separator::None},
        {2, 0, 25, false, "00001002", "00000202", ErrorTextKeys::Separator::None},
        {1, 0, 25, false, "00000001", "00000501", ErrorTextKeys::Separator::None},
        {1, 0, 31, false, "00000001", "00000401", ErrorTextKeys::Separator::Decimal},
        {1, 0, 31, true, "00000001", "00000601", ErrorTextKeys::Separator::None},
        {8, 0, 40, false, "00002008", "00000308", ErrorTextKeys::Separator::None},
        {41, 0, 31, false, "00000029", "00000229", ErrorTextKeys::Separator::None},
        {1, 0, 9, false, "00000001", "00000101", ErrorTextKeys::Separator::None},
        {41, 0, 30, false, "00000029", "00000229", ErrorTextKeys::Separator::None},
        {41, 0, 20, false, "00000029", "00000129", ErrorTextKeys::Separator::None},
        {40, 0, 0, false, "00000028", "00000128", ErrorTextKeys::Separator::Grouping},
        {113, 0xd0040015, 0, false, "00000071", "00000171", ErrorTextKeys::Separator::None},
    };
    for (const auto& c : cases) {
        // Names the row in a failure of any check below; without the int cast the 8-bit type would
        // print as a character.
        SCOPED_TRACE(::testing::Message() << c.n << " on type " << int(c.type));
        const ErrorTextKeys k = errorTextKeys(c.n, c.code, c.type, c.longPage);
        EXPECT_EQ(c.headline, k.headlineKey);
        EXPECT_EQ(c.body, k.bodyKey);
        // The help key is built on the body key, not the headline: number 2 on type 20 expects
        // 00000202_ErrorHelpURL beside headline 00001002.
        EXPECT_EQ(std::string(c.body) + "_ErrorHelpURL", k.helpKey);
        EXPECT_EQ(c.separator, k.separator);
    }
}

TEST(UIErrors, HeadlinesCarryTheDeviceCodeOnlyWhenThereIsOne)
{
    // The kind depends on the code as well as the number: 32 with this code is TimeOut, yet 32
    // with code 0 is Keyed below.
    EXPECT_EQ(ErrorTextKeys::Headline::TimeOut, errorTextKeys(32, 0xd0020003, 0, false).headline);
    EXPECT_EQ(ErrorTextKeys::Headline::Unknown, errorTextKeys(34, 0xd0123456, 0, false).headline);
    EXPECT_EQ(ErrorTextKeys::Headline::KeyedWithCode,
              errorTextKeys(113, 0xd0040015, 0, false).headline);
    // the model offset is not applied to a headline that carries the code, nor without it
    // to numbers outside 2, 8 and 21
    EXPECT_EQ(ErrorTextKeys::Headline::Keyed, errorTextKeys(32, 0, 0, false).headline);
    // 32 is 0x20, hence the ending 20.
    EXPECT_EQ("00000020", errorTextKeys(32, 0, 0, false).headlineKey);
    EXPECT_EQ("00000007", errorTextKeys(7, 0, 20, false).headlineKey);
    EXPECT_EQ(ErrorTextKeys::Headline::Keyed, errorTextKeys(7, 0, 20, false).headline);
}

// The room the alert window names: real bytes in the unit that reads best, never less than
// the files need.
TEST(UIErrors, RoomIsSaidInASensibleUnitRoundedUp)
{
    // Rows sit on both sides of each rounding step. 1.4 MB is 1468006.4 bytes, so 1468006 still
    // reads 1.4 and one byte more reads 1.5. Tenths appear for MB and GB below 10; from 10 MB on,
    // whole numbers are used, so 12 MB plus a byte is 13. The GB rows need 64-bit literals because
    // 21 << 30 doesn't fit in 32 bits.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {190 * 1024, "190 KB"},
        {190 * 1024 + 1, "191 KB"},
        {1023 * 1024, "1023 KB"},
        {1023 * 1024 + 1, "1.0 MB"},
        {1468006, "1.4 MB"},
        {1468007, "1.5 MB"},
        {(5u << 20) + 1, "5.1 MB"},
        {10u << 20, "10 MB"},
        {(12u << 20) + 1, "13 MB"},
        {1ull << 30, "1.0 GB"},
        {(21ull << 30) / 10 + 1, "2.2 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(text, roomText(bytes)) << bytes;
    }
}

}  // namespace
