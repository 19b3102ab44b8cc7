// The online document service's client over libcurl.
//
// Notes
//   (1) Each request runs on its own thread; the delegate hears of it through tasks posted
//       to the main loop. A task checks the request's number first, so nothing of a
//       cancelled request, or of a session that is gone, reaches the delegate.
//   (2) The file is read in blocks as the transfer asks for them: a file of any size
//       uploads in constant memory.
//   (3) Peer and host name checks stay on. Redirects are not followed, so credentials never
//       travel to another host, and only HTTP and HTTPS are spoken.
#include "lvplat/DocsService.h"

#include "lvplat/MainLoop.h"
#include "lvplat/SysLog.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <thread>

namespace lv::plat {

static_assert(kDocsStalled == CURLE_OPERATION_TIMEDOUT);
static_assert(kDocsHostNotFound == CURLE_COULDNT_RESOLVE_HOST);
static_assert(kDocsConnectFailed == CURLE_COULDNT_CONNECT);
static_assert(kDocsUntrustedPeer == CURLE_PEER_FAILED_VERIFICATION);

namespace {

std::atomic<std::int64_t> g_stallSeconds{kDocsStallLimit.count()};

std::chrono::seconds stallLimit() { return std::chrono::seconds(g_stallSeconds.load()); }

void log(const char* where, const std::string& text)
{
    console().write(SysLogPriority::Notice, std::string("[") + where + "]:" + text);
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

/// The address's host, lower case ("" when it has none).
std::string hostOf(const std::string& url)
{
    CURLU* parsed = curl_url();
    std::string host;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = lower(part);
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
    return host;
}

/// HTTPS anywhere; plain HTTP only to this machine.
bool acceptableAddress(const std::string& url)
{
    const std::string scheme = lower(url.substr(0, url.find(':')));
    if (scheme == "https") {
        return !hostOf(url).empty();
    }
    if (scheme != "http") {
        return false;
    }
    // a numeric loopback address only: a name such as "127.example.net" is not this machine
    const std::string host = hostOf(url);
    in_addr v4{};
    return host == "localhost" || host == "[::1]" ||
           (inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
}

std::string percentEncoded(const std::string& text)
{
    std::string out;
    static const char* kHex = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

struct Transfer
{
    std::FILE* file = nullptr;
    std::atomic<bool>* cancelled = nullptr;
    std::function<void(std::uint64_t, std::uint64_t)> progress;
};

std::size_t readBlock(char* buffer, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t n = std::fread(buffer, 1, size * count, transfer->file);
    if (n == 0 && std::ferror(transfer->file) != 0) {
        return CURL_READFUNC_ABORT;
    }
    return n;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A login's only use of the transfer's progress: ending it when it is cancelled. The
// transfer asks at least once a second, also while it waits for an answer.
int onLoginProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->cancelled->load()) {
        return 1;  // ends the transfer
    }
    if (transfer->progress && ulTotal > 0) {
        transfer->progress(static_cast<std::uint64_t>(ulNow), static_cast<std::uint64_t>(ulTotal));
    }
    return 0;
}

}  // namespace

struct DocsSession::Impl
{
    DocsServiceConfig config;
    DocsSessionDelegate* delegate = nullptr;  // null once the session is gone (main thread)
    std::string user;
    std::string password;
    std::thread worker;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> running{false};
    std::uint64_t request = 0;  // number of the current request (main thread)
    std::atomic<bool> progressPending{false};
    // the latest counts, read when the waiting report runs, so that a report left out while
    // one waits (the last one above all) is not lost
    std::atomic<std::uint64_t> progressSent{0};
    std::atomic<std::uint64_t> progressTotal{0};

    void join()
    {
        if (worker.joinable()) {
            worker.join();
        }
    }

    /// The common options of a request; the address must have passed acceptableAddress.
    CURL* makeHandle(const std::string& url, curl_slist* headers) const
    {
        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            return nullptr;
        }
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!config.caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, config.caFile.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // a service that stops reading or never answers ends the request instead of holding
        // the run: less than a byte a second for the stall limit is a stall
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit().count()));
        return curl;
    }
};

namespace {

/// The outcome of a finished request as the delegate hears it.
std::optional<DocsError> outcome(CURLcode code, long status, bool login)
{
    if (code != CURLE_OK) {
        return DocsError{kDocsTransportDomain, static_cast<std::int32_t>(code)};
    }
    if ((status >= 200 && status < 300) || (login && status == 304)) {
        return std::nullopt;
    }
    if ((login && (status == 401 || status == 403)) || (!login && status == 400)) {
        return DocsError{kDocsServiceDomain, static_cast<std::int32_t>(status)};
    }
    return DocsError{kDocsStatusDomain, static_cast<std::int32_t>(status)};
}

std::string joinUrl(const std::string& base, const char* path)
{
    std::string url = base;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url + path;
}

}  // namespace

DocsSession::DocsSession(DocsServiceConfig config, DocsSessionDelegate& delegate)
    : m_impl(std::make_shared<Impl>())
{
    initCurlOnce();
    m_impl->config = std::move(config);
    m_impl->delegate = &delegate;
}

DocsSession::~DocsSession()
{
    m_impl->delegate = nullptr;
    m_impl->cancelled = true;
    m_impl->join();
}

bool DocsSession::busy() const { return m_impl->running.load(); }

