// A temporary home and suite with the print bundle's strings, the recording alert port, the
// PrintRelay and manager hosts, the destination setting file, and JPEG and PDF helpers for
// the print destination's tests.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvprint/STPPlistInfo.h"
#include "lvtest/TempHome.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv::printtest {

namespace fs = std::filesystem;

void ensureApplication();

class PrintFixture : public ::testing::Test
{
protected:
    PrintFixture();
    ~PrintFixture() override;

    fs::path suite() const { return m_home.root() / "suite"; }
    fs::path scans() const { return m_home.root() / "scans"; }
    /// PrintRelay in the suite with its description naming `settingFile`.
    lv::print::PrintHost printRelayHost(
        const std::string& settingFile = lv::print::kDefaultSettingFile);
    /// The manager in the suite, with PrintRelay beside it in Relaydesk.
    lv::print::PrintHost managerHost();
    /// The destination setting file the manager or the Zarer Aror writes.
    void writeSetting(std::optional<int> launchMode, int saveFile,
                      const std::string& name = lv::print::kDefaultSettingFile);
    /// The manager's bundle named by a bus name of this test; returns it.
    std::string stageManagerName() const;
    /// The alert texts shown so far.
    std::vector<std::string> shown() const;

    lv::test::TempHome m_home;
    lv::plat::RecordingAlertPort m_alerts;
};

/// A JPEG of w x h pixels at `dpi`, filled with `fill` and a black square of `marker` pixels
/// in its top-left corner (0: none).
void writeJpeg(const fs::path& file, int w, int h, int dpi, QColor fill, int marker = 0);
std::vector<std::uint8_t> readBytes(const fs::path& file);
/// Each page of the PDF rendered by pdftoppm at `dpi`; empty when it cannot run.
std::vector<QImage> renderPages(const fs::path& pdf, int dpi);
/// The bounding box of pixels darker than 200 (gray); empty for a blank page.
QRect inkBox(const QImage& page);

}  // namespace lv::printtest
