// EEPROM access of the magnification tool.
//
// Contents
//   decodeMagAdjust()/encodeMagAdjust()  byte 56 and the value in tenths
//   CommandBlockEeprom                   SEND/RECEIVE DIAGNOSTIC with the DEBUG pages
//   EscEeprom                            ESC 24h, 14h and 34h
//
// Notes
//   (1) On the command-block models a write is two diagnostics: the write page puts the
//       byte into the scanner's working table, the commit page stores the table. Only the
//       final status is judged; the first exchange's status value is not examined.
//   (2) The value is multiplied in single precision before truncation, so 0.7 gives 7.
#include "lvmagadjust/EepromAccess.h"

#include "lvcmdblock/CommandBlock.h"
#include "lvplat/SysLog.h"
#include "lvusb/LvUSBDriver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace lv::magadjust {

namespace {

constexpr std::uint8_t kSendDiagnostic16[6] = {0x1D, 0x00, 0x00, 0x00, 0x10, 0x00};
constexpr std::uint8_t kSendDiagnostic19[6] = {0x1D, 0x00, 0x00, 0x00, 0x13, 0x00};
constexpr std::uint8_t kReceiveDiagnostic[6] = {0x1C, 0x00, 0x00, 0x01, 0x00, 0x00};
constexpr char kReadRequest[] = "DEBUG,E2T,RED   ";
constexpr char kWritePage[] = "DEBUG,E2T,WRT   ";
constexpr char kCommitPage[] = "DEBUG,E2P,WRT   ";
constexpr std::size_t kPageText = 16;

void consoleLog(const char* text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                              std::string("LvMagAdjust: ") + text);
}

}  // namespace

float decodeMagAdjust(std::uint8_t b)
{
    return b <= 128 ? static_cast<float>(b) / 10.0f : -static_cast<float>(b - 128) / 10.0f;
}

std::uint8_t encodeMagAdjust(float v)
{
    if (std::isnan(v) || v >= 0.0f) {
        const float tenths = v >= 0.0f ? v * 10.0f : 0.0f;
        return static_cast<std::uint8_t>(static_cast<int>(std::min(tenths, 255.0f)));
    }
    const float tenths = (-v) * 10.0f;
    return static_cast<std::uint8_t>(static_cast<int>(std::min(tenths, 255.0f)) + 128);
}

CommandBlockEeprom::CommandBlockEeprom(lv::cmdblock::CommandBlockTransport& transport,
                                       LvUSBDriver& driver, std::function<bool()> deviceOpen)
    : m_transport(transport), m_driver(driver), m_deviceOpen(std::move(deviceOpen))
{
}

std::uint32_t CommandBlockEeprom::readStatus(std::uint8_t* status)
{
    if (m_transport.RawReadStatus(status) != 0) {
        m_ulLastDriverError = m_driver.lastError();
        return kStatusReadFailed;
    }
    m_ucLastStatus = *status;
    return 0;
}

// A SEND DIAGNOSTIC with its page and status block; the status value is not judged.
std::uint32_t CommandBlockEeprom::sendPage(const std::uint8_t* cdb, const std::uint8_t* page,
                                           std::size_t length)
{
    if (m_transport.RawWriteCommand(cdb, 6) != 0) {
        m_ulLastDriverError = m_driver.lastError();
        return kCommandWriteFailed;
    }
    if (m_driver.RawWriteData(page, length) != 0) {
        m_ulLastDriverError = m_driver.lastError();
        return kDataWriteFailed;
    }
    std::uint8_t status = 0;
    return readStatus(&status);
}

std::uint32_t CommandBlockEeprom::GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                                unsigned long* count)
{
    *count = 0;
    if (!m_deviceOpen()) {
        consoleLog("device not created");
        return kDeviceNotCreated;
    }
    if (const std::uint32_t rc = sendPage(
            kSendDiagnostic16, reinterpret_cast<const std::uint8_t*>(kReadRequest), kPageText)) {
        return rc;
    }
    if (m_transport.RawWriteCommand(kReceiveDiagnostic, 6) != 0) {
        m_ulLastDriverError = m_driver.lastError();
        return kCommandWriteFailed;
    }
    if (m_driver.RawReadData(buffer, std::min<unsigned long>(length, kEepromTableSize), count) !=
        0) {
        m_ulLastDriverError = m_driver.lastError();
        return kDataReadFailed;
    }
    std::uint8_t status = 0;
    if (const std::uint32_t rc = readStatus(&status)) {
        return rc;
    }
    if (status != 0) {
        consoleLog("Status not good");
        return kStatusNotGood;
    }
    return 0;
}

std::uint32_t CommandBlockEeprom::WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                                  unsigned long offset)
{
    std::uint8_t page[19] = {};
    std::memcpy(page, kWritePage, kPageText);
    page[16] = static_cast<std::uint8_t>(offset);
    page[17] = static_cast<std::uint8_t>(count);
    page[18] = table[offset % kEepromTableSize];
    if (!m_deviceOpen()) {
        consoleLog("device not created");
        return kDeviceNotCreated;
    }
    if (const std::uint32_t rc = sendPage(kSendDiagnostic19, page, sizeof page)) {
        return rc;
    }
    if (const std::uint32_t rc = sendPage(
            kSendDiagnostic16, reinterpret_cast<const std::uint8_t*>(kCommitPage), kPageText)) {
        return rc;
    }
    if (m_ucLastStatus != 0) {
        consoleLog("Status not good");
        return kStatusNotGood;
    }
    return 0;
}

std::uint32_t EscEeprom::GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                       unsigned long* count)
{
    return m_commands.E2TRead(reinterpret_cast<char*>(buffer), length, count);
}

std::uint32_t EscEeprom::WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                         unsigned long offset)
{
    if (offset >= kEepromTableSize || count > kEepromTableSize - offset) {
        return 0xd0000001;  // the bytes must lie inside the image
    }
    if (const std::uint32_t rc =
            m_commands.E2TWrite(offset, count, reinterpret_cast<const char*>(table + offset))) {
        return rc;
    }
    return m_commands.E2PWrite();
}

}  // namespace lv::magadjust
