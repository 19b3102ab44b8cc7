// Scan temporary files in the user's private temporary folder.
#include "lvcore/TempFiles.h"

#include "lvcore/TraceLog.h"
#include "lvplat/Clock.h"
#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kWriteWhere = "WriteScanTempFile()";
constexpr std::int32_t kDiskFull = 38;  // the scan's disk-full error

void logWriteFailure(std::int32_t code, const char* text)
{
    LvTraceFailure(kWriteWhere, 0, code, text);
}

// The temporary folder, or its subfolder made owner-only when missing.
std::int32_t tempFolder(const char* subfolder, fs::path* out, bool* subfolderFailed)
{
    *subfolderFailed = false;
    fs::path dir;
    // A failure here leaves *subfolderFailed false, which is how WriteScanTempFile() picks its log
    // text.
    const std::int32_t rc = lv::paths::privateTempDir(&dir);
    if (rc != lv::os::noErr) {
        return rc;
    }
    if (subfolder) {
        dir /= subfolder;
        std::error_code ec;
        // Returns true only when the folder was newly made, so an existing one keeps its
        // permissions. Just one level is created.
        if (fs::create_directory(dir, ec)) {
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        }
        // Catches a failed creation or permission change, and also a name that exists but is not a
        // folder.
        if (ec || !fs::is_directory(dir, ec)) {
            *subfolderFailed = true;
            return ec ? lv::os::fromErrno(ec.value()) : lv::os::genericFailure;
        }
    }
    *out = dir;
    return lv::os::noErr;
}

