// Settings files: reads that outlast another program's write, and writes that never drop
// what was read.
//
// Contents
//   readSettingsFile()      the file's dictionary, read again while another writer is at work
//   restoreSettingsFile()   the last values read put back in place of a damaged file
//   setAsideSettingsFile()  keeps a file beside itself as NAME.bak (or the next free name)
//   writeSettingsFile()     a whole new value over the file
//   updateSettingsFile()    a change made on top of the file's current values
//
// Notes
//   (1) Only a file that is not there is a first start, and that is known at once. Our
//       writers replace a file in one rename, so a reader of theirs sees one whole version.
//       Other programs (an editor, a sync tool, a script) truncate the file and write it in
//       place, so a read may find it empty or cut short. Such a read is tried again, 1, 2,
//       4... up to kLongestWait ms apart, until the file has stood still for kStillWait (it
//       is damaged) or for kMaxWait while it keeps changing (another program is still at
//       work: the file is busy). On a loaded machine an in-place writer was seen to leave
//       its file empty or cut short for over 300 ms between its truncation and its last
//       write, so kStillWait stands well above that. What no wait can mend (no regular file,
//       no right to read it, a binary list, more than a settings file may hold, a whole list
//       of another kind) is answered at once, and a damaged file is waited for once: its
//       stamp is remembered until the file changes.
//   (2) Per file the process keeps the last dictionary it read from it or wrote to it. A
//       read of a file that stays unreadable answers with those values, a change to such a
//       file is made on top of them, and restoreSettingsFile puts them back in its place, so
//       a read failure never costs a value the process had read, and is never taken for a
//       first start. A damaged file is set aside before anything replaces it; a busy one is
//       not (what it holds is another program's unfinished write), and without values read
//       before nothing is written over it.
//   (3) A whole value written over a file that reads again, although this process's last
//       settings read of it found none there, was not made from that file: the file is kept
//       aside first, a whole copy of what it held.
//   (4) An empty file holds nothing of the user's: it is never kept as a .bak.
#include "lvplat/AtomicFile.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::plist {

