// The image test mode's settings file and its typed reads.
#include "lvimagetest/TestParams.h"

#include "lvcore/TempFiles.h"
#include "lvplat/Paths.h"

#include <cstdlib>
#include <string_view>

// Holds one parsed property list in memory and answers typed reads from it. OpenTestInfoPlist
// reads and parses the file and hands the root to SetTestInfo, which a caller may also use
// directly; CloseTestInfoPlist clears the root and its source path together. The typed getters
// find their entry through lookUp, return -50 for a missing entry or a wrong type, and write to
// the caller's variable only on success.
std::optional<lv::plist::Value> g_dictTestInfo;

namespace {

std::filesystem::path g_testInfoFile;  // where g_dictTestInfo was read from

constexpr std::int32_t kParamErr = -50;
constexpr std::int32_t kMemFull = -108;

/// The value a read names: the root entry itself when it is plain, else the section's key.
const lv::plist::Value* lookUp(const char* section, const char* key)
{
    if (section == nullptr || !g_dictTestInfo) {
        return nullptr;
    }
    const lv::plist::Value* entry = g_dictTestInfo->find(section);
    // A plain entry comes back whatever the key says, and a missing section leaves here as null.
    if (entry == nullptr || !entry->isDict()) {
        return entry;
    }
    // A section read without a key gives null, so a getter never receives a whole section.
    return key != nullptr ? entry->find(key) : nullptr;
}

}  // namespace

std::filesystem::path ImageTestPlistPath()
{
    return lv::paths::preferencesDir() / kImageTestPlistName;
}

std::int32_t OpenTestInfoPlist()
{
    // Closed first, so a failed read or parse leaves no earlier settings behind.
    CloseTestInfoPlist();
    void* data = nullptr;
    std::uint32_t size = 0;
    if (const std::int32_t r = ReadScanTempFile(ImageTestPlistPath(), &data, &size); r != 0) {
        return r;
    }
    lv::plist::Value root;
    const std::int32_t parsed =
        lv::plist::parseXml(std::string_view(static_cast<const char*>(data), size), &root);
    // Freed before the result is checked, so both outcomes release the buffer.
    std::free(data);
    if (parsed != 0) {
        return kMemFull;
    }
    return SetTestInfo(std::move(root), ImageTestPlistPath());
}

std::int32_t SetTestInfo(lv::plist::Value root, std::filesystem::path source)
{
    CloseTestInfoPlist();
    if (!root.isDict()) {
        return kMemFull;
    }
    g_dictTestInfo = std::move(root);
    g_testInfoFile = std::move(source);
    return 0;
}

void CloseTestInfoPlist()
{
    g_dictTestInfo.reset();
    g_testInfoFile.clear();
}

std::filesystem::path TestInfoFilePath() { return g_testInfoFile; }

std::int32_t GetTestParamIntValue(const char* section, const char* key, std::int32_t* out)
{
    const lv::plist::Value* v = out != nullptr ? lookUp(section, key) : nullptr;
    std::int32_t value = 0;
    if (v == nullptr || !v->toInt32(&value)) {
        return kParamErr;
    }
    *out = value;
    return 0;
}

std::int32_t GetTestParamDoubleValue(const char* section, const char* key, double* out)
{
    const lv::plist::Value* v = out != nullptr ? lookUp(section, key) : nullptr;
    // An integer is accepted too and widened: 3 reads as 3.0.
    if (v == nullptr || !v->isNumber()) {
        return kParamErr;
    }
    *out = v->isReal() ? *v->asReal() : static_cast<double>(*v->asInt());
    return 0;
}

std::int32_t GetTestParamStrValue(const char* section, const char* key, std::string* out)
{
    const lv::plist::Value* v = out != nullptr ? lookUp(section, key) : nullptr;
    if (v == nullptr || !v->isString()) {
        return kParamErr;
    }
    *out = *v->asString();
    return 0;
}

std::int32_t testParamInt(const char* section, const char* key, std::int32_t def)
{
    std::int32_t value = def;
    return GetTestParamIntValue(section, key, &value) == 0 ? value : def;
}
