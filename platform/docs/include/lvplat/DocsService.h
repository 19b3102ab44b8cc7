// The online document service's client: a login and the upload of PDF files, one request at
// a time, each on a worker thread of its own, with every outcome delivered on the main
// thread. The wire protocol is in PROTOCOL.md next to this library. Certificates are always
// checked; plain HTTP is accepted only for a loopback address. Credentials are kept in
// memory only and never logged. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lv::plat {

/// Failure domains. A transport failure (no connection, TLS refused, timeout) has the
/// transport domain and the transfer library's code; a refused login (401, 403) and a file
/// the service refuses as too large (400) have the service domain and the HTTP status;
/// another HTTP status has the status domain; a refusal before any traffic has its own
/// domain (below) with -1005, 256 or -1006.
inline constexpr const char* kDocsTransportDomain = "NSURLErrorDomain";
inline constexpr const char* kDocsServiceDomain = "jp.co.orv.docsservice";
inline constexpr const char* kDocsStatusDomain = "docs http status";

/// A request during which nothing moved (the service stopped reading the upload, or never
/// answers) for this long ends with the transport domain and kDocsStalled.
inline constexpr std::chrono::seconds kDocsStallLimit{30};
inline constexpr std::int32_t kDocsStalled = 28;  // the transfer library's time-out code

/// Transport codes (the transfer library's) that the destination tells the user apart.
inline constexpr std::int32_t kDocsHostNotFound = 6;    // the address's host name does not resolve
inline constexpr std::int32_t kDocsConnectFailed = 7;   // refused, or the host cannot be reached
inline constexpr std::int32_t kDocsUntrustedPeer = 60;  // a certificate this system does not trust

/// Codes of the refusals before any traffic.
inline constexpr std::int32_t kDocsWrongType = -1005;  // not a PDF (or no path)
inline constexpr std::int32_t kDocsNoFile = 256;       // missing or unreadable
inline constexpr std::int32_t kDocsNoService = -1006;  // no usable service address

struct DocsError
{
    std::string domain;
    std::int32_t code = 0;
};

/// Where the service is: the base address ("https://host[:port]/path", or "http://" for a
/// loopback address only) and an extra certificate authority file (empty: the system's).
struct DocsServiceConfig
{
    std::string baseUrl;
    std::filesystem::path caFile;
};

/// Shortens kDocsStallLimit for the tests of a stall; zero restores it.
void setDocsStallLimitForTesting(std::chrono::seconds limit);

/// What the session tells its owner, always on the main thread.
class DocsSessionDelegate
{
public:
    virtual ~DocsSessionDelegate() = default;
    /// Once per logIn(): no error on success (a 304 counts as success).
    virtual void loginFinished(const std::optional<DocsError>& error) = 0;
    /// Bytes of the current file sent so far, of its total.
    virtual void uploadingSize(std::uint64_t sent, std::uint64_t total) = 0;
    /// Once per uploadFile() that was not cancelled.
    virtual void uploadedFile(const std::optional<DocsError>& error) = 0;
};

class DocsSession
{
public:
    DocsSession(DocsServiceConfig config, DocsSessionDelegate& delegate);
    /// Cancels a running request and waits for its thread.
    ~DocsSession();
    DocsSession(const DocsSession&) = delete;
    DocsSession& operator=(const DocsSession&) = delete;

    /// Keeps the credentials and starts the login; 0, or -50 for an empty argument (no
    /// traffic, no callback).
    std::int32_t logInWithUserName(const std::string& user, const std::string& password);
    /// Uploads one PDF file, streamed from the open file; every outcome, also a refusal
    /// before any traffic, arrives at uploadedFile().
    void uploadFileWithPath(const std::filesystem::path& file);
    /// Stops the running upload; no callback of it arrives afterwards.
    void cancelUpload();
    /// Stops the running login (a service that does not answer); no callback of it arrives
    /// afterwards, and its connection closes within a second.
    void cancelLogin();
    /// Whether a request is running.
    bool busy() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace lv::plat
