// The mail after saving: the default client gets a new message whose body lists the saved
// files, one argument however the names are spelled; an unsupported client or a missing
// account gives the folder destination's alert and no message.
#include "FolderFixture.h"

#include "lvfolder/MailAfterSave.h"
#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using lv::folder::ClientMailAfterSave;

class FolderMailTest : public lv::foldertest::FolderFixture
{
protected:
    FolderMailTest()
    {
        const fs::path bin = m_home.root() / "bin";
        fs::create_directories(bin);
        // the fake client writes its arguments, each ended by a NUL byte
        lv::foldertest::writeText(bin / "xdg-email",
                                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                      log().string() + "'\n");
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (bin.string() + ":" + m_savedPath).c_str(), 1);
        // only this test's default-applications list counts
        setenv("XDG_CONFIG_DIRS", (m_home.root() / "etc-xdg").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_home.root() / "share").c_str(), 1);
    }
    ~FolderMailTest() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        unsetenv("XDG_CONFIG_DIRS");
        unsetenv("XDG_DATA_DIRS");
    }
    fs::path log() const { return m_home.root() / "client-argv"; }
    std::vector<std::string> arguments() const
    {
        std::ifstream in(log(), std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            args.push_back(arg);
        }
        return args;
    }
    void defaultClient(const std::string& desktopId)
    {
        const fs::path config = lv::mail::mimeappsFiles().front();
        fs::create_directories(config.parent_path());
        lv::foldertest::writeText(
            config, "[Default Applications]\nx-scheme-handler/mailto=" + desktopId + "\n");
    }

    std::string m_savedPath;
};

TEST_F(FolderMailTest, TheBodyReachesTheClientAsOneArgumentWithNamesUnchanged)
{
    defaultClient("thunderbird.desktop");
    ClientMailAfterSave mail;
    ASSERT_TRUE(mail.available());
    mail.openMessage({"smb://server/share/it's \"quoted\".pdf", "smb://server/share/$HOME `id`.pdf",
                      "/a;b|c&d.pdf"});
    EXPECT_EQ((std::vector<std::string>{"--body",
                                        "smb://server/share/it's \"quoted\".pdf\n"
                                        "smb://server/share/$HOME `id`.pdf\n"
                                        "/a;b|c&d.pdf\n"}),
              arguments());
    EXPECT_TRUE(shown().empty());
}

struct Refusal
{
    const char* name;
    const char* client;  // the default mailto handler
    bool accountMissing;
};

class FolderMailRefusal : public FolderMailTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(FolderMailRefusal, NoMessageButTheAlert)
{
    defaultClient(GetParam().client);
    lv::mail::MailHandOver handOver;
    handOver.needsAccountCheck = [] { return true; };
    handOver.accountConfigured = [&] { return !GetParam().accountMissing; };
    ClientMailAfterSave mail(handOver);
    mail.openMessage({"/out/a.pdf"});
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_EQ(std::vector<std::string>{message("STF_MSG_NO_SUPPORT_TOOL")}, shown());
}

INSTANTIATE_TEST_SUITE_P(
    Clients, FolderMailRefusal,
    ::testing::Values(Refusal{"UnsupportedClient", "org.other.Mailer.desktop", false},
                      Refusal{"DesktopMailWithoutAccount", "evolution.desktop", true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
