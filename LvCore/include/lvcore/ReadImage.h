// Image files (JPEG, PNG, BMP, binary PNM) read into page images.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>

/// Reads the file at the POSIX path into a new page and a new description (both the
/// caller's; null on failure). Depth 24 becomes a 32-bit x, R, G, B page (and description);
/// 1-bit files give 1 black; gray files 0 black. hRes and vRes in whole dpi; dataSize = the
/// page's size. With a null outDesc or path nothing is done and 0 is returned.
/// -43 missing file, -4960 unsupported image, -50 damaged data, -108 too large.
[[nodiscard]] std::int32_t ReadToLVIMG(LVIMG** outPage, ImageDescription** outDesc,
                                       const char* path);
/// The description only; same codes.
[[nodiscard]] std::int32_t ReadImageFileInfo(ImageDescription** outDesc, const char* path);
