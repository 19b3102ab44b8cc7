// The K230's page threads against the simulated scanner: the command sequence of a two-sided
// stack sheet by sheet, the faces as delivered (height, the back turned the right way, the
// front's lead gone), cover open and jam mid-page, a cancel while the scanning thread waits
// for ring space, and imaging threads that do not start.
#include "EscTestHome.h"

#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvsim/Device.h"
#include "lvsim/Image.h"
#include "lvsim/SimBackend.h"
#include "lvsim/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lv::esc;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSheetWidth = 600;  // 4 x 5.33 inches at 150 dpi
constexpr std::uint32_t kSheetLines = 800;
constexpr std::uint32_t kDpi = 150;
constexpr std::uint32_t kLead = 75;  // half an inch at 150 dpi
// Automatic page size scans with over-scan: the scanner reads 6.4 mm of the backing before
// the paper and 6.3 mm after it
constexpr std::uint32_t kOverScanBefore = 38;
constexpr std::uint32_t kOverScanAfter = 37;
constexpr std::uint32_t kPageLines = kOverScanBefore + kSheetLines + kOverScanAfter;
constexpr std::uint32_t kDmaLines = 41;
constexpr std::uint32_t kRawLine = 12768;
constexpr std::uint32_t kWindowPixels = 1296;  // the whole sensor line at 150 dpi

class K230 final : public LvDevCtlK230
{
public:
    using LvDevCtlK230::m_props;
    using LvDevCtlK230::m_SepImageBuf;
    using LvDevCtlK230::setCurrentError;
    std::atomic<bool> openedByTest{false};
    int failThread = 0;                    // this page thread (2 front, 3 back) does not start
    std::atomic<bool> holdImaging{false};  // imaging threads wait until released or cancelled
    std::atomic<int> started{0};

protected:
    bool escDeviceCreated() const override
    {
        return openedByTest || LvDevCtlK230::escDeviceCreated();
    }
    bool startPageThread(int which, std::thread* handle, void (*entry)(LvDevCtlEsc*)) override
    {
        if (which == failThread) {
            return false;
        }
        ++started;
        if (which != 1 && holdImaging) {
            *handle = std::thread([this, entry] {
                while (holdImaging && !m_SepImageBuf[0].Canceled()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                entry(this);
            });
            return true;
        }
        return LvDevCtlK230::startPageThread(which, handle, entry);
    }
};

// A face that shows which way round it arrives: a dark block at its top left, a mid-gray
// bar along its top right, the sheet number as a gray level everywhere else.
lv::sim::Image face(std::uint32_t lines, std::uint8_t level)
{
    lv::sim::Image im;
    im.width = kSheetWidth;
    im.height = lines;
    im.rgb.assign(std::size_t{im.width} * im.height * 3, level);
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < im.width; ++x) {
            std::uint8_t* p = &im.rgb[(std::size_t{y} * im.width + x) * 3];
            if (x < 100) {
                p[0] = p[1] = p[2] = 30;
            } else if (x >= im.width - 200) {
                p[0] = p[1] = p[2] = 128;
            }
        }
    }
    return im;
}

lv::sim::Sheet sheet(int n, std::uint32_t lines = kSheetLines,
                     lv::sim::SheetFault fault = lv::sim::SheetFault::None)
{
    lv::sim::Sheet s;
    s.front = face(lines, static_cast<std::uint8_t>(240 - 10 * n));
    s.back = face(lines, static_cast<std::uint8_t>(200 - 10 * n));
    s.dpi = kDpi;
    s.fault = fault;
    return s;
}

