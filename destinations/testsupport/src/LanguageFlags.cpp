// The language pop-ups' flags against the staged pictures.
#include "lvdesttest/LanguageFlags.h"

#include "lvplat/Paths.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <filesystem>

namespace lv::desttest {

namespace fs = std::filesystem;

namespace {

fs::path stagedFolder() { return lv::paths::mainBundle() / "Contents/Resources/Pictures"; }

}  // namespace

void stagePictures()
{
    fs::create_directories(stagedFolder());
    // Overwriting lets several tests stage into the same install root; without that option a
    // second copy would fail on the files already there.
    fs::copy(LV_PICTURES_DIR, stagedFolder(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string flagsDiffer(const QComboBox& menu, const std::vector<std::string>& pictures)
{
    // Equal counts are settled first, so the loop below can use the menu's index on the list of
    // names without a range check.
    if (menu.count() != static_cast<int>(pictures.size())) {
        return std::to_string(menu.count()) + " items for " + std::to_string(pictures.size()) +
               " pictures";
    }
    for (int i = 0; i < menu.count(); ++i) {
        const std::string& name = pictures[static_cast<std::size_t>(i)];
        const std::string item = "item " + std::to_string(i) + " (" + name + ")";
        const QImage expected(QString::fromStdString((stagedFolder() / name).string()));
        // Checked apart from the menu, so a missing or unreadable staged file is not reported as a
        // wrong flag in the pop-up.
        if (expected.isNull()) {
            return item + ": the staged picture does not load";
        }
        const QIcon icon = menu.itemIcon(i);
        if (icon.isNull() || icon.availableSizes().isEmpty()) {
            return item + " shows no picture";
        }
        // Asking for a size the icon itself offers avoids a scaled picture, whose pixels would
        // differ from the file's.
        const QImage shown = icon.pixmap(icon.availableSizes().front()).toImage();
        // QImage equality also depends on the pixel format, and a picture that went through a
        // pixmap may come back in another one. Both sides are brought to ARGB32 so that size and
        // pixels decide.
        if (shown.convertToFormat(QImage::Format_ARGB32) !=
            expected.convertToFormat(QImage::Format_ARGB32)) {
            return item + " shows another picture";
        }
    }
    return "";
}

}  // namespace lv::desttest
