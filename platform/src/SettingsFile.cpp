// Settings files: reads that outlast another program's write, and writes that never drop
// what was read.
//
// Contents
//   readSettingsFile()      the file's dictionary, read again while another writer is at work
//   setAsideSettingsFile()  keeps a file beside itself as NAME.bak (or the next free name)
//   writeSettingsFile()     a whole new value over the file
//   updateSettingsFile()    a change made on top of the file's current values
//
// Notes
//   (1) Our writers replace a file in one rename, so a reader of theirs sees one whole
//       version. Other programs (an editor, a sync tool, a script) truncate the file and
//       write it in place, so a read may find it empty or cut short. Such a read is tried
//       again, 1, 2, 4... up to kLongestWait ms apart: until the file has stood still for
//       kStillWait (it is damaged or missing: that costs about 50 ms), or for kMaxWait while
//       it keeps changing (another program is still at work: the file is busy).
//   (2) Per file the process keeps the last dictionary it read from it or wrote to it. A
//       change to a file that stays unreadable is made on top of those values, so a read
//       failure never leaves the file with fewer keys than the process had read. A damaged
//       file is set aside first; a busy one is not (what it holds is another program's
//       unfinished write), and without values read before nothing is written to it.
//   (3) A whole value written over a file that reads again, although this process's last
//       settings read of it failed, was not made from that file: the file is kept aside
//       first, a whole copy of what it held.
#include "lvplat/AtomicFile.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace lv::plist {

namespace {

constexpr std::chrono::milliseconds kLongestWait(20);
constexpr std::chrono::milliseconds kStillWait(40);  // unchanged this long: it is the file
constexpr std::chrono::milliseconds kMaxWait(1000);  // while another program keeps writing

using FileIdentity = plat::FileStamp;

// What this process knows of one settings file.
struct FileMemory
{
    std::optional<Dict> lastGood;         // the last dictionary read from it or written to it whole
    bool lastReadFailed = false;          // the last settings read found no dictionary there
    std::optional<FileIdentity> written;  // the file after this process last wrote it
};

std::mutex g_memoryMutex;
std::map<std::string, FileMemory> g_memory;  // guarded by g_memoryMutex

bool identityOf(const std::filesystem::path& path, FileIdentity* out)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    *out = plat::fileStampOf(st);
    return true;
}

// Each write makes a new file (a rename), so an equal identity means nobody has replaced or
// rewritten it since this process wrote it.
bool writtenByThisProcess(const std::filesystem::path& path, const FileIdentity& now)
{
    std::lock_guard lock(g_memoryMutex);
    const auto it = g_memory.find(path.string());
    return it != g_memory.end() && it->second.written == now;
}

bool present(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// One read: a dictionary or a code; another root counts as unreadable.
std::int32_t readOnce(const std::filesystem::path& path, Dict* out)
{
    Value root;
    std::int32_t rc = readFile(path, &root);
    if (rc == os::noErr && !root.isDict()) {
        rc = os::genericFailure;
    }
    if (rc == os::noErr) {
        *out = std::move(*root.asDict());
    }
    return rc;
}

struct ReadResult
{
    std::int32_t rc = os::noErr;
    bool busy = false;  // still changing when the tries ran out: another program is at work
};

// readOnce, tried again as note (1) says; *out is empty unless rc is 0.
ReadResult readWithRetries(const std::filesystem::path& path, Dict* out)
{
    out->clear();
    ReadResult r{readOnce(path, out)};
    plat::FileStamp last = plat::fileStamp(path);
    std::chrono::milliseconds wait(1);
    std::chrono::milliseconds waited(0);
    std::chrono::milliseconds still(0);  // waited since the file last changed
    while (r.rc != os::noErr && r.rc != os::paramErr && waited < kMaxWait && still < kStillWait) {
        lv::clock().sleepFor(wait);
        waited += wait;
        r.rc = readOnce(path, out);
        const plat::FileStamp now = plat::fileStamp(path);
        still = now == last ? still + wait : std::chrono::milliseconds(0);
        last = now;
        wait = std::min(wait * 2, kLongestWait);
    }
    r.busy = r.rc != os::noErr && still < kStillWait;
    if (r.rc != os::noErr) {
        out->clear();
    }
    return r;
}

void rememberRead(const std::filesystem::path& path, std::int32_t rc, const Dict& values)
{
    std::lock_guard lock(g_memoryMutex);
    FileMemory& m = g_memory[path.string()];
    m.lastReadFailed = rc != os::noErr;
    if (rc == os::noErr) {
        m.lastGood = values;
    }
}

void rememberWrite(const std::filesystem::path& path, const Value& value)
{
    FileIdentity written;
    const bool known = identityOf(path, &written);
    std::lock_guard lock(g_memoryMutex);
    FileMemory& m = g_memory[path.string()];
    m.lastReadFailed = false;
    if (const Dict* d = value.asDict()) {
        m.lastGood = *d;
    }
    m.written = known ? std::optional(written) : std::nullopt;
}

// Keeps a file that does not read as settings: a plain file as a copy, so that a reader in
// another process never finds the name empty before the new file takes it; anything else,
// or a file that cannot be copied, is moved aside as it stands.
std::int32_t keepUnreadable(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    std::int32_t rc = os::genericFailure;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        rc = setAsideSettingsFile(path, SetAside::Copy);
    }
    if (rc != os::noErr) {
        rc = setAsideSettingsFile(path, SetAside::Move);
    }
    return rc;
}

}  // namespace

