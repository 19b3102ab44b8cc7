// Settings store: first start, reading back, the repair rules, saving and the domain keys
// read directly.
#include "lvmonitor/Common.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/SysLog.h"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lv::test;
namespace st = lv::settings;

// Checks the settings store from both ends: through its own calls and through the property list
// file behind it. Many tests follow one cycle: open, change and save, close, rewrite the file with
// the fixture's helpers, open again and compare. The close before the rewrite matters, because it
// is the next open that has to pick up the edited file. Other tests use calls that work on the
// domain without an open store, and two fork a second process that writes the same file at the
// same time. The expected notices and default names come from the strings the fixture installs.
std::vector<std::string> profileNames(const Dict& domain)
{
    std::vector<std::string> names;
    // A domain without the key gives an empty list instead of the exception that at() would throw.
    const Value* list =
        domain.count("Scanning Settings") ? &domain.at("Scanning Settings") : nullptr;
    if (list && list->asArray()) {
        for (const Value& p : *list->asArray()) {
            const Value* name = p.find("Setting Name");
            // A profile whose name is missing or is not text still adds an entry, "?", so the
            // positions of the names match the positions in the saved array.
            names.push_back(name && name->asString() ? *name->asString() : "?");
        }
    }
    return names;
}

// Returns -999 when the member is missing or is not an integer. That keeps an absent key apart
// from a stored 0, so an expectation of 0 also proves that the key was written.
std::int64_t intAt(const Value& v, const char* key)
{
    const Value* m = v.find(key);
    return m && m->asInt() ? *m->asInt() : -999;
}

using Settings = SettingsFixture;

// Opens twice: the first open finds no domain and has to build and save one, the second has to
// take the same values from the file. The expectations on disk come before the close, so they show
// that opening alone wrote the file, without a SaveConfig.
TEST_F(Settings, FirstStartSavesDeviceTypeAndDestinationProfilesAndReopenReadsThem)
{
    for (const char* app : {"FolderRelay.app", "MailRelay.app", "PrintRelay.app"}) {
        installDestination(app);
    }
    (void)AddExtAppList();  // the outside applications are not installed
    open(30);

    const Dict saved = domain();
    ASSERT_TRUE(saved.count("Device Type"));
    EXPECT_EQ(30, *saved.at("Device Type").asInt());
    EXPECT_EQ((std::vector<std::string>{"Save to Folder", "Send by E-mail", "Print Relay"}),
              profileNames(saved));
    // The reference points into saved, which therefore has to be a named variable; taken from a
    // temporary domain() it would dangle after this statement.
    const Array& profiles = *saved.at("Scanning Settings").asArray();
    EXPECT_EQ(200, intAt(profiles[0], "Application ID"));
    EXPECT_EQ(5, intAt(profiles[0], "Resolutions"));
    EXPECT_EQ(201, intAt(profiles[1], "Application ID"));
    EXPECT_EQ(1, intAt(profiles[1], "Resolutions"));
    EXPECT_EQ(202, intAt(profiles[2], "Application ID"));
    // These two zeros are stored values, not gaps: intAt would give -999 for a missing key.
    EXPECT_EQ(0, intAt(profiles[2], "Skip Blank Page"));
    EXPECT_EQ(0, intAt(profiles[2], "Muki Hosei"));
    EXPECT_EQ(5, intAt(profiles[2], "Resolutions"));
    NConfigMethods::CloseConfig();

    // The next open reads what the first one saved.
    open(30);
    // Three saved profiles count as four settings, because index 0 is the default profile and is
    // not part of the saved array. Index 2 in the calls below is thus profiles[1] of the file,
    // "Send by E-mail" with resolution 1.
    EXPECT_EQ(4, NConfigMethods::GetConfigSettingCount());
    std::optional<std::string> name;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(2, kCfgSettingName, &name));
    EXPECT_EQ("Send by E-mail", name.value_or(""));
    long resolutions = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(2, kCfgResolutions, &resolutions));
    EXPECT_EQ(1, resolutions);
    unsigned char type = 0;
    EXPECT_EQ(0, NConfigMethods::GetDeviceType(&type));
    EXPECT_EQ(30, type);
    // get reads the active settings, here the default profile, which has 5 although the profile
    // just read by index has 1.
    EXPECT_EQ(5, get(kCfgResolutions));
    EXPECT_EQ(0, get(kCfgKatamukiHosei));

    // Nothing outside the preferences folder was written into the home folder.
    for (const auto& entry : fs::recursive_directory_iterator(m_home.home())) {
        if (entry.is_regular_file()) {
            const std::string path = entry.path().string();
            // rfind with start position 0 can match at the very beginning alone, so a result of 0
            // means that the path starts with the preferences folder.
            EXPECT_EQ(0u, path.rfind(lv::paths::preferencesDir().string(), 0)) << path;
        }
    }
}

