// The image test mode's run and its levels 1, 2, 3 and 5 (level 4: CarrierSheetTest.cpp).
//
// Contents
//   DoTPProcess()            the entry of the page chains
//   RunImageTest()           settings, result files, folder walk, one level per image
//   PaperCrop_TP_process*()  detection and cropping of one image, its row and cut image
//   P2iMakeThumbnail_TP_*()  the thumbnail of one image, its row and image
//   GetTestMukiImage()       the orientation test's gray image (getGrayP2IIMGFromBMP() for
//                            BMP files) and its description (getImageDesHandle())
//   getImagePath(), getP2IIMGFromBMP()   the older orientation test's images and BMP reader
//
// Notes
//   (1) Result files are appended to as UTF-8 text, the encoding of the file names they
//       record.
//   (2) A crop or thumbnail row is started in the result file before the algorithm runs; the
//       algorithm's text completes it, so a crash midway leaves the image's name behind.
#include "lvimagetest/ImageTest.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/ReadImage.h"
#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvcore/Thumbnail.h"
#include "lvcrop/CropTypes.h"
#include "lvcrop/PaperCrop.h"
#include "lvdudoru/P2icMuki.h"
#include "lvimagetest/CarrierSheetTest.h"
#include "lvimagetest/TestParams.h"
#include "lvimg/ColorJudge.h"
#include "lvmuki/DocDir.h"
#include "lvorient/EngineProfile.h"
#include "lvplat/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Runs one image-processing algorithm, chosen by a level number, over every image in a tree of
// folders and writes the outcomes to text files and output images. Control goes from the page
// entry, which opens the settings, to the folder walk, which calls one test function per image and
// finally releases the settings. The crop and thumbnail tests publish the current file name in
// globals, start a row, run the algorithm and then complete that row. Row counters and the last
// folder name persist between images and decide when a file is restarted or a new block begins, so
// tests cannot overlap.
fs::path g_urlCSVFullPath;
std::string g_strImageFile;
// The counters are never reset at the start of a run. The first row in the life of the process
// replaces an old result file, and later runs append to it with continuing numbers.
long g_nCropRowID = 0;
long g_nThumbRowID = 0;
long g_nCoordRowID = 0;

