// A mail client for tests: a fake xdg-email put first on PATH that records its arguments
// (each one as it arrived), and default-applications lists of the test's own, so that no
// setting of the machine decides the client. The environment is restored at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lv::desttest {

class FakeMailClient
{
public:
    /// folder: where the program and its record go (the test's temporary home).
    explicit FakeMailClient(const std::filesystem::path& folder);
    ~FakeMailClient();
    FakeMailClient(const FakeMailClient&) = delete;
    FakeMailClient& operator=(const FakeMailClient&) = delete;

    /// The arguments of its last run; empty when it never ran.
    std::vector<std::string> arguments() const;
    /// The "--attach" values of its last run.
    std::vector<std::string> attachments() const;
    bool ran() const;

private:
    std::filesystem::path m_record;
    std::string m_savedPath;
};

}  // namespace lv::desttest
