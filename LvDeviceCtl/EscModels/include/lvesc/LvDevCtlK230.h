// The device class of the K230 scanner (product ids 0x1156 and 0x117F, hardware types 20
// and 21): creation with the firmware download and identity checks, the EEPROM corrections,
// counters and PRNU table, property checks, feeder checks, the tone table, the lamp, paper
// loading and the per-page bookkeeping.
#pragma once

#include "lvesc/EscRecords.h"
#include "lvesc/FirmImage.h"
#include "lvesc/LvDevCtlEsc.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace lv::esc::detail {
struct CalibGeometry;
}

/// Threads: as LvDevCtl. Creation runs on the caller of CreateDevice, the preparation and
/// page slots on the scan thread, DoButtonDectect on the button thread, each under the
/// device lock; the class takes no lock of its own.
class LvDevCtlK230 : public LvDevCtlEsc
{
public:
    LvDevCtlK230();
    ~LvDevCtlK230() override;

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

    // The page image chain's judgements (K230PageChain.cpp), on the transfer thread.
    /// Output depth of a face: 32, 8, 1, or 0 for an unknown colour mode; judged from the
    /// page in automatic colour mode; on a second pass the depth stored for the face.
    std::uint8_t IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                             ImageDescription* grayDesc, bool front,
                             LV_IMAGE_PARAMS* params) override;
    /// Whether the face is blank (judged once, stored for a second pass); *keep false when
    /// the face is to be dropped. Sets the redo flags of a two-sided sheet's blank faces.
    bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front, LV_IMAGE_PARAMS* params,
                     bool* keep) override;

    /// Fills the 256-byte tone table (gamma 1.8).
    void MakeLUTTable();
    /// Face 0 (front) or 0x80 (back).
    [[nodiscard]] std::uint32_t GetImageDataInfo(std::uint8_t face, LV_IMAGEDATA_INFO* info);
    [[nodiscard]] std::uint32_t GetPaperLength(std::uint8_t face, std::uint16_t* length);
    /// Card size from the measured length (inches), for page-size code 53.
    void SetSimilarSize(double inches);
    /// The card page-size code (53 or 0x8036) of a card measured `inches` long.
    [[nodiscard]] static std::uint32_t SimilarSizeCode(double inches);
    /// The page-size code of the page whose chain `params` carries (its option block's), or
    /// the one in force now.
    [[nodiscard]] std::uint32_t PageSizeCode(const LV_IMAGE_PARAMS* params) const;

    // EEPROM corrections.
    [[nodiscard]] std::uint32_t GetParamsFromEEPROM();

    // Windows.
    /// Fills both raw windows from the page window, the USB power state and the corrections.
    void CalcRawWindowInfo();
    const K230_WINDOW_INFO& pageWindow() const override { return m_stWindowInfo; }
    const K230_WINDOW_INFO& rawWindow(int face) const override { return m_stRawWindowInfo[face]; }

    // Gain and offset (AGC) and shading, per resolution class, at every page start.
    /// The redo rule, and the AGC of the current class when it fires.
    [[nodiscard]] std::uint32_t DoAGC();
    /// One complete AGC run into `prm`: 0, 0xd0000001, 0xd004000f or a command's code.
    [[nodiscard]] std::uint32_t DoAGCID(int resClass, _AGCPRM* prm);
    /// The offset search; failed[0] front, failed[1] back.
    [[nodiscard]] std::uint32_t AdjustOffset(int resClass, _AGCDATA* agc, bool* failed);
    /// The gain search with every threshold lowered by `margin`.
    [[nodiscard]] std::uint32_t AdjustGain(int resClass, _AGCDATA* agc, bool* failed,
                                           std::uint16_t margin);
    /// Makes or re-sends the shading table of the current class.
    [[nodiscard]] std::uint32_t DoShading();
    [[nodiscard]] std::uint32_t MakeShdPrm(std::uint16_t xRes, _SHDPRM* prm);
    [[nodiscard]] std::uint32_t SendShdData(const _SHDPRM* prm, unsigned long size);
    // Shading line arithmetic over the image pixels first..last of the three segments of
    // the current calibration geometry; lines are 16-bit words, three per position.
    void GetAveLine(std::uint32_t first, std::uint32_t last, const std::uint16_t* lines,
                    std::uint16_t* out) const;
    void AdjustShdB(std::uint32_t first, std::uint32_t last, const std::uint16_t* white,
                    std::uint16_t* black) const;
    void CalcShdB(std::uint32_t first, std::uint32_t last, const std::uint16_t* black,
                  _SHDPRM* prm) const;
    void CalcShdW(std::uint32_t first, std::uint32_t last, std::uint16_t* white,
                  const std::uint16_t* black, _SHDPRM* prm) const;
    void AdjustShdTbl(std::uint32_t first, std::uint32_t last, std::uint16_t* line) const;
    /// The calibration state (tests and the page start read it).
    const K230_CALIB_STATE& calibState() const { return m_stCalibState; }

    // What creation and the scan preparation learnt (the page code and tests read them).
    const std::uint8_t* toneTable() const { return m_LUT; }
    const std::uint8_t* documentGamma() const { return m_pDocGammaTable; }
    const std::uint8_t* businessCardGamma() const { return m_pBizGammaTable; }

    /// Hardware type of a product id of this class (20, 21) or of a subclass (22).
    std::uint8_t hardwareType() const override;

    /// The scanning thread: each transfer's raw lines split into the faces' loop buffers.
    [[nodiscard]] std::uint32_t ScanningThread() override;
    /// Splits `lines` raw lines into front and back lines (either may be null).
    void NewReadDataTo2Pages(const char* raw, unsigned long lines, char* front, char* back) const;

