// Common routines: alerts, system facts, locale numbers, geometry and the hooks through
// which the application answers for the display and shut-down.
#include "lvmonitor/Common.h"

#include "CommonHooks.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Names.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <mutex>

// Gathers small services the rest of the application calls: alerts, display and shut-down hooks,
// locale-aware number text, rectangle fitting and string conversion. Hooks are stored by the two
// setters under one mutex, then copied out and called after it is released. Every alert is built
// as a request and run through the platform's alert port. Number formatting and parsing both take
// their separators from the locale chosen through g_strLocaleID at the time of the call, so
// changing that value between writing a text and reading it back can change what the text means.
std::optional<std::string> g_strLocaleID;

namespace lv::core {

namespace {

std::mutex g_hookMutex;
std::function<bool(std::uint16_t*, std::uint16_t*)> g_screenSize;  // guarded by g_hookMutex
std::function<void()> g_terminate;                                 // guarded by g_hookMutex

// Hands back a copy made under the lock, so the caller runs the hook with the mutex free. A hook
// may therefore install another hook without deadlocking on this non-recursive mutex, and
// replacing a hook does not destroy the copy still running.
template <typename F>
F copyHook(const F& hook)
{
    std::lock_guard lock(g_hookMutex);
    return hook;
}

}  // namespace

// Passing an empty function uninstalls the provider; screenSize then answers false.
void setScreenSizeProvider(std::function<bool(std::uint16_t*, std::uint16_t*)> f)
{
    std::lock_guard lock(g_hookMutex);
    g_screenSize = std::move(f);
}

void setTerminateHandler(std::function<void()> f)
{
    std::lock_guard lock(g_hookMutex);
    g_terminate = std::move(f);
}

void requestTermination()
{
    if (auto f = copyHook(g_terminate)) {
        f();
    }
}

bool screenSize(std::uint16_t* height, std::uint16_t* width)
{
    auto f = copyHook(g_screenSize);
    // An empty hook short-circuits to false and leaves both outputs untouched.
    return f && f(height, width);
}

}  // namespace lv::core

// ---- Alerts ----

void MsgAlert(const char* title, const char* message, std::int16_t code)
{
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Stop;
    request.title = title ? title : "";
    request.message = message ? message : "";
    if (code != 0) {
        char text[32];
        // The code is sign-extended to 32 bits before printing, so -43 appears as ffffffd5 and not
        // as ffd5.
        std::snprintf(text, sizeof text, "\nError Code: %x",
                      static_cast<unsigned>(static_cast<std::int32_t>(code)));
        request.message += text;
    }
    request.buttons = {"OK"};
    lv::plat::alertPort().run(request);
}

namespace {

// Returns the port's button number, which callers here compare with 2 for the second entry of the
// button list.
int runCaution(const std::string& error, const std::string& explanation,
               std::vector<std::string> buttons, const char* helpPage = nullptr)
{
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Caution;
    request.title = error;
    request.message = explanation;
    request.buttons = std::move(buttons);
    if (helpPage) {
        request.helpPage = helpPage;
    }
    return lv::plat::alertPort().run(request);
}

}  // namespace

std::int32_t MsgNotify(const std::string& error, const std::string& explanation)
{
    runCaution(error, explanation, {"OK"});
    return lv::os::noErr;
}

int MsgNotifyOKOrCancel(const std::string& error, const std::string& explanation)
{
    // Only the second button counts as Cancel; any other result from the port is reported as 1,
    // that is OK.
    return runCaution(error, explanation, {"OK", "Cancel"}) == 2 ? 2 : 1;
}

int MsgNotifyHasHelp(const std::string& error, const std::string& explanation, const char* helpPage)
{
    if (!helpPage) {
        return runCaution(error, explanation, {"OK"});
    }
    // Callers name the page, or the localized key that names it (the pages end in ".html",
    // the keys in "URL"), so a key never reaches the lookup as a page that does not exist.
    const std::string page = lv::plat::localizedString(helpPage).value_or(helpPage);
    // Help opens the page and shows the same alert again, so this function returns only once a
    // button other than 2 is chosen.
    for (;;) {
        const int button = runCaution(error, explanation, {"OK", "Help"}, page.c_str());
        if (button != 2) {
            return button;
        }
        (void)LocateHelpPage(page.c_str(), nullptr);  // the alert comes back either way
    }
}

// ---- System facts ----

std::uint32_t GetMacOSVersion() { return lv::core::emulatedSystemVersion(); }

