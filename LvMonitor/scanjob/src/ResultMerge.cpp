// Result-file merge, once per job on the main thread after the result PDF was closed:
// marker keywords into the result files, the clean-up of the sheet records that served
// them, and unique final names for the searchable outputs.
//
// Notes
//   (1) The page files of "ResultFiles" are taken in name order: their temporary names
//       (date and time, then a counter) sort in the order the pages were saved.
//   (2) Page files beyond the last result file (stale files) are never read.
//   (3) A business-card output is gathered in memory and written once, when it is
//       complete, under a name that must still be free; an output whose faces all fail
//       to open, or that ends in an error, is never written. So no half-made or empty
//       card PDF is left behind and no existing file is replaced.
//   (4) The card sizes are the sizes of the face files: the joined file carries their
//       pages unchanged, so it is never much larger than their sum.
#include "JobHelpers.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/Volume.h"
#include "lvscanjob/LvScanJob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <system_error>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

bool sameIgnoringCase(const fs::path& a, const fs::path& b)
{
    const std::string x = a.string();
    const std::string y = b.string();
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](unsigned char p, unsigned char q) {
               return std::tolower(p) == std::tolower(q);
           });
}

}  // namespace

void LvScanJob::validateSearchablePDFNameArray(std::vector<fs::path>* names)
{
    if (names == nullptr || names->empty()) {
        return;
    }
    std::vector<fs::path> unique;
    while (!names->empty()) {
        const fs::path first = names->front();
        std::size_t equal = 0;
        while (equal + 1 < names->size() && sameIgnoringCase((*names)[equal + 1], first)) {
            ++equal;
        }
        unique.push_back(first);
        const std::string path = first.string();
        const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
        for (std::size_t k = 0; k < equal; ++k) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, "%.3zu.pdf", k);
            unique.push_back(stem + suffix);
        }
        names->erase(names->begin(), names->begin() + static_cast<long>(equal + 1));
    }
    *names = std::move(unique);
}

void LvScanJob::releaseMergedSheet(LV_SHEET_IMG* sheet)
{
    const bool keepCards = m_host.zarerArorReceivesResults();
    deleteUnlessKept(&sheet->frontPreviewFile);
    deleteUnlessKept(&sheet->backPreviewFile);
    if (!keepCards) {
        deleteUnlessKept(&sheet->frontCardFile);
        deleteUnlessKept(&sheet->backCardFile);
    }
    sheet->frontPageFile.clear();
    sheet->backPageFile.clear();
}

std::int32_t LvScanJob::combineCardFiles(bool pdf, const fs::path& outputFolder,
                                         const fs::path& saveFolder, bool searchable,
                                         std::uint32_t perFile)
{
    constexpr std::uint64_t kMaxCardBytes = 0x40000000;
    const char* creator = GetCommentWithHardWareType(nullptr);
    std::unique_ptr<lv::plat::PdfJoiner> output;  // null: no output open
    fs::path name;                                // where the output is written
    fs::path finalName;                           // its name in the save folder
    std::uint64_t size = 0;
    std::uint32_t pages = 0;
    const auto closeOutput = [&]() -> std::int32_t {
        std::int32_t r = 0;
        if (output != nullptr) {
            r = output->setInfo({{"Creator", creator != nullptr ? creator : ""}});
            if (r == 0) {
                r = output->write(name, lv::plat::PdfWriteMode::NewFileOnly);
            }
            if (r == 0) {
                job().addResultFile(name);
                name.clear();
                if (searchable) {
                    job().addFinalFile(finalName);
                }
            } else {
                LvTraceFailure("combineCardFiles", 0, r,
                               "The business-card file cannot be written.");
            }
        }
        output.reset();
        size = 0;
        pages = 0;
        return r;
    };

    std::int32_t result = 0;
    LV_SHEET_IMG sheet;
    while (result == 0 && job().sheets().read(0, &sheet)) {
        for (const fs::path* face : {&sheet.frontCardFile, &sheet.backCardFile}) {
            std::uint64_t freeBytes = 0;
            result = lv::plat::volumeInfo().freeBytes(outputFolder, &freeBytes);
            if (result != 0) {
                break;
            }
            if (face->empty() || !pdf) {
                continue;
            }
            if (name.empty()) {  // the names of a dropped output serve the next one
                result = getFileName(&finalName, saveFolder, false);
                name = finalName;
                if (result == 0 && searchable) {
                    result = getFileName(&name, outputFolder, true);
                }
                if (result != 0) {
                    break;
                }
            }
            size += GetFileSize(*face);
            if (size > freeBytes) {
                result = kSaveDiskFull;
                break;
            }
            if (size > kMaxCardBytes) {
                result = kSaveFileTooLarge;  // refused before such a face is even read
                break;
            }
            // a face that cannot be read adds no page; an output without pages is not open
            auto joiner =
                output != nullptr ? std::move(output) : std::make_unique<lv::plat::PdfJoiner>();
            if (const std::int32_t r = joiner->addPages(*face, 0, 1); r == 0) {
                ++pages;
            } else {
                LvTraceFailure(__func__, 0, r, "A business-card page cannot be read.");
            }
            if (pages > 0) {
                output = std::move(joiner);
            }
            if (output != nullptr && pages >= perFile) {
                result = closeOutput();
            }
        }
        if (result == 0) {
            result = closeOutput();  // one file per card
        }
        if (result == 0) {
            releaseMergedSheet(&sheet);
            (void)job().sheets().remove(0);
        }
    }
    return result;
}

