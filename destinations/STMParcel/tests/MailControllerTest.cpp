// The hand-over: a recording fake xdg-email on PATH receives every file as its own argument
// whatever its name holds; the sending step's client and account rules.
#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"
#include "lvmail/STMMailController.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;

class MailControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = m_home.root() / "bin";
        fs::create_directories(bin);
        log = m_home.root() / "client-argv";
        // the fake client writes its arguments, each ended by a NUL byte
        // and, with FAKE_MAIL_HOLD naming a pipe, stays as xdg-email does while the client it
        // started is open, until the test writes a line to the pipe
        // (the programs of the clients handed the files on their own command line the same)
        for (const char* program : {"xdg-email", "claws-mail", "thunderbird"}) {
            std::ofstream(bin / program)
                << "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                << log.string()
                << "'\n"
                   "[ -n \"$FAKE_MAIL_HOLD\" ] && read line < \"$FAKE_MAIL_HOLD\"\n"
                   "exit \"${FAKE_MAIL_EXIT:-0}\"\n";
            fs::permissions(bin / program, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (bin.string() + ":" + m_savedPath).c_str(), 1);
        // long enough for any answer of the fake: only a held fake runs past it
        setHandOverWaitForTesting(lv::test::scaled(std::chrono::milliseconds{60000}));
    }
    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        unsetenv("FAKE_MAIL_EXIT");
        unsetenv("FAKE_MAIL_HOLD");
        setHandOverWaitForTesting(kHandOverWait);
    }

    std::string attachment(const std::string& name)
    {
        const fs::path p = m_home.root() / name;
        std::ofstream(p) << "scan";
        return p.string();
    }

    std::vector<std::string> receivedArguments() const
    {
        std::ifstream in(log, std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            args.push_back(arg);
        }
        return args;
    }

    lv::test::TempHome m_home;
    fs::path bin;
    fs::path log;
    std::string m_savedPath;
};

TEST_F(MailControllerTest, EveryPathReachesTheClientAsOneArgument)
{
    const std::vector<std::string> files = {
        attachment("Scan 001.pdf"), attachment("it's \"quoted\".pdf"),
        attachment("$HOME and `id`.pdf"), attachment("a;b|c&d.jpg"), attachment("-n.pdf")};
    STMMailController controller;
    for (const std::string& f : files) {
        ASSERT_EQ(kOk, controller.append(f));
    }
    ASSERT_EQ(kOk, controller.send());
    std::vector<std::string> expected;
    for (const std::string& f : files) {
        expected.push_back("--attach");
        expected.push_back(f);
    }
    EXPECT_EQ(expected, receivedArguments());
    EXPECT_TRUE(controller.attachments().empty());
}

TEST_F(MailControllerTest, FailuresAreReportedWithTheirCodes)
{
    STMMailController controller;
    EXPECT_EQ(kBadArgument, controller.send());  // nothing appended
    EXPECT_EQ(kFileNotFound, controller.append((m_home.root() / "gone.pdf").string()));
    EXPECT_EQ(kBadArgument, controller.append(""));
    EXPECT_EQ(kBadArgument, controller.doSend({}));

    setenv("FAKE_MAIL_EXIT", "3", 1);  // xdg-email: no method available
    ASSERT_EQ(kOk, controller.append(attachment("a.pdf")));
    EXPECT_EQ(kUnreadable, controller.send());
    EXPECT_EQ(1u, controller.attachments().size());  // kept for another try

    STMMailController missing("no-such-mail-program");
    EXPECT_EQ(kUnreadable, missing.doSend({attachment("b.pdf")}));
}

// xdg-email that has to start the client stays until the client quits: the message is with
// the client then, and nobody waits for it; its end later changes nothing.
TEST_F(MailControllerTest, AHelperThatStaysHasHandedOverAndIsNotWaitedFor)
{
    const fs::path hold = m_home.root() / "hold";
    ASSERT_EQ(0, ::mkfifo(hold.c_str(), 0600));
    setenv("FAKE_MAIL_HOLD", hold.c_str(), 1);
    setenv("FAKE_MAIL_EXIT", "4", 1);  // as when the client is killed later
    setHandOverWaitForTesting(std::chrono::milliseconds{0});
    STMMailController controller;
    EXPECT_EQ(kOk, controller.doSend({attachment("a.pdf")}));
    EXPECT_TRUE(controller.attachments().empty());
    {
        std::ofstream release(hold);  // opens once the fake waits on the pipe
        release << "quit\n";
    }
    EXPECT_EQ((std::vector<std::string>{"--attach", (m_home.root() / "a.pdf").string()}),
              receivedArguments());
}

