// Temporary HOME and XDG folders for tests.
#include "lvtest/TempHome.h"

#include "lvplat/Paths.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace lv::test {

namespace fs = std::filesystem;

namespace {
const char* const kVars[][2] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_RUNTIME_DIR", "run"},
};
}  // namespace

TempHome::TempHome()
{
    std::string tmpl = (fs::temp_directory_path() / "lvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_root = tmpl;
    for (const auto& v : kVars) {
        const char* old = std::getenv(v[0]);
        m_saved.emplace_back(v[0], old ? old : "\1");
        const fs::path p = m_root / v[1];
        fs::create_directories(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        setenv(v[0], p.c_str(), 1);
    }
    const char* old = std::getenv("LUMIVANE_ROOT");
    m_saved.emplace_back("LUMIVANE_ROOT", old ? old : "\1");
    fs::create_directories(m_root / "root");
    setenv("LUMIVANE_ROOT", (m_root / "root").c_str(), 1);
    // No print server: the desktop's printers (a default printer among them) never change
    // what a test's print dialog offers. A test that prints through a queue of its own
    // points this at its own server.
    const char* cups = std::getenv("CUPS_SERVER");
    m_saved.emplace_back("CUPS_SERVER", cups ? cups : "\1");
    setenv("CUPS_SERVER", (m_root / "run/no-print-server").c_str(), 1);
    paths::setSharedNamePrefixForTesting("lvt" + std::to_string(getpid()) + "_" +
                                         m_root.filename().string().substr(7) + ".");
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value == "\1") {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    paths::setSharedNamePrefixForTesting("");
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

}  // namespace lv::test
