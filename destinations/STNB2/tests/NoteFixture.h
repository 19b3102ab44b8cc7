// A temporary home and suite for the note document destination: the bundle's and the
// manager's strings, NoteRelay's description naming the note application, the fake importer
// registered for it, the scripted recognition library and a recording alert port.
#pragma once

#include "lvdestcommon/DestRoutines.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvdesttest/FakeNoteImporter.h"
#include "lvplat/AlertPort.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lv::stnb2test {

namespace fs = std::filesystem;

inline constexpr const char* kNoteAppId = "jp.co.orv.Lumivane.TestNotes";

class NoteFixture : public ::testing::Test
{
protected:
    NoteFixture();
    ~NoteFixture() override;

    /// Writes the setting file: launch mode, "Manager Settings" and "Lumivane Settings".
    void writeSettings(int launchMode, const lv::plist::Dict& manager, const lv::plist::Dict& own);
    fs::path settingFile() const;
    fs::path scans() const { return m_home.root() / "scans"; }
    /// The working folders the run made under the private temporary folder (non-empty ones
    /// and empty ones alike).
    std::vector<fs::path> workingFolders() const;
    /// The message texts shown so far.
    std::vector<std::string> shown() const;
    static std::string message(const char* key, const std::vector<std::string>& args = {});

    lv::test::TempHome m_home;
    lv::plat::RecordingAlertPort m_alerts;
    lv::desttest::ScriptedOcrHub m_hub;
    std::unique_ptr<lv::desttest::FakeNoteImporter> m_importer;
};

/// A JPEG of w x h pixels at dpi with the comment bytes as its COM segment ("" none).
std::vector<std::uint8_t> makeJpeg(int w, int h, int dpi, const std::string& comment);
void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const fs::path& file);
/// A PDF as the manager writes it: one JPEG page per entry, and its creator.
void writeScanPdf(const fs::path& file, int pages, const std::string& creator);

}  // namespace lv::stnb2test
