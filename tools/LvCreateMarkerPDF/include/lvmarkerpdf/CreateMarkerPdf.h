// The PDF attribute writer: sets the entries of a property list (the marker keywords and the
// creator text) in a PDF's document information and writes the document to a destination.
#pragma once

#include "lvplat/PdfDocument.h"
#include "lvplat/PropertyList.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::tools {

/// Exit statuses of LvCreateMarkerPDF.
inline constexpr int kMarkerPdfDone = 0;
inline constexpr int kMarkerPdfMissingInput = 1;  // an argument missing, or nothing at a path
inline constexpr int kMarkerPdfUnreadable = 2;    // attribute list or source PDF unreadable
inline constexpr int kMarkerPdfWriteFailed = 3;   // the destination could not be written
inline constexpr int kMarkerPdfException = 4;     // an unexpected failure on the way

/// args are the command line's arguments after the program name: source PDF, attribute
/// list, optional destination (the source itself when absent; further ones are ignored).
/// The destination is written to a temporary file beside it and renamed into place only
/// when complete, so on any failure it (and the source) stays as it was.
int CreateMarkerPdf(const std::vector<std::string>& args);

/// Tests: a step run inside the tool's guard right before the source PDF is opened (none when
/// empty), which stands for a failure the PDF layer does not turn into a code: what it throws
/// ends the run with kMarkerPdfException and its description in the console log.
void setBeforeOpenForTesting(std::function<void()> step);

/// The attribute dictionary as document information text: strings as they are, arrays by
/// their strings joined with ", ", dates as PDF dates (UTC); entries of other types carry
/// no text and are left out.
lv::plat::PdfInfo infoFromAttributes(const lv::plist::Dict& attributes);

}  // namespace lv::tools
