// What the Zarer Aror's tests share: a temporary home and install tree, fake destination
// applications that record their arguments, and an in-memory settings store standing for
// the main application's.
#pragma once

#include "lvhopdeck/HostBridge.h"
#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lv::test {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

inline void writePlist(const fs::path& file, const Value& value)
{
    fs::create_directories(file.parent_path());
    ASSERT_EQ(0, lv::plist::writeFile(file, value));
}

inline std::optional<Dict> readPlist(const fs::path& file)
{
    Value v;
    if (lv::plist::readFile(file, &v) != 0 || !v.isDict()) {
        return std::nullopt;
    }
    return *v.asDict();
}

inline void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

/// An application folder whose program records its name and arguments (NUL-separated) into
/// the file named by LV_TEST_ARGV_FILE, with a description when one is given.
inline fs::path makeApp(const fs::path& app, const std::string& bundleId,
                        const std::string& version = "1.0",
                        const std::optional<Dict>& description = std::nullopt)
{
    Dict info{{"CFBundleIdentifier", bundleId},
              {"CFBundleExecutable", "Recorder"},
              {"CFBundleName", app.stem().string()}};
    if (!version.empty()) {
        info.emplace("CFBundleVersion", version);
    }
    writePlist(app / "Contents/Info.plist", Value(info));
    const fs::path exe = app / "Contents/MacOS/Recorder";
    fs::create_directories(exe.parent_path());
    fs::copy_file(fs::path(LV_TESTDATA_DIR) / "apps/FolderRelay.app/Contents/MacOS/FolderRelay",
                  exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    if (description) {
        writePlist(app / "Contents/LumivaneInfo.plist", Value(*description));
    }
    return app;
}

/// A description of a destination taking part in the Zarer Aror.
inline Dict destination(const std::string& label, Dict application = {})
{
    application.insert_or_assign("Hopdeck", 1);
    return Dict{{"Label", label}, {"Application", application}};
}

/// The entry of the main application's "Extension App List" for an application.
inline Value listEntry(const std::string& bundleId, const fs::path& app)
{
    return Value(Dict{{"Application Bundle", bundleId},
                      {"Application Location", app.string()},
                      {"Application Plist Location", "/Contents/LumivaneInfo.plist"}});
}

/// The main application's settings store, as the host hands it to the bundle: every read
/// and write of the main preferences goes through it.
class FakeStore
{
public:
    FakeStore()
    {
        m_table.size = sizeof m_table;
        m_table.context = this;
        m_table.copyPreferences = [](void* self, QMBytesSink sink, void* ctx) -> std::int32_t {
            auto* store = static_cast<FakeStore*>(self);
            if (!store->readable) {
                return -43;
            }
            std::string xml;
            if (lv::plist::toXml(Value(store->values), &xml) != 0) {
                return -43;
            }
            sink(ctx, xml.data(), xml.size());
            return 0;
        };
        m_table.setPreference = [](void* self, const char* key, const char* value,
                                   std::size_t length) -> std::int32_t {
            auto* store = static_cast<FakeStore*>(self);
            ++store->writes;
            if (value == nullptr) {
                store->values.erase(key);
                return 0;
            }
            Value v;
            if (lv::plist::parseXml(std::string_view(value, length), &v) != 0) {
                return -50;
            }
            store->values.insert_or_assign(key, v);
            return 0;
        };
        m_table.runAlert = [](void* self, const QMAlert* alert) -> std::int32_t {
            auto* store = static_cast<FakeStore*>(self);
            store->alerts.push_back(*alert);
            store->alertTexts.push_back(std::string(alert->title ? alert->title : "") + "|" +
                                        (alert->message ? alert->message : ""));
            const auto text = [](const char* s) { return std::string(s ? s : ""); };
            store->alertButtons.push_back(
                text(alert->defaultButton) + "|" + text(alert->alternateButton) + "|" +
                text(alert->otherButton) + "|" + std::to_string(alert->escapeButton));
            if (!store->answers.empty()) {
                const std::int32_t next = store->answers.front();
                store->answers.erase(store->answers.begin());
                return next;
            }
            return store->answer;
        };
        m_table.postNotification = [](void* self, const char* name, const char*, std::size_t) {
            static_cast<FakeStore*>(self)->posted.emplace_back(name);
        };
        lv::hopdeck::setHostServices(&m_table);
    }
    ~FakeStore() { lv::hopdeck::setHostServices(nullptr); }
    FakeStore(const FakeStore&) = delete;
    FakeStore& operator=(const FakeStore&) = delete;

    QMHostServices& table() { return m_table; }

    Dict values;
    bool readable = true;
    int writes = 0;
    std::vector<QMAlert> alerts;  // the texts are only valid during the alert
    std::vector<std::string> alertTexts;
    std::vector<std::string> alertButtons;  // "default|alternate|other|escape button"
    std::int32_t answer = 1;
    std::vector<std::int32_t> answers;  // taken in order before `answer`
    std::vector<std::string> posted;    // notifications for the host ("QMCLOSE")

private:
    QMHostServices m_table{};
};

/// A temporary home and install tree with the Zarer Aror's texts installed.
class HopdeckTest : public ::testing::Test
{
protected:
    HopdeckTest()
    {
        const fs::path strings = bundle() / "Contents/Resources/English.lproj";
        fs::create_directories(strings);
        fs::copy_file(fs::path(LV_HOPDECK_RESOURCES) / "English.lproj/Localizable.strings",
                      strings / "Localizable.strings");
        fs::create_directories(lv::paths::preferencesDir());
    }

    fs::path root() const { return lv::paths::installRoot(); }
    fs::path bundle() const { return root() / "Bundles/Hopdeck.bundle"; }
    fs::path prefs(const std::string& name) const { return lv::paths::preferencesDir() / name; }
    /// The suite's own destination: Relaydesk/<app> with Bundles/<bundle>.
    fs::path suiteApp(const std::string& app, const std::string& bundleName,
                      const std::string& bundleId, const Dict& description)
    {
        fs::create_directories(root() / "Bundles" / bundleName);
        return makeApp(root() / "Relaydesk" / app, bundleId, "1.0", description);
    }

    TempHome m_home;
};

}  // namespace lv::test
