// The destination list: user's order, hidden entries, unsupported and missing applications,
// the refusals, the records' values, moved applications, the built-in table and the photo
// library's desktop stand-ins.
#include "lvhopdeck/DestinationList.h"

#include "HopdeckFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace lv::test;
using namespace lv::hopdeck;

// Builds small application trees under the test's root, sets up the two inputs of the listing, and
// compares what comes back. The main application's list goes into the fake store, while the user's
// customization goes to a setting file on disk, and both outlast a single call within a test.
// Listing calls then read the two together, whereas the lookup and version tests search by bundle
// id or label. Order is checked through the "appName" of the records, so a record passed here must
// be a dictionary holding that key as a string.
std::vector<std::string> names(const Array& records)
{
    std::vector<std::string> out;
    for (const Value& r : records) {
        out.push_back(*r.asDict()->at("appName").asString());
    }
    return out;
}

class DestinationListTest : public HopdeckTest
{
protected:
    // The folder and the bundle id both come from the name, and listApps() derives them the same
    // way. That shared rule ties a list entry to its application: a name listed without a matching
    // call here stands for one that is not installed.
    fs::path app(const std::string& name, const std::optional<Dict>& description,
                 const std::string& version = "1.0")
    {
        return makeApp(root() / "Apps" / (name + ".app"), "com.example." + name, version,
                       description);
    }

    // Replaces the whole list rather than adding to it. The order of the names is the main
    // application's order, which the listing falls back on when the customization is not applied.
    void listApps(const std::vector<std::string>& apps)
    {
        Array list;
        for (const std::string& a : apps) {
            list.push_back(listEntry("com.example." + a, root() / "Apps" / (a + ".app")));
        }
        m_store.values.insert_or_assign("Extension App List", Value(list));
    }

    // Goes to disk and not into m_store, so clearing the store leaves an earlier customization in
    // force until the next call overwrites it.
    void customize(const Array& entries)
    {
        writePlist(prefs(kQMSettingFile), Value(Dict{{"Customize", entries}}));
    }

    // The display value is passed as a Value so that a test can choose its type: 1, 0, false and
    // "yes" are all used. A null one leaves the key out altogether.
    static Value custom(const std::string& app, Value display)
    {
        Dict d{{"Application Bundle", "com.example." + app}};
        if (!display.isNull()) {
            d.emplace("display", display);
        }
        return Value(d);
    }

    FakeStore m_store;
};

TEST_F(DestinationListTest, UserOrderFirstThenNewSupportedApplicationsInListOrder)
{
    app("Alpha", destination("Alpha"));
    app("Bravo", destination("Bravo"));
    app("Plain", Dict{{"Label", "Plain"}});                        // no Zarer Aror support
    app("Nameless", Dict{{"Application", Dict{{"Hopdeck", 1}}}});  // no "Label": left out
    app("Delta", destination("Delta"));
    listApps({"Alpha", "Bravo", "Plain", "Nameless", "Gone", "Delta"});  // "Gone" not installed
    // Bravo before Alpha reverses the main list, which shows whose order wins. Retired is chosen
    // by the user but is not in the main list, so it must drop out. The text "yes" must count as
    // shown, and Delta, not mentioned here, must follow the chosen ones.
    customize(
        {custom("Bravo", Value(1)), custom("Retired", Value(1)), custom("Alpha", Value("yes"))});

    Array records;
    ASSERT_EQ(0, CreateAppList(&records, true));
    EXPECT_EQ((std::vector<std::string>{"Bravo", "Alpha", "Delta"}), names(records));

    // The same array is passed again still holding three records. Three names are expected and not
    // six, so a successful call replaces the content.
    ASSERT_EQ(0, CreateAppList(&records, false));  // the main application's order
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo", "Delta"}), names(records));
}

