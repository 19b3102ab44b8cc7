// The shared ESC device base: identity checks, property checks, the lamp, paper loading, the
// small calibration image, the counters and the PRNU bookkeeping, as every ESC model runs them.
#include "lvesc/LvDevCtlEsc.h"

#include "EscConsole.h"
#include "EscEeprom.h"
#include "EscPageChain.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/SysLogEvents.h"
#include "lvesc/EscErrors.h"
#include "lvpageproc/Gamma.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvusb/LvUSBDriver.h"

#include <chrono>
#include <cstring>
#include <filesystem>

using namespace lv::esc;

namespace {

// Each name is padded with spaces to the full width of its inquiry field. The array sizes of 9 and
// 17 include the terminating zero, and the checks compare that many bytes, so a longer name that
// merely begins the same does not match.
constexpr char kLoaderVendor[9] = "RADUV   ";
constexpr char kLoaderProduct[17] = "SCANNER         ";
constexpr char kFirmwareVendor[9] = "TARNOVA ";
using P = LV_PROP_BLOCK;
constexpr auto kLampLimit = std::chrono::minutes(2);
constexpr std::uint8_t kPowerLedOn = 1;

}  // namespace

LvDevCtlEsc::LvDevCtlEsc(const char* sourceName) : m_sourceName(sourceName) {}

LvDevCtlEsc::~LvDevCtlEsc()
{
    // Both tables are held as raw pointers filled by readToneTable(), so they have to be given
    // back by hand here.
    ReleaseGammaLUT(m_pDocGammaTable);
    ReleaseGammaLUT(m_pBizGammaTable);
}

// Loads one tone table from the bundle's resources into the member that kept points to. Whatever
// the reader's own error number was, the caller gets kGeneralFailure, and the number itself
// appears only in the console line.
std::uint32_t LvDevCtlEsc::readToneTable(const char* file, bool document, std::uint8_t** kept)
{
    std::filesystem::path path = lv::paths::mainBundle() / "Contents/Resources" / file;
    // The old table goes first, so initializing again does not leak it. The pointer is cleared
    // before the read, since a read that fails early would otherwise leave a released table for
    // the destructor to release a second time.
    ReleaseGammaLUT(*kept);
    *kept = nullptr;
    const std::int16_t r = document ? ReadGammaLUTForDoc(&path, kept) : ReadGammaLUT(&path, kept);
    if (r != 0) {
        ::lv::esc::detail::escConsole(
            m_sourceName, __LINE__, "DoInitailize", static_cast<std::uint32_t>(r),
            document ? "ReadGammaLUTForDoc failed" : "ReadGammaLUT failed");
        return kGeneralFailure;
    }
    return 0;
}

// The profile name is optional and is filled in before the tables are read, so the caller has it
// even when a table fails. If the second table fails, the first stays loaded until the next call
// or the destructor releases it.
std::uint32_t LvDevCtlEsc::DoInitailize(std::string* profileName)
{
    ESC_SCOPE();
    if (profileName != nullptr) {
        *profileName = colourProfile();
    }
    if (const std::uint32_t r = readToneTable("Docmode.gmm", true, &m_pDocGammaTable); r != 0) {
        return r;
    }
    if (const std::uint32_t r = readToneTable("Bizmode.gmm", false, &m_pBizGammaTable); r != 0) {
        return r;
    }
    // The model's own part runs only once both tone tables are loaded.
    return initializeMore();
}

