// A private bus and keyring daemon per test process.
#include "lvtest/PrivateKeyring.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lv::test {

namespace {

// Forks and runs args[0], which must be a full path because execv does not search PATH. An fd of
// -1 leaves that stream as the parent has it. Returns the child's id, or -1 when fork fails; a
// program that cannot be run shows only as exit status 127.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdinFd >= 0) {
            dup2(stdinFd, 0);
        }
        if (stdoutFd >= 0) {
            // The copy made by dup2 has no close-on-exec flag, so it outlives execv while the
            // O_CLOEXEC pipe ends close by themselves.
            dup2(stdoutFd, 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// Whether the secret service's name has an owner on the bus yet.
bool secretServiceUp(const std::string& address)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = spawn({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
                             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                            -1, out[1]);
    // While this process still held the write end, the read loop below would never see the end of
    // dbus-send's output.
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text.find("boolean true") != std::string::npos;
}

}  // namespace

PrivateKeyring::PrivateKeyring()
{
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_hadAddress = true;
        m_savedAddress = old;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    m_bus =
        spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, -1, out[1]);
    close(out[1]);
    char c = 0;
    // Read byte by byte up to the newline: the daemon keeps running, so waiting for the end of the
    // stream could block. If it could not start, the stream ends at once and the address stays
    // empty.
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        m_address.push_back(c);
    }
    close(out[0]);
    if (m_address.empty()) {
        return;
    }
    // Set before the keyring daemon is spawned, since execv hands it this environment and it finds
    // the private bus there.
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    m_keyring =
        spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
              in[0], -1);
    close(in[0]);
    const char kPassword[] = "test";  // unlocks the throw-away login collection
    (void)!write(in[1], kPassword, sizeof kPassword - 1);
    // Closing the last write end marks the end of the password, which is sent without a newline or
    // terminating zero.
    close(in[1]);
    // Waiting for the daemon to start is setup, not a measured time.
    for (int i = 0; i < 100 && !m_ready; ++i) {
        // At most 100 probes with 50 ms pauses, so about 5 s plus the probes' own time; after that
        // m_ready stays false.
        m_ready = secretServiceUp(m_address);
        if (!m_ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring goes first, while its bus still runs; stop() also waits for each child, so none
    // is left as a zombie.
    stop(m_keyring);
    stop(m_bus);
    if (m_hadAddress) {
        setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace lv::test
