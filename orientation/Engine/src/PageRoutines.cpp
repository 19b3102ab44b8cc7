// Smaller routines of the page engine.
//
// Contents
//   cnt_tline(), linesOfSegmentation()   segmentation lines for the blocks and cells
//   seg_onechar(), seg_onechar_free()    the single-character block
//   mojiwaku_rwrt()                      frames of a scaled picture back on the page
//   ktj_stgchk(), usercd_add()           user-character records
//   tohopobo()                           half-width voiced katakana
//   putpixel(), xorpixel(), paintpixel() rectangles on 4-bit debug pictures
//
// Notes
//   (1) Rectangles of the engine are 16-bit: lines and boxes are clamped into that range.
#include "lvdudoru/PageRoutines.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Half-width katakana letters and the full-width letters they stand for.
constexpr USERCD kUserCodes[kUserCodeCount] = {
    {0xA6, 0x8392},  // ｦ ヲ
    {0xA7, 0x8340},  // ｧ ァ
    {0xA8, 0x8342},  // ｨ ィ
    {0xA9, 0x8344},  // ｩ ゥ
    {0xAA, 0x8346},  // ｪ ェ
    {0xAB, 0x8348},  // ｫ ォ
    {0xAC, 0x8383},  // ｬ ャ
    {0xAD, 0x8385},  // ｭ ュ
    {0xAE, 0x8387},  // ｮ ョ
    {0xAF, 0x8362},  // ｯ ッ
    {0xB1, 0x8341},  // ｱ ア
    {0xB2, 0x8343},  // ｲ イ
    {0xB3, 0x8345},  // ｳ ウ
    {0xB4, 0x8347},  // ｴ エ
    {0xB5, 0x8349},  // ｵ オ
    {0xB6, 0x834A},  // ｶ カ
    {0xB7, 0x834C},  // ｷ キ
    {0xB8, 0x834E},  // ｸ ク
    {0xB9, 0x8350},  // ｹ ケ
    {0xBA, 0x8352},  // ｺ コ
    {0xBB, 0x8354},  // ｻ サ
    {0xBC, 0x8356},  // ｼ シ
    {0xBD, 0x8358},  // ｽ ス
    {0xBE, 0x835A},  // ｾ セ
    {0xBF, 0x835C},  // ｿ ソ
    {0xC0, 0x835E},  // ﾀ タ
    {0xC1, 0x8360},  // ﾁ チ
    {0xC2, 0x8363},  // ﾂ ツ
    {0xC3, 0x8365},  // ﾃ テ
    {0xC4, 0x8367},  // ﾄ ト
    {0xC5, 0x8369},  // ﾅ ナ
    {0xC6, 0x836A},  // ﾆ ニ
    {0xC7, 0x836B},  // ﾇ ヌ
    {0xC8, 0x836C},  // ﾈ ネ
    {0xC9, 0x836D},  // ﾉ ノ
    {0xCA, 0x836E},  // ﾊ ハ
    {0xCB, 0x8371},  // ﾋ ヒ
    {0xCC, 0x8374},  // ﾌ フ
    {0xCD, 0x8377},  // ﾍ ヘ
    {0xCE, 0x837A},  // ﾎ ホ
    {0xCF, 0x837D},  // ﾏ マ
    {0xD0, 0x837E},  // ﾐ ミ
    {0xD1, 0x8380},  // ﾑ ム
    {0xD2, 0x8381},  // ﾒ メ
    {0xD3, 0x8382},  // ﾓ モ
    {0xD4, 0x8384},  // ﾔ ヤ
    {0xD5, 0x8386},  // ﾕ ユ
    {0xD6, 0x8388},  // ﾖ ヨ
    {0xD7, 0x8389},  // ﾗ ラ
    {0xD8, 0x838A},  // ﾘ リ
    {0xD9, 0x838B},  // ﾙ ル
    {0xDA, 0x838C},  // ﾚ レ
    {0xDB, 0x838D},  // ﾛ ロ
    {0xDC, 0x838F},  // ﾜ ワ
    {0xDD, 0x8393},  // ﾝ ン
};

