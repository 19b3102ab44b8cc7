// Device-control base: properties, a scripted model's scan runs through the threads and the
// page queue, and the base page chain's faces for plain, duplex and carrier sheets.
//
// Contents
//   Controller, TestModel        the scan controller that records, a model of JPEG sheets
//   StallingBus                  a bus whose button poll stalls
//   DevCtlTest                   properties and their widths, the orientation entry's values,
//                                stop and release, the button thread, whole runs (the 10.2
//                                run in memory included) and their ends
//   ChainTest, ScriptedFaces     the base chain: duplex and carrier-sheet faces, the back
//                                beside its front, multi-feeds, the carrier-sheet judgement
//                                and automatic resolution
#include "lvdevctl/LvDevCtl.h"

#include "lvcore/MonitorNotification.h"
#include "lvcore/TempFiles.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvdevctl/OrientationEntry.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lv::devctl;

// ---- a scan controller that records what the device tells it ----------------------------

class Controller final : public ScanControllerPort
{
public:
    std::int32_t scanClick() override { return 0; }
    // May be called from the run's own threads while the test thread looks on, so the list is
    // written under the mutex and errorList hands out a copy taken under the same mutex.
    std::int32_t occurScanError(std::uint32_t code) override
    {
        std::lock_guard lock(m_mutex);
        errors.push_back(code);
        return 0;
    }
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        // Counts the closing call alone, a null page with the last-page flag set; calls that carry
        // a page are ignored. A run that finishes or is stopped gives exactly one such call, while
        // a run that ends with an error gives none.
        if (!page && isLastPage) {
            ++lastPageCalls;
        }
    }
    void removeSheetImageWithIndex(std::int32_t index) override
    {
        (void)sheets.remove(static_cast<std::size_t>(index));
    }
    bool checkManagerStatusCanExecUSBError() override { return true; }
    LvSheetArray& sheetArray() override { return sheets; }
    std::int32_t IMFRScanCount() const override { return scanRun; }
    std::int32_t IMFRStartIndex() const override { return 0; }
    // Ends up in each sheet record's hardwareType, where the 150-sheet run looks for 12 again.
    std::uint8_t hardWareType() const override { return 12; }
    bool isDeviceConnected() const override { return true; }
    std::uint32_t PDFSimilarSize() const override { return 0; }
    bool PDFMakeThreadLock() const override { return false; }
    void addLastestScanCount() override { ++lastestScanCount; }
    // True leaves the scan files on disk after their pages are processed, and false has them
    // deleted once read back. The 150-sheet run finds 150 files with it on; the stopped run finds
    // none with it off.
    bool deleteFileMode() const override { return keepFiles; }
    // The number of stalled button polls in a row that are still tolerated: with 3, the fourth
    // ends the button thread.
    std::uint32_t usbErrorTimes() const override { return 3; }
    std::int32_t langId() const override { return 0; }
    std::uint32_t engineMask() const override { return engines; }
    // The record is shared as const, so a test that wants other values builds a new record and
    // swaps the pointer before the code under test asks for it.
    std::shared_ptr<const lv::settings::JobSettings> jobSettings() const override { return job; }

    std::vector<std::uint32_t> errorList()
    {
        std::lock_guard lock(m_mutex);
        return errors;
    }

    LvSheetArray sheets;
    std::atomic<int> lastPageCalls{0};
    std::atomic<int> lastestScanCount{0};
    // Decides the status written to new sheet records: the runs below get status 1 with 0 here and
    // status 3 with 1.
    std::atomic<std::int32_t> scanRun{0};
    std::atomic<bool> keepFiles{false};
    std::uint32_t engines = 0;
    std::shared_ptr<const lv::settings::JobSettings> job =
        std::make_shared<const lv::settings::JobSettings>();

private:
    std::mutex m_mutex;
    std::vector<std::uint32_t> errors;
};

// ---- a scripted model: sheets of JPEG data, faces recorded at the final step -----------

struct Face
{
    bool front;
    std::int32_t width;
    std::int32_t height;
};

// A failed pattern marks the test as failed but does not stop this helper, since EXPECT lets it go
// on to encode whatever the image holds. The restart interval of 0 is the plain single-face case;
// duplexJpegOf passes its own.
std::vector<std::uint8_t> jpegOf(std::uint32_t width, std::uint32_t height, unsigned restart = 0)
{
    lv::sim::Image image;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern("bars", width, height, &image, &error)) << error;
    return lv::sim::encodeJpeg(image, 300, 300, 90, restart);
}

std::vector<std::uint8_t> duplexJpegOf(std::uint32_t width, std::uint32_t height)
{
    lv::sim::Image front;
    lv::sim::Image back;
    std::string error;
    EXPECT_TRUE(lv::sim::makePattern("bars", width, height, &front, &error));
    EXPECT_TRUE(lv::sim::makePattern("gradient", width, height, &back, &error));
    const lv::sim::Image both = lv::sim::sideBySide(front, back);
    // The last argument is the number of eight-pixel blocks across one face. Two 64-pixel faces
    // give a width of 128, and 128 / 2 / 8 = 8, so a restart interval counted in such blocks ends
    // exactly where the front stops and the back begins.
    return lv::sim::encodeJpeg(both, 300, 300, 90, both.width / 2 / 8);
}

// Plays the part a real scanner model has under LvDevCtl. Most hooks just succeed, so what the
// tests observe is the base class's own order of steps, threads and error handling. The script
// fields are plain data read by the run's threads and must be set before Start. The read position
// is not rewound between runs, so each stack of sheets wants a fresh model.
class TestModel final : public LvDevCtl
{
public:
    std::vector<std::vector<std::uint8_t>> sheets;
    // A zero-based index into the stack; SIZE_MAX matches no sheet and so means no stop.
    std::size_t stopAtSheet = SIZE_MAX;     // StopScan while this sheet is being read
    std::size_t multiFeedAfter = SIZE_MAX;  // this sheet is reported as a multi-feed
    bool exclusive = false;                 // the scan thread of 10.2
    std::atomic<bool> holdTransfer{false};
    bool carrierSize = false;

    // Returns a copy under the mutex because the final step appends from another thread. The order
    // is the order in which the faces reached that step.
    std::vector<Face> faces()
    {
        std::lock_guard lock(m_mutex);
        return m_faces;
    }

