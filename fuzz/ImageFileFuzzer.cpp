// Fuzz target: image files (JPEG, PNG, BMP, PNM) as users and other applications hand them
// over, through the platform reader and the page reader above it.
#include "FuzzFile.h"

#include "lvcore/LVIMG.h"
#include "lvcore/ReadImage.h"
#include "lvplat/ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t kMaxDecodeBytes = 64u << 20;  // keeps each input quick

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = lv::fuzz::scratch().write("image", data, size);
    lv::plat::ImageFileInfo info;
    if (lv::plat::readImageFileInfo(file, info) == lv::plat::ImageFileStatus::Ok) {
        std::vector<std::uint8_t> rows;
        (void)lv::plat::readImageFile(
            file, kMaxDecodeBytes,
            [&rows](const lv::plat::ImageFileInfo& header, std::size_t& rowBytes) {
                rowBytes =
                    (std::size_t{header.width} * static_cast<std::size_t>(header.depth) + 7) / 8;
                if (header.depth >= 24) {
                    rowBytes = std::size_t{header.width} * 4;
                }
                rows.resize(rowBytes * header.height);
                return rows.data();
            });
    }
    ImageDescription* desc = nullptr;
    LVIMG* page = nullptr;
    if (ReadToLVIMG(&page, &desc, file.c_str()) == 0) {
        DisposeLVIMG(page);
    }
    DisposeImageDescription(desc);
    return 0;
}
