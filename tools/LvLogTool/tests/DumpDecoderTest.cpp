// The dump decoder's text, byte for byte, on small hand-built dumps.
#include "lvlogtool/DumpDecoder.h"

#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::logtool;

// The dump's numbers are little-endian whatever the host's order, so 21000 (0x5208) is stored as
// 08 52. The vector is not grown here: at + 1 must already lie inside it.
void put16(std::vector<std::uint8_t>& d, std::size_t at, std::uint16_t v)
{
    d[at] = static_cast<std::uint8_t>(v);
    d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// One trace record before it is laid out; makeDump() adds the 24-byte record header and puts the
// data before the text.
struct Record
{
    std::uint16_t id;
    std::uint32_t tick;
    std::vector<std::uint8_t> data;
    std::string text;  // padded with zeros to a multiple of 8
};

// A dump as the tool writes it: dated 2009-01-31 12:00:00.123, a system-log event of 24
// bytes, a trace started 2008-02-28 23:59:59 at tick 1000.
std::vector<std::uint8_t> makeDump(const std::vector<Record>& records)
{
    // The fixed parts are 64 header bytes, 264 of trace header block, 28 of event part and 24 of
    // ring header, so the first record starts at byte 380.
    std::vector<std::uint8_t> d(64 + 264 + 28 + 24, 0);
    std::memcpy(d.data(), "L3M", 3);
    put32(d, 4, 1);
    put32(d, 8, 64);
    put32(d, 12, 264);
    // This size counts the 4 cause bytes together with the 24 event bytes.
    put32(d, 16, 28);
    // The weekday stands between month and day, the order dumpTime() writes: here 6 is the weekday
    // and 31 the day.
    const std::uint16_t date[8] = {2009, 1, 6, 31, 12, 0, 0, 123};
    for (int i = 0; i < 8; ++i) {
        put16(d, 32 + 2 * static_cast<std::size_t>(i), date[i]);
    }
    put32(d, 48, 2);
    d[52] = 12;
    d[53] = 2;
    d[54] = 0;
    d[56] = 6;
    d[57] = 1;
    d[58] = 0;
    // 7 shares no factor with 256, so bytes less than 256 apart always differ and a shifted read
    // of the block gives other values.
    for (std::size_t i = 0; i < 264; ++i) {
        d[64 + i] = static_cast<std::uint8_t>(i * 7);
    }
    // The 4 cause bytes sit at 64 + 264 = 328; the event proper follows them at 332.
    d[328] = 1;
    d[329] = 3;
    put16(d, 330, 21000);
    const std::uint8_t event[24] = {1,    2,    0xFF, 4,    'L',  'V',  'M', 'N', 5,    6,    7, 8,
                                    0x34, 0x12, 0x78, 0x56, 0x10, 0x27, 0,   0,   0x20, 0x4E, 0, 0};
    std::memcpy(&d[332], event, sizeof event);
    const std::size_t ring = 356;
    // Record ticks count on from this value at 60 a second: a record at tick 1060 happened one
    // second after the start time stored below.
    put32(d, ring + 4, 1000);
    const std::uint16_t start[8] = {2008, 2, 4, 28, 23, 59, 59, 0};
    for (int i = 0; i < 8; ++i) {
        put16(d, ring + 8 + 2 * static_cast<std::size_t>(i), start[i]);
    }
    for (const Record& r : records) {
        // Adding 8 before rounding down leaves at least one zero after the text: 14 characters
        // take 16 bytes, and 8 characters would take 16 as well. An empty text takes no room at
        // all.
        const std::size_t textArea = r.text.empty() ? 0 : (r.text.size() + 8) / 8 * 8;
        const std::size_t at = d.size();
        d.resize(at + 24 + r.data.size() + textArea, 0);
        // The length covers header, data and text area, and a reader adds it to reach the next
        // record. "Enter Function" without data gives 24 + 0 + 16 = 40.
        put16(d, at, static_cast<std::uint16_t>(24 + r.data.size() + textArea));
        put16(d, at + 2, r.id);
        put32(d, at + 4, r.tick);
        put32(d, at + 8, 4242);
        put32(d, at + 12, 77);
        put32(d, at + 16, static_cast<std::uint32_t>(textArea));
        std::copy(r.data.begin(), r.data.end(), d.begin() + static_cast<std::ptrdiff_t>(at + 24));
        std::copy(r.text.begin(), r.text.end(),
                  d.begin() + static_cast<std::ptrdiff_t>(at + 24 + r.data.size()));
    }
    // Written last because it counts the ring header and every record: for kRecords 24 + 40 + 41 +
    // 32 = 137.
    put32(d, ring, static_cast<std::uint32_t>(d.size() - ring));
    return d;
}

// One record with text only and two with data only. The 17 data bytes make the second record 41
// long, so the third starts at the odd offset 461. Its tick equals the start tick, which gives an
// elapsed time of zero.
const std::vector<Record> kRecords = {
    {0x601, 1000 + 60, {}, "Enter Function"},  // one second after the start
    {0x202, 1000 + 7410, {'A', 'C', 'K', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, ""},
    {0x999, 1000, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
};

// A file that cannot be opened reads as an empty string, so callers have to tell a missing file
// from an empty one themselves.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh fixture, with its own home, texts and opened path. A failed load in
// SetUp() keeps the test body from running.
class DumpDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES)); }

    // Writes the dump under `name`, decodes it; the result and the text (empty when none).
    int decode(const std::vector<std::uint8_t>& dump, const std::string& name, std::string* text)
    {
        const fs::path file = home.root() / name;
        // The stream is a temporary, closed at the end of this statement, so the dump is
        // completely on disk before BinFileCnv() reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(dump.data()),
                   static_cast<std::streamsize>(dump.size()));
        fs::path out;
        // Cleared for each call, since a path left by an earlier decode would hide that the opener
        // was not called this time.
        opened.clear();
        const int rc = BinFileCnv(
            file, texts, [&](const fs::path& p) { opened = p; }, &out);
        *text = out.empty() ? std::string() : readText(out);
        return rc;
    }

    void expectGolden(const std::string& text, const std::string& golden)
    {
        const fs::path file = fs::path(LV_LOGTOOL_FIXTURES) / golden;
        // Regenerating writes to the build folder, not over the fixture. The comparison below
        // still uses the old fixture, so a changed text fails until the new file is copied across.
        if (std::getenv("LV_REGENERATE_GOLDEN")) {
            std::ofstream(fs::path(LV_LOGTOOL_BUILD_DIR) / golden, std::ios::binary) << text;
        }
        const std::string expected = readText(file);
        // Without this check a missing fixture would match an empty decoder result.
        ASSERT_FALSE(expected.empty()) << file;
        std::size_t i = 0;
        while (i < text.size() && i < expected.size() && text[i] == expected[i]) {
            ++i;
        }
        // Both checks are needed: a text cut short is a prefix of the golden one and passes the
        // second, and only the sizes show the difference. For a difference at byte 100 the message
        // quotes bytes 60 to 139.
        EXPECT_EQ(expected.size(), text.size()) << golden;
        EXPECT_EQ(text.size(), i) << golden << ": first difference at byte " << i << ": "
                                  << text.substr(i > 40 ? i - 40 : 0, 80);
    }

    lv::test::TempHome home;
    LogTexts texts;
    fs::path opened;
};

