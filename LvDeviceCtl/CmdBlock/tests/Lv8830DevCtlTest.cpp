// The 8830 device class against the simulated scanner: connection of each model, the
// button, a duplex stack through the threads, every injected fault, page sizes, delays,
// the lamp wait and the device command log of a short session.
#include "lvcmdblock/Lv8830DevCtl.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcmdblock/DeviceLog.h"
#include "lvdevctltest/NoTraceFile.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvplat/Paths.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::cmdblock;
using namespace std::chrono_literals;

// Records what the device class reports. The fields are atomic because callbacks can arrive on the
// model's threads while the test thread polls, as the button test does.
class Controller final : public QuietScanController
{
public:
    std::int32_t scanClick() override
    {
        ++clicks;
        return 0;
    }
    std::int32_t occurScanError(std::uint32_t code) override
    {
        error = code;
        return 0;
    }
    // A null page marks the end of a run and carries the last-page flag; any other call stands for
    // one face, so a duplex sheet counts twice.
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page == nullptr) {
            ended = isLastPage;
        } else {
            ++faces;
        }
    }

    std::atomic<int> clicks{0};
    std::atomic<int> faces{0};
    std::atomic<std::uint32_t> error{0};
    std::atomic<bool> ended{false};
};

// The 8830 with the data lengths that reach the transfer thread recorded.
class Device8830 final : public LvDevCtl8830
{
public:
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override
    {
        {
            // The lock covers just the list and is released before the base class processes the
            // page, so lengths() doesn't have to wait for that work.
            std::lock_guard lock(m_mutex);
            m_lengths.push_back(params->ulFrontLength);
        }
        return LvDevCtl8830::DoImageProcess(params, first);
    }
    std::vector<std::uint32_t> lengths()
    {
        std::lock_guard lock(m_mutex);
        return m_lengths;
    }
    using LvDevCtl8830::m_props;
    /// Lets the commands run on a driver opened by the test, without CreateDevice's button
    /// thread (whose pauses would move the manual clock under a test's feet).
    std::atomic<bool> openedByTest{false};
    /// A stop request seen by the device operations a test calls directly.
    std::atomic<bool> stopByTest{false};

protected:
    bool isDeviceCreated() const override
    {
        // Either source is enough: the flag serves tests that use open(), and the base class
        // answers for those that go through CreateDevice.
        return openedByTest || LvDevCtl8830::isDeviceCreated();
    }
    bool isStopRequested() const override { return stopByTest || LvDevCtl8830::isStopRequested(); }

private:
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_lengths;
};

// The caller gives the size that fits the property: 1 byte for the face, 2 for resolutions and
// size codes, 8 for the custom length. It must not exceed the value's storage.
LV_PROP prop(std::uint16_t id, const void* value, std::size_t size)
{
    LV_PROP p;
    p.id = id;
    std::memcpy(p.value.bytes, value, size);
    return p;
}

// A failed pattern is reported with the simulator's message, but the test goes on with whatever
// image was left.
lv::sim::Image pattern(const char* name, std::uint32_t w, std::uint32_t h)
{
    lv::sim::Image image;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern(name, w, h, &image, &error)) << error;
    return image;
}

