// The ESC-command scanners as the simulator plays them (K230, K6400, K6200): power-on state,
// scripted faults and what a test can read back.
//
// Every command is ESC (1Bh) and a code in one bulk-out transfer of two bytes, followed by
// the command's phases in a fixed order: answer bytes (06h ACK, 15h NAK), outgoing data
// blocks (each one transfer of an exact length) and incoming data. A refused command is
// answered NAK and its reason waits in the status (ESC 03h) until the status is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::sim {

inline constexpr std::uint8_t kEscPrefix = 0x1B;
inline constexpr std::uint8_t kEscAck = 0x06;
inline constexpr std::uint8_t kEscNak = 0x15;
inline constexpr std::size_t kEscTableSize = 256;

/// Error codes of the simulated ESC scanner, as its status reports them.
inline constexpr std::uint8_t kEscErrPaperJam = 0x41;
inline constexpr std::uint8_t kEscErrNoPaper = 0x42;
inline constexpr std::uint8_t kEscErrCoverOpen = 0x44;
inline constexpr std::uint8_t kEscErrDoubleFeed = 0x45;
inline constexpr std::uint8_t kEscErrLampWarming = 0x4A;  // the lamp is not bright yet
inline constexpr std::uint8_t kEscErrCommand = 0x31;      // unknown or out-of-place command
inline constexpr std::uint8_t kEscErrParameter = 0x32;    // a data block the scanner refuses

/// What a scripted fault does to one phase of one command.
enum class EscFaultKind
{
    Nak,          // answer phase: NAK; value is the error code the status then shows (0 none)
    WrongAnswer,  // answer phase: the byte `value` instead of ACK
    ShortRead,    // incoming data: `value` bytes fewer than the command sends
    LongRead,     // incoming data: `value` bytes more than the command sends
    Stall,        // the pipe of the phase halts (until cleared or re-plugged)
    Io,           // the transfer fails once
    Hang,         // the phase moves nothing until the host sends its next command
    Unplug,       // the scanner is unplugged when the phase comes
    ReportError,  // the status read (03h) reports error code `value` this once
};

/// A fault that hits the `occurrence`-th arrival of `command` (counted from the moment the
/// fault is added) at phase `step` of its exchange (0 = the first answer or data block). The
/// image read of a block belongs to its command D3h (step 1), a calibration read to D2h.
struct EscFault
{
    std::uint8_t command = 0;
    unsigned step = 0;
    EscFaultKind kind = EscFaultKind::Nak;
    std::uint8_t value = 0;
    unsigned occurrence = 1;
};

/// The analogue front end of one face, as the calibration reads see it. Lamp off, a sample
/// is the black level `black + offsetStep x offset`; lamp on, the white response
/// `white x (32 + gain) / 64` is added, where the response falls by `unevenness` from the
/// middle of the sensor to its ends and by 5 % per colour plane. Small fixed ripples make
/// neighbouring pixels differ.
struct EscFace
{
    bool dead = false;  // no signal at all: every sample 0, lamp on or off
    std::uint16_t black = 6000;
    std::uint16_t offsetStep = 48;
    std::uint32_t white = 28000;
    double unevenness = 0.12;
};

/// A sensor pixel (600-dpi position) whose white response is scaled: a dust spot on the
/// glass (factor below 1) or a PRNU pixel of deviating response.
struct EscSpot
{
    int face = 0;  // 0 front, 1 back
    std::uint32_t position = 0;
    double factor = 1;
};

/// Power-on state of an ESC scanner.
struct EscConfig
{
    /// True: the scanner already runs a downloaded firmware of DeviceConfig::revision (as
    /// after an earlier session); false: it runs its loader, as when just plugged in.
    bool firmwareRunning = false;
    std::string loaderRevision = "0001";
    /// The stored EEPROM table; the date and counters of DeviceConfig::eeprom are written
    /// into it at power-on unless `keepTable` is set.
    std::array<std::uint8_t, kEscTableSize> table{};
    bool keepTable = false;
    /// The PRNU table (64 entries of two little-endian u16, FFFFh empty).
    std::array<std::uint8_t, kEscTableSize> prnu = emptyPrnu();
    std::array<std::uint8_t, 2> thermistor = {25, 0};
    bool usbPower = false;  // status bit 0: the scanner runs from its own power supply
    bool highSpeed = true;  // status bit 3
    /// Start commands after a download that leave the loader running; ~0u: it never starts.
    unsigned startFailures = 0;
    /// An error code the status reports from power-on until it is read (0 none).
    std::uint8_t statusError = 0;
    std::vector<EscFault> faults;
    /// How far the front sensor sits behind the back sensor along the paper path, in
    /// 600-dpi lines (half an inch).
    std::uint32_t frontLead = 300;
    EscFace faces[2] = {{}, {false, 6200, 48, 24000, 0.1}};
    std::vector<EscSpot> spots;

    static std::array<std::uint8_t, kEscTableSize> emptyPrnu()
    {
        std::array<std::uint8_t, kEscTableSize> t{};
        t.fill(0xFF);
        return t;
    }
};

/// What an ESC scanner holds now.
struct EscSnapshot
{
    bool firmwareRunning = false;
    std::string revision;                              // of the running firmware or the loader
    unsigned downloads = 0;                            // firmware images accepted
    unsigned startCommands = 0;                        // ESC 16h received
    std::array<std::uint8_t, kEscTableSize> table{};   // the working EEPROM table
    std::array<std::uint8_t, kEscTableSize> stored{};  // the stored EEPROM table
    unsigned storeCount = 0;                           // ESC 34h received
    std::array<std::uint8_t, kEscTableSize> prnu{};
    bool lampOn = false;
    std::uint8_t powerLed = 0;      // last mode of ESC E1h
    std::uint8_t opticalError = 0;  // last value of ESC E4h (0 after E1h)
    std::uint8_t paperLengthDetect = 0;
    std::uint8_t overScan = 0;
    std::uint8_t doubleFeedDetect = 0;
    std::vector<std::uint8_t> lut;     // the last tone table (24,576 bytes)
    std::vector<std::uint8_t> window;  // the last window descriptor (72 bytes)
    std::vector<std::uint8_t> agc;     // the last AGC block (28 bytes)
    unsigned agcBlocks = 0;            // AGC blocks accepted
    unsigned shadingTables = 0;        // shading tables accepted (ESC C3h and C4h each count)
    /// With the last shading tables, the AGC block and the lamp on: the 8-bit level a white
    /// sheet gives at each image pixel of each face, colour planes one after the other
    /// (empty until both tables have arrived).
    std::vector<std::uint8_t> shadedWhite[2];
    bool sheetInPath = false;
    unsigned sheetsFed = 0;
};

}  // namespace lv::sim
