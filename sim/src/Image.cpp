// Page images: binary PPM/PGM and JPEG files, generated patterns, JPEG coding.
#include "lvsim/Image.h"

#include "PrintedText.h"

#include "lvplat/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string_view>

// libjpeg's header needs FILE and size_t declared first
#include <jpeglib.h>

namespace lv::sim {

namespace {

constexpr std::uint32_t kMaxSide = 20000;
// The dark backing the scanners show around a sheet that does not fill the scan window.
constexpr std::uint8_t kSheetBacking = 24;

void setError(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
}

// libjpeg reports errors through error_exit, which must not return: jump back instead of
// letting the library end the process.
struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void ignoreJpegMessage(j_common_ptr /*info*/, int /*level*/) {}

// Reads one whitespace-separated header number of a PNM file, skipping comments.
bool pnmNumber(const std::vector<std::uint8_t>& d, std::size_t* pos, std::uint32_t* out)
{
    std::size_t p = *pos;
    while (p < d.size()) {
        if (d[p] == '#') {
            while (p < d.size() && d[p] != '\n') {
                ++p;
            }
        } else if (d[p] == ' ' || d[p] == '\t' || d[p] == '\n' || d[p] == '\r') {
            ++p;
        } else {
            break;
        }
    }
    std::uint64_t v = 0;
    const std::size_t start = p;
    while (p < d.size() && d[p] >= '0' && d[p] <= '9' && p - start < 9) {
        v = v * 10 + (d[p] - '0');
        ++p;
    }
    if (p == start || v > 0xFFFFFFFF) {
        return false;
    }
    *out = static_cast<std::uint32_t>(v);
    *pos = p;
    return true;
}

bool decodePnm(const std::vector<std::uint8_t>& d, Image* out, std::string* error)
{
    const bool color = d[1] == '6';
    std::size_t pos = 2;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t maxval = 0;
    if (!pnmNumber(d, &pos, &w) || !pnmNumber(d, &pos, &h) || !pnmNumber(d, &pos, &maxval) ||
        pos >= d.size()) {
        setError(error, "bad PNM header");
        return false;
    }
    ++pos;  // the single whitespace byte before the pixels
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || maxval != 255) {
        setError(error, "PNM size or maxval not supported");
        return false;
    }
    const std::uint64_t need = std::uint64_t{w} * h * (color ? 3 : 1);
    if (d.size() - pos < need) {
        setError(error, "PNM file is short");
        return false;
    }
    Image img;
    img.width = w;
    img.height = h;
    if (color) {
        img.rgb.assign(d.begin() + static_cast<long>(pos),
                       d.begin() + static_cast<long>(pos + need));
    } else {
        img.rgb.resize(need * 3);
        for (std::uint64_t i = 0; i < need; ++i) {
            std::fill_n(img.rgb.begin() + static_cast<long>(3 * i), 3, d[pos + i]);
        }
    }
    *out = std::move(img);
    return true;
}

}  // namespace

bool loadImage(const std::filesystem::path& file, Image* out, std::string* error)
{
    // a folder opens like a file, and the first read of it throws out of the stream
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        setError(error, "not a file: " + file.string());
        return false;
    }
    // read without waiting on it: a FIFO in the image's place is refused
    std::string bytes;
    if (lv::plat::readWholeFile(file, std::size_t{1} << 30, &bytes) != 0) {
        setError(error, "cannot open " + file.string());
        return false;
    }
    const std::vector<std::uint8_t> d(bytes.begin(), bytes.end());
    if (d.size() >= 3 && d[0] == 'P' && (d[1] == '5' || d[1] == '6')) {
        return decodePnm(d, out, error);
    }
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8) {
        if (!decodeJpeg(d, out)) {
            setError(error, "bad JPEG data in " + file.string());
            return false;
        }
        return true;
    }
    setError(error, file.string() + ": not a binary PPM/PGM or JPEG file");
    return false;
}

