// LEVEL 4 of the image test mode: the carrier-sheet plug-in over the test folders.
#include "lvimagetest/CarrierSheetTest.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcrop/CropLog.h"
#include "lvimagetest/TestFiles.h"
#include "lvimagetest/TestParams.h"
#include "lvplat/DynamicLibrary.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Runs a plug-in's carrier-sheet functions over folders of test images and records each image's
// outcome as a row of one CSV file. The folder walk looks up the plug-in's functions and the
// settings anew for each folder, then hands over its images singly or as front and back pairs,
// depending on the process mode. For each such call the faces are read, a gray copy of the front
// is judged, and strips of the original faces go to the processing function, whose output is
// written as an image. The globals carry function pointers, settings and row text between these
// steps, so initialization has to precede the first image.
void* gf_isCarrierSheet = nullptr;
IsCarrierSheetNewExFn gf_isCarrierSheetNewEx = nullptr;
void* gf_isCarrierSheet2 = nullptr;
ProcessCarrierSheetImageFn gf_processCarrierSheetImage = nullptr;
void* gf_processCarrierSheetImage2 = nullptr;
LogModeInitFn gf_processLogModeInit = nullptr;
CarrierSheetConfig stCS_Config;
// Tail of the current row: p2iuniteTP clears it, p2iuniteProcess appends to it, and
// RunCarrierSheetTest joins it to the row number and file name. The text that comes first
// therefore brings its own leading comma.
std::string logInfo;

