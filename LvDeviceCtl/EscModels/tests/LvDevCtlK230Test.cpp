// The K230 device class and its ESC command layer against the simulated scanner: the exact
// exchange of a creation from the loader, the firmware cases, refused and garbled answers,
// the status chain of error 47h, the counters, the button, the scan preparation, the EEPROM
// corrections and the property checks.
//
// Contents
//   Controller, K230, K230Test   the model on the simulated scanner and its traffic
//   creation and firmware        the loader's exchange, when firmware is sent, the newest
//                                file, a file of another size
//   answers and errors           stored error reports, failed transfers, refused and garbled
//                                answers, argument checks, error codes, the shutter error
//   counters and button          the pick roller count, a button press
//   preparation                  modes, feeder check, tone table, lamp (SteppingClock)
//   EEPROM and properties        corrections, PRNU maps, property rules, the firmware's model,
//                                loading at the stack's end
#include "lvesc/LvDevCtlK230.h"

#include "EscTestHome.h"

#include "lvcore/SysLogEvents.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/EscErrors.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/Firmware.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::sim::Transfer;
using namespace lv::esc;
using Bytes = std::vector<std::uint8_t>;

// The count is atomic because scanClick() can arrive on the button thread while the test reads the
// count in a loop.
class Controller final : public QuietScanController
{
public:
    std::int32_t scanClick() override
    {
        ++clicks;
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS*, bool) override {}
    std::atomic<int> clicks{0};
};

// Publishes protected members of the model for the PRNU and property tests, and lets a test
// pretend that the device is created or that a scan is running.
class K230 final : public LvDevCtlK230
{
public:
    using LvDevCtlK230::m_byPrnuMap;
    using LvDevCtlK230::m_props;
    using LvDevCtlK230::m_wPrnuSlice;
    /// Lets the commands run on a driver opened by the test, without the button thread.
    std::atomic<bool> openedByTest{false};
    std::atomic<bool> scanning{false};

protected:
    bool escDeviceCreated() const override
    {
        return openedByTest || LvDevCtlK230::escDeviceCreated();
    }
    // Some error handling differs during a scan. The flag switches it on without a real scan, and
    // a real one still counts when the flag is false.
    bool escScanning() const override { return scanning || LvDevCtlK230::escScanning(); }
};

// Copies raw bytes, so size must match the type of the property: 1 for a face, 2 for a resolution,
// 4 for a counter.
LV_PROP prop(std::uint16_t id, const void* value, std::size_t size)
{
    LV_PROP p;
    p.id = id;
    std::memcpy(p.value.bytes, value, size);
    return p;
}

// w is a transfer from the host to the scanner and r one from the scanner to the host; the traffic
// tables below are built from these two.
Transfer w(Bytes b) { return Transfer::write(std::move(b)); }
Transfer r(Bytes b) { return Transfer::read(std::move(b)); }

// A file that cannot be opened gives an empty vector and no error, so callers check the size.
Bytes fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Builds the 96-byte identity answer: vendor in bytes 0 to 7, product in 8 to 23, revision in 24
// to 27, and zeros after that. Fixed lengths are copied, so the texts must be padded with blanks
// to 8 and 16 characters.
Bytes identity(const char* vendor, const char* product, const char* revision)
{
    Bytes b(96, 0);
    std::memcpy(b.data(), vendor, 8);
    std::memcpy(b.data() + 8, product, 16);
    std::memcpy(b.data() + 24, revision, 4);
    return b;
}

