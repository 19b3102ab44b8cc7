// Application lists and custom page sizes of the settings store.
#include "lvmonitor/Common.h"
#include "lvmonitortest/SettingsFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace lv::test;
namespace st = lv::settings;

using AppLists = SettingsFixture;

// Ids in list order; the positions start at 1, item 2 is the id, and true selects the predefined
// list. A read that fails leaves 0 in the result, which then shows in the comparison.
std::vector<long> predefinedIds()
{
    std::vector<long> ids;
    for (long n = 1; n <= NConfigMethods::GetAppListCount(true); ++n) {
        long id = 0;
        (void)NConfigMethods::GetAppListConfig(n, 2, &id, true);
        ids.push_back(id);
    }
    return ids;
}

// Ties the installed bundles to the list and to the default viewer. The list follows the ids, not
// the order of installation: the last case installs 55 before 52 and expects 52, 55. Ids 54 and 56
// are listed but do not become the default, so that case expects application 0 and non-viewer 1.
TEST_F(AppLists, PredefinedViewersAndTheDefaultViewer)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> installed;  // bundle id, version
        std::vector<long> ids;
        long applicationId;
        long nonViewer;
    };
    // The version decides for com.apple.iPhoto: 6.0 is listed, while 4.0.3 and also 10.0 are not.
    // A change to a plain "at least" comparison would break the fourth case.
    const Case cases[] = {
        {{{"com.adobe.Reader", "9.0"}, {"com.apple.Preview", "5.0"}}, {53, 55}, 53, 0},
        {{{"com.adobe.acrobat.reader", "11"}, {"com.apple.iPhoto", "6.0"}}, {54, 56}, 0, 1},
        {{{"com.apple.iPhoto", "4.0.3"}}, {}, 0, 1},
        {{{"com.apple.iPhoto", "10.0"}}, {}, 0, 1},
        {{{"com.apple.Preview", "5.0"}, {"com.adobe.Acrobat.Pro", "9"}}, {52, 55}, 52, 0},
    };
    for (const Case& c : cases) {
        // Bundles of the case before would otherwise be found again and add ids to this one.
        fs::remove_all(root() / "Apps");
        for (const auto& [id, version] : c.installed) {
            installApp(id + ".app", id, version);
        }
        open(30);
        EXPECT_EQ(c.ids, predefinedIds());
        EXPECT_EQ(c.applicationId, get(kCfgApplicationID));
        EXPECT_EQ(c.nonViewer, get(kCfgNonViewer));
        NConfigMethods::CloseConfig();
    }
}

// A desktop program standing in for a viewer, as its package installs it.
fs::path applicationsDir() { return fs::path(std::getenv("XDG_DATA_HOME")) / "applications"; }

// The file name without its suffix is the desktop-file id by which a program is recognized, while
// Name is the text the list shows. XDG_DATA_HOME has to be set by the time this is called.
void installDesktopEntry(const std::string& desktopId, const std::string& name)
{
    writeText(applicationsDir() / (desktopId + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktopId + " %U\n");
}

// Desktop programs fill the same rows, and get the same ids, as the applications they stand in
// for. Names are compared as well as ids, because a row's id alone does not tell which of several
// candidates took it.
TEST_F(AppLists, DesktopProgramsStandInForTheViewersAndTheFirstUsableOneIsTheDefault)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // desktop-file id, Name
        std::vector<std::string> apps;                             // bundle ids of `.app`s
        std::vector<long> ids;
        std::vector<std::string> names;
        long applicationId;
        long nonViewer;
    };
    // Again the row order counts, not the order of installation: in the first case Okular (51)
    // comes before the viewer installed ahead of it (55), and being first it is also the default.
    // In the fourth case the name com.apple.Preview shows that the bundle and not the desktop
    // entry took row 55.
    const Case cases[] = {
        {"document viewers of two desktops",
         {{"org.gnome.Evince", "Document Viewer"}, {"org.kde.okular", "Okular"}},
         {},
         {51, 55},
         {"Okular", "Document Viewer"},
         51,
         0},
        // a plain PDF viewer and a photo manager, as the older reader id and the image
        // library: neither may be the default, so a first start hands the files to nobody
        {"no default",
         {{"org.gnome.Shotwell", "Shotwell"}, {"qpdfview", "qpdfview"}},
         {},
         {54, 56},
         {"qpdfview", "Shotwell"},
         0,
         1},
        // the first stand-in of a row found takes it; a second is not listed twice
        {"one entry a row",
         {{"evince", "Evince"}, {"org.gnome.Evince", "Document Viewer"}},
         {},
         {55},
         {"Document Viewer"},
         55,
         0},
        {"the application itself before its stand-in",
         {{"org.gnome.Evince", "Document Viewer"}},
         {"com.apple.Preview"},
         {55},
         {"com.apple.Preview"},
         55,
         0},
        {"nothing installed", {}, {}, {}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are emptied, since bundles and desktop entries feed the same list.
        fs::remove_all(root() / "Apps");
        fs::remove_all(applicationsDir());
        for (const auto& [id, name] : c.entries) {
            installDesktopEntry(id, name);
        }
        for (const std::string& id : c.apps) {
            installApp(id + ".app", id, "5.0");
        }
        // a first start: nothing saved yet
        fs::remove(domainFile());
        open(30);
        EXPECT_EQ(c.ids, predefinedIds());
        std::vector<std::string> names;
        for (long n = 1; n <= NConfigMethods::GetAppListCount(true); ++n) {
            std::optional<std::string> name;
            (void)NConfigMethods::GetAppListConfig(n, 0, &name, true);
            // A name that could not be read becomes an empty string, so the mismatch is reported
            // in its place in the list and the positions after it stay aligned.
            names.push_back(name.value_or(""));
        }
        EXPECT_EQ(c.names, names);
        EXPECT_EQ(c.applicationId, get(kCfgApplicationID));
        EXPECT_EQ(c.nonViewer, get(kCfgNonViewer));
        NConfigMethods::CloseConfig();
    }
}

