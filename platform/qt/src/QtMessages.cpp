// Qt's messages in the console log.
#include "lvplat/QtMessages.h"

#include "lvplat/SysLog.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <string>

namespace lv::plat {

namespace {

// Turns each Qt log message into one console log line: "Qt ", the kind, the category in brackets
// when there is one other than "default", then the text. A warning "no such position" without a
// category of its own gives "Qt warning: no such position". sendQtMessagesToConsole makes this the
// handler for the whole process.
void toConsole(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // These starting values serve info messages and also a type the switch does not list.
    SysLogPriority priority = SysLogPriority::Info;
    const char* kind = "info";
    switch (type) {
        case QtDebugMsg:
            kind = "debug";
            break;
        case QtInfoMsg:
            break;
        case QtWarningMsg:
            priority = SysLogPriority::Warning;
            kind = "warning";
            break;
        case QtCriticalMsg:
            priority = SysLogPriority::Error;
            kind = "critical";
            break;
        case QtFatalMsg:
            priority = SysLogPriority::Error;
            kind = "fatal";
            break;
    }
    std::string line = std::string("Qt ") + kind;
    if (context.category != nullptr && std::string(context.category) != "default") {
        line += std::string(" (") + context.category + ")";
    }
    line += ": " + message.toStdString();
    console().write(priority, line);
    if (type == QtFatalMsg) {
        // the program ends with it: whoever started it sees why
        std::fprintf(stderr, "%s\n", line.c_str());
        // Qt aborts the program once a fatal message's handler returns, and abort need not flush
        // stdio.
        std::fflush(stderr);
    }
}

}  // namespace

void sendQtMessagesToConsole() { (void)qInstallMessageHandler(&toConsole); }

}  // namespace lv::plat
