#include "lvplat/SysLog.h"

#include <gtest/gtest.h>

namespace {

using lv::plat::RecordingSysLog;
using lv::plat::SysLogPriority;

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

TEST(SysLog, ConsoleWritesLinesVerbatimToStandardError)
{
    testing::internal::CaptureStderr();
    lv::plat::console().write(SysLogPriority::Warning, "100%s %n %x done");
    lv::plat::console().write(SysLogPriority::Warning, "ends\n");
    EXPECT_EQ("100%s %n %x done\nends\n", testing::internal::GetCapturedStderr());
}

}  // namespace
