// The EEPROM table of the command-block models (8830, K250/K260, K270), read and written
// through diagnostic pages that carry ASCII requests.
//
// Contents
//   GetEEPROMInfo()    read request, then RECEIVE DIAGNOSTIC RESULTS with the table
//   WriteEEPROMInfo()  write page with one data byte, then the commit page
//
// Notes
//   (1) A write is two diagnostics: the write page puts the byte into the scanner's working
//       table, the commit page stores the table. Only the last status block is judged; the
//       status value of the others is not examined.
//   (2) The write page has room for one data byte; the count byte carries the count given.
#include "CommandBlockConsole.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvcmdblock/Lv8830DevCtl.h"
#include "lvusb/LvUSBDriver.h"

#include <algorithm>
#include <cstring>

using namespace lv::cmdblock;

namespace {

constexpr std::uint8_t kSendDiagnostic16[6] = {0x1D, 0x00, 0x00, 0x00, 0x10, 0x00};
constexpr std::uint8_t kSendDiagnostic19[6] = {0x1D, 0x00, 0x00, 0x00, 0x13, 0x00};
constexpr std::uint8_t kReceiveDiagnostic[6] = {0x1C, 0x00, 0x00, 0x01, 0x00, 0x00};
constexpr char kReadRequest[] = "DEBUG,E2T,RED   ";
constexpr char kWritePage[] = "DEBUG,E2T,WRT   ";
constexpr char kCommitPage[] = "DEBUG,E2P,WRT   ";
constexpr std::size_t kPageText = 16;
constexpr unsigned long kEepromTableSize = 256;

const std::uint8_t* pageBytes(const char* text)
{
    return reinterpret_cast<const std::uint8_t*>(text);
}

}  // namespace

std::uint32_t LvDevCtl8830::readDiagnosticStatus(std::uint8_t* status)
{
    if (RawReadStatus(status) != 0) {
        setLastUsbError(m_pobjLvUSBDriver->lastError());
        return kStatusNotRead;
    }
    m_ucLastDiagnosticStatus = *status;
    return 0;
}

std::uint32_t LvDevCtl8830::sendDiagnosticPage(const std::uint8_t* cdb, const std::uint8_t* page,
                                               std::size_t length)
{
    if (RawWriteCommand(cdb, 6) != 0) {
        setLastUsbError(m_pobjLvUSBDriver->lastError());
        return kCommandNotWritten;
    }
    if (m_pobjLvUSBDriver->RawWriteData(page, length) != 0) {
        setLastUsbError(m_pobjLvUSBDriver->lastError());
        return kDataOutFailed;
    }
    std::uint8_t status = 0;
    return readDiagnosticStatus(&status);
}

std::uint32_t LvDevCtl8830::GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                          unsigned long* count)
{
    if (buffer == nullptr || count == nullptr) {
        return kBadArgument;
    }
    *count = 0;
    if (!isDeviceOpen()) {
        LV_CONSOLE(kDeviceNotCreated, "device not created");
        return kDeviceNotCreated;
    }
    if (const std::uint32_t r =
            sendDiagnosticPage(kSendDiagnostic16, pageBytes(kReadRequest), kPageText)) {
        return r;
    }
    if (RawWriteCommand(kReceiveDiagnostic, sizeof kReceiveDiagnostic) != 0) {
        setLastUsbError(m_pobjLvUSBDriver->lastError());
        return kCommandNotWritten;
    }
    if (m_pobjLvUSBDriver->RawReadData(buffer, std::min(length, kEepromTableSize), count) != 0) {
        setLastUsbError(m_pobjLvUSBDriver->lastError());
        return kDataInFailed;
    }
    std::uint8_t status = 0;
    if (const std::uint32_t r = readDiagnosticStatus(&status)) {
        return r;
    }
    if (status != 0) {
        LV_CONSOLE(kStatusNotGood, "Status not good");
        return kStatusNotGood;
    }
    return 0;
}

std::uint32_t LvDevCtl8830::WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                            unsigned long offset)
{
    if (table == nullptr || offset >= kEepromTableSize) {
        return kBadArgument;  // the data byte must lie inside the image
    }
    std::uint8_t page[19] = {};
    std::memcpy(page, kWritePage, kPageText);
    page[16] = static_cast<std::uint8_t>(offset);
    page[17] = static_cast<std::uint8_t>(count);
    page[18] = table[offset];
    if (!isDeviceOpen()) {
        LV_CONSOLE(kDeviceNotCreated, "device not created");
        return kDeviceNotCreated;
    }
    if (const std::uint32_t r = sendDiagnosticPage(kSendDiagnostic19, page, sizeof page)) {
        return r;
    }
    if (const std::uint32_t r =
            sendDiagnosticPage(kSendDiagnostic16, pageBytes(kCommitPage), kPageText)) {
        return r;
    }
    if (m_ucLastDiagnosticStatus != 0) {
        LV_CONSOLE(kStatusNotGood, "Status not good");
        return kStatusNotGood;
    }
    return 0;
}
