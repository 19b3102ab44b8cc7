// The trace ring: record layout and placement, the switch mask, the lock, the reader of
// another process and damaged files.
#include "lvcore/TraceLog.h"

#include "lvcore/SystemVersion.h"
#include "lvcore/TraceReader.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SharedMemory.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::core::TraceReader;
using lv::core::TraceSnapshot;

// The header of 316 bytes plus the ring of 0x100000: 316 + 1,048,576. Positions kept in the header
// are file offsets, so a record's start lies between 316 and this size.
constexpr std::uint32_t kFileSize = 1'048'892;
constexpr std::uint32_t kRecordId = 0x301;

fs::path traceFile() { return lv::paths::logsDir() / ".lvlogbuf.sharemem0001"; }

// Reads the file itself and not the writer's mapping, in the host's byte order. A missing or short
// file gives 0, which is also the value of an empty ring at offsets 4 and 8.
std::uint32_t fileU32(std::size_t offset)
{
    std::ifstream in(traceFile(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint32_t v = 0;
    in.read(reinterpret_cast<char*>(&v), sizeof v);
    return v;
}

void patchFile(std::size_t offset, const void* bytes, std::size_t n)
{
    // Opening for both reading and writing keeps the contents; with out alone the file would be
    // cut to nothing before the patch.
    std::fstream f(traceFile(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

void writeInfoPlist(const lv::plist::Dict& info)
{
    const fs::path dir = lv::paths::mainBundle() / "Contents";
    fs::create_directories(dir);
    ASSERT_EQ(0, lv::plist::writeFile(dir / "Info.plist", lv::plist::Value(info)));
}

// Writes a record of exactly `length` bytes (no text), its data filled with `fill`.
void writeRecordOfLength(std::uint32_t length, std::uint8_t fill)
{
    // The fixed record head takes 24 bytes, so 4096 needs 4072 bytes of data. The length must be
    // at least 24 and a multiple of 8, or padding would make the record longer than asked.
    const std::vector<std::uint8_t> data(length - 24, fill);
    ASSERT_EQ(kTraceStored, WriteTraceLog(kRecordId, static_cast<std::uint32_t>(data.size()),
                                          data.data(), nullptr));
}

// The function returns a value, so it cannot use the ASSERT forms. When opening or reading fails,
// the test is marked as failed and the caller goes on with whatever the snapshot holds.
TraceSnapshot readTrace()
{
    TraceReader reader;
    TraceSnapshot snap;
    EXPECT_EQ(lv::core::kTraceReadOk, reader.open());
    EXPECT_EQ(lv::core::kTraceReadOk, reader.read(&snap));
    return snap;
}

// 1 when the write found no trace file.
int WriteLogOrSkip()
{
    static const std::uint8_t data[16] = {};
    // A record that was stored and one dropped for a busy lock both count as 0; only the missing
    // file counts.
    return WriteTraceLog(0x303, sizeof data, data, nullptr) == kTraceNoFile ? 1 : 0;
}

// Fixture with a fresh trace file in its own home folder. The clock is left at its initial time,
// 2010-02-03 12:05:09 UTC, which the expected dates below rely on.
class TraceLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        // InitLog can change the switch mask from Info.plist, so the mask is put back before it
        // runs and again in TearDown. Otherwise one test's level would reach the next.
        dwTrcOnOffFlg = kTraceFlagsAllOn;
        InitLog();
        // Failing here skips the test body, which would otherwise read zeros from a file that does
        // not exist.
        ASSERT_TRUE(fs::exists(traceFile()));
    }
    void TearDown() override
    {
        // Some tests have already ended the log themselves, so this call has to work a second
        // time. The lock files outlive the log and are removed one by one.
        TerminateLog();
        for (const char* base : {"lvlogbuf.semlock0001", "lvlogbuf.Fulllock0001"}) {
            fs::path lock;
            if (lv::paths::sharedLockFile(base, &lock) == 0) {
                (void)lv::plat::SemaphoreFile::remove(lock);
            }
        }
        lv::plat::resetLocalizedStringsForTesting();
        dwTrcOnOffFlg = kTraceFlagsAllOn;
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scopedClock{m_clock};
};

// The locks are files of the user's private temporary folder: no name in the system's shared
// memory folder, where any other user could make it first and so turn the trace log off.
TEST_F(TraceLogTest, InitLogWritesHeaderAndKeepsFileAndLocksPrivate)
{
    EXPECT_EQ(kFileSize, fs::file_size(traceFile()));
    // The rights are masked to the permission bits and compared as a whole: the owner may read and
    // write, nobody else has any access.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(traceFile()).permissions() & fs::perms::all);
    for (const char* base : {"lvlogbuf.semlock0001", "lvlogbuf.Fulllock0001"}) {
        // Named POSIX semaphores appear on Linux as /dev/shm/sem.NAME. The shared name starts with
        // a slash, which substr drops.
        EXPECT_FALSE(fs::exists("/dev/shm/sem." + lv::paths::sharedName(base).substr(1)));
        fs::path sem;
        ASSERT_EQ(0, lv::paths::sharedLockFile(base, &sem));
        fs::path folder;
        ASSERT_EQ(0, lv::paths::privateTempDir(&folder));
        EXPECT_EQ(folder, sem.parent_path());
        ASSERT_TRUE(fs::exists(sem)) << sem;
        EXPECT_EQ(fs::perms::none,
                  fs::status(sem).permissions() & (fs::perms::group_all | fs::perms::others_all));
    }
    // Offset 0 holds the size of the ring, 4 the start of the newest record and 8 its last byte.
    // Both positions are 0 while nothing has been written.
    EXPECT_EQ(0x100000u, fileU32(0));
    EXPECT_EQ(0u, fileU32(4));
    EXPECT_EQ(0u, fileU32(8));
    // 2010-02-03 12:05:09 UTC, a Wednesday
    const TraceSnapshot snap = readTrace();
    std::uint16_t date[8];
    std::memcpy(date, snap.header.data() + 20, sizeof date);
    const std::uint16_t expected[8] = {2010, 2, 3, 3, 12, 5, 9, 0};
    EXPECT_EQ(0, std::memcmp(expected, date, sizeof date));
    // The processor count depends on the machine, so only a value above zero is asked for. The
    // version bytes follow it directly at 304.
    EXPECT_GT(fileU32(300), 0u);  // processors
    const std::uint8_t version[4] = {10, 6, 8, 0};
    EXPECT_EQ(0, std::memcmp(version, snap.header.data() + 304, 4));
    EXPECT_FALSE(snap.wrapped);
    EXPECT_TRUE(snap.records.empty());
}

// One placement scenario. The lengths are whole record lengths, heads included, and the two
// offsets are those the header must show after the last write.
struct PlacementCase
{
    const char* name;
    std::vector<std::uint32_t> lengths;  // records written in this order
    std::uint32_t newest;                // header offset 4 afterwards
    std::uint32_t newestEnd;             // header offset 8 afterwards
    bool wrapped;
};

// 16 records of 65,280 bytes leave exactly 4,096 bytes above offset 316.
std::vector<std::uint32_t> fillThen(std::vector<std::uint32_t> last)
{
    // 16 * 65,280 = 1,044,480, and the ring has 1,048,576 bytes.
    std::vector<std::uint32_t> lengths(16, 65'280);
    lengths.insert(lengths.end(), last.begin(), last.end());
    return lengths;
}

TEST_F(TraceLogTest, RecordsArePlacedDownwardAndSplitAtTheRingStart)
{
    // The first record ends at the file's last byte and later ones go below it. With 4,096 bytes
    // left, a record of 4,104 starts 8 bytes before the end of the file and continues at 316 up to
    // 4,411, so its end is lower than its start. Once a record begins at 316, the next goes to the
    // top again and overwrites the oldest.
    const PlacementCase cases[] = {
        {"first_record_ends_at_last_byte", {4096}, kFileSize - 4096, kFileSize - 1, false},
        {"exact_fit_at_316_is_whole", fillThen({4096}), 316, 316 + 4096 - 1, false},
        {"eight_bytes_longer_is_split", fillThen({4104}), kFileSize - 8, 316 + 4096 - 1, true},
        {"after_316_goes_to_the_end", fillThen({4096, 64}), kFileSize - 64, kFileSize - 1, true},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the log again empties the ring, so each case begins with no records.
        InitLog();
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            // The fill is the record's number counted from 1, which identifies it when read back
            // and keeps it apart from zero padding.
            writeRecordOfLength(c.lengths[i], static_cast<std::uint8_t>(i + 1));
        }
        EXPECT_EQ(c.newest, fileU32(4));
        EXPECT_EQ(c.newestEnd, fileU32(8));

        const TraceSnapshot snap = readTrace();
        EXPECT_EQ(c.wrapped, snap.wrapped);
        ASSERT_FALSE(snap.records.empty());
        // the newest record comes back whole, joined when split
        const auto& newest = snap.records.front();
        ASSERT_EQ(c.lengths.back(), newest.bytes.size());
        EXPECT_EQ(kRecordId, newest.id);
        EXPECT_EQ(std::vector<std::uint8_t>(c.lengths.back() - 24,
                                            static_cast<std::uint8_t>(c.lengths.size())),
                  newest.data);
        // newest first, and never a partly overwritten oldest record
        std::uint64_t total = 0;
        // Index 0 is the newest record, so the writing order is counted back from the end. In the
        // split case the 17 records come to 1,048,584 bytes, 8 more than the ring holds; the first
        // one is damaged and must be left out whole.
        for (std::size_t i = 0; i < snap.records.size(); ++i) {
            const std::size_t written = c.lengths.size() - 1 - i;
            EXPECT_EQ(c.lengths[written], snap.records[i].bytes.size());
            EXPECT_EQ(written + 1, snap.records[i].data.front());
            total += snap.records[i].bytes.size();
        }
        EXPECT_LE(total, 0x100000u);
    }
}

TEST_F(TraceLogTest, RecordAreasArePaddedToEightBytes)
{
    struct Case
    {
        std::uint32_t dataLength;
        const char* text;
        std::uint16_t textArea;
        std::uint16_t length;
    };
    // A text needs its characters and a zero, rounded up to 8: 7 characters fit in 8 bytes, while
    // 8 need 16. With 8 bytes of data the latter gives 24 + 8 + 16 = 48. A null text takes no
    // area, but an empty one still takes 8. Data is rounded the same way, 11 to 16.
    const Case cases[] = {
        {0, "abc", 8, 32},     {11, nullptr, 0, 40},    {0, "", 8, 32},
        {5, "1234567", 8, 40}, {8, "12345678", 16, 48},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> data(c.dataLength, 0xAB);
        ASSERT_EQ(kTraceStored, WriteTraceLog(0x201, c.dataLength, data.data(), c.text));
    }
    const TraceSnapshot snap = readTrace();
    ASSERT_EQ(std::size(cases), snap.records.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Records come back newest first, so the cases are matched from the last to the first.
        const Case& c = cases[std::size(cases) - 1 - i];
        const auto& r = snap.records[i];
        SCOPED_TRACE(c.text ? c.text : "(no text)");
        EXPECT_EQ(c.length, r.bytes.size());
        // The size of the text area is a 16-bit little-endian field at offset 16 of the record.
        // The data area is what remains after the head and the text.
        EXPECT_EQ(c.textArea, r.bytes[16] | (r.bytes[17] << 8));
        EXPECT_EQ(c.text ? c.text : "", r.text);
        // the data area: the caller's bytes, then zeros
        ASSERT_EQ(c.length - 24u - c.textArea, r.data.size());
        for (std::size_t k = 0; k < r.data.size(); ++k) {
            EXPECT_EQ(k < c.dataLength ? 0xAB : 0, r.data[k]) << k;
        }
        // the text area: the characters, then at least one zero
        const std::uint8_t* text = r.bytes.data() + 24 + r.data.size();
        for (std::size_t k = r.text.size(); k < c.textArea; ++k) {
            EXPECT_EQ(0, text[k]);
        }
        EXPECT_EQ(static_cast<std::uint32_t>(getpid()), r.processId);
    }
    // a record over 65,535 bytes is not stored
    const std::vector<std::uint8_t> big(65'512);
    EXPECT_EQ(kTraceTooLong, WriteTraceLog(0x201, 65'512, big.data(), nullptr));
    EXPECT_EQ(std::size(cases), readTrace().records.size());
}

TEST_F(TraceLogTest, LogLevelOfInfoPlistSwitchesCategories)
{
    struct Case
    {
        const char* name;
        std::optional<int> level;  // none: no such key
        std::uint32_t flag;
        std::size_t records;  // after an Enter line and a system-log record
    };
    // The level gives the upper 16 bits of the mask: 0x8000 becomes 0x80000000. A missing key
    // leaves the categories on, whereas a level of 0 turns them off, so the two must be kept
    // apart.
    const Case cases[] = {
        {"absent_all_on", std::nullopt, 0xFFFF0000, 2},
        {"text_lines_only", 0x8000, 0x80000000, 1},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::plist::Dict info{{"CFBundleShortVersionString", "1.0.3"}};
        if (c.level) {
            info.emplace("LvLogLevel", *c.level);
        }
        writeInfoPlist(info);
        // Clears what the previous case left, so the mask checked below is the work of this
        // InitLog call.
        dwTrcOnOffFlg = kTraceFlagsAllOn;
        InitLog();
        EXPECT_EQ(c.flag, dwTrcOnOffFlg.load());
        LvTraceEnter("Test::levels()");
        // The category is checked by the caller before it writes the record; the text line above
        // goes through its own switch.
        if (dwTrcOnOffFlg & kTraceMaskSysLog) {
            WriteTraceLog(0x701, 8, "eventrec", nullptr);
        }
        EXPECT_EQ(c.records, readTrace().records.size());
    }
}

TEST_F(TraceLogTest, BusyLockDropsTheRecordWithoutBlocking)
{
    fs::path lockFile;
    ASSERT_EQ(0, lv::paths::sharedLockFile("lvlogbuf.semlock0001", &lockFile));
    lv::plat::SemaphoreFile other;  // as the log tool would hold it
    ASSERT_EQ(0, lv::plat::SemaphoreFile::open(lockFile, &other));
    // Holds the lock through a second handle, so the writer's attempts fail until post is called.
    ASSERT_EQ(lv::plat::SemaphoreFile::Try::Taken, other.tryWait());
    EXPECT_EQ(kTraceBusy, WriteTraceLog(0x201, 8, "12345678", nullptr));
    EXPECT_EQ(std::chrono::milliseconds(6), m_clock.slept());  // two 3 ms pauses, virtual
    // The newest end is still 0: a dropped record leaves the header untouched. After post the same
    // call succeeds, so being busy once does not turn the log off.
    EXPECT_EQ(0u, fileU32(8));
    ASSERT_EQ(0, other.post());
    EXPECT_EQ(kTraceStored, WriteTraceLog(0x201, 8, "12345678", nullptr));
    EXPECT_NE(0u, fileU32(8));
}

TEST_F(TraceLogTest, AnotherProcessReadsTheRecordsNewestFirst)
{
    WriteLog(0, "Test::first()", 0, 0, "Enter Function");
    // 65,000 is a multiple of 8, so the data comes back without padding and can be compared
    // directly. Each record takes 65,024 bytes; 17 of them make 1,105,408, more than the ring
    // holds.
    const std::vector<std::uint8_t> split(65'000, 0x5A);
    for (int i = 0; i < 17; ++i) {  // goes round the ring once
        WriteTraceLog(0x202, static_cast<std::uint32_t>(split.size()), split.data(), nullptr);
    }
    WriteLog(3, "Test::last()", 2, -50, "Exit Function");

    // The child checks with plain conditions and reports through its exit code, since a gtest
    // failure recorded there would not reach the parent. Code 1 means opening or reading failed, 2
    // wrong records and 3 a wrong text line.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // the reader side: its own process, the same names
        TraceReader reader;
        TraceSnapshot snap;
        int status = 0;
        if (reader.open() != 0 || reader.read(&snap) != 0) {
            status = 1;
        } else if (!snap.wrapped || snap.records.size() < 2 || snap.records[0].id != 0x601 ||
                   snap.records[1].id != 0x202 ||
                   snap.records[1].data != std::vector<std::uint8_t>(65'000, 0x5A)) {
            status = 2;
        } else {
            const std::string line(snap.records[0].data.begin(), snap.records[0].data.end());
            if (line.find("\"Test::last()\" \"ffffffce\" \"Exit Function\"") == std::string::npos) {
                status = 3;
            }
        }
        // _exit skips destructors and exit handlers; the child has a copy of the fixture, and its
        // clean-up belongs to the parent.
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(TraceLogTest, DamagedTraceFileGivesCodesNotCrashes)
{
    WriteTraceLog(0x201, 8, "aaaaaaaa", nullptr);
    WriteTraceLog(0x201, 8, "bbbbbbbb", nullptr);
    WriteTraceLog(0x201, 8, "cccccccc", nullptr);
    // From here the order is c, b, a, each record 24 + 8 bytes long, so their length fields are at
    // newest, newest + 32 and newest + 64.
    const std::uint32_t newest = fileU32(4);  // three 32-byte records from here to the end

    struct Case
    {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        std::int32_t code;
        std::size_t records;
    };
    // A bad length ends the walk but keeps the records before it: a zero in the second record
    // leaves 1, and a length of 8 in the third, below the 24-byte head, leaves 2. 0xFFFF would run
    // past the 64 bytes that remain. Bad header fields are different: they reject the whole file,
    // as offset 12 lies inside the header and the last byte has no room for a record head.
    const Case cases[] = {
        {"intact", 0, 0x100000, lv::core::kTraceReadOk, 3},
        {"zero_length_ends_the_walk", newest + 32, 0, lv::core::kTraceReadOk, 1},
        {"short_length_ends_the_walk", newest + 64, 8, lv::core::kTraceReadOk, 2},
        {"oversized_length_ends_the_walk", newest + 32, 0xFFFF, lv::core::kTraceReadOk, 1},
        {"wrong_ring_size", 0, 0x1000, lv::core::kTraceReadMalformed, 0},
        {"newest_outside_the_ring", 4, 12, lv::core::kTraceReadMalformed, 0},
        {"newest_at_the_last_byte", 4, kFileSize - 1, lv::core::kTraceReadMalformed, 0},
    };
    const fs::path saved = m_home.root() / "trace.copy";
    fs::copy_file(traceFile(), saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is overwritten in place and not replaced, so the writer's mapping sees the
        // damage as well. That lets TraceLogDataPop be checked against the same bytes.
        fs::copy_file(saved, traceFile(), fs::copy_options::overwrite_existing);
        if (c.name != std::string("intact")) {
            const std::uint16_t v16 = static_cast<std::uint16_t>(c.value);
            // Offsets from 316 on are record lengths of 16 bits. Writing four bytes there would
            // also change the record's id, which follows directly; the header fields below 316 are
            // 32 bits wide.
            const bool lengthField = c.offset >= 316;
            patchFile(c.offset, lengthField ? static_cast<const void*>(&v16) : &c.value,
                      lengthField ? 2 : 4);
        }
        TraceReader reader;
        TraceSnapshot snap;
        ASSERT_EQ(lv::core::kTraceReadOk, reader.open());
        EXPECT_EQ(c.code, reader.read(&snap));
        EXPECT_EQ(c.records, snap.records.size());
        // the writer's own walk stops the same way
        std::uint16_t contiguous = 0;
        std::size_t popped = 0;
        if (c.code == lv::core::kTraceReadOk) {
            // Null asks for the newest record, and each result leads to the next older one until
            // null comes back. The limit of 10 keeps a walk that never ends from hanging the test.
            for (void* r = TraceLogDataPop(nullptr, &contiguous); r && popped < 10;
                 r = TraceLogDataPop(r, &contiguous)) {
                ++popped;
            }
            EXPECT_EQ(c.records, popped);
        }
    }
    // a short file
    fs::copy_file(saved, traceFile(), fs::copy_options::overwrite_existing);
    // Opening still succeeds with a file this short; the size is judged by read.
    fs::resize_file(traceFile(), 1000);
    TraceReader reader;
    TraceSnapshot snap;
    ASSERT_EQ(lv::core::kTraceReadOk, reader.open());
    EXPECT_EQ(lv::core::kTraceReadMalformed, reader.read(&snap));
    // The full size is restored before TearDown, because the writer still has the whole file
    // mapped and touching a page beyond the file's end raises SIGBUS.
    fs::copy_file(saved, traceFile(), fs::copy_options::overwrite_existing);
}

TEST_F(TraceLogTest, WriteLogFormatsOneDatedLine)
{
    const fs::path lproj = lv::paths::mainBundle() / "Contents/Resources/English.lproj";
    fs::create_directories(lproj);
    // The key is the code -50 as eight hex digits. The %n in the text must come out unchanged,
    // which shows that the text is not run as a format.
    std::ofstream(lproj / "Localizable.strings") << "\"ffffffce\" = \"bad %n argument\";\n";
    lv::plat::resetLocalizedStringsForTesting();

    struct Case
    {
        std::int16_t kind;
        std::int32_t code;
        const char* expected;
    };
    // The kind decides how the code is shown: 0 and 2 as hex digits, 1 as the system's error text,
    // 3 from the string table. Kind 3 falls back to hex digits when there is no entry, as for 7,
    // while kind 2 ignores the entry for -50.
    const Case cases[] = {
        {0, 0, "2010-02-03 12:05:09 0 0 0 \"F::g()\" \"00000000\" \"Enter Function\"\n"},
        {2, -50, "2010-02-03 12:05:09 3 2 -50 \"F::g()\" \"ffffffce\" \"Enter Function\"\n"},
        {1, 2,
         "2010-02-03 12:05:09 3 1 2 \"F::g()\" \"No such file or directory\" \"Enter "
         "Function\"\n"},
        {3, -50,
         "2010-02-03 12:05:09 3 3 -50 \"F::g()\" \"bad %n argument\" \"Enter "
         "Function\"\n"},
        {3, 7, "2010-02-03 12:05:09 3 3 7 \"F::g()\" \"00000007\" \"Enter Function\"\n"},
    };
    for (const Case& c : cases) {
        WriteLog(c.kind == 0 ? 0 : 3, "F::g()", c.kind, c.code, "Enter Function");
    }
    // A message longer than the line buffer is cut and still stored. The record is then 24 + 1,024
    // bytes long.
    const std::string longText(2000, 'x');
    WriteLog(3, "F::g()", 0, 0, longText.c_str());

    const TraceSnapshot snap = readTrace();
    ASSERT_EQ(std::size(cases) + 1, snap.records.size());
    EXPECT_EQ(1023u, snap.records[0].bytes.size() - 24 - 1);  // 1,023 bytes, padded to 1,024
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The long line was written last and is record 0, so case 0 is at index 5 and case 4 at
        // index 1.
        const auto& r = snap.records[std::size(cases) - i];
        EXPECT_EQ(0x601, r.id);
        const std::string line(r.data.begin(), r.data.end());
        // The data area is padded with zeros, so the comparison stops at the first one.
        EXPECT_EQ(std::string(cases[i].expected), line.substr(0, line.find('\0')));
    }
}

TEST_F(TraceLogTest, ConsoleLineNamesFileFunctionLineAndCode)
{
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    // Only the part after the last slash is shown, and a name without a slash stays as it is. The
    // date has no leading zeros, the code has eight hex digits, and the %s of the message is
    // printed as plain text.
    ConsoleLogPrint(42, "/src/LvDeviceCtl/Model.cpp", "Model::Open()", -50, "open %s failed");
    ConsoleLogPrint(7, "NoSlash.cpp", "f()", 0x1F, "x");
    // TearDown does not reset the console, and the recorder is local, so it has to be taken out
    // before an assertion can leave the function.
    lv::plat::setConsoleForTesting(nullptr);
    const auto lines = console.entries();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(
        "[Lumivane Manager]  2010/2/3  12:5:9  Model.cpp  Model::Open()  L42  0xffffffce  "
        "open %s failed\n",
        lines[0].line);
    EXPECT_EQ("[Lumivane Manager]  2010/2/3  12:5:9  NoSlash.cpp  f()  L7  0x0000001f  x\n",
              lines[1].line);
}

TEST_F(TraceLogTest, TerminateLogRemovesTheFileAndLaterWritesAreSkipped)
{
    EXPECT_EQ(0, TerminateLog());
    EXPECT_FALSE(fs::exists(traceFile()));
    // Writing after the end is an ordinary result with its own code, and it does not create the
    // file again. The walk answers null and the reader reports that there is no file.
    EXPECT_EQ(kTraceNoFile, WriteTraceLog(0x201, 8, "12345678", nullptr));
    std::uint16_t contiguous = 0;
    EXPECT_EQ(nullptr, TraceLogDataPop(nullptr, &contiguous));
    TraceReader reader;
    EXPECT_EQ(lv::core::kTraceReadNoFile, reader.open());
}

TEST_F(TraceLogTest, ConcurrentWritersKeepEveryStoredRecordWhole)
{
    // 4 * 300 records of 72 bytes make 86,400 bytes, far less than the ring. Nothing is
    // overwritten, so the number read must equal the number stored.
    constexpr int kThreads = 4;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stored] {
            const std::vector<std::uint8_t> data(40, static_cast<std::uint8_t>(t));
            for (int i = 0; i < 300; ++i) {
                // A busy lock may drop a record, so only the successful writes are counted. The id
                // and the fill both carry the thread's number, which exposes a record mixed from
                // two threads.
                stored += WriteTraceLog(static_cast<std::uint16_t>(0x300 + t), 40, data.data(),
                                        "thread") == kTraceStored;
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const TraceSnapshot snap = readTrace();
    EXPECT_EQ(static_cast<std::size_t>(stored.load()), snap.records.size());
    for (const auto& r : snap.records) {
        ASSERT_EQ(72u, r.bytes.size());  // 24 + 40 + "thread" and its zero, padded to 8
        EXPECT_EQ(std::vector<std::uint8_t>(40, static_cast<std::uint8_t>(r.id - 0x300)), r.data);
        EXPECT_EQ("thread", r.text);
    }
}

TEST_F(TraceLogTest, TerminateLogWaitsForWritersOnOtherThreads)
{
    std::atomic<bool> stop{false};
    std::atomic<int> skipped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // The threads use the local variables by reference, so they must be joined before the
        // function returns.
        threads.emplace_back([&] {
            while (!stop) {
                skipped += WriteLogOrSkip();
            }
        });
    }
    // Waits until a record has really been stored; otherwise the log could end before any writer
    // has used the mapping.
    while (fileU32(8) == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(0, TerminateLog());  // unmaps while the others write: they must never touch it
    // Three skipped writes show that the writers went on after the end and met the missing file.
    // They may come from the same thread.
    while (skipped.load() < 3) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& th : threads) {
        th.join();
    }
}

TEST(TraceSysInfo, Str2IntTakesTheLowByteOfUpToFourNumbers)
{
    struct Case
    {
        const char* text;
        std::uint8_t bytes[4];
    };
    // Numbers are separated by dots, and reading one stops at the first character that is not a
    // digit, so 0-18-amd64 counts as 0. 300 keeps its low byte, 300 - 256 = 44, and -1 becomes
    // 0xFF. A fifth number is ignored.
    const Case cases[] = {
        {"8.11.1", {8, 11, 1, 0}}, {"6.1.0-18-amd64", {6, 1, 0, 0}},
        {"1.0.3", {1, 0, 3, 0}},   {"300.2", {44, 2, 0, 0}},
        {"a.b.c", {0, 0, 0, 0}},   {"1.2.3.4.5", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},        {"99999999999.-1", {0xFF, 0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with nines, so a missing number shows only when Str2Int really writes the zero.
        std::uint8_t out[4] = {9, 9, 9, 9};
        ASSERT_EQ(0, Str2Int(c.text, out));
        EXPECT_EQ(0, std::memcmp(c.bytes, out, 4));
    }
    std::uint8_t out[4] = {};
    EXPECT_EQ(1, Str2Int(nullptr, out));
}

TEST(TraceSysInfo, SystemVersionBytesFollowTheEmulatedVersion)
{
    struct Case
    {
        std::uint32_t bcd;
        std::uint8_t bytes[3];
    };
    // Each hex digit after the 10 is one part of the version: 0x1039 is 10.3.9. With 0 nothing is
    // emulated and 10.6.8 is reported.
    const Case cases[] = {{0, {10, 6, 8}}, {0x1039, {10, 3, 9}}, {0x1049, {10, 4, 9}}};
    for (const Case& c : cases) {
        lv::core::setEmulatedSystemVersionForTesting(c.bcd);
        // The processor count is in the first four bytes and the version in the next three, with a
        // zero after it.
        std::uint8_t info[12] = {};
        ASSERT_EQ(0, GetSysInfo(info));
        EXPECT_EQ(0, std::memcmp(c.bytes, info + 4, 3)) << std::hex << c.bcd;
        EXPECT_EQ(0, info[7]);
        std::uint32_t processors = 0;
        std::memcpy(&processors, info, 4);
        EXPECT_GE(processors, 1u);
    }
    // The emulated version is global and would otherwise stay set for later tests.
    lv::core::setEmulatedSystemVersionForTesting(0);
    EXPECT_EQ(0, GetSysInfo(nullptr));
}

}  // namespace

TEST(TraceSysInfo, TheEnvironmentsSystemVersionIsHexBcdWithinTheTenSeries)
{
    // The text is read as hex, so 10ff is accepted although it is not decimal. 1019 and 1100 lie
    // just outside the accepted range and give 0. The whole text must be a number: the dot in 10.4
    // and the x in 1049x make it invalid.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1049", 0x1049}, {"1020", 0x1020}, {"10ff", 0x10FF}, {"1019", 0},
        {"1100", 0},      {"10.4", 0},      {"", 0},          {"1049x", 0}};
    for (const auto& [text, bcd] : cases) {
        setenv("LV_SYSTEM_VERSION", text, 1);
        EXPECT_EQ(bcd, lv::core::detail::systemVersionFromEnvironment()) << text;
    }
    // Removes the variable for the tests that follow, and checks that an unset variable gives 0
    // just as an empty one does.
    unsetenv("LV_SYSTEM_VERSION");
    EXPECT_EQ(0u, lv::core::detail::systemVersionFromEnvironment());
}