// With no destination installed the profile key is left out of the file altogether instead of
// being saved as an empty array. The count of 1 is the default profile.
TEST_F(Settings, FirstStartWithoutDestinationsSavesNoProfiles)
{
    open(10);
    const Dict saved = domain();
    EXPECT_EQ(10, *saved.at("Device Type").asInt());
    EXPECT_FALSE(saved.count("Scanning Settings"));
    EXPECT_EQ(1, NConfigMethods::GetConfigSettingCount());
    EXPECT_EQ(1, get(kCfgResolutions));  // a small scanner
    EXPECT_EQ(1, get(kCfgNonViewer));    // no viewer installed
    EXPECT_EQ(0, get(kCfgApplicationID));
}

// One damaged or borderline entry of the domain: what is put under the key before the open, and
// what the store has to return for the matching id afterwards.
struct RepairCase
{
    const char* key;
    Value stored;  // null: the key is removed
    unsigned long id;
    long expected;
};

// Puts one odd value at a time into an otherwise good domain and opens it. The value has to be
// replaced or kept on its own, without the whole domain being given up.
TEST_F(Settings, OpenRepairsOutOfRangeValuesOfTheDefaultProfile)
{
    // Several rows sit on either side of a limit: MMR2 keeps -5 but turns -6 into 0, and Compress
    // Rate 4 keeps 1024 while 2000 for Compress Rate 1 falls back to 788. Types count too: the
    // real 2.7 is cut to 2, whereas the text "5" is not converted and gives way to 1.
    const RepairCase cases[] = {
        {"File index start", 5, kCfgFileIndexStart, 1},
        {"File index digits", 7, kCfgFileIndexDigits, 3},
        {"Compress Rate 1", 2000, kCfgCompressRate1, 788},
        {"Compress Rate 1", -1, kCfgCompressRate1, 788},
        {"Compress Rate 4", 1024, kCfgCompressRate4, 1024},
        {"MMR2", -6, kCfgMMR2, 0},
        {"MMR2", -5, kCfgMMR2, -5},
        {"Split Page Number", 0, kCfgSplitPageNumber, 1},
        {"Page Size Code", 11, kCfgPageSizeCode, 1},
        {"Custom Pagesize Code", 150, kCfgCustomPagesizeCode, 0},
        {"Application ID", 300, kCfgApplicationID, 0},
        {"Application ID", -3, kCfgApplicationID, 0},
        {"Resolutions", "5", kCfgResolutions, 1},
        {"Color Mode", 2.7, kCfgColorMode, 2},
        {"DoMarkerOCR", 2, kCfgDoMarkerOCR, 1},
        {"CS Custom Pagesize Code", 50, kCfgCSCustomPagesizeCode, 0},
        {"CS Custom Pagesize Code", 150, kCfgCSCustomPagesizeCode, 150},
        {"TAB ID", 7, kCfgTabID, 1},
        {"Setting Window left", -5, kCfgSettingWindowLeft, -1},
        {"Status window top", 40, kCfgStatusWindowTop, 40},
        {"Setting Index", 3, kCfgSettingIndex, 0},
        {"First Launch Evernote1", "yes", kCfgFirstLaunchEvernote1, 0},
        {"Mixed Paper Size Scan With Multifeed", Value(), kCfgMixedPaperSizeScanWithMultifeed, 1},
    };
    open(30);
    // Matters for the last row, which removes the multifeed key and expects it to read as 1 while
    // mixed paper size is switched on.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgMixedPaperSizeScan, 1L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    const Dict good = domain();
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.expected));
        // Starting again from the good copy keeps the damage of one row out of the next.
        Dict d = good;
        if (c.stored.isNull()) {
            d.erase(c.key);
        } else {
            d.insert_or_assign(c.key, c.stored);
        }
        setDomain(d);
        open(30);
        EXPECT_EQ(c.expected, get(c.id));
        // Both rows for this key, 300 and -3, end at application 0, and Non Viewer has to read 1
        // along with it.
        if (c.id == kCfgApplicationID) {
            EXPECT_EQ(1, get(kCfgNonViewer));
        }
        // A repaired value is no rebuild: the saved settings were not replaced.
        EXPECT_FALSE(fs::exists(domainFile().string() + ".bak"));
        NConfigMethods::CloseConfig();
    }
}

