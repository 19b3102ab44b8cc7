// The 8830 device operations: connection, button, scan preparation, sheet feed, page read,
// page length and similar size, page-cycle delay and the end of a run.
//
// Contents
//   DoCheckDeviceCondition()  INQUIRY: vendor, product of the USB product id, revision
//   DoTryLampOn()             lamp on, waiting for warm-up (120 s at most)
//   DoLoadPaper()             feeds a sheet; an empty feeder ends the stack
//   DoGetImageData()          64 KiB blocks until the check condition that ends the page
//   SetSimilarSize()          the page-size code nearest to a measured length
//
// Notes
//   (1) The page read is bounded by the ready-wait limit counted from the last byte received
//       (busy polls, unlisted conditions and empty reads alike) and ends on a stop request
//       once no data come; the page data are capped by the image-data limit.
#include "lvcmdblock/Lv8830DevCtl.h"

#include "CommandBlockConsole.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcore/JpegFiles.h"
#include "lvcore/ScannerModels.h"
#include "lvpageproc/Gamma.h"
#include "lvplat/Clock.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace lv::cmdblock;

namespace {

// The eight characters are padded with a space, and the comparison uses sizeof, so it covers nine
// bytes: the terminating zero must match too.
constexpr const char kVendor[] = "TARNOVA ";
constexpr const char kProfileName[] = "vx-8830QZT3.icm";

// Counted in 1/1200 inch like the window lengths: 10624 / 1200 = 8.853. DoSetWindowInfo uses it
// for each page size, so just the length varies from size to size.
constexpr std::uint32_t kWindowWidth = 10624;  // 8.853 inches
using P = LV_PROP_BLOCK;
constexpr auto kLampWarmUpLimit = std::chrono::milliseconds(120000);

// Window length (1/1200 inch) of a page-size code; 0 for a code without one.
std::uint32_t windowLength(std::uint32_t code, double customInches)
{
    // Letter is 11 inches, so 11 * 1200 = 13200, and Legal is 14 inches, so 16800. Automatic takes
    // the Legal length because the sheet is measured only after its scan.
    switch (code) {
        case P::kPageA4:
            return 14032;
        case P::kPageB5:
            return 12142;
        case P::kPageLetter:
            return 13200;
        case P::kPageLegal:
        case P::kPageAutomatic:
            return 16800;
        case P::kPageA5:
            return 9921;
        case P::kPageB6:
            return 8598;
        case P::kPageA6:
        case P::kPagePostCard:
            return 6992;
        case P::kPageBusinessCard:
        case P::kPageCardAcross:
            return 4252;
        case P::kPageCustom: {
            const double length = 1200.0 * customInches;
            // The range is tested before the cast because converting a double that does not fit
            // the integer is undefined behaviour. 10.5 inches gives 12600; 0.0005 inches gives 0.6
            // and so 0. A NaN fails both comparisons and also gives 0, which DoSetWindowInfo
            // refuses.
            return length >= 1.0 && length < 4294967295.0 ? static_cast<std::uint32_t>(length) : 0;
        }
        default:
            return 0;
    }
}

bool autoSizeCode(std::uint32_t code)
{
    // Business card counts as automatic here because its length is measured too, to tell which way
    // round the card was fed.
    return code == P::kPageAutomatic || code == P::kPageBusinessCard;
}

// Frees what malloc gave and clears the pointer.
void freeBlock(std::uint8_t*& p)
{
    std::free(p);
    p = nullptr;
}

}  // namespace

LvDevCtl8830::LvDevCtl8830() = default;

LvDevCtl8830::~LvDevCtl8830()
{
    ReleaseGammaLUT(m_pDocGamma);
    ReleaseGammaLUT(m_pCSGamma);
    ReleaseGammaLUT(m_pCSDocGamma);
    ReleaseGammaLUT(m_pBizGamma);
}