// The photo manager standing in for the image library is the photo application of the
// hand-over (its files go as images) and gets the image library's ready profile.
TEST_F(AppLists, APhotoManagerStandsInForTheImageLibrary)
{
    installDesktopEntry("org.gnome.Shotwell", "Shotwell");
    open(30);
    EXPECT_TRUE(CheckAppIsPreApp("Shotwell", "com.apple.iPhoto"));
    EXPECT_FALSE(CheckAppIsPreApp("Shotwell", "com.apple.Preview"));
    std::vector<long> profileApps;
    // The count includes the top level at 0, so this visits the saved profiles and leaves out the
    // localized default.
    for (long k = 1; k < NConfigMethods::GetConfigSettingCount(); ++k) {
        std::optional<std::string> name;
        long id = 0;
        (void)NConfigMethods::GetConfigAtIndex(k, kCfgSettingName, &name);
        (void)NConfigMethods::GetConfigAtIndex(k, kCfgApplicationID, &id);
        if (name == "Shotwell") {
            profileApps.push_back(id);
        }
    }
    // Comparing the whole vector checks two things at once: the profile carries id 56, and there
    // is exactly one of that name.
    EXPECT_EQ(std::vector<long>{56}, profileApps);
}

// Follows the id counter through adding, deleting, renaming and wrapping. User ids start at 100,
// and each new application gets the next free id after the stored "Custom App Index".
TEST_F(AppLists, UserApplicationsGetTheNextFreeId)
{
    open(30);
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(1, "A", "/a", false));
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(2, "B", "/b", false));
    long id = 0;
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(2, 2, &id, false));
    EXPECT_EQ(101, id);
    // Ids 100 and 102 in use, index 101: 102 is skipped.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgCustomAppIndex, 101L));
    // This removes B and its id 101, but the counter still stands at 101. C therefore gets 102: a
    // freed id is not handed out again right away.
    ASSERT_EQ(0, NConfigMethods::DeleteAppListItem(2, false));
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(2, "C", "/c", false));
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(2, 2, &id, false));
    EXPECT_EQ(102, id);
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(3, "D", "/d", false));
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(3, 2, &id, false));
    EXPECT_EQ(103, id);
    // Read from the domain with no SaveConfig in between, so adding an application must write the
    // counter itself.
    EXPECT_EQ(103, *domain().at("Custom App Index").asInt());  // saved at once
    // Renaming keeps the id; the index wraps from 199 to the first free id.
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(1, "A2", "/a2", false));
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(1, 2, &id, false));
    EXPECT_EQ(100, id);
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgCustomAppIndex, 199L));
    // Entry 1 held id 100, so the list is now C (102) and D (103). With the counter at 199 the
    // search starts over at 100, finds it free and gives it to E at position 3.
    ASSERT_EQ(0, NConfigMethods::DeleteAppListItem(1, false));
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(3, "E", "/e", false));
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(3, 2, &id, false));
    EXPECT_EQ(100, id);
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::SetAppListConfig(11, "F", "/f", false));
    // The sum stands for position 3: 102 - 99. E is the third user application, and neither
    // predefined nor extension applications come before it in this test.
    EXPECT_EQ(102, NConfigMethods::GetAppListPopupButtonIndex(100) + 99);
}

