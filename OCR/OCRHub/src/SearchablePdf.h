// The searchable PDF runs and their size and space routines.
#pragma once

#include <cstdint>
#include <filesystem>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Allowance per page for the text layer and the writing.
inline constexpr std::uint64_t kTextAllowance = 102400;

short execSearchablePDFWithUrls(const LvUrlList* inputs, int firstPageOnly, int language,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* pageFiles, int pagesPerFile,
                                const LvUrlList* outputs);
short execSearchPDFWithFileURLs(const LvUrlList* sources, int firstPageOnly, int language,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* destinations, int totalPages, int firstFile);

/// Size of a file, 0 when missing.
std::uint64_t GetOneFileSize(const std::filesystem::path& path);
/// Free bytes of the volume of path's parent folder (0 when unknown).
std::uint64_t GetFreeDiskSize(const std::filesystem::path& path);
/// True when "/" has 2 x size free and the volume of path's folder has size free.
bool CheckDiskVolumn(std::uint64_t size, const std::filesystem::path& path);
/// True when the first file's size plus its pages' allowance reaches 1 GiB.
bool CheckIfExceedOCRSize(const LvUrlList* files);

}  // namespace lv::ocr
