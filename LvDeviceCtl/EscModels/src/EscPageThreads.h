// The page-thread machinery the ESC models share: the records written when a page's buffers
// or threads cannot be set up, the thread result record, and the imaging thread's loop that
// turns one face's ring of raw lines into its JPEG stream block by block.
#pragma once

#include "lvesc/EscRecords.h"
#include "lvesc/FirmImage.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lv::esc {

inline constexpr unsigned short kRingBlocks = 100;
inline constexpr std::size_t kTransferTrailer = 8;  // every transfer's bytes after its lines

/// Events 20300 (raw read buffer) and 20400 (a loop or auto buffer) of a page set-up.
void pageMemoryEvent(std::int32_t event, std::uint32_t code, std::uint8_t place,
                     std::uint32_t value, std::uint32_t back);
/// Event 21000: a page thread (1 scanning, 2 front, 3 back) did not start.
void pageThreadEvent(std::uint16_t thread, std::uint8_t place);
/// Record 0x301 of a ring reset: the face, the ring's size and the result.
void ringResetTrace(int face, std::uint32_t size, std::uint32_t result);
/// Record 0x503 of a page thread's end with the body's result.
void pageThreadResult(std::uint32_t result);

/// What one imaging thread works on: its face's ring, stream and windows.
struct ImagingJob
{
    FirmImage* engine = nullptr;
    int face = 0;
    LvDevCtlK230_LoopBuffer* ring = nullptr;
    LvDevCtlK230_AutoBuffer* out = nullptr;
    const K230_WINDOW_INFO* raw = nullptr;   // the window the scanner reads
    const K230_WINDOW_INFO* page = nullptr;  // the window the page asks for
    std::uint32_t lineBytes = 0;             // bytes of a ring line
    const K230_PARA_FROM_EEPROM* corrections = nullptr;
    const K230_CONTROL_PARA* control = nullptr;
    std::atomic<std::uint32_t>* imageLines = nullptr;  // output lines so far
    const std::atomic<bool>* cancel = nullptr;
    /// Cancels every buffer of the page.
    std::function<void()> cancelAll;
    /// Cancels every buffer of the page and keeps the code as the current error.
    std::function<std::uint32_t(std::uint32_t)> fail;
};

/// Drops the raw window's skipped lines, then produces blocks until the page ends: 0 (also
/// when cancelled), or the code `fail` was given.
std::uint32_t runImagingBlocks(const ImagingJob& job);

}  // namespace lv::esc
