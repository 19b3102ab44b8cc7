// Extension applications: registration, validation, destination setting files, the
// description readers and the profiles made for destinations.
#include "lvmonitortest/SettingsFixture.h"
#include "lvtest/ManualClock.h"

#include <string>
#include <vector>

namespace {

using namespace lv::test;
namespace st = lv::settings;

// Appended to a bundle path to reach its description, hence the leading slash.
constexpr const char* kInfo = "/Contents/LumivaneInfo.plist";

// Adds two helpers to the settings fixture: one reads the registered list back through the public
// getters, the other installs a minimal application whose label is its identifier.
class ExtApps : public SettingsFixture
{
protected:
    std::vector<std::pair<std::string, long>> listed()
    {
        std::vector<std::pair<std::string, long>> out;
        // The getters count entries from 1, while the registering calls take positions from 0.
        for (long n = 1; n <= NConfigMethods::GetExtensionAppListCount(); ++n) {
            // Declared anew for each entry so that a failed read shows as "?" or 0 and not as the
            // previous entry's value.
            std::optional<std::string> bundle;
            long id = 0;
            (void)NConfigMethods::GetExtensionAppListConfig(n, 0, &bundle);
            (void)NConfigMethods::GetExtensionAppListConfig(n, 3, &id);
            out.emplace_back(bundle.value_or("?"), id);
        }
        return out;
    }
    // Returns the bundle's path. Callers use c_str() on the temporary within the same statement,
    // where it is still alive.
    fs::path app(const std::string& id)
    {
        const Dict desc{{"Label", id}};
        return installApp(id + ".app", id, "1.0", &desc);
    }
};

// Ids are handed out from 200 upwards, and the last one given is saved as Extern App Index, here
// 201 after two applications.
TEST_F(ExtApps, InstalledDestinationsRegisterInTableOrder)
{
    installDestination("FolderRelay.app");
    installDestination("PrintRelay.app");
    open(30);
    (void)AddExtAppList();
    EXPECT_EQ((std::vector<std::pair<std::string, long>>{{"jp.co.orv.Lumivane.Folderdrop", 200},
                                                         {"jp.co.orv.Lumivane.PrintRelay", 201}}),
              listed());
    EXPECT_EQ(201, *domain().at("Extern App Index").asInt());
    // Registering again keeps the ids.
    (void)AddExtAppList();
    EXPECT_EQ(201, listed()[1].second);
}

// Registering a known identifier moves its entry and does not add a second one. The id stays with
// the entry, so d keeps 203 wherever it goes.
TEST_F(ExtApps, RegistrationMovesAnEntryAndKeepsItsId)
{
    open(30);
    for (const char* id : {"a", "b", "c", "d"}) {
        // A position equal to the current count appends.
        ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                         id, kInfo, app(id).c_str(), NConfigMethods::GetExtensionAppListCount()));
    }
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("d", kInfo, app("d").c_str(), 1));
    EXPECT_EQ(
        (std::vector<std::pair<std::string, long>>{{"a", 200}, {"d", 203}, {"b", 201}, {"c", 202}}),
        listed());
    // The position refers to the list before the move: a, d, b, c has c at 3, so a is put before c
    // and ends up third once its old place has closed.
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("a", kInfo, app("a").c_str(), 3));
    EXPECT_EQ(
        (std::vector<std::pair<std::string, long>>{{"d", 203}, {"b", 201}, {"a", 200}, {"c", 202}}),
        listed());

    // Each row gives identifier, description location and application path, with one of them bad.
    // A null path stands for a properly installed application, so that only the intended argument
    // is at fault.
    const std::pair<std::vector<const char*>, std::int32_t> refused[] = {
        {{"x", kInfo, "/no/such.app"}, st::kAppPathMissing},
        {{"x", "/Contents/none.plist", nullptr}, st::kDescriptionMissing},
        {{nullptr, kInfo, nullptr}, st::kRegisterFailed},
    };
    for (const auto& [args, code] : refused) {
        const std::string path = args[2] ? args[2] : app("x").string();
        EXPECT_EQ(code, NConfigMethods::SetExtensionAppList(args[0], args[1], path.c_str(), 0));
    }
    // The list holds four entries, so position 9 lies past its end and is refused.
    EXPECT_EQ(st::kRegisterFailed,
              NConfigMethods::SetExtensionAppList("x", kInfo, app("x").c_str(), 9));
    EXPECT_EQ(st::kParamErr, NConfigMethods::AddExternAppByID(nullptr, kInfo, nullptr, 0));
    EXPECT_EQ(-10814, NConfigMethods::AddExternAppByID("not.installed", kInfo, nullptr, 0));
    // No path is given; the application is found because the rows above installed it under this
    // identifier.
    ASSERT_EQ(0, NConfigMethods::AddExternAppByID("x", kInfo, nullptr, 0));  // found by id
    EXPECT_EQ("x", listed()[0].first);
}

