// What the user interface did, one line per event ("status 6", "openErrorWindow 1 0" ...),
// kept for a test and, when a file is named, appended to it for another process (the
// process tests and scripts/scan-job follow a job through it). Any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lv::coord {

class EventLog
{
public:
    /// `file` (optional) receives every line as well.
    explicit EventLog(std::filesystem::path file = {});

    void record(std::string line);
    std::vector<std::string> lines() const;
    void clear();

private:
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;  // guarded by m_mutex
};

}  // namespace lv::coord
