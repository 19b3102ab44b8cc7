// A simulated scanner on its two bulk pipes, playing one of two personalities by model family.
//
// Command-block models (8830 family, K250/K260, K270) answer 31-byte command blocks ('C',
// CDB from byte 19) with an optional data phase and one 13-byte status block ('S', status in
// byte 9), keep sense data for REQUEST SENSE, feed sheets from a stack of page images and
// send their JPEG data in 64 KiB chunks. ESC-command models (K230, K6400, K6200) answer
// two-byte ESC commands with ACK/NAK bytes and data phases, run a loader until their
// firmware is downloaded and keep two EEPROM tables (see lvsim/Esc.h). Anything a host sends
// out of place is answered as the scanner would (a refusal, a timeout or a stalled pipe) and
// counted, so a test can assert that a whole session had no protocol violations.
#pragma once

#include "lvsim/Esc.h"
#include "lvsim/Image.h"
#include "lvsim/K6200.h"
#include "lvsim/Traffic.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lv::sim {

enum class UsbStatus : std::uint8_t
{
    Ok,
    Timeout,   // nothing (more) to move: the scanner would NAK until the host gives up
    Stall,     // the pipe is halted until clearStall()
    NoDevice,  // unplugged; every later call says so too
    Io,        // babble: the host's buffer was smaller than what the scanner sent
};

struct UsbTransfer
{
    UsbStatus status = UsbStatus::Io;
    std::size_t transferred = 0;  // valid for every status
};

enum class Pipe
{
    BulkIn,
    BulkOut,
};

inline constexpr std::uint8_t kBulkInEndpoint = 0x81;   // the first (and only) bulk-in pipe
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;  // the first (and only) bulk-out pipe
inline constexpr std::size_t kCommandBlockSize = 31;
inline constexpr std::size_t kStatusBlockSize = 13;
inline constexpr std::size_t kSenseSize = 18;
inline constexpr std::size_t kMaxPacket = 512;  // high-speed bulk packet size

/// Vendor id the simulator reports unless LUMIVANE_USB_VENDOR (hex or decimal) says
/// otherwise; the host reads the same variable.
inline constexpr std::uint16_t kDefaultVendorId = 0xF1A7;
std::uint16_t vendorIdFromEnvironment();

enum class Family
{
    K8830,  // 8830 variants
    K250,   // K250/K260 variants
    K270,
    K230,   // ESC commands, both product ids
    K6400,  // ESC commands
    K6200,  // ESC commands
};

struct ModelInfo
{
    std::uint16_t productId;
    Family family;
    /// The 16-character product identification (INQUIRY; for the ESC models the one their
    /// downloaded firmware reports).
    const char* product;
    /// ESC models: the model prefix of their firmware file names; null for the others.
    const char* firmwarePrefix;

    bool esc() const { return firmwarePrefix != nullptr; }
};

/// The model of a product id, or null when the simulator does not play it.
const ModelInfo* findModel(std::uint16_t productId);

enum class SheetFault
{
    None,
    Jam,              // the sheet jams after its first chunk (sense 3/01)
    MultiFeed,        // a double feed (sense 3/07; on the K270 in mixed-paper mode 2 only flagged)
    CoverOpen,        // the feeder cover opens when the host tries to feed this sheet
    CoverOpenInPage,  // ESC models: the cover opens during the sheet's second block read
    StallIn,          // the bulk-in pipe stalls on the sheet's second image read
    Unplug,           // the scanner is unplugged on the sheet's second image read
    UnlistedSense,    // every image read of the sheet ends in sense 3/80/55, a condition no
                      // table lists, and the sheet never arrives
    EmptyReads,       // every image read of the sheet answers good with no data
};

struct Sheet
{
    Image front;
    Image back;  // empty: a white back of the front's size
    /// Resolution the faces are drawn at, which fixes the sheet's size; 0: the resolution of
    /// the scan that reads it. The scanner sees the sheet centred in its paper path, on a
    /// dark backing, through the window the host set.
    unsigned dpi = 0;
    /// Draws the faces when they are not held here: run (once, faces empty) when the sheet
    /// comes up for feeding, so a long stack keeps only the sheets in the scanner in memory.
    std::function<void(Image* front, Image* back)> draw{};
    SheetFault fault = SheetFault::None;
    unsigned busyPolls = 0;  // readiness polls answered busy once the sheet is scanned
    std::chrono::milliseconds coverOpenFor{0};  // CoverOpen: closes again after this; 0 never
    /// The K6200 (fed by hand, one sheet at a time): when the sheet is put into the feeder,
    /// counted on the simulator's clock from the device's creation. Until then the feeder
    /// reports no paper, and the sheets behind it wait too.
    std::chrono::milliseconds insertAt{0};
    /// Command-block models: the first sheet of a later stack. It is put into the feeder a
    /// second after the scanner reported the feeder empty, so the run before it ends and the
    /// next run (the user's "continue") takes it.
    bool laterStack = false;
    /// Non-zero: the sheets with this number have the same faces, drawn by the same hook (a
    /// sheet repeated in a script), so the scanner may draw and code them once.
    std::uint64_t facesId = 0;
};

/// Runs the sheet's draw hook, if it still has one.
void drawSheet(Sheet* sheet);