// One bad entry costs the whole list, not just itself: the 63-character case expects 0 although
// its first entry is fine. An entry that merely lacks an id is repaired instead.
TEST_F(AppLists, MalformedListsAreDroppedAtOpen)
{
    open(30);
    // Saved once so that there is a domain for patchDomain to change.
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    auto entry = [](const std::string& name, Value id) {
        Dict d{{"Application Name", name}, {"Application Location", "/x"}};
        // A null id leaves the key out altogether, which is the state the last part of the test
        // needs.
        if (!id.isNull()) {
            d.insert_or_assign("Application Command", id);
        }
        return Value(d);
    };
    struct Case
    {
        const char* name;
        Array list;
        long kept;
    };
    // The pairs mark the limits: names of 62 characters are kept and 63 are not, and eleven
    // entries are too many. Id 55 belongs to a predefined application and is refused in the user
    // list.
    const Case cases[] = {
        {"fine", {entry("a", 100), entry("b", 101)}, 2},
        {"eleven", Array(11, entry("a", 100)), 0},
        {"63 characters", {entry("a", 100), entry(std::string(63, 'n'), 101)}, 0},
        {"62 characters", {entry(std::string(62, 'n'), 101)}, 1},
        {"predefined id", {entry("a", 55)}, 0},
        {"not a dictionary", {Value("a")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        patchDomain("Application List", Value(c.list));
        open(30);
        EXPECT_EQ(c.kept, NConfigMethods::GetAppListCount(false));
        NConfigMethods::CloseConfig();
    }
    // An entry without an id gets the next one, and both the list and the index are saved.
    patchDomain("Application List", Array{entry("a", 100), entry("b", Value())});
    patchDomain("Custom App Index", 100);
    open(30);
    long id = 0;
    ASSERT_EQ(0, NConfigMethods::GetAppListConfig(2, 2, &id, false));
    EXPECT_EQ(101, id);
    // Read while the store is open and before any SaveConfig: the repair has to reach the file
    // during the opening itself.
    const Dict saved = domain();
    EXPECT_EQ(101, *saved.at("Custom App Index").asInt());
    EXPECT_EQ(Value(101),
              *saved.at("Application List").asArray()->at(1).find("Application Command"));
}

// The page is put into the domain directly, so it is the check at opening that is tested. In this
// domain unit 1 is millimetres and unit 0 inches; the carrier-sheet settings number them the other
// way round.
TEST_F(AppLists, CustomPageSizeLimitsByUnit)
{
    struct Case
    {
        double width;
        double height;
        int unit;
        bool kept;
    };
    // Values come in pairs just inside and just outside a limit. In millimetres 360.001 passes and
    // 360.002 does not, and 25.4 is the smallest side while 25.398 is too small. The inch limits
    // lie close to these: 8.504 x 25.4 is 216.0016 and passes, 8.505 x 25.4 is 216.027 and does
    // not. Unit 2 is refused whatever the size.
    const Case cases[] = {
        {216, 297, 1, true},     {216.002, 297, 1, false}, {25.4, 25.4, 1, true},
        {25.398, 100, 1, false}, {100, 360.001, 1, true},  {100, 360.002, 1, false},
        {8.504, 11, 0, true},    {8.505, 11, 0, false},    {4, 14.174, 0, true},
        {4, 14.175, 0, false},   {100, 100, 2, false},
    };
    open(30);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        patchDomain("Custom Pagesizes", Array{Dict{{"Custom Pagesize Name", "p"},
                                                   {"Width", c.width},
                                                   {"Height", c.height},
                                                   {"Unit", c.unit},
                                                   {"Custom Pagesize ID", 100}}});
        open(30);
        EXPECT_EQ(c.kept ? 1 : 0, NConfigMethods::GetCustomPagesCount());
        NConfigMethods::CloseConfig();
    }
}

TEST_F(AppLists, CustomPagesGetIdsInOrderAndKeepTheirFields)
{
    open(30);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    Array pages;
    for (const char* name : {"a", "b", "c"}) {
        // Stored without ids on purpose: opening has to number them 100, 101 and 102 in list
        // order.
        pages.emplace_back(Dict{
            {"Custom Pagesize Name", name}, {"Width", 100.5}, {"Height", 200.25}, {"Unit", 1}});
    }
    patchDomain("Custom Pagesizes", pages);
    open(30);
    EXPECT_EQ(3, NConfigMethods::GetCustomPagesCount());
    EXPECT_EQ(102, NConfigMethods::GetCustomPageSizeIDByIndex(3));
    EXPECT_EQ(2, NConfigMethods::GetCustomPageSizeIndexByID(101));
    // Positions start at 1, so 0 means that no page has this id.
    EXPECT_EQ(0, NConfigMethods::GetCustomPageSizeIndexByID(99));
    // The new ids are already in the domain, although nothing was saved explicitly after opening.
    EXPECT_EQ(Value(100),
              *domain().at("Custom Pagesizes").asArray()->at(0).find("Custom Pagesize ID"));

    std::optional<std::string> name;
    double w = 0;
    double h = 0;
    signed char unit = -1;
    ASSERT_EQ(0, NConfigMethods::GetCustomPageConfig(2, &name, &w, &h, &unit));
    EXPECT_EQ("b", name.value_or(""));
    EXPECT_EQ(100.5, w);
    EXPECT_EQ(200.25, h);
    EXPECT_EQ(1, unit);
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetCustomPageConfig(4, &name, &w, &h, &unit));

    // A new page takes an id above every id the list holds.
    ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(4, std::nullopt, 50, 60, 0));
    EXPECT_EQ(103, NConfigMethods::GetCustomPageSizeIDByIndex(4));
    // The state's latest id has to move along with the list, from 102 to 103.
    EXPECT_EQ(103, m_state.m_iLastestCustomPageID);
    // Position 1 exists, so the page is changed in place and keeps its id; a document setting that
    // refers to 100 still finds it.
    ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(1, "a2", 10, 11, 0));
    EXPECT_EQ(100, NConfigMethods::GetCustomPageSizeIDByIndex(1));
    // Four pages are in the list, so 5 would be the next position; 6 is refused.
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::SetCustomPageConfig(6, "x", 50, 60, 0));
}

