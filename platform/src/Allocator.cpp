// Allocator settings for page-sized buffers.
//
// Notes
//   (1) By default glibc maps every block above 32 MB on its own and unmaps it when freed, so
//       each colour page at 300 dpi (35 MB) costs thousands of page faults, on every page and
//       every copy of it. With a higher mapping threshold such blocks come from the heap,
//       and a high trim threshold keeps the freed heap for the next page: the process keeps
//       its high-water mark, which stays flat however long the stack.
//   (2) Those settings hold for the main heap only. A thread's own heap is at most 64 MB and
//       is unmapped as soon as it is wholly free, whatever the trim threshold, so a page and
//       its copy (two blocks of 35 MB) made on a device thread each got a heap of their own,
//       mapped and faulted in afresh for every page. Every thread therefore shares the main
//       heap; page buffers are few and large, so the threads seldom wait for each other.
//   (3) The heap still grows to its high-water mark on the first pages after start, one 4 KB
//       fault at a time: about 50,000 faults, which on a virtual machine cost about as much
//       as those pages' own processing. Page buffers are therefore marked for 2 MB pages as
//       they are made (the system's setting "madvise" honours that, "always" needs no mark,
//       "never" ignores it); the mark stays with the heap when the buffer is freed.
//   (4) Kept for the next page, the heap stays at a job's high-water mark (some hundred MB)
//       while the manager waits in the tray for the next job; returnFreeMemory() hands the
//       free part back at the end of a job, and the next job grows the heap again.
#include "lvplat/Allocator.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

namespace lv::plat {

namespace {

constexpr int kMapThreshold = 256 << 20;   // above an A4 colour page at 600 dpi (139 MB)
constexpr int kTrimThreshold = 512 << 20;  // heap kept for the next page
constexpr std::uintptr_t kHugePage = 2u << 20;
constexpr std::size_t kHugeAdviceFrom = 4u << 20;  // smaller ones span few 2 MB pages

}  // namespace

bool reusePageBuffers()
{
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
    return mapped && trimmed && shared;
}

void returnFreeMemory() { (void)malloc_trim(0); }

void adviseHugePages(void* buffer, std::size_t bytes)
{
    if (buffer == nullptr || bytes < kHugeAdviceFrom) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

}  // namespace lv::plat
