// The ring between the scanning thread and one imaging thread.
//
// Notes
//   (1) One mutex guards both counts, the reader's position and the end flag; the writer's
//       position belongs to the writer. Every change notifies the condition variable, so a
//       waiting side wakes at once; waits also end every 100 ms of the injected clock to
//       look at cancellation and the time-out.
//   (2) The writer fills a block before publishing it under the mutex, and the reader moves
//       its position before it returns room under the mutex, so neither side ever sees
//       bytes the other is still using. The copies themselves run outside the mutex.
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include "EscTrace.h"

#include "lvesc/EscErrors.h"
#include "lvplat/Clock.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>

using lv::esc::kBadArgument;
using lv::esc::kBufferTimeout;
using lv::esc::kCancelled;
using lv::esc::kNoMemory;
using lv::esc::traceMark;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(100);

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(lv::clock().monotonicNow())
        .count();
}

}  // namespace

LvDevCtlK230_LoopBuffer::LvDevCtlK230_LoopBuffer() = default;
LvDevCtlK230_LoopBuffer::~LvDevCtlK230_LoopBuffer() = default;

bool LvDevCtlK230_LoopBuffer::timedOut(std::int64_t sinceMs, unsigned long timeout) const
{
    if (timeout == kWaitForever) {
        return false;
    }
    return nowMs() - sinceMs > static_cast<std::int64_t>(timeout) * 1000;
}

void LvDevCtlK230_LoopBuffer::waitStep(Lock& lock)
{
    lv::clock().waitFor(m_changed, lock, kPollStep);
}

std::size_t LvDevCtlK230_LoopBuffer::advance(std::size_t position, std::size_t bytes) const
{
    position += bytes;
    return position >= m_ulTotalSize ? position - m_ulTotalSize : position;
}

std::uint32_t LvDevCtlK230_LoopBuffer::ResetBuffer(unsigned long bpl, unsigned short lines,
                                                   unsigned short blocks)
{
    traceMark("LvDevCtlK230::ResetBuffer start");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pBufferStart.reset();
    const std::uint64_t blockSize = static_cast<std::uint64_t>(bpl) * lines;
    const std::uint64_t total = blockSize * blocks;
    std::uint32_t result = 0;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        result = kNoMemory;
    } else if (total != 0) {
        m_pBufferStart.reset(new (std::nothrow) char[total]);
        if (!m_pBufferStart) {
            result = kNoMemory;
        }
    }
    const bool haveRing = result == 0;
    m_ulBPL = static_cast<std::uint32_t>(bpl);
    m_ulBlockSize = haveRing ? static_cast<std::uint32_t>(blockSize) : 0;
    m_uiBlocks = haveRing ? blocks : 0;
    m_ulTotalSize = haveRing ? static_cast<std::uint32_t>(total) : 0;
    m_ulSizeCanRead = 0;
    m_ulSizeCanWrite = m_ulTotalSize;
    m_writePos = 0;
    m_readPos = 0;
    m_bCanceled = false;
    m_bReadCanceled = false;
    m_bWriteCanceled = false;
    m_bFinished = false;
    traceMark("LvDevCtlK230::ResetBuffer end");
    return result;
}

std::uint32_t LvDevCtlK230_LoopBuffer::GetBlockPtrToWrite(char** block, unsigned long timeout)
{
    traceMark("LvDevCtlK230::GetBlockPtrToWrite start");
    if (block == nullptr || !m_pBufferStart) {
        if (block != nullptr) {
            *block = nullptr;
        }
        traceMark("LvDevCtlK230::GetBlockPtrToWrite error1 end");
        return kBadArgument;
    }
    const std::int64_t start = nowMs();
    Lock lock(m_mutex);
    while (m_ulSizeCanWrite < m_ulBlockSize) {
        if (m_bCanceled) {
            m_bWriteCanceled = true;
            traceMark("LvDevCtlK230::GetBlockPtrToWrite error2 end");
            return kCancelled;
        }
        if (timedOut(start, timeout)) {
            *block = nullptr;
            traceMark("LvDevCtlK230::GetBlockPtrToWrite error2 end");
            return kBufferTimeout;
        }
        waitStep(lock);
    }
    m_ulSizeCanWrite -= m_ulBlockSize;
    lock.unlock();
    *block = m_pBufferStart.get() + m_writePos;
    m_writePos = advance(m_writePos, m_ulBlockSize);
    traceMark("LvDevCtlK230::GetBlockPtrToWrite end");
    return 0;
}

std::uint32_t LvDevCtlK230_LoopBuffer::EndWriteBlock(unsigned long bytes, bool last)
{
    traceMark("LvDevCtlK230::EndWriteBlock start");
    assert(bytes <= m_ulBlockSize);  // the writer publishes at most the block it reserved
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ulSizeCanRead += static_cast<std::uint32_t>(bytes);
        m_bFinished = last;
    }
    m_changed.notify_all();
    traceMark("LvDevCtlK230::EndWriteBlock end");
    return 0;
}

