// Line-edge check and the image for the European engine's layout analysis.
//
// Contents
//   Rotate_check_recog()     lines of the page, then the line-edge check and the analysis
//   judgeMukiLineFlare()     flush left and ragged right, or the other way round
//   select_line_area()       a few good lines cut from the page, or the longest line copied
//   ConvRGB2GrayN(), make_KTJpic(), cropImage(), cpy_line(), ConvertDIB(), select_area()
//
// Method
//   Upright text is set flush on its leading side and ragged on its trailing side: for each
//   line, its six predecessors are compared, and lines whose left edges agree while their
//   right edges differ by more than a line height vote for upright ("top"); the opposite
//   votes for upside down ("bottom").
//
// Notes
//   (1) Every failure leaves the orientation unknown.
//   (2) The layout analysis gets a small image (three close lines with a margin, or four
//       copies of the longest line) so that the European engine spends little time on it.
//   (3) A page with lines that neither the check nor the analysis turns answers
//       kLinesWithoutTurn, not 0: 0 degrees is the answer "upright", and a page whose way up
//       is open must not be read as one found upright.
#include "lvdudoru/BoxRoutines.h"
#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"
#include "lvimg/Gray2Mono.h"
#include "lvimg/abmp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Judging starts at the seventh line, so 13 lines give at most 7 votes. That is just enough for
// the 5 votes for top or 6 for bottom that judgeMukiLineFlare() asks for, with a line or two left
// undecided.
constexpr int kMinFlareLines = 13;

int roundUp4(int n) { return (n + 3) / 4 * 4; }

void logFlare(int log_flg, const char* log_path, int dir_result, int p_dir)
{
    // Bit 0 of log_flg switches the log on. Logging never affects the answer: a missing path or a
    // file that cannot be opened is passed over silently.
    if ((log_flg & 1) == 0 || log_path == nullptr || log_path[0] == '\0') {
        return;
    }
    std::FILE* f = std::fopen(log_path, "a");
    if (f == nullptr) {
        return;
    }
    std::fputs("\n-judgeMukiLineFlare-\n", f);
    std::fprintf(f, "dir_result = %d\t\t0:Unknow, 1:Top. 2:Bottom\np_dir = %d\t\t1:Hori. 2:Ver\n",
                 dir_result, p_dir);
    std::fclose(f);
}

// With p_dir 2 the line runs down the page, so its thickness lies along x. This holds for page
// coordinates only: before change_line_param() the lines of such a page are still horizontal, in
// the turned picture.
int thicknessOf(const KTJLINE& l, int p_dir)
{
    return p_dir == 2 ? l.xmax - l.xmin : l.ymax - l.ymin;
}
int lengthOf(const KTJLINE& l, int p_dir) { return p_dir == 2 ? l.ymax - l.ymin : l.xmax - l.xmin; }

}  // namespace

int Rotate_check_init(int) { return 0; }
int Rotate_check_end() { return 0; }
int Rotate_check_end_H() { return 0; }

// Reads three bytes per pixel without looking at src->depth, so the caller must pass a 24-bit
// page. dst is overwritten without freeing what it held, and after success the caller frees
// dst->data.
int ConvRGB2GrayN(const _P2IIMG* src, _P2IIMG* dst)
{
    if (src == nullptr || dst == nullptr || src->data == nullptr) {
        return kMukiMemErr;
    }
    *dst = _P2IIMG{};
    dst->depth = 8;
    dst->colorOrder = src->colorOrder;
    dst->width = src->width;
    dst->height = src->height;
    dst->xRes = src->xRes;
    dst->yRes = src->yRes;
    dst->startX = src->startX;
    dst->startY = src->startY;
    dst->endX = src->endX;
    dst->endY = src->endY;
    dst->rowBytes = roundUp4(src->width);
    dst->size = static_cast<std::uint32_t>(dst->rowBytes) * static_cast<std::uint32_t>(src->height);
    // cleared, so the padding of every row is defined
    dst->data = static_cast<std::uint8_t*>(std::calloc(std::max<std::uint32_t>(dst->size, 1), 1));
    if (dst->data == nullptr) {
        *dst = _P2IIMG{};
        return kMukiMemErr;
    }
    // When neither image has padding the pixels form one run and a single pass covers them all. A
    // width of 100 with 300 source bytes per row qualifies; a width of 101 does not, as its grey
    // rows take 104 bytes.
    const bool unpadded = dst->rowBytes == src->width && src->rowBytes == 3 * src->width;
    const int rows = unpadded ? 1 : src->height;
    const long perRow = unpadded ? static_cast<long>(src->width) * src->height : src->width;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* in = src->data + static_cast<std::size_t>(y) * src->rowBytes;
        std::uint8_t* out = dst->data + static_cast<std::size_t>(y) * dst->rowBytes;
        for (long x = 0; x < perRow; ++x) {
            // The weights add up to 256, so the shift by 8 keeps the full range: white gives 255 *
            // 256 >> 8 = 255 and cannot overflow the byte.
            out[x] = static_cast<std::uint8_t>(
                (77 * in[3 * x] + 150 * in[3 * x + 1] + 29 * in[3 * x + 2]) >> 8);
        }
    }
    return 0;
}

