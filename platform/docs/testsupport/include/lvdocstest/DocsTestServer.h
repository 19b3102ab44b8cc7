// A test server of the online document service's protocol (PROTOCOL.md) on 127.0.0.1: over
// TLS under a certificate authority made at test time with openssl, or plain HTTP. It keeps
// what it received; a test scripts its answers and can hold an upload after its first block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::docstest {

struct ReceivedUpload
{
    std::string user;         // from the credentials
    std::string contentType;  // Content-Type
    std::string slug;         // Slug, percent-decoded
    std::string title;        // X-Title, percent-decoded
    std::string query;        // "convert=false&ocr=false"
    std::uint64_t size = 0;   // bytes received
    std::string bytes;        // the body, when it was at most 8 MiB
    bool complete = false;    // the whole announced body arrived
};

class DocsTestServer
{
public:
    /// Makes the authorities and the server certificate in `folder` (TLS) and starts.
    DocsTestServer(const std::filesystem::path& folder, bool tls = true);
    ~DocsTestServer();
    DocsTestServer(const DocsTestServer&) = delete;
    DocsTestServer& operator=(const DocsTestServer&) = delete;

    bool running() const;
    std::string baseUrl() const;
    /// The authority that signed the server's certificate, and one that did not.
    std::filesystem::path caFile() const;
    std::filesystem::path otherCaFile() const;

    /// The account the login accepts (user name with its domain).
    void setAccount(const std::string& user, const std::string& password);
    /// Answers every login with this status (none: by the account).
    void setLoginStatus(std::optional<int> status);
    /// Answers every upload with this status (none: 201).
    void setUploadStatus(std::optional<int> status);
    /// Keeps an upload waiting after its first block until the client goes or release().
    void holdUploads(bool hold);
    /// Keeps every login unanswered until release().
    void holdLogins(bool hold);
    void release();
    /// Waits until an upload is held; false after a safety limit.
    bool waitUntilHeld();
    /// Stops answering (the port closes).
    void stop();

    int logins() const;
    std::vector<ReceivedUpload> uploads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::docstest
