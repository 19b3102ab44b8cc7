// Test entry point: the environment every test program expects, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Qt never looks for a display in tests; fixtures are found without ctest's help.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LV_TESTDATA", LV_TESTDATA_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