// A 1-bit page is not copied: the picture then points at the page's own pixels, has no handle and
// must not outlive the page. Pages of 8 or 24 bits are binarised into a block that gree_gray_pic()
// releases through hDATA.
int make_KTJpic(const _P2IIMG* page, KTJBITMAP* out, KTJBITMAP* /*unused*/)
{
    if (page == nullptr || out == nullptr || page->data == nullptr) {
        return kMukiImageErr;
    }
    *out = KTJBITMAP{};
    if (page->endX < 1 || page->endY < 1 || page->width >= kMukiMaxSide ||
        page->height >= kMukiMaxSide) {
        return kMukiImageErr;
    }
    _P2IIMG mono;
    if (page->depth == 1) {
        mono = *page;
    } else if (page->depth == 8 || page->depth == 24) {
        _P2IIMG gray;
        const _P2IIMG* in = page;
        if (page->depth == 24) {
            if (ConvRGB2GrayN(page, &gray) != 0) {
                return kMukiProcessErr;
            }
            in = &gray;
        }
        const IN_PARA_GR2MO para;
        const int r = P2i_gray2mono(in, &para, &mono);
        if (page->depth == 24) {
            // The grey copy is freed before r is tested, so that a failed binarisation releases it
            // too.
            std::free(gray.data);
        }
        if (r != 0) {
            return kMukiProcessErr;
        }
    } else {
        return kMukiImageErr;
    }
    out->width = static_cast<std::uint16_t>(mono.width);
    out->height = static_cast<std::uint16_t>(mono.height);
    out->bpl = static_cast<std::uint16_t>(mono.rowBytes);
    out->data = mono.data;
    out->h_dpi = static_cast<std::uint16_t>(page->xRes);
    out->v_dpi = static_cast<std::uint16_t>(page->yRes);
    out->length =
        static_cast<std::uint32_t>(mono.height) * static_cast<std::uint32_t>(mono.rowBytes);
    out->depth = 1;
    if (page->depth != 1) {
        // the binarised pixels move into a block the picture owns
        ABITMAP rec;
        out->hDATA = abmp_alloc(&rec, mono.width, mono.height, 1, mono.rowBytes);
        // Until the block exists, out->data still points at the mono pixels that are freed below.
        // If the allocation fails the whole picture is therefore cleared, and no pointer to freed
        // memory reaches the caller.
        if (out->hDATA != nullptr) {
            std::memcpy(rec.data, mono.data, out->length);
            out->data = rec.data;
        }
        (void)P2i_gray2mono_free(nullptr, nullptr, &mono);
        if (out->hDATA == nullptr) {
            *out = KTJBITMAP{};
            return kMukiProcessErr;
        }
    }
    return 0;
}

// The handle tells an owned picture from a borrowed one, so the pixels of a 1-bit page are left
// alone. Clearing the picture makes a second call harmless.
void gree_gray_pic(KTJBITMAP* picture)
{
    if (picture != nullptr && picture->hDATA != nullptr) {
        abmp_dispose(picture->hDATA);
        *picture = KTJBITMAP{};
    }
}

