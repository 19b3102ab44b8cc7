// Helpers of the crop engine tests: owned images, a recording host and a fixture that
// resets the engine's process-wide state.
#pragma once

#include "lvcrop/CropHost.h"
#include "lvcrop/CropLog.h"
#include "lvcrop/CropTypes.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace lv::croptest {

/// A _P2IIMG with its own cleared pixels (rows rounded up to 16 bytes).
struct OwnedImage
{
    OwnedImage(int width, int height, int depth, int dpi)
    {
        const int n = depth == 32 ? 4 : (depth == 24 ? 3 : 1);
        img.depth = depth;
        img.width = width;
        img.height = height;
        img.rowBytes = (width * n + 15) & ~15;
        img.size = static_cast<std::uint32_t>(img.rowBytes * height);
        img.xRes = img.yRes = dpi;
        img.endX = width - 1;
        img.endY = height - 1;
        pixels = std::make_unique<std::uint8_t[]>(img.size);
        img.data = pixels.get();
    }
    std::uint8_t* px(int x, int y)
    {
        const int n = img.depth == 32 ? 4 : (img.depth == 24 ? 3 : 1);
        return img.data + y * img.rowBytes + x * n;
    }
    _P2IIMG img;
    std::unique_ptr<std::uint8_t[]> pixels;
};

inline void fillPixel(OwnedImage& o, int x, int y, std::uint8_t value)
{
    std::uint8_t* p = o.px(x, y);
    const int n = o.img.depth == 32 ? 4 : (o.img.depth == 24 ? 3 : 1);
    for (int c = o.img.depth == 32 ? 1 : 0; c < n; ++c) {
        p[c] = value;
    }
}

inline void fillAll(OwnedImage& o, std::uint8_t value)
{
    for (int y = 0; y < o.img.height; ++y) {
        for (int x = 0; x < o.img.width; ++x) {
            fillPixel(o, x, y, value);
        }
    }
}

/// Paints every pixel of img (all channels) whose centre lies inside the rectangle
/// [left, right) x [top, bottom) turned by `degrees` (counter-clockwise on screen) about its
/// centre, with `value`; 32-bit pixels keep byte 0.
inline void paintDocument(OwnedImage& o, double left, double top, double right, double bottom,
                          double degrees, std::uint8_t value)
{
    const double cx = (left + right) / 2;
    const double cy = (top + bottom) / 2;
    const double a = degrees * 3.14159265358979 / 180;
    for (int y = 0; y < o.img.height; ++y) {
        for (int x = 0; x < o.img.width; ++x) {
            // turn the pixel back clockwise and test it against the upright rectangle
            const double dx = x - cx;
            const double dy = y - cy;
            const double ux = cx + dx * std::cos(a) - dy * std::sin(a);
            const double uy = cy + dx * std::sin(a) + dy * std::cos(a);
            if (ux >= left && ux < right && uy >= top && uy < bottom) {
                fillPixel(o, x, y, value);
            }
        }
    }
}

/// Settings from a map ("file/section/key" -> value) and one resource path.
class MapHost : public lv::crop::CropHost
{
public:
    std::map<std::string, std::string> values;
    std::filesystem::path resource;

    static std::string name(lv::crop::ProfileFile f, const char* section, const char* key)
    {
        return std::string(f == lv::crop::ProfileFile::ImageTest ? "test/" : "dudoru/") + section +
               "/" + key;
    }
    int profileInt(lv::crop::ProfileFile f, const char* section, const char* key, int def) override
    {
        const auto it = values.find(name(f, section, key));
        return it == values.end() ? def : std::stoi(it->second);
    }
    int profileString(lv::crop::ProfileFile f, const char* section, const char* key,
                      const char* def, char* out, unsigned long size) override
    {
        std::memset(out, 0, size);
        const auto it = values.find(name(f, section, key));
        const std::string v = it == values.end() ? def : it->second;
        std::memcpy(out, v.data(), std::min<std::size_t>(v.size(), size - 1));
        return it == values.end() ? -1 : 0;
    }
    std::filesystem::path resourcePath(const char*) override { return resource; }
};

/// Installs a MapHost and resets the engine's switches around each test.
class CropFixture : public ::testing::Test
{
protected:
    void SetUp() override { lv::crop::setCropHost(&m_host); }
    void TearDown() override
    {
        lv::crop::setCropHost(nullptr);
        g_iLogMode = 0;
        g_iLogCount = 0;
    }
    MapHost& host() { return m_host; }
    std::filesystem::path tempDir() const { return m_home.root(); }

private:
    lv::test::TempHome m_home;
    MapHost m_host;
};

}  // namespace lv::croptest
