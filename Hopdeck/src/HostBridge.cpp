// The bundle's side of the host services: each call goes to the host's table when it has
// the member, else to what the bundle can do alone.
#include "lvhopdeck/HostBridge.h"

#include "lvplat/AlertPort.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

std::optional<QMHostServices> g_services;  // main thread

void appendBytes(void* sink, const char* bytes, std::size_t length)
{
    if (bytes != nullptr) {
        static_cast<std::string*>(sink)->append(bytes, length);
    }
}

// The main preference file when no host hands the preferences over.
fs::path mainPreferenceFile()
{
    Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) != 0) {
        return {};
    }
    const Value* id = info.find("CFBundleIdentifier");
    if (id == nullptr || id->asString() == nullptr || id->asString()->empty() ||
        id->asString()->find('/') != std::string::npos) {
        return {};
    }
    return lv::paths::preferencesDir() / (*id->asString() + ".plist");
}

}  // namespace

void setHostServices(const QMHostServices* services)
{
    if (services == nullptr) {
        g_services.reset();
        return;
    }
    // Only the members the host's table is large enough to hold are taken.
    QMHostServices copy{};
    const std::size_t size = std::min<std::size_t>(services->size, sizeof copy);
    std::memcpy(&copy, services, size);
    copy.size = static_cast<std::uint32_t>(size);
    g_services = copy;
}

void postToHost(const std::string& name, const Dict* userInfo)
{
    if (!g_services || g_services->postNotification == nullptr) {
        return;
    }
    std::string xml;
    if (userInfo != nullptr && lv::plist::toXml(Value(*userInfo), &xml) != 0) {
        qmLog("postToHost: user info of " + name + " cannot be written");
        return;
    }
    g_services->postNotification(g_services->context, name.c_str(),
                                 userInfo != nullptr ? xml.data() : nullptr, xml.size());
}

std::int32_t convertCardOnHost(const fs::path& front, const fs::path& back, fs::path* out)
{
    if (!g_services || g_services->convertCard == nullptr) {
        return -4960;
    }
    std::string made;
    const std::int32_t rc =
        g_services->convertCard(g_services->context, front.c_str(),
                                back.empty() ? nullptr : back.c_str(), appendBytes, &made);
    if (rc == 0 && out != nullptr) {
        *out = made;
    }
    return rc == 0 && made.empty() ? -4960 : rc;
}

int runAlertOnHost(const QMAlert& alert)
{
    if (g_services && g_services->runAlert != nullptr) {
        return g_services->runAlert(g_services->context, &alert);
    }
    // Without a host the bundle's own (recording) port answers; map its button index back.
    lv::plat::AlertRequest request;
    request.title = alert.title != nullptr ? alert.title : "";
    request.message = alert.message != nullptr ? alert.message : "";
    std::vector<int> roles;
    for (const auto& [text, role] :
         {std::pair{alert.defaultButton, 1}, std::pair{alert.alternateButton, 0},
          std::pair{alert.otherButton, -1}}) {
        if (text != nullptr) {
            request.buttons.emplace_back(text);
            roles.push_back(role);
        }
    }
    const int index = lv::plat::alertPort().run(request);
    return index >= 1 && static_cast<std::size_t>(index) <= roles.size()
               ? roles[static_cast<std::size_t>(index - 1)]
               : 1;
}

std::int32_t copyMainPreferences(Dict* out)
{
    out->clear();
    Value root;
    if (g_services && g_services->copyPreferences != nullptr) {
        std::string xml;
        if (g_services->copyPreferences(g_services->context, appendBytes, &xml) != 0 ||
            lv::plist::parseXml(xml, &root) != 0) {
            return -43;
        }
    } else {
        // read as the store reads it: another program writing the file in place is waited for;
        // a file that is not there yet holds no preferences (a first start), while one that
        // cannot be read is no empty set
        Dict values;
        const fs::path file = mainPreferenceFile();
        if (file.empty()) {
            return -43;
        }
        const std::int32_t read = lv::plist::readSettingsFile(file, &values);
        if (read != 0 && read != -43) {
            return -43;
        }
        root = Value(std::move(values));
    }
    if (!root.isDict()) {
        return -43;
    }
    *out = std::move(*root.asDict());
    return 0;
}

bool setMainPreference(std::string_view key, const Value* value)
{
    if (!g_services || g_services->setPreference == nullptr) {
        qmLog("setMainPreference: no settings store to write " + std::string(key) + " through");
        return false;
    }
    std::string xml;
    if (value != nullptr && lv::plist::toXml(*value, &xml) != 0) {
        return false;
    }
    const std::string name(key);
    return g_services->setPreference(g_services->context, name.c_str(),
                                     value != nullptr ? xml.data() : nullptr, xml.size()) == 0;
}

void qmLog(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

}  // namespace lv::hopdeck
