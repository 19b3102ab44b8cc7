// Up/down judgement of Latin-script text lines: per-line column profiles, the gap-spread
// method, the letter-shape method against the 62-letter table of the character recogniser
// (lvonechar/LetterShape.h), and the vote over the lines of a strip.
//
// Pixels are read through ok_kuro: a black pixel counts as ink only when one of its four
// neighbours inside the current box is black, so isolated specks are ignored.
#pragma once

#include "lvdudoru/KtjRecords.h"
#include "lvonechar/LetterShape.h"

#include <cstdint>
#include <vector>

/// Nonzero when the black pixel at (x, y) has a black 4-neighbour inside the box.
int ok_kuro(const std::uint8_t* data, int bpl, int x1, int y1, int x2, int y2, int x, int y);

/// Line box as four 32-bit values; a list of them ends with an entry of four -1.
struct LINE_BOX32
{
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
};

/// Judgement context of one strip: the page, the per-column arrays (2,000 entries: longer
/// lines are not used), the letter mesh and the counters.
struct JUG_CONTEXT
{
    const std::uint8_t* data = nullptr;
    int bpl = 0;
    LINE_BOX32 box{};  // the current, trimmed line box
    int W = 0;
    int H = 0;
    std::vector<std::uint16_t> ink, top, bottom, run;      // per column
    std::vector<std::uint16_t> segEnd, segTop, segBottom;  // per segment
    LETTER_PATTERN letter{};  // the current letter, upright and turned, with its norm
    int up = 0;               // U: lines voting upright
    int down = 0;             // D: lines voting upside down
    int unusable = 0;
    int byGap = 0;  // lines judged by each method
    int byLetter = 0;
};
inline constexpr int kJugMaxColumns = 2000;

/// Allocates the context's arrays: 0, or -2 when memory runs out.
int jug_direct_start(JUG_CONTEXT* ctx, const std::uint8_t* data, int bpl);
void jug_direct_end(JUG_CONTEXT* ctx);
/// Judges one line and adds its vote to the context.
void jug_direct_bunseki2(JUG_CONTEXT* ctx, int resolution, const LINE_BOX32& line);
/// The strip's result from the counters: 1 up, 2 down, 0 undecided.
int jug_direct_jug(const JUG_CONTEXT* ctx);
/// Trims a box to its ink; false when it holds none, or only in one row and one column.
bool yuko_ara(const std::uint8_t* data, int bpl, LINE_BOX32* box);
/// Gap method over the segments' top and bottom values: 1 up, 2 down, 0 unusable.
int saikin_bunseki_1(const std::uint16_t* tops, const std::uint16_t* bottoms, int segments);
/// Pattern of a letter box: 5 x 5 ink percentages turned into values 0-21; returns the norm.
int make_pat_mesh(const std::uint8_t* data, int bpl, const LINE_BOX32& letter,
                  std::uint8_t pattern[25], std::uint8_t turned[25]);

/// The up/down judgement of a line list: 1 up, 2 down, 0 undecided (also out of memory).
int tstchdir_e2(const std::uint8_t* data, int bpl, int count, const LINE_BOX32* boxes,
                const int* resolution);
/// The same over a line list of the line finders: 1 up, 2 down, 3 undecided (also when there
/// are no lines), -2 error.
int is_updown_e3(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution);
/// The earlier judgement kept beside the tuned one: a minimum line height and letter size
/// of 12 pixels at every resolution, gaps not doubled.
void jug_direct_bunseki(JUG_CONTEXT* ctx, int resolution, const LINE_BOX32& line);
int tstchdir_e(const std::uint8_t* data, int bpl, int count, const LINE_BOX32* boxes,
               const int* resolution);
/// As is_updown_e3 with the earlier judgement; is_updown_e answers 1 when there are no lines.
int is_updown_e2(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution);
int is_updown_e(const std::uint8_t* data, int bpl, const KTJBLOCK* lines, int resolution);
/// Up/down by the heights of short boxes in each line (low and high marks and where they
/// stand in the line): 1-4, 0 undecided, -2 error.
int is_updown_EnJ(const KTJBITMAP* picture, const KTJBLOCK* lines);
/// Line direction of a picture's area: 1 horizontal, 2 vertical, 3 undecided, -2 error.
int jdge_linedir(const KTJBITMAP* picture, int x, int y, int width, int height);