namespace {

constexpr const char* kCropHeader = "No.,File,Skew,P0(x),P0(y),P1(x),P1(y),P2(x),P2(y),P3(x),P3(y)";
constexpr const char* kThumbHeader = "No.,File,Result,Speed";
constexpr const char* kThumbMark = "\u25CB";  // the "done" circle of the result column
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

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded. The bytes of other UTF-8 characters are compared as they are, so
        // names that differ in the case of an accented letter count as different.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

/// Starts an image's row: the file is deleted before the counter's first row and the counter
/// restarts with a missing file; a folder block comes first when the output folder changed.
/// False when there is no row to write.
bool startRow(long* counter, const fs::path& csv, const fs::path& outFolder, const char* header)
{
    // The image name comes from the global that the calling test sets, so a row can be started
    // only between setting and clearing it.
    if (csv.empty() || g_strImageFile.empty()) {
        return false;
    }
    std::error_code ec;
    // The order matters: a leftover file is removed while the counter is 0, and the next test then
    // also covers a file that was deleted between two rows, which restarts the numbering at 0.
    if (*counter == 0 && fs::exists(csv, ec)) {
        fs::remove(csv, ec);
    }
    if (!fs::exists(csv, ec)) {
        *counter = 0;
    }
    const std::string folder = outFolder.string();
    std::string text;
    // A run begins with an empty folder name, so its first row always opens a block, even for the
    // folder the previous run ended with.
    if (g_strFolder.empty() || !equalsIgnoringCase(g_strFolder, folder)) {
        // a block is set apart from the rows before it, those of an earlier run included
        const bool rowsBefore = fs::exists(csv, ec) && fs::file_size(csv, ec) > 0;
        text = std::string(rowsBefore ? "\n\n" : "") + "Folder Name, " + folder + "\n" + header;
        g_strFolder = folder;
    }
    // The line break comes first and none follows, so the caller can complete the row by appending
    // text that begins with a comma. Two images give "\n0,a.bmp" and "\n1,b.bmp".
    text += "\n" + std::to_string(*counter) + "," + g_strImageFile;
    ++*counter;
    (void)WriteResultToCSVEx(csv, text);
    return true;
}

/// Writes a page as BMP (kind 0) or JPEG (kind 1) under the source's name plus the suffix.
void writeOutputImage(const LVIMG* page, ImageDescription* desc, std::int32_t kind,
                      const fs::path& source, const fs::path& folder, const char* suffixStem)
{
    // A crop or thumbnail without a page, or an unknown image kind, writes no file and reports
    // nothing.
    if (page == nullptr || (kind != kTestImageBmp && kind != kTestImageJpeg)) {
        return;
    }
    fs::path out;
    if (MakeFilePath(source, folder,
                     std::string(suffixStem) + (kind == kTestImageBmp ? ".bmp" : ".jpg"),
                     &out) != 0) {
        return;
    }
    if (kind == kTestImageBmp) {
        (void)WriteLVIMGToBMP(page, out.c_str());
    } else if (desc != nullptr) {
        (void)WriteLVIMGToJPEG(page, desc, kJpegQuality, 0, &out);
    }
}

/// An 8-bit gray view (std::malloc'ed pixels, rows padded to 4 bytes) of an 8 or 32-bit page.
bool grayViewOf(const LVIMG* page, std::int32_t dpi, _P2IIMG* out)
{
    *out = _P2IIMG{};
    if (page == nullptr || page->data == nullptr) {
        return false;
    }
    // Depth 40 is handled like 8, with one byte per pixel. Depth 24 is refused further down, which
    // is why callers relabel it as 32 first.
    if (page->depth == 8 || page->depth == 40) {
        // Rounds up to a multiple of 4: a width of 1001 gives 1004. The extra byte in the
        // allocation keeps its size above zero, so a null result means a failed allocation.
        const std::int32_t rowBytes = (page->width + 3) / 4 * 4;
        auto* data = static_cast<std::uint8_t*>(
            std::calloc(static_cast<std::size_t>(rowBytes) * page->height + 1, 1));
        if (data == nullptr) {
            return false;
        }
        for (std::int32_t y = 0; y < page->height; ++y) {
            std::memcpy(data + static_cast<std::size_t>(y) * rowBytes,
                        page->data + static_cast<std::size_t>(y) * page->rowBytes,
                        static_cast<std::size_t>(page->width));
        }
        out->data = data;
        out->depth = 8;
        out->rowBytes = rowBytes;
    } else if (page->depth == 32) {
        // 24-bit rows of R, G, B padded to 4 bytes, the form the gray conversion reads
        const std::int32_t rowBytes = (3 * page->width + 3) / 4 * 4;
        std::unique_ptr<std::uint8_t[]> rgb(new (
            std::nothrow) std::uint8_t[static_cast<std::size_t>(rowBytes) * page->height + 1]());
        if (!rgb) {
            return false;
        }
        for (std::int32_t y = 0; y < page->height; ++y) {
            const std::uint8_t* in = page->data + static_cast<std::size_t>(y) * page->rowBytes;
            std::uint8_t* o = rgb.get() + static_cast<std::size_t>(y) * rowBytes;
            for (std::int32_t x = 0; x < page->width; ++x) {
                // Byte 0 of each 32-bit pixel is dropped and the three colour bytes move to the
                // front.
                o[3 * x] = in[4 * x + 1];
                o[3 * x + 1] = in[4 * x + 2];
                o[3 * x + 2] = in[4 * x + 3];
            }
        }
        _P2IIMG view;
        view.data = rgb.get();
        view.depth = 24;
        view.width = page->width;
        view.height = page->height;
        view.rowBytes = rowBytes;
        view.size = static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(page->height);
        view.endX = page->width - 1;
        view.endY = page->height - 1;
        // The conversion allocates the gray pixels and sets their row length; the temporary colour
        // rows are released at the end of this branch.
        if (ConvRGB2GrayN(&view, out) != 0) {
            return false;
        }
    } else {
        return false;
    }
    out->width = page->width;
    out->height = page->height;
    // Uses the row length set by whichever branch ran, so it has to come after both.
    out->size =
        static_cast<std::uint32_t>(out->rowBytes) * static_cast<std::uint32_t>(page->height);
    out->startX = 0;
    out->startY = 0;
    out->endX = page->width - 1;
    out->endY = page->height - 1;
    out->xRes = dpi;
    out->yRes = dpi;
    return true;
}

/// LEVEL 1 for one image; false ends the run.
bool orientationTest(const fs::path& path, const std::string& name, std::FILE* muki,
                     const lv::muki::PageSettings& settings)
{
    _P2IIMG gray;
    if (GetTestMukiImage(&gray, path) != 0) {
        return false;
    }
    DescPtr desc(NewImageDescription());
    LVIMG* raw = nullptr;
    // Without a description the conversion is skipped and -108 leads to the failure path below,
    // after the gray pixels have been freed.
    const std::int32_t made = desc ? P2IIMG2LVIMG(&gray, &raw) : -108;
    PagePtr page(raw);
    // The page has been built by now, so the gray pixels are freed on success and failure alike.
    // The view's resolution fields are still valid and are read below.
    std::free(gray.data);
    if (made != 0) {
        return false;
    }
    getImageDesHandle(desc.get(), &gray);
    std::int32_t code = 0;
    const std::uint64_t start = TimeCounterNow();
    const std::int16_t r = LvSvcGetDocDir(page.get(), desc.get(), 0, &code, settings);
    const std::uint32_t elapsed = GetTimeCounter(start);
    int angle = -1;
    // Codes 1 to 4 become 0, 90, 180 and 270 degrees. A failed detection or any other code is
    // recorded as -1 and does not end the run.
    if (r == 0 && code >= 1 && code <= 4) {
        angle = (code - 1) * 90;
    }
    if (muki != nullptr) {
        // The time is measured in microseconds and written in whole milliseconds.
        std::fprintf(muki, "%s, %3d, %4d\n", name.c_str(), angle, static_cast<int>(elapsed / 1000));
    }
    return true;
}

/// LEVEL 2 for one image; false ends the run.
bool depthTest(const fs::path& path, const std::string& name)
{
    LVIMG* rawPage = nullptr;
    ImageDescription* rawDesc = nullptr;
    // Both outputs are disposed of here because a failing read may have filled only one of them,
    // and no smart pointer owns them yet.
    if (ReadToLVIMG(&rawPage, &rawDesc, path.c_str()) != 0 || rawPage == nullptr ||
        rawDesc == nullptr) {
        DisposeLVIMG(rawPage);
        DisposeImageDescription(rawDesc);
        return false;
    }
    PagePtr page(rawPage);
    DescPtr desc(rawDesc);
    // Only the label changes, not the pixels; page and description have to agree on it before the
    // views are made.
    if (page->depth == 24) {
        page->depth = 32;
    }
    if (desc->depth == 24) {
        desc->depth = 32;
    }
    // The resolution from the settings replaces the file's own, and a missing key sets it to 0.
    const std::int32_t dpi = testParamInt("SCAN_SETTING", "DPI", 0);
    desc->hRes = dpi;
    desc->vRes = dpi;
    const std::int32_t scanType = testParamInt("DEPTH", "SCANTYPE", 0);
    const std::int32_t scannerKind = testParamInt("DEPTH", "SCANNER", 0);
    const std::int32_t level = testParamInt("DEPTH", "LEVEL", 0);
    const std::int32_t function = testParamInt("DEPTH", "FUNCTION", 0);

    // The gray copy gets a description of its own, filled from the colour one first, so that the
    // conversion does not alter the colour page's description.
    DescPtr grayDesc(NewImageDescription());
    LVIMG* rawGray = nullptr;
    if (grayDesc) {
        *grayDesc = *desc;
        (void)GetGrayScaleCopy(page.get(), &rawGray, grayDesc.get());
    }
    PagePtr gray(rawGray);
    _P2IIMG colourView;
    _P2IIMG grayView;
    (void)LVIMG2P2IIMG(page.get(), desc.get(), &colourView);
    // The null test comes first because the gray copy may have failed. Functions 2 and 3 then
    // receive a null gray view and still run.
    const bool haveGray = gray && LVIMG2P2IIMG(gray.get(), grayDesc.get(), &grayView) == 0;
    _P2IDOptG option;
    option.word[0] = scanType == 1 ? 1 : 0;
    // A copy, because functions 1 and 2 take the level by address and could change it.
    std::int32_t levelValue = level;
    long result = 0;
    switch (function) {
        case 1:
            result = P2iGetBestDepth(&colourView, &levelValue, 0, 0);
            break;
        case 2:
            result =
                P2iGetBestDepthEx(&colourView, &levelValue, haveGray ? &grayView : nullptr, option);
            break;
        case 3: {
            // Only -2, -1, 1 and 2 pass through; a level of 5, for instance, becomes 0. The other
            // functions receive the level as it was read.
            const int reduced =
                (level == -2 || level == -1 || level == 1 || level == 2) ? level : 0;
            result = P2iGetBestDepthEx2(&colourView, scannerKind == 16 ? 16 : 0, reduced, 0, 0,
                                        haveGray ? &grayView : nullptr, option);
            break;
        }
        default:
            // Any function number other than 1 to 3, including a missing key, ends up here. This
            // path works on pages and descriptions instead of views.
            result = QDGetColorMode(page.get(), desc.get(), gray.get(), grayDesc.get(), scanType,
                                    scannerKind, level);
            break;
    }
    (void)WriteResultToCSV(name.c_str(), result);
    return true;
}

}  // namespace