std::uint32_t LvDevCtl8830::DoInitailize(std::string* profileName)
{
    // The name is stored before the gamma tables are read, so the caller has it even when this
    // method fails. A null pointer means the caller does not want it.
    if (profileName != nullptr) {
        *profileName = kProfileName;
    }
    struct Table
    {
        const char* file;
        bool document;
        std::uint8_t** table;
    };
    // Each row ties a resource file to the member that receives its table. The flag picks the
    // reader and the text of the failure message.
    const Table tables[] = {
        {"Docmode.gmm", true, &m_pDocGamma},
        {"CSNmlMode.gmm", false, &m_pCSGamma},
        {"CSDocMode.gmm", true, &m_pCSDocGamma},
        {"Bizmode.gmm", false, &m_pBizGamma},
    };
    for (const Table& t : tables) {
        std::filesystem::path url = lv::paths::mainBundle() / "Contents/Resources" / t.file;
        // Releasing first lets the method run again without leaking the earlier table. The pointer
        // is then cleared so that a read that stores nothing does not leave the released address
        // for the destructor to release a second time.
        ReleaseGammaLUT(*t.table);
        *t.table = nullptr;
        const std::int16_t r =
            t.document ? ReadGammaLUTForDoc(&url, t.table) : ReadGammaLUT(&url, t.table);
        if (r != 0) {
            // The reader returns a signed 16-bit code, so a negative one is sign-extended in the
            // log: -1 appears as 0xFFFFFFFF. Tables read before the failing one stay loaded until
            // the next call or the destructor.
            LV_CONSOLE(static_cast<std::uint32_t>(r),
                       t.document ? "ReadGammaLUTForDoc failed" : "ReadGammaLUT failed");
            return kGeneralFailure;
        }
    }
    return 0;
}

std::uint32_t LvDevCtl8830::DoCheckDeviceCondition()
{
    LV8830_HARDWARE_INFO info;
    std::uint32_t r = GetHardwareInfo(&info);
    if (r != 0) {
        LV_CONSOLE(r, "Geting hardware information failed");
        return r;
    }
    if (std::memcmp(info.szVendor, kVendor, sizeof kVendor) != 0) {
        LvTraceFailure(__func__, 0, static_cast<std::int32_t>(kWrongVendor), "vendor not correct");
        return kWrongVendor;
    }
    // Without a driver, or with a product id that is not listed for this device class, the model
    // is null and the check ends as a wrong product instead of reading through a null pointer.
    const lv::models::ScannerModel* model =
        m_pobjLvUSBDriver != nullptr
            ? lv::models::modelOfClass(m_pobjLvUSBDriver->productId(),
                                       lv::models::DeviceClass::LvDevCtl8830)
            : nullptr;
    // An INQUIRY product field has 16 characters; the 17th byte compared is the one after it, so
    // the model's string must be padded in the same way as the device's.
    if (model == nullptr || std::memcmp(info.szProduct, model->inquiryProduct, 17) != 0) {
        LvTraceFailure(__func__, 0, static_cast<std::int32_t>(kWrongProduct),
                       "productID not correct");
        return kWrongProduct;
    }
    // The revision is four characters plus one more byte. It is stored only once vendor and
    // product match, so a refused device leaves the property as it was.
    std::memcpy(m_props.FIRMWARE_REVISION, info.szRevision, 5);
    return 0;
}

std::uint32_t LvDevCtl8830::DoCheckScanReady() { return waitScanReady(); }

std::uint32_t LvDevCtl8830::DoCheckReturnError(std::uint32_t code) { return mapReturnError(code); }

std::uint32_t LvDevCtl8830::DoCreateDevice()
{
    std::uint32_t r = SetFirstReadDate();
    if (r != 0) {
        LV_CONSOLE(r, "SetFirstReadDate failed");
        return r;
    }
    // The values are read into a local and copied to the member after success, so a failed read
    // leaves the earlier m_hosei in place. The offset below is handled in the same way.
    LV8830_HOSEI_PARAMS hosei;
    if ((r = GetHoseiParams(&hosei)) != 0) {
        LV_CONSOLE(r, "GetHoseiParams failed");
        return r;
    }
    m_hosei = hosei;
    LV8830_OFFSET offset;
    if ((r = GetOffset(&offset)) != 0) {
        LV_CONSOLE(r, "GetOffset failed");
        return r;
    }
    m_offset = offset;
    return 0;
}

