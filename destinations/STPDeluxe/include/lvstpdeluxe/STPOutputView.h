// The print view of the print destination: every page of every PDF file to print as one job
// (job page n is the n-th page counted through the files in order), each drawn inside the
// printer's imageable area, turned a quarter to the paper's orientation, shrunk to fit and
// centred or put at the top left as the print choices say. Main thread.
#pragma once

#include "lvprint/PageLayout.h"

#include <QSizeF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace lv::plat {
class PdfPages;
}

namespace lv::stpdeluxe {

using lv::print::PagePlacement;
using lv::print::pageToPaper;
using lv::print::placePage;
using lv::print::PtRect;

class STPOutputView
{
public:
    STPOutputView();
    ~STPOutputView();
    STPOutputView(const STPOutputView&) = delete;
    STPOutputView& operator=(const STPOutputView&) = delete;

    /// Replaces the files; a file that cannot be read as PDF is skipped. true when the files
    /// have at least one page.
    bool setFiles(const std::vector<std::string>& files);
    /// Pages of all readable files (the job's range is 1..this).
    int pageCount() const { return m_printNum; }
    /// The size of the job's first page in points; none without pages.
    std::optional<QSizeF> firstPageSize() const;
    /// The job pages the printer asks for, in order: its page ranges when it has some
    /// (within 1..pageCount()), else all.
    std::vector<int> pagesToPrint(const QPrinter& printer) const;
    /// Where job page n (from 1) comes from: file index and page index (from 0); false past
    /// the end.
    bool locatePage(int n, int* document, int* page) const;

    /// Draws job pages onto the printer (its page range when it has one, else all), each
    /// with the choices of the print choice record as they are when the page is drawn.
    /// false when the printer cannot be painted on or there is nothing to print.
    bool print(QPrinter& printer) const;

private:
    void drawPage(QPainter& painter, QPrinter& printer, int n) const;

    std::vector<std::string> m_pdfFiles;
    std::vector<std::unique_ptr<lv::plat::PdfPages>> m_arrPDFDoc;
    int m_printNum = 0;
};

}  // namespace lv::stpdeluxe
