// The commands whose answers the scanner-answer fuzz target feeds from its input, shared
// with the program that records the simulator's answers to them as the target's seeds.
#pragma once

#include "lvcmdblock/Lv8830Commands.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvesc/EscCommands.h"
#include "lvusb/LvUSBDriver.h"

#include <cstdint>
#include <vector>

namespace lv::fuzz {

// Runs the command-block commands on a bare driver by giving fixed answers to the state questions
// of the base class: the device exists and no scan is running. The driver is borrowed and must
// outlive this object.
class BlockCommands final : public lv::cmdblock::Lv8830Commands
{
public:
    explicit BlockCommands(LvUSBDriver* driver) : m_driver(driver) {}

protected:
    LvUSBDriver* commandDriver() const override { return m_driver; }
    bool isDeviceCreated() const override { return true; }
    bool isScanRunning() const override { return false; }
    bool isStopRequested() const override { return true; }  // readiness waits end at once

private:
    LvUSBDriver* m_driver;
};

// The ESC counterpart of BlockCommands, with the same borrowed driver and the same fixed state. It
// has no stop request to answer, but supplies a class name and a USB power value as constants.
class Esc final : public lv::esc::EscCommands
{
public:
    explicit Esc(LvUSBDriver* driver) : m_driver(driver) {}

protected:
    LvUSBDriver* escDriver() const override { return m_driver; }
    bool escDeviceCreated() const override { return true; }
    bool escScanning() const override { return false; }
    const char* escClassName() const override { return "LvDevCtlK230"; }
    std::uint8_t escUsbPower() const override { return 1; }

private:
    LvUSBDriver* m_driver;
};

// Results are dropped on purpose, so a command that fails does not keep the later ones from
// running. The order of the calls is part of the seed format: answers are stored one after another
// without naming their command, so adding, removing or moving a call here shifts every later
// answer, and the seeds must be recorded again.
inline void commandBlock(LvUSBDriver& driver)
{
    BlockCommands c(&driver);
    LV8830_HARDWARE_INFO info{};
    (void)c.GetHardwareInfo(&info);
    LV8830_HARDWARE_STATUS status{};
    (void)c.GetHardwareStatus(&status);
    LV8830_SENSE sense{};
    (void)c.RequestSense(&sense);
    (void)c.GetProperError();
    LV_IMAGEDATA_INFO image{};
    (void)c.GetImageDataInfo(0, &image);
    std::uint16_t length = 0;
    (void)c.GetPaperLength(0, &length);
    LV8830_OFFSET offset{};
    (void)c.GetOffset(&offset);
    LV8830_HOSEI_PARAMS hosei{};
    (void)c.GetHoseiParams(&hosei);
    unsigned long counts[3] = {};
    (void)c.ReadCount(&counts[0], &counts[1], &counts[2]);
    std::uint8_t date[3] = {};
    (void)c.GetSelfTestDate(&date[0], &date[1], &date[2]);
    // The capacity passed on is the vector's own size, so changing 4096 here changes both
    // together.
    std::vector<std::uint8_t> data(4096);
    unsigned long count = 0;
    (void)c.GetImageData(0, data.data(), data.size(), &count);
}

// Sends the ESC commands under the same rule as commandBlock: results are ignored, and the
// sequence must match the one the ESC seed was recorded with.
inline void esc(LvUSBDriver& driver)
{
    Esc e(&driver);
    K230_HARDWARE_INFO info{};
    (void)e.GetHardwareInfo(&info);
    K230_DEVICE_STATUS status{};
    (void)e.GetHardwareStatus(&status);
    K230_ADF_INFO adf{};
    (void)e.GetADFInformation(&adf);
    K230_ADF_IMAGE_INFO image{};
    (void)e.GetImageLenInfo(&image);
    std::vector<char> table(256);
    // One count serves all three reads that report a length; each may overwrite it, as nothing
    // here looks at the value.
    unsigned long count = 0;
    (void)e.E2TRead(table.data(), table.size(), &count);
    std::vector<std::uint8_t> second(256);
    (void)e.SecondE2TRead(second.data(), second.size(), &count);
    std::vector<std::uint8_t> agc(64);
    (void)e.GetAGCParameter(agc.data(), agc.size());
    std::vector<char> data(4096);
    (void)e.GetImageData(data.data(), data.size(), &count);
}

}  // namespace lv::fuzz
