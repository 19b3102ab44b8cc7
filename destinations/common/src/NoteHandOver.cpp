// The hand-over to the note application.
//
// Notes
//   (1) A path reaches the importer only as one element of its argument vector: no text is
//       built around it and nothing parses it, so quotes, "$" or ";" in a file name are just
//       characters of the name.
//   (2) Every import is waited for before the next starts and before the call returns, so the
//       caller's temporary files stay until the importer has read them; a user who stops
//       waiting (an importer that never exits) ends the importer instead.
#include "lvdestcommon/NoteHandOver.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Launcher.h"
#include "lvplat/OsErrors.h"
#include "lvplat/SysLog.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace lv::dest {

namespace fs = std::filesystem;

namespace {

// How often a wait for the importer looks whether the user stopped waiting, and how long
// a stopped importer gets to end.
constexpr std::chrono::milliseconds kImportCancelCheck{100};
constexpr std::chrono::milliseconds kImportEndAfterStop{5000};

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

bool isFile(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Whether the program of an argument vector can be started: 0, -43 or -54.
std::int32_t probeProgram(const std::string& program)
{
    const auto check = [](const fs::path& p) -> std::int32_t {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) {
            return lv::os::fnfErr;
        }
        return lv::plat::mayExecute(p) ? lv::os::noErr : lv::os::permErr;
    };
    if (program.find('/') != std::string::npos) {
        return check(program);
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::int32_t result = lv::os::fnfErr;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::int32_t rc = check(fs::path(dir) / program);
            if (rc == lv::os::noErr) {
                return rc;
            }
            if (rc == lv::os::permErr) {
                result = rc;
            }
        }
        start = end + 1;
    }
    return result;
}

}  // namespace

std::optional<lv::plat::AppInfo> createGetAppURLWithBundleIDs(std::string_view bundleId)
{
    if (bundleId.empty()) {
        return std::nullopt;
    }
    lv::plat::AppInfo app;
    const std::int32_t rc = lv::plat::AppRegistry().find(0, bundleId, "", &app);
    if (rc != 0) {
        log("createGetAppURLWithBundleIDs: LSFindApplicationForInfo() run error[" +
            std::to_string(rc) + "]");
        return std::nullopt;
    }
    if (lv::plat::isInTrash(app.location)) {
        return std::nullopt;
    }
    return app;
}

std::vector<std::string> importCommand(const lv::plat::AppInfo& app, const fs::path& file)
{
    if (!app.desktopEntry) {
        if (app.executable.empty()) {
            return {};
        }
        return {app.executable.string(), file.string()};
    }
    std::vector<std::vector<std::string>> commands;
    if (lv::plat::expandExec(app, {file}, &commands) != 0 || commands.empty()) {
        return {};
    }
    std::vector<std::string> argv = std::move(commands.front());
    bool hasFile = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        hasFile = hasFile || argv[i] == file.string();
    }
    if (!hasFile) {
        argv.push_back(file.string());  // an importer always learns which file to take
    }
    return argv;
}

std::int32_t launchApplication(const lv::plat::AppInfo* app, const std::vector<fs::path>* documents,
                               int flag, const NoteHandOverCodes& codes, std::string* missing)
{
    if (app == nullptr) {
        return lv::os::paramErr;
    }
    std::vector<fs::path> copy;
    const bool withDocuments = flag == 1 && documents != nullptr;
    if (withDocuments) {
        for (const fs::path& d : *documents) {
            if (!isFile(d)) {
                if (missing != nullptr) {
                    *missing = d.string();
                }
                return codes.missingFile;
            }
            copy.push_back(d);
        }
        if (copy.empty()) {
            return lv::os::paramErr;
        }
    }
    std::int32_t rc = lv::os::noErr;
    if (lv::plat::launchedApplicationRunning(app->location.string())) {
        rc = lv::os::launchInProgress;
    } else {
        const std::vector<std::string> probe = importCommand(*app, "");
        rc = probe.empty() ? lv::os::appNotFound : probeProgram(probe.front());
    }
    if (rc == lv::os::launchInProgress) {
        rc = lv::os::noErr;  // already on its way: counts as started
    }
    for (std::size_t i = 0; rc == lv::os::noErr && i < copy.size(); ++i) {
        lv::plat::LaunchRequest request;
        request.argv = importCommand(*app, copy[i]);
        request.identity = app->bundleId;
        request.location = app->location.string();
        int pid = 0;
        rc = lv::plat::launchWatched(request, &pid);
    }
    return rc;
}

std::int32_t ExecuteImportCommands(const lv::plat::AppInfo& app, const std::vector<fs::path>& files,
                                   const NoteHandOverCodes& codes, const std::atomic<bool>* cancel)
{
    if (files.empty()) {
        return lv::os::paramErr;
    }
    const auto stopped = [cancel] { return cancel != nullptr && cancel->load(); };
    for (const fs::path& file : files) {
        if (stopped()) {
            return codes.cancelled;
        }
        const std::vector<std::string> argv = importCommand(app, file);
        std::shared_ptr<const lv::plat::HelperExit> importer;
        const std::int32_t rc =
            argv.empty() ? lv::os::appNotFound : lv::plat::startHelper(argv, &importer);
        // the importer's end is waited for (its files stay until it has read them); a
        // user who stops waiting ends it
        while (rc == lv::os::noErr && !importer->waitFor(kImportCancelCheck)) {
            if (stopped()) {
                log("LaunchEvernoteWithAS: the importer was stopped. File:[" + file.string() +
                    "].");
                importer->terminate();
                (void)importer->waitFor(kImportEndAfterStop);
                return codes.cancelled;
            }
        }
        const int status = rc == lv::os::noErr ? importer->exitStatus() : -1;
        if (rc != lv::os::noErr || status != 0) {
            log("LaunchEvernoteWithAS import failed!\nFile:[" + file.string() + "].\nError Num:[" +
                std::to_string(rc) + "].\nExit status:[" + std::to_string(status) +
                "].\nError AppName:[" + app.name + "].\n");
            return codes.failed;
        }
    }
    return lv::os::noErr;
}

std::int32_t LaunchEvernoteWithAS(const std::vector<fs::path>* files, const lv::plat::AppInfo* app,
                                  const NoteHandOverCodes& codes, std::string* missing,
                                  const std::atomic<bool>* cancel)
{
    if (files == nullptr || files->empty() || app == nullptr) {
        log("LaunchEvernoteWithAS check Param error!");
        return lv::os::paramErr;
    }
    for (const fs::path& f : *files) {
        if (!isFile(f)) {
            log("LaunchEvernoteWithAS: file not exist:[" + f.string() + "].");
            if (missing != nullptr) {
                *missing = f.string();
            }
            return codes.missingFile;
        }
    }
    if (launchApplication(app, nullptr, 0, codes) != lv::os::noErr) {
        return codes.failed;
    }
    const std::int32_t rc = ExecuteImportCommands(*app, *files, codes, cancel);
    return rc == lv::os::noErr || rc == codes.cancelled ? rc : codes.failed;
}

}  // namespace lv::dest
