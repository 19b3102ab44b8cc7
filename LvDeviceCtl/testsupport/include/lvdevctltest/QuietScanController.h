// The scan controller of the device tests: every answer a scan needs, none recorded. Each
// test derives from it and records what it looks at.
#pragma once

#include "lvdevctl/ScanControllerPort.h"

#include <cstdint>

class QuietScanController : public lv::devctl::ScanControllerPort
{
public:
    std::int32_t scanClick() override { return 0; }
    std::int32_t occurScanError(std::uint32_t) override { return 0; }
    void removeSheetImageWithIndex(std::int32_t index) override
    {
        (void)sheets.remove(static_cast<std::size_t>(index));
    }
    bool checkManagerStatusCanExecUSBError() override { return false; }
    LvSheetArray& sheetArray() override { return sheets; }
    std::int32_t IMFRScanCount() const override { return 0; }
    std::int32_t IMFRStartIndex() const override { return 0; }
    std::uint8_t hardWareType() const override { return 0; }
    bool isDeviceConnected() const override { return true; }
    std::uint32_t PDFSimilarSize() const override { return 0; }
    bool PDFMakeThreadLock() const override { return false; }
    void addLastestScanCount() override {}
    bool deleteFileMode() const override { return false; }
    std::uint32_t usbErrorTimes() const override { return 3; }
    std::int32_t langId() const override { return 0; }
    std::uint32_t engineMask() const override { return 0; }

    LvSheetArray sheets;
};