std::int32_t GetTestMukiImage(_P2IIMG* outGray, const fs::path& path)
{
    if (outGray == nullptr) {
        return -1;
    }
    *outGray = _P2IIMG{};
    // the LOG keys come from the file the run's settings were read from
    const std::string file = TestInfoFilePath().string();
    // Null when the settings came from no file. The pointer refers to the string above, which must
    // stay in scope for both reads.
    const char* from = file.empty() ? nullptr : file.c_str();
    char mode[16] = {};
    (void)GetPrivateProfileStringWithFileName("LOG", "FileMode", "jpg", mode, sizeof mode, from);
    const int dpi = GetPrivateProfileIntWithFileName("LOG", "ImageDpi", 150, from);
    std::string kind(mode);
    for (char& c : kind) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    LVIMG* rawPage = nullptr;
    ImageDescription* rawDesc = nullptr;
    // The setting alone chooses the reader, not the extension of the file. Values other than jpg
    // and bmp, jpeg among them, are refused.
    if (kind == "jpg") {
        // a picture from the file's JPEG data, whatever its name says
        void* data = nullptr;
        std::uint32_t size = 0;
        if (ReadScanTempFile(path, &data, &size) != 0) {
            return -1;
        }
        const std::int32_t r =
            QTJPEG_ReadJPEG(static_cast<const std::uint8_t*>(data), size, &rawDesc, &rawPage);
        // Freed before the result is checked, so a failed decode does not leave the file's bytes
        // behind.
        std::free(data);
        if (r != 0) {
            return -1;
        }
    } else if (kind == "bmp") {
        if (getGrayP2IIMGFromBMP(path, outGray) != 0) {
            return -1;
        }
        // Replaces the resolutions stored in the BMP file, so both formats reach the orientation
        // test with the configured value.
        outGray->xRes = outGray->yRes = dpi;
        return 0;
    } else {
        return -1;
    }
    PagePtr page(rawPage);
    DescPtr desc(rawDesc);
    // The decoder may label the page 24, a depth grayViewOf does not accept.
    if (page && page->depth == 24) {
        page->depth = 32;
    }
    return grayViewOf(page.get(), dpi, outGray) ? 0 : -1;
}

