// The recording mail client.
#include "lvdesttest/FakeMailClient.h"

#include <cstdlib>
#include <fstream>

namespace lv::desttest {

namespace fs = std::filesystem;

FakeMailClient::FakeMailClient(const fs::path& folder) : m_record(folder / "mail-client-argv")
{
    const fs::path bin = folder / "mail-bin";
    fs::create_directories(bin);
    // each argument ended by a NUL byte; FAKE_MAIL_EXIT names its exit status (as xdg-email
    // ends with 3 when no mail program can be found)
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\n"
                                        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                                     << m_record.string()
                                     << "'\n"
                                        "exit \"${FAKE_MAIL_EXIT:-0}\"\n";
    // The temporary stream above closed at the end of its statement, so the script is complete on
    // disk before it becomes executable.
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    // The folder goes in front of the old PATH, so a lookup of xdg-email meets the fake before an
    // installed one, while the shell's other commands are still found.
    setenv("PATH", (bin.string() + ":" + m_savedPath).c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder / "etc-xdg").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "share").c_str(), 1);
}

FakeMailClient::~FakeMailClient()
{
    setenv("PATH", m_savedPath.c_str(), 1);
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_DATA_DIRS");
}

bool FakeMailClient::ran() const
{
    std::error_code ec;
    // The script's redirection creates the record even for a run without arguments, so ran() can
    // be true while arguments() is empty.
    return fs::exists(m_record, ec);
}

std::vector<std::string> FakeMailClient::arguments() const
{
    std::ifstream in(m_record, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    // Splitting at NUL keeps newlines and empty arguments intact, and the last terminator adds no
    // extra entry.
    while (std::getline(in, arg, '\0')) {
        args.push_back(arg);
    }
    return args;
}

std::vector<std::string> FakeMailClient::attachments() const
{
    const std::vector<std::string> args = arguments();
    std::vector<std::string> files;
    // The bound leaves out a final "--attach" with no value after it. The inner increment steps
    // over the value, so "--attach a --attach b" gives a and b.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--attach") {
            files.push_back(args[++i]);
        }
    }
    return files;
}

}  // namespace lv::desttest