// Older domains stored list positions where the store now uses ids. The test saves real
// applications and pages, puts positions back into the file by hand, and expects the open to
// convert them and write the result.
TEST_F(Settings, OldPositionsBecomeIdsAndAreSavedAtOnce)
{
    installApp("Preview.app", "com.apple.Preview");
    const Dict desc{{"Label", "Ext"}};
    const fs::path a = installApp("A.app", "org.example.a", "1.0", &desc);
    const fs::path b = installApp("B.app", "org.example.b", "1.0", &desc);
    open(30);
    // The description path is the one installApp wrote the description to, and the last argument
    // is the place in the extension list, 0 for A and 1 for B.
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("org.example.a",
                                                     "/Contents/LumivaneInfo.plist", a.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList("org.example.b",
                                                     "/Contents/LumivaneInfo.plist", b.c_str(), 1));
    // The three pages get the ids 100, 101 and 102, so in the conversions below position 2 becomes
    // 101 and position 3 becomes 102.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(n, "page", 100, 100, 1));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    patchDomain("Application ID", 2);        // position 2: the first extension application
    patchDomain("Custom Pagesize Code", 2);  // position 2: the page with id 101
    // Code 11 survives here because a valid custom page goes with it; in the repair test above,
    // which defines no custom page, the same 11 is reset to 1.
    patchDomain("Page Size Code", 11);
    // A saved profile's old position is converted too, and never written into the Zarer
    // Aror profile.
    Dict saved = *domain().at("Hopdeck Settings").asDict();
    saved.insert_or_assign("Setting Name", "saved");
    saved.insert_or_assign("Custom Pagesize Code", 3);
    patchDomain("Scanning Settings", Array{saved});
    open(30);
    long savedCode = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(1, kCfgCustomPagesizeCode, &savedCode));
    EXPECT_EQ(102, savedCode);
    // The profile array and this entry hold the same key, so a conversion applied to the wrong one
    // would show up here as something other than 0.
    EXPECT_EQ(Value(0), *domain().at("Hopdeck Settings").find("Custom Pagesize Code"));
    EXPECT_EQ(200, get(kCfgApplicationID));
    EXPECT_EQ(101, get(kCfgCustomPagesizeCode));
    EXPECT_EQ(11, get(kCfgPageSizeCode));
    NConfigMethods::CloseConfig();
    // No SaveConfig was called since the positions were patched in, so ids found in the file were
    // written by the open itself.
    EXPECT_EQ(200, *domain().at("Application ID").asInt());
    EXPECT_EQ(101, *domain().at("Custom Pagesize Code").asInt());
}

// Saves "one", "two" and "three", spoils the middle name and reopens. The default profile, "one"
// and "three" remain, which makes the count 3 and moves "three" from index 3 to index 2.
TEST_F(Settings, ProfileWithANumberAsNameIsDroppedAndOthersKeepTheirOrder)
{
    open(30);
    for (const char* name : {"one", "two", "three"}) {
        // Passing the current count as the index appends: 1, 2 and 3 in turn, since the default
        // profile already counts as one.
        ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                         NConfigMethods::GetConfigSettingCount(), name));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    Dict d = domain();
    (*d.at("Scanning Settings").asArray())[1].asDict()->insert_or_assign("Setting Name", 7);
    setDomain(d);
    open(30);
    std::optional<std::string> name;
    EXPECT_EQ(3, NConfigMethods::GetConfigSettingCount());
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(2, kCfgSettingName, &name));
    EXPECT_EQ("three", name.value_or(""));
}

// Takes the domain through four kinds of damage, from a well-formed file with a wrong type to one
// that is too large. In each case the open has to succeed with defaults, keep the rejected bytes
// in a .bak file and leave a usable domain behind.
TEST_F(Settings, RejectedOrMalformedDomainOpensWithDefaultsAndKeepsABackup)
{
    const std::string variants[] = {"name not a string", "<plist><dict><key>Device", "zeroed block",
                                    "over the size cap"};
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant);
        std::error_code ec;
        // Clears the file and the backup of the previous variant; an old .bak could otherwise pass
        // for the one this round has to make.
        fs::remove_all(lv::paths::preferencesDir(), ec);
        open(30);
        // The extra profile and naming method 2 differ from the defaults, so the count of 1 and
        // the method 1 expected later show that nothing of the rejected file was used.
        ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(1, "mine"));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNamingMethod, 2L));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        if (variant == "name not a string") {
            patchDomain("Setting Name", 5);
        } else if (variant == "zeroed block") {  // a power loss in the middle of the file
            std::string text;
            ASSERT_EQ(0, lv::plat::readWholeFile(domainFile(), 1 << 20, &text));
            // Overwrites 64 bytes from the middle with 64 zero bytes, so the length of the file
            // stays the same and just its content is broken.
            text.replace(text.size() / 2, 64, 64, '\0');
            writeText(domainFile(), text);
        } else if (variant == "over the size cap") {  // more than a settings file may be
            std::string text;
            ASSERT_EQ(0, lv::plat::readWholeFile(domainFile(), 1 << 20, &text));
            // The 6 is the length of "<dict>", so the blanks go right after the opening tag, where
            // XML allows them. The file stays well formed, and its size, one byte and the original
            // text above 64 MiB, is the reason for the refusal.
            text.insert(text.find("<dict>") + 6, std::string((64u << 20) + 1, ' '));
            writeText(domainFile(), text);
        } else {
            writeText(domainFile(), variant);
        }
        std::string before;
        // The limit is 128 MiB here because the padded variant is larger than 64 MiB; the 1 MiB
        // used above suffices for a file the store has just saved.
        ASSERT_EQ(0, lv::plat::readWholeFile(domainFile(), 128u << 20, &before));

        open(30);
        EXPECT_EQ(1, get(kCfgFileNamingMethod));
        EXPECT_EQ(1, NConfigMethods::GetConfigSettingCount());
        std::string backup;
        EXPECT_EQ(0, lv::plat::readWholeFile(domainFile().string() + ".bak", 128u << 20, &backup));
        // A plain comparison keeps a mismatch from printing both texts, which can exceed 64 MiB.
        EXPECT_TRUE(before == backup);
        // The damaged file has been replaced by a readable one, not merely ignored for this
        // session.
        EXPECT_EQ(30, *domain().at("Device Type").asInt());
        NConfigMethods::CloseConfig();
    }
}

