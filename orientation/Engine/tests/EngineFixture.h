// Shared pieces of the page engine's tests: a temporary home, rendered pages as page
// records, and the test OCR control library bound through the real library path.
#pragma once

#include "lvdudoru/KtjRecords.h"
#include "lvdudoru/MukiEntries.h"
#include "lvimg/P2IIMG.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lv::dudorutest {

using orienttest::grayView;
using orienttest::monoView;

/// English, Russian, Japanese and Korean paragraphs of the rendered test pages.
std::vector<std::u32string> englishLines(int count);
std::vector<std::u32string> russianLines();
std::vector<std::u32string> japaneseLines();
std::vector<std::u32string> koreanLines();

/// The test OCR control library (libOCRHub.so in the test's library folder), opened and
/// bound into the engine's slots for the life of the object.
class TestOcrHub
{
public:
    TestOcrHub();
    ~TestOcrHub();
    TestOcrHub(const TestOcrHub&) = delete;
    TestOcrHub& operator=(const TestOcrHub&) = delete;

    bool loaded() const { return m_lib != nullptr; }
    /// Templates of every character of the lines, rendered in the font (Shift_JIS codes).
    void learn(const std::vector<std::u32string>& lines, const std::string& font);
    void setLayoutAnswer(int degrees);
    int oneCharCalls() const;
    int layoutCalls() const;
    int lastLanguage() const;
    int lastSampleRows() const;
    /// Adds one template under a code of the test's choice.
    void learnAs(std::uint16_t code, char32_t c, const std::string& font);
    /// Adds the character turned by half a turn as a template of its own.
    void learnHalfTurnedAs(std::uint16_t code, char32_t c, const std::string& font);
    /// Width and height of the last image the layout analysis got.
    std::pair<int, int> layoutSize() const;

private:
    void* m_lib = nullptr;
};

/// A blank 1-bit picture to draw boxes on, with its engine record.
struct Canvas
{
    Canvas(int width, int height, int dpi = 300);
    void fill(int x1, int y1, int x2, int y2);  // inclusive
    KTJBITMAP picture();
    int width;
    int height;
    int bpl;
    int dpi;
    std::vector<std::uint8_t> bits;
};

/// Shift_JIS code of a character (0 when it has none).
std::uint16_t shiftJis(char32_t c);

}  // namespace lv::dudorutest
