// The destinations as the installed tree holds them: each application names an icon of its own
// that is installed beside it, and the Zarer Aror's window, listing the installed applications,
// shows six different pictures made from those icons. A screenshot goes to the artefacts folder.
#include "WindowHarness.h"

#include "lvplat/AppRegistry.h"
#include "lvtest/StagedInstall.h"

#include <QImage>

#include <iterator>

namespace {

namespace fs = std::filesystem;
using lv::test::Array;
using lv::test::saveArtefact;
using lv::test::Value;

class InstalledIconsTest : public lv::test::WindowHarness
{
protected:
    static void SetUpTestSuite()
    {
        s_staged = new lv::test::StagedInstall(LV_CMAKE_COMMAND, LV_BINARY_DIR, "hopdeck-icons");
    }
    static void TearDownTestSuite()
    {
        delete s_staged;
        s_staged = nullptr;
    }

    static lv::test::StagedInstall* s_staged;
};

lv::test::StagedInstall* InstalledIconsTest::s_staged = nullptr;

constexpr const char* kInstalledApps[] = {"FolderRelay", "MailRelay", "PrintRelay",
                                          "DocsRelay",   "NoteRelay", "EvernoteNote"};

TEST_F(InstalledIconsTest, EachDestinationShowsItsOwnIconInTheZarerArorsWindow)
{
    ASSERT_TRUE(s_staged->ok()) << s_staged->log();
    Array list;
    for (const char* name : kInstalledApps) {
        SCOPED_TRACE(name);
        const fs::path app = s_staged->root() / "Relaydesk" / (std::string(name) + ".app");
        lv::plat::AppInfo info;
        ASSERT_EQ(0, lv::plat::readApplication(app, &info));
        ASSERT_FALSE(info.icon.empty());
        const fs::path icon = app / "Contents/Resources" / info.icon;
        ASSERT_TRUE(fs::is_regular_file(icon));
        EXPECT_LT(fs::file_size(icon), 16U * 1024);  // a small picture
        EXPECT_FALSE(QImage(QString::fromStdString(icon.string())).isNull());
        list.push_back(lv::test::listEntry(info.bundleId, app));
    }
    m_store.values.insert_or_assign("Extension App List", Value(list));
    ASSERT_EQ(0u, startRun());

    // without an icon of its own every application would show the same default picture
    const auto& buttons = window().buttons().buttonsInfo();
    ASSERT_EQ(std::size(kInstalledApps), buttons.size());
    for (const auto& [index, entry] : buttons) {
        SCOPED_TRACE(index);
        ASSERT_NE(nullptr, entry.button);
        const QImage& picture = entry.button->imageExit();
        ASSERT_FALSE(picture.isNull());
        for (const auto& [other, otherEntry] : buttons) {
            if (other < index) {
                EXPECT_NE(otherEntry.button->imageExit(), picture) << "same as " << other;
            }
        }
    }
    saveArtefact(window().mainWindow(), "hopdeck-installed-icons.png");
}

}  // namespace
