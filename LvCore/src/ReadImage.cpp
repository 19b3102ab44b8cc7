// Image files read into page images.
#include "lvcore/ReadImage.h"

#include "lvplat/ImageFile.h"

namespace {

// Reads an image file, either its description alone or its pixels too, and reports failures as
// negative codes with 0 for success. Both entry points clear the caller's pointers first and fill
// them only on success, so a failed read hands nothing out. The full read gets its page from a
// callback that runs once the image's size and depth are known.
std::int32_t codeOf(lv::plat::ImageFileStatus status)
{
    using lv::plat::ImageFileStatus;
    switch (status) {
        case ImageFileStatus::Ok:
            return 0;
        case ImageFileStatus::Missing:
            return -43;
        case ImageFileStatus::Unsupported:
            return -4960;
        case ImageFileStatus::TooLarge:
        case ImageFileStatus::OutOfMemory:
            return -108;
        // Shares -50 with any status value not listed here.
        case ImageFileStatus::Corrupt:
            break;
    }
    return -50;
}

ImageDescription* describe(const lv::plat::ImageFileInfo& info)
{
    ImageDescription* desc = NewImageDescription();
    if (desc != nullptr) {
        desc->width = static_cast<std::uint16_t>(info.width);
        desc->height = static_cast<std::uint16_t>(info.height);
        // The page is created with this depth, so a 24-bit image gets 32 bits per pixel; other
        // depths pass unchanged.
        desc->depth = static_cast<std::int16_t>(info.depth == 24 ? 32 : info.depth);
        desc->hRes = static_cast<std::int32_t>(info.xDpi);
        desc->vRes = static_cast<std::int32_t>(info.yDpi);
    }
    return desc;
}

}  // namespace

std::int32_t ReadImageFileInfo(ImageDescription** outDesc, const char* path)
{
    if (outDesc == nullptr || path == nullptr) {
        return 0;
    }
    *outDesc = nullptr;
    lv::plat::ImageFileInfo info;
    const std::int32_t err = codeOf(lv::plat::readImageFileInfo(path, info));
    if (err != 0) {
        return err;
    }
    *outDesc = describe(info);
    return *outDesc != nullptr ? 0 : -108;
}

std::int32_t ReadToLVIMG(LVIMG** outPage, ImageDescription** outDesc, const char* path)
{
    if (outDesc == nullptr || path == nullptr) {
        return 0;
    }
    *outDesc = nullptr;
    // Unlike the two pointers above, a null here is an error, and *outDesc is already null by
    // then.
    if (outPage == nullptr) {
        return -50;
    }
    *outPage = nullptr;
    LVIMG* page = nullptr;
    ImageDescription* desc = nullptr;
    // The callback can only signal failure by returning null, so its actual code is carried out
    // here.
    std::int32_t created = 0;
    const auto status = lv::plat::readImageFile(
        path, kMaxLVIMGBytes,
        [&](const lv::plat::ImageFileInfo& info, std::size_t& rowBytes) -> std::uint8_t* {
            desc = describe(info);
            if (desc == nullptr) {
                created = -108;
                return nullptr;
            }
            // Height comes before width: an image 640 wide and 480 high gives {0, 0, 480, 640}.
            const Rect bounds{0, 0, static_cast<std::int16_t>(info.height),
                              static_cast<std::int16_t>(info.width)};
            created = CreateNewLVIMGPtr(&page, &bounds, desc->depth);
            if (created != 0) {
                return nullptr;
            }
            // The reader needs the page's own row stride, as it is given the page's memory to
            // fill.
            rowBytes = static_cast<std::size_t>(page->rowBytes);
            return page->data;
        });
    // The callback's code wins over the reader's status, which would only reflect the null it was
    // given.
    std::int32_t err = created != 0 ? created : codeOf(status);
    if (err != 0) {
        DisposeLVIMG(page);
        DisposeImageDescription(desc);
        return err;
    }
    // Known only once a page exists, so describe() leaves it unset.
    desc->dataSize = page->size;
    *outPage = page;
    *outDesc = desc;
    return 0;
}