std::uint32_t LvDevCtl8830::DoReleaseDevice() { return 0; }

std::uint32_t LvDevCtl8830::DoReadCustProps(std::uint16_t, LV_PROPVALUE*)
{
    // No property id is looked at: each read ends with this code, and DoWriteCustProp answers
    // likewise with its own.
    return kNoCustomPropertyRead;
}

std::uint32_t LvDevCtl8830::DoWriteCustProp(std::uint16_t, LV_PROPVALUE)
{
    return kNoCustomPropertyWrite;
}

std::uint32_t LvDevCtl8830::CreateMainScanThread()
{
    return LaunchScanThread(&LvDevCtl::ScanPapers);
}

std::uint32_t LvDevCtl8830::DoButtonDectect()
{
    LV8830_HARDWARE_STATUS status;
    const std::uint32_t r = GetHardwareStatus(&status);
    if (r != 0) {
        LV_CONSOLE(r, "Getting ADF information failed");
        return r;
    }
    // The result of the click is dropped on purpose, so it cannot turn a successful status query
    // into an error. Without a controller the button press is ignored.
    if (status.bScanButton != 0 && m_pController != nullptr) {
        (void)m_pController->scanClick();
    }
    return 0;
}

std::uint32_t LvDevCtl8830::DoScanModeSetting()
{
    static const std::uint8_t kAutoPage[8] = {0x3C, 0x06, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00};
    static const std::uint8_t kFixedPage[8] = {0x3C, 0x06, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
    static const std::uint8_t kPage38[8] = {0x38, 0x06, 0x89, 0x00, 0x00, 0x00, 0x00, 0x00};
    const bool automatic = autoSizeCode(m_props.PAGES_SIZE_CODE);
    // The page that depends on the paper size goes first, and the second is sent only when the
    // first was accepted. Business card takes the automatic variant, as autoSizeCode() says.
    std::uint32_t r = ModeSelect(automatic ? kAutoPage : kFixedPage);
    if (r != 0) {
        LV_CONSOLE(r, automatic ? "Auto size, selecting mode failed"
                                : "Not auto size, selecting mode failed");
        return r;
    }
    if ((r = ModeSelect(kPage38)) != 0) {
        LV_CONSOLE(r, "Selecting mode failed");
    }
    return r;
}

std::uint32_t LvDevCtl8830::DoSetWindowInfo()
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    const std::uint32_t length = windowLength(code, m_props.CUST_PAGE_LENGTH);
    // Zero covers both an unknown size code and an unusable custom length. It is refused before
    // m_window is touched, so the previous window stays whole.
    if (length == 0) {
        LV_CONSOLE(kPageSizeNotSupported, "Proper page size");
        return kPageSizeNotSupported;
    }
    LV8830_WINDOW_INFO w;
    w.uiXRes = m_props.SCAN_RES_X;
    w.uiYRes = m_props.SCAN_RES_Y;
    w.ulWidth = w.ulPaperWidth = kWindowWidth;
    w.ulLength = w.ulPaperLength = length;
    w.ucImageComposition = 5;
    w.ucCompressionType = 0x81;
    w.ucCompressionArg = 5;
    // The window is kept in a member because SetSimilarSize() replaces its lengths once the first
    // sheet has been measured.
    m_window = w;
    // This differs from autoSizeCode(): business card counts as a fixed size here, although its
    // length is measured after the first page.
    m_bFixedPageSize = code != P::kPageAutomatic;
    std::uint32_t r = 0;
    // Face 1 fills the first argument, 2 the second, and 3 passes the same window for both, so
    // front and back always share one size and resolution.
    switch (m_props.SCAN_FACE) {
        case 1:
            r = SetWindow(&m_window, nullptr);
            break;
        case 2:
            r = SetWindow(nullptr, &m_window);
            break;
        case 3:
            r = SetWindow(&m_window, &m_window);
            break;
        default:
            return 0;
    }
    if (r != 0) {
        LV_CONSOLE(r, "Setting window failed");
    }
    return r;
}

