// Qt's messages go to the console log with their kind and category.
#include "lvplat/QtMessages.h"

#include "lvplat/SysLog.h"

#include <QLoggingCategory>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends a warning in the default category and a critical message in this one through Qt's handler
// into a RecordingSysLog, covering the line both without and with a category in brackets.
Q_LOGGING_CATEGORY(lvTestCategory, "lv.test")

TEST(QtMessages, AWarningAndACategorysMessageReachTheConsoleLogWithTheirKind)
{
    lv::plat::RecordingSysLog log;
    lv::plat::setConsoleForTesting(&log);
    lv::plat::sendQtMessagesToConsole();
    qWarning("QLineEdit::setSelection: no such position %d", 7);
    qCCritical(lvTestCategory) << "focus proxy lost";
    (void)qInstallMessageHandler(nullptr);
    // The console is global and log is a local, so the pointer is taken back before the checks,
    // where a failed ASSERT would leave the test early.
    lv::plat::setConsoleForTesting(nullptr);

    const std::vector<lv::plat::RecordingSysLog::Entry> lines = log.entries();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Qt warning: QLineEdit::setSelection: no such position 7", lines[0].line);
    EXPECT_EQ(lv::plat::SysLogPriority::Warning, lines[0].priority);
    EXPECT_EQ("Qt critical (lv.test): focus proxy lost", lines[1].line);
    EXPECT_EQ(lv::plat::SysLogPriority::Error, lines[1].priority);
}

}  // namespace
