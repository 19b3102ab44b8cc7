// A temporary home and suite with the destination's strings, the recording alert port, and
// small file helpers for the save-to-folder tests.
#pragma once

#include "lvplat/AlertPort.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lv::foldertest {

namespace fs = std::filesystem;

class FolderFixture : public ::testing::Test
{
protected:
    FolderFixture();
    ~FolderFixture() override;

    /// The alert text a message key with its arguments shows.
    static std::string message(const char* key, const std::vector<std::string>& args = {});
    /// The messages shown so far.
    std::vector<std::string> shown() const;

    fs::path suite() const { return m_home.root() / "suite"; }
    /// The manager's bundle in the suite, named by a bus name of this test; returns it.
    std::string stageManagerName() const;
    lv::test::TempHome m_home;
    lv::plat::RecordingAlertPort m_alerts;
};

void writeText(const fs::path& file, const std::string& text);
std::string readText(const fs::path& file);

}  // namespace lv::foldertest