std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Lv8830Test : public ::testing::Test
{
protected:
    Lv8830Test()
    {
        // The log mode is global, so each test starts with logging off, whatever ran before it.
        LOG_MODE = 0;
        // The bundle's resources are put in place before any connection. The members, the
        // temporary home among them, already exist when this body runs.
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources);
        fs::copy_file(fs::path(LV_ICC_DIR) / "vx-8830QZT3.icm", resources / "vx-8830QZT3.icm");
        for (const char* name : {"Docmode.gmm", "CSNmlMode.gmm", "CSDocMode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            // Each table gets 768 bytes: the ramp 0 to 255, three times over.
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
        m_model.SetScanController(&m_controller);
    }
    // The device is released while the bus, the driver and the controller still exist. The mode is
    // reset here too, as a failed ASSERT can leave a test before its own reset.
    ~Lv8830Test() override
    {
        (void)m_model.ReleaseDevice();
        LOG_MODE = 0;
    }

    // Plugs a scanner (its bus entry may claim another product id) and connects to it.
    std::uint32_t connect(lv::sim::DeviceConfig config, std::uint16_t busProduct = 0)
    {
        // The fixture keeps the simulated scanner, because the bus is handed a plain pointer to
        // it.
        m_device = lv::sim::Device::create(config);
        // A busProduct of 0 means the scanner's own id; another value makes the bus entry and the
        // scanner disagree.
        const lv::plat::UsbDeviceInfo info{m_device->vendorId(),
                                           busProduct ? busProduct : m_device->productId(),
                                           m_device->locationId(), true};
        m_bus.plug(info, lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        EXPECT_EQ(0u, m_driver.Initialize());
        EXPECT_EQ(0u, m_model.Initialize(&m_driver));
        // The result is returned unchecked, so that a test can expect a refusal.
        return m_model.CreateDevice();
    }
    // Plugs a scanner and opens it for direct commands, without threads.
    void open(lv::sim::DeviceConfig config)
    {
        m_device = lv::sim::Device::create(config);
        m_bus.plug(*m_device);
        ASSERT_EQ(0u, m_driver.Initialize());
        ASSERT_EQ(0u, m_model.Initialize(&m_driver));
        ASSERT_EQ(0u, m_driver.OpenDevice());
        // Set last, so commands are let through only once the driver has really been opened.
        m_model.openedByTest = true;
    }
    void setProps(std::uint8_t face, std::uint16_t dpi, std::uint16_t size, double custom = 0)
    {
        const LV_PROP list[] = {prop(SCAN_FACE, &face, 1), prop(SCAN_RES_X, &dpi, 2),
                                prop(SCAN_RES_Y, &dpi, 2), prop(PAGES_SIZE_CODE, &size, 2),
                                prop(CUST_PAGE_LENGTH, &custom, 8)};
        // The count must match the entries of the list above.
        ASSERT_EQ(0u, m_model.WriteProps(list, 5));
    }
    // Runs one scan to its end, without sleeping.
    void scan()
    {
        ASSERT_EQ(0u, m_model.Start());
        m_model.waitWhileScanning();
    }
    // The scanner is free again: the run gave the device lock back.
    bool lockIsFree()
    {
        // A lock that was obtained is given back at once, so the check leaves the driver as it
        // found it.
        if (m_driver.LockDevice() != 0) {
            return false;
        }
        EXPECT_EQ(0u, m_driver.UnlockDevice());
        return true;
    }

    // Members are destroyed in reverse order, so the order here matters: the model goes first,
    // then the controller and the driver it uses, and the bus after the driver that was built on
    // it. The manual clock likewise outlives the scope that installs it.
    NoTraceFile m_noTrace;
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    Controller m_controller;
    Device8830 m_model;
};

TEST_F(Lv8830Test, EachModelIsIdentifiedAndSetUpAtConnection)
{
    for (const std::uint16_t product : {0x1096, 0x10E6, 0x10F2}) {
        SCOPED_TRACE(product);
        lv::sim::DeviceConfig config;
        config.productId = product;
        // Every model gets its own bus location, for example 0x14101096 for product 0x1096, and
        // unplug uses that number at the end of the round.
        config.locationId = 0x14100000u + product;
        config.revision = "0A21";
        // The values are picked to expose conversion slips: negative ones need their sign kept,
        // while 12500 and 300 don't fit in one byte. Indexes 0 and 13 must come out as slFrontA
        // and slBackG.
        config.eeprom.hosei[0] = -5000;
        config.eeprom.hosei[13] = 12500;
        config.eeprom.offsetFront = -5;
        config.eeprom.positionBack = 300;
        auto device = lv::sim::Device::create(config);
        m_bus.plug(*device);
        LvUSBDriver driver(nullptr, m_bus, nullptr);
        Device8830 model;
        ASSERT_EQ(0u, driver.Initialize());
        ASSERT_EQ(0u, model.Initialize(&driver));
        ASSERT_EQ(0u, model.CreateDevice());
        // Five bytes take in the terminating zero, so a longer revision text would fail too.
        EXPECT_EQ(0, std::memcmp("0A21", model.m_props.FIRMWARE_REVISION, 5));
        EXPECT_EQ(-5000, model.distortionCoefficients().slFrontA);
        EXPECT_EQ(12500, model.distortionCoefficients().slBackG);
        EXPECT_EQ(-5, model.offsets().scOffsetFront);
        EXPECT_EQ(300, model.offsets().uiPositionOffsetBack);
        const lv::LocalTime today = lv::localNow();
        // The EEPROM holds the year as two digits, hence the remainder: 2009 is stored as 9.
        EXPECT_EQ(today.year % 100, device->eeprom().year);  // first-use date written
        EXPECT_EQ(today.month, device->eeprom().month);
        EXPECT_EQ(0u, model.ReleaseDevice());
        // The text after << is evaluated only when the check fails, so front() isn't called on an
        // empty list of violations.
        EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
        // Removed before the next round, so that the next driver finds a single scanner on the
        // bus.
        m_bus.unplug(config.locationId);
    }
}

TEST_F(Lv8830Test, AProductTextOfAnotherModelIsRefused)
{
    lv::sim::DeviceConfig config;
    config.productId = 0x10E6;
    // The bus entry claims 0x1096 while the scanner itself is a 0x10E6. The refusal must also
    // close the device and return the lock, which the next two checks confirm.
    EXPECT_EQ(kWrongProduct, connect(config, 0x1096));
    EXPECT_FALSE(m_model.isDeviceOpen());
    EXPECT_TRUE(lockIsFree());
}

TEST_F(Lv8830Test, AButtonPressReachesTheScanController)
{
    ASSERT_EQ(0u, connect({}));
    m_device->pressButton(false);
    // The press is noticed by the button thread, so the test yields until the callback has run.
    // There is no time limit here: a lost press shows as a hang.
    while (m_controller.clicks == 0) {
        std::this_thread::yield();
    }
    // Releasing first joins the button thread, so the count can't change any more when it is
    // compared with 1.
    EXPECT_EQ(0u, m_model.ReleaseDevice());
    EXPECT_EQ(1, m_controller.clicks.load());
    EXPECT_EQ(0u, m_device->violationCount());
}

TEST_F(Lv8830Test, ADuplexStackDeliversEverySheetWithItsLength)
{
    lv::sim::DeviceConfig config;
    // Warm-up and page cycle pass on the manual clock, so these seconds cost no real waiting.
    config.lampWarmUp = 3s;
    config.pageCycle = 2s;
    ASSERT_EQ(0u, connect(config));
    std::vector<std::uint32_t> expected;
    const char* names[] = {"bars", "text", "gradient"};
    // The sheets are 1100, 1140 and 1180 rows high and the fronts differ, which helps to show a
    // swapped or repeated page by its length.
    for (int i = 0; i < 3; ++i) {
        lv::sim::Sheet sheet;
        // as wide as the scan window at 300 dpi, so the window sees the sheet's own pixels
        sheet.front = pattern(names[i], 2656, 1100 + 40 * i);
        sheet.back = pattern("text", 2656, 1100 + 40 * i);
        // Both sides travel as one JPEG with the front and back next to each other. The expected
        // length comes from encoding the same joined image with the simulator's encoder; for two
        // sides of 2656 pixels the last argument is 5312 / 2 / 8 = 332.
        const lv::sim::Image both = lv::sim::sideBySide(sheet.front, sheet.back);
        expected.push_back(static_cast<std::uint32_t>(
            lv::sim::encodeJpeg(both, 300, 300, 90, both.width / 2 / 8).size()));
        // The sheet is moved away here, so its images must be encoded before this line.
        m_device->addSheet(std::move(sheet));
    }
    ASSERT_GT(expected[1], 65536u) << "a page spans more than one 64 KiB block";
    // Face 3 scans both sides; the single-sided tests pass 1.
    setProps(3, 300, 1);
    scan();
    EXPECT_EQ(0u, m_controller.error.load());
    EXPECT_TRUE(m_controller.ended);
    // One length per sheet but two faces: three sheets give three entries here and six
    // scanComplete calls with a page.
    EXPECT_EQ(expected, m_model.lengths());
    EXPECT_EQ(6, m_controller.faces.load());
    EXPECT_EQ(0u, m_device->violationCount()) << m_device->violations().front();
    EXPECT_EQ(0u, m_model.ReleaseDevice());  // joins the button thread
    EXPECT_TRUE(lockIsFree());
}

TEST_F(Lv8830Test, EveryFaultEndsTheRunWithItsCodeAndFreesTheScanner)
{
    struct Case
    {
        const char* name;
        lv::sim::SheetFault fault;  // of the second sheet
        unsigned busyPolls;
        int sheets;
        std::uint32_t code;
        std::size_t pages;  // pages that reached the transfer thread
        bool clean;         // no protocol violation expected
        // The default of 1 GiB is far above any page used here, so only the row that sets 20000
        // runs into the limit.
        std::uint64_t pageLimit = 0x40000000;
    };
    // A cover opened while the next sheet feeds ends the run after the page just read was
    // queued: that page is whole and is delivered. Faults while reading the second sheet
    // leave the first one delivered.
    const Case cases[] = {
        {"no_paper", lv::sim::SheetFault::None, 0, 0, kNoPaper, 0, true},
        {"jam", lv::sim::SheetFault::Jam, 0, 2, kPaperJam, 1, true},
        {"cover_open_later", lv::sim::SheetFault::CoverOpen, 0, 2, 0xd0040027, 1, true},
        {"multi_feed", lv::sim::SheetFault::MultiFeed, 0, 2, kDoubleFeed, 1, true},
        {"busy_for_ever", lv::sim::SheetFault::None, 1000000, 2, kStatusNotGood, 1, true},
        {"stall", lv::sim::SheetFault::StallIn, 0, 2, kDataInFailed, 1, true},
        {"unplug_mid_page", lv::sim::SheetFault::Unplug, 0, 2, kCommandNotWritten, 1, false},
        {"page_above_the_limit", lv::sim::SheetFault::None, 0, 1, kGeneralFailure, 0, true, 20000},
        {"unlisted_sense_for_ever", lv::sim::SheetFault::UnlistedSense, 0, 2, kDataInFailed, 1,
         true},
        {"empty_reads_for_ever", lv::sim::SheetFault::EmptyReads, 0, 2, kDataInFailed, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::sim::DeviceConfig config;
        // The index of the case, taken from its address, spaces the locations 0x10000 apart: the
        // third case gets 0x14120000. This works because c is a reference into the array and not a
        // copy.
        config.locationId = 0x14100000u + static_cast<std::uint32_t>(&c - cases) * 0x10000;
        auto device = lv::sim::Device::create(config);
        for (int i = 0; i < c.sheets; ++i) {
            lv::sim::Sheet sheet;
            sheet.front = pattern("text", 600, 900);
            // Only the second sheet carries the fault, so the first shows that a good page before
            // it is still delivered. Rows with fewer than two sheets get their error from the
            // missing paper or the page limit instead.
            if (i == 1) {
                sheet.fault = c.fault;
                sheet.busyPolls = c.busyPolls;
            }
            device->addSheet(std::move(sheet));
        }
        m_bus.plug(*device);
        LvUSBDriver driver(nullptr, m_bus, nullptr);
        // Declared before the model so that it is destroyed after it, also when an ASSERT leaves
        // the loop early.
        Controller controller;
        Device8830 model;
        model.SetScanController(&controller);
        // A short limit on the manual clock, which the million busy polls of the busy case
        // outlast.
        model.setReadyWaitLimit(1s);
        model.setImageDataLimit(c.pageLimit);
        ASSERT_EQ(0u, driver.Initialize());
        ASSERT_EQ(0u, model.Initialize(&driver));
        ASSERT_EQ(0u, model.CreateDevice());
        const std::uint8_t face = 1;
        const std::uint16_t dpi = 150;
        const std::uint16_t size = 1;
        const LV_PROP list[] = {prop(SCAN_FACE, &face, 1), prop(SCAN_RES_X, &dpi, 2),
                                prop(SCAN_RES_Y, &dpi, 2), prop(PAGES_SIZE_CODE, &size, 2)};
        ASSERT_EQ(0u, model.WriteProps(list, 4));
        ASSERT_EQ(0u, model.Start());
        model.waitWhileScanning();
        EXPECT_EQ(c.code, controller.error.load());
        // A run that fails must not also report a regular end: the flag turns true only through a
        // null page marked as the last one.
        EXPECT_FALSE(controller.ended);
        EXPECT_EQ(c.pages, model.lengths().size());
        EXPECT_EQ(0u, model.ReleaseDevice());  // joins the button thread
        // The driver must be lockable again after a failed run, and the lock is returned straight
        // away.
        ASSERT_EQ(0u, driver.LockDevice());    // the run gave the scanner back
        EXPECT_EQ(0u, driver.UnlockDevice());
        // Unplugging in the middle of a page breaks off the protocol by its nature, so that row is
        // exempt from the violation check.
        if (c.clean) {
            EXPECT_EQ(0u, device->violationCount()) << device->violations().front();
        }
        m_bus.unplug(config.locationId);
    }
}

// A read that brings no data (the scanner answers an unlisted condition or empty reads)
// also shows the scanner as not answering once it has gone on for the notice time.
TEST_F(Lv8830Test, AnImageReadThatBringsNoDataEndsAtItsLimitOrAtOnceOnAStop)
{
    std::vector<std::pair<bool, std::chrono::nanoseconds>> told;
    // Every notice is stored with the manual time at which it came, so its moment can be checked
    // as well as its order.
    m_driver.setSilenceObserver(
        [&](bool silent) { told.emplace_back(silent, m_clock.monotonicNow()); });
    // No button thread runs here, so the manual clock moves through nothing but the operations the
    // test calls itself.
    open({});
    for (const auto fault : {lv::sim::SheetFault::UnlistedSense, lv::sim::SheetFault::EmptyReads}) {
        SCOPED_TRACE(static_cast<int>(fault));
        lv::sim::Sheet sheet;
        sheet.front = pattern("text", 600, 900);
        sheet.fault = fault;
        m_device->addSheet(std::move(sheet));
        setProps(1, 150, 1);
        // The steps are called by hand in the order a scan needs: window, lamp, paper, start.
        // After them the scanner is ready for image reads, and the faulty sheet is the one being
        // read.
        ASSERT_EQ(0u, m_model.DoSetWindowInfo());
        ASSERT_EQ(0u, m_model.DoTryLampOn());
        bool first = true;
        bool noMorePaper = false;
        ASSERT_EQ(0u, m_model.DoLoadPaper(&first, &noMorePaper));
        ASSERT_EQ(0u, m_model.DoStartScan());

        // Two seconds is below the silence notice time, so this read has to fail without any
        // notice.
        m_model.setReadyWaitLimit(2s);
        char* data = nullptr;
        unsigned long length = 0;
        auto before = m_clock.monotonicNow();
        EXPECT_EQ(kDataInFailed, m_model.DoGetImageData(&data, &length, nullptr, nullptr));
        EXPECT_EQ(nullptr, data);
        EXPECT_GE(m_clock.monotonicNow() - before, 2s);
        // The upper bound leaves 10 ms for the last round with the scanner, as the limit is
        // noticed between rounds and not to the exact instant.
        EXPECT_LT(m_clock.monotonicNow() - before, 2s + 10ms);
        EXPECT_TRUE(told.empty()) << "a short wait shows nothing";

        // a limit past the silence notice (each millisecond of it is a round with the scanner)
        const auto limit = std::chrono::milliseconds(lv::usb::kSilenceNoticeMs) + 2s;
        m_model.setReadyWaitLimit(limit);
        before = m_clock.monotonicNow();
        EXPECT_EQ(kDataInFailed, m_model.DoGetImageData(&data, &length, nullptr, nullptr));
        const auto after = m_clock.monotonicNow();
        EXPECT_GE(after - before, limit);
        EXPECT_LT(after - before, limit + 10ms);
        // Exactly one pair is expected: the notice going up and the notice being taken back. A
        // repeat in each round would make the list longer.
        ASSERT_EQ(2u, told.size());
        EXPECT_TRUE(told[0].first);
        EXPECT_GE(told[0].second - before, std::chrono::milliseconds(lv::usb::kSilenceNoticeMs));
        EXPECT_LT(told[0].second - before,
                  std::chrono::milliseconds(lv::usb::kSilenceNoticeMs) + 10ms);
        EXPECT_FALSE(told[1].first) << "the notice goes when the read ends";
        // The manual clock stands still between the withdrawal and the return of the read, so both
        // times must be equal.
        EXPECT_EQ(after, told[1].second);
        // Emptied for the second fault, whose short read again expects no notice.
        told.clear();

        // With a limit of 60 s, a read that overlooked the stop would move the clock by that much.
        // Zero elapsed time shows that it gave up without a single wait.
        m_model.setReadyWaitLimit(60s);
        m_model.stopByTest = true;
        before = m_clock.monotonicNow();
        EXPECT_EQ(kDataInFailed, m_model.DoGetImageData(&data, &length, nullptr, nullptr));
        EXPECT_EQ(0ms, m_clock.monotonicNow() - before);
        // The stop is withdrawn before the clean-up, and the cancel then ends the unfinished page
        // so that the next fault can start on the same scanner.
        m_model.stopByTest = false;
        EXPECT_EQ(0u, m_model.CancelReadImageData());
    }
    EXPECT_EQ(0u, m_device->violationCount()) << m_device->violations().front();
}

TEST_F(Lv8830Test, AStopEndsARunWaitingOnAScannerThatStoppedAnsweringAtOnce)
{
    // The system clock: without the cancel the stopped run would still wait for the silent
    // read's 20 s time-out and then for its clean-up command's.
    lv::setClockForTesting(nullptr);
    lv::sim::DeviceConfig config;
    config.silentCommand = 0x28;  // the first image read is taken in and never answered
    config.silentOccurrence = 1;
    ASSERT_EQ(0u, connect(config));
    lv::sim::Sheet sheet;
    sheet.front = pattern("text", 600, 900);
    m_device->addSheet(std::move(sheet));
    setProps(1, 150, 1);
    // Recording begins before the run, so the unanswered read can't slip past the loop below.
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.Start());
    // Waits until an inbound transfer is recorded as timed out, the sign that the run is stuck in
    // the silent read. Stopping earlier could end the run between two commands and test something
    // else. The flag keeps a hit while the rest of the batch is looked through.
    for (bool waiting = false; !waiting;) {
        std::this_thread::sleep_for(1ms);
        for (const lv::sim::Transfer& t : m_device->takeTraffic()) {
            waiting = waiting || (!t.out && t.status == lv::sim::UsbStatus::Timeout);
        }
    }
    EXPECT_EQ(0u, m_model.StopScan());
    m_model.waitWhileScanning();
    EXPECT_EQ(kDataInFailed, m_controller.error.load());
    // The error code above doesn't tell a cancelled read from one that ran out of time; the
    // driver's last error does.
    EXPECT_EQ(lv::plat::kUsbAborted, m_driver.lastError());
    EXPECT_FALSE(m_controller.ended);
    EXPECT_EQ(0u, m_device->violationCount()) << m_device->violations().front();
}

TEST_F(Lv8830Test, WindowLengthsFollowThePageSize)
{
    open({});
    struct Case
    {
        std::uint16_t code;
        double custom;
        std::uint32_t code_result;
        std::uint32_t length;
    };
    // Lengths are in 1/1200 inch: the custom 10.0 inches of code 0x8002 give 12000. The refused
    // code 6 expects 4252, equal to the row before it, so mind the order when adding rows.
    for (const Case c : {Case{1, 0, 0, 14032}, Case{0x8002, 10.0, 0, 12000},
                         Case{0x8036, 0, 0, 4252}, Case{6, 0, kPageSizeNotSupported, 4252}}) {
        SCOPED_TRACE(c.code);
        setProps(1, 300, c.code, c.custom);
        EXPECT_EQ(c.code_result, m_model.DoSetWindowInfo());
        EXPECT_EQ(c.length, m_model.window().ulLength);
        EXPECT_EQ(c.length, m_model.window().ulPaperLength);
        // The width is the same for every size: 10624 / 1200 inch is 2656 pixels at 300 dpi, the
        // sheet width used in the duplex test.
        EXPECT_EQ(10624u, m_model.window().ulWidth);
    }
    EXPECT_EQ(0u, m_device->violationCount());
}

TEST_F(Lv8830Test, SimilarSizePicksTheNearestPage)
{
    struct Case
    {
        std::uint32_t code;
        double inches;
        std::uint32_t result;
        std::uint32_t length;
    };
    // Lengths are again in 1/1200 inch but cut off, so code 1 gives 14031 here and 14032 in the
    // window test. The row with the average of two sizes, about 2.854 inches, is a tie that goes
    // to the shorter page; 70 mm lies below that point and 75 mm above it.
    const Case cases[] = {
        {0x8001, 1181.0 / 300, 52, 6992},        // 100 mm at 300 dpi
        {0x8001, 11.968503937007874, 1, 14031},  // exactly 304 mm is not above it
        {0x8003, 12.0, 4, 16800},
        {0x8001, 2.0, 0x8036, 2598},
        {53, 70 / 25.4, 0x8036, 2598},
        {53, 75 / 25.4, 53, 4251},
        {53, (3.5433070866141736 + 2.1653543307086616) / 2, 0x8036, 2598},
        {5, 3.0, 5, 777},  // other codes stay as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inches);
        const LV8830_WINDOW_INFO before = m_model.window();
        // The code is set directly in the properties, as the choice of size is plain arithmetic
        // and needs no open device.
        m_model.m_props.PAGES_SIZE_CODE = c.code;
        m_model.SetSimilarSize(c.inches);
        EXPECT_EQ(c.result, m_model.m_props.PAGES_SIZE_CODE);
        // For code 5 the window must keep the length it had before the call, so the 777 in its row
        // is never compared.
        EXPECT_EQ(c.code == 5 ? before.ulLength : c.length, m_model.window().ulLength);
    }
}

TEST_F(Lv8830Test, PageCyclesKeepTheirMinimumTimes)
{
    struct Case
    {
        std::uint16_t dpi;
        std::uint16_t size;
        bool first;
        std::chrono::milliseconds wait;
    };
    // The wait is the minimum time of a whole cycle and depends on resolution, page size and
    // whether it is the first page. A zero means no minimum: 300 dpi waits for size 1 but not for
    // size 52.
    const Case cases[] = {
        {150, 1, true, 5000ms}, {150, 1, false, 3500ms}, {200, 1, true, 7000ms},
        {200, 1, false, 0ms},   {300, 1, true, 10000ms}, {300, 52, true, 0ms},
        {600, 1, true, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " " << c.size << " " << c.first);
        m_model.m_props.SCAN_RES_X = c.dpi;
        m_model.m_props.PAGES_SIZE_CODE = c.size;
        std::chrono::nanoseconds start = m_clock.monotonicNow();
        m_clock.advance(1000ms);  // part of the cycle has passed already
        const auto before = m_clock.monotonicNow();
        EXPECT_EQ(0u, m_model.DoScanDelay(c.first, &start));
        const auto waited = m_clock.monotonicNow() - before;
        // Time already spent counts towards the cycle: for 150 dpi and a first page, 5000 ms less
        // the 1000 ms passed leaves 4000 ms. Cases without a minimum must not move the clock at
        // all.
        EXPECT_EQ(c.wait.count() == 0 ? 0ms : c.wait - 1000ms, waited);
    }
}

TEST_F(Lv8830Test, TheLampGivesUpAfterTwoMinutesOfWarmUp)
{
    lv::sim::DeviceConfig config;
    // One second longer than the wait allows, so the lamp can't become ready in time. The bounds
    // below place the return after 120 s and before the lamp would have come on.
    config.lampWarmUp = 121s;
    open(config);
    const auto before = m_clock.monotonicNow();
    EXPECT_EQ(kStatusNotGood, m_model.DoTryLampOn());
    EXPECT_GT(m_clock.monotonicNow() - before, 120s);
    EXPECT_LT(m_clock.monotonicNow() - before, 121s);
    EXPECT_EQ(0u, m_device->violationCount());
}

TEST_F(Lv8830Test, AShortSessionIsLoggedWhenTheLogModeIsOne)
{
    open({});
    // Gives the ticks a value other than zero, so that a log with an unset time would be noticed.
    m_clock.advance(5ms);
    // Switched on after open(), so the log starts with the first command below and holds nothing
    // from the opening.
    LOG_MODE = 1;
    ASSERT_EQ(0u, m_model.TestUnitReady());
    LV8830_OFFSET offset;
    ASSERT_EQ(0u, m_model.GetOffset(&offset));
    LV8830_HARDWARE_STATUS status;
    ASSERT_EQ(0u, m_model.GetHardwareStatus(&status));  // no scan runs: not logged
    LOG_MODE = 0;
    std::string log = fileText(deviceLogFolder() / "DeviceLog.log");
    long long previous = 0;
    // Each tick number is checked not to run backwards and then replaced by T, so the rest of the
    // log can be compared as one exact text. TickTime1 and TickTime2 are equally long, so one
    // offset finds the digits of both.
    for (std::size_t at = log.find("TickTime"); at != std::string::npos;
         at = log.find("TickTime", at)) {
        const std::size_t digits = at + std::strlen("TickTime1 :  ");
        const std::size_t end = log.find("ms\n", digits);
        const long long ms = std::stoll(log.substr(digits, end - digits));
        EXPECT_GE(ms, previous);
        previous = ms;
        log.replace(digits, end - digits, "T");
        // The search goes on from the replaced number; that position stays valid although the text
        // has become shorter.
        at = digits;
    }
    EXPECT_EQ(5, previous);  // no time passes on the manual clock while nothing sleeps
    const std::string t = "Tms\n";
    // Get Offset is one logged command with two CDBs between a single pair of ticks: the first
    // sends 0x10 = 16 bytes and the second receives 6, which matches the two dumps. Each CDB has
    // its own status line.
    EXPECT_EQ(
        "[Command] :  Test Unit Ready\n"
        "        TickTime1 :  " +
            t +
            "        CDB       :  00 00 00 00 00 00 \n"
            "        Status    :  0\n"
            "        TickTime2 :  " +
            t +
            "[Command] :  Get Offset\n"
            "        TickTime1 :  " +
            t +
            "        CDB       :  1D 00 00 00 10 00 \n"
            "        Data [Send]\n"
            "                  :  47 45 54 20 4F 46 46 53 45 54 20 4D 41 49 4E 20 \n"
            "        Status    :  0\n"
            "        CDB       :  1C 00 00 00 06 00 \n"
            "        Data [Receive]\n"
            "                  :  00 00 0A 60 0A 60 \n"
            "        Status    :  0\n"
            "        TickTime2 :  " +
            t,
        log);
}

}  // namespace
