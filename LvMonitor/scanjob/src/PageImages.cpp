// The page images of scanned PDF files through the PDF-to-images bundle.
#include "lvscanjob/PageImages.h"

#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"

#include <string>

namespace lv::scanjob {

namespace fs = std::filesystem;

namespace {

// Turns a list of PDF files into page images by calling a function looked up in a bundle that is
// loaded at run time. The function hands image paths back through a callback, which appends them
// to the caller's vector.
constexpr std::int16_t kConvertFailed = 80;

void appendImage(void* context, const char* path)
{
    if (path != nullptr) {
        static_cast<std::vector<fs::path>*>(context)->emplace_back(path);
    }
}

}  // namespace

std::int16_t convertPDFToImagesWithBundle(const std::vector<fs::path>& pdfs,
                                          std::vector<fs::path>* images)
{
    if (images == nullptr) {
        return kConvertFailed;
    }
    const fs::path bundle = lv::paths::bundlesDir() / "LvPDF2Image.bundle";
    const std::optional<fs::path> library = lv::plat::bundleExecutable(bundle);
    if (!library) {
        return kConvertFailed;
    }
    // kept loaded: a bundle is opened for the life of the process
    void* handle = lv::plat::openLibrary(*library, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    const auto convert = lv::plat::findFunction<LvPDF2ImagesFn>(handle, "LvPDF2Images");
    if (convert == nullptr) {
        return kConvertFailed;
    }
    std::vector<std::string> paths;
    for (const fs::path& p : pdfs) {
        paths.push_back(p.string());
    }
    // These pointers lead into the strings of paths, so that vector is filled completely first;
    // growing it afterwards could move the strings and leave the pointers dangling.
    std::vector<const char*> list;
    for (const std::string& p : paths) {
        list.push_back(p.c_str());
    }
    // The caller's vector may already hold entries, so success is measured by growth: with 3
    // entries before and 3 after, even a zero return code counts as a failure.
    const std::size_t before = images->size();
    const std::int32_t rc =
        convert(list.data(), static_cast<std::uint32_t>(list.size()), &appendImage, images);
    if (rc == lv::os::dskFulErr) {
        return lv::os::dskFulErr;
    }
    return rc != 0 || images->size() == before ? kConvertFailed : 0;
}

}  // namespace lv::scanjob
