// The pages of a PDF file as a window or a printer draws them: how many there are, the size
// of each in points, and each drawn at a resolution. Linux: src/PdfPages.cpp over poppler.
// One thread at a time per document.
#pragma once

#include <QImage>
#include <QRect>
#include <QSizeF>

#include <filesystem>
#include <memory>
#include <optional>

namespace lv::plat {

class PdfPages
{
public:
    /// The document at `path`; null when it cannot be read or is locked. `smooth`: pictures
    /// and text are drawn antialiased.
    static std::unique_ptr<PdfPages> open(const std::filesystem::path& path, bool smooth = false);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    int pageCount() const;
    /// The size in points of the page at `index` (from 0); none when it cannot be read.
    std::optional<QSizeF> pageSize(int index) const;
    /// The page at `index` drawn at xDpi by yDpi, or only the part `part` of that drawing (in
    /// its pixels) when it is not empty; a null image when the page cannot be read or drawn.
    QImage render(int index, double xDpi, double yDpi, const QRect& part = QRect()) const;

private:
    struct Document;
    explicit PdfPages(std::unique_ptr<Document> document);

    std::unique_ptr<Document> m_document;
};

}  // namespace lv::plat
