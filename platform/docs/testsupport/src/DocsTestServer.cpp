/*
 * Runs an HTTP or HTTPS server on a loopback port in its own thread and lets a test steer its
 * answers while it runs. The constructor makes the certificates, registers the two POST handlers,
 * binds and starts listening; it returns once the server is accepting. Handlers run on the
 * library's threads and meet the test's calls in one shared state under a mutex, with a condition
 * variable for holding and releasing requests. Stopping wakes held requests first, then closes the
 * server and joins the thread, which has to happen before the shared state is destroyed.
 */
#include "lvdocstest/DocsTestServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lv::docstest {

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and waits for it, so its output files are ready for the next
// step. The tool's own output is discarded; a failure shows only as the exception carrying the
// command text.
void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("test server: failed: " + command);
    }
}

// Single quotes keep blanks in a path from splitting it into several shell words; the path itself
// must contain no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

/// An authority (name.pem, name.key) made with openssl.
void makeAuthority(const fs::path& folder, const std::string& name)
{
    // With -nodes the key is stored without a passphrase, so openssl has nothing to ask for and
    // cannot stall the test.
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Lumivane test " +
        name + "' -keyout " + quoted(folder / (name + ".key")) + " -out " +
        quoted(folder / (name + ".pem")));
}

/// user and password of a Basic authorization header ("" when there is none).
std::pair<std::string, std::string> basicCredentials(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    if (header.rfind("Basic ", 0) != 0) {
        return {};
    }
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    int bits = 0;
    unsigned value = 0;
    // Each base64 character adds 6 bits, and a byte is taken out as soon as 8 are there. For
    // "YTpi", Y=24 and T=19 give 1555 in 12 bits; shifted right by 4 that is 97, 'a', and 4 bits
    // stay for the next byte. The whole decodes to "a:b".
    for (const char c : header.substr(6)) {
        const std::size_t at = kAlphabet.find(c);
        // Padding '=' is not in the alphabet, so it ends the decoding here.
        if (at == std::string::npos) {
            break;
        }
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    // Splits at the first colon, so a password may contain colons itself.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    return {decoded.substr(0, colon), decoded.substr(colon + 1)};
}

}  // namespace

// State shared by the test's thread and the request handlers. The folder, scheme, server and port
// are set during construction and only read afterwards; the fields from user down to uploads are
// guarded by the mutex.
struct DocsTestServer::Impl
{
    fs::path folder;
    bool tls = true;
    std::unique_ptr<httplib::Server> server;
    // Must be joined before this struct goes, since destroying a joinable std::thread ends the
    // process.
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    // Serves both directions: a handler announces that it holds an upload, and release() wakes the
    // handlers. Each waiter checks its own flag, so wake-ups meant for another do no harm.
    std::condition_variable changed;
    std::string user;
    std::string password;
    std::optional<int> loginStatus;
    std::optional<int> uploadStatus;
    bool hold = false;
    bool holdLogins = false;
    bool held = false;
    // Set by release() and not cleared again: later requests pass a hold without waiting.
    bool released = false;
    int logins = 0;
    std::vector<ReceivedUpload> uploads;
};

