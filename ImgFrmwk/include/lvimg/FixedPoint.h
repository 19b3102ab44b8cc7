// 16.16 fixed-point numbers of the 1-bit rotations, and the straight-line helpers over them.
#pragma once

#include <cstdint>

/// Signed 16.16 fixed point: value = raw / 65536, two's complement, 32-bit wrap-around.
class CFixedPointNumber
{
public:
    CFixedPointNumber() = default;
    explicit CFixedPointNumber(std::int32_t raw) : m_raw(raw) {}

    /// Stores a raw value (not an integer part).
    void set(long raw) { m_raw = static_cast<std::int32_t>(raw); }
    std::int32_t raw() const { return m_raw; }

    CFixedPointNumber(const CFixedPointNumber& other) = default;
    CFixedPointNumber& operator=(const CFixedPointNumber& other) = default;
    /// raw := value x 65536, truncated toward zero; saturates outside the 32-bit range and
    /// gives 0 for a NaN.
    CFixedPointNumber& operator=(double value);

    CFixedPointNumber operator+(CFixedPointNumber b) const;
    CFixedPointNumber operator-(CFixedPointNumber b) const;
    /// floor(a x b / 65536) of the exact product, kept to 32 bits.
    CFixedPointNumber operator*(CFixedPointNumber b) const;
    /// (a / b) x 65536 truncated toward zero, saturated to 32 bits. A zero divisor gives the
    /// largest value of the dividend's sign (0 for 0 / 0) instead of dividing.
    CFixedPointNumber operator/(CFixedPointNumber b) const;

    double to_float() const { return m_raw / 65536.0; }
    /// Writes the value with "%f\n" to standard output.
    void print() const;

private:
    std::int32_t m_raw = 0;
};

/// A point of two 16.16 raw coordinates.
struct _PNT
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

/// Integer y (truncated toward zero) of the straight line through p1 and p2 at column x.
/// When both points share one x the line has no single y there: the first point's y is given.
int x_kara_y(const _PNT& p1, const _PNT& p2, int x);
/// Integer x of that line at row y; the first point's x when both share one y.
int y_kara_x(const _PNT& p1, const _PNT& p2, int y);
