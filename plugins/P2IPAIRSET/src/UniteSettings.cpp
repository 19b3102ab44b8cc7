// The plug-in's settings files, read again only after they changed.
#include "lvp2i/UniteSettings.h"

#include "lvplat/FileAccess.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <filesystem>

namespace lv::p2i {

namespace {

namespace fs = std::filesystem;

// One settings file as of its last change: a missing file reads as an empty dictionary; one
// that cannot be read (another program writing it in place is waited for) keeps the values
// last read.
class SettingsFile
{
public:
    explicit SettingsFile(const char* name) : m_name(name) {}

    // The reference names the same member each time, but a later call may refill it, so pointers
    // taken from its entries last only until the next call.
    const lv::plist::Dict& dict()
    {
        // The path is built anew on each call, so a changed preferences directory forces a reread
        // even when the two files' stamps are equal.
        const fs::path path = lv::paths::preferencesDir() / m_name;
        const lv::plat::FileStamp stamp = lv::plat::fileStamp(path);
        if (!m_loaded || path != m_path || !(stamp == m_stamp)) {
            m_path = path;
            // The stamp was taken before the read, so a write that lands during the read shows up
            // as a different stamp on the next call. A failed read keeps it too and is tried again
            // only once the stamp or path differs.
            m_stamp = stamp;
            m_loaded = true;
            lv::plist::Dict values;
            const std::int32_t read =
                stamp.exists ? lv::plist::readSettingsFile(path, &values) : lv::os::fnfErr;
            if (read == 0) {
                m_dict = std::move(values);
            } else if (read == lv::os::fnfErr) {
                m_dict.clear();
            }
        }
        return m_dict;
    }

private:
    const char* m_name;
    bool m_loaded = false;
    fs::path m_path;
    lv::plat::FileStamp m_stamp;
    lv::plist::Dict m_dict;
};

SettingsFile& domainFile()
{
    static SettingsFile file("jp.co.orv.Lumivane.P2IPAIRSET.plist");
    return file;
}

SettingsFile& imageTestFile()
{
    static SettingsFile file(kImageTestFile);
    return file;
}

const lv::plist::Value* find(const lv::plist::Dict& dict, const char* key)
{
    const auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

int numberOr(const lv::plist::Value* value, int def)
{
    // An entry of another type, or a number that toInt32 does not convert, gives the default just
    // as a missing key does.
    std::int32_t v = 0;
    return value != nullptr && value->isNumber() && value->toInt32(&v) ? v : def;
}

const lv::plist::Value* imageTestValue(const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) {
        return nullptr;
    }
    const lv::plist::Value* s = find(imageTestFile().dict(), section);
    return s != nullptr ? s->find(key) : nullptr;
}

}  // namespace

int getPrivateProfileInt_UNITE(const char* section, const char* key, int def)
{
    // The section must be given but takes no part in the lookup: keys lie at the top level of the
    // domain file, whereas the image test file nests them in one dictionary per section.
    if (section == nullptr || key == nullptr) {
        return def;
    }
    return numberOr(find(domainFile().dict(), key), def);
}

int getP2IPAIRSET_INIParam(const char* section, const char* key)
{
    return getPrivateProfileInt_UNITE(section, key, kAbsent);
}

// The path is ignored and success reported; the domain file is always looked for in the
// preferences directory.
int setUniteINIPath(const char*) { return 0; }

int imageTestInt(const char* section, const char* key, int def)
{
    return numberOr(imageTestValue(section, key), def);
}

std::string imageTestString(const char* section, const char* key, const std::string& def)
{
    const lv::plist::Value* v = imageTestValue(section, key);
    return v != nullptr && v->isString() ? *v->asString() : def;
}

}  // namespace lv::p2i
