// Colour matching over lcms2.
#include "lvplat/ColorMatch.h"

#include <lcms2.h>
#include <system_error>

namespace lv::plat {

struct ColorTransform::Impl
{
    cmsHTRANSFORM transform = nullptr;
    std::uint8_t grayMap[256] = {};  // gray pages: result luminance of (g, g, g)
    ~Impl()
    {
        if (transform != nullptr) {
            cmsDeleteTransform(transform);
        }
    }
};

ColorTransform::ColorTransform() = default;
ColorTransform::~ColorTransform() = default;

std::int32_t ColorTransform::open(const std::filesystem::path& profile)
{
    m_impl.reset();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(profile, ec)) {
        return -43;
    }
    cmsHPROFILE source = cmsOpenProfileFromFile(profile.c_str(), "r");
    if (source == nullptr) {
        return -4960;
    }
    cmsHPROFILE destination = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = nullptr;
    if (destination != nullptr && cmsGetColorSpace(source) == cmsSigRgbData) {
        transform = cmsCreateTransform(source, TYPE_ARGB_8, destination, TYPE_ARGB_8,
                                       INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    }
    cmsCloseProfile(source);
    if (destination != nullptr) {
        cmsCloseProfile(destination);
    }
    if (transform == nullptr) {
        return -4960;
    }
    auto impl = std::make_unique<Impl>();
    impl->transform = transform;
    std::uint8_t ramp[256 * 4];
    for (int g = 0; g < 256; ++g) {
        ramp[4 * g] = 0;
        ramp[4 * g + 1] = ramp[4 * g + 2] = ramp[4 * g + 3] = static_cast<std::uint8_t>(g);
    }
    cmsDoTransform(transform, ramp, ramp, 256);
    for (int g = 0; g < 256; ++g) {
        const std::uint8_t* p = ramp + 4 * g;
        impl->grayMap[g] = static_cast<std::uint8_t>((77u * p[1] + 150u * p[2] + 29u * p[3]) >> 8);
    }
    m_impl = std::move(impl);
    return 0;
}

void ColorTransform::apply(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                           std::int32_t rowBytes, bool gray)
{
    if (!m_impl || pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rowBytes;
        if (gray) {
            for (std::int32_t x = 0; x < width; ++x) {
                row[x] = m_impl->grayMap[row[x]];
            }
        } else {
            cmsDoTransform(m_impl->transform, row, row, static_cast<cmsUInt32Number>(width));
        }
    }
}

}  // namespace lv::plat
