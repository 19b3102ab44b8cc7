// Facts about the running process and the machine: ids, processors, kernel release.
#pragma once

#include <cstdint>
#include <string>

namespace lv::plat {

/// Any thread.
std::uint32_t currentProcessId();
/// The kernel's id of the calling thread.
std::uint32_t currentThreadId();
/// Processors online (at least 1).
std::uint32_t processorCount();
/// The kernel release text ("6.1.0-18-amd64"); 0 or errno.
[[nodiscard]] int kernelRelease(std::string* out);
/// Bytes of physical memory of the machine; 0 when the system does not tell.
std::uint64_t physicalMemoryBytes();
/// Tests: report this many bytes of physical memory; 0 asks the machine again.
void setPhysicalMemoryForTesting(std::uint64_t bytes);
/// The system's message for an errno value. Thread-safe.
std::string errnoMessage(int err);

}  // namespace lv::plat
