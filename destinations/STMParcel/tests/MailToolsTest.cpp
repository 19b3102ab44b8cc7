// The default mail client from fixture default-applications lists: the supported clients,
// an unknown one (with its alert), an entry without an application and no entry at all.
#include "lvmail/MailTools.h"

#include "lvcore/SystemVersion.h"
#include "lvmail/MailErrors.h"
#include "lvplat/AlertPort.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;

// Checks which mail client is detected from default-applications lists, first with the lists
// passed in directly and then with lists found through the XDG variables. The fixture lists name
// different clients, so the returned code also tells which file was read. The second test changes
// process-wide state, the environment and the emulated system version, and puts both back at its
// end.
const fs::path kLists = fs::path(LV_MAIL_FIXTURES) / "mimeapps";

// The recording port takes the alerts for the length of a test. TearDown removes it while the
// member still exists, since only its address was installed.
class MailToolsTest : public ::testing::Test
{
protected:
    void SetUp() override { lv::plat::setAlertPort(&alerts); }
    void TearDown() override { lv::plat::setAlertPort(nullptr); }

    lv::test::TempHome m_home;
    lv::plat::RecordingAlertPort alerts;
};

TEST_F(MailToolsTest, EachListGivesItsClientCodeAndResult)
{
    // Each row gives the lists in search order and what must come back. In the last row the absent
    // file and the one without an entry are passed over, kmail.list answers, and unknown.list
    // after it no longer counts. The alert count is 0 in every row, the unknown client included.
    const struct
    {
        const char* name;
        std::vector<fs::path> files;
        std::uint16_t code;
        std::int32_t result;
        std::size_t alerts;
    } cases[] = {
        {"desktop mail", {kLists / "evolution.list"}, kClientDesktopMail, kOk, 0},
        {"key and id in other letters, first id",
         {kLists / "thunderbird.list"},
         kClientThunderbird,
         kOk,
         0},
        {"empty first id skipped", {kLists / "kmail.list"}, kClientKMail, kOk, 0},
        {"any other client", {kLists / "unknown.list"}, kClientOther, kOk, 0},
        {"Claws Mail", {kLists / "claws.list"}, kClientClawsMail, kOk, 0},
        {"entry without application",
         {kLists / "nohandler.list"},
         kClientDesktopMail,
         kNoMailHandler,
         0},
        {"no default entry", {kLists / "nomailto.list"}, kClientDesktopMail, kOk, 0},
        {"no file", {kLists / "absent.list"}, kClientDesktopMail, kOk, 0},
        {"first file with an entry decides",
         {kLists / "absent.list", kLists / "nomailto.list", kLists / "kmail.list",
          kLists / "unknown.list"},
         kClientKMail,
         kOk,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A port for each case, so that the count is of that case's alerts alone.
        lv::plat::RecordingAlertPort port;
        lv::plat::setAlertPort(&port);
        // Starts at a value no row expects, so a call that leaves the code unset is noticed. Even
        // the row that fails with kNoMailHandler must set it.
        std::uint16_t code = 99;
        EXPECT_EQ(c.result, defaultMailToolsFrom(c.files, &code));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.alerts, port.requests().size());
    }
    EXPECT_EQ(kBadArgument, defaultMailToolsFrom({}, nullptr));
}

TEST_F(MailToolsTest, DetectionReadsTheUsersListsFirst)
{
    // the user's own lists win over the system's
    const char* savedConfigDirs = std::getenv("XDG_CONFIG_DIRS");
    const char* savedDataDirs = std::getenv("XDG_DATA_DIRS");
    // Copied at once, because the setenv calls below may invalidate what getenv returned. The raw
    // pointers serve afterwards only to tell whether a variable was set.
    const std::string configDirs = savedConfigDirs ? savedConfigDirs : "";
    const std::string dataDirs = savedDataDirs ? savedDataDirs : "";
    const fs::path system = m_home.root() / "system";
    fs::create_directories(system / "applications");
    // Both system lists name the unknown client, so kClientOther can only mean that the user's
    // lists were not used.
    fs::copy_file(kLists / "unknown.list", system / "mimeapps.list");
    fs::copy_file(kLists / "unknown.list", system / "applications/defaults.list");
    setenv("XDG_CONFIG_DIRS", system.c_str(), 1);
    setenv("XDG_DATA_DIRS", system.c_str(), 1);

    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    fs::create_directories(config);
    fs::create_directories(data / "applications");
    fs::copy_file(kLists / "thunderbird.list", config / "mimeapps.list");
    fs::copy_file(kLists / "kmail.list", data / "applications/defaults.list");

    std::uint16_t code = 0;
    // The two calls read different user files: this one mimeapps.list in the config folder, the
    // 103 one applications/defaults.list in the data folder.
    EXPECT_EQ(kOk, GetDefaultMailTools(&code));
    EXPECT_EQ(kClientThunderbird, code);
    EXPECT_EQ(kOk, GetDefaultMailTools103(&code));
    EXPECT_EQ(kClientKMail, code);
    // the running system picks the lists: the older ones on 10.2 and 10.3 only
    for (const auto& [version, client] :
         {std::pair{0x1028u, kClientKMail}, std::pair{0x1039u, kClientKMail},
          std::pair{0x1049u, kClientThunderbird}, std::pair{0u, kClientThunderbird}}) {
        lv::core::setEmulatedSystemVersionForTesting(version);
        EXPECT_EQ(kOk, detectDefaultMailTools(&code));
        EXPECT_EQ(client, code) << std::hex << version;
    }
    // Ends the emulation, which would otherwise reach into later tests of this process.
    lv::core::setEmulatedSystemVersionForTesting(0);

    fs::remove(config / "mimeapps.list");
    EXPECT_EQ(kOk, GetDefaultMailTools(&code));  // the system's list now
    EXPECT_EQ(kClientOther, code);
    EXPECT_TRUE(alerts.requests().empty());

    setenv("XDG_CONFIG_DIRS", configDirs.c_str(), 1);
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    if (!savedConfigDirs) {
        // An empty variable is not the same as an unset one, so one that was not set before is
        // removed again.
        unsetenv("XDG_CONFIG_DIRS");
    }
    if (!savedDataDirs) {
        unsetenv("XDG_DATA_DIRS");
    }
}

}  // namespace
