// Test stand-in for the PDF-to-images library: "<pdf>.jpg" per PDF; a PDF named full.pdf
// answers disk full, bad.pdf a page that cannot be written. The image file is written when
// its folder exists.
#include "lvplat/Export.h"

#include <cstdint>
#include <fstream>
#include <string>

LV_EXPORT std::int32_t LvPDF2Images(const char* const* pdfs, std::uint32_t count,
                                    void (*appendImage)(void* context, const char* path),
                                    void* context)
{
    if (pdfs == nullptr || count == 0) {
        return 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string pdf = pdfs[i];
        if (pdf.size() >= 8 && pdf.compare(pdf.size() - 8, 8, "full.pdf") == 0) {
            return -34;
        }
        if (pdf.size() >= 7 && pdf.compare(pdf.size() - 7, 7, "bad.pdf") == 0) {
            return 5;
        }
        std::ofstream(pdf + ".jpg") << "jpg";
        appendImage(context, (pdf + ".jpg").c_str());
    }
    return 0;
}
