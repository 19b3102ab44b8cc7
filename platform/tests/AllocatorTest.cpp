#include "lvplat/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(Allocator, PageSizedBuffersAreReusedWithoutFaultingThemInAgain)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
    ASSERT_TRUE(lv::plat::reusePageBuffers());
    constexpr std::size_t kPage = 35u << 20;  // a colour page at 300 dpi
    long faults = 0;
    // page buffers are made and freed on the device threads
    std::thread worker([&] {
        for (int page = 0; page < 4; ++page) {
            const long before = minorFaults();
            auto* buffer = static_cast<unsigned char*>(std::malloc(kPage));
            ASSERT_NE(nullptr, buffer);
            std::memset(buffer, page, kPage);
            faults = minorFaults() - before;  // of the last page
            volatile unsigned char seen = buffer[kPage / 2];
            (void)seen;
            std::free(buffer);
        }
    });
    worker.join();
    // a fresh mapping costs one fault per 4 KB page: 8960 for this buffer
    EXPECT_LT(faults, 500);
}

}  // namespace
