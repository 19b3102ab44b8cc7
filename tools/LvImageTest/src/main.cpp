// LvImageTest: the page engines over a folder of scans, for tuning their settings.
//
//   LvImageTest [--scanner N] FOLDER
//       For every BMP or JPEG file at any depth below FOLDER (sorted by path), one line: the
//       document's cut box (four corners in the scan), the cut page's size, the skew, the
//       colour judgement (32 colour, 8 gray, 1 black and white), the blank judgement and the
//       time the page took.
//   LvImageTest [--level N] [--settings FILE] --out OUTPUT FOLDER
//       The image test mode's run over FOLDER and the folders below it, its result files
//       (and images) written into OUTPUT. The settings come from FILE, else from the user's
//       test preference file when there is one: every section of it, the LOG keys of the
//       orientation test and the crop engine's COMMON switches included; --level chooses
//       the test (1 orientation, 2 colour, 3 crop, 4 carrier sheet, 5 thumbnails).
//
// Exit status 0, 1 for a usage error, 2 when FOLDER, OUTPUT or FILE cannot be used.
#include "lvcore/A3AttachInterface.h"
#include "lvcore/LVIMG.h"
#include "lvcore/PageImageServices.h"
#include "lvcore/TraceLog.h"
#include "lvcrop/CropTypes.h"
#include "lvcrop/PaperCrop.h"
#include "lvimagetest/ImageTest.h"
#include "lvimagetest/TestFiles.h"
#include "lvimagetest/TestParams.h"
#include "lvorient/EngineProfile.h"
#include "lvorient/PlistCropHost.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace {

constexpr int kUsage = 1;
constexpr int kUnusable = 2;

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

struct Options
{
    int level = -1;  // -1: the report
    int scanner = 0;
    std::string settings;
    std::string out;
    std::string folder;
};

// The crop engine's host for a run over a settings file of its own: the image-test
// preferences are read from that file, everything else as in the manager.
class SettingsFileCropHost final : public lv::crop::CropHost
{
public:
    SettingsFileCropHost(lv::crop::CropHost& base, std::string file)
        : m_base(base), m_file(std::move(file))
    {
    }
    int profileInt(lv::crop::ProfileFile file, const char* section, const char* key,
                   int def) override
    {
        if (file != lv::crop::ProfileFile::ImageTest) {
            return m_base.profileInt(file, section, key, def);
        }
        return GetPrivateProfileIntWithFileName(section, key, def, m_file.c_str());
    }
    int profileString(lv::crop::ProfileFile file, const char* section, const char* key,
                      const char* def, char* out, unsigned long size) override
    {
        if (file != lv::crop::ProfileFile::ImageTest) {
            return m_base.profileString(file, section, key, def, out, size);
        }
        return GetPrivateProfileStringWithFileName(section, key, def, out, size, m_file.c_str());
    }
    std::filesystem::path resourcePath(const char* name) override
    {
        return m_base.resourcePath(name);
    }

private:
    lv::crop::CropHost& m_base;
    std::string m_file;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: LvImageTest [--scanner N] FOLDER\n"
                 "       LvImageTest [--level N] [--settings FILE] --out OUTPUT FOLDER\n");
    return kUsage;
}

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = a == "--level" || a == "--settings" || a == "--out" || a == "--scanner";
        if (valued && i + 1 >= argc) {
            return false;
        }
        if (a == "--level") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 1 || n > 5) {
                return false;
            }
            o->level = static_cast<int>(n);
        } else if (a == "--scanner") {
            char* end = nullptr;
            o->scanner = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end != 0) {
                return false;
            }
        } else if (a == "--settings") {
            o->settings = argv[++i];
        } else if (a == "--out") {
            o->out = argv[++i];
        } else if (!a.empty() && a[0] != '-' && o->folder.empty()) {
            o->folder = a;
        } else {
            return false;
        }
    }
    const bool run = o->level != -1 || !o->settings.empty() || !o->out.empty();
    return !o->folder.empty() && (!run || !o->out.empty());
}