std::int32_t DocsSession::logInWithUserName(const std::string& user, const std::string& password)
{
    if (user.empty() || password.empty()) {
        log("logInWithUserName", "Parameter strUserName or strPassword = nil.");
        return -50;
    }
    m_impl->join();
    m_impl->user = user;
    m_impl->password = password;
    m_impl->cancelled = false;
    const std::uint64_t request = ++m_impl->request;
    std::shared_ptr<Impl> impl = m_impl;
    if (!acceptableAddress(impl->config.baseUrl)) {
        log("logInWithUserName", "no usable service address");
        MainLoop::post([impl, request] {
            if (impl->delegate != nullptr && impl->request == request) {
                impl->delegate->loginFinished(DocsError{kDocsTransportDomain, kDocsNoService});
            }
        });
        return 0;
    }
    impl->running = true;
    impl->worker = std::thread([impl, request] {
        curl_slist* headers = curl_slist_append(nullptr, "Accept: text/plain");
        CURL* curl = impl->makeHandle(joinUrl(impl->config.baseUrl, "/session"), headers);
        CURLcode code = CURLE_OUT_OF_MEMORY;
        long status = 0;
        if (curl != nullptr) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onLoginProgress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &impl->cancelled);
            code = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
        std::optional<DocsError> error = outcome(code, status, true);
        if (error) {
            log("ticket", "login failed.code is [" + std::to_string(error->code) + "]");
        }
        impl->running = false;
        MainLoop::post([impl, request, error] {
            if (impl->delegate != nullptr && impl->request == request && !impl->cancelled.load()) {
                impl->delegate->loginFinished(error);
            }
        });
    });
    return 0;
}

void DocsSession::uploadFileWithPath(const std::filesystem::path& file)
{
    m_impl->join();
    m_impl->cancelled = false;
    const std::uint64_t request = ++m_impl->request;
    std::shared_ptr<Impl> impl = m_impl;
    auto refuse = [impl, request](const char* domain, std::int32_t code) {
        MainLoop::post([impl, request, error = DocsError{domain, code}] {
            if (impl->delegate != nullptr && impl->request == request) {
                impl->delegate->uploadedFile(error);
            }
        });
    };
    const std::string extension = lower(file.extension().string());
    if (file.empty()) {
        log("uploadFileWithPaths", "Parameter strFilePath = nil.");
        refuse("upload param error", kDocsWrongType);
        return;
    }
    if (extension != ".pdf") {
        log("uploadFileWithPaths", extension == ".jpg"
                                       ? "file type wrong,upload can't support JPG file."
                                       : "file type wrong.");
        refuse("file type wrong", kDocsWrongType);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        log("uploadFileWithPaths", "file is not exist. filepath = [" + file.string() + "].");
        refuse("file is not exist", kDocsNoFile);
        return;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (in == nullptr || ec) {
        log("uploadFileWithPaths", "fileHandleForReadingAtPath failed.");
        if (in != nullptr) {
            std::fclose(in);
        }
        refuse("cannt get file handle", kDocsNoFile);
        return;
    }
    if (!acceptableAddress(impl->config.baseUrl) || impl->user.empty()) {
        std::fclose(in);
        refuse("cannt create service", kDocsNoService);
        return;
    }
    impl->running = true;
    const std::string name = file.filename().string();
    const std::string title = file.stem().string();
    impl->worker = std::thread([impl, request, in, size, name, title] {
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/pdf");
        headers = curl_slist_append(headers, ("Slug: " + percentEncoded(name)).c_str());
        headers = curl_slist_append(headers, ("X-Title: " + percentEncoded(title)).c_str());
        headers = curl_slist_append(headers, "Expect:");
        CURL* curl = impl->makeHandle(
            joinUrl(impl->config.baseUrl, "/upload?convert=false&ocr=false"), headers);
        Transfer transfer;
        transfer.file = in;
        transfer.cancelled = &impl->cancelled;
        transfer.progress = [impl, request](std::uint64_t sent, std::uint64_t total) {
            impl->progressSent = sent;
            impl->progressTotal = total;
            // one waiting report at a time: the main loop is never flooded. The waiting report
            // gives the counts as they are when it runs, so the last counts always reach the
            // window before the upload's end does.
            if (impl->progressPending.exchange(true)) {
                return;
            }
            MainLoop::post([impl, request] {
                impl->progressPending = false;
                const std::uint64_t sentNow = impl->progressSent;
                const std::uint64_t totalNow = impl->progressTotal;
                if (impl->delegate != nullptr && impl->request == request &&
                    !impl->cancelled.load()) {
                    impl->delegate->uploadingSize(sentNow, totalNow);
                }
            });
        };
        CURLcode code = CURLE_OUT_OF_MEMORY;
        long status = 0;
        if (curl != nullptr) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBlock);
            curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
            code = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
        std::fclose(in);
        const std::optional<DocsError> error = outcome(code, status, false);
        if (error) {
            log("uploadFileTicket",
                "upload file failed.code is [" + std::to_string(error->code) + "]");
        }
        impl->running = false;
        MainLoop::post([impl, request, error] {
            if (impl->delegate != nullptr && impl->request == request && !impl->cancelled.load()) {
                impl->delegate->uploadedFile(error);
            }
        });
    });
}

void setDocsStallLimitForTesting(std::chrono::seconds limit)
{
    g_stallSeconds = limit.count() > 0 ? limit.count() : kDocsStallLimit.count();
}

void DocsSession::cancelUpload()
{
    m_impl->cancelled = true;
    ++m_impl->request;  // drops every report of the cancelled request
}

void DocsSession::cancelLogin() { cancelUpload(); }

}  // namespace lv::plat
