// The support-information collector against a fixture machine and a fake command runner.
#include "lvsupport/SupportInfo.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/FileOwner.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Volume.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"
#include "lvtools/PathRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace lv::tools;

struct Reply
{
    int status = 0;
    std::string out;
};

// Answers for the programs it knows; every other program is missing.
class FakeRunner final : public lv::plat::CommandRunner
{
public:
    std::string findProgram(std::string_view name) override
    {
        return programs.count(std::string(name)) ? "/fake/" + std::string(name) : std::string();
    }
    std::int32_t run(const std::vector<std::string>& argv, const lv::plat::OutputSink& out,
                     int* exitStatus) override
    {
        calls.push_back(argv);
        const Reply reply = programs.at(argv[0].substr(6))(argv);
        if (out && !reply.out.empty()) {
            out(reply.out);
        }
        *exitStatus = reply.status;
        return 0;
    }
    std::int32_t runInheriting(const std::vector<std::string>& argv, int* exitStatus) override
    {
        ++inheriting;
        return run(argv, nullptr, exitStatus);
    }

    std::map<std::string, std::function<Reply(const std::vector<std::string>&)>> programs;
    std::vector<std::vector<std::string>> calls;
    std::size_t inheriting = 0;  // calls run with the tool's own streams
};

// Answers "Helvetica" with a substitute and "Monaco" with itself; no other font exists.
class FakeFonts final : public lv::plat::FontLookup
{
public:
    std::optional<lv::plat::FontFace> match(std::string_view name) override
    {
        lv::plat::FontFace face;
        face.format = "TrueType";
        face.outline = true;
        face.version = 0x00020000;
        if (name == "Helvetica") {
            face.file = "/usr/share/fonts/x/NimbusSans-Regular.ttf";
            face.postscriptName = "NimbusSans-Regular";
            face.fullName = "Nimbus Sans Regular";
            face.family = "Nimbus Sans";
            return face;
        }
        if (name == "Monaco") {
            face.file = "/home/u/.fonts/Monaco.ttf";
            face.postscriptName = "Monaco";
            face.fullName = "Monaco";
            face.family = "Monaco";
            face.sameFont = true;
            face.copies = 2;
            return face;
        }
        return std::nullopt;
    }
};

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string read(const fs::path& p)
{
    std::string text;
    EXPECT_EQ(0, lv::plat::readWholeFile(p, 1 << 20, &text)) << p;
    return text;
}

std::string printed(const std::vector<std::string>& argv)
{
    std::string line = "listing";
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += " " + argv[i];
    }
    return line + "\n";
}

