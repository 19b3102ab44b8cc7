// The system-log and console channels: syslog(3) and the console log file, replaceable in
// tests.
#include "lvplat/SysLog.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>

namespace lv::plat {

namespace {

// The console log in the logs folder, and the older one it is turned over into when full.
constexpr const char* kConsoleLogName = "Console.log";
constexpr const char* kOlderConsoleLogName = "Console.log.1";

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

// The console log: <logs folder>/Console.log, one line per write after the program's name
// and process id, shared by every program of ours (their lines are written whole with
// O_APPEND). Over kMaxConsoleBytes the file becomes Console.log.1 (an older one goes). The
// file is opened again for each line, so it follows the logs folder wherever the environment
// puts it; one that is a link, not a plain file or not the user's own is not written to. A
// line that cannot be written there goes to standard error, never nowhere.
class ConsoleLogSink final : public SysLogSink
{
public:
    void write(SysLogPriority, const std::string& line) override
    {
        std::string text = std::string(program_invocation_short_name) + "[" +
                           std::to_string(::getpid()) + "]: " + line;
        if (text.back() != '\n') {
            text += '\n';
        }
        std::lock_guard lock(m_mutex);  // keeps lines from different threads whole
        if (!appendToLog(text)) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    }

private:
    static constexpr off_t kMaxConsoleBytes = 4 << 20;

    static int openLog(const std::filesystem::path& file)
    {
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return -1;
        }
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool appendToLog(const std::string& text)
    {
        const std::filesystem::path dir = lv::paths::logsDir();
        if (dir.empty() || createDirectories(dir) != 0) {
            return false;
        }
        const std::filesystem::path file = dir / kConsoleLogName;
        int fd = openLog(file);
        if (fd < 0) {
            return false;
        }
        // one program at a time turns a full file over; the others wait and write after it
        (void)::flock(fd, LOCK_EX);
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0 && st.st_size > kMaxConsoleBytes && st.st_nlink > 0) {
            const std::filesystem::path older = dir / kOlderConsoleLogName;
            if (::rename(file.c_str(), older.c_str()) == 0) {
                ::close(fd);  // drops the lock: a waiter writes its line into the older file
                fd = openLog(file);
                if (fd < 0) {
                    return false;
                }
            }
        }
        const bool whole =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return whole;
    }

    std::mutex m_mutex;
};

std::atomic<SysLogSink*> g_sysLogOverride{nullptr};
std::atomic<SysLogSink*> g_consoleOverride{nullptr};

// Never destroyed: other static destructors may still log on the way out. Made in static
// storage, not on the heap: each loaded library (a plug-in, a recognition engine) has its own
// copy of this file, and an unloaded one must leave no block behind that nothing refers to.
template <class Sink>
SysLogSink& lastingSink()
{
    alignas(Sink) static unsigned char storage[sizeof(Sink)];
    static SysLogSink* sink = new (storage) Sink;
    return *sink;
}

SysLogSink& defaultSysLog() { return lastingSink<SyslogSink>(); }

SysLogSink& defaultConsole() { return lastingSink<ConsoleLogSink>(); }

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

std::vector<std::filesystem::path> consoleLogFiles()
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = lv::paths::logsDir();
    if (dir.empty()) {
        return files;
    }
    for (const char* name : {kOlderConsoleLogName, kConsoleLogName}) {
        // a plain file only, as the console log writes only into one
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name, ec))) {
            files.push_back(dir / name);
        }
    }
    return files;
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