DocsTestServer::DocsTestServer(const fs::path& folder, bool tls) : m_impl(std::make_unique<Impl>())
{
    Impl& s = *m_impl;
    s.folder = folder;
    s.tls = tls;
    fs::create_directories(folder);
    if (tls) {
        makeAuthority(folder, "ca");
        // Has its own key and signs nothing, so a client that trusts only this authority must
        // refuse the server.
        makeAuthority(folder, "other");
        // Clients check the address they connect to against these alternative names. The temporary
        // stream closes at the end of the statement, so the file is complete before openssl reads
        // it.
        std::ofstream(folder / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -subj '/CN=127.0.0.1' -keyout " +
            quoted(folder / "server.key") + " -out " + quoted(folder / "server.csr"));
        run("openssl x509 -req -days 2 -in " + quoted(folder / "server.csr") + " -CA " +
            quoted(folder / "ca.pem") + " -CAkey " + quoted(folder / "ca.key") +
            " -CAcreateserial -extfile " + quoted(folder / "ext.cnf") + " -out " +
            quoted(folder / "server.pem"));
        s.server = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(),
                                                        (folder / "server.key").c_str());
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    s.server->Post("/api/session", [this](const httplib::Request& request,
                                          httplib::Response& response) {
        Impl& impl = *m_impl;
        std::unique_lock lock(impl.mutex);
        // Counted before any hold, so a test can see through logins() that a held login has
        // arrived.
        ++impl.logins;
        if (impl.holdLogins) {
            // Waiting gives up the mutex, so setters and other requests still get through. After
            // 60 seconds the login is answered even without release().
            impl.changed.wait_for(lock, std::chrono::seconds(60), [&] { return impl.released; });
        }
        // A scripted status wins over the credentials, and is read after the hold, so a test may
        // set it while the login waits.
        if (impl.loginStatus) {
            response.status = *impl.loginStatus;
            return;
        }
        const auto [user, password] = basicCredentials(request);
        response.status = user == impl.user && password == impl.password ? 200 : 401;
    });
    s.server->Post("/api/upload",
                   [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
                       Impl& impl = *m_impl;
                       ReceivedUpload upload;
                       upload.user = basicCredentials(request).first;
                       upload.contentType = request.get_header_value("Content-Type");
                       // the server library hands header values over percent-decoded
                       upload.slug = request.get_header_value("Slug");
                       upload.title = request.get_header_value("X-Title");
                       // The library keeps parameters sorted by key, so the text is the same
                       // whatever order the client sent them in.
                       for (const auto& [key, value] : request.params) {
                           upload.query += (upload.query.empty() ? "" : "&") + key + "=" + value;
                       }
                       const std::uint64_t announced =
                           request.has_header("Content-Length")
                               ? std::stoull(request.get_header_value("Content-Length"))
                               : 0;
                       bool first = true;
                       reader([&](const char* data, std::size_t length) {
                           upload.size += length;
                           // The size is added first, so a body of exactly 8 MiB (8388608 bytes)
                           // is kept. One byte more drops the stored bytes, while the size goes on
                           // counting.
                           if (upload.size <= (8U << 20)) {
                               upload.bytes.append(data, length);
                           } else {
                               upload.bytes.clear();
                           }
                           if (first) {
                               first = false;
                               // Locked only for the first block and given up before the next
                               // read, so a slow upload doesn't block the test's calls.
                               std::unique_lock lock(impl.mutex);
                               if (impl.hold) {
                                   impl.held = true;
                                   impl.changed.notify_all();
                                   // the client's cancel closes the connection; the next read then
                                   // fails
                                   impl.changed.wait_for(lock, std::chrono::seconds(60),
                                                         [&] { return impl.released; });
                               }
                           }
                           return true;
                       });
                       // A connection cut midway leaves fewer bytes than announced; the upload is
                       // still recorded, marked incomplete.
                       upload.complete = upload.size == announced;
                       std::lock_guard lock(impl.mutex);
                       impl.uploads.push_back(upload);
                       response.status = impl.uploadStatus.value_or(201);
                   });
    // Binding before the thread starts makes the port known to baseUrl() as soon as the
    // constructor returns.
    s.port = s.server->bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        throw std::runtime_error("test server: no port");
    }
    // the socket listens once bound: clients connecting before the thread accepts are queued
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
    // the server's stop() only closes a socket it has started to accept on: stopped before
    // its thread runs, the server would accept for ever and the test never end
    while (!s.server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

DocsTestServer::~DocsTestServer()
{
    release();
    stop();
}

bool DocsTestServer::running() const { return m_impl->server->is_running(); }

std::string DocsTestServer::baseUrl() const
{
    // The path prefix matches the handlers' routes, so a client appends only "/session" or
    // "/upload".
    return std::string(m_impl->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(m_impl->port) + "/api";
}

fs::path DocsTestServer::caFile() const { return m_impl->folder / "ca.pem"; }

fs::path DocsTestServer::otherCaFile() const { return m_impl->folder / "other.pem"; }

void DocsTestServer::setAccount(const std::string& user, const std::string& password)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->user = user;
    m_impl->password = password;
}

void DocsTestServer::setLoginStatus(std::optional<int> status)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->loginStatus = status;
}

void DocsTestServer::setUploadStatus(std::optional<int> status)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->uploadStatus = status;
}

void DocsTestServer::holdUploads(bool hold)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->hold = hold;
}

void DocsTestServer::holdLogins(bool hold)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->holdLogins = hold;
}

void DocsTestServer::release()
{
    // Changing the flag under the mutex keeps a handler from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(m_impl->mutex);
    m_impl->released = true;
    m_impl->changed.notify_all();
}

bool DocsTestServer::waitUntilHeld()
{
    std::unique_lock lock(m_impl->mutex);
    // Returns at once when an upload was held earlier, because the flag stays set.
    return m_impl->changed.wait_for(lock, std::chrono::seconds(60),
                                    [this] { return m_impl->held; });
}

void DocsTestServer::stop()
{
    // After the first call the thread is no longer joinable, so a test may stop the server and the
    // destructor can do so again.
    if (m_impl->thread.joinable()) {
        // Has to come before the join: a held handler would otherwise keep the server's thread
        // busy until its 60 seconds run out.
        release();
        m_impl->server->stop();
        m_impl->thread.join();
    }
}

int DocsTestServer::logins() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->logins;
}

std::vector<ReceivedUpload> DocsTestServer::uploads() const
{
    std::lock_guard lock(m_impl->mutex);
    // Returns a copy made under the mutex, so the test can read it while further uploads arrive.
    return m_impl->uploads;
}

}  // namespace lv::docstest