    // The profile name has to match the file that the fixture copies into the Resources folder.
    std::uint32_t DoInitailize(std::string* name) override
    {
        *name = "Lumivane K250.icm";
        return 0;
    }
    std::uint32_t GetEEPROMInfo(std::uint8_t*, unsigned long, unsigned long* count) override
    {
        *count = 0;
        return 0xd0010003;
    }
    std::uint32_t WriteEEPROMInfo(const std::uint8_t*, unsigned long, unsigned long) override
    {
        return 0xd0010003;
    }
    std::uint32_t DoCreateDevice() override { return 0; }
    std::uint32_t DoReleaseDevice() override { return 0; }
    // Answers with the property's own id in the first two bytes and leaves the other bytes as they
    // were, so reading property 42 yields 42 and proves that the id reached the model.
    std::uint32_t DoReadCustProps(std::uint16_t id, LV_PROPVALUE* value) override
    {
        std::memcpy(value->bytes, &id, sizeof id);
        return 0;
    }
    // The id is noted before the value is judged, so refused writes are listed too. A first byte
    // of 0xEE is the scripted refusal.
    std::uint32_t DoWriteCustProp(std::uint16_t id, LV_PROPVALUE value) override
    {
        custWrites.push_back(id);
        return value.bytes[0] == 0xEE ? 0xd0030001 : 0;
    }
    // The choice between the two thread bodies is made once per run, so a change of exclusive
    // after Start has no effect on the run in progress.
    std::uint32_t CreateMainScanThread() override
    {
        return LaunchScanThread(exclusive ? &LvDevCtl::ScanPapers_Exclusive
                                          : &LvDevCtl::ScanPapers);
    }
    std::uint32_t DoCheckReturnError(std::uint32_t code) override { return code; }
    std::uint32_t DoCheckDeviceCondition() override { return 0; }
    std::uint32_t DoCheckScanReady() override { return 0; }
    // Without buttonReads a poll is counted but leaves the USB pipe alone. With it, each poll
    // makes one read, so poll number n meets entry n - 1 of StallingBus's script.
    std::uint32_t DoButtonDectect() override
    {
        ++buttonPolls;
        if (!buttonReads) {
            return 0;
        }
        std::uint8_t status[8];
        unsigned long count = 0;
        return m_pobjLvUSBDriver->RawReadData(status, sizeof status, &count) == 0 ? 0 : 0xd0020001;
    }
    std::uint32_t DoCheckPropList() override { return 0; }
    std::uint32_t DoScanModeSetting() override { return 0; }
    std::uint32_t DoSetWindowInfo() override
    {
        // The automatic codes 0x8001 and 0x8003 clear the flag and any other code, such as 4, sets
        // it. This model derives the flag nowhere else, so a test that drives the chain by hand
        // calls this again after writing a new size code.
        const std::uint32_t code = props().PAGES_SIZE_CODE;
        m_bFixedPageSize = !(code == 0x8001 || code == 0x8003);
        return 0;
    }
    std::uint32_t DoADFCheck() override { return 0; }
    std::uint32_t DoSendLUTTable() override { return 0; }
    std::uint32_t DoTryLampOn() override { return 0; }
    // Reports on the stack before the next sheet is read. With six sheets the calls at positions 0
    // to 5 leave noMorePaper false, and the call at position 6 sets it.
    std::uint32_t DoLoadPaper(bool* firstSheet, bool* noMorePaper) override
    {
        if (*firstSheet && sheets.empty()) {
            return 0xd0040001;  // no paper
        }
        // With multiFeedAfter at 2, sheets 0, 1 and 2 have been read when the position is 3, and
        // the error comes then. The default SIZE_MAX plus one wraps to 0, a position seen only
        // before the first sheet is read; the check of firstSheet keeps that from counting as a
        // match.
        if (!*firstSheet && m_next == multiFeedAfter + 1) {
            return kMultiFeed;  // the sheet just read went in with another one
        }
        *firstSheet = false;
        *noMorePaper = m_next >= sheets.size();
        return 0;
    }
    std::uint32_t DoStartScan() override { return 0; }
    // Hands over a malloc copy that the caller has to free. Both faces of a duplex sheet travel in
    // one JPEG, so the back pointer stays null with length 0.
    std::uint32_t DoGetImageData(char** front, unsigned long* frontLength, char** back,
                                 unsigned long* backLength) override
    {
        // at() throws if the base class asks for a sheet beyond the stack, which turns a missed
        // noMorePaper into a visible failure rather than a read out of bounds.
        const std::vector<std::uint8_t>& s = sheets.at(m_next);
        // The stop is raised before the data is returned, so the base class holds a complete page
        // when it notices the stop and has to drop it.
        if (m_next == stopAtSheet) {
            (void)StopScan();
        }
        ++m_next;
        *front = static_cast<char*>(std::malloc(s.size()));
        std::memcpy(*front, s.data(), s.size());
        *frontLength = s.size();
        *back = nullptr;
        *backLength = 0;
        return 0;
    }
    std::uint32_t DoAdjustmentAfterPageScan(bool, LV_IMAGEDATA_INFO* info) override
    {
        info->ulPaperLength = 3508;
        return 0;
    }
    std::uint32_t DoScanDelay(bool, std::chrono::nanoseconds*) override { return 0; }
    std::uint32_t DoClearDeviceDataBuf(bool) override { return 0; }
    // maxQueuedPages is a peak that does not fall again, so once the queue has held 100 pages
    // every later page passes straight through. A test that sets holdTransfer needs a stack large
    // enough to reach that peak, otherwise this loop does not end.
    std::uint32_t DoStartImageProcessing(ImageDescription*, LV_IMAGE_PARAMS*) override
    {
        // Holds the transfer thread until the scan thread has filled the queue.
        while (holdTransfer && maxQueuedPages() < 100) {
            std::this_thread::yield();
        }
        return 0;
    }
    std::uint32_t DoFinishImageProcessing() override { return 0; }
    std::uint32_t DoPrepareOptionImageProcessParams(LV_SCAN_IMAGE*, void**) override { return 0; }
    std::uint32_t DoSingleFacePreProcess(LVIMG**, ImageDescription*, bool,
                                         LV_IMAGE_PARAMS*) override
    {
        return 0;
    }
    // The final step owns the image and its description and must dispose of both on each path, the
    // scripted failure included. A front that fails this way is not recorded as a face.
    std::uint32_t DoSingleFaceImageProcess(LVIMG* image, ImageDescription* desc, bool front,
                                           LV_IMAGE_PARAMS*) override
    {
        if (front && failFrontFinal != 0) {
            DisposeLVIMG(image);
            DisposeImageDescription(desc);
            return failFrontFinal;
        }
        {
            // The sizes are copied out before the image is disposed of, and the lock is held just
            // for the append, since faces() may be called from the test thread.
            std::lock_guard lock(m_mutex);
            m_faces.push_back({front, image->width, image->height});
        }
        DisposeLVIMG(image);
        DisposeImageDescription(desc);
        return 0;
    }
    // Slot 0 holds the front's code and slot 1 the back's; zero lets the face continue.
    std::uint32_t DoDistortion(LVIMG**, ImageDescription*, bool front) override
    {
        return failDistortion[front ? 0 : 1];
    }
    std::uint32_t DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) override
    {
        *c1 = 11;
        *c2 = counter2;
        *c3 = 33;
        return 0;
    }
    // The argument counts from zero, so 1 is the second counter. Writing CONSUME_COUNT2 arrives
    // here instead of storing a value, and requests for the other counters are accepted without
    // effect.
    std::uint32_t DoClearCount(std::uint8_t which) override
    {
        if (which == 1) {
            counter2 = 0;
        }
        return 0;
    }
    std::uint32_t DoCheckQTThreadSafe() override { return 0; }
    // The length is ignored: a test decides directly whether a sheet has a size for which the
    // carrier judgement is worth asking.
    bool IsA3CarrierSheetSize(unsigned long) override { return carrierSize; }

    /// One page through the page chain with the faces the test scripts.
    std::uint32_t runChain(LV_IMAGE_PARAMS* params, TwoSidedFaces& faces, bool first = true)
    {
        // Enters the chain below the JPEG decoding, so the faces, their failures and their timing
        // come from the TwoSidedFaces object. Passing false for first selects the treatment of a
        // run's later pages, where both decodes may overlap.
        return runPageChain(params, first, faces, "TestModel", "TestModel::DoImageProcess");
    }

    std::vector<std::uint16_t> custWrites;
    unsigned long counter2 = 22;
    std::uint32_t failFrontFinal = 0;      // the front's final step fails with this code
    std::uint32_t failDistortion[2] = {};  // the front's and the back's distortion fail so
    std::atomic<bool> buttonReads{false};  // each poll reads the button status
    std::atomic<int> buttonPolls{0};