// Local time to the second: 5 March 2024, 07:08:09 gives "20240305070809". Two calls within a
// second return the same text, so it is not unique by itself.
std::string timeStamp()
{
    const lv::LocalTime t = lv::localNow();
    char text[64];
    std::snprintf(text, sizeof text, "%d%.2d%.2d%.2d%.2d%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace

// Asking for a subfolder also creates it when missing. The output is cleared first and stays empty
// on failure, which DeleteTempFolder() relies on.
std::int32_t GetTempFolder(std::string* outPath, const char* subfolder)
{
    if (!outPath) {
        return lv::os::paramErr;
    }
    outPath->clear();
    fs::path dir;
    bool subfolderFailed = false;
    const std::int32_t rc = tempFolder(subfolder, &dir, &subfolderFailed);
    if (rc == lv::os::noErr) {
        *outPath = dir.string();
    }
    return rc;
}

// A null subfolder means the temporary folder itself, which is then removed with everything in it.
// The result tells whether the folder was found, not whether the removal worked.
std::int32_t DeleteTempFolder(const char* subfolder)
{
    std::string path;
    const std::int32_t rc = GetTempFolder(&path, subfolder);
    if (path.empty()) {
        return rc != lv::os::noErr ? rc : lv::os::paramErr;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
    return rc;
}

std::int32_t DeleteJobTempFolders()
{
    // with the page images rendered from the scanned PDFs (marker keywords, photo
    // applications), which hold scanned content too
    static constexpr const char* kSubfolders[] = {
        "ScanFiles",           "IMFRFiles",          "ResultFiles",    "CardModeFiles",
        "CardModeResultFiles", "SearchablePDFFiles", "MarkerOCRFiles", "PDFImageFiles",
    };
    std::string path;
    // Only the parent is looked up, so missing subfolders are not created just to be deleted.
    const std::int32_t rc = GetTempFolder(&path, nullptr);
    if (rc != lv::os::noErr) {
        return rc;
    }
    for (const char* subfolder : kSubfolders) {
        std::error_code ec;
        // The error_code form does not throw on a file system error, so one stubborn folder does
        // not stop the others. A missing folder counts as no error.
        fs::remove_all(fs::path(path) / subfolder, ec);  // whatever stays is swept next time
    }
    return lv::os::noErr;
}

// *outURL is set only on success and is empty after any failure. Kind 1 gives a .pdf name, any
// other value .jpg; the data itself is not examined.
std::int32_t WriteScanTempFile(const void* data, std::uint32_t size, fs::path* outURL,
                               const char* subfolder, const char* prefix, int kind)
{
    if (!outURL) {
        logWriteFailure(lv::os::paramErr, "Url handle is NULL");
        return lv::os::paramErr;
    }
    outURL->clear();
    if (!data) {
        logWriteFailure(lv::os::paramErr, "Data pointer is NULL");
        return lv::os::paramErr;
    }
    if (!prefix) {
        logWriteFailure(lv::os::paramErr, "strTempFileName is NULL");
        return lv::os::paramErr;
    }
    fs::path dir;
    bool subfolderFailed = false;
    std::int32_t rc = tempFolder(subfolder, &dir, &subfolderFailed);
    if (rc != lv::os::noErr) {
        logWriteFailure(rc, subfolderFailed ? "Can't create temp folder." : "Can't find folder.");
        return rc;
    }

    // Taking a name and creating the file are one step: a name that another writer took in
    // the same second fails the creation and the next counter is tried, so no file is ever
    // opened twice or replaced.
    const std::string stem = std::string(prefix) + timeStamp();
    const char* extension = kind == 1 ? ".pdf" : ".jpg";
    lv::plat::ExclusiveFile file;
    fs::path path;
    for (unsigned counter = 0;; ++counter) {
        char number[16];
        // Three digits are a minimum: counter 0 gives "000", 1 gives "001", and 1000 simply
        // becomes four digits.
        std::snprintf(number, sizeof number, "%.3u", counter);
        path = dir / (stem + number + extension);
        // Mode 0600 lets only the owner read and write the file.
        rc = lv::plat::ExclusiveFile::create(path, 0600, &file);
        if (rc != lv::os::dupFNErr) {
            break;
        }
    }
    if (rc == lv::os::noErr) {
        rc = file.writeAll(std::span(static_cast<const std::uint8_t*>(data), size));
        // Closing comes before the result is judged, because a write error may surface only here
        // and the file must be closed before it is removed. An earlier write error takes
        // precedence.
        const std::int32_t closed = file.close();
        if (rc != lv::os::noErr) {
            logWriteFailure(rc, "FSWriteFork Failed.");
        } else if (closed != lv::os::noErr) {
            rc = closed;
            logWriteFailure(rc, "FSWriteFork Failed.");
        }
        if (rc != lv::os::noErr) {
            std::error_code ec;
            fs::remove(path, ec);  // never leave a partial page behind
        }
    }
    // Creation and write errors both arrive here. These three codes become the one error that the
    // scan reports as a full disk.
    if (rc == lv::os::dskFulErr || rc == lv::os::dirFulErr || rc == lv::os::ioErr) {
        return kDiskFull;
    }
    if (rc == lv::os::noErr) {
        *outURL = path;
    }
    return rc;
}

// *size works both ways: on entry zero accepts any length and another value is the exact length
// expected, so 4096 against a 4000-byte file fails. On success it holds the length, and the caller
// owns the malloc buffer and must free it.
std::int32_t ReadScanTempFile(const fs::path& url, void** outData, std::uint32_t* size)
{
    if (outData) {
        *outData = nullptr;
    }
    if (url.empty() || !outData || !size) {
        return lv::os::paramErr;
    }
    std::error_code ec;
    if (!fs::is_regular_file(url, ec)) {
        return lv::os::genericFailure;
    }
    std::FILE* f = std::fopen(url.c_str(), "rb");
    if (!f) {
        return lv::os::fromErrno(errno);
    }
    std::int32_t rc = lv::os::noErr;
    void* buffer = nullptr;
    const std::uintmax_t fileSize = fs::file_size(url, ec);
    if (ec) {
        rc = lv::os::fromErrno(ec.value());
    } else if (fileSize > 0xFFFFFFFFu || (*size != 0 && *size != fileSize)) {
        rc = lv::os::genericFailure;  // a size that a 32-bit count cannot hold, or not expected
    } else {
        // An empty file still gets one byte, since malloc(0) may return null and would look like a
        // failure. It succeeds with a non-null buffer and size 0.
        buffer = std::malloc(fileSize ? fileSize : 1);
        if (!buffer || std::fread(buffer, 1, fileSize, f) != fileSize) {
            rc = lv::os::genericFailure;
        }
    }
    // Every path after the open passes here, so the file is closed once. Freeing a buffer that is
    // still null does nothing.
    std::fclose(f);
    if (rc != lv::os::noErr) {
        std::free(buffer);
        return rc;
    }
    *size = static_cast<std::uint32_t>(fileSize);
    *outData = buffer;
    return lv::os::noErr;
}
