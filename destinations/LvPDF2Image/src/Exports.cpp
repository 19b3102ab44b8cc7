// The bundle's one exported entry, found by name with dlsym.
#include "lvpdf2image/Pdf2Images.h"
#include "lvplat/Errors.h"
#include "lvplat/Export.h"

namespace {

namespace fs = std::filesystem;
using namespace lv::pdf2image;

}  // namespace

LV_EXPORT std::int32_t LvPDF2Images(const char* const* pdfs, std::uint32_t count,
                                    void (*appendImage)(void* context, const char* path),
                                    void* context)
{
    return lv::guardCall("LvPDF2Images", kExportFailed, [&]() -> std::int32_t {
        if (pdfs == nullptr || count == 0) {
            return kNoInput;
        }
        std::vector<std::optional<fs::path>> list;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A null slot has to become nullopt, since building a path from a null pointer is
            // undefined. The run answers kNoInput on reaching it, after the documents before it
            // were handled.
            list.push_back(pdfs[i] != nullptr ? std::optional<fs::path>(pdfs[i]) : std::nullopt);
        }
        fs::path folder;
        if (imageFolder(&folder) != 0) {
            return kExportFailed;
        }
        std::vector<fs::path> images;
        const std::int32_t rc = lv::pdf2image::LvPDF2Images(&list, &images, folder);
        // Paths are reported whatever rc is, so the files of a run that stopped early are still
        // announced. Each pointer belongs to the local images vector: a receiver that keeps the
        // path must copy it during the call.
        if (appendImage != nullptr) {
            for (const fs::path& image : images) {
                appendImage(context, image.c_str());
            }
        }
        return rc;
    });
}