// Bubble sort by top edge, then by left edge, until a pass swaps nothing. The comparison has to
// stay strict: if equal lines were swapped too, the loop would never end. Both
// judgeMukiLineFlare() and select_line_area() take neighbours in the list for neighbours on the
// page.
int bsort(KTJLINE* base, int count)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            const KTJLINE& a = base[i];
            const KTJLINE& b = base[i + 1];
            if (a.ymin > b.ymin || (a.ymin == b.ymin && a.xmin > b.xmin)) {
                std::swap(base[i], base[i + 1]);
                swapped = true;
            }
        }
    }
    return 0;
}

// Takes lines sorted from top to bottom and running horizontally, as they stand in the turned
// picture when the page has vertical lines. The answer in dir_result is 1 for top, 2 for bottom
// and 0 for open; the return value is 0 in each case.
int judgeMukiLineFlare(const KTJBLOCK* lines, int* dir_result)
{
    *dir_result = 0;
    const int n = lines != nullptr ? lines->e_num : 0;
    if (n < kMinFlareLines || lines->line == nullptr) {
        return 0;
    }
    const KTJLINE* l = lines->line;
    int top = 0;
    int bottom = 0;
    int undecided = 0;
    for (int i = 6; i < n; ++i) {
        const int h = l[i].ymax - l[i].ymin;
        int A = 0;
        int B = 0;
        for (int j = i - 1; j >= i - 6; --j) {
            if (std::abs(l[j + 1].ymax - l[j].ymin) > 3 * h) {
                continue;
            }
            // Lines that share no x range, such as those of another column, say nothing about a
            // common margin.
            if (l[i].xmax < l[j].xmin || l[i].xmin > l[j].xmax) {
                continue;
            }
            const int dl = std::abs(l[i].xmin - l[j].xmin);
            const int dr = std::abs(l[i].xmax - l[j].xmax);
            // The ragged side must differ by more than a line height beyond what the flush side
            // differs. With h = 30 and dl = 4, dr has to be at least 35. The test for B is the
            // same with the sides exchanged.
            if (dl < h && dr > h + dl) {
                ++A;
            } else if (dr < h && dl - dr > h) {
                ++B;
            }
        }
        // A line votes only if at least two predecessors agree and outnumber the opposite ones. A
        // single match or a tie, say 2 against 2, counts as undecided.
        if (A > 1 && B < A) {
            ++top;
        } else if (B >= 2 && B > A) {
            ++bottom;
        } else {
            ++undecided;
        }
        // The 26th undecided line ends the check without an answer, whatever votes have been
        // collected, so a long page of centred or justified text is not followed to its end.
        if (undecided > 25) {
            return 0;
        }
        // A clear majority ends the check early. The lead must exceed 13/16 of the votes: 5 to 0
        // passes for top (80 > 65), 9 to 1 does not (128 against 130), 10 to 1 does (144 > 143).
        // Bottom needs at least 6 votes.
        const int T = top + bottom;
        if (T > 4 && 16 * (top - bottom) > 13 * T) {
            *dir_result = 1;
            return 0;
        }
        if (T > 5 && 16 * (bottom - top) > 13 * T) {
            *dir_result = 2;
            return 0;
        }
    }
    // Once all lines are seen, a lead of more than 5/16 is enough. Of 5 votes, 4 to 1 gives top
    // (48 > 25) but 3 to 2 leaves it open (16 against 25). Bottom again needs one vote more than
    // top.
    const int T = top + bottom;
    if (T >= 5 && 16 * (top - bottom) > 5 * T) {
        *dir_result = 1;
    } else if (T >= 6 && 16 * (bottom - top) > 5 * T) {
        *dir_result = 2;
    }
    return 0;
}

