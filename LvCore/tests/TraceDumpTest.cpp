// System-log events and trace dumps: the line, the 0x701 record, the dump file's name and
// layout, pruning per model, and the failures that lose the dump but keep the line.
#include "lvcore/SysLogEvents.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TraceLog.h"
#include "lvcore/TraceReader.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SharedMemory.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 2010-02-03 12:05:09 UTC and 7 microseconds: the sub-second number is the microsecond
// counter modulo 1000
const lv::Clock::WallTime kDumpTime =
    lv::Clock::WallTime(std::chrono::seconds(1'265'198'709) + std::chrono::microseconds(7));

// Reads the whole file into memory. A file that cannot be opened gives an empty vector, so the
// caller has to check the size before it looks at any offset.
std::vector<std::uint8_t> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the four bytes out with memcpy because an offset in a dump need not be aligned for a
// 32-bit load. The value is taken in the host's byte order and the offset is not checked: four
// bytes must follow it.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t off)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t off)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + off, 2);
    return v;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared. A
// missing folder makes directory_iterator throw; the tests of lost dumps therefore ask fs::exists
// first.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fixture with its own home folder, a clock that stands still at kDumpTime and a recorder in place
// of the system log. m_scopedClock holds on to m_clock and must stay declared after it.
class TraceDumpTest : public ::testing::Test
{
protected:
    // The order counts: time zone, clock, Info.plist and string table are in place before InitLog,
    // which stamps the trace's start time. The dump test later expects that stamp to equal
    // kDumpTime.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        m_clock.setWall(kDumpTime);
        writeInfo({{"CFBundleShortVersionString", "1.0.3"}});
        const fs::path lproj = lv::paths::mainBundle() / "Contents/Resources/English.lproj";
        fs::create_directories(lproj);
        // The temporary stream closes at the end of the statement, so the table is complete on
        // disk before the strings are reset. Event texts are keyed by the code as five digits, for
        // example 00100 for code 100. SYS_LOG_INFO is the prefix of a line and takes the date, the
        // model, the code and the severity in that order.
        std::ofstream(lproj / "Localizable.strings")
            << "\"SYS_LOG_INFO\" = \"%@ [%@] %@ %@: \";\n"
               "\"00100\" = \"opened %@ at %@\";\n"
               "\"20000\" = \"download of %@ to %@ failed\";\n"
               "\"20102\" = \"dump %@ not written\";\n"
               "\"10000\" = \"calibration %n%s%@ failed\";\n";
        lv::plat::resetLocalizedStringsForTesting();
        lv::plat::setSysLogForTesting(&m_sysLog);
        ResetLogEventStateForTesting();
        dwTrcOnOffFlg = kTraceFlagsAllOn;
        InitLog();
    }
    void TearDown() override
    {
        // The log is shut down before its lock files are removed. The recorder is a member of this
        // fixture, so the global pointer to it has to be cleared here, before the member is
        // destroyed.
        TerminateLog();
        for (const char* base : {"lvlogbuf.semlock0001", "lvlogbuf.Fulllock0001"}) {
            fs::path lock;
            if (lv::paths::sharedLockFile(base, &lock) == 0) {
                (void)lv::plat::SemaphoreFile::remove(lock);
            }
        }
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        lv::core::setEmulatedSystemVersionForTesting(0);
        ResetLogEventStateForTesting();
        dwTrcOnOffFlg = kTraceFlagsAllOn;
    }

    // An ASSERT in a helper returns from the helper only. A failed write marks the test as failed,
    // but the calling code still runs on.
    static void writeInfo(const lv::plist::Dict& info)
    {
        const fs::path dir = lv::paths::mainBundle() / "Contents";
        fs::create_directories(dir);
        ASSERT_EQ(0, lv::plist::writeFile(dir / "Info.plist", lv::plist::Value(info)));
    }
    static fs::path dumpDir() { return lv::paths::logsDir() / "Lumivane"; }
    // Sets model K6200 and the three names that event texts can insert, then the id bytes. Part 0
    // takes three bytes, part 1 one byte and part 2 four; they land in kElcMem at offsets 0, 3 and
    // 8, with the version 1.0.3 between them at offset 4. DeviceRegistInfo answers 1 for success,
    // SetLogEvtCommonInfo 0.
    static void openScanner()
    {
        SetDeviceNameWithID(0x1200);
        ASSERT_EQ(1, DeviceRegistInfo(kLogNameDevice, "K6200 unit"));
        ASSERT_EQ(1, DeviceRegistInfo(kLogNameFirmware, "/fw/k6200.bin"));
        ASSERT_EQ(1, DeviceRegistInfo(kLogNameUsbLocation, "0x14200000"));
        const std::uint8_t id3[3] = {0xA1, 0xA2, 0xA3};
        const std::uint8_t id1 = 0xB1;
        const std::uint8_t id4[4] = {0xC1, 0xC2, 0xC3, 0xC4};
        ASSERT_EQ(0, SetLogEvtCommonInfo(0, id3));
        ASSERT_EQ(0, SetLogEvtCommonInfo(1, &id1));
        ASSERT_EQ(0, SetLogEvtCommonInfo(2, id4));
        // An unknown part number and a null pointer are both refused with 1. The comparisons with
        // kElcMem in the tests show that the bytes set before stay as they were.
        EXPECT_EQ(1, SetLogEvtCommonInfo(3, id4));
        EXPECT_EQ(1, SetLogEvtCommonInfo(0, nullptr));
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& e : m_sysLog.entries()) {
            out.push_back(e.line);
        }
        return out;
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scopedClock{m_clock};
    lv::plat::RecordingSysLog m_sysLog;
};

// elcMem as openScanner and version 1.0.3 leave it
const std::uint8_t kElcMem[12] = {0xA1, 0xA2, 0xA3, 0xB1, 1, 0, 3, 0, 0xC1, 0xC2, 0xC3, 0xC4};

TEST_F(TraceDumpTest, InfoEventLogsLineAndRecordWithoutDump)
{
    openScanner();
    const std::uint8_t data[4] = {1, 2, 3, 4};
    // The two numbers 5 and 6 come back in the record as 16-bit fields at offsets 12 and 14. The
    // listed names fill the placeholders of the text.
    ASSERT_EQ(kSysLogOk, WriteSysLog(nullptr, kLvEvtScannerOpened, kLogSeverityInfo, 5, 6,
                                     sizeof data, data, {kLogNameDevice, kLogNameUsbLocation}));
    EXPECT_EQ(std::vector<std::string>{"2010/02/03_12:05:09(UTC) [K6200] 00100 INFO: opened "
                                       "K6200 unit at 0x14200000"},
              lines());
    EXPECT_TRUE(filesIn(dumpDir()).empty());

    lv::core::TraceReader reader;
    lv::core::TraceSnapshot snap;
    ASSERT_EQ(0, reader.open());
    ASSERT_EQ(0, reader.read(&snap));
    // Exactly one record: neither InitLog nor the calls in openScanner leave one in the ring.
    ASSERT_EQ(1u, snap.records.size());
    const auto& r = snap.records[0];
    EXPECT_EQ(0x701, r.id);
    // The event's data follows a fixed part of 24 bytes: 24 + 4 = 28, rounded up to the next
    // multiple of 8. The assertion also guards the offsets read below.
    ASSERT_EQ(32u, r.data.size());  // 24 + 4, padded
    EXPECT_EQ(0, std::memcmp(kElcMem, r.data.data(), 12));
    EXPECT_EQ(5, u16At(r.data, 12));
    EXPECT_EQ(6, u16At(r.data, 14));
    EXPECT_EQ(static_cast<std::uint32_t>(getpid()), u32At(r.data, 16));
    EXPECT_EQ(0, std::memcmp(data, r.data.data() + 24, 4));
}

TEST_F(TraceDumpTest, ErrorEventDumpsTheRingAndClearsIt)
{
    openScanner();
    // Each byte holds its own index, so a copy that is shifted or cut short cannot compare equal.
    std::uint8_t eeprom[256];
    for (int i = 0; i < 256; ++i) {
        eeprom[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(1, LogEvtSetEeprom(eeprom));
    // Puts a text record into the ring before the event, so that the dump has two records whose
    // order can be checked.
    WriteLog(0, "Dev::Download()", 0, 0, "Enter Function");
    const std::uint8_t data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(kSysLogOk, WriteSysLog(nullptr, kLvEvtFirmwareDownloadFailed, kLogSeverityErr, 2, 7,
                                     sizeof data, data, {kLogNameDevice, kLogNameFirmware}));
    // the firmware file comes first in this event's text
    EXPECT_EQ(std::vector<std::string>{"2010/02/03_12:05:09(UTC) [K6200] 20000 ERR: download "
                                       "of /fw/k6200.bin to K6200 unit failed"},
              lines());

    const fs::path dump = dumpDir() / "k6200_log_20100203_120509_007.bin";
    ASSERT_EQ(std::vector<std::string>{dump.filename().string()}, filesIn(dumpDir()));
    const std::vector<std::uint8_t> b = readBytes(dump);
    // Four cause bytes, the fixed part of 24 and the 8 data bytes make 36. The ring block
    // therefore starts at 328 + 36 = 364.
    const std::uint32_t eventBlock = 24 + 8 + 4;
    ASSERT_GE(b.size(), 328u + eventBlock + 24);
    EXPECT_EQ(0, std::memcmp("L3M", b.data(), 3));
    EXPECT_EQ(0, b[3]);  // a little-endian writer
    EXPECT_EQ(1u, u32At(b, 4));
    // The lengths of the first three blocks: 64 + 264 = 328 is where the event block starts, and
    // its own length of 36 leads on to the ring block. A change to one length moves the later
    // offsets in this test.
    EXPECT_EQ(64u, u32At(b, 8));
    EXPECT_EQ(264u, u32At(b, 12));
    EXPECT_EQ(eventBlock, u32At(b, 16));
    // Year, month, weekday and day, hour, minute, second, then the sub-second number. 3 February
    // 2010 was a Wednesday, so weekday and day are both 3.
    const std::uint16_t when[8] = {2010, 2, 3, 3, 12, 5, 9, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(when[i], u16At(b, 32 + 2 * i)) << i;
    }
    const std::uint8_t version[4] = {10, 6, 8, 0};
    EXPECT_EQ(0, std::memcmp(version, b.data() + 52, 4));
    EXPECT_EQ(0, std::memcmp(eeprom, b.data() + 64, 256));
    // The last two bytes are the event code, low byte first: 20000 is 78 * 256 + 32, which gives
    // 32 and 78.
    const std::uint8_t cause[4] = {1, 2, 20000 & 0xFF, 20000 >> 8};
    EXPECT_EQ(0, std::memcmp(cause, b.data() + 328, 4));
    EXPECT_EQ(0, std::memcmp(kElcMem, b.data() + 332, 12));
    EXPECT_EQ(0, std::memcmp(data, b.data() + 332 + 24, 8));

    // the ring block: the event's own 0x701 record, then the text line, each whole
    const std::size_t ring = 328 + eventBlock;
    // The length counts the ring block's own 24-byte head as well as the records, so adding it to
    // the block's start must give the file's size.
    const std::uint32_t ringLength = u32At(b, ring);
    EXPECT_EQ(b.size(), ring + ringLength);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(when[i], u16At(b, ring + 8 + 2 * i)) << i;  // the trace's start
    }
    // Walks the records as a reader of the dump would: a 16-bit length at offset 0 leads to the
    // next record, and the id is at offset 2. The newest record comes first. Ending exactly at the
    // file's size shows that no record is cut and nothing trails.
    std::size_t at = ring + 24;
    EXPECT_EQ(0x701, u16At(b, at + 2));
    at += u16At(b, at);
    EXPECT_EQ(0x601, u16At(b, at + 2));
    at += u16At(b, at);
    EXPECT_EQ(b.size(), at);

    // A successful dump empties the live ring and takes back the wrapped mark, so the next dump
    // does not repeat these records.
    lv::core::TraceReader reader;
    lv::core::TraceSnapshot snap;
    ASSERT_EQ(0, reader.open());
    ASSERT_EQ(0, reader.read(&snap));
    EXPECT_TRUE(snap.records.empty());
    EXPECT_FALSE(snap.wrapped);
}

TEST_F(TraceDumpTest, DumpWithoutSysLogRecordsHoldsAnEmptyRingBlock)
{
    // With the system-log category off, the event leaves no 0x701 record, yet a warning still
    // makes a dump. No device was named here, so file and line carry the model K230M.
    dwTrcOnOffFlg = 0x80000000;  // text lines only
    ASSERT_EQ(kSysLogOk, WriteSysLog(nullptr, kLvEvtCalibrationFailed, kLogSeverityWarn, 0, 0, 0,
                                     nullptr, {}));
    const auto names = filesIn(dumpDir());
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("k230m_log_20100203_120509_007.bin", names[0]);
    const std::vector<std::uint8_t> b = readBytes(dumpDir() / names[0]);
    // No event data: the event block is 4 + 24 = 28 bytes, and the ring block is its 24-byte head
    // alone, 380 bytes in all.
    EXPECT_EQ(328u + 28 + 24, b.size());
    EXPECT_EQ(24u, u32At(b, 328 + 28));
    // a localized text is filled, never run as a printf format
    ASSERT_EQ(1u, lines().size());
    EXPECT_EQ("2010/02/03_12:05:09(UTC) [K230M] 10000 WARN: calibration %n(null)(null) failed",
              lines()[0]);
}

TEST_F(TraceDumpTest, EleventhDumpRemovesTheOldestOfThatModelOnly)
{
    fs::create_directories(dumpDir());
    std::vector<std::string> before;
    // The time stamp in a name has a fixed width, so sorting by name is sorting by date. These are
    // the ten dumps that may stay before a new one arrives.
    for (int day = 1; day <= 10; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "k6200_log_201001%.2d_090000_000.bin", day);
        before.push_back(name);
    }
    before.push_back("k6400_log_20000101_000000_000.bin");  // older, but another model
    before.push_back("k6200_notes.txt");
    for (const std::string& n : before) {
        std::ofstream(dumpDir() / n) << "x";
    }
    // Gives the new dump the k6200 prefix, so that it counts together with the ten above.
    SetDeviceNameWithID(0x1200);
    ASSERT_EQ(kSysLogOk,
              WriteSysLog(nullptr, kLvEvtCalibrationFailed, kLogSeverityErr, 0, 0, 0, nullptr, {}));
    // Only the entry for 1 January is missing from the expected list. The other model's dump and
    // the text file do not count towards the ten and stay, although the dump has the earlier date.
    std::vector<std::string> expected(before.begin() + 1, before.end());
    expected.push_back("k6200_log_20100203_120509_007.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, filesIn(dumpDir()));
}

TEST_F(TraceDumpTest, BusyTraceLockLosesTheDumpButKeepsTheLine)
{
    fs::path lockFile;
    ASSERT_EQ(0, lv::paths::sharedLockFile("lvlogbuf.semlock0001", &lockFile));
    // A second handle on the same lock file stands for another holder. While it has the lock, the
    // event cannot read the ring for its dump.
    lv::plat::SemaphoreFile other;
    ASSERT_EQ(0, lv::plat::SemaphoreFile::open(lockFile, &other));
    ASSERT_EQ(lv::plat::SemaphoreFile::Try::Taken, other.tryWait());
    EXPECT_EQ(kSysLogLockBusy,
              WriteSysLog(nullptr, kLvEvtCalibrationFailed, kLogSeverityErr, 0, 0, 0, nullptr, {}));
    ASSERT_EQ(0, other.post());
    EXPECT_EQ(1u, lines().size());
    // A folder that was never made and an empty one both count as no dump.
    EXPECT_FALSE(fs::exists(dumpDir()) && !filesIn(dumpDir()).empty());
}

TEST_F(TraceDumpTest, EventsThatCannotBeWrittenLogNothing)
{
    struct Case
    {
        const char* name;
        std::int32_t code;
        std::uint32_t system;
        bool versionReadable;
        std::int32_t result;
    };
    const Case cases[] = {
        {"no_version", kLvEvtScannerOpened, 0, false, kSysLogNoVersion},
        {"code_without_key", 12345, 0, true, kSysLogNoText},
        {"no_text_on_10_2", kLvEvtHardwareError, 0x1028, true, kSysLogNoText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Info.plist is rewritten after SetUp has already called InitLog, so the first case shows
        // that the version is looked up when the event is written. Code 12345 has no entry in the
        // table from SetUp, and 0x1028 stands for system 10.2.8.
        writeInfo(c.versionReadable ? lv::plist::Dict{{"CFBundleShortVersionString", "1.0.3"}}
                                    : lv::plist::Dict{});
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        EXPECT_EQ(c.result,
                  WriteSysLog(nullptr, c.code, kLogSeverityErr, 0, 0, 0, nullptr, {0, 1, 2}));
        lv::core::setEmulatedSystemVersionForTesting(0);
    }
    // The events have error severity, which dumps in the tests above. Here both the line and the
    // dump must be absent, so the refusal comes before either is written.
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(fs::exists(dumpDir()) && !filesIn(dumpDir()).empty());
}

TEST_F(TraceDumpTest, FailedDumpFileIsReportedAsEvent20102)
{
    // A plain file where a folder is needed makes the creation of the folder fail for certain,
    // whatever rights the test runs with.
    const fs::path notAFolder = m_home.root() / "plain-file";
    std::ofstream(notAFolder) << "x";
    const std::uint8_t image[8] = {};
    const std::uint16_t when[8] = {2010, 2, 3, 3, 12, 5, 9, 7};
    EXPECT_EQ(kDumpFolderCreate, LogTrcFileOut(sizeof image, image, when, notAFolder.c_str()));
    EXPECT_EQ(kSysLogBadArgument, LogTrcFileOut(0, image, when, notAFolder.c_str()));
    const fs::path inside = notAFolder / "sub";
    EXPECT_EQ(kDumpFolderUnreadable, LogTrcMaintenanceFolder(inside.c_str()));
    // Three calls fail but two lines are expected, so one failure is silent. No dump name is
    // registered, which is why the placeholder reads (null).
    EXPECT_EQ(std::vector<std::string>(
                  2, "2010/02/03_12:05:09(UTC) [K230M] 20102 ERR: dump (null) not written"),
              lines());
}

TEST(TraceEventNames, ProductIdPicksModelNameAndUnknownIdKeepsIt)
{
    struct Case
    {
        std::uint16_t id;
        const char* model;
    };
    // The order matters, because the name is kept between the calls: 0x1234 is unknown and must
    // still show K6400 from the entry before it. 0x117F is known, since it changes K6200 to K230M.
    const Case cases[] = {{0x11ED, "K6400"},
                          {0x1234, "K6400"},
                          {0x1156, "K230M"},
                          {0x1200, "K6200"},
                          {0x117F, "K230M"}};
    lv::test::TempHome home;
    lv::plat::RecordingSysLog sysLog;
    lv::plat::setSysLogForTesting(&sysLog);
    const fs::path lproj = lv::paths::mainBundle() / "Contents/Resources/English.lproj";
    fs::create_directories(lproj);
    // The position in %2$@ picks the model alone out of the prefix arguments. The table has no
    // text for the event, so the expected line ends with the bare number 00100.
    std::ofstream(lproj / "Localizable.strings") << "\"SYS_LOG_INFO\" = \"%2$@ \";\n";
    lv::plat::resetLocalizedStringsForTesting();
    ResetLogEventStateForTesting();
    for (const Case& c : cases) {
        SetDeviceNameWithID(c.id);
        EXPECT_EQ(kSysLogOk, TraceLogErrReport(kLvEvtScannerOpened, 0, 0, 0, 0, nullptr, nullptr));
    }
    const auto entries = sysLog.entries();
    ASSERT_EQ(std::size(cases), entries.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(std::string(cases[i].model) + " 00100", entries[i].line);
    }
    // The recorder is a local variable, so the global pointer has to be cleared before the
    // function returns.
    lv::plat::setSysLogForTesting(nullptr);
    lv::plat::resetLocalizedStringsForTesting();
    ResetLogEventStateForTesting();
}

}  // namespace
