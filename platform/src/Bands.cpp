#include "lvplat/Bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace lv::plat {

std::int32_t pageBands()
{
    static const std::int32_t bands =
        std::clamp(static_cast<std::int32_t>(std::thread::hardware_concurrency()), 1, 4);
    return bands;
}

void inBands(std::int32_t count, std::int32_t bands,
             const std::function<void(std::int32_t begin, std::int32_t end)>& work)
{
    if (count <= 0) {
        return;
    }
    bands = std::clamp(bands, 1, count);
    auto bandStart = [&](std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * b / bands);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    for (std::int32_t b = 1; b < bands; ++b) {
        const std::int32_t begin = bandStart(b);
        const std::int32_t end = bandStart(b + 1);
        try {
            threads.emplace_back(work, begin, end);
        } catch (const std::system_error&) {
            work(begin, end);
        }
    }
    work(0, bandStart(1));
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace lv::plat
