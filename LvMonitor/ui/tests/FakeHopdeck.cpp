// A test Zarer Aror: its first run asks to be run again ("QMREOPEN"), its second ends with
// "QMCLOSE" keeping the files; each run's files are written to zarer-runs.txt in the home
// folder, one line per run.
#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/Export.h"

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct FakeBundle
{
    QMBundleObject object;
    QMHostServices host;
    std::vector<std::string> files;
    int runs = 0;
    std::int32_t retCode = 0;
};

FakeBundle* self(QMBundleRef r) { return reinterpret_cast<FakeBundle*>(r); }

std::filesystem::path runLog()
{
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/nonexistent") / "zarer-runs.txt";
}

void release(QMBundleRef r) { delete self(r); }
std::uint32_t loadNibFile(QMBundleRef) { return 0; }

std::uint32_t sendFileURLs(QMBundleRef r, const QMFileList* files)
{
    if (files == nullptr || files->count == 0) {
        return kQMErrNoFiles;
    }
    self(r)->files.assign(files->paths, files->paths + files->count);
    return 0;
}

std::uint32_t runQMBundle(QMBundleRef r, QMParam*)
{
    FakeBundle* b = self(r);
    {
        std::ofstream log(runLog(), std::ios::app);
        for (const std::string& f : b->files) {
            log << f << ' ';
        }
        log << '\n';
    }
    const bool again = ++b->runs == 1;
    b->retCode = again ? 0 : kQMRetClosedKeepFiles;
    // the run ends later, from the event loop, as a window's would
    QTimer::singleShot(0, [b, again] {
        if (b->host.postNotification != nullptr) {
            b->host.postNotification(b->host.context, again ? "QMREOPEN" : "QMCLOSE", nullptr, 0);
        }
    });
    return 0;
}

std::uint32_t getQMStatus(QMBundleRef) { return kQMStatusIdle; }
std::int32_t getRetCode(QMBundleRef r) { return self(r)->retCode; }
std::int8_t getBoolShowQM(QMBundleRef) { return 1; }
void initBoolShowQM(QMBundleRef) {}
void launched(QMBundleRef, const QMProcessSerialNumber*, const char*) {}
void terminated(QMBundleRef, const QMProcessSerialNumber*) {}
void becomeActive(QMBundleRef) {}

const QMBundleInterface kInterface = {
    sizeof(QMBundleInterface),
    release,
    loadNibFile,
    sendFileURLs,
    runQMBundle,
    getQMStatus,
    getRetCode,
    getBoolShowQM,
    initBoolShowQM,
    launched,
    terminated,
    becomeActive,
};

}  // namespace

LV_EXPORT QMBundleRef QMBundleCreate(const QMHostServices* services)
{
    auto* b = new FakeBundle;
    b->object.isa = &kInterface;
    b->host = *services;
    return &b->object;
}
