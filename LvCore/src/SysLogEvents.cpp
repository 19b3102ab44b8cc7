// Device events: the names and identification bytes they carry, their system-log line and
// their 0x701 trace record.
//
// Contents
//   WriteSysLog()        the whole event: record, line, and a dump for warnings and errors
//   SysLogOut()          the localized line and the 0x701 record
//   GetEventInfo()       the event texts of the main bundle
//   TraceLogErrReport()  an event without a dump (the dump's own failures)
//   DeviceRegistInfo(), SetDeviceNameWithID(), SetLogEvtCommonInfo(), LogEvtSetEeprom(),
//   GetManagerVersion()  what the device classes register when they open the scanner
//
// Notes
//   (1) Localized texts are filled only by lv::plat::fillFormat: a translation never acts
//       as a printf format.
//   (2) The event state is written by the code that opens the scanner and read by every
//       thread that logs an event; a mutex keeps each event's copy whole.
#include "lvcore/SysLogEvents.h"

#include "SysLogEventsInternal.h"
#include "TraceLogRing.h"
#include "TraceLogState.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TraceLog.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvplat/ProcessInfo.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

using lv::core::ring::storeU16;
using lv::core::ring::storeU32;

constexpr std::size_t kNameSize = 260;
constexpr std::size_t kEventHeaderSize = 24;
constexpr std::size_t kMaxLineBytes = 1023;
constexpr std::uint16_t kSysLogRecord = 0x701;
constexpr int kLanguageJapanese = 11;
// emulated system versions from 0x1030 on read the newer event texts
constexpr std::uint32_t kFirstModernSystem = 0x1030;

std::mutex g_eventMutex;
std::array<std::uint8_t, 12> elcMem{};  // guarded by g_eventMutex
std::array<std::string, 3> g_names;     // guarded by g_eventMutex
std::string _gLogDeviceName = "K230M";  // guarded by g_eventMutex
std::atomic<std::uint16_t> uiDeviceID{0};
std::atomic<bool> g_eventsStopped{false};
std::atomic<int> g_appLanguage{-1};  // the interface language code, read once

// Codes whose texts the main bundle has; code 1 is the line format.
constexpr std::int32_t kEventCodes[] = {
    100,   1001, 204, 210, 300, 301,  302,  10000, 10001, 20000, 20001, 20102, 20300, 20400, 21000,
    30000, 200,  201, 202, 203, 1000, 1100, 20100, 20101, 20200, 20201, 65001, 65002, 65003, 65535};

