// The command-block transport of the 8830 family: one 31-byte command block carrying the
// CDB, at most one data phase, one 13-byte status block; a bad status becomes an error code
// through the scanner's sense data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

class LvUSBDriver;

/// Sense of the most recent check condition, from the 18-byte fixed-format sense data.
struct LV8830_SENSE
{
    std::uint8_t bEOM = 0;  // end of medium (byte 2 bit 6)
    std::uint8_t bILI = 0;  // incorrect length (byte 2 bit 5)
    std::uint32_t ulInformation = 0;
    std::uint8_t ucSenseKey = 0;
    std::uint8_t ucASC = 0;
    std::uint8_t ucASCQ = 0;
};

namespace lv::cmdblock {

inline constexpr std::size_t kCommandBlockSize = 31;
inline constexpr std::size_t kCdbOffset = 19;
inline constexpr std::size_t kMaxCdbSize = 12;
inline constexpr std::size_t kStatusBlockSize = 13;
inline constexpr std::size_t kSenseDataSize = 18;
inline constexpr std::uint8_t kCommandSignature = 0x43;  // 'C'
inline constexpr std::uint8_t kStatusSignature = 0x53;   // 'S'
inline constexpr std::uint8_t kStatusMask = 0x3E;

// Status values after the mask.
inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kStatusBusy = 0x08;
inline constexpr std::uint8_t kStatusReservationConflict = 0x18;

/// How long the waits for a busy or not-ready scanner last by default.
inline constexpr std::chrono::milliseconds kDefaultReadyWaitLimit{60000};
/// Pause between two readiness polls.
inline constexpr std::chrono::milliseconds kReadyPollStep{3};

/// The error code of a sense (the sense-to-error table), 0xd004001a when it is not listed.
std::uint32_t senseToError(const LV8830_SENSE& sense);
/// The sense record of 18 bytes of fixed-format sense data.
LV8830_SENSE decodeSense(const std::uint8_t* data);

/// One command transaction as the commands describe it.
struct Transaction
{
    const char* name = "";              // log name
    std::span<const std::uint8_t> cdb;  // 6 or 10 bytes
    std::span<const std::uint8_t> out;  // parameter data, or empty
    std::span<std::uint8_t> in;         // reply buffer (cleared first), or empty
    unsigned long* inCount = nullptr;   // bytes received: set for replies of any length;
                                        // without it a shorter reply fails the command
    bool logData = true;                // image data are never dumped
    bool log = true;                    // false: no log items at all
};

/// The transport. Commands are sent by whichever thread holds the device lock; the
/// transport takes no lock itself. The last status byte and last USB error belong to the
/// object and are read by that thread right after the command that set them.
class CommandBlockTransport
{
public:
    CommandBlockTransport() = default;
    virtual ~CommandBlockTransport() = default;
    CommandBlockTransport(const CommandBlockTransport&) = delete;
    CommandBlockTransport& operator=(const CommandBlockTransport&) = delete;

    /// Writes one command block with the CDB (at most 12 bytes). 0, 0xe0010001 (driver not
    /// open) or 0xf0000001.
    [[nodiscard]] std::uint32_t RawWriteCommand(const void* cdb, unsigned long length);
    /// Reads one status block; *status receives the masked status byte. 0, 0xe0010001 or
    /// 0xf0000001 (transfer failed, short or unrecognised block: *status untouched).
    [[nodiscard]] std::uint32_t RawReadStatus(std::uint8_t* status);
    [[nodiscard]] std::uint32_t TestUnitReady();
    /// Fills *sense on success, leaves it untouched on failure.
    [[nodiscard]] std::uint32_t RequestSense(LV8830_SENSE* sense);
    /// REQUEST SENSE and the sense-to-error table; REQUEST SENSE's own code when it fails.
    [[nodiscard]] std::uint32_t GetProperError();

