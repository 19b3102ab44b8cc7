// posix_spawn with an argument vector, never a shell.
#include "Spawn.h"

#include "lvplat/OsErrors.h"

#include <cerrno>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process straight from an argument list and later collects its exit status.
// spawnProcess() lays null-terminated pointer arrays over the caller's strings, resets the signal
// state through a spawn attribute and maps the error number to an os code. The pid it fills in
// goes to waitForExit(), which reaps the child, so a pid can be waited for successfully only once.
extern char** environ;

namespace lv::plat::detail {

namespace {

std::int32_t spawnCode(int err)
{
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return os::fnfErr;
        case EACCES:
        case EPERM:
        case ENOEXEC:
            return os::permErr;
        default:
            return os::genericFailure;
    }
}

}  // namespace

std::int32_t spawnProcess(const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t* actions, pid_t* pid,
                          const std::vector<std::string>* environment)
{
    if (args.empty() || args[0].empty()) {
        return os::paramErr;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        // The pointers borrow the caller's strings, which must stay unchanged until the spawn call
        // returns. The cast only satisfies the char* const[] parameter type.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        envp.reserve(environment->size() + 1);
        for (const std::string& e : *environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
    }
    // An empty but non-null environment gives the child no variables at all, because envp still
    // holds its terminator.
    char* const* env = environment != nullptr ? envp.data() : environ;

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return os::genericFailure;
    }
    // A child must not inherit what this process ignores or blocks (test limits, Qt).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const bool searchPath = args[0].find('/') == std::string::npos;
    const int rc = searchPath ? posix_spawnp(pid, argv[0], actions, &attr, argv.data(), env)
                              : posix_spawn(pid, argv[0], actions, &attr, argv.data(), env);
    posix_spawnattr_destroy(&attr);
    // The posix_spawn functions return the error number themselves, so rc is mapped here and errno
    // is not consulted.
    return rc == 0 ? os::noErr : spawnCode(rc);
}

int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        // A signal handled in this process can interrupt the wait while the child still runs,
        // hence the retry on EINTR.
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // A child killed by signal 9 gives 137, the convention shells use.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace lv::plat::detail
