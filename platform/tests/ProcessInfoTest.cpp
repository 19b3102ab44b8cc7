/*
 * Compares the reported physical memory with the kernel's own figure, then checks that a test
 * value replaces it and that setting 0 brings the real one back.
 */
#include "lvplat/ProcessInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The machine's memory as the kernel lists it, in bytes; 0 when it is not listed.
std::uint64_t listedMemory()
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::uint64_t kib = 0;
        // A line "MemTotal: 2048 kB" gives 2048 * 1024 = 2097152; lines without a number in second
        // place are passed over.
        if (words >> key >> kib && key == "MemTotal:") {
            return kib * 1024;
        }
    }
    return 0;
}

TEST(ProcessInfo, PhysicalMemoryIsTheMachinesUnlessATestSetsIt)
{
    const std::uint64_t listed = listedMemory();
    ASSERT_NE(0u, listed);
    EXPECT_EQ(listed, lv::plat::physicalMemoryBytes());
    lv::plat::setPhysicalMemoryForTesting(134217728);
    EXPECT_EQ(134217728u, lv::plat::physicalMemoryBytes());
    lv::plat::setPhysicalMemoryForTesting(0);
    EXPECT_EQ(listed, lv::plat::physicalMemoryBytes());
}

}  // namespace