std::uint32_t LvDevCtl8830::DoADFCheck()
{
    const std::uint32_t r = GetProperError();
    // The test relies on the numeric order of the error codes: the ones that matter here must lie
    // between these two. Moving a code in or out of that range changes which conditions stop the
    // caller; anything outside it is reported as 0.
    if (r >= kPaperJam && r <= kDataNotEnough) {
        LV_CONSOLE(r, "Get proper error");
        return r;
    }
    return 0;
}

void LvDevCtl8830::MakeLUTTable() { makeGammaLut(m_LUT); }

std::uint32_t LvDevCtl8830::DoSendLUTTable()
{
    // The table is built anew for each send, so callers need not prepare m_LUT first.
    MakeLUTTable();
    const std::uint32_t r = SendLUT(8, m_LUT);
    if (r != 0) {
        LV_CONSOLE(r, "Sending LUT failed");
    }
    return r;
}

std::uint32_t LvDevCtl8830::DoTryLampOn()
{
    // A monotonic clock is used so that a change of the system time cannot shorten or stretch the
    // warm-up limit.
    const auto start = lv::clock().monotonicNow();
    for (;;) {
        const std::uint32_t r = LampControl(true);
        if (r == 0) {
            return 0;
        }
        // Just a check condition is worth waiting for, since its sense data can say that the lamp
        // is still warming up. Any other failure, busy included, ends the attempt at once.
        if (r != kStatusNotGood || lastStatusByte() != kStatusCheckCondition) {
            LV_CONSOLE(r, "The LampControl() function returns an error");
            return r;
        }
        // The pause comes before the limit test and the sense request, so the device is asked at
        // most about 20 times a second, or some 2400 times within the 120 seconds.
        lv::clock().sleepFor(std::chrono::milliseconds(50));
        if (lv::clock().monotonicNow() - start > kLampWarmUpLimit) {
            LV_CONSOLE(kStatusNotGood,
                       "Set lamp on and milliseconds are positive, and time is more than 120000");
            return kStatusNotGood;
        }
        LV8830_SENSE sense;
        const std::uint32_t s = RequestSense(&sense);
        if (s != 0) {
            LV_CONSOLE(s, "The RequestSense() function returns an error");
            return s;
        }
        // Sense key 2 is "not ready" in SCSI and leads to another LampControl() call. With any
        // other key the method returns success without sending the lamp command again.
        if (sense.ucSenseKey != 2) {
            return 0;  // ready, or a condition the lamp does not wait for
        }
    }
}

std::uint32_t LvDevCtl8830::DoLoadPaper(bool* firstSheet, bool* noMorePaper)
{
    std::uint32_t r = 0;
    // The status is asked only from the second sheet on. For the first sheet, an empty feeder
    // shows up as the failure of PaperControl() below.
    if (!*firstSheet) {
        LV8830_HARDWARE_STATUS status;
        if ((r = GetHardwareStatus(&status)) != 0) {
            LV_CONSOLE(r, "Getting hardware status failed");
            return r;
        }
        if (status.bNoMorePaper != 0) {
            *noMorePaper = true;
            // noMorePaper is already set at this point, so the caller can see it together with an
            // error code. The stack has ended normally only if no sense is pending; otherwise the
            // pending condition, such as a jam of the last sheet, is returned.
            r = GetProperError();
            if (r == kNoSense) {
                return 0;
            }
            LV_CONSOLE(r, "Get proper error");
            return r;
        }
    }
    r = PaperControl(true);
    // The flag is cleared only after a sheet was really fed, so a failed first feed is still
    // treated as the first one when the caller tries again.
    if (r == 0) {
        *firstSheet = false;
        return 0;
    }
    if (r == kStatusNotGood && lastStatusByte() == kStatusCheckCondition) {
        r = GetProperError();
        if (r == kNoPaper) {
            // An empty feeder is an error when nothing has been fed yet, but the normal end of the
            // stack after at least one sheet.
            if (*firstSheet) {
                return kNoPaper;
            }
            *noMorePaper = true;
            return 0;
        }
        LV_CONSOLE(r, "Checking condition, and get proper error");
        return r;
    }
    LV_CONSOLE(r, "PaperControl failed");
    return r;
}

