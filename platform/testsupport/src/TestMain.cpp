// Test entry point: the environment every test program expects, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    // Qt never looks for a display in tests; fixtures are found without ctest's help.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LV_TESTDATA", LV_TESTDATA_DIR, 0);
    // The logs a test writes outside a temporary home of its own (the console log of the
    // device and image code among them) go to a folder of the program's, never the user's.
    std::string logs = (std::filesystem::temp_directory_path() / "lvtest-logs-XXXXXX").string();
    const bool ownLogs = mkdtemp(logs.data()) != nullptr;
    if (ownLogs) {
        setenv("XDG_STATE_HOME", logs.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (ownLogs) {
        std::error_code ec;
        std::filesystem::remove_all(logs, ec);
    }
    return result;
}
