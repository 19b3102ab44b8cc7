// Engine profile readers over property-list files, path helpers, resolution conversions and
// the engine's BMP writer.
//
// Notes
//   (1) The profile is read for every tile of every page, so its parsed form is kept while
//       the same file, unchanged, stays in place; a profile put in place, changed or taken
//       away while the application runs is seen at the next read. A file whose times are
//       within two seconds of the read may still change within the same clock tick, so
//       it is read again at the next call until its times are older. Named files are read
//       at every call.
//   (2) Values and paths are copied only when they fit the caller's buffer; a value that
//       does not fit counts as missing, so a cut-off path is never used.
#include "lvorient/EngineProfile.h"

#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

const lv::plist::Value* lookUp(const lv::plist::Value& root, const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) {
        return nullptr;
    }
    const lv::plist::Value* s = root.find(section);
    return s != nullptr ? s->find(key) : nullptr;
}

// The leading integer of a string: blanks, an optional sign and digits; 0 when none, clamped
// to the 32-bit range.
int leadingInt(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0; ++i) {
        v = std::min<long long>(v * 10 + (s[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    v = negative ? -v : v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Clears size bytes of out and copies text when it fits with its terminator.
bool copyFitting(const char* text, std::size_t length, char* out, unsigned long size)
{
    std::memset(out, 0, size);
    if (length >= size) {
        return false;
    }
    std::memcpy(out, text, length);
    return true;
}

std::string profilePath() { return (lv::paths::preferencesDir() / "DUDORU.plist").string(); }

// Integer value of root[section][key], else def; root may be null.
int intFrom(const lv::plist::Value* root, const char* section, const char* key, int def)
{
    const lv::plist::Value* v = root != nullptr ? lookUp(*root, section, key) : nullptr;
    if (v == nullptr) {
        return def;
    }
    if (const std::string* s = v->asString()) {
        return leadingInt(*s);
    }
    if (const bool* b = v->asBool()) {
        return *b ? 1 : 0;
    }
    std::int32_t n = 0;
    return v->toInt32(&n) ? n : def;
}

// String value of root[section][key] into out, else def (as much as fits) and -1; root may
// be null.
int stringFrom(const lv::plist::Value* root, const char* section, const char* key, const char* def,
               char* out, unsigned long size)
{
    if (out == nullptr || size == 0) {
        return -1;
    }
    const lv::plist::Value* v = root != nullptr ? lookUp(*root, section, key) : nullptr;
    const std::string* s = v != nullptr ? v->asString() : nullptr;
    if (s != nullptr && copyFitting(s->c_str(), s->size(), out, size)) {
        return 0;
    }
    std::memset(out, 0, size);
    if (def != nullptr) {
        std::memcpy(out, def, std::min<std::size_t>(std::strlen(def), size - 1));
    }
    return -1;
}

std::shared_ptr<const lv::plist::Value> readProfile(const char* file)
{
    auto root = std::make_shared<lv::plist::Value>();
    if (file == nullptr || lv::plist::readFile(file, root.get()) != 0) {
        return nullptr;
    }
    return root;
}

// The engine profile as last read, for every thread.
struct ProfileCache
{
    std::mutex mutex;
    bool kept = false;  // path, stamp and root may be used again
    std::string path;
    lv::plat::FileStamp stamp;
    std::shared_ptr<const lv::plist::Value> root;
};

ProfileCache& profileCache()
{
    static ProfileCache cache;
    return cache;
}

}  // namespace

namespace lv::orient {

EngineProfile::EngineProfile(std::shared_ptr<const lv::plist::Value> root) : m_root(std::move(root))
{
}

EngineProfile EngineProfile::current()
{
    const std::string path = profilePath();
    // the stamp is taken before the read, so a change during the read shows at the next call
    const lv::plat::FileStamp stamp = lv::plat::fileStamp(path);
    const bool settled = lv::plat::stampSettled(stamp, std::time(nullptr));
    ProfileCache& c = profileCache();
    const std::lock_guard lock(c.mutex);
    if (c.kept && c.path == path && c.stamp == stamp) {
        return EngineProfile(c.root);
    }
    c.root = stamp.exists ? readProfile(path.c_str()) : nullptr;
    c.path = path;
    c.stamp = stamp;
    c.kept = settled;
    return EngineProfile(c.root);
}

int EngineProfile::intValue(const char* section, const char* key, int def) const
{
    return intFrom(m_root.get(), section, key, def);
}

int EngineProfile::stringValue(const char* section, const char* key, const char* def, char* out,
                               unsigned long size) const
{
    return stringFrom(m_root.get(), section, key, def, out, size);
}

}  // namespace lv::orient

int GetPrivateProfileIntWithFileName(const char* section, const char* key, int def,
                                     const char* file)
{
    if (file == nullptr) {
        return def;
    }
    const std::shared_ptr<const lv::plist::Value> root = readProfile(file);
    return intFrom(root.get(), section, key, def);
}

int GetPrivateProfileStringWithFileName(const char* section, const char* key, const char* def,
                                        char* out, unsigned long size, const char* file)
{
    if (out == nullptr || size == 0) {
        return -1;
    }
    const std::shared_ptr<const lv::plist::Value> root =
        file != nullptr ? readProfile(file) : nullptr;
    return stringFrom(root.get(), section, key, def, out, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* /*file*/)
{
    return lv::orient::EngineProfile::current().intValue(section, key, def);
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                            unsigned long size, const char* /*file*/)
{
    return lv::orient::EngineProfile::current().stringValue(section, key, def, out, size);
}

int GetDataFromXMLFile(std::string* out, const char* path, const char* key)
{
    constexpr int kParamErr = -50;
    if (out == nullptr || path == nullptr || key == nullptr) {
        return kParamErr;
    }
    lv::plist::Value root;
    if (lv::plist::readFile(path, &root) != 0) {
        return kParamErr;
    }
    const lv::plist::Value* v = root.find(key);
    const std::string* s = v != nullptr ? v->asString() : nullptr;
    if (s == nullptr || s->empty()) {
        return kParamErr;
    }
    *out = *s;
    return 0;
}

int GetAppPath(char* out)
{
    if (out == nullptr) {
        return 0;
    }
    const std::string path = lv::paths::mainBundle().string();
    return (!path.empty() && copyFitting(path.c_str(), path.size(), out, kAppPathBytes)) ? 1 : 0;
}

int GetHomePath(char* out, unsigned long size)
{
    if (out == nullptr || size == 0) {
        return -1;
    }
    const std::string home = lv::paths::home().string();
    return (!home.empty() && copyFitting(home.c_str(), home.size(), out, size)) ? 0 : -1;
}

void getDefaultPath(char* out, unsigned long size)
{
    if (out == nullptr || size == 0) {
        return;
    }
    const std::string path = lv::paths::userDir(lv::paths::UserDir::Pictures).string() + "/";
    (void)copyFitting(path.c_str(), path.size(), out, size);
}

int FileExists(const char* path)
{
    std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        return 0;
    }
    std::fclose(f);
    return 1;
}

unsigned long GetDPI(unsigned long dotsPerMetre)
{
    const std::uint32_t dpm = static_cast<std::uint32_t>(dotsPerMetre);
    std::uint32_t dpi = dpm * 100u / 3937u;
    if ((dpm * 1000u / 3937u) % 10u >= 5u) {
        ++dpi;
    }
    return dpi;
}

unsigned long GetDPM(unsigned long dotsPerInch)
{
    return static_cast<std::uint32_t>(dotsPerInch) * 3937u / 100u;
}

int accuracy(float value)
{
    const int whole = static_cast<int>(value);
    return static_cast<int>(value * 10) % 10 >= 5 ? whole + 1 : whole;
}

namespace {

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace

int CreateBMPFile(const char* path, const std::uint8_t* pixels, int depth, int width, int height,
                  int bytesPerLine, int dpi)
{
    if (depth != 1 && depth != 8 && depth != 24) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning, "Depth error.");
        return -2;
    }
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0) {
        return -2;  // nothing that could be written
    }
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rowSize = depth == 24  ? (3 * w + 3) & ~std::size_t{3}
                                : depth == 8 ? (w + 3) & ~std::size_t{3}
                                             : ((w + 7) / 8 + 3) & ~std::size_t{3};
    const std::size_t paletteBytes = depth == 24 ? 0 : (depth == 8 ? 1024 : 8);
    const std::size_t imageSize = rowSize * static_cast<std::size_t>(height);
    if (54 + paletteBytes + imageSize > 0xffffffffu) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning, "malloc failed.");
        return -1;  // beyond what a BMP file can describe
    }
    std::vector<std::uint8_t> block;
    try {
        block.assign(54 + paletteBytes + imageSize, 0);
    } catch (const std::bad_alloc&) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning, "malloc failed.");
        return -1;
    }
    std::uint8_t* palette = block.data() + 54;
    if (depth == 1) {
        std::fill_n(palette + 4, 3, std::uint8_t{255});  // 0 black, 1 white
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            std::fill_n(palette + 4 * i, 3, static_cast<std::uint8_t>(i));
        }
    }
    // a caller's row shorter than the padded row is copied as far as it goes, never beyond
    const std::size_t copy = std::min(rowSize, static_cast<std::size_t>(bytesPerLine));
    for (int r = 0; r < height; ++r) {
        std::memcpy(palette + paletteBytes + r * rowSize,
                    pixels + static_cast<std::size_t>(r) * bytesPerLine, copy);
    }
    std::uint8_t* h = block.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(block.size()));
    put32(h + 10, static_cast<std::uint32_t>(54 + paletteBytes));
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height));
    h[26] = 1;
    h[28] = static_cast<std::uint8_t>(depth);
    put32(h + 34, static_cast<std::uint32_t>(imageSize));
    const std::int32_t res = dpi * 3937 / 100;
    put32(h + 38, static_cast<std::uint32_t>(res));
    put32(h + 42, static_cast<std::uint32_t>(res));
    std::FILE* f = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (f == nullptr) {
        lv::plat::console().write(lv::plat::SysLogPriority::Warning, "Create file failed.");
        return -3;
    }
    std::fwrite(block.data(), 1, 14, f);
    std::fwrite(block.data() + 14, 1, block.size() - 14, f);
    std::fclose(f);
    return 0;
}

int outP2IIMG(_P2IIMG image, char* path)
{
    return CreateBMPFile(path, image.data, image.depth, image.width, image.height, image.rowBytes,
                         image.xRes);
}
