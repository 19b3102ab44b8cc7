// A projection of a bitmap region: one count per column (or row), with the position of its
// largest value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

/// The counts of one projection. Not shared between threads.
template <typename T>
class CAProj
{
public:
    CAProj() = default;
    /// n counts, all 0.
    explicit CAProj(std::size_t n) : m_values(n) {}

    /// The counts, to be filled by the projection routines of the bitmap.
    T* data() { return m_values.data(); }
    std::size_t size() const { return m_values.size(); }
    void clear() { std::fill(m_values.begin(), m_values.end(), T{}); }

    /// The largest count between from (0 when negative) and to (at most the last index),
    /// both inclusive; its first position is kept for maxIndex(). 0 (and position -1) for
    /// an empty range.
    T Max(int from, int to)
    {
        from = std::max(from, 0);
        to = std::min(to, static_cast<int>(m_values.size()) - 1);
        m_maxIndex = -1;
        T best{};
        for (int i = from; i <= to; ++i) {
            const T v = m_values[static_cast<std::size_t>(i)];
            if (m_maxIndex < 0 || v > best) {
                best = v;
                m_maxIndex = i;
            }
        }
        return best;
    }
    /// Position of the largest count of the last Max, -1 when its range was empty.
    int maxIndex() const { return m_maxIndex; }

private:
    std::vector<T> m_values;
    int m_maxIndex = -1;
};
