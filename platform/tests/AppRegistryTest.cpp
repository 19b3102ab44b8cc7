/*
 * Tests how applications are found, read, cached and launched. Most tests write bundles and
 * desktop entries into a temporary home, build an AppRegistry over those folders and compare what
 * find() returns; some swap in a manual clock, because a file's age decides whether its cached
 * entry may be used. The launch tests start real processes and wait for their events through the
 * Events class, which has to exist before the launch. Further tests cover the splitting of Exec
 * lines, the executable named by a bundle, and version order.
 */
#include "lvplat/AppRegistry.h"

#include "lvplat/Launcher.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace lv::plat::internal {
// The count of application files read so far in this process. Tests compare two readings, since
// earlier tests have already raised it.
std::uint64_t applicationReadsForTesting();  // AppRegistry.cpp
}

namespace {

namespace fs = std::filesystem;
using lv::plat::AppInfo;
using lv::plat::AppRegistry;
using lv::plat::ProcessEvent;

// The environment variable wins over the folder compiled in; an empty value counts as unset.
fs::path fixtureApps()
{
    const char* data = std::getenv("LV_TESTDATA");
    return fs::path(data && *data ? data : LV_TESTDATA_DIR) / "apps";
}

// Replaces a file that is already there. The stream is a temporary that closes at the end of the
// statement, so the text is on disk before the next look-up.
void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// NUL-separated records of the fixture script: its name, then each argument.
std::vector<std::string> readRecords(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::size_t start = 0;
    // A record counts once its NUL is seen: `a\0b\0` gives {a, b}, and bytes after the last NUL
    // are left out. An empty argument still gives an empty record.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            out.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Collects launcher events; waits for the termination of given processes.
class Events
{
public:
    // The handler belongs to the whole process, so one Events object at a time can listen. It is
    // called while the test thread may be waiting, hence the lock.
    Events()
    {
        lv::plat::setProcessEventHandler([this](const ProcessEvent& e) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
            m_cv.notify_all();
        });
    }
    // The handler holds `this`, so it has to be removed before the members go.
    ~Events() { lv::plat::setProcessEventHandler(nullptr); }
    // Every event of pid once it has terminated (empty if it never does).
    std::vector<ProcessEvent> waitTerminated(int pid)
    {
        std::unique_lock lock(m_mutex);
        // Runs with the lock held, and wait_for asks it before sleeping, so a process that ended
        // before the call isn't missed.
        auto ended = [&] {
            for (const ProcessEvent& e : m_events) {
                if (e.pid == pid && e.kind == ProcessEvent::Kind::Terminated) {
                    return true;
                }
            }
            return false;
        };
        // A guard against a hang only; no test depends on how long it takes.
        if (!m_cv.wait_for(lock, std::chrono::minutes(1), ended)) {
            return {};
        }
        // Events of other processes are left out and the order of arrival is kept, so a launch
        // comes before its end.
        std::vector<ProcessEvent> out;
        for (const ProcessEvent& e : m_events) {
            if (e.pid == pid) {
                out.push_back(e);
            }
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<ProcessEvent> m_events;  // guarded by m_mutex
};

// The table shows the order of the criteria: the bundle id decides over the name, and an id that
// matches nothing leaves the choice to the name. -10814 means nothing was found, -50 that no
// criterion was given.
TEST(AppRegistry, FindsBundlesByBundleIdCreatorAndName)
{
    lv::test::TempHome home;
    const AppRegistry registry({fixtureApps()}, {});
    struct Case
    {
        const char* name;
        std::uint32_t creator;
        const char* bundleId;
        const char* appName;
        std::int32_t code;
        const char* found;  // folder name
    };
    // A creator of 0 and empty strings stand for criteria that aren't used.
    const Case cases[] = {
        {"bundle_id", 0, "jp.co.orv.Lumivane.MailRelay", "", 0, "MailRelay.app"},
        {"creator", lv::plat::creatorCode("LvPR"), "", "", 0, "PrintRelay.app"},
        {"name_without_suffix", 0, "", "FolderRelay", 0, "FolderRelay.app"},
        {"name_with_suffix", 0, "", "MailRelay.app", 0, "MailRelay.app"},
        {"bundle_id_wins_over_name", 0, "jp.co.orv.Lumivane.PrintRelay", "MailRelay", 0,
         "PrintRelay.app"},
        {"unknown_id_falls_back_to_name", 0, "no.such.app", "MailRelay", 0, "MailRelay.app"},
        {"bundle_id_is_case_sensitive", 0, "JP.CO.ORV.LUMIVANE.MAILRELAY", "", -10814, ""},
        {"nothing_asked", 0, "", "", -50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a failed look-up has to show an empty file name.
        AppInfo app;
        EXPECT_EQ(c.code, registry.find(c.creator, c.bundleId, c.appName, &app));
        EXPECT_EQ(c.found, app.location.filename().string());
    }
    AppInfo mail;
    ASSERT_EQ(0, registry.find(0, "jp.co.orv.Lumivane.MailRelay", "", &mail));
    EXPECT_EQ("2.0.1", mail.version);
    EXPECT_EQ(fixtureApps() / "MailRelay.app/Contents/MacOS/MailRelay", mail.executable);
}

// The folders are given in order of precedence: the user's viewer.desktop hides the system's entry
// of the same id. A file in a subfolder would be `vendor-tool`, but its X-Lumivane-BundleId
// replaces that id, so the look-up by file name fails.
TEST(AppRegistry, DesktopEntriesFollowXdgOrderAndKeys)
{
    lv::test::TempHome home;
    const fs::path user = home.root() / "user-apps";
    const fs::path system = home.root() / "system-apps";
    writeFile(user / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=User Viewer\nExec=uview %F\n");
    writeFile(system / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=System Viewer\nExec=sview %F\n");
    // The translated name comes after the plain one and must not replace it.
    writeFile(system / "vendor/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nName[de]=Werkzeug\n"
              "Exec=tool\nX-Lumivane-BundleId=jp.co.orv.Tool\n");
    writeFile(system / "gone.desktop",
              "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
    writeFile(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
    const AppRegistry registry({}, {user, system});

    AppInfo app;
    ASSERT_EQ(0, registry.find(0, "viewer", "", &app));
    EXPECT_EQ("User Viewer", app.name);
    EXPECT_TRUE(app.desktopEntry);
    ASSERT_EQ(0, registry.find(0, "jp.co.orv.Tool", "", &app));
    EXPECT_EQ("Tool", app.name);
    EXPECT_EQ(-10814, registry.find(0, "vendor-tool", "", &app));
    EXPECT_EQ(-10814, registry.find(0, "", "Gone", &app));
    EXPECT_EQ(-10814, registry.find(0, "", "Link", &app));
    // Five files leave two applications: one viewer is hidden by the other, Gone is marked hidden,
    // and Link isn't of type Application.
    EXPECT_EQ(2u, registry.applications().size());
}

std::string desktopEntry(const std::string& name, const std::string& exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
}

// Names no executable; that is enough for look-ups by id and version.
std::string bundlePlist(const std::string& bundleId, const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           bundleId + "</string><key>CFBundleVersion</key><string>" + version +
           "</string></dict></plist>\n";
}

// A clock some way after the real time, so the files just written count as settled.
lv::test::ManualClock clockAfterNow(std::chrono::seconds after)
{
    // The cast brings the system clock's time to the precision that the clock interface uses.
    return lv::test::ManualClock(std::chrono::time_point_cast<lv::Clock::WallTime::duration>(
        std::chrono::system_clock::now() + after));
}

// A viewer's stand-ins are taken in their row's order; one whose first entry of its id lies in
// the trash is passed over for the next, and no stand-in found leaves nothing.
TEST(AppRegistry, StandInsAreTakenInTheirOrderAndNoneFromTheTrash)
{
    lv::test::TempHome home;
    // The path has to lie in the trash of the temporary home for its entries to count as thrown
    // away.
    const fs::path trash = home.home() / ".local/share/Trash/files/share/applications";
    const fs::path dir = home.root() / "apps";
    writeFile(trash / "org.gnome.Evince.desktop", desktopEntry("Trashed Viewer", "evince %F"));
    writeFile(dir / "org.gnome.Evince.desktop", desktopEntry("Later Viewer", "evince %F"));
    writeFile(dir / "evince.desktop", desktopEntry("Plain Evince", "evince %F"));
    writeFile(dir / "org.gnome.Papers.desktop", desktopEntry("Papers", "papers %F"));
    AppInfo app;
    // the trashed entry comes first and hides the later one of its id
    EXPECT_EQ(0, AppRegistry({}, {trash, dir}).findStandIn("com.apple.Preview", &app));
    EXPECT_EQ("Plain Evince", app.name);
    // Without the trash folder the same id leads to the entry in `dir`, which comes before the
    // other two candidates there.
    EXPECT_EQ(0, AppRegistry({}, {dir}).findStandIn("com.apple.Preview", &app));
    EXPECT_EQ("Later Viewer", app.name);
    EXPECT_EQ(-10814, AppRegistry({}, {trash}).findStandIn("com.apple.Preview", &app));
    // `app` still held the entry found just before, so this shows that a failed search empties it.
    EXPECT_TRUE(app.name.empty());
    EXPECT_EQ(-10814, AppRegistry({}, {dir}).findStandIn("com.adobe.Reader", &app));
    EXPECT_EQ(-10814, AppRegistry({}, {dir}).findStandIn("jp.co.orv.NoRow", &app));
}

// One registry is kept across the changes, so each look-up has to notice what happened on disk: a
// file added in a new subfolder, one removed, one rewritten in place and one replaced by a rename.
TEST(AppRegistry, ChangesOnDiskShowAtTheNextLookUp)
{
    lv::test::TempHome home;
    // The clock stands still at a time before the writes, so no file gets old enough to be taken
    // from the cache unread.
    lv::test::ManualClock clock = clockAfterNow(std::chrono::seconds(0));  // before every write
    lv::test::ScopedClock scoped(clock);
    const fs::path root = home.root() / "bundles";
    const fs::path dir = home.root() / "apps";
    writeFile(root / "Relay.app/Contents/Info.plist", bundlePlist("jp.co.orv.Relay", "1.0"));
    writeFile(dir / "viewer.desktop", desktopEntry("Viewer A", "view-a %F"));
    writeFile(dir / "old.desktop", desktopEntry("Old", "old"));
    const AppRegistry registry({root}, {dir});
    AppInfo app;
    ASSERT_EQ(0, registry.find(0, "viewer", "", &app));
    ASSERT_EQ(0, registry.find(0, "old", "", &app));
    ASSERT_EQ(0, registry.find(0, "jp.co.orv.Relay", "", &app));
    EXPECT_EQ("1.0", app.version);

    writeFile(dir / "vendor/new.desktop", desktopEntry("New", "new"));
    fs::remove(dir / "old.desktop");
    // the same size, and the modification time put back: only the contents tell
    struct stat before = {};
    // The old times are saved before the file is rewritten and set again afterwards. Both texts
    // have the same length, as just A and B differ, so neither size nor modification time gives
    // the change away.
    ASSERT_EQ(0, ::stat((dir / "viewer.desktop").c_str(), &before));
    writeFile(dir / "viewer.desktop", desktopEntry("Viewer B", "view-b %F"));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (dir / "viewer.desktop").c_str(), times, 0));
    // The new list is written beside the old one and renamed over it, so a reader finds either the
    // old or the new text, never a part.
    writeFile(root / "Relay.app/Contents/Info.plist.new", bundlePlist("jp.co.orv.Relay", "2.0"));
    fs::rename(root / "Relay.app/Contents/Info.plist.new", root / "Relay.app/Contents/Info.plist");

    EXPECT_EQ(0, registry.find(0, "vendor-new", "", &app));
    EXPECT_EQ("New", app.name);
    EXPECT_EQ(-10814, registry.find(0, "old", "", &app));
    EXPECT_EQ(0, registry.find(0, "viewer", "", &app));
    EXPECT_EQ("Viewer B", app.name);
    EXPECT_EQ("view-b %F", app.exec);
    EXPECT_EQ(0, registry.find(0, "jp.co.orv.Relay", "", &app));
    EXPECT_EQ("2.0", app.version);
}

// The count of files read stands for the work of a look-up. There are four files: one property
// list and three desktop entries, of which the link is read as well although it is no application.
TEST(AppRegistry, UnchangedFilesAreNotParsedAgain)
{
    lv::test::TempHome home;
    lv::test::ManualClock now = clockAfterNow(std::chrono::seconds(0));  // before the writes
    const fs::path root = home.root() / "bundles";
    const fs::path dir = home.root() / "apps";
    writeFile(root / "Tools/Relay.app/Contents/Info.plist", bundlePlist("jp.co.orv.Relay", "1.0"));
    writeFile(dir / "viewer.desktop", desktopEntry("Viewer", "view %F"));
    writeFile(dir / "vendor/tool.desktop", desktopEntry("Tool", "tool"));
    writeFile(dir / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
    const AppRegistry registry({root}, {dir});
    // Returns how many files one look-up read, as the difference of the counter before and after.
    // It asks for the same application each time, so just the state of the files and of the cache
    // can change the number.
    const auto readsOfLookUp = [&registry] {
        const std::uint64_t before = lv::plat::internal::applicationReadsForTesting();
        AppInfo app;
        EXPECT_EQ(0, registry.find(0, "vendor-tool", "", &app));
        EXPECT_EQ("Tool", app.name);
        return lv::plat::internal::applicationReadsForTesting() - before;
    };

    // Files changed within the last two seconds may change again unseen: read every time.
    {
        lv::test::ScopedClock scoped(now);
        EXPECT_EQ(4u, readsOfLookUp());
        EXPECT_EQ(4u, readsOfLookUp());
    }
    // A minute ahead of the real time, the files written above are old enough. The first look-up
    // still reads all four, since what was read while they were fresh doesn't count; the second
    // reads none.
    lv::test::ManualClock later = clockAfterNow(std::chrono::minutes(1));
    lv::test::ScopedClock scoped(later);
    EXPECT_EQ(4u, readsOfLookUp());
    EXPECT_EQ(0u, readsOfLookUp());
    // Just the rewritten file is read again, so the count is 1 and not 4. The clock is still ahead
    // of its new modification time, and so the next look-up needs no read.
    writeFile(dir / "vendor/tool.desktop", desktopEntry("Tool", "tool --changed"));
    EXPECT_EQ(1u, readsOfLookUp());
    EXPECT_EQ(0u, readsOfLookUp());
    // A second registry over the same folders finds the application too, and its look-up doesn't
    // push out the entries kept for the first.
    const AppRegistry other({root}, {dir});  // the cache is the process's, not the registry's
    AppInfo app;
    EXPECT_EQ(0, other.find(0, "viewer", "", &app));
    EXPECT_EQ(0u, readsOfLookUp());
}

// Two threads use one registry at the same time, both for ids spread over twenty files and for the
// same bundle.
TEST(AppRegistry, LookUpsOnSeveralThreadsShareTheKeptEntries)
{
    lv::test::TempHome home;
    const fs::path root = home.root() / "bundles";
    const fs::path dir = home.root() / "apps";
    writeFile(root / "Relay.app/Contents/Info.plist", bundlePlist("jp.co.orv.Relay", "1.0"));
    for (int i = 0; i < 20; ++i) {
        writeFile(dir / ("app" + std::to_string(i) + ".desktop"),
                  desktopEntry("App " + std::to_string(i), "app" + std::to_string(i)));
    }
    // With the clock ahead, the files count as settled and their entries can be kept; otherwise
    // each look-up would read them afresh.
    lv::test::ManualClock later = clockAfterNow(std::chrono::minutes(1));
    lv::test::ScopedClock scoped(later);
    const AppRegistry registry({root}, {dir});
    auto lookUps = [&registry](int* found) {
        // Forty rounds over twenty ids visit each id twice. A round counts when both look-ups
        // succeed with the right contents, so an entry mixed up between threads would lower the
        // number.
        for (int i = 0; i < 40; ++i) {
            AppInfo app;
            const std::string id = "app" + std::to_string(i % 20);
            if (registry.find(0, id, "", &app) == 0 && app.exec == id &&
                registry.find(0, "jp.co.orv.Relay", "", &app) == 0 && app.version == "1.0") {
                ++*found;
            }
        }
    };
    int foundA = 0;
    int foundB = 0;
    // Each thread counts into its own variable, which is read after the join, so the counters need
    // no lock.
    std::thread a(lookUps, &foundA);
    std::thread b(lookUps, &foundB);
    a.join();
    b.join();
    EXPECT_EQ(40, foundA);
    EXPECT_EQ(40, foundB);
    // Twenty desktop entries and one bundle.
    EXPECT_EQ(21u, registry.applications().size());
}

// Each Exec line is expanded into a list of commands, each a list of arguments. No shell takes
// part, so blanks, `$(...)` and semicolons in a file name stay inside one argument.
TEST(AppRegistry, ExecIsSplitWithoutAShellAndFieldCodesReplaced)
{
    AppInfo app;
    app.name = "Viewer";
    app.icon = "viewer-icon";
    app.location = "/apps/viewer.desktop";
    const std::vector<fs::path> two{"/a b/one.pdf", "/x/$(touch pwned);two.pdf"};
    using Commands = std::vector<std::vector<std::string>>;
    struct Case
    {
        const char* exec;
        std::vector<fs::path> files;
        std::int32_t code;
        Commands commands;
    };
    // %F puts all files into one command, while %f makes one command per file; without files
    // either leaves a single command with no file argument. Inside quotes a backslash protects a
    // quote or a dollar sign, and `$HOME` isn't replaced. %i turns into two arguments, and %d
    // leaves an empty one. A quote left open and a blank line both give -4960 and no command.
    const Case cases[] = {
        {"view %F", two, 0, {{"view", "/a b/one.pdf", "/x/$(touch pwned);two.pdf"}}},
        {"view %U --end", {}, 0, {{"view", "--end"}}},
        {"view %f", two, 0, {{"view", "/a b/one.pdf"}, {"view", "/x/$(touch pwned);two.pdf"}}},
        {"view %f", {}, 0, {{"view"}}},
        {"view --file=%f", {"/p.pdf"}, 0, {{"view", "--file=/p.pdf"}}},
        {"\"/opt/my app/view\" \"a \\\"q\\\" \\$HOME\" 100%%",
         {},
         0,
         {{"/opt/my app/view", "a \"q\" $HOME", "100%"}}},
        {"view %i %c %k %d",
         {},
         0,
         {{"view", "--icon", "viewer-icon", "Viewer", "/apps/viewer.desktop", ""}}},
        {"view ; rm -rf x", {}, 0, {{"view", ";", "rm", "-rf", "x"}}},
        {"view \"open", {}, -4960, {}},
        {"   ", {}, -4960, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        app.exec = c.exec;
        Commands commands;
        EXPECT_EQ(c.code, lv::plat::expandExec(app, c.files, &commands));
        EXPECT_EQ(c.commands, commands);
    }
}

TEST(AppRegistry, OpenPassesFilesAsArgumentsAndReportsLaunchAndEnd)
{
    lv::test::TempHome home;
    const fs::path record = home.root() / "argv.bin";
    // The launched script inherits this variable and writes its arguments to the file named there.
    setenv("LV_TEST_ARGV_FILE", record.c_str(), 1);
    // Made before the launch, so that neither the start nor a quick end of the process is missed.
    Events events;

    AppInfo app;
    ASSERT_EQ(0, lv::plat::readApplication(fixtureApps() / "FolderRelay.app", &app));
    // The first name has a blank, the second characters a shell would act on; both have to arrive
    // unchanged. Neither file exists, as they are just passed on.
    const std::vector<fs::path> files{home.root() / "a b.jpg", "/x/$(id);`id`|*.pdf"};
    int pid = 0;
    ASSERT_EQ(0, AppRegistry::open(app, files, "ref-1", &pid));
    // The record is read after the end of the process, when the script has finished writing it.
    const std::vector<ProcessEvent> seen = events.waitTerminated(pid);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(ProcessEvent::Kind::Launched, seen[0].kind);
    EXPECT_EQ("jp.co.orv.Lumivane.FolderRelay", seen[1].identity);
    EXPECT_EQ("ref-1", seen[1].reference);
    EXPECT_EQ(0, seen[1].exitStatus);
    EXPECT_EQ((std::vector<std::string>{"FolderRelay", files[0].string(), files[1].string()}),
              readRecords(record));

    // A desktop entry runs its Exec with the files in place of %F.
    fs::remove(record);
    // The path of the executable is put in quotes, since it may contain blanks and Exec is split
    // at them. The entry starts the same script, so the record shows what was added on the way.
    writeFile(home.root() / "apps/relay.desktop",
              "[Desktop Entry]\nType=Application\nName=Relay\nExec=\"" + app.executable.string() +
                  "\" --from-desktop %F\n");
    AppInfo entry;
    ASSERT_EQ(0, lv::plat::readApplication(home.root() / "apps/relay.desktop", &entry));
    // With no id of its own, the entry takes its file name without the suffix.
    EXPECT_EQ("relay", entry.bundleId);
    ASSERT_EQ(0, AppRegistry::open(entry, {files[0]}, "", &pid));
    ASSERT_FALSE(events.waitTerminated(pid).empty());
    EXPECT_EQ((std::vector<std::string>{"FolderRelay", "--from-desktop", files[0].string()}),
              readRecords(record));
    unsetenv("LV_TEST_ARGV_FILE");
}

// Running is judged by the location given at the launch, not by the program: here `sleep` runs
// under the name of a bundle that isn't on disk.
TEST(AppRegistry, AnApplicationCountsAsRunningFromItsLaunchUntilItsEnd)
{
    lv::test::TempHome home;
    Events events;
    const std::string location = (home.root() / "Tools/Sleeper.app").string();
    int pid = 0;
    ASSERT_EQ(0, lv::plat::launchWatched({{"sleep", "60"}, "sleeper", "", location}, &pid));
    EXPECT_TRUE(lv::plat::launchedApplicationRunning(location));
    // A slash at the end makes no difference, but the folder above doesn't count as the
    // application, nor does an empty path.
    EXPECT_TRUE(lv::plat::launchedApplicationRunning(location + "/"));
    EXPECT_FALSE(lv::plat::launchedApplicationRunning((home.root() / "Tools").string()));
    EXPECT_FALSE(lv::plat::launchedApplicationRunning(""));
    ::kill(pid, SIGTERM);
    // The end has to be reported first; asked right after the signal, the application might still
    // count as running.
    ASSERT_FALSE(events.waitTerminated(pid).empty());
    EXPECT_FALSE(lv::plat::launchedApplicationRunning(location));
}

// The property list names an executable that was never written, so the bundle can be found but not
// opened.
TEST(AppRegistry, OpenFailsWithoutExecutable)
{
    lv::test::TempHome home;
    const fs::path bundle = home.root() / "root/Broken.app";
    writeFile(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>jp.co.orv.Broken</string>"
              "<key>CFBundleExecutable</key><string>Broken</string></dict></plist>\n");
    AppInfo app;
    // No folders are given here: the default ones of the registry include `root` in the temporary
    // home.
    ASSERT_EQ(0, AppRegistry().find(0, "jp.co.orv.Broken", "", &app));
    // Starts at 7 so that the check below shows a failed open setting it to 0.
    int pid = 7;
    EXPECT_EQ(-10814, AppRegistry::open(app, {}, "", &pid));
    EXPECT_EQ(0, pid);
    EXPECT_EQ(-43, lv::plat::readApplication(home.root() / "root/Missing.app", &app));
}

// The name in the property list has to be a plain file name. One that leads out of Contents/MacOS,
// an empty one, a number and a missing key all give no executable.
TEST(AppRegistry, BundleExecutableStaysInsideTheBundle)
{
    lv::test::TempHome home;
    struct Case
    {
        const char* entry;  // what Info.plist holds under CFBundleExecutable, if anything
        const char* expected;
    };
    const Case cases[] = {
        {"<key>CFBundleExecutable</key><string>Relay</string>", "Contents/MacOS/Relay"},
        {"<key>CFBundleExecutable</key><string>../../Other/Relay</string>", nullptr},
        {"<key>CFBundleExecutable</key><string>..</string>", nullptr},
        {"<key>CFBundleExecutable</key><string></string>", nullptr},
        {"<key>CFBundleExecutable</key><integer>1</integer>", nullptr},
        {"", nullptr},
    };
    const fs::path bundle = home.root() / "Relay.bundle";
    // The same bundle is rewritten in each round, so every case also needs the new contents to be
    // read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        writeFile(bundle / "Contents/Info.plist",
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                              "version=\"1.0\"><dict>") +
                      c.entry + "</dict></plist>\n");
        const std::optional<fs::path> exe = lv::plat::bundleExecutable(bundle);
        // Stops here on a mismatch, as reading an empty optional below would be undefined. No file
        // Relay exists, so the result comes from the name alone.
        ASSERT_EQ(c.expected != nullptr, exe.has_value());
        if (c.expected != nullptr) {
            EXPECT_EQ(bundle / c.expected, *exe);
        }
        AppInfo app;  // an application reads the same name
        ASSERT_EQ(0, lv::plat::readApplication(bundle, &app));
        // An application without a usable name is still read successfully; its executable is just
        // empty.
        EXPECT_EQ(exe.value_or(fs::path()), app.executable);
    }
    EXPECT_FALSE(lv::plat::bundleExecutable(home.root() / "Missing.bundle").has_value());
}

}  // namespace

namespace {

// Fields are compared as numbers, so 1.10 comes after 1.9 and 01.2 equals 1.2. A missing field
// counts as 0: 2.0 equals 2, 2 comes before 2.0.1, and an empty version equals 0. The result is
// the sign: 1 when the first is newer, -1 when it is older.
TEST(AppRegistry, VersionsCompareFieldByFieldAsNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"2.0", "2", 0},
        {"2", "2.0.1", -1}, {"01.2", "1.2", 0},  {"1.0", "1.0b1", -1},
        {"", "0", 0},       {"10", "9.99", 1},   {"1.2.3", "1.2.3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.order, lv::plat::compareVersions(c.a, c.b));
    }
}

}  // namespace
