// The page images of scanned PDF files, written by the PDF-to-images bundle
// (Bundles/LvPDF2Image.bundle); no display is needed. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lv::scanjob {

/// The function the PDF-to-images bundle exports as "LvPDF2Images": one image file per page
/// of every PDF, each path passed to appendImage in page order. 0, -34 disk full (what was
/// written is removed), other non-zero on failure.
using LvPDF2ImagesFn = std::int32_t (*)(const char* const* pdfs, std::uint32_t count,
                                        void (*appendImage)(void* context, const char* path),
                                        void* context);

/// Writes the page images of the PDFs and appends their paths to *images: 0; -34 disk full;
/// 80 when the bundle, its executable or its entry is missing, the bundle fails, or no
/// image was made. The bundle stays loaded for the life of the process.
[[nodiscard]] std::int16_t convertPDFToImagesWithBundle(
    const std::vector<std::filesystem::path>& pdfs, std::vector<std::filesystem::path>* images);

}  // namespace lv::scanjob
