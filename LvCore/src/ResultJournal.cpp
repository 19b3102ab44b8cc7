// Notes of result files in the making, and their recovery at the next start.
//
// Notes
//   (1) One property list per file, named by a hash of the file's path; a note written again
//       for the same file replaces the earlier one, in one rename.
//   (2) Recovery never replaces a file: a taken name moves the recovered file to the next
//       free numbered name. A destination that already holds a file of the same size is
//       taken to hold this one (the copy was made, the note not yet removed); a copy to it
//       that the ended process left half made is removed.
//   (3) A note goes only once its pages are in a file the user sees (or none is left): a
//       folder that cannot take the file keeps the note until another folder took it. A note
//       or a partial file that cannot be read is left as it is for a later start.
#include "lvcore/ResultJournal.h"

#include "lvcore/TraceLog.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

namespace lv::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "ResultJournal";

fs::path noteOf(const fs::path& file)
{
    // FNV-1a: stable across runs, unlike std::hash
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const unsigned char c : file.string()) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.plist", static_cast<unsigned long long>(h));
    return resultJournalDir() / name;
}

bool present(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Taken by a file, or by a writer's partial file other than `self` (the one being moved).
bool taken(const fs::path& p, const fs::path& self)
{
    const fs::path partial = lv::plat::PdfWriter::partialPathOf(p);
    return present(p) || (partial != self && present(partial));
}

// Both sizes could be read and are equal.
bool sameSize(const fs::path& a, const fs::path& b)
{
    std::error_code ea;
    std::error_code eb;
    const auto sa = fs::file_size(a, ea);
    const auto sb = fs::file_size(b, eb);
    return !ea && !eb && sa == sb;
}

// The name itself when free, else name000.ext, name001.ext ...
fs::path freeName(const fs::path& name, const fs::path& self)
{
    if (!taken(name, self)) {
        return name;
    }
    const fs::path stem = name.parent_path() / name.stem();
    const std::string ext = name.extension().string();
    for (unsigned n = 0; n < 100000; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%.3u", n);
        fs::path candidate = stem;
        candidate += suffix;
        candidate += ext;
        if (!taken(candidate, self)) {
            return candidate;
        }
    }
    return {};
}

void logNotice(const std::string& line)
{
    lv::plat::sysLog().write(lv::plat::SysLogPriority::Warning, line);
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, line);
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return a.lexically_normal() == b.lexically_normal() || fs::equivalent(a, b, ec);
}

// Where a result goes when its own folder cannot take it: the user's own folders that exist
// and can be written to, in the order the user is most likely to look.
std::vector<fs::path> fallbackFolders(const fs::path& failed)
{
    std::vector<fs::path> folders;
    for (const fs::path& candidate :
         {lv::paths::userDir(lv::paths::UserDir::Pictures),
          lv::paths::userDir(lv::paths::UserDir::Documents),
          lv::paths::userDir(lv::paths::UserDir::Desktop), lv::paths::home()}) {
        std::error_code ec;
        if (!fs::is_directory(candidate, ec) || (lv::plat::accessRights(candidate) & 2) == 0 ||
            sameFolder(candidate, failed)) {
            continue;
        }
        bool listed = false;
        for (const fs::path& f : folders) {
            listed = listed || sameFolder(f, candidate);
        }
        if (!listed) {
            folders.push_back(candidate);
        }
    }
    return folders;
}

void writeNote(const fs::path& file, const lv::plist::Dict& fields)
{
    (void)lv::plat::createDirectories(resultJournalDir());
    if (const std::int32_t r = lv::plist::writeFile(noteOf(file), lv::plist::Value(fields));
        r != 0) {
        LvTraceFailure(kTag, 0, r, "The result note cannot be written.");
    }
}

// The complete file `from` under `to` or the next free name; the place it went, or empty.
fs::path putInPlace(const fs::path& from, const fs::path& to, bool move)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path target = freeName(to, from);
        if (target.empty()) {
            return {};
        }
        const std::int32_t r = move ? lv::plat::renameNoReplace(from, target)
                                    : lv::plat::copyFileAtomically(from, target, false);
        if (r == 0) {
            return target;
        }
        if (r != -48) {
            LvTraceFailure(kTag, 0, r, "An interrupted result cannot be put in place.");
            return {};
        }
    }
    return {};
}

// The pages of a partial file that cannot be completed where it is (its file or its disk
// cannot be written): a copy under target's partial name is completed and takes target. 0,
// -48 when a name is taken, or the copy's or completion's code (nothing is left then).
std::int32_t completeCopyAt(const fs::path& partial, const fs::path& target, std::size_t* pages)
{
    const fs::path copy = lv::plat::PdfWriter::partialPathOf(target);
    std::int32_t r = lv::plat::copyFileAtomically(partial, copy, false);
    if (r != 0) {
        return r;
    }
    r = lv::plat::PdfWriter::completeInterrupted(copy, pages);
    if (r == 0) {
        r = lv::plat::renameNoReplace(copy, target);
    }
    if (r != 0) {
        std::error_code ec;
        fs::remove(copy, ec);
    }
    return r;
}

