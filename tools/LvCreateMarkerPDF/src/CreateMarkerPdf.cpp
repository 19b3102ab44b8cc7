// The PDF attribute writer.
#include "lvmarkerpdf/CreateMarkerPdf.h"

#include "lvplat/Errors.h"

#include <cmath>
#include <ctime>
#include <system_error>

namespace lv::tools {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

constexpr double kAppleEpoch = 978307200.0;  // 2001-01-01 in Unix seconds

// The step lives in a static made on the first call. The reference lets setBeforeOpenForTesting
// replace it and run test and call it, and it stays set for the whole process until it is
// replaced.
std::function<void()>& beforeOpen()
{
    static std::function<void()> step;
    return step;
}

// Anything at the path counts, a folder included; the PDF layer refuses what is no file.
bool somethingAt(const fs::path& p)
{
    // The link itself is looked at, not its target, so a dangling link counts as something and is
    // left to whatever opens it. The error_code form keeps the lookup from throwing.
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// No value means the entry is left out, which differs from an empty string: that is text and is
// kept as an empty entry.
std::optional<std::string> textOf(const Value& value)
{
    if (const std::string* s = value.asString()) {
        return *s;
    }
    if (const lv::plist::Array* list = value.asArray()) {
        std::string joined;
        for (const Value& item : *list) {
            if (const std::string* s = item.asString()) {
                // The separator depends on the text so far, not on the item's position, so a
                // skipped first item leaves no stray comma: {3, "a", "b"} gives "a, b".
                joined += (joined.empty() ? "" : ", ") + *s;
            }
        }
        return joined;
    }
    if (const lv::plist::Date* date = value.asDate()) {
        const double unix = std::floor(date->seconds + kAppleEpoch);
        // This has to come before the cast, because converting a NaN or an out-of-range double to
        // time_t is undefined. Dates before 1970 are dropped here too.
        if (!std::isfinite(unix) || unix < 0 || unix > 253402300799.0) {  // up to year 9999
            return std::nullopt;
        }
        const std::time_t t = static_cast<std::time_t>(unix);
        std::tm utc{};
        char text[32];
        // The result has 17 characters, so 32 bytes are enough; seconds 0 becomes 978307200 and
        // then D:20010101000000Z.
        if (::gmtime_r(&t, &utc) == nullptr ||
            std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc) == 0) {
            return std::nullopt;
        }
        return std::string(text);
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args[0].empty() || args[1].empty() || !somethingAt(args[0]) ||
        !somethingAt(args[1])) {
        return kMarkerPdfMissingInput;
    }
    const fs::path source = args[0];
    const fs::path attributes = args[1];
    // An empty third argument counts as absent, so the source is rewritten.
    const fs::path destination = args.size() > 2 && !args[2].empty() ? fs::path(args[2]) : source;

    Value list;
    // The dictionary check also guards the asDict() dereferences here and in the write below.
    if (lv::plist::readFile(attributes, &list) != 0 || !list.isDict() || list.asDict()->empty()) {
        return kMarkerPdfUnreadable;
    }
    if (beforeOpen()) {
        beforeOpen()();
    }
    lv::plat::PdfDocument pdf;
    if (pdf.open(source) != 0) {
        return kMarkerPdfUnreadable;
    }
    // The destination may be the source itself: the new file replaces it by one rename.
    if (pdf.writeWithInfo(destination, infoFromAttributes(*list.asDict()),
                          lv::plat::PdfWriteMode::ReplaceAtomically) != 0) {
        return kMarkerPdfWriteFailed;
    }
    return kMarkerPdfDone;
}

}  // namespace

lv::plat::PdfInfo infoFromAttributes(const Dict& attributes)
{
    lv::plat::PdfInfo info;
    for (const auto& [key, value] : attributes) {
        if (std::optional<std::string> text = textOf(value)) {
            info.emplace(key, std::move(*text));
        }
    }
    return info;
}

void setBeforeOpenForTesting(std::function<void()> step) { beforeOpen() = std::move(step); }

int CreateMarkerPdf(const std::vector<std::string>& args)
{
    return lv::guardCall("LvCreateMarkerPDF", kMarkerPdfException, [&] { return run(args); });
}

}  // namespace lv::tools