class K230Test : public EscTestHome
{
protected:
    K230Test()
    {
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "Firmware");
        fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K230.icm", resources / "Lumivane K230.icm");
        for (const char* name : {"Docmode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
        for (const fs::directory_entry& e : fs::directory_iterator(LV_FIRMWARE_DIR)) {
            // Puts the real firmware files into the bundle. Tests that need a different set empty
            // this folder first.
            fs::copy_file(e.path(), firmwareDir() / e.path().filename());
        }
        // the event lines need the version and the event texts of the main bundle
        EXPECT_EQ(0,
                  lv::plist::writeFile(
                      lv::paths::mainBundle() / "Contents/Info.plist",
                      lv::plist::Value(lv::plist::Dict{{"CFBundleShortVersionString", "1.0.0"}})));
        fs::create_directories(resources / "English.lproj");
        fs::copy_file(LV_STRINGS_FILE, resources / "English.lproj/Localizable.strings");
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
        newSysLog();
        m_model.SetScanController(&m_controller);
    }
    ~K230Test() override
    {
        (void)m_model.ReleaseDevice();
        // The recorder is destroyed together with the fixture, so the global pointer is cleared
        // while it still exists. The device is released before that, so its last lines still have
        // a recorder to go to.
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
    }

    // Forgets the event lines seen so far.
    void newSysLog()
    {
        // The assignment destroys the old recorder before the new one is installed, so call this
        // when no button thread runs that could write a line in between.
        m_sysLog = std::make_unique<lv::plat::RecordingSysLog>();
        lv::plat::setSysLogForTesting(m_sysLog.get());
    }
    // An event line with the code (five digits) and severity word was written.
    bool logged(const char* codeAndSeverity) const
    {
        // The bracket ties the text to the start of the code: "01001] INFO" matches "[01001] INFO"
        // and not the tail of a longer number.
        for (const auto& e : m_sysLog->entries()) {
            if (e.line.find(std::string("[") + codeAndSeverity) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    static fs::path firmwareDir()
    {
        return lv::paths::mainBundle() / "Contents/Resources/Firmware";
    }

    static lv::sim::DeviceConfig config(std::uint16_t product = 0x1156)
    {
        lv::sim::DeviceConfig c;
        c.productId = product;
        return c;
    }

    // Plugs a scanner; the bus entry may claim another product id.
    void plug(const lv::sim::DeviceConfig& c, std::uint16_t busProduct = 0)
    {
        m_device = lv::sim::Device::create(c);
        ASSERT_NE(nullptr, m_device);
        // A busProduct of 0 stands for the scanner's own id; another value makes the bus and the
        // firmware disagree about the model.
        m_bus.plug({m_device->vendorId(), busProduct ? busProduct : m_device->productId(),
                    m_device->locationId(), true},
                   lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        // plug() runs once per case in the loops, but the driver is initialized just once per
        // fixture, while the model is initialized again for each scanner.
        if (!m_driverStarted) {
            ASSERT_EQ(0u, m_driver.Initialize());
            m_driverStarted = true;
        }
        ASSERT_EQ(0u, m_model.Initialize(&m_driver));
    }
    // Plugs a scanner and opens it for direct commands, without threads.
    void open(const lv::sim::DeviceConfig& c, std::uint16_t busProduct = 0)
    {
        plug(c, busProduct);
        ASSERT_EQ(0u, m_driver.OpenDevice());
        // Comes after the driver is open, because from here on the model accepts commands.
        m_model.openedByTest = true;
    }
    // A running firmware of the given revision, as after an earlier session.
    static lv::sim::DeviceConfig running(const char* revision = "0100",
                                         std::uint16_t product = 0x1156)
    {
        lv::sim::DeviceConfig c = config(product);
        c.revision = revision;
        c.esc.firmwareRunning = true;
        return c;
    }
    std::string violations() const
    {
        const auto v = m_device->violations();
        return v.empty() ? "" : v.front();
    }

    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    // Built from m_bus, so it must stay declared below it. The model further down is destroyed
    // before the driver, the scanner and the bus.
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    bool m_driverStarted = false;
    Controller m_controller;
    K230 m_model;
    std::unique_ptr<lv::plat::RecordingSysLog> m_sysLog;
};

TEST_F(K230Test, CreationFromTheLoaderDownloadsStartsAndIdentifiesTheFirmware)
{
    lv::sim::DeviceConfig c = config();
    // Three different counts, so a mix-up shows: 1234 comes back from the raw table as well as
    // through the properties.
    c.eeprom.counter1 = 1234;
    c.eeprom.counter2 = 0x012345;
    c.eeprom.counter3 = 77;
    plug(c);
    // Recording starts after the scanner is plugged in, so the traffic holds the exchange of
    // CreateDevice() from its first command.
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.CreateDevice());
    std::vector<Transfer> traffic = m_device->takeTraffic();

    Bytes file = fileBytes(firmwareDir() / "230MJ_0100.nal");
    // 256 header bytes, 65536 image bytes and one check byte.
    ASSERT_EQ(65793u, file.size());
    std::uint32_t sum = 0;
    // The check byte is worked out here from the image, without the header, instead of being
    // copied from the end of the file.
    for (std::size_t i = 256; i < 65792; ++i) {
        sum += file[i];
    }
    Bytes image(file.begin() + 256, file.begin() + 65792);
    // Only the low eight bits of the sum are kept. With this byte the transfer is 65537 long,
    // which the length word 01 00 01 00 says with its low byte first.
    image.push_back(static_cast<std::uint8_t>(sum));
    const lv::LocalTime today = lv::localNow();
    const Bytes loader = identity("RADUV   ", "SCANNER         ", "0001");
    const Bytes firmware = identity("TARNOVA ", "Lumivane K230   ", "0100");
    const Bytes loaderStatus = {0x08, 0x00};
    // Loader and firmware differ in bit 0x10 of the first status byte, so the recorded status
    // shows at which point the firmware took over.
    const Bytes firmwareStatus = {0x18, 0x00};
    const Bytes ack = {0x06};
    std::vector<Transfer> expected = {
        // identity check of the loader, then the scan-ready status
        w({0x1B, 0x03}), r(loaderStatus), w({0x1B, 0x13}), r(loader), w({0x1B, 0x03}),
        r(loaderStatus),
        // the download: status, image with its length word and check byte, start
        w({0x1B, 0x03}), r(loaderStatus), w({0x1B, 0x06}), r(ack), w({0x01, 0x00, 0x01, 0x00}),
        w(image), r(ack), w({0x1B, 0x16}), r(ack), w({0x80}), r(ack), w({0x1B, 0x03}),
        r(firmwareStatus),
        // USB state, power LED, identity of the firmware
        w({0x1B, 0x03}), r(firmwareStatus), w({0x1B, 0xE1}), r(ack), w({0x01}), r(ack),
        w({0x1B, 0x03}), r(firmwareStatus), w({0x1B, 0x13}), r(firmware),
        // first use: today's date into the working table, then stored
        w({0x1B, 0x24})};
    // the table reads carry the scanner's own bytes: compare the rest after them
    ASSERT_GE(traffic.size(), expected.size() + 1);
    std::vector<Transfer> head(traffic.begin(),
                               traffic.begin() + static_cast<long>(expected.size()));
    EXPECT_EQ("", lv::sim::firstDifference(head, expected));
    // The 256 table bytes follow the last command of the expected list, which is why the size
    // check above asks for one transfer more than that list holds.
    const Bytes table = traffic[expected.size()].bytes;
    ASSERT_EQ(256u, table.size());
    // 1234 is 0x04D2, stored low byte first from offset 38.
    EXPECT_EQ(Bytes({0xD2, 0x04, 0, 0}), Bytes(table.begin() + 38, table.begin() + 42));
    // A table write names its offset and length before the data: 0x60 is 96 and 3 is the count, so
    // year, month and day land in bytes 96 to 98. The year is cut to two digits to fit one byte.
    std::vector<Transfer> tail = {
        w({0x1B, 0x14}), r(ack),
        w({0x60, 0x03, static_cast<std::uint8_t>(today.year % 100),
           static_cast<std::uint8_t>(today.month), static_cast<std::uint8_t>(today.day)}),
        r(ack), w({0x1B, 0x34}), r(ack),
        // the table for the connection event
        w({0x1B, 0x24})};
    // Starts one past the first table read, whose bytes were looked at above.
    std::vector<Transfer> rest(
        traffic.begin() + static_cast<long>(expected.size()) + 1,
        traffic.begin() + static_cast<long>(expected.size() + 1 + tail.size()));
    EXPECT_EQ("", lv::sim::firstDifference(rest, tail));
    // whatever follows is the button thread's polling
    for (std::size_t i = expected.size() + 2 + tail.size(); i < traffic.size(); i += 2) {
        // The start skips both table reads, and the step of 2 passes over the answers, so just the
        // commands are compared.
        EXPECT_EQ(Bytes({0x1B, 0x33}), traffic[i].bytes) << i;
    }

    EXPECT_TRUE(m_device->escState().firmwareRunning);
    // Five bytes include the terminating zero, so a longer revision text would fail too.
    EXPECT_EQ(0, std::memcmp("0100", m_model.props().FIRMWARE_REVISION, 5));
    LV_PROPVALUE v;
    ASSERT_EQ(0u, m_model.ReadProps(CONSUME_COUNT1, &v));
    std::uint32_t count = 0;
    std::memcpy(&count, v.bytes, 4);
    EXPECT_EQ(1234u, count);
    ASSERT_EQ(0u, m_model.ReadProps(CONSUME_COUNT2, &v));
    std::memcpy(&count, v.bytes, 4);
    EXPECT_EQ(0x012345u, count);
    ASSERT_EQ(0u, m_model.ReadProps(CONSUME_COUNT3, &v));
    std::memcpy(&count, v.bytes, 4);
    EXPECT_EQ(77u, count);
    EXPECT_EQ(0u, m_model.ReleaseDevice());
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K230Test, FirmwareIsSentOnlyWhenNeededAndEveryFailureIsTheDownloadCode)
{
    struct Case
    {
        const char* name;
        lv::sim::DeviceConfig device;
        const char* fileRevision;  // null: no file; "bad": a file with a wrong check byte
        std::uint32_t result;
        unsigned downloads;
        unsigned starts;
        const char* runningAfter;
        const char* event;  // the event line written, or null
    };
    lv::sim::DeviceConfig never = config();
    // Starting fails at every try: ten downloads with ten starts each give the 10 and 100 in the
    // table.
    never.esc.startFailures = ~0u;
    lv::sim::DeviceConfig twice = config();
    // The third start succeeds without the image being sent again, hence one download and three
    // starts.
    twice.esc.startFailures = 2;
    lv::sim::DeviceConfig jammed = config();
    jammed.esc.statusError = 0x44;  // cover open: the download goes on
    lv::sim::DeviceConfig broken = config();
    broken.esc.statusError = 0x11;  // a hardware fault stops it
    // The comparison of revisions is by character code: "00a1" counts as newer than "00A1" because
    // small letters come after capitals, so the file replaces the running firmware.
    const Case cases[] = {
        {"current_revision_nothing_sent", running("0100"), "0100", 0, 0, 0, "0100", nullptr},
        {"newer_revision_nothing_sent", running("0101"), "0100", 0, 0, 0, "0101", nullptr},
        {"older_revision_replaced", running("00FF"), "0100", 0, 1, 1, "0100", nullptr},
        {"case_counts_in_the_comparison", running("00A1"), "00a1", 0, 1, 1, "00a1", nullptr},
        {"loader_gets_the_file", config(), "0100", 0, 1, 1, "0100", nullptr},
        {"start_retried", twice, "0100", 0, 1, 3, "0100", nullptr},
        {"loader_never_starts", never, "0100", kFirmwareFailed, 10, 100, "", nullptr},
        {"feeder_condition_goes_on", jammed, "0100", 0, 1, 1, "0100", nullptr},
        {"hardware_fault_stops", broken, "0100", kFirmwareFailed, 0, 0, "", "21000] ERR"},
        {"no_file", config(), nullptr, kFirmwareFailed, 0, 0, "", "20000] ERR"},
        {"bad_check_byte", config(), "bad", kFirmwareFailed, 0, 0, "", "20001] ERR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(firmwareDir());
        fs::create_directories(firmwareDir());
        if (c.fileRevision != nullptr) {
            const bool bad = std::strcmp(c.fileRevision, "bad") == 0;
            const std::string rev = bad ? "0100" : c.fileRevision;
            Bytes file = lv::sim::makeFirmwareFile("Lumivane K230   ", rev);
            if (bad) {
                // The last byte of the file is its check byte, so adding one spoils the sum and
                // leaves the image as it was.
                ++file.back();
            }
            std::ofstream(firmwareDir() / ("230MJ_" + rev + ".nal"), std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        }
        open(c.device);
        // Opening may write lines of its own; they are dropped so that the event looked for comes
        // from the download.
        newSysLog();
        EXPECT_EQ(c.result, m_model.DownloadFirmware());
        // A null event checks nothing; it does not claim that the log stayed empty.
        if (c.event != nullptr) {
            EXPECT_TRUE(logged(c.event));
        }
        const lv::sim::EscSnapshot s = m_device->escState();
        EXPECT_EQ(c.downloads, s.downloads);
        EXPECT_EQ(c.starts, s.startCommands);
        // The revision is compared after a success alone, so the empty texts in the failing rows
        // are placeholders.
        if (c.result == 0) {
            EXPECT_TRUE(s.firmwareRunning);
            EXPECT_EQ(c.runningAfter, s.revision);
        }
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, TheNewestMatchingFileIsChosen)
{
    struct Case
    {
        std::uint16_t product;
        std::vector<const char*> files;
        const char* chosen;  // "" when none fits
    };
    // The product id decides the prefix, 230M_ for 0x117F and 230MJ_ for 0x1156, and 0100 beats
    // 00FF. The third row has three near misses: a revision of three digits, a wrong extension and
    // the other model's prefix. The fourth shows that upper and lower case are treated alike.
    const Case cases[] = {
        {0x117F, {"230M_0100.nal", "230M_00FF.nal"}, "230M_0100.nal"},
        {0x1156, {"230M_0100.nal", "230MJ_0100.nal"}, "230MJ_0100.nal"},
        {0x117F, {"230M_100.nal", "230M_0100.txt", "230MJ_0200.nal"}, ""},
        {0x117F, {"230m_0a00.NAL"}, "230m_0a00.NAL"},
        {0x11ED, {"6400_0100.txt"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        fs::remove_all(firmwareDir());
        fs::create_directories(firmwareDir());
        for (const char* name : c.files) {
            // The choice rests on the names, so one character of content will do.
            std::ofstream(firmwareDir() / name) << "x";
        }
        plug(config(c.product));
        fs::path url;
        char revision[5] = {};
        // Starts as true, so the rows without a fitting file prove that the call clears it.
        bool found = true;
        ASSERT_EQ(0, m_model.GetNalFileName(&url, revision, &found));
        EXPECT_EQ(std::string(c.chosen), url.filename().string());
        EXPECT_EQ(*c.chosen != 0, found);
        m_bus.unplug(m_device->locationId());
    }
    fs::remove_all(firmwareDir());
    fs::path url;
    char revision[5] = {};
    bool found = false;
    EXPECT_EQ(-4960, m_model.GetNalFileName(&url, revision, &found));
    // The folder is still missing here, yet the answer is -50 and not -4960: the null argument is
    // found before the folder is looked at.
    EXPECT_EQ(-50, m_model.GetNalFileName(nullptr, revision, &found));
}

// The event part of the newest dump in the log folder: the event code of its cause word,
// and the value and step of the firmware event that follows its 24-byte event header.
struct FirmwareEventSeen
{
    std::uint16_t code = 0;
    std::uint32_t value = 0;
    std::uint8_t step = 0;
};
// Takes the file with the greatest name as the newest, which relies on dump names sorting by age.
// With no folder, no file or a short dump, all fields stay 0.
FirmwareEventSeen newestFirmwareEvent()
{
    fs::path newest;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing; the loop then does not run at all.
    for (fs::directory_iterator it(lv::paths::logsDir() / "Lumivane", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (newest.empty() || it->path().filename() > newest.filename()) {
            newest = it->path();
        }
    }
    const Bytes dump = fileBytes(newest);
    FirmwareEventSeen seen;
    // 332 bytes, the 24-byte header and 8 bytes of event make 364, the least that the reads below
    // need.
    if (dump.size() >= 332 + 24 + 8) {
        // The low byte comes first: 20001 is 0x4E21 and stands in the dump as 21 4E.
        seen.code = static_cast<std::uint16_t>(dump[330] | dump[331] << 8);
        const std::size_t event = 332 + 24;
        std::memcpy(&seen.value, dump.data() + event, 4);  // little-endian, as this host
        seen.step = dump[event + 7];
    }
    return seen;
}

TEST_F(K230Test, AnUnusableFileIsRefusedWithItsOwnStepBeforeAnythingIsSent)
{
    struct Case
    {
        const char* name;
        bool shortFile;
        int readErrno;  // the disk fails the file's reads with it
        std::int16_t code;
        std::uint8_t step;
    };
    const Case kCases[] = {
        {"one byte short", true, 0, -1309, 0x21},
        {"read fails", false, EIO, -36, 0x23},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(firmwareDir());
        // Old dumps are removed, so the newest one must come from this case.
        fs::remove_all(lv::paths::logsDir() / "Lumivane");
        fs::create_directories(firmwareDir());
        Bytes file = lv::sim::makeFirmwareFile("Lumivane K230   ", "0100");
        if (c.shortFile) {
            file.pop_back();
        }
        const fs::path nal = firmwareDir() / "230MJ_0100.nal";
        std::ofstream(nal, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        // The hook fails the reads of this one file and lets others through; in the first case the
        // error number is 0 and nothing fails. It refers to variables of this loop pass, so it has
        // to be removed before the pass ends.
        lv::plat::setReadFailureForTesting(
            [&](const fs::path& p) { return p == nal ? c.readErrno : 0; });
        open(config());
        // A non-null start value that is not dereferenced here; it shows that the failed read sets
        // the pointer to null.
        K230_FIRMWARE_TBL* table = reinterpret_cast<K230_FIRMWARE_TBL*>(1);
        EXPECT_EQ(c.code, m_model.ReadFirmwareFile(nal, &table));
        EXPECT_EQ(nullptr, table);
        // Read before DownloadFirmware() below, which meets the same bad file and could write a
        // newer dump.
        const FirmwareEventSeen seen = newestFirmwareEvent();
        EXPECT_EQ(20001, seen.code);
        // The code is widened with its sign before it becomes unsigned: -36 turns into 0xFFFFFFDC,
        // as the dump holds it.
        EXPECT_EQ(static_cast<std::uint32_t>(static_cast<std::int32_t>(c.code)), seen.value);
        EXPECT_EQ(c.step, seen.step);
        EXPECT_EQ(kFirmwareFailed, m_model.DownloadFirmware());
        EXPECT_TRUE(logged("20001] ERR"));
        EXPECT_EQ(0u, m_device->escState().downloads);
        lv::plat::setReadFailureForTesting(nullptr);
        m_driver.CloseDevice();
        m_model.openedByTest = false;
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, AStoredErrorReportIsToldOnceThenTheConnectionEventReturns)
{
    lv::sim::DeviceConfig d = running();
    d.esc.keepTable = true;
    d.esc.table[96] = 9;  // first used on 9/3/5
    d.esc.table[97] = 3;
    d.esc.table[98] = 5;
    // Bytes 190 and 191 hold the stored error report. Its presence makes the first creation log
    // 01001 in place of the connection event 00100.
    d.esc.table[190] = 1;
    d.esc.table[191] = 0x77;
    plug(d);
    ASSERT_EQ(0u, m_model.CreateDevice());
    EXPECT_TRUE(logged("01001] INFO"));
    EXPECT_FALSE(logged("00100] INFO"));
    // The model clears the report in the scanner itself, so the second creation finds none and
    // logs the connection event again.
    EXPECT_EQ(0, m_device->escState().table[190]);
    EXPECT_EQ(9, m_device->escState().table[96]);  // a stored date is kept
    ASSERT_EQ(0u, m_model.ReleaseDevice());
    newSysLog();
    ASSERT_EQ(0u, m_model.CreateDevice());
    EXPECT_TRUE(logged("00100] INFO"));
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K230Test, AFailedTransferIsAnEventOnlyWhileScanning)
{
    for (const bool scanning : {true, false}) {
        lv::sim::DeviceConfig d = running();
        // The second number of a fault counts the transfers after the command from 0. For 0xD4
        // these are the first answer, the data byte and the second answer, so 1 hits the data
        // byte.
        d.esc.faults = {{0xD4, 1, lv::sim::EscFaultKind::Io}};
        open(d);
        newSysLog();
        m_model.scanning = scanning;
        // The caller gets the same code in both passes; just the event line depends on the scan.
        EXPECT_EQ(kDataWriteFailed, m_model.PaperControl(false));
        EXPECT_EQ(scanning, logged("00210] WARN"));
        m_model.scanning = false;
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, RefusedGarbledAndShortAnswersGiveTheirCodes)
{
    using lv::sim::EscFault;
    using lv::sim::EscFaultKind;
    struct Case
    {
        const char* name;
        EscFault fault;
        // A plain function pointer, so the lambdas below must not capture anything and are handed
        // the model instead.
        std::uint32_t (*call)(K230&);
        std::uint32_t code;
    };
    const auto eject = [](K230& m) { return m.PaperControl(false); };
    const auto table = [](K230& m) {
        char t[256];
        unsigned long n = 9;
        const std::uint32_t r = m.E2TRead(t, sizeof t, &n);
        // The count starts at 9. If a failed read leaves it standing, the result becomes 1 and the
        // row fails.
        return r != 0 && n != 0 ? 1u : r;  // the count is 0 after a failure
    };
    const auto feeder = [](K230& m) {
        K230_ADF_INFO a;
        return m.GetADFInformation(&a);
    };
    const auto thermistor = [](K230& m) {
        _K230_THERMISTOR_INFO t;
        return m.GetThermistor(&t);
    };
    const auto info = [](K230& m) {
        K230_HARDWARE_INFO i;
        return m.GetHardwareInfo(&i);
    };
    // The identity is 96 bytes long: 69 missing leave 27 and fail, 68 missing leave 28, which just
    // reach the end of the revision at byte 27. A refusal that gives its reason takes that
    // reason's code, while reason 0 stays a general scanner error.
    const Case cases[] = {
        {"nak_names_no_paper", {0xD4, 0, EscFaultKind::Nak, 0x42}, eject, kNoPaper},
        {"nak_without_reason_stays_a_failure",
         {0xD4, 0, EscFaultKind::Nak, 0},
         eject,
         kScannerError},
        {"second_answer_nak", {0xD4, 2, EscFaultKind::Nak, 0x44}, eject, kCoverOpen},
        {"answer_byte_00", {0xD4, 0, EscFaultKind::WrongAnswer, 0x00}, eject, kScannerError},
        {"data_write_fails", {0xD4, 1, EscFaultKind::Io}, eject, kDataWriteFailed},
        {"short_table", {0x24, 0, EscFaultKind::ShortRead, 1}, table, kReadFailed},
        {"short_feeder_answer", {0x33, 0, EscFaultKind::ShortRead, 1}, feeder, kShortData},
        {"short_thermistor_answer", {0xB5, 1, EscFaultKind::ShortRead, 1}, thermistor, kShortData},
        {"identity_of_27_bytes", {0x13, 0, EscFaultKind::ShortRead, 69}, info, kReadFailed},
        {"identity_of_28_bytes", {0x13, 0, EscFaultKind::ShortRead, 68}, info, 0},
        {"stalled_identity", {0x13, 0, EscFaultKind::Stall}, info, kReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig d = running();
        d.esc.faults = {c.fault};
        open(d);
        EXPECT_EQ(c.code, c.call(m_model));
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, ArgumentsAreRefusedBeforeTheScannerSeesThem)
{
    open(running());
    // Recording starts after the opening, so the empty traffic further down shows that none of the
    // refused calls sent a byte.
    m_device->recordTraffic(true);
    const char data[4] = {};
    EXPECT_EQ(kBadArgument, m_model.SwitchFirmware(2));
    EXPECT_EQ(kBadArgument, m_model.E2TWrite(0, 0, data));
    EXPECT_EQ(kBadArgument, m_model.E2TWrite(0, 256, data));  // the length byte cannot say 256
    // 254 + 3 is 257, one more than the 256 bytes of the table, although offset and length are
    // each fine alone.
    EXPECT_EQ(kBadArgument, m_model.E2TWrite(254, 3, data));  // past the table's end
    EXPECT_EQ(kBadArgument, m_model.SecondE2TWrite(0, 257, data));
    EXPECT_EQ(kBadArgument, m_model.SendLUT(data, 0));
    EXPECT_EQ(kBadArgument, m_model.GetADFInformation(nullptr));
    EXPECT_EQ(kBadArgument, m_model.DoClearCount(0));
    EXPECT_TRUE(m_device->takeTraffic().empty());
    // With the flag off, the base class answers that no device was created, and the command is
    // refused for that reason.
    m_model.openedByTest = false;
    K230_DEVICE_STATUS s;
    EXPECT_EQ(kNotCreated, m_model.GetHardwareStatus(&s));
}

TEST_F(K230Test, ErrorCodesMapAsTheScannerNamesThem)
{
    // The one-byte codes come from the scanner and the named ones from the command layer. A mapped
    // code must not be mapped again: 0x47 gives kShutterClosed, but kShutterClosed as input gives
    // kScannerError.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0},
        {0x11, kHardwareFault},
        {0x8A, kHardwareFault},
        {0x20, kScannerCondition},
        {0x41, kPaperJam},
        {0x42, kNoPaper},
        {0x44, kCoverOpen},
        {0x45, kDoubleFeed},
        {0x46, kScannerCondition46},
        {0x47, kShutterClosed},
        {0x82, kAgcFailed},
        {0x31, kScannerError},
        {kReadFailed, kReadFailed},
        {kNak, kScannerError},
        {kUnknownAnswer, kScannerError},
        {kShutterClosed, kScannerError},
        {kBadArgument, kBadArgument},
    };
    for (const auto& [code, mapped] : cases) {
        EXPECT_EQ(mapped, LvDevCtlK230::GetProperError(code)) << std::hex << code;
    }
}

TEST_F(K230Test, ShutterErrorDuringAScanCancelsOnceAndTheChainEnds)
{
    using lv::sim::EscFault;
    using lv::sim::EscFaultKind;
    lv::sim::DeviceConfig d = running();
    // The status reports 47h, the model answers with the cancel command 0x55, and that is refused
    // with 47h as well. Without an end to the chain, the refusal would lead to another status and
    // another cancel.
    d.esc.faults = {{0x03, 0, EscFaultKind::ReportError, 0x47, 1},
                    {0x55, 0, EscFaultKind::Nak, 0x47, 1}};
    open(d);
    m_model.scanning = true;
    m_device->recordTraffic(true);
    K230_DEVICE_STATUS s;
    // The status call itself succeeds; the scanner's error is reported in the structure.
    ASSERT_EQ(0u, m_model.GetHardwareStatus(&s));
    EXPECT_TRUE(s.bError);
    EXPECT_EQ(0x47, s.ucErrorCode);
    int cancels = 0;
    for (const Transfer& t : m_device->takeTraffic()) {
        cancels += t.out && t.bytes == Bytes({0x1B, 0x55}) ? 1 : 0;
    }
    EXPECT_EQ(1, cancels);
    m_model.scanning = false;
}

TEST_F(K230Test, ClearingThePickRollerCountWritesItsBytesAndStoresTheTable)
{
    lv::sim::DeviceConfig d = running();
    d.eeprom.counter1 = 500;
    d.eeprom.counter2 = 0x030201;
    d.eeprom.counter3 = 0x060504;
    plug(d);
    ASSERT_EQ(0u, m_model.CreateDevice());
    // Creation may store the table on its own, so the count is taken afterwards and compared as a
    // difference of one.
    const unsigned stores = m_device->escState().storeCount;
    m_device->recordTraffic(true);
    const std::uint32_t zero = 0;
    const LV_PROP clear = prop(CONSUME_COUNT2, &zero, 4);
    ASSERT_EQ(0u, m_model.WriteProps(&clear, 1));
    std::vector<Transfer> traffic;
    for (Transfer& t : m_device->takeTraffic()) {
        // Drops the poll commands and their four-byte answers. The four-byte table write 48, 2, 0,
        // 0 survives because it goes out and is not the poll command.
        if (!(t.out && t.bytes == Bytes({0x1B, 0x33})) &&
            !(!t.out && t.bytes.size() == 4)) {  // the button thread's polls
            traffic.push_back(std::move(t));
        }
    }
    const Bytes ack = {0x06};
    // The three bytes of the count are not adjacent: two lie at 48 and 49 and the third at 60, so
    // two writes are needed before the single store command.
    const std::vector<Transfer> expected = {w({0x1B, 0x14}), r(ack), w({48, 2, 0, 0}), r(ack),
                                            w({0x1B, 0x14}), r(ack), w({60, 1, 0}),    r(ack),
                                            w({0x1B, 0x34}), r(ack)};
    EXPECT_EQ("", lv::sim::firstDifference(traffic, expected));
    const lv::sim::EscSnapshot s = m_device->escState();
    EXPECT_EQ(stores + 1, s.storeCount);
    EXPECT_EQ(0, s.stored[48] | s.stored[49] | s.stored[60]);
    // Byte 61 keeps the low byte of counter3, which shows that the write at 60 stopped after one
    // byte.
    EXPECT_EQ(0x04, s.stored[61]);  // the pad-assembly count and the total stay
    EXPECT_EQ(500 & 0xFF, s.stored[38]);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K230Test, AButtonPressReachesTheScanController)
{
    plug(running());
    ASSERT_EQ(0u, m_model.CreateDevice());
    m_device->pressButton(false);
    // Waits for the model's own thread to notice the press, without a time limit.
    while (m_controller.clicks == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(0u, m_model.ReleaseDevice());
    // Read after the release, so a second click delivered for the same press before then would be
    // counted too.
    EXPECT_EQ(1, m_controller.clicks.load());
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K230Test, ScanPreparationSendsModesFeederCheckToneTableAndLamp)
{
    open(running());
    lv::sim::Sheet sheet;
    // The preparation includes the feeder check, which fails with kNoPaper when no sheet lies in
    // the feeder.
    m_device->addSheet(sheet);
    const std::uint8_t face = 3;
    const std::uint16_t dpi = 300;
    const std::uint16_t size = 0x8001;
    const std::uint8_t mixed = 1;
    const LV_PROP list[] = {prop(SCAN_FACE, &face, 1), prop(SCAN_RES_X, &dpi, 2),
                            prop(SCAN_RES_Y, &dpi, 2), prop(PAGES_SIZE_CODE, &size, 2),
                            prop(MIXEDPAPERSIZE_SUPPORT, &mixed, 1)};
    ASSERT_EQ(0u, m_model.WriteProps(list, 5));
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.ScanPrepare());
    std::vector<Transfer> traffic = m_device->takeTraffic();
    const Bytes ack = {0x06};
    const Bytes status = {0x18, 0x00};
    // Checked before the expected list is built, since that list takes transfer 20 from the
    // recording.
    ASSERT_EQ(26u, traffic.size());
    const std::vector<Transfer> expected = {w({0x1B, 0x03}),
                                            r(status),
                                            w({0x1B, 0xB2}),
                                            r(ack),
                                            w({0x01}),
                                            r(ack),
                                            w({0x1B, 0xB3}),
                                            r(ack),
                                            w({0x03}),
                                            r(ack),
                                            w({0x1B, 0xB4}),
                                            r(ack),
                                            w({0x80}),
                                            r(ack),
                                            w({0x1B, 0x33}),
                                            r({0x00, 0x00, 0x00, 0x00}),
                                            w({0x1B, 0x03}),
                                            r(status),
                                            w({0x1B, 0xC5}),
                                            r(ack),
                                            w(traffic[20].bytes),
                                            r(ack),
                                            w({0x1B, 0xD0}),
                                            r(ack),
                                            w({0x01}),
                                            r(ack)};
    EXPECT_EQ("", lv::sim::firstDifference(traffic, expected));
    // In the list above this transfer was compared with itself, so its content is checked from
    // here on.
    const Bytes& lut = traffic[20].bytes;
    // Three colours with 4096 entries of two bytes each.
    ASSERT_EQ(24576u, lut.size());
    const auto entry = [&lut](std::size_t i) { return lut[2 * i] | (lut[2 * i + 1] << 8); };
    EXPECT_EQ(0, entry(0));
    // Sixteen steps of the 12-bit table match one of the 8-bit tone table: index 2048 belongs to
    // tone 128, and its value is 174 times 16, which is 2784.
    EXPECT_EQ(174 * 16, entry(16 * 128));  // tone entry 128 is 174, never inverted
    // The end is the full 4095 and not 255 times 16, which would be 4080.
    EXPECT_EQ(4095, entry(4095));
    EXPECT_EQ(entry(100), entry(4096 + 100));  // the same table for every colour
    EXPECT_EQ(entry(100), entry(8192 + 100));
    EXPECT_EQ(0, m_model.toneTable()[0]);
    EXPECT_EQ(174, m_model.toneTable()[128]);
    EXPECT_EQ(255, m_model.toneTable()[255]);
    EXPECT_EQ(5, m_model.controlPara().ucCompArg);
    EXPECT_TRUE(m_device->escState().lampOn);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

// A clock that moves on by a step at every reading, as a busy loop's time passes.
class SteppingClock final : public lv::Clock
{
public:
    WallTime wallNow() const override { return WallTime{}; }
    std::chrono::nanoseconds monotonicNow() const override
    {
        // fetch_add returns the old value, so the first reading is 0 and the second 10 ms. Time
        // passes even for code that polls without sleeping.
        return std::chrono::nanoseconds(m_ns.fetch_add(kStep.count()));  // nanoseconds
    }
    // Moves the time on and returns at once, without blocking the thread.
    void sleepFor(std::chrono::nanoseconds d) override { m_ns += d.count(); }

private:
    // At 10 ms a reading, the two-minute limit is reached after at most 12000 readings.
    static constexpr std::chrono::nanoseconds kStep = std::chrono::milliseconds(10);
    // Mutable because the const reading moves the time on, and atomic because another thread may
    // read it too.
    mutable std::atomic<std::int64_t> m_ns{0};
};

TEST_F(K230Test, LampRefusalsWhileItWarmsUpLeaveNoLineAndOneLineWithTheirCountWhenItStaysCold)
{
    using namespace std::chrono_literals;
    const struct
    {
        const char* name;
        std::chrono::milliseconds warmUp;
        // 3 s ends well inside the limit, and 121 s is one second beyond the two minutes, so the
        // lamp is still refusing when the model gives up.
        bool ready;
    } cases[] = {{"warm within the limit", 3s, true}, {"still cold after 2 minutes", 121s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig cfg = running();
        cfg.lampWarmUp = c.warmUp;
        open(cfg);
        lv::plat::RecordingSysLog console;
        lv::plat::setConsoleForTesting(&console);
        SteppingClock stepping;
        lv::setClockForTesting(&stepping);
        m_device->recordTraffic(true);
        const std::uint32_t r = m_model.DoTryLampOn();
        // The stepping clock and the console recorder are local to the pass, so both are replaced
        // before they go out of scope.
        lv::setClockForTesting(&m_clock);
        lv::plat::setConsoleForTesting(nullptr);
        EXPECT_EQ(c.ready, r == 0);

        std::size_t attempts = 0;
        for (const Transfer& t : m_device->takeTraffic()) {
            // Each try begins with the command 1B D0, so counting it counts the tries.
            attempts += t.out && t.bytes == Bytes{0x1B, 0xD0} ? 1 : 0;
        }
        // When the lamp comes on, the last try was the accepted one; when it stays cold, all of
        // them were refused.
        const std::size_t refused = c.ready ? attempts - 1 : attempts;
        // Makes sure that the wait really met many refusals; with none, the check for an empty
        // console would prove nothing.
        ASSERT_GT(refused, 10u);
        std::vector<std::string> lines;
        for (const auto& e : console.entries()) {
            lines.push_back(e.line);
        }
        if (c.ready) {
            // the refusals were the warm-up's wait: nothing failed, nothing is written
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(2u, lines.size());
            EXPECT_NE(
                std::string::npos,
                lines[0].find("Get proper failed (" + std::to_string(refused) + " times in a row)"))
                << lines[0];
            EXPECT_NE(std::string::npos, lines[1].find("Lamp is not ready over 2 minutes"));
        }
        EXPECT_EQ(0u, m_device->violationCount()) << violations();
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
    // outside the warm-up every refusal keeps its own line
    open(running());
    lv::plat::RecordingSysLog console;
    lv::plat::setConsoleForTesting(&console);
    for (int i = 0; i < 2; ++i) {
        // Refuses the answer after the data byte of the lamp command, once for this pass.
        m_device->addEscFault({0xD0, 2, lv::sim::EscFaultKind::Nak, 0x4A, 1});
        EXPECT_NE(0u, m_model.LampControl(true));
    }
    lv::plat::setConsoleForTesting(nullptr);
    ASSERT_EQ(2u, console.entries().size());
    // The line break directly after "failed" shows that no repeat count was added.
    EXPECT_NE(std::string::npos, console.entries()[1].line.find("Get proper failed\n"));
}

TEST_F(K230Test, AFeederConditionStopsThePreparation)
{
    const struct
    {
        bool coverOpen;
        bool sheet;
        // With the cover open and a sheet loaded the cover is reported; with it closed and the
        // feeder empty, the missing paper.
        std::uint32_t code;
    } cases[] = {{true, true, kCoverOpen}, {false, false, kNoPaper}};
    for (const auto& c : cases) {
        open(running());
        if (c.sheet) {
            m_device->addSheet({});
        }
        m_device->setCoverOpen(c.coverOpen);
        EXPECT_EQ(c.code, m_model.DoADFCheck());
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, CorrectionsAreDecodedFromTheTable)
{
    lv::sim::DeviceConfig d = running();
    d.esc.keepTable = true;
    // Bit 7 is the sign and the bits below it the size: 0x85 is -5 and 0x07 is 7.
    d.esc.table[2] = 0x85;  // front X offset -5
    d.esc.table[8] = 0x07;  // back Y offset 7
    d.esc.table[9] = 25;    // calibrated at a thermistor reading of 25
    d.esc.thermistor = {41, 0};
    d.esc.table[10] = 0x23;  // Y magnification 3 + 16 = 19
    // Bit 5 adds 16 and bit 4 is the sign, which sets this byte apart from 0x23 two lines up.
    d.esc.table[12] = 0x35;  // front X magnification -(5 + 16)
    d.esc.table[53] = 0x9C;  // front user offsets: X -47, Y -12
    d.esc.table[56] = 0x83;  // user Y magnification: K6400 only
    d.esc.table[99] = 1;
    d.esc.table[109] = 0x34;
    d.esc.table[110] = 0x12;
    d.esc.table[163] = 200;
    open(d);
    ASSERT_EQ(0u, m_model.GetParamsFromEEPROM());
    const K230_PARA_FROM_EEPROM& p = m_model.paraFromEEPROM();
    EXPECT_EQ(-5, p.s8XOffset[0]);
    EXPECT_EQ(7, p.s8YOffset[1]);
    // Magnifications come out with the opposite sign and offsets do not: the stored 19 becomes
    // -19, and the -21 of the front X value becomes 21.
    EXPECT_EQ(-19, p.s8YMagnification[0]);
    EXPECT_EQ(-19, p.s8YMagnification[1]);
    EXPECT_EQ(21, p.s8XMagnification[0]);
    EXPECT_EQ(-47, p.s8XUserOffset[0]);
    EXPECT_EQ(-12, p.s8YUserOffset[0]);
    // Byte 56 is set but must have no effect here; the K6400 decodes the same 0x83 as 3.
    EXPECT_EQ(0, p.s8YUserMagnificaiton[0]);
    // The thermistor now reads 41 against 25 at calibration, and this difference of 16 gives -6.
    EXPECT_EQ(-6, p.s8YThermistorMagnification[0]);
    EXPECT_EQ(1, p.u8PrnuVersion);
    EXPECT_EQ(0x34, p.u8Slice[0][0]);
    EXPECT_EQ(0x12, p.u8Slice[0][1]);
    EXPECT_EQ(200, p.u8WhtAdjColor[0][0]);
    m_driver.CloseDevice();
    m_bus.unplug(m_device->locationId());

    // Nothing else in the configuration changes, so the failure comes from the reading of 255.
    d.esc.thermistor = {255, 0};  // the sensor is out of range
    open(d);
    EXPECT_EQ(kHardwareFault, m_model.GetParamsFromEEPROM());
}

TEST_F(K230Test, PrnuMapsRoundTripThroughTheSecondTable)
{
    open(running());
    K230_HARDWARE_INFO info;
    ASSERT_EQ(0u, m_model.GetHardwareInfo(&info));  // the revision passes the gate
    // Pixels 10 to 79 are marked. The table has room for 64 a face, so 73 is the last one saved.
    for (int i = 10; i < 80; ++i) {
        m_model.m_byPrnuMap[0][i] = 1;  // 70 front pixels: the first 64 are kept
    }
    m_model.m_byPrnuMap[1][5183] = 1;
    m_model.m_wPrnuSlice[0] = 0x1234;
    m_model.m_wPrnuSlice[1] = 0x0056;
    ASSERT_EQ(0u, m_model.Save_PRNU());
    const lv::sim::EscSnapshot s = m_device->escState();
    EXPECT_EQ(1, s.stored[99]);
    // The slices lie low byte first from offset 109: 0x1234 as 34 12 and 0x0056 as 56 00.
    EXPECT_EQ(Bytes({0x34, 0x12, 0x56, 0x00}),
              Bytes(s.stored.begin() + 109, s.stored.begin() + 113));
    // An entry has four bytes, a front and a back pixel, low byte first: 10 is 0A 00 and 5183 is
    // 0x143F, stored as 3F 14.
    EXPECT_EQ(Bytes({10, 0, 0x3F, 0x14}), Bytes(s.prnu.begin(), s.prnu.begin() + 4));
    // Entry 63 starts at 252 and holds front pixel 73. The back face has no pixel left for it,
    // which FF FF marks.
    EXPECT_EQ(Bytes({73, 0, 0xFF, 0xFF}), Bytes(s.prnu.begin() + 252, s.prnu.end()));

    // Maps and slices are wiped, so the values checked below must have come back from the scanner.
    std::memset(m_model.m_byPrnuMap, 0, sizeof m_model.m_byPrnuMap);
    m_model.m_wPrnuSlice[0] = m_model.m_wPrnuSlice[1] = 0;
    ASSERT_EQ(0u, m_model.GetParamsFromEEPROM());
    ASSERT_EQ(0u, m_model.Load_PRNU());
    EXPECT_EQ(1, m_model.m_byPrnuMap[0][73]);
    // Pixel 74 was marked before the save, but it was the 65th and was dropped.
    EXPECT_EQ(0, m_model.m_byPrnuMap[0][74]);
    EXPECT_EQ(1, m_model.m_byPrnuMap[1][5183]);
    // The unused FF FF entries must not mark a pixel when the map is rebuilt.
    EXPECT_EQ(0, m_model.m_byPrnuMap[1][0]);
    EXPECT_EQ(0x1234, m_model.m_wPrnuSlice[0]);
    EXPECT_EQ(0x0056, m_model.m_wPrnuSlice[1]);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

TEST_F(K230Test, ThePropertyRulesAreCheckedInOrder)
{
    struct Case
    {
        const char* name;
        void (*set)(LV_PROP_BLOCK&);
        std::uint32_t code;
    };
    // The limits are tried from both sides: 600 dpi passes as part of the valid base and 601
    // fails, a custom width of 8.64 passes and 8.65 fails. The last row breaks two rules at once,
    // and the one about the face is reported.
    const Case cases[] = {
        {"valid", [](LV_PROP_BLOCK&) {}, 0},
        {"face_0", [](LV_PROP_BLOCK& p) { p.SCAN_FACE = 0; }, kScanFace},
        {"x_601", [](LV_PROP_BLOCK& p) { p.SCAN_RES_X = 601; }, kXResolution},
        {"y_0", [](LV_PROP_BLOCK& p) { p.SCAN_RES_Y = 0; }, kYResolution},
        {"custom_largest",
         [](LV_PROP_BLOCK& p) {
             p.PAGES_SIZE_CODE = 0x8002;
             p.CUST_PAGE_WIDTH = 8.64;
             p.CUST_PAGE_LENGTH = 14.855;
         },
         0},
        {"custom_too_wide",
         [](LV_PROP_BLOCK& p) {
             p.PAGES_SIZE_CODE = 0x8002;
             p.CUST_PAGE_WIDTH = 8.65;
             p.CUST_PAGE_LENGTH = 11;
         },
         kPaperSize},
        {"custom_too_narrow",
         [](LV_PROP_BLOCK& p) {
             p.PAGES_SIZE_CODE = 0x8002;
             p.CUST_PAGE_WIDTH = 0.01;
             p.CUST_PAGE_LENGTH = 11;
         },
         kPaperSize},
        {"colour_mode_3", [](LV_PROP_BLOCK& p) { p.COLOR_MODE = 3; }, 0},
        {"colour_mode_4", [](LV_PROP_BLOCK& p) { p.COLOR_MODE = 4; }, kColorMode},
        {"mixed_3", [](LV_PROP_BLOCK& p) { p.MIXEDPAPERSIZE_SUPPORT = 3; }, kMixedPaper},
        {"gamma_2", [](LV_PROP_BLOCK& p) { p.GAMMA_CONV_TYPE = 2; }, kGammaType},
        {"compress_2", [](LV_PROP_BLOCK& p) { p.COMPRESS_TYPE = 2; }, kCompressType},
        {"face_first",
         [](LV_PROP_BLOCK& p) {
             p.SCAN_FACE = 4;
             p.COMPRESS_TYPE = 2;
         },
         kScanFace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty block with valid face and resolutions, so that just the
        // change of the row can fail. No scanner is plugged in, as the check looks at the
        // properties alone.
        m_model.m_props = LV_PROP_BLOCK{};
        m_model.m_props.SCAN_FACE = 3;
        m_model.m_props.SCAN_RES_X = 600;
        m_model.m_props.SCAN_RES_Y = 600;
        c.set(m_model.m_props);
        EXPECT_EQ(c.code, m_model.DoCheckPropList());
    }
}

TEST_F(K230Test, TheFirmwareMustNameTheModelOfItsProductId)
{
    struct Case
    {
        std::uint16_t device;  // the firmware reports this model's name
        std::uint16_t bus;     // the product id the bus gives
        std::uint32_t code;
    };
    // In the second row the firmware names the 0x117F model while the bus claims 0x1156. The
    // expected name follows the bus id, so the check fails.
    const Case cases[] = {
        {0x117F, 0x117F, 0}, {0x117F, 0x1156, kWrongProduct}, {0x1156, 0x1156, 0}};
    for (const Case& c : cases) {
        open(running("0100", c.device), c.bus);
        EXPECT_EQ(c.code, m_model.DoCheckDeviceCondition()) << std::hex << c.bus;
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K230Test, LoadingStopsAtTheEndOfTheStackAndRefusesAnEmptyFirstSheet)
{
    open(running());
    // The same flags go through all three calls: an empty feeder is an error while first is true,
    // and the normal end of the stack once a sheet has been loaded.
    bool first = true;
    bool end = false;
    EXPECT_EQ(kNoPaper, m_model.DoLoadPaper(&first, &end));
    EXPECT_FALSE(end);
    m_device->addSheet({});
    ASSERT_EQ(0u, m_model.DoLoadPaper(&first, &end));
    EXPECT_FALSE(first);
    EXPECT_TRUE(m_device->escState().sheetInPath);
    // The one sheet is used up, so this call finds nothing more and succeeds with end set.
    ASSERT_EQ(0u, m_model.DoLoadPaper(&first, &end));
    EXPECT_TRUE(end);
    EXPECT_EQ(0u, m_device->violationCount()) << violations();
}

}  // namespace
