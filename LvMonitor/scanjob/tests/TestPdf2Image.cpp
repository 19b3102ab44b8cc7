// A test PDF-to-images library: the JPEG data of each page image of a PDF written by the
// page writer go out unchanged as "<pdf>-<page>.jpg".
#include "lvplat/Export.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Appends to `out` without clearing it, so the caller passes a fresh string for each file.
bool readFile(const char* path, std::string* out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out->append(buffer, n);
    }
    std::fclose(f);
    return true;
}

}  // namespace

// Returns 0, 1 without input, 2 for a PDF that does not open, 3 for image data reaching past the
// file's end, 4 for a failed write. A failure ends the run, but images already reported stay on
// disk.
LV_EXPORT std::int32_t LvPDF2Images(const char* const* pdfs, std::uint32_t count,
                                    void (*appendImage)(void* context, const char* path),
                                    void* context)
{
    if (pdfs == nullptr || count == 0) {
        return 1;
    }
    const std::string key = "/DCTDecode /Length ";
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string pdf;
        if (!readFile(pdfs[i], &pdf)) {
            return 2;
        }
        int page = 0;
        // The body moves `at` past the key, so the next search cannot find the same match again.
        for (std::size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at)) {
            at += key.size();
            const std::size_t length = std::strtoul(pdf.c_str() + at, nullptr, 10);
            const std::size_t data = pdf.find("stream\n", at);
            // 7 is the length of "stream\n": with `data` at 100 and a length of 50, the file needs
            // at least 157 bytes.
            if (data == std::string::npos || data + 7 + length > pdf.size()) {
                return 3;
            }
            const std::string name = std::string(pdfs[i]) + "-" + std::to_string(++page) + ".jpg";
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (f == nullptr) {
                return 4;
            }
            const bool written = std::fwrite(pdf.data() + data + 7, 1, length, f) == length;
            // fclose comes first so that the file is closed even after a short write.
            if (std::fclose(f) != 0 || !written) {
                return 4;
            }
            // The path lives only until this pass ends; a callback that keeps it must copy it.
            appendImage(context, name.c_str());
        }
    }
    return 0;
}