namespace {

constexpr const char* kCsvName = "Carrer_Sheet.csv";
// The judging step fills the columns up to the blank one and the processing step the last two, so
// the commas written in p2iuniteProcess must match this line. A full row reads
// 0,a.bmp,Success,12,3400,,Success,5200 with both speeds in microseconds.
constexpr const char* kHeader = "No.,File,JudgeResult,VLinePos,Speed,,ProcResult,Speed";
constexpr std::uint32_t kJpegQuality = 512;

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
struct DescDeleter
{
    void operator()(ImageDescription* d) const { DisposeImageDescription(d); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;
using DescPtr = std::unique_ptr<ImageDescription, DescDeleter>;

/// A face read for the run: the page, its description and its view.
struct Face
{
    PagePtr page;
    DescPtr desc;
    _P2IIMG view;

    bool read(const fs::path& path)
    {
        LVIMG* p = nullptr;
        ImageDescription* d = nullptr;
        if (ReadLVIMGFromPath(&p, &d, path) != 0) {
            return false;
        }
        // Ownership is taken before the view is made, so that a failed conversion still releases
        // both through the deleters.
        page.reset(p);
        desc.reset(d);
        return LVIMG2P2IIMG(page.get(), desc.get(), &view) == 0;
    }
};

std::int32_t pluginScannerMode(std::int32_t scanner)
{
    // Types 0 to 2 and 10 to 14 give 0, types 20 to 22 give 1, and the rest, such as 30 or a
    // negative number, give 2.
    if ((scanner >= 0 && scanner <= 2) || (scanner >= 10 && scanner <= 14)) {
        return 0;
    }
    return scanner >= 20 && scanner <= 22 ? 1 : 2;
}

/// The 8-bit gray page of a face: (77 R + 150 G + 29 B) >> 8 of 32-bit x, R, G, B pixels, a
/// copy of an 8-bit face. Null for any other depth.
PagePtr grayOf(const _P2IIMG& face)
{
    if (face.data == nullptr || (face.depth != 32 && face.depth != 8)) {
        return nullptr;
    }
    Rect bounds;
    bounds.right = static_cast<std::int16_t>(face.width);
    bounds.bottom = static_cast<std::int16_t>(face.height);
    LVIMG* raw = nullptr;
    // The bounds hold 16-bit values, so a longer side would have wrapped in the casts above; the
    // size test comes first and keeps such bounds from reaching the allocation.
    if (face.width > 0x7FFF || face.height > 0x7FFF || CreateNewLVIMGPtr(&raw, &bounds, 8) != 0) {
        return nullptr;
    }
    PagePtr gray(raw);
    for (std::int32_t y = 0; y < face.height; ++y) {
        const std::uint8_t* in = face.data + static_cast<std::size_t>(y) * face.rowBytes;
        std::uint8_t* out = gray->data + static_cast<std::size_t>(y) * gray->rowBytes;
        if (face.depth == 8) {
            // Only the pixels are copied, not the padding, because the two pages may use different
            // row lengths.
            std::memcpy(out, in, static_cast<std::size_t>(face.width));
            continue;
        }
        for (std::int32_t x = 0; x < face.width; ++x) {
            const std::uint8_t* p = in + 4 * x;
            // The weights add up to 256, so the shift keeps the range: white gives 255 x 256 >> 8
            // = 255 and pure red 77 x 255 >> 8 = 76. Byte 0 of each pixel is skipped.
            out[x] = static_cast<std::uint8_t>((77 * p[1] + 150 * p[2] + 29 * p[3]) >> 8);
        }
    }
    return gray;
}

/// The rows from 6.5 mm (0 for scanner 30) to 341.5 mm of a face, both capped at its last
/// row, in a new buffer; an empty record for a face without pixels.
bool cutStrip(const _P2IIMG& face, std::int32_t scanner, _P2IIMG* strip,
              std::unique_ptr<std::uint8_t[]>* buffer)
{
    *strip = _P2IIMG{};
    // An empty face counts as success, because single-image mode has no back and passes an empty
    // view here.
    if (face.data == nullptr || face.height <= 0) {
        return true;
    }
    const std::int32_t last = face.height - 1;
    // At 300 dpi the rows run from 76 (76.77 cut off) to 4033. A face of 3508 rows ends earlier,
    // at row 3507, and gives 3507 - 76 + 1 = 3432 rows.
    std::int32_t top = scanner == 30 ? 0 : static_cast<std::int32_t>(6.5 * face.yRes / 25.4);
    std::int32_t bottom = static_cast<std::int32_t>(341.5 * face.yRes / 25.4);
    top = std::min(top, last);
    bottom = std::min(bottom, last);
    const std::int32_t rows = bottom - top + 1;
    const std::size_t bytes = static_cast<std::size_t>(rows) * face.rowBytes;
    buffer->reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!*buffer) {
        return false;
    }
    std::memcpy(buffer->get(), face.data + static_cast<std::size_t>(top) * face.rowBytes, bytes);
    *strip = face;
    // Width, row length, depth and resolutions came with the copied face; only what depends on the
    // number of rows is replaced. The pixels belong to the caller's buffer, which has to outlive
    // the strip.
    strip->data = buffer->get();
    strip->height = rows;
    strip->size = static_cast<std::uint32_t>(bytes);
    strip->endY = rows - 1;
    return true;
}

void writeStrip(const _P2IIMG& strip, const fs::path& outFolder, const char* suffix)
{
    fs::path path;
    // The source name is fixed, so the strips are stCropImg1.bmp and stCropImg2.bmp for every
    // image or pair of an output folder.
    if (strip.data != nullptr && MakeFilePath("stCropImg.bmp", outFolder, suffix, &path) == 0) {
        (void)BmpWrite(&strip, path.c_str());
    }
}

double customSize(const char* key, double low, double high)
{
    double value = 0;
    // 0 means that no usable size was given; it cannot be mistaken for a real one because both
    // callers set 50.8 as the lower limit. The limits themselves are accepted.
    if (GetTestParamDoubleValue("CARRERSHEET", key, &value) != 0 || value < low || value > high) {
        return 0;
    }
    return value;
}

}  // namespace

// Returns 1 in every case. A function that was not found shows only as a null pointer, which is
// tested before each call made through these pointers.
int p2iuniteInitialize(void* plugInRef, _A3AttachInterfaceStruct* plugIn)
{
    gf_isCarrierSheet = lv::plat::findSymbol(plugInRef, "p2iunite_isCarrierSheet");
    gf_isCarrierSheetNewEx =
        lv::plat::findFunction<IsCarrierSheetNewExFn>(plugInRef, "p2iunite_isCarrierSheetNewEx");
    gf_isCarrierSheet2 = lv::plat::findSymbol(plugInRef, "p2iunite_isCarrierSheet2");
    gf_processCarrierSheetImage = lv::plat::findFunction<ProcessCarrierSheetImageFn>(
        plugInRef, "p2iunite_processCarrierSheetImage");
    gf_processCarrierSheetImage2 =
        lv::plat::findSymbol(plugInRef, "p2iunite_processCarrierSheetImage2");
    gf_processLogModeInit = lv::plat::findFunction<LogModeInitFn>(plugInRef, "LogModeInit");
    if (gf_processLogModeInit != nullptr) {
        (void)gf_processLogModeInit();
    }

    std::int32_t mode = testParamInt("CARRERSHEET", "Carrer_Sheet_Proc", 0);
    mode = mode == 1 ? 1 : 0;
    double height = customSize("Custom_Height", 50.8, 216.0);
    double width = customSize("Custom_Width", 50.8, 297.0);
    // The custom size counts only as a pair: one missing or out-of-range side clears the other as
    // well.
    if (height == 0 || width == 0) {
        height = 0;
        width = 0;
    }
    std::int32_t code = testParamInt("CARRERSHEET", "PaperSize", 99);
    // Codes outside the accepted set, for example 20 to 98, fall back to 99, the same value a
    // missing key gives.
    if (!((code >= 0 && code <= 19) || code == 99 || code == 100)) {
        code = 99;
    }
    stCS_Config.processMode = mode;
    stCS_Config.pageSizeCode = code;

    if (plugIn != nullptr && plugIn->GetLocalPaperSizeParam != nullptr) {
        A3_PAGESIZE_PROPERTY property;
        property.processMode = static_cast<std::uint32_t>(mode);
        property.pageSizeCode = static_cast<std::uint32_t>(code);
        // the test file's pair goes in height first, as the plug-in's test log reads it
        property.customSizes[0].width = height;
        property.customSizes[0].height = width;
        plugIn->GetLocalPaperSizeParam(property);
    }
    return 1;
}

// Returns 1 only when both judging and processing succeeded. Each plug-in failure puts its code
// into logInfo and stops there, leaving the later columns of the row unwritten.
int p2iuniteProcess(const _P2IIMG* front, const _P2IIMG* back, _P2IIMG* out, ABMPHANDLE* outPixels,
                    const fs::path& outFolder, std::int32_t scanner, unsigned short languageId)
{
    const int scannerMode = pluginScannerMode(scanner);
    char word[128];
    int judgement[3] = {0, 0, 0};
    int judged = 0;
    std::uint32_t elapsed = 0;
    {
        // The gray page lives only in this block, so it is released before the strips are
        // allocated. Building it is not part of the measured time.
        PagePtr gray = grayOf(*front);
        _P2IIMG grayView;
        if (gray) {
            ImageDescription desc;
            desc.hRes = front->xRes;
            desc.vRes = front->yRes;
            (void)LVIMG2P2IIMG(gray.get(), &desc, &grayView);
        }
        const std::uint64_t start = TimeCounterNow();
        judged =
            gray && gf_isCarrierSheetNewEx != nullptr
                ? gf_isCarrierSheetNewEx(&grayView, &judgement[0], &judgement[1], &judgement[2])
                : 0;
        elapsed = GetTimeCounter(start);
    }
    // Only 1 counts as judged. The 0 set above for a missing gray page or a missing function takes
    // the same path and is logged as error 0.
    if (judged != 1) {
        std::snprintf(word, sizeof word, ",Error : %d : p2iunite_isCarrierSheetNewEx()", judged);
        logInfo += word;
        return 0;
    }
    std::snprintf(word, sizeof word, ",Success,%d,%ld,,", judgement[2], static_cast<long>(elapsed));
    logInfo += word;

    _P2IIMG frontStrip;
    _P2IIMG backStrip;
    std::unique_ptr<std::uint8_t[]> frontBytes;
    std::unique_ptr<std::uint8_t[]> backBytes;
    if (!cutStrip(*front, scanner, &frontStrip, &frontBytes) ||
        !cutStrip(back != nullptr ? *back : _P2IIMG{}, scanner, &backStrip, &backBytes)) {
        return 0;
    }
    writeStrip(frontStrip, outFolder, "1.bmp");
    writeStrip(backStrip, outFolder, "2.bmp");

    if (gf_processCarrierSheetImage == nullptr) {
        std::snprintf(word, sizeof word, "Error : %d : p2iunite_processCarrierSheetImageNew()", -1);
        logInfo += word;
        return 0;
    }
    const std::uint64_t start = TimeCounterNow();
    // The first judgement value is handed on to the processing call, and the argument derived from
    // the process mode is 1 for pairs and 0 for single images. The strip buffers must stay alive
    // until this returns.
    const int r = gf_processCarrierSheetImage(out, outPixels, &judgement[0], frontStrip, backStrip,
                                              0, stCS_Config.processMode == 0 ? 1 : 0, 0,
                                              scannerMode, languageId);
    elapsed = GetTimeCounter(start);
    if (r != 0) {
        std::snprintf(word, sizeof word, "Error : %d : p2iunite_processCarrierSheetImageNew()", r);
        logInfo += word;
        return 0;
    }
    std::snprintf(word, sizeof word, "Success,%ld", static_cast<long>(elapsed));
    logInfo += word;
    return 1;
}

void p2iuniteTP(const fs::path& frontPath, const fs::path& backPath, const fs::path& outFolder,
                std::int32_t scanner)
{
    const std::int32_t kind = testParamInt("FILE_DUMP", "FILE_OUT_PUT_IMAGE", 0);
    const std::int32_t language = testParamInt("LANGUAGE", "SET_LANGUAGE", 11);
    logInfo.clear();
    Face front;
    Face back;
    const bool pair = stCS_Config.processMode == 0;
    const bool haveFront = front.read(frontPath);
    // In single-image mode there is no back path to read, so the back counts as present and its
    // view stays empty.
    const bool haveBack = !pair || back.read(backPath);
    if (!haveFront || !haveBack) {
        logInfo += ",Not File Open!";
        return;
    }
    _P2IIMG out;
    ABMPHANDLE pixels = nullptr;
    (void)p2iuniteProcess(&front.view, pair ? &back.view : nullptr, &out, &pixels, outFolder,
                          scanner, language == 0 ? 1033 : 0);
    fs::path target;
    // The output view has no pixels when processing stopped early, and an image kind other than 0
    // or 1 writes nothing; the row is kept in both cases.
    if (out.data != nullptr && (kind == 0 || kind == 1) &&
        MakeFilePath(frontPath, outFolder, kind == 0 ? "_r.bmp" : "_r.jpg", &target) == 0) {
        if (kind == 0) {
            (void)BmpWrite(&out, target.c_str());
        } else {
            LVIMG* raw = nullptr;
            if (P2IIMG2LVIMG(&out, &raw) == 0) {
                PagePtr page(raw);
                // The front's description supplies the remaining fields, such as the resolutions;
                // size and depth must come from the new page, which need not match the front.
                ImageDescription desc = *front.desc;
                desc.width = static_cast<std::uint16_t>(page->width);
                desc.height = static_cast<std::uint16_t>(page->height);
                desc.depth = static_cast<std::int16_t>(page->depth);
                desc.dataSize = page->size;
                (void)WriteLVIMGToJPEG(page.get(), &desc, kJpegQuality, 0, &target);
            }
        }
    }
    // Released only after the output image has been written, and on the paths where nothing was
    // written too.
    abmp_dispose(pixels);
}

void RunCarrierSheetTest(void* plugInRef, _A3AttachInterfaceStruct* plugIn, bool testRootFolder)
{
    if (plugInRef == nullptr || plugIn == nullptr) {
        return;
    }
    std::string outRoot;
    (void)GetTestParamStrValue("FILE_DUMP", "FILE_OUT_PUT_PATH", &outRoot);
    const fs::path csv = outRoot.empty() ? fs::path() : fs::path(outRoot) / kCsvName;
    std::error_code ec;
    if (!csv.empty()) {
        // Every row is appended, so the previous run's file has to go before the first one.
        fs::remove(csv, ec);
    }
    std::string root;
    if (GetTestParamStrValue("FILE_DUMP", "FILE_PATH", &root) != 0 || root.empty() ||
        !fs::exists(root, ec)) {
        return;
    }
    ResertFolderPath();
    const std::int32_t scanner = testParamInt("SCANNER", nullptr, 0);
    // The list is complete before any output folder is made, so folders created during the walk
    // are not visited even if the output root lies below the input root.
    std::vector<fs::path> folders = ListBelow(root);
    if (testRootFolder) {
        folders.insert(folders.begin(), fs::path(root));
    }
    for (const fs::path& folder : folders) {
        fs::path outFolder;
        // Files in the list are refused here as well, so only folders with content go on. Input
        // folders with the same last name share one output folder.
        if (GetAndCreateSubOutFolderPath(outRoot, folder, &outFolder) != 0) {
            continue;
        }
        std::vector<std::string> images;
        for (const fs::path& entry : ListFolder(folder)) {
            if (!fs::is_directory(entry, ec) && IsTestImageName(entry.filename().string())) {
                images.push_back(entry.filename().string());
            }
        }
        (void)p2iuniteInitialize(plugInRef, plugIn);
        (void)WriteResultToCSVEx(csv, "\n\nFolder Name, " + folder.string() + "\n" + kHeader);
        // Numbering restarts at 0 in each folder. With three images in pair mode, 0 is processed
        // as the front of 1, row 1 says that it was not processed, and 2 has no partner and is
        // logged as not opened.
        for (std::size_t i = 0; i < images.size(); ++i) {
            std::string row = "\n" + std::to_string(i) + "," + images[i];
            if (stCS_Config.processMode == 1) {
                p2iuniteTP(folder / images[i], fs::path(), outFolder, scanner);
                row += logInfo;
            } else if (i % 2 == 1) {
                row += ",Don't Process!";
            } else if (i + 1 < images.size()) {
                p2iuniteTP(folder / images[i], folder / images[i + 1], outFolder, scanner);
                row += logInfo;
            } else {
                row += ",Not File Open!";
            }
            (void)WriteResultToCSVEx(csv, row);
        }
    }
}
