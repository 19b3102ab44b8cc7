// The system-log and console channels: syslog(3) and standard error, replaceable in tests.
#include "lvplat/SysLog.h"

#include <atomic>
#include <cstdio>
#include <syslog.h>

namespace lv::plat {

namespace {

class SyslogSink final : public SysLogSink
{
public:
    SyslogSink()
    {
        // openlog keeps the pointer, so the ident must live as long as the process
        static const char kIdent[] = "Lumivane Manager";
        ::openlog(kIdent, LOG_PID, LOG_USER);
    }

    void write(SysLogPriority priority, const std::string& line) override
    {
        ::syslog(toSyslog(priority), "%s", line.c_str());
    }

private:
    static int toSyslog(SysLogPriority priority)
    {
        switch (priority) {
            case SysLogPriority::Error:
                return LOG_ERR;
            case SysLogPriority::Warning:
                return LOG_WARNING;
            case SysLogPriority::Notice:
                return LOG_NOTICE;
            case SysLogPriority::Info:
                break;
        }
        return LOG_INFO;
    }
};

class StderrSink final : public SysLogSink
{
public:
    void write(SysLogPriority, const std::string& line) override
    {
        std::lock_guard lock(m_mutex);  // keeps lines from different threads whole
        std::fwrite(line.data(), 1, line.size(), stderr);
        if (line.empty() || line.back() != '\n') {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    std::mutex m_mutex;
};

std::atomic<SysLogSink*> g_sysLogOverride{nullptr};
std::atomic<SysLogSink*> g_consoleOverride{nullptr};

// Never destroyed: other static destructors may still log on the way out.
SysLogSink& defaultSysLog()
{
    static SysLogSink* sink = new SyslogSink;
    return *sink;
}

SysLogSink& defaultConsole()
{
    static SysLogSink* sink = new StderrSink;
    return *sink;
}

}  // namespace

SysLogSink& sysLog()
{
    SysLogSink* s = g_sysLogOverride.load(std::memory_order_acquire);
    return s ? *s : defaultSysLog();
}

void setSysLogForTesting(SysLogSink* sink)
{
    g_sysLogOverride.store(sink, std::memory_order_release);
}

SysLogSink& console()
{
    SysLogSink* s = g_consoleOverride.load(std::memory_order_acquire);
    return s ? *s : defaultConsole();
}

void setConsoleForTesting(SysLogSink* sink)
{
    g_consoleOverride.store(sink, std::memory_order_release);
}

void RecordingSysLog::write(SysLogPriority priority, const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({priority, line});
}

std::vector<RecordingSysLog::Entry> RecordingSysLog::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

}  // namespace lv::plat