/// The colour and blank judgements of a page (on its gray copy for colour pages).
void judge(const LVIMG* page, const ImageDescription* desc, int* colour, bool* blank)
{
    *colour = page->depth == 32 ? 32 : page->depth == 1 ? 1 : 8;
    *blank = false;
    PagePtr gray;
    DescPtr grayDesc(NewImageDescription());
    if (!grayDesc) {
        return;
    }
    *grayDesc = *desc;
    const LVIMG* grayPage = page;
    if (page->depth == 32) {
        LVIMG* raw = nullptr;
        if (GetGrayScaleCopy(page, &raw, grayDesc.get()) != 0) {
            return;
        }
        gray.reset(raw);
        grayPage = raw;
        *colour = QDGetColorMode(page, desc, grayPage, grayDesc.get(), 0, 0, 1);
    }
    std::int32_t count = 0;
    *blank = QDIsWhitePage(grayPage, grayDesc.get(), 0, &count) == 1;
}

/// One report line for an image file; false when the file cannot be read.
bool report(const fs::path& path, std::int32_t productId)
{
    LVIMG* raw = nullptr;
    ImageDescription* rawDesc = nullptr;
    if (ReadLVIMGFromPath(&raw, &rawDesc, path) != 0) {
        std::printf("%s  unreadable\n", path.c_str());
        return false;
    }
    PagePtr page(raw);
    DescPtr desc(rawDesc);
    const std::uint64_t start = TimeCounterNow();
    // the crop's own result text carries the skew and the corners it cut along
    g_strCSVInfo = std::string();
    LVIMG* cut = nullptr;
    ImageDescription* d = desc.get();
    const std::int32_t r = PaperCrop(page.get(), &d, 1, 1, productId, &cut);
    const std::string cropText = g_strCSVInfo.value_or(std::string());
    g_strCSVInfo.reset();
    if (r == 0) {
        (void)page.release();  // the crop took it
        page.reset(cut);
    }
    int colour = 0;
    bool blank = false;
    judge(page.get(), desc.get(), &colour, &blank);
    const double ms = GetTimeCounter(start) / 1000.0;

    double skew = 0;
    long c[8] = {};
    const bool corners =
        r == 0 && std::sscanf(cropText.c_str(), ",%lf,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", &skew,
                              &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) == 9;
    std::string box;
    char text[256];
    if (corners) {
        std::snprintf(text, sizeof text,
                      "box (%ld,%ld) (%ld,%ld) (%ld,%ld) (%ld,%ld)  size %dx%d  skew %.3f", c[0],
                      c[1], c[2], c[3], c[4], c[5], c[6], c[7], page->width, page->height, skew);
        box = text;
    } else {
        std::snprintf(text, sizeof text, "no cut (%d%s)  size %dx%d  skew -", static_cast<int>(r),
                      cropText.c_str(), page->width, page->height);
        box = text;
    }
    std::printf("%s  %s  colour %d  blank %s  %.1f ms\n", path.c_str(), box.c_str(), colour,
                blank ? "yes" : "no", ms);
    return true;
}

int runReport(const Options& o)
{
    std::error_code ec;
    if (!fs::is_directory(o.folder, ec)) {
        std::fprintf(stderr, "LvImageTest: %s is not a folder\n", o.folder.c_str());
        return kUnusable;
    }
    std::vector<fs::path> files;
    for (const fs::path& p : ListBelow(o.folder)) {
        if (!fs::is_directory(p, ec) && IsTestImageName(p.filename().string())) {
            files.push_back(p);
        }
    }
    for (const fs::path& p : files) {
        (void)report(p, ProductIdOfScanner(o.scanner));
    }
    return 0;
}

