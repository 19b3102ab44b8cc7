// Colour matching from a scanner's ICC profile to sRGB (the default RGB space).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace lv::plat {

/// One source profile to sRGB, perceptual intent. Not thread-safe: one page at a time.
class ColorTransform
{
public:
    ColorTransform();
    ~ColorTransform();
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    /// 0; -43 when the file is missing; -4960 when it is not a usable RGB profile.
    [[nodiscard]] std::int32_t open(const std::filesystem::path& profile);
    /// Matches rows in place: x,R,G,B pixels, or gray bytes (a gray level g is matched as
    /// (g, g, g) and stored as the luminance of the result). No effect before open().
    void apply(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t rowBytes,
               bool gray);

    /// Matches the x,R,G,B rows of one page a band at a time, top to bottom, for a caller that
    /// passes over the page anyway; what it learns of a band serves the next, and the pixels
    /// come out as apply() makes them. No effect before open(); the transform must outlive it.
    class Rows
    {
    public:
        Rows(ColorTransform& transform, std::int32_t width);
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;
        void match(std::uint8_t* first, std::int32_t count, std::int32_t rowBytes);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lv::plat
