// The orientation entry's answer for one gray page, in a unit of its own: the entry's header and
// the recognition library's name its engine entries' types alike.
#include "OrientationEntryDecide.h"

#include "lvcore/LVIMG.h"
#include "lvcore/OcrLibraryState.h"
#include "lvdudoru/P2icMuki.h"
#include "lvmuki/DocDir.h"

#include <cstring>
#include <memory>

namespace lv::bench {

LvimgPtr lvimgOf(const lv::orienttest::GrayPage& gray, ImageDescription* desc)
{
    LVIMG* raw = nullptr;
    const Rect bounds{0, 0, static_cast<std::int16_t>(gray.height),
                      static_cast<std::int16_t>(gray.width)};
    if (CreateNewLVIMGPtr(&raw, &bounds, 8) != 0) {
        return nullptr;
    }
    LvimgPtr page(raw);
    for (int y = 0; y < gray.height; ++y) {
        std::memcpy(raw->data + static_cast<std::size_t>(y) * raw->rowBytes,
                    gray.pixels.data() + static_cast<std::size_t>(y) * gray.bpl,
                    static_cast<std::size_t>(gray.width));
    }
    *desc = ImageDescription{};
    desc->width = static_cast<std::uint16_t>(gray.width);
    desc->height = static_cast<std::uint16_t>(gray.height);
    desc->hRes = gray.dpi;
    desc->vRes = gray.dpi;
    desc->depth = 8;
    desc->dataSize = raw->size;
    return page;
}

void useStartedLibraries()
{
    g_bIsLoadLibrary = true;
    ANALYSIS_exist = true;
    ABBYY_exist = true;
    pic_size_judg = true;  // the profile's small-page rule, as the entry reads it
    judge_size = 21.6;
}

int entryDecision(const lv::orienttest::GrayPage& gray, int language, bool searchable)
{
    ImageDescription desc{};
    const LvimgPtr page = lvimgOf(gray, &desc);
    if (!page) {
        return -1;
    }
    lv::muki::PageSettings settings;
    settings.languageMode = language;
    settings.searchable = searchable;
    settings.englishEdition = true;
    std::int32_t dir = -1;
    if (LvSvcGetDocDir(page.get(), &desc, -1, &dir, settings) != 0) {
        return -1;
    }
    return dir;
}

}  // namespace lv::bench