// A head with a separator would put the result files outside the save folder.
TEST_F(Settings, FileNameHeadThatWouldLeaveTheSaveFolderIsRefused)
{
    // Each head is tried on two ways in, with different outcomes: SetConfig refuses it and keeps
    // the previous "Scan", while the same head found in the file is replaced by the default
    // "Untitled".
    const char* kHeads[] = {"../x", "a/b", "/tmp/x", "..", ".", "line\nbreak", "tab\there"};
    open(30);
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("Scan")));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    const Dict good = domain();
    for (const char* head : kHeads) {
        SCOPED_TRACE(head);
        // Puts the valid head back, because the second half of the previous round left a bad one
        // in the file.
        setDomain(good);
        open(30);
        EXPECT_EQ(st::kConfigFailure,
                  NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view(head)));
        std::optional<std::string> kept;
        ASSERT_EQ(0, NConfigMethods::GetConfig(kCfgFileNameHead, &kept));
        EXPECT_EQ("Scan", kept.value_or("?"));
        NConfigMethods::CloseConfig();

        Dict d = good;  // written by another program
        d.insert_or_assign("File name head", Value(head));
        setDomain(d);
        open(30);
        std::optional<std::string> read;
        ASSERT_EQ(0, NConfigMethods::GetConfig(kCfgFileNameHead, &read));
        EXPECT_EQ("Untitled", read.value_or("?"));
        NConfigMethods::CloseConfig();
    }
    open(30);  // a dot inside the head stays a plain name; a leading one would hide the files
    EXPECT_EQ(0, NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("scan..v2")));
    EXPECT_EQ(st::kConfigFailure,
              NConfigMethods::SetConfig(kCfgFileNameHead, std::string_view("..scan.v2")));
}

// A head read from the settings follows the rule of the settings window: one that would hide
// the files, be read as an option or leave the folder gives way to the default head, is
// logged and told once (a second reading of the same settings says nothing more, in the log
// either), with its own reason: a head that is not text is not said to hold a separator.
TEST_F(Settings, FileNameHeadsReadFromTheSettingsFollowTheTypedRule)
{
    lv::plat::RecordingSysLog log;
    lv::plat::setConsoleForTesting(&log);
    open(30);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    const Dict good = domain();
    // The digits decide whether an empty head is accepted: with 3 digits the number can name the
    // files, with 0 nothing would be left of the name. "-../x" has two faults, and the dash is the
    // one reported. A null reason means that the wording is not checked, or that no notice is
    // expected.
    const struct
    {
        Value head;
        long digits;
        const char* read;    // what the store holds afterwards
        const char* reason;  // what the notice says is wrong
    } cases[] = {
        {Value("-rf"), 3, "Untitled", "It begins with a dash."},
        {Value("-../x"), 3, "Untitled", "It begins with a dash."},
        {Value("../x"), 3, "Untitled", nullptr},
        {Value(".hidden"), 3, "Untitled", nullptr},
        {Value("a:b"), 3, "Untitled", "It has a separator."},
        {Value("line\nbreak"), 3, "Untitled", "It has a separator."},
        {Value(""), 0, "Untitled", nullptr},
        {Value(""), 3, "", nullptr},
        {Value("Scan 2024"), 3, "Scan 2024", nullptr},
        {Value("scan..v2-"), 0, "scan..v2-", nullptr},
        {Value(std::int64_t{7}), 3, "Untitled", "Head is not text."},
    };
    for (const auto& c : cases) {
        // The number 7 has no text to compare, so "(7)" stands in for it. It differs from
        // "Untitled", which makes the row count as refused below.
        const std::string head = c.head.isString() ? *c.head.asString() : std::string("(7)");
        SCOPED_TRACE(head + " " + std::to_string(c.digits));
        Dict d = good;
        d.insert_or_assign("File naming method", Value(std::int64_t{3}));  // head and number
        d.insert_or_assign("File name head", c.head);
        d.insert_or_assign("File index digits", Value(static_cast<std::int64_t>(c.digits)));
        setDomain(d);
        // A head that comes back changed was refused. The empty head shows both cases: with 0
        // digits "Untitled" differs from "", with 3 digits "" is returned as it was stored.
        const bool refused = std::string(c.read) != head;
        // Taken before both readings, unlike the alert count, which is taken anew for each. The
        // check after the loop therefore allows one log entry for the two readings together.
        const std::size_t logged = log.entries().size();
        for (int reading = 0; reading < 2; ++reading) {
            const std::size_t alerts = m_alerts.requests().size();
            open(30);
            std::optional<std::string> read;
            ASSERT_EQ(0, NConfigMethods::GetConfig(kCfgFileNameHead, &read));
            EXPECT_EQ(c.read, read.value_or("?"));
            NConfigMethods::CloseConfig();
            // The replacement lives in memory alone, so the second reading meets the same refused
            // head again and has to stay silent because it was already told.
            EXPECT_EQ(d, domain()) << "reading changes nothing on disk";
            const bool told = refused && reading == 0;
            ASSERT_EQ(alerts + (told ? 1 : 0), m_alerts.requests().size());
            if (told) {
                const std::string message = m_alerts.requests().back().message;
                EXPECT_NE(std::string::npos, message.find("Using \"Untitled\".")) << message;
                // Checks one message in full to fix how it is put together: the refusal text with
                // head and reason filled in, a space, then the sentence naming the head in use.
                if (head == "-rf") {
                    EXPECT_EQ("Head \"-rf\" refused: It begins with a dash. Using \"Untitled\".",
                              message);
                }
                if (c.reason != nullptr) {
                    EXPECT_NE(std::string::npos, message.find(c.reason)) << message;
                }
                if (!c.head.isString()) {
                    EXPECT_EQ(std::string::npos, message.find("separator")) << message;
                }
            }
        }
        EXPECT_EQ(logged + (refused ? 1 : 0), log.entries().size()) << "logged once";
    }
    lv::plat::setConsoleForTesting(nullptr);
}

