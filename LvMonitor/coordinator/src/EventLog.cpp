// The event lines of the user interface.
#include "lvcoord/EventLog.h"

#include <fstream>

namespace lv::coord {

// Collects event lines in memory and, given a file path, appends them there too, under one mutex.
EventLog::EventLog(std::filesystem::path file) : m_file(std::move(file)) {}

void EventLog::record(std::string line)
{
    std::lock_guard lock(m_mutex);
    if (!m_file.empty()) {
        // Reopened for each line, so closing flushes it before the lock goes.
        std::ofstream out(m_file, std::ios::app);
        out << line << '\n';
    }
    m_lines.push_back(std::move(line));
}

std::vector<std::string> EventLog::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void EventLog::clear()
{
    std::lock_guard lock(m_mutex);
    // Lines already in the file stay.
    m_lines.clear();
}

}  // namespace lv::coord
