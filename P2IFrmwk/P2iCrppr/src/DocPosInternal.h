// Shared steps of the main and the fallback document detection: log records, the
// preparation of the edge search (reference line or K6200 edge images), one edge search
// pass, and the scaling of edge points from the reduced copy to the page.
#pragma once

#include "CropLogInternal.h"

#include "lvcrop/CropLog.h"
#include "lvcrop/CropTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lv::crop::detail {

// Records of the detection: decisions and failures at log level 3 or more.
inline void logInfo(int line, const char* message)
{
    if (g_iLogMode >= 3) {
        (void)LogWrite(kLogInfo, kUnitCore, line, message);
    }
}
inline void logError(int line, const char* message)
{
    if (g_iLogMode >= 3) {
        (void)LogWrite(kLogError, kUnitCore, line, message);
    }
}

/// Brackets one timed step with "[TIME_S]" "<name> START" and "[TIME_E]" "<name> END".
class TimedStep
{
public:
    TimedStep(const char* name, int line) : m_name(name), m_line(line)
    {
        if (g_iLogMode >= 3) {
            (void)LogWrite(kLogTimeStart, kUnitCore, m_line, (m_name + " START").c_str());
        }
    }
    ~TimedStep()
    {
        if (g_iLogMode >= 3) {
            (void)LogWrite(kLogTimeEnd, kUnitCore, m_line, (m_name + " END").c_str());
        }
    }
    TimedStep(const TimedStep&) = delete;
    TimedStep& operator=(const TimedStep&) = delete;

private:
    std::string m_name;
    int m_line;
};

inline bool stageDumpsOn() { return g_iLogMode >= 4; }

/// Stage dumps of edge points and lines, at log level 4 or more.
inline void dumpPoints(const _P2IIMG* img, const EdgeList& h, const EdgeList& v, const char* name)
{
    if (stageDumpsOn()) {
        (void)LogImageEdge(img, &h, &v, nullptr, nullptr, name);
    }
}
inline void dumpLines(const _P2IIMG* img, const _STRTLINE* lines, int n, const char* name)
{
    if (stageDumpsOn()) {
        (void)LogImageLine(img, lines, n, name);
    }
}

/// Pixels of an engine image made with new[]; freed with the holder.
struct OwnedP2i
{
    _P2IIMG img;
    ~OwnedP2i() { delete[] img.data; }
};

/// What the edge search of one detection needs besides the reduced copy: the reference
/// line(s) of the background, or, with bYokoSuji, the three K6200 edge images.
struct EdgePrep
{
    std::unique_ptr<std::uint8_t[]> reference;
    OwnedP2i average;
    OwnedP2i gradH;
    OwnedP2i gradV;
};

/// Makes the preparation for mini; 0, -2 or the first failure of a K6200 image routine.
/// prefix names the stage dumps ("ST01" or "ST02").
[[nodiscard]] std::int32_t prepareEdgeSearch(const _P2IIMG* mini, const char* prefix,
                                             const CropContext& ctx, EdgePrep* prep);
/// One edge search pass on mini into h and v (emptied first); 0 or the first failure.
[[nodiscard]] std::int32_t searchEdges(const _P2IIMG* mini, const EdgePrep& prep, bool wide,
                                       const CropContext& ctx, EdgeList* h, EdgeList* v);

/// Factors from the reduced copy to the page: 1.5 for a 150-dpi page at 100 dpi on the K6200,
/// else the whole-number ratio of the resolutions.
void miniToPageScale(const _P2IIMG* page, const _P2IIMG* mini, const CropContext& ctx, double* sx,
                     double* sy);
/// x := trunc(x * sx), row := trunc(row * sy) for every point.
void scalePoints(EdgeList* points, double sx, double sy);

}  // namespace lv::crop::detail
