// Marker area search: settings, the shrunken and smoothed working page, the gray cut that
// leaves only marker colour, the break correction, and the area list from the labels.
//
// Contents
//   readCropSettings()    section "MarkerCrop" of MARKER_OCR.plist, lengths at working dpi
//   shrinkAndSmooth()     nearest-neighbour shrink, 3 x 3 median per channel
//   fixedGrayCut(), variableGrayCut()   achromatic pixels become white
//   correctMarkerBreaks() one-pixel horizontal closing
//   searchMarkerAreas()   the steps above, the labelling, and the areas in page pixels
//
// Notes
//   (1) Lengths in the settings are pixels at 200 dpi.
//   (2) Pixels are read by rgbOrder: 0 blue, green, red; 1 red, green, blue.
#include "HiliteOCR.h"

#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lv::hilite {

namespace {

struct Rgb
{
    int r;
    int g;
    int b;
};

// Any rgbOrder other than 1 is read as blue, green, red; searchMarkerAreas has turned away values
// above 1 before a pixel gets here.
Rgb rgbOf(const std::uint8_t* p, int rgbOrder)
{
    return rgbOrder == 1 ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
}

// All three pairs are tested because two small steps can add up: with limit 35, (200, 180, 160)
// differs by 20 and 20 but by 40 from red to blue, so it stays coloured. The comparison is strict,
// so a limit of 0 makes no pixel achromatic.
bool achromatic(const Rgb& c, int limit)
{
    return std::abs(c.r - c.g) < limit && std::abs(c.g - c.b) < limit &&
           std::abs(c.r - c.b) < limit;
}

void fillTable(std::array<int, 256>& table, int low, int middle, int high)
{
    for (int i = 0; i < 256; ++i) {
        // The index is the brightest channel of a pixel: 0 to 159 takes low, 160 to 244 middle,
        // 245 to 255 high.
        table[static_cast<std::size_t>(i)] = i < 160 ? low : i < 245 ? middle : high;
    }
}

void readTable(std::array<int, 256>& table, const char* prefix, int grayThresh)
{
    for (int i = 0; i < 256; ++i) {
        const std::string key = prefix + std::to_string(i);
        const int value = profileInt("MarkerCrop", key.c_str(), grayThresh);
        // Keys run from prefix0 to prefix255. A missing key and a value above 255 both give
        // grayThresh; a negative value is stored as it is and only masked to a byte in
        // variableGrayCut.
        table[static_cast<std::size_t>(i)] = value > 255 ? grayThresh : value;
    }
}

// The result points into the static root, so it holds only until the next reload. A failed read
// leaves an empty value that is kept like a good one, and lookups then find nothing until a call
// with a null section.
const lv::plist::Value* profileValue(const char* section, const char* key)
{
    static lv::plist::Value root;
    static bool loaded = false;
    if (!loaded || section == nullptr) {
        root = lv::plist::Value{};
        if (lv::plist::readFile(lv::paths::preferencesDir() / "MARKER_OCR.plist", &root) != 0) {
            root = lv::plist::Value{};
        }
        // A null section leaves loaded false, so the next real lookup reads the file and the ones
        // after it share that copy.
        loaded = section != nullptr;
        if (section == nullptr) {
            return nullptr;
        }
    }
    const lv::plist::Value* dict = root.find(section);
    return dict == nullptr ? nullptr : dict->find(key);
}

}  // namespace

void say(const char* text) { lv::plat::console().write(lv::plat::SysLogPriority::Info, text); }

int profileInt(const char* section, const char* key, int fallback)
{
    const lv::plist::Value* value = profileValue(section, key);
    if (value == nullptr) {
        return fallback;
    }
    if (const std::int64_t* n = value->asInt()) {
        return static_cast<int>(*n);
    }
    // Reals lose their fraction, and atoi turns text without leading digits into 0, not into the
    // fallback. The fallback serves only for a missing key or a value of another type.
    if (const double* r = value->asReal()) {
        return static_cast<int>(*r);
    }
    if (const std::string* s = value->asString()) {
        return std::atoi(s->c_str());
    }
    return fallback;
}

