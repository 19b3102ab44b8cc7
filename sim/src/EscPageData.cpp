// Raw windows of the simulated ESC scanners and the bytes of their page and calibration
// lines.
#include "EscPageData.h"

#include <algorithm>

namespace lv::sim::esc {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }

bool zero(std::span<const std::uint8_t> d, std::size_t from, std::size_t to)
{
    return std::all_of(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to),
                       [](std::uint8_t b) { return b == 0; });
}

constexpr std::uint32_t kLargestTransfer = 524288;  // bytes of lines in one block
constexpr std::uint16_t kDarkLevel = 0x0800;
constexpr std::uint16_t kBrightLevel = 0xE000;
constexpr std::uint8_t kWhiteSample = 0xF0;

}  // namespace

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
        if (w.yRes == 0 || w.yRes > 600 || !zero(d, 14, 18) || d[49] != 0x80 || d[50] != 0x80 ||
            d[51] != 1 || !zero(d, 58, 60)) {
            return refuse("scan window fields");
        }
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
    const bool agc = w.length == 1 && w.dmaLines == 1 && w.yRes == w.xRes;
    const bool shading = w.length == 16 && w.dmaLines == 16 && w.yRes == 800;
    if (!agc && !shading) {
        return refuse("calibration window lines");
    }
    // a shading-table window carries the table's pixel positions instead of the pitch
    if (w.pitch == 0 || (agc && w.pitch != linePitch(w.xRes, usbPower, true))) {
        return refuse("calibration window line pitch");
    }
    return w;
}

void pageLines(const Sheet& /*sheet*/, const RawWindow& window, std::uint32_t /*firstLine*/,
               std::uint32_t lines, std::vector<std::uint8_t>* out)
{
    const std::uint32_t bpl = window.bytesPerLine();
    out->assign(static_cast<std::size_t>(bpl) * lines, 0);
    const std::uint32_t planes[3] = {0, 3 * window.pitch, 6 * window.pitch};
    for (std::uint32_t y = 0; y < lines; ++y) {
        std::uint8_t* line = out->data() + static_cast<std::size_t>(y) * bpl;
        for (std::uint32_t plane : planes) {
            for (std::uint32_t k = 0; k < window.pixels; ++k) {
                line[plane + 3 * k] = kWhiteSample;
                line[plane + 3 * k + 1] = kWhiteSample;
            }
        }
    }
}

void calibrationLines(const RawWindow& window, bool lampOn, std::vector<std::uint8_t>* out)
{
    const std::uint32_t positions = 2 * window.pitch + window.pixels;
    out->assign(static_cast<std::size_t>(window.calibrationLineBytes()) * window.length, 0);
    const std::uint16_t level = lampOn ? kBrightLevel : kDarkLevel;
    for (std::size_t i = 0; i < static_cast<std::size_t>(positions) * window.length; ++i) {
        std::uint8_t* p = out->data() + 6 * i;
        p[0] = static_cast<std::uint8_t>(level);
        p[1] = static_cast<std::uint8_t>(level >> 8);
        p[2] = p[0];
        p[3] = p[1];
    }
}

}  // namespace lv::sim::esc
