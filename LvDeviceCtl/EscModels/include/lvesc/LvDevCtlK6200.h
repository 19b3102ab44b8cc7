// The device class of the K6200 scanner (product id 0x1200, hardware type 30): a one-sided
// ESC-command scanner without an image processor. Creation with the firmware and the factory
// calibration it carries, its own command additions, the property checks and scan
// preparation, the raw window, and the calibration schedule that measures each resolution
// class while the scanner is idle and sends the result at page start.
#pragma once

#include "lvcore/MonitorNotification.h"
#include "lvesc/EscRecords.h"
#include "lvesc/FirmImageK6200.h"
#include "lvesc/LvDevCtlEsc.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

/// A K6200 window: the twelve fields of a K230 window, then four line counts.
struct K6200_WINDOW_INFO : K230_WINDOW_INFO
{
    std::uint32_t dwOverScanLine = 0;
    std::uint32_t dwStandardShadowLine = 0;
    std::uint32_t dwOverReadLine = 0;
    std::uint32_t dwScanMinimumLength = 0;
};

/// Feeder information of ESC 33h as the K6200 class reads it (only the documented bits are
/// copied; the others keep what the caller put there).
struct K6200_ADF_INFO
{
    std::uint8_t byInfo[4] = {};
};

namespace lv::esc::k6200 {
inline constexpr std::uint8_t kNoPaperMask = 0x50;       // byte 0: either bit, no paper
inline constexpr std::uint8_t kCoverOpen = 0x20;         // byte 0
inline constexpr std::uint8_t kNoPaper = 0x40;           // byte 0
inline constexpr std::uint8_t kPaperAtTop = 0x80;        // byte 0
inline constexpr std::uint8_t kButton = 0x01;            // byte 1
inline constexpr std::uint8_t kSecondFlag = 0x04;        // byte 1: with kButton, button state 3
inline constexpr std::uint8_t kCalibrationStale = 0x20;  // byte 1
inline constexpr std::uint8_t kNothingToFeed = 0x40;     // byte 1
inline constexpr std::uint8_t kCopiedBits[2] = {0xF2, 0xF7};

/// Words of one calibration line by class 2 (300 dpi) and 3 (600 dpi).
inline constexpr std::uint32_t kLineWords[2] = {8912, 15904};
inline constexpr std::uint32_t kMaxLineWords = 15904;

/// Results of the K6200's own conditions.
inline constexpr std::uint32_t kScannerCode48 = 0xd0040060;
inline constexpr std::uint32_t kScannerCode49 = 0xd0040070;
inline constexpr std::uint32_t kNoEffectiveCalibration = 0xd0040031;
}  // namespace lv::esc::k6200

/// The scanner's factory calibration of one class.
struct FACTORY_SHD
{
    std::uint32_t ulShdSize = 0;  // L of the class when all three tables are valid, else 0
    std::uint16_t uiBfShdTbl[lv::esc::k6200::kMaxLineWords] = {};
    std::uint16_t uiWpfShdTbl[lv::esc::k6200::kMaxLineWords] = {};
    std::uint16_t uiWsfShdTbl[lv::esc::k6200::kMaxLineWords] = {};
};

/// Factory calibration as read from the scanner, per resolution class 0-3.
struct FACTORY_CLB_NEW
{
    bool bNotFirstLoad[4] = {};  // the AGC block was asked for since the last reset
    bool bAGCEnable[4] = {};     // the AGC block is present and valid
    _AGCDATA stAGCFactory[4];
    FACTORY_SHD stShdFactory[4];
};

/// Averaged black line and dust-corrected white line of one class.
struct SHDPRM_NEW
{
    std::uint32_t ulShdSize = 0;  // L or 0
    std::uint16_t uiBaShdTbl[lv::esc::k6200::kMaxLineWords] = {};
    std::uint16_t uiWsaShdTbl[lv::esc::k6200::kMaxLineWords] = {};
};

