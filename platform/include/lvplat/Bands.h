// Splitting one page step over several cores.
#pragma once

#include <cstdint>
#include <functional>

namespace lv::plat {

/// How many bands a page step splits into: the machine's cores, at most 4 (a page step
/// gains little beyond that, and the two faces of a sheet run side by side).
std::int32_t pageBands();

/// Runs work(begin, end) over [0, count) split into at most `bands` consecutive ranges of
/// nearly equal length, side by side on the calling thread and on helper threads kept for
/// the next call, and returns when every range is done. The calling thread takes ranges
/// until none is left, so ranges no helper is free for run on it; ranges must not wait for
/// each other. `work` must not throw.
void inBands(std::int32_t count, std::int32_t bands,
             const std::function<void(std::int32_t begin, std::int32_t end)>& work);

}  // namespace lv::plat
