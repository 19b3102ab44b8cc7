// The system-log channel: syslog(3) in production, a recording sink in tests.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lv::plat {

enum class SysLogPriority
{
    Error,
    Warning,
    Notice,
    Info,
};

/// Thread-safe.
class SysLogSink
{
public:
    virtual ~SysLogSink() = default;
    /// Sends one line as plain text (never as a format).
    virtual void write(SysLogPriority priority, const std::string& line) = 0;
};

/// The process's sink: syslog(3) unless a test installed another.
SysLogSink& sysLog();
void setSysLogForTesting(SysLogSink* sink);  // null restores syslog

/// Console channel (the second trace channel, and the notes of every program of ours): the
/// console log, <logs folder>/Console.log, in production, each line after the program's
/// name and process id; standard error only when that file cannot be written.
SysLogSink& console();
void setConsoleForTesting(SysLogSink* sink);
/// The console log's files that exist in the logs folder, the turned-over older one first:
/// what a collection of the logs takes.
std::vector<std::filesystem::path> consoleLogFiles();

/// Keeps every line, for tests.
class RecordingSysLog final : public SysLogSink
{
public:
    struct Entry
    {
        SysLogPriority priority;
        std::string line;
    };
    void write(SysLogPriority priority, const std::string& line) override;
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;  // guarded by m_mutex
};

}  // namespace lv::plat