std::int32_t getGrayP2IIMGFromBMP(const fs::path& path, _P2IIMG* out)
{
    if (out == nullptr) {
        return -1;
    }
    *out = _P2IIMG{};
    LVIMG* rawPage = nullptr;
    ImageDescription* rawDesc = nullptr;
    if (ReadToLVIMG(&rawPage, &rawDesc, path.c_str()) != 0) {
        DisposeLVIMG(rawPage);
        DisposeImageDescription(rawDesc);
        return -1;
    }
    PagePtr page(rawPage);
    DescPtr desc(rawDesc);
    if (page && page->depth == 24) {
        page->depth = 32;
    }
    if (!desc || !grayViewOf(page.get(), desc->hRes, out)) {
        return -1;
    }
    // The helper sets both resolutions to the horizontal one, so the vertical one has to be put
    // right afterwards.
    out->yRes = desc->vRes;
    return 0;
}

void getImageDesHandle(ImageDescription* desc, const _P2IIMG* view)
{
    if (desc != nullptr && view != nullptr) {
        desc->hRes = view->xRes;
        desc->vRes = view->yRes;
    }
}

// The caller's path buffer is filled even when the result is -1 for an empty setting. A path that
// exists nowhere or matches nothing gives 0 with an empty list, so callers have to check the list
// as well.
std::int32_t getImagePath(std::vector<fs::path>* out, char* path, unsigned long size)
{
    if (out == nullptr || path == nullptr || size == 0) {
        return -1;
    }
    out->clear();
    const std::string file = (lv::paths::preferencesDir() / "TestMuki.plist").string();
    (void)GetPrivateProfileStringWithFileName("LOG", "InputImagePath", "", path, size,
                                              file.c_str());
    char mode[16] = {};
    (void)GetPrivateProfileStringWithFileName("LOG", "FileMode", "jpg", mode, sizeof mode,
                                              file.c_str());
    if (path[0] == '\0') {
        return -1;
    }
    // The extension is compared with its dot: FileMode jpg accepts a.JPG but not a.jpeg.
    const std::string wanted = std::string(".") + mode;
    const auto matches = [&](const fs::path& p) {
        return equalsIgnoringCase(p.extension().string(), wanted);
    };
    const fs::path input(path);
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
        for (const fs::path& entry : ListFolder(input)) {
            if (!fs::is_directory(entry, ec) && matches(entry)) {
                out->push_back(entry);
            }
        }
    } else if (fs::exists(input, ec) && matches(input)) {
        out->push_back(input);
    }
    return 0;
}

