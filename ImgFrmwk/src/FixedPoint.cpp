// 16.16 fixed-point arithmetic and the straight-line helpers of the border painting.
#include "lvimg/FixedPoint.h"

#include "BitmapInternal.h"

#include <cstdio>
#include <limits>

CFixedPointNumber& CFixedPointNumber::operator=(double value)
{
    m_raw = lv::img::truncSat32(value * 65536.0);
    return *this;
}

CFixedPointNumber CFixedPointNumber::operator+(CFixedPointNumber b) const
{
    return CFixedPointNumber(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_raw) +
                                                       static_cast<std::uint32_t>(b.m_raw)));
}

CFixedPointNumber CFixedPointNumber::operator-(CFixedPointNumber b) const
{
    return CFixedPointNumber(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_raw) -
                                                       static_cast<std::uint32_t>(b.m_raw)));
}

CFixedPointNumber CFixedPointNumber::operator*(CFixedPointNumber b) const
{
    // the exact 64-bit product floored by the arithmetic shift equals the sum of the four
    // 16-bit partial products (high x high << 16, cross products, low x low >> 16)
    const std::int64_t product = static_cast<std::int64_t>(m_raw) * b.m_raw;
    return CFixedPointNumber(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(product >> 16))));
}

CFixedPointNumber CFixedPointNumber::operator/(CFixedPointNumber b) const
{
    if (b.m_raw == 0) {
        if (m_raw == 0) {
            return CFixedPointNumber(0);
        }
        return CFixedPointNumber(m_raw > 0 ? std::numeric_limits<std::int32_t>::max()
                                           : std::numeric_limits<std::int32_t>::min());
    }
    const double q = static_cast<double>(m_raw) / static_cast<double>(b.m_raw);
    return CFixedPointNumber(lv::img::truncSat32(q * 65536.0));
}

void CFixedPointNumber::print() const { std::printf("%f\n", to_float()); }

namespace {

// The coordinate `along` of the line through p1 and p2 where `across` equals at, in 16.16
// arithmetic; the first point's value when both points share `across`.
int lineAt(std::int32_t a1, std::int32_t b1, std::int32_t a2, std::int32_t b2, int at)
{
    CFixedPointNumber p1a(a1);
    CFixedPointNumber p1b(b1);
    CFixedPointNumber p2a(a2);
    CFixedPointNumber p2b(b2);
    if (a1 == a2) {
        return static_cast<int>(p1b.to_float());  // no single crossing: the nearer end point
    }
    CFixedPointNumber pos;
    pos.set(static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(at) << 16)));
    const CFixedPointNumber t = (pos - p1a) / (p2a - p1a);
    const CFixedPointNumber v = (p2b - p1b) * t + p1b;
    return static_cast<int>(v.to_float());
}

}  // namespace

int x_kara_y(const _PNT& p1, const _PNT& p2, int x) { return lineAt(p1.x, p1.y, p2.x, p2.y, x); }

int y_kara_x(const _PNT& p1, const _PNT& p2, int y) { return lineAt(p1.y, p1.x, p2.y, p2.x, y); }