protected:
    /// A model built on the K230's operations names the shared ones after itself.
    explicit LvDevCtlK230(const char* sourceName);

    const char* escClassName() const override { return "LvDevCtlK230"; }
    lv::models::DeviceClass escDeviceClass() const override
    {
        return lv::models::DeviceClass::LvDevCtlK230;
    }
    const char* logDeviceName(std::uint16_t product) const override;
    const char* colourProfile() const override;
    void lampReady() override;
    /// The scan button was seen pressed (byte 1 of the feeder record), before the click.
    virtual void buttonSeen(std::uint8_t) {}
    const char* escFirmwarePrefix() const override;

    /// The offset (gain false) or gain search of both faces.
    std::uint32_t searchFaces(int resClass, _AGCDATA* agc, bool* failed, bool gain,
                              std::uint16_t margin);
    /// Segment pitch of the calibration lines of the current raw window.
    std::uint32_t calibPitch() const;
    template <typename F>
    void forEachSample(std::uint32_t first, std::uint32_t last, F f) const;
    /// Dust correction of the white line with the PRNU bookkeeping; 0 or the failing code.
    std::uint32_t correctDust(const lv::esc::detail::CalibGeometry& g, std::uint16_t* white,
                              const std::uint16_t* black, std::uint16_t* area);
    /// The page start's corrections, raw windows, AGC, shading and scan window.
    std::uint32_t calibrateAndSetWindow();
    enum class PageStartStep
    {
        Eeprom,
        Agc,
        Shading,
        Window,
        Threads,
    };
    /// The console line of a failed page start step, in the model's words.
    virtual void pageStartFailed(PageStartStep step, std::uint32_t code);
    /// The page start's last step: the page threads.
    std::uint32_t startPageThreads();
    FirmImage& firmImage() override { return m_FirmImage; }
    std::uint32_t ringLineBytes(std::uint16_t xRes) const override;

    K230_WINDOW_INFO m_stWindowInfo;        // the page window the properties ask for
    K230_WINDOW_INFO m_stRawWindowInfo[2];  // the windows the scanner reads, per face
    // Set with the first page of a scan: its cards take their size from their own measured
    // length (SetSimilarSize), so a card's chain must not read the code the next card left.
    bool m_bCardSizeByLength = false;
    // PAGES_SIZE_CODE of the property block: written by SetSimilarSize on the main scan
    // thread while the transfer thread's page chain reads the block.
    mutable std::mutex m_pageSizeMutex;
    FirmImage m_FirmImage;
    K230_CALIB_STATE m_stCalibState;  // scan thread
};
