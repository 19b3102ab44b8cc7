// The print destination's help pages.
#include "lvprint/PrintHelp.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <system_error>

namespace lv::print {

namespace fs = std::filesystem;

namespace {

// Opens a help page from the main bundle's localized resources. LocateHelpPage settles the help
// folder, has GetPreferLocalResourcePath pick the first preferred language whose folder exists,
// and opens the joined path through the platform or, when one is set, the replacement opener. A
// step that fails returns a non-zero code.
HelpOpener& opener()
{
    static HelpOpener o;
    return o;
}

std::int32_t open(const fs::path& file, const char* anchor)
{
    if (opener()) {
        return opener()(file, anchor);
    }
    return lv::plat::openHelpFile(file, anchor);
}

}  // namespace

void setHelpOpenerForTesting(HelpOpener o) { opener() = std::move(o); }

std::int32_t GetPreferLocalResourcePath(std::string* out)
{
    out->clear();
    std::error_code ec;
    const fs::path bundle = lv::paths::mainBundle();
    if (!fs::is_directory(bundle, ec)) {
        return -43;
    }
    const fs::path resources = bundle / "Contents/Resources";
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        // Tested with ".lproj" but handed back without it; LocateHelpPage appends the suffix when
        // it joins the path.
        if (fs::is_directory(resources / (folder + ".lproj"), ec)) {
            *out = (resources / folder).string();
            return 0;
        }
    }
    return -50;
}

std::int32_t LocateHelpPage(const char* page, const char* anchor)
{
    // The minor version is the second hex digit from the right, so 0x1068 gives 6 and 0x1039 gives
    // 3.
    const std::uint32_t minor = (lv::core::emulatedSystemVersion() >> 4) & 0xF;
    if (page == nullptr) {
        return -50;
    }
    // On 10.3 and 10.6 the page is asked of the help book the main application names; on the
    // other systems it is addressed in the book's standard folder.
    std::string folder = "OrvLvMonHelp";
    if (minor == 3 || minor == 6) {
        std::error_code ec;
        if (!fs::is_directory(lv::paths::mainBundle(), ec)) {
            return -43;
        }
        if (const std::int32_t rc = lv::plat::mainHelpBookFolder(&folder); rc != 0) {
            return rc;
        }
    }
    std::string base;
    if (const std::int32_t rc = GetPreferLocalResourcePath(&base); rc != 0) {
        return rc;
    }
    const fs::path file = base + ".lproj/" + folder + "/" + page;
    std::int32_t rc = open(file, anchor);
    // A failed open with an anchor is tried once more without one, and the second result is then
    // returned.
    if (rc != 0 && anchor != nullptr) {
        rc = open(file, nullptr);
    }
    return rc;
}

}  // namespace lv::print