std::optional<std::string> eventText(std::int32_t code, const char* table, bool lacks30x)
{
    std::string key;
    if (code == kLvEvtLineFormat) {
        key = "SYS_LOG_INFO";
    } else {
        if (std::find(std::begin(kEventCodes), std::end(kEventCodes), code) ==
            std::end(kEventCodes)) {
            return std::nullopt;
        }
        if (lacks30x && (code == 301 || code == 302)) {
            return std::nullopt;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.5ld", static_cast<long>(code));
        key = buf;
    }
    // as with any localized text, a key without an entry stands for itself
    return lv::plat::localizedString(key, table).value_or(key);
}

bool isModernSystem() { return lv::core::emulatedSystemVersion() >= kFirstModernSystem; }

int appLanguage()
{
    int language = g_appLanguage.load();
    if (language < 0) {
        const std::optional<std::string> text = lv::plat::localizedString("AppLanguage");
        language = 0;
        if (text) {
            std::from_chars(text->data(), text->data() + text->size(), language);
        }
        g_appLanguage.store(std::max(language, 0));
    }
    return language;
}

// True when the event's text takes its two names in the order (second, first).
bool namesSwapped(std::int32_t code)
{
    if (appLanguage() == kLanguageJapanese && isModernSystem()) {
        return code == 200 || code == 201;
    }
    return code == 202 || code == 204 || code == 20000 || code == 20001;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void truncateUtf8(std::string* s, std::size_t limit)
{
    if (s->size() <= limit) {
        return;
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    s->resize(cut);
}

// The event record: elcMem, class, detail, process and thread, then the writer's data.
std::vector<std::uint8_t> makeEventRecord(std::uint8_t eventClass, std::uint8_t detail,
                                          std::uint32_t dataLength, const void* data,
                                          const std::uint8_t* version)
{
    std::vector<std::uint8_t> record(kEventHeaderSize + std::uint64_t{dataLength});
    {
        std::lock_guard lock(g_eventMutex);
        if (version) {
            std::memcpy(elcMem.data() + 4, version, 4);
        }
        std::memcpy(record.data(), elcMem.data(), elcMem.size());
    }
    storeU16(record.data() + 12, eventClass);
    storeU16(record.data() + 14, detail);
    storeU32(record.data() + 16, lv::plat::currentProcessId());
    storeU32(record.data() + 20, lv::plat::currentThreadId());
    if (data && dataLength > 0) {
        std::memcpy(record.data() + kEventHeaderSize, data, dataLength);
    }
    return record;
}

std::string modelName()
{
    std::lock_guard lock(g_eventMutex);
    return _gLogDeviceName;
}

}  // namespace

namespace lv::core::trace {

const char* dumpModelPrefix() { return lv::models::escDumpPrefix(uiDeviceID.load()); }

}  // namespace lv::core::trace

std::optional<std::string> GetEventInfo(std::int32_t code)
{
    return eventText(code, "Localizable", false);
}

std::optional<std::string> GetEventInfoOnMacOS102(std::int32_t code)
{
    return eventText(code, "OS102EvtLog", true);
}

std::int32_t SysLogOut(const char* modelName, std::int32_t code, std::uint16_t severity,
                       const char* firstName, const char* secondName, std::uint32_t dataLength,
                       const void* data)
{
    return lv::guardCall("SysLogOut", kSysLogTextFailed, [&]() -> std::int32_t {
        if (sysLogEventsStopped()) {
            return kSysLogOk;
        }
        const lv::LocalTime t = lv::localNow();
        char date[96];
        std::snprintf(date, sizeof date, "%d/%.2d/%.2d_%.2d:%.2d:%.2d(%s)", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, t.zone);
        char codeText[16];
        std::snprintf(codeText, sizeof codeText, "%.5ld", static_cast<long>(code));
        const char* word = severity == kLogSeverityErr    ? "ERR"
                           : severity == kLogSeverityWarn ? "WARN"
                           : severity == kLogSeverityInfo ? "INFO"
                                                          : "";
        const bool modern = isModernSystem();
        const std::optional<std::string> format =
            modern ? GetEventInfo(kLvEvtLineFormat) : GetEventInfoOnMacOS102(kLvEvtLineFormat);
        const std::optional<std::string> text =
            modern ? GetEventInfo(code) : GetEventInfoOnMacOS102(code);
        if (!format || !text) {
            return kSysLogNoText;
        }
        std::string line =
            lv::plat::fillFormat(*format, {date, modelName ? modelName : "", codeText, word});
        // a null name shows as the system shows a missing object
        std::string first = firstName ? firstName : "(null)";
        std::string second = secondName ? secondName : "(null)";
        if (namesSwapped(code)) {
            std::swap(first, second);
        }
        line += lv::plat::fillFormat(*text, {first, second});
        truncateUtf8(&line, kMaxLineBytes);
        lv::plat::sysLog().write(lv::plat::SysLogPriority::Error, line);

        if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskSysLog) {
            WriteTraceLog(kSysLogRecord, dataLength, data, nullptr);
        }
        return kSysLogOk;
    });
}

std::int32_t WriteSysLog(const char* /*device*/, std::int32_t code, std::uint16_t severity,
                         std::uint8_t eventClass, std::uint8_t detail, std::uint32_t dataLength,
                         const void* data, std::initializer_list<int> nameKinds)
{
    return lv::guardCall("WriteSysLog", kSysLogNoMemory, [&]() -> std::int32_t {
        if (sysLogEventsStopped()) {
            return kSysLogOk;  // no line, so no dump of the ring either
        }
        bool wantDevice = false;
        bool wantFirmware = false;
        bool wantLocation = false;
        int read = 0;
        for (const int kind : nameKinds) {
            if (kind == -1 || read == 3) {
                break;
            }
            ++read;
            wantDevice |= kind == kLogNameDevice;
            wantFirmware |= kind == kLogNameFirmware;
            wantLocation |= kind == kLogNameUsbLocation;
        }
        std::uint8_t version[4] = {};
        if (!GetManagerVersion(version)) {
            return kSysLogNoVersion;
        }
        const std::vector<std::uint8_t> record =
            makeEventRecord(eventClass, detail, dataLength, data, version);

        std::optional<std::string> first;
        std::optional<std::string> second;
        {
            std::lock_guard lock(g_eventMutex);
            if (wantDevice) {
                first = g_names[kLogNameDevice];
            }
            if (wantFirmware) {
                second = g_names[kLogNameFirmware];
            } else if (wantLocation) {
                second = g_names[kLogNameUsbLocation];
            }
        }
        const std::int32_t rc =
            SysLogOut(modelName().c_str(), code, severity, first ? first->c_str() : nullptr,
                      second ? second->c_str() : nullptr, static_cast<std::uint32_t>(record.size()),
                      record.data());
        if (rc != kSysLogOk || (severity != kLogSeverityWarn && severity != kLogSeverityErr)) {
            return rc;
        }
        std::uint8_t cause[4] = {1, static_cast<std::uint8_t>(severity & 0xFF)};
        storeU16(cause + 2, static_cast<std::uint16_t>(code));
        const std::string folder = (lv::paths::logsDir() / "Lumivane").string();
        return LogTrcOutPut(static_cast<std::uint32_t>(record.size()), record.data(),
                            folder.c_str(), cause);
    });
}

std::int32_t TraceLogErrReport(std::int32_t code, std::uint16_t severity, std::uint8_t eventClass,
                               std::uint8_t detail, std::uint32_t dataLength, const void* data,
                               const char* const* path)
{
    return lv::guardCall("TraceLogErrReport", kSysLogNoMemory, [&]() -> std::int32_t {
        const std::vector<std::uint8_t> record =
            makeEventRecord(eventClass, detail, dataLength, data, nullptr);
        return SysLogOut(modelName().c_str(), code, severity, path ? *path : nullptr, nullptr,
                         static_cast<std::uint32_t>(record.size()), record.data());
    });
}

int DeviceRegistInfo(std::uint8_t kind, const char* text)
{
    if (kind > kLogNameUsbLocation || !text) {
        return 0;
    }
    std::string name(text);
    truncateUtf8(&name, kNameSize - 1);
    std::lock_guard lock(g_eventMutex);
    g_names[kind] = std::move(name);
    return 1;
}

void SetDeviceNameWithID(std::uint16_t productId)
{
    uiDeviceID.store(productId);
    const lv::models::ScannerModel* model = lv::models::modelForProductId(productId);
    const char* name = model != nullptr ? model->logName : nullptr;
    if (name == nullptr) {
        return;
    }
    std::lock_guard lock(g_eventMutex);
    _gLogDeviceName = name;
}

int SetLogEvtCommonInfo(std::uint16_t kind, const void* bytes)
{
    if (!bytes) {
        return 1;
    }
    std::lock_guard lock(g_eventMutex);
    switch (kind) {
        case 0:
            std::memcpy(elcMem.data(), bytes, 3);
            return 0;
        case 1:
            std::memcpy(elcMem.data() + 3, bytes, 1);
            return 0;
        case 2:
            std::memcpy(elcMem.data() + 8, bytes, 4);
            return 0;
        default:
            return 1;
    }
}

int LogEvtSetEeprom(const std::uint8_t* eeprom256)
{
    if (!eeprom256 || sysLogEventsStopped()) {
        return 0;  // no event of this process will carry it
    }
    lv::core::trace::MappingPin pin;
    if (!pin.data()) {
        lv::core::trace::printNoBuffer();
        return 0;
    }
    std::memcpy(pin.data() + lv::core::ring::kOffEeprom, eeprom256, lv::core::ring::kEepromSize);
    return 1;
}

bool GetManagerVersion(std::uint8_t* out4)
{
    if (!out4) {
        return false;
    }
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) != 0) {
        return false;
    }
    const lv::plist::Value* v = info.find("CFBundleShortVersionString");
    const std::string* text = v ? v->asString() : nullptr;
    return text && Str2Int(text->c_str(), out4) == 0;
}

void StopSysLogEvents() { g_eventsStopped = true; }

bool sysLogEventsStopped() { return g_eventsStopped.load(); }

void ResetLogEventStateForTesting()
{
    std::lock_guard lock(g_eventMutex);
    elcMem.fill(0);
    g_names = {};
    _gLogDeviceName = "K230M";
    uiDeviceID.store(0);
    g_appLanguage.store(-1);
}
