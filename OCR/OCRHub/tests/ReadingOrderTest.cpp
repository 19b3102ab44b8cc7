// Pieces of one printed line that the engine's layout cut apart are joined in the word-result
// list; columns, vertical lines and lines of other sizes stay as they are.
#include "ReadingOrder.h"

#include "Recognize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace lv::ocr;

// One line of the list as an engine gives it: characters of one width from `left`, on a row
// from `bottom` to `top` (PDF points, y up); a space is a node without a box, as the
// European engine gives it.
struct LineSpec
{
    std::u16string text;
    int left;
    int bottom;
    int top;
    int advance = 6;
    int direction = 0;
};

class List
{
public:
    explicit List(const std::vector<LineSpec>& lines)
    {
        tagPAGEOCRWORDRESULT* tail = nullptr;
        const auto add = [&](std::uint16_t code) {
            auto* n =
                static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
            n->code = code;
            (tail != nullptr ? tail->next : m_head) = n;
            tail = n;
            return n;
        };
        for (const LineSpec& l : lines) {
            int x = l.left;
            for (const char16_t c : l.text) {
                tagPAGEOCRWORDRESULT* n = add(c);
                if (c != u' ') {
                    n->left = x;
                    n->right = x + l.advance - 1;
                    n->top = l.top;
                    n->bottom = l.bottom;
                    n->direction = static_cast<std::uint16_t>(l.direction);
                    n->fontSize = l.top - l.bottom;
                }
                x += l.advance;
            }
            add(10);
        }
    }
    ~List() { OCRFreeSearchPDFResult(&m_head); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    tagPAGEOCRWORDRESULT** head() { return &m_head; }
    // The lines of the list, in order.
    std::vector<std::u16string> lines() const
    {
        std::vector<std::u16string> out(1);
        for (const tagPAGEOCRWORDRESULT* n = m_head; n != nullptr; n = n->next) {
            if (n->code == 10) {
                out.emplace_back();
            } else {
                out.back() += static_cast<char16_t>(n->code);
            }
        }
        if (out.back().empty()) {
            out.pop_back();
        }
        return out;
    }

private:
    tagPAGEOCRWORDRESULT* m_head = nullptr;
};

TEST(ReadingOrder, PiecesOfOnePrintedLineAreJoinedWhereTheFirstStood)
{
    struct Case
    {
        const char* name;
        std::vector<LineSpec> in;
        std::vector<std::u16string> out;
    };
    const Case cases[] = {
        {"the last words of lines set apart as a block after the page's text",
         {{u"The quick brown", 100, 700, 712},
          {u"keeper of the", 100, 680, 692},
          {u"fox jumps", 100 + 16 * 6, 700, 712},  // one word space after "brown"
          {u"old lighthouse", 100 + 14 * 6, 680, 692}},
         {u"The quick brown fox jumps", u"keeper of the old lighthouse"}},
        {"a column of line starts beside a picture, read after the lines",
         {{u"nvoice number 4711", 106, 700, 712},
          {u"lease return it", 106, 680, 692},
          {u"I", 100, 700, 711},
          {u"P", 100, 680, 691}},
         {u"Invoice number 4711", u"Please return it"}},
        {"ideographs join without a space, Hangul with one",
         {{u"会議室で話し", 100, 700, 712, 12},
          {u"서울의", 100, 680, 692, 12},
          {u"合いました", 100 + 6 * 12 + 4, 700, 712, 12},
          {u"회의실에서", 100 + 3 * 12 + 4, 680, 692, 12}},
         {u"会議室で話し合いました", u"서울의 회의실에서"}},
        {"two columns apart by a gutter stay two columns",
         {{u"left column", 100, 700, 712}, {u"right column", 100 + 11 * 6 + 10, 700, 712}},
         {u"left column", u"right column"}},
        {"a heading beside small print, and a line on another row, stay apart",
         {{u"Title", 100, 700, 730, 18},
          {u"small print", 100 + 5 * 18 + 2, 700, 708},
          {u"next row", 100 + 5 * 18 + 2, 660, 672}},
         {u"Title", u"small print", u"next row"}},
        {"vertical lines are left as they are",
         {{u"縦書き", 300, 600, 612, 12, 1}, {u"の文", 300 + 3 * 12 + 2, 600, 612, 12, 1}},
         {u"縦書き", u"の文"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list(c.in);
        joinLineFragments(list.head());
        EXPECT_EQ(c.out, list.lines());
    }
}

TEST(ReadingOrder, AJoinedLastLineWithoutItsEndStillEndsBeforeTheNextLine)
{
    List list({{u"first part", 100, 700, 712},
               {u"other line", 100, 650, 662},
               {u"second part", 100 + 10 * 6 + 3, 700, 712}});
    // the engine's list ends without a line end
    tagPAGEOCRWORDRESULT* n = *list.head();
    while (n->next->next != nullptr) {
        n = n->next;
    }
    std::free(n->next);
    n->next = nullptr;
    joinLineFragments(list.head());
    EXPECT_EQ((std::vector<std::u16string>{u"first part second part", u"other line"}),
              list.lines());
}

}  // namespace
