// The searchable PDF runs and their size and space routines.
#pragma once

#include "TextLayer.h"

#include "lvplat/PdfDocument.h"
#include "lvplat/PdfWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// Allowance per page for the text layer and the writing.
inline constexpr std::uint64_t kTextAllowance = 102400;

/// One output file being written: the writer and the fonts of its text layer.
class OutputFile
{
public:
    /// 0, or the writer's code (the file is then skipped). The source's "Creator" and
    /// "Keywords" go into the file's information.
    std::int32_t open(const std::filesystem::path& path, const lv::plat::PdfInfo& source);
    lv::plat::PdfWriter& writer() { return *m_writer; }
    TextLayerFonts& fonts() { return m_fonts; }
    /// 0, kOcrDiskFull or kOcrPdfCreate.
    int close();
    /// Drops an unfinished file at once (its name is free again).
    void discard() { m_writer = std::make_unique<lv::plat::PdfWriter>(); }

private:
    std::unique_ptr<lv::plat::PdfWriter> m_writer = std::make_unique<lv::plat::PdfWriter>();
    TextLayerFonts m_fonts;
};

/// A page writer's result as the library's code: 0, kOcrDiskFull or kOcrPdfCreate.
int pageWritten(std::int32_t written);

short execSearchablePDFWithUrls(const LvUrlList* inputs, int firstPageOnly, int language,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* pageFiles, int pagesPerFile,
                                const LvUrlList* outputs);
short execSearchPDFWithFileURLs(const LvUrlList* sources, int firstPageOnly, int language,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* destinations, int totalPages, int firstFile);

/// The pages of each input, recognised into a file of the same name in outputFolder; no
/// disk checks. 0, or 6 for a null argument or no engine.
short execSearchablePDFForTestProgram(const LvUrlList* inputs, int firstPageOnly,
                                      LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                      const char* outputFolder);

/// Size of a file, 0 when missing.
std::uint64_t GetOneFileSize(const std::filesystem::path& path);
/// Free bytes of the volume of path's parent folder (0 when unknown).
std::uint64_t GetFreeDiskSize(const std::filesystem::path& path);
/// True when "/" has 2 x size free and the volume of path's folder has size free.
bool CheckDiskVolumn(std::uint64_t size, const std::filesystem::path& path);
/// True when the first file's size plus its pages' allowance reaches 1 GiB.
bool CheckIfExceedOCRSize(const LvUrlList* files);

}  // namespace lv::ocr
