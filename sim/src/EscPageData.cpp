// Raw windows of the simulated ESC scanners and the bytes of their page and calibration
// lines.
#include "EscPageData.h"

#include <algorithm>
#include <cmath>

namespace lv::sim::esc {

namespace {

// Decodes scan and calibration window descriptors and produces the bytes a scanner would return
// for them. A descriptor goes through parseWindow, whose RawWindow fixes the plane pitch and line
// size that the later steps index with. For a page, renderPage draws both faces once and pageLines
// then cuts out blocks of raw lines. For calibration, the values from parseAgc feed an analogue
// model, which calibrationLines writes out as samples and shadedWhite runs through the shading
// tables. Nothing is kept between calls and nothing is random, so equal arguments give equal
// bytes.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }

// Tests the half-open range from .. to - 1 without looking at the size of d, so callers check the
// block length first.
bool zero(std::span<const std::uint8_t> d, std::size_t from, std::size_t to)
{
    return std::all_of(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to),
                       [](std::uint8_t b) { return b == 0; });
}

// Limits the lines per transfer of a scan window: at 300 dpi without USB power a line has 6 * 2800
// + 3 * 2592 = 24576 bytes, so 21 lines are accepted and 22 refused.
constexpr std::uint32_t kLargestTransfer = 524288;  // bytes of lines in one block
constexpr std::uint8_t kBackingLevel = 24;          // the dark backing behind the paper path
constexpr std::uint32_t kPathWidth = 10368;         // the paper path, 1/1200 inch

// The lines of a face, from the sheet's leading edge, on which the paper passes the paper
// sensor: the rows in which the front shows anything but the backing at the sensor's column
// (a sheet fed turned has the backing in the corners of its image). A sheet that misses the
// sensor counts with all its lines.
struct PaperSpan
{
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// Searches one pixel column from the top and then from the bottom, and returns a half-open range
// of rows. At 300 dpi the column is 118.4 * 300 / 25.4, cut to 1398. Backing-coloured pixels
// between the first and last paper rows do not split the range.
PaperSpan paperAtSensor(const Image& front, std::uint32_t xRes)
{
    PaperSpan span{0, front.height};
    const auto x = static_cast<std::uint32_t>(kPaperSensorMm * xRes / 25.4);
    if (x >= front.width) {
        return span;
    }
    const auto paperAt = [&](std::uint32_t y) {
        const std::uint8_t* p = &front.rgb[(std::size_t{y} * front.width + x) * 3];
        return p[0] != kBackingLevel || p[1] != kBackingLevel || p[2] != kBackingLevel;
    };
    std::uint32_t first = 0;
    while (first < front.height && !paperAt(first)) {
        ++first;
    }
    // Without this return a sheet that misses the column would give an empty span instead of all
    // its lines.
    if (first == front.height) {
        return span;
    }
    std::uint32_t last = front.height;
    while (last > first && !paperAt(last - 1)) {
        --last;
    }
    return {first, last};
}

// Rows first .. end - 1 of a face image; rows outside it show the backing.
Image rowsOf(const Image& face, std::int64_t first, std::int64_t end)
{
    Image out;
    out.width = face.width;
    out.height = static_cast<std::uint32_t>(std::max<std::int64_t>(end - first, 1));
    const std::size_t row = std::size_t{face.width} * 3;
    out.rgb.assign(row * out.height, kBackingLevel);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::int64_t from = first + y;
        if (from >= 0 && from < face.height) {
            std::copy_n(face.rgb.begin() + static_cast<std::ptrdiff_t>(from * row), row,
                        out.rgb.begin() + static_cast<std::ptrdiff_t>(y * row));
        }
    }
    return out;
}

}  // namespace

// Each count is 8.64 inches of sensor, the same width as kPathWidth. parseWindow relies on the 0
// to refuse other resolutions.
std::uint32_t sensorPixels(std::uint32_t xRes)
{
    switch (xRes) {
        case 150:
            return 1296;
        case 225:
            return 1944;
        case 300:
            return 2592;
        case 600:
            return 5184;
        default:
            return 0;
    }
}

