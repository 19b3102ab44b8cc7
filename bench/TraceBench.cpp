// Cost of writing one trace record: the lock, the copy into the shared ring, the unlock.
// The trace lives in a temporary state folder under its own semaphore names, so a running
// application's trace is never touched.
#include "lvcore/TraceLog.h"
#include "lvplat/Paths.h"
#include "lvplat/SharedMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_WriteLogTextLine(benchmark::State& state)
{
    for (auto _ : state) {
        if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
            WriteLog(0, "LvDevice::ScanThread()", 0, 0, "Enter Function");
        }
    }
}
BENCHMARK(BM_WriteLogTextLine);

void BM_WriteTraceLogRecord(benchmark::State& state)
{
    const std::uint8_t data[16] = {0x1B, 0x44};
    const auto length = static_cast<std::uint32_t>(state.range(0));
    std::int64_t dropped = 0;
    for (auto _ : state) {
        dropped += WriteTraceLog(0x302, length, data, nullptr) != kTraceStored;
    }
    state.counters["dropped"] = static_cast<double>(dropped);
    state.SetBytesProcessed(state.iterations() * (24 + ((length + 7) & ~7u)));
}
BENCHMARK(BM_WriteTraceLogRecord)->Arg(8)->Arg(16);

// A category switched off costs the callers one test.
void BM_SwitchedOffCategory(benchmark::State& state)
{
    const std::uint32_t saved = dwTrcOnOffFlg.exchange(0);
    for (auto _ : state) {
        if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
            WriteLog(0, "LvDevice::ScanThread()", 0, 0, "Enter Function");
        }
    }
    dwTrcOnOffFlg.store(saved);
}
BENCHMARK(BM_SwitchedOffCategory);

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path state =
        fs::temp_directory_path() /
        ("lv-bench-trace-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(state);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    lv::paths::setSharedNamePrefixForTesting("lvbench");
    InitLog();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    TerminateLog();
    for (const char* base : {"lvlogbuf.semlock0001", "lvlogbuf.Fulllock0001"}) {
        fs::path lock;
        if (lv::paths::sharedLockFile(base, &lock) == 0) {
            (void)lv::plat::SemaphoreFile::remove(lock);
        }
    }
    std::error_code ec;
    fs::remove_all(state, ec);
    return 0;
}
