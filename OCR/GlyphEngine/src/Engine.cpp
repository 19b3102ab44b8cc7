// The engine's state, its languages and readers, the code page of the codes handed out, and
// the attached page as a gray picture with the cut-outs read from it.
#include "Engine.h"

#include "lvtess/PageScale.h"
#include "lvtess/Readers.h"

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

namespace lv::glyph {

namespace {

// Keeps the engine's state in one object and turns the caller's bitmap into the gray picture the
// readers work on. A bitmap passes from grayOfBitmap, which finds the palette and rows behind the
// header, to grayOf, which checks its form and works out the gray levels before the reduction. The
// language held in that state decides both the reader keyOf describes and the code page codeOf
// converts into, so a change of language counts from the next call. Rectangles come in the
// caller's pixels: cutOut divides them by the factor, and regionOf multiplies the readers' boxes
// back.
struct Dib
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
} __attribute__((packed));
static_assert(sizeof(Dib) == 40);

// The first entry serves while no language is set, so Japanese must stay first. Only its two data
// names differ, which makes readsDown() true for Japanese alone.
constexpr Language kLanguages[] = {
    {1041, "jpn", "jpn_vert", "CP932"},
    {2052, "chi_sim", "chi_sim", "CP936"},
    {1028, "chi_tra", "chi_tra", "CP950"},
    {1042, "kor", "kor", "CP949"},
};

// The bitmap's rows as 8-bit gray reduced by the factor; null when its form is not one we
// read.
PIX* grayOf(const Dib& header, const std::uint8_t* palette, const std::uint8_t* rows, int factor)
{
    const int w = header.biWidth;
    const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const int bits = header.biBitCount;
    // This also keeps h from being zero in the division below.
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24) || header.biCompression != 0) {
        return nullptr;
    }
    // a 1-bit picture's palette has 2 entries, an 8-bit one's 256
    const int entries = bits == 1 ? 2 : 256;
    std::uint8_t levels[256];
    for (int i = 0; i < 256; ++i) {
        if (palette != nullptr && i < entries) {
            const std::uint8_t* q = palette + 4 * static_cast<std::size_t>(i);
            // The palette holds blue, green, red and a spare byte. The weights add up to 1000, so
            // white stays 255 and pure red becomes 76.
            levels[i] = static_cast<std::uint8_t>((114 * q[0] + 587 * q[1] + 299 * q[2]) / 1000);
        } else {
            levels[i] = static_cast<std::uint8_t>(bits == 1 ? (i == 0 ? 0 : 255) : i);
        }
    }
    lv::tess::PictureView view;
    view.form = bits == 1   ? lv::tess::PixelForm::Bits
                : bits == 8 ? lv::tess::PixelForm::Gray
                            : lv::tess::PixelForm::Bgr;
    view.width = w;
    view.height = h;
    // rows are 4-byte aligned; a bitmap that says its size may hold longer rows
    const long long minimal = (static_cast<long long>(w) * bits + 31) / 32 * 4;
    const long long given = header.biSizeImage / static_cast<std::uint32_t>(h);
    // A 1-bit row of 100 pixels needs 16 bytes. With 50 rows, a stated size of 1000 gives 20,
    // which is taken; a stated size of 0 gives 0, and the 16 stand.
    view.bytesPerRow = given >= minimal && given % 4 == 0 ? given : minimal;
    view.pixels = rows;
    view.bottomUp = header.biHeight > 0;
    // The view points into this function's own table, so it must not be kept after the return.
    view.levels = bits == 24 ? nullptr : levels;
    return lv::tess::grayReduced(view, factor);
}

}  // namespace

