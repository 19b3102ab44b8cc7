// The file-name rules the destination windows share: the check of a typed name or serial
// head, the serial names, a name's stem and extension; and the manager's bus name, from
// which only the Zarer Aror's answers are taken.
#pragma once

#include <cstddef>
#include <string>

namespace lv::dest {

enum class NameCheck
{
    Ok,
    TooLong,
    Empty,
    Forbidden,
};
inline constexpr std::size_t kMaxNameLength = 100;

/// A name (without extension) for `fileCount` files: with serialLength L > 0 the length counts
/// max(L, digits of the count + 1) more. Too long over 100 characters; empty; a leading "."
/// or any "/" or ":" is forbidden. Characters are counted, not bytes. On 10.2 the name is
/// checked with one blank appended, as the windows take it there.
NameCheck checkFileName(const std::string& name, int serialLength, std::size_t fileCount);

/// A destination's own result codes for the four outcomes of the check.
template <typename Code>
struct NameCodes
{
    Code ok;
    Code tooLong;
    Code empty;
    Code forbidden;
};
template <typename Code>
Code nameCheckCode(NameCheck check, const NameCodes<Code>& codes)
{
    switch (check) {
        case NameCheck::TooLong:
            return codes.tooLong;
        case NameCheck::Empty:
            return codes.empty;
        case NameCheck::Forbidden:
            return codes.forbidden;
        case NameCheck::Ok:
            break;
    }
    return codes.ok;
}

/// The serial name of file i (0-based): head + "_" + (i + 1) zero-padded to `digits` (a wider
/// number in full) + "." + extension (none when empty).
std::string serialName(const std::string& head, int digits, std::size_t index,
                       const std::string& extension);

/// Name and extension of a file name ("Scan.pdf" -> "Scan", "pdf"; "a" -> "a", "").
std::string stemOf(const std::string& fileName);
std::string extensionOf(const std::string& fileName);
bool sameNoCase(const std::string& a, const std::string& b);

}  // namespace lv::dest
