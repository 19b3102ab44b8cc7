// The ESC command layer of the ESC-command scanners: one member function per command, each
// performing the whole exchange (ESC and the code, the answer bytes, the data phases) through
// one common sequence that checks arguments, logs the command and answer records, writes the
// failure events and maps the scanner's refusals to device codes.
#pragma once

#include "lvesc/EscErrors.h"
#include "lvesc/EscRecords.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

class LvUSBDriver;

namespace lv::esc {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNakByte = 0x15;
inline constexpr std::size_t kWindowDescriptorSize = 72;
inline constexpr std::size_t kLutBytes = 24576;
inline constexpr std::size_t kFirmwareSendSize = 65537;

/// Trace masks of the command and answer records.
inline constexpr std::uint32_t kTraceMaskCommand = 0x20000201;
inline constexpr std::uint32_t kTraceMaskAnswer = 0x10000202;

/// One command on the wire, one row a command: ESC and the code, then in this order the
/// first answer, the outgoing blocks (one transfer each), the second answer and the reply.
/// Every transfer waits the driver's one ESC time-out, so the rows carry none.
struct EscCommand
{
    const char* name = "";      // for the marks, the log and the console
    std::uint8_t code = 0;      // the byte after ESC
    std::uint8_t eventId = 0;   // of the failure events
    bool firstAnswer = true;    // an answer right after the command
    bool secondAnswer = false;  // an answer after the outgoing blocks
    /// Status rule of the second answer: false returns its code as read (a firmware
    /// image's answer), true maps a refusal through ConvertHardwareErr.
    bool mapSecond = true;
    /// The outgoing byte is part of the command (starting firmware): a failed write is
    /// the command's own failure.
    bool partOfCommand = false;
    unsigned long replyLength = 0;           // the reply's size; 0: none, or the caller's buffer
    unsigned long replyMinimum = 0;          // a shorter reply is accepted down to this; 0: exact
    std::uint32_t shortReply = kReadFailed;  // the code of a reply of the wrong length
    /// Reply bytes in the answer record; a table read records its first 4 and 4 as count.
    std::size_t recordLimit = 252;
};
/// The buffers of one exchange.
struct EscTransfer
{
    std::span<const std::uint8_t> first{};   // outgoing blocks, in order; the first
    std::span<const std::uint8_t> second{};  // is also the command record's data
    std::span<std::uint8_t> reply{};         // incoming data
};

/// The commands of one device object. Not thread-safe: the callers hold the device lock for
/// their whole command sequences, so at most one exchange is in flight in the process.
/// Every command returns 0 or a device code (lvesc/EscErrors.h); failed answers are already
/// mapped through ConvertHardwareErr.
class EscCommands
{
public:
    using Command = EscCommand;
    using Transfer = EscTransfer;

    virtual ~EscCommands() = default;

    /// Reads one answer byte for `command` (its two bytes; the code is used for the failure
    /// event). 0 on ACK, 0xd0020006 NAK, 0xd0020007 another byte, 0xd0020004, 0xd0010003.
    [[nodiscard]] std::uint32_t RawReadStatus(const std::uint8_t* command);
    /// Scanner error code or transport code -> device code.
    [[nodiscard]] static std::uint32_t GetProperError(std::uint32_t code);
    /// A NAK becomes the error code of a fresh status read; the result is mapped.
    [[nodiscard]] std::uint32_t ConvertHardwareErr(std::uint32_t code);

