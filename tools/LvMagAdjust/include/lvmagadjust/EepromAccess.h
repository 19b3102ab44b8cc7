// The magnification tool's access to the scanner's 256-byte EEPROM table: the user
// correction of the feed-direction magnification in byte 56, its sign-magnitude codec, and
// the read, write and commit exchanges of the command-block and the ESC-command models.
#pragma once

#include "lvesc/EscCommands.h"

#include <cstdint>
#include <functional>

class LvUSBDriver;

namespace lv::cmdblock {
class CommandBlockTransport;
}

namespace lv::magadjust {

inline constexpr std::size_t kEepromTableSize = 256;
inline constexpr std::size_t kMagAdjustOffset = 56;

inline constexpr std::uint32_t kDeviceNotCreated = 0xd0010003;
inline constexpr std::uint32_t kCommandWriteFailed = 0xd0020001;
inline constexpr std::uint32_t kStatusReadFailed = 0xd0020002;
inline constexpr std::uint32_t kDataWriteFailed = 0xd0020003;
inline constexpr std::uint32_t kDataReadFailed = 0xd0020004;
inline constexpr std::uint32_t kStatusNotGood = 0xd0020005;

/// Byte 56 as a value in tenths: up to 128 positive (128 reads as +12.8), above it negative.
float decodeMagAdjust(std::uint8_t b);
/// A value as byte 56: |v| x 10 in single precision, truncated, plus 128 when negative.
/// Not-a-number counts as 0 or more.
std::uint8_t encodeMagAdjust(float v);

/// One device's EEPROM operations. Both need the device opened; neither takes the device
/// lock. Not thread-safe.
class EepromAccess
{
public:
    virtual ~EepromAccess() = default;
    /// Fills buffer with the start of the table (at most length, at most 256 bytes);
    /// *count the bytes that came. 0 or a device code.
    [[nodiscard]] virtual std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                                      unsigned long* count) = 0;
    /// Writes `count` bytes of the 256-byte image at `offset` into the scanner's table at
    /// the same offset and makes the scanner keep them. 0 or a device code.
    [[nodiscard]] virtual std::uint32_t WriteEEPROMInfo(const std::uint8_t* table,
                                                        unsigned long count,
                                                        unsigned long offset) = 0;
};

/// The command-block models (8830, K250/K260, K270): diagnostic pages carrying ASCII
/// requests. The transport is the open device object's; the driver is its driver.
class CommandBlockEeprom final : public EepromAccess
{
public:
    /// deviceOpen: whether the device object is open now (checked at every call).
    CommandBlockEeprom(lv::cmdblock::CommandBlockTransport& transport, LvUSBDriver& driver,
                       std::function<bool()> deviceOpen);

    std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                unsigned long* count) override;
    /// The write page carries one data byte; count goes into its count byte as given.
    std::uint32_t WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                  unsigned long offset) override;

    /// The driver's code of the last failed transfer.
    std::uint32_t lastDriverError() const { return m_ulLastDriverError; }
    /// The masked status of the last status block.
    std::uint8_t lastStatus() const { return m_ucLastStatus; }

private:
    std::uint32_t sendPage(const std::uint8_t* cdb, const std::uint8_t* page, std::size_t length);
    std::uint32_t readStatus(std::uint8_t* status);

    lv::cmdblock::CommandBlockTransport& m_transport;
    LvUSBDriver& m_driver;
    std::function<bool()> m_deviceOpen;
    std::uint32_t m_ulLastDriverError = 0;
    std::uint8_t m_ucLastStatus = 0;
};

/// The ESC-command models (K230, K6400, K6200): ESC 24h reads the table, ESC 14h writes
/// bytes into the scanner's working copy, ESC 34h stores it.
class EscEeprom final : public EepromAccess
{
public:
    explicit EscEeprom(lv::esc::EscCommands& commands) : m_commands(commands) {}

    std::uint32_t GetEEPROMInfo(std::uint8_t* buffer, unsigned long length,
                                unsigned long* count) override;
    /// E2TWrite, then (when it succeeded) E2PWrite; the first failure's code.
    std::uint32_t WriteEEPROMInfo(const std::uint8_t* table, unsigned long count,
                                  unsigned long offset) override;

private:
    lv::esc::EscCommands& m_commands;
};

}  // namespace lv::magadjust