namespace {

// Grain in [0, 1) of pixel (x, y): the same for the same pixel and seed on every run.
double grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x9E3779B1u ^ (y + seed * 0x85EBCA77u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (h & 0xFFFFFF) / 16777216.0;
}

std::uint8_t clampLevel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The ink of typed text: a black with a little blue in it, as printer toner shows.
constexpr std::uint8_t kTextInk[3] = {20, 20, 30};

// Pixels to the em of typed text on a page of that size: as many points on an A4 page
// (whatever its resolution), the same on a longer page of that width and less on a smaller
// page, but never under 12 pixels: smaller print shows no letters' shapes at all, and a page
// drawn that small stands for a small piece of paper (a card) at the scanners' resolutions,
// whose print is still print.
std::uint32_t typeSize(std::uint32_t width, std::uint32_t height, double pointsOnA4)
{
    constexpr std::uint32_t kSmallestPrint = 12;
    const double a4Height = std::min<double>(height, width * 297.0 / 210.0);
    return std::max(kSmallestPrint, static_cast<std::uint32_t>(std::lround(a4Height * pointsOnA4 /
                                                                           (297.0 / 25.4 * 72.0))));
}

// The paragraphs of a text, one to a line of it.
std::vector<std::string_view> paragraphsOf(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        out.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

// Paragraphs set between `left` and `right`, the first baseline at `baseline` and `pitch` from
// one to the next, a blank line between paragraphs, as far down as `bottom` holds them (the
// lines that do not fit are left out); with `again`, the paragraphs start over until the lines
// reach `bottom`. The baseline of the last line set (`baseline` less `pitch` when none is).
std::uint32_t setParagraphs(Typeface& type, const std::vector<std::string_view>& paragraphs,
                            std::uint32_t left, std::uint32_t right, std::uint32_t baseline,
                            std::uint32_t bottom, std::uint32_t pitch, bool again,
                            const InkPlot& plot)
{
    std::uint32_t last = baseline - std::min(baseline, pitch);
    if (right <= left || paragraphs.empty()) {
        return last;
    }
    const std::uint32_t descent = type.lineSpacing() - type.pixels() * 4 / 5;
    for (std::size_t i = 0; baseline + descent <= bottom; ++i) {
        if (i == paragraphs.size()) {
            if (!again) {
                break;
            }
            i = 0;
        }
        for (const std::string& line : type.wrap(paragraphs[i], right - left)) {
            if (baseline + descent > bottom) {
                return last;
            }
            type.draw(line, left, baseline, right, bottom, plot);
            last = baseline;
            baseline += pitch;
        }
        baseline += pitch;  // the blank line between paragraphs
    }
    return last;
}

// Sets each of `lines` on a line of its own from `left`, the first baseline at `baseline`;
// the baseline of the last.
std::uint32_t setLines(Typeface& type, const std::vector<std::string_view>& lines,
                       std::uint32_t left, std::uint32_t baseline, std::uint32_t pitch,
                       const Image& img, const InkPlot& plot)
{
    for (const std::string_view line : lines) {
        type.draw(line, left, baseline, img.width, img.height, plot);
        baseline += pitch;
    }
    return baseline - pitch;
}

// The minutes of a meeting: the typed pages' text.
constexpr std::string_view kMinutes =
    "The committee met on the second Thursday of the month in the reading room. Seven "
    "members were present, and apologies were received from two others who were "
    "travelling. The chair opened the meeting by thanking the volunteers who had helped to "
    "move the local history collection to its new shelves during the summer.\n"
    "The treasurer reported that the accounts for the year had been checked and were in "
    "good order. Income from the book sale was higher than expected, and the fund for new "
    "periodicals can now cover the subscriptions that were cancelled last spring. A copy "
    "of the full statement is kept at the front desk for anyone who wishes to read it.\n"
    "Several readers have asked for longer opening hours on Saturday mornings. The "
    "committee agreed to try opening at nine o'clock for a trial period of three months, "
    "provided that enough volunteers can be found to staff the desk. The secretary will "
    "put a notice in the newsletter and on the board by the entrance.\n"
    "Mrs Patel presented the report of the children's section. Attendance at the story "
    "hour has doubled since the spring, and the section would welcome more picture books "
    "in other languages. The committee asked her to prepare a list of titles with their "
    "prices for the next meeting.\n"
    "The roof above the back stairs leaked again during the storms in October. The "
    "builder has promised to replace the damaged tiles before the end of the year, and "
    "until then the boxes stored under the stairs have been moved to the office.\n"
    "The old photocopier is now beyond repair. Quotations for a replacement were discussed, "
    "and the committee voted to buy a smaller machine that can also scan pages to a "
    "computer, so that fragile papers from the archive can be copied without being handled "
    "too often.\n"
    "There being no other business, the meeting closed at half past eight. The next "
    "meeting will be held on the first Thursday of the new month, when the plans for the "
    "winter reading group will be presented.\n";

// A typed page: a heading and the minutes of a meeting in paragraphs between margins of a
// tenth of the page, as many lines as the page holds.
void typedPage(const Image& img, const InkPlot& plot)
{
    const std::uint32_t width = img.width;
    const std::uint32_t height = img.height;
    const std::uint32_t size = typeSize(width, height, 12);
    Typeface body(Typeface::Weight::Regular, size);
    Typeface heading(Typeface::Weight::Bold, size * 5 / 4);
    const std::uint32_t left = width / 10;
    const std::uint32_t right = width - width / 10;
    const std::uint32_t top = height / 10;
    const std::uint32_t bottom = height - height / 10;
    const std::uint32_t pitch = body.pixels() * 3 / 2;
    heading.draw("Minutes of the Library Committee", left, top + heading.pixels() * 4 / 5, right,
                 bottom, plot);
    (void)setParagraphs(body, paragraphsOf(kMinutes), left, right,
                        top + 2 * pitch + body.pixels() * 4 / 5, bottom, pitch, true, plot);
}

// A typed letter: the sender's logo and name at the top left, the addressee's block at the
// right, the date, three paragraphs, and a signature over the sender's typed name at the lower
// left, so that the page reads differently turned over or upside down. Each block starts at its
// place on the page or a blank line below the block before it, whichever is lower: print no
// smaller than it can be on a small page runs down the page, and what the page does not hold
// is left out.
void letterPage(Image& img, const InkPlot& plot)
{
    const std::uint32_t width = img.width;
    const std::uint32_t height = img.height;
    const auto at = [](std::uint32_t side, double part) {
        return static_cast<std::uint32_t>(side * part);
    };
    const std::uint32_t size = typeSize(width, height, 11);
    Typeface body(Typeface::Weight::Regular, size);
    Typeface name(Typeface::Weight::Bold, size * 3 / 2);
    const std::uint32_t pitch = body.pixels() * 5 / 4;
    // the first baseline of a block whose place is `part` of the page's height down
    std::uint32_t last = 0;  // the baseline of the block before
    const auto next = [&](double part) {
        return std::max(at(height, part) + body.pixels() * 4 / 5, last + 2 * pitch);
    };
    for (std::uint32_t y = at(height, 0.05); y < at(height, 0.11); ++y) {
        for (std::uint32_t x = at(width, 0.08); x < at(width, 0.19); ++x) {
            std::uint8_t* p = &img.rgb[(std::size_t{y} * width + x) * 3];
            p[0] = 25;  // the logo, in ink blue
            p[1] = 45;
            p[2] = 120;
        }
    }
    const std::uint32_t senderLeft = at(width, 0.22);
    const std::uint32_t senderName = at(height, 0.055) + name.pixels() * 4 / 5;
    name.draw("Harbour Lane Bookbinders", senderLeft, senderName, width, height, plot);
    last = setLines(body, {"14 Harbour Lane, Porthaven PV2 7LD", "Telephone 01632 960418"},
                    senderLeft, senderName + name.lineSpacing(), pitch, img, plot);
    last = setLines(body, {"Mrs Anna Whitfield", "27 Orchard Road", "Millbrook", "MB4 2QT"},
                    at(width, 0.6), next(0.16), pitch, img, plot);
    last = setLines(body, {"12 March 2024", "", "Dear Mrs Whitfield,"}, at(width, 0.1), next(0.225),
                    pitch, img, plot);
    last = setParagraphs(
        body,
        {"Thank you for your letter of the fourth of March and for sending us the family bible "
         "that you would like to have repaired. It arrived safely last week, well packed, and "
         "we have now had a chance to look at it closely in our workshop. Before we begin, we "
         "would like to explain what we found and what we would suggest."},
        at(width, 0.1), at(width, 0.9), next(0.3), height, pitch, false, plot);
    last = setParagraphs(
        body,
        {"The binding is in better condition than the photographs suggested. The spine has "
         "split along both joints and several of the early pages are loose, but the boards "
         "themselves are sound and the leather can be kept. We would propose to clean the "
         "pages, repair the tears with thin tissue, sew the loose sections back in place and "
         "give the book a new spine of matching leather, with the old spine laid down on top "
         "of it."},
        at(width, 0.1), at(width, 0.9), next(0.45), height, pitch, false, plot);
    last = setParagraphs(body,
                         {"We expect the work to take about six weeks and to cost two hundred "
                          "and forty pounds, including the return postage. If you are happy for "
                          "us to go ahead, please sign and return the enclosed form."},
                         at(width, 0.1), at(width, 0.62), next(0.63), height, pitch, false, plot);
    last = setLines(body, {"Yours sincerely,"}, at(width, 0.1), next(0.73), pitch, img, plot);
    // the signature: a pen stroke waving along a line
    const double x0 = width * 0.1;
    const double x1 = width * 0.36;
    const double swing = height * 0.018;
    const double middle = std::max(height * 0.8, last + pitch + swing);
    const double pen = std::max(1.0, width / 600.0);
    for (double x = x0; x < x1; x += 0.25) {
        const double y = middle + swing * std::sin((x - x0) / (x1 - x0) * 19.0) *
                                      (1.0 - 0.5 * (x - x0) / (x1 - x0));
        for (double dy = -pen; dy <= pen; dy += 1.0) {
            const auto px = static_cast<std::uint32_t>(x);
            const auto py = static_cast<std::uint32_t>(y + dy);
            if (px < width && py < height) {
                std::uint8_t* p = &img.rgb[(std::size_t{py} * width + px) * 3];
                p[0] = 20;
                p[1] = 30;
                p[2] = 90;
            }
        }
    }
    last = static_cast<std::uint32_t>(middle + swing);
    (void)setLines(body, {"Thomas Reed", "Head of the Workshop"}, at(width, 0.1), next(0.85), pitch,
                   img, plot);
}

// A colour photograph: sky brightening towards the horizon, the sun at the upper left,
// hills falling to the right with grass grain, and a red-roofed house on the right slope.
template <typename Put>
void photoPage(Put& put, std::uint32_t width, std::uint32_t height)
{
    const double w = width;
    const double h = height;
    const double sunX = w * 0.22;
    const double sunY = h * 0.18;
    const double sunR = w * 0.08;
    const double houseLeft = w * 0.66;
    const double houseRight = w * 0.8;
    const auto horizon = [&](double x) {
        return h * (0.45 + 0.08 * std::sin(x / w * 5.0 + 0.7) + 0.12 * x / w);
    };
    const double houseBase = horizon(houseRight) + h * 0.02;
    const double wallTop = houseBase - h * 0.1;
    const double roofTop = wallTop - h * 0.06;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double g = grain(x, y, 7) - 0.5;
            double r = 0;
            double gr = 0;
            double b = 0;
            const double ground = horizon(x);
            if (y < ground) {
                const double t = y / ground;
                r = 70 + 120 * t;
                gr = 130 + 90 * t;
                b = 215 + 35 * t;
                const double d = std::hypot(x - sunX, y - sunY);
                if (d < sunR) {
                    r = 255;
                    gr = 225;
                    b = 110;
                } else if (d < 2.2 * sunR) {
                    const double glow = (2.2 * sunR - d) / (1.2 * sunR);
                    r += (255 - r) * glow * 0.6;
                    gr += (235 - gr) * glow * 0.6;
                    b -= 60 * glow;
                }
                r += 6 * g;
                gr += 6 * g;
                b += 6 * g;
            } else {
                const double depth = (y - ground) / (h - ground + 1);
                const double stripe = 0.5 + 0.5 * std::sin(x * 0.11 + y * 0.05);
                r = 60 + 50 * depth + 30 * g;
                gr = 140 - 60 * depth + 40 * g + 15 * stripe;
                b = 45 + 20 * g;
            }
            if (x >= houseLeft && x < houseRight && y >= wallTop && y < houseBase) {
                const bool window = (x - houseLeft) > (houseRight - houseLeft) * 0.55 &&
                                    (x - houseLeft) < (houseRight - houseLeft) * 0.8 &&
                                    y > wallTop + h * 0.02 && y < wallTop + h * 0.05;
                r = window ? 40 : 230 + 10 * g;
                gr = window ? 50 : 215 + 10 * g;
                b = window ? 70 : 180 + 10 * g;
            }
            const double half = (houseRight - houseLeft) / 2 + w * 0.015;
            const double middle = (houseLeft + houseRight) / 2;
            if (y >= roofTop && y < wallTop &&
                std::abs(x - middle) < half * (y - roofTop) / (wallTop - roofTop)) {
                r = 170 + 20 * g;
                gr = 35 + 10 * g;
                b = 30 + 10 * g;
            }
            put(x, y, clampLevel(r), clampLevel(gr), clampLevel(b));
        }
    }
}

}  // namespace