namespace {

constexpr std::chrono::milliseconds kLongestWait(20);
constexpr std::chrono::milliseconds kStillWait(2000);   // unchanged this long: it is the file
constexpr std::chrono::milliseconds kMaxWait(10000);    // while another program keeps writing
constexpr std::uint64_t kMaxSettingsBytes = 64u << 20;  // as much as readFile takes

using FileIdentity = plat::FileStamp;

// What this process knows of one settings file.
struct FileMemory
{
    std::optional<Dict> lastGood;         // the last dictionary read from it or written to it whole
    bool lastReadFailed = false;          // the last settings read found no dictionary in the file
    std::optional<FileIdentity> written;  // the file after this process last wrote it
    std::optional<FileIdentity> damaged;  // the file as it stood when it was found damaged
    std::optional<FileIdentity> kept;     // the file as it stood when it was last kept aside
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

bool keptByThisProcess(const std::filesystem::path& path, const FileIdentity& now)
{
    std::lock_guard lock(g_memoryMutex);
    const auto it = g_memory.find(path.string());
    return it != g_memory.end() && it->second.kept == now;
}

bool knownDamaged(const std::filesystem::path& path, const plat::FileStamp& now)
{
    std::lock_guard lock(g_memoryMutex);
    const auto it = g_memory.find(path.string());
    return it != g_memory.end() && it->second.damaged == now;
}

std::optional<Dict> lastGoodOf(const std::filesystem::path& path)
{
    std::lock_guard lock(g_memoryMutex);
    const auto it = g_memory.find(path.string());
    return it != g_memory.end() ? it->second.lastGood : std::nullopt;
}

bool present(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

void logLine(const std::string& line)
{
    plat::sysLog().write(plat::SysLogPriority::Warning, line);
    plat::console().write(plat::SysLogPriority::Warning, line);
}

enum class Found
{
    Dictionary,
    Missing,
    Unreadable,  // empty, or text that does not read: maybe another program's write under way
    Refused,     // no wait mends it
};

// One read of the file.
Found readOnce(const std::filesystem::path& path, Dict* out)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Refused;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxSettingsBytes ||
        ::access(path.c_str(), R_OK) != 0) {
        return Found::Refused;
    }
    std::string text;
    const std::int32_t rc = plat::readWholeFile(path, kMaxSettingsBytes, &text);
    if (rc == os::fnfErr) {
        return Found::Missing;
    }
    if (rc != os::noErr || text.empty()) {
        return Found::Unreadable;  // also a file cut short while it was read
    }
    if (text.starts_with("bplist")) {
        return Found::Refused;
    }
    Value root;
    if (parseXml(text, &root) != os::noErr) {
        return Found::Unreadable;
    }
    if (!root.isDict()) {
        return Found::Refused;
    }
    *out = std::move(*root.asDict());
    return Found::Dictionary;
}

struct ReadResult
{
    std::int32_t rc = os::noErr;  // 0, -43 missing, -4960 damaged, -49 busy
    bool busy = false;            // still changing when the tries ran out
};

// readOnce, tried again as note (1) says; *out is empty unless rc is 0.
ReadResult readWithRetries(const std::filesystem::path& path, Dict* out)
{
    out->clear();
    Found found = readOnce(path, out);
    if (found != Found::Unreadable) {
        return {found == Found::Dictionary ? os::noErr
                : found == Found::Missing  ? os::fnfErr
                                           : os::genericFailure};
    }
    plat::FileStamp last = plat::fileStamp(path);
    if (knownDamaged(path, last)) {
        return {os::genericFailure};
    }
    Clock& clock = lv::clock();
    const std::chrono::nanoseconds start = clock.monotonicNow();
    std::chrono::nanoseconds stillSince = start;
    std::chrono::milliseconds wait(1);
    for (;;) {
        const std::chrono::nanoseconds now = clock.monotonicNow();
        if (now - stillSince >= kStillWait) {
            if (!last.exists) {
                return {os::fnfErr};  // removed meanwhile and not written again
            }
            {
                std::lock_guard lock(g_memoryMutex);
                g_memory[path.string()].damaged = last;
            }
            logLine("The settings file " + path.string() + " cannot be read (" +
                    (last.size == 0 ? "it is empty" : "it is damaged or cut short") + ").");
            return {os::genericFailure};
        }
        if (now - start >= kMaxWait) {
            logLine("The settings file " + path.string() +
                    " cannot be read: another program keeps writing it.");
            return {os::opWrErr, true};
        }
        clock.sleepFor(wait);
        wait = std::min(wait * 2, kLongestWait);
        found = readOnce(path, out);
        if (found == Found::Dictionary) {
            return {os::noErr};
        }
        out->clear();
        if (found == Found::Refused) {
            return {os::genericFailure};
        }
        const plat::FileStamp stamp = plat::fileStamp(path);
        if (!(stamp == last)) {
            last = stamp;
            stillSince = clock.monotonicNow();
        }
    }
}

void rememberRead(const std::filesystem::path& path, const Dict& values)
{
    std::lock_guard lock(g_memoryMutex);
    FileMemory& m = g_memory[path.string()];
    m.lastReadFailed = false;
    m.lastGood = values;
}

void rememberFailedRead(const std::filesystem::path& path)
{
    std::lock_guard lock(g_memoryMutex);
    g_memory[path.string()].lastReadFailed = true;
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

std::int32_t writeAndRemember(const std::filesystem::path& path, Value whole)
{
    const std::int32_t rc = writeFile(path, whole);
    if (rc == os::noErr) {
        rememberWrite(path, whole);
    }
    return rc;
}

// The values a change to the file starts from: the file's own, or, when it stays unreadable,
// the last values this process had of it (note (2)), with a damaged file set aside first.
// 0, -43 missing file (*values empty), -49 busy without earlier values, or the set-aside's
// code.
std::int32_t valuesToChange(const std::filesystem::path& path, Dict* values)
{
    const ReadResult read = readWithRetries(path, values);
    if (read.rc == os::noErr) {
        rememberRead(path, *values);
        return os::noErr;
    }
    if (read.rc == os::fnfErr) {
        return os::fnfErr;
    }
    std::optional<Dict> lastGood = lastGoodOf(path);
    if (read.busy && !lastGood) {
        return os::opWrErr;
    }
    if (!read.busy) {
        if (const std::int32_t rc = keepUnreadable(path); rc != os::noErr) {
            return rc;
        }
    }
    *values = std::move(lastGood).value_or(Dict{});
    return os::noErr;
}

}  // namespace

std::int32_t readSettingsFile(const std::filesystem::path& path, Dict* out, bool* remembered)
{
    if (remembered != nullptr) {
        *remembered = false;
    }
    if (out == nullptr || path.empty()) {
        return os::paramErr;
    }
    const ReadResult read = readWithRetries(path, out);
    if (read.rc == os::noErr) {
        rememberRead(path, *out);
        return os::noErr;
    }
    rememberFailedRead(path);
    if (read.rc != os::fnfErr) {
        if (std::optional<Dict> last = lastGoodOf(path)) {
            *out = std::move(*last);
            if (remembered != nullptr) {
                *remembered = true;
            }
            return os::noErr;
        }
    }
    return read.rc;
}

std::int32_t restoreSettingsFile(const std::filesystem::path& path)
{
    if (path.empty()) {
        return os::paramErr;
    }
    // One look, no wait: the file is put back only when it reads as nothing a wait could mend,
    // or stands as it stood when it was found damaged; anything else is another program's
    // write under way (or done by now), which is left alone.
    Dict values;
    const Found found = readOnce(path, &values);
    if (found == Found::Dictionary) {
        return os::noErr;
    }
    if (found == Found::Missing) {
        return os::fnfErr;
    }
    if (found == Found::Unreadable && !knownDamaged(path, plat::fileStamp(path))) {
        return os::opWrErr;
    }
    std::optional<Dict> lastGood = lastGoodOf(path);
    if (!lastGood) {
        return os::genericFailure;
    }
    if (const std::int32_t rc = keepUnreadable(path); rc != os::noErr) {
        return rc;
    }
    return writeAndRemember(path, Value(std::move(*lastGood)));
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
    if (!identityOf(path, &now) || writtenByThisProcess(path, now) ||
        keptByThisProcess(path, now)) {
        return os::noErr;
    }
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        return os::noErr;  // note (4)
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
            std::lock_guard lock(g_memoryMutex);
            g_memory[path.string()].kept = now;
        }
        logLine("The settings file " + path.string() + " could not be used; it is kept as " +
                target.string() + ".");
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
    if (read.busy) {
        if (madeWithoutIt) {
            return os::opWrErr;  // never a value made without the file over another's write
        }
    } else if (read.rc != os::noErr && read.rc != os::fnfErr) {
        kept = keepUnreadable(path);
    } else if (read.rc == os::noErr && madeWithoutIt) {
        kept = setAsideSettingsFile(path, SetAside::Copy);  // note (3)
    }
    if (kept != os::noErr) {
        return kept;
    }
    return writeAndRemember(path, value);
}

std::int32_t updateSettingsFile(const std::filesystem::path& path,
                                const std::function<bool(Dict&)>& change)
{
    if (path.empty() || !change) {
        return os::paramErr;
    }
    Dict values;
    const std::int32_t rc = valuesToChange(path, &values);
    if (rc != os::noErr && rc != os::fnfErr) {
        return rc;
    }
    if (!change(values)) {
        return os::noErr;
    }
    return writeAndRemember(path, Value(std::move(values)));
}

void forgetSettingsFilesForTesting()
{
    std::lock_guard lock(g_memoryMutex);
    g_memory.clear();
}

}  // namespace lv::plist
