// The print choices both print bundles and the print-dialog pane share: one 24-byte record,
// passed by value and stored as raw bytes in the print settings ticket, so its layout is
// fixed byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::print {

struct STPPlugSetting
{
    std::int32_t copies;         // 1-99
    std::uint8_t collate;        // 1 collate copies
    std::uint8_t pageRangeMode;  // 1 all pages, 2 from-to
    std::uint8_t pad[2];         // never written
    std::int32_t fromPage;       // 1-based
    std::int32_t toPage;
    std::uint8_t fitToPaper;  // 1 shrink pages to the imageable area
    std::uint8_t centre;      // 1 centre in the imageable area
    std::uint8_t autoRotate;  // 1 turn pages to the paper's orientation
    std::uint8_t leaveFiles;  // 1 keep the scanned files after printing
    std::int32_t pageLimit;   // the pane's page count; 0 in the bundles
};

static_assert(sizeof(STPPlugSetting) == 24);
static_assert(offsetof(STPPlugSetting, copies) == 0);
static_assert(offsetof(STPPlugSetting, collate) == 4);
static_assert(offsetof(STPPlugSetting, pageRangeMode) == 5);
static_assert(offsetof(STPPlugSetting, pad) == 6);
static_assert(offsetof(STPPlugSetting, fromPage) == 8);
static_assert(offsetof(STPPlugSetting, toPage) == 12);
static_assert(offsetof(STPPlugSetting, fitToPaper) == 16);
static_assert(offsetof(STPPlugSetting, centre) == 17);
static_assert(offsetof(STPPlugSetting, autoRotate) == 18);
static_assert(offsetof(STPPlugSetting, leaveFiles) == 19);
static_assert(offsetof(STPPlugSetting, pageLimit) == 20);

/// The choices of `from` into `to`, its page limit kept.
inline void copyChoices(const STPPlugSetting& from, STPPlugSetting* to)
{
    const std::int32_t limit = to->pageLimit;
    *to = from;
    to->pageLimit = limit;
}

/// The bundle's record (gPlugSetting): one per process, main thread only.
STPPlugSetting& gPlugSetting();

}  // namespace lv::print