class K230ScanThreadsTest : public EscTestHome
{
protected:
    K230ScanThreadsTest()
    {
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "English.lproj");
        fs::copy_file(fs::path(LV_ICC_DIR) / "Lumivane K230.icm", resources / "Lumivane K230.icm");
        for (const char* name : {"Docmode.gmm", "Bizmode.gmm"}) {
            std::ofstream out(resources / name, std::ios::binary);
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

        lv::sim::DeviceConfig c;
        c.productId = 0x1156;
        c.esc.firmwareRunning = true;
        m_device = lv::sim::Device::create(c);
        m_bus.plug({m_device->vendorId(), m_device->productId(), m_device->locationId(), true},
                   lv::sim::SimBackend::scannerEndpoints(), m_device.get());
        EXPECT_EQ(0u, m_driver.Initialize());
        EXPECT_EQ(0u, m_model.Initialize(&m_driver));
        EXPECT_EQ(0u, m_driver.OpenDevice());
        m_model.openedByTest = true;
        K230_HARDWARE_INFO info;
        EXPECT_EQ(0u, m_model.GetHardwareInfo(&info));
    }
    ~K230ScanThreadsTest() override
    {
        (void)m_model.DoClearDeviceDataBuf(false);
        (void)m_model.ReleaseDevice();
        lv::plat::setSysLogForTesting(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        ResetLogEventStateForTesting();
    }

    // The scan preparation of the base, in its order.
    void prepare(std::uint8_t faces, std::uint32_t size)
    {
        LV_PROP_BLOCK& p = m_model.m_props;
        p.SCAN_FACE = faces;
        p.SCAN_RES_X = p.SCAN_RES_Y = kDpi;
        p.PAGES_SIZE_CODE = size;
        p.COLOR_MODE = 0;
        ASSERT_EQ(0u, m_model.DoCheckScanReady());
        ASSERT_EQ(0u, m_model.DoScanModeSetting());
        ASSERT_EQ(0u, m_model.DoSetWindowInfo());
        ASSERT_EQ(0u, m_model.DoSendLUTTable());
        ASSERT_EQ(0u, m_model.DoTryLampOn());
        ASSERT_EQ(0u, m_model.DoCheckQTThreadSafe());
    }

    struct Page
    {
        std::uint32_t result = 0;
        Bytes front;
        Bytes back;
        std::uint32_t lines[2] = {};
    };

    // The scan thread's sheet loop: load, start, take the faces, measure, load the next.
    std::vector<Page> scan(std::uint32_t* endCode)
    {
        std::vector<Page> pages;
        bool first = true;
        bool end = false;
        *endCode = m_model.DoLoadPaper(&first, &end);
        if (*endCode == 0) {
            *endCode = m_model.DoStartScan();
        }
        while (*endCode == 0) {
            Page page;
            char* f = nullptr;
            char* b = nullptr;
            unsigned long fl = 0;
            unsigned long bl = 0;
            page.result = m_model.DoGetImageData(&f, &fl, &b, &bl);
            page.front.assign(f, f + fl);
            page.back.assign(b, b + bl);
            std::free(f);
            std::free(b);
            page.lines[0] = m_model.imageLines(0);
            page.lines[1] = m_model.imageLines(1);
            pages.push_back(page);
            if ((*endCode = page.result) != 0) {
                break;
            }
            LV_IMAGEDATA_INFO info;
            if ((*endCode = m_model.DoAdjustmentAfterPageScan(pages.size() == 1, &info)) != 0 ||
                (*endCode = m_model.DoLoadPaper(&first, &end)) != 0 || end) {
                break;
            }
            *endCode = m_model.DoStartScan();
        }
        return pages;
    }

    bool logged(const char* codeAndSeverity) const
    {
        for (const auto& e : m_sysLog.entries()) {
            if (e.line.find(std::string("[") + codeAndSeverity) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    lv::plat::RecordingSysLog m_sysLog;
    lv::sim::SimBackend m_bus;
    std::unique_ptr<lv::sim::Device> m_device;
    LvUSBDriver m_driver{nullptr, m_bus, nullptr};
    K230 m_model;
};

// The ESC command codes the host sent, and the sizes of the image blocks it read.
struct Chat
{
    std::vector<std::uint8_t> commands;
    std::vector<std::size_t> blockReads;
};

Chat chatOf(const std::vector<lv::sim::Transfer>& traffic)
{
    Chat c;
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        const lv::sim::Transfer& t = traffic[i];
        if (t.out && t.bytes.size() == 2 && t.bytes[0] == 0x1B) {
            c.commands.push_back(t.bytes[1]);
            // D3h: the ACK, then the block
            if (t.bytes[1] == 0xD3 && i + 2 < traffic.size() && !traffic[i + 2].out) {
                c.blockReads.push_back(traffic[i + 2].bytes.size());
            }
        }
    }
    return c;
}

std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> unit, std::size_t n)
{
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) {
        v.insert(v.end(), unit.begin(), unit.end());
    }
    return v;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> v;
    for (const auto& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

struct Rgb
{
    int r, g, b;
};

Rgb pixel(const lv::sim::Image& im, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = &im.rgb[(std::size_t{y} * im.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 40;
}

TEST_F(K230ScanThreadsTest, TwoSidedStackSendsTheSequencePerSheetAndDeliversEachFaceUpright)
{
    prepare(3, 0x8001);
    for (int n = 0; n < 3; ++n) {
        m_device->addSheet(sheet(n));
    }
    m_device->recordTraffic(true);
    std::uint32_t end = 1;
    const std::vector<Page> pages = scan(&end);
    EXPECT_EQ(0u, end);
    ASSERT_EQ(3u, pages.size());
    EXPECT_EQ("", m_device->violations().empty() ? "" : m_device->violations().front());
    const Chat chat = chatOf(m_device->takeTraffic());

    // Per sheet: the page start ends with the scan window; the scanning thread switches the
    // lamp on, sends the window again, starts the page and reads blocks (each followed by
    // the lengths) until the front's measured end (its lead included) has arrived; then the
    // lengths once more, and the next sheet is loaded (release, feeder, feed, and the next
    // page start's feeder read; after the last sheet the feeder says there is nothing left).
    const std::size_t blocks = (kLead + kPageLines + kDmaLines - 1) / kDmaLines;
    const std::vector<std::uint8_t> reading =
        cat({{0xD1, 0xD0, 0xD1, 0xD6}, repeat({0xD3, 0x43}, blocks), {0x43}});
    struct Row
    {
        int sheet;
        std::vector<std::uint8_t> tail;  // after the page's reading
    };
    const Row table[] = {
        {1, {0xD4, 0x33, 0xD4, 0x33}},
        {2, {0xD4, 0x33, 0xD4, 0x33}},
        {3, {0xD4, 0x33}},
    };
    ASSERT_GE(chat.commands.size(), 3u);
    EXPECT_EQ((std::vector<std::uint8_t>{0xD4, 0xD4, 0x33}),
              std::vector<std::uint8_t>(chat.commands.begin(), chat.commands.begin() + 3));
    auto at = chat.commands.begin() + 3;
    for (const Row& row : table) {
        SCOPED_TRACE(row.sheet);
        // the page start's corrections and calibration come first
        const auto start = std::find(at, chat.commands.end(), 0xD6);
        ASSERT_GE(start - at, 3);
        const std::vector<std::uint8_t> expected = cat({reading, row.tail});
        ASSERT_GE(chat.commands.end() - (start - 3), static_cast<long>(expected.size()));
        const std::vector<std::uint8_t> got(start - 3,
                                            start - 3 + static_cast<long>(expected.size()));
        EXPECT_EQ(expected, got);
        at = start - 3 + static_cast<long>(expected.size());
    }
    EXPECT_EQ(chat.commands.end(), at);
    ASSERT_EQ(3 * blocks, chat.blockReads.size());
    for (const std::size_t size : chat.blockReads) {
        EXPECT_EQ(std::size_t{kDmaLines} * kRawLine + 8, size);
    }

    // Each face: as many lines as the imaging produced, the sheet's full length with the
    // over-scan before and after it down to the line where the scanner measured its end, the
    // front's lead gone, the back the right way round.
    const std::uint32_t left = (kWindowPixels - kSheetWidth) / 2;
    for (std::size_t n = 0; n < pages.size(); ++n) {
        SCOPED_TRACE(n);
        const Page& p = pages[n];
        EXPECT_EQ(0u, p.result);
        for (int side = 0; side < 2; ++side) {
            lv::sim::Image im;
            ASSERT_TRUE(lv::sim::decodeJpeg(side == 0 ? p.front : p.back, &im));
            EXPECT_EQ(p.lines[side], im.height);
            EXPECT_EQ(kPageLines, im.height);
            EXPECT_EQ(kWindowPixels, im.width);
            const int level = (side == 0 ? 240 : 200) - 10 * static_cast<int>(n);
            // the over-scan, then the sheet's top (for the front not the backing its sensor
            // saw first, half an inch before)
            const std::uint32_t top = kOverScanBefore;
            const std::uint32_t bottom = kOverScanBefore + kSheetLines - 1;
            EXPECT_TRUE(near(Rgb{24, 24, 24}, pixel(im, left + 50, top - 3)));
            EXPECT_TRUE(near(Rgb{30, 30, 30}, pixel(im, left + 50, top + 2)));
            EXPECT_TRUE(near(Rgb{128, 128, 128}, pixel(im, left + kSheetWidth - 50, top + 2)));
            EXPECT_TRUE(near(Rgb{level, level, level}, pixel(im, left + 300, top + 400)));
            EXPECT_TRUE(near(Rgb{level, level, level}, pixel(im, left + 50, bottom - 1)));
            EXPECT_TRUE(near(Rgb{24, 24, 24}, pixel(im, left + 50, bottom + 3)));
            EXPECT_TRUE(near(Rgb{24, 24, 24}, pixel(im, left - 20, top + 400)));
        }
    }
}

TEST_F(K230ScanThreadsTest, ScannerConditionsMidPageEndThePageWithTheirCode)
{
    struct Case
    {
        const char* name;
        lv::sim::SheetFault fault;
        std::uint32_t code;
        std::uint8_t reported;  // the command that told the host
    };
    const Case cases[] = {
        {"cover_open", lv::sim::SheetFault::CoverOpenInPage, kCoverOpen, 0x03},
        {"jam", lv::sim::SheetFault::Jam, kPaperJam, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(3, 0x8001);
        m_device->addSheet(sheet(0, kSheetLines, c.fault));
        m_device->recordTraffic(true);
        std::uint32_t end = 0;
        const std::vector<Page> pages = scan(&end);
        EXPECT_EQ(c.code, end);
        ASSERT_EQ(1u, pages.size());
        EXPECT_TRUE(pages[0].front.empty());
        EXPECT_TRUE(pages[0].back.empty());
        EXPECT_EQ(c.code, m_model.currentError());
        EXPECT_EQ(0u, m_model.DoClearDeviceDataBuf(true));
        // the condition was read from the status, then the feed was stopped
        const Chat chat = chatOf(m_device->takeTraffic());
        ASSERT_GE(chat.commands.size(), 2u);
        EXPECT_EQ(c.reported, chat.commands[chat.commands.size() - 2]);
        EXPECT_EQ(0x55, chat.commands.back());
        EXPECT_EQ(0u, m_device->violationCount()) << m_device->violations().front();
        m_device->setCoverOpen(false);
        m_model.setCurrentError(0);  // as the next run's start does
    }
}

TEST_F(K230ScanThreadsTest, CancelWhileTheScanningThreadWaitsForRingSpaceEndsEveryThread)
{
    // A sheet longer than the ring holds, and imaging threads that do not read yet: the
    // scanning thread fills all 100 blocks and waits for the 101st.
    prepare(3, 0x8003);
    m_device->addSheet(sheet(0, 4400));
    m_model.holdImaging = true;
    bool first = true;
    bool end = false;
    ASSERT_EQ(0u, m_model.DoLoadPaper(&first, &end));
    m_device->recordTraffic(true);
    ASSERT_EQ(0u, m_model.DoStartScan());
    const unsigned long full = 100 * m_model.m_SepImageBuf[0].BlockSize();
    for (int i = 0; i < 60000 && m_model.m_SepImageBuf[0].ReadableBytes() < full; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(full, m_model.m_SepImageBuf[0].ReadableBytes());
    EXPECT_EQ(0u, m_model.DoClearDeviceDataBuf(false));  // returns: every thread was joined
    EXPECT_EQ(0u, m_model.processingError());            // a cancel is no failure
    const Chat chat = chatOf(m_device->takeTraffic());
    EXPECT_EQ(101u, chat.blockReads.size());  // the 101st block arrived, then the wait ended
    ASSERT_FALSE(chat.commands.empty());
    EXPECT_EQ(0x55, chat.commands.back());  // the feed stopped on the scanner too
    EXPECT_EQ(0u, m_device->violationCount());
}

TEST_F(K230ScanThreadsTest, AnImagingThreadThatDoesNotStartEndsThePageStartWithoutAHang)
{
    for (const int which : {2, 3}) {
        SCOPED_TRACE(which);
        prepare(3, 0x8001);
        m_device->addSheet(sheet(0));
        m_model.failThread = which;
        m_model.started = 0;
        bool first = true;
        bool end = false;
        ASSERT_EQ(0u, m_model.DoLoadPaper(&first, &end));
        EXPECT_EQ(kThreadFailure, m_model.DoStartScan());
        EXPECT_EQ(which - 1, m_model.started.load());  // the threads before it ran and ended
        EXPECT_TRUE(logged("21000"));
        EXPECT_EQ(0u, m_model.DoClearDeviceDataBuf(true));
        EXPECT_EQ(0u, m_device->violationCount());
    }
}

// One face asked for: the back's ring is never set up, its imaging thread never starts and the
// scanning thread reserves no back block; each page hands over the front alone, the sheet's
// whole length as in a two-sided scan.
TEST_F(K230ScanThreadsTest, OneSidedStackDeliversTheFrontAloneWithoutABackThread)
{
    prepare(1, 0x8001);
    for (int n = 0; n < 2; ++n) {
        m_device->addSheet(sheet(n));
    }
    m_model.started = 0;
    std::uint32_t end = 1;
    const std::vector<Page> pages = scan(&end);
    EXPECT_EQ(0u, end);
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(4, m_model.started.load()) << "the scanning and the front thread of each page";
    EXPECT_EQ(0u, m_model.m_SepImageBuf[1].BlockSize()) << "the back's ring was set up";
    EXPECT_EQ(0u, m_device->violationCount());
    for (std::size_t n = 0; n < pages.size(); ++n) {
        SCOPED_TRACE(n);
        const Page& p = pages[n];
        EXPECT_EQ(0u, p.result);
        EXPECT_TRUE(p.back.empty());
        EXPECT_EQ(0u, p.lines[1]);
        lv::sim::Image im;
        ASSERT_TRUE(lv::sim::decodeJpeg(p.front, &im));
        EXPECT_EQ(kPageLines, im.height);
        EXPECT_EQ(p.lines[0], im.height);
        const int level = 240 - 10 * static_cast<int>(n);
        const std::uint32_t left = (kWindowPixels - kSheetWidth) / 2;
        EXPECT_TRUE(near(Rgb{30, 30, 30}, pixel(im, left + 50, kOverScanBefore + 2)));
        EXPECT_TRUE(near(Rgb{level, level, level}, pixel(im, left + 300, kOverScanBefore + 400)));
    }
}

}  // namespace
