// The K6400 device class against the simulated scanner: the scan button's long-page request,
// the product id and name it insists on, and its feeder read's console lines.
#include "EscTestHome.h"

#include "lvcore/SysLogEvents.h"
#include "lvdevctltest/QuietScanController.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK6400.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace lv::esc;

// Stands in for the application side and counts scan requests, so a test can compare clicks with
// button presses.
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

class K6400 final : public LvDevCtlK6400
{
public:
    std::atomic<bool> openedByTest{false};

protected:
    // The flag lets commands run after m_driver.OpenDevice() without a CreateDevice(). With the
    // flag false the base class still decides, so a properly created device is not hidden.
    bool escDeviceCreated() const override
    {
        return openedByTest || LvDevCtlK6400::escDeviceCreated();
    }
};

class K6400Test : public EscTestHome
{
protected:
    K6400Test()
    {
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "English.lproj");
        // copy_file without an overwrite option throws when the target exists, so the bundle
        // directory of each test must not hold these files yet.
        fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K6400.icm",
                      resources / "Lumivane K6400.icm");
        for (const char* name : {"Docmode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
            // 768 bytes are three runs of 0 to 255: byte 255 is 255, byte 256 is 0 again and byte
            // 300 is 44.
            for (int i = 0; i < 768; ++i) {
                out.put(static_cast<char>(i % 256));
            }
        }
        EXPECT_EQ(0,
                  lv::plist::writeFile(
                      lv::paths::mainBundle() / "Contents/Info.plist",
                      lv::plist::Value(lv::plist::Dict{{"CFBundleShortVersionString", "1.0.0"}})));
        fs::copy_file(LV_STRINGS_FILE, resources / "English.lproj/Localizable.strings");
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
        lv::plat::setSysLogForTesting(&m_sysLog);
        lv::plat::setConsoleForTesting(&m_console);
        m_model.SetScanController(&m_controller);
    }
    ~K6400Test() override
    {
        (void)m_model.ReleaseDevice();
        // The recorders are members of this fixture, so the global pointers to them are cleared
        // here, before the members are destroyed.
        lv::plat::setConsoleForTesting(nullptr);
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
    }

    // A scanner running its firmware, as `simProduct`, on a bus entry claiming `busProduct`,
    // opened for direct commands.
    void open(std::uint16_t simProduct, std::uint16_t busProduct,
              std::vector<lv::sim::EscFault> faults = {},
              const std::function<void(lv::sim::DeviceConfig&)>& adjust = {})
    {
        lv::sim::DeviceConfig c;
        c.productId = simProduct;
        c.esc.firmwareRunning = true;
        c.esc.faults = std::move(faults);
        if (adjust) {
            adjust(c);
        }
        // Assigning m_device destroys the previous scanner, to which the bus was given a raw
        // pointer. A test that opens again must therefore unplug the old scanner first, as the
        // loops below do.
        m_device = lv::sim::Device::create(c);
        ASSERT_NE(nullptr, m_device);
        m_bus.plug({m_device->vendorId(), busProduct, m_device->locationId(), true},
                   lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        ASSERT_EQ(0u, m_driver.Initialize());
        ASSERT_EQ(0u, m_model.Initialize(&m_driver));
        ASSERT_EQ(0u, m_driver.OpenDevice());
        // Set last: a failed ASSERT above leaves open() early with the flag unchanged. Such an
        // ASSERT ends this helper and not the test that called it.
        m_model.openedByTest = true;
    }

    // Searches all lines since the fixture was built, so a match may stem from an earlier step.
    // Within one test, look for a different text at each step.
    bool consoleSaid(const char* text) const
    {
        for (const auto& e : m_console.entries()) {
            if (e.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The device name the next system-log event carries.
    std::string registeredName()
    {
        // The count is taken before the event is written. If the call adds no line, the result is
        // an empty string and not the line of an older event.
        const std::size_t before = m_sysLog.entries().size();
        (void)WriteSysLog("K230M", kLvEvtScannerOpened, kLogSeverityInfo, 1, 201, 0, nullptr,
                          {kLogNameDevice});
        return m_sysLog.entries().size() > before ? m_sysLog.entries().back().line : "";
    }

    // Members are destroyed from the bottom up: the model goes before the controller and the
    // driver it was given, and the driver before the bus it refers to.
    lv::plat::RecordingSysLog m_sysLog;
    lv::plat::RecordingSysLog m_console;
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    Controller m_controller;
    K6400 m_model;
};

TEST_F(K6400Test, ScanButtonSetsTheLongPageRequestUntilTheNextPress)
{
    open(0x11ED, 0x11ED);
    struct Step
    {
        const char* name;
        int press;  // 0 none, 1 plain, 2 held (long page)
        bool longPage;
        int clicks;
    };
    const Step steps[] = {
        {"held", 2, true, 1},
        {"no_press_keeps_it", 0, true, 1},
        {"plain_clears_it", 1, false, 2},
        {"held_again", 2, true, 3},
    };
    // The steps share one scanner and one model, so their order matters. The poll without a press
    // must leave both the flag and the click count of the first step alone, which is why the
    // counts run 1, 1, 2, 3.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.press != 0) {
            m_device->pressButton(s.press == 2);
        }
        // The poll is called directly on this thread, so its effects can be checked as soon as it
        // returns.
        ASSERT_EQ(0u, m_model.DoButtonDectect());
        EXPECT_EQ(s.longPage, m_model.longPageRequested());
        EXPECT_EQ(s.clicks, m_controller.clicks.load());
    }
    EXPECT_EQ(0u, m_device->violationCount());
}

TEST_F(K6400Test, OnlyItsOwnProductIdAndNamePassTheIdentityCheck)
{
    struct Case
    {
        const char* name;
        std::uint16_t simProduct;  // the name the firmware reports follows it
        std::uint16_t busProduct;
        std::uint32_t result;
        bool registered;  // the device name "K6400" was registered
    };
    const Case cases[] = {
        {"k6400", 0x11ED, 0x11ED, 0, true},
        {"k230_id", 0x1156, 0x1156, kWrongProduct, false},
        {"k6400_id_k230_name", 0x1156, 0x11ED, kWrongProduct, true},
    };
    // The id on the bus is judged before the name from the firmware: with bus id 0x11ED the name
    // is registered even though the firmware's K230 name then fails the check, while bus id 0x1156
    // registers nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the name registered by the case before. Otherwise the second case could still
        // find "K6400" from the first.
        ResetLogEventStateForTesting();
        open(c.simProduct, c.busProduct);
        EXPECT_EQ(c.result, m_model.DoCheckDeviceCondition());
        EXPECT_EQ(c.registered, registeredName().find("K6400") != std::string::npos);
        (void)m_model.ReleaseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

TEST_F(K6400Test, FeederAnswerOfThreeBytesFailsAsNotEnoughData)
{
    // The fault cuts one byte off the answer to command 0x33, so three of its four bytes arrive.
    open(0x11ED, 0x11ED, {{0x33, 0, lv::sim::EscFaultKind::ShortRead, 1, 1}});
    K6400_ADF_INFO adf;
    EXPECT_EQ(kShortData, m_model.GetADFInformation(&adf));
    EXPECT_TRUE(consoleSaid("Not enough data"));
    EXPECT_EQ(kBadArgument, m_model.GetADFInformation(static_cast<K6400_ADF_INFO*>(nullptr)));
    EXPECT_TRUE(consoleSaid("Illegal param"));
}

// Byte 56 of the scanner's table is the user's fine adjustment of the Y magnification
// (bits 0-4 the size, bit 7 the sign), which the K6400 applies to both faces with the other
// sign; the K230 ignores it (see its own test).
TEST_F(K6400Test, TheUserYMagnificationOfByte56CorrectsBothFaces)
{
    struct Case
    {
        std::uint8_t byte56;
        int expected;
    };
    // 0x83 has bit 7 set and size 3, giving 3, and 0x03 gives -3. In 0x60 just bits 5 and 6 are
    // set, which do not count, so the result is 0; 0xE5 drops the same two bits and gives 5.
    for (const Case c : {Case{0x83, 3}, Case{0x03, -3}, Case{0x9F, 31}, Case{0x1F, -31},
                         Case{0x60, 0}, Case{0xE5, 5}}) {
        SCOPED_TRACE(static_cast<int>(c.byte56));
        // The callback runs inside open() before the scanner is created, so capturing the loop
        // variable by reference is enough.
        open(0x11ED, 0x11ED, {}, [&c](lv::sim::DeviceConfig& d) {
            d.esc.keepTable = true;
            d.esc.table[56] = c.byte56;
        });
        ASSERT_EQ(0u, m_model.GetParamsFromEEPROM());
        EXPECT_EQ(c.expected, m_model.paraFromEEPROM().s8YUserMagnificaiton[0]);
        EXPECT_EQ(c.expected, m_model.paraFromEEPROM().s8YUserMagnificaiton[1]);
        // open() opened the driver directly, so the driver is closed directly too, and the scanner
        // leaves the bus before the next pass replaces it.
        m_driver.CloseDevice();
        m_bus.unplug(m_device->locationId());
    }
}

}  // namespace