// Brings a connected scanner into use in a fixed order. A failure in any step before the EEPROM
// read returns at once, while the outcome of the read and of the connection report goes through
// creationEnd().
std::uint32_t LvDevCtlEsc::DoCreateDevice()
{
    ESC_SCOPE();
    std::uint32_t r = loadFirmware();
    if (r != 0) {
        ESC_CONSOLE(r, "Downloading firmware failed");
        return r;
    }
    K230_DEVICE_STATUS status;
    if ((r = GetHardwareStatus(&status)) != 0) {
        ESC_CONSOLE(r, "Update AC or USB information failed");
        return r;
    }
    // Stored before reportConnection() runs, because the connection event takes its power byte
    // from here.
    m_stUSBInfo = {status.ucUSBSpeed, status.ucUSBPower};
    if ((r = PowerLEDCtl(kPowerLedOn)) != 0) {
        ESC_CONSOLE(r, "Turn on the power LED failed");
        return r;
    }
    if ((r = DoCheckDeviceCondition()) != 0) {
        ESC_CONSOLE(r, "Checking device condition failed");
        return r;
    }
    if ((r = SetFirstReadDate()) != 0) {
        ESC_CONSOLE(r, "Setting read date failed");
        return r;
    }
    // The table starts out zeroed and is looked at only when the read succeeded.
    std::uint8_t table[eeprom::kTableSize] = {};
    unsigned long count = 0;
    if ((r = E2TRead(reinterpret_cast<char*>(table), sizeof table, &count)) != 0) {
        ESC_CONSOLE(r, "E2TRead failed");
    } else {
        r = reportConnection(table);
    }
    // Called with failures as well as with success, and its return value is what the caller sees.
    return creationEnd(r);
}

// Only a failure to clear the report flag is returned. The results of the log calls are ignored,
// so a log that cannot be written does not stop the device from being created.
std::uint32_t LvDevCtlEsc::reportConnection(const std::uint8_t* table)
{
    // The connection event: power state and the three counters, and the scanner's stored
    // error report when it has one, which is then marked as told.
    std::uint8_t record[82] = {};
    record[0] = m_stUSBInfo.USBPower != 0 ? 1 : 0;
    std::memcpy(record + 4, table + eeprom::kTotalCount, 4);
    // The counter's three bytes go in lowest first and byte 11 stays zero from the initialization,
    // so bytes 8 to 11 read as one little-endian number: 0x10, 0x27, 0x00 gives 0x2710, or 10000.
    // The pick counter fills bytes 12 to 15 the same way.
    record[8] = table[eeprom::kPadCountLow];
    record[9] = table[eeprom::kPadCountMiddle];
    record[10] = table[eeprom::kPadCountHigh];
    record[12] = table[eeprom::kPickCountLow];
    record[13] = table[eeprom::kPickCountMiddle];
    record[14] = table[eeprom::kPickCountHigh];
    // Without a stored report only the first 16 bytes, power state and counters, are logged, and
    // the EEPROM is not written.
    if (table[eeprom::kErrorReportFlag] == 0) {
        (void)WriteSysLog("K230M", kLvEvtScannerOpened, kLogSeverityInfo, 1, 201, 16, record,
                          {kLogNameDevice, kLogNameUsbLocation});
        return 0;
    }
    if (eepromToolBuild()) {
        return 0;  // nothing is logged here: the report stays for the manager to tell
    }
    // The report starts at byte 16 of an 82-byte record, so kErrorReportSize may be at most 66.
    // Whoever enlarges the report must enlarge the record too.
    std::memcpy(record + 16, table + eeprom::kErrorReport, eeprom::kErrorReportSize);
    (void)WriteSysLog("K230M", kLvEvtScannerInfo, kLogSeverityInfo, 1, 201, sizeof record, record,
                      {kLogNameDevice, kLogNameUsbLocation});
    const char zero = 0;
    // The flag is cleared only after the report went to the log. If the run is cut off between the
    // two, the report is told again at the next connection instead of being lost.
    std::uint32_t r = E2TWrite(eeprom::kErrorReportFlag, 1, &zero);
    if (r != 0) {
        ::lv::esc::detail::escConsole(m_sourceName, __LINE__, "DoCreateDevice", r,
                                      "E2TWrite failed");
    } else if (storesReportFlag() && (r = E2PWrite()) != 0) {
        ::lv::esc::detail::escConsole(m_sourceName, __LINE__, "DoCreateDevice", r,
                                      "E2PWrite failed");
    }
    return r;
}

