// A destination bundle for the launcher tests: records every call as a line of
// $HOME/destination-calls.txt; a print or mail run ends its program (unless
// $HOME/destination-holds exists: then FakeDestinationEndRun ends it), a folder run posts the
// local "Application return code" as the folder destination does.
#include "lvdest/DestinationBundleApi.h"
#include "lvplat/Export.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

LvDestinationHost g_host{};

void record(const std::string& line)
{
    const char* home = std::getenv("HOME");
    std::ofstream(std::string(home != nullptr ? home : ".") + "/destination-calls.txt",
                  std::ios::app)
        << line << "\n";
}

bool holds()
{
    const char* home = std::getenv("HOME");
    return std::ifstream(std::string(home != nullptr ? home : ".") + "/destination-holds").good();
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
            delete self;
        },
    .initial = [](LvDestinationBundleRef, const LvPathList* files, std::int32_t opWnd,
                  const char* config, void** window) -> std::uint32_t {
        record("initial " + joined(files) + " opWnd=" + std::to_string(opWnd) + " config=" +
               (config != nullptr ? config : "(none)") + (window != nullptr ? " window" : ""));
        if (g_host.terminate != nullptr && !holds()) {
            g_host.terminate(g_host.context);
        }
        return 0;
    },
    .initializeWithFiles = [](LvDestinationBundleRef, const LvPathList* files) -> std::uint32_t {
        record("initializeWithFiles " + joined(files));
        return 0;
    },
    .runSettingWindow = [](LvDestinationBundleRef) -> std::uint32_t {
        record("runSettingWindow");
        if (g_host.postNotification != nullptr) {
            g_host.postNotification(g_host.context, "Application return code", nullptr, 0);
        }
        return 0;
    },
    .getReturnCode = [](LvDestinationBundleRef) -> std::int32_t {
        record("getReturnCode");
        return 0;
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
LV_EXPORT void FakeDestinationEndRun()
{
    if (g_host.terminate != nullptr) {
        g_host.terminate(g_host.context);
    }
}