private:
    std::mutex m_mutex;
    std::vector<Face> m_faces;
    std::size_t m_next = 0;  // scan thread only
};

// The simulated bus, with the bulk-in pipe's answers scripted: the reads listed as true
// stall; every other read (and every write) reaches the simulated scanner.
class StallingBus final : public lv::plat::UsbBackend
{
public:
    // Keeps a reference, so the wrapped bus has to outlive this one and the drivers that use it.
    explicit StallingBus(lv::plat::UsbBackend& bus) : m_bus(bus) {}

    std::vector<bool> stalls;  // set before the device is opened

    std::vector<lv::plat::UsbDeviceInfo> devices() override { return m_bus.devices(); }
    std::uint32_t watch(Listener listener) override { return m_bus.watch(std::move(listener)); }
    void unwatch() override { m_bus.unwatch(); }
    // The opened port is wrapped only on success; on failure the caller's pointer is left alone
    // and the inner bus's code is passed on. Each port takes its own copy of the stall list, so
    // later changes to the list do not reach a port that is already open.
    std::uint32_t open(const lv::plat::UsbDeviceInfo& device,
                       std::unique_ptr<lv::plat::UsbPort>* out) override
    {
        std::unique_ptr<lv::plat::UsbPort> port;
        const std::uint32_t r = m_bus.open(device, &port);
        if (r == lv::plat::kUsbOk) {
            *out = std::make_unique<Port>(std::move(port), stalls);
        }
        return r;
    }

private:
    class Port final : public lv::plat::UsbPort
    {
    public:
        Port(std::unique_ptr<lv::plat::UsbPort> port, std::vector<bool> stalls)
            : m_port(std::move(port)), m_stalls(std::move(stalls))
        {
        }
        lv::plat::UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes,
                                        unsigned timeoutMs) override
        {
            return m_port->bulkWrite(bytes, timeoutMs);
        }
        // A read that is not scripted to stall is answered here with the whole buffer set to zero
        // and its full length; the wrapped port is not asked. Reads beyond the end of the list
        // succeed in the same way.
        lv::plat::UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned) override
        {
            // Stalled reads advance the counter as well, so the list describes consecutive reads
            // and not just the good ones.
            const std::size_t n = m_reads++;
            if (n < m_stalls.size() && m_stalls[n]) {
                return {lv::plat::UsbStatus::Stall, 0};
            }
            std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
            return {lv::plat::UsbStatus::Ok, buffer.size()};
        }
        // Clearing a halt does go to the wrapped port, so the driver's recovery after a scripted
        // stall talks to the simulated scanner.
        lv::plat::UsbStatus clearHalt(bool in) override { return m_port->clearHalt(in); }

    private:
        std::unique_ptr<lv::plat::UsbPort> m_port;
        std::vector<bool> m_stalls;
        std::size_t m_reads = 0;  // under the device lock
    };

    lv::plat::UsbBackend& m_bus;
};

// Copies the value in the machine's byte order. On a little-endian machine the low byte comes
// first, so a property one byte wide sees 0x02 of 0x0102 and the model's refusal check sees 0xEE.
LV_PROP prop(std::uint16_t id, std::uint32_t value)
{
    LV_PROP p;
    p.id = id;
    std::memcpy(p.value.bytes, &value, sizeof value);
    return p;
}

class DevCtlTest : public ::testing::Test
{
protected:
    DevCtlTest()
    {
        // The model's profile where the main bundle keeps its resources.
        const auto resources =
            m_home.root() / "root" / "Lumivane Manager.app" / "Contents" / "Resources";
        // copy_file does not create missing folders, so the bundle's folder tree has to exist
        // first.
        std::filesystem::create_directories(resources);
        std::filesystem::copy_file(std::filesystem::path(LV_ICC_DIR) / "Lumivane K250.icm",
                                   resources / "Lumivane K250.icm");
        // Must be set before a model is initialized, as the profile is looked for under this root.
        // setenv copies the text, so the temporary path may go away afterwards.
        setenv("LUMIVANE_ROOT", (m_home.root() / "root").c_str(), 1);
        // No scanner is plugged in and the driver is not initialized. That is enough for whole
        // runs because the scripted model's scan hooks do not touch the bus.
        m_driver = std::make_unique<LvUSBDriver>(nullptr, m_bus, nullptr);
        m_model.SetScanController(&m_controller);
    }
    // The variable belongs to the whole process; left set, it would point later tests at a
    // temporary folder that is gone.
    ~DevCtlTest() override { unsetenv("LUMIVANE_ROOT"); }

    // Starts a run and waits (on the test thread, without sleeping) until it has ended.
    void scan()
    {
        // A failed ASSERT returns from this helper only, and the calling test goes on with its own
        // checks.
        ASSERT_EQ(0u, m_model.Initialize(m_driver.get()));
        ASSERT_EQ(0u, m_model.Start());
        // The checks that follow read values written by the run's threads, so they have to wait
        // until the run has ended.
        m_model.waitWhileScanning();
    }

