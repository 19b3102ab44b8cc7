// Firmware of the ESC-command scanners: the newest file of the connected model among the
// installed resources, its reading and check, and the download and start procedure.
//
// Contents
//   GetNalFileName()    the newest "<prefix><rev>.nal" in Resources/Firmware
//   ReadFirmwareFile()  the whole 65,793-byte file into one block
//   DownloadFirmware()  status check, up to ten passes of download and ten start attempts
//
// Notes
//   (1) The search compares revisions ignoring case; the comparison with the revision the
//       scanner runs counts case, as the scanner reports it.
//   (2) Every failure of DownloadFirmware is 0x10009; its events tell which step failed.
//   (3) Only regular files are looked at: a folder named like a firmware file is passed over.
#include "EscTrace.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvesc/EscCommands.h"
#include "lvesc/EscErrors.h"
#include "lvesc/LvDevCtlK230.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvusb/LvUSBDriver.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

using namespace lv::esc;

namespace {

constexpr std::int16_t kParamErr = -50;
constexpr std::int16_t kUnknownErr = -4960;
constexpr std::int16_t kPosErr = -1309;
constexpr std::int16_t kMemFullErr = -108;
constexpr std::int16_t kIoErr = -36;
constexpr const char* kDefaultRev = "0000";
constexpr std::uint8_t kFirmwareEventId = 129;
constexpr int kPasses = 10;
constexpr int kStartAttempts = 10;

void firmwareLog(const char* function, std::int32_t code, const char* text)
{
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(3, function, 2, code, text);
    }
}

// The 8-byte event record of this module (20 bytes with the file size for event 20300).
void firmwareEvent(std::int32_t event, std::uint32_t value, std::uint8_t step,
                   std::initializer_list<int> names, const std::uint32_t* fileSize = nullptr)
{
    // Bytes 0-3 take the value low byte first, so 0x10007 is stored as 07 00 01 00; bytes 4 and 5
    // stay zero, as do 12-19 of the longer record.
    std::uint8_t data[20] = {};
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    data[6] = kFirmwareEventId;
    data[7] = step;
    std::uint32_t length = 8;
    if (fileSize != nullptr) {
        for (int i = 0; i < 4; ++i) {
            data[8 + i] = static_cast<std::uint8_t>(*fileSize >> (8 * i));
        }
        length = 20;
    }
    (void)WriteSysLog("K230M", event, kLogSeverityErr, 0, kFirmwareEventId, length, data, names);
}

