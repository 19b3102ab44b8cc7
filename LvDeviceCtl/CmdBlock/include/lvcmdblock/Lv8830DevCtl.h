// The device class of the 8830 scanner (product ids 0x1096, 0x10E6, 0x10F2) and the base of
// the K250/K260 and K270 classes: what is read at connection, the scan preparation, the
// per-sheet feed, scan and read, the page length and the end of a run.
#pragma once

#include "lvcmdblock/Lv8830Commands.h"
#include "lvdevctl/LvDevCtl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

/// Threads: as LvDevCtl. The connection operations run on the caller of CreateDevice, the
/// preparation and page loop on the scan thread, DoButtonDectect on the button thread, each
/// under the device lock. The window, the automatic-size flag and PAGES_SIZE_CODE are
/// written on the scan thread only.
class LvDevCtl8830 : public LvDevCtl, public lv::cmdblock::Lv8830Commands
{
public:
    LvDevCtl8830();
    ~LvDevCtl8830() override;

    /// The table through the diagnostic read request; the last status block decides
    /// (0xd0020005 when it is not good, even after the table came).
    std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                unsigned long* count) override;
    /// One byte: the write page carries the image's byte at `offset` and `count` in its count
    /// byte, then the commit page stores the table.
    std::uint32_t WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                  unsigned long offset) override;
    /// The masked status of the last status block of an EEPROM operation.
    std::uint8_t lastDiagnosticStatus() const { return m_ucLastDiagnosticStatus; }

    std::uint32_t DoInitailize(std::string* profileName) override;
    std::uint32_t DoCreateDevice() override;
    std::uint32_t DoReleaseDevice() override;
    std::uint32_t DoReadCustProps(std::uint16_t id, LV_PROPVALUE* value) override;
    std::uint32_t DoWriteCustProp(std::uint16_t id, LV_PROPVALUE value) override;
    std::uint32_t CreateMainScanThread() override;
    std::uint32_t DoCheckReturnError(std::uint32_t code) override;
    std::uint32_t DoCheckDeviceCondition() override;
    std::uint32_t DoCheckScanReady() override;
    std::uint32_t DoButtonDectect() override;
    std::uint32_t DoCheckPropList() override;
    std::uint32_t DoScanModeSetting() override;
    std::uint32_t DoSetWindowInfo() override;
    std::uint32_t DoADFCheck() override;
    std::uint32_t DoSendLUTTable() override;
    std::uint32_t DoTryLampOn() override;
    std::uint32_t DoLoadPaper(bool* firstSheet, bool* noMorePaper) override;
    std::uint32_t DoStartScan() override;
    /// The whole page (both faces of a two-sided scan in one stream) in *front, malloc'ed;
    /// the back arguments are left as the caller set them.
    std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                 unsigned long* backLength) override;
    std::uint32_t DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info) override;
    std::uint32_t DoScanDelay(bool firstPage, std::chrono::nanoseconds* startTime) override;
    std::uint32_t DoClearDeviceDataBuf(bool afterError) override;
    std::uint32_t DoStartImageProcessing(ImageDescription* desc, LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoFinishImageProcessing() override;
    std::uint32_t DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option) override;
    std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                         LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoDistortion(LVIMG** image, ImageDescription* desc, bool front) override;
    bool finalStepKeepsFaceOrder() const override;
    std::uint32_t DoGetCount(unsigned long* count1, unsigned long* count2,
                             unsigned long* count3) override;
    std::uint32_t DoClearCount(std::uint8_t which) override;
    std::uint32_t DoCheckQTThreadSafe() override;
    bool IsA3CarrierSheetSize(unsigned long paperLength) override;

    /// Picks the page-size code nearest to a measured length (inches) for the automatic
    /// sizes and code 53, and sets the window's lengths to it.
    void SetSimilarSize(double inches);
    /// Builds the gamma 1.8 table sent to the scanner.
    void MakeLUTTable();

    /// Largest page the scanner may send (bytes); more ends the read with 0xf0000001.
    void setImageDataLimit(std::uint64_t bytes) { m_imageDataLimit = bytes; }

    // What the connection and the run learnt (page processing and tests read them).
    const LV8830_WINDOW_INFO& window() const { return m_window; }
    bool isAutoSize() const { return m_bAutoSize.load(); }
    const LV8830_HOSEI_PARAMS& distortionCoefficients() const { return m_hosei; }
    const LV8830_OFFSET& offsets() const { return m_offset; }
    const std::uint8_t* documentGamma() const { return m_pDocGamma; }
    const std::uint8_t* businessCardGamma() const { return m_pBizGamma; }
    const std::uint8_t* carrierSheetGamma() const { return m_pCSGamma; }
    const std::uint8_t* carrierSheetDocumentGamma() const { return m_pCSDocGamma; }

protected:
    LvUSBDriver* commandDriver() const override { return m_pobjLvUSBDriver; }
    bool isDeviceCreated() const override { return isDeviceOpen(); }
    bool isScanRunning() const override { return isScanning(); }
    /// A stop request ends the readiness waits of a running scan; a stale one left from the
    /// last run does not cut short the wait of a later connection.
    bool isStopRequested() const override { return stopRequested() && isScanning(); }
    std::uint32_t checkReturnError(std::uint32_t code) override { return DoCheckReturnError(code); }

    /// The window the page data arrive on: back only for a back-only scan.
    std::uint8_t dataWindow() const;

    LV8830_WINDOW_INFO m_window;            // scan thread
    std::atomic<bool> m_bAutoSize{false};   // scan thread
    std::uint8_t* m_pCSGamma = nullptr;     // "CSNmlMode.gmm"
    std::uint8_t* m_pCSDocGamma = nullptr;  // "CSDocMode.gmm"
    std::uint8_t* m_pDocGamma = nullptr;    // "Docmode.gmm"
    std::uint8_t* m_pBizGamma = nullptr;    // "Bizmode.gmm"
    // output width of each side's correction; each side's belongs to the thread of its face
    std::uint32_t m_ulDistortionWidth[2] = {0, 0};
    LV8830_HOSEI_PARAMS m_hosei;  // read once per connection
    LV8830_OFFSET m_offset;       // read once per connection

private:
    std::uint32_t readImageFailure(std::uint32_t code);
    // A SEND DIAGNOSTIC with its page and its status block (the status value not judged).
    std::uint32_t sendDiagnosticPage(const std::uint8_t* cdb, const std::uint8_t* page,
                                     std::size_t length);
    std::uint32_t readDiagnosticStatus(std::uint8_t* status);

    std::uint8_t m_ucLastDiagnosticStatus = 0;  // the caller of the EEPROM operations

    std::atomic<std::uint64_t> m_imageDataLimit{0x40000000};
};
