// The print destination's file operations.
#include "lvprint/PrintFiles.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/JpegPdf.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Clock.h"
#include "lvplat/SysLog.h"
#include "lvprint/PrintAlerts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <system_error>

namespace lv::print {

namespace {

// Sorts input files by extension, turns JPEG files into one PDF each in a temporary folder, and
// deletes files. convertJPG2PDF gets the folder, picks distinct names and calls convertSingleJPG
// for one scan after another, stopping at the first failure. The list it fills is also what
// deleteTempFileFromJPG needs later, since the folder is found from the list's first entry.
// Failures come back as return values; the one alert here is in checkFilesExist.
void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr int kRemoveTries = 50;
constexpr auto kRemoveRetryDelay = std::chrono::milliseconds{20};

}  // namespace

int getFileType(const std::string& path)
{
    const std::string extension = fs::path(path).extension().string();
    // The extension includes its dot, so "scan." yields just "." and counts as other.
    if (extension.size() < 2) {
        return kFileOther;
    }
    const std::string ext = lower(extension.substr(1));
    if (ext == "jpg" || ext == "jpeg") {
        return kFileJpeg;
    }
    return ext == "pdf" ? kFilePdf : kFileOther;
}

bool isEnoughFreeSizeWithFile(const fs::path& file, const fs::path& folder)
{
    return lv::dest::IsEnoughFreeSizeInRootDisk(file, 2.0f, folder) != 0;
}

int convertSingleJPG(const fs::path& jpeg, const fs::path& pdf)
{
    std::error_code ec;
    if (!fs::is_regular_file(jpeg, ec)) {
        log("OriginJPG not Exist");
        return kConvertMissing;
    }
    // Checked before the old PDF is removed, so a full disk leaves that file in place.
    if (!isEnoughFreeSizeWithFile(jpeg, pdf.parent_path())) {
        log("Disk Full");
        return kConvertDiskFull;
    }
    fs::remove(pdf, ec);  // a file of an earlier run is replaced
    switch (lv::dest::writeJpegAsPdf(jpeg, pdf, {})) {
        case lv::dest::JpegPdfStatus::Ok:
            return 0;
        case lv::dest::JpegPdfStatus::Missing:
            log("OriginJPG not Exist");
            return kConvertMissing;
        case lv::dest::JpegPdfStatus::Unreadable:
            return kConvertUnreadable;
        case lv::dest::JpegPdfStatus::NoMemory:
            log("bytes Create Error");
            return kConvertNoObject;
        case lv::dest::JpegPdfStatus::WriteFailed:
            break;
    }
    log("CGContext Create Error");
    return kConvertNoObject;
}

int convertJPG2PDF(const std::vector<std::string>& jpegs, std::vector<std::string>* pdfs)
{
    fs::path folder;
    if (const std::int32_t rc = lv::dest::GetTempFolder(&folder, kTempFolderName); rc != 0) {
        return rc;
    }
    pdfs->clear();
    std::set<std::string> used;
    for (const std::string& jpeg : jpegs) {
        // scans of two folders may share a name: each keeps a page of its own
        const std::string stem = fs::path(jpeg).stem().string();
        // For a/scan.jpg and b/scan.jpeg the names become "scan.pdf" and "scan (2).pdf".
        std::string name = stem + ".pdf";
        for (int n = 2; used.count(name) != 0; ++n) {
            name = stem + " (" + std::to_string(n) + ").pdf";
        }
        used.insert(name);
        const fs::path pdf = folder / name;
        if (const int rc = convertSingleJPG(jpeg, pdf); rc != 0) {
            // When the very first scan fails the list would be empty; the path of the failed PDF
            // still lets deleteTempFileFromJPG find the folder.
            if (pdfs->empty()) {
                pdfs->push_back(pdf.string());
            }
            log("convertJPG2PDF Error");
            return rc;
        }
        pdfs->push_back(pdf.string());
    }
    return 0;
}

bool deleteTempFileFromJPG(const std::vector<std::string>& pdfs)
{
    if (pdfs.empty()) {
        log("TempFileArray Empty");
        return false;
    }
    // The whole parent folder goes, so the list must be one filled by convertJPG2PDF; paths of
    // scans would take their own folder with them.
    const fs::path folder = fs::path(pdfs.front()).parent_path();
    std::error_code ec;
    // At most 50 attempts with 49 pauses of 20 ms between them, so about one second of waiting.
    for (int tries = 1; tries <= kRemoveTries; ++tries) {
        fs::remove_all(folder, ec);
        if (!ec) {
            break;
        }
        if (tries < kRemoveTries) {
            lv::clock().sleepFor(kRemoveRetryDelay);
        }
    }
    if (fs::exists(folder, ec)) {
        log("TempFileFolder Delete Failed");
        return false;
    }
    return true;
}

int deleteFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as present and the
        // link itself is removed. Absent paths are skipped.
        if (!fs::exists(fs::symlink_status(path, ec))) {
            continue;
        }
        // The first failure ends the run: earlier files are already gone, later ones stay.
        if (!fs::remove(path, ec) || ec) {
            return -12;
        }
    }
    return 0;
}

int checkFilesExist(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return -2;
    }
    std::size_t missing = 0;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            ++missing;
        }
    }
    if (missing == 0) {
        return 0;
    }
    (void)printAlert(localText("CHECK_FILES_ERROR"), {localText("Yes")});
    // With three paths, one or two missing give -1 and three give -2. An empty list also gives -2,
    // but without the alert.
    return missing == paths.size() ? -2 : -1;
}

}  // namespace lv::print