// A half-width letter and its voicing mark (two bytes as one number), and the voiced letter.
struct Voiced
{
    std::uint16_t pair;
    std::uint16_t sjis;
};
constexpr Voiced kVoiced[26] = {
    {0xB3DE, 0x8394},  // ｳﾞ ヴ
    {0xB6DE, 0x834B},  // ｶﾞ ガ
    {0xB7DE, 0x834D},  // ｷﾞ ギ
    {0xB8DE, 0x834F},  // ｸﾞ グ
    {0xB9DE, 0x8351},  // ｹﾞ ゲ
    {0xBADE, 0x8353},  // ｺﾞ ゴ
    {0xBBDE, 0x8355},  // ｻﾞ ザ
    {0xBCDE, 0x8357},  // ｼﾞ ジ
    {0xBDDE, 0x8359},  // ｽﾞ ズ
    {0xBEDE, 0x835B},  // ｾﾞ ゼ
    {0xBFDE, 0x835D},  // ｿﾞ ゾ
    {0xC0DE, 0x835F},  // ﾀﾞ ダ
    {0xC1DE, 0x8361},  // ﾁﾞ ヂ
    {0xC2DE, 0x8364},  // ﾂﾞ ヅ
    {0xC3DE, 0x8366},  // ﾃﾞ デ
    {0xC4DE, 0x8368},  // ﾄﾞ ド
    {0xCADE, 0x836F},  // ﾊﾞ バ
    {0xCBDE, 0x8372},  // ﾋﾞ ビ
    {0xCCDE, 0x8375},  // ﾌﾞ ブ
    {0xCDDE, 0x8378},  // ﾍﾞ ベ
    {0xCEDE, 0x837B},  // ﾎﾞ ボ
    {0xCADF, 0x8370},  // ﾊﾟ パ
    {0xCBDF, 0x8373},  // ﾋﾟ ピ
    {0xCCDF, 0x8376},  // ﾌﾟ プ
    {0xCDDF, 0x8379},  // ﾍﾟ ペ
    {0xCEDF, 0x837C},  // ﾎﾟ ポ
};

std::uint16_t clamp16(long v) { return static_cast<std::uint16_t>(std::clamp(v, 0L, 65535L)); }

// The 4-bit pixel at (x, y), when it lies inside the picture.
template <typename F>
void onPixel(ABITMAP* p, int x, int y, F f)
{
    if (x < 0 || y < 0 || x >= p->width || y >= p->height) {
        return;
    }
    unsigned char& byte = p->data[static_cast<std::size_t>(y) * p->bpl + (x >> 1)];
    const int shift = (x & 1) != 0 ? 0 : 4;
    const int value = f((byte >> shift) & 0x0F) & 0x0F;
    byte = static_cast<unsigned char>((byte & ~(0x0F << shift)) | (value << shift));
}

bool fourBit(const ABITMAP* p) { return p != nullptr && p->data != nullptr && p->depth == 4; }

// The pixels of the rectangle's outline, each once.
template <typename F>
void outline(ABITMAP* p, int x1, int y1, int x2, int y2, F f)
{
    if (x2 < x1) {
        std::swap(x1, x2);
    }
    if (y2 < y1) {
        std::swap(y1, y2);
    }
    x1 = std::max(x1, -1);
    y1 = std::max(y1, -1);
    x2 = std::min(x2, p->width);
    y2 = std::min(y2, p->height);
    for (int x = x1; x <= x2; ++x) {
        onPixel(p, x, y1, f);
        if (y2 != y1) {
            onPixel(p, x, y2, f);
        }
    }
    for (int y = y1 + 1; y < y2; ++y) {
        onPixel(p, x1, y, f);
        if (x2 != x1) {
            onPixel(p, x2, y, f);
        }
    }
}

}  // namespace

int cnt_tline(const SEG_BLOCK* block)
{
    int n = 0;
    for (int i = 0; block != nullptr && i < block->lineCount; ++i) {
        n += block->lines[i].subLines + 1;
    }
    return n;
}

int linesOfSegmentation(const SEG_BLOCK* blocks, int n, KTJLINE** out, std::uint16_t* e_num,
                        std::uint16_t* a_num)
{
    *out = nullptr;
    *e_num = 0;
    *a_num = 0;
    if (blocks == nullptr || n <= 0) {
        return 0;
    }
    long entries = 0;
    long lines = 0;
    for (int b = 0; b < n; ++b) {
        entries += cnt_tline(&blocks[b]);
        lines += blocks[b].lineCount;
    }
    const bool copies = entries <= kMaxLineEntries;
    const long count = copies ? entries : lines;
    if (count > 65535) {
        return kKtjNoMemory;
    }
    auto* list = static_cast<KTJLINE*>(
        std::calloc(static_cast<std::size_t>(std::max(count, 1L)), sizeof(KTJLINE)));
    if (list == nullptr) {
        return kKtjNoMemory;
    }
    int k = 0;
    for (int b = 0; b < n; ++b) {
        for (int i = 0; i < blocks[b].lineCount; ++i) {
            const SEG_LINE& s = blocks[b].lines[i];
            const int times = copies ? s.subLines + 1 : 1;
            for (int c = 0; c < times; ++c) {
                KTJLINE& l = list[k++];
                l.adjust_f = c == 0 ? 0 : 1;
                l.xmin = s.left;
                l.ymin = s.top;
                l.xmax = s.right;
                l.ymax = s.bottom;
            }
        }
    }
    *out = list;
    *e_num = static_cast<std::uint16_t>(count);
    *a_num = static_cast<std::uint16_t>(std::max(count, 1L));
    return 0;
}