CropSettings readCropSettings()
{
    (void)profileValue(nullptr, nullptr);  // the file is read again for every search
    CropSettings s;
    const auto get = [](const char* key, int fallback) {
        return profileInt("MarkerCrop", key, fallback);
    };
    // The casts wrap instead of clamping: a GrayThresh of 300 becomes 44, and a ResizeDpi of 65536
    // becomes 0, which searchMarkerAreas refuses. ResizeDpi has to be set before scaled is used.
    s.ResizeDpi = static_cast<std::uint16_t>(get("ResizeDpi", 75));
    s.GrayThresh = static_cast<std::uint8_t>(get("GrayThresh", 35));
    s.MarkerThresh = static_cast<std::uint8_t>(get("MarkerThresh", 30));
    s.ColThresh = static_cast<std::uint8_t>(get("ColThresh", 20));
    const auto scaled = [&](const char* key, int fallback) {
        // Integer arithmetic rounds down: a thickness of 14 at 75 dpi gives 1050 / 200 = 5, and
        // the 2 added below makes the minimum 7.
        return static_cast<std::uint16_t>(get(key, fallback)) * s.ResizeDpi / 200;
    };
    s.MkThicknessMin = scaled("MkThicknessMin", 14) + 2;
    s.MkLengthMin = scaled("MkLengthMin", 60) + 2;
    s.MkThicknessMax = scaled("MkThicknessMax", 157) + 2;
    s.MkLengthMax = scaled("MkLengthMax", 1181) + 2;
    s.LblChkInterval = scaled("LblChkInterval", 80);
    s.VHokanDist = scaled("VHokanDist", 16);
    s.HHokanDist = scaled("HHokanDist", 16);
    s.VHokanMode = get("VHokanMode", 1) != 0;
    s.HHokanMode = get("HHokanMode", 1) != 0;
    s.VOvrlpPer = static_cast<std::uint16_t>(get("VOvrlpPer", 75));
    s.HOvrlpPer = static_cast<std::uint16_t>(get("HOvrlpPer", 75));
    s.RjctMode = get("RjctMode", 3);
    if (s.RjctMode < 0 || s.RjctMode > 3) {
        s.RjctMode = 3;
    }
    s.ColMax = get("ColMax", 1);
    s.RgbDarkThresh = get("RgbDarkThresh", 10);
    s.RgbDistThresh = get("RgbDistThresh", 8);
    fillTable(s.basic, 50, 30, 25);
    fillTable(s.normal, 50, 45, 45);
    fillTable(s.magenta, 50, 45, 30);
    fillTable(s.green, 50, 45, 35);
    // Each mode switch replaces its whole table, so an entry missing from the file becomes
    // GrayThresh and not the built-in value filled in above.
    if (get("ChrSliceSetMode", 0) != 0) {
        readTable(s.basic, "ChrSlice_", s.GrayThresh);
    }
    if (get("ChrSliceNormSetMode", 0) != 0) {
        readTable(s.normal, "ChrSliceNorm_", s.GrayThresh);
    }
    if (get("ChrSliceMgntSetMode", 0) != 0) {
        readTable(s.magenta, "ChrSliceMgnt_", s.GrayThresh);
    }
    if (get("ChrSliceGreeSetMode", 0) != 0) {
        readTable(s.green, "ChrSliceGree_", s.GrayThresh);
    }
    return s;
}