// Columns ending in 1 apply on USB power, those ending in 0 otherwise. A calibration pitch is
// looked up by the raw resolution being served, not by the resolution of the calibration window
// itself. An unlisted resolution gives 0.
std::uint32_t linePitch(std::uint32_t xRes, bool usbPower, bool calibration)
{
    struct Row
    {
        std::uint32_t xRes, scan0, scan1, calib0, calib1;
    };
    static constexpr Row kRows[] = {
        {150, 1480, 2960, 2960, 5920},
        {225, 2100, 4320, 2800, 5760},
        {300, 2800, 6640, 2800, 6640},
        {600, 5440, 5440, 5440, 5440},
    };
    for (const Row& r : kRows) {
        if (r.xRes == xRes) {
            return calibration ? (usbPower ? r.calib1 : r.calib0) : (usbPower ? r.scan1 : r.scan0);
        }
    }
    return 0;
}

// Checks run from the general to the specific: length, fixed bytes, the fields both kinds share,
// then byte 34 selects a scan window (8) or a calibration window (16). The first failed check sets
// the reason, so why must point to a string. The multi-byte fields are big-endian except bytes
// 52-53 and 58-59, which are little-endian.
std::optional<RawWindow> parseWindow(std::span<const std::uint8_t> d, bool usbPower,
                                     std::string* why)
{
    auto refuse = [&](const char* what) {
        *why = what;
        return std::nullopt;
    };
    if (d.size() != 72) {
        return refuse("window descriptor length");
    }
    if (!zero(d, 0, 6) || be16(&d[6]) != 64 || !zero(d, 8, 10) || !zero(d, 30, 33) || d[33] != 5 ||
        !zero(d, 35, 49) || !zero(d, 54, 58) || !zero(d, 60, 72)) {
        return refuse("window descriptor header or reserved bytes");
    }
    RawWindow w;
    w.xRes = be16(&d[10]);
    w.yRes = be16(&d[12]);
    w.pitch = be32(&d[22]);
    w.length = be32(&d[26]);
    w.dmaLines = le16(&d[52]);
    w.pixels = sensorPixels(w.xRes);
    if (w.pixels == 0 || w.length == 0 || w.dmaLines == 0) {
        return refuse("window resolution, length or lines per transfer");
    }
    if (d[34] == 8) {
        w.scan = true;
        // Refusing a yRes of 0 here matters later: renderPage divides by it.
        if (w.yRes == 0 || w.yRes > 600 || !zero(d, 14, 18) || d[49] != 0x80 || d[50] != 0x80 ||
            d[51] != 1 || !zero(d, 58, 60)) {
            return refuse("scan window fields");
        }
        // This comes before the transfer check because bytesPerLine() is a divisor there; a pitch
        // from the table keeps it nonzero and free of 32-bit wraparound.
        if (w.pitch != linePitch(w.xRes, usbPower, false)) {
            return refuse("scan window line pitch");
        }
        if (w.dmaLines > kLargestTransfer / w.bytesPerLine()) {
            return refuse("scan window transfer larger than the scanner's buffer");
        }
        return w;
    }
    if (d[34] != 16 || (w.xRes != 300 && w.xRes != 600) || !zero(d, 14, 22) || !zero(d, 49, 52) ||
        le16(&d[58]) == 0 || le16(&d[58]) > 600) {
        return refuse("calibration window fields");
    }
    // Only two shapes of calibration window are accepted: a single line with equal resolutions
    // both ways, or 16 lines in one transfer with a yRes of 800.
    const bool agc = w.length == 1 && w.dmaLines == 1 && w.yRes == w.xRes;
    const bool shading = w.length == 16 && w.dmaLines == 16 && w.yRes == 800;
    if (!agc && !shading) {
        return refuse("calibration window lines");
    }
    // the pitch follows the raw resolution the calibration serves (bytes 58-59)
    w.scanRes = le16(&d[58]);
    // Rounds the served resolution up to a row of the pitch table: 200 takes the 225 row, 301 the
    // 600 row.
    const std::uint32_t scanRow = w.scanRes <= 150   ? 150
                                  : w.scanRes <= 225 ? 225
                                  : w.scanRes <= 300 ? 300
                                                     : 600;
    // The 600-dpi calibration line serves only the 600 row; the three lower rows are calibrated at
    // 300 dpi.
    if ((w.xRes == 600) != (scanRow == 600)) {
        return refuse("calibration window resolution");
    }
    const std::uint32_t pitch = linePitch(scanRow, usbPower, true);
    if (w.pitch == pitch) {
        return w;
    }
    // a shading-table window carries the table's pixel positions instead of the pitch
    if (shading && w.pitch == 2 * pitch + w.pixels) {
        w.table = true;
        w.pitch = pitch;
        return w;
    }
    return refuse("calibration window line pitch");
}

