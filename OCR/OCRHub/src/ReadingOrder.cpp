// Reading order of a page's word-result list: pieces of one printed line that the engine's
// layout put into different blocks are joined again.
//
// Method
//   A layout analysis sometimes cuts a printed line in two: a column of line starts (the
//   first letters beside a picture), or the last words of lines set apart as a block of their
//   own. The list then holds each piece as a line of its own, the later pieces far behind
//   the first, so the page's text breaks every such line and a phrase across the cut is not
//   found. Two horizontal lines are pieces of one printed line when they stand on the same
//   row (they share at least half the height of the lower one, and neither is more than
//   twice as high as the other) and the right one begins within a word space of the left
//   one's end; a column gutter is wider. Each line is joined to its nearest such right-hand
//   neighbour, and the joined line takes the place of its earliest piece in the list.
//
// Notes
//   (1) Where the join meets a gap wider than a letter space between two letters of spaced
//       writing (Latin, Cyrillic, Hangul...), a space node keeps the words apart; ideographs
//       and kana join without one.
//   (2) Vertical lines, and lines without a box, are left as they are.
#include "ReadingOrder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lv::ocr {

namespace {

constexpr double kMinShare = 0.5;  // of the lower line's height, shared by both
constexpr double kMaxHeightRatio = 2.0;
constexpr double kMaxGap = 0.6;        // of the higher line's height: a word space
constexpr double kMaxOverlap = 0.25;   // the right piece may begin this far inside the left
constexpr double kLetterSpace = 0.15;  // a wider gap parts two words

struct Piece
{
    tagPAGEOCRWORDRESULT* first = nullptr;  // its nodes, in order
    tagPAGEOCRWORDRESULT* last = nullptr;   // its last node other than the line end
    tagPAGEOCRWORDRESULT* end = nullptr;    // the line end (code 10); null for a last line
    bool boxed = false;                     // horizontal, with at least one boxed character
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int height() const { return top - bottom; }
    int next = -1;  // the piece that continues it on the right
    int previous = -1;
};

bool hasBox(const tagPAGEOCRWORDRESULT& n)
{
    return n.code != 32 && n.code != 10 && n.right > n.left && n.top > n.bottom;
}

// Whether a character belongs to writing that parts its words with spaces.
bool spacedWriting(std::uint16_t c)
{
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
        (c >= 0xAC00 && c <= 0xD7AF)) {
        return true;  // Hangul
    }
    return c > 0x20 && c < 0x2E80;
}

std::vector<Piece> piecesOf(tagPAGEOCRWORDRESULT* list)
{
    std::vector<Piece> pieces;
    Piece p;
    for (tagPAGEOCRWORDRESULT* n = list; n != nullptr; n = n->next) {
        if (n->code == 10) {
            p.end = n;
            pieces.push_back(p);
            p = Piece{};
            continue;
        }
        if (p.first == nullptr) {
            p.first = n;
            p.boxed = n->direction != 1;
        }
        p.last = n;
        p.boxed = p.boxed && n->direction != 1;
        if (hasBox(*n)) {
            const bool firstBox = p.right <= p.left;
            p.left = firstBox ? n->left : std::min(p.left, n->left);
            p.right = firstBox ? n->right : std::max(p.right, n->right);
            p.top = firstBox ? n->top : std::max(p.top, n->top);
            p.bottom = firstBox ? n->bottom : std::min(p.bottom, n->bottom);
        }
    }
    if (p.first != nullptr) {
        pieces.push_back(p);
    }
    for (Piece& q : pieces) {
        q.boxed = q.boxed && q.first != nullptr && q.right > q.left && q.top > q.bottom;
    }
    return pieces;
}