std::int32_t getP2IIMGFromBMP(const fs::path& path, _P2IIMG* out)
{
    if (out == nullptr) {
        return -1;
    }
    *out = _P2IIMG{};
    BmpFileHeader file;
    BmpInfoHeader info;
    std::uint8_t* extra = nullptr;
    std::uint8_t* pixels = nullptr;
    if (GetFileInfo(path, &file, &info, &extra, &pixels) != 0) {
        return -1;
    }
    std::free(extra);
    _P2IIMG view;
    view.data = pixels;
    view.depth = info.biBitCount;
    view.width = info.biWidth;
    // Only the size is needed here, because GetFileInfo has already turned the rows top-down.
    view.height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    // GetFileInfo sets the image size to its own row length times the rows, so dividing gives that
    // length back. An 8-bit image 1001 pixels wide with 100 rows has 100800 / 100 = 1008 bytes per
    // row.
    view.rowBytes =
        static_cast<std::int32_t>(info.biSizeImage / static_cast<std::uint32_t>(view.height));
    view.size = info.biSizeImage;
    view.endX = view.width - 1;
    view.endY = view.height - 1;
    // The pixel block passes to the caller here. On the other path the conversion makes a new one
    // and the file's block is freed.
    if (view.depth == 8) {
        *out = view;  // the file's own pixels
        return 0;
    }
    const std::int32_t r = view.depth == 24 ? ConvRGB2GrayN(&view, out) : -1;
    std::free(pixels);
    if (r != 0) {
        *out = _P2IIMG{};
        return -1;
    }
    return 0;
}

