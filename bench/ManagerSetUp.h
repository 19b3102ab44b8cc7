// The process set up as the manager sets itself up at start, for the benchmarks that drive
// its page chains: page buffers stay with the heap, and the rotation library is open, so that
// the chains turn pages through it as in the manager.
#pragma once

#include "lvcore/PageImageServices.h"
#include "lvplat/Allocator.h"
#include "lvplat/DynamicLibrary.h"

#include <cstdio>

namespace lv::bench {

/// False (with a line on stderr) when the rotation library cannot be opened.
inline bool setUpAsTheManager(const char* rotationLibrary)
{
    (void)lv::plat::reusePageBuffers();
    void* rotation =
        lv::plat::openLibrary(rotationLibrary, lv::plat::kOpenNow | lv::plat::kOpenGlobal);
    if (rotation == nullptr) {
        std::fprintf(stderr, "no rotation library: %s\n", lv::plat::lastLoaderError().c_str());
        return false;
    }
    g_hRotationLibrary = rotation;
    return true;
}

}  // namespace lv::bench
