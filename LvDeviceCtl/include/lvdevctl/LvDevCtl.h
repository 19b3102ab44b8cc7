// The abstract device-control class of one scanner model: properties, the open, release
// and start sequences under the device lock, the button, scan and transfer threads with
// their page queue, and the base page-processing chain.
#pragma once

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/PdfPage.h"
#include "lvdevctl/CarrierSheetPlugin.h"
#include "lvdevctl/ScanControllerPort.h"
#include "lvusb/LvUSBDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv::devctl {
struct FaceModel;
struct FaceTexts;
}  // namespace lv::devctl

/// Property ids.
enum LV_PROP_ID : std::uint16_t
{
    SCAN_FACE = 1,
    SCAN_RES_X = 2,
    SCAN_RES_Y = 3,
    PAGES_SIZE_CODE = 4,
    CUST_PAGE_WIDTH = 5,
    CUST_PAGE_LENGTH = 6,
    CUST_PAGE_SIZE_UNIT = 7,
    MIXEDPAPERSIZE_SUPPORT = 8,
    COLOR_MODE = 11,
    MONO_LEVEL = 12,
    GAMMA_CONV_TYPE = 13,
    BLANK_SKIP = 14,
    DIRECTION_ADJUST = 15,
    INCLINATION_ADJUST = 16,
    FILE_FORMAT = 21,
    PAGES_PER_FILE = 22,
    COMPRESS_TYPE = 23,
    COMPRESS_LEVEL = 24,
    FIRMWARE_REVISION = 31,
    USB_RELEASE_NUMBER = 32,
    CONSUME_COUNT1 = 33,
    CONSUME_COUNT2 = 34,
    CONSUME_COUNT3 = 35,
    USBPower = 36,
    DOCUMENT_MODE = 37,
    RESO_MODE = 38,
    IMFR_MODE = 39,
    BIZCARD_COMPRESS_LEVEL = 40,
    VENDRICK_APP = 41,
};

/// A property value: the value at its start in the id's width (machine byte order).
struct LV_PROPVALUE
{
    std::uint8_t bytes[256] = {};
};

struct LV_PROP
{
    std::uint16_t id = 0;
    LV_PROPVALUE value;
};

/// The current scan settings and device values.
struct LV_PROP_BLOCK
{
    // Values the page chains compare with.
    static constexpr std::uint8_t kBothFaces = 3;                // SCAN_FACE: a two-sided scan
    static constexpr std::uint8_t kMixedWithMultiFeedCheck = 2;  // MIXEDPAPERSIZE_SUPPORT
    static constexpr std::uint8_t kColourAuto = 0;               // COLOR_MODE: judged per face
    static constexpr std::uint8_t kColour = 1;
    static constexpr std::uint8_t kBlackAndWhite = 2;
    static constexpr std::uint8_t kGray = 3;
    static constexpr std::uint8_t kColourMatching = 0;  // GAMMA_CONV_TYPE
    static constexpr std::uint8_t kGammaTable = 1;
    static constexpr std::uint8_t kCardApplication = 1;  // VENDRICK_APP: the card application asked
    // PAGES_SIZE_CODE: the standard sizes (portrait), and the sizes the scanner measures or
    // is given
    static constexpr std::uint32_t kPageA4 = 1;
    static constexpr std::uint32_t kPageB5 = 2;
    static constexpr std::uint32_t kPageLetter = 3;
    static constexpr std::uint32_t kPageLegal = 4;
    static constexpr std::uint32_t kPageA5 = 5;
    static constexpr std::uint32_t kPageB6 = 7;
    static constexpr std::uint32_t kPageA6 = 13;
    static constexpr std::uint32_t kPagePostCard = 52;
    static constexpr std::uint32_t kPageBusinessCard = 53;    // 55 x 90 mm, its short side first
    static constexpr std::uint32_t kPageAutomatic = 0x8001;   // the scanner measures the length
    static constexpr std::uint32_t kPageCustom = 0x8002;      // CUST_PAGE_WIDTH and _LENGTH
    static constexpr std::uint32_t kPageLong = 0x8003;        // a page longer than the window
    static constexpr std::uint32_t kPageCardAcross = 0x8036;  // a business card fed long side first

