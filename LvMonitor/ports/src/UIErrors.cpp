// User-facing error numbers and the keys of their texts.
#include "lvports/UIErrors.h"

#include "lvcore/ScannerModels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

namespace lv::app {

namespace {

struct CodeRow
{
    std::initializer_list<std::uint32_t> codes;
    std::int32_t number;
};

// The size is spelled out, so a new row needs the 21 raised with it. convertErrcode takes the
// first row that lists a code, so keep each code in one row.
const std::array<CodeRow, 21> kCodeRows = {{
    {{0xd0040004}, 1},
    {{0xd0040006}, 2},
    {{0xd0040007}, 4},
    {{0xd0040060}, 5},
    {{0xd004000d, 0xd004000e}, 7},
    {{0xd0040027}, 8},
    {{0xd004000f}, 16},
    {{0xd0040026}, 17},
    {{0xd0040019, 0xd0040040}, 18},
    {{0xd004001a}, 19},
    {{0xd0040005}, 21},
    {{0xd0040028}, 22},
    {{0xd0010003, 0xd0040041}, 25},
    {{0xd0020001, 0xd0020002, 0xd0020003, 0xd0020004}, 32},
    {{0xd0040010, 0xd0040011, 0xd0040012, 0xd0040013, 0xd0040014, 0xd0040016}, 35},
    {{0xd004002b}, 41},
    {{0xd0040050}, 42},
    {{0xd0040031}, 49},
    {{0xd0040070}, 50},
    {{0xd0040080}, 51},
    {{0xd0000001, 0xd0010005, 0xd0020005, 0xd0020008, 0xd0040008, 0xd004000b, 0xd0040017,
      0xd0040018, 0xd004001b},
     112},
}};

bool among(std::int32_t n, std::initializer_list<std::int32_t> set)
{
    return std::find(set.begin(), set.end(), n) != set.end();
}

using lv::models::ErrorTextFamily;

// The model's family of texts. A device type no model has (the stored type and the
// scanner's are always a model's, so only a caller's own number gets here) takes the family
// its range of types has: 20-29 the K230's, 15-19 and 30 and above the later models'.
ErrorTextFamily textFamily(std::uint8_t t)
{
    if (const lv::models::ScannerModel* m = lv::models::modelForDeviceType(t)) {
        return m->errorTexts;
    }
    if (t >= 20 && t <= 29) {
        return ErrorTextFamily::K230;
    }
    return (t >= 15 && t <= 19) || t >= 30 ? ErrorTextFamily::Later : ErrorTextFamily::CommandBlock;
}

// The offset of the texts that name the paper's thickness; a type no model has above 30
// takes the later models' offset.
std::uint32_t decimalTextOffset(std::uint8_t t)
{
    if (const lv::models::ScannerModel* m = lv::models::modelForDeviceType(t)) {
        return m->decimalTextOffset;
    }
    // A type of exactly 30 gets 1024 too. With 0 there is no thickness text, and errorTextKeys
    // falls back to the family's body.
    return t >= 30 ? 1024 : 0;
}

// The first family's offset, the K230 family's, the later one's.
std::uint32_t byFamily(ErrorTextFamily f, std::uint32_t first, std::uint32_t k230,
                       std::uint32_t later)
{
    return f == ErrorTextFamily::K230 ? k230 : f == ErrorTextFamily::Later ? later : first;
}

}  // namespace

// Small codes in the first list pass through unchanged, then the table is searched, and a code
// found in neither becomes 113. So 36 stays 36, 0xd004000e gives 7, and 0xd0040015 gives 113, as
// does 0.
std::int32_t convertErrcode(std::uint32_t code)
{
    if (among(static_cast<std::int32_t>(code), {9, 36, 38, 40, 48, 81, 82, 83, 84, 86, 87, 97})) {
        return static_cast<std::int32_t>(code);
    }
    for (const CodeRow& row : kCodeRows) {
        if (std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end()) {
            return row.number;
        }
    }
    return 113;
}

bool isContinuable(std::int32_t n)
{
    return among(n, {1, 2, 4, 5, 8, 17, 21, 39, 41, 49, 50, 51, 86, 87});
}

bool isFinishScan(std::int32_t n) { return among(n, {36, 39, 40, 48}); }

bool hasCodedHeadline(std::int32_t n) { return among(n, {7, 9, 18, 19, 35, 112, 113}); }

bool isAlertWindowError(std::int32_t n) { return n >= 81 && n <= 84; }

// Eight lowercase hex digits padded with zeros: 263 gives "00000107". The text keys are looked up
// in this form, so the format must not change.
std::string hexKey(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.8lx", static_cast<unsigned long>(value));
    return text;
}

ErrorTextKeys errorTextKeys(std::int32_t n, std::uint32_t code, std::uint8_t t, bool longPage)
{
    ErrorTextKeys keys;
    const auto un = static_cast<std::uint32_t>(n);
    const ErrorTextFamily family = textFamily(t);

    // Headline.
    if (code != 0 && n == kUIErrUnknown) {
        keys.headline = ErrorTextKeys::Headline::Unknown;
    } else if (code != 0 && n == kUIErrTimeOut) {
        keys.headline = ErrorTextKeys::Headline::TimeOut;
    } else if (code != 0 && hasCodedHeadline(n)) {
        // A zero code never gets here: the same number then takes the plain headline key below.
        keys.headline = ErrorTextKeys::Headline::KeyedWithCode;
        keys.headlineKey = hexKey(un);
    } else {
        std::uint32_t h = un;
        // Only these three numbers have headlines that differ by family: 2 gives "00000002",
        // "00001002" or "00002002".
        if (among(n, {2, 8, 21})) {
            h += byFamily(family, 0, 0x1000, 0x2000);
        }
        keys.headlineKey = hexKey(h);
    }

    // Body.
    const std::uint32_t decimalOffset = decimalTextOffset(t);
    // Number 4 uses the thickness text for any page, number 1 only when the page is not long, and
    // both need an offset other than 0. With offset 1024, number 4 gives 1028, key "00000404".
    const bool decimalCase = (n == 1 || n == 4) && (n == 4 || !longPage) && decimalOffset != 0;
    // Numbers that no branch below names keep the offset 256: 7 gives 263. Number 41 has its own
    // split for types without a model: 15 to 19 count as Later elsewhere but get 297 here, because
    // the later text starts at 30.
    std::uint32_t b = un + 256;
    if (n == 1 || n == 4) {
        b = un + (decimalCase ? decimalOffset : byFamily(family, 256, 1280, 1536));
    } else if (among(n, {2, 5, 8, 21})) {
        b = un + byFamily(family, 256, 512, 768);
    } else if (n == 41) {
        // the later models' text; a type no model has takes it from 30 on, as their types
        b = lv::models::modelForDeviceType(t) != nullptr ? byFamily(family, 297, 297, 553)
            : t < 30                                     ? 297
                                                         : 553;
    }
    keys.bodyNumber = b;
    keys.bodyKey = hexKey(b);
    keys.helpKey = keys.bodyKey + "_ErrorHelpURL";

    // The separator must match the body chosen above, so the decimal one hangs on the same
    // decimalCase that picked the thickness text.
    if (n == kUIErrPageLimit) {
        keys.separator = ErrorTextKeys::Separator::Grouping;
    } else if (decimalCase) {
        keys.separator = ErrorTextKeys::Separator::Decimal;
    }
    return keys;
}

// Sizes are rounded up, so the text never names less room than bytes. The unit is chosen by the
// rounded figure, which keeps "1024 KB" from appearing: 1,047,553 bytes round up to 1024 KB and so
// show as "1.0 MB".
std::string roomText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKB = 1024;
    constexpr std::uint64_t kMB = kKB * kKB;
    constexpr std::uint64_t kGB = kMB * kKB;
    const auto up = [](std::uint64_t n, std::uint64_t unit) { return n / unit + (n % unit != 0); };
    char text[48];
    if (bytes < kKB) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (up(bytes, kKB) < kKB) {
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>(up(bytes, kKB)));
    } else if (up(bytes * 10, kMB) < 100) {
        // Tenths are shown below 10 MB: 1,500,000 bytes give 15, shown as "1.5 MB". A size that
        // rounds up to 100 tenths goes on to the whole-number branch as "10 MB".
        const std::uint64_t tenths = up(bytes * 10, kMB);
        std::snprintf(text, sizeof text, "%llu.%llu MB",
                      static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
    } else if (up(bytes, kMB) < kKB) {
        std::snprintf(text, sizeof text, "%llu MB",
                      static_cast<unsigned long long>(up(bytes, kMB)));
    } else {
        // Only sizes above 1023 MB come here, so the tenths are at least 10 and the text starts at
        // "1.0 GB".
        const std::uint64_t tenths = up(bytes * 10, kGB);
        std::snprintf(text, sizeof text, "%llu.%llu GB",
                      static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
    }
    return text;
}

}  // namespace lv::app
