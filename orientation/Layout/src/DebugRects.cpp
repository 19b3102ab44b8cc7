// Debug rectangle files of the layout segmentation and the table analysis.
#include "DebugRects.h"

#include "lvplat/Paths.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace lv::layout {

std::filesystem::path debugFolder(const char* logPath, std::size_t size)
{
    std::error_code ec;
    const std::filesystem::path given(std::string(logPath, strnlen(logPath, size)));
    if (given.is_absolute() && std::filesystem::is_directory(given, ec)) {
        return given;
    }
    return lv::paths::logsDir();
}

std::string debugPrefix(const char* logPath, std::size_t size)
{
    std::error_code ec;
    const std::string given(logPath, strnlen(logPath, size));
    const std::filesystem::path folder(given);
    if (folder.is_absolute() && std::filesystem::is_directory(folder, ec)) {
        return given;
    }
    // our own folder stands in for a LOGPATH this machine does not have: the files go
    // inside it, as they would into the folder the profile names when it ends in a separator
    const std::filesystem::path logs = lv::paths::logsDir();
    std::filesystem::create_directories(logs, ec);
    return (logs / "").string();
}

void writeRectFile(const std::filesystem::path& folder, const char* name,
                   const std::vector<DebugRect>& rects, double scale)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::FILE* f = std::fopen((folder / name).c_str(), "w");
    if (f == nullptr) {
        return;
    }
    const auto start = [scale](int v) { return static_cast<int>(v * scale); };
    const auto end = [scale](int v) { return static_cast<int>((v + 1) * scale) - 1; };
    for (const DebugRect& r : rects) {
        std::fprintf(f, "%5d%5d%5d%5d\n", start(r.left), start(r.top), end(r.right), end(r.bottom));
    }
    std::fclose(f);
}

}  // namespace lv::layout
