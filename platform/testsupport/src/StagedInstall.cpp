/*
 * Installs a built tree into a temporary folder named after the tag and process id, and runs the
 * scan-job script against that copy. Both steps go through one shell helper that gathers output
 * and exit status, with each path quoted first. The constructor keeps the install's log and
 * result, and the destructor deletes the folder.
 */
#include "lvtest/StagedInstall.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {

namespace fs = std::filesystem;

std::string capture(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    // A shell ended by a signal, or a failed pclose, is reported as -1, apart from real exit codes
    // of 0 to 255.
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Inside single quotes only the quote itself is special, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const fs::path& p)
{
    std::string out = "'";
    for (char ch : p.string()) {
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return out + "'";
}

StagedInstall::StagedInstall(const std::string& cmake, const fs::path& binaryDir,
                             const std::string& tag)
    : m_root(fs::temp_directory_path() / ("lv-" + tag + "-stage-" + std::to_string(getpid())))
{
    int status = 0;
    m_log = capture(shellQuoted(cmake) + " --install " + shellQuoted(binaryDir) + " --prefix " +
                        shellQuoted(m_root),
                    &status);
    m_ok = status == 0;
}

StagedInstall::~StagedInstall()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, ec);
}

std::string StagedInstall::scanJob(const fs::path& sourceDir, const fs::path& stack,
                                   int* status) const
{
    return capture("cd " + shellQuoted(sourceDir) +
                       " && env -u DISPLAY -u WAYLAND_DISPLAY -u LV_SCAN_JOB_BUS LUMIVANE_ROOT=" +
                       shellQuoted(m_root) + " STACK=" + shellQuoted(stack) + " scripts/scan-job",
                   status);
}

}  // namespace lv::test
