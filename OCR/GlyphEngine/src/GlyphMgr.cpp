// The Japanese recognition library over Tesseract: layout of an attached page, the characters
// of a text region (horizontal or vertical), and up to ten candidates for one character.
//
// Contents
//   the fourteen IDR entry points
//   attach()       the caller's bitmap (bottom-up rows, palette) as an 8-bit gray picture
//   readRegion()   one Tesseract pass over a rectangle into IDR_CHAR records
//   sjisOf()       Unicode to Shift-JIS (code page 932)
//
// Notes
//   (1) Readers start once ("jpn" across, "jpn_vert" down, one for single characters) and
//       are reused until IDRTerminateJCharRecog.
//   (2) The distance of a candidate is (100 - confidence) x 12: sure readings lie far below
//       the acceptance limits of the orientation engine (820 and more), guesses above them.
#include "lvplat/Export.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iconv.h>
#include <leptonica/allheaders.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

#include "glyph/IdrApi.h"

namespace {

constexpr float kDoubtfulBelow = 60.0f;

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

struct Engine
{
    bool charRecog = false;
    bool postProc = false;
    std::unique_ptr<tesseract::TessBaseAPI> across;
    std::unique_ptr<tesseract::TessBaseAPI> down;
    std::unique_ptr<tesseract::TessBaseAPI> single;
    PIX* picture = nullptr;
    int dpi = 0;
};

Engine& engine()
{
    static Engine e;
    return e;
}

std::unique_ptr<tesseract::TessBaseAPI> startReader(const char* language)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, language, tesseract::OEM_LSTM_ONLY) != 0) {
        return nullptr;
    }
    return api;
}

// Shift-JIS code of one UTF-8 character: one byte below 0x100, else lead byte high. 0 when
// the character has none.
std::uint16_t sjisOf(const std::string& utf8)
{
    // one converter for the library's life, closed when the library is unloaded
    struct Converter
    {
        iconv_t handle = iconv_open("CP932", "UTF-8");
        ~Converter()
        {
            if (handle != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(handle);
            }
        }
    };
    static Converter converter;
    const iconv_t cd = converter.handle;
    if (cd == reinterpret_cast<iconv_t>(-1) || utf8.empty()) {
        return 0;
    }
    char in[16] = {};
    std::memcpy(in, utf8.data(), std::min<std::size_t>(utf8.size(), sizeof in - 1));
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = std::strlen(in);
    std::size_t outLeft = sizeof out;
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
    return static_cast<std::uint16_t>((100.0f - c) * 12.0f);
}

// The caller's bitmap as 8-bit gray; null when its form is not one we read.
PIX* grayOf(const Dib& header, const std::uint8_t* palette, const std::uint8_t* rows)
{
    const int w = header.biWidth;
    const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const int bits = header.biBitCount;
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24) || header.biCompression != 0) {
        return nullptr;
    }
    const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    // a 1-bit picture's palette has 2 entries, an 8-bit one's 256
    const int entries = bits == 1 ? 2 : 256;
    std::uint8_t levels[256];
    for (int i = 0; i < 256; ++i) {
        if (palette != nullptr && i < entries) {
            const std::uint8_t* q = palette + 4 * i;
            levels[i] = static_cast<std::uint8_t>((114 * q[0] + 587 * q[1] + 299 * q[2]) / 1000);
        } else {
            levels[i] = static_cast<std::uint8_t>(bits == 1 ? (i == 0 ? 0 : 255) : i);
        }
    }
    PIX* pix = pixCreate(w, h, 8);
    if (pix == nullptr) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const int source = header.biHeight > 0 ? h - 1 - y : y;  // bottom-up rows
        const std::uint8_t* row = rows + static_cast<std::size_t>(source) * stride;
        l_uint32* out = data + static_cast<std::size_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            int v = 0;
            if (bits == 1) {
                v = levels[(row[x >> 3] >> (7 - (x & 7))) & 1];
            } else if (bits == 8) {
                v = levels[row[x]];
            } else {
                const std::uint8_t* p = row + 3 * x;
                v = (114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000;
            }
            SET_DATA_BYTE(out, x, v);
        }
    }
    return pix;
}

bool inside(int x, int y, int w, int h)
{
    const Engine& e = engine();
    return e.picture != nullptr && w > 0 && h > 0 && x >= 0 && y >= 0 &&
           x + w <= static_cast<int>(pixGetWidth(e.picture)) &&
           y + h <= static_cast<int>(pixGetHeight(e.picture));
}

// Characters of a rectangle read with one reader; a line end record closes each line.
int readRegion(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode, int x, int y, int w, int h,
               std::vector<IDR_CHAR>* out)
{
    Engine& e = engine();
    api.SetPageSegMode(mode);
    api.SetImage(e.picture);
    api.SetSourceResolution(e.dpi);
    api.SetRectangle(x, y, w, h);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return kIdrNothing;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_SYMBOL)) {
                continue;
            }
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            const std::uint16_t code = sjisOf(text ? text.get() : "");
            if (code != 0) {
                IDR_CHAR c{};
                int l = 0;
                int t = 0;
                int r = 0;
                int b = 0;
                it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
                c.x = l;
                c.y = t;
                c.width = r - l;
                c.height = b - t;
                const float confidence = it->Confidence(tesseract::RIL_SYMBOL);
                c.candidates[0] = IDR_CANDIDATE{code, distanceOf(confidence)};
                c.attribute = confidence < kDoubtfulBelow ? -1 : 0;
                out->push_back(c);
            }
            if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_SYMBOL)) {
                IDR_CHAR end{};
                end.candidates[0] = IDR_CANDIDATE{10, 0};
                out->push_back(end);
            }
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api.Clear();
    return out->empty() ? kIdrNothing : 0;
}

