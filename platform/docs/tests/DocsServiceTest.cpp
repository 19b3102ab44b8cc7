// The service client against the test server: login answers, the upload's headers and
// bytes, refusals before any traffic, the size refusal, cancel in the middle of a file,
// certificates outside the test authority, plain HTTP only to this machine, and a large
// sparse file sent without the process growing by its size.
#include "lvplat/DocsService.h"

#include "lvdocstest/DocsTestServer.h"
#include "lvplat/MainLoop.h"
#include "lvtest/TempHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using lv::docstest::DocsTestServer;
using lv::plat::DocsError;

// Keeps the latest report of each kind and counts the calls. The session calls it from main loop
// tasks, and the tests run that loop on their own thread, so plain fields need no lock. Declare it
// before the session that refers to it, so that it is destroyed after it.
class RecordingDelegate : public lv::plat::DocsSessionDelegate
{
public:
    void loginFinished(const std::optional<DocsError>& error) override
    {
        login = error;
        loginCalls++;
    }
    void uploadingSize(std::uint64_t sent, std::uint64_t total) override
    {
        lastSent = sent;
        lastTotal = total;
        progressCalls++;
    }
    void uploadedFile(const std::optional<DocsError>& error) override
    {
        upload = error;
        uploadCalls++;
    }

    std::optional<DocsError> login;
    // An empty login means success as well as no answer yet, so the tests wait for this count
    // before they read the result.
    int loginCalls = 0;
    std::optional<DocsError> upload;
    int uploadCalls = 0;
    std::uint64_t lastSent = 0;
    std::uint64_t lastTotal = 0;
    int progressCalls = 0;
};

// Runs the main loop while it waits, because the session's callbacks are tasks posted there and a
// plain sleep would hold them back. The limit is well above the 30 second stall limit, so a stuck
// transfer is reported as an error before the wait gives up.
bool waitFor(const std::function<bool()>& done)
{
    return lv::plat::MainLoop::runUntil(done, std::chrono::seconds(120));
}

// Joins domain and code so that one comparison checks both, for example "docs http status 500".
std::string describe(const std::optional<DocsError>& e)
{
    return e ? e->domain + " " + std::to_string(e->code) : "ok";
}

class DocsServiceTest : public ::testing::Test
{
protected:
    DocsServiceTest()
    {
        // A process can have one application object, and it keeps references to argc and argv.
        // They are therefore static, and the object is left in place for the fixtures of later
        // tests.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvplat_docs_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        m_server.setAccount("jürgen@docs.test", "pässwort");
    }

    // Each call uses a fresh session, so no credentials carry over. ASSERT macros need a void
    // function, hence EXPECT here; after a timeout the text would still read "ok" and only the
    // failed expectation shows it.
    std::string login(const lv::plat::DocsServiceConfig& config, const std::string& user,
                      const std::string& password)
    {
        RecordingDelegate delegate;
        lv::plat::DocsSession session(config, delegate);
        EXPECT_EQ(0, session.logInWithUserName(user, password));
        EXPECT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
        return describe(delegate.login);
    }

    lv::plat::DocsServiceConfig config() const { return {m_server.baseUrl(), m_server.caFile()}; }