std::uint32_t LvDevCtl8830::DoStartScan()
{
    std::uint32_t r = 0;
    switch (m_props.SCAN_FACE) {
        case 1:
            if ((r = Scan(kWindowFront)) != 0) {
                LV_CONSOLE(r, "Scanning front face failed");
            }
            break;
        case 2:
            if ((r = Scan(kWindowBack)) != 0) {
                LV_CONSOLE(r, "Scanning back face failed");
            }
            break;
        default:
            if ((r = Scan(kScanBothFaces)) != 0) {
                LV_CONSOLE(r, "Scanning double faces failed");
            }
            break;
    }
    return r;
}

std::uint8_t LvDevCtl8830::dataWindow() const
{
    // When both faces are scanned this gives the front window. The page read and the length query
    // both use it, so image and length belong to the same side.
    return m_props.SCAN_FACE == 2 ? kWindowBack : kWindowFront;
}

// The end of a failed page read: the mapped code, turned into "cover open" or "double
// feed" when the hardware status shows one.
std::uint32_t LvDevCtl8830::readImageFailure(std::uint32_t code)
{
    std::uint32_t r = DoCheckReturnError(code);
    if (r != 0) {
        LV_CONSOLE(r, "Checking error failed");
    }
    // These codes already name the cause, so the hardware status is not asked. Other codes may
    // hide an open cover or a double feed, which the status below can show.
    if (r == kPaperJam || r == kCoverOpen || r == kDoubleFeed || r == kDataNotEnough) {
        return r;
    }
    LV8830_HARDWARE_STATUS status;
    const std::uint32_t h = GetHardwareStatus(&status);
    if (h == 0 || h == kStatusNotGood) {
        // The cover is tested first, so if both flags are set the result is kCoverOpen. With
        // neither set the mapped code stays.
        if (status.bAdfOpen != 0) {
            LV_CONSOLE(kCoverOpen, "Hardware status is ADF condition");
            r = kCoverOpen;
        } else if (status.bDoubleFeed != 0) {
            LV_CONSOLE(kDoubleFeed, "Hardware status is double feed checking");
            r = kDoubleFeed;
        }
    }
    return r;
}

