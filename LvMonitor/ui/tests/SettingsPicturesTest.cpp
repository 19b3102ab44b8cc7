// The settings window's pictures as the build draws them: every item of the scanning tab's
// and the file option tab's pop-ups and every profile of the profile pop-up carries its icon,
// and the compression tab's two ends their model's pictures, each at the size the control
// draws it.
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvui/LvMainWndController.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lv::test {

namespace {

class SettingsPictures : public SettingsWindowFixture
{
};

// A picture the control draws as it is: as wide as the control's icon size and no taller.
void expectDrawnAtItsSize(const QIcon& icon, QSize drawn, const std::string& what)
{
    ASSERT_FALSE(icon.isNull()) << what << " has no picture";
    ASSERT_FALSE(icon.availableSizes().isEmpty()) << what;
    const QSize size = icon.availableSizes().front();
    EXPECT_EQ(drawn.width(), size.width()) << what;
    EXPECT_LE(size.height(), drawn.height()) << what;
}

TEST_F(SettingsPictures, PopUpItemsAndCompressionEndsShowTheirPictures)
{
    // the tabs unfolded, so the screenshots show them
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgShowContentView, 1L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    lv::ui::LvMainWndController& w = open();
    QWidget* window = w.window();
    // the scanning tab's three pop-ups, the file formats and the recognition languages
    for (const char* name : {"m_btnImgQuality", "m_btnColorMode", "m_btnScanSide",
                             "m_btnFileFormat", "m_btnTextLanguage"}) {
        auto* box = window->findChild<QComboBox*>(name);
        ASSERT_NE(nullptr, box) << name;
        ASSERT_GT(box->count(), 0) << name;
        for (int i = 0; i < box->count(); ++i) {
            expectDrawnAtItsSize(box->itemIcon(i), box->iconSize(),
                                 std::string(name) + " item " + std::to_string(i));
        }
    }
    // the profile pop-up: each profile with its application's icon, as the click menu and
    // the profile manager show it (the separator, add and manage items have none)
    auto* profiles = window->findChild<QComboBox*>("m_btnScanSetting");
    ASSERT_NE(nullptr, profiles);
    ASSERT_GT(profiles->count(), 3);
    for (int i = 0; i < profiles->count() - 3; ++i) {
        expectDrawnAtItsSize(profiles->itemIcon(i), profiles->iconSize(),
                             "profile " + profiles->itemText(i).toStdString());
    }
    for (const char* name : {"m_btnCompressRed", "m_btnCompressBlue"}) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(nullptr, button) << name;
        expectDrawnAtItsSize(button->icon(), button->iconSize(), name);
    }
    for (const auto& [tab, picture] :
         {std::pair{lv::ui::kTabScanning, "settings-scanning.png"},
          std::pair{lv::ui::kTabFileOption, "settings-file-option.png"},
          std::pair{lv::ui::kTabCompression, "settings-compression.png"}}) {
        w.tabSwitch(tab);
        QApplication::processEvents();
        lv::ui::test::saveArtefact(window, picture);
    }
}

}  // namespace

}  // namespace lv::test
