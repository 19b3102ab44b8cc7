// The crop engine's host over the property-list preferences: the image-test preferences,
// the engine profile and the main bundle's resources folder.
#pragma once

#include "lvcrop/CropHost.h"

namespace lv::orient {

/// Stateless; install it with lv::crop::setCropHost at start-up.
class PlistCropHost final : public lv::crop::CropHost
{
public:
    int profileInt(lv::crop::ProfileFile file, const char* section, const char* key,
                   int def) override;
    int profileString(lv::crop::ProfileFile file, const char* section, const char* key,
                      const char* def, char* out, unsigned long size) override;
    std::filesystem::path resourcePath(const char* name) override;
};

}  // namespace lv::orient
