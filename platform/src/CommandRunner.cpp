// System programs started with posix_spawn, their output read through a pipe.
#include "lvplat/CommandRunner.h"

#include "Spawn.h"

#include "lvplat/OsErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::plat {

namespace {

// Only the system's own folders: a program of the same name earlier in a user's PATH
// must not receive what the tools run.
constexpr const char* kProgramFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

// Holds no state of its own, so the one shared instance can serve several callers at once.
class SystemCommandRunner final : public CommandRunner
{
public:
    std::string findProgram(std::string_view name) override
    {
        // A slash would let a name such as "../x" lead out of the fixed folders.
        if (name.empty() || name.find('/') != std::string_view::npos) {
            return {};
        }
        for (const char* folder : kProgramFolders) {
            std::string candidate = std::string(folder) + "/" + std::string(name);
            struct stat st;
            // stat follows links, so a link to a regular file counts. access alone would also
            // accept a folder, where X_OK means search permission.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return {};
    }

    std::int32_t run(const std::vector<std::string>& argv, const OutputSink& out,
                     int* exitStatus) override
    {
        *exitStatus = -1;
        if (argv.empty() || argv[0].empty()) {
            return os::paramErr;
        }
        int fds[2];
        // With O_CLOEXEC, a program started by another thread does not inherit the write end and
        // hold off the end of the output. The copy that dup2 makes on descriptor 1 lacks the flag
        // and survives the exec.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return os::memFullErr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        pid_t child = 0;
        const std::int32_t rc = detail::spawnProcess(argv, &actions, &child);
        // The parent's write end must be closed before drain: while it stayed open, read would
        // never report the end.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != os::noErr) {
            ::close(fds[0]);
            return rc;
        }
        // Reading comes before waiting: a child with more output than the pipe holds would block,
        // and the wait would never end.
        drain(fds[0], out);
        ::close(fds[0]);
        *exitStatus = detail::waitForExit(child);
        // A program that ran and failed still gives noErr; its own result is in exitStatus.
        return *exitStatus < 0 ? os::genericFailure : os::noErr;
    }

    std::int32_t runInheriting(const std::vector<std::string>& argv, int* exitStatus) override
    {
        *exitStatus = -1;
        if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
            return os::paramErr;  // never a program found through the caller's PATH
        }
        pid_t child = 0;
        if (const std::int32_t rc = detail::spawnProcess(argv, nullptr, &child); rc != os::noErr) {
            return rc;
        }
        *exitStatus = detail::waitForExit(child);
        return *exitStatus < 0 ? os::genericFailure : os::noErr;
    }

private:
    // Reads until the program closes its end, so that it never blocks on a full pipe.
    static void drain(int fd, const OutputSink& out)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A read error ends the loop just as the end of the output does, and run does not
            // report it.
            if (n <= 0) {
                return;
            }
            if (out) {
                // The view is valid only during this call, as the next read overwrites the buffer.
                out(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
    }
};

}  // namespace

CommandRunner& systemCommandRunner()
{
    static SystemCommandRunner runner;
    return runner;
}

std::int32_t runForText(CommandRunner& runner, const std::vector<std::string>& argv,
                        std::string* out, int* exitStatus)
{
    // Text received before a failure stays in the string.
    out->clear();
    return runner.run(
        argv, [out](std::string_view chunk) { out->append(chunk); }, exitStatus);
}

}  // namespace lv::plat
