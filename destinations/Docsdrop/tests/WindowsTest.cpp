// The upload window's counts, the login window's checks, and the settings window's language
// pop-up with its flags.
#include "DocsFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvdesttest/LanguageFlags.h"
#include "lvdocs/DocsWindows.h"
#include "lvplat/Paths.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using lv::docstest::DocsFixture;
namespace fs = std::filesystem;

TEST_F(DocsFixture, uploadWindowCountsTheFilesSent)
{
    std::vector<fs::path> files;
    for (int mib = 1; mib <= 3; ++mib) {
        files.push_back(m_home.root() / (std::to_string(mib) + ".pdf"));
        lv::docstest::writeBytes(files.back(),
                                 std::string(static_cast<std::size_t>(mib) << 20, 'x'));
    }
    lv::docs::STGDUploadWindowController window(nullptr);
    ASSERT_EQ(0, window.openWindow());
    window.setConfing(files);
    EXPECT_EQ("1/3", window.fileNumberText());
    window.updataFileSize(1U << 20);
    window.updateFiles();  // the first file is sent
    EXPECT_EQ("2/3", window.fileNumberText());
    window.updataFileSize(1U << 20);  // half of the second
    EXPECT_EQ("2.00 MB", window.sentText());
    EXPECT_DOUBLE_EQ(2.0, window.allFilesValue());
    window.updataFileSize(8U << 20);  // never beyond the total
    EXPECT_EQ("6.00 MB", window.sentText());
    window.closeWindow();
}

TEST_F(DocsFixture, loginWindowChecksItsFieldsInOrder)
{
    lv::docs::STGDLoginWindowController login;
    login.setIsSaveKeychain(0);
    auto* user = login.window()->findChild<QLineEdit*>("m_txtUserName");
    auto* password = login.window()->findChild<QLineEdit*>("m_txtPassword");
    auto* line = login.window()->findChild<QLabel*>("m_txtNotFirstLogin");
    struct Case
    {
        QString user;
        QString password;
        std::string expected;
    };
    const Case cases[] = {
        {"", "p", message("NO_USERNAME")},
        {"a@b", "", message("NO_PASSWORD")},
    };
    for (const Case& c : cases) {
        user->setText(c.user);
        password->setText(c.password);
        login.clickLogin();
        EXPECT_EQ(c.expected, line->text().toStdString());
        EXPECT_EQ("", login.getUserName());
    }
    // the fields are counted: a longer text is cut to 256 characters
    user->setText(QString(257, QChar(u'ü')));
    EXPECT_EQ(256, user->text().size());
}

// The settings window's language pop-up as built, with the pictures where the install puts
// them: the strings table's ids 1, 10 and 12 show the jp, en and fr flags in that order, and
// an id without a flag of its own (20) shows the English one.
TEST_F(DocsFixture, settingsLanguagesShowTheirFlagsInTheStringsTablesOrder)
{
    lv::desttest::stagePictures();
    lv::desttest::ScriptedOcrHub hub;
    hub.setMask(1);  // a Japanese engine: the "JLang_" list
    lv::docstest::writeBytes(
        lv::paths::mainBundle() / "Contents/Resources/English.lproj/Localizable.strings",
        "\"JLang_1\" = \"1\";\n\"JLang_2\" = \"10\";\n\"JLang_3\" = \"12\";\n"
        "\"JLang_4\" = \"20\";\n\"JLang_5\" = \"0\";\n"
        "\"JOcrLang_1\" = \"Japanese\";\n\"JOcrLang_4\" = \"Other\";\n");
    lv::dest::resetLocalStringsForTesting();
    lv::docs::STGDConfigWndController settings(lv::docs::STGDConfigWndController::Services{});
    ASSERT_EQ(0, settings.awakeFromNib());
    const auto* menu = settings.window()->findChild<QComboBox*>("m_btnTextLanguage");
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ("", lv::desttest::flagsDiffer(*menu, {"jp.png", "en.png", "fr.png", "en.png"}));
    EXPECT_EQ("Japanese", menu->itemText(0).toStdString());
    EXPECT_EQ("Other", menu->itemText(3).toStdString());
    settings.actCancel();
}

}  // namespace