// With no default head in the language, a refused head's notice says how the files are named
// meanwhile, never with an empty head in quotes: by their number, or not at all without one;
// and whatever the head, files named by their date and time are said to be named so.
TEST_F(Settings, WithoutADefaultHeadTheNoticeSaysHowTheFilesAreNamed)
{
    // Replaces the fixture's strings with a set that lacks "FileNameNoTitle", the source of
    // "Untitled", so there is no default head to fall back on.
    writeText(mainBundle() / "Contents/Resources/en.lproj/Localizable.strings",
              "\"DefaultSettingName\" = \"Default Setting\";\n"
              "\"FileNameHeadOfSettingsLeadingDash\" = \"It begins with a dash.\";\n"
              "\"FileNameHeadOfSettingsRefused\" = \"Head \\\"%@\\\" refused: %@\";\n"
              "\"FileNameHeadOfSettingsUsing\" = \"Using \\\"%@\\\".\";\n"
              "\"FileNameHeadOfSettingsUsingNone\" = \"Numbers alone.\";\n"
              "\"FileNameHeadOfSettingsUsingNothing\" = \"No names.\";\n"
              "\"FileNameHeadOfSettingsDateNames\" = \"Named by date and time.\";\n");
    // Has to follow the rewrite, so that the strings are looked up in the new file and not taken
    // from an earlier load.
    lv::plat::resetLocalizedStringsForTesting();
    open(30);
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    const Dict good = domain();
    const struct
    {
        long method;
        long digits;
        const char* then;
    } cases[] = {
        {3, 3, "Numbers alone."},
        {3, 0, "No names."},
        {1, 3, "Named by date and time."},
        {2, 0, "Named by date and time."},
    };
    for (const auto& [method, digits, then] : cases) {
        SCOPED_TRACE(std::to_string(method) + " " + std::to_string(digits));
        // All rows use the same head "-rf", and a head already told raises no second notice, so
        // what was told has to be forgotten before each row.
        NConfigMethods::ForgetToldFileNameHeadsForTesting();
        Dict d = good;
        d.insert_or_assign("File naming method", Value(static_cast<std::int64_t>(method)));
        d.insert_or_assign("File name head", Value("-rf"));
        d.insert_or_assign("File index digits", Value(static_cast<std::int64_t>(digits)));
        setDomain(d);
        const std::size_t alerts = m_alerts.requests().size();
        open(30);
        NConfigMethods::CloseConfig();
        ASSERT_EQ(alerts + 1, m_alerts.requests().size());
        EXPECT_EQ(std::string("Head \"-rf\" refused: It begins with a dash. ") + then,
                  m_alerts.requests().back().message);
    }
}