// How far b begins after a ends, when b continues a on the same printed line; -1 when not.
double continuation(const Piece& a, const Piece& b)
{
    if (!a.boxed || !b.boxed || b.left <= a.left) {
        return -1;
    }
    const int low = std::min(a.height(), b.height());
    const int high = std::max(a.height(), b.height());
    const int shared = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    if (shared < kMinShare * low || high > kMaxHeightRatio * low) {
        return -1;
    }
    const int gap = b.left - a.right;
    if (gap > kMaxGap * high || gap < -kMaxOverlap * high) {
        return -1;
    }
    return std::max(gap, 0);
}

// Links each piece to its nearest continuation, when that piece has no nearer predecessor.
void linkPieces(std::vector<Piece>& pieces)
{
    const int n = static_cast<int>(pieces.size());
    std::vector<double> nearest(pieces.size(), -1);  // gap to the chosen predecessor
    for (int a = 0; a < n; ++a) {
        int best = -1;
        double bestGap = 0;
        for (int b = 0; b < n; ++b) {
            const double gap = b == a ? -1 : continuation(pieces[a], pieces[b]);
            if (gap >= 0 && (best < 0 || gap < bestGap)) {
                best = b;
                bestGap = gap;
            }
        }
        if (best < 0) {
            continue;
        }
        const int rival = pieces[best].previous;
        if (rival >= 0 && nearest[best] <= bestGap) {
            continue;
        }
        if (rival >= 0) {
            pieces[rival].next = -1;
        }
        pieces[a].next = best;
        pieces[best].previous = a;
        nearest[best] = bestGap;
    }
}

}  // namespace

void joinLineFragments(tagPAGEOCRWORDRESULT** list)
{
    if (list == nullptr || *list == nullptr) {
        return;
    }
    std::vector<Piece> pieces = piecesOf(*list);
    linkPieces(pieces);  // a piece's continuation begins further right: no chain closes
    if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.next >= 0; })) {
        return;
    }
    // the new order: each chain at the place of its earliest piece
    tagPAGEOCRWORDRESULT* head = nullptr;
    tagPAGEOCRWORDRESULT* tail = nullptr;
    const auto append = [&](tagPAGEOCRWORDRESULT* from, tagPAGEOCRWORDRESULT* to) {
        (tail != nullptr ? tail->next : head) = from;
        tail = to;
        tail->next = nullptr;
    };
    std::vector<bool> placed(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (placed[i]) {
            continue;
        }
        int start = static_cast<int>(i);
        while (pieces[start].previous >= 0) {
            start = pieces[start].previous;
        }
        for (int p = start; p >= 0; p = pieces[p].next) {
            Piece& piece = pieces[p];
            placed[static_cast<std::size_t>(p)] = true;
            const Piece* next = piece.next >= 0 ? &pieces[piece.next] : nullptr;
            if (piece.first == nullptr) {
                append(piece.end, piece.end);  // an empty line stays as it was
                continue;
            }
            append(piece.first, piece.last);
            if (next == nullptr) {
                // a joined line that was the list's last may now stand before others
                tagPAGEOCRWORDRESULT* end = piece.end;
                if (end == nullptr) {
                    end = static_cast<tagPAGEOCRWORDRESULT*>(
                        std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
                }
                if (end != nullptr) {
                    end->code = 10;
                    append(end, end);
                }
                continue;
            }
            // the line end between two pieces goes; a word space may take its place
            const int gap = next->left - piece.right;
            const int high = std::max(piece.height(), next->height());
            if (gap > kLetterSpace * high && spacedWriting(piece.last->code) &&
                spacedWriting(next->first->code)) {
                auto* space = static_cast<tagPAGEOCRWORDRESULT*>(
                    std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
                if (space != nullptr) {
                    space->code = 32;
                    space->left = piece.right;
                    space->right = next->left;
                    space->top = std::min(piece.top, next->top);
                    space->bottom = std::max(piece.bottom, next->bottom);
                    append(space, space);
                }
            }
            std::free(piece.end);
        }
    }
    *list = head;
}

}  // namespace lv::ocr
