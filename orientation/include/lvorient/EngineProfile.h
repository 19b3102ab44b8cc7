// The orientation engine's profile readers over property-list files (section dictionary,
// then key), the path helpers of the engine, dots-per-inch conversions and its BMP writer.
//
// The readers may be called from any thread. The readers of DUDORU.plist keep the file as
// last read and read it again when another file is in its place or it has changed (see
// lv::orient::EngineProfile); the readers of a named file read it at every call.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lv::plist {
class Value;
}

namespace lv::orient {

/// The engine profile DUDORU.plist as it stands at current(): one state of the file for
/// reading many keys. The file is read when it was not read before, when another file is
/// in its place (device, inode, size, modification or change time differ) or when it
/// changed too recently for its times to tell a rewrite in the same clock tick; otherwise
/// the values read last are used. A missing or unreadable file gives every default.
/// current() may be called from any thread; a value is not changed once made.
class EngineProfile
{
public:
    static EngineProfile current();

    /// As GetPrivateProfileIntWithFileName on this state of the file.
    int intValue(const char* section, const char* key, int def) const;
    /// As GetPrivateProfileStringWithFileName on this state of the file.
    int stringValue(const char* section, const char* key, const char* def, char* out,
                    unsigned long size) const;

private:
    explicit EngineProfile(std::shared_ptr<const lv::plist::Value> root);

    std::shared_ptr<const lv::plist::Value> m_root;  // null: no readable profile
};

}  // namespace lv::orient

/// Integer value of file[section][key] (numbers, or strings read by their leading integer),
/// else def (also when file is null or unreadable).
int GetPrivateProfileIntWithFileName(const char* section, const char* key, int def,
                                     const char* file);
/// Clears size bytes of out and copies the string file[section][key] with its terminator:
/// 0. When anything is missing, or the value does not fit in size - 1 bytes, def is copied
/// (as much as fits) and the result is -1.
int GetPrivateProfileStringWithFileName(const char* section, const char* key, const char* def,
                                        char* out, unsigned long size, const char* file);
/// As above on the engine profile "DUDORU.plist" in the preferences folder, through
/// lv::orient::EngineProfile::current(); file is not read.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                            unsigned long size, const char* file);

/// 0 and a copy of the string stored under the top-level key of a property-list file; -50
/// when out, path or key is null, the file cannot be read, the key is missing or its value
/// is not a non-empty string (out is then left alone).
int GetDataFromXMLFile(std::string* out, const char* path, const char* key);

/// Length of the buffers of the path helpers below.
inline constexpr unsigned long kAppPathBytes = 260;

/// 1 when the main bundle's path (zero-terminated) fits in out (260 bytes), 0 otherwise.
int GetAppPath(char* out);
/// 0 and the home folder's path, zero-terminated, in out (size bytes); -1 when it cannot be
/// found or does not fit (out[0] = 0 then).
int GetHomePath(char* out, unsigned long size);
/// The pictures folder with a "/" appended, zero-terminated; out[0] = 0 when it does not fit.
void getDefaultPath(char* out, unsigned long size);
/// 1 when the file opens for reading, else 0.
int FileExists(const char* path);

/// Dots per inch from dots per metre, rounded; dots per metre from dots per inch, truncated.
unsigned long GetDPI(unsigned long dotsPerMetre);
unsigned long GetDPM(unsigned long dotsPerInch);
/// value rounded half up on its first decimal digit.
int accuracy(float value);

/// Writes a 1, 8 or 24-bit BMP with the rows in the order given: 0; -1 out of memory;
/// -2 bad depth (32 included); -3 file not created.
int CreateBMPFile(const char* path, const std::uint8_t* pixels, int depth, int width, int height,
                  int bytesPerLine, int dpi);
/// CreateBMPFile for the image's pixels, depth, size, bytes per line and x resolution.
int outP2IIMG(_P2IIMG image, char* path);
