// Log collection and the tar archive.
//
// Notes
//   (1) The archive is written here, in ustar form, file by file in 64 KiB pieces: no shell
//       and no outside program, so no path can change what runs.
//   (2) Each file goes in under its own name, as the archive's readers expect.
//   (3) Without a syslog file (a Debian system without rsyslog) the journal is the system
//       log: journalctl runs with an argument vector, its text goes into a copy in the
//       user's private temporary folder, which is removed once the archive is written.
#include "lvlogtool/LogCollection.h"

#include "lvlogtool/ScannerWatch.h"
#include "lvlogtool/TraceRing.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/ProcessInfo.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace lv::logtool {

namespace {

void collectionNote(const char* text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning, text);
}

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;
constexpr int kNoJournal = -43;
constexpr int kJournalUnreadable = -39;
constexpr std::size_t kRecord = 20 * kBlock;  // archives are padded to whole records

void putOctal(char* field, std::size_t width, std::uint64_t value)
{
    // width - 1 octal digits and a terminating zero
    field[width - 1] = '\0';
    for (std::size_t i = width - 1; i-- > 0;) {
        field[i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
}

bool writeHeader(std::ofstream& out, const std::string& name, std::uint64_t size,
                 std::int64_t mtime)
{
    std::array<char, kBlock> h{};
    std::memcpy(h.data(), name.data(), name.size());
    putOctal(h.data() + 100, 8, 0644);
    putOctal(h.data() + 108, 8, 0);
    putOctal(h.data() + 116, 8, 0);
    putOctal(h.data() + 124, 12, size);
    putOctal(h.data() + 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(mtime, 0)));
    h[156] = '0';
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h) {
        sum += static_cast<unsigned char>(c);
    }
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    h[155] = ' ';
    out.write(h.data(), kBlock);
    return static_cast<bool>(out);
}

// One member: header, data and padding. kArchiveOk, or the failure's code.
int addFile(std::ofstream& out, const fs::path& file, std::uint64_t* written)
{
    const std::string name = file.filename().string();
    if (name.size() > 100) {
        return kArchiveNameTooLong;
    }
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (!in || ec) {
        return kArchiveWrite;
    }
    const auto mtime =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(file, ec)).time_since_epoch())
            .count();
    if (!writeHeader(out, name, size, ec ? 0 : mtime)) {
        return kArchiveWrite;
    }
    std::vector<char> buffer(64 * 1024);
    std::uint64_t left = size;
    while (left > 0) {
        const auto chunk =
            static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
        in.read(buffer.data(), chunk);
        if (in.gcount() != chunk) {
            return kArchiveWrite;  // the file shrank while it was read
        }
        out.write(buffer.data(), chunk);
        left -= static_cast<std::uint64_t>(chunk);
    }
    const std::size_t pad = (kBlock - size % kBlock) % kBlock;
    static const char kZeros[kBlock] = {};
    out.write(kZeros, static_cast<std::streamsize>(pad));
    *written += kBlock + size + pad;
    return out ? kArchiveOk : kArchiveWrite;
}

bool startsWith(const std::string& s, const std::string& head)
{
    return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

}  // namespace

std::vector<fs::path> getALLogBinaryFilePath(const fs::path& folder, const fs::path& systemLog)
{
    std::vector<fs::path> files;
    const std::string prefix = std::string(currentModelPrefix()) + "_log_";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (startsWith(name, prefix) && name.size() >= prefix.size() + 4 &&
            name.compare(name.size() - 4, 4, ".bin") == 0) {
            files.push_back(folder / name);
        }
    }
    // the programs' own lines, which they write there instead of to a terminal
    for (const fs::path& console : lv::plat::consoleLogFiles()) {
        files.push_back(console);
    }
    if (fs::exists(systemLog, ec)) {
        files.push_back(systemLog);
    }
    return files;
}