// Waits until the window has data, then collects blocks in a growing buffer. On success the caller
// owns *front, which comes from malloc and must be given to free; on failure it stays null with
// length 0. The second pair of outputs is never written.
std::uint32_t LvDevCtl8830::DoGetImageData(char** front, unsigned long* frontLength, char**,
                                           unsigned long*)
{
    *front = nullptr;
    *frontLength = 0;
    const std::uint8_t window = dataWindow();
    auto* block = static_cast<std::uint8_t*>(std::malloc(kImageBlockSize));
    auto* out = static_cast<std::uint8_t*>(std::malloc(kImageBlockSize));
    std::uint64_t length = 0;
    std::uint64_t capacity = kImageBlockSize;
    // The lambda captures out by reference, so it frees the current buffer even after realloc has
    // moved it. Each failure after the allocation check must leave through it, or both buffers
    // leak.
    auto fail = [&](std::uint32_t code) {
        freeBlock(out);
        freeBlock(block);
        return readImageFailure(code);
    };
    // This path skips readImageFailure() because the scanner has no part in the failure. One of
    // the two pointers may be valid, and free accepts a null one.
    if (block == nullptr || out == nullptr) {
        LV_CONSOLE(kGeneralFailure, "No memory for the page data");
        freeBlock(out);
        freeBlock(block);
        return kGeneralFailure;
    }
    // Appends count bytes of the block; false when the page would pass its limit or the
    // buffer cannot grow.
    auto append = [&](unsigned long count) {
        // The limit is loaded anew for each block, so a change made during the page takes effect.
        // It is tested before growing, so an oversized page does not cause another allocation.
        if (length + count > m_imageDataLimit.load()) {
            LV_CONSOLE(kGeneralFailure, "Image data above the job limit");
            return false;
        }
        if (length + count > capacity) {
            // Doubling keeps the number of copies low. With 64 KiB blocks the buffer goes from 64
            // to 128 KiB at the second block and to 256 KiB at the third, and the fourth then fits
            // without growing.
            const std::uint64_t grown = std::max<std::uint64_t>(capacity * 2, length + count);
            // On failure realloc returns null and leaves the old block allocated, so the result is
            // held apart until it is known to be good; assigning it straight to out would lose the
            // buffer.
            auto* bigger = static_cast<std::uint8_t*>(std::realloc(out, grown));
            if (bigger == nullptr) {
                LV_CONSOLE(kGeneralFailure, "No memory for the page data");
                return false;
            }
            out = bigger;
            capacity = grown;
        }
        std::memcpy(out + length, block, count);
        length += count;
        return true;
    };

    // Every round that brings no bytes counts against the ready-wait limit from the last
    // byte received, and a stop request ends it: a scanner that keeps answering busy, an
    // unlisted condition or empty reads cannot hold the scan thread.
    // The user learns that the scanner is not answering once such rounds go on.
    auto lastProgress = lv::clock().monotonicNow();
    SilentWait silence(*this);
    auto idleRound = [&](std::uint32_t code) -> std::uint32_t {
        // Returns 0 to go on and the given code to give up, so callers must pass a code other than
        // zero. The message depends on whether a stop request or the time limit ended the wait.
        if (!mayWaitLonger(lastProgress)) {
            LV_CONSOLE(code, isStopRequested() ? "Image read stopped without data"
                                               : "No image data in time");
            return code;
        }
        silence.idle();
        // The short sleep keeps a scanner that answers at once with nothing from turning this into
        // a busy loop.
        lv::clock().sleepFor(std::chrono::milliseconds(1));
        return 0;
    };
    // The ready check is made before the first block and again after a busy answer, not between
    // blocks that arrive normally.
    bool ready = false;
    for (;;) {
        if (!ready) {
            // the scanner holds a whole block (or the page's last part) once this passes
            for (;;) {
                const std::uint32_t r = CheckImageDataIsReady(window, kImageBlockSize);
                if (r == 0) {
                    break;
                }
                // Busy is the one answer worth repeating the check for; any other failure ends the
                // page.
                if (r != kStatusNotGood || lastStatusByte() != kStatusBusy) {
                    LV_CONSOLE(r, "Image data is not ready");
                    return fail(r);
                }
                if (idleRound(r) != 0) {
                    return fail(r);
                }
            }
            ready = true;
        }
        unsigned long count = 0;
        const std::uint32_t r = GetImageData(window, block, kImageBlockSize, &count);
        if (r == 0) {
            if (!append(count)) {
                return fail(kGeneralFailure);
            }
            // A successful read without bytes is no progress: the time of the last byte stays as
            // it was, so a run of empty reads still reaches the wait limit.
            if (count > 0) {
                lastProgress = lv::clock().monotonicNow();
                silence.moved();
            } else if (idleRound(kDataInFailed) != 0) {
                return fail(kDataInFailed);
            }
            continue;
        }
        if (r != kStatusNotGood) {
            return fail(r);
        }
        // The block is not appended after a busy answer. Clearing the flag sends the next round
        // through the ready check before it reads again.
        if (lastStatusByte() == kStatusBusy) {
            ready = false;
            continue;
        }
        if (lastStatusByte() != kStatusCheckCondition) {
            return fail(r);
        }
        LV8830_SENSE sense;
        const std::uint32_t s = RequestSense(&sense);
        if (s != 0) {
            return fail(s);
        }
        const std::uint8_t key = sense.ucSenseKey;
        // In SCSI these keys are medium error, hardware error, illegal request and aborted
        // command. The page goes on after one of them only if senseToError() does not know the
        // condition.
        if (key == 0x3 || key == 0x4 || key == 0x5 || key == 0xB) {
            const std::uint32_t code = senseToError(sense);
            if (code == kNotUnderstood) {
                // an unlisted condition: the block is dropped, reading goes on
                if (idleRound(kDataInFailed) != 0) {
                    return fail(kDataInFailed);
                }
                continue;
            }
            LV_CONSOLE(code, "Reading image data ended with a sense");
            return fail(code);
        }
        // The page ends when end-of-medium and incorrect-length are both set: the last block came
        // up short. Its bytes still count, so they are appended first. A page of 150 KiB arrives
        // as two full blocks and then 22 KiB with this check condition.
        if (sense.bEOM != 0 && sense.bILI != 0) {
            if (!append(count)) {
                return fail(kGeneralFailure);
            }
            freeBlock(block);
            *front = reinterpret_cast<char*>(out);
            *frontLength = length;
            return 0;
        }
        // With just one of the two flags, or neither, the end of the page is not proven, so the
        // data are dropped rather than returned as a complete page.
        return fail(kStatusNotGood);
    }
}

