#include "lvplat/SysLog.h"

#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::plat::RecordingSysLog;
using lv::plat::SysLogPriority;

std::string readConsoleLog(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SysLog, TestSinksReplaceBothChannelsUntilRemoved)
{
    lv::plat::SysLogSink* realLog = &lv::plat::sysLog();
    lv::plat::SysLogSink* realConsole = &lv::plat::console();
    RecordingSysLog log;
    RecordingSysLog console;
    lv::plat::setSysLogForTesting(&log);
    lv::plat::setConsoleForTesting(&console);
    lv::plat::sysLog().write(SysLogPriority::Error, "event %s%n");
    lv::plat::console().write(SysLogPriority::Info, "console line");
    lv::plat::setSysLogForTesting(nullptr);
    lv::plat::setConsoleForTesting(nullptr);

    ASSERT_EQ(1u, log.entries().size());
    EXPECT_EQ(SysLogPriority::Error, log.entries()[0].priority);
    EXPECT_EQ("event %s%n", log.entries()[0].line);
    ASSERT_EQ(1u, console.entries().size());
    EXPECT_EQ("console line", console.entries()[0].line);
    EXPECT_EQ(realLog, &lv::plat::sysLog());
    EXPECT_EQ(realConsole, &lv::plat::console());
}

// A normal scan's console lines (a model's routine "Status not good" among them) go to the
// console log in the logs folder, never to the terminal the manager was started from.
TEST(SysLog, ConsoleWritesLinesVerbatimToTheConsoleLogNotToTheTerminal)
{
    lv::test::TempHome home;
    testing::internal::CaptureStderr();
    lv::plat::console().write(SysLogPriority::Warning, "100%s %n %x done");
    lv::plat::console().write(SysLogPriority::Warning, "ends\n");
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    const std::string prefix =
        std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "]: ";
    EXPECT_EQ(prefix + "100%s %n %x done\n" + prefix + "ends\n",
              readConsoleLog(lv::paths::logsDir() / "Console.log"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(lv::paths::logsDir() / "Console.log").permissions());

    // one that is not the user's plain file is never written to: the line goes to standard
    // error instead
    fs::remove(lv::paths::logsDir() / "Console.log");
    fs::create_symlink(home.root() / "elsewhere", lv::paths::logsDir() / "Console.log");
    testing::internal::CaptureStderr();
    lv::plat::console().write(SysLogPriority::Warning, "kept");
    EXPECT_EQ(prefix + "kept\n", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere"));
}

}  // namespace
