// The per-page option block of the K230's page image chain (K230PageChain.cpp): what the
// chain knows in advance of the page's width and length.
#pragma once

#include <cstdint>

/// Allocated and zeroed by DoPrepareOptionImageProcessParams; the transfer thread frees it
/// with free() after the page.
struct K230_OPTION_PARAMS
{
    std::uint8_t bLengthKnown;     // 1: ulLength holds a length for this page
    std::uint32_t ulWidth;         // pixels at the scan's x resolution; 0: the size has none
    std::uint32_t ulLength;        // lines; 0: none
    std::uint32_t ulPageSizeCode;  // the page-size code this page was scanned with; 0: unknown
};