    std::uint8_t SCAN_FACE = 0;
    std::uint16_t SCAN_RES_X = 0;
    std::uint16_t SCAN_RES_Y = 0;
    std::uint32_t PAGES_SIZE_CODE = 0;
    double CUST_PAGE_WIDTH = 0;
    double CUST_PAGE_LENGTH = 0;
    std::uint8_t CUST_PAGE_SIZE_UNIT = 0;
    std::uint8_t MIXEDPAPERSIZE_SUPPORT = 0;
    std::uint8_t COLOR_MODE = 0;
    std::uint8_t MONO_LEVEL = 0;
    std::uint8_t GAMMA_CONV_TYPE = 0;
    std::uint8_t BLANK_SKIP = 0;
    std::uint8_t DIRECTION_ADJUST = 0;
    std::uint8_t INCLINATION_ADJUST = 0;
    std::uint8_t FILE_FORMAT = 0;
    std::uint16_t PAGES_PER_FILE = 0;
    std::uint8_t COMPRESS_TYPE = 0;
    std::uint8_t COMPRESS_LEVEL = 0;
    std::uint8_t BIZCARD_COMPRESS_LEVEL = 0;
    char FIRMWARE_REVISION[5] = {};  // not terminated
    std::uint16_t USB_RELEASE_NUMBER = 0;
    std::uint32_t CONSUME_COUNT1 = 0;
    std::uint32_t CONSUME_COUNT2 = 0;
    std::uint32_t CONSUME_COUNT3 = 0;
    std::uint8_t USBPower = 0;
    std::uint8_t DOCUMENT_MODE = 0;
    std::uint8_t RESO_MODE = 0;
    std::uint8_t IMFR_MODE = 0;
    std::uint8_t VENDRICK_APP = 0;
};

/// What a command-block model reads after each page; the third word is the measured paper
/// length in lines.
struct LV_IMAGEDATA_INFO
{
    std::uint32_t ulInfo1 = 0;
    std::uint32_t ulInfo2 = 0;
    std::uint32_t ulPaperLength = 0;
};

/// One queued page between the scan thread and the transfer thread.
struct LV_SCAN_IMAGE
{
    struct FreeData
    {
        void operator()(char* p) const { std::free(p); }
    };
    std::filesystem::path frontFile;  // temporary file of the front data
    std::uint32_t frontLength = 0;
    std::filesystem::path backFile;  // empty: no back data
    std::uint32_t backLength = 0;
    // the data themselves instead of the files (malloc'ed), as the 10.2 scan thread keeps them
    std::unique_ptr<char, FreeData> frontData;
    std::unique_ptr<char, FreeData> backData;
    LV_IMAGEDATA_INFO info;
    std::uint8_t endMarker = 0;  // 1: no page, the scan has ended
};

/// Per-page parameters of the processing chains.
struct LV_IMAGE_PARAMS
{
    char* pFrontData = nullptr;  // malloc'ed; both faces in one JPEG when duplex; chain frees
    char* pBackData = nullptr;   // unused by the base chain
    std::uint32_t ulFrontLength = 0;
    std::uint32_t ulBackLength = 0;
    bool bDuplex = false;
    std::uint16_t usResX = 0;
    std::uint16_t usResY = 0;
    std::uint32_t ulPaperLength = 0;  // lines at usResY
    std::uint8_t ucColorMode = 0;
    std::uint8_t ucMonoLevel = 0;
    bool bBlankSkip = false;
    bool bOrientation = false;
    bool bDeskew = false;
    std::uint8_t ucCompressLevel = 0;
    bool bFrontWhite = false;
    bool bBackWhite = false;
    std::uint32_t ulFrontWhiteCount = 0;
    std::uint32_t ulBackWhiteCount = 0;
    bool bFrontRedo = false;
    bool bBackRedo = false;
    std::uint8_t ucFrontDepth = 0;
    std::uint8_t ucBackDepth = 0;
    void* pOption = nullptr;  // the model's block; freed with free() after the page
};

