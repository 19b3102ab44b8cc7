// Another program writing a settings file beside the code under test.
#include "lvtest/SettingsRival.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {

namespace {

std::int64_t nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// nanosleep writes the time still left back into t, so a signal resumes the pause instead of
// restarting it. For 1500 ms, t starts as 1 s and 500000000 ns.
void holdUp(int ms)
{
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Carries on after short writes and interrupting signals; a write that moves nothing counts as
// failure, so the loop cannot spin forever.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The second process: only system calls from here on (the test program may have threads).
[[noreturn]] void rivalLoop(const char* file, const char* temp, const std::string& text,
                            SettingsRival::Way way, int stopFd, int countFd)
{
    // how long a busy machine holds the writer up, in turn, each time it does
    static constexpr int kHoldUpsMs[] = {60, 150, 300, 100};
    constexpr std::int64_t kFreeMs = 500;  // between two hold-ups
    const std::size_t half = text.size() / 2;
    int rounds = 0;
    int missing = 0;
    bool failed = false;
    unsigned holdUps = 0;
    std::int64_t nextHoldUp = nowMs() + kFreeMs;
    pollfd stop{stopFd, POLLIN, 0};
    // Looks without waiting. Nothing is ever written to this pipe: the parent closing its end
    // raises a hang-up, which makes poll return 1. The parent's death has the same effect, so the
    // rival does not outlive the test program.
    while (!failed && ::poll(&stop, 1, 0) == 0) {
        if (way == SettingsRival::Way::InPlace) {
            int fd = ::open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                ++missing;  // the file's name stood empty: it writes the file anew
                fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            }
            if (fd < 0) {
                failed = true;
                break;
            }
            // Decided once per round, so both halves of the write agree. The first four hold-ups
            // are 60 ms empty, 150 ms half written, 300 ms empty and 100 ms half written, then the
            // cycle repeats.
            const bool heldUp = nowMs() >= nextHoldUp;
            const int heldMs = kHoldUpsMs[holdUps % std::size(kHoldUpsMs)];
            if (heldUp && holdUps % 2 == 0) {
                holdUp(heldMs);  // the file stands empty
            }
            failed = !writeAll(fd, text.data(), half);
            if (heldUp && holdUps % 2 == 1) {
                holdUp(heldMs);  // the file stands cut short
            }
            failed = failed || !writeAll(fd, text.data() + half, text.size() - half);
            // close stands first so that it runs even when a write has failed already.
            failed = ::close(fd) != 0 || failed;
            if (heldUp) {
                ++holdUps;
                // Counted from the end of the held-up round, so a long hold-up does not eat into
                // the free time after it.
                nextHoldUp = nowMs() + kFreeMs;
            }
        } else {
            // The whole text goes to a second file that rename then puts in place in one step, so
            // readers find either the old or the new content, never a part. The missing count
            // stays 0 this way.
            const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            failed = fd < 0 || !writeAll(fd, text.data(), text.size());
            failed = (fd >= 0 && ::close(fd) != 0) || failed;
            failed = failed || ::rename(temp, file) != 0;
        }
        rounds += failed ? 0 : 1;
        holdUp(1);  // a program that writes settings, not a loop that never lets go of them
    }
    // These few bytes fit in the empty pipe, so the write does not wait for the parent to read.
    const int counts[2] = {rounds, missing};
    (void)!::write(countFd, counts, sizeof counts);
    ::_exit(failed ? 1 : 0);
}

}  // namespace

SettingsRival::SettingsRival(std::filesystem::path file, std::string text, Way way)
{
    int stop[2];
    int count[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(count, O_CLOEXEC) != 0) {
        ::close(stop[0]);
        ::close(stop[1]);
        return;
    }
    // Both strings are built before the fork, because allocating memory in the child of a threaded
    // program could hang on a lock another thread held.
    const std::string path = file.string();
    const std::string temp = path + ".rival";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(stop[1]);
        ::close(count[0]);
        rivalLoop(path.c_str(), temp.c_str(), text, way, stop[0], count[1]);
    }
    ::close(stop[0]);
    ::close(count[1]);
    m_stop = stop[1];
    m_count = count[0];
    if (m_pid < 0) {
        ::close(m_stop);
        ::close(m_count);
        m_stop = m_count = -1;
    }
}

SettingsRival::~SettingsRival() { (void)finish(); }

// Closing the stop pipe lets the child finish its round, send its counts and exit; the read waits
// for that. Returns the completed rounds, or -1 when the child failed or was killed. A second call
// also returns -1, which makes the destructor harmless after an explicit call.
int SettingsRival::finish()
{
    if (m_pid <= 0) {
        return -1;
    }
    ::close(m_stop);
    // Stays at -1 rounds if the child dies before reporting: the read then meets the end of the
    // pipe.
    int counts[2] = {-1, 0};
    if (::read(m_count, counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) {
        counts[0] = -1;
    }
    const int rounds = counts[0];
    m_missing = counts[1];
    ::close(m_count);
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rounds : -1;
}

}  // namespace lv::test
