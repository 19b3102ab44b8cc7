// What the ESC-command device classes (K230, K6400, K6200) share: the command layer's view of
// the device object, the state creation and the scan preparation learn, the PRNU bookkeeping,
// and the operations that run the same on every ESC model. A model keeps what differs (its
// identity, windows, calibration, scanning thread and page chain) and answers the hooks below.
#pragma once

#include "lvcore/ScannerModels.h"
#include "lvdevctl/FaceChain.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvesc/EscCommands.h"
#include "lvesc/EscRecords.h"
#include "lvesc/FirmImage.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

/// Threads: as LvDevCtl. Creation runs on the caller of CreateDevice, the preparation and
/// page slots on the scan thread, DoButtonDectect on the button thread, each under the
/// device lock; the class takes no lock of its own.
class LvDevCtlEsc : public LvDevCtl, public lv::esc::EscCommands
{
public:
    ~LvDevCtlEsc() override;

    /// E2TRead: the scanner's 256-byte answer, of which at most `length` bytes are copied.
    std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                unsigned long* count) override;
    /// E2TWrite of the image's bytes at `offset`, then (when it succeeded) E2PWrite; the
    /// first failure's code.
    std::uint32_t WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                  unsigned long offset) override;

    /// The model's colour profile and its tone tables.
    std::uint32_t DoInitailize(std::string* profileName) override;
    /// Firmware, identity, the power LED, the date of first use and the connection event.
    std::uint32_t DoCreateDevice() override;
    std::uint32_t DoReleaseDevice() override;
    std::uint32_t DoReadCustProps(std::uint16_t id, LV_PROPVALUE* value) override;
    std::uint32_t DoWriteCustProp(std::uint16_t id, LV_PROPVALUE value) override;
    std::uint32_t CreateMainScanThread() override;
    std::uint32_t DoCheckReturnError(std::uint32_t code) override;
    /// The loader's or the firmware's identity, the model row's INQUIRY name, and what
    /// creation takes from the answers (revision, USB power).
    std::uint32_t DoCheckDeviceCondition() override;
    std::uint32_t DoCheckScanReady() override;
    std::uint32_t DoCheckPropList() override;
    /// Asks for the lamp again at once until it is bright or two minutes have passed.
    std::uint32_t DoTryLampOn() override;
    std::uint32_t DoLoadPaper(bool* firstSheet, bool* noMorePaper) override;
    std::uint32_t DoScanDelay(bool firstPage, std::chrono::nanoseconds* startTime) override;
    std::uint32_t DoStartImageProcessing(ImageDescription* desc, LV_IMAGE_PARAMS* params) override;
    std::uint32_t DoFinishImageProcessing() override;
    std::uint32_t DoGetCount(unsigned long* total, unsigned long* pickRoller,
                             unsigned long* padAssembly) override;
    std::uint32_t DoClearCount(std::uint8_t kind) override;
    std::uint32_t DoCheckQTThreadSafe() override;

    /// One small calibration image of `size` bytes into buffer.
    [[nodiscard]] std::uint32_t GetImg(void* buffer, unsigned long size);

    // EEPROM date and PRNU.
    [[nodiscard]] std::uint32_t SetFirstReadDate();
    [[nodiscard]] std::uint32_t Load_PRNU();
    [[nodiscard]] std::uint32_t Save_PRNU();

    // The page threads: one scanning thread reads the page's raw lines from the scanner in
    // transfers into the faces' loop buffers; one imaging thread per scanned face turns them
    // into its JPEG stream. The page start begins them, the hand-over of the streams ends them.
    /// Buffers and threads of one page: 0, 9, 0xf0000001 or 0xd0010006.
    [[nodiscard]] std::uint32_t BeginScanningThread();
    /// Stops and joins the page threads and resets the per-page state: 0, or -1002 when a
    /// band context it ended was damaged.
    std::int32_t EndScanningThread();
    /// Ends every wait in the four page buffers with 0xd0020009.
    void CancelReadImageData();
    static void ScanningThreadFunc(LvDevCtlEsc* self);
    static void ImagingThreadFuncFront(LvDevCtlEsc* self);
    static void ImagingThreadFuncBack(LvDevCtlEsc* self);
    /// The scanning thread's body: 0 or the code it also keeps as the current error.
    [[nodiscard]] virtual std::uint32_t ScanningThread() = 0;
    /// One face's imaging thread: 0 (also when cancelled) or the code it kept.
    [[nodiscard]] std::uint32_t K230_ImagingThread(int face);
    /// Output lines the imaging threads produced for each face of the last page.
    std::uint32_t imageLines(int face) const { return m_ulImageLines[face]; }
    std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                 unsigned long* backLength) override;
    std::uint32_t DoClearDeviceDataBuf(bool afterError) override;

    /// The hardware type the imaging engine works for.
    virtual std::uint8_t hardwareType() const = 0;
    /// The model's judgements of a face in the face chain, on the transfer thread: the output
    /// depth (32, 8, 1, or 0 for an unknown colour mode; on a second pass the stored one),
    /// and whether the face is blank (*keep false when it is to be dropped).
    virtual std::uint8_t IsColorMode(LVIMG* page, ImageDescription* desc, LVIMG* gray,
                                     ImageDescription* grayDesc, bool front,
                                     LV_IMAGE_PARAMS* params) = 0;
    virtual bool IsWhitePage(LVIMG* gray, ImageDescription* grayDesc, bool front,
                             LV_IMAGE_PARAMS* params, bool* keep) = 0;
    /// The page window the properties ask for, and the windows the scanner reads per face.
    virtual const K230_WINDOW_INFO& pageWindow() const = 0;
    virtual const K230_WINDOW_INFO& rawWindow(int face) const = 0;

    // What creation and the scan preparation learnt (the page code and tests read them).
    const K230_PARA_FROM_EEPROM& paraFromEEPROM() const { return m_stParaFromEEPROM; }
    std::uint8_t usbPower() const { return m_stUSBInfo.USBPower; }
    const K230_CONTROL_PARA& controlPara() const { return m_stControlPara; }
    std::uint8_t autoLengthDetect() const { return m_byAutoLengthDetect; }
    std::uint8_t overScanMode() const { return m_byOverScanMode; }
    /// The last face whose document could not be cropped: sheet index (from the run's
    /// first) x 2 + 1 for a front, + 2 for a back; 0 while none failed.
    std::int32_t cropErrorFace() const { return m_iCropErrorFace.load(); }