bool makePattern(const std::string& name, std::uint32_t width, std::uint32_t height, Image* out,
                 std::string* error)
{
    if (width < 8 || height < 8 || width > kMaxSide || height > kMaxSide) {
        setError(error, "pattern size out of range");
        return false;
    }
    Image img;
    img.width = width;
    img.height = height;
    img.rgb.assign(std::size_t{width} * height * 3, 255);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b) {
        std::uint8_t* p = &img.rgb[(std::size_t{y} * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    };
    // typed text: its ink over the paper as much as the glyph covers the pixel
    const InkPlot typed = [&img, width](std::uint32_t x, std::uint32_t y, std::uint8_t cover) {
        std::uint8_t* p = &img.rgb[(std::size_t{y} * width + x) * 3];
        for (int k = 0; k < 3; ++k) {
            p[k] =
                static_cast<std::uint8_t>((p[k] * (255 - cover) + kTextInk[k] * cover + 127) / 255);
        }
    };
    if (name == "white") {
        // already white
    } else if (name == "bars") {
        static const std::uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                                 {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                                 {0, 0, 255},     {0, 0, 0}};
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto* c = kBars[std::uint64_t{x} * 8 / width];
                put(x, y, c[0], c[1], c[2]);
            }
        }
    } else if (name == "gradient") {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                put(x, y, static_cast<std::uint8_t>(std::uint64_t{x} * 255 / (width - 1)),
                    static_cast<std::uint8_t>(std::uint64_t{y} * 255 / (height - 1)), 128);
            }
        }
    } else if (name == "text") {
        typedPage(img, typed);
    } else if (name == "carrier" || name == "carrier-back") {
        // one face of the carrier sheet holding half of a folded sheet, 220 mm wide across
        // the image: the 5 mm black line 4 mm from the fold-side edge down to the header
        // line, the band of 4 mm black and white marks 5 to 15 mm from the top (36 mm clear
        // of either side), the 3.6 mm black header line 18 mm from the top, and the typed
        // half (lines of print) below it. The front shows the fold at its left, the back at
        // its right.
        const double mm = width / 220.0;
        const bool foldRight = name == "carrier-back";
        auto at = [mm](double millimetres) { return static_cast<std::uint32_t>(millimetres * mm); };
        auto face = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b) { put(foldRight ? width - 1 - x : x, y, r, g, b); };
        auto box = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
            for (std::uint32_t y = y0; y < std::min(y1, height); ++y) {
                for (std::uint32_t x = x0; x < std::min(x1, width); ++x) {
                    face(x, y, 15, 15, 15);
                }
            }
        };
        box(at(4), 0, at(9), at(21.6));
        for (double x = 36; x + 4 <= 220 - 36; x += 8) {
            box(at(x), at(5), at(x + 4), at(15));
        }
        box(at(9), at(18), at(216), at(21.6));
        if (height > at(60)) {
            // the print reads the same on either face: only the sheet's marks are mirrored
            const std::uint32_t left = foldRight ? width - std::min(width, at(206)) : at(16);
            const std::uint32_t right = std::min(width, foldRight ? width - at(16) : at(206));
            Typeface body(Typeface::Weight::Regular, typeSize(width, height, 12));
            (void)setParagraphs(body, paragraphsOf(kMinutes), left, right,
                                at(40) + body.pixels() * 4 / 5, std::min(height, at(310)),
                                body.pixels() * 3 / 2, true, typed);
        }
    } else if (name == "letter") {
        letterPage(img, typed);
    } else if (name == "photo") {
        photoPage(put, width, height);
    } else if (name == "skewed") {
        // a letter fed turned by 3 degrees: the image is the box around the turned sheet,
        // showing the scanners' dark backing in its corners
        const double angle = 3.0 * std::numbers::pi / 180.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double inner = c * c - s * s;
        const auto sheetWidth = static_cast<std::uint32_t>((width * c - height * s) / inner);
        const auto sheetHeight = static_cast<std::uint32_t>((height * c - width * s) / inner);
        if (sheetWidth < 8 || sheetHeight < 8) {
            setError(error, "pattern size out of range");
            return false;
        }
        Image sheet;
        if (!makePattern("letter", sheetWidth, sheetHeight, &sheet, error)) {
            return false;
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const double dx = x + 0.5 - width / 2.0;
                const double dy = y + 0.5 - height / 2.0;
                const double u = c * dx + s * dy + sheetWidth / 2.0;
                const double v = -s * dx + c * dy + sheetHeight / 2.0;
                if (u < 0 || v < 0 || u >= sheetWidth || v >= sheetHeight) {
                    put(x, y, kSheetBacking, kSheetBacking, kSheetBacking);
                    continue;
                }
                const std::uint8_t* p =
                    &sheet.rgb[(std::size_t{static_cast<std::uint32_t>(v)} * sheetWidth +
                                static_cast<std::uint32_t>(u)) *
                               3];
                put(x, y, p[0], p[1], p[2]);
            }
        }
    } else if (name == "specks") {
        // a blank sheet with a little dust and a few paper fibres on it
        for (std::uint32_t i = 0; i < 14; ++i) {
            const auto x0 = static_cast<std::uint32_t>(grain(i, 1, 3) * (width - 4));
            const auto y0 = static_cast<std::uint32_t>(grain(i, 2, 3) * (height - 4));
            const std::uint32_t size = 1 + i % 3;
            const auto level = static_cast<std::uint8_t>(90 + 80 * grain(i, 3, 3));
            for (std::uint32_t y = y0; y < y0 + size; ++y) {
                for (std::uint32_t x = x0; x < x0 + size; ++x) {
                    put(x, y, level, level, level);
                }
            }
        }
    } else {
        setError(error, "unknown pattern " + name);
        return false;
    }
    *out = std::move(img);
    return true;
}

