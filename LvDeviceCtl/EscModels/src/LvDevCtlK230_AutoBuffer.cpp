// The growing buffer of one face's output stream.
//
// Notes
//   (1) The bytes live in one malloc'ed block that grows geometrically, so appending a page
//       band by band copies each band once; the taker gets that block and frees it with free.
//   (2) A stream whose size is a multiple of 4096 gets one zero byte more when it is handed
//       over, as the page readers downstream expect.
#include "lvesc/LvDevCtlK230_AutoBuffer.h"

#include "EscTrace.h"

#include "lvesc/EscErrors.h"
#include "lvplat/Clock.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

using lv::esc::kBadArgument;
using lv::esc::kCancelled;
using lv::esc::kNoMemory;
using lv::esc::traceMark;

namespace {
constexpr auto kPollStep = std::chrono::milliseconds(100);
constexpr std::uint32_t kFirstCapacity = 64 * 1024;
}  // namespace

LvDevCtlK230_AutoBuffer::~LvDevCtlK230_AutoBuffer() { std::free(m_pBuffer); }

std::uint32_t LvDevCtlK230_AutoBuffer::ResetBuffer()
{
    traceMark("LvDevCtlK230::ResetBuffer start");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCanceled = false;
        m_bFinished = false;
        m_ulSize = 0;
        m_capacity = 0;
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
    }
    traceMark("LvDevCtlK230::ResetBuffer end");
    return 0;
}

std::uint32_t LvDevCtlK230_AutoBuffer::WriteBuffer(const char* data, unsigned long bytes, bool last)
{
    traceMark("LvDevCtlK230::WriteBuffer start");
    if (data == nullptr) {
        traceMark("LvDevCtlK230::WriteBuffer error1 end");
        return kBadArgument;
    }
    if (m_bCanceled) {
        traceMark("LvDevCtlK230::WriteBuffer error2 end");
        return kCancelled;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytes > 0) {
            const std::uint64_t need = static_cast<std::uint64_t>(m_ulSize) + bytes;
            if (need > std::numeric_limits<std::uint32_t>::max()) {
                traceMark("LvDevCtlK230::WriteBuffer error3 end");
                return kNoMemory;
            }
            if (need > m_capacity) {
                std::uint64_t grown = std::max<std::uint64_t>(kFirstCapacity, m_capacity * 2ULL);
                grown = std::min<std::uint64_t>(std::max(grown, need),
                                                std::numeric_limits<std::uint32_t>::max());
                auto* bigger = static_cast<char*>(std::realloc(m_pBuffer, grown));
                if (bigger == nullptr) {
                    traceMark("LvDevCtlK230::WriteBuffer error3 end");
                    return kNoMemory;
                }
                m_pBuffer = bigger;
                m_capacity = static_cast<std::uint32_t>(grown);
            }
            std::memcpy(m_pBuffer + m_ulSize, data, bytes);
            m_ulSize = static_cast<std::uint32_t>(need);
        }
        m_bFinished = last;
    }
    m_changed.notify_all();
    traceMark("LvDevCtlK230::WriteBuffer end");
    return 0;
}

std::uint32_t LvDevCtlK230_AutoBuffer::OutputPtr(char** buffer, unsigned long* size)
{
    traceMark("LvDevCtlK230::OutputPtr start");
    if (buffer != nullptr) {
        *buffer = nullptr;
    }
    if (size != nullptr) {
        *size = 0;
    }
    if (buffer == nullptr || size == nullptr) {
        traceMark("LvDevCtlK230::OutputPtr error1 end");
        return kBadArgument;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_bCanceled) {
            traceMark("LvDevCtlK230::OutputPtr error2 end");
            return kCancelled;
        }
        if (m_bFinished) {
            break;
        }
        lv::clock().waitFor(m_changed, lock, kPollStep);
    }
    if (m_ulSize % 4096 == 0) {
        if (m_ulSize == m_capacity) {
            auto* bigger = static_cast<char*>(std::realloc(m_pBuffer, m_ulSize + 1ULL));
            if (bigger == nullptr) {
                traceMark("LvDevCtlK230::OutputPtr error end");
                return kNoMemory;
            }
            m_pBuffer = bigger;
            m_capacity = m_ulSize + 1;
        }
        m_pBuffer[m_ulSize] = 0;
        ++m_ulSize;
        traceMark("LvDevCtlK230::OutputPtr\u30004K-JPEG");
    }
    *buffer = m_pBuffer;
    *size = m_ulSize;
    m_pBuffer = nullptr;
    m_ulSize = 0;
    m_capacity = 0;
    traceMark("LvDevCtlK230::OutputPtr end");
    return 0;
}

void LvDevCtlK230_AutoBuffer::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCanceled = true;
    }
    m_changed.notify_all();
}

unsigned long LvDevCtlK230_AutoBuffer::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ulSize;
}