std::uint32_t LvDevCtl8830::DoAdjustmentAfterPageScan(bool firstPage, LV_IMAGEDATA_INFO* info)
{
    const std::uint8_t window = dataWindow();
    const bool backOnly = window == kWindowBack;
    auto readInfo = [&] {
        const std::uint32_t r = GetImageDataInfo(window, info);
        if (r != 0) {
            LV_CONSOLE(r, backOnly ? "Scan back face, and getting image data failed"
                                   : "Scan front face or double faces, and getting image data "
                                     "failed");
        }
        return r;
    };
    if (firstPage) {
        if (autoSizeCode(m_props.PAGES_SIZE_CODE)) {
            // The choice is remembered because SetSimilarSize() below replaces the automatic size
            // code with a real one. Later pages could no longer tell from the code that their
            // length has to be read with the image information.
            m_bAutoSize = true;
            if (const std::uint32_t r = readInfo(); r != 0) {
                return r;
            }
            // Lines divided by lines per inch give inches: 3300 lines at 300 give 11.0. The cast
            // keeps the fraction, and a resolution of zero leaves the size undecided instead of
            // dividing by it.
            if (m_props.SCAN_RES_Y != 0) {
                SetSimilarSize(static_cast<double>(info->ulPaperLength) / m_props.SCAN_RES_Y);
            }
            return 0;
        }
        m_bAutoSize = false;
    } else if (m_bAutoSize) {
        return readInfo();
    }
    std::uint16_t lines = 0;
    const std::uint32_t r = GetPaperLength(window, &lines);
    if (r != 0) {
        LV_CONSOLE(r, backOnly ? "Scan back face, and getting paper length fails"
                               : "Scan front face or double faces, and getting paper length "
                                 "failed");
        return r;
    }
    // For a fixed size just this field of info is written; the others keep what the caller put
    // there.
    info->ulPaperLength = lines;
    return 0;
}