std::uint32_t PageImage::frontEnd() const { return std::min(lead + front.height, window.length); }

std::uint32_t PageImage::backEnd() const { return std::min(back.height, window.length); }

// Expects a scan window that parseWindow accepted. The lead is only recorded here and pageLines
// applies it, so both images start at the same line of the sheet.
PageImage renderPage(const Sheet& sheet, const RawWindow& window, std::uint32_t frontLead600,
                     bool overScan)
{
    PageImage page;
    page.window = window;
    // a lead of part of a line still delays the whole line
    page.lead = (frontLead600 * window.yRes + 599) / 600;
    ScanWindow w;
    w.xRes = window.xRes;
    w.yRes = window.yRes;
    w.width = kPathWidth;
    w.pathWidth = kPathWidth;
    // The extra unit makes up for the truncated division. 1000 lines at 225 dpi become 5333 units,
    // which windowImage would floor to 999 lines; 5334 gives 1000. At no more than 600 dpi one
    // unit is at most half a line, so it never adds a line.
    w.length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{window.length} * 1200 / window.yRes + 1, 0xFFFFFFFF));
    // Stands in for a missing back as blank paper of the front's size. It is declared outside the
    // branch because back may point to it until the end of the function.
    Image white;
    const Image* back = &sheet.back;
    if (sheet.back.empty()) {
        white.width = sheet.front.width;
        white.height = sheet.front.height;
        white.rgb.assign(std::size_t{white.width} * white.height * 3, 255);
        back = &white;
    }
    page.front = windowImage(sheet.front, sheet.dpi, sheet.dpi, w, kBackingLevel);
    page.back = windowImage(*back, sheet.dpi, sheet.dpi, w, kBackingLevel);
    // A sheet without a resolution counts as drawn at the window's own, the same fallback
    // windowImage uses.
    const double sheetDpi = sheet.dpi != 0 ? sheet.dpi : window.yRes;
    page.sheetLines = static_cast<std::uint32_t>(
        std::floor(std::max(sheet.front.height, back->height) * window.yRes / sheetDpi));
    if (overScan) {
        // The span has to be measured before page.front is replaced below, since its row numbers
        // refer to the image without over-scan. It also replaces the sheet length computed from
        // the image heights.
        const PaperSpan paper = paperAtSensor(page.front, window.xRes);
        page.sheetLines = paper.end - paper.begin;
        const auto lead =
            static_cast<std::int64_t>(std::lround(kOverScanLeadMm * window.yRes / 25.4));
        const auto trail =
            static_cast<std::int64_t>(std::lround(kOverScanTrailMm * window.yRes / 25.4));
        const std::int64_t first = std::int64_t{paper.begin} - lead;
        const std::int64_t end = std::int64_t{paper.end} + trail;
        // both faces are of the one sheet: the same lines of it
        page.front = rowsOf(page.front, first, end);
        page.back = rowsOf(page.back, first, end);
    }
    return page;
}