const Language* languageOf(int id)
{
    for (const Language& l : kLanguages) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

Engine& engine()
{
    static Engine e;
    return e;
}

const Language& language()
{
    const Engine& e = engine();
    return e.language != nullptr ? *e.language : kLanguages[0];
}

namespace {

lv::tess::ReaderKey keyOf(Reader which)
{
    const Language& l = language();
    switch (which) {
        case Reader::Across:
            return {l.across, "", false, {}};
        case Reader::AcrossAgain:
            // Without the trailing 1 this key would equal that of Across, and the two readers
            // could not be held side by side.
            return {l.across, "", false, {}, 1};
        case Reader::Down:
            return {l.down, "", false, {}};
        case Reader::Single:
            // Makes Tesseract keep other choices for each symbol beside its best one.
            return {l.across, "", false, "lstm_choice_mode=2"};
        case Reader::English:
            return {"eng", "", false, {}};
    }
    return {};
}

}  // namespace

tesseract::TessBaseAPI* readerFor(Reader which) { return lv::tess::reader(keyOf(which)); }

tesseract::TessBaseAPI* startedReaderFor(Reader which)
{
    return lv::tess::startedReader(keyOf(which));
}

bool readsDown()
{
    const Language& l = language();
    return std::strcmp(l.across, l.down) != 0;
}

std::uint16_t codeOf(const std::string& utf8)
{
    // one converter per code page and thread, closed when the thread ends
    struct Converter
    {
        const char* codePage = nullptr;
        iconv_t handle = reinterpret_cast<iconv_t>(-1);
        void open(const char* page)
        {
            // Compares pointers, not text, which works because the names come from kLanguages. A
            // page that failed to open is remembered too and is not tried again until another is
            // asked for.
            if (codePage == page) {
                return;
            }
            close();
            handle = iconv_open(page, "UTF-8");
            codePage = page;
        }
        void close()
        {
            if (handle != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(handle);
            }
            handle = reinterpret_cast<iconv_t>(-1);
        }
        ~Converter() { close(); }
    };
    thread_local Converter converter;
    converter.open(language().codePage);
    const iconv_t cd = converter.handle;
    if (cd == reinterpret_cast<iconv_t>(-1) || utf8.empty()) {
        return 0;
    }
    char in[16] = {};
    // At most 15 bytes are copied, so the zeroed buffer keeps the end mark strlen needs.
    utf8.copy(in, std::min<std::size_t>(utf8.size(), sizeof in - 1));
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = std::strlen(in);
    std::size_t outLeft = sizeof out;
    // Puts the converter back to its starting state, so that a conversion that failed before
    // leaves nothing behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return 0;
    }
    const std::size_t n = sizeof out - outLeft;
    const auto* b = reinterpret_cast<const unsigned char*>(out);
    if (n == 1) {
        return b[0];
    }
    if (n == 2) {
        return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    }
    return 0;
}

std::uint16_t distanceOf(float confidence)
{
    const float c = std::clamp(confidence, 0.0f, 100.0f);
    // The fraction is cut off: 98.55 gives 17, which confidenceOf turns back into about 98.58. The
    // clamp keeps the result within 0 to 1200.
    return static_cast<std::uint16_t>((100.0f - c) * 12.0f);
}

double confidenceOf(const IDR_CHAR& c)
{
    return 100.0 - static_cast<double>(c.candidates[0].score) / 12.0;
}

PIX* pageForReaders()
{
    const Engine& e = engine();
    return e.bits != nullptr ? e.bits : e.picture;
}

PIX* grayOfBitmap(const void* bitmapInfo, int factor)
{
    Dib header{};
    std::memcpy(&header, bitmapInfo, sizeof header);
    const auto* base = static_cast<const std::uint8_t*>(bitmapInfo);
    const std::uint32_t colours =
        header.biBitCount <= 8
            ? (header.biClrUsed != 0 ? header.biClrUsed : (1u << header.biBitCount))
            : 0;
    const std::uint8_t* palette = colours != 0 ? base + header.biSize : nullptr;
    // The rows follow the palette even where its colours go unused. With a 40-byte header and 256
    // colours they start at byte 1064.
    const std::uint8_t* rows = base + header.biSize + 4 * static_cast<std::size_t>(colours);
    if (colours != 0 && colours < (1u << header.biBitCount)) {
        palette = nullptr;  // a short palette: the values are the levels
    }
    return grayOf(header, palette, rows, factor);
}

bool inside(int x, int y, int w, int h)
{
    const Engine& e = engine();
    return e.picture != nullptr && w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= e.width &&
           y + h <= e.height;
}

// Takes every reduced pixel the rectangle touches: at factor 2, x = 5 and w = 4 give columns 2 to
// 4. The caller destroys the piece, which is null on failure. The origin can be negative, as the
// margin may reach past the page's edge.
PIX* cutOut(int x, int y, int w, int h, int* dx, int* dy)
{
    const Engine& e = engine();
    const int f = e.factor;
    const int left = x / f;
    const int top = y / f;
    const int right = std::max(left, (x + w - 1) / f);
    const int bottom = std::max(top, (y + h - 1) / f);
    BOX* box = boxCreate(left, top, right - left + 1, bottom - top + 1);
    PIX* cut = pixClipRectangle(e.picture, box, nullptr);
    boxDestroy(&box);
    PIX* piece = cut != nullptr ? pixAddBorder(cut, kCutMargin, 255) : nullptr;
    pixDestroy(&cut);
    *dx = left - kCutMargin;
    *dy = top - kCutMargin;
    return piece;
}

IDR_REGION regionOf(const std::array<int, 4>& box, int kind)
{
    const Engine& e = engine();
    const int f = e.factor;
    // The clamping lets a region pass inside() when the caller hands it back. On a page 1001 wide
    // at factor 2, a box from 100 to 501 gives x = 200 and width 801, not 802.
    const int rx = std::clamp(box[0] * f, 0, e.width - 1);
    const int ry = std::clamp(box[1] * f, 0, e.height - 1);
    const int rw = std::max(1, std::min(box[2] * f, e.width) - rx);
    const int rh = std::max(1, std::min(box[3] * f, e.height) - ry);
    return IDR_REGION{kind, rx, ry, rw, rh};
}

}  // namespace lv::glyph
