// Error tables and the guard that keeps exceptions from crossing a boundary.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

namespace lv {

/// One entry of a layer's code table. Codes are stored widened so that both the
/// negative system codes and the 32-bit device codes fit.
struct ErrorInfo
{
    std::int64_t code;
    const char* name;
    const char* text;  // "" when the caller logs its own text
};

template <std::size_t N>
constexpr bool codesAreUnique(const ErrorInfo (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (table[i].code == table[j].code) {
                return false;
            }
        }
    }
    return true;
}

/// Name of a code in a table, or "unknown".
const char* errorName(std::span<const ErrorInfo> table, std::int64_t code);

/// Reports an exception caught at a boundary (stderr, once per call).
void reportGuardedException(std::string_view where, const char* what) noexcept;

/// Runs body; any exception becomes failureCode after being reported.
template <typename Code, typename Body>
[[nodiscard]] Code guardCall(std::string_view where, Code failureCode, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        reportGuardedException(where, e.what());
    } catch (...) {
        reportGuardedException(where, "unknown exception");
    }
    return failureCode;
}

/// For bodies without a result (thread entries, slots).
template <typename Body>
void guardVoid(std::string_view where, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        reportGuardedException(where, e.what());
    } catch (...) {
        reportGuardedException(where, "unknown exception");
    }
}

}  // namespace lv