// Undoes the quarter turn dudoru_chdir_e3() made for vertical lines: a turned point (x, y) came
// from page column y and row H - 1 - x. With H = 1000, a line at x 100 to 700 and y 40 to 60
// becomes x 40 to 60 and y 299 to 899. The sorted order stays valid, now running from left to
// right.
int change_line_param(const _P2IIMG* page, KTJBLOCK* lines)
{
    const int H = page->height;
    for (int i = 0; i < lines->e_num; ++i) {
        KTJLINE& l = lines->line[i];
        // All four values are worked out before the first is stored, because each field is also
        // the source of another. After a failure the earlier lines are already converted, so the
        // list can no longer be used.
        const int xmin = l.ymin;
        const int ymin = H - 1 - l.xmax;
        const int xmax = l.ymax;
        const int ymax = H - 1 - l.xmin;
        if (ymin < 0 || ymax < 0) {
            return kMukiProcessErr;
        }
        l.xmin = static_cast<std::uint16_t>(xmin);
        l.ymin = static_cast<std::uint16_t>(ymin);
        l.xmax = static_cast<std::uint16_t>(xmax);
        l.ymax = static_cast<std::uint16_t>(ymax);
    }
    return 0;
}

// start points at the first byte of the area, and the caller must make sure that h rows of it lie
// within the page. After success the caller owns out->data and releases it with std::free().
int cropImage(const _P2IIMG* page, int w, int h, const std::uint8_t* start, _P2IIMG* out)
{
    *out = _P2IIMG{};
    if (w <= 0 || h <= 0 || start == nullptr) {
        return -1;
    }
    // Rows are cut to whole bytes, then padded to four: 13 columns of a 1-bit page take 2 bytes in
    // a row of 4. The padding stays zero from calloc.
    const int rowBytes = (w * page->depth + 7) / 8;
    const int bpl = roundUp4(rowBytes);
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bpl) * h, 1));
    if (pixels == nullptr) {
        return -1;
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(pixels + static_cast<std::size_t>(y) * bpl,
                    start + static_cast<std::size_t>(y) * page->rowBytes,
                    static_cast<std::size_t>(rowBytes));
    }
    out->data = pixels;
    out->depth = page->depth;
    out->colorOrder = page->colorOrder;
    out->width = w;
    out->height = h;
    out->rowBytes = bpl;
    out->size = static_cast<std::uint32_t>(bpl) * static_cast<std::uint32_t>(h);
    out->xRes = page->xRes;
    out->yRes = page->yRes;
    out->endX = w - 1;
    out->endY = h - 1;
    return 0;
}

// Needs at least one line, in page coordinates; select_line_area() returns before this for an
// empty list. Of several equally long lines the first is taken.
int cpy_line(const _P2IIMG* page, const KTJBLOCK* lines, int p_dir, _P2IIMG* out)
{
    *out = _P2IIMG{};
    const int depth = page->depth;
    if (depth != 1 && depth != 8 && depth != 24) {
        return kMukiImageErr;
    }
    int longest = 0;
    for (int i = 1; i < lines->e_num; ++i) {
        if (lengthOf(lines->line[i], p_dir) > lengthOf(lines->line[longest], p_dir)) {
            longest = i;
        }
    }
    const KTJLINE& l = lines->line[longest];
    const bool vertical = p_dir == 2;
    const int t = thicknessOf(l, p_dir);
    const int g = t / 2;
    const int length = lengthOf(l, p_dir);
    // Four copies and five gaps of half a thickness make 6.5 thicknesses. For t = 20 the picture
    // is 130 thick and the copies start at 10, 40, 70 and 100.
    int thick = static_cast<int>(6.5 * t);
    if (vertical && depth == 1) {
        thick += 64;
    }
    const int width = vertical ? thick : length;
    const int height = vertical ? length : thick;
    if (width <= 0 || height <= 0 || t <= 0) {
        return kMukiImageErr;
    }
    const int bpl = depth == 1 ? (width + 31) / 32 * 4 : roundUp4(width * depth / 8);
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bpl) * height));
    if (pixels == nullptr) {
        return kMukiMemErr;
    }
    // White is 0 in a 1-bit image and 255 in the others, so the gaps between the copies stay
    // blank.
    std::memset(pixels, depth == 1 ? 0 : 255, static_cast<std::size_t>(bpl) * height);
    const int offsets[4] = {g, t + 2 * g, 2 * t + 3 * g, 3 * t + 4 * g};
    const int bytesPerPixel = depth / 8;
    for (int copy = 0; copy < 4; ++copy) {
        const int off = offsets[copy];
        if (!vertical) {
            for (int r = 0; r < t && off + r < height; ++r) {
                const std::uint8_t* src =
                    page->data + static_cast<std::size_t>(l.ymin + r) * page->rowBytes;
                std::uint8_t* dst = pixels + static_cast<std::size_t>(off + r) * bpl;
                if (depth == 1) {
                    // 1-bit rows are moved by whole bytes, starting at the byte that holds xmin.
                    // The count is limited by the target row and by what is left of the page's
                    // row, so neither is overrun.
                    const int n = std::min(bpl, page->rowBytes - l.xmin / 8);
                    std::memcpy(dst, src + l.xmin / 8, static_cast<std::size_t>(std::max(n, 0)));
                } else {
                    std::memcpy(dst, src + static_cast<std::size_t>(l.xmin) * bytesPerPixel,
                                static_cast<std::size_t>(length) * bytesPerPixel);
                }
            }
        } else {
            for (int y = 0; y < length && l.ymin + y < page->height; ++y) {
                const std::uint8_t* src =
                    page->data + static_cast<std::size_t>(l.ymin + y) * page->rowBytes;
                std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * bpl;
                if (depth == 1) {
                    // The extra byte covers a line that does not start on a byte boundary: 20
                    // columns starting at bit 7 touch 4 bytes, though 20 bits fit into 3. The
                    // other two limits keep the copy inside both rows.
                    const int n =
                        std::min({(t + 7) / 8 + 1, bpl - off / 8, page->rowBytes - l.xmin / 8});
                    if (n > 0) {
                        std::memcpy(dst + off / 8, src + l.xmin / 8, static_cast<std::size_t>(n));
                    }
                } else {
                    std::memcpy(dst + static_cast<std::size_t>(off) * bytesPerPixel,
                                src + static_cast<std::size_t>(l.xmin) * bytesPerPixel,
                                static_cast<std::size_t>(std::min(t, width - off)) * bytesPerPixel);
                }
            }
        }
    }
    out->data = pixels;
    out->depth = depth;
    out->colorOrder = page->colorOrder;
    out->width = width;
    out->height = height;
    out->rowBytes = bpl;
    out->size = static_cast<std::uint32_t>(bpl) * static_cast<std::uint32_t>(height);
    out->xRes = page->xRes;
    out->yRes = page->yRes;
    out->endX = width - 1;
    out->endY = height - 1;
    return 0;
}