int seg_onechar(const KTJAREA* area, KTJBLOCK* out)
{
    *out = KTJBLOCK{};
    if (area == nullptr) {
        return -1;
    }
    auto* line = static_cast<KTJLINE*>(std::calloc(1, sizeof(KTJLINE)));
    auto* box = static_cast<KTJMOJI*>(std::calloc(1, sizeof(KTJMOJI)));
    if (line == nullptr || box == nullptr) {
        std::free(line);
        std::free(box);
        return -1;
    }
    const std::uint16_t x1 = clamp16(area->xmin);
    const std::uint16_t y1 = clamp16(area->ymin);
    const std::uint16_t x2 = clamp16(area->xmax);
    const std::uint16_t y2 = clamp16(area->ymax);
    *box = KTJMOJI{0, x1, y1, x2, y2};
    line->xmin = box->xmin;
    line->ymin = box->ymin;
    line->xmax = box->xmax;
    line->ymax = box->ymax;
    line->moji = box;
    line->e_num = 1;
    line->a_num = 1;
    out->id = 1;
    out->xmin = x1;
    out->ymin = y1;
    out->xmax = x2;
    out->ymax = y2;
    out->line = line;
    out->e_num = 1;
    out->a_num = 1;
    out->kind = kBlockText;
    return 0;
}

void seg_onechar_free(KTJBLOCK* block)
{
    if (block == nullptr) {
        return;
    }
    for (int i = 0; block->line != nullptr && i < block->e_num; ++i) {
        std::free(block->line[i].moji);
    }
    std::free(block->line);
    *block = KTJBLOCK{};
}

int mojiwaku_rwrt(KTJMOJI* frames, int n, const KTJAREA* area, int originX, int originY, int r)
{
    if (area == nullptr || r <= 0) {
        return -1;
    }
    const long scale = r < 150 ? 100 : r;
    const auto back = [scale](long v, long origin, long from, long to) {
        return clamp16(std::clamp(from + (v - origin) * 100 / scale, from, to));
    };
    for (int i = 0; i < n; ++i) {
        KTJMOJI& f = frames[i];
        f.xmin = back(f.xmin, originX, area->xmin, area->xmax);
        f.ymin = back(f.ymin, originY, area->ymin, area->ymax);
        f.xmax = back(f.xmax, originX, area->xmin, area->xmax);
        f.ymax = back(f.ymax, originY, area->ymin, area->ymax);
    }
    return 0;
}

int ktj_stgchk(std::uint16_t code, const USERCD* table, int n)
{
    int lo = 0;
    int hi = n - 1;
    while (table != nullptr && lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (table[mid].code == code) {
            return mid;
        }
        if (table[mid].code < code) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

int usercd_add(USERCD* table, int index, int room)
{
    if (table == nullptr || index < 0 || room - index < kUserCodeCount) {
        return -1;
    }
    std::copy(std::begin(kUserCodes), std::end(kUserCodes), table + index);
    return index + kUserCodeCount;
}

std::uint16_t tohopobo(const std::uint8_t* letterAndMark)
{
    if (letterAndMark == nullptr) {
        return 0;
    }
    const auto pair = static_cast<std::uint16_t>((letterAndMark[0] << 8) | letterAndMark[1]);
    for (const Voiced& v : kVoiced) {
        if (v.pair == pair) {
            return v.sjis;
        }
    }
    return 0;
}

int putpixel(ABITMAP* picture, int x1, int y1, int x2, int y2, int colour)
{
    if (!fourBit(picture)) {
        return -1;
    }
    outline(picture, x1, y1, x2, y2, [colour](int) { return colour; });
    return 0;
}

int xorpixel(ABITMAP* picture, int x1, int y1, int x2, int y2)
{
    if (!fourBit(picture)) {
        return -1;
    }
    outline(picture, x1, y1, x2, y2, [](int v) { return v ^ 0x0F; });
    return 0;
}

int paintpixel(ABITMAP* picture, int x1, int y1, int x2, int y2)
{
    if (!fourBit(picture)) {
        return -1;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
    }
    if (y2 < y1) {
        std::swap(y1, y2);
    }
    for (int y = std::max(y1, 0); y <= std::min(y2, picture->height - 1); ++y) {
        for (int x = std::max(x1, 0); x <= std::min(x2, picture->width - 1); ++x) {
            onPixel(picture, x, y, [](int v) { return v ^ 0x0F; });
        }
    }
    return 0;
}