    /// Masked status of the most recent completed status phase (0 after construction).
    std::uint8_t lastStatusByte() const { return m_ucLastStatus.load(); }
    /// The driver's result of the most recent failed raw transfer of a command.
    std::uint32_t lastCommandUsbError() const { return m_ulLastUsbError.load(); }
    /// Limit of the readiness waits (scan ready, image data ready); they end early on a
    /// stop request. Either way they return the last code they saw.
    void setReadyWaitLimit(std::chrono::milliseconds limit) { m_readyWaitLimit = limit; }
    std::chrono::milliseconds readyWaitLimit() const { return m_readyWaitLimit.load(); }

protected:
    // What the device object lends the transport.
    virtual LvUSBDriver* commandDriver() const = 0;
    /// True between a successful CreateDevice and ReleaseDevice.
    virtual bool isDeviceCreated() const = 0;
    /// A scan is running (the hardware-status command logs only then).
    virtual bool isScanRunning() const = 0;
    virtual bool isStopRequested() const = 0;
    /// The model's error mapping (its virtual DoCheckReturnError); mapReturnError by default.
    virtual std::uint32_t checkReturnError(std::uint32_t code) { return mapReturnError(code); }

    /// One transaction: device check, log items, command block, data phase, status. Returns
    /// 0, 0xd0010003, 0xd0020001-0xd0020005 or 0xd0000001 for a CDB longer than 12 bytes;
    /// 0xd0020004 also for a good status after a reply shorter than t.in when t.inCount is
    /// null. The reply is in t.in for 0 and for 0xd0020005 (decode before judging the status).
    [[nodiscard]] std::uint32_t transact(const Transaction& t);
    /// SEND DIAGNOSTIC with the parameter list, then (unless reply is empty) RECEIVE
    /// DIAGNOSTIC into reply; the second status decides. Codes as transact.
    [[nodiscard]] std::uint32_t diagnose(const char* name, std::span<const std::uint8_t> list,
                                         std::span<std::uint8_t> reply);

    /// Turns a failed operation's code into the code that is reported: a bad status through
    /// the sense (check condition) or 0xd004001b (reservation conflict); others unchanged.
    [[nodiscard]] std::uint32_t mapReturnError(std::uint32_t code);
    /// Polls TEST UNIT READY every 3 ms while the scanner is busy or not ready, within the
    /// wait limit. 0 or the last code.
    [[nodiscard]] std::uint32_t waitScanReady();
    /// True while a readiness wait that began at `start` may go on.
    bool mayWaitLonger(std::chrono::nanoseconds start) const;

    /// One wait on the scanner (a readiness wait, a page read). Each round that brings
    /// nothing is told through idle(); once such rounds have gone on for
    /// lv::usb::kSilenceNoticeMs since the wait began or last moved on, the driver's silence
    /// observer learns that the scanner is not answering. moved() (and the wait's end) takes
    /// that back. The waiting thread's own.
    class SilentWait
    {
    public:
        explicit SilentWait(CommandBlockTransport& transport);
        ~SilentWait();
        SilentWait(const SilentWait&) = delete;
        SilentWait& operator=(const SilentWait&) = delete;
        void idle();
        void moved();

    private:
        CommandBlockTransport& m_transport;
        std::chrono::nanoseconds m_since;
        bool m_told = false;
    };

private:
    void logItem(std::uint32_t number, const char* name, const void* data, unsigned long kind,
                 bool enabled) const;
    std::uint32_t sendAndStatus(const Transaction& t, std::uint8_t* status, bool first,
                                bool* shortReply);
    /// Keeps the status and turns it (and a short reply) into the transaction's code.
    std::uint32_t judge(std::uint8_t status, bool shortReply);

    std::atomic<std::uint8_t> m_ucLastStatus{0};
    std::atomic<std::uint32_t> m_ulLastUsbError{0};
    std::atomic<std::chrono::milliseconds> m_readyWaitLimit{kDefaultReadyWaitLimit};
};

}  // namespace lv::cmdblock