TEST_F(ExtApps, IdsWrapAfter299AndSkipIdsInUse)
{
    open(30);
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("a", kInfo, app("a").c_str(), 0));
    // Puts the saved counter at the last usable id. The next one would be 300, so the search
    // starts again at 200 and moves on to the first free id.
    patchDomain("Extern App Index", 299);
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("b", kInfo, app("b").c_str(), 1));
    EXPECT_EQ(201, listed()[1].second);  // 200 is taken by "a"
}

// Opening the configuration also tidies the saved list: entries that cannot be used are removed,
// those without an id get one, and the result is written back.
TEST_F(ExtApps, OpenDropsEntriesThatAreGoneAndNumbersThoseWithoutId)
{
    open(30);
    // Closed so that the next open loads the list patched in below.
    NConfigMethods::CloseConfig();
    auto entry = [&](const std::string& id, Value command, const std::string& location) {
        Dict d{{"Application Bundle", id},
               {"Application Plist Location", kInfo},
               {"Application Location", location}};
        // A null command leaves the key out altogether, which is how an entry without an id is
        // made.
        if (!command.isNull()) {
            d.insert_or_assign("Application Command", command);
        }
        return Value(d);
    };
    // Of the five only two survive: range has an id below 200, gone points to a missing bundle,
    // and junk is not a dictionary. The entry without an id gets 206, one above the saved 205.
    patchDomain(
        "Extension App List",
        Array{entry("keep", 200, app("keep").string()), entry("range", 150, app("range").string()),
              entry("gone", 201, (root() / "gone.app").string()),
              entry("noid", Value(), app("noid").string()), Value("junk")});
    patchDomain("Extern App Index", 205);
    open(30);
    EXPECT_EQ((std::vector<std::pair<std::string, long>>{{"keep", 200}, {"noid", 206}}), listed());
    const Dict saved = domain();
    EXPECT_EQ(2u, saved.at("Extension App List").asArray()->size());
    EXPECT_EQ(206, *saved.at("Extern App Index").asInt());
}