/// The host's own calibration, per resolution class 0-3.
struct EFFECTIVE_CLB
{
    std::uint64_t nAGCNextCalcTime[4] = {};    // seconds; 0: no deadline
    std::uint64_t nChgThermistorTime[4] = {};  // seconds; 0: none
    bool bEnable[4] = {};
    _AGCDATA stAGCPrm[4];
    SHDPRM_NEW stShdPrm[4];
    std::uint8_t byThermistor[4] = {};
    bool bSend[4] = {};
    bool bUpdateAGCShading[4] = {};      // up to date: no measurement needed
    std::int32_t dwOccurClbErr[4] = {};  // 0, or 130 after a failed AGC
};

/// Threads: as LvDevCtl. Creation runs on the caller of CreateDevice, the preparation and
/// page slots on the scan thread, DoButtonDectect (and with it the idle calibration) on the
/// button thread, each under the device lock; the class takes no lock of its own.
class LvDevCtlK6200 : public LvDevCtlEsc
{
public:
    LvDevCtlK6200();
    ~LvDevCtlK6200() override;

    std::uint32_t JobEnd() override;
    std::uint32_t DoButtonDectect() override;
    std::uint32_t DoScanModeSetting() override;
    std::uint32_t DoSetWindowInfo() override;
    std::uint32_t DoADFCheck() override;
    std::uint32_t DoSendLUTTable() override;
    std::uint32_t DoStartScan() override;
    std::uint32_t DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info) override;
    std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first) override;
    std::uint32_t DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry, void** option) override;
    std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                         LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoDistortion(LVIMG** image, ImageDescription* desc, bool front) override;
    bool finalStepKeepsFaceOrder() const override { return true; }
    bool IsA3CarrierSheetSize(unsigned long paperLength) override;

    // ---- commands the K6200 adds, and its own forms of shared ones ----------------------
    /// ESC 66h: factory data of `kind` (1-4) at `dpi` (300, 600) into buffer (size bytes:
    /// 28 for kind 1, one line for 2-4). The AGC window is set first when `setWindow`.
    [[nodiscard]] std::uint32_t GetFactoryClbData(bool setWindow, std::uint8_t kind, int dpi,
                                                  void* buffer, int size);
    /// ESC C2h: 0 before and 1 after a calibration sequence.
    [[nodiscard]] std::uint32_t SendAgcShdStartEnd(std::uint8_t value);
    /// ESC 56h (0-4).
    [[nodiscard]] std::uint32_t WriteFactoryClb(std::uint8_t value);
    /// ESC 33h with the K6200's bits and the button hold.
    [[nodiscard]] std::uint32_t GetADFInformation(K6200_ADF_INFO* info);
    using EscCommands::GetADFInformation;
    /// Sends the window of `type` (the descriptor from the K6200 builders).
    [[nodiscard]] std::uint32_t SetWindow(const K6200_WINDOW_INFO* window, enmK230WndDescType type,
                                          unsigned long param);
    /// The K230's mapping with scanner codes 48h and 49h of their own.
    [[nodiscard]] static std::uint32_t GetProperError(std::uint32_t code);
    /// The download procedure, then InitFactoryData when it ends with 0.
    [[nodiscard]] std::uint32_t DownloadFirmware();

    void MakeWindowDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* window) const override;
    void MakeWindowDescriptorForAGC(std::uint8_t* out,
                                    const K230_WINDOW_INFO* window) const override;
    void MakeWindowDescriptorForShading(std::uint8_t* out,
                                        const K230_WINDOW_INFO* window) const override;
    void MakeWindowDescriptorForSendShadingParams(std::uint8_t* out, const K230_WINDOW_INFO* window,
                                                  unsigned long tableDataSize) const override;

    // ---- EEPROM ------------------------------------------------------------------------
    [[nodiscard]] std::uint32_t GetParamsFromEEPROM();

    // ---- windows and tables ------------------------------------------------------------
    void CalcRawWindowInfo();
    void MakeLUTTable();
    [[nodiscard]] std::uint32_t GetImageDataInfo(std::uint8_t face, LV_IMAGEDATA_INFO* info);
    [[nodiscard]] std::uint32_t GetPaperLength(std::uint8_t face, std::uint16_t* length);
    void SetSimilarSize(double inches);

    // ---- calibration schedule ----------------------------------------------------------
    [[nodiscard]] std::uint32_t LoadFactoryClb(int kind, int dpi, std::uint8_t thermistor);
    [[nodiscard]] std::uint32_t LoadFactoryClb_AGC();
    [[nodiscard]] std::uint32_t InitFactoryData(bool imageSent);
    [[nodiscard]] std::uint32_t CheckAndUpdateAGCShading(int dpi, int* buttonState);
    [[nodiscard]] std::uint32_t CalcEffectiveClb(int* buttonState, bool wait, int dpi);
    [[nodiscard]] std::uint32_t CalibrationForScan(int dpi, SHDPRM_NEW* shd);
    [[nodiscard]] std::uint32_t UseEffectiveClbWhenScan(int dpi);
    [[nodiscard]] std::uint32_t SendEffectiveClb(int dpi);

    // ---- AGC search and shading measurement ------------------------------------------
    [[nodiscard]] std::uint32_t DoAGC(const K6200_WINDOW_INFO* window, SHDPRM_NEW* shd);
    [[nodiscard]] std::uint32_t DoAGCID(int resClass, _AGCPRM* prm);
    [[nodiscard]] std::uint32_t AdjustOffset(int resClass, _AGCDATA* agc, bool* failed);
    [[nodiscard]] std::uint32_t AdjustGain(int resClass, _AGCDATA* agc, bool* failed,
                                           std::uint16_t margin);
    [[nodiscard]] std::uint32_t GetShdBWAveData(std::uint16_t xRes, SHDPRM_NEW* shd);
    [[nodiscard]] std::uint32_t DoShdAndSendShd(K6200_WINDOW_INFO window);
    /// White := black + (white - black) x (Wpf - Bf) / (Wsf - Bf) of the factory tables, over
    /// the image pixels of the three segments.
    void AdjustFactoryShd(std::uint32_t pitch, std::uint32_t pixels, const FACTORY_SHD& factory,
                          std::uint16_t* white, const std::uint16_t* black) const;

    // ---- state the tests and the page code read ----------------------------------------
    const K6200_WINDOW_INFO& pageWindow() const override { return m_stWindowInfo; }
    const K6200_WINDOW_INFO& rawWindow(int index) const override
    {
        return m_stRawWindowInfo[index];
    }
    std::uint8_t hardwareType() const override;
    const std::uint16_t* lutTable() const { return m_szLUTTableK6200; }
    const FACTORY_CLB_NEW& factoryClb() const { return *m_pFactoryClb; }
    const EFFECTIVE_CLB& effectiveClb() const { return *m_pEffectiveClb; }
    const _AGCPRM& agcPrm(int resClass) const { return m_stAGCPrm[resClass]; }
    const _AGCDATA& currentAgc() const { return m_stCurAGC; }
    bool a3Pending() const { return m_bA3Pending; }

    // ---- page image chain (K6200PageChain.cpp), on the transfer thread ---------------------
    /// Output depth of a face: 32, 8, 1, or 0 for an unknown colour mode.
    std::uint8_t IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                             ImageDescription* grayDesc, bool front,
                             LV_IMAGE_PARAMS* params) override;
    /// Whether the face is blank; *keep false when it is to be dropped.
    bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                     bool* keep) override;

    // ---- A3 carrier-sheet halves (K6200PageChain.cpp) ------------------------------------
    // The pending flag, the half number the scan controller keeps and the controller's A3
    // state change together under one lock: the scan thread updates the flag per sheet, the
    // transfer thread pairs the halves, the main thread resets them.
    /// The scan thread's update after a sheet: pending when a carrier sheet arrives while
    /// none is pending and the carrier-sheet mode setting is 1, cleared by anything else.
    /// The new value, for the sheet's record.
    bool UpdateA3Pending(bool carrierSheet, std::int32_t processModeSetting);
    /// End of a failed run (scan thread): a half-sheet left pending from the run before
    /// becomes the first sheet of this run, and the kept half is released.
    void DeleteLastScannedA3SheetImageForK6200();
    /// Stop from the continue-scan window (main thread): the pending sheet's record and the
    /// kept half go.
    void DeleteLastScannedA3SheetImageForK6200WhenStopScan();
    bool a3HalfPending() const override { return m_bA3Pending.load(); }
    /// The half number (1, 2) the scan controller keeps; 0 none.
    std::uint32_t keptA3Half() const;

