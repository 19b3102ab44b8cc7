// The device class of the K6400 scanner (product id 0x11ED, hardware type 22): the K230's
// class with its own identity, one more bit of the feeder information, and the scan button's
// long-page request.
#pragma once

#include "lvesc/LvDevCtlK230.h"

/// The feeder information of ESC 33h as the K6400 reads it: the bits of K230_ADF_INFO and
/// byte 1 bit 2 (kAdfLongPage).
struct K6400_ADF_INFO
{
    std::uint8_t byInfo[4] = {};
};

inline constexpr std::uint8_t kAdfLongPage = 0x04;  // byte 1: the button asks for a long page

/// Threads: as LvDevCtlK230. m_bModelFlag (the long-page request) is written by the button
/// thread only.
class LvDevCtlK6400 : public LvDevCtlK230
{
public:
    LvDevCtlK6400();
    ~LvDevCtlK6400() override;

    using LvDevCtlK230::GetADFInformation;
    /// ESC 33h into the K6400's record.
    [[nodiscard]] std::uint32_t GetADFInformation(K6400_ADF_INFO* info);

    std::uint8_t hardwareType() const override { return 22; }

protected:
    const char* escClassName() const override { return "LvDevCtlK6400"; }
    lv::models::DeviceClass escDeviceClass() const override
    {
        return lv::models::DeviceClass::LvDevCtlK6400;
    }
    const char* logDeviceName(std::uint16_t product) const override;
    const char* colourProfile() const override;
    std::uint32_t feederRecord(std::uint8_t* record) override;
    /// The long-page bit of the press.
    void buttonSeen(std::uint8_t byte1) override;
    void pageStartFailed(PageStartStep step, std::uint32_t code) override;

private:
    std::uint32_t readFeeder(K6400_ADF_INFO* info);
};