// Writing merges into an existing file, and reading takes the destination's own settings into the
// active profile, from where the next write puts them back.
TEST_F(ExtApps, DestinationSettingFileRoundTrip)
{
    open(30);
    const fs::path file = lv::paths::preferencesDir() / "dest.plist";
    // Holds a key of its own in Manager Settings and an unrelated one beside it; both have to
    // outlast the writes.
    writePlist(file, Dict{{"Manager Settings", Dict{{"Keep", 1}}}, {"Other", "kept"}});
    // Without a description no OCR values are added: Manager Settings stays as it was, and the
    // destination's settings start as an empty dictionary.
    ASSERT_EQ(0, NConfigMethods::WriteExtAppSettingList("dest.plist", "org.example.d", nullptr));
    Value written = readPlist(file);
    EXPECT_EQ(Value(Dict{{"Keep", 1}}), *written.find("Manager Settings"));
    EXPECT_EQ(Value("kept"), *written.find("Other"));
    EXPECT_EQ(Value(1), *written.find("LaunchMode"));
    EXPECT_EQ(Value(Dict{}), *written.find("Lumivane Settings"));

    // With OCR the main application's values go along: no split means no split pages.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPDFSearchable, 1L));
    // A split size of 4 is stored while splitting itself is not switched on, so the file is
    // expected to hold 0.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSplitPageNumber, 4L));
    // These counters live in the running state and not in the configuration, and are copied into
    // the file unchanged.
    m_state.iPDFPages = 12;
    m_state.iCancelPDFs = 3;
    const Dict ocr{{"OCRValidity", 1}};
    ASSERT_EQ(0, NConfigMethods::WriteExtAppSettingList("dest.plist", "org.example.d", &ocr));
    written = readPlist(file);
    const Value& manager = *written.find("Manager Settings");
    EXPECT_EQ(Value(1), *manager.find("Keep"));
    EXPECT_EQ(Value(1), *manager.find("ManagerOCR"));
    EXPECT_EQ(Value(0), *manager.find("Split Page Num"));
    EXPECT_EQ(Value(12), *manager.find("PDFPages"));
    EXPECT_EQ(Value(3), *manager.find("CancelPDFs"));

    // The destination's own settings come back into the active profile; a string is ignored.
    writePlist(file, Dict{{"Lumivane Settings", Dict{{"Folder", "/tmp/out"}}}});
    ASSERT_EQ(0, NConfigMethods::ReadExtAppSettingList("dest.plist", "org.example.d"));
    // A value of the wrong type is no error and leaves the folder read before in place.
    writePlist(file, Dict{{"Lumivane Settings", "text"}});
    ASSERT_EQ(0, NConfigMethods::ReadExtAppSettingList("dest.plist", "org.example.d"));
    // The file holds only the string at this moment, so the folder found afterwards can have come
    // only from the active profile.
    ASSERT_EQ(0, NConfigMethods::WriteExtAppSettingList("dest.plist", "org.example.d", nullptr));
    EXPECT_EQ(Value("/tmp/out"), *readPlist(file).find("Lumivane Settings")->find("Folder"));
    // A file that exists but is cut short fails, unlike a missing one, which counts as having no
    // settings and returns 0.
    writeText(file, "<plist><dict>");
    {
        // Declared before the scoped clock, which refers to it and so is destroyed first.
        lv::test::ManualClock manual;  // a file cut short is waited for on it
        lv::test::ScopedClock clock(manual);
        EXPECT_EQ(st::kSettingFileFailed,
                  NConfigMethods::ReadExtAppSettingList("dest.plist", "org.example.d"));
    }
    EXPECT_EQ(0, NConfigMethods::ReadExtAppSettingList("absent.plist", "org.example.d"));

    // A name from a description is only ever a file inside the preferences folder.
    for (const std::string& bad : std::vector<std::string>{"../escape.plist", "a/b.plist", ".",
                                                           "..", "", std::string(300, 'x')}) {
        // Reading and writing both refuse a name that leaves the folder, goes into a subfolder, is
        // a dot entry, is empty or is 300 characters long.
        EXPECT_EQ(st::kSettingFileFailed,
                  NConfigMethods::WriteExtAppSettingList(bad.c_str(), "org.example.d", nullptr))
            << bad;
        EXPECT_EQ(st::kSettingFileFailed,
                  NConfigMethods::ReadExtAppSettingList(bad.c_str(), "org.example.d"))
            << bad;
    }
    // The error code alone would not show that nothing had been written, so the place where the
    // first name leads is checked too.
    EXPECT_FALSE(fs::exists(lv::paths::preferencesDir().parent_path() / "escape.plist"));
}

// While the preset is active the manager's OCR values are constants and do not follow the
// configuration.
TEST_F(ExtApps, ManagerSettingsOfAZararArorPresetAreFixed)
{
    open(30);
    m_state.m_bHopdeck = 1;
    m_state.m_iHopdeck = 2;
    // Searchable PDF is on, which gives ManagerOCR 1 in the setting file test; here the preset has
    // to bring it to 0.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgPDFSearchable, 1L));
    Dict manager;
    ASSERT_EQ(0, NConfigMethods::GetManagerSettings(&manager, true));
    EXPECT_EQ(Value(0), manager.at("ManagerOCR"));
    EXPECT_EQ(Value(1), manager.at("PDFPageOCR"));
    EXPECT_EQ(Value(10), manager.at("PDFLagOCR"));
    EXPECT_EQ(Value(0), manager.at("Split Page Num"));
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetManagerSettings(nullptr, true));
}

