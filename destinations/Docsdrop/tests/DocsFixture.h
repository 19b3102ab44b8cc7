// A temporary home and suite with the destination's and the manager's strings, the
// recording alert port, an offscreen application, and small helpers for the online
// document destination's tests.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvplat/PropertyList.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::docstest {

namespace fs = std::filesystem;

class DocsFixture : public ::testing::Test
{
protected:
    DocsFixture();
    ~DocsFixture() override;

    /// The alert text of a message key of the destination with its arguments.
    static std::string message(const char* key, const std::vector<std::string>& args = {});
    /// The messages shown so far.
    std::vector<std::string> shown() const;
    fs::path suite() const { return m_home.root() / "suite"; }
    /// The run's setting file as the manager writes it.
    void writeSettings(const lv::plist::Dict& manager, const lv::plist::Dict& lumivane,
                       int launchMode = 0);
    lv::plist::Value readSettings() const;
    /// The destination's own preferences.
    void writeOwnPreferences(const lv::plist::Dict& values);

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::plat::RecordingAlertPort m_alerts;
};

std::vector<std::uint8_t> makeJpeg(std::uint32_t width, std::uint32_t height, std::uint16_t dpi,
                                   const std::string& comment);
void writeBytes(const fs::path& file, const std::string& bytes);
std::string readBytes(const fs::path& file);

}  // namespace lv::docstest
