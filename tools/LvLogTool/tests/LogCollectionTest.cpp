// Log collection: the ring dumped, the model's dumps and the system log archived as tar.
#include "lvlogtool/LogCollection.h"

#include "lvcore/TraceLog.h"
#include "lvlogtool/ScannerWatch.h"
#include "lvlogtool/TraceRing.h"
#include "lvplat/Paths.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace lv::logtool;

// name -> contents of every member of a ustar archive; checks each header's checksum
std::map<std::string, std::string> readTar(const fs::path& archive)
{
    std::ifstream in(archive, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Tar output is padded to whole records of 20 blocks of 512 bytes. An archive that could not
    // be opened has size 0 and passes here, so callers must check the members.
    EXPECT_EQ(0u, bytes.size() % 10240);
    std::map<std::string, std::string> members;
    std::size_t pos = 0;
    // A header that starts with a zero byte is the end marker, since a member's name is never
    // empty.
    while (pos + 512 <= bytes.size() && bytes[pos] != '\0') {
        const std::string header = bytes.substr(pos, 512);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i) {
            // The checksum is taken with its own field, bytes 148 to 155, counted as eight spaces.
            sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(header[i]);
        }
        EXPECT_EQ(sum, std::stoul(header.substr(148, 7), nullptr, 8));
        EXPECT_EQ("ustar", header.substr(257, 5));
        const std::size_t size = std::stoul(header.substr(124, 11), nullptr, 8);
        // The name ends at the first zero, which holds for names under 100 bytes. A repeated name
        // replaces the earlier entry, so the map's size counts distinct names.
        members[header.substr(0, header.find('\0'))] = bytes.substr(pos + 512, size);
        // Contents are padded to whole blocks: a 700-byte member takes 512 + 1024 bytes, and an
        // empty one just its header.
        pos += 512 + (size + 511) / 512 * 512;
    }
    return members;
}

// The whole collection as the window runs it: the dump and the listing, then the archive.
CollectionResult collect(const fs::path& destination, const LogTexts& texts,
                         const SystemLogSource& systemLog)
{
    // The inner call is an argument and so is finished before archiveLogs() starts; the new dump
    // can therefore be among the files archived.
    return archiveLogs(destination, dumpAndListLogs(systemLog), texts, systemLog);
}

// journalctl as a fake: its output and exit status per boot asked for; every other program
// is missing.
class FakeJournal final : public lv::plat::CommandRunner
{
public:
    struct Reply
    {
        int status = 0;
        std::string out;
    };
    std::string findProgram(std::string_view name) override
    {
        // An empty path is how a missing program is reported.
        return present && name == "journalctl" ? "/fake/journalctl" : std::string();
    }
    std::int32_t run(const std::vector<std::string>& argv, const lv::plat::OutputSink& out,
                     int* exitStatus) override
    {
        calls.push_back(argv);
        // The fourth argument must be the --boot option, so callers have to pass at least four. A
        // boot without an entry behaves like one the journal does not have: status 1 and no
        // output.
        const Reply reply = boots.count(argv[3]) ? boots.at(argv[3]) : Reply{1, ""};
        if (out && !reply.out.empty()) {
            out(reply.out);
        }
        *exitStatus = reply.status;
        // 0 says that the program was run; its own failure is told only through exitStatus.
        return 0;
    }
    std::int32_t runInheriting(const std::vector<std::string>&, int* exitStatus) override
    {
        *exitStatus = -1;
        return -43;  // runs nothing with the process's own streams
    }

    bool present = true;
    std::map<std::string, Reply> boots;  // by the --boot argument
    std::vector<std::vector<std::string>> calls;
};

// Runs each test with an empty home, a clock set by hand and the trace ring mapped for writing.
// The model is a global, so it is put back to 0 before and after each test.
class LogCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 0 stands for the K230M, hence the k230m names in the tests. The leading :: on the calls
        // below picks the trace library's functions, as lv::logtool has functions of the same
        // names.
        g_Device = 0;
        ::InitLog();
        // 1233403200 is 2009-01-31 12:00:00 UTC; the file names expected below rely on local time
        // being UTC.
        clock.setWall(lv::Clock::WallTime(std::chrono::seconds(1233403200)));
    }
    void TearDown() override
    {
        ::TerminateLog();
        g_Device = 0;
    }

    lv::test::TempHome home;
    lv::test::ManualClock clock;
    // Declared after clock because it refers to it: members are destroyed in reverse order, so the
    // reference is given up first.
    lv::test::ScopedClock scoped{clock};
};