std::int32_t readSettingsFile(const std::filesystem::path& path, Dict* out)
{
    if (out == nullptr || path.empty()) {
        return os::paramErr;
    }
    const std::int32_t rc = readWithRetries(path, out).rc;
    rememberRead(path, rc, *out);
    return rc;
}

std::int32_t setAsideSettingsFile(const std::filesystem::path& path, SetAside how,
                                  std::filesystem::path* kept)
{
    if (kept != nullptr) {
        kept->clear();
    }
    if (path.empty() || path.filename().empty()) {
        return os::paramErr;
    }
    FileIdentity now;
    if (!identityOf(path, &now) || writtenByThisProcess(path, now)) {
        return os::noErr;
    }
    for (unsigned n = 0; n < 1000; ++n) {
        std::filesystem::path target = path;
        target += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
        if (present(target)) {
            continue;
        }
        const std::int32_t rc = how == SetAside::Move
                                    ? plat::renameNoReplace(path, target)
                                    : plat::copyFileAtomically(path, target, false);
        if (rc == os::dupFNErr) {
            continue;  // taken meanwhile
        }
        if (rc != os::noErr) {
            return rc;
        }
        if (how == SetAside::Copy) {
            (void)::chmod(target.c_str(), 0600);  // settings stay the user's
        }
        const std::string line = "The settings file " + path.string() +
                                 " could not be used; it is kept as " + target.string() + ".";
        plat::sysLog().write(plat::SysLogPriority::Warning, line);
        plat::console().write(plat::SysLogPriority::Warning, line);
        if (kept != nullptr) {
            *kept = target;
        }
        return os::noErr;
    }
    return os::dupFNErr;
}

std::int32_t writeSettingsFile(const std::filesystem::path& path, const Value& value)
{
    if (path.empty()) {
        return os::paramErr;
    }
    bool madeWithoutIt = false;
    {
        std::lock_guard lock(g_memoryMutex);
        const auto it = g_memory.find(path.string());
        madeWithoutIt = it != g_memory.end() && it->second.lastReadFailed;
    }
    Dict current;
    const ReadResult read = readWithRetries(path, &current);
    std::int32_t kept = os::noErr;
    if (read.rc != os::noErr && read.rc != os::fnfErr && !read.busy) {
        kept = keepUnreadable(path);
    } else if (read.rc == os::noErr && madeWithoutIt) {
        kept = setAsideSettingsFile(path, SetAside::Copy);  // note (3)
    }
    if (kept != os::noErr) {
        return kept;
    }
    const std::int32_t rc = writeFile(path, value);
    if (rc == os::noErr) {
        rememberWrite(path, value);
    }
    return rc;
}

std::int32_t updateSettingsFile(const std::filesystem::path& path,
                                const std::function<bool(Dict&)>& change)
{
    if (path.empty() || !change) {
        return os::paramErr;
    }
    Dict values;
    const ReadResult read = readWithRetries(path, &values);
    if (read.rc == os::noErr) {
        rememberRead(path, read.rc, values);
    } else if (read.rc != os::fnfErr) {
        // note (2): the last values this process had of the file stand in for it
        std::optional<Dict> lastGood;
        {
            std::lock_guard lock(g_memoryMutex);
            const auto it = g_memory.find(path.string());
            if (it != g_memory.end()) {
                lastGood = it->second.lastGood;
            }
        }
        if (read.busy && !lastGood) {
            return os::opWrErr;
        }
        if (!read.busy) {
            if (const std::int32_t rc = keepUnreadable(path); rc != os::noErr) {
                return rc;
            }
        }
        values = lastGood.value_or(Dict{});
    }
    if (!change(values)) {
        return os::noErr;
    }
    Value whole(std::move(values));
    const std::int32_t rc = writeFile(path, whole);
    if (rc == os::noErr) {
        rememberWrite(path, whole);
    }
    return rc;
}

void forgetSettingsFilesForTesting()
{
    std::lock_guard lock(g_memoryMutex);
    g_memory.clear();
}

}  // namespace lv::plist