protected:
    const char* escClassName() const override { return "LvDevCtlK6200"; }
    lv::models::DeviceClass escDeviceClass() const override
    {
        return lv::models::DeviceClass::LvDevCtlK6200;
    }
    const char* logDeviceName(std::uint16_t) const override { return "K6200"; }
    void (*scanThreadEntry() const)(LvDevCtl*) override { return &ScanPapers_K6200; }
    const char* colourProfile() const override;
    /// The card-scanning tone tables, and an A3 half whose image is gone forgotten.
    std::uint32_t initializeMore() override;
    /// The download, then the factory data.
    std::uint32_t loadFirmware() override { return DownloadFirmware(); }
    bool storesReportFlag() const override { return true; }
    /// The job end, sent whatever the table step gave.
    std::uint32_t creationEnd(std::uint32_t result) override;
    /// The record with the button hold.
    std::uint32_t feederRecord(std::uint8_t* record) override;
    std::uint32_t escProperError(std::uint32_t code) const override { return GetProperError(code); }
    const char* escFirmwarePrefix() const override { return "6200_"; }

    // ---- page threads (K6200ScanThreads.cpp) -----------------------------------------
public:
    /// The scanning thread: the top edge searched, the page's lines into the front's ring.
    [[nodiscard]] std::uint32_t ScanningThread() override;
    /// `lines` raw lines (planes B, R, G) into packed R, G, B output lines.
    void NewReadDataTo2Pages(const char* raw, unsigned long lines, char* out) const;
    /// The reference line (mean of the first lines, at most 4) and, while unknown, the
    /// three channel means inside the side margins.
    void CalcAveBaseScanLine(const std::uint8_t* lines, std::uint32_t count,
                             std::uint32_t bytesPerLine, std::uint8_t* reference,
                             std::int32_t* means) const;
    /// Lines before the sheet's top edge among `count` lines; *carry runs across lines.
    std::uint32_t AutoSkipUpperByAveBase(const std::uint8_t* lines, std::uint32_t bytesPerLine,
                                         std::uint32_t count, const std::uint8_t* reference,
                                         const std::int32_t* means, std::int32_t* carry) const;
    /// The measured lengths without the dropped lines, with the kept ones; cards end 3
    /// lines after the paper.
    void Vortan_UpdateImage2Info(K230_ADF_IMAGE_INFO* info, bool started, std::uint32_t dropped,
                                 std::uint32_t kept, bool card) const;
    /// 1 (and the current error 0xd0040080) when the paper is shorter than the minimum and
    /// the kept lines, else 0.
    std::int32_t Vortan_ChkMinimumScanImageLength(const K230_ADF_IMAGE_INFO* info,
                                                  std::uint32_t minimum, std::uint32_t kept);
    /// The feeder record as the last page left it.
    const K230_ADF_IMAGE_INFO& adfImageInfo() const { return m_stADFImageInfo; }
    /// The background the top-edge search expects (1 light, 2 dark; tests set others).
    void setUpperSkipBackground(std::int32_t value) { m_nUpperSkipBackground = value; }