// Uses the calls that read the domain directly: the store is not opened in this test, and each
// value is patched into the file just before it is read.
TEST_F(Settings, DeviceTypeAndCropReportReadFromTheDomain)
{
    m_state.DEFAULT_DEVICE_TYPE = 30;
    // 22, 0 and 14 are accepted as they stand. The missing value, 3, 31 and the text "14" all give
    // 30, the default set in the state above.
    const std::pair<Value, unsigned char> types[] = {
        {Value(), 30}, {3, 30}, {31, 30}, {22, 22}, {0, 0}, {"14", 30}, {14, 14},
    };
    for (const auto& [stored, expected] : types) {
        patchDomain("Device Type", stored);
        // 99 is not among the expected values, so a call that returned 0 without storing a type
        // would be noticed.
        unsigned char type = 99;
        EXPECT_EQ(0, NConfigMethods::GetDeviceType(&type));
        EXPECT_EQ(expected, type);
    }
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetDeviceType(nullptr));

    // A missing value reads as 1 and 7 becomes 1. The text "0" leaves the caller's variable alone
    // although the call returns 0, which is why 42 is expected there.
    const std::pair<Value, long> reports[] = {{Value(), 1}, {7, 1}, {0, 0}, {"0", 42}};
    for (const auto& [stored, expected] : reports) {
        patchDomain("Crop Report", stored);
        long report = 42;
        EXPECT_EQ(0, NConfigMethods::GetCropReport(&report));
        EXPECT_EQ(expected, report);
    }
    EXPECT_EQ(0, NConfigMethods::SetCropReport(0));
    // The last row left the text "0" under this key, so an integer found now was written by
    // SetCropReport, without a separate save.
    EXPECT_EQ(0, *domain().at("Crop Report").asInt());
}

// Shows where values go when the state selects this profile: Resolutions lands inside "Hopdeck
// Settings", while TAB ID and Compress Rate 5 stay at the top level of the domain.
TEST_F(Settings, SavingWithTheCustomZararArorProfileWritesOnlyItsKeys)
{
    open(30);
    NConfigMethods::CloseConfig();
    // Set between the close and the second open, so that the first open creates an ordinary domain
    // and the second already finds the mode switched on.
    m_state.m_bHopdeck = 1;
    m_state.m_iHopdeck = 1;
    open(30);
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgResolutions, 3L));  // into the Zarer Aror profile
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgTabID, 4L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgCompressRate5, 99L));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    const Dict after = domain();
    EXPECT_EQ(3, intAt(after.at("Hopdeck Settings"), "Resolutions"));
    EXPECT_EQ(4, *after.at("TAB ID").asInt());
    EXPECT_EQ(99, *after.at("Compress Rate 5").asInt());
    EXPECT_EQ(1, *after.at("Hopdeck Mode").asInt());
    EXPECT_EQ(1, *after.at("Hopdeck Mode index").asInt());
    // A top-level "Resolutions" would mean that the save had also written the default profile.
    EXPECT_FALSE(after.count("Resolutions"));
    EXPECT_FALSE(after.count("Lumivane QMPreSettings"));
    EXPECT_FALSE(after.count("Predefine App List"));
}

// SetDomainValue has to change one key and leave its neighbours alone: "Other" is put into the
// file by hand and must survive both the write and the removal, which is asked for with a null
// pointer.
TEST_F(Settings, OtherPartsReadTheDomainAndWriteTheirKeysThroughTheStore)
{
    EXPECT_FALSE(NConfigMethods::CopyDomainValues());  // nothing saved yet
    patchDomain("Other", Value("kept"));
    const Value hopdeck(Dict{{"Extension App Settings", Dict{{"com.example.A", Dict{}}}}});
    ASSERT_EQ(0, NConfigMethods::SetDomainValue("Hopdeck Settings", &hopdeck));
    EXPECT_EQ((Dict{{"Other", "kept"}, {"Hopdeck Settings", hopdeck}}), domain());
    EXPECT_EQ(domain(), NConfigMethods::CopyDomainValues());
    ASSERT_EQ(0, NConfigMethods::SetDomainValue("Hopdeck Settings", nullptr));
    EXPECT_EQ((Dict{{"Other", "kept"}}), domain());
}