int writeJournalText(lv::plat::CommandRunner& runner, const fs::path& target)
{
    const std::string journalctl = runner.findProgram("journalctl");
    if (journalctl.empty()) {
        return kNoJournal;
    }
    lv::plat::ExclusiveFile file;
    if (const std::int32_t rc = lv::plat::ExclusiveFile::create(target, 0600, &file); rc != 0) {
        return rc;
    }
    int writeResult = 0;
    bool anyBoot = false;
    // the previous boot first: a problem that ended it is what a support desk looks for
    for (const char* boot : {"--boot=-1", "--boot=0"}) {
        int status = -1;
        const std::int32_t rc = runner.run(
            {journalctl, "--no-pager", "--quiet", boot, "--output=short-iso"},
            [&](std::string_view chunk) {
                if (writeResult == 0) {
                    writeResult = file.writeAll(
                        {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
                }
            },
            &status);
        anyBoot = anyBoot || (rc == 0 && status == 0);  // no earlier boot kept: not an error
    }
    const int closeResult = file.close();
    const int result = writeResult != 0   ? writeResult
                       : closeResult != 0 ? closeResult
                       : anyBoot          ? 0
                                          : kJournalUnreadable;
    if (result != 0) {
        std::error_code ec;
        fs::remove(target, ec);
    }
    return result;
}

std::string archiveName()
{
    const lv::LocalTime t = lv::localNow();
    char name[96];
    std::snprintf(name, sizeof name, "Log_%s_%d%.2d%.2d_%.2d%.2d%.2d.tar", currentModelName(),
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
    return name;
}

int writeTarArchive(const fs::path& archive, const std::vector<fs::path>& files)
{
    if (archive.empty()) {
        return kArchiveNoFiles;
    }
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        return kArchiveCreate;
    }
    std::uint64_t written = 0;
    int rc = kArchiveOk;
    for (const fs::path& file : files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            continue;  // gone since it was listed
        }
        if ((rc = addFile(out, file, &written)) != kArchiveOk) {
            break;
        }
    }
    if (rc == kArchiveOk) {
        // two zero blocks end the archive; then padding to a whole record
        const std::uint64_t total = (written + 2 * kBlock + kRecord - 1) / kRecord * kRecord;
        const std::vector<char> zeros(total - written, 0);
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        out.close();
        rc = out ? kArchiveOk : kArchiveWrite;
    }
    if (rc != kArchiveOk) {
        out.close();
        std::error_code ec;
        fs::remove(archive, ec);
    }
    return rc;
}

namespace {

// A folder of this process in the private temporary folder, removed with what it holds.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        fs::path temp;
        std::error_code ec;
        if (lv::paths::privateTempDir(&temp) == 0 &&
            fs::create_directory(
                temp / ("LvLogTool-" + std::to_string(lv::plat::currentProcessId())), ec)) {
            m_path = temp / ("LvLogTool-" + std::to_string(lv::plat::currentProcessId()));
        }
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty()) {
            fs::remove_all(m_path, ec);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;  // empty: none could be made
};

}  // namespace

std::vector<fs::path> dumpAndListLogs(const SystemLogSource& systemLog)
{
    const fs::path logs = logFolder();
    const bool mappedBefore = isLogMapped();
    if (InitLog() == kLogOk) {
        if (LogTrcOutPut(0, 1, 0, nullptr, logs.c_str(), nullptr) != kLogOk) {
            collectionNote("Dump memory fail.");
        }
        if (!mappedBefore) {
            TerminateLog();
        }
    }
    return getALLogBinaryFilePath(logs, systemLog.file);
}

CollectionResult archiveLogs(const fs::path& destination, const std::vector<fs::path>& listed,
                             const LogTexts& texts, const SystemLogSource& systemLog)
{
    std::vector<fs::path> files = listed;
    std::error_code ec;
    std::optional<ScratchFolder> scratch;
    if (!fs::exists(systemLog.file, ec) && systemLog.journal != nullptr) {
        scratch.emplace();
        const fs::path copy = scratch->path() / kJournalCopyName;
        if (!scratch->path().empty() && writeJournalText(*systemLog.journal, copy) == 0) {
            files.push_back(copy);
        }
    }
    CollectionResult result;
    result.archive = archiveName();
    result.code =
        files.empty() ? kArchiveNoFiles : writeTarArchive(destination / result.archive, files);
    result.message = result.code == kArchiveOk
                         ? lv::plat::fillFormat(texts.text("IDS_USER_MSG10"),
                                                {result.archive, destination.string()})
                         : texts.text("IDS_USER_MSG11");
    return result;
}

}  // namespace lv::logtool