// Values that fail their check read as 0 with an error code, so one bad entry does not make the
// rest of the description unusable.
TEST_F(ExtApps, DescriptionReaderKeepsOnlyValidScanValues)
{
    const fs::path file = m_home.root() / "desc.plist";
    // Mixes usable values with doubtful ones, such as a LaunchBundle of -1 and an empty Save
    // Folder. A second scanning entry with another resolution follows the first.
    writePlist(file, Dict{{"Label", "cardiris"},
                          {"Config Index", 5},
                          {"OCRValidity", 3},
                          {"LaunchBundle", -1},
                          {"NeedManagerPlist", 1},
                          {"LaunchBundleID", "org.example.other"},
                          {"Scan Mode Tab", 0},
                          {"Application", Dict{{"SettingFile", "x.plist"}, {"AutoConnect", 0}}},
                          {"Scanning Settings", Array{Dict{{"Resolutions", 6},
                                                           {"Page Size Code", 2},
                                                           {"Save Folder", ""},
                                                           {"Color Mode", 4},
                                                           {"QTbl", 5},
                                                           {"Card Mode", 1}},
                                                      Dict{{"Resolutions", 3}}}}});
    ASSERT_EQ(0, NExtAppConfigMethods::OpenConfig(file));
    // Pairs of key number and expected value. Key 2 gives 4, which only Color Mode holds here.
    // Keys 1 and 40 give 0 because they fail, as the error codes checked after the loop show.
    const std::pair<unsigned long, long> numbers[] = {{1, 0},  {8, 0},  {2, 4},  {9, 5},  {10, 1},
                                                      {37, 0}, {38, 0}, {29, 1}, {31, 0}, {40, 0}};
    for (const auto& [id, expected] : numbers) {
        // Starts at -1 so that an expected 0 has to be written by the call, even where it fails.
        long v = -1;
        (void)NExtAppConfigMethods::GetConfig(id, &v);
        EXPECT_EQ(expected, v) << id;
    }
    long v = -1;
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::GetConfig(1, &v));
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::GetConfig(40, &v));
    std::optional<std::string> text;
    NExtAppConfigMethods::GetConfig(28, &text);
    EXPECT_EQ("x.plist", text.value_or(""));
    // The variable still holds the file name from the read above, so this also shows that a key
    // without a text clears the output.
    NExtAppConfigMethods::GetConfig(0, &text);
    EXPECT_FALSE(text);

    // Reads the same file but knows key 40 as well, giving 1 where the other reader reports a
    // failure and has no name for it.
    LvExtAppConfigController controller;
    ASSERT_EQ(0, controller.openConfig(file));
    EXPECT_EQ(0, controller.getIntConfig(40, &v));
    EXPECT_EQ(1, v);
    EXPECT_EQ("NeedManagerPlist", LvExtAppConfigController::getKeyString(40));
    EXPECT_EQ("", NExtAppConfigMethods::GetKeyString(40));
    EXPECT_EQ("", NExtAppConfigMethods::GetKeyString(11));

    writeText(file, "not a plist");
    // A failed open also drops the description read before: key 2 now gives an error and 0, no
    // longer the 4 from the earlier file.
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::OpenConfig(file));
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::GetConfig(2, &v));
    EXPECT_EQ(0, v);
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::OpenConfig({}));
}

// The label for the current language comes first, then the plain label. Without either, the
// bundle's file name is used, except that the OCR application has a fixed title of its own.
TEST_F(ExtApps, LabelsByLanguageWithFallbacks)
{
    // Longer than a label may be; the result is cut to its first 62 characters.
    const Dict long70{{"Label", std::string(70, 'L')}};
    // The German label is present but empty, which counts as absent and falls back to Plain.
    const Dict languages{
        {"Label", "Plain"},
        {"Languages", Dict{{"fr", Dict{{"Label", "Dossier"}}}, {"de", Dict{{"Label", ""}}}}}};
    const fs::path longApp = installApp("Long.app", "org.example.long", "1", &long70);
    const fs::path langApp = installApp("Lang.app", "org.example.lang", "1", &languages);
    const Dict empty;
    const fs::path fooApp = installApp("Foo.app", "org.example.foo", "1", &empty);
    const fs::path ocrApp = installApp("Ocr.app", "com.abbyy.FineReader for Lumivane", "1", &empty);
    struct Case
    {
        const char* lang;
        fs::path app;
        const char* expected;
    };
    const Case cases[] = {
        {"", longApp, nullptr},      {"fr_FR.UTF-8", langApp, "Dossier"},
        {"de_DE", langApp, "Plain"}, {"", langApp, "Plain"},
        {"", fooApp, "Foo.app"},     {"", ocrApp, "Scan to Searchable PDF"},
    };
    for (const Case& c : cases) {
        setenv("LV_LANG", c.lang, 1);
        // The language may already have been settled for the previous case, so the loaded strings
        // are dropped after each change of LV_LANG.
        lv::plat::resetLocalizedStringsForTesting();
        std::optional<std::string> label;
        ASSERT_EQ(0, NExtAppConfigMethods::GetLabel(c.app.c_str(), kInfo, &label));
        // A null expectation stands for the shortened label of 62 letters.
        EXPECT_EQ(c.expected ? c.expected : std::string(62, 'L'), label.value_or("")) << c.app;
    }
    unsetenv("LV_LANG");
    std::optional<std::string> label;
    EXPECT_EQ(st::kSettingFileFailed, NExtAppConfigMethods::GetLabel(nullptr, kInfo, &label));
    EXPECT_EQ(st::kSettingFileFailed,
              NExtAppConfigMethods::GetLabel(fooApp.c_str(), "/Contents/none.plist", &label));
}

