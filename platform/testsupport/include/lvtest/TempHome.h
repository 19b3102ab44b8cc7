// A fresh temporary HOME with the XDG folders inside it, for the life of a test.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lv::test {

/// Sets HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
/// XDG_RUNTIME_DIR to folders under a new temporary directory, LUMIVANE_ROOT to a suite
/// folder there, CUPS_SERVER to a print server that does not exist, and a shared-name prefix
/// unique to the test, and restores everything (and removes the folder) when destroyed.
/// Not thread-safe: create it on the test's main thread before starting others.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }

private:
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::string>> m_saved;  // name, value ("\1" = unset)
};

}  // namespace lv::test