protected:
    FirmImage& firmImage() override { return m_FirmImage; }
    std::uint32_t ringLineBytes(std::uint16_t xRes) const override;
    /// One sensor: only the front is read.
    bool hasBackSensor() const override { return false; }
    struct ScanRun;
    std::uint32_t searchAndStart(ScanRun& run, std::uint32_t n);
    std::uint32_t firstWrite(ScanRun& run, std::uint32_t n);
    std::uint32_t directWrite(ScanRun& run, std::uint32_t n);
    std::uint32_t publishBlock(const std::uint8_t* data, std::uint32_t bytes, std::uint32_t skip,
                               bool last);
    /// Appends dropped lines to the over-scan strip, which keeps only its newest bytes.
    void keepInStrip(const std::uint8_t* bytes, std::uint32_t count);

    // ---- the main scan thread (K6200MainScanThread.cpp) ---------------------------------
public:
    /// The K6200's scan thread: sheets taken in one at a time, continue-scan between them.
    static void ScanPapers_K6200(LvDevCtl* object);

protected:
    struct SheetRun;
    void scanRun();
    std::uint32_t readSheets(SheetRun& run);
    std::uint32_t readSheet(SheetRun& run, bool* stopped);
    void endRun(SheetRun& run, std::uint32_t result);
    void finishFailedRun(std::uint32_t code);
    /// The model's mapping of a code, logged with `text` when it is not 0.
    std::uint32_t mapped(std::uint32_t code, const char* text);
    void queueRunEnd(SheetRun& run);
    /// Forgets the button hold after the thread's own feeder reads.
    void clearButtonHold();
    /// One notification to the monitor (tests watch them here).
    virtual void postToMonitor(MonitorCommandID id);
    void clearA3Pending() override;
    void dropA3HalfWhenStopScan() override;
    /// The A3 state of a one-sided page (`half` its carrier-sheet value, `mode` the
    /// plug-in's process mode) into *state, the controller's state set with it. 0, 86 (an
    /// ordinary page while a half is missing), 87 (the kept half again) or 0xd0000001.
    std::uint32_t decideA3State(bool carrier, std::uint32_t half, std::uint8_t mode,
                                std::int32_t* state);

    /// The four answer bytes of ESC 33h.
    std::uint32_t readFeederAnswer(std::uint8_t* answer);
    /// Seconds of the monotonic clock.
    static std::uint64_t nowSeconds();
    /// Measures one class of the idle check and ORs its button state into *buttonState.
    void measureIdleClass(int resClass, int* buttonState);
    /// The search of one face: offset (gain false) or gain.
    std::uint32_t searchFace(int resClass, _AGCDATA* agc, bool* failed, bool gain);
    /// Black and white lines of a shading window of `lines` lines, averaged into `out`.
    std::uint32_t readAveragedLine(std::uint16_t xRes, std::uint32_t lines, std::uint8_t* block,
                                   std::uint16_t* out);
    /// Clears the factory cache and the effective calibration of all four classes.
    void forgetFactoryData();
    /// Dust correction of the white line into `out`, with the PRNU bookkeeping of the face.
    std::uint32_t correctDust(std::uint16_t xRes, const std::uint16_t* white,
                              const std::uint16_t* black, std::uint16_t* out);
    /// Black and white parts of the shading table (white is changed).
    void makeShadingTable(std::uint32_t pitch, std::uint32_t pixels, std::uint16_t* white,
                          const std::uint16_t* black, _SHDPRM* prm) const;
    /// The table window, then the black and the white block, each with the table.
    std::uint32_t sendShadingTable(const K6200_WINDOW_INFO& window, const _SHDPRM& prm);
    void writeCalibrationEvent(std::uint32_t value, std::uint8_t eventId, std::uint8_t step);

    std::uint8_t* m_pCSGammaTable = nullptr;     // "CSNmlMode.gmm"
    std::uint8_t* m_pCSDocGammaTable = nullptr;  // "CSDocMode.gmm"
    std::int32_t m_nUpperSkipBackground = 1;
    std::unique_ptr<FACTORY_CLB_NEW> m_pFactoryClb;  // m_stFactoryClb, kept off the stack
    std::int32_t m_nClbSwitch0 = 0;
    std::int32_t m_nClbSwitch1 = 1;
    FirmImageK6200 m_FirmImage;
    std::unique_ptr<std::uint8_t[]> m_pOverScanLineBuf;  // scanning thread
    std::uint32_t m_ulOverScanLineBufSize = 0;
    std::uint32_t m_ulOverScanLineBufLen = 0;
    std::unique_ptr<std::uint8_t[]> m_pAveBaseScanLine;  // scanning thread
    K6200_WINDOW_INFO m_stRawWindowInfo[2];
    std::uint16_t m_szLUTTableK6200[256] = {};
    _AGCDATA m_stCurAGC;
    std::atomic<bool> m_bA3Pending{false};  // changed under m_a3Mutex
    mutable std::mutex m_a3Mutex;           // the A3 halves' state, see above
    std::uint32_t m_ulKeptA3Half = 0;       // guarded by m_a3Mutex
    K6200_WINDOW_INFO m_stWindowInfo;
    std::unique_ptr<EFFECTIVE_CLB> m_pEffectiveClb;  // m_stEffectiveClb
    _AGCPRM m_stAGCPrm[4];
    std::uint64_t m_ullLastButtonTime = ~std::uint64_t{0};
    bool m_bButtonFlagLatched = false;
};
