// Xvfb for one test process.
#include "lvtest/XServer.h"

#include "lvtest/TimeScale.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lv::test {

namespace {

constexpr int kDisplayFd = 3;  // where the server writes its display number

}  // namespace

std::string useOwnXServer(int width, int height, double scale)
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe for the server's display number";
    }
    // -terminate: the server ends when its last client, this process, goes; no -noreset
    // needed, as this process is its only client
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-terminate"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
    // its notes on the displays it passes over are no test's output
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return "Xvfb is not installed (scripts/deps installs it)";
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
        return "Xvfb did not start";
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (scale != 1.0) {
        ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    }
    return {};
}

}  // namespace lv::test