// The popup numbers run through three lists in a row: predefined applications at 1 and 2, the
// three extensions at 3 to 5, and the user's own at 6.
TEST_F(AppLists, PopupPositionsAcrossTheThreeLists)
{
    installApp("Reader.app", "com.adobe.Reader");
    installApp("Preview.app", "com.apple.Preview");
    const Dict desc{{"Label", "Ext"}};
    open(30);
    for (const char* id : {"org.example.a", "org.example.b", "org.example.c"}) {
        const fs::path app = installApp(std::string(id) + ".app", id, "1", &desc);
        // The current count as position appends, so a, b and c take ids 200, 201 and 202 in this
        // order.
        ASSERT_EQ(
            0, NConfigMethods::SetExtensionAppList(id, "/Contents/LumivaneInfo.plist", app.c_str(),
                                                   NConfigMethods::GetExtensionAppListCount()));
    }
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(1, "Mine", "/opt/mine", false));
    // The function accepts ids from 200 to 299 as well as small popup values. For the latter the
    // test expects 4 to 6 with two predefined applications and three extensions, one higher than
    // the positions GetAppListPopupButtonIndex gives.
    const std::pair<int, bool> extension[] = {{200, true}, {299, true}, {300, false}, {199, false},
                                              {3, false},  {4, true},   {6, true},    {7, false}};
    for (const auto& [value, expected] : extension) {
        EXPECT_EQ(expected, IsExtensionApp(value)) << value;
    }
    EXPECT_EQ(2, NConfigMethods::GetAppListPopupButtonIndex(55));
    EXPECT_EQ(4, NConfigMethods::GetAppListPopupButtonIndex(201));
    // An id in the extension range that no entry has gives 0, not a position.
    EXPECT_EQ(0, NConfigMethods::GetAppListPopupButtonIndex(250));
    EXPECT_EQ(6, NConfigMethods::GetAppListPopupButtonIndex(100));
    std::optional<std::string> location;
    EXPECT_EQ(0, NConfigMethods::GetAppLocationByID(6, &location));
    EXPECT_EQ("/opt/mine", location.value_or(""));
    EXPECT_EQ(0, NConfigMethods::GetAppLocationByID(3, &location));
    EXPECT_NE(std::string::npos, location.value_or("").find("org.example.a.app"));
    // One past the last entry is not an error, but the location left by the call before must be
    // cleared.
    EXPECT_EQ(0, NConfigMethods::GetAppLocationByID(7, &location));
    EXPECT_FALSE(location);
}

}  // namespace