    [[nodiscard]] std::uint32_t GetHardwareInfo(K230_HARDWARE_INFO* info);
    /// Copies min(size, 256) table bytes; *count is that number (0 first).
    [[nodiscard]] std::uint32_t E2TRead(char* buffer, unsigned long size, unsigned long* count);
    /// Writes `length` (1-255) bytes at `offset` into the scanner's working table.
    [[nodiscard]] std::uint32_t E2TWrite(unsigned long offset, unsigned long length,
                                         const char* data);
    [[nodiscard]] std::uint32_t E2PWrite();
    /// Sends the descriptor of `type` for `window`; `param` is the shading table's data size
    /// of type 3.
    [[nodiscard]] std::uint32_t SetWindow(const K230_WINDOW_INFO* window, enmK230WndDescType type,
                                          unsigned long param);
    [[nodiscard]] std::uint32_t PaperControl(bool feed);
    [[nodiscard]] std::uint32_t LampControl(bool on);
    [[nodiscard]] std::uint32_t PowerLEDCtl(std::uint8_t mode);
    [[nodiscard]] std::uint32_t ShowOpticalErr(std::uint8_t n);
    [[nodiscard]] std::uint32_t GetLittleImageDataCmd();
    [[nodiscard]] std::uint32_t StartGetImageDataOfPage();
    [[nodiscard]] std::uint32_t GetImageDataCmd();
    /// Reads exactly n image bytes (after D3h or D2h); *count the bytes received (0 first).
    [[nodiscard]] std::uint32_t GetImageData(char* buffer, unsigned long n, unsigned long* count);
    [[nodiscard]] std::uint32_t GetImageLenInfo(K230_ADF_IMAGE_INFO* info);
    [[nodiscard]] std::uint32_t ModeSelectPaperLengthDetec(bool on);
    [[nodiscard]] std::uint32_t ModeSelectDoubleFeedDetec(std::uint8_t value);
    [[nodiscard]] std::uint32_t ModeSelectOverScan(bool on);
    [[nodiscard]] std::uint32_t DoEnergySavingSetting(char value);
    [[nodiscard]] std::uint32_t GetADFInformation(K230_ADF_INFO* info);
    [[nodiscard]] std::uint32_t SendLUT(const char* table, unsigned long n);
    [[nodiscard]] std::uint32_t CancelScan();
    [[nodiscard]] std::uint32_t GetHardwareStatus(K230_DEVICE_STATUS* status);
    /// Sends the first word and the 65,537 bytes from offset 256 of a patched table.
    [[nodiscard]] std::uint32_t DownloadFirmwareToDevice(const void* table);
    /// 1 starts the downloaded firmware, 0 returns to the loader.
    [[nodiscard]] std::uint32_t SwitchFirmware(std::uint8_t mode);
    [[nodiscard]] std::uint32_t GetThermistor(_K230_THERMISTOR_INFO* info);
    [[nodiscard]] std::uint32_t SendShdB(const std::uint8_t* header, unsigned long headerLength,
                                         const std::uint16_t* table, unsigned long tableLength);
    [[nodiscard]] std::uint32_t SendShdW(const std::uint8_t* header, unsigned long headerLength,
                                         const std::uint16_t* table, unsigned long tableLength);
    [[nodiscard]] std::uint32_t GetAGCParameter(std::uint8_t* buffer, unsigned long n);
    [[nodiscard]] std::uint32_t SendAGCParameter(const std::uint8_t* data, unsigned long n);
    [[nodiscard]] std::uint32_t SecondE2TRead(std::uint8_t* buffer, unsigned long size,
                                              unsigned long* count);
    [[nodiscard]] std::uint32_t SecondE2TWrite(unsigned long offset, unsigned long length,
                                               const char* data);
    [[nodiscard]] std::uint32_t SecondE2TInitialize();

    // Window descriptors of the four kinds (72 bytes each); a model with other line
    // geometries builds its own.
    virtual void MakeWindowDescriptor(std::uint8_t* out, const K230_WINDOW_INFO* window) const;
    virtual void MakeWindowDescriptorForAGC(std::uint8_t* out,
                                            const K230_WINDOW_INFO* window) const;
    virtual void MakeWindowDescriptorForShading(std::uint8_t* out,
                                                const K230_WINDOW_INFO* window) const;
    virtual void MakeWindowDescriptorForSendShadingParams(std::uint8_t* out,
                                                          const K230_WINDOW_INFO* window,
                                                          unsigned long tableDataSize) const;

    // Firmware.
    /// 0 when the scanner runs firmware at least as new as the newest file; 0x10009 on every
    /// failure. firmwareImageSent() then tells whether an image went to the scanner.
    [[nodiscard]] std::uint32_t DownloadFirmware();
    /// The newest firmware file of the connected model: 0 with *found and *url (and the
    /// four-character revision, terminated) or 0 with *found false; -50 or -4960.
    [[nodiscard]] std::int16_t GetNalFileName(std::filesystem::path* url, char* revision,
                                              bool* found);
    /// Reads a whole firmware file into a new block (free() it). 0, -50, -1309, -108, or the
    /// file system's code; *table is null on every failure.
    [[nodiscard]] std::int16_t ReadFirmwareFile(const std::filesystem::path& url,
                                                K230_FIRMWARE_TBL** table);
    /// The last DownloadFirmware that returned 0 sent and started an image.
    bool firmwareImageSent() const { return m_bFirmwareImageSent; }

    /// The firmware revision the last GetHardwareInfo reported (4 characters, terminated).
    const char* firmwareRevision() const { return m_szFirmRevision; }
    /// The driver's code of the last failed transfer.
    std::uint32_t lastTransferError() const { return m_ulLastError; }

