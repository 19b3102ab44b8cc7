// A test home with a main bundle, its strings, and helpers to install applications and to
// read and write the preference domains directly.
#pragma once

#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/CarrierSheetSettings.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvmonitor/PreferenceDomain.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lv::test {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

// Gives each settings test a temporary home with a main bundle, known strings, a fresh application
// state and an alert port that records. SetUp writes the files first and then resets what the
// process remembers from earlier tests; TearDown closes the stores before it takes the state and
// the port away. The helpers read and write the domain file directly, without the store, so that a
// test can damage it or check what was saved.
inline constexpr const char* kDomain = "jp.co.orv.Lumivane.V10L10";
inline constexpr const char* kUniteDomain = "jp.co.orv.Lumivane.P2IPAIRSET";

// Binary mode keeps the bytes as given, which matters for texts with zero bytes. An existing file
// is replaced.
inline void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A failing ASSERT leaves this function alone; the calling test is marked as failed but runs on.
inline void writePlist(const fs::path& p, const Value& v)
{
    fs::create_directories(p.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(p, v));
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one.
inline Value readPlist(const fs::path& p)
{
    Value v;
    EXPECT_EQ(0, lv::plist::readFile(p, &v)) << p;
    return v;
}

class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the applications a test installs count.
        setenv("XDG_DATA_DIRS", (m_home.root() / "no-system-apps").c_str(), 1);
        // The fixture installs English strings alone, so the language of the machine must not
        // influence the lookup.
        unsetenv("LV_LANG");
        unsetenv("LANG");
        writePlist(mainBundle() / "Contents/Info.plist",
                   Dict{{"CFBundleIdentifier", kDomain}, {"CFBundleUniteID", kUniteDomain}});
        // Tests compare whole messages with these texts, so changing one here also changes what
        // they have to expect.
        writeText(mainBundle() / "Contents/Resources/en.lproj/Localizable.strings",
                  "\"AppLanguage\" = \"0\";\n"
                  "\"DefaultSettingName\" = \"Default Setting\";\n"
                  "\"FileNameNoTitle\" = \"Untitled\";\n"
                  "\"OrvLvMon\" = \"Lumivane Manager\";\n"
                  "\"FailToGetDataFile\" = \"The settings cannot be read (%x).\";\n"
                  "\"AlertFailToGetDataFileURL\" = \"settings_error\";\n"
                  "\"ScanToPDFLabel\" = \"Scan to Searchable PDF\";\n"
                  "\"FileNameHeadOfSettingsLeadingDash\" = \"It begins with a dash.\";\n"
                  "\"FileNameHeadOfSettingsSeparator\" = \"It has a separator.\";\n"
                  "\"FileNameHeadOfSettingsNotText\" = \"Head is not text.\";\n"
                  "\"FileNameHeadOfSettingsRefused\" = \"Head \\\"%@\\\" refused: %@\";\n"
                  "\"FileNameHeadOfSettingsUsing\" = \"Using \\\"%@\\\".\";\n"
                  "\"FileNameHeadOfSettingsUsingNone\" = \"Numbers alone.\";\n"
                  "\"FileNameHeadOfSettingsUsingNothing\" = \"No names.\";\n"
                  "\"FileNameHeadOfSettingsDateNames\" = \"Named by date and time.\";\n");
        // Comes after the bundle is written, so that the next lookup finds these strings and not
        // those of an earlier test.
        lv::plat::resetLocalizedStringsForTesting();
        lv::core::prefs::discardPendingForTesting();
        NConfigMethods::ForgetToldFileNameHeadsForTesting();
        // The application keeps pointers to members of this object, which is why TearDown replaces
        // them with null before the object is destroyed.
        lv::core::installAppState(&m_state);
        lv::plat::setAlertPort(&m_alerts);
        // exchange stores 0 and hands back the old mask in one step; TearDown puts it back.
        m_traceMask = dwTrcOnOffFlg.exchange(0);  // no trace file in these tests
    }

    void TearDown() override
    {
        // Also reached by tests that did not open the store or have closed it already.
        NConfigMethods::CloseConfig();
        UnitConfig::CloseConfig();
        NExtAppConfigMethods::CloseConfig();
        lv::core::prefs::discardPendingForTesting();
        lv::core::installAppState(nullptr);
        lv::plat::setAlertPort(nullptr);
        lv::plat::resetLocalizedStringsForTesting();
        unsetenv("XDG_DATA_DIRS");
        dwTrcOnOffFlg = m_traceMask;
    }

    // One level below the root of the temporary home; the applications a test installs go under
    // this folder.
    fs::path root() const { return m_home.root() / "root"; }
    static fs::path mainBundle() { return lv::paths::mainBundle(); }
    static fs::path domainFile()
    {
        return lv::paths::preferencesDir() / (std::string(kDomain) + ".plist");
    }

    // A missing file, an unreadable one and one whose top level is not a dictionary all come back
    // as an empty Dict, so a test that has to tell them apart must look at the file itself.
    Dict domain() const
    {
        Value v;
        if (lv::plist::readFile(domainFile(), &v) != 0 || !v.isDict()) {
            return {};
        }
        return *v.asDict();
    }
    void setDomain(const Dict& d) const { writePlist(domainFile(), Value(d)); }
    // Reads, changes and rewrites the whole file. A null value removes the key, and with no file
    // yet the result is a new domain holding just this key.
    void patchDomain(const std::string& key, const Value& v) const
    {
        Dict d = domain();
        if (v.isNull()) {
            d.erase(key);
        } else {
            d.insert_or_assign(key, v);
        }
        setDomain(d);
    }

    /// Copies a fixture application into <root>/Relaydesk.
    void installDestination(const std::string& app) const
    {
        // The test run has to set LV_TESTDATA to the folder that contains apps.
        const char* data = std::getenv("LV_TESTDATA");
        ASSERT_NE(nullptr, data);
        fs::create_directories(root() / "Relaydesk");
        fs::copy(fs::path(data) / "apps" / app, root() / "Relaydesk" / app,
                 fs::copy_options::recursive);
    }

    /// A minimal application folder with a bundle id (and, when given, a description).
    fs::path installApp(const std::string& folder, const std::string& bundleId,
                        const std::string& version = "1.0", const Dict* description = nullptr,
                        const std::string& descriptionPath = "/Contents/LumivaneInfo.plist") const
    {
        const fs::path app = root() / "Apps" / folder;
        writePlist(app / "Contents/Info.plist",
                   Dict{{"CFBundleIdentifier", bundleId},
                        {"CFBundleName", fs::path(folder).stem().string()},
                        {"CFBundleVersion", version}});
        if (description) {
            // The strings are joined because descriptionPath begins with a slash; the path
            // operator / would take it as absolute and drop the application folder.
            writePlist(app.string() + descriptionPath, Value(*description));
        }
        return app;
    }

    /// Opens a fresh store for the device type and checks it opened.
    void open(unsigned char deviceType = 30)
    {
        ASSERT_EQ(0, NConfigMethods::OpenConfig(deviceType));
    }

    // The result of the call is ignored on purpose: if it fails, the start value -12345 comes back
    // and does not match the expected number.
    long get(unsigned long id)
    {
        long v = -12345;
        (void)NConfigMethods::GetConfig(id, &v);
        return v;
    }

    lv::test::TempHome m_home;
    lv::core::AppState m_state;
    // Keeps the requests in a list, so tests can count the notices and read their texts.
    lv::plat::RecordingAlertPort m_alerts;
    std::uint32_t m_traceMask = 0;
};

}  // namespace lv::test