// Looks for the first three successive lines that lie close together and are long enough, and
// falls back on cpy_line() for a page of few lines. A return of 0 with no data in out means that
// nothing suitable was found, so the caller has to test both.
int select_line_area(const _P2IIMG* page, const KTJBLOCK* lines, int p_dir, int pic_size,
                     _P2IIMG* out)
{
    *out = _P2IIMG{};
    if (pic_size == 2) {
        return cropImage(page, page->width - 1, page->height - 1, page->data, out) == 0
                   ? 0
                   : kMukiMemErr;
    }
    const int n = lines->e_num;
    if (n == 0) {
        return 0;
    }
    const bool vertical = p_dir == 2;
    long sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += thicknessOf(lines->line[i], p_dir);
    }
    const int T = static_cast<int>(sum / n);
    for (int i = 0; i + 2 < n; ++i) {
        const KTJLINE* l = lines->line + i;
        bool close = true;
        for (int k = 0; k < 2; ++k) {
            const int gap = vertical ? l[k + 1].xmin - l[k].xmax : l[k + 1].ymin - l[k].ymax;
            // Taking the absolute value lets lines overlap slightly as well. With a mean thickness
            // of 20, each of the two gaps must stay below 30.
            close = close && std::abs(gap) < 1.5 * T;
        }
        int left = std::min({l[0].xmin, l[1].xmin, l[2].xmin});
        int top = std::min({l[0].ymin, l[1].ymin, l[2].ymin});
        int right = std::max({l[0].xmax, l[1].xmax, l[2].xmax});
        int bottom = std::max({l[0].ymax, l[1].ymax, l[2].ymax});
        const int len = vertical ? bottom - top : right - left;
        const int thick = vertical ? right - left : bottom - top;
        // The box around the three lines must be at least three times as long as it is thick:
        // three lines of 20 with gaps of 10 make 80, so the length must reach 240. This passes
        // over short headings and narrow fragments.
        if (!close || len < 3.0 * thick) {
            continue;
        }
        // The margin is two fifths of the mean thickness, 8 pixels for 20. Each side grows only
        // where the page has room for it, so a box near the edge keeps that side as it is.
        const int m = static_cast<int>(T / 2.5);
        if (left > m) {
            left -= m;
        }
        if (top > m) {
            top -= m;
        }
        if (right < page->width - m - 1) {
            right += m;
        }
        if (bottom < page->height - m - 1) {
            bottom += m;
        }
        if (left < 0 || top < 0 || right >= page->width || bottom >= page->height ||
            right <= left || bottom <= top) {
            return kMukiProcessErr;
        }
        const int w = right - left;
        const int h = bottom - top;
        const std::uint8_t* row = page->data + static_cast<std::size_t>(top) * page->rowBytes;
        // On a 1-bit page the cut starts at a byte boundary, up to 7 columns before left: left =
        // 13 starts at column 8.
        const std::uint8_t* start = page->depth == 1
                                        ? row + left / 8
                                        : row + static_cast<std::size_t>(left) * page->depth / 8;
        return cropImage(page, w, h, start, out) == 0 ? 0 : kMukiMemErr;
    }
    if (n <= 5) {
        return cpy_line(page, lines, p_dir, out);
    }
    return 0;  // many lines, none close together: the page stays unknown
}