TEST_F(DumpDecoderTest, WholeDumpGivesExactLinesAndIsOpened)
{
    std::string text;
    ASSERT_EQ(kDecodeOk, decode(makeDump(kRecords), "k6200_log_20090131_120000_123.bin", &text));
    expectGolden(text, "k6200_whole.txt");
    fs::path tmp;
    ASSERT_EQ(0, lv::paths::privateTempDir(&tmp));
    // ".txt" is appended to the whole dump name, not put in place of ".bin", and the opener gets
    // the path in the private temporary folder.
    EXPECT_EQ(tmp / "k6200_log_20090131_120000_123.bin.txt", opened);
}

TEST_F(DumpDecoderTest, CutDumpsEndWhereTheirBytesEnd)
{
    const std::vector<std::uint8_t> whole = makeDump(kRecords);
    // cut before the ring part: the header and event lines only
    std::string text;
    // Byte 356 is where the ring part begins. A dump without any ring part decodes normally, while
    // one whose ring length disagrees with its size is malformed.
    ASSERT_EQ(kDecodeOk, decode({whole.begin(), whole.begin() + 356}, "k230m_log_1.bin", &text));
    expectGolden(text, "k230_no_ring.txt");

    // a record cut short (its ring length adjusted): its header lines, then the end
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 4);
    // The length becomes 489 - 356 = 133; the old 137 would be refused as malformed before the
    // short record is reached. The last record still claims 32 bytes but has 28.
    put32(cut, 356, static_cast<std::uint32_t>(cut.size() - 356));
    ASSERT_EQ(kDecodeOk, decode(cut, "other_log.bin", &text));
    expectGolden(text, "k230_cut_record.txt");
}