class SupportInfoTest : public ::testing::Test
{
protected:
    SupportInfoTest()
    {
        setenv("LUMIVANE_ROOT", m_root.c_str(), 1);  // TempHome restores it
        const char* language = std::getenv("LANGUAGE");
        m_savedLanguage = language ? std::optional<std::string>(language) : std::nullopt;
        setenv("LANGUAGE", "de_DE:en", 1);

        write(m_root / "Lumivane Manager.app/Contents/version.plist", "<plist/>");
        write(m_root / "bin/lumivane-manager", "program");
        using lv::plist::Dict;
        using lv::plist::Value;
        const Dict settings = {
            {"Save Folder", Value((m_home.root() / "Scans").string())},
            {"Setting Name", Value("Standard")},
            {"Scanning Settings",
             Value(lv::plist::Array{Value(Dict{{"Save Folder", Value("-odd 'name'")},
                                               {"Setting Name", Value("Receipts")}})})}};
        fs::create_directories(m_prefs);
        EXPECT_EQ(0, lv::plist::writeFile(m_prefs / kMainSettingsFile, Value(settings)));
        write(m_prefs / "jp.co.orv.Lumivane.P2IPAIRSET.plist", "<plist/>");
        fs::create_directories(m_home.root() / "Scans");

        write(m_system / "etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        write(m_system / "proc/sys/kernel/ostype", "Linux\n");
        write(m_system / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        write(m_system / "proc/sys/kernel/hostname", "scanpc\n");
        write(m_system / "proc/sys/kernel/arch", "x86_64\n");
        write(m_system / "proc/self/mounts", "proc /proc proc rw 0 0\n/dev/vda1 / ext4 rw 0 0\n");
        write(m_system / "proc/cmdline", "BOOT_IMAGE=/vmlinuz root=/dev/vda1 ro quiet\n");
        write(m_system / "proc/cpuinfo",
              "processor\t: 0\nmodel name\t: Test CPU 3000\ncpu MHz\t\t: 2400.000\n");
        write(m_system / "proc/meminfo", "MemTotal:        8000000 kB\nMemFree:  1 kB\n");
        write(m_system / "sys/class/dmi/id/product_name", "Scan Station\n");
        write(m_system / "sys/class/dmi/id/product_version", "2.0\n");
        write(m_system / "sys/class/dmi/id/bios_version", "1.07\n");
        // two devices and an interface, as the kernel lists them
        const fs::path usb = m_system / "sys/bus/usb/devices";
        for (const auto& [name, attributes] :
             std::map<std::string, std::map<std::string, std::string>>{
                 {"usb1",
                  {{"busnum", "1\n"},
                   {"devnum", "1\n"},
                   {"idVendor", "1d6b\n"},
                   {"idProduct", "0002\n"},
                   {"manufacturer", "Linux 6.1.0-18-amd64 xhci-hcd\n"},
                   {"product", "xHCI Host Controller\n"},
                   {"speed", "480\n"}}},
                 {"1-2",
                  {{"busnum", "1\n"},
                   {"devnum", "12\n"},
                   {"idVendor", "04c5\n"},
                   {"idProduct", "11a2\n"},
                   {"speed", "480\n"}}},
                 {"1-2:1.0", {{"bInterfaceClass", "ff\n"}}}}) {
            for (const auto& [file, value] : attributes) {
                write(usb / name / file, value);
            }
        }
        write(m_system / "var/crash/_opt_lumivane_bin_lumivane-manager.1000.crash", "crash");
        write(m_system / "var/crash/_usr_bin_other.1000.crash", "other crash");

        m_runner.programs = {
            {"ls",
             [](const auto& argv) {
                 return Reply{0, printed(argv)};
             }},
            {"journalctl",
             [](const auto&) {
                 return Reply{0, "2026-12-12T10:00:00 host kernel: up\n"};
             }},
            {"groups",
             [](const auto&) {
                 return Reply{0, "users scanner\n"};
             }},
            {"lsblk",
             [](const auto&) {
                 return Reply{
                     0,
                     "NAME=\"sda\" TYPE=\"disk\" PKNAME=\"\" TRAN=\"sata\" "
                     "SUBSYSTEMS=\"block:scsi:pci\" "
                     "MODEL=\"Disk\\x20One\" SIZE=\"500107862016\" RM=\"0\" HOTPLUG=\"0\" "
                     "LABEL=\"\" "
                     "FSTYPE=\"\" FSAVAIL=\"\"\n"
                     "NAME=\"sda1\" TYPE=\"part\" PKNAME=\"sda\" TRAN=\"\" "
                     "SUBSYSTEMS=\"block:scsi:pci\" "
                     "MODEL=\"\" SIZE=\"499000000000\" RM=\"0\" HOTPLUG=\"0\" LABEL=\"root\" "
                     "FSTYPE=\"ext4\" FSAVAIL=\"250000000000\"\n"};
             }},
            {"dpkg-query",
             [](const auto&) {
                 return Reply{0, "ii \tlibqt6core6\t6.4.2\nrc \told\t1\n"};
             }},
        };
        fs::create_directories(m_dest);
        write(m_dest / "mine.txt", "the user's own file");
    }

    ~SupportInfoTest() override
    {
        if (m_savedLanguage) {
            setenv("LANGUAGE", m_savedLanguage->c_str(), 1);
        } else {
            unsetenv("LANGUAGE");
        }
    }

    std::int32_t collect()
    {
        return CollectSupportInfo(m_dest.string(), {m_runner, m_clock, m_system, &m_fonts});
    }

    std::string expectedSystemReport() const
    {
        const lv::LocalTime t = lv::toLocalTime(m_clock.wallNow());
        char time[80];
        std::snprintf(time, sizeof time,
                      "<System time>\nDATE:%d.%.2d.%.2d\nTIME:%.2d:%.2d:%.2d\n\n", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        const std::string user = lv::plat::accountName(lv::plat::currentUserId());
        std::string fonts = "<OCR Fonts info>\n";
        for (const char* font : {"HiraKakuPro-W3", "HiraKakuProN-W3", "STHeiti", "AppleGothic"}) {
            fonts += std::string(font) + " doesn't exist\n\n";
        }
        fonts +=
            "Font Name:NimbusSans-Regular.ttf\nType:TrueType\nEnabled:Yes\nValid:Yes\n"
            "Location:/usr/share/fonts/x/NimbusSans-Regular.ttf\nAsked For:Helvetica\n"
            "Same Font:No\n"
            "  Typefaces:NimbusSans-Regular\n    FullName:Nimbus Sans Regular\n"
            "    Family:Nimbus Sans\n    Version:2.000\n    Unique Name:\n    OutLine:Yes\n"
            "    Valid:Yes\n    Enabled:Yes\n    Duplicate:No\n    CopyProtected:\n"
            "    Embeddable:\n\n";
        for (const char* font : {"GeezaPro", "Geneva", "LucidaGrande"}) {
            fonts += std::string(font) + " doesn't exist\n\n";
        }
        fonts +=
            "Font Name:Monaco.ttf\nType:TrueType\nEnabled:Yes\nValid:Yes\n"
            "Location:/home/u/.fonts/Monaco.ttf\nAsked For:Monaco\nSame Font:Yes\n"
            "  Typefaces:Monaco\n    FullName:Monaco\n    Family:Monaco\n    Version:2.000\n"
            "    Unique Name:\n    OutLine:Yes\n    Valid:Yes\n    Enabled:Yes\n"
            "    Duplicate:Yes\n    CopyProtected:\n    Embeddable:\n\n";
        return std::string(time) +
               "<Software>\nSystem version:Debian GNU/Linux 12 (bookworm)\nKernel version:Linux "
               "6.1.0-18-amd64\n"
               "Boot volume:/dev/vda1\nBoot mode:Normal\nComputer name:scanpc\nUser name:" +
               user +
               "\n64 bit:Yes\n\n"
               "<Language>\nSystem language:de_DE\n\n"
               "<User Info>\nUser name:" +
               user +
               "\nUser group:users scanner\n\n"
               "<Disk Info>\nSerial ATA name:sata\nSerial ATA description:block:scsi:pci\nSerial "
               "ATA speed:\n\n"
               "  Hard disk name:Disk One\n  Hard disk size:500.11 GB\n  Detachable:No\n  "
               "Removable:No\n"
               "  OS9 drivers:No\n\n"
               "    Volumn name:root\n    File system:ext4\n    Volumn size:499.00 GB\n"
               "    Volumn free size:250.00 GB\n\n"
               "<Hardware>\nMachine name:Scan Station\nMachine mode:2.0\nCPU type:Test CPU 3000\n"
               "Current processor speed:2.40 GHz\nMemory:8.19 GB\nBus speed:\nBoot room "
               "version:1.07\n\n"
               "<USB info>\nBus 001 Device 001: ID 1d6b:0002 Linux 6.1.0-18-amd64 xhci-hcd xHCI "
               "Host Controller (480 Mbit/s)\nBus 001 Device 012: ID 04c5:11a2 (480 Mbit/s)\n\n"
               "<Application info>\n Application name:libqt6core6\n Application version:6.4.2\n"
               " Application path:\n\n" +
               fonts + "\n";
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    fs::path m_root = m_home.root() / "install";
    fs::path m_system = m_home.root() / "system";
    fs::path m_prefs = lv::paths::preferencesDir();
    fs::path m_dest = m_home.root() / "Desktop" / "Support";
    FakeRunner m_runner;
    FakeFonts m_fonts;
    std::optional<std::string> m_savedLanguage;
};

TEST_F(SupportInfoTest, CollectsTheFolderWithCopiesAndBothReports)
{
    // the lines our programs write beyond their windows: they were not collected
    write(lv::paths::logsDir() / "Console.log", "our programs' lines\n");
    ASSERT_EQ(0, collect());

    EXPECT_EQ("<plist/>",
              read(m_dest / kConfigCopiesFolder / "jp.co.orv.Lumivane.P2IPAIRSET.plist"));
    EXPECT_TRUE(fs::exists(m_dest / kConfigCopiesFolder / kMainSettingsFile));
    EXPECT_EQ("<plist/>", read(m_dest / "version.plist"));
    EXPECT_EQ(
        "crash",
        read(m_dest /
             "CrashReporter/SystemCrashReports/_opt_lumivane_bin_lumivane-manager.1000.crash"));
    EXPECT_FALSE(fs::exists(m_dest / "CrashReporter/SystemCrashReports/_usr_bin_other.1000.crash"));
    EXPECT_TRUE(fs::is_empty(m_dest / "CrashReporter/UserCrashReports"));
    EXPECT_EQ("2026-12-12T10:00:00 host kernel: up\n", read(m_dest / "system.log"));
    EXPECT_EQ(0u, read(m_dest / "Console.log").find("our programs' lines\n"));
    EXPECT_EQ("the user's own file", read(m_dest / "mine.txt"));
    lv::plat::FileFacts facts;
    ASSERT_EQ(0, lv::plat::fileFacts(m_dest / "version.plist", &facts));
    EXPECT_EQ(0775u, facts.permissions);

    EXPECT_EQ(expectedSystemReport(), read(m_dest / kSystemReportName));

    const std::string listing = read(m_dest / kListingReportName);
    const std::string root = m_root.string();
    const std::string prefs = m_prefs.string();
    const std::string expectedParts[] = {
        "[Lumivane Folder]:\n\nlisting -lsd -- " + root + "\n\nlisting -lsR -- " + root +
            "\n\n[Lumivane Plist]:\n\n",
        "listing -lsd -- " + prefs + "\n\nlisting -ls -- " + prefs +
            "/jp.co.orv.Lumivane.P2IPAIRSET.plist\n\n",
        "[Lumivane Save Paths]:\n\nSetting_1 : Receipts_profiler.\nSave Path:-odd 'name' doesn't "
        "exist.\n\n"
        "Setting_2 : Standard.\nlisting -lsd -- " +
            (m_home.root() / "Scans").string() + "\n\n",
        "[Work Folders for Lumivane]:\n\nlisting -lsd -- " +
            lv::paths::logsDir().parent_path().string(),
        "WorkFolder:" + m_home.home().string() + "/.Lumivane doesn't exist. \n\n",
        "Locked Files:\n[Lumivane Folder]:\nNo Locked Files.\n[Lumivane Plist]:\nNo Locked Files.\n"
        "[Lumivane Save Paths]:\nNo Locked Files.\n[Work Folders for Lumivane]:\nNo Locked "
        "Files.\n",
    };
    for (const std::string& part : expectedParts) {
        EXPECT_NE(std::string::npos, listing.find(part)) << part << "\n---\n" << listing;
    }
    EXPECT_EQ(listing.size(),
              listing.rfind("No Locked Files.\n") + 17);  // the lock section ends it
}

TEST_F(SupportInfoTest, FailureRemovesWhatTheRunMadeAndNothingElse)
{
    write(m_dest / "CrashReporter/notes.txt", "kept");
    const struct
    {
        const char* name;
        const char* program;
        Reply reply;
        std::int32_t result;
    } cases[] = {
        {"a system block fails", "dpkg-query", {1, ""}, kSystemBlockFailed},
        {"ls fails", "ls", {2, ""}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunner runner;
        runner.programs = m_runner.programs;
        runner.programs[c.program] = [&](const auto&) { return c.reply; };
        EXPECT_EQ(c.result, CollectSupportInfo(m_dest.string(), {runner, m_clock, m_system}));
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(m_dest)) {
            left.push_back(entry.path().lexically_relative(m_dest).string());
        }
        std::sort(left.begin(), left.end());
        const std::vector<std::string> before = {"CrashReporter", "CrashReporter/notes.txt",
                                                 "mine.txt"};
        EXPECT_EQ(before, left);
    }
}

// 10.4 names a missing font as one it may not use either; other systems only as missing.
TEST_F(SupportInfoTest, OnTenFourAMissingFontIsAlsoSaidUnusable)
{
    for (const auto& [system, text] :
         {std::pair{0x1049u, "\nHiraKakuPro-W3 doesn't exist or use unable\n\n"},
          std::pair{0x1050u, "\nHiraKakuPro-W3 doesn't exist\n\n"}}) {
        lv::core::setEmulatedSystemVersionForTesting(system);
        ASSERT_EQ(0, collect());
        EXPECT_NE(std::string::npos, read(m_dest / kSystemReportName).find(text)) << text;
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

TEST_F(SupportInfoTest, MissingProgramsGiveTheirFixedTextsAndTheRunGoesOn)
{
    m_runner.programs.clear();
    ASSERT_EQ(0, collect());
    EXPECT_FALSE(fs::exists(m_dest / "system.log"));
    const std::string report = read(m_dest / kSystemReportName);
    // the USB devices and the fonts need no program
    for (const char* text :
         {"<User Info>\nShell doexn't exist.\n\n",
          "<Disk Info>\nShell doesn't exist.\nStop DiskInfo Collection.\n\n<Hardware>\n",
          "<USB info>\nBus 001 Device 001: ID 1d6b:0002 ",
          "Bus 001 Device 012: ID 04c5:11a2 (480 Mbit/s)\n\n<Application Info>\nShell doesn't "
          "exist.\n\n<OCR Fonts info>\nHiraKakuPro-W3 doesn't exist\n\n"}) {
        EXPECT_NE(std::string::npos, report.find(text)) << text;
    }
    EXPECT_NE(
        std::string::npos,
        read(m_dest / kListingReportName).find("[Lumivane Folder]:\n\nShell doesn't exist.\n\n"));

    // a machine whose kernel lists no USB bus
    fs::remove_all(m_system / "sys/bus/usb");
    ASSERT_EQ(0, collect());
    EXPECT_NE(std::string::npos,
              read(m_dest / kSystemReportName).find("<USB info>\nNo USB devices.\n\n"));
}

TEST_F(SupportInfoTest, BadArgumentsCreateNothing)
{
    lv::test::ManualClock clock;
    EXPECT_EQ(kParamErr, CollectSupportInfo(std::nullopt, {m_runner, clock, m_system}));
    EXPECT_EQ(kNotUtf8, CollectSupportInfo(m_dest.string() + "\xff", {m_runner, clock, m_system}));
    EXPECT_EQ(kNotUtf8, CollectSupportInfo(m_dest.string() + "\xc3", {m_runner, clock, m_system}));
    const fs::path missing = m_home.root() / "no-such-folder";
    EXPECT_EQ(kParamErr, CollectSupportInfo(missing.string(), {m_runner, clock, m_system}));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(m_runner.calls.empty());

    lv::plat::CommandRunner& system = lv::plat::systemCommandRunner();
    std::string out;
    int status = -1;
    ASSERT_EQ(0, lv::plat::runForText(system, {LV_SUPPORT_INFO_BIN, missing.string(), "extra"},
                                      &out, &status));
    EXPECT_EQ("-50", out);
    EXPECT_EQ(206, status);  // -50 as an 8-bit exit status
    EXPECT_FALSE(fs::exists(missing));
}

// A volume of the given file system with the given room.
class TestVolume final : public lv::plat::VolumeInfo
{
public:
    TestVolume(std::string type, std::uint64_t free) : m_type(std::move(type)), m_free(free)
    {
        lv::plat::setVolumeInfoForTesting(this);
    }
    ~TestVolume() override { lv::plat::setVolumeInfoForTesting(nullptr); }
    std::int32_t freeBytes(const fs::path&, std::uint64_t* out) override
    {
        *out = m_free;
        return 0;
    }
    std::int32_t volumeId(const fs::path&, std::uint64_t* out) override
    {
        *out = 1;
        return 0;
    }
    std::int32_t fileSystemType(const fs::path&, std::string* out) override
    {
        *out = m_type;
        return 0;
    }

private:
    std::string m_type;
    std::uint64_t m_free;
};

TEST_F(SupportInfoTest, FullNetworkVolumeKeepsWhatWasCopied)
{
    TestVolume volume("cifs", 0);  // a network volume that reports no room at all
    EXPECT_EQ(kNoRoomOnNetworkVolume, collect());
    EXPECT_TRUE(fs::is_directory(m_dest / kConfigCopiesFolder));
    EXPECT_TRUE(fs::exists(m_dest / "mine.txt"));
}

// 10.4 copied to file servers with the system's copy program and also took the user's own
// console log (here the user's journal), unless the user was the superuser.
TEST_F(SupportInfoTest, OnTenFourFileServersGetCopiesByCpAndTheUsersConsoleLogIsTaken)
{
    struct Case
    {
        const char* name;
        std::uint32_t system;
        const char* fileSystem;
        const char* userId;  // what "id" answers
        int cpStatus;
        std::int32_t result;
        bool byCp;
        bool consoleLog;
    };
    const Case cases[] = {
        {"10.4 on an smb share", 0x1049, "cifs", "1000\n", 0, 0, true, true},
        {"10.4 on a local disk", 0x1049, "ext4", "1000\n", 0, 0, false, true},
        {"10.4 as the superuser", 0x1049, "cifs", "0\n", 0, 0, true, false},
        {"10.4 with cp failing", 0x1049, "cifs", "1000\n", 1, kCannotReplace, true, false},
        {"emulated system on an smb share", 0, "cifs", "1000\n", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        TestVolume volume(c.fileSystem, std::uint64_t{1} << 40);
        FakeRunner runner;
        runner.programs = m_runner.programs;
        runner.programs["journalctl"] = [](const std::vector<std::string>& argv) {
            const bool user = std::find(argv.begin(), argv.end(), "--user") != argv.end();
            return Reply{0, user ? "the user's log\n" : "the system's log\n"};
        };
        runner.programs["id"] = [&c](const std::vector<std::string>& argv) {
            EXPECT_EQ((std::vector<std::string>{"/fake/id", "-u", "-r", "--",
                                                lv::plat::accountName(lv::plat::currentUserId())}),
                      argv);
            return Reply{0, c.userId};
        };
        runner.programs["cp"] = [&c](const std::vector<std::string>& argv) {
            if (c.cpStatus == 0) {
                fs::copy_file(argv.at(2), argv.at(3));
            }
            return Reply{c.cpStatus, ""};
        };
        EXPECT_EQ(c.result,
                  CollectSupportInfo(m_dest.string(), {runner, m_clock, m_system, &m_fonts}));
        std::vector<std::string> copiedByCp;
        for (const auto& argv : runner.calls) {
            if (argv[0] == "/fake/cp") {
                ASSERT_EQ(4u, argv.size());
                EXPECT_EQ("--", argv[1]);
                copiedByCp.push_back(fs::path(argv[3]).filename().string());
            }
        }
        EXPECT_EQ(copiedByCp.size(), runner.inheriting);  // cp alone, with the tool's streams
        if (c.byCp && c.result == 0) {
            // every copy: the preference files, the version file, the crash report
            EXPECT_EQ(4u, copiedByCp.size());
            EXPECT_EQ("<plist/>", read(m_dest / "version.plist"));
        } else if (c.byCp) {
            EXPECT_EQ(1u, copiedByCp.size());  // the first failure ends the run
            EXPECT_FALSE(fs::exists(m_dest / kConfigCopiesFolder));
        } else {
            EXPECT_TRUE(copiedByCp.empty());
        }
        if (c.consoleLog) {
            EXPECT_EQ("the user's log\n", read(m_dest / "Console.log"));
        } else {
            EXPECT_FALSE(fs::exists(m_dest / "Console.log"));
        }
        if (c.result == 0) {
            EXPECT_EQ("the system's log\n", read(m_dest / "system.log"));
        }
        fs::remove_all(m_dest);
        fs::create_directories(m_dest);
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

}  // namespace
