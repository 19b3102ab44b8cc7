// A temporary home and suite for the e-mail destination's tests: the bundle's strings, the
// recording alert port, MailRelay's description and setting file, a fake mail client on PATH
// that records its arguments, scanned files of chosen sizes (sparse), and the host the
// bundle sees (MailRelay, whose end is counted).
#pragma once

#include "lvdesttest/FakeMailClient.h"
#include "lvmail/STMParcel.h"
#include "lvplat/AlertPort.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::mailtest {

namespace fs = std::filesystem;

class MailFixture : public ::testing::Test
{
protected:
    MailFixture();
    ~MailFixture() override;

    fs::path suite() const { return m_home.root() / "suite"; }
    fs::path mailRelay() const { return suite() / "Relaydesk/MailRelay.app"; }
    fs::path scans() const { return m_home.root() / "scans"; }
    fs::path settingFile() const;

    /// The setting file the manager or the Zarer Aror writes before a run.
    void writeSettingFile(int launchMode, int preview, int keep, int maxSize);
    /// `count` scanned files named scan1.<ext>... whose sizes add up to `totalBytes`.
    std::vector<std::string> makeScans(int count, std::uint64_t totalBytes = 1000,
                                       const char* ext = "pdf");
    /// The host the bundle sees inside MailRelay.
    lv::mail::ParcelHost host();

    /// The arguments the fake client got in its last run; empty when it never ran.
    std::vector<std::string> clientArguments() const { return m_client.arguments(); }
    /// The attachments of the last run ("--attach" values).
    std::vector<std::string> attachments() const { return m_client.attachments(); }
    /// The alert texts shown so far.
    std::vector<std::string> shown() const;
    static std::string message(const char* key, const std::vector<std::string>& args = {});

    lv::test::TempHome m_home;
    lv::desttest::FakeMailClient m_client{m_home.root()};
    lv::plat::RecordingAlertPort m_alerts;
    lv::plat::AppRegistry m_registry{{}, {}};  // finds nothing
    int m_terminated = 0;
};

}  // namespace lv::mailtest