fs::path noticeOf(const ResultNotice& notice)
{
    fs::path name = noteOf(notice.wanted);
    name.replace_extension(".notice");
    return name;
}

// The copies an atomic write of `name` left half made when its process ended: hidden files
// ".NAME.<pid>.<n>.<random>.tmp" beside it.
void removeStaleCopies(const fs::path& name)
{
    const std::string head = "." + name.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(name.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() > head.size() + 4 && entry.compare(0, head.size(), head) == 0 &&
            entry.compare(entry.size() - 4, 4, ".tmp") == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace

fs::path resultJournalDir() { return lv::paths::logsDir() / "PendingResults"; }

void noteResultPending(const fs::path& file, const fs::path& destination)
{
    if (file.empty()) {
        return;
    }
    writeNote(file, lv::plist::Dict{
                        {"File", file.string()},
                        {"Destination", (destination.empty() ? file : destination).string()}});
}

fs::path freeResultName(const fs::path& name) { return freeName(name, {}); }

fs::path keepResultElsewhere(const fs::path& name,
                             const std::function<std::int32_t(const fs::path&)>& copy)
{
    for (const fs::path& folder : fallbackFolders(name.parent_path())) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const fs::path target = freeName(folder / name.filename(), {});
            if (target.empty()) {
                break;
            }
            const std::int32_t r = copy(target);
            if (r == 0) {
                logNotice("The result " + name.string() + " could not be put in its folder; its " +
                          "pages were saved as " + target.string() + ".");
                return target;
            }
            if (r != -48) {
                LvTraceFailure(kTag, 0, r,
                               ("The result cannot be saved in " + folder.string()).c_str());
                break;
            }
        }
    }
    logNotice("The result " + name.string() +
              " could not be put in its folder, nor in any other folder of the user.");
    return {};
}

void resultKeptElsewhere(const fs::path& file, const fs::path& keptAt, bool partialLeft)
{
    if (!partialLeft) {
        forgetResult(file);
        return;
    }
    writeNote(file, lv::plist::Dict{{"File", file.string()},
                                    {"Destination", file.string()},
                                    {"KeptAt", keptAt.string()}});
}

void resultFileCompleted(const fs::path& file)
{
    lv::plist::Value note;
    if (lv::plist::readFile(noteOf(file), &note) != 0) {
        return;
    }
    const lv::plist::Value* destination = note.find("Destination");
    if (destination == nullptr || destination->asString() == nullptr ||
        fs::path(*destination->asString()) == file) {
        forgetResult(file);
    }
}

void forgetResult(const fs::path& file)
{
    if (file.empty()) {
        return;
    }
    std::error_code ec;
    fs::remove(noteOf(file), ec);
}

void keepNoticeForNextStart(const ResultNotice& notice)
{
    if (notice.wanted.empty()) {
        return;
    }
    (void)lv::plat::createDirectories(resultJournalDir());
    const lv::plist::Dict fields{{"Wanted", notice.wanted.string()},
                                 {"Placed", notice.placed.string()},
                                 {"FolderGone", notice.folderGone}};
    if (const std::int32_t r = lv::plist::writeFile(noticeOf(notice), lv::plist::Value(fields));
        r != 0) {
        LvTraceFailure(kTag, 0, r, "The notice for the next start cannot be written.");
    }
}