std::uint32_t LvDevCtlK230_LoopBuffer::EndWriteBlockAndSkipByte(unsigned long bytes,
                                                                unsigned long skip, bool last)
{
    traceMark("LvDevCtlK230_LoopBuffer::EndWriteBlockAndSkipByte start");
    assert(bytes <= m_ulBlockSize);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uint32_t present = m_ulSizeCanRead + static_cast<std::uint32_t>(bytes);
        // a skip beyond what is there would leave the counts describing bytes nobody wrote
        const auto skipped = static_cast<std::uint32_t>(std::min<unsigned long>(skip, present));
        m_ulSizeCanRead = present - skipped;
        m_readPos = advance(m_readPos, skipped);
        m_ulSizeCanWrite += skipped;
        m_bFinished = last;
    }
    m_changed.notify_all();
    traceMark("LvDevCtlK230_LoopBuffer::EndWriteBlockAndSkipByte end");
    return 0;
}

std::uint32_t LvDevCtlK230_LoopBuffer::ReadBuffer(char* dest, unsigned long bytes,
                                                  unsigned long* got, bool* end,
                                                  unsigned long timeout)
{
    traceMark("LvDevCtlK230::ReadBuffer start");
    if (got != nullptr) {
        *got = 0;
    }
    if (end != nullptr) {
        *end = false;
    }
    if (dest == nullptr || got == nullptr || end == nullptr || bytes == 0) {
        traceMark("LvDevCtlK230::ReadBuffer error1 end");
        return kBadArgument;
    }
    const std::int64_t start = nowMs();
    Lock lock(m_mutex);
    for (;;) {
        if (m_bCanceled) {
            m_bReadCanceled = true;
            traceMark("LvDevCtlK230::ReadBuffer error2 end");
            return kCancelled;
        }
        if (bytes <= m_ulSizeCanRead) {
            break;
        }
        if (m_bFinished) {
            bytes = m_ulSizeCanRead;  // the rest, possibly nothing
            break;
        }
        if (timedOut(start, timeout)) {
            traceMark("LvDevCtlK230::ReadBuffer error3 end");
            return kBufferTimeout;
        }
        waitStep(lock);
    }
    const std::size_t from = m_readPos;
    lock.unlock();
    if (bytes > 0) {
        const std::size_t first = std::min<std::size_t>(bytes, m_ulTotalSize - from);
        std::memcpy(dest, m_pBufferStart.get() + from, first);
        std::memcpy(dest + first, m_pBufferStart.get(), bytes - first);
    }
    lock.lock();
    *got = bytes;
    *end = m_bFinished && m_ulSizeCanRead == bytes;
    traceMark("LvDevCtlK230::ReadBuffer end");
    return 0;
}

std::uint32_t LvDevCtlK230_LoopBuffer::FinishReadBuf(unsigned long bytes)
{
    traceMark("LvDevCtlK230::FinishReadBuf start");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // consuming more than is readable would hand the writer room the reader still owns
        const auto taken =
            static_cast<std::uint32_t>(std::min<unsigned long>(bytes, m_ulSizeCanRead));
        m_ulSizeCanRead -= taken;
        m_readPos = advance(m_readPos, taken);
        m_ulSizeCanWrite += taken;
    }
    m_changed.notify_all();
    traceMark("LvDevCtlK230::FinishReadBuf end");
    return 0;
}

std::uint32_t LvDevCtlK230_LoopBuffer::FreeBuffer(unsigned long bytes, unsigned long* freed,
                                                  bool* end, unsigned long timeout)
{
    traceMark("LvDevCtlK230::FreeBuffer start");
    if (freed != nullptr) {
        *freed = 0;
    }
    if (end != nullptr) {
        *end = false;
    }
    if (freed == nullptr || end == nullptr || bytes == 0) {
        traceMark("LvDevCtlK230::FreeBuffer error1 end");
        return kBadArgument;
    }
    unsigned long remaining = bytes;
    std::int64_t since = nowMs();
    Lock lock(m_mutex);
    while (remaining > 0) {
        if (m_bCanceled) {
            m_bReadCanceled = true;
            *freed = bytes - remaining;
            traceMark("LvDevCtlK230::FreeBuffer error2 end");
            return kCancelled;
        }
        if (m_ulSizeCanRead > 0) {
            const auto take =
                static_cast<std::uint32_t>(std::min<unsigned long>(remaining, m_ulSizeCanRead));
            m_ulSizeCanRead -= take;
            m_readPos = advance(m_readPos, take);
            m_ulSizeCanWrite += take;
            remaining -= take;
            since = nowMs();
            m_changed.notify_all();
            continue;
        }
        if (m_bFinished) {
            break;  // end of data
        }
        if (timedOut(since, timeout)) {
            *freed = bytes - remaining;
            traceMark("LvDevCtlK230::FreeBuffer error3 end");
            return kBufferTimeout;
        }
        waitStep(lock);
    }
    *freed = bytes - remaining;
    *end = m_bFinished && m_ulSizeCanRead == 0;
    traceMark("LvDevCtlK230::FreeBuffer end");
    return 0;
}

void LvDevCtlK230_LoopBuffer::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(
            m_mutex);  // no waiter misses the flag between look and wait
        m_bCanceled = true;
    }
    m_changed.notify_all();
}

unsigned long LvDevCtlK230_LoopBuffer::ReadableBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ulSizeCanRead;
}