    std::size_t scanFileCount()
    {
        std::string folder;
        EXPECT_EQ(0, GetTempFolder(&folder, "ScanFiles"));
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            // Searching backwards from position 0 can match only at the start of the name, so this
            // counts the names beginning with .stemp and passes over anything else in the folder.
            n += e.path().filename().string().rfind(".stemp", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // Members are destroyed in reverse order: the model goes first, then the controller, driver
    // and bus it may still point to, and the temporary home last. Keep the declarations in this
    // order.
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scopedClock{m_clock};
    lv::sim::SimBackend m_bus;
    std::unique_ptr<LvUSBDriver> m_driver;
    Controller m_controller;
    TestModel m_model;
};

// The orientation entry reads the job's record as the job took it, never a store.
TEST_F(DevCtlTest, TheOrientationEntryGetsTheJobsLanguageValuesAndEngines)
{
    // Without a controller the entry gets defaults: no language mode, no engines, both switches
    // off and the English edition on.
    const lv::muki::PageSettings none = OrientationSettings(nullptr);
    EXPECT_EQ(0, none.languageMode);
    EXPECT_FALSE(none.markerOcr || none.searchable);
    EXPECT_TRUE(none.englishEdition);
    EXPECT_EQ(0u, none.engines);

    Controller controller;
    lv::settings::JobSettings job;
    job.pdfLagOcr = 16;
    job.doMarkerOcr = 1;
    job.pdfSearchable = 0;
    job.markerOcr = false;  // the job's own values are not the entry's: it reads the profile's
    job.searchable = true;
    job.englishEdition = false;
    controller.job = std::make_shared<const lv::settings::JobSettings>(job);
    controller.engines = 5;
    const lv::muki::PageSettings s = OrientationSettings(&controller);
    EXPECT_EQ(16, s.languageMode);
    // doMarkerOcr is 1 while markerOcr is false, and pdfSearchable is 0 while searchable is true.
    // The pairs disagree on purpose, so taking a value from the wrong field would turn one of
    // these results around.
    EXPECT_TRUE(s.markerOcr);
    EXPECT_FALSE(s.searchable);
    EXPECT_FALSE(s.englishEdition);
    // The engine mask comes from the controller's engineMask and is not part of the job record.
    EXPECT_EQ(5u, s.engines);
}

TEST_F(DevCtlTest, PropertiesKeepTheirWidthsAndCountersGoThroughTheModel)
{
    ASSERT_EQ(0u, m_model.Initialize(m_driver.get()));
    // The values are wider than their properties to show the cut: 0x12348001 is read back below as
    // 0x8001, and 0x0102 as 2.
    const LV_PROP list[] = {prop(PAGES_SIZE_CODE, 0x12348001),
                            prop(SCAN_RES_X, 300),
                            prop(MIXEDPAPERSIZE_SUPPORT, 0x0102),
                            prop(33, 0xEE),
                            prop(CONSUME_COUNT2, 0),
                            prop(9, 1)};
    EXPECT_EQ(0u, m_model.WriteProps(list, 6));  // the last custom write decides: it worked
    // Id 33 was refused, yet 9 was still written after it: a failed write does not end the list.
    EXPECT_EQ((std::vector<std::uint16_t>{33, 9}), m_model.custWrites);
    EXPECT_EQ(0u, m_model.counter2);
    // A count of zero and a null list are both refused with the same code.
    EXPECT_EQ(kEmptyPropList, m_model.WriteProps(list, 0));
    EXPECT_EQ(kEmptyPropList, m_model.WriteProps(nullptr, 1));

    struct Case
    {
        std::uint16_t id;
        std::uint32_t value;
    };
    for (const Case c :
         {Case{PAGES_SIZE_CODE, 0x8001}, Case{SCAN_RES_X, 300}, Case{MIXEDPAPERSIZE_SUPPORT, 2},
          Case{CONSUME_COUNT1, 11}, Case{CONSUME_COUNT3, 33}, Case{USB_RELEASE_NUMBER, 0x0101},
          Case{42, 42}}) {
        SCOPED_TRACE(c.id);
        LV_PROPVALUE v;
        // The filler exposes a property that writes fewer bytes than its width. If 300, which is
        // 0x012C, stored only its low byte, the two bytes would read as 0xAB2C on a little-endian
        // machine.
        std::memset(v.bytes, 0xAB, sizeof v.bytes);
        ASSERT_EQ(0u, m_model.ReadProps(c.id, &v));
        std::uint32_t got = 0;
        // Only the property's own width is copied into the zeroed integer; bytes beyond it are not
        // part of the comparison.
        const std::size_t width = c.id == MIXEDPAPERSIZE_SUPPORT ? 1
                                  : c.id == SCAN_RES_X || c.id == PAGES_SIZE_CODE ||
                                          c.id == USB_RELEASE_NUMBER || c.id == 42
                                      ? 2
                                      : 4;
        std::memcpy(&got, v.bytes, width);
        EXPECT_EQ(c.value, got);
    }
}

TEST_F(DevCtlTest, StopScanTwiceIsRefusedUntilTheNextStart)
{
    // The first stop is accepted even though no run is active. It stays in force, so the second is
    // refused.
    EXPECT_EQ(0u, m_model.StopScan());
    EXPECT_EQ(kStopTwice, m_model.StopScan());
    m_model.sheets = {jpegOf(64, 64)};
    scan();
    // Accepted again because Start cleared the earlier stop and the finished run left none behind.
    EXPECT_EQ(0u, m_model.StopScan());
}

TEST_F(DevCtlTest, CreateDeviceOpensOnceAndReleaseStopsTheButtonThread)
{
    EXPECT_EQ(kNoDriver, m_model.CreateDevice());
    ASSERT_EQ(0u, m_model.Initialize(m_driver.get()));
    EXPECT_EQ(kCannotOpenUsb, m_model.CreateDevice());  // nothing plugged in
    lv::sim::DeviceConfig config;
    auto scanner = lv::sim::Device::create(config);
    m_bus.plug(*scanner);
    // The fixture's driver was not initialized, so a second driver is made and initialized after
    // the scanner is plugged in, and the model is switched over to it.
    LvUSBDriver driver(nullptr, m_bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    ASSERT_EQ(0u, m_model.Initialize(&driver));
    ASSERT_EQ(0u, m_model.CreateDevice());
    EXPECT_EQ(kAlreadyOpen, m_model.CreateDevice());
    EXPECT_EQ(0u, m_model.ReleaseDevice());
    EXPECT_EQ(kNotOpen, m_model.ReleaseDevice());
    // Releasing closes the driver, but the driver object and the plugged scanner remain, which is
    // what lets the next CreateDevice succeed.
    EXPECT_FALSE(driver.isValid());
    ASSERT_EQ(0u, m_model.CreateDevice());  // opens again after a release
    // The model belongs to the fixture and outlives this test's driver and scanner, so the device
    // must be released before they go out of scope.
    EXPECT_EQ(0u, m_model.ReleaseDevice());
}

// The monitor notifications the device threads send, as the monitor port receives them.
struct SentNotifications
{
    std::mutex mutex;
    std::condition_variable sent;
    std::vector<std::string> names;  // guarded by mutex

    // The monitor port is a bare function pointer with no room for a context, so all notifications
    // go to one static object. It lives across tests, and a test that counts names clears them
    // before it installs the port.
    static SentNotifications& instance()
    {
        static SentNotifications s;
        return s;
    }
    static void port(const char* name)
    {
        SentNotifications& s = instance();
        // The name is added and the waiter notified under the mutex, so a test waiting on the
        // condition either finds the name already there or is woken for it.
        const std::lock_guard lock(s.mutex);
        s.names.emplace_back(name);
        s.sent.notify_all();
    }
    int count(const std::string& name)
    {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
};

TEST_F(DevCtlTest, TheButtonThreadGivesUpAtTheFourthStalledPollInARow)
{
    SentNotifications& sent = SentNotifications::instance();
    {
        const std::lock_guard lock(sent.mutex);
        sent.names.clear();
    }
    lv::core::installMonitorPort(&SentNotifications::port);
    const std::string sude = "TerminateAppWhenUSBError";  // 'sude'
    lv::sim::DeviceConfig config;
    auto scanner = lv::sim::Device::create(config);
    m_bus.plug(*scanner);
    StallingBus bus(m_bus);
    // three stalls, a good poll that starts the count again, then four stalls in a row
    bus.stalls = {true, true, true, false, true, true, true, true};
    LvUSBDriver driver(nullptr, bus, nullptr);
    ASSERT_EQ(0u, driver.Initialize());
    ASSERT_EQ(0u, m_model.Initialize(&driver));
    // CreateDevice starts the polling, so the switch has to be on before it; a poll made without a
    // read would put the script out of step with the poll count.
    m_model.buttonReads = true;  // the controller allows 3 stalls
    ASSERT_EQ(0u, m_model.CreateDevice());
    {
        std::unique_lock lock(sent.mutex);
        // This waits in real time, not on the manual clock. The predicate is tested before the
        // first wait, so a notification that has already arrived is not missed.
        EXPECT_TRUE(sent.sent.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(sent.names.begin(), sent.names.end(), sude) != sent.names.end();
        }));
    }
    // the thread ended at the eighth poll: none follows while the device stays open
    EXPECT_EQ(8, m_model.buttonPolls.load());
    EXPECT_FALSE(m_model.isButtonCheckRunning());
    EXPECT_EQ(0u, m_model.ReleaseDevice());
    EXPECT_EQ(8, m_model.buttonPolls.load());
    // Giving up is told once: neither the earlier three stalls nor the release sends the name
    // again.
    EXPECT_EQ(1, sent.count(sude));
    // Takes the port out again so that later tests do not add names to the shared list.
    lv::core::installMonitorPort(nullptr);
}

TEST_F(DevCtlTest, ARunTurnsEverySheetIntoFilesRecordsAndPagesInOrder)
{
    constexpr std::size_t kSheets = 150;
    for (std::size_t i = 0; i < kSheets; ++i) {
        // Widths run from 64 to 376 in steps of 8 and then repeat, so sheet 45 is 64 + 8 * 5 = 104
        // pixels wide. Neighbours differ, and a swapped pair would show up in the order check.
        m_model.sheets.push_back(jpegOf(64 + 8 * static_cast<std::uint32_t>(i % 40), 64));
    }
    m_model.holdTransfer = true;  // the queue fills up before the first page is taken
    m_controller.keepFiles = true;
    scan();
    EXPECT_TRUE(m_controller.errorList().empty());
    EXPECT_EQ(1, m_controller.lastPageCalls.load());
    // The stack holds 150 sheets, yet the queue peaks at exactly 100: the scan thread has to wait
    // for room once the limit is reached.
    EXPECT_EQ(100u, m_model.maxQueuedPages());
    const std::vector<Face> faces = m_model.faces();
    ASSERT_EQ(kSheets, faces.size());
    for (std::size_t i = 0; i < kSheets; ++i) {
        EXPECT_EQ(64 + 8 * static_cast<std::int32_t>(i % 40), faces[i].width) << i;
    }
    EXPECT_EQ(kSheets, m_model.pageIndex());
    EXPECT_EQ(static_cast<int>(kSheets), m_controller.lastestScanCount.load());
    ASSERT_EQ(kSheets, m_controller.sheets.count());
    LV_SHEET_IMG sheet;
    ASSERT_TRUE(m_controller.sheets.read(kSheets - 1, &sheet));
    // Status 1 belongs to a first run, with scanRun at 0; the continued run in the next test gives
    // 3.
    EXPECT_EQ(1, sheet.status);
    EXPECT_EQ(12, sheet.hardwareType);
    EXPECT_EQ(kSheets, scanFileCount());  // kept: the delete-file mode is on
}

TEST_F(DevCtlTest, AStopDropsThePageBeingReadAndEndsWithTheLastPageCall)
{
    for (int i = 0; i < 6; ++i) {
        m_model.sheets.push_back(jpegOf(64, 64));
    }
    // Sheets 0, 1 and 2 become pages. Sheet 3 is read but dropped, and sheets 4 and 5 are not read
    // at all.
    m_model.stopAtSheet = 3;
    m_controller.scanRun = 1;  // a continued run
    scan();
    // A stop is an ordinary end of the run and is not reported as an error.
    EXPECT_TRUE(m_controller.errorList().empty());
    EXPECT_EQ(1, m_controller.lastPageCalls.load());
    EXPECT_EQ(3u, m_model.faces().size());
    ASSERT_EQ(3u, m_controller.sheets.count());
    LV_SHEET_IMG sheet;
    ASSERT_TRUE(m_controller.sheets.read(0, &sheet));
    EXPECT_EQ(3, sheet.status);
    EXPECT_EQ(0u, scanFileCount());  // read back and deleted
}

// The run of 10.2 keeps each page in memory, lets at most one wait, and still records its
// sheets; a sheet reported as a multi-feed ends the run without its page.
TEST_F(DevCtlTest, TheRunOf102KeepsPagesInMemoryOneWaitingAtMost)
{
    SentNotifications& sent = SentNotifications::instance();
    {
        const std::lock_guard lock(sent.mutex);
        sent.names.clear();
    }
    lv::core::installMonitorPort(&SentNotifications::port);
    struct Case
    {
        const char* name;
        std::size_t multiFeedAfter;
        std::vector<std::uint32_t> errors;
        std::size_t pages;
    };
    // In the second case sheets 0 and 1 become pages and sheet 2 is read. The load that follows
    // reports the multi-feed, so sheet 2 is dropped and the run ends with the error in place of
    // the last-page call.
    const Case cases[] = {
        {"whole_stack", SIZE_MAX, {}, 6},
        {"multi_feed", 2, {kMultiFeed}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither the recorded errors and faces nor the model's position in the stack are reset by
        // a run, so each case gets its own pair. The controller is declared first and so outlives
        // the model that points to it.
        Controller controller;
        controller.keepFiles = true;  // files would stay: none may be made
        TestModel model;
        model.SetScanController(&controller);
        model.exclusive = true;
        model.multiFeedAfter = c.multiFeedAfter;
        for (std::uint32_t i = 0; i < 6; ++i) {
            model.sheets.push_back(jpegOf(64 + 8 * i, 64));
        }
        ASSERT_EQ(0u, model.Initialize(m_driver.get()));
        ASSERT_EQ(0u, model.Start());
        model.waitWhileScanning();
        EXPECT_EQ(c.errors, controller.errorList());
        EXPECT_EQ(c.errors.empty() ? 1 : 0, controller.lastPageCalls.load());
        // A peak of 1 shows that a page did pass through the queue and that no second one ever
        // waited beside it.
        EXPECT_EQ(1u, model.maxQueuedPages());
        const std::vector<Face> faces = model.faces();
        ASSERT_EQ(c.pages, faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(64 + 8 * static_cast<std::int32_t>(i), faces[i].width) << i;
        }
        EXPECT_EQ(c.pages, controller.sheets.count());
        EXPECT_EQ(c.pages, model.pageIndex());
        EXPECT_EQ(0u, scanFileCount());
    }
    // The names were cleared before the loop and not between the cases, so this covers both runs.
    EXPECT_EQ(0, sent.count("ScanPaperOver"));
    lv::core::installMonitorPort(nullptr);
}

TEST_F(DevCtlTest, NoPaperEndsTheRunWithTheModelsCode)
{
    // The stack is empty, so the first load fails with 0xd0040001. DoCheckReturnError passes the
    // code through unchanged, and it reaches the controller as it is.
    scan();
    EXPECT_EQ(std::vector<std::uint32_t>{0xd0040001}, m_controller.errorList());
    EXPECT_EQ(0, m_controller.lastPageCalls.load());
    EXPECT_TRUE(m_model.faces().empty());
}

// ---- the base chain -----------------------------------------------------------------------

struct PluginScript
{
    int isCarrier = 0;
    int kind = 0;
    std::vector<std::pair<int, int>> unites;  // (half, both faces)
};
// The plug-in table holds plain function pointers, so the script and the record of calls are
// global. The ChainTest constructor resets them for each test.
PluginScript g_plugin;

int fakeIsCarrierSheet(LVIMG* gray, ImageDescription*, int* kind, bool, int* value)
{
    EXPECT_EQ(8, gray->depth);  // judged on a gray copy
    *kind = g_plugin.kind;
    *value = 7;
    return g_plugin.isCarrier;
}

// Makes an image as wide as its inputs together and as high as the front: two faces of 64 by 48
// give 128 by 48, and a missing back leaves 64. The descriptions are widened to match. The input
// images are not disposed of here.
int fakeUnite(LVIMG** out, LVIMG* front, ImageDescription* frontDesc, LVIMG* back,
              ImageDescription* backDesc, int half, int both, int, bool*, bool, int, unsigned short)
{
    g_plugin.unites.emplace_back(half, both);
    Rect r;
    r.right = static_cast<std::int16_t>(front->width + (back ? back->width : 0));
    r.bottom = static_cast<std::int16_t>(front->height);
    const std::int32_t code = CreateNewLVIMGPtr(out, &r, 32);
    frontDesc->width = static_cast<std::uint16_t>(r.right);
    if (backDesc) {
        backDesc->width = static_cast<std::uint16_t>(r.right);
    }
    return code;
}

class ChainTest : public DevCtlTest
{
protected:
    ChainTest()
    {
        g_plugin = {};
        m_table = _A3AttachInterfaceStruct{};  // the page slots below are all the chain calls
        m_table.QDIsCarrierSheet = fakeIsCarrierSheet;
        m_table.QDUniteImages = fakeUnite;
        m_tablePointer = &m_table;
        // The model is given the address of the pointer, not a copy of the table, so both have to
        // stay in place as fixture members.
        m_model.SetA3Attach(reinterpret_cast<__CFBundle*>(&m_table), &m_tablePointer);
        const LV_PROP list[] = {prop(PAGES_SIZE_CODE, 0x8001), prop(SCAN_RES_X, 300),
                                prop(SCAN_RES_Y, 300)};
        // A constructor cannot use ASSERT, which needs to return, so these checks use EXPECT.
        EXPECT_EQ(0u, m_model.WriteProps(list, 3));
        // Has to follow WriteProps, since it works out from the stored size code that the page
        // size is automatic; a fixed size would shut out the carrier judgement.
        EXPECT_EQ(0u, m_model.DoSetWindowInfo());
        m_model.carrierSize = true;
    }

    // A sheet's page as the transfer hands it to `model`'s chain: one JPEG (both faces side by
    // side when duplex) at 300 dpi, `paperLength` lines long.
    static std::uint32_t processJpeg(TestModel& model, const std::vector<std::uint8_t>& jpeg,
                                     bool duplex, std::uint32_t paperLength = 0)
    {
        LV_IMAGE_PARAMS params;
        params.pFrontData = static_cast<char*>(std::malloc(jpeg.size()));
        std::memcpy(params.pFrontData, jpeg.data(), jpeg.size());
        params.ulFrontLength = static_cast<std::uint32_t>(jpeg.size());
        params.bDuplex = duplex;
        params.usResX = params.usResY = 300;
        params.ulPaperLength = paperLength;
        // The buffer stays with this helper throughout: the chain reads it during the call, and it
        // is freed here whatever the result.
        const std::uint32_t r = model.DoImageProcess(&params, true);
        std::free(params.pFrontData);
        return r;
    }

    std::uint32_t process(const std::vector<std::uint8_t>& jpeg, bool duplex)
    {
        // put takes the sheet's number counted from one, while read and remove take an index
        // counted from zero. The chain needs this record to be in place to note its findings for
        // the page.
        m_controller.sheets.put(LV_SHEET_IMG{}, 1);
        return processJpeg(m_model, jpeg, duplex, 3508);
    }

    _A3AttachInterfaceStruct m_table{};
    _A3AttachInterfaceStruct* m_tablePointer = nullptr;
};

TEST_F(ChainTest, DuplexAndCarrierSheetsGiveTheirFaces)
{
    struct Case
    {
        const char* name;
        bool duplex;
        int isCarrier;
        int kind;
        std::vector<Face> faces;
        std::vector<std::pair<int, int>> unites;
    };
    // Kind 0 unites both faces into one front, and kind 1 makes two united faces, one for each
    // half. An unknown kind such as 5 yields no face but still counts as a processed page. A
    // single-sided carrier sheet is united without a back, so it keeps its width of 64.
    const Case cases[] = {
        {"duplex_plain", true, 0, 0, {{true, 64, 48}, {false, 64, 48}}, {}},
        {"duplex_carrier_kind0", true, 1, 0, {{true, 128, 48}}, {{0, 1}}},
        {"duplex_carrier_kind1", true, 1, 1, {{true, 128, 48}, {false, 128, 48}}, {{0, 1}, {1, 1}}},
        {"duplex_carrier_other_kind", true, 1, 5, {}, {}},
        {"single_plain", false, 0, 0, {{true, 64, 48}}, {}},
        {"single_carrier", false, 1, 0, {{true, 64, 48}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model starts at page index 0 with no faces, so every case can expect an index of
        // 1 and refer to sheet record 0.
        TestModel model;
        model.SetScanController(&m_controller);
        model.SetA3Attach(reinterpret_cast<__CFBundle*>(&m_table), &m_tablePointer);
        model.carrierSize = true;
        const LV_PROP list[] = {prop(PAGES_SIZE_CODE, 0x8001)};
        ASSERT_EQ(0u, model.WriteProps(list, 1));
        ASSERT_EQ(0u, model.DoSetWindowInfo());
        g_plugin = {c.isCarrier, c.kind, {}};
        m_controller.sheets.put(LV_SHEET_IMG{}, 1);
        ASSERT_EQ(0u,
                  processJpeg(model, c.duplex ? duplexJpegOf(64, 48) : jpegOf(64, 48), c.duplex));
        const std::vector<Face> faces = model.faces();
        ASSERT_EQ(c.faces.size(), faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(c.faces[i].front, faces[i].front) << i;
            EXPECT_EQ(c.faces[i].width, faces[i].width) << i;
            EXPECT_EQ(c.faces[i].height, faces[i].height) << i;
        }
        EXPECT_EQ(c.unites, g_plugin.unites);
        EXPECT_EQ(1u, model.pageIndex());
        EXPECT_EQ(c.isCarrier == 1, model.carrierSheetFound());
        LV_SHEET_IMG sheet;
        ASSERT_TRUE(m_controller.sheets.read(0, &sheet));
        EXPECT_EQ(c.isCarrier, sheet.carrierSheet);
        m_controller.sheets.remove(0);
    }
}

// Two faces of given sizes; the back's decode may fail. Records what the chain asked for, from
// whichever thread asked.
class ScriptedFaces final : public TwoSidedFaces
{
public:
    ScriptedFaces(std::int16_t backWidth, std::uint32_t backCode)
        : m_backWidth(backWidth), m_backCode(backCode)
    {
    }
    std::uint32_t take(LV_IMAGE_PARAMS&) override { return 0; }
    std::uint32_t decodeFront(bool first, ImagePtr* image, DescriptionPtr* desc) override
    {
        // Proves the overlap. If the chain began the back only after the front had returned, this
        // wait would run out, metBack would be false and the test would fail instead of hanging.
        if (!first && m_frontAwaitsBack) {
            std::unique_lock lock(m_mutex);
            m_metBack = m_backStarted.wait_for(lock, std::chrono::seconds(10),
                                               [this] { return m_backDecoding; });
        }
        m_frontDecoded = true;
        return make(64, image, desc);
    }
    std::uint32_t decodeBack(ImagePtr* image, DescriptionPtr* desc) override
    {
        // whether the front had been decoded before
        m_backAfterFront = m_frontDecoded.load();
        {
            // The flag is set under the mutex before the notification, so the waiting front cannot
            // check it, miss the wake-up and then sleep on.
            std::lock_guard lock(m_mutex);
            m_backDecoding = true;
        }
        m_backStarted.notify_all();
        m_backDecoded = true;
        return m_backCode != 0 ? m_backCode : make(m_backWidth, image, desc);
    }
    // None of the scripted cases expects a second decode. The distinctive code would show in the
    // chain's result if one were asked for and its failure passed on.
    std::uint32_t decodeAgain(bool, ImagePtr*, DescriptionPtr*) override { return 0xBAD; }
    void release(bool front) override { (front ? m_frontReleased : m_backReleased) = true; }

    bool backDecodedAfterFront() const { return m_backDecoded && m_backAfterFront; }
    /// A later page's front decode waits (10 s at most) for the back's decode to begin.
    void frontAwaitsBack() { m_frontAwaitsBack = true; }
    bool metBack() const { return m_metBack; }

private:
    static std::uint32_t make(std::int16_t width, ImagePtr* image, DescriptionPtr* desc)
    {
        // The fields run top, left, bottom, right, so this is 48 lines high and width pixels wide.
        const Rect r{0, 0, 48, width};
        LVIMG* raw = nullptr;
        EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &r, 32));
        // The smart pointer takes over the raw image, and the description below is filled in to
        // agree with it.
        image->reset(raw);
        desc->reset(NewImageDescription());
        (*desc)->width = static_cast<std::uint16_t>(width);
        (*desc)->height = 48;
        (*desc)->hRes = (*desc)->vRes = 300;
        return 0;
    }

    const std::int16_t m_backWidth;
    const std::uint32_t m_backCode;
    // Atomic because the back's decode may read it from another thread while the front is being
    // decoded.
    std::atomic<bool> m_frontDecoded{false};  // transfer thread
    bool m_frontReleased = false;
    bool m_backAfterFront = false;  // decode thread, read after the chain returned
    bool m_backDecoded = false;
    bool m_backReleased = false;
    bool m_frontAwaitsBack = false;
    bool m_metBack = false;  // transfer thread
    std::mutex m_mutex;
    std::condition_variable m_backStarted;
    bool m_backDecoding = false;  // guarded by m_mutex
};

TEST_F(ChainTest, TheBackBesideTheFrontComesAfterItAndItsFailureStopsOnlyTheBack)
{
    struct Case
    {
        const char* name;
        std::uint32_t backCode;                         // the back's decode fails with this
        std::uint32_t frontFinalCode;                   // the front's final step fails with this
        std::uint32_t frontDistortion, backDistortion;  // and their distortions with these
        std::uint32_t result;
        std::vector<Face> faces;
    };
    // The back is 40 pixels wide and the front 64, so the two cannot be confused. A back that
    // fails leaves the front's face in place, while a front that fails suppresses the back's as
    // well. When both fail, the front's code is the result.
    const Case cases[] = {
        {"both_faces", 0, 0, 0, 0, 0, {{true, 64, 48}, {false, 40, 48}}},
        {"back_decode_fails", 0xd00000E1, 0, 0, 0, 0xd00000E1, {{true, 64, 48}}},
        {"front_fails_while_the_back_decodes", 0, 0xd00000F2, 0, 0, 0xd00000F2, {}},
        {"both_fail_the_front_is_told", 0xd00000E1, 0xd00000F2, 0, 0, 0xd00000F2, {}},
        {"back_distortion_fails", 0, 0, 0, 0xd00000D2, 0xd00000D2, {{true, 64, 48}}},
        {"front_distortion_fails", 0, 0, 0xd00000D1, 0, 0xd00000D1, {}},
        {"both_distortions_fail", 0, 0, 0xd00000D1, 0xd00000D2, 0xd00000D1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel model;
        model.SetScanController(&m_controller);
        model.failFrontFinal = c.frontFinalCode;
        model.failDistortion[0] = c.frontDistortion;
        model.failDistortion[1] = c.backDistortion;
        m_controller.sheets.put(LV_SHEET_IMG{}, 1);
        ScriptedFaces faces(40, c.backCode);
        LV_IMAGE_PARAMS params;
        params.bDuplex = true;
        params.usResX = params.usResY = 300;
        EXPECT_EQ(c.result, model.runChain(&params, faces));
        // Holds in the failing cases too: the back's decode has been run even where the front's
        // distortion or final step fails.
        EXPECT_TRUE(faces.backDecodedAfterFront());
        const std::vector<Face> got = model.faces();
        ASSERT_EQ(c.faces.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.faces[i].front, got[i].front) << i;
            EXPECT_EQ(c.faces[i].width, got[i].width) << i;
        }
        // The index moves only when both faces succeed; one processed face is not enough.
        EXPECT_EQ(c.result == 0 ? 1u : 0u, model.pageIndex());
        m_controller.sheets.remove(0);
    }
}

// On a run's later pages the back's decode runs beside the front's; the faces still arrive
// in their order.
TEST_F(ChainTest, ALaterPagesBackDecodesBesideItsFront)
{
    TestModel model;
    model.SetScanController(&m_controller);
    m_controller.sheets.put(LV_SHEET_IMG{}, 1);
    ScriptedFaces faces(40, 0);
    faces.frontAwaitsBack();
    LV_IMAGE_PARAMS params;
    params.bDuplex = true;
    params.usResX = params.usResY = 300;
    // The false marks this as a later page. With true the back would start after the front, as the
    // previous test shows, and the front's wait would time out.
    EXPECT_EQ(0u, model.runChain(&params, faces, false));
    EXPECT_TRUE(faces.metBack());
    const std::vector<Face> got = model.faces();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].front);
    EXPECT_FALSE(got[1].front);
    m_controller.sheets.remove(0);
}

// A multi-fed sheet's page goes through the chain but counts as no scanned sheet: the page
// index, the sheet count and the monitor's count stay.
TEST_F(ChainTest, AMultiFedSheetDoesNotAdvanceThePageIndex)
{
    SentNotifications& sent = SentNotifications::instance();
    {
        const std::lock_guard lock(sent.mutex);
        sent.names.clear();
    }
    lv::core::installMonitorPort(&SentNotifications::port);
    // Size code 4 is a fixed size, which keeps the carrier judgement out of this test.
    const LV_PROP fixed[] = {prop(PAGES_SIZE_CODE, 4)};
    ASSERT_EQ(0u, m_model.WriteProps(fixed, 1));
    ASSERT_EQ(0u, m_model.DoSetWindowInfo());
    struct Case
    {
        std::int32_t status;
        bool duplex;
        std::size_t faces;
        std::uint32_t pageIndex;  // afterwards, cumulative
    };
    std::size_t faces = 0;
    // Status 2 marks the multi-fed sheets. The faces add up to 1, 3, 4, 5 and 7, while the page
    // index goes 0, 0, 1, 1, 2, so pages are processed in each case but only statuses 1 and 3
    // advance it.
    for (const Case c : {Case{2, false, 1, 0}, Case{2, true, 2, 0}, Case{1, false, 1, 1},
                         Case{2, false, 1, 1}, Case{3, true, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << (c.duplex ? " duplex" : ""));
        const std::uint32_t before = m_model.pageIndex();
        const int counted = m_controller.lastestScanCount.load();
        const int told = sent.count("kUpdateScanSheetCount");
        LV_SHEET_IMG sheet;
        sheet.status = c.status;
        // The record must sit at the number the chain will look for, one above the current page
        // index.
        m_controller.sheets.put(sheet, before + 1);
        ASSERT_EQ(0u,
                  processJpeg(m_model, c.duplex ? duplexJpegOf(64, 48) : jpegOf(64, 48), c.duplex));
        faces += c.faces;
        EXPECT_EQ(faces, m_model.faces().size());  // its pages were processed
        EXPECT_EQ(c.pageIndex, m_model.pageIndex());
        const int advanced = c.status == 2 ? 0 : 1;
        EXPECT_EQ(counted + advanced, m_controller.lastestScanCount.load());
        EXPECT_EQ(told + advanced, sent.count("kUpdateScanSheetCount"));
        if (c.status == 2) {
            // The index did not move, so the next sheet takes the same number: after the fourth
            // case it is still 1, and the fifth case again puts its record at 2.
            m_controller.sheets.remove(before);  // the review takes the sheet away
        }
    }
    lv::core::installMonitorPort(nullptr);
}

TEST_F(ChainTest, AFixedPageSizeOrAMissingPluginNeverJudgesACarrierSheet)
{
    // The plug-in would say yes if it were asked, so a negative result below means that the
    // question was not put or not answered by it.
    g_plugin.isCarrier = 1;
    const LV_PROP fixed[] = {prop(PAGES_SIZE_CODE, 4)};
    ASSERT_EQ(0u, m_model.WriteProps(fixed, 1));
    ASSERT_EQ(0u, m_model.DoSetWindowInfo());
    ASSERT_EQ(0u, process(jpegOf(64, 48), false));
    EXPECT_FALSE(m_model.carrierSheetFound());

    TestModel bare;  // no plug-in handed over
    bare.SetScanController(&m_controller);
    const LV_PROP automatic[] = {prop(PAGES_SIZE_CODE, 0x8001)};
    ASSERT_EQ(0u, bare.WriteProps(automatic, 1));
    ASSERT_EQ(0u, bare.DoSetWindowInfo());
    bare.carrierSize = true;
    // This model starts at page index 0 and so uses the record that process() put in place for the
    // first half.
    ASSERT_EQ(0u, processJpeg(bare, jpegOf(64, 48), false));
    EXPECT_FALSE(bare.carrierSheetFound());
    EXPECT_TRUE(g_plugin.unites.empty());
}

TEST_F(ChainTest, AutomaticResolutionReducesOnlyPagesLongerThan158mm)
{
    struct Case
    {
        std::uint32_t sizeCode;
        std::int32_t lengthMm;
        bool reduced;
    };
    // With a fixed size the change falls between 150 and 160 mm; with the automatic code 170 mm is
    // still left alone and 175 mm is reduced, so the automatic case has a higher limit.
    for (const Case c : {Case{4, 150, false}, Case{4, 160, true}, Case{0x8001, 170, false},
                         Case{0x8001, 175, true}}) {
        SCOPED_TRACE(c.lengthMm);
        const LV_PROP list[] = {prop(PAGES_SIZE_CODE, c.sizeCode)};
        ASSERT_EQ(0u, m_model.WriteProps(list, 1));
        // Converts millimetres to lines at 300 dpi, with 10 / 254 standing for 1 / 25.4.
        // Multiplying first keeps the precision: 160 mm gives 480000 / 254 = 1889 lines, and 150
        // mm gives 1771.
        const std::int32_t height = c.lengthMm * 300 * 10 / 254;
        Rect r;
        r.right = 90;
        r.bottom = static_cast<std::int16_t>(height);
        LVIMG* page = nullptr;
        ASSERT_EQ(0, CreateNewLVIMGPtr(&page, &r, 32));
        std::memset(page->data, 0xFF, page->size);
        ImageDescription* desc = NewImageDescription();
        desc->hRes = desc->vRes = 300;
        desc->width = 90;
        desc->height = static_cast<std::uint16_t>(height);
        LV_IMAGE_PARAMS params;
        params.ulPaperLength = 3000;
        // The page goes in by address because the call may put a different image in its place; the
        // checks and the disposal below use whatever the pointer holds afterwards.
        ASSERT_EQ(0, m_model.DoAutoResoResize(&page, desc, true, &params));
        // Going from 300 to 200 dpi scales by two thirds: the width goes from 90 to 60 and the
        // paper length from 3000 to 2000, so the physical size is kept.
        EXPECT_EQ(c.reduced ? 60 : 90, page->width);
        EXPECT_EQ(c.reduced ? 200 : 300, desc->vRes);
        EXPECT_EQ(c.reduced ? 2000u : 3000u, params.ulPaperLength);
        // Rows are padded to 16 bytes: 60 pixels of 4 bytes make 240, already a multiple, while 90
        // make 360 and need padding.
        EXPECT_EQ(0, page->rowBytes % 16);
        DisposeLVIMG(page);
        DisposeImageDescription(desc);
    }
    LV_IMAGE_PARAMS params;
    // A null page and description are refused with a parameter error before either is used.
    EXPECT_EQ(kParamErr, m_model.DoAutoResoResize(nullptr, nullptr, true, &params));
}

}  // namespace
