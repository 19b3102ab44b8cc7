// One JPEG file as a one-page PDF file.
//
// Notes
//   (1) The comment is found by walking the marker segments, not by searching the bytes for
//       0xFF 0xFE: entropy-coded data and other segments may hold that pair, and a length
//       taken from the wrong place would read past the file.
//   (2) The resolution comes from the file's JFIF density in whole dots per inch; a file
//       without one (or with a zero density) is sized at 72 dpi, so a page is never infinite.
#include "lvdestcommon/JpegPdf.h"

#include "lvplat/ImageFile.h"
#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"

#include <array>
#include <fstream>
#include <system_error>
#include <vector>

namespace lv::dest {

namespace fs = std::filesystem;

std::optional<JpegCommentPlace> jpegCommentPlace(std::span<const std::uint8_t> d)
{
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        return std::nullopt;
    }
    JpegCommentPlace place;
    place.offset = 2;
    bool appSegments = true;  // still in the run of APPn segments behind the SOI
    std::size_t pos = 2;
    while (pos + 1 < d.size()) {
        if (d[pos] != 0xFF) {
            return std::nullopt;  // a segment must start with a marker
        }
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {
            ++pos;  // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // markers without a length
            appSegments = false;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return place;  // end of image or start of the scan data: no comment before
        }
        if (pos + 4 > d.size()) {
            return std::nullopt;
        }
        const std::size_t length = (static_cast<std::size_t>(d[pos + 2]) << 8) | d[pos + 3];
        if (length < 2 || pos + 2 + length > d.size()) {
            return std::nullopt;
        }
        if (marker == 0xFE) {
            return JpegCommentPlace{pos, length, true};
        }
        pos += 2 + length;
        appSegments = appSegments && marker >= 0xE0 && marker <= 0xEF;
        if (appSegments) {
            place.offset = pos;
        }
    }
    return place;
}

std::optional<std::string> jpegCommentBytes(std::span<const std::uint8_t> d)
{
    const std::optional<JpegCommentPlace> place = jpegCommentPlace(d);
    if (!place || !place->found) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(&d[place->offset + 4]), place->length - 2);
}

std::string macRomanToUtf8(std::string_view text)
{
    // Unicode code points of Mac OS Roman 0x80-0xFF
    static constexpr std::array<char16_t, 128> kHigh = {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
        0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
        0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
        0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
        0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
        0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
        0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
        0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
        0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
        0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
        0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    };
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        const unsigned u = kHigh[b - 0x80];
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

JpegPdfStatus writeJpegAsPdf(const fs::path& jpeg, const fs::path& pdf, std::string_view creator,
                             JpegPdfPage* page)
{
    std::error_code ec;
    if (!fs::is_regular_file(jpeg, ec)) {
        return JpegPdfStatus::Missing;
    }
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(jpeg, std::ios::binary);
        const auto size = fs::file_size(jpeg, ec);
        if (!in || ec) {
            return JpegPdfStatus::Missing;
        }
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return JpegPdfStatus::NoMemory;
        }
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            return JpegPdfStatus::Unreadable;
        }
    }
    lv::plat::JpegInfo info;
    if (lv::plat::jpegReadInfo(bytes, info) != lv::plat::JpegStatus::Ok || info.width == 0 ||
        info.height == 0 || (info.components != 1 && info.components != 3)) {
        return JpegPdfStatus::Unreadable;
    }
    lv::plat::ImageFileInfo fileInfo;
    if (lv::plat::readImageFileInfo(jpeg.c_str(), fileInfo) != lv::plat::ImageFileStatus::Ok) {
        return JpegPdfStatus::Unreadable;
    }
    const std::uint32_t xDpi = fileInfo.xDpi != 0 ? fileInfo.xDpi : 72;
    const std::uint32_t yDpi = fileInfo.yDpi != 0 ? fileInfo.yDpi : 72;
    const double widthPt = static_cast<double>(info.width) * 72.0 / xDpi;
    const double heightPt = static_cast<double>(info.height) * 72.0 / yDpi;

    lv::plat::PdfWriter writer;
    if (writer.open(pdf, creator) != 0 ||
        writer.addJpegPage(static_cast<float>(widthPt), static_cast<float>(heightPt), bytes,
                           info.width, info.height, info.components) != 0 ||
        writer.close() != 0) {
        return JpegPdfStatus::WriteFailed;  // the writer removes its partial file
    }
    if (page != nullptr) {
        *page = JpegPdfPage{widthPt, heightPt, xDpi, yDpi};
    }
    return JpegPdfStatus::Ok;
}

}  // namespace lv::dest
