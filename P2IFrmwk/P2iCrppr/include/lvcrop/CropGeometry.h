// Small shared routines of the crop engine: straight lines (crossings, perpendicular and
// parallel lines, distances, moving a line onto a point), the order of the four side lines
// and corners, the reduced detection image, row and column statistics for the edge search,
// gamma of the detection image, 180-degree turns and the sine/cosine table.
//
// Lines and corners live in the upward frame (y = -row); each routine says whether its point
// argument is in that frame or given as column and row. Pixel buffers made here are
// allocated with new[] and freed by the caller with delete[].
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstdint>

/// 256-byte table undoing a 1/1.8 gamma.
extern const std::uint8_t gbyInvG18[256];

/// 0 and the crossing (upward frame, truncated toward zero); 1 when the lines are parallel
/// (out untouched).
int GetXPoint(_STRTLINE l1, _STRTLINE l2, tagPOINT* out);
/// The line through p (upward frame) perpendicular to l.
void GetOrthogonalLine(tagPOINT p, _STRTLINE l, _STRTLINE& out);
/// The line through p (upward frame) parallel to l.
void GetParallelLine(tagPOINT p, _STRTLINE l, _STRTLINE& out);
/// Shifts l parallel onto p, given as column and row.
void MoveLineOnPnt(tagPOINT p, _STRTLINE* l);
/// Distance of p (column and row) from l.
double GetDistance(tagPOINT p, _STRTLINE l);
/// Whole distance of p (column and row) from l, positive beyond the given side (outside the
/// document).
std::int32_t GetDistance2(tagPOINT p, _STRTLINE l, std::int32_t side);
/// 0 with the lines reordered left, bottom, right, top; -4 when they cannot be.
[[nodiscard]] std::int32_t SortStraightLine(_STRTLINE lines[4]);
/// 0 and the four crossings of line 0 and its partner with the other two; -4 otherwise.
[[nodiscard]] std::int32_t GetAllXPoints4(const _STRTLINE lines[4], tagPOINT corners[4]);
/// 0 when the quadrilateral of GetAllXPoints4 is not crossed, else -4.
[[nodiscard]] std::int32_t CheckAllXPoints4(const _STRTLINE lines[4], const tagPOINT corners[4]);
/// Orders corners: in the upward frame bottom-left, top-left, top-right, bottom-right.
void SortXPoints(tagPOINT corners[4]);

/// Turns img by 180 degrees in place (depth 32, 24 or 8; others unchanged).
void rotation180(_P2IIMG* img);
/// Moves p (upward frame) to where the 180-degree turn of img takes it.
void rotation180_pt(tagPOINT& p, const _P2IIMG* img);
/// 0 and dst filled with a subsampled copy of src at dst's resolution (0 means 100 dpi);
/// -1 when dst's resolution exceeds src's; -2 out of memory. The caller presets dst's depth
/// and colour order.
[[nodiscard]] std::int32_t GetMiniImg(const _P2IIMG* src, _P2IIMG* dst);
/// GetMiniImg of src turned by 180 degrees, read from src as it lies (src is not changed):
/// the very bytes GetMiniImg gives after rotation180(src).
[[nodiscard]] std::int32_t GetMiniImgOfHalfTurn(const _P2IIMG* src, _P2IIMG* dst);

/// 5 x 5 means of channel byte k along row y (out: width bytes) or down column x (out:
/// height bytes). y (x) stays at least 2 away from the border.
void GetStDevH(const _P2IIMG* img, int y, int k, std::uint8_t* out);
void GetStDevV(const _P2IIMG* img, int x, int k, std::uint8_t* out);
/// Reference of the edge search: 5 x 5 means of row 2; three lines (R, G, B) for depth 32.
void MakeStdData(const _P2IIMG* img, std::uint8_t* ref);

/// 2 x 2 means ending at p (gray or 4-byte pixels).
std::uint8_t GetAve_Mono(const std::uint8_t* p, std::int32_t bpl);
std::uint8_t GetAve_RGB(const std::uint8_t* p, std::int32_t bpl);
/// n 2 x 2 means along row y from column x (three channel lines for depth 32).
void GetAveH(const _P2IIMG* img, int y, int x, int n, std::uint8_t* out);
/// n 2 x 2 means down column x from row y (three channel lines for depth 32).
void GetAveV(const _P2IIMG* img, int x, int y, int n, std::uint8_t* out);
/// Central differences line[i+1] - line[i-1] (forward) or line[i-1] - line[i+1] (backward),
/// per channel line of n bytes; both ends 0.
void GetGradFwd(const std::uint8_t* line, std::int32_t n, bool colour, std::int32_t* grad);
void GetGradBck(const std::uint8_t* line, std::int32_t n, bool colour, std::int32_t* grad);
/// 1 when grad[i] is a local maximum (isMax set) or minimum.
int IsPeek(const std::int32_t* grad, int i, bool* isMax);

/// Levels img between black and white and applies gamma, every byte of every row.
void DoGamma(_P2IIMG* img, std::uint8_t white, std::uint8_t black, double gamma);
/// Maps every byte of every row through gbyInvG18.
void DoInvGamma(_P2IIMG* img);

/// Builds gpSinCos: the "SinCos.bin" resource when it holds exactly 1800 records, else the
/// computed table. 0, or -2 out of memory.
[[nodiscard]] std::int32_t MakeSinCosTbl();
/// Frees gpSinCos and clears it.
void FreeSinCosTbl();
/// 0 and a new table (delete[]) with its size in bytes; -4960 on any failure, the table then
/// null.
[[nodiscard]] std::int32_t ReadSinCosTbl(const char* path, SINCOS** table, std::uint32_t* size);
/// The double with its 8 bytes in reverse order.
double SwapDoubleEndian(const double& d);