protected:
    /// What every ESC model gives the face chain for a page scanned with props: the device's
    /// profile, tables and controller, its judgements, the crop tuning of the scanner's
    /// product id (fallback: the model's own); the model adds what else differs.
    lv::devctl::FaceModel faceModel(const LV_PROP_BLOCK& props, const char* source,
                                    const char* faceFn, const lv::devctl::FaceTexts& texts,
                                    std::int32_t fallbackProductId);

public:
protected:
    /// `sourceName` names the console and trace lines of the shared operations.
    explicit LvDevCtlEsc(const char* sourceName);

    // The command layer's view of this object.
    LvUSBDriver* escDriver() const override { return m_pobjLvUSBDriver; }
    bool escDeviceCreated() const override { return isDeviceOpen(); }
    bool escScanning() const override { return isScanning(); }
    std::uint8_t escUsbPower() const override { return m_stUSBInfo.USBPower; }

    // Where a model differs.
    /// The model's imaging engine.
    virtual FirmImage& firmImage() = 0;
    /// Bytes of a ring line at `xRes`: the full sensor line of the resolution class.
    virtual std::uint32_t ringLineBytes(std::uint16_t xRes) const = 0;
    /// A second sensor reads the back; without one the back's stream is closed empty at the
    /// page start and gets no imaging thread.
    virtual bool hasBackSensor() const { return true; }
    /// The file name of the model's colour profile.
    virtual const char* colourProfile() const = 0;
    /// Initialisation after the document and card tone tables.
    virtual std::uint32_t initializeMore() { return 0; }
    /// The firmware step of creation.
    virtual std::uint32_t loadFirmware() { return DownloadFirmware(); }
    /// Whether clearing the scanner's error-report flag is stored permanently.
    virtual bool storesReportFlag() const { return false; }
    /// The last step of creation with the result so far.
    virtual std::uint32_t creationEnd(std::uint32_t result) { return result; }
    /// The device class whose model rows this object accepts.
    virtual lv::models::DeviceClass escDeviceClass() const = 0;
    /// The device name of the log records for `product`.
    virtual const char* logDeviceName(std::uint16_t product) const = 0;
    /// The main scan thread's entry.
    virtual void (*scanThreadEntry() const)(LvDevCtl*) { return &LvDevCtl::ScanPapers; }
    /// The four bytes of the feeder record as the model reads them.
    virtual std::uint32_t feederRecord(std::uint8_t* record);
    /// The lamp came on.
    virtual void lampReady() {}

    const char* sourceName() const { return m_sourceName; }
    /// Starts one page thread (1 scanning, 2 front imaging, 3 back imaging) into *handle;
    /// false when the system would not start it.
    virtual bool startPageThread(int which, std::thread* handle, void (*entry)(LvDevCtlEsc*));
    /// The current error code of the base, for the page threads.
    void setCurrentError(std::uint32_t code);

    /// One transfer of the page as readPage hands it to the model's step.
    struct PageTransfer
    {
        std::uint64_t size = 0;       // bytes asked for, lines and the 8-byte trailer
        std::uint64_t before = 0;     // bytes of the page still to come before it
        unsigned long received = 0;   // bytes that came into the raw buffer
        std::uint64_t remaining = 0;  // after it; a step may set 0 to end the page
    };
    /// A step's result that ends the page early without an error, as a stop does.
    static constexpr std::uint32_t kPageStopped = 0xFFFFFFFF;
    /// The transfer loop of a page: the lamp, the scan window and the image start, then
    /// transfers of the raw window's DMA lines until the page's bytes have all come, each
    /// with the scanner's length record (`measured` sees it first) and the cover checked,
    /// and `step` for the model's work on it (0 to go on, or a code that ends the page).
    /// True when the page's bytes all came; otherwise the page ended (a stop, a failure):
    /// the scan is cancelled when transfers had begun, the buffers are cancelled, and *code
    /// is the page's result, also kept as the current error.
    bool readPage(const K230_WINDOW_INFO& raw, const std::function<void()>& measured,
                  const std::function<std::uint32_t(PageTransfer&)>& step, std::uint32_t* code);

    /// feederRecord, with a failure's console line written for `function`.
    std::uint32_t readFeederRecord(std::uint8_t* record, const char* function);
    /// Reads one tone table from the resources into *kept (the old one released): 0 or
    /// 0xf0000001.
    std::uint32_t readToneTable(const char* file, bool document, std::uint8_t** kept);

