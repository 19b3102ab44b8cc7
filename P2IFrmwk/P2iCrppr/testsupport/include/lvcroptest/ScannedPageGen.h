// Scanned-looking page images for the tests and benchmarks of document detection and
// cropping: a document of known size, position and skew on the scanner's background, with
// soft, slightly uneven edges and their thin shadow, text, and optional streaks, show-through,
// a dog-eared corner or ragged sides: pages, receipts, notes, cards and blank sheets on dark,
// gray, light gray or white backings, with or without the edges' shadow. Seeded and
// deterministic.
//
// Geometry follows a sheet-fed scanner: the sheet's leading edge crosses the sheet sensor at
// (sensorXmm, sensorYmm) from the top-left of the page as the detection sees it. Pages of the
// models scanned upside down are delivered turned by 180 degrees (upsideDown).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace lv::croptest {

/// What is printed on the document.
enum class DocKind
{
    Page,     // lines of text between margins of a tenth of the shorter side
    Receipt,  // a till receipt: small print close to its sides, all the way down
    Note,     // a short hand-written note: a few large lines in its upper half
    Card,     // a business card: small print 5 mm from its sides
    Blank,    // nothing printed
};

/// Sides of the document in its own upright frame, for the sides that throw a shadow.
inline constexpr unsigned kShadowTop = 1;
inline constexpr unsigned kShadowRight = 2;
inline constexpr unsigned kShadowBottom = 4;
inline constexpr unsigned kShadowLeft = 8;
inline constexpr unsigned kShadowAll = 15;

struct ScanSpec
{
    double docWidthMm = 210.0;  // A4
    double docHeightMm = 297.0;
    int dpi = 200;
    int depth = 32;  // 8 gray or 32 x, R, G, B
    /// Turn of the document as delivered; positive: its top edge descends to the right.
    double skewDegrees = 0.0;
    std::uint32_t seed = 1;
    double pageWidthMm = 220.0;  // width of the scan
    double sensorXmm = 101.6;    // in the detection's frame (after the turn of upsideDown)
    double sensorYmm = 6.3;
    double centreXmm = 110.0;  // centre of the document across the feed
    double trailMm = 12.0;     // background after the document's lowest point
    bool upsideDown = false;
    bool document = true;  // false: background only
    bool text = true;
    DocKind kind = DocKind::Page;
    int streaks = 0;           // vertical streaks of the scanner down the whole page
    bool showThrough = false;  // faint mirrored text of the back face
    bool dogEar = false;       // one trailing corner folded over
    double raggedMm = 0.0;     // left and right sides torn by up to this much inward
    int background = 140;      // gray level of the background (a white one is lighter than paper)
    int paper = 236;
    /// The sheet's edge throws a thin shadow onto the background around it, darker than
    /// both; 0 mm: none.
    double shadowMm = 0.5;
    int shadow = 48;
    /// The sides whose edge throws the shadow (the lamp lights the sheet from one side, so a
    /// light backing often shows it along some sides only).
    unsigned shadowSides = kShadowAll;
};

struct ScannedPage
{
    int width = 0;
    int height = 0;
    int rowBytes = 0;  // a multiple of 16
    int depth = 0;
    int dpi = 0;
    std::vector<std::uint8_t> pixels;
    /// True corners in page pixels as delivered: top-left, top-right, bottom-right,
    /// bottom-left of the document's own upright orientation.
    std::array<std::array<double, 2>, 4> corners{};
    double docWidthPx = 0;
    double docHeightPx = 0;
    double skewDegrees = 0;
};

/// Renders the page. A spec whose document does not fit the page (a corner above the top or
/// off a side) still renders; fits() tells.
ScannedPage makeScannedPage(const ScanSpec& spec);
/// Whether every corner of the document lies at least 2 mm inside the page.
bool fits(const ScannedPage& page);
/// The centreXmm at which the sheet sensor meets the document's top edge `along` of the way
/// from its higher end (0 there, 0.5 in the middle): a turned document fed so that its
/// leading corner passes close to the sensor keeps that corner on the page.
double centreXFor(const ScanSpec& spec, double along);

}  // namespace lv::croptest