IDR_CHAR* copyOut(const std::vector<IDR_CHAR>& chars)
{
    auto* block = static_cast<IDR_CHAR*>(std::calloc(chars.size() + 1, sizeof(IDR_CHAR)));
    if (block != nullptr && !chars.empty()) {
        std::memcpy(block, chars.data(), chars.size() * sizeof(IDR_CHAR));
    }
    return block;
}

template <class Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kIdrMemory;
    } catch (...) {
        return kIdrNotStarted;
    }
}

}  // namespace

LV_EXPORT int IDRInitJCharRecog(int)
{
    return guarded([] {
        Engine& e = engine();
        if (!e.across) {
            e.across = startReader("jpn");
            e.down = startReader("jpn_vert");
            e.single = startReader("jpn");
            if (!e.across || !e.down || !e.single) {
                e.across.reset();
                e.down.reset();
                e.single.reset();
                return kIdrNoDictionary;
            }
            (void)e.single->SetVariable("lstm_choice_mode", "2");
        }
        e.charRecog = true;
        return 0;
    });
}

LV_EXPORT int IDRInitJPostProc()
{
    engine().postProc = engine().charRecog;
    return engine().postProc ? 0 : kIdrNotStarted;
}

LV_EXPORT int IDRSetPostProcMode(int) { return engine().postProc ? 0 : kIdrNotStarted; }

LV_EXPORT int IDRTerminateJPostProc()
{
    engine().postProc = false;
    return 0;
}

LV_EXPORT int IDRTerminateJCharRecog()
{
    Engine& e = engine();
    e.charRecog = false;
    for (auto* api : {e.across.get(), e.down.get(), e.single.get()}) {
        if (api != nullptr) {
            api->End();
        }
    }
    e.across.reset();
    e.down.reset();
    e.single.reset();
    pixDestroy(&e.picture);
    return 0;
}

LV_EXPORT int IDRSetOriginalImage(const void* bitmapInfo, int xDpi, int)
{
    return guarded([&] {
        Engine& e = engine();
        pixDestroy(&e.picture);
        e.dpi = 0;
        if (bitmapInfo == nullptr) {
            return 0;
        }
        if (!e.charRecog) {
            return kIdrNotStarted;
        }
        Dib header{};
        std::memcpy(&header, bitmapInfo, sizeof header);
        const auto* base = static_cast<const std::uint8_t*>(bitmapInfo);
        const std::uint32_t colours =
            header.biBitCount <= 8
                ? (header.biClrUsed != 0 ? header.biClrUsed : (1u << header.biBitCount))
                : 0;
        const std::uint8_t* palette = colours != 0 ? base + header.biSize : nullptr;
        const std::uint8_t* rows = base + header.biSize + 4 * colours;
        if (colours != 0 && colours < (1u << header.biBitCount)) {
            palette = nullptr;  // a short palette: the values are the levels
        }
        e.picture = grayOf(header, palette, rows);
        if (e.picture == nullptr) {
            return kIdrBadRect;
        }
        e.dpi = xDpi > 0 ? xDpi : 300;
        pixSetResolution(e.picture, e.dpi, e.dpi);
        return 0;
    });
}