std::vector<std::uint8_t> encodeJpeg(const Image& image, unsigned dpiX, unsigned dpiY, int quality,
                                     unsigned restartMcus)
{
    if (image.empty() || image.rgb.size() != std::size_t{image.width} * image.height * 3) {
        return {};
    }
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    info.density_unit = 1;  // dots per inch
    info.X_density = static_cast<UINT16>(dpiX);
    info.Y_density = static_cast<UINT16>(dpiY);
    info.restart_interval = restartMcus;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(&image.rgb[std::size_t{info.next_scanline} * image.width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

// The frame a header declares, weighed against the data before anything frame-sized is
// allocated: Huffman coding spends at least a bit on every block of every component in a
// scan, arithmetic coding at least a byte on every 256 blocks; the whole frame (a
// progressive decode keeps every coefficient) must fit the sheets this simulator holds,
// and libjpeg may use no more memory than that frame needs.
bool frameFitsItsData(jpeg_decompress_struct& info, std::size_t bytes)
{
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide ||
        info.image_height > kMaxSide || info.num_components < 1 || info.num_components > 4) {
        return false;
    }
    int hMax = 1;
    int vMax = 1;
    for (int c = 0; c < info.num_components; ++c) {
        hMax = std::max(hMax, info.comp_info[c].h_samp_factor);
        vMax = std::max(vMax, info.comp_info[c].v_samp_factor);
    }
    std::uint64_t fewest = 0;
    std::uint64_t coefficients = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        const std::uint64_t w =
            (std::uint64_t{info.image_width} * static_cast<std::uint64_t>(comp.h_samp_factor) +
             static_cast<std::uint64_t>(hMax) - 1) /
            static_cast<std::uint64_t>(hMax);
        const std::uint64_t h =
            (std::uint64_t{info.image_height} * static_cast<std::uint64_t>(comp.v_samp_factor) +
             static_cast<std::uint64_t>(vMax) - 1) /
            static_cast<std::uint64_t>(vMax);
        const std::uint64_t n = ((w + 7) / 8) * ((h + 7) / 8);
        fewest = c == 0 ? n : std::min(fewest, n);
        coefficients += n * DCTSIZE2 * sizeof(JCOEF);
    }
    if (fewest > std::uint64_t{bytes} * (info.arith_code ? 256 : 8)) {
        return false;
    }
    constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{kMaxSide} * kMaxSide * 3;
    constexpr std::uint64_t kWorking = 64u << 20;
    const std::uint64_t kept = info.progressive_mode || info.buffered_image ? coefficients : 0;
    if (kept > kMaxFrameBytes) {
        return false;
    }
    info.mem->max_memory_to_use = static_cast<long>(kept + kWorking);
    return true;
}

}  // namespace

