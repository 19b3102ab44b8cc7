// The scan-settings window on a temporary home with the settings store's real files, for the
// tests of the window and of the option windows it opens.
#pragma once

#include "UiTestBundle.h"

#include "lvmonitor/NConfigMethods.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvports/MonitorPort.h"
#include "lvui/LvMainWndController.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace lv::test {

/// A port that only notes what the windows tell the coordinator.
class NotingPort final : public lv::coord::MonitorPort
{
public:
    lv::coord::MonitorState state() const override { return shown; }
    int observe(std::function<void(const lv::coord::MonitorState&)>) override { return 1; }
    void unobserve(int) override {}
    void continueJob(lv::coord::WindowId, std::int32_t) override {}
    void finishJob(lv::coord::WindowId, std::int32_t) override {}
    void deletePages(lv::coord::WindowId, std::int32_t) override {}
    void cancelScan() override {}
    void windowClosed(lv::coord::WindowId id) override { closed.push_back(id); }
    void refreshDockIcon() override {}
    bool canOpen(lv::coord::WindowId) const override { return true; }
    void openWindow(lv::coord::WindowId) override {}
    void scan(lv::coord::ScanCommand) override {}
    void switchZarerAror() override {}
    void menuWillOpen() override {}
    void trayActivated() override {}
    void quit() override { ++quits; }

    lv::coord::MonitorState shown;  // what state() tells the windows
    std::vector<lv::coord::WindowId> closed;
    int quits = 0;
};

/// An 8830-family scanner (type 14) in ordinary mode, the note-application profiles already
/// added, the window's strings and pictures staged.
class SettingsWindowFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        lv::ui::test::ensureApplication();
        SettingsFixture::SetUp();
        lv::ui::test::stageBundleStrings(mainBundle());
        std::filesystem::copy(LV_PICTURES_DIR, mainBundle() / "Contents/Resources/Pictures",
                              std::filesystem::copy_options::recursive);
        m_state.m_ucHardWareType = 14;
        m_state.m_bHopdeck = 0;
        m_state.LANG_ID = 0;
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        ASSERT_EQ(0, NConfigMethods::SetHopdeckMode(0, 0));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFirstLaunchEvernote1, 1L));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFirstLaunchEvernote2, 1L));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    void TearDown() override
    {
        if (m_window && m_window->isWindowOpenning()) {
            m_window->closeWindow();
        }
        m_window.reset();
        QApplication::processEvents();
        SettingsFixture::TearDown();
    }

    lv::ui::LvMainWndController& open()
    {
        m_window = std::make_unique<lv::ui::LvMainWndController>(m_port);
        EXPECT_EQ(0, m_window->openWindow());
        QApplication::processEvents();
        return *m_window;
    }

    /// The saved profiles after the default one become Alpha, Beta and Gamma, in that order.
    static void saveThreeProfiles()
    {
        ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
        while (NConfigMethods::GetConfigSettingCount() > 1) {
            ASSERT_EQ(0, NConfigMethods::DeleteConfigSettingAtIndex(1));
        }
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                             NConfigMethods::GetConfigSettingCount(), name));
        }
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
    }

    /// A setting of the current profile as saved (profile 0 is the top level); -1 when absent.
    long saved(unsigned long id) const
    {
        const lv::plist::Dict d = domain();
        const auto it = d.find(ConfigKeyText(id));
        std::int32_t v = -1;
        if (it != d.end()) {
            (void)it->second.toInt32(&v);
        }
        return v;
    }

    NotingPort m_port;
    std::unique_ptr<lv::ui::LvMainWndController> m_window;
};

}  // namespace lv::test
