// Layout of the trace file and the walk over its ring, shared by the writer, the dump and
// the reader of another process.
//
// Contents
//   loadU16/loadU32/storeU16/storeU32  native-order fields at any byte offset
//   nextRecordOffset()                 the offset after a record, wrapped into the ring
//   walkRecords()                      whole records newest first, bounded by the ring
//
// Notes
//   (1) Offsets are file offsets: the header is bytes 0-315, the ring 316 to the end.
//   (2) Records are packed from the end of the file downward, the newest lowest; one that
//       does not fit above offset 316 keeps its head at the end of the file and its tail
//       from offset 316 on.
//   (3) Nothing read from the file is trusted: a length below a record header or off the
//       8-byte grid, a position
//       outside the ring or a walk longer than the ring ends the walk.
#pragma once

#include "lvplat/Clock.h"
#include "lvplat/SharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>

namespace lv::core::ring {

inline constexpr std::uint32_t kHeaderSize = 316;
inline constexpr std::uint32_t kRingSize = 0x100000;
inline constexpr std::uint32_t kFileSize = kHeaderSize + kRingSize;  // 1,048,892
inline constexpr std::uint32_t kRecordHeaderSize = 24;
inline constexpr std::uint32_t kMaxRecordSize = 65535;

// header fields
inline constexpr std::size_t kOffRingSize = 0;
inline constexpr std::size_t kOffNewest = 4;     // first byte of the newest record, 0 = empty
inline constexpr std::size_t kOffNewestEnd = 8;  // last byte of the newest record, 0 = empty
inline constexpr std::size_t kOffStartTick = 16;
inline constexpr std::size_t kOffStartTime = 20;  // 8 x u16
inline constexpr std::size_t kOffEeprom = 36;     // 256 bytes
inline constexpr std::size_t kEepromSize = 256;
inline constexpr std::size_t kOffSysInfo = 300;  // 12 bytes

inline std::uint16_t loadU16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t loadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeU16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

/// Takes a trace semaphore without blocking: three tries, 3 ms apart. A busy lock means
/// the record (or dump, or read) is given up, never waited for.
inline bool takeTraceLock(lv::plat::SemaphoreFile& lock)
{
    constexpr int kTries = 3;
    for (int i = 0; i < kTries; ++i) {
        switch (lock.tryWait()) {
            case lv::plat::SemaphoreFile::Try::Taken:
                return true;
            case lv::plat::SemaphoreFile::Try::Failed:
                return false;
            case lv::plat::SemaphoreFile::Try::Busy:
                break;
        }
        if (i + 1 < kTries) {
            lv::clock().sleepFor(std::chrono::milliseconds(3));
        }
    }
    return false;
}

/// True when a record may start at this offset (its length field lies inside the file).
inline bool isRecordOffset(std::uint64_t offset)
{
    return offset >= kHeaderSize && offset + 2 <= kFileSize;
}

/// The offset after a record of `length` bytes at `offset`, wrapped into the ring.
inline std::uint64_t nextRecordOffset(std::uint64_t offset, std::uint32_t length)
{
    std::uint64_t next = offset + length;
    if (next >= kFileSize) {
        next -= kRingSize;
    }
    return next;
}

/// Length of the record at `offset`, or 0 when it cannot be a record there (short, not a
/// multiple of 8, or outside the file).
inline std::uint32_t recordLengthAt(std::span<const std::uint8_t> file, std::uint64_t offset)
{
    if (file.size() < kFileSize || !isRecordOffset(offset)) {
        return 0;
    }
    const std::uint32_t length = loadU16(file.data() + offset);
    // every part of a record is a multiple of 8 bytes
    return length < kRecordHeaderSize || length % 8 != 0 ? 0 : length;
}

/// Calls visit(head, tail) for each whole record, newest first; tail is empty unless the
/// record is split at the end of the file. Stops at an invalid length and before a record
/// that would bring the walk above the ring size (the oldest one is partly overwritten
/// once the ring has wrapped). Returns false when the header's newest offset is invalid.
template <typename Visit>
bool walkRecords(std::span<const std::uint8_t> file, Visit&& visit)
{
    if (file.size() < kFileSize) {
        return false;
    }
    const std::uint32_t newestEnd = loadU32(file.data() + kOffNewestEnd);
    if (newestEnd == 0) {
        return true;  // empty ring
    }
    std::uint64_t offset = loadU32(file.data() + kOffNewest);
    if (!isRecordOffset(offset)) {
        return false;
    }
    std::uint64_t total = 0;
    for (;;) {
        const std::uint32_t length = recordLengthAt(file, offset);
        if (length == 0 || total + length > kRingSize) {
            return true;
        }
        const std::uint64_t headLength = std::min<std::uint64_t>(length, kFileSize - offset);
        const std::span<const std::uint8_t> head = file.subspan(offset, headLength);
        const std::span<const std::uint8_t> tail = file.subspan(kHeaderSize, length - headLength);
        visit(head, tail);
        total += length;
        offset = nextRecordOffset(offset, length);
    }
}

}  // namespace lv::core::ring