TEST_F(DumpDecoderTest, MalformedDumpsFailWithoutText)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        int code;
    };
    // Offsets 356 + 10 and 356 + 14 are the month and day of the trace start. With 0xFFFFFFF0 as
    // block size, a 32-bit sum 64 + size + 28 would wrap to 76 and seem to fit. An event part of 0
    // has no room for the 4 cause bytes, and 25 is not the 137 bytes that remain.
    const Case kCases[] = {
        {"bad tag", [](auto& d) { d[1] = 'X'; }, kDecodeMalformed},
        {"month 13", [](auto& d) { put16(d, 356 + 10, 13); }, kDecodeMalformed},
        {"day 0", [](auto& d) { put16(d, 356 + 14, 0); }, kDecodeMalformed},
        {"sizes past the end", [](auto& d) { put32(d, 16, 0x7FFFFFFF); }, kDecodeMalformed},
        {"sizes wrapping round", [](auto& d) { put32(d, 12, 0xFFFFFFF0); }, kDecodeMalformed},
        {"event part without cause", [](auto& d) { put32(d, 16, 0); }, kDecodeMalformed},
        {"ring length not the rest", [](auto& d) { put32(d, 356, 25); }, kDecodeMalformed},
        {"shorter than a header", [](auto& d) { d.resize(63); }, kDecodeTooShort},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> d = makeDump(kRecords);
        c.damage(d);
        std::string text;
        EXPECT_EQ(c.code, decode(d, "k6400_log_bad.bin", &text));
        // A failed decode must leave nothing behind: no output path, no call of the opener and no
        // text file in the temporary folder.
        EXPECT_TRUE(text.empty());
        EXPECT_TRUE(opened.empty());
        fs::path tmp;
        ASSERT_EQ(0, lv::paths::privateTempDir(&tmp));
        EXPECT_FALSE(fs::exists(tmp / "k6400_log_bad.bin.txt"));
    }
    fs::path out;
    EXPECT_EQ(kDecodeNotFound, BinFileCnv(home.root() / "none.bin", texts, {}, &out));
}

TEST(TraceCalendar, RecordTimesCrossLeapDaysAndKeepSixtieths)
{
    LogTexts texts;
    ASSERT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES));
    struct Case
    {
        std::uint16_t date[8];
        std::uint32_t ticks;
        const char* line;
    };
    // Ticks are relative to the start date. 7410 ticks are 123 seconds and 30 sixtieths, which
    // takes 23:59:00 on 31 December to 00:01:03 in the next year. One second past 28 February
    // gives the 29th in 2008 but 1 March in 2009.
    const Case kCases[] = {
        {{2008, 2, 4, 28, 23, 59, 59, 0}, 60, "Time: 2008/02/29 00:00:00 +0/60\n"},
        {{2009, 2, 6, 28, 23, 59, 59, 0}, 60, "Time: 2009/03/01 00:00:00 +0/60\n"},
        {{2008, 12, 3, 31, 23, 59, 0, 0}, 7410, "Time: 2009/01/01 00:01:03 +30/60\n"},
        {{2000, 1, 6, 1, 0, 0, 0, 0}, 0, "Time: 2000/01/01 00:00:00 +0/60\n"},
        {{2100, 3, 1, 1, 0, 0, 0, 0}, 0, "Time: 2100/03/01 00:00:00 +0/60\n"},
    };
    for (const Case& c : kCases) {
        TraceCalendar calendar;
        ASSERT_TRUE(calendar.InitCalendar(c.date));
        EXPECT_EQ(c.line, calendar.ReadCalender(c.ticks, texts));
    }
}

TEST(DumpOut, HexLinesPadShortRows)
{
    // 18 bytes fill one row of 16 and leave two for a short row, whose hex and character columns
    // must both be padded.
    std::vector<std::uint8_t> data(18);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x3A + i);
    }
    // Not a printable ASCII character, so it must appear as a dot.
    data[17] = 0x80;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    DumpOut(f, data, "T");
    // Empty data prints nothing, not even the title line; the expected text below has no trace of
    // "none".
    DumpOut(f, {}, "none");
    // open_memstream() sets buffer and size reliably only on a flush or close, so the text is
    // taken after this; the buffer is then ours to free.
    std::fclose(f);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(
        "--dump of T--\n"
        "Address  +0 +1 +2 +3 +4 +5 +6 +7  +8 +9 +A +B +C +D +E +F  01234567 89ABCDEF\n"
        "000000 : 3a 3b 3c 3d 3e 3f 40 41  42 43 44 45 46 47 48 49  :;<=>?@A BCDEFGHI\n"
        "000010 : 4a 80                                             J.               \n",
        text);
}

}  // namespace