std::uint32_t LvDevCtlEsc::GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                         unsigned long* count)
{
    return E2TRead(reinterpret_cast<char*>(buffer), length, count);
}

// The table argument is the whole image, not just the changed bytes: offset selects the place in
// the source as well as in the scanner's table.
std::uint32_t LvDevCtlEsc::WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                           unsigned long offset)
{
    // The offset is tested first, so the subtraction cannot wrap below zero, and comparing count
    // with the rest avoids the overflow that offset + count could have. At offset kTableSize - 4 a
    // count of 4 passes and 5 is refused.
    if (table == nullptr || offset >= eeprom::kTableSize || count > eeprom::kTableSize - offset) {
        return kBadArgument;  // the bytes must lie inside the image
    }
    if (const std::uint32_t r =
            E2TWrite(offset, count, reinterpret_cast<const char*>(table + offset));
        r != 0) {
        return r;
    }
    // Reached only when the table write succeeded, so a failed write is not followed by the store.
    return E2PWrite();
}

std::uint32_t LvDevCtlEsc::DoReleaseDevice() { return 0; }

// The base has no custom properties: reading and writing both answer with a fixed code and leave
// the arguments untouched.
std::uint32_t LvDevCtlEsc::DoReadCustProps(std::uint16_t, LV_PROPVALUE*) { return kNoCustomRead; }

std::uint32_t LvDevCtlEsc::DoWriteCustProp(std::uint16_t, LV_PROPVALUE) { return kNoCustomWrite; }

std::uint32_t LvDevCtlEsc::CreateMainScanThread()
{
    ESC_SCOPE();
    // on 10.2 every one of these models scans through the base's thread that keeps the
    // pages in memory
    const std::uint32_t r =
        LaunchScanThread(onSystem102() ? &LvDevCtl::ScanPapers_Exclusive : scanThreadEntry());
    if (r != 0) {
        ESC_CONSOLE(r, "Create thread");
    }
    return r;
}

std::uint32_t LvDevCtlEsc::DoCheckReturnError(std::uint32_t code) { return code; }

// Checks the identity in one of two ways, depending on whether the firmware is running. With the
// loader, only vendor and product are compared and nothing is stored. With the firmware, the model
// is looked up as well, and revision and power state go into the properties only after every check
// has passed.
std::uint32_t LvDevCtlEsc::DoCheckDeviceCondition()
{
    ESC_SCOPE();
    K230_DEVICE_STATUS status;
    std::uint32_t r = GetHardwareStatus(&status);
    if (r != 0) {
        ESC_CONSOLE(r, "Getting hardware status failed");
        return r;
    }
    K230_HARDWARE_INFO info;
    if ((r = GetHardwareInfo(&info)) != 0) {
        ESC_CONSOLE(r, "Getting hardware information failed");
        return r;
    }
    if (!status.bFirmwareRunning) {
        // A scanner just plugged in still runs its loader.
        if (std::memcmp(info.szVendor, kLoaderVendor, 9) != 0) {
            ESC_TRACE_FAILURE(kWrongVendor, "vendor not correct");
            return kWrongVendor;
        }
        if (std::memcmp(info.szProduct, kLoaderProduct, 17) != 0) {
            ESC_TRACE_FAILURE(kWrongProduct, "productID not correct");
            return kWrongProduct;
        }
        return 0;
    }
    if (std::memcmp(info.szVendor, kFirmwareVendor, 9) != 0) {
        ESC_TRACE_FAILURE(kWrongVendor, "vendor not correct");
        return kWrongVendor;
    }
    const std::uint16_t product = m_pobjLvUSBDriver->productId();
    // The USB product id must belong to a model of this device class, and the product text from
    // the inquiry must then equal that model's. Both sources have to agree, so a new model needs a
    // matching entry in the model table.
    const lv::models::ScannerModel* model = lv::models::modelOfClass(product, escDeviceClass());
    if (model == nullptr) {
        ESC_TRACE_FAILURE(kWrongProduct, "productID not correct");
        return kWrongProduct;
    }
    (void)DeviceRegistInfo(kLogNameDevice, logDeviceName(product));
    if (std::memcmp(info.szProduct, model->inquiryProduct, 17) != 0) {
        ESC_TRACE_FAILURE(kWrongProduct, "productID not correct");
        return kWrongProduct;
    }
    SetDeviceNameWithID(product);
    (void)SetLogEvtCommonInfo(2, info.szRevision);
    std::memcpy(m_props.FIRMWARE_REVISION, info.szRevision, 5);
    m_props.USBPower = status.ucUSBPower;
    return 0;
}

