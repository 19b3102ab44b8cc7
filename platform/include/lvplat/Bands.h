// Splitting one page step over several cores.
#pragma once

#include <cstdint>
#include <functional>

namespace lv::plat {

/// How many bands a page step splits into: the machine's cores, at most 4 (a page step
/// gains little beyond that, and the two faces of a sheet run side by side).
std::int32_t pageBands();

/// Runs work(begin, end) over [0, count) split into at most `bands` consecutive ranges of
/// nearly equal length, side by side, and returns when every range is done: the first on the
/// calling thread and the others on threads of their own, or, once keepBandHelpers() was
/// called, on the calling thread and on helper threads kept for the next call (the calling
/// thread takes ranges until none is left). A range no thread can be had for runs on the
/// calling thread; ranges must not wait for each other. `work` must not throw.
/// From now on this module's inBands keeps its helper threads for later calls (with false,
/// it goes back to threads of each call's own). Only for a module that is never unloaded
/// (the program itself, or a library linked to stay loaded once opened): the helpers run its
/// code.
void keepBandHelpers(bool keep = true);

void inBands(std::int32_t count, std::int32_t bands,
             const std::function<void(std::int32_t begin, std::int32_t end)>& work);

}  // namespace lv::plat
