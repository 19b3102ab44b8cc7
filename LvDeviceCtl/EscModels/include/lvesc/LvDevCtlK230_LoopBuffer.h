// The ring of equal blocks that carries one face's raw lines from the scanning thread to
// that face's imaging thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

/// Waits without a time limit (the time-outs are in seconds).
inline constexpr unsigned long kWaitForever = 0xFFFFFFFF;

/// One writer (the scanning thread) reserves whole blocks, fills them and publishes how many
/// bytes of each are valid; one reader (an imaging thread) copies any number of readable
/// bytes without consuming them and consumes them later, possibly fewer than it looked at.
/// Only the last block of a page may be published short; the rest of that block stays
/// unused until the next reset. The owner's thread may call Cancel() at any time; every
/// other operation belongs to the writer or the reader as named. Results: 0, lv::esc::
/// kNoMemory, kBadArgument, kCancelled, kBufferTimeout. Waits wake at once on progress and
/// look at cancellation and time-outs at least every 100 ms of the injected clock.
class LvDevCtlK230_LoopBuffer
{
public:
    LvDevCtlK230_LoopBuffer();
    ~LvDevCtlK230_LoopBuffer();
    LvDevCtlK230_LoopBuffer(const LvDevCtlK230_LoopBuffer&) = delete;
    LvDevCtlK230_LoopBuffer& operator=(const LvDevCtlK230_LoopBuffer&) = delete;

    /// A fresh ring of `blocks` blocks of bpl x lines bytes; all counters and flags cleared.
    /// 0, or kNoMemory with an empty ring. A zero size gives an empty ring and 0. Only while
    /// neither side is using the ring.
    [[nodiscard]] std::uint32_t ResetBuffer(unsigned long bpl, unsigned short lines,
                                            unsigned short blocks);

    /// Writer: the next whole block, waiting while none is free. A free block is handed out
    /// even after Cancel(); the flag ends only waits. kBadArgument for a null output or an
    /// empty ring; kCancelled (m_bWriteCanceled set); kBufferTimeout (*block null).
    [[nodiscard]] std::uint32_t GetBlockPtrToWrite(char** block, unsigned long timeout);
    /// Writer: publishes `bytes` (at most a block) of the block last reserved; `last` marks
    /// the end of the page's data.
    [[nodiscard]] std::uint32_t EndWriteBlock(unsigned long bytes, bool last);
    /// Writer: publishes `bytes` and at the same time discards the first `skip` unconsumed
    /// bytes (never more than there are).
    [[nodiscard]] std::uint32_t EndWriteBlockAndSkipByte(unsigned long bytes, unsigned long skip,
                                                         bool last);

    /// Reader: copies `bytes` readable bytes to dest without consuming them, waiting until
    /// they are there. Once the writer has finished, copies what is left instead (possibly
    /// nothing). *got and *end are always set; *end says nothing will follow the bytes got.
    /// kBadArgument (a null pointer, zero bytes), kCancelled, kBufferTimeout (*got 0).
    [[nodiscard]] std::uint32_t ReadBuffer(char* dest, unsigned long bytes, unsigned long* got,
                                           bool* end, unsigned long timeout);
    /// Reader: consumes bytes it has looked at; a count above the readable bytes consumes
    /// only those.
    [[nodiscard]] std::uint32_t FinishReadBuf(unsigned long bytes);
    /// Reader: discards `bytes`, waiting for them; stops early at the end of the data.
    /// *freed is what was discarded (also on a time-out), *end true at the end of the data.
    [[nodiscard]] std::uint32_t FreeBuffer(unsigned long bytes, unsigned long* freed, bool* end,
                                           unsigned long timeout);

    /// Owner: ends every wait on both sides with kCancelled until the next reset.
    void Cancel();

    unsigned long BytesPerLine() const { return m_ulBPL; }
    unsigned long BlockSize() const { return m_ulBlockSize; }
    /// Published bytes not yet consumed.
    unsigned long ReadableBytes() const;
    bool Finished() const { return m_bFinished.load(); }
    bool Canceled() const { return m_bCanceled.load(); }
    bool ReadCanceled() const { return m_bReadCanceled.load(); }
    bool WriteCanceled() const { return m_bWriteCanceled.load(); }

private:
    using Lock = std::unique_lock<std::mutex>;

    bool timedOut(std::int64_t sinceMs, unsigned long timeout) const;
    void waitStep(Lock& lock);
    std::size_t advance(std::size_t position, std::size_t bytes) const;

    std::atomic<bool> m_bCanceled{false};
    std::atomic<bool> m_bReadCanceled{false};
    std::atomic<bool> m_bWriteCanceled{false};
    std::atomic<bool> m_bFinished{false};
    std::uint32_t m_ulBPL = 0;
    std::uint32_t m_ulBlockSize = 0;
    std::uint16_t m_uiBlocks = 0;
    std::uint32_t m_ulTotalSize = 0;
    std::unique_ptr<char[]> m_pBufferStart;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;   // any count, the end or the cancel flag moved
    std::uint32_t m_ulSizeCanRead = 0;   // guarded by m_mutex
    std::uint32_t m_ulSizeCanWrite = 0;  // guarded by m_mutex
    std::size_t m_writePos = 0;          // writer's; start of the next block it gets
    std::size_t m_readPos = 0;           // guarded by m_mutex; first unconsumed byte
};