std::uint32_t LvDevCtlEsc::DoCheckScanReady()
{
    ESC_SCOPE();
    K230_DEVICE_STATUS status;
    std::uint32_t r = 0;
    // Up to three attempts with a pause of 100 ms after each failed one, so a scanner that does
    // not answer costs about 300 ms on top of the calls. The last error is the one returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if ((r = GetHardwareStatus(&status)) == 0) {
            break;
        }
        lv::clock().sleepFor(std::chrono::milliseconds(100));
    }
    if (r != 0) {
        ESC_CONSOLE(r, "Getting hardware status failed");
        return r;
    }
    m_stUSBInfo = {status.ucUSBSpeed, status.ucUSBPower};
    if (!status.bError) {
        return 0;
    }
    // The scanner's error byte is translated into the driver's code. A translation of zero counts
    // as ready.
    r = escProperError(status.ucErrorCode);
    if (r != 0) {
        ESC_CONSOLE(r, "Get proper error");
    }
    return r;
}

// The rules are tried from top to bottom and the first broken one decides the code, so their order
// matters when several properties are wrong at once.
std::uint32_t LvDevCtlEsc::DoCheckPropList()
{
    ESC_SCOPE();
    const LV_PROP_BLOCK& p = m_props;
    struct Rule
    {
        bool ok;
        std::uint32_t code;
        const char* text;
    };
    const bool custom = p.PAGES_SIZE_CODE == P::kPageCustom;
    // Size in pixels, resolution times inches, used only by the custom-page rules. The upper
    // bounds match the inch limits at 600 dpi: 600 * 8.64 is 5184 and 600 * 14.855 is 8913. The
    // lower bounds catch sizes that leave almost no pixels, such as 0.02 inch at 300 dpi, which
    // gives 6 of the 9 required.
    const double width = p.SCAN_RES_X * p.CUST_PAGE_WIDTH;
    const double length = p.SCAN_RES_Y * p.CUST_PAGE_LENGTH;
    const Rule rules[] = {
        {p.SCAN_FACE >= 1 && p.SCAN_FACE <= 3, kScanFace, "Scan face error"},
        {p.SCAN_RES_X >= 1 && p.SCAN_RES_X <= 600, kXResolution, "X directory DPI error"},
        {p.SCAN_RES_Y >= 1 && p.SCAN_RES_Y <= 600, kYResolution, "Y Directory DPI error"},
        {!custom || p.CUST_PAGE_WIDTH <= 8.64, kPaperSize, "Paper size error(width)"},
        {!custom || p.CUST_PAGE_LENGTH <= 14.855, kPaperSize, "Paper size error(length)"},
        {!custom || (width >= 9.0 && width <= 5184.0), kPaperSize, "Paper size error"},
        {!custom || (length >= 1.0 && length <= 8913.0), kPaperSize, "Paper size error"},
        {p.MIXEDPAPERSIZE_SUPPORT < 3, kMixedPaper, "Mixed paper size error"},
        {p.COLOR_MODE < 4, kColorMode, "Color mode select error"},
        {p.GAMMA_CONV_TYPE < 2, kGammaType, "GAMMA convert type error"},
        {p.BLANK_SKIP < 2, kBlankSkip, "Blank skip error"},
        {p.DIRECTION_ADJUST < 2, kDirection, "Direction adjust error"},
        {p.INCLINATION_ADJUST < 2, kInclination, "Inclination adjust error"},
        {p.COMPRESS_TYPE < 2, kCompressType, "Compress type error"},
    };
    for (const Rule& rule : rules) {
        if (!rule.ok) {
            ESC_CONSOLE(rule.code, rule.text);
            return rule.code;
        }
    }
    return 0;
}