// May be called for any run of lines, in any order, because each raw line is worked out from its
// own number. Lines past the end of a face are still written, as backing.
void pageLines(const PageImage& page, std::uint32_t firstLine, std::uint32_t lines,
               std::vector<std::uint8_t>* out)
{
    const RawWindow& window = page.window;
    const std::uint32_t bpl = window.bytesPerLine();
    const std::uint32_t pixels = window.pixels;
    // The zero fill supplies the third byte of each group and the padding behind the first two
    // planes: at a pitch of 2800, 8400 bytes are reserved per plane and 7776 used.
    out->assign(static_cast<std::size_t>(bpl) * lines, 0);
    // planes of B, R and G; an image pixel is R, G, B
    const std::uint32_t planes[3] = {0, 3 * window.pitch, 6 * window.pitch};
    const int channel[3] = {2, 0, 1};
    const auto row = [](const Image& image, std::int64_t y) -> const std::uint8_t* {
        if (y < 0 || y >= image.height || image.width == 0) {
            return nullptr;
        }
        return image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
    };
    for (std::uint32_t y = 0; y < lines; ++y) {
        const std::int64_t raw = std::int64_t{firstLine} + y;
        const std::uint8_t* front = row(page.front, raw - page.lead);
        const std::uint8_t* back = row(page.back, raw);
        std::uint8_t* line = out->data() + static_cast<std::size_t>(y) * bpl;
        for (int p = 0; p < 3; ++p) {
            std::uint8_t* plane = line + planes[p];
            for (std::uint32_t k = 0; k < pixels; ++k) {
                plane[3 * k] = front != nullptr && k < page.front.width ? front[3 * k + channel[p]]
                                                                        : kBackingLevel;
                // With 2592 pixels, sample 0 takes image column 2591 and sample 2591 takes column
                // 0.
                const std::uint32_t mirrored = pixels - 1 - k;
                plane[3 * k + 1] = back != nullptr && mirrored < page.back.width
                                       ? back[3 * mirrored + channel[p]]
                                       : kBackingLevel;
            }
        }
    }
}

namespace {

// Reads a little-endian value of up to four bytes.
std::uint32_t le(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= std::uint32_t{p[i]} << (8 * i);
    }
    return v;
}

constexpr std::uint32_t kSensorPixels = 5184;  // 600-dpi positions

// White response of one sensor position before the gain.
double response(const EscConfig& config, int face, std::uint32_t plane, std::uint32_t position)
{
    const EscFace& f = config.faces[face];
    const double fromMiddle =
        (static_cast<double>(position) - kSensorPixels / 2.0) / (kSensorPixels / 2.0);
    double r = f.white * (1.0 - f.unevenness * fromMiddle * fromMiddle) * (1.0 - 0.05 * plane) *
               (1.0 + 0.002 * std::sin(0.7 * position + face));
    for (const EscSpot& spot : config.spots) {
        if (spot.face == face && spot.position == position) {
            r *= spot.factor;
        }
    }
    return r;
}

// The offset shifts the sample whether the lamp is on or off, while the gain scales only the
// lamp's share: gain 32 is a factor of 1, gain 0 a half and gain 63 about 1.48. The result can be
// negative; analogSample clamps it after averaging.
double sensorSample(const EscConfig& config, const AgcValues& agc, bool lampOn, int face,
                    std::uint32_t plane, std::uint32_t position)
{
    const EscFace& f = config.faces[face];
    if (f.dead) {
        return 0;
    }
    double v = f.black + 100.0 * std::sin(1.3 * position + plane) +
               static_cast<double>(f.offsetStep) * agc.offset[face];
    if (lampOn) {
        v += response(config, face, plane, position) * (32 + agc.gain[face]) / 64.0;
    }
    return v;
}

}  // namespace

std::optional<AgcValues> parseAgc(std::span<const std::uint8_t> b, std::string* why)
{
    if (b.size() != 28) {
        *why = "AGC block size";
        return std::nullopt;
    }
    if (!zero(b, 0, 4) || !zero(b, 8, 10) || !zero(b, 14, 28)) {
        *why = "AGC block reserved fields";
        return std::nullopt;
    }
    AgcValues a;
    for (int face = 0; face < 2; ++face) {
        // The cast restores the sign, so the word FF80h is -128. Gains stay unsigned, which is why
        // only their upper limit is tested.
        a.offset[face] = static_cast<std::int16_t>(be16(&b[4 + 2 * face]));
        a.gain[face] = static_cast<int>(be16(&b[10 + 2 * face]));
        if (a.offset[face] < -128 || a.offset[face] > 127 || a.gain[face] > 63) {
            *why = "AGC offset or gain out of range";
            return std::nullopt;
        }
    }
    return a;
}