void firmwareTrace(const char* text, const void* data = nullptr, std::uint32_t length = 8)
{
    traceMark(text, data, length);
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Character by character, ignoring case: <0, 0, >0.
int compareNoCase(const std::string& a, const std::string& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Adds the bytes and keeps the low eight bits: FFh + 02h = 101h gives 01h. The 32-bit sum cannot
// overflow for the 65,793-byte block, whose largest sum is 16,777,215.
std::uint8_t sumOf(const std::uint8_t* bytes, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

struct FreeTable
{
    // The block comes from malloc in ReadFirmwareFile, so it has to go back through free; the
    // default deleter's delete would be undefined behaviour.
    void operator()(K230_FIRMWARE_TBL* t) const { std::free(t); }
};
using TablePtr = std::unique_ptr<K230_FIRMWARE_TBL, FreeTable>;

}  // namespace

const char* LvDevCtlK230::escFirmwarePrefix() const
{
    const std::uint16_t product = m_pobjLvUSBDriver != nullptr ? m_pobjLvUSBDriver->productId() : 0;
    return lv::models::escFirmwarePrefix(product);
}

const char* EscCommands::escFirmwarePrefix() const { return "6400_"; }

// Returns 0 also when no file matches; only *found tells the two results apart, so a caller has to
// test both. The revision buffer must hold five characters. The outputs are cleared before the
// search, so a failed search leaves no old path or revision in them.
std::int16_t EscCommands::GetNalFileName(std::filesystem::path* url, char* revision, bool* found)
{
    const std::string fn = std::string(escClassName()) + "::GetNalFileName";
    const char* kFn = fn.c_str();
    if (url == nullptr || revision == nullptr || found == nullptr) {
        firmwareLog(kFn, kParamErr, "parameter is NULL");
        return kParamErr;
    }
    url->clear();
    revision[0] = 0;
    *found = false;
    const char* prefix = escFirmwarePrefix();
    const std::size_t prefixLength = std::strlen(prefix);
    // Prefix, four revision characters and the four of ".nal": for "6400_" that makes 5 + 8 = 13,
    // as in 6400_0123.nal.
    const std::size_t nameLength = prefixLength + 8;

    std::string best = kDefaultRev;
    std::string bestName;
    const std::filesystem::path folder = lv::paths::mainBundle() / "Contents/Resources/Firmware";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        firmwareLog(kFn, kUnknownErr, "failed to get FSRef of directory.");
        return kUnknownErr;
    }
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        firmwareLog(kFn, kIoErr, "failed to enumerate files.");
        return kIoErr;
    }
    // increment reports an error through ec and turns the iterator into the end iterator, so the
    // loop stops either way and the test after it tells a failed listing from a finished one. A
    // failed is_regular_file only skips its entry, as the next successful increment clears ec.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // The length is tested first because substr throws when it starts beyond the end of a
        // shorter name.
        if (name.size() != nameLength || !equalNoCase(name.substr(nameLength - 4), ".nal") ||
            !equalNoCase(name.substr(0, prefixLength), prefix)) {
            continue;
        }
        const std::string rev = name.substr(prefixLength, 4);
        // With >= a file of revision 0000 is accepted although it only ties with the starting
        // value; with > alone bestName would stay empty and the file would count as not found.
        if (compareNoCase(rev, best) >= 0) {
            best = rev;  // equal revisions: the one listed last wins
            bestName = name;
        }
    }
    if (ec) {
        firmwareLog(kFn, kIoErr, "failed to enumerate files.");
        return kIoErr;
    }
    if (bestName.empty()) {
        return 0;
    }
    *url = folder / bestName;
    // best has exactly four characters here, so five bytes include its terminator.
    std::memcpy(revision, best.c_str(), 5);
    *found = true;
    return 0;
}

// On success the caller owns the block and must release it with free, as TablePtr does. Every
// failure after the parameter check leaves *table null.
std::int16_t EscCommands::ReadFirmwareFile(const std::filesystem::path& url,
                                           K230_FIRMWARE_TBL** table)
{
    const std::string fn = std::string(escClassName()) + "::ReadFirmwareFile";
    const char* kFn = fn.c_str();
    if (table == nullptr || url.empty()) {
        firmwareLog(kFn, kParamErr, "Parameter is NULL.");
        return kParamErr;
    }
    *table = nullptr;
    // a FIFO or device in the file's place is refused without waiting on it
    lv::plat::ReadOnlyFile file;
    if (const std::int32_t rc = lv::plat::ReadOnlyFile::open(url, &file); rc != 0) {
        return static_cast<std::int16_t>(rc);
    }
    if (file.size() != sizeof(K230_FIRMWARE_TBL)) {
        firmwareLog(kFn, kPosErr, "Incorrect file length.");
        // The cast extends the sign: -1309 is recorded as FFFFFAE3h. The step bytes 21h to 24h
        // tell wrong length, no memory, failed read and short read apart.
        firmwareEvent(kLvEvtFirmwareFileUnreadable, static_cast<std::uint32_t>(kPosErr), 0x21,
                      {kLogNameDevice, kLogNameFirmware});
        return kPosErr;
    }
    TablePtr block(static_cast<K230_FIRMWARE_TBL*>(std::malloc(sizeof(K230_FIRMWARE_TBL))));
    if (!block) {
        firmwareLog(kFn, kMemFullErr, "failed to malloc memory for hold firmware.");
        const auto fileSize = static_cast<std::uint32_t>(file.size());
        firmwareEvent(kLvEvtNoMemory, static_cast<std::uint32_t>(kMemFullErr), 0x22,
                      {kLogNameDevice}, &fileSize);
        return kMemFullErr;
    }
    std::size_t got = 0;
    std::int16_t code = 0;
    if (const std::int32_t rc = file.read(block.get(), sizeof(K230_FIRMWARE_TBL), &got); rc != 0) {
        // the system's own code of the failed read
        code = static_cast<std::int16_t>(rc);
        firmwareEvent(kLvEvtFirmwareFileUnreadable, static_cast<std::uint32_t>(rc), 0x23,
                      {kLogNameDevice, kLogNameFirmware});
    } else if (got != sizeof(K230_FIRMWARE_TBL)) {
        code = kPosErr;  // the file shrank after it was measured
        firmwareLog(kFn, kPosErr, "failed to get right data from nal file.");
        firmwareEvent(kLvEvtFirmwareFileUnreadable, static_cast<std::uint32_t>(kPosErr), 0x24,
                      {kLogNameDevice, kLogNameFirmware});
    }
    if (code != 0) {
        firmwareLog(kFn, code, "Failed to read nal file.");
        return code;
    }
    *table = block.release();
    return 0;
}