std::uint32_t LvDevCtlEsc::DoTryLampOn()
{
    ESC_SCOPE();
    const auto start = lv::clock().monotonicNow();
    std::uint32_t r = 0;
    {
        // the scanner refuses until its lamp is bright and is asked again at once: a lamp
        // that warms leaves no line, one that stays cold one line with the refusals' count
        RepeatedRefusals refusals(*this);
        // The lamp is asked at least once, and the clock is read only after a refusal. A call that
        // succeeds late therefore still counts as success, even if it returns after the limit.
        while ((r = LampControl(true)) != 0 && lv::clock().monotonicNow() - start <= kLampLimit) {
        }
        // This must happen inside the block, before the collected refusals go out of scope.
        if (r == 0) {
            refusals.drop();
        }
    }
    if (r != 0) {
        ESC_CONSOLE(r, "Lamp is not ready over 2 minutes");
        return r;
    }
    lampReady();
    return 0;
}

// The bytes are copied even when the query failed, so the record means something only with a
// result of zero. The caller's buffer must hold all of byInfo.
std::uint32_t LvDevCtlEsc::feederRecord(std::uint8_t* record)
{
    K230_ADF_INFO adf;
    const std::uint32_t r = GetADFInformation(&adf);
    std::memcpy(record, adf.byInfo, sizeof adf.byInfo);
    return r;
}

std::uint32_t LvDevCtlEsc::readFeederRecord(std::uint8_t* record, const char* function)
{
    const std::uint32_t r = feederRecord(record);
    if (r != 0) {
        ::lv::esc::detail::escConsole(m_sourceName, __LINE__, function, r,
                                      "Getting ADF information failed");
    }
    return r;
}

// Running out of paper is an error for the first sheet but the normal end for later ones, reported
// as zero with noMorePaper set. That flag is only ever set here, so the caller must clear it
// beforehand.
std::uint32_t LvDevCtlEsc::DoLoadPaper(bool* firstSheet, bool* noMorePaper)
{
    ESC_SCOPE();
    if (firstSheet == nullptr || noMorePaper == nullptr) {
        return kBadArgument;
    }
    std::uint32_t r = PaperControl(false);
    if (r != 0) {
        ESC_CONSOLE(r, "Paper control failed");
        return r;
    }
    // Later sheets ask the feeder first, so an empty tray ends the job without a load command. The
    // first sheet skips the question and lets the load itself report missing paper.
    if (!*firstSheet) {
        std::uint8_t adf[4] = {};
        if ((r = readFeederRecord(adf, __func__)) != 0) {
            return r;
        }
        if ((adf[1] & kAdfNothingToFeed) != 0) {
            *noMorePaper = true;
            return 0;
        }
    }
    r = PaperControl(true);
    // The feeder's record can still promise a sheet that the load does not find, so this case ends
    // the job just as the record's own answer does.
    if (r == kNoPaper) {
        if (!*firstSheet) {
            *noMorePaper = true;
            return 0;
        }
        ESC_CONSOLE(r, "Paper control failed");
        return r;
    }
    if (r != 0) {
        ESC_CONSOLE(r, "Paper control failed");
        return r;
    }
    *firstSheet = false;
    return 0;
}

// The command makes the scanner ready to deliver the small image, so the data is fetched only if
// it was accepted.
std::uint32_t LvDevCtlEsc::GetImg(void* buffer, unsigned long size)
{
    ESC_SCOPE();
    std::uint32_t r = GetLittleImageDataCmd();
    if (r != 0) {
        ESC_CONSOLE(r, "Getting little image data failed");
        return r;
    }
    unsigned long count = 0;
    if ((r = GetImageData(static_cast<char*>(buffer), size, &count)) != 0) {
        ESC_CONSOLE(r, "Receiving image data failed");
    }
    return r;
}