// Any resolution other than 600 is treated as 300. There pixel 2591 averages positions 5182 and
// 5183, so a spot on one position has half its effect on the pixel.
std::uint16_t analogSample(const EscConfig& config, const AgcValues& agc, bool lampOn, int face,
                           std::uint32_t xRes, std::uint32_t plane, std::uint32_t pixel)
{
    double v = 0;
    if (xRes == 600) {
        v = sensorSample(config, agc, lampOn, face, plane, pixel);
    } else {
        // a 300-dpi pixel covers two sensor positions
        v = (sensorSample(config, agc, lampOn, face, plane, 2 * pixel) +
             sensorSample(config, agc, lampOn, face, plane, 2 * pixel + 1)) /
            2;
    }
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

// The model does not depend on the line number, so one line is built and copied to every line of
// the window.
void calibrationLines(const RawWindow& window, const EscConfig& config, const AgcValues& agc,
                      bool lampOn, std::vector<std::uint8_t>* out)
{
    const std::size_t lineBytes = window.calibrationLineBytes();
    out->assign(lineBytes * window.length, 0);
    std::vector<std::uint8_t> line(lineBytes, 0);
    for (std::uint32_t plane = 0; plane < 3; ++plane) {
        for (std::uint32_t x = 0; x < window.pixels; ++x) {
            std::uint8_t* p =
                line.data() + 6 * (static_cast<std::size_t>(plane) * window.pitch + x);
            for (int face = 0; face < 2; ++face) {
                const std::uint16_t v =
                    analogSample(config, agc, lampOn, face, window.xRes, plane, x);
                p[2 * face] = static_cast<std::uint8_t>(v);
                p[2 * face + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    for (std::uint32_t y = 0; y < window.length; ++y) {
        std::copy(line.begin(), line.end(), out->begin() + static_cast<long>(y * lineBytes));
    }
}

// Lists the levels plane by plane, each from pixel 0 up, or returns an empty list when the black
// or white block has the wrong size. The table is read in the layout calibrationLines writes.
std::vector<std::uint8_t> shadedWhite(const ShadingTables& t, const EscConfig& config,
                                      const AgcValues& agc, int face)
{
    std::vector<std::uint8_t> levels;
    if (t.black.size() != 14 || t.white.size() != 8) {
        return levels;
    }
    const std::uint32_t blackBase = le(&t.black[2 * 2 * face], 2);
    const std::uint32_t bitNum = t.black[12];
    const std::uint32_t blackShift = t.black[13];
    const std::uint32_t whiteBase = le(&t.white[2 * face], 2);
    const std::uint32_t whiteShift = t.white[6];
    const RawWindow& w = t.window;
    for (std::uint32_t plane = 0; plane < 3; ++plane) {
        for (std::uint32_t x = 0; x < w.pixels; ++x) {
            const std::size_t at = 6 * (static_cast<std::size_t>(plane) * w.pitch + x) + 2 * face;
            const std::uint32_t entry = le(&t.table[at], 2);
            // The low 8 - bitNum bits of an entry correct the black and the rest the white. With
            // bitNum 0, shifts of 2 and 7 and entry 8040h, black gains 64 << 2 = 256 and white 128
            // << 7 = 16384.
            const std::uint32_t black =
                blackBase + ((entry & ((1u << (8 - bitNum)) - 1)) << blackShift);
            const std::uint32_t white = whiteBase + ((entry >> (8 - bitNum)) << whiteShift);
            const double raw = analogSample(config, agc, true, face, w.xRes, plane, x);
            // A raw sample of 33000 with black 1000 and white 40000 gives 52428.8, so level 204. A
            // white of 0 gives full level instead of a division by zero, and samples below black
            // clamp to 0.
            const double level = white == 0 ? 65535.0 : (raw - black) * 65536.0 / white;
            levels.push_back(static_cast<std::uint8_t>(std::clamp(level, 0.0, 65535.0) / 256));
        }
    }
    return levels;
}

}  // namespace lv::sim::esc