// The console log, where the programs' own lines go (the device chains' notes on pages not
// cut out, the orientation's decisions), is collected with the dumps: it was left out.
TEST_F(LogCollectionTest, ArchiveHoldsNewDumpOldDumpsOfModelConsoleLogAndSystemLog)
{
    // The record has to be in the ring before collect() runs, because the new dump is searched for
    // its text below.
    ASSERT_EQ(kTraceStored, WriteTraceLog(0x601, 5, "hello", "text"));
    fs::create_directories(logFolder());
    std::ofstream(logFolder() / "k230m_log_20090101_000000_000.bin") << "old dump";
    // Must stay out of the archive: only dumps with the current model's prefix belong in it, which
    // the count of five members confirms.
    std::ofstream(logFolder() / "k6400_log_20090101_000000_000.bin") << "other model";
    std::ofstream(lv::paths::logsDir() / "Console.log.1") << "older console lines\n";
    std::ofstream(lv::paths::logsDir() / "Console.log") << "console lines\n";
    const fs::path syslog = home.root() / "syslog";
    // More than one tar block, so the padding after a member is exercised too.
    std::ofstream(syslog) << std::string(700, 's');
    const fs::path destination = home.root() / "out";
    fs::create_directories(destination);

    LogTexts texts;
    ASSERT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES));
    FakeJournal journal;
    const CollectionResult r = collect(destination, texts, {syslog, &journal});
    ASSERT_EQ(kArchiveOk, r.code);
    EXPECT_TRUE(journal.calls.empty());  // the syslog file is the system log
    EXPECT_EQ("Log_K230M_20090131_120000.tar", r.archive);
    EXPECT_EQ(
        "The logs were saved as Log_K230M_20090131_120000.tar in " + destination.string() + ".",
        r.message);
    // The collection unmaps the tool's view of the ring when it is done, which is why the second
    // dump below has to call InitLog() again.
    EXPECT_FALSE(isLogMapped());

    const auto members = readTar(destination / r.archive);
    ASSERT_EQ(5u, members.size());
    EXPECT_EQ("old dump", members.at("k230m_log_20090101_000000_000.bin"));
    EXPECT_EQ("older console lines\n", members.at("Console.log.1"));
    EXPECT_EQ(0u, members.at("Console.log").find("console lines\n"));  // and the tool's own
    EXPECT_EQ(std::string(700, 's'), members.at("syslog"));
    // The last three digits are the monotonic microseconds modulo 1000, so advancing the clock by
    // whole seconds leaves them at 000.
    const std::string& dump = members.at("k230m_log_20090131_120000_000.bin");
    EXPECT_EQ(0, dump.compare(0, 3, "L3M"));
    EXPECT_NE(std::string::npos, dump.find("hello"));

    // the ring was emptied: a second collection's dump has no records
    ASSERT_EQ(kLogOk, lv::logtool::InitLog());
    // Gives the next dump a new name. LogTrcFileOut() opens for appending, so a dump with the same
    // name would be added to the earlier one and spoil the size checked below.
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(kLogOk, LogTrcOutPut(0, 1, 0, nullptr, logFolder().c_str(), nullptr));
    // Header 64, block 264, cause 4 with no event, and ring header 24 make 356; any record left in
    // the ring would add its length.
    EXPECT_EQ(356u, fs::file_size(logFolder() / "k230m_log_20090131_120001_000.bin"));
    lv::logtool::TerminateLog();
}

TEST_F(LogCollectionTest, FailedArchiveLeavesNothingAndSaysSo)
{
    LogTexts texts;
    ASSERT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES));
    // The destination does not exist, and neither a syslog file nor a command runner is given.
    const CollectionResult r =
        collect(home.root() / "missing-folder", texts, {home.root() / "no-syslog", nullptr});
    EXPECT_NE(kArchiveOk, r.code);
    EXPECT_EQ("The logs could not be saved.", r.message);
    // The destination must not be created as a side effect of the failed attempt.
    EXPECT_FALSE(fs::exists(home.root() / "missing-folder"));
}

