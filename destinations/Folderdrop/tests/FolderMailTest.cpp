// The mail after saving: the default client, whichever it is, gets a new message whose body
// lists the saved files, one argument however the names are spelled; a missing account of
// the desktop's own client gives the folder destination's alert and no message.
#include "FolderFixture.h"

#include "lvdesttest/FakeMailClient.h"
#include "lvfolder/MailAfterSave.h"
#include "lvmail/MailErrors.h"
#include "lvmail/MailTools.h"

namespace {

namespace fs = std::filesystem;
using lv::folder::ClientMailAfterSave;

class FolderMailTest : public lv::foldertest::FolderFixture
{
protected:
    void defaultClient(const std::string& desktopId)
    {
        // The file is replaced as a whole, so a second call within one test switches the handler
        // instead of adding another.
        const fs::path config = lv::mail::mimeappsFiles().front();
        fs::create_directories(config.parent_path());
        lv::foldertest::writeText(
            config, "[Default Applications]\nx-scheme-handler/mailto=" + desktopId + "\n");
    }

    // Built on m_home, which the base class has already constructed by the time this member is
    // initialised.
    lv::desttest::FakeMailClient m_client{m_home.root()};
};

TEST_F(FolderMailTest, TheBodyReachesAnyClientAsOneArgumentWithNamesUnchanged)
{
    for (const char* client : {"thunderbird.desktop", "claws-mail.desktop"}) {
        SCOPED_TRACE(client);
        defaultClient(client);
        ClientMailAfterSave mail;
        ASSERT_TRUE(mail.available());
        // Quotes, a dollar sign, backticks, a semicolon, a pipe and an ampersand all mean
        // something to a shell. If the command passed through one unquoted, the argument list
        // compared below would come out split or expanded.
        mail.openMessage({"smb://server/share/it's \"quoted\".pdf",
                          "smb://server/share/$HOME `id`.pdf", "/a;b|c&d.pdf"});
        // Exactly two arguments are expected: the option, and one string in which every path, the
        // last included, ends with a newline.
        EXPECT_EQ((std::vector<std::string>{"--body",
                                            "smb://server/share/it's \"quoted\".pdf\n"
                                            "smb://server/share/$HOME `id`.pdf\n"
                                            "/a;b|c&d.pdf\n"}),
                  m_client.arguments());
        EXPECT_TRUE(shown().empty());
    }
}

struct Refusal
{
    // Becomes the end of the test's name, so it must be unique and hold only characters GoogleTest
    // accepts there.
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
    // Both hooks are replaced so that the result does not depend on the desktop or the mail
    // accounts of the machine running the test.
    handOver.needsAccountCheck = [] { return true; };
    handOver.accountConfigured = [&] { return !GetParam().accountMissing; };
    ClientMailAfterSave mail(handOver);
    mail.openMessage({"/out/a.pdf"});
    EXPECT_FALSE(m_client.ran());
    // Comparing the whole list also fails if the alert is shown twice.
    EXPECT_EQ(std::vector<std::string>{message("STF_MSG_NO_SUPPORT_TOOL")}, shown());
}

INSTANTIATE_TEST_SUITE_P(
    Clients, FolderMailRefusal,
    ::testing::Values(Refusal{"DesktopMailWithoutAccount", "evolution.desktop", true},
                      Refusal{"GnomeMailWithoutAccount", "org.gnome.Evolution.desktop", true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
