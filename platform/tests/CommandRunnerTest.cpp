// System programs through the command runner, and owner and mode changes that never follow
// a link.
#include "lvplat/CommandRunner.h"

#include "lvplat/FileAccess.h"
#include "lvplat/FileOwner.h"
#include "lvplat/Volume.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(CommandRunner, PassesEveryArgumentVerbatimAndReportsOutputAndStatus)
{
    // A bar ends each printed argument: printf reuses "%s|" for as long as arguments remain, so
    // one that was split or joined on the way would move the bars in the expected text.
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner();
    const std::string printf = runner.findProgram("printf");
    ASSERT_FALSE(printf.empty());
    std::string text;
    // No exit status is negative, so a run that leaves the variable unwritten cannot pass the
    // check for 0.
    int status = -7;
    // a leading dash, quotes and a shell expansion reach the program untouched
    ASSERT_EQ(0,
              lv::plat::runForText(runner, {printf, "%s|", "--", "-x", "a 'b' \"c\"", "$HOME;ls"},
                                   &text, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ("--|-x|a 'b' \"c\"|$HOME;ls|", text);

    const std::string falseProgram = runner.findProgram("false");
    ASSERT_FALSE(falseProgram.empty());
    // The return value tells whether the program ran, the status how it ended: false returns 0
    // here and leaves 1 in the status. The text pointer may be null when the output is not wanted.
    ASSERT_EQ(0, runner.run({falseProgram}, nullptr, &status));
    EXPECT_EQ(1, status);

    // A program that cannot be started sets the status to -1, so the 1 of the run before does not
    // linger.
    EXPECT_EQ(-43, runner.run({"/nonexistent/program"}, nullptr, &status));
    EXPECT_EQ(-1, status);
    EXPECT_EQ(-50, runner.run({}, nullptr, &status));
    EXPECT_EQ("", runner.findProgram("no-such-program-anywhere"));
    EXPECT_EQ("", runner.findProgram("../bin/ls"));  // names only, never a path
}

TEST(CommandRunner, RunsWithItsOwnStreamsAndArgumentsVerbatim)
{
    lv::test::TempHome home;
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner();
    // Nothing is captured in this form, so the file that touch makes is the evidence: it exists
    // under this exact name only if no shell split or expanded the argument.
    const fs::path odd = home.root() / "-x a 'b' $HOME;ls";
    int status = -7;
    ASSERT_EQ(0, runner.runInheriting({runner.findProgram("touch"), "--", odd.string()}, &status));
    EXPECT_EQ(0, status);
    EXPECT_TRUE(fs::exists(odd));
    ASSERT_EQ(0, runner.runInheriting({runner.findProgram("false")}, &status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(-43, runner.runInheriting({"/nonexistent/program"}, &status));
    EXPECT_EQ(-1, status);
    EXPECT_EQ(-50, runner.runInheriting({"true"}, &status));  // never looked up in PATH
    EXPECT_EQ(-50, runner.runInheriting({}, &status));
}

TEST(CommandRunner, ReadsOutputLargerThanThePipe)
{
    lv::test::TempHome home;
    const fs::path big = home.root() / "big.txt";
    {
        std::ofstream f(big);
        // A Linux pipe holds 64 KiB by default. A runner that waited for cat to exit before
        // reading would hang here, with cat blocked on the full pipe.
        f << std::string(300000, 'x');
    }
    lv::plat::CommandRunner& runner = lv::plat::systemCommandRunner();
    std::string text;
    int status = -1;
    ASSERT_EQ(
        0, lv::plat::runForText(runner, {runner.findProgram("cat"), big.string()}, &text, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(300000u, text.size());
}

TEST(FileOwner, ModeChangesNeverReachALinkTarget)
{
    lv::test::TempHome home;
    const fs::path target = home.root() / "target";
    const fs::path link = home.root() / "link";
    {
        std::ofstream f(target);
    }
    // Set outright, since the mode of a new file depends on the umask.
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, link);

    lv::plat::FileFacts facts;
    ASSERT_EQ(0, lv::plat::fileFacts(link, &facts));
    EXPECT_TRUE(facts.isLink);
    // The link is refused with -50, and the target is read again below because a followed link
    // would have left 0777 there.
    EXPECT_EQ(-50, lv::plat::fileChanger().changeMode(link, 0777));
    ASSERT_EQ(0, lv::plat::fileFacts(target, &facts));
    EXPECT_EQ(0640u, facts.permissions);

    // The same call succeeds on the plain file, so the refusal above is due to the link.
    ASSERT_EQ(0, lv::plat::fileChanger().changeMode(target, 0664));
    ASSERT_EQ(0, lv::plat::fileFacts(target, &facts));
    EXPECT_EQ(0664u, facts.permissions);
    EXPECT_EQ(lv::plat::currentUserId(), facts.owner);
    EXPECT_EQ(-43, lv::plat::fileFacts(home.root() / "missing", &facts));
    EXPECT_FALSE(lv::plat::isImmutable(target));
}

TEST(Volume, NamesTheFileSystemOfAPath)
{
    std::string type;
    ASSERT_EQ(0, lv::plat::volumeInfo().fileSystemType("/proc/self", &type));
    EXPECT_EQ("proc", type);
    EXPECT_EQ(-43, lv::plat::volumeInfo().fileSystemType("/no/such/folder", &type));
}

}  // namespace
