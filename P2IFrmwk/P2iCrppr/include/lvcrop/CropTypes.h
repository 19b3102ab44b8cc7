// Records, result codes and process-wide state shared by every routine of the crop engine.
//
// Frame: x grows to the right from column 0; vertical positions of corners and lines use an
// upward axis, a point on image row r having y = -r (every corner inside the page has y <= 0).
// Edge points (_POINTP) carry plain rows instead.
//
// The state of one detection travels in a CropContext made afresh by P2iGetDocPos and passed
// down to the building blocks; only the sine/cosine table, the flags of the last detection
// (for P2iGetInfo) and the image test mode's result slot are process-wide.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tagPOINT
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

/// Input of detection.
struct _P2IGDPINFO
{
    std::uint32_t reserved = 0;
    double sensorPosX = 0;  // millimetres from the page's left edge
    double sensorPosY = 0;  // millimetres from the page's top
    std::uint8_t gammaInfo = 0;
    std::uint8_t eScanMode = 0;
    std::int32_t scannerModel = 0;  // 0, 1 or 2
    std::int32_t scanSide = 0;      // 0 front, 1 back
};

/// Output of detection: skew in degrees and the four corners in the upward frame.
struct _P2IDOCPOS
{
    double skew = 0;
    tagPOINT point[4];
};

/// Input of cropping.
struct _P2ICRPINFO
{
    double skew = 0;
    tagPOINT point[4];
    std::int32_t mode = 0;  // 2 NoDeskew, 3 OverWrite, else Normal
};

/// A straight line Y = a*X + b in the upward frame, or X = xVertical when isVertical is set.
struct _STRTLINE
{
    double a = 0;
    double b = 0;
    std::uint8_t isVertical = 0;
    double xVertical = 0;
};

/// One record of the sine/cosine table: angle k tenths of a degree.
struct SINCOS
{
    double dSin;
    double dCos;
};

/// One edge point: column, row (not the upward frame), side and distance to a line.
struct _POINTP
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t nSide = 0;  // 0 left, 1 bottom, 2 right, 3 top
    std::int32_t nDist = 0;
};

/// An ordered list of edge points owned by the caller.
using EdgeList = std::vector<_POINTP>;

/// One gradient peak.
struct _PEEKINFO
{
    std::int32_t nValue = 0;
    std::int32_t nPos = 0;
    bool bMax = false;
};

// Side codes of edge points and of sorted line arrays.
inline constexpr std::int32_t kSideLeft = 0;
inline constexpr std::int32_t kSideBottom = 1;
inline constexpr std::int32_t kSideRight = 2;
inline constexpr std::int32_t kSideTop = 3;

// Result codes of the engine.
inline constexpr std::int32_t kCropOk = 0;
inline constexpr std::int32_t kCropNullArgument = -1;
inline constexpr std::int32_t kCropNoMemory = -2;
inline constexpr std::int32_t kCropNoEdge = -3;
inline constexpr std::int32_t kCropFewEdges = -4;
inline constexpr std::int32_t kCropRotateFailed = -5;
inline constexpr std::int32_t kCropPageTooSmall = -8;
inline constexpr std::int32_t kCropCutOff = -9;

// Flags of a detection (CropContext::GdpInfo, published as g_GdpInfo).
inline constexpr std::uint32_t kGdpMainDetection = 0x10000000;
inline constexpr std::uint32_t kGdpFallbackDetection = 0x20000000;
inline constexpr std::uint32_t kGdpSideReplaced = 0x08000000;

/// Number of records of the sine/cosine table (0.0 to 179.9 degrees).
inline constexpr int kSinCosCount = 1800;

/// One detection's own state: the switches set from the scanner model when it starts, the
/// working values its steps hand on to each other, and the flags it reports. Nothing in it
/// carries over from one page to the next.
struct CropContext
{
    // Detection switches, set from the scanner model (SetDetectionSwitches).
    std::uint8_t bTatesujiJudge = 0;  // reject vertical streaks in the side search
    std::uint8_t bFreeSet = 0;        // reconstruct around the centre of the edge points
    std::uint8_t bYokoSuji = 0;       // edge points from the K6200 edge images
    std::uint8_t bReso100dpi = 0;     // reduced copy always at 100 dpi
    std::uint8_t bTekari = 0;         // gloss allowance of the top refinement

    // Working values.
    std::int32_t nDistTh = 0;   // 2 mm in pixels at the resolution being judged
    std::int32_t nRhDiff = 0;   // distance tolerance of the line finder when merging peaks
    std::uint8_t bTopSLOK = 0;  // the fine fit's top line is well supported
    std::int32_t n1500um = 0;   // 1.5 mm at the x resolution, set by GetEdgeV2
    /// The detection works on the page turned by 180 degrees, but the page lies unturned:
    /// its pixels are read from the other end (row h - 1 - r, column w - 1 - x).
    bool pageReadTurned = false;

    /// kGdpMainDetection, kGdpFallbackDetection, kGdpSideReplaced.
    std::uint32_t GdpInfo = 0;
};

/// Flags of the last detection (its CropContext::GdpInfo), for P2iGetInfo; cleared by each
/// P2iGetDocPos and written when it returns.
extern std::uint32_t g_GdpInfo;
/// The sine/cosine table, built on the first detection and freed by DisposeModule.
extern SINCOS* gpSinCos;
/// Crop result line handed to the image test mode; empty outside that mode.
extern std::optional<std::string> g_strCSVInfo;

/// -9 when a corner lies outside the page (x < 0, x >= width, -y < 0 or -y >= height), else 0.
[[nodiscard]] std::int32_t CheckBigSkew(const _P2IIMG* page, const tagPOINT corners[4]);
