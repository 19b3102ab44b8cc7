// Running the system's command-line programs (ls, journalctl, lsblk...) with an argument
// vector, reading what they print or leaving them this process's own streams. Linux:
// systemCommandRunner(); tests pass a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// Receives a program's standard output, chunk by chunk, in order.
using OutputSink = std::function<void(std::string_view chunk)>;

/// Not thread-safe; the tools use one runner from their main thread.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;

    /// Full path of a system program, looked up in the system's program folders only
    /// (never the caller's PATH); empty when there is none.
    virtual std::string findProgram(std::string_view name) = 0;

    /// Runs argv[0] (a full path) with the other elements as its arguments, each reaching
    /// the program exactly as given. Standard input is empty, standard error is this
    /// process's; standard output goes to `out` (discarded when null) until the program
    /// closes it, and then the program is waited for. 0 with *exitStatus set (128 + signal
    /// number for a killed program), -50 empty argv, -43 missing program, -54 not
    /// executable, -108 no pipe, -4960 other failure (*exitStatus is -1 then).
    [[nodiscard]] virtual std::int32_t run(const std::vector<std::string>& argv,
                                           const OutputSink& out, int* exitStatus) = 0;

    /// Runs argv[0] (a full path) with the other elements as its arguments, each reaching the
    /// program exactly as given, with this process's standard input, output and error, and
    /// waits for it. Codes and *exitStatus as run's.
    [[nodiscard]] virtual std::int32_t runInheriting(const std::vector<std::string>& argv,
                                                     int* exitStatus) = 0;
};

/// posix_spawn and a pipe; programs are found in /usr/bin, /bin, /usr/sbin and /sbin.
CommandRunner& systemCommandRunner();

/// Runs the program and collects its whole standard output into *out (emptied first).
[[nodiscard]] std::int32_t runForText(CommandRunner& runner, const std::vector<std::string>& argv,
                                      std::string* out, int* exitStatus);

}  // namespace lv::plat