    fs::path file(const std::string& name, const std::string& bytes)
    {
        const fs::path p = m_home.root() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    lv::test::TempHome m_home;
    // Must stay below m_home, whose root its initializer reads; members are built in declaration
    // order and destroyed in reverse.
    DocsTestServer m_server{m_home.root() / "pki"};
};

TEST_F(DocsServiceTest, loginAnswers)
{
    EXPECT_EQ("ok", login(config(), "jürgen@docs.test", "pässwort"));
    EXPECT_EQ("jp.co.orv.docsservice 401", login(config(), "jürgen@docs.test", "wrong"));
    struct Case
    {
        int status;
        std::string expected;
    };
    // One status for each branch of the login's outcome: 304 counts as success, 403 belongs to the
    // service domain, and 500 falls through to the status domain.
    for (const Case& c : {Case{304, "ok"}, Case{403, "jp.co.orv.docsservice 403"},
                          Case{500, "docs http status 500"}}) {
        m_server.setLoginStatus(c.status);
        EXPECT_EQ(c.expected, login(config(), "a@b", "c")) << c.status;
    }
    // a certificate outside the session's authority, and no server at all
    EXPECT_EQ("NSURLErrorDomain 60",
              login({m_server.baseUrl(), m_server.otherCaFile()}, "a@b", "c"));
    const int before = m_server.logins();
    m_server.stop();
    EXPECT_EQ("NSURLErrorDomain 7", login(config(), "a@b", "c"));
    EXPECT_EQ(before, m_server.logins());
}

TEST_F(DocsServiceTest, plainHttpOnlyToThisMachineAndEmptyCredentialsRefused)
{
    // The first two are host names that are not loopback, though one begins with 127; the other
    // two have schemes that are refused whatever the host.
    for (const char* address : {"http://docs.example.net/api", "http://127.example.net/api",
                                "ftp://127.0.0.1/api", "file:///tmp/x"}) {
        RecordingDelegate delegate;
        lv::plat::DocsSession session({address, {}}, delegate);
        // A call refused with -50 posts no callback, so the single loginCalls awaited below
        // belongs to the third call.
        EXPECT_EQ(-50, session.logInWithUserName("", "x"));
        EXPECT_EQ(-50, session.logInWithUserName("x", ""));
        // An unusable address still returns 0; the refusal comes later through loginFinished.
        ASSERT_EQ(0, session.logInWithUserName("a@b", "c"));
        ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
        EXPECT_EQ("NSURLErrorDomain -1006", describe(delegate.login)) << address;
    }

    DocsTestServer plain(m_home.root() / "plain", false);
    plain.setAccount("a@b", "c");
    EXPECT_EQ("ok", login({plain.baseUrl(), {}}, "a@b", "c"));
}

TEST_F(DocsServiceTest, uploadSendsThePdfWithItsNameAndTitle)
{
    RecordingDelegate delegate;
    lv::plat::DocsSession session(config(), delegate);
    ASSERT_EQ(0, session.logInWithUserName("jürgen@docs.test", "pässwort"));
    ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
    std::string bytes = "%PDF-1.4\n";
    // Zero bytes in the body would show up any step that handled it as a C string.
    bytes += std::string(300000, '\0');
    bytes += "%%EOF\n";
    // The upper case extension passes because it is lowered before the check. In UTF-8 the Slug
    // header carries this name as "Bericht%20%C3%BC%20%26%2050%25.PDF".
    const fs::path pdf = file("Bericht ü & 50%.PDF", bytes);
    session.uploadFileWithPath(pdf);
    ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == 1; }));
    EXPECT_EQ("ok", describe(delegate.upload));
    // The last progress report is posted before the outcome and reads the counts when it runs, so
    // the full size has arrived by now.
    EXPECT_EQ(bytes.size(), delegate.lastSent);
    EXPECT_EQ(bytes.size(), delegate.lastTotal);
    const auto uploads = m_server.uploads();
    ASSERT_EQ(1U, uploads.size());
    EXPECT_EQ("application/pdf", uploads[0].contentType);
    // the server reads both percent-encoded headers back to the names
    EXPECT_EQ("Bericht ü & 50%.PDF", uploads[0].slug);
    EXPECT_EQ("Bericht ü & 50%", uploads[0].title);
    EXPECT_EQ("convert=false&ocr=false", uploads[0].query);
    EXPECT_EQ("jürgen@docs.test", uploads[0].user);
    // EXPECT_TRUE keeps a mismatch from printing both bodies of about 300 KB.
    EXPECT_TRUE(uploads[0].bytes == bytes);

    // For an upload 400 has the service domain, unlike 500 below. The session reuses the
    // credentials kept from its one login.
    m_server.setUploadStatus(400);
    session.uploadFileWithPath(pdf);
    ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == 2; }));
    EXPECT_EQ("jp.co.orv.docsservice 400", describe(delegate.upload));
    m_server.setUploadStatus(500);
    session.uploadFileWithPath(pdf);
    ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == 3; }));
    EXPECT_EQ("docs http status 500", describe(delegate.upload));
}

// A service that stops reading an upload (large enough to fill the connection's buffers),
// or never answers a login, ends the request as stalled instead of holding it for ever.
TEST_F(DocsServiceTest, aStalledRequestEndsAsStalled)
{
    // The limit is shared by the whole process and read when each request's handle is made, so it
    // is set before the first request.
    lv::plat::setDocsStallLimitForTesting(std::chrono::seconds(1));
    const std::string stalled =
        std::string(lv::plat::kDocsTransportDomain) + " " + std::to_string(lv::plat::kDocsStalled);
    RecordingDelegate delegate;
    lv::plat::DocsSession session(config(), delegate);
    ASSERT_EQ(0, session.logInWithUserName("jürgen@docs.test", "pässwort"));
    ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
    m_server.holdUploads(true);
    session.uploadFileWithPath(file("big.pdf", "%PDF-1.4\n" + std::string(32 << 20, 'x')));
    ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == 1; }));
    EXPECT_EQ(stalled, describe(delegate.upload));
    m_server.holdLogins(true);
    EXPECT_EQ(stalled, login(config(), "jürgen@docs.test", "pässwort"));
    // Zero restores the normal limit for the tests that follow.
    lv::plat::setDocsStallLimitForTesting(std::chrono::seconds(0));
}

