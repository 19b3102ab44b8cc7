#include "lvplat/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>

// whether a sanitizer's allocator stands in for the C library's (GCC and clang tell it apart)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LV_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(Allocator, PageSizedBuffersAreReusedWithoutFaultingThemInAgain)
{
#if defined(LV_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
    ASSERT_TRUE(lv::plat::reusePageBuffers());
    constexpr std::size_t kPage = 35u << 20;  // a colour page at 300 dpi
    constexpr std::size_t kCopy = 37u << 20;  // its turned copy, a little larger
    long faults = 0;
    // page buffers are made and freed on the device threads, a page and its copy at once
    std::thread worker([&] {
        for (int page = 0; page < 4; ++page) {
            const long before = minorFaults();
            auto* buffer = static_cast<unsigned char*>(std::malloc(kPage));
            auto* copy = static_cast<unsigned char*>(std::malloc(kCopy));
            ASSERT_NE(nullptr, buffer);
            ASSERT_NE(nullptr, copy);
            std::memset(buffer, page, kPage);
            std::memset(copy, page, kCopy);
            faults = minorFaults() - before;  // of the last page
            volatile unsigned char seen = buffer[kPage / 2] + copy[kCopy / 2];
            (void)seen;
            std::free(copy);
            std::free(buffer);
        }
    });
    worker.join();
    // a fresh mapping costs one fault per 4 KB page: 18432 for these two buffers
    EXPECT_LT(faults, 500);
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Kept for the next page while a job runs, the freed page buffers go back to the system
// when the job ends.
TEST(Allocator, BuffersKeptForTheNextPageAreGivenBackAtTheEndOfAJob)
{
#if defined(LV_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
    ASSERT_TRUE(lv::plat::reusePageBuffers());
    constexpr std::size_t kPage = 35u << 20;
    auto* page = static_cast<unsigned char*>(std::malloc(kPage));
    auto* copy = static_cast<unsigned char*>(std::malloc(kPage));
    ASSERT_NE(nullptr, page);
    ASSERT_NE(nullptr, copy);
    std::memset(page, 1, kPage);
    std::memset(copy, 2, kPage);
    const long inUse = residentKb();
    std::free(copy);
    std::free(page);
    lv::plat::returnFreeMemory();
    const long after = residentKb();
    ASSERT_GT(inUse, 0);
    EXPECT_LT(after, inUse - 60 * 1024)
        << inUse << " KB with the buffers, " << after << " KB once they are freed and given back";
}

// Fresh memory, as the heap gets when it grows on a job's first pages, written once: marked
// for 2 MB pages it faults in with a few faults per 2 MB instead of 512.
TEST(Allocator, PageBuffersMarkedForHugePagesFaultInWithFewFaults)
{
#if defined(LV_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
    std::string setting;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), setting);
    if (setting.empty() || setting.find("[never]") != std::string::npos) {
        GTEST_SKIP() << "this system has no 2 MB pages for processes";
    }
    constexpr std::size_t kBytes = 32u << 20;
    void* fresh = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, fresh);
    lv::plat::adviseHugePages(fresh, kBytes);
    const long before = minorFaults();
    std::memset(fresh, 1, kBytes);
    const long faults = minorFaults() - before;
    munmap(fresh, kBytes);
    // 8192 faults at 4 KB; the unaligned ends of the mapping may still take 4 KB pages
    EXPECT_LT(faults, 1024);
}

}  // namespace