namespace lv::devctl {

namespace detail {
class FaceOrder;
}  // namespace detail

// Owners of the page chain's images, descriptions and compressed faces.
struct ImageDeleter
{
    void operator()(LVIMG* p) const;
};
struct DescriptionDeleter
{
    void operator()(ImageDescription* p) const;
};
struct MallocDeleter
{
    void operator()(std::uint8_t* p) const;  // std::free
};
using ImagePtr = std::unique_ptr<LVIMG, ImageDeleter>;
using DescriptionPtr = std::unique_ptr<ImageDescription, DescriptionDeleter>;
using JpegBytesPtr = std::unique_ptr<std::uint8_t, MallocDeleter>;

/// A face's gray copy made by the model's cut in its pass over the rows, for the face chain
/// to use instead of making its first gray copy of the page: it stands for that copy only
/// while the page is the very one it was made of. Owned by the page chain's steps of the
/// face; a step that changes the page drops it, and the face chain takes it over or drops it.
struct EarlyGray
{
    ImagePtr image;
    DescriptionPtr desc;
    // the page it was made of, as it stood then
    const LVIMG* page = nullptr;
    LVIMG shape;
    ImageDescription pageDesc;

    explicit operator bool() const { return image != nullptr; }
    void reset();
    /// Keeps gray (and its description) as the copy of page, described by pageDesc.
    void keep(LVIMG* gray, ImageDescription* grayDesc, const LVIMG& page,
              const ImageDescription& pageDesc);
    /// Whether page, described by desc, is still the one it was made of: the same record,
    /// pixels, size and depth, and the same description.
    bool madeOf(const LVIMG* page, const ImageDescription* desc) const;
};

/// How the two faces of a two-sided page reach the page chain, the one part of the chain
/// the models do differently: the base splits one JPEG of both faces, the K270 receives a
/// stream per face. One object serves one page on the transfer thread, except decodeBack
/// and release(false), which run on the back's thread after decodeFront has returned,
/// beside release(true) and the front's steps: they may touch only the back's data. Codes
/// are logged where they arise.
class TwoSidedFaces
{
public:
    virtual ~TwoSidedFaces() = default;
    /// Takes the page's compressed faces out of params. 0 or a code.
    virtual std::uint32_t take(LV_IMAGE_PARAMS& params) = 0;
    /// Decodes the front; `first` (the run's first page) starts the run's processing too.
    virtual std::uint32_t decodeFront(bool first, ImagePtr* image, DescriptionPtr* desc) = 0;
    virtual std::uint32_t decodeBack(ImagePtr* image, DescriptionPtr* desc) = 0;
    /// Decodes a face once more for its second pass; its compressed data go.
    virtual std::uint32_t decodeAgain(bool front, ImagePtr* image, DescriptionPtr* desc) = 0;
    /// A face's compressed data are no longer needed.
    virtual void release(bool front) = 0;
};

}  // namespace lv::devctl

/// The abstract device object of one scanner model.
///
/// Threads: the public operations run on the main thread (the scan controller); the button
/// thread runs from CreateDevice to ReleaseDevice, the scan thread from Start to the end of
/// the run, the transfer thread inside it. Flags read across threads are atomics; the page
/// queue between the scan and transfer threads locks itself; the scanner is guarded by the
/// device lock and its data reads by the device-data mutex.
class LvDevCtl
{
public:
    LvDevCtl();
    virtual ~LvDevCtl();
    LvDevCtl(const LvDevCtl&) = delete;
    LvDevCtl& operator=(const LvDevCtl&) = delete;

    /// Keeps the driver and builds the colour world of the model's profile. 0, the model's
    /// code, or 0xf0000001.
    [[nodiscard]] std::uint32_t Initialize(LvUSBDriver* driver);
    /// The scan controller this object reports to (not owned; may be null).
    void SetScanController(lv::devctl::ScanControllerPort* controller);
    void SetA3Attach(__CFBundle* bundle, _A3AttachInterfaceStruct** plugin);
    [[nodiscard]] std::uint32_t CreateDevice();
    [[nodiscard]] std::uint32_t ReleaseDevice();
    [[nodiscard]] std::uint32_t WriteProps(const LV_PROP* props, std::uint8_t count);
    [[nodiscard]] std::uint32_t ReadProps(std::uint16_t id, LV_PROPVALUE* value);
    [[nodiscard]] std::uint32_t Start();
    [[nodiscard]] std::uint32_t StopScan();