/// The command-block scanner's non-volatile state. The date and the counters also seed the
/// ESC models' EEPROM table.
struct Eeprom
{
    std::uint8_t year = 0;  // first-use date; all three 0 means none
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint32_t counter1 = 0;  // sheets fed, cannot be reset
    std::uint32_t counter2 = 0;  // 24 bits
    std::uint32_t counter3 = 0;  // 24 bits
    // A calibrated unit's neutral lens: front A-G, back A-G in 1/10000, G the linear term.
    std::array<std::int32_t, 14> hosei{0, 0, 0, 0, 0, 0, 10000, 0, 0, 0, 0, 0, 0, 10000};
    std::int8_t offsetFront = 0;  // -127..127
    std::int8_t offsetBack = 0;
    // the lens centre of each face in 600-dpi pixels: the middle of the widest window
    std::uint16_t positionFront = 2656;
    std::uint16_t positionBack = 2656;
};

struct DeviceConfig
{
    std::uint16_t productId = 0x1096;
    std::uint16_t vendorId = kDefaultVendorId;
    std::uint32_t locationId = 0x14100000;
    std::string revision = "0100";  // INQUIRY product revision / ESC running firmware, 4 chars
    std::chrono::milliseconds pageCycle{0};  // time from SCAN until a page's data are all ready
    std::chrono::milliseconds lampWarmUp{0};
    unsigned busyPolls = 0;  // TEST UNIT READY / readiness polls answered busy from the start
    int jpegQuality = 90;
    /// Command-block models: the scanner stops answering at the silentOccurrence-th command
    /// block with operation code silentCommand (0: never). It takes that block in; from then
    /// on neither bulk pipe moves a byte (the host's transfers find nothing until they time
    /// out) while the scanner stays plugged in.
    std::uint8_t silentCommand = 0;
    unsigned silentOccurrence = 0;
    Eeprom eeprom;
    EscConfig esc;      // ESC models only
    K6200Config k6200;  // the K6200 only
};

/// Thread-safe: every call takes the device's mutex, so a socket thread and a test thread
/// may share one device. Time comes from lv::clock().
class Device
{
public:
    /// Null when the product id is not a model the simulator plays.
    static std::unique_ptr<Device> create(const DeviceConfig& config);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// One bulk-out transfer (command block or parameter data).
    UsbTransfer bulkOut(std::span<const std::uint8_t> bytes, unsigned timeoutMs);
    /// One bulk-in transfer of at most buffer.size() bytes; a short read is not an error.
    UsbTransfer bulkIn(std::span<std::uint8_t> buffer, unsigned timeoutMs);
    /// Clears a halted pipe and drops the command in progress. Ok, or NoDevice.
    UsbStatus clearStall(Pipe pipe);

    bool attached() const;
    void attach();
    void detach();
    /// Called (outside the device's lock) with the new state after every attach or detach.
    void setAttachListener(std::function<void(bool)> listener);

    std::uint16_t vendorId() const;
    std::uint16_t productId() const;
    std::uint32_t locationId() const;

    /// Puts a sheet at the bottom of the feeder stack.
    void addSheet(Sheet sheet);
    std::size_t sheetsWaiting() const;
    void setCoverOpen(bool open);
    /// Presses the scan button after `after` (0: now); hold also reports the long-page
    /// request bit on the K270. The press is latched until GET HARDWARE STATUS reports it.
    void pressButton(bool hold, std::chrono::milliseconds after = std::chrono::milliseconds(0));
    /// The next n readiness polls (TEST UNIT READY, CHECK IMAGE DATA READY) answer busy.
    void setBusyPolls(unsigned n);

    /// Command-block models: their non-volatile state (ESC models: a default record).
    Eeprom eeprom() const;
    /// ESC models: firmware, tables and the settings the host sent (others: a default record).
    EscSnapshot escState() const;
    /// The K6200: its own calibration commands as received (others: a default record).
    K6200Snapshot k6200State() const;
    /// ESC models: one more scripted fault (ignored by the others).
    void addEscFault(const EscFault& fault);
    /// Command-block models: the next command block with operation code `command` runs as
    /// usual, its data phase included, but its status block reports CHECK CONDITION with a
    /// hardware error as its sense (ignored by the others).
    void failNextStatus(std::uint8_t command);
    /// Keeps every transfer from now on (false: stops and forgets them).
    void recordTraffic(bool on);
    /// The transfers kept since the last call; they are forgotten.
    std::vector<Transfer> takeTraffic();

    /// Every transfer the scanner would not have accepted from a correct host, in order.
    std::vector<std::string> violations() const;
    std::size_t violationCount() const { return m_violationCount.load(); }

    class State;  // the protocol state behind the lock

private:
    static void waitOutHang(bool hung, unsigned timeoutMs);
    explicit Device(const DeviceConfig& config, const ModelInfo& model);

    std::unique_ptr<State> m_state;  // guarded by m_mutex
    mutable std::mutex m_mutex;
    std::function<void(bool)> m_listener;  // guarded by m_listenerMutex
    std::mutex m_listenerMutex;
    std::atomic<std::size_t> m_violationCount{0};
    bool m_recording = false;         // guarded by m_mutex
    std::vector<Transfer> m_traffic;  // guarded by m_mutex

    void notify(bool attachedNow);
};

}  // namespace lv::sim