/// The carrier-sheet plug-in of the install tree: its library and function table, or nulls.
void* openPlugIn(_A3AttachInterfaceStruct** table)
{
    *table = nullptr;
    const fs::path library =
        lv::paths::mainBundle() / "Contents/PlugIns/P2IPAIRSET.bundle/Contents/MacOS/P2IPAIRSET";
    void* handle = lv::plat::openLibrary(library, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    const auto make = lv::plat::findFunction<A3FactoryFunction>(handle, "A3Factory");
    void* instance = make != nullptr ? make(nullptr, &kA3AttachPlugInType) : nullptr;
    if (instance == nullptr) {
        (void)lv::plat::closeLibrary(handle);
        return nullptr;
    }
    auto* t = *static_cast<_A3AttachInterfaceStruct**>(instance);
    void* iface = nullptr;
    (void)t->myQueryInterface(instance, kA3AttachInterface, &iface);
    t->myRelease(instance);
    if (iface == nullptr) {
        (void)lv::plat::closeLibrary(handle);
        return nullptr;
    }
    (void)t->Construct(iface);
    *table = t;
    return handle;
}

int runTest(const Options& o)
{
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (!fs::is_directory(o.folder, ec) || !fs::is_directory(o.out, ec)) {
        std::fprintf(stderr, "LvImageTest: the image or output folder cannot be used\n");
        return kUnusable;
    }
    lv::plist::Value settings{lv::plist::Dict{}};
    const fs::path file = o.settings.empty() ? ImageTestPlistPath() : fs::path(o.settings);
    fs::path source;  // the file the settings came from
    if (!o.settings.empty() || fs::exists(file, ec)) {
        if (lv::plist::readFile(file, &settings) != 0 || !settings.isDict()) {
            std::fprintf(stderr, "LvImageTest: %s is not a settings file\n", file.c_str());
            return kUnusable;
        }
        source = fs::absolute(file);
    }
    lv::plist::Dict& root = *settings.asDict();
    if (o.level != -1) {
        root["LEVEL"] = o.level;
    }
    lv::plist::Dict dump;
    if (const lv::plist::Value* old = settings.find("FILE_DUMP"); old != nullptr && old->isDict()) {
        dump = *old->asDict();
    }
    dump["FILE_PATH"] = fs::absolute(o.folder).lexically_normal().string();
    dump["FILE_OUT_PUT_PATH"] = fs::absolute(o.out).lexically_normal().string();
    root["FILE_DUMP"] = dump;
    if (SetTestInfo(settings, source) != 0) {
        return kUnusable;
    }
    _A3AttachInterfaceStruct* table = nullptr;
    void* plugIn = testParamInt("LEVEL", nullptr, 0) == 4 ? openPlugIn(&table) : nullptr;
    if (testParamInt("LEVEL", nullptr, 0) == 4 && plugIn == nullptr) {
        std::fprintf(stderr, "LvImageTest: the carrier-sheet plug-in is not installed\n");
    }
    // no job and no settings store here: the orientation level reads the values a closed
    // store gives
    RunImageTest(plugIn, table, lv::muki::PageSettings{}, true);
    (void)lv::plat::closeLibrary(plugIn);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        return usage();
    }
    // no trace ring here (it belongs to the manager), so the engines' records are switched
    // off instead of being reported as undeliverable on the standard output
    dwTrcOnOffFlg = 0;
    // the crop engine's settings come from the same preference files as in the manager,
    // its image-test switches from the settings file when one is named
    lv::orient::PlistCropHost plistHost;
    std::error_code ec;
    SettingsFileCropHost fileHost(plistHost, fs::absolute(o.settings, ec).string());
    lv::crop::setCropHost(o.settings.empty() ? static_cast<lv::crop::CropHost*>(&plistHost)
                                             : &fileHost);
    const int status =
        o.level == -1 && o.settings.empty() && o.out.empty() ? runReport(o) : runTest(o);
    lv::crop::setCropHost(nullptr);
    return status;
}