bool decodeJpeg(std::span<const std::uint8_t> data, Image* out)
{
    if (data.empty()) {
        return false;
    }
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = ignoreJpegMessage;
    Image* result = new Image;  // plain pointer: no destructor may be skipped by longjmp
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        delete result;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    if (!frameFitsItsData(info, data.size())) {
        jpeg_destroy_decompress(&info);
        delete result;
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > kMaxSide ||
        info.output_height > kMaxSide || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        delete result;
        return false;
    }
    result->width = info.output_width;
    result->height = info.output_height;
    result->rgb.resize(std::size_t{result->width} * result->height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &result->rgb[std::size_t{info.output_scanline} * result->width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *out = std::move(*result);
    delete result;
    return true;
}

namespace {

// Where a scan window lies over a sheet, in sensor pixels at the window's resolution: the
// window and the sheet both start on a whole pixel, so a sheet drawn at the window's
// resolution comes back as is.
struct WindowGeometry
{
    double xRes = 0;
    double yRes = 0;
    double sx = 0;  // sheet pixels per inch
    double sy = 0;
    double sheetLeftPx = 0;
    double leftPx = 0;
    double topPx = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

WindowGeometry windowGeometry(const Image& sheet, unsigned dpiX, unsigned dpiY,
                              const ScanWindow& window)
{
    WindowGeometry g;
    g.xRes = std::max(window.xRes, 1u);
    g.yRes = std::max(window.yRes, 1u);
    g.sx = dpiX != 0 ? dpiX : g.xRes;
    g.sy = dpiY != 0 ? dpiY : g.yRes;
    const double pathPx = window.pathWidth * g.xRes / 1200;
    const double sheetWidthPx = sheet.width * g.xRes / g.sx;
    g.sheetLeftPx = std::round((pathPx - sheetWidthPx) / 2);
    g.leftPx = std::round(window.left * g.xRes / 1200);
    g.topPx = std::round(window.top * g.yRes / 1200);
    const double sheetLengthPx = sheet.height * g.yRes / g.sy;
    const double lengthPx = std::floor(window.length * g.yRes / 1200);
    const double lines = std::min(lengthPx, sheetLengthPx - g.topPx);
    g.width = static_cast<std::uint32_t>(
        std::clamp(std::floor(window.width * g.xRes / 1200), 1.0, static_cast<double>(kMaxSide)));
    g.height = static_cast<std::uint32_t>(std::clamp(lines, 1.0, static_cast<double>(kMaxSide)));
    return g;
}

// Draws what the window sees into `out` from column `left` on (out is at least as tall as
// the window and wide enough); every pixel of that block is written.
void drawWindow(const Image& sheet, const WindowGeometry& g, std::uint8_t backing, Image* out,
                std::uint32_t left)
{
    const std::size_t outRow = std::size_t{out->width} * 3;
    std::uint8_t* const origin = out->rgb.data() + std::size_t{left} * 3;
    const std::size_t blockRow = std::size_t{g.width} * 3;
    if (sheet.empty()) {
        for (std::uint32_t y = 0; y < g.height; ++y) {
            std::fill_n(origin + y * outRow, blockRow, backing);
        }
        return;
    }
    // Bilinear sampling at each output pixel's centre, in sheet pixels; columns are worked
    // out once.
    struct Column
    {
        std::int64_t x0;   // left source pixel, -1 when the pixel is off the sheet
        std::uint32_t fx;  // weight of the right neighbour, 0..256
    };
    std::vector<Column> columns(g.width);
    // at the sheet's own resolution every pixel centre falls on a sheet pixel's: the window
    // copies runs of sheet pixels
    bool copies = g.sx == g.xRes && g.sy == g.yRes;
    for (std::uint32_t x = 0; x < g.width; ++x) {
        const double at = (g.leftPx + x + 0.5 - g.sheetLeftPx) * g.sx / g.xRes;
        if (at < 0 || at >= sheet.width) {
            columns[x] = {-1, 0};
            continue;
        }
        const double c = std::max(0.0, at - 0.5);
        const auto x0 = static_cast<std::int64_t>(c);
        columns[x] = {x0, x0 + 1 < sheet.width ? static_cast<std::uint32_t>((c - x0) * 256) : 0};
        copies = copies && columns[x].fx == 0 &&
                 (x == 0 || columns[x - 1].x0 < 0 || columns[x - 1].x0 + 1 == x0);
    }
    // the columns on the sheet: one run [first, last)
    std::uint32_t first = 0;
    while (first < g.width && columns[first].x0 < 0) {
        ++first;
    }
    std::uint32_t last = first;
    while (last < g.width && columns[last].x0 >= 0) {
        ++last;
    }
    for (std::uint32_t x = last; x < g.width; ++x) {
        copies = copies && columns[x].x0 < 0;
    }
    const std::size_t srcRow = std::size_t{sheet.width} * 3;
    for (std::uint32_t y = 0; y < g.height; ++y) {
        std::uint8_t* const row = origin + y * outRow;
        const double at = (g.topPx + y + 0.5) * g.sy / g.yRes;
        if (at < 0 || at >= sheet.height) {
            std::fill_n(row, blockRow, backing);
            continue;
        }
        const double c = std::max(0.0, at - 0.5);
        const auto y0 = static_cast<std::uint32_t>(c);
        const std::uint32_t y1 = std::min(y0 + 1, sheet.height - 1);
        const auto fy = static_cast<std::uint32_t>((c - y0) * 256);
        const std::uint8_t* r0 = &sheet.rgb[y0 * srcRow];
        const std::uint8_t* r1 = &sheet.rgb[y1 * srcRow];
        std::fill_n(row, std::size_t{first} * 3, backing);
        std::fill_n(row + std::size_t{last} * 3, std::size_t{g.width - last} * 3, backing);
        if (copies && fy == 0) {
            if (last > first) {
                std::copy_n(r0 + static_cast<std::size_t>(columns[first].x0) * 3,
                            std::size_t{last - first} * 3, row + std::size_t{first} * 3);
            }
            continue;
        }
        std::uint8_t* dst = row;
        for (std::uint32_t x = 0; x < g.width; ++x, dst += 3) {
            const Column& col = columns[x];
            if (col.x0 < 0) {
                std::fill_n(dst, 3, backing);
                continue;
            }
            const std::size_t a = static_cast<std::size_t>(col.x0) * 3;
            const std::size_t b = col.fx != 0 ? a + 3 : a;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t upper = r0[a + k] * (256 - col.fx) + r0[b + k] * col.fx;
                const std::uint32_t lower = r1[a + k] * (256 - col.fx) + r1[b + k] * col.fx;
                dst[k] = static_cast<std::uint8_t>((upper * (256 - fy) + lower * fy + 32768) >> 16);
            }
        }
    }
}

}  // namespace

Image windowImage(const Image& sheet, unsigned dpiX, unsigned dpiY, const ScanWindow& window,
                  std::uint8_t backing)
{
    const WindowGeometry g = windowGeometry(sheet, dpiX, dpiY, window);
    Image out;
    out.width = g.width;
    out.height = g.height;
    out.rgb.resize(std::size_t{out.width} * out.height * 3);
    drawWindow(sheet, g, backing, &out, 0);
    return out;
}

Image windowsSideBySide(const Image& front, const ScanWindow& frontWindow, const Image& back,
                        const ScanWindow& backWindow, unsigned dpiX, unsigned dpiY,
                        std::uint8_t backing)
{
    const WindowGeometry f = windowGeometry(front, dpiX, dpiY, frontWindow);
    const WindowGeometry b = windowGeometry(back, dpiX, dpiY, backWindow);
    const std::uint32_t face = (std::max(f.width, b.width) + 7) / 8 * 8;
    Image pair;
    pair.width = 2 * face;
    pair.height = std::max(f.height, b.height);
    pair.rgb.resize(std::size_t{pair.width} * pair.height * 3);
    drawWindow(front, f, backing, &pair, 0);
    drawWindow(back, b, backing, &pair, face);
    // white wherever neither window reaches
    const std::size_t row = std::size_t{pair.width} * 3;
    for (std::uint32_t y = 0; y < pair.height; ++y) {
        std::uint8_t* const line = pair.rgb.data() + y * row;
        if (y >= f.height) {
            std::fill_n(line, std::size_t{face} * 3, 255);
        } else {
            std::fill_n(line + std::size_t{f.width} * 3, std::size_t{face - f.width} * 3, 255);
        }
        std::uint8_t* const right = line + std::size_t{face} * 3;
        if (y >= b.height) {
            std::fill_n(right, std::size_t{face} * 3, 255);
        } else {
            std::fill_n(right + std::size_t{b.width} * 3, std::size_t{face - b.width} * 3, 255);
        }
    }
    return pair;
}

Image sideBySide(const Image& front, const Image& back)
{
    const std::uint32_t face = (std::max(front.width, back.width) + 7) / 8 * 8;
    const std::uint32_t height = std::max(front.height, back.height);
    Image pair;
    pair.width = 2 * face;
    pair.height = height;
    pair.rgb.assign(std::size_t{pair.width} * height * 3, 255);
    auto blit = [&](const Image& src, std::uint32_t left) {
        for (std::uint32_t y = 0; y < src.height; ++y) {
            std::copy_n(&src.rgb[std::size_t{y} * src.width * 3], std::size_t{src.width} * 3,
                        &pair.rgb[(std::size_t{y} * pair.width + left) * 3]);
        }
    };
    blit(front, 0);
    blit(back, face);
    return pair;
}

}  // namespace lv::sim