void LvDevCtl8830::SetSimilarSize(double inches)
{
    struct Row
    {
        double above;  // inches
        std::uint32_t code;
        std::uint32_t length;
    };
    // The rows must stay in descending order because the first limit exceeded wins. 11.0 inches is
    // not above 11.28 but is above 10.39, so it becomes Letter; 11.7 inches becomes A4. A length
    // equal to a limit falls to the next row.
    static constexpr Row kRows[] = {
        {11.968503937007874, P::kPageLegal, 16800},
        {11.275590551181102, P::kPageA4, 14031},
        {10.393700787401574, P::kPageLetter, 13200},
        {8.543307086614174, P::kPageB5, 12141},
        {7.440944881889765, P::kPageA5, 9921},
        {6.10236220472441, P::kPageB6, 8598},
        {3.818897637795276, P::kPagePostCard, 6992},
        {2.440944881889764, P::kPageBusinessCard, 4251},
    };
    // This is the result when no row matches, that is for 2.44 inches or less, and also for a card
    // nearer to its short side.
    std::uint32_t code = P::kPageCardAcross;
    std::uint32_t length = 2598;
    const std::uint32_t current = m_props.PAGES_SIZE_CODE;
    if (current == P::kPageAutomatic || current == P::kPageLong) {
        for (const Row& row : kRows) {
            if (inches > row.above) {
                code = row.code;
                length = row.length;
                break;
            }
        }
    } else if (current == P::kPageBusinessCard) {
        // The card is matched to the nearer of its two sides, 90 mm or 55 mm. The middle is about
        // 2.85 inches, so 3.4 gives business card and 2.8 gives card across; an exact tie also
        // gives card across.
        if (std::fabs(inches - 3.5433070866141736) < std::fabs(inches - 2.1653543307086616)) {
            code = P::kPageBusinessCard;
            length = 4251;
        }
    } else {
        // A size that is already settled is left alone, so the code and the window change together
        // or not at all.
        return;
    }
    m_props.PAGES_SIZE_CODE = code;
    // This changes only the stored window; nothing is sent to the scanner here.
    m_window.ulLength = length;
    m_window.ulPaperLength = length;
}

std::uint32_t LvDevCtl8830::DoScanDelay(bool firstPage, std::chrono::nanoseconds* startTime)
{
    const std::uint32_t code = m_props.PAGES_SIZE_CODE;
    // Small sheets are not held back, and startTime stays as it was for them.
    if (code == P::kPagePostCard || code == P::kPageBusinessCard || code == P::kPageCardAcross ||
        code == P::kPageA6) {
        return 0;
    }
    std::chrono::milliseconds cycle{0};
    // At 150 each page has a minimum cycle, while at 200 and 300 only the first page has one.
    // Other resolutions never wait.
    switch (m_props.SCAN_RES_X) {
        case 150:
            cycle = std::chrono::milliseconds(firstPage ? 5000 : 3500);
            break;
        case 200:
            cycle = std::chrono::milliseconds(firstPage ? 7000 : 0);
            break;
        case 300:
            cycle = std::chrono::milliseconds(firstPage ? 10000 : 0);
            break;
        default:
            break;
    }
    if (cycle.count() == 0) {
        return 0;
    }
    *startTime += cycle;
    const auto now = lv::clock().monotonicNow();
    // startTime has just been moved to the earliest moment for going on, so time already spent on
    // the page counts. At 150, a first page that took 3 seconds of its 5 sleeps for the other 2; a
    // slower one does not sleep at all.
    if (*startTime > now) {
        lv::clock().sleepFor(*startTime - now);
    }
    return 0;
}

std::uint32_t LvDevCtl8830::DoClearDeviceDataBuf(bool afterError)
{
    if (afterError) {
        return CancelReadImageData();
    }
    const std::uint8_t type = m_pController != nullptr ? m_pController->hardWareType() : 0;
    // Without a controller the type is 0, which falls into the first range, so a stop request then
    // sends no cancel.
    const bool commandBlock8830OrK250 = type <= 2 || (type >= 10 && type <= 13);
    // After a run without an error, a cancel is sent only if a stop was requested and the type
    // lies outside both ranges. After an error it is sent for each type.
    if (stopRequested() && !commandBlock8830OrK250) {
        return CancelReadImageData();
    }
    return 0;
}

std::uint32_t LvDevCtl8830::DoGetCount(unsigned long* count1, unsigned long* count2,
                                       unsigned long* count3)
{
    return ReadCount(count1, count2, count3);
}

std::uint32_t LvDevCtl8830::DoClearCount(std::uint8_t which) { return ClearCount(which); }

// The length passed in is ignored; the answer depends on the current size code alone, which
// SetSimilarSize() may have replaced.
bool LvDevCtl8830::IsA3CarrierSheetSize(unsigned long) { return m_props.PAGES_SIZE_CODE == 4; }