int Rotate_check_recog(_P2IIMG* page, const char* /*ab_lang*/, int* dir, std::uint32_t action,
                       int log_flg, const char* log_path, int pic_size, LineFinder /*finder*/,
                       int lang)
{
    if (page == nullptr || dir == nullptr) {
        return kMukiProcessErr;
    }
    KTJBITMAP pic;
    if (make_KTJpic(page, &pic, nullptr) != 0) {
        *dir = 0;
        return kMukiProcessErr;
    }
    KTJ_INF request{};
    request.chcategory = kAllCategories;
    request.country = kCountryLatin;
    // make_KTJpic() has already refused a page whose endX or endY is below 1, so these differences
    // cannot wrap when made unsigned.
    request.rcgarea = {0, 0, static_cast<std::uint32_t>(page->endX - 1),
                       static_cast<std::uint32_t>(page->endY - 1)};
    KTJBLOCK lines;
    int p_dir = 0;
    const int found = dudoru_chdir_e3(&request, &pic, nullptr, nullptr, &lines, &p_dir);
    gree_gray_pic(&pic);
    // An undecided line direction (9) is handled like an error here. The lines are freed by hand
    // because the guard that does so for the later returns does not exist yet.
    if (found != 0) {
        free_mojilines(&lines);
        *dir = 0;
        return kMukiProcessErr;
    }
    struct Free
    {
        KTJBLOCK* l;
        ~Free() { free_mojilines(l); }
    } freeLines{&lines};
    (void)bsort(lines.line, lines.e_num);

    // This has to run before change_line_param(), since the check compares left and right edges of
    // horizontal lines. For p_dir 2 its answer refers to the turned picture, hence 90 and 270
    // instead of 0 and 180.
    if ((action & MUKI_ACT_LINE_FLARE) != 0 && pic_size == 1) {
        int dir_result = 0;
        (void)judgeMukiLineFlare(&lines, &dir_result);
        logFlare(log_flg, log_path, dir_result, p_dir);
        if (dir_result == 1) {
            *dir = p_dir == 2 ? 90 : 0;
            return 0;
        }
        if (dir_result == 2) {
            *dir = p_dir == 2 ? 270 : 180;
            return 0;
        }
    }
    // note 3: the page has lines, and from here on every way out without a turn says so
    if ((action & MUKI_ACT_LAYOUT) == 0) {
        *dir = kLinesWithoutTurn;
        return 0;
    }
    // From here on pixels are cut from the page itself, so the lines must be back in page
    // coordinates.
    if (p_dir == 2 && change_line_param(page, &lines) != 0) {
        *dir = 0;
        return kMukiProcessErr;
    }
    _P2IIMG cut;
    const int selected = select_line_area(page, &lines, p_dir, pic_size, &cut);
    // Only kMukiProcessErr is passed on as an error. Finding no suitable area, or failing to make
    // the cut for another reason, counts as a page with lines but no turn.
    if (selected != 0 || cut.data == nullptr) {
        std::free(cut.data);
        *dir = selected == kMukiProcessErr ? 0 : kLinesWithoutTurn;
        return selected == kMukiProcessErr ? kMukiProcessErr : 0;
    }
    // an analysis that cannot tell stores -1; one that returns without an answer leaves this
    *dir = kLinesWithoutTurn;
    // Both entry points must be set, and the language is chosen before the analysis runs.
    // Otherwise the answer stored above stands.
    if (funcSetLangAndEngine != nullptr && funcExecMuki != nullptr) {
        (void)funcSetLangAndEngine(lang);
        (void)funcExecMuki(&cut, 1, dir);  // its return code is not used
    }
    std::free(cut.data);
    return 0;
}

