// The print view of the print destination: every page of every PDF file to print as one job
// (job page n is the n-th page counted through the files in order), each drawn inside the
// printer's imageable area, turned a quarter to the paper's orientation, shrunk to fit and
// centred or put at the top left as the print choices say. Main thread.
#pragma once

#include <QTransform>

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace Poppler {
class Document;
}

namespace lv::stpdeluxe {

/// A rectangle in points, origin at the bottom left of the paper.
struct PtRect
{
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

/// Where one page goes on the paper.
struct PagePlacement
{
    bool rotated = false;  // turned a quarter counter-clockwise
    double w = 0;          // the page's size after scaling, in points
    double h = 0;
    double tx = 0;  // translation before the turn, in the paper's bottom-left coordinates
    double ty = 0;
};

/// The layout rule: turn when autoRotate and the page's long side crosses the paper's
/// (portraitPaper and w > h, or landscape and w < h); with autoScale, reduce (never enlarge,
/// proportions kept) to fit the imageable area; centre in it, or put the page's top left at
/// its top left.
PagePlacement placePage(double pageW, double pageH, const PtRect& imageable, bool portraitPaper,
                        bool autoRotate, bool autoScale, bool centre);

/// Maps a point of the placed page (points, origin at the page's top left, y down) to the
/// paper (points, origin at the paper's top left, y down).
QTransform pageToPaper(const PagePlacement& placement, double paperHeight);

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
    std::vector<std::unique_ptr<Poppler::Document>> m_arrPDFDoc;
    int m_printNum = 0;
};

}  // namespace lv::stpdeluxe