WorkImage shrinkAndSmooth(const IDCD_IMAGE& page, int dpi)
{
    const double scale = static_cast<double>(dpi) / page.dpi;
    WorkImage small;
    // Scaling the last index instead of the width keeps the samples inside the page: 1654 pixels
    // from 200 to 75 dpi give floor(0.375 * 1653) + 1 = 620, and column 619 reads source column
    // 1650.
    small.width = static_cast<int>(std::floor(scale * (page.width - 1))) + 1;
    small.height = static_cast<int>(std::floor(scale * (page.height - 1))) + 1;
    // Rows are padded to a multiple of four bytes, so 5 pixels take 16 bytes and not 15.
    small.bpl = (small.width * 3 + 3) / 4 * 4;
    small.rgbOrder = page.rgbOrder;
    small.pixels.assign(static_cast<std::size_t>(small.bpl) * small.height, 255);
    for (int y = 0; y < small.height; ++y) {
        const int sy = static_cast<int>(std::floor(y / scale));
        for (int x = 0; x < small.width; ++x) {
            const int sx = static_cast<int>(std::floor(x / scale));
            if (sx < page.width && sy < page.height) {
                const std::uint8_t* p =
                    page.data + static_cast<std::size_t>(sy) * page.bpl + 3 * sx;
                std::copy_n(p, 3, small.at(x, y));
            }
        }
    }
    // Medians are read from small and written to the copy, so no result feeds into its neighbour.
    // The outermost rows and columns have no full 3 x 3 window and keep their unsmoothed values.
    WorkImage smooth = small;
    for (int y = 1; y + 1 < small.height; ++y) {
        for (int x = 1; x + 1 < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint8_t v[9];
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        v[n++] = small.at(x + dx, y + dy)[c];
                    }
                }
                // Only the fifth smallest of the nine values is needed, so a partial sort is
                // enough. Since each channel is handled alone, the result can be a colour that
                // none of the nine pixels had.
                std::nth_element(v, v + 4, v + 9);
                smooth.at(x, y)[c] = v[4];
            }
        }
    }
    return smooth;
}

void fixedGrayCut(WorkImage& image, const CropSettings& s)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.at(x, y);
            if (achromatic(rgbOf(p, image.rgbOrder), s.GrayThresh)) {
                // Pure white is the background mark that WorkImage::white tests, so the value must
                // be exactly 255 in all three channels.
                std::fill_n(p, 3, 255);
            }
        }
    }
}

void variableGrayCut(WorkImage& image, const CropSettings& s)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.at(x, y);
            const Rgb c = rgbOf(p, image.rgbOrder);
            const int m = std::max({c.r, c.g, c.b});
            const std::array<int, 256>* table = &s.basic;
            // The order settles ties: red wins over blue and blue over green.
            if (c.r == m) {
                table = &s.basic;
            } else if (c.b == m) {
                // Enough red beside the blue selects magenta: (190, 90, 200) gives 82.5 < 100 and
                // takes it, while (120, 90, 200) gives 82.5 against 30 and takes normal.
                table = 0.75 * (c.b - c.g) < (c.r - c.g) ? &s.magenta : &s.normal;
            } else {
                // Green must stand clear of red: (150, 200, 100) gives 200 >= 100 and takes green,
                // while the yellowish (190, 200, 100) gives 40 and falls back to basic.
                table = 4 * (c.g - c.r) >= (c.g - c.b) ? &s.green : &s.basic;
            }
            if (achromatic(c, (*table)[static_cast<std::size_t>(m)] & 0xFF)) {
                std::fill_n(p, 3, 255);
            }
        }
    }
}

void correctMarkerBreaks(WorkImage& image)
{
    // Widening reads image and writes the copy, so a stroke grows by one pixel a side and not
    // along the whole row. The left neighbour's colour is preferred.
    WorkImage widened = image;
    for (int y = 1; y + 1 < image.height; ++y) {
        for (int x = 1; x + 1 < image.width; ++x) {
            if (!image.white(x, y)) {
                continue;
            }
            if (!image.white(x - 1, y)) {
                std::copy_n(image.at(x - 1, y), 3, widened.at(x, y));
            } else if (!image.white(x + 1, y)) {
                std::copy_n(image.at(x + 1, y), 3, widened.at(x, y));
            }
        }
    }
    image = widened;
    for (int y = 1; y + 1 < image.height; ++y) {
        for (int x = 1; x + 1 < image.width; ++x) {
            // Narrowing tests widened and writes image, again so that changes don't spread. Gaps
            // of one or two pixels stay filled because no white is left beside them; in a gap of
            // three the middle pixel is still white, and both filled pixels are removed again.
            if (!widened.white(x, y) && (widened.white(x - 1, y) || widened.white(x + 1, y))) {
                std::fill_n(image.at(x, y), 3, 255);
            }
        }
    }
}