std::uint32_t LvDevCtlEsc::DoScanDelay(bool, std::chrono::nanoseconds*) { return 0; }

std::uint32_t LvDevCtlEsc::DoStartImageProcessing(ImageDescription*, LV_IMAGE_PARAMS*) { return 0; }

std::uint32_t LvDevCtlEsc::DoFinishImageProcessing() { return 0; }

std::uint32_t LvDevCtlEsc::DoCheckQTThreadSafe()
{
    // The JPEG library is safe in several threads at once; on 10.2 the compressions of the
    // process still take their turns in the critical region.
    gQTThreadSafe = !onSystem102();
    return 0;
}

// ---- EEPROM -------------------------------------------------------------------------------

std::uint32_t LvDevCtlEsc::DoGetCount(unsigned long* total, unsigned long* pickRoller,
                                      unsigned long* padAssembly)
{
    ESC_SCOPE();
    return detail::readCounts(*this, total, pickRoller, padAssembly);
}

std::uint32_t LvDevCtlEsc::DoClearCount(std::uint8_t kind)
{
    ESC_SCOPE();
    return detail::clearCounts(*this, kind);
}

std::uint32_t LvDevCtlEsc::SetFirstReadDate()
{
    ESC_SCOPE();
    return detail::firstReadDate(*this);
}

std::uint32_t LvDevCtlEsc::Load_PRNU()
{
    ESC_SCOPE();
    // Save_PRNU() lists the same five members in the same order. The list is matched by position,
    // so a change here must be made there too.
    return detail::loadPrnu(
        *this, {m_wPrnuLoaded, m_byPrnuTable, m_wPrnuSlice, m_byPrnuMap, m_stParaFromEEPROM});
}

std::uint32_t LvDevCtlEsc::Save_PRNU()
{
    ESC_SCOPE();
    return detail::savePrnu(
        *this, {m_wPrnuLoaded, m_byPrnuTable, m_wPrnuSlice, m_byPrnuMap, m_stParaFromEEPROM});
}

lv::devctl::FaceModel LvDevCtlEsc::faceModel(const LV_PROP_BLOCK& props, const char* source,
                                             const char* faceFn, const lv::devctl::FaceTexts& texts,
                                             std::int32_t fallbackProductId)
{
    // Without a driver object there is no product id to ask for, so the caller's fallback is used.
    const std::int32_t productId = m_pobjLvUSBDriver != nullptr
                                       ? static_cast<std::int32_t>(m_pobjLvUSBDriver->productId())
                                       : fallbackProductId;
    lv::devctl::FaceModel model =
        faceModelOf(props, source, faceFn, texts, m_pDocGammaTable, m_pBizGammaTable);
    model.hardwareType = hardwareType();
    // This callback and the next call back into the device object, so the model must not be used
    // after the device is gone.
    model.isColorMode = [this](LVIMG* p, ImageDescription* d, LVIMG* g, ImageDescription* gd,
                               bool f,
                               LV_IMAGE_PARAMS* prm) { return IsColorMode(p, d, g, gd, f, prm); };
    model.isWhitePage = [this](LVIMG* g, ImageDescription* gd, bool f, LV_IMAGE_PARAMS* prm,
                               bool* keep) { return IsWhitePage(g, gd, f, prm, keep); };
    // The product id is captured by value, so cropping does not touch the driver later.
    model.cropPaper = [productId](LVIMG* page, ImageDescription* desc, bool front, LVIMG** out) {
        return lv::esc::chain::CropPaper(productId, page, desc, front, out);
    };
    // Points at the device's own member, so all models built from one device share the same crop
    // error face.
    model.cropErrorFace = &m_iCropErrorFace;
    return model;
}