std::int32_t PaperCrop_TP_process1(const fs::path& path, const fs::path& outFolder, LVIMG* page,
                                   ImageDescription* desc, bool front, std::int32_t productId,
                                   std::int32_t imageKind, const fs::path& csv)
{
    if (startRow(&g_nCropRowID, csv, outFolder, kCropHeader)) {
        // the crop replaces this with its skew and corners, or its error text; a crop that
        // stops before either leaves it empty, so the row is never written twice
        g_strCSVInfo = std::string();
    }
    LVIMG* cut = nullptr;
    // Passed by address, so the writer below uses d instead of desc to pick up whatever the crop
    // left there.
    ImageDescription* d = desc;
    const std::int32_t r = desc != nullptr ? PaperCrop(page, &d, 1, front ? 1 : 0, productId, &cut)
                                           : kPaperCropBadArgument;
    if (r != 0) {
        DisposeLVIMG(page);  // the crop took it only on success
    }
    if (g_strCSVInfo.has_value()) {
        if (!g_strCSVInfo->empty()) {
            (void)WriteResultToCSVEx(csv, *g_strCSVInfo);
        }
        // Back to no value, the state outside a row; the empty string set above marks that a row
        // is waiting for its text.
        g_strCSVInfo.reset();
    }
    // Owns the cut page whether or not it gets written.
    PagePtr out(cut);
    if (r == 0) {
        writeOutputImage(out.get(), d, imageKind, path, outFolder, front ? "_r_Front" : "_r_back");
    }
    return r;
}

// The range test comes before the cast to 8 bits; without it 270 would wrap to 14 and take a
// long-page model's tuning.
std::int32_t ProductIdOfScanner(std::int32_t scanner)
{
    // The long-page models have crop tunings of their own; every other type takes the
    // K6200's.
    const lv::models::ScannerModel* m =
        scanner >= 0 && scanner <= 0xff
            ? lv::models::modelForDeviceType(static_cast<std::uint8_t>(scanner))
            : nullptr;
    if (m != nullptr && m->longPages) {
        return m->productId;
    }
    return lv::models::firstModelOfClass(lv::models::DeviceClass::LvDevCtlK6200).productId;
}

std::int32_t PaperCrop_TP_process(const fs::path& path, std::int32_t scanner, std::int32_t face,
                                  const fs::path& outFolder, std::int32_t imageKind,
                                  const fs::path& csv)
{
    if (path.empty() || outFolder.empty() || csv.empty()) {
        return -1;
    }
    g_urlCSVFullPath = csv;
    g_strImageFile = path.filename().string();
    LVIMG* page = nullptr;
    ImageDescription* rawDesc = nullptr;
    (void)ReadLVIMGFromPath(&page, &rawDesc, path);
    DescPtr desc(rawDesc);
    const std::int32_t productId = ProductIdOfScanner(scanner);
    const std::int32_t r = PaperCrop_TP_process1(path, outFolder, page, desc.get(),
                                                 face == kTestFaceFront, productId, imageKind, csv);
    // Cleared so that no row can be started or written outside a test.
    g_urlCSVFullPath.clear();
    g_strImageFile.clear();
    return r;
}