TEST_F(LogCollectionTest, WithoutASyslogFileTheArchiveHoldsTheJournalOfThisAndThePreviousBoot)
{
    LogTexts texts;
    ASSERT_EQ(0, texts.load(LV_LOGTOOL_RESOURCES));
    fs::create_directories(logFolder());
    // Gives every case a member that has nothing to do with the journal, so an archive without a
    // system log can still be checked for its dumps.
    std::ofstream(logFolder() / "k230m_log_20090101_000000_000.bin") << "old dump";
    using Reply = FakeJournal::Reply;
    struct Case
    {
        const char* name;
        bool present;
        Reply previous;
        Reply current;
        std::optional<std::string> systemLog;  // the archive's member; none: no member
    };
    // A failed request for one boot does not drop the other's output, and with both failing the
    // archive still succeeds without the member. In the last case the replies x and y must never
    // appear, as the program is not found.
    const Case cases[] = {
        {"both boots",
         true,
         {0, "Jan 30 boot one\n"},
         {0, "Jan 31 boot two\n"},
         "Jan 30 boot one\nJan 31 boot two\n"},
        {"no earlier boot kept", true, {1, ""}, {0, "Jan 31 boot two\n"}, "Jan 31 boot two\n"},
        {"journal not readable", true, {1, ""}, {1, ""}, std::nullopt},
        {"no journalctl", false, {0, "x"}, {0, "y"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path destination = home.root() / c.name;
        fs::create_directories(destination);
        FakeJournal journal;
        journal.present = c.present;
        // The keys must match the --boot arguments letter for letter, because FakeJournal looks
        // its replies up by them.
        journal.boots = {{"--boot=-1", c.previous}, {"--boot=0", c.current}};
        const CollectionResult r =
            collect(destination, texts, {home.root() / "no-syslog", &journal});
        ASSERT_EQ(kArchiveOk, r.code);
        const auto members = readTar(destination / r.archive);
        EXPECT_EQ(1u, members.count("k230m_log_20090101_000000_000.bin"));
        if (c.systemLog) {
            ASSERT_EQ(1u, members.count(kJournalCopyName));
            EXPECT_EQ(*c.systemLog, members.at(kJournalCopyName));
        } else {
            EXPECT_EQ(0u, members.count(kJournalCopyName));
        }
        if (c.present) {
            // The previous boot is asked for first, which keeps the joined text in time order, and
            // the current one is asked for even when that first request fails.
            const std::vector<std::vector<std::string>> expected = {
                {"/fake/journalctl", "--no-pager", "--quiet", "--boot=-1", "--output=short-iso"},
                {"/fake/journalctl", "--no-pager", "--quiet", "--boot=0", "--output=short-iso"}};
            EXPECT_EQ(expected, journal.calls);
        }
        // the copy is gone once the archive holds it
        fs::path temp;
        ASSERT_EQ(0, lv::paths::privateTempDir(&temp));
        for (const auto& e : fs::recursive_directory_iterator(temp)) {
            EXPECT_EQ(std::string::npos, e.path().string().find("LvLogTool-")) << e.path();
        }
        clock.advance(std::chrono::seconds(1));  // the next archive has a name of its own
    }
}

TEST(ScannerWatch, ModelFollowsScannerAndSecondScannerIsReported)
{
    lv::sim::SimBackend bus;
    int alerts = 0;
    // There is no fixture here to reset the global model, so the test does it itself at its start
    // and end.
    g_Device = 0;
    EXPECT_STREQ("K230M", currentModelName());
    EXPECT_STREQ("k230m", currentModelPrefix());

    lv::sim::DeviceConfig k6200;
    k6200.productId = 0x1200;
    k6200.locationId = 0x14100000;
    auto first = lv::sim::Device::create(k6200);
    bus.plug(*first);
    // Plugged in before the watch starts, so start() meets two devices of the vendor and must
    // count just the one with a scanner's product id.
    bus.plug({lv::sim::vendorIdFromEnvironment(), 0x2000, 0x14200000},
             lv::sim::SimBackend::scannerEndpoints());  // same vendor, not a scanner

    // Declared after bus and alerts, both of which it refers to, so it is destroyed before them.
    ScannerWatch watch(bus, [&] { ++alerts; });
    ASSERT_EQ(0u, watch.start());
    EXPECT_TRUE(watch.isConnected());
    EXPECT_STREQ("k6200", currentModelPrefix());

    bus.unplug(0x14100000);  // detached and attached again: no alert
    EXPECT_FALSE(watch.isConnected());
    // Files collected after the scanner is unplugged therefore still carry its model's name.
    EXPECT_STREQ("K6200", currentModelName());  // kept after the detach
    bus.plug(*first);
    EXPECT_EQ(0, alerts);

    lv::sim::DeviceConfig k6400;
    k6400.productId = 0x11ED;
    k6400.locationId = 0x14300000;
    auto second = lv::sim::Device::create(k6400);
    // The first scanner is attached again by now, so this one is a true second. The count is read
    // straight afterwards, which requires the callback to run within plug().
    bus.plug(*second);
    EXPECT_EQ(1, alerts);
    g_Device = 0;
}

}  // namespace
