// Exports for test programs: searchable files built page by page, a run into a folder, a
// visible-text copy of a PDF, and the library's size and existence routines. Nothing in the
// product calls them.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

#include "ocrhub/OCRHub.h"

namespace lv::ocr {

/// An output file being built page by page (the page-by-page exports' context).
struct OcrPdfContext;
/// A page image as stored in a one-page PDF, drawn again unchanged.
struct OcrPdfImage;

/// *out gets a new context writing `path` with the given creator and keywords (either may be
/// null). 0, or 1 for a null argument or a file that cannot be created.
int OCRCreatPDFFile(OcrPdfContext** out, const char* path, const char* creator,
                    const char* keywords);
/// Adds a page of the box's size showing image, with list's text invisible over it (list may
/// be null). 0, 1 for a null context or image, or the text layer's or writer's code.
int OCRAddSearchPDFResult(OcrPdfContext* context, const OcrPdfImage* image, double boxWidth,
                          double boxHeight, const tagPAGEOCRWORDRESULT* list);
/// Completes the file and releases the context; *context becomes null. 0, 9 or 11.
int OCRClosePDFFile(OcrPdfContext** context);
/// Page 1 of a PDF file: its pixels in record (malloc'ed, the caller frees record->data), its
/// stored image in *image and its media box. 0, 1, 3, 4, 6 (null argument) or 11 (no PDF).
int OCRGetImageFromOnePagePDF(const char* pdf, _P2IIMG* record, OcrPdfImage** image,
                              double* boxWidth, double* boxHeight);
void OCRReleasePDFImage(OcrPdfImage* image);
/// Recognises the page (mode 12) into *out, boxes in points of a box of the given size.
int OCRDoSearchablePDF(_P2IIMG* image, int language, double boxWidth, double boxHeight,
                       tagPAGEOCRWORDRESULT** out);
/// Recognises the page in mode 13 and drops the words: 0, 1 or 6.
int ExecSeltAreaPDF(_P2IIMG* image);

/// ExecSearchablePDFWithUrls over the inputs' own pages, written under the inputs' names
/// into outputFolder, without disk checks. 0, or 6 for a null argument or no engine.
short ExecSearchablePDFWithUrlsForTestProgram(const LvUrlList* inputs, int firstPageOnly,
                                              int language, LvAllPageProgressFn progress,
                                              LvPageStepProgressFn step, const char* outputFolder);
/// outputFolder/<source's name>: every page of source with its page list's text drawn
/// visibly over it. pages[p] heads page p + 1's list; the array (malloc) and the lists are
/// released. 0, 6, or the text layer's code.
int MakeSearchablePDF(tagPAGEOCRWORDRESULT* pages, const char* source, const char* outputFolder);

/// 0 when the file exists, -43 when its folder does not, -50 for a null or empty path, else
/// the negated system error.
int CheckFileExistence(const char* path);
/// Total size of the files (missing ones count 0).
std::uint64_t GetFileSize(const LvUrlList* files);

}  // namespace lv::ocr