// Profiles for registered destinations are made when the configuration opens. Later additions go
// through addExtensionAppProfile, which returns 0 also when it has nothing to add, so the tests
// compare the profile count each time.
TEST_F(ExtApps, DestinationProfilesSkipUnreadableLabelsAndStopAtTwenty)
{
    installDestination("FolderRelay.app");
    installDestination("MailRelay.app");
    installDestination("PrintRelay.app");
    // The e-mail destination's description cannot be read: it gets no profile.
    writeText(root() / "Relaydesk/MailRelay.app/Contents/LumivaneInfo.plist", "<plist>");
    // This application keeps its description under a different file name, so the location is
    // passed explicitly.
    const Dict card{{"Label", "Cardiris"}};
    installApp("Cardiris for Lumivane.app", "com.irislink.mac.CardirisLumivane", "1", &card,
               "/Contents/lumivane.plist");
    (void)AddExtAppList();
    open(30);
    // One profile that belongs to no destination, then the folder, print and Cardiris ones at 1, 2
    // and 3. The unreadable mail destination leaves no gap, which is why Print Relay is found at
    // 2.
    EXPECT_EQ(4, NConfigMethods::GetConfigSettingCount());
    std::optional<std::string> name;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(2, kCfgSettingName, &name));
    EXPECT_EQ("Print Relay", name.value_or(""));
    long page = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(3, kCfgPageSizeCode, &page));
    EXPECT_EQ(10, page);  // English user interface
    long button = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(3, kCfgButtonDefination, &button));
    EXPECT_EQ(2, button);

    // The note application is offered once, and not to a full profile list.
    const Dict note{{"Label", "Notes"}};
    const fs::path noteApp =
        installApp("NoteRelay.app", "jp.co.orv.Lumivane.NoteRelay", "1", &note);
    // Installed and registered only after the open, so it has no profile yet and the calls below
    // can add one.
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("jp.co.orv.Lumivane.NoteRelay", kInfo,
                                                     noteApp.c_str(), 0));
    // An identifier that is not registered, or none at all, gives 1 and adds nothing.
    EXPECT_EQ(1, addExtensionAppProfile("org.example.unlisted"));
    EXPECT_EQ(1, addExtensionAppProfile(nullptr));
    // The identifier matches in any case; the new profile is appended at index 4, making five.
    EXPECT_EQ(0, addExtensionAppProfile("JP.CO.ORV.LUMIVANE.NOTERELAY"));
    EXPECT_EQ(5, NConfigMethods::GetConfigSettingCount());
    EXPECT_EQ(0, addExtensionAppProfile("jp.co.orv.Lumivane.NoteRelay"));  // the name exists
    EXPECT_EQ(5, NConfigMethods::GetConfigSettingCount());
    while (NConfigMethods::GetConfigSettingCount() < 20) {
        ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                         NConfigMethods::GetConfigSettingCount(), "x"));
    }
    // With its profile gone the name no longer stands in the way. Adding another brings the count
    // back to 20, so the full list is the only thing left that can stop the call below.
    ASSERT_EQ(0, NConfigMethods::DeleteConfigSettingAtIndex(4));  // the note profile
    ASSERT_EQ(
        0, NConfigMethods::AddConfigSettingAtIndex(NConfigMethods::GetConfigSettingCount(), "y"));
    EXPECT_EQ(0, addExtensionAppProfile("jp.co.orv.Lumivane.NoteRelay"));
    EXPECT_EQ(20, NConfigMethods::GetConfigSettingCount());
}

}  // namespace