    // The scanner's 256-byte EEPROM table, for the magnification tool. Both need the device
    // opened by CreateDevice; neither takes the device lock.
    /// Fills buffer with the start of the table (at most length, at most 256 bytes); *count
    /// the bytes that came. 0, 0xd0010003 not open, or the exchange's code.
    [[nodiscard]] virtual std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                                      unsigned long* count) = 0;
    /// Writes `count` bytes of the 256-byte table image at `offset` into the scanner's table
    /// at the same offset and makes the scanner keep them. 0, 0xd0010003 not open, or the
    /// exchange's code.
    [[nodiscard]] virtual std::uint32_t WriteEEPROMInfo(const std::uint8_t* table,
                                                        unsigned long count,
                                                        unsigned long offset) = 0;

    /// Makes every device object of this process the magnification tool's kind: Initialize
    /// only keeps the driver (no colour world, no tone tables), CreateDevice starts no button
    /// thread, and nothing is written to the trace ring or the system log (failures go to the
    /// console only); the scanner's stored error report is then left for the manager to log.
    /// Called once at the tool's start, before its first device object; never by the manager.
    static void UseEepromToolBuild();
    /// Whether UseEepromToolBuild was called. Any thread.
    static bool eepromToolBuild();

    /// Try-locks mutex every intervalUs microseconds (100 ms when 0) until it is taken (0) or
    /// timeoutMs (unsigned 64-bit; -1 never) have passed (32). Null mutex: 0xf0000001.
    [[nodiscard]] static std::uint32_t WaitForImageProcessArray(std::mutex* mutex, long intervalUs,
                                                                long timeoutMs);

    // Thread entries.
    static void ThreadButtonDetector(LvDevCtl* self);
    static void ScanPapers(LvDevCtl* self);
    static void XferImage(LvDevCtl* self);
    /// The scan thread on 10.2 for every model but the command-block ones: each page's data
    /// stay in memory and at most one page waits for its transfer thread.
    static void ScanPapers_Exclusive(LvDevCtl* self);
    /// The emulated system is 10.2.
    static bool onSystem102();
    [[nodiscard]] std::uint32_t ScanPrepare();

    // The A3 carrier-sheet halves of the K6200 as the scan controller resets them; nothing
    // happens on models without them.
    /// Clears the object's pending-half flag (a new scan job starts).
    static void ResetK6200A3Flag(LvDevCtl* device);
    /// Drops a half-scanned A3 sheet: its record, the kept half and the flag (the user
    /// stopped from the continue-scan window).
    static void ResetK6200A3FlagWhenStopScan(LvDevCtl* device);
    /// One half of an A3 carrier sheet is scanned and its other half is awaited.
    virtual bool a3HalfPending() const { return false; }

    // Page-chain services shared with the models' own chains.
    [[nodiscard]] std::uint32_t DoJudgeCarrierSheetForUSSensor(char* data, long length,
                                                               bool* carrier, int* value);
    [[nodiscard]] std::int32_t DoAutoResoResize(LVIMG** image, ImageDescription* desc,
                                                bool rescaleLength, LV_IMAGE_PARAMS* params);
    /// `reduced`, when given, is the page's preview already made as QDPreviewZoomImg makes it
    /// (at `resolution` dpi), which is then used instead of reducing the page again.
    [[nodiscard]] std::uint32_t DoProcessPreviewImage(LVIMG* image, ImageDescription* desc,
                                                      bool skipped, bool front, LV_SHEET_IMG* sheet,
                                                      lv::devctl::ImagePtr reduced = nullptr,
                                                      std::uint32_t resolution = 0);
    [[nodiscard]] std::uint32_t DoCreatePreviewImageData(LVIMG* image, ImageDescription* desc,
                                                         JpegHandle* handle, long* size, bool front,
                                                         LV_SHEET_IMG* sheet,
                                                         lv::devctl::ImagePtr reduced = nullptr,
                                                         std::uint32_t resolution = 0);

    // Virtual operations in slot order.
    virtual std::uint32_t DoInitailize(std::string* profileName) = 0;
    virtual std::uint32_t DoCreateDevice() = 0;
    virtual std::uint32_t DoReleaseDevice() = 0;
    virtual std::uint32_t DoReadCustProps(std::uint16_t id, LV_PROPVALUE* value) = 0;
    virtual std::uint32_t DoWriteCustProp(std::uint16_t id, LV_PROPVALUE value) = 0;
    virtual std::uint32_t CreateMainScanThread() = 0;
    virtual std::uint32_t DoCheckReturnError(std::uint32_t code) = 0;
    virtual std::uint32_t DoCheckDeviceCondition() = 0;
    virtual std::uint32_t DoCheckScanReady() = 0;
    virtual std::uint32_t JobEnd();
    virtual std::uint32_t DoButtonDectect() = 0;
    virtual std::uint32_t DoCheckPropList() = 0;
    virtual std::uint32_t DoScanModeSetting() = 0;
    virtual std::uint32_t DoSetWindowInfo() = 0;
    virtual std::uint32_t DoADFCheck() = 0;
    virtual std::uint32_t DoSendLUTTable() = 0;
    virtual std::uint32_t DoTryLampOn() = 0;
    virtual std::uint32_t DoLoadPaper(bool* firstSheet, bool* noMorePaper) = 0;
    virtual std::uint32_t DoStartScan() = 0;
    /// Front and back data (malloc'ed, the caller's) and their lengths.
    virtual std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                         unsigned long* backLength) = 0;
    virtual std::uint32_t DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info) = 0;
    /// startTime: monotonic time at the top of the page cycle.
    virtual std::uint32_t DoScanDelay(bool firstPage, std::chrono::nanoseconds* startTime) = 0;
    virtual std::uint32_t DoClearDeviceDataBuf(bool afterError) = 0;
    virtual std::uint32_t DoImageProcess(LV_IMAGE_PARAMS* params, bool first);
    virtual std::uint32_t DoStartImageProcessing(ImageDescription* desc,
                                                 LV_IMAGE_PARAMS* params) = 0;
    virtual std::uint32_t DoFinishImageProcessing() = 0;
    virtual std::uint32_t DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE* entry,
                                                            void** option) = 0;
    virtual std::uint32_t DoSingleFacePreProcess(LVIMG** image, ImageDescription* desc, bool front,
                                                 LV_IMAGE_PARAMS* params) = 0;
    /// Takes over image and desc (disposes of both).
    virtual std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                                   LV_IMAGE_PARAMS* params) = 0;
    virtual std::uint32_t DoDistortion(LVIMG** image, ImageDescription* desc, bool front) = 0;
    virtual std::uint32_t DoGetCount(unsigned long* count1, unsigned long* count2,
                                     unsigned long* count3) = 0;
    virtual std::uint32_t DoClearCount(std::uint8_t which) = 0;
    virtual std::uint32_t DoCheckQTThreadSafe() = 0;
    virtual bool IsA3CarrierSheetSize(unsigned long paperLength) = 0;

    // The order of a two-sided sheet's faces. While runPageChain takes the back through its
    // steps on a thread of its own beside the front, the back's final step waits in
    // awaitFrontJudgement() before its blank judgement (which reads the front's) and in
    // awaitFrontFace() before anything that leaves the face or that other faces share:
    // files, previews, the sheet record, the hand-over, the scan controller's and the
    // device's fields, the orientation engine. The front's final step calls frontJudged()
    // once its judgement is made. A wait returns false when the front failed: the back then
    // stops with kFaceAbandoned and leaves nothing behind. For the front, and whenever the
    // faces run one after the other, every call passes at once.
    void frontJudged(bool front);
    [[nodiscard]] bool awaitFrontJudgement(bool front);
    [[nodiscard]] bool awaitFrontFace(bool front);
    /// Whether the model's final step keeps to that order itself; otherwise the back's final
    /// step begins only once the front's has returned.
    virtual bool finalStepKeepsFaceOrder() const { return false; }
    /// Off: the back goes through its steps after the front on the transfer thread, as the
    /// faces of a one-sided scan do (tests and benchmarks compare the two).
    void setFacesInParallelForTesting(bool on) { m_bFacesInParallel = on; }

    // State the scan controller and the models read.
    const LV_PROP_BLOCK& props() const { return m_props; }
    std::uint32_t pageIndex() const { return m_ulPageIndex.load(); }
    void setPageIndex(std::uint32_t index) { m_ulPageIndex = index; }
    bool isDeviceOpen() const { return m_bDeviceOpen.load(); }
    bool isScanning() const { return m_bScanInProgress.load(); }
    /// Returns once no scan is in progress (at once when none is), asleep meanwhile.
    void waitWhileScanning();
    bool stopRequested() const { return m_bStopRequested.load(); }
    /// True for the first failed page crop of the scan run only (reset by Start): the chains
    /// write that one to the log.
    bool firstCropFailureOfRun() { return !m_bCropFailureNoted.exchange(true); }
    /// A face of the job: its sheet (counted over the job from 1) and side.
    struct SheetFace
    {
        std::uint32_t sheet = 0;
        bool front = true;
    };
    /// A face whose text did not tell which way up it is, left as fed.
    using FaceLeftAsFed = SheetFace;
    /// Adds the face to the job's list (any thread).
    void noteFaceLeftAsFed(std::uint32_t sheet, bool front);
    /// The faces left as fed since the list was last taken, in sheet order, fronts first; the
    /// list starts afresh.
    std::vector<FaceLeftAsFed> takeFacesLeftAsFed();
    /// A face whose document was not cut out, its page kept as scanned (the page chains, any
    /// thread). It joins the job's list of such pages once its page is saved.
    void noteFaceUncut(std::uint32_t sheet, bool front);
    /// The face's page was saved (the scan controller, any thread).
    void noteFaceSaved(std::uint32_t sheet, bool front);
    /// The saved faces kept uncut since the list was last taken, in sheet order, fronts
    /// first; the list starts afresh, and faces noted but not saved are forgotten.
    std::vector<SheetFace> takeFacesUncut();
    bool isButtonCheckRunning() const { return m_bButtonCheckRunning.load(); }
    std::uint32_t processingError() const { return m_ulProcessingError.load(); }
    /// The run's error: the transfer thread's processing error, else a page thread's device
    /// error (0: none).
    std::uint32_t currentError() const
    {
        const std::uint32_t processing = m_ulProcessingError.load();
        return processing != 0 ? processing : m_ulDeviceError.load();
    }
    std::uint32_t lastUsbError() const { return m_ulLastUsbError.load(); }
    bool carrierSheetFound() const { return m_bCarrierSheet.load(); }
    std::uint8_t carrierSheetKind() const { return m_ucCarrierKind.load(); }
    /// The carrier-sheet plug-in's function table and library handle (null without its
    /// bundle).
    _A3AttachInterfaceStruct* carrierSheetPlugin() const
    {
        return m_pPluginBundle && m_pPluginInterface ? *m_pPluginInterface : nullptr;
    }
    void* carrierSheetBundle() const { return m_pPluginBundle; }
    /// The scan controller's power handling: the button thread does not poll while polling
    /// is paused, and a scan waits while it is paused or the scanner woke from sleep and was
    /// not polled since.
    bool buttonPollingPaused() const { return m_bButtonPollingPaused.load(); }
    void setButtonPollingPaused(bool paused) { m_bButtonPollingPaused = paused; }
    void setWokeFromSleep() { m_bWokeFromSleep = true; }
    /// The long-page request of the scanner's button (the button thread sets it); a new job
    /// takes it up and clears it.
    bool longPageRequested() const { return m_bModelFlag.load(); }
    void clearLongPageRequest() { m_bModelFlag = false; }
    /// The face (numbered from 1 over the job, two to a sheet) whose saving ends the fresh
    /// job; 0 while none is marked.
    std::int32_t faceEndingFreshJob() const { return m_lPageNumberToClear.load(); }
    /// The job's scanned sheets as the scan controller counts them.
    std::uint32_t scannedPaperCount() const { return m_ulScannedPaperCount.load(); }
    void addScannedPaper() { ++m_ulScannedPaperCount; }
    void resetScannedPaperCount() { m_ulScannedPaperCount = 0; }
    /// No page of the job has ended the fresh job yet (the crop report is not due).
    bool freshJob() const { return m_bFreshJob.load(); }
    void setFreshJob(bool fresh) { m_bFreshJob = fresh; }
    /// Marks the job fresh again; whether it was fresh.
    bool renewFreshJob() { return m_bFreshJob.exchange(true); }
    /// The largest number of pages the queue held during this object's life (tests and the
    /// trace read it).
    std::size_t maxQueuedPages() const;
    /// The device-data mutex as the PDF page writer takes it.
    DeviceDataLock& deviceDataLock();