    /// While one lives, a refusal that repeats the one before it is counted instead of
    /// written to the console: each run of identical refusals gives one line with its
    /// count, written when another refusal comes or the scope ends. For loops that ask the
    /// scanner again at once until it agrees (the lamp's warm-up).
    class RepeatedRefusals
    {
    public:
        explicit RepeatedRefusals(EscCommands& commands);
        ~RepeatedRefusals();
        /// The loop got its answer: the pending run was the wait, not a fault, and is
        /// dropped instead of written.
        void drop();
        RepeatedRefusals(const RepeatedRefusals&) = delete;
        RepeatedRefusals& operator=(const RepeatedRefusals&) = delete;

    private:
        EscCommands& m_commands;
        bool m_outer;  // the scope that started the grouping ends it
    };

protected:
    /// ESC 33h's four answer bytes as received (the feeder records copy the bits they know).
    [[nodiscard]] std::uint32_t ReadADFAnswer(std::uint8_t* answer);
    /// The open driver (null: every command fails as not created).
    virtual LvUSBDriver* escDriver() const = 0;
    /// Commands refuse to run while the device is not created.
    virtual bool escDeviceCreated() const = 0;
    /// A scan runs: failures go to the system log, and error 47h cancels the feed.
    virtual bool escScanning() const = 0;
    /// "LvDevCtlK230" or the model's own class name, for the start and end marks.
    virtual const char* escClassName() const = 0;
    /// USB power state of the device object; picks the line pitch of the windows.
    virtual std::uint8_t escUsbPower() const = 0;
    /// The model's mapping of scanner codes, used wherever this layer maps one.
    virtual std::uint32_t escProperError(std::uint32_t code) const { return GetProperError(code); }
    /// Prefix of the model's firmware file names (the whole name is 8 characters longer).
    virtual const char* escFirmwarePrefix() const;

    /// The exchange of `command` with the open device (the caller has checked it is).
    [[nodiscard]] std::uint32_t exchange(const Command& command, const Transfer& transfer);
    /// The "not created" check, then the exchange.
    [[nodiscard]] std::uint32_t issue(const Command& command, const Transfer& transfer = {});

    // Pieces of the common sequence, for a model's own commands.
    bool notCreated(const char* function);
    void failureEvent(std::uint8_t code, std::uint8_t eventId, std::uint8_t step,
                      std::uint32_t value, int form, std::uint32_t extra, std::uint32_t count,
                      std::int32_t forceEvent = 0);
    void answerRecord(std::span<const std::uint8_t> bytes, std::uint32_t count);
    void commandRecord(std::uint8_t code, std::span<const std::uint8_t> data, std::uint16_t length);

    char m_szFirmRevision[5] = {};
    std::uint32_t m_ulLastError = 0;

    /// The start and end marks of one command, named after the model's class.
    class Marks
    {
    public:
        Marks(const EscCommands& owner, const char* name);
        ~Marks();
        Marks(const Marks&) = delete;
        Marks& operator=(const Marks&) = delete;
        const std::string& function() const { return m_name; }

    private:
        std::string m_name;
    };

    /// A command of one answer and no data, inside its marks.
    [[nodiscard]] std::uint32_t simple(const Command& command);
    /// A command with data bytes between its two answers, inside its marks.
    [[nodiscard]] std::uint32_t withData(const Command& command,
                                         std::span<const std::uint8_t> data);

private:
    // Inside the command's marks: the argument check, then the exchange of the transfer
    // `transfer()` makes (it runs only when the arguments are usable).
    template <typename MakeTransfer>
    std::uint32_t checked(const Command& command, bool argumentsOk, MakeTransfer transfer);
    std::uint32_t answer(std::uint8_t code, bool convert);
    // Reads one 256-byte table into `table` and copies min(size, 256) bytes to `buffer`.
    std::uint32_t tableRead(const Command& command, std::uint8_t* table, std::uint8_t* buffer,
                            unsigned long size, unsigned long* count);
    std::uint32_t tableWrite(const Command& command, unsigned long offset, unsigned long length,
                             const char* data);
    std::uint32_t shading(const Command& command, const std::uint8_t* header,
                          unsigned long headerLength, const std::uint16_t* table,
                          unsigned long tableLength);

    // Writes the pending run of identical refusals, if any, as one console line.
    void writeRefusals();

    bool m_bCancelFromStatus = false;
    bool m_bFirmwareImageSent = false;   // a status read's own CancelScan is running
    bool m_bGroupRefusals = false;       // a RepeatedRefusals scope is open
    std::uint32_t m_ulRefusedCode = 0;   // the pending run's mapped code
    unsigned long m_ulRefusedCount = 0;  // refusals in the pending run; 0 none
};

/// Set while an ACK's answer record is still to be written (see RawReadStatus).
extern std::uint32_t nACK;

}  // namespace lv::esc
