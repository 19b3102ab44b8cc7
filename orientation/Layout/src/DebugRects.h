// Debug rectangle files of the layout segmentation and the table analysis.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::layout {

struct DebugRect
{
    int left;
    int top;
    int right;
    int bottom;
};

/// The folder of the debug files: LOGPATH when it names an existing absolute folder, else
/// the log folder.
std::filesystem::path debugFolder(const char* logPath, std::size_t size);

/// The prefix of the debug files named after LOGPATH without a separator ("v1.bmp" after it):
/// LOGPATH as it stands when it names an existing absolute folder, else the log folder and a
/// separator.
std::string debugPrefix(const char* logPath, std::size_t size);

/// Writes one "%5d%5d%5d%5d\n" line per rectangle into folder/name, anew. Coordinates are
/// multiplied by scale, the right and bottom edges as (edge + 1) x scale - 1. Best effort: a
/// file that cannot be written is skipped.
void writeRectFile(const std::filesystem::path& folder, const char* name,
                   const std::vector<DebugRect>& rects, double scale = 1.0);

}  // namespace lv::layout