// Takes ownership of the page in every case, unlike the crop test; the description stays with the
// caller. The return value tells only how freeing the thumbnail went, while the result of making
// it appears in the row.
std::int32_t P2iMakeThumbnail_TP_DoImgProcess(const fs::path& path, const fs::path& outFolder,
                                              LVIMG* rawPage, ImageDescription* desc,
                                              std::int32_t imageKind, const fs::path& csv)
{
    PagePtr page(rawPage);
    const bool row = startRow(&g_nThumbRowID, csv, outFolder, kThumbHeader);
    _P2IIMG view;
    if (page && desc != nullptr) {
        (void)LVIMG2P2IIMG(page.get(), desc, &view);
    }
    _P2IIMG thumb;
    const std::uint64_t start = TimeCounterNow();
    // Called with an empty view when the image could not be read, so that its result still
    // completes the row. The clock covers this call alone, not the reading or writing of files.
    const std::int32_t r = P2iMakeThumbnail(&view, &thumb);
    const std::uint32_t elapsed = GetTimeCounter(start);
    if (row) {
        const std::string text =
            r == 0 ? std::string(",") + kThumbMark + "," + std::to_string(elapsed)
                   : ",Error:" + std::to_string(r) + ":Can't Memory Free! (P2iMakeThumbnail)";
        (void)WriteResultToCSVEx(csv, text);
    }
    if (r == 0) {
        LVIMG* rawThumb = nullptr;
        DescPtr thumbDesc(NewImageDescription());
        if (thumbDesc && P2IIMG2LVIMG(&thumb, &rawThumb) == 0) {
            PagePtr thumbPage(rawThumb);
            // The source's description is copied first and the fields that differ for the
            // thumbnail are then overwritten; in the opposite order the copy would undo them.
            if (desc != nullptr) {
                *thumbDesc = *desc;
            }
            thumbDesc->hRes = thumb.xRes;
            thumbDesc->vRes = thumb.yRes;
            thumbDesc->depth = static_cast<std::int16_t>(thumb.depth);
            thumbDesc->width = static_cast<std::uint16_t>(thumb.width);
            thumbDesc->height = static_cast<std::uint16_t>(thumb.height);
            thumbDesc->dataSize = thumbPage->size;
            writeOutputImage(thumbPage.get(), thumbDesc.get(), imageKind, path, outFolder, "_r");
        }
    }
    // Has to stay last, because the thumbnail's pixels are read while the output page is made.
    return P2iFreeThumbnailImg(&thumb);
}

std::int32_t P2iMakeThumbnail_TP_process(const fs::path& path, const fs::path& outFolder,
                                         std::int32_t imageKind, const fs::path& csv)
{
    if (path.empty() || outFolder.empty() || csv.empty()) {
        return -1;
    }
    g_urlCSVFullPath = csv;
    g_strImageFile = path.filename().string();
    LVIMG* page = nullptr;
    ImageDescription* rawDesc = nullptr;
    (void)ReadLVIMGFromPath(&page, &rawDesc, path);
    DescPtr desc(rawDesc);
    const std::int32_t r =
        P2iMakeThumbnail_TP_DoImgProcess(path, outFolder, page, desc.get(), imageKind, csv);
    g_urlCSVFullPath.clear();
    g_strImageFile.clear();
    return r;
}

std::int32_t writeCoordtoCSV(double skew, std::uint32_t cornerA, std::uint32_t cornerB)
{
    if (g_urlCSVFullPath.empty() || g_strImageFile.empty()) {
        return -1;
    }
    std::error_code ec;
    // Unlike startRow, this does not restart the numbering when the file has disappeared; only the
    // header line is written again.
    if (g_nCoordRowID == 0 && fs::exists(g_urlCSVFullPath, ec)) {
        fs::remove(g_urlCSVFullPath, ec);
    }
    std::string text;
    if (!fs::exists(g_urlCSVFullPath, ec)) {
        text = "No.,File,Skew,P0(x),P0(y0),P1(x),P1(y),P2(x),P2(y),P3(x),P3(y)";
    }
    // Each half is read as a signed 16-bit value, so 0xFFFF is -1. With 0x00640032 and 0x012C00C8
    // the corners are (100,50) and (300,200), and the row lists (100,50), (100,200), (300,200),
    // (300,50).
    const long xa = static_cast<std::int16_t>(cornerA >> 16);
    const long ya = static_cast<std::int16_t>(cornerA & 0xFFFF);
    const long xb = static_cast<std::int16_t>(cornerB >> 16);
    const long yb = static_cast<std::int16_t>(cornerB & 0xFFFF);
    char row[256];
    std::snprintf(row, sizeof row, "\n%ld,%s,%.3f,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", g_nCoordRowID,
                  g_strImageFile.c_str(), skew, xa, ya, xa, yb, xb, yb, xb, ya);
    ++g_nCoordRowID;
    return WriteResultToCSVEx(g_urlCSVFullPath, text + row);
}