// Returns 0 in two cases: the scanner already runs a revision that is not older, with nothing
// sent, or the image was sent and the start was accepted. m_bFirmwareImageSent separates them; it
// is cleared first so that every failure leaves it false.
std::uint32_t EscCommands::DownloadFirmware()
{
    m_bFirmwareImageSent = false;
    const std::string cls = escClassName();
    traceMark((cls + "::DownloadFirmware start").c_str());
    struct EndMark
    {
        std::string text;
        ~EndMark() { traceMark(text.c_str()); }
    } endMark{cls + "::DownloadFirmware end"};

    // The status, read up to three times.
    K230_DEVICE_STATUS status;
    std::uint32_t r = GetHardwareStatus(&status);
    const std::uint8_t retryData[6] = {4, 0, 1, 0, 0, 0};  // u16 4, u32 1
    // A good first answer leaves the loop before any wait; a scanner that never answers costs 1 s
    // + 2 s of waits before the failure is returned.
    for (const auto wait : {std::chrono::seconds(1), std::chrono::seconds(2)}) {
        if (r == 0) {
            break;
        }
        lv::clock().sleepFor(wait);
        r = GetHardwareStatus(&status);
        if (r == 0) {
            firmwareTrace((cls + "::DownloadFirmware (Retry OK).").c_str(), retryData,
                          sizeof retryData);
        }
    }
    if (r != 0) {
        firmwareTrace((cls + "::DownloadFirmware (Retry Error).").c_str(), retryData,
                      sizeof retryData);
        return kFirmwareFailed;
    }
    // Feeder conditions (40h-49h) do not stop the download; other errors do.
    const auto feederCondition = [](std::uint8_t e) { return e >= 0x40 && e <= 0x49; };
    if (status.bError && status.ucErrorCode != 0 && !feederCondition(status.ucErrorCode)) {
        firmwareEvent(kLvEvtDeviceFailure, escProperError(status.ucErrorCode), 0x10,
                      {kLogNameDevice});
        return kFirmwareFailed;
    }
    // Up to ten passes of search, read, check, download and start.
    std::uint32_t lastStart = 0;
    // A pass is repeated only when the last start was accepted but the status did not show the
    // firmware running. Searching and reading again is needed because the block has been altered
    // and freed by then.
    for (int pass = 0; pass < kPasses; ++pass) {
        std::filesystem::path url;
        char fileRevision[5] = {};
        bool found = false;
        if (GetNalFileName(&url, fileRevision, &found) != 0) {
            firmwareEvent(kLvEvtFirmwareFileUnreadable, kGeneralFailure, 0x20,
                          {kLogNameDevice, kLogNameFirmware});
            return kFirmwareFailed;
        }
        // lastStart keeps the outcome of the previous pass's tenth attempt only. If that one
        // failed the download ends here; refusals of earlier attempts do not matter once the tenth
        // was accepted.
        if (pass > 0 && lastStart != 0) {
            return kFirmwareFailed;
        }
        if (found) {
            (void)DeviceRegistInfo(kLogNameFirmware, url.c_str());
        } else {
            firmwareEvent(kLvEvtFirmwareDownloadFailed, 0x10007, 0x25,
                          {kLogNameDevice, kLogNameFirmware});
            return kFirmwareFailed;
        }
        K230_FIRMWARE_TBL* raw = nullptr;
        if (ReadFirmwareFile(url, &raw) != 0) {
            return kFirmwareFailed;
        }
        TablePtr table(raw);
        auto* bytes = reinterpret_cast<std::uint8_t*>(table.get());
        // The file's check byte covers all bytes before the last one, so it has to be tested
        // before the length word is overwritten below.
        const std::uint8_t sum = sumOf(bytes, sizeof(K230_FIRMWARE_TBL) - 1);
        if (sum != table->byCheckSum) {
            // Computed sum in the upper half, stored byte in the lower: 45h against 46h is
            // recorded as 00450046h.
            firmwareEvent(kLvEvtFirmwareFileUnreadable,
                          std::uint32_t{sum} * 65536 + table->byCheckSum, 0x50,
                          {kLogNameDevice, kLogNameFirmware});
            return kFirmwareFailed;
        }
        // Without running firmware the image is sent whatever its revision. This branch can only
        // be entered in the first pass, since a further pass requires a status with
        // bFirmwareRunning false.
        if (status.bFirmwareRunning) {
            K230_HARDWARE_INFO info;
            if (GetHardwareInfo(&info) != 0) {
                return kFirmwareFailed;
            }
            // Running 0105 against a file of 0104 or 0105 ends here with success; running 0103
            // goes on to the download. Five characters take in the terminator of the file's
            // revision.
            if (std::strncmp(info.szRevision, fileRevision, 5) >= 0) {
                firmwareTrace((cls + "::DownloadFirmware Exit Function(not send)").c_str());
                return 0;
            }
            if (SwitchFirmware(0) != 0) {
                return kFirmwareFailed;
            }
        }
        // The length word of the block and a check byte over the image alone.
        bytes[0] = 0x01;
        bytes[1] = 0x00;
        bytes[2] = 0x01;
        bytes[3] = 0x00;
        // Replaces the file's own check byte, whose sum covered the whole rest of the block and
        // not just the image.
        table->byCheckSum = sumOf(table->byImage, sizeof table->byImage);
        r = DownloadFirmwareToDevice(table.get());
        if (r != 0) {
            // Only a kNak leads to the extra status read. Event step 29h is written when that read
            // succeeds and shows code 0; otherwise the call fails without it.
            if (r == kNak) {
                // refused after the data: tell it apart when the status names no reason
                K230_DEVICE_STATUS after;
                if (GetHardwareStatus(&after) == 0 && after.ucErrorCode == 0) {
                    firmwareEvent(kLvEvtDeviceFailure, 0, 0x29, {kLogNameDevice});
                }
            }
            return kFirmwareFailed;
        }
        table.reset();
        for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
            lastStart = SwitchFirmware(1);
            if (lastStart != 0) {
                continue;
            }
            status = K230_DEVICE_STATUS{};
            if (GetHardwareStatus(&status) != 0) {
                return kFirmwareFailed;
            }
            // Code 0 is not exempt here, unlike before the download: an error that maps to 0 ends
            // the call as a successful start, without a look at bFirmwareRunning. A feeder
            // condition such as 45h falls through to that test.
            if (status.bError && !feederCondition(status.ucErrorCode)) {
                const std::uint32_t mapped = escProperError(status.ucErrorCode);
                firmwareEvent(kLvEvtDeviceFailure, mapped, 0x10, {kLogNameDevice});
                m_bFirmwareImageSent = mapped == 0;
                return mapped != 0 ? kFirmwareFailed : 0;
            }
            if (status.bFirmwareRunning) {
                firmwareTrace((cls + "::DownloadFirmware Exit Function(send)").c_str());
                m_bFirmwareImageSent = true;
                return 0;
            }
            const std::uint8_t attemptData[3] = {1, 0, static_cast<std::uint8_t>(attempt)};
            firmwareTrace((cls + "::DownloadFirmware retry 1 (STATUS ROM)").c_str(), attemptData,
                          sizeof attemptData);
        }
    }
    // Reached after the tenth pass, whether its last start was refused or the firmware was never
    // seen running.
    return kFirmwareFailed;
}