// Two clients lose names that xdg-email hands them: Claws Mail looks for the path as the
// mailto link carries it, escaped ("%20" for a space), and Thunderbird reads a comma or a
// quote in a name as the end of the list's entry. They get the files on their own command
// line, where a scan's usual name (a space) and a name with a colon, a comma and a quote stay
// as they are; the other clients still get them through xdg-email.
TEST_F(MailControllerTest, ClawsMailAndThunderbirdGetTheFilesOnTheirOwnCommandLine)
{
    const std::vector<std::string> files = {attachment("2026-12-15 12-41-11.pdf"),
                                            attachment("12:41 it's, 2.pdf")};
    const std::string root = m_home.root().string();
    const struct
    {
        std::uint16_t client;
        std::vector<std::string> arguments;
    } cases[] = {
        {kClientClawsMail, {"--compose", "--attach", files[0], files[1]}},
        {kClientThunderbird,
         {"-compose", "attachment='file://" + root + "/2026-12-15%2012-41-11.pdf,file://" + root +
                          "/12%3A41%20it%27s%2C%202.pdf'"}},
        {kClientOther, {"--attach", files[0], "--attach", files[1]}},
        {kClientDesktopMail, {"--attach", files[0], "--attach", files[1]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        fs::remove(log);
        MailHandOver handOver;
        handOver.detect = [&c](std::uint16_t* out) {
            *out = c.client;
            return kOk;
        };
        handOver.needsAccountCheck = [] { return false; };
        ASSERT_EQ(kOk, sendMail(files, handOver));
        EXPECT_EQ(c.arguments, receivedArguments());
    }

    // where the client's own program cannot be started, xdg-email hands the files on
    for (const std::uint16_t client : {kClientClawsMail, kClientThunderbird}) {
        SCOPED_TRACE(client);
        std::vector<std::string> started;
        STMMailController controller = STMMailController::forClient(
            client, "xdg-email", [&started](const std::vector<std::string>& argv, int* status) {
                started.push_back(argv.front());
                *status = 0;
                return argv.front() == "xdg-email" ? 0 : -1;
            });
        EXPECT_EQ(kOk, controller.doSend({files[0]}));
        EXPECT_EQ(2u, started.size());
        EXPECT_EQ("xdg-email", started.back());
    }
}

TEST_F(MailControllerTest, SendingStepFollowsTheClientAndTheAccountCheck)
{
    const std::string file = attachment("page.pdf");
    const struct
    {
        const char* name;
        std::int32_t detected;
        std::uint16_t client;
        bool check;
        bool account;
        std::int32_t result;
        bool clientStarted;
    } cases[] = {
        {"detection fails", kUnsupportedClient, kClientUnsupported, false, true, kUnsupportedClient,
         false},
        {"no handler", kNoMailHandler, kClientDesktopMail, false, true, kNoMailHandler, false},
        {"desktop mail without account", kOk, kClientDesktopMail, true, false, kNoMailAccount,
         false},
        {"desktop mail with account", kOk, kClientDesktopMail, true, true, kOk, true},
        {"desktop mail, check off", kOk, kClientDesktopMail, false, false, kOk, true},
        {"other client: no check", kOk, kClientThunderbird, true, false, kOk, true},
        {"client known by no name: no check", kOk, kClientOther, true, false, kOk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        MailHandOver handOver;
        handOver.detect = [&c](std::uint16_t* out) {
            *out = c.client;
            return c.detected;
        };
        handOver.needsAccountCheck = [&c] { return c.check; };
        handOver.accountConfigured = [&c] { return c.account; };
        EXPECT_EQ(c.result, sendMail({file}, handOver));
        EXPECT_EQ(c.clientStarted, fs::exists(log));
    }
}

TEST_F(MailControllerTest, AccountCheckReadsTheManagersSwitchAndTheClientsIdentities)
{
    const char* savedRoot = std::getenv("LUMIVANE_ROOT");
    const std::string root = savedRoot ? savedRoot : "";
    setenv("LUMIVANE_ROOT", (m_home.root() / "suite").c_str(), 1);
    const fs::path info = m_home.root() / "suite/Lumivane Manager.app/Contents/Info.plist";
    fs::create_directories(info.parent_path());
    EXPECT_FALSE(isNeedAccountChecked());  // no Info.plist
    std::ofstream(info) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>MailAccountCheck</key><true/></dict></plist>";
    EXPECT_TRUE(isNeedAccountChecked());
    std::ofstream(info) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>";
    EXPECT_FALSE(isNeedAccountChecked());
    if (savedRoot) {
        setenv("LUMIVANE_ROOT", root.c_str(), 1);
    } else {
        unsetenv("LUMIVANE_ROOT");
    }

    const fs::path sources = fs::path(std::getenv("XDG_CONFIG_HOME")) / "evolution/sources";
    fs::create_directories(sources);
    EXPECT_FALSE(isAccountConfigured());
    std::ofstream(sources / "local.source") << "[Data Source]\nDisplayName=On This Computer\n"
                                               "[Mail Account]\nBackendName=maildir\n";
    std::ofstream(sources / "blank.source") << "[Mail Identity]\nAddress=\n";
    EXPECT_FALSE(isAccountConfigured());
    std::ofstream(sources / "1234.source") << "[Data Source]\nDisplayName=Work\n"
                                              "[Mail Identity]\nName=A\nAddress=a@example.org\n";
    EXPECT_TRUE(isAccountConfigured());
}

}  // namespace
