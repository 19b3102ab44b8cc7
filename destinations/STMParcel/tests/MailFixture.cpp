// The e-mail destination tests' home, suite, fake client and scans.
#include "MailFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvmail/MailTools.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <cstdlib>
#include <fstream>

namespace lv::mailtest {

using lv::plist::Dict;
using lv::plist::Value;

namespace {

// Each test gets a throwaway suite on disk and ends by dropping the process-wide settings that
// pointed at it. The constructor lays out the bundle's strings and MailRelay's description, then
// sets the environment variables and the alert port. A test then calls writeSettingFile() and
// makeScans() before it starts a run with host(), because the run reads what they wrote.
// Afterwards shown() is compared with message().
constexpr const char* kSettingName = "jp.co.orv.Lumivane.MailRelaySetting.plist";

}  // namespace

MailFixture::MailFixture()
{
    const fs::path resources = suite() / "Bundles/STMParcel.bundle/Contents/Resources";
    fs::create_directories(resources);
    fs::copy(LV_MAIL_RESOURCES "/English.lproj", resources / "English.lproj",
             fs::copy_options::recursive);
    fs::create_directories(mailRelay() / "Contents");
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor. The description names the same file that settingFile() builds, which is how a
    // run finds what writeSettingFile() wrote.
    EXPECT_EQ(0,
              lv::plist::writeFile(
                  mailRelay() / "Contents/LumivaneInfo.plist",
                  Value(Dict{{"Application", Value(Dict{{"SettingFile", Value(kSettingName)}})}})));
    fs::create_directories(lv::paths::preferencesDir());
    fs::create_directories(scans());
    setenv("LUMIVANE_ROOT", suite().c_str(), 1);
    setenv("LV_LANG", "English", 1);
    // Comes after both variables are set, so that texts looked up from here on belong to this
    // suite and language.
    lv::dest::resetLocalStringsForTesting();
    lv::plat::setAlertPort(&m_alerts);

    // The list and the flag live outside the fixture, so an earlier test in the same process could
    // have left them changed.
    lv::mail::scannedFiles().clear();
    lv::mail::setOpenedByManager(false);
}

MailFixture::~MailFixture()
{
    // The port is a plain pointer to m_alerts, so it is taken back here, before the members are
    // destroyed.
    lv::plat::setAlertPort(nullptr);
    unsetenv("LUMIVANE_ROOT");
    unsetenv("LV_LANG");
    lv::dest::resetLocalStringsForTesting();
}

fs::path MailFixture::settingFile() const { return lv::paths::preferencesDir() / kSettingName; }

void MailFixture::writeSettingFile(int launchMode, int preview, int keep, int maxSize)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(
        0,
        lv::plist::writeFile(
            settingFile(),
            Value(Dict{{"LaunchMode", Value(launchMode)},
                       {"Lumivane Settings", Value(Dict{{"STMPreview", Value(preview)},
                                                        {"STMDeleteFile", Value(keep)},
                                                        {"STMMaxFileSize", Value(maxSize)}})}})));
}

std::vector<std::string> MailFixture::makeScans(int count, std::uint64_t totalBytes,
                                                const char* ext)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const fs::path p = scans() / ("scan" + std::to_string(i + 1) + "." + ext);
        // The file must exist before resize_file can change its size.
        std::ofstream(p).put('%');
        // sparse: the sizes cost no disk
        const std::uint64_t share = totalBytes / static_cast<std::uint64_t>(count) +
                                    (i == 0 ? totalBytes % static_cast<std::uint64_t>(count) : 0);
        // The first file takes the remainder: 20971519 bytes in two files become 10485760 and
        // 10485759. With a count of 0 the loop never runs, so nothing is divided by zero.
        fs::resize_file(p, share);
        files.push_back(p.string());
    }
    return files;
}

lv::mail::ParcelHost MailFixture::host()
{
    lv::mail::ParcelHost h;
    // The host points into this fixture, here and in the terminate callback, so whatever uses it
    // must be gone before the fixture is.
    h.app = {lv::mail::kMailRelayBundleId, mailRelay(), &m_registry};
    h.appName = "MailRelay";
    h.terminate = [this] { ++m_terminated; };
    return h;
}

std::vector<std::string> MailFixture::shown() const
{
    std::vector<std::string> texts;
    for (const auto& r : m_alerts.requests()) {
        texts.push_back(r.message);
    }
    return texts;
}

std::string MailFixture::message(const char* key, const std::vector<std::string>& args)
{
    return lv::plat::fillFormat(lv::mail::getLocalString(key), args);
}

}  // namespace lv::mailtest
