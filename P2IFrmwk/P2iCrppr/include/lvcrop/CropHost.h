// What the crop engine needs from its host: settings from the profile files and the path of
// a resource of the main bundle. The image library reads no preference file and looks up no
// folder itself; the application (or a test) installs a host.
#pragma once

#include <filesystem>

namespace lv::crop {

/// The settings files the engine reads.
enum class ProfileFile
{
    ImageTest,  // the image-test preferences ("jp.co.orv.Lumivane.ImageTest.plist")
    Dudoru,     // the orientation engine's profile ("DUDORU.plist")
};

/// Called on the engine's thread only.
class CropHost
{
public:
    virtual ~CropHost() = default;
    /// file[section][key] as an integer, def when anything is missing.
    virtual int profileInt(ProfileFile file, const char* section, const char* key, int def) = 0;
    /// Clears size bytes of out and copies the value as a zero-terminated string; 0 when the
    /// value was found, -1 when def was copied (also when the file's path cannot be formed).
    virtual int profileString(ProfileFile file, const char* section, const char* key,
                              const char* def, char* out, unsigned long size) = 0;
    /// Full path of a resource of the main bundle ("SinCos.bin"); empty when unknown.
    virtual std::filesystem::path resourcePath(const char* name) = 0;
};

/// Installs the host for the whole process (null: no host; every setting takes its default,
/// every resource counts as missing). The caller keeps the host alive while it is installed.
void setCropHost(CropHost* host);
CropHost* cropHost();

}  // namespace lv::crop