int searchMarkerAreas(const IDCD_IMAGE& page, int markerMode, int scannerType,
                      MarkerOCR_RESULT_DATA* result)
{
    if (result == nullptr || (markerMode != 0 && markerMode != 1) ||
        (scannerType != 0 && scannerType != 1 && scannerType != 0x1000)) {
        say("Parameter Error.");
        return kParameter;
    }
    // A dpi of 0 must stop here because both scale computations divide by it.
    if (page.depth != 24 || page.rgbOrder > 1 || page.data == nullptr || page.dpi == 0) {
        say("Data Format Error.");
        return kImageFormat;
    }
    const CropSettings s = readCropSettings();
    if (s.ResizeDpi <= 0) {
        say("Parameter Error.");
        return kParameter;
    }
    WorkImage work = shrinkAndSmooth(page, s.ResizeDpi);
    // The closing has to follow the cut, since it tells stroke from background only by white
    // pixels.
    if (scannerType == 1) {
        variableGrayCut(work, s);
        correctMarkerBreaks(work);
    } else {
        fixedGrayCut(work, s);
    }
    std::vector<LABEL_WORK> labels;
    const int rc =
        labelMarkers(work, s, LabelOptions{kMaxMarkers, markerMode, scannerType}, &labels);
    if (rc != kOk) {
        return rc;
    }
    // These pointers refer into labels, which must not be changed until the areas are filled.
    // Beyond kMaxMarkers, later valid labels are dropped.
    std::vector<const LABEL_WORK*> valid;
    for (const LABEL_WORK& l : labels) {
        if (l.bValidity != 0 && valid.size() < static_cast<std::size_t>(kMaxMarkers)) {
            valid.push_back(&l);
        }
    }
    // The result is first written here, so any earlier error return leaves the caller's record as
    // it was. An old area pointer is overwritten, not freed.
    result->ColorAreaNum = 0;
    result->area = nullptr;
    if (valid.empty()) {
        return kOk;
    }
    auto* areas =
        static_cast<MARKEROCR_C_AREA*>(std::calloc(valid.size(), sizeof(MARKEROCR_C_AREA)));
    if (areas == nullptr) {
        say("MEMORY Error.");
        return kMemory;
    }
    const double scale = static_cast<double>(s.ResizeDpi) / page.dpi;
    const auto toPage = [&](int v, int limit) {
        // Dividing by the scale and truncating leads back to the source pixel that shrinkAndSmooth
        // sampled: 619 / 0.375 gives 1650. The minimum keeps the coordinate on the page.
        return static_cast<std::uint16_t>(std::min(static_cast<int>(v / scale), limit - 1));
    };
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const LABEL_WORK& l = *valid[i];
        areas[i].st_x = toPage(l.st_x, page.width);
        areas[i].ed_x = toPage(l.ed_x, page.width);
        areas[i].st_y = toPage(l.st_y, page.height);
        areas[i].ed_y = toPage(l.ed_y, page.height);
        // The narrowing relies on labelMarkers having replaced its colour sums with means.
        areas[i].R = static_cast<std::uint8_t>(l.R);
        areas[i].G = static_cast<std::uint8_t>(l.G);
        areas[i].B = static_cast<std::uint8_t>(l.B);
        areas[i].hit_color_index = l.hit_color_index;
    }
    result->area = areas;
    result->ColorAreaNum = static_cast<int>(valid.size());
    return kOk;
}

}  // namespace lv::hilite
