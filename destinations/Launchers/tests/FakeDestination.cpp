// A destination bundle for the launcher tests: records every call as a line of
// $HOME/destination-calls.txt; a print, mail or note run ends its program and a folder run
// posts the local "Application return code" as the folder destination does, at once, or,
// while $HOME/destination-holds exists (a run with its windows open), when
// FakeDestinationEndRun is called or that file is removed. While $HOME/destination-reports
// exists (launch mode 2 in the setting file; the file holds the bundle id) a run ending in a
// program the Zarer Aror started and is still there for first reports to it on the session
// bus and ends when it is answered, as the destinations do. A run's code is the number in
// $HOME/destination-code (0 without it).
#include "lvdest/DestinationBundleApi.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Export.h"
#include "lvplat/Launcher.h"

#include <QFileSystemWatcher>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

namespace {

LvDestinationHost g_host{};
bool g_folderRun = false;  // the run going on ends with the local notification
std::unique_ptr<QFileSystemWatcher> g_hold;

std::string holdFile()
{
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/destination-holds";
}

void record(const std::string& line);

std::string homeFile(const char* name)
{
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/" + name;
}

void finishRun()
{
    if (g_folderRun) {
        if (g_host.postNotification != nullptr) {
            g_host.postNotification(g_host.context, "Application return code", nullptr, 0);
        }
    } else if (g_host.terminate != nullptr) {
        g_host.terminate(g_host.context);
    }
}

int runCode()
{
    int code = 0;
    std::ifstream(homeFile("destination-code")) >> code;
    return code;
}

// The report of a run the Zarer Aror started, and the wait for its answer.
void endRun()
{
    g_hold.reset();
    std::string bundleId;
    if (!std::getline(std::ifstream(homeFile("destination-reports")), bundleId) ||
        !lv::plat::startedByLauncherStillThere()) {
        finishRun();
        return;
    }
    static const int observer = 0;
    auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
    (void)center.addObserver(
        &observer, "Hopdeck return code", "", [](const lv::plat::DistributedNotification&) {
            lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(&observer);
            record("answered");
            finishRun();
        });
    record("report");
    const lv::plist::Dict info{{"Return code", lv::plist::Value(std::int64_t{runCode()})},
                               {"bundleID", lv::plist::Value(bundleId)}};
    (void)center.post("Application return code", "", &info);
}

void record(const std::string& line)
{
    const char* home = std::getenv("HOME");
    std::ofstream(std::string(home != nullptr ? home : ".") + "/destination-calls.txt",
                  std::ios::app)
        << line << "\n";
}

// The run holds while the file exists; its removal (from another process too) ends it.
bool holds()
{
    if (!std::ifstream(holdFile()).good()) {
        return false;
    }
    g_hold = std::make_unique<QFileSystemWatcher>(QStringList{QString::fromStdString(holdFile())});
    QObject::connect(g_hold.get(), &QFileSystemWatcher::fileChanged, [] {
        if (!std::ifstream(holdFile()).good()) {
            endRun();
        }
    });
    // removed before the watch was in place: no change will ever be told
    if (!std::ifstream(holdFile()).good()) {
        g_hold.reset();
        return false;
    }
    return true;
}

std::string joined(const LvPathList* files)
{
    std::string text;
    for (std::uint32_t i = 0; files != nullptr && i < files->count; ++i) {
        text += (i != 0 ? "|" : "") + std::string(files->paths[i]);
    }
    return text;
}

const LvDestinationBundleInterface kInterface = {
    .size = sizeof(LvDestinationBundleInterface),
    .release =
        [](LvDestinationBundleRef self) {
            record("release");
            g_hold.reset();
            delete self;
        },
    .initial = [](LvDestinationBundleRef, const LvPathList* files, std::int32_t opWnd,
                  const char* config, void** window) -> std::uint32_t {
        record("initial " + joined(files) + " opWnd=" + std::to_string(opWnd) + " config=" +
               (config != nullptr ? config : "(none)") + (window != nullptr ? " window" : ""));
        g_folderRun = false;
        if (!holds()) {
            endRun();
        }
        return 0;
    },
    .initializeWithFiles = [](LvDestinationBundleRef, const LvPathList* files) -> std::uint32_t {
        record("initializeWithFiles " + joined(files));
        return 0;
    },
    .runSettingWindow = [](LvDestinationBundleRef) -> std::uint32_t {
        record("runSettingWindow");
        g_folderRun = true;
        if (!holds()) {
            endRun();
        }
        return 0;
    },
    .getReturnCode = [](LvDestinationBundleRef) -> std::int32_t {
        record("getReturnCode");
        return runCode();
    },
    .setAboutMenuItem = [](LvDestinationBundleRef, void*) { record("setAboutMenuItem"); },
    .releaseWndController = [](LvDestinationBundleRef) { record("releaseWndController"); },
};

}  // namespace

LV_EXPORT LvDestinationBundleRef FakeDestinationCreate(const LvDestinationHost* host)
{
    g_host = *host;
    auto* object = new (std::nothrow) LvDestinationBundleObject;
    if (object != nullptr) {
        object->isa = &kInterface;
    }
    return object;
}

// Ends a run that holds, as the bundle's own end of a run does.
LV_EXPORT void FakeDestinationEndRun() { endRun(); }