// Builds a device-independent bitmap in memory: a 40-byte header, the palette, then the pixels,
// with no file header in front. The caller frees the buffer; bytes may be null.
std::uint8_t* ConvertDIB(const _P2IIMG* page, std::uint32_t* bytes)
{
    if (page == nullptr || page->data == nullptr ||
        (page->depth != 1 && page->depth != 8 && page->depth != 24)) {
        return nullptr;
    }
    const int depth = page->depth;
    const int rowBytes = (page->width * depth + 7) / 8;
    const int stride = roundUp4(rowBytes);
    const int colours = depth == 24 ? 0 : 1 << depth;
    // A 1-bit page of 100 x 50 has 13 bytes per row, padded to 16, and two palette entries: 40 + 8
    // + 800 = 848 bytes.
    const std::size_t size = 40 + static_cast<std::size_t>(colours) * 4 +
                             static_cast<std::size_t>(stride) * page->height;
    auto* buf = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (buf == nullptr) {
        return nullptr;
    }
    // Writes the lowest byte first, as the format demands, whatever the byte order of the machine.
    const auto put32 = [buf](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            buf[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    // Dots per inch become pixels per metre: 300 gives 3000000 / 254 = 11811. The horizontal
    // resolution is used for both axes.
    const std::uint32_t ppm = static_cast<std::uint32_t>(page->xRes) * 10000u / 254u;
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(page->width));
    put32(8, static_cast<std::uint32_t>(page->height));
    buf[12] = 1;
    buf[14] = static_cast<std::uint8_t>(depth);
    put32(20, static_cast<std::uint32_t>(stride * page->height));
    put32(24, ppm);
    put32(28, ppm);
    put32(32, static_cast<std::uint32_t>(colours));
    std::uint8_t* palette = buf + 40;
    if (depth == 1) {
        palette[0] = palette[1] = palette[2] = 255;  // white, then black
    } else if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(255 - i);
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = v;
        }
    }
    std::uint8_t* pixels = palette + colours * 4;
    for (int y = 0; y < page->height; ++y) {
        const std::uint8_t* in = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        // A positive height in the header means that the bottom row comes first, so the rows are
        // stored in reverse.
        std::uint8_t* o = pixels + static_cast<std::size_t>(page->height - 1 - y) * stride;
        std::memcpy(o, in, static_cast<std::size_t>(rowBytes));
        if (depth == 24) {
            for (int x = 0; x < page->width; ++x) {
                // The format keeps blue before red. The swap is made in the copy, so the page's
                // own pixels stay unchanged.
                std::swap(o[3 * x], o[3 * x + 2]);
            }
        }
    }
    if (bytes != nullptr) {
        *bytes = static_cast<std::uint32_t>(size);
    }
    return buf;
}

int select_area(const _P2IIMG* page, int* width, int* height, int* bpl, const std::uint8_t** start,
                int /*unused*/)
{
    *width = 626;
    *height = 80;
    *bpl = page->rowBytes;
    // Column 500 falls inside a byte of a 1-bit row, so the area starts at byte 62, which is
    // column 496. At 24 bits the same column is byte 1500.
    const std::size_t column =
        page->depth == 1 ? 62 : static_cast<std::size_t>(500) * page->depth / 8;
    const std::size_t offset = static_cast<std::size_t>(1325) * page->rowBytes + column;
    // a page too small for the fixed area gets no start
    *start = offset < page->size ? page->data + offset : nullptr;
    return 0;
}
