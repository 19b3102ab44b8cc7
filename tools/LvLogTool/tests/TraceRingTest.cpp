// The log tool's ring reader against a trace ring written by the manager's own writer.
#include "lvlogtool/TraceRing.h"

#include "lvcore/TraceLog.h"
#include "lvlogtool/ScannerWatch.h"
#include "lvplat/Paths.h"
#include "lvplat/SharedMemory.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::logtool;

// Records go into the shared trace file through WriteTraceLog, lv::logtool::InitLog maps that
// file, and LogTrcOutPut turns it into a dump whose bytes are compared with the file. InitLog and
// TerminateLog exist twice: the global pair is the writer's, the lv::logtool pair the reader's,
// and the writer has to create the file before the reader can map it. A dump clears the ring, so a
// test that needs the old bytes reads them first. The size below is 316 leading bytes plus 1048576
// bytes of ring.
constexpr std::size_t kFileSize = 1048892;

std::vector<std::uint8_t> readFile(const fs::path& p)
{
    // A file that cannot be opened reads as an empty vector, so callers check the size before they
    // index.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned first: as an int, a value of 128 or more shifted by 24
    // would not fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::vector<fs::path> dumpsIn(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out.push_back(e.path());
    }
    // Directory order is unspecified. Names of one model carry a fixed-width date and time, so
    // sorting puts the latest dump last.
    std::sort(out.begin(), out.end());
    return out;
}

class TraceRingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device picks the model in the dump's name: 0 gives k230m, 0x11ED gives k6400.
        g_Device = 0;
        ::InitLog();  // the manager's writer: creates the file, its semaphores and header
        clock.setWall(lv::Clock::WallTime(std::chrono::seconds(1233403200)));  // 2009-01-31 12:00
    }
    void TearDown() override
    {
        // The reader lets go of its mapping before the writer removes the file.
        lv::logtool::TerminateLog();
        ::TerminateLog();
        // g_Device is a global and outlives the fixture, so a test that changed it must not pass
        // its model on.
        g_Device = 0;
    }

    lv::test::TempHome home;
    lv::test::ManualClock clock;
    // Holds a reference to clock, so it has to stay declared after it.
    lv::test::ScopedClock scoped{clock};
};

// Record i carries data bytes of value i and, for odd i, a text.
void writeRecords(int count, std::uint32_t dataLength)
{
    for (int i = 1; i <= count; ++i) {
        std::vector<std::uint8_t> data(dataLength, static_cast<std::uint8_t>(i));
        const std::string text = "record " + std::to_string(i);
        // The id tells the records apart in a dump: record 20 is 0x114. A failed ASSERT here
        // leaves only this helper, not the calling test.
        ASSERT_EQ(kTraceStored, WriteTraceLog(static_cast<std::uint16_t>(0x100 + i), dataLength,
                                              data.data(), i % 2 ? text.c_str() : nullptr));
    }
}