protected:
    /// The long-page request of the scanner's button; the models' button checks set it.
    std::atomic<bool> m_bModelFlag{false};
    /// See faceEndingFreshJob; the models' final steps mark it.
    std::atomic<std::int32_t> m_lPageNumberToClear{0};

    /// The face chain's model of this device for a page scanned with props (lvdevctl/
    /// FaceChain.h): the device, its controller, profile and page-size rule, the model's
    /// console names, texts and tables; the model adds its judgements and what else differs.
    lv::devctl::FaceModel faceModelOf(const LV_PROP_BLOCK& props, const char* source,
                                      const char* faceFn, const lv::devctl::FaceTexts& texts,
                                      const std::uint8_t* docGamma, const std::uint8_t* cardGamma);
    /// One queued page through the page chain: one face, or two arriving through `faces`,
    /// each to the model's final step. `module` and `function` name the model in console
    /// lines. 0 or the failing step's code.
    [[nodiscard]] std::uint32_t runPageChain(LV_IMAGE_PARAMS* params, bool first,
                                             lv::devctl::TwoSidedFaces& faces, const char* module,
                                             const char* function);
    /// Starts the scan thread on entry; a finished previous run's thread is joined first.
    /// 0 or 0xd0010006. For the models' CreateMainScanThread.
    [[nodiscard]] std::uint32_t LaunchScanThread(void (*entry)(LvDevCtl*));
    /// Takes the device lock, trying every `retry` until it is free, `stop` is set or
    /// kLockWaitLimit has passed. 0 or the driver's code.
    [[nodiscard]] std::uint32_t lockDeviceWaiting(std::chrono::milliseconds retry,
                                                  const std::atomic<bool>* stop = nullptr);
    /// How long any wait for the busy scanner lasts before giving up.
    static constexpr std::chrono::seconds kLockWaitLimit{60};

    // The frame of a model's own scan thread: the scanning flag, the device-data mutex, the
    // page queue and the transfer thread that drains it (XferImage).
    void setScanInProgress(bool on);
    std::mutex& deviceDataMutex() { return m_deviceDataMutex; }
    /// Empties the page queue for a new run.
    void clearPageQueue();
    /// Entries waiting, the page being processed included; 0 once every page is done.
    std::size_t pageQueueSize() const;
    void queuePage(std::unique_ptr<LV_SCAN_IMAGE> entry);
    /// Returns once the queue has room for a page or the transfer thread has failed.
    void waitForPageQueueRoom();
    /// The entry that ends the transfer thread after the pages before it.
    void queueEndMarker();
    /// Starts the transfer thread: 0 or 0xd0010006.
    [[nodiscard]] std::uint32_t startPageTransfer();
    /// Waits for the transfer thread, which ends at the end marker.
    void joinPageTransfer();

    LvUSBDriver* m_pobjLvUSBDriver = nullptr;
    lv::devctl::ScanControllerPort* m_pController = nullptr;
    LV_PROP_BLOCK m_props;  // written by the main thread between scans
    std::uint8_t m_LUT[256] = {};
    void* m_pModelBufferA = nullptr;  // owned by the models
    void* m_pModelBufferB = nullptr;
    std::atomic<bool> m_bFixedPageSize{true};
    CMWorldRef m_colorWorld = nullptr;

    /// The gray copy the page chain's steps of a face offer to the model's cut and final step
    /// (EarlyGray): lent by the chain for the call, null outside it (and where the model is
    /// driven otherwise).
    lv::devctl::EarlyGray* earlyGrayOf(bool front) const { return m_earlyGray[front ? 0 : 1]; }

    /// The driver's error of a failed exchange outside the open (the EEPROM operations).
    void setLastUsbError(std::uint32_t code) { m_ulLastUsbError = code; }

    /// For models whose page threads fail: the current error code the scan thread reports.
    void setProcessingError(std::uint32_t code) { m_ulProcessingError = code; }
    /// For models whose page threads read the scanner: a device error of the sheet being
    /// read. It stops the feed like a processing error, but the pages queued before it are
    /// still processed and saved: only the failing sheet is lost.
    void setDeviceError(std::uint32_t code) { m_ulDeviceError = code; }

    // For models with a page chain of their own: the carrier-sheet state of the page being
    // processed.
    void setCarrierSheetFound(bool found) { m_bCarrierSheet = found; }
    void setCarrierSheetKind(std::uint8_t kind) { m_ucCarrierKind = kind; }
    /// For models with A3 carrier-sheet halves: the two resets of the scan controller.
    virtual void clearA3Pending() {}
    virtual void dropA3HalfWhenStopScan() {}

