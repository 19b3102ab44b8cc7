// The crop engine's settings and resources from the preferences folder and the main bundle.
#include "lvorient/PlistCropHost.h"

#include "lvorient/EngineProfile.h"
#include "lvplat/Paths.h"

#include <cstring>
#include <string>

namespace lv::orient {

namespace {

constexpr const char* kImageTestFile = "jp.co.orv.Lumivane.ImageTest.plist";

// Put together at each call, so the preferences folder is asked for anew every time.
std::string imageTestPath() { return (lv::paths::preferencesDir() / kImageTestFile).string(); }

}  // namespace

// The Dudoru profile goes through the cached reader, which finds its own path, hence the nullptr.
// Other values of file lead to the image test preferences, which are parsed again at every call.
int PlistCropHost::profileInt(lv::crop::ProfileFile file, const char* section, const char* key,
                              int def)
{
    if (file == lv::crop::ProfileFile::Dudoru) {
        return GetPrivateProfileInt(section, key, def, nullptr);
    }
    return GetPrivateProfileIntWithFileName(section, key, def, imageTestPath().c_str());
}

// Returns 0 when the stored string fits in out with its terminator, else -1 with as much of def as
// fits.
int PlistCropHost::profileString(lv::crop::ProfileFile file, const char* section, const char* key,
                                 const char* def, char* out, unsigned long size)
{
    if (file == lv::crop::ProfileFile::Dudoru) {
        return GetPrivateProfileString(section, key, def, out, size, nullptr);
    }
    return GetPrivateProfileStringWithFileName(section, key, def, out, size,
                                               imageTestPath().c_str());
}

// Only joins the path; whether the resource exists is left to the caller.
std::filesystem::path PlistCropHost::resourcePath(const char* name)
{
    return lv::paths::mainBundle() / "Contents" / "Resources" / name;
}

}  // namespace lv::orient