TEST_F(DestinationListTest, RefusesWhenNothingCanBeListedOrEverythingIsHidden)
{
    app("Alpha", destination("Alpha"));
    app("Bravo", destination("Bravo"));
    // A marker no listing would produce: if it is still there after a refusal, the call left the
    // caller's array alone.
    const Array untouched{Value("kept")};
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        bool customization;
        std::int32_t code;
    };
    // The cases build on each other, as the store's values and the customization file carry over.
    // The last one sets up nothing and needs the two hidden applications of the case before it, so
    // the order must stay.
    const Case cases[] = {
        // a read failure is said as one, not as "no destination"
        {"no preferences", [&] { m_store.readable = false; }, true, -43},
        {"no extension list", [&] { m_store.values.clear(); }, true, 0x10009},
        {"nothing supported", [&] { listApps({"Gone"}); }, true, 0x10009},
        {"malformed customization",
         [&] {
             listApps({"Alpha"});
             // The entry names no "Application Bundle". Alpha is listed and installed, yet the
             // listing is refused as a whole instead of skipping the bad entry.
             customize({Value(Dict{{"display", 1}})});
         },
         true, 0x10009},
        {"all hidden",
         [&] {
             listApps({"Alpha", "Bravo"});
             // The number 0 and the boolean false must both hide an entry. Hiding everything has
             // its own code, apart from the one for having nothing to list.
             customize({custom("Alpha", Value(0)), custom("Bravo", Value(false))});
         },
         true, 0x1000A},
        {"all hidden, customization not applied", [] {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the first case, which would otherwise make the later ones end in -43. Only this
        // flag is reset, not the stored values.
        m_store.readable = true;
        c.setUp();
        Array records = untouched;
        EXPECT_EQ(c.code, CreateAppList(&records, c.customization));
        if (c.code != 0) {
            EXPECT_EQ(untouched, records);
        } else {
            EXPECT_EQ((std::vector<std::string>{"Alpha", "Bravo"}), names(records));
        }
    }
}

TEST_F(DestinationListTest, RecordsCarryTheDescriptionsValues)
{
    Dict full = destination("Mailer", Dict{{"AppSetting", 1},
                                           {"SettingExe", "Setup.app"},
                                           {"SettingFile", "com.example.Mailer.plist"},
                                           {"BundleSetting", "runSetup"},
                                           {"Bundle", "/opt/b/Mail.bundle"}});
    // The English label differs from the top-level "Label" so that the two can be told apart:
    // "appName" must stay "Mailer" while "appMultiName" becomes "Send Mail".
    full.emplace("Languages",
                 Dict{{"en", Dict{{"Label", "Send Mail"}, {"Description", "Mails the files."}}},
                      {"fr", Dict{{"Label", "Envoyer"}}}});
    // Two entries with different card modes show which one counts: the record must carry 1 and 2,
    // the values of the first.
    full.emplace("Scanning Settings",
                 Array{Dict{{"Card Mode", 1}, {"File Format", 2}}, Dict{{"Card Mode", 0}}});
    const fs::path mailer = app("Mailer", full);
    app("Odd", destination("Odd", Dict{{"AppSetting", 2}, {"SettingFile", "x.plist"}}));
    listApps({"Mailer", "Odd"});

    Array records;
    ASSERT_EQ(0, CreateAppList(&records, true));
    ASSERT_EQ(2u, records.size());
    const Dict& m = *records[0].asDict();
    EXPECT_EQ(Value("Mailer"), m.at("appName"));
    EXPECT_EQ(Value("Send Mail"), m.at("appMultiName"));
    EXPECT_EQ(Value("Mails the files."), m.at("appDescription"));
    EXPECT_EQ(Value(1), m.at("appSetting"));
    EXPECT_EQ(Value("Setup.app"), m.at("appSettingExe"));
    EXPECT_EQ(Value("com.example.Mailer.plist"), m.at("appSettingFile"));
    EXPECT_EQ(Value("runSetup"), m.at("appBundleSetting"));
    EXPECT_EQ(Value(1), m.at("appCardMode"));
    EXPECT_EQ(Value(2), m.at("appFileFormat"));
    EXPECT_EQ(Value(mailer.string()), m.at("appUrl"));
    EXPECT_EQ(Value((mailer / "Contents/LumivaneInfo.plist").string()), m.at("appPlistUrl"));
    // The test makes no bundle at this path, so the value is carried over from the description
    // without the bundle having to exist.
    EXPECT_EQ(Value("/opt/b/Mail.bundle"), m.at("appBundleUrl"));

    // "AppSetting" 2 is neither yes nor no: no "appSetting", no setting keys.
    const Dict& o = *records[1].asDict();
    // With no "Languages" added, the displayed name falls back to the "Label".
    EXPECT_EQ(Value("Odd"), o.at("appMultiName"));
    EXPECT_EQ(0u, o.count("appSetting"));
    EXPECT_EQ(0u, o.count("appSettingFile"));
    EXPECT_EQ(0u, o.count("appDescription"));
    EXPECT_EQ(Value(0), o.at("appCardMode"));
}

TEST_F(DestinationListTest, MovedApplicationIsFoundAgainAndTheNewerCopyCounts)
{
    // Chosen by the user, listed where it no longer is, installed elsewhere.
    const fs::path moved =
        makeApp(root() / "Moved/Alpha.app", "com.example.Alpha", "1.0", destination("Alpha"));
    // The entry points to Apps/Alpha.app, which is never made here. The only copy is under Moved,
    // so the location can be corrected only by searching for the bundle id.
    listApps({"Alpha"});
    customize({custom("Alpha", Value(1))});
    Array entries;
    ASSERT_EQ(0, GetExtApp(&entries, true));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(Value(moved.string()), entries[0].asDict()->at("Application Location"));

    // In the trash an application counts as gone, and the search ends there.
    makeApp(root() / "Trash/Tr.app", "com.example.Tr");
    // At this point "Trash" is an ordinary folder, so the application in it is found. This proves
    // that the change of variable below is what makes it disappear.
    EXPECT_EQ(root() / "Trash/Tr.app", createGetAppURLWithBundleIDs({"com.example.Tr"}));
    setenv("XDG_DATA_HOME", root().c_str(), 1);  // the install tree's "Trash" is the trash now
    // The first id matches a trashed copy, and the installed Alpha after it is not tried.
    EXPECT_FALSE(createGetAppURLWithBundleIDs({"com.example.Tr", "com.example.Alpha"}));
    // An id found nowhere is different from a trashed one: it is passed over and the next id is
    // tried.
    EXPECT_EQ(moved, createGetAppURLWithBundleIDs({"com.example.None", "com.example.Alpha"}));
    EXPECT_FALSE(createGetAppURLWithBundleIDs({}));

    // Versions compare as numbers, field by field.
    const fs::path listed = makeApp(m_home.root() / "elsewhere/V.app", "com.example.V", "1.9");
    // As text "1.10" sorts before "1.9", but as numbers 10 is greater than 9, so the copy in Apps
    // is the newer one and the answer is 2.
    makeApp(root() / "Apps/V.app", "com.example.V", "1.10");
    const std::string path = listed.string();
    const std::string id = "com.example.V";
    EXPECT_EQ(2, CompareExtAppVersion(&path, &id));
    // Same path, new version: a missing field counts as zero, so 1.9 equals 1.9.0 and the answer
    // goes back to 1.
    makeApp(root() / "Apps/V.app", "com.example.V", "1.9.0");
    EXPECT_EQ(1, CompareExtAppVersion(&path, &id));
    EXPECT_EQ(0, CompareExtAppVersion(nullptr, &id));
}

TEST_F(DestinationListTest, BuiltInTableFindsTheSuitesOwnDestinations)
{
    suiteApp("MailRelay.app", "STMParcel.bundle", "jp.co.orv.Lumivane.STMApp", {});
    suiteApp("DocsRelay.app", "Docsdrop.bundle", "jp.co.orv.Lumivane.ScantoGDoc", {});
    makeApp(root() / "Relaydesk/PrintRelay.app", "jp.co.orv.Lumivane.STPApp");  // no bundle
    struct Case
    {
        const char* label;
        bool found;
        const char* app;  // "" none
    };
    const Case cases[] = {
        {"MailRelay", true, "Relaydesk/MailRelay.app"},
        {"mailrelay", false, ""},  // the suite's first rows compare exactly
        {"docs relay", true, "Relaydesk/DocsRelay.app"},
        {"PrintRelay", false, "Relaydesk/PrintRelay.app"},  // filled, but the bundle is missing
        {"Vendrick", false, ""},                            // not installed
        {"Nobody", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh row for each label, so that an application path left by an earlier case cannot
        // pass for a result of this one.
        BuiltInDestination row;
        // The return value and the row are checked separately because they can disagree: for
        // PrintRelay the call returns false although the application path is filled in. A caller
        // cannot take a filled row for success.
        EXPECT_EQ(c.found, createGetAppAndBundleURLWithName(c.label, &row));
        // An empty string has to become no path at all, since joining it to root() would give the
        // root folder itself.
        EXPECT_EQ(std::string(c.app).empty() ? std::optional<fs::path>() : root() / c.app, row.app);
    }
    BuiltInDestination mail;
    ASSERT_TRUE(createGetAppAndBundleURLWithName("MailRelay", &mail));
    EXPECT_EQ(root() / "Bundles/STMParcel.bundle", mail.bundle);
    EXPECT_EQ(root() / "Relaydesk/MailRelay.app/Contents/LumivaneInfo.plist", mail.infoPlist);
}

// A desktop has no photo library of its own kind: the desktops' photo managers, installed
// as desktop entries in the system's data folders, stand in for it in the list, in the
// customize window's entries and in the built-in table; the application itself still wins.
TEST_F(DestinationListTest, APhotoManagerStandsInForThePhotoLibrary)
{
    // only the programs installed here count; the variable is the test's alone
    struct DataDirs
    {
        const char* saved = std::getenv("XDG_DATA_DIRS");
        // Copied because the pointer from getenv may no longer be valid once setenv has run.
        // Afterwards the pointer only tells whether the variable was set, so that an unset one is
        // unset again and not left empty.
        std::string value = saved ? saved : "";
        ~DataDirs()
        {
            saved ? setenv("XDG_DATA_DIRS", value.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
        }
    } const restore;
    const fs::path share = m_home.root() / "share";
    setenv("XDG_DATA_DIRS", share.c_str(), 1);
    const auto entry = [&](const std::string& id, const std::string& extra = "") {
        const fs::path file = share / "applications" / (id + ".desktop");
        writeText(file, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + id + " %U\n" +
                            extra);
        return file;
    };
    app("Alpha", destination("Alpha"));
    listApps({"Alpha"});
    struct Case
    {
        const char* name;
        std::vector<std::string> entries;  // desktop-file ids installed
        bool hidden;                       // the first one says Hidden=true
        bool application;                  // the photo library's own application too
        const char* found;                 // desktop-file id, "app" for the application, "" none
    };
    // In "the first in order" gThumb is written first but shotwell must win, so a fixed preference
    // decides and not the order of installation. The hidden case has the preferred shotwell marked
    // hidden, which lets gThumb through.
    const Case cases[] = {
        {"nothing installed", {}, false, false, ""},
        {"a viewer of documents is no photo manager", {"org.gnome.Evince"}, false, false, ""},
        {"one photo manager", {"org.kde.digikam"}, false, false, "org.kde.digikam"},
        {"the first in order", {"org.gnome.gThumb", "shotwell"}, false, false, "shotwell"},
        {"a hidden entry is not installed",
         {"shotwell", "org.gnome.gThumb"},
         true,
         false,
         "org.gnome.gThumb"},
        {"the application itself first", {"shotwell"}, false, true, "app"},
    };
    const fs::path photoApp = root() / "Apps/PhotoLibrary.app";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are emptied so that a program from an earlier case cannot be found in this
        // one.
        fs::remove_all(share);
        fs::remove_all(photoApp);
        std::optional<fs::path> expected;
        for (const std::string& id : c.entries) {
            const fs::path file =
                entry(id, c.hidden && id == c.entries.front() ? "Hidden=true\n" : "");
            // The value "app" matches none of the ids, so in that case the expected path is set
            // further down, from the application.
            if (id == c.found) {
                expected = file;
            }
        }
        if (c.application) {
            // This application is never put in the main list; it must turn up through its bundle
            // id alone.
            expected = makeApp(photoApp, kIPhotoBundleId);
        }

        Array records;
        ASSERT_EQ(0, CreateAppList(&records, false));
        Array entries;
        ASSERT_EQ(0, GetExtApp(&entries, false));
        BuiltInDestination row;
        // No bundle is made for it in this test, yet the lookup must succeed, unlike PrintRelay,
        // which fails for lack of one.
        EXPECT_EQ(expected.has_value(), createGetAppAndBundleURLWithName("iPhoto", &row));
        EXPECT_EQ(expected, row.app);
        if (!expected) {
            EXPECT_EQ(std::vector<std::string>{"Alpha"}, names(records));
            EXPECT_EQ(1u, entries.size());
            // The checks below read a second element, which exists only when something stands in
            // for the photo library.
            continue;
        }
        // last, after the main application's list, opened at the stand-in's entry
        ASSERT_EQ((std::vector<std::string>{"Alpha", "iPhoto"}), names(records));
        EXPECT_EQ(Value(expected->string()), records[1].asDict()->at("appUrl"));
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ(Value(kIPhotoBundleId), entries[1].asDict()->at("Application Bundle"));
        EXPECT_EQ(Value(expected->string()), entries[1].asDict()->at("Application Location"));
    }
}

}  // namespace