std::int32_t LvScanJob::combineScanResultFiles()
{
    LvTraceEnter(__func__);
    const std::vector<fs::path> pages = resultPageFiles();
    if (pages.empty() && job().sheets().count() == 0) {
        return 0;
    }
    const auto settings = m_host.jobSettings();
    const long format = settings->fileFormat;
    const bool card = settings->cardMode;
    job().setFileNumber(static_cast<std::int32_t>(settings->fileIndexStart - 1));
    std::int32_t result = 0;
    bool marker = false;
    bool searchable = false;
    bool firstPageOnly = false;
    std::uint32_t perFile = 1;
    bool waitWindow = false;
    const std::uint8_t type = m_host.hardWareType();
    int waitKind = 0;
    if (card) {
        std::uint64_t total = 0;
        LV_SHEET_IMG sheet;
        for (std::size_t i = 0; job().sheets().read(i, &sheet); ++i) {
            total += static_cast<std::uint64_t>(std::max(sheet.savedFiles, 0));
        }
        if (m_host.scanResolution() >= 300 && total >= 2) {
            waitKind = format == 1 ? 2 : 3;
        }
    }
    fs::path searchableFolder;

    if (format == 1) {
        closeOpenPdf();
        perFile = settings->pagesPerFile();
        const long colour = settings->colourMode;
        marker = settings->markerOcr;
        firstPageOnly = settings->firstPageOcr;
        searchable = settings->searchable;
        if (card || lv::models::withoutMarkerOcr(type) || colour == 3 || colour == 4) {
            marker = false;
        }
        if (searchable) {
            result = tempFolder("SearchablePDFFiles", &searchableFolder);
        }
        if (marker) {
            waitKind = 1;
        }
    }
    if (result == 0 && card) {
        for (const std::vector<fs::path>* list : {&job().resultFiles(), &job().finalFiles()}) {
            for (fs::path file : *list) {
                (void)DeleteFile(&file);  // the card-mode copies written during the scan
            }
        }
        job().clearFiles();
    }
    if (result == 0 && (card || marker)) {
        fs::path saveFolder;
        result = getSaveFolder(*settings, &saveFolder);
        std::error_code ec;
        if (result == 0 && !fs::is_directory(saveFolder, ec)) {
            releaseSheetArray(false);
            return 0;
        }
        if (result == 0) {
            if (waitKind != 0) {
                m_windows.openWaitMacOCRWindow(waitKind);
                waitWindow = true;
            }
            loadDll();
            initEngine(settings->doMarkerOcr, settings->pdfSearchable, settings->pdfLagOcr);
        }
        if (result == 0 && card) {
            const bool toSearchable = searchable && format == 1;
            result = combineCardFiles(format == 1, toSearchable ? searchableFolder : saveFolder,
                                      saveFolder, toSearchable, perFile);
        } else if (result == 0) {
            // the sheet records have served their previews: free them as the merge goes
            LV_SHEET_IMG sheet;
            while (job().sheets().read(0, &sheet)) {
                releaseMergedSheet(&sheet);
                (void)job().sheets().remove(0);
            }
            // result files past this size get no keywords: 510 MiB on systems before 10.5,
            // 1022 MiB on later ones
            const bool olderSystem = ((lv::core::emulatedSystemVersion() >> 4) & 0xF) <= 4;
            const std::uint64_t limit = olderSystem ? 0x1FE00000 : 0x3FE00000;
            const int scannerType = lv::models::escModel(type) ? 1 : 0;
            std::vector<std::string> keywords;
            int keyLength = 0;
            std::size_t index = 0;
            std::uint32_t inFile = 0;
            std::uint64_t size = 0;
            for (std::size_t i = 0; i < pages.size() && index < job().resultFiles().size(); ++i) {
                if (inFile++ == 0) {
                    size = GetFileSize(job().resultFiles()[index]);
                    if (size < limit) {
                        doMarkerOCRWithURL(pages[i], &keywords, &keyLength, scannerType);
                    }
                } else if (size < limit && keyLength < 255 && !firstPageOnly) {
                    doMarkerOCRWithURL(pages[i], &keywords, &keyLength, scannerType);
                }
                if (inFile == perFile || i + 1 == pages.size()) {
                    if (size >= limit) {
                        LvTraceFailure(__func__, 0, 0, "The PDF's size is more than 512MB.");
                    } else if (!keywords.empty()) {
                        result = addKeyWordsToPDF(keywords, job().resultFiles()[index], searchable);
                        if (result != 0) {
                            break;
                        }
                    }
                    ++index;
                    keywords.clear();
                    keyLength = 0;
                    inFile = 0;
                    size = 0;
                }
            }
        }
    }
    if (result == 0) {
        std::vector<fs::path> finals = job().finalFiles();
        validateSearchablePDFNameArray(&finals);
        job().setFinalFiles(std::move(finals));
    }
    if (waitWindow) {
        m_windows.closeWaitMacOCRWindow();
    }
    if (result == 0) {
        return 0;
    }
    if (result == kKeywordNoSpace) {
        if (searchable) {
            job().setSearchableEnded(true);
        }
        result = searchable ? static_cast<std::int32_t>(kErrSearchableNoSpace)
                            : static_cast<std::int32_t>(kErrHandOverDiskFull);
    } else if (result != kSaveFileTooLarge && result != kSaveDiskFull && result != kSavePageLimit) {
        result = kMergeFailure;
    }
    job().setCombineFileError(true);
    // the thumbnail's file survives for the error window
    const fs::path thumb = job().thumbNail();
    const std::size_t sheets = job().sheets().count();
    if (sheets > 0 && !thumb.empty()) {
        (void)job().sheets().update(sheets - 1, [&thumb](LV_SHEET_IMG& s) {
            if (s.frontPreviewFile == thumb) {
                s.frontPreviewFile.clear();
            } else if (s.backPreviewFile == thumb) {
                s.backPreviewFile.clear();
            }
        });
    }
    releaseSheetArray(false);
    return result;
}

}  // namespace lv::scanjob