TEST_F(TraceRingTest, DumpOfWrappedRingHoldsWholeRecordsNewestFirstAndEmptiesRing)
{
    writeRecords(20, 60000);  // the 18th record runs past the end of the file
    // Taken before the dump, which zeroes the offsets and the ring.
    const std::vector<std::uint8_t> before = readFile(sharedTraceFile());
    ASSERT_EQ(kFileSize, before.size());

    ASSERT_EQ(kLogOk, lv::logtool::InitLog());
    ASSERT_EQ(kLogOk, LogTrcOutPut(0, 1, 0, nullptr, logFolder().c_str(), nullptr));

    const std::vector<fs::path> dumps = dumpsIn(logFolder());
    ASSERT_EQ(1u, dumps.size());
    EXPECT_EQ("k230m_log_20090131_120000_000.bin", dumps[0].filename().string());
    const std::vector<std::uint8_t> d = readFile(dumps[0]);
    ASSERT_GE(d.size(), 352u);
    EXPECT_EQ(0, std::memcmp(d.data(), "L3M\0", 4));
    EXPECT_EQ(1u, le32(&d[4]));
    EXPECT_EQ(64u, le32(&d[8]));
    EXPECT_EQ(264u, le32(&d[12]));
    EXPECT_EQ(4u, le32(&d[16]));
    // Year, month, weekday counted from Sunday as 0, day, hour, minute, second, millisecond; 31
    // January 2009 was a Saturday, hence 6.
    const std::uint16_t date[8] = {2009, 1, 6, 31, 12, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(date[i], le16(&d[32 + 2 * i])) << "date field " << i;
    }
    // File bytes 300 to 315 come first in the dump, ahead of the 264 bytes that start at file
    // offset 36.
    EXPECT_TRUE(std::equal(&d[48], &d[64], &before[300]));
    EXPECT_TRUE(std::equal(&d[64], &d[328], &before[36]));
    EXPECT_EQ(0u, le32(&d[328]));
    // The length counts from its own field at 332: 4 bytes for itself, 4 and 16 copied from the
    // file header, then the records from 356 on.
    EXPECT_EQ(d.size() - 332, le32(&d[332]));  // ring part: 24 + record bytes
    EXPECT_TRUE(std::equal(&d[336], &d[340], &before[16]));
    EXPECT_TRUE(std::equal(&d[340], &d[356], &before[20]));

    // records newest first, each whole, the copy bounded by the ring's capacity
    std::size_t pos = 356;
    int expected = 20;
    // A record is a 24-byte header (length at 0, id at 2, text length at 16), its data, then its
    // text. Stepping by the stored length must land exactly on the end of the dump.
    while (pos < d.size()) {
        const std::uint16_t length = le16(&d[pos]);
        ASSERT_EQ(0x100 + expected, le16(&d[pos + 2]));
        const std::uint32_t textLength = le32(&d[pos + 16]);
        ASSERT_EQ(length, 24 + 60000 + textLength);
        for (std::size_t i = 0; i < 60000; ++i) {
            ASSERT_EQ(expected, d[pos + 24 + i]) << "record " << expected << " byte " << i;
        }
        if (expected % 2) {
            EXPECT_STREQ(("record " + std::to_string(expected)).c_str(),
                         reinterpret_cast<const char*>(&d[pos + 24 + 60000]));
        }
        pos += length;
        --expected;
    }
    EXPECT_EQ(d.size(), pos);
    EXPECT_LE(pos - 356, std::size_t{kRingCapacity});
    // Each record takes at least 60024 bytes, so 17 fit into 1048576 and 18 do not. Records 20
    // down to 4 are copied and expected stops at 3.
    EXPECT_LT(expected, 4) << "records that fit were left out";
    EXPECT_LT(expected, 18) << "the record that ran past the end was not copied";

    const std::vector<std::uint8_t> after = readFile(sharedTraceFile());
    EXPECT_EQ(0u, le32(&after[4]));
    EXPECT_EQ(0u, le32(&after[8]));
    EXPECT_TRUE(
        std::all_of(after.begin() + 316, after.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(TraceRingTest, EmptyRingStillGivesDumpWithEmptyRingPart)
{
    g_Device = 0x11ED;
    ASSERT_EQ(kLogOk, lv::logtool::InitLog());
    ASSERT_EQ(kLogOk, LogTrcOutPut(0, 1, 0, nullptr, logFolder().c_str(), nullptr));
    const std::vector<fs::path> dumps = dumpsIn(logFolder());
    ASSERT_EQ(1u, dumps.size());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, dumps[0].filename().string().rfind("k6400_log_", 0));
    const std::vector<std::uint8_t> d = readFile(dumps[0]);
    ASSERT_EQ(356u, d.size());
    EXPECT_EQ(24u, le32(&d[332]));
}

TEST_F(TraceRingTest, DamagedRingEndsCopyInsideFile)
{
    writeRecords(3, 100);
    struct Damage
    {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        int width;
    };
    // Each case spoils the newest record or the offset leading to it, so the copy ends before its
    // first record and the dump keeps just its 356 fixed bytes.
    const Damage kDamage[] = {
        {"newest offset past the file", 4, 0x7FFFFFF0, 4},
        {"newest offset inside the header", 4, 200, 4},
        {"record shorter than its header", 0, 8, 2},  // applied at the newest record
    };
    for (const Damage& dmg : kDamage) {
        SCOPED_TRACE(dmg.name);
        // The previous pass emptied the ring, so each case needs fresh records to damage.
        writeRecords(3, 100);
        {
            std::fstream f(sharedTraceFile(), std::ios::in | std::ios::out | std::ios::binary);
            std::uint32_t newest = 0;
            f.seekg(4);
            f.read(reinterpret_cast<char*>(&newest), 4);
            // Offset 0 stands for the newest record, whose file offset was just read from byte 4;
            // its first two bytes are its length, and 8 is less than the 24-byte header.
            f.seekp(static_cast<std::streamoff>(dmg.offset ? dmg.offset : newest));
            f.write(reinterpret_cast<const char*>(&dmg.value), dmg.width);
        }
        ASSERT_EQ(kLogOk, lv::logtool::InitLog());
        // A new second gives each dump its own name and makes it the last one in sorted order.
        clock.advance(std::chrono::seconds(1));
        ASSERT_EQ(kLogOk, LogTrcOutPut(0, 1, 0, nullptr, logFolder().c_str(), nullptr));
        const std::vector<std::uint8_t> d = readFile(dumpsIn(logFolder()).back());
        EXPECT_EQ(356u, d.size());
        lv::logtool::TerminateLog();
    }
}

TEST_F(TraceRingTest, InitLogRefusesMissingOrTooSmallFile)
{
    ::TerminateLog();  // the writer removes its file
    EXPECT_EQ(kLogBadFile, lv::logtool::InitLog());
    EXPECT_FALSE(isLogMapped());
    {
        std::ofstream f(sharedTraceFile(), std::ios::binary);
        // Exactly the ring's capacity, so the file is too short by the bytes that precede the
        // ring.
        const std::vector<char> ring(kRingCapacity, 0);
        f.write(ring.data(), static_cast<std::streamsize>(ring.size()));
    }
    EXPECT_EQ(kLogBadFile, lv::logtool::InitLog());
    EXPECT_FALSE(isLogMapped());
}

TEST_F(TraceRingTest, BusyLockLeavesRingUntouched)
{
    writeRecords(2, 100);
    const std::vector<std::uint8_t> before = readFile(sharedTraceFile());
    fs::path lockFile;
    ASSERT_EQ(0, lv::paths::sharedLockFile("lvlogbuf.semlock0001", &lockFile));
    lv::plat::SemaphoreFile lock;
    ASSERT_EQ(0, lv::plat::SemaphoreFile::open(lockFile, &lock));
    ASSERT_EQ(lv::plat::SemaphoreFile::Try::Taken, lock.tryWait());  // a writer holds it
    ASSERT_EQ(kLogOk, lv::logtool::InitLog());
    EXPECT_EQ(kLogBusy, LogTrcOutPut(0, 1, 0, nullptr, logFolder().c_str(), nullptr));
    EXPECT_EQ(before, readFile(sharedTraceFile()));
    // The waits add up on the manual clock to at least 57 ms before the dump gives up as busy.
    EXPECT_GE(clock.slept(), std::chrono::milliseconds(19 * 3));
    ASSERT_EQ(0, lock.post());
}

TEST_F(TraceRingTest, EleventhDumpRemovesSmallestNameOfSameModelOnly)
{
    const fs::path folder = logFolder();
    fs::create_directories(folder);
    // Ten names, 120011 to 120020, so the new dump is the eleventh of its model. Ten of them
    // remain, and with the k6400 file the folder holds 11.
    for (int i = 1; i <= 10; ++i) {
        std::ofstream(folder / ("k230m_log_20090130_1200" + std::to_string(10 + i) + "_000.bin"));
    }
    std::ofstream(folder / "k6400_log_20000101_000000_000.bin");
    ASSERT_EQ(kLogOk, lv::logtool::InitLog());
    ASSERT_EQ(kLogOk, LogTrcOutPut(0, 1, 0, nullptr, folder.c_str(), nullptr));
    EXPECT_FALSE(fs::exists(folder / "k230m_log_20090130_120011_000.bin"));
    EXPECT_TRUE(fs::exists(folder / "k230m_log_20090130_120012_000.bin"));
    EXPECT_TRUE(fs::exists(folder / "k6400_log_20000101_000000_000.bin"));
    EXPECT_EQ(11u, dumpsIn(folder).size());
    EXPECT_TRUE(fs::exists(folder / "k230m_log_20090131_120000_000.bin"));
}

TEST(TraceRingNames, NumericComparisonOrdersDigitRunsByValue)
{
    // Plain text order would put "10" before "9".
    EXPECT_LT(compareNumerically("k230m_log_9.bin", "k230m_log_10.bin"), 0);
    EXPECT_GT(compareNumerically("k230m_log_10.bin", "k230m_log_09.bin"), 0);
    // Leading zeros do not count, so different names can compare equal.
    EXPECT_EQ(compareNumerically("a1", "a01"), 0);
}

TEST_F(TraceRingTest, DeleteMemoryFileRemovesSharedFileOnce)
{
    EXPECT_EQ(kLogOk, DeleteMemoryFile());
    EXPECT_FALSE(fs::exists(sharedTraceFile()));
    // The second call finds no file left to remove and reports that as an error.
    EXPECT_EQ(kLogRemoveShared, DeleteMemoryFile());
}

}  // namespace
