// Xvfb, and openbox when asked, for one test process.
#include "lvtest/XServer.h"

#include "lvtest/TimeScale.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lv::test {

namespace {

constexpr int kDisplayFd = 3;  // where the server writes its display number

// Starts `args` (a program looked up in PATH, with its arguments) as a child that ends when
// this process ends, its output thrown away, `keep` (when not -1) given to it as kDisplayFd,
// with `env` as its environment (none: this process's). The child's id, or -1.
pid_t startChild(std::vector<std::string> args, int keep, std::vector<std::string> env = {})
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    // from here only calls that are safe in a child of a program with threads
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(1);  // this process ended already
    }
    if (keep != -1) {
        ::dup2(keep, kDisplayFd);  // without close-on-exec, unlike `keep`
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvpe(argv[0], argv.data(), env.empty() ? environ : envp.data());
    ::_exit(127);
}

// Whether a window manager has taken the display: it names its check window on the root.
bool windowManagerRuns(const std::string& display)
{
    const std::string command =
        "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return false;
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        text += buffer;
    }
    ::pclose(out);
    return text.find("window id") != std::string::npos;
}

// openbox on the display, with a home of its own so that nothing of the user's is read.
std::string startWindowManager(const std::string& display)
{
    char folder[] = "/tmp/lvtest-wm-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return "no home for the window manager";
    }
    const char* path = std::getenv("PATH");
    const pid_t pid =
        startChild({"openbox", "--sm-disable"}, -1,
                   {"DISPLAY=" + display, std::string("HOME=") + folder,
                    std::string("XDG_CONFIG_HOME=") + folder,
                    std::string("XDG_CACHE_HOME=") + folder, std::string("XDG_DATA_HOME=") + folder,
                    std::string("PATH=") + (path != nullptr ? path : "")});
    if (pid < 0) {
        return "openbox could not be started";
    }
    const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds{20});
    while (!windowManagerRuns(display)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return "openbox is not installed or did not start (scripts/deps installs it)";
        }
        if (std::chrono::steady_clock::now() > limit) {
            return "openbox did not take the display";
        }
    }
    return {};
}

}  // namespace

std::string useOwnXServer(int width, int height, double scale, bool windowManager)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe for the server's display number";
    }
    // -noreset: clients come and go (the window manager's probes) before this process comes
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = startChild({"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0",
                                  screen, "-nolisten", "tcp", "-noreset"},
                                 fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return "Xvfb could not be started";
    }
    std::string number;
    const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds{10});
    for (char c = 0; std::chrono::steady_clock::now() < limit && c != '\n';) {
        pollfd in{fds[0], POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) {
            continue;
        }
        if (::read(fds[0], &c, 1) != 1) {
            break;  // the server ended
        }
        if (c >= '0' && c <= '9') {
            number += c;
        }
    }
    ::close(fds[0]);
    if (number.empty()) {
        return "Xvfb is not installed or did not start (scripts/deps installs it)";
    }
    const std::string display = ":" + number;
    if (windowManager) {
        if (std::string failure = startWindowManager(display); !failure.empty()) {
            return failure;
        }
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (scale != 1.0) {
        ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    }
    return {};
}

}  // namespace lv::test
