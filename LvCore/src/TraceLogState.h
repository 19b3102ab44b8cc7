// The process's hold on the trace file, shared by the ring writer and the dump.
#pragma once

#include <cstdint>
#include <filesystem>

namespace lv::core::trace {

/// Keeps the trace mapping in place while alive: TerminateLog and a new InitLog wait for
/// every pin to go before they unmap. data() is null when there is no trace file.
class MappingPin
{
public:
    MappingPin();
    ~MappingPin();
    MappingPin(const MappingPin&) = delete;
    MappingPin& operator=(const MappingPin&) = delete;

    std::uint8_t* data() const { return m_data; }

private:
    std::uint8_t* m_data;
};

/// The trace lock, taken the writers' way (three tries, 3 ms apart). Hold a pin first.
bool lockRing();
void unlockRing();
/// Takes the full mark without waiting, so that it reads 0 (the ring is clear).
void clearFullMark();
/// Creates a missing folder for this user only (0700). 0 or errno.
int ensurePrivateFolder(const std::filesystem::path& dir);
/// Eight u16: year, month, weekday, day, hour, minute, second, sub-second 0-999.
void storeLocalTime(std::uint8_t* p);

/// "dbg_buf.buf_ptr is null, can't write log." in the console log.
void printNoBuffer();

}  // namespace lv::core::trace
