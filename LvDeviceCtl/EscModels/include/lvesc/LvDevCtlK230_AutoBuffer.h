// The growing buffer that collects one face's output stream of one page.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

/// One appending thread (an imaging thread) and one taking thread (the main scan thread);
/// the owner may call Cancel() from any thread. Results: 0, lv::esc::kNoMemory,
/// kBadArgument, kCancelled.
class LvDevCtlK230_AutoBuffer
{
public:
    LvDevCtlK230_AutoBuffer() = default;
    ~LvDevCtlK230_AutoBuffer();
    LvDevCtlK230_AutoBuffer(const LvDevCtlK230_AutoBuffer&) = delete;
    LvDevCtlK230_AutoBuffer& operator=(const LvDevCtlK230_AutoBuffer&) = delete;

    /// Empties the buffer and clears both flags. Always 0.
    [[nodiscard]] std::uint32_t ResetBuffer();
    /// Appends `bytes`; `last` marks the stream finished (0 bytes with last only marks it).
    /// kBadArgument for null data, kCancelled after Cancel(), kNoMemory (nothing changes).
    [[nodiscard]] std::uint32_t WriteBuffer(const char* data, unsigned long bytes, bool last);
    /// Waits until the stream is finished, then hands it over: *buffer (malloc'ed, freed by
    /// the caller with free) and *size; the buffer is empty afterwards. A stream whose size
    /// is a multiple of 4096 (0 included) gets one zero byte more. Both outputs are null/0
    /// on failure: kBadArgument, kCancelled, kNoMemory (the stream stays).
    [[nodiscard]] std::uint32_t OutputPtr(char** buffer, unsigned long* size);

    /// Owner: ends the wait of OutputPtr and refuses further appends until the next reset.
    void Cancel();
    bool Finished() const { return m_bFinished.load(); }
    bool Canceled() const { return m_bCanceled.load(); }
    /// Bytes held.
    unsigned long Size() const;

private:
    std::atomic<bool> m_bCanceled{false};
    std::atomic<bool> m_bFinished{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_ulSize = 0;    // guarded by m_mutex
    std::uint32_t m_capacity = 0;  // guarded by m_mutex; bytes allocated
    char* m_pBuffer = nullptr;     // guarded by m_mutex; malloc'ed, null when empty
};