LV_EXPORT int IDRColorLayoutRecog(int x, int y, int width, int height, IDR_REGION** regions,
                                  int* count)
{
    return guarded([&] {
        Engine& e = engine();
        if (regions == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *regions = nullptr;
        *count = 0;
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        tesseract::TessBaseAPI& api = *e.across;
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetImage(e.picture);
        api.SetSourceResolution(e.dpi);
        api.SetRectangle(x, y, width, height);
        std::vector<IDR_REGION> found;
        std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
        if (it) {
            it->Begin();
            do {
                int l = 0;
                int t = 0;
                int r = 0;
                int b = 0;
                if (!it->BoundingBox(tesseract::RIL_BLOCK, &l, &t, &r, &b)) {
                    continue;
                }
                const tesseract::PolyBlockType type = it->BlockType();
                int kind = IDR_PICTURE;
                if (type == tesseract::PT_VERTICAL_TEXT) {
                    kind = IDR_VERTICAL_TEXT;
                } else if (PTIsTextType(type) || type == tesseract::PT_TABLE) {
                    tesseract::Orientation orientation{};
                    tesseract::WritingDirection direction{};
                    tesseract::TextlineOrder order{};
                    float deskew = 0;
                    it->Orientation(&orientation, &direction, &order, &deskew);
                    kind = direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM ||
                                   order == tesseract::TEXTLINE_ORDER_RIGHT_TO_LEFT
                               ? IDR_VERTICAL_TEXT
                               : IDR_HORIZONTAL_TEXT;
                }
                found.push_back(IDR_REGION{kind, l, t, r - l, b - t});
            } while (it->Next(tesseract::RIL_BLOCK));
        }
        api.Clear();
        auto* block = static_cast<IDR_REGION*>(std::calloc(found.size() + 1, sizeof(IDR_REGION)));
        if (block == nullptr) {
            return kIdrMemory;
        }
        std::copy(found.begin(), found.end(), block);
        *regions = block;
        *count = static_cast<int>(found.size());
        return 0;
    });
}

LV_EXPORT int IDRFreeRegionInf(IDR_REGION* regions)
{
    std::free(regions);
    return 0;
}

LV_EXPORT int IDRColorPartCharRecog(int, int x, int y, int width, int height, int vertical,
                                    int* status, IDR_CHAR** chars, int* count)
{
    return guarded([&] {
        Engine& e = engine();
        if (status == nullptr || chars == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *chars = nullptr;
        *count = 0;
        *status = -1;  // one call hands every character of the region
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        std::vector<IDR_CHAR> found;
        const int rc = vertical != 0 ? readRegion(*e.down, tesseract::PSM_SINGLE_BLOCK_VERT_TEXT, x,
                                                  y, width, height, &found)
                                     : readRegion(*e.across, tesseract::PSM_SINGLE_BLOCK, x, y,
                                                  width, height, &found);
        if (rc != 0) {
            return rc;
        }
        *chars = copyOut(found);
        if (*chars == nullptr) {
            return kIdrMemory;
        }
        *count = static_cast<int>(found.size());
        return 0;
    });
}

LV_EXPORT int IDRFreeCandInf(IDR_CHAR* chars)
{
    std::free(chars);
    return 0;
}

// Tables are not told apart from text by this library: every table is "no structure".
LV_EXPORT int IDRColorTableStructureRecog(int, int, int, int, IDR_TABLE** table)
{
    if (table != nullptr) {
        *table = nullptr;
    }
    return kIdrNothing;
}

LV_EXPORT int IDRFreeTableInf(IDR_TABLE* table)
{
    if (table != nullptr) {
        std::free(table->cells);
        std::free(table);
    }
    return 0;
}

LV_EXPORT int IDRColorCellCharRecog(const IDR_TABLE* table, const IDR_CELL* cell, int vertical,
                                    IDR_CHAR** chars, int* count)
{
    if (table == nullptr || cell == nullptr) {
        return kIdrBadRect;
    }
    int status = 0;
    return IDRColorPartCharRecog(1, table->x + cell->x, table->y + cell->y, cell->width,
                                 cell->height, vertical, &status, chars, count);
}

LV_EXPORT int IDRColorRecogOneChar(int x, int y, int width, int height, IDR_CHAR* out)
{
    return guarded([&] {
        Engine& e = engine();
        if (out == nullptr) {
            return kIdrBadRect;
        }
        *out = IDR_CHAR{};
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        // the character on a white margin of a quarter of its size, as a reader expects
        PIX* piece = nullptr;
        {
            BOX* box = boxCreate(x, y, width, height);
            PIX* cut = pixClipRectangle(e.picture, box, nullptr);
            boxDestroy(&box);
            const int margin = std::max(width, height) / 4 + 4;
            piece = cut != nullptr ? pixAddBorder(cut, margin, 255) : nullptr;
            pixDestroy(&cut);
        }
        if (piece == nullptr) {
            return kIdrMemory;
        }
        tesseract::TessBaseAPI& api = *e.single;
        api.SetPageSegMode(tesseract::PSM_SINGLE_CHAR);
        api.SetImage(piece);
        api.SetSourceResolution(e.dpi);
        const int recognised = api.Recognize(nullptr);
        out->x = x;
        out->y = y;
        out->width = width;
        out->height = height;
        int n = 0;
        std::unique_ptr<tesseract::ResultIterator> it(recognised == 0 ? api.GetIterator()
                                                                      : nullptr);
        if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
            const std::unique_ptr<char[]> best(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            const float confidence = it->Confidence(tesseract::RIL_SYMBOL);
            if (const std::uint16_t code = sjisOf(best ? best.get() : ""); code != 0) {
                out->candidates[n++] = IDR_CANDIDATE{code, distanceOf(confidence)};
            }
            out->attribute = confidence < kDoubtfulBelow ? -1 : 0;
            tesseract::ChoiceIterator choices(*it);
            do {
                const char* text = choices.GetUTF8Text();
                const std::uint16_t code = sjisOf(text != nullptr ? text : "");
                bool seen = code == 0;
                for (int k = 0; k < n && !seen; ++k) {
                    seen = out->candidates[k].code == code;
                }
                if (!seen && n < 10) {
                    out->candidates[n++] = IDR_CANDIDATE{code, distanceOf(choices.Confidence())};
                }
            } while (n < 10 && choices.Next());
        }
        api.Clear();
        pixDestroy(&piece);
        return n == 0 ? kIdrNothing : 0;
    });
}