std::vector<ResultNotice> takeNoticesOfEarlierRuns()
{
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    for (fs::directory_iterator it(resultJournalDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".notice") {
            std::error_code timeError;
            files.emplace_back(fs::last_write_time(it->path(), timeError), it->path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<ResultNotice> notices;
    for (const auto& [time, file] : files) {
        lv::plist::Value fields;
        if (lv::plist::readFile(file, &fields) == 0) {
            const lv::plist::Value* wanted = fields.find("Wanted");
            const lv::plist::Value* placed = fields.find("Placed");
            const lv::plist::Value* gone = fields.find("FolderGone");
            if (wanted != nullptr && wanted->asString() != nullptr &&
                !wanted->asString()->empty()) {
                ResultNotice notice;
                notice.wanted = *wanted->asString();
                notice.placed = placed != nullptr && placed->asString() != nullptr
                                    ? fs::path(*placed->asString())
                                    : fs::path();
                notice.folderGone = gone != nullptr && gone->asBool() != nullptr && *gone->asBool();
                notices.push_back(std::move(notice));
            }
        }
        fs::remove(file, ec);
    }
    return notices;
}

std::vector<RecoveredResult> recoverInterruptedResults(std::vector<RecoveredResult>* waiting)
{
    std::vector<RecoveredResult> recovered;
    const auto keepWaiting = [waiting](const fs::path& where, const fs::path& wanted) {
        if (waiting != nullptr) {
            RecoveredResult w;
            w.file = where;
            w.wanted = wanted;
            waiting->push_back(std::move(w));
        }
    };
    std::error_code ec;
    std::vector<fs::path> notes;
    for (fs::directory_iterator it(resultJournalDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".plist") {
            notes.push_back(it->path());
        }
    }
    for (const fs::path& notePath : notes) {
        lv::plist::Value note;
        const std::int32_t read = lv::plist::readFile(notePath, &note);
        const lv::plist::Value* f = read == 0 ? note.find("File") : nullptr;
        const lv::plist::Value* d = read == 0 ? note.find("Destination") : nullptr;
        const lv::plist::Value* k = read == 0 ? note.find("KeptAt") : nullptr;
        if (read == -43) {
            continue;  // gone meanwhile
        }
        if (f == nullptr || d == nullptr || f->asString() == nullptr || d->asString() == nullptr ||
            f->asString()->empty()) {
            // only the note knows where its pages are: it stays, to be read at a later start
            LvTraceFailure(kTag, 0, read != 0 ? read : -50, "A result note cannot be read.");
            logNotice("The note " + notePath.string() + " of an interrupted result cannot be " +
                      "read; it is kept, and its pages are not recovered until it can be read.");
            continue;
        }
        const fs::path file = *f->asString();
        const fs::path destination = d->asString()->empty() ? file : fs::path(*d->asString());
        const fs::path partial = lv::plat::PdfWriter::partialPathOf(file);
        if (k != nullptr) {
            // the pages were saved elsewhere already; what stayed behind in a folder that
            // could not be written to goes once it can
            fs::remove(partial, ec);
            if (!present(partial)) {
                fs::remove(notePath, ec);
            }
            continue;
        }
        removeStaleCopies(destination);
        RecoveredResult result;
        fs::path complete = file;
        if (present(partial)) {
            const std::int32_t r = lv::plat::PdfWriter::completeInterrupted(partial, &result.pages);
            if (r == lv::os::ioErr) {
                // what cannot be read now is neither cut nor removed: the file and its note
                // stay as they are for the next start
                LvTraceFailure(kTag, 0, r, "An interrupted result cannot be read.");
                logNotice("The interrupted result " + partial.string() + " cannot be read; it " +
                          "is left as it is and tried again at the next start.");
                keepWaiting(partial, destination);
                continue;
            }
            if (r == -50) {
                LvTraceFailure(kTag, 0, r, "An interrupted result holds no whole page.");
                fs::remove(partial, ec);
                fs::remove(notePath, ec);
                continue;
            }
            if (r != 0) {
                // it cannot be completed where it is: a copy is, in a folder of the user's
                LvTraceFailure(kTag, 0, r, "An interrupted result cannot be completed in place.");
                std::size_t pages = 0;
                const fs::path kept =
                    keepResultElsewhere(destination, [&partial, &pages](const fs::path& to) {
                        return completeCopyAt(partial, to, &pages);
                    });
                if (kept.empty()) {
                    keepWaiting(partial, destination);
                    continue;  // the note stays for the next start
                }
                fs::remove(partial, ec);
                resultKeptElsewhere(file, kept, present(partial));
                result.file = kept;
                result.pages = pages;
                result.wanted = destination;
                recovered.push_back(result);
                continue;
            }
            complete = putInPlace(partial, file, true);
            if (complete.empty()) {
                const fs::path kept = keepResultElsewhere(file, [&partial](const fs::path& to) {
                    return lv::plat::copyFileAtomically(partial, to, false);
                });
                if (kept.empty()) {
                    keepWaiting(partial, file);
                    continue;  // the note stays: nothing of it is lost
                }
                fs::remove(partial, ec);
                resultKeptElsewhere(file, kept, present(partial));
                result.file = kept;
                result.wanted = file;
                recovered.push_back(result);
                continue;
            }
        } else if (!present(file)) {
            fs::remove(notePath, ec);
            continue;  // given up by its job, or delivered and removed
        }
        if (destination == file) {
            fs::remove(notePath, ec);
            if (result.pages > 0) {
                result.file = complete;
                recovered.push_back(result);
            }
            continue;
        }
        if (present(destination) && sameSize(destination, complete)) {
            fs::remove(notePath, ec);
            continue;  // delivered before the note could go
        }
        result.file = putInPlace(complete, destination, false);
        if (result.file.empty()) {
            result.file = keepResultElsewhere(destination, [&complete](const fs::path& to) {
                return lv::plat::copyFileAtomically(complete, to, false);
            });
            if (result.file.empty()) {
                keepWaiting(complete, destination);
                continue;  // the note stays
            }
            result.wanted = destination;
        }
        fs::remove(notePath, ec);
        recovered.push_back(result);
    }
    return recovered;
}

}  // namespace lv::core