bool GetScreenSize(std::uint16_t* height, std::uint16_t* width)
{
    // The hook writes into locals, so callers may pass null for a dimension they don't need, and
    // values left by a failed hook are replaced by zeros.
    std::uint16_t h = 0;
    std::uint16_t w = 0;
    const bool shown = lv::core::screenSize(&h, &w);
    if (!shown) {
        h = 0;
        w = 0;
    }
    if (height) {
        *height = h;
    }
    if (width) {
        *width = w;
    }
    return shown;
}

namespace {

bool startsWith(std::string_view s, std::string_view prefix)
{
    // substr clamps to the end of s, so a text shorter than the prefix simply compares unequal. An
    // empty prefix matches everything, which is why the number parser tests the grouping separator
    // for emptiness first.
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string ConvertLanguageString(std::string_view language)
{
    struct Rule
    {
        const char* name;    // compared without regard to case
        const char* prefix;  // compared with regard to case
        const char* code;
    };
    // The first matching rule wins. "ENGLISH" and "en-US" both give "en", and "pt-BR" gives "pt".
    // Rules without a prefix match the full name only, so "de-DE" passes through unchanged, as
    // does "EN".
    static constexpr Rule kRules[] = {
        {"English", "en", "en"},   {"French", "fr", "fr"},     {"Japanese", nullptr, "ja"},
        {"German", nullptr, "de"}, {"Spanish", nullptr, "es"}, {"Italian", nullptr, "it"},
        {nullptr, "pt", "pt"},
    };
    for (const Rule& r : kRules) {
        if ((r.name && lv::plat::sameIgnoringCase(language, r.name)) ||
            (r.prefix && startsWith(language, r.prefix))) {
            return r.code;
        }
    }
    return std::string(language);
}

// ---- Locale numbers ----

namespace {

std::locale numberLocale()
{
    const std::optional<std::string> id = g_strLocaleID;
    std::vector<std::string> names;
    if (id && !id->empty()) {
        // The UTF-8 spellings come first because systems name the same locale differently: "fr_FR"
        // is tried as "fr_FR.UTF-8", "fr_FR.utf8", then "fr_FR".
        names = {*id + ".UTF-8", *id + ".utf8", *id};
    } else {
        names = {""};  // the user's locale from the environment
    }
    for (const std::string& n : names) {
        try {
            return std::locale(n);
        } catch (const std::runtime_error&) {
            // not installed here: try the next spelling
        }
    }
    // With no usable locale, the classic one gives "." as the decimal separator and no grouping.
    return std::locale::classic();
}

// Encodes one code point and always yields at least one byte. U+202F, for example, takes the
// three-byte branch and becomes E2 80 AF.
std::string toUtf8(wchar_t wc)
{
    auto c = static_cast<std::uint32_t>(wc);
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

struct Separators
{
    std::string decimal;
    std::string grouping;  // "" when the locale does not group
};

Separators separators()
{
    const std::locale loc = numberLocale();
    // The wide facet is used because a narrow one returns a single char, which can't hold a
    // separator that needs several UTF-8 bytes.
    const auto& punct = std::use_facet<std::numpunct<wchar_t>>(loc);
    Separators s;
    s.decimal = toUtf8(punct.decimal_point());
    const std::string groups = punct.grouping();
    // The grouping string holds group sizes as char values, not digits. An empty string, or a
    // first size that is not positive or equals CHAR_MAX, means digits are not grouped.
    if (!groups.empty() && groups[0] > 0 && groups[0] != CHAR_MAX) {
        s.grouping = toUtf8(punct.thousands_sep());
    }
    return s;
}

}  // namespace

std::optional<std::string> CopyCurrentLocaleNumberSeparator(bool decimal)
{
    const Separators s = separators();
    // The result always holds a value; a locale without grouping is reported as an empty string.
    return decimal ? s.decimal : s.grouping;
}

std::optional<std::string> CreateStringWithDouble(double value, std::uint8_t digits)
{
    char buffer[400];  // the widest double with 255 fraction digits fits
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   static_cast<int>(digits));
    if (res.ec != std::errc()) {
        return std::nullopt;
    }
    std::string text(buffer, res.ptr);
    // to_chars writes "." whatever the locale, so the separator is swapped afterwards: 1234.5 with
    // two digits becomes "1234.50", then "1234,50" under a decimal comma. No grouping is inserted,
    // and with zero digits there is no dot to replace.
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        text.replace(dot, 1, separators().decimal);
    }
    return text;
}

// Null, malformed and out-of-range texts all return 0, so a caller can't tell them from a real
// zero.
double GetDoubleWithString(const char* text, std::uint8_t /*digits*/)
{
    if (!text) {
        return 0;
    }
    const Separators s = separators();
    const std::string_view in(text);
    std::string plain;  // the same number in the "C" form
    std::size_t i = 0;
    if (i < in.size() && (in[i] == '-' || in[i] == '+')) {
        plain += in[i++];
    }
    bool fraction = false;
    bool anyDigit = false;
    // Rewrites the text for from_chars: with "," as decimal and "." as grouping, "1.234,5" becomes
    // "1234.5". Grouping is skipped anywhere between the first digit and the decimal separator
    // without checking group sizes, so "1.2" reads as 12 there. A second decimal separator, a
    // space or any other stray character rejects the whole text.
    while (i < in.size()) {
        if (std::isdigit(static_cast<unsigned char>(in[i]))) {
            plain += in[i++];
            anyDigit = true;
        } else if (!fraction && startsWith(in.substr(i), s.decimal)) {
            plain += '.';
            i += s.decimal.size();
            fraction = true;
        } else if (!fraction && anyDigit && !s.grouping.empty() &&
                   startsWith(in.substr(i), s.grouping)) {
            i += s.grouping.size();
        } else {
            return 0;  // not a number of this locale
        }
    }
    if (!anyDigit) {
        return 0;
    }
    // from_chars accepts a leading minus but not a plus.
    if (plain[0] == '+') {
        plain.erase(0, 1);
    }
    double value = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    return res.ec == std::errc() && res.ptr == plain.data() + plain.size() ? value : 0;
}

// ---- Geometry ----

double GetMM(double inches) { return inches * 25.4; }

double GetInch(double millimetres) { return millimetres / 25.4; }

// Centres in the frame the largest rectangle with the source's proportions. The output is reset
// before the inputs are read, so it must not be the same object as either of them.
void ScaleRect(QDRect* out, const QDRect* source, const QDRect* frame)
{
    if (!out) {
        return;
    }
    *out = QDRect();
    if (!source || !frame) {
        return;
    }
    const int sw = source->right - source->left;
    const int sh = source->bottom - source->top;
    const int fw = frame->right - frame->left;
    const int fh = frame->bottom - frame->top;
    // A zero side would end up as a divisor below; the result then stays the default rectangle.
    if (sw == 0 || sh == 0 || fw == 0 || fh == 0) {
        return;
    }
    *out = *frame;
    const float sx = static_cast<float>(sw) / static_cast<float>(fw);
    const float sy = static_cast<float>(sh) / static_cast<float>(fh);
    // The larger ratio decides which side fills the frame. A 200 by 100 source in a 100 by 100
    // frame gives sx 2 and sy 1, so d is 25 and the result is 100 wide and 50 high.
    if (sx > sy) {
        const auto d = static_cast<std::int16_t>(static_cast<float>(fh) * (1 - sy / sx) * 0.5f);
        out->top = static_cast<std::int16_t>(out->top + d);
        out->bottom = static_cast<std::int16_t>(out->bottom - d);
    } else {
        const auto d = static_cast<std::int16_t>(static_cast<float>(fw) * (1 - sx / sy) * 0.5f);
        out->left = static_cast<std::int16_t>(out->left + d);
        out->right = static_cast<std::int16_t>(out->right - d);
    }
}

void CalculateViewFrame(ViewRect* out, float x, float y, float width, float height,
                        float pictureHeight, float pictureWidth)
{
    if (!out) {
        return;
    }
    // Picture height comes before picture width in the parameters, unlike the view's own pair.
    // Both widths are divisors here and must not be zero.
    const float r = pictureHeight / pictureWidth;
    // A picture relatively taller than the view fills its height: 100 wide and 200 high in a 300
    // by 300 view gives 150 by 300, moved right by 75.
    if (r > height / width) {
        out->height = height;
        out->width = height / r;
        out->x = x + (width - out->width) / 2;
        out->y = y;
    } else {
        out->width = width;
        out->height = r * width;
        out->x = x;
        out->y = y + (height - out->height) / 2;
    }
}

// The caller owns the malloc block and releases it with free. "abc" becomes the byte 3 followed by
// the three letters, with no terminating zero; an empty text gives a single zero byte.
unsigned char* ConvertCToPascalString(const char* text)
{
    if (!text) {
        return nullptr;
    }
    // A length byte holds at most 255: longer texts are cut rather than overrun.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    auto* block = static_cast<unsigned char*>(std::malloc(n + 1));
    if (!block) {
        return nullptr;
    }
    block[0] = static_cast<unsigned char>(n);
    std::memcpy(block + 1, text, n);
    return block;
}
