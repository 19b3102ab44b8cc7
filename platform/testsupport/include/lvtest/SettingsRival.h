// Another program writing a settings file over and over beside the code under test: in place
// (truncate, then write) the way an editor or a sync tool does, or by renaming a whole new
// file over it the way our own writers do.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace lv::test {

class SettingsRival
{
public:
    enum class Way
    {
        InPlace,
        Rename,
    };

    /// Starts a process that writes `text` to `file` (which exists) about a thousand times a
    /// second until finish(). In place it writes the text in two halves, and every half
    /// second, as a busy machine does to a writer, it is held up for 60 to 300 ms with the
    /// file empty or cut short. Call before the test starts threads of its own.
    SettingsRival(std::filesystem::path file, std::string text, Way way);
    /// Stops the process if finish() was not called.
    ~SettingsRival();
    SettingsRival(const SettingsRival&) = delete;
    SettingsRival& operator=(const SettingsRival&) = delete;

    /// Stops the process and waits for it: the number of whole writes it made, or -1 when one
    /// of its writes failed or the process could not be started.
    int finish();
    /// After finish(): how often the in-place writer found no file at the name (it then
    /// wrote a new one), a moment in which any reader would have taken it for a first start.
    int missingSeen() const { return m_missing; }

private:
    pid_t m_pid = -1;
    int m_stop = -1;   // write end: closing it tells the process to stop
    int m_count = -1;  // read end: the process's counts
    int m_missing = 0;
};

}  // namespace lv::test
