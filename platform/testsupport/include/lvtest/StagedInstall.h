#pragma once

#include <filesystem>
#include <string>

namespace lv::test {

/// `command`'s standard output and error together; its exit status in *status (-1 when it
/// did not exit).
std::string capture(const std::string& command, int* status);

/// `p` quoted for the shell; quotes inside stay part of the name.
std::string shellQuoted(const std::filesystem::path& p);

/// This build installed into a folder of its own, as scripts/run installs it, for tests that
/// run the installed manager as a user does. The folder goes with the object.
class StagedInstall
{
public:
    /// Installs the build tree `binaryDir` with the `cmake` program; a failure leaves ok()
    /// false and the installer's output in log().
    StagedInstall(const std::string& cmake, const std::filesystem::path& binaryDir,
                  const std::string& tag);
    ~StagedInstall();
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    bool ok() const { return m_ok; }
    const std::string& log() const { return m_log; }
    const std::filesystem::path& root() const { return m_root; }

    /// Runs `sourceDir`'s scripts/scan-job on the simulator stack `stack` with this tree's
    /// manager, without a display or the session's scan-job bus. Its output; its exit status
    /// in *status.
    std::string scanJob(const std::filesystem::path& sourceDir, const std::filesystem::path& stack,
                        int* status) const;

private:
    std::filesystem::path m_root;
    std::string m_log;
    bool m_ok = false;
};

}  // namespace lv::test
