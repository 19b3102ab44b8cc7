// The pages of a PDF file drawn over poppler's Qt front end.
#include "lvplat/PdfPages.h"

#include <poppler-qt6.h>

namespace lv::plat {

// Keeps one open poppler document behind a private struct, so the header needs no poppler types;
// sizing and drawing each fetch their page by index and release it on return.
struct PdfPages::Document
{
    std::unique_ptr<Poppler::Document> poppler;
};

PdfPages::PdfPages(std::unique_ptr<Document> document) : m_document(std::move(document)) {}

// Defined here, where Document is complete, because unique_ptr cannot delete an incomplete type.
PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::open(const std::filesystem::path& path, bool smooth)
{
    std::unique_ptr<Poppler::Document> doc =
        Poppler::Document::load(QString::fromStdString(path.string()));
    // Refusing null and locked documents here lets the other methods use the pointer unchecked.
    if (!doc || doc->isLocked()) {
        return nullptr;
    }
    if (smooth) {
        doc->setRenderHint(Poppler::Document::Antialiasing, true);
        doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    }
    auto document = std::make_unique<Document>();
    document->poppler = std::move(doc);
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<PdfPages>(new PdfPages(std::move(document)));
}

int PdfPages::pageCount() const { return m_document->poppler->numPages(); }

std::optional<QSizeF> PdfPages::pageSize(int index) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->poppler->page(index);
    if (!page) {
        return std::nullopt;
    }
    return page->pageSizeF();
}

QImage PdfPages::render(int index, double xDpi, double yDpi, const QRect& part) const
{
    const std::unique_ptr<Poppler::Page> page = m_document->poppler->page(index);
    if (!page) {
        return QImage();
    }
    // A page of 144 x 72 points at 144 by 72 dpi gives 288 x 72 pixels.
    if (part.isEmpty()) {
        return page->renderToImage(xDpi, yDpi);
    }
    return page->renderToImage(xDpi, yDpi, part.x(), part.y(), part.width(), part.height());
}

}  // namespace lv::plat