// Another process rewrites the domain over and over (as a second program saving the
// settings does) while this one reads it as the Zarer Aror does: every read sees a whole
// domain, one of the versions the writer wrote, never a missing or half-written file.
TEST_F(Settings, ReadsOfADomainThatAnotherProcessRewritesNeverFail)
{
    constexpr int kRounds = 2000;
    // Sixty entries make the file long enough for a partial write to matter, and their number is
    // compared on each read to detect a list that was cut short.
    Array list;
    for (int i = 0; i < 60; ++i) {
        list.emplace_back(Dict{{"Application Bundle", "com.example.app" + std::to_string(i)},
                               {"Application Location", "/opt/apps/App" + std::to_string(i)}});
    }
    setDomain(Dict{{"Extension App List", list}, {"Round", 0}});
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int failed = 0;
        for (int round = 1; round <= kRounds; ++round) {
            const Value value(round);
            lv::core::prefs::setAppValue("Round", &value, kDomain);
            failed += lv::core::prefs::synchronize(kDomain) ? 0 : 1;
        }
        // _exit leaves the child without running the fixture's teardown or destructors, which
        // belong to the parent's copy of the test and would act on the home folder it is still
        // using.
        _exit(failed == 0 ? 0 : 1);
    }
    int reads = 0;
    int failures = 0;
    std::int64_t last = 0;
    int status = 0;
    for (;;) {
        // Asks whether the writer has ended before reading, not after. The read that follows a
        // positive answer is then sure to see the finished file, which is what lets the test
        // expect the last round, 2000, at the end.
        const pid_t done = waitpid(writer, &status, WNOHANG);
        const std::optional<Dict> read = NConfigMethods::CopyDomainValues();
        ++reads;
        const auto round = read && read->count("Round") ? read->at("Round").asInt() : nullptr;
        const auto apps = read && read->count("Extension App List")
                              ? read->at("Extension App List").asArray()
                              : nullptr;
        // Rounds may repeat or skip between two reads but must not go back: after round 12 a read
        // of 12 or 15 is good, while 11 would be an outdated version and counts as a failure.
        if (round == nullptr || apps == nullptr || apps->size() != list.size() || *round < last) {
            ++failures;
        } else {
            last = *round;
        }
        if (done == writer) {
            break;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "every write of the writer worked";
    EXPECT_EQ(0, failures) << "of " << reads << " reads";
    EXPECT_EQ(kRounds, last);
    std::printf("%d reads while %d rewrites, %d failed\n", reads, kRounds, failures);
}

// Another program (a sync tool, a script) writes the domain in place, truncating the file
// and writing it again, and reads each write back, thousands of times, while the store saves
// one key of its own over and over. Every file the store writes holds every key the other
// program wrote: a save never starts from a read that found the file empty or cut short.
TEST_F(Settings, SavesBesideAProgramThatRewritesTheDomainInPlaceKeepEveryKey)
{
    constexpr int kSaves = 2000;
    // These forty settings and three profiles belong to the other program. The store adds just
    // "Mine", so a missing user key points to a save that began from an incomplete read.
    Dict user;
    for (int i = 0; i < 40; ++i) {
        user.emplace("User setting " + std::to_string(i), Value(i));
    }
    Array profiles;
    for (const char* name : {"Office", "Receipts", "Photos"}) {
        profiles.emplace_back(Dict{{"Setting Name", name}, {"Resolutions", 3}});
    }
    user.emplace("Scanning Settings", profiles);
    setDomain(user);
    std::string text;
    ASSERT_EQ(0, lv::plist::toXml(Value(user), &text));
    ASSERT_TRUE(NConfigMethods::CopyDomainValues());  // the store has read the domain

    // the other program writes until the store's saves are done, then says how often
    int stop[2];
    // Two pipes link the processes: closing the parent's end of stop tells the writer to finish,
    // and count brings back how many rounds it made. Each side closes the ends it does not use,
    // because an end of stop left open in the child would keep the hang-up from ever arriving.
    int count[2];
    ASSERT_EQ(0, ::pipe(stop));
    ASSERT_EQ(0, ::pipe(count));
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(stop[1]);
        ::close(count[0]);
        const std::size_t half = text.size() / 2;
        int rounds = 0;
        int failed = 0;
        pollfd done{stop[0], POLLIN, 0};
        // With a timeout of 0, poll returns 0 as long as the pipe is quiet. Nothing is ever sent
        // through it; the parent's close raises a hang-up, poll returns 1 and the loop ends.
        while (::poll(&done, 1, 0) == 0) {
            // Truncating first and then writing two halves leaves the file empty for a moment and
            // incomplete for another, the two states that a save in the parent may run into.
            const int fd = ::open(domainFile().c_str(), O_WRONLY | O_TRUNC);
            failed += fd < 0 || ::write(fd, text.data(), half) != static_cast<ssize_t>(half) ||
                      ::write(fd, text.data() + half, text.size() - half) !=
                          static_cast<ssize_t>(text.size() - half);
            failed += fd >= 0 && ::close(fd) != 0;
            Value back;  // the tool checks its work
            (void)lv::plist::readFile(domainFile(), &back);
            ++rounds;
        }
        (void)!::write(count[1], &rounds, sizeof rounds);
        _exit(failed == 0 ? 0 : 1);
    }
    ::close(stop[0]);
    ::close(count[1]);
    int seen = 0;  // files of the store's own, read back
    std::vector<std::string> shortFiles;
    for (int save = 1; save <= kSaves; ++save) {
        const Value mine(save);
        lv::core::prefs::setAppValue("Mine", &mine, kDomain);
        EXPECT_TRUE(lv::core::prefs::synchronize(kDomain));
        // what the store just wrote, unless the other program has begun a write since: its
        // own files have no "Mine"
        Value now;
        // A failed read, or a file without "Mine", belongs to the other program's turn and is
        // passed over. A file that does hold "Mine" came from the store and has to contain all the
        // user's keys with their values.
        if (lv::plist::readFile(domainFile(), &now) == 0 && now.find("Mine") != nullptr) {
            ++seen;
            for (const auto& [key, value] : user) {
                if (now.find(key) == nullptr || !(*now.find(key) == value)) {
                    shortFiles.push_back("save " + std::to_string(save) + " lost " + key);
                }
            }
        }
    }
    ::close(stop[1]);
    int rounds = 0;
    // Blocks until the writer reports. Should it die first, the closed pipe makes read return 0
    // and the expectation fails instead of hanging.
    EXPECT_EQ(static_cast<ssize_t>(sizeof rounds), ::read(count[0], &rounds, sizeof rounds));
    ::close(count[0]);
    int status = 0;
    ASSERT_EQ(writer, waitpid(writer, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "every write of the other program worked";
    // The message is built on failure alone, so front() is not evaluated on an empty list.
    EXPECT_TRUE(shortFiles.empty())
        << shortFiles.size() << " short files of " << seen << " read back; " << shortFiles.front();
    // Without these two checks the test would pass even if the writer had done no round or none of
    // the store's files had been read back, and so prove nothing.
    EXPECT_GT(rounds, 0);
    EXPECT_GT(seen, 0);

    // once the other program is done, the file holds its keys and the store's last value
    const Value last(kSaves + 1);
    // The writer has ended, so nothing can replace this save any more and the whole domain can be
    // compared exactly.
    lv::core::prefs::setAppValue("Mine", &last, kDomain);
    ASSERT_TRUE(lv::core::prefs::synchronize(kDomain));
    Dict expected = user;
    expected.insert_or_assign("Mine", last);
    EXPECT_EQ(expected, domain());
    std::printf("%d saves beside %d in-place writes, %d read back\n", kSaves, rounds, seen);
}

// Changes two values of profile 2 in memory but calls SaveApplicationID instead of SaveConfig. In
// the file the application becomes 55, while Resolutions stays 5 and not 2, and the saved index
// stays 0 although profile 2 is active.
TEST_F(Settings, SaveApplicationIdWritesOnlyTheActiveSavedProfile)
{
    open(30);
    ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(1, "one"));
    ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(2, "two"));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(2));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, 55L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgResolutions, 2L));
    ASSERT_EQ(0, NConfigMethods::SaveApplicationID());
    const Dict d = domain();
    const Array& profiles = *d.at("Scanning Settings").asArray();
    // Setting index 2 is profiles[1], as the default profile takes index 0 outside the array.
    EXPECT_EQ(55, intAt(profiles[1], "Application ID"));
    EXPECT_EQ(5, intAt(profiles[1], "Resolutions"));
    EXPECT_EQ(0, *d.at("Setting Index").asInt());
}

