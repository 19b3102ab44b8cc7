// The trace ring seen from another process: a copy taken under the lock, then walked.
#include "lvcore/TraceReader.h"

#include "TraceLogRing.h"

#include "lvplat/Paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lv::core {

namespace {

// The writer maps this same path, and open() below names the same two lock files. A change on one
// side alone would leave the reader without a trace.
std::filesystem::path traceFile() { return lv::paths::logsDir() / ".lvlogbuf.sharemem0001"; }

// Joins the two parts first, because the end of the file can split even the 24-byte record header.
// walkRecords passes no record shorter than that header, so the subtraction for body cannot go
// below zero.
TraceRecordCopy copyRecord(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail)
{
    using namespace ring;
    TraceRecordCopy r;
    r.bytes.assign(head.begin(), head.end());
    r.bytes.insert(r.bytes.end(), tail.begin(), tail.end());
    const std::uint8_t* b = r.bytes.data();
    r.id = loadU16(b + 2);
    r.tick = loadU32(b + 4);
    r.processId = loadU32(b + 8);
    r.threadId = loadU32(b + 12);
    // the text area sits at the end; a damaged length leaves everything to the data
    const std::size_t body = r.bytes.size() - kRecordHeaderSize;
    const std::size_t textArea = std::min<std::size_t>(loadU16(b + 16), body);
    // The record stores no data length, so data comes back with its zero padding: 5 bytes written
    // are read as 8. For a 48-byte record with a text area of 16, body is 24, data takes 8 and the
    // text area the last 16.
    r.data.assign(b + kRecordHeaderSize, b + kRecordHeaderSize + (body - textArea));
    const auto* text = reinterpret_cast<const char*>(b + kRecordHeaderSize + body - textArea);
    r.text.assign(text, std::find(text, text + textArea, '\0'));
    return r;
}

}  // namespace

// Closing first lets a second call start afresh. The trace file is only checked for here; each
// read() opens it by path again.
std::int32_t TraceReader::open()
{
    m_lock.close();
    m_fullMark.close();
    std::filesystem::path lock;
    std::filesystem::path fullMark;
    if (lv::paths::sharedLockFile("lvlogbuf.semlock0001", &lock) != 0 ||
        lv::paths::sharedLockFile("lvlogbuf.Fulllock0001", &fullMark) != 0 ||
        lv::plat::SemaphoreFile::open(lock, &m_lock) != 0 ||
        lv::plat::SemaphoreFile::open(fullMark, &m_fullMark) != 0) {
        m_lock.close();
        return kTraceReadNoLock;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(traceFile(), ec)) {
        m_lock.close();
        m_fullMark.close();
        return kTraceReadNoFile;
    }
    return kTraceReadOk;
}

std::int32_t TraceReader::read(TraceSnapshot* out)
{
    *out = TraceSnapshot{};
    if (!m_lock.isOpen()) {
        return kTraceReadNotOpen;
    }
    // a copy keeps the walk off the live file: a writer or a new start of the main
    // application cannot change it under us
    std::vector<std::uint8_t> file(ring::kFileSize);
    // The buffer is allocated before this point to keep the hold short: a writer gives up after
    // three tries and loses its record.
    if (!ring::takeTraceLock(m_lock)) {
        return kTraceReadBusy;
    }
    std::ifstream in(traceFile(), std::ios::binary);
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The outcome is noted here and judged after the post, so a failed read still releases the
    // lock.
    const bool opened = in.is_open();
    const std::streamsize got = in.gcount();
    // Read under the lock, so the mark belongs to the same moment as the copy.
    out->wrapped = m_fullMark.value() > 0;
    (void)m_lock.post();
    if (!opened) {
        return kTraceReadNoFile;
    }
    // A file that is zero-filled but not yet set up by InitLog has 0 in this field and is refused.
    if (got != static_cast<std::streamsize>(file.size()) ||
        ring::loadU32(file.data() + ring::kOffRingSize) != ring::kRingSize) {
        return kTraceReadMalformed;
    }
    std::copy_n(file.begin(), out->header.size(), out->header.begin());
    const bool ok = ring::walkRecords(
        file, [&](std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
            out->records.push_back(copyRecord(head, tail));
        });
    if (!ok) {
        out->records.clear();
        return kTraceReadMalformed;
    }
    return kTraceReadOk;
}

}  // namespace lv::core