void RunImageTest(void* plugInRef, _A3AttachInterfaceStruct* plugIn,
                  const lv::muki::PageSettings& settings, bool testRootFolder)
{
    const std::int32_t level = testParamInt("LEVEL", nullptr, 0);
    const fs::path mukiPath = lv::paths::userDir(lv::paths::UserDir::Desktop) / "Muki.txt";
    // Opened for writing whatever the level, so each run empties the file. If it cannot be opened,
    // the orientation test still runs but records nothing.
    std::FILE* muki = std::fopen(mukiPath.c_str(), "w");
    const std::int32_t scanner = testParamInt("SCANNER", nullptr, 0);
    std::string outRoot;
    (void)GetTestParamStrValue("FILE_DUMP", "FILE_OUT_PUT_PATH", &outRoot);
    const std::int32_t imageKind = testParamInt("FILE_DUMP", "FILE_OUT_PUT_IMAGE", 0);
    fs::path csv;
    if (!outRoot.empty() && level == 3) {
        csv = fs::path(outRoot) / "Paper_Crop.csv";
    } else if (!outRoot.empty() && level == 5) {
        csv = fs::path(outRoot) / "MakeThumbnail.csv";
    }
    // Read here as a plain root value. If the settings hold a section of that name, the read fails
    // and gives 0, which makes the faces alternate.
    const std::int32_t scanSetting = level == 3 ? testParamInt("SCAN_SETTING", nullptr, 0) : 0;
    std::int32_t face = scanSetting == 2 ? kTestFaceBack : kTestFaceFront;

    std::string root;
    if (GetTestParamStrValue("FILE_DUMP", "FILE_PATH", &root) == 0) {
        ResertFolderPath();
        bool going = true;
        // The list is taken once before the walk, so output folders created during it are not
        // visited.
        std::vector<fs::path> folders = ListBelow(root);
        if (testRootFolder) {
            folders.insert(folders.begin(), fs::path(root));
        }
        for (const fs::path& entry : folders) {
            fs::path outFolder;
            if (!going) {
                break;
            }
            // Files, empty folders and a missing output root are refused here; without an output
            // root no image is tested at any level.
            if (GetAndCreateSubOutFolderPath(outRoot, entry, &outFolder) != 0) {
                continue;
            }
            std::string name;
            for (std::size_t n = 1; going && GetInputImagePathWithIndex(n, entry, &name) == 0;
                 ++n) {
                const fs::path image = entry / name;
                switch (level) {
                    case 1:
                        // Levels 1 and 2 stop the whole run at the first image they cannot
                        // process, while levels 3 and 5 ignore the result and go on.
                        going = orientationTest(image, name, muki, settings);
                        break;
                    case 2:
                        going = depthTest(image, name);
                        break;
                    case 3:
                        (void)PaperCrop_TP_process(image, scanner, face, outFolder, imageKind, csv);
                        // With setting 0 the images are taken as front, back, front and so on. The
                        // face is kept across folders, so a folder with an odd number of images
                        // makes the next one start with the back.
                        if (scanSetting == 0) {
                            face = face == kTestFaceFront ? kTestFaceBack : kTestFaceFront;
                        }
                        break;
                    case 5:
                        (void)P2iMakeThumbnail_TP_process(image, outFolder, imageKind, csv);
                        break;
                    default:
                        break;
                }
            }
        }
        // Level 4 passes through the walk above without touching an image, then does its own walk,
        // because it may need two images at a time.
        if (going && level == 4 && plugInRef != nullptr && plugIn != nullptr) {
            RunCarrierSheetTest(plugInRef, plugIn, testRootFolder);
        }
    }
    ResertFolderPath();
    if (muki != nullptr) {
        std::fclose(muki);
    }
    // Comes last because the tests read their settings from this dictionary for each image.
    CloseTestInfoPlist();
}

void DoTPProcess(bool testImage, bool frontFace, std::uint32_t pageIndex, void* plugInRef,
                 _A3AttachInterfaceStruct* plugIn, const lv::muki::PageSettings& settings)
{
    // The settings file is read only when the switch is on. It is opened before the page is
    // checked, so the early return below has to release it, while RunImageTest releases it by
    // itself.
    if (!testImage || OpenTestInfoPlist() != 0) {
        return;
    }
    if (!frontFace || pageIndex != 0) {
        CloseTestInfoPlist();
        return;
    }
    RunImageTest(plugInRef, plugIn, settings);
}
