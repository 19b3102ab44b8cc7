// Notes of result files in the making, and their recovery at the next start.
//
// Notes
//   (1) One property list per file, named by a hash of the file's path; a note written again
//       for the same file replaces the earlier one, in one rename.
//   (2) Recovery never replaces a file: a taken name moves the recovered file to the next
//       free numbered name. A destination that already holds a file of the same size is
//       taken to hold this one (the copy was made, the note not yet removed); a copy to it
//       that the ended process left half made is removed.
#include "lvcore/ResultJournal.h"

#include "lvcore/TraceLog.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/PropertyList.h"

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

std::uint64_t sizeOf(const fs::path& p)
{
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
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
    std::error_code ec;
    fs::create_directories(resultJournalDir(), ec);
    const lv::plist::Value note(
        lv::plist::Dict{{"File", file.string()},
                        {"Destination", (destination.empty() ? file : destination).string()}});
    if (const std::int32_t r = lv::plist::writeFile(noteOf(file), note); r != 0) {
        LvTraceFailure(kTag, 0, r, "The result note cannot be written.");
    }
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

std::vector<RecoveredResult> recoverInterruptedResults()
{
    std::vector<RecoveredResult> recovered;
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
        fs::remove(notePath, ec);
        if (f == nullptr || d == nullptr || f->asString() == nullptr || d->asString() == nullptr ||
            f->asString()->empty()) {
            continue;
        }
        const fs::path file = *f->asString();
        const fs::path destination = d->asString()->empty() ? file : fs::path(*d->asString());
        removeStaleCopies(destination);
        RecoveredResult result;
        fs::path complete = file;
        const fs::path partial = lv::plat::PdfWriter::partialPathOf(file);
        if (present(partial)) {
            const std::int32_t r = lv::plat::PdfWriter::completeInterrupted(partial, &result.pages);
            if (r != 0) {
                LvTraceFailure(kTag, 0, r, "An interrupted result holds no whole page.");
                fs::remove(partial, ec);
                continue;
            }
            complete = putInPlace(partial, file, true);
            if (complete.empty()) {
                continue;
            }
        } else if (!present(file)) {
            continue;  // given up by its job, or delivered and removed
        }
        if (destination == file) {
            if (result.pages > 0) {
                result.file = complete;
                recovered.push_back(result);
            }
            continue;
        }
        if (present(destination) && sizeOf(destination) == sizeOf(complete)) {
            continue;  // delivered before the note could go
        }
        result.file = putInPlace(complete, destination, false);
        if (!result.file.empty()) {
            recovered.push_back(result);
        }
    }
    return recovered;
}

}  // namespace lv::core