private:
    class DataLock;
    class PageQueue;
    struct Threads;
    struct Chain;        // the page-processing chain's steps
    struct ScanRun;      // one run of the scan thread
    struct PageRead;     // one page's data as read from the scanner
    struct PageData;     // one page's data in memory, as the scanner handed them over
    class RunTransfers;  // a run's hold on cancelling its transfers

    static void sleepStep(std::chrono::milliseconds d);
    void removeEntryFiles(const LV_SCAN_IMAGE& entry);
    std::uint32_t checkError(std::uint32_t code, const char* function);
    std::uint32_t runScan(bool inMemory);
    std::uint32_t scanUnderDeviceLock(const char* function, bool inMemory);
    std::uint32_t feedSheets(ScanRun& run, bool inMemory);
    std::uint32_t startSheet(ScanRun& run, bool inMemory);
    std::uint32_t fetchPageData(ScanRun& run, const char* function, const char* failure,
                                PageData* data);
    std::uint32_t readPage(ScanRun& run, PageRead* page);
    std::uint32_t readPageInMemory(ScanRun& run, PageRead* page);
    void recordSheet(const PageRead& page, std::uint32_t pageCount);
    void waitForQueueRoom();
    std::uint32_t startTransferThread(ScanRun& run);
    void endTransfer(ScanRun& run);
    void processQueuedPage(LV_SCAN_IMAGE& entry, bool first);
    std::size_t sheetIndex() const;
    /// Cancels the transfers of the run in progress that wait for the scanner (nothing
    /// without a run).
    void cancelRunTransfers();

    std::mutex m_deviceDataMutex;  // held while page data are read or a large PDF page drawn
    std::unique_ptr<DataLock> m_dataLock;
    std::unique_ptr<PageQueue> m_queue;
    std::unique_ptr<Threads> m_threads;

    std::atomic<bool> m_bButtonThreadStarted{false};
    std::atomic<bool> m_bButtonCheckRunning{false};
    std::atomic<bool> m_bButtonStop{false};
    std::atomic<bool> m_bScanInProgress{false};
    std::mutex m_scanEndMutex;  // with m_scanEnded: the end of a scan wakes its waiters
    std::condition_variable m_scanEnded;
    std::atomic<bool> m_bButtonPollingPaused{false};
    std::atomic<bool> m_bWokeFromSleep{false};
    std::atomic<std::uint32_t> m_ulScannedPaperCount{0};
    std::atomic<bool> m_bFreshJob{true};
    std::atomic<std::uint32_t> m_ulPageIndex{0};
    std::atomic<bool> m_bCarrierSheet{false};
    std::atomic<std::uint8_t> m_ucCarrierKind{0};
    std::atomic<std::uint32_t> m_ulProcessingError{0};
    std::atomic<std::uint32_t> m_ulDeviceError{0};  // see setDeviceError
    std::atomic<bool> m_bDeviceOpen{false};
    std::atomic<std::uint32_t> m_ulLastUsbError{0};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bCropFailureNoted{false};  // a failed crop of this run was logged
    std::mutex m_faceListsMutex;
    std::vector<FaceLeftAsFed> m_facesLeftAsFed;  // guarded by m_faceListsMutex
    std::vector<SheetFace> m_facesUncutUnsaved;   // guarded by m_faceListsMutex
    std::vector<SheetFace> m_facesUncut;          // guarded by m_faceListsMutex
    std::atomic<bool> m_bReleasing{false};        // ReleaseDevice asks the threads to end
    std::mutex m_runCancelMutex;
    bool m_bRunCancellable = false;  // guarded by m_runCancelMutex: a run holds the scanner
    __CFBundle* m_pPluginBundle = nullptr;
    _A3AttachInterfaceStruct** m_pPluginInterface = nullptr;
    std::uint32_t m_buttonStallCount = 0;  // button thread only
    std::atomic<bool> m_bFacesInParallel{true};
    // the early gray copies lent to the model's calls, front and back; each written and read
    // only by the thread that runs that face's steps
    lv::devctl::EarlyGray* m_earlyGray[2] = {nullptr, nullptr};
    // the face order of the sheet whose back runs beside its front: set and cleared on the
    // transfer thread around the back's thread
    lv::devctl::detail::FaceOrder* m_faceOrder = nullptr;
};