TEST_F(DocsServiceTest, filesThatAreNotPdfAreRefusedBeforeAnyTraffic)
{
    RecordingDelegate delegate;
    lv::plat::DocsSession session(config(), delegate);
    ASSERT_EQ(0, session.logInWithUserName("jürgen@docs.test", "pässwort"));
    ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
    struct Case
    {
        fs::path path;
        std::string expected;
    };
    // The checks run in the order empty path, extension, regular file. A missing .pdf therefore
    // gets as far as the file check, while the directory is already refused for its extension.
    const Case cases[] = {
        {{}, "upload param error -1005"},
        {file("x.jpg", "jpeg"), "file type wrong -1005"},
        {file("x.tif", "tiff"), "file type wrong -1005"},
        {m_home.root() / "missing.pdf", "file is not exist 256"},
        {m_home.root(), "file type wrong -1005"},
    };
    int calls = 0;
    for (const Case& c : cases) {
        session.uploadFileWithPath(c.path);
        // Each refusal is awaited before the next call, which raises the request number and would
        // drop a refusal still queued.
        ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == calls + 1; }));
        ++calls;
        EXPECT_EQ(c.expected, describe(delegate.upload)) << c.path;
    }
    EXPECT_TRUE(m_server.uploads().empty());
}

TEST_F(DocsServiceTest, cancelEndsTheTransferInTheMiddleOfTheFile)
{
    RecordingDelegate delegate;
    lv::plat::DocsSession session(config(), delegate);
    ASSERT_EQ(0, session.logInWithUserName("jürgen@docs.test", "pässwort"));
    ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
    m_server.holdUploads(true);
    session.uploadFileWithPath(file("big.pdf", std::string(16U << 20, 'x')));
    // Makes sure the transfer is under way, so the cancel does not come before the server has seen
    // it.
    ASSERT_TRUE(m_server.waitUntilHeld());
    session.cancelUpload();
    // cancelUpload only sets a flag and returns; the worker stops at its next progress callback
    // and then clears busy.
    ASSERT_TRUE(waitFor([&] { return !session.busy(); }));
    m_server.release();
    ASSERT_TRUE(waitFor([&] { return m_server.uploads().size() == 1; }));
    EXPECT_FALSE(m_server.uploads()[0].complete);
    EXPECT_LT(m_server.uploads()[0].size, 16U << 20);
    // nothing of the cancelled transfer reaches the owner
    lv::plat::MainLoop::runUntil([] { return false; }, std::chrono::milliseconds(0));
    // The worker clears busy before it posts its outcome, so that task may come late; it is
    // dropped because the cancel raised the request number.
    EXPECT_EQ(0, delegate.uploadCalls);
}

std::uint64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value is in kB: substr(6) cuts the label, and stoull skips the blanks and stops
        // before the unit.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

TEST_F(DocsServiceTest, largeSparseFileUploadsInConstantMemory)
{
    DocsTestServer plain(m_home.root() / "plain", false);
    plain.setAccount("a@b", "c");
    RecordingDelegate delegate;
    lv::plat::DocsSession session({plain.baseUrl(), {}}, delegate);
    ASSERT_EQ(0, session.logInWithUserName("a@b", "c"));
    ASSERT_TRUE(waitFor([&] { return delegate.loginCalls == 1; }));
    const fs::path sparse = m_home.root() / "sparse.pdf";
    constexpr std::uint64_t kSize = 1ULL << 30;
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "%PDF-1.4\n";
    }
    // Extends the file to 1 GiB with a hole that reads as zeros, so hardly any disk space is
    // needed where the file system supports sparse files.
    fs::resize_file(sparse, kSize);
    // Taken after the login, so memory first used by that request is already in the peak.
    const std::uint64_t before = peakResidentBytes();
    session.uploadFileWithPath(sparse);
    ASSERT_TRUE(waitFor([&] { return delegate.uploadCalls == 1; }));
    EXPECT_EQ("ok", describe(delegate.upload));
    ASSERT_EQ(1U, plain.uploads().size());
    EXPECT_EQ(kSize, plain.uploads()[0].size);
    // The allowance is 128 MiB, so holding the whole file in memory would exceed it.
    EXPECT_LT(peakResidentBytes() - before, kSize / 8);
}

}  // namespace