// Covers ids without a key text, and a store that is not open: reads and writes fail and the
// caller's variable keeps its 7. The same export call that fails before the open works after it.
TEST_F(Settings, KeyTextsAndClosedStore)
{
    EXPECT_EQ("Device Type", NConfigMethods::GetKeyString(63).value_or(""));
    EXPECT_EQ("Non Viewer", NConfigMethods::GetKeyString(0).value_or(""));
    for (short id : {35, 60, 64, -1}) {
        EXPECT_FALSE(NConfigMethods::GetKeyString(id)) << id;
    }
    long v = 7;
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetConfig(kCfgResolutions, &v));
    EXPECT_EQ(7, v);
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::SetConfig(kCfgResolutions, 1L));
    EXPECT_EQ(st::kParamErr, NConfigMethods::WriteGPropertyListToFile(m_home.root() / "x.plist"));
    open(30);
    EXPECT_EQ(0, NConfigMethods::WriteGPropertyListToFile(m_home.root() / "x.plist"));
    EXPECT_EQ(Value("Default"), *readPlist(m_home.root() / "x.plist").find("Setting Name"));
    // A missing target folder is reported as an error, whereas the fixture's own writers would
    // create it.
    EXPECT_NE(0, NConfigMethods::WriteGPropertyListToFile(m_home.root() / "no/such/x.plist"));
}

TEST_F(Settings, UnusablePreferencesFolderEndsTheApplication)
{
    fs::create_directories(lv::paths::preferencesDir());
    fs::permissions(lv::paths::preferencesDir(), fs::perms::owner_read | fs::perms::owner_exec);
    // A user such as root is not held back by the mode bits, so the failure cannot be provoked.
    // The rights are put back before the skip, which leaves the function at once.
    if (lv::plat::accessRights(lv::paths::preferencesDir()) == 3) {
        fs::permissions(lv::paths::preferencesDir(), fs::perms::owner_all);
        GTEST_SKIP() << "this user can write any folder";
    }
    bool terminated = false;
    // The handler records the request instead of letting the process end. It refers to a local
    // variable, so it is removed right after the call.
    lv::core::setTerminateHandler([&] { terminated = true; });
    EXPECT_EQ(st::kPreferencesInaccessible, NConfigMethods::OpenConfig(30));
    lv::core::setTerminateHandler(nullptr);
    // Restored before the checks, because a failing ASSERT returns from the test and would leave
    // the folder read-only.
    fs::permissions(lv::paths::preferencesDir(), fs::perms::owner_all);
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(m_state.m_bAppExitError);
    ASSERT_EQ(1u, m_alerts.requests().size());
    // The code replaces the %x of the fixture's "FailToGetDataFile" string, in hexadecimal and
    // without a prefix.
    EXPECT_EQ("The settings cannot be read (c0000003).", m_alerts.requests()[0].message);
}

}  // namespace