private:
    // The connection event of the EEPROM table, and the error report marked as told.
    std::uint32_t reportConnection(const std::uint8_t* table);

protected:
    struct USBInfo
    {
        std::uint8_t USBSpeed = 0;
        std::uint8_t USBPower = 0;
    };

    USBInfo m_stUSBInfo;
    K230_PARA_FROM_EEPROM m_stParaFromEEPROM;
    K230_CONTROL_PARA m_stControlPara{false, 0x81, 5};
    K230_ADF_IMAGE_INFO m_stADFImageInfo;
    bool m_bMeasuredLength = false;
    std::uint8_t m_byAutoLengthDetect = 0;  // scan thread; handed to the imaging engine
    std::uint8_t m_byOverScanMode = 0;      // scan thread; handed to the imaging engine
    std::uint16_t m_wPrnuLoaded = 0;
    std::uint8_t m_byPrnuTable[256] = {};
    _send_diagnostic_prnu_mode m_stPrnuMode;
    std::uint16_t m_wPrnuSlice[2] = {};
    std::uint8_t m_byPrnuMap[2][5184] = {};
    // Page threads and their buffers (index 0 front, 1 back).
    std::thread m_hScanningThread;
    std::thread m_hImagingThreadFront;
    std::thread m_hImagingThreadBack;
    std::unique_ptr<char[]> m_hRawReadBuf;  // one transfer: lines and the 8-byte trailer
    char* m_pRawReadBuf = nullptr;
    LvDevCtlK230_LoopBuffer m_SepImageBuf[2];
    LvDevCtlK230_AutoBuffer m_ImgAutoBuf[2];
    _2PagesFunc m_st2PagesFunc;                             // scanning thread
    std::atomic<std::uint32_t> m_ulImageLines[2] = {0, 0};  // the face's imaging thread
    std::atomic<bool> m_bCancelScanning{false};
    std::uint8_t* m_pDocGammaTable = nullptr;       // "Docmode.gmm"
    std::uint8_t* m_pBizGammaTable = nullptr;       // "Bizmode.gmm"
    std::atomic<std::int32_t> m_iCropErrorFace{0};  // transfer thread

private:
    const char* m_sourceName;
};
