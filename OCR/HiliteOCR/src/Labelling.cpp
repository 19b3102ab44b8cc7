// Marker stroke labelling: neighbouring pixels of one marker colour grouped into labels row by
// row, with shape checks, gap bridging and the colour and count rejections as the scan moves
// down the page.
//
// Contents
//   labelMarkers()   the row scan and the checks after every LblChkInterval rows
//   Labeller         label map, label list and the row cache of L0A0B0 colours
//
// Method
//   Colours are compared by the Euclidean distance of their L0A0B0 values. A pixel joins the
//   label of a neighbour (upper right, up, upper left, left) whose colour is near its own and
//   near the label's mean; two such labels are merged; three or more leave it unlabelled.
//
// Notes
//   (1) Label numbers start at 1 and are never reused; 0 in the map is "no label".
//   (2) A merged or dropped label stays in the list until the next list update.
#include "HiliteOCR.h"

#include "lvimg/ColorRoutines.h"

#include <algorithm>
#include <cmath>

namespace lv::hilite {

namespace {

// Ints rather than bytes, so the differences in distance() can be negative.
struct Lab
{
    int L;
    int A;
    int B;
};

double distance(const Lab& a, const Lab& b)
{
    const double dl = a.L - b.L;
    const double da = a.A - b.A;
    const double db = a.B - b.B;
    return std::sqrt(dl * dl + da * da + db * db);
}

// Each argument has to lie in 0..255, because the casts keep just the low eight bits. The callers
// meet this: labAt passes channel bytes and meanLab passes means of such bytes.
Lab labOf(int r, int g, int b)
{
    const auto rb = static_cast<unsigned char>(r);
    const auto gb = static_cast<unsigned char>(g);
    const auto bb = static_cast<unsigned char>(b);
    Lab out{};
    img_colo_bgr2L0A0B0(&bb, &gb, &rb, &out.L, &out.A, &out.B);
    return out;
}

// One object serves one scan. It holds the image, settings and options by reference, so they must
// outlive it. A label's rectangle, sums, count and map entries are changed together by grow() and
// merge(); erase() and the shape checks depend on them agreeing.
class Labeller
{
public:
    Labeller(const WorkImage& image, const CropSettings& s, const LabelOptions& o)
        : m_image(image),
          m_s(s),
          m_o(o),
          m_map(static_cast<std::size_t>(image.width) * image.height, 0),
          m_rows{std::vector<Lab>(static_cast<std::size_t>(image.width)),
                 std::vector<Lab>(static_cast<std::size_t>(image.width))},
          m_known{std::vector<bool>(static_cast<std::size_t>(image.width)),
                  std::vector<bool>(static_cast<std::size_t>(image.width))},
          m_limit(static_cast<std::uint32_t>(static_cast<long long>(image.width) * image.height *
                                             3 / 4))
    {
    }

    int run(std::vector<LABEL_WORK>* out);

private:
    // Row by row, without a range check; sameMarker tests the neighbour's position before it asks.
    // The cast comes first so that the product is formed in size_t.
    std::uint32_t& mapAt(int x, int y)
    {
        return m_map[static_cast<std::size_t>(y) * m_image.width + x];
    }

    int r(int x, int y) const { return channel(x, y, 'r'); }
    // Green lies in the middle in both byte orders; red and blue swap ends with rgbOrder. A letter
    // other than 'r' or 'g' gives blue.
    int channel(int x, int y, char which) const
    {
        const std::uint8_t* p = m_image.at(x, y);
        const bool rgb = m_image.rgbOrder == 1;
        switch (which) {
            case 'r':
                return rgb ? p[0] : p[2];
            case 'g':
                return p[1];
            default:
                return rgb ? p[2] : p[0];
        }
    }

    // L0A0B0 of a pixel of the previous (row y - 1) or the current row, computed on first use.
    const Lab& labAt(int x, int y)
    {
        // A y other than m_row is served from slot 0 without a check, so callers may ask for the
        // current row and the one above it, nothing else. run() keeps m_row and the slots in step.
        const int slot = y == m_row ? 1 : 0;
        auto& known = m_known[static_cast<std::size_t>(slot)];
        Lab& lab = m_rows[static_cast<std::size_t>(slot)][static_cast<std::size_t>(x)];
        if (!known[static_cast<std::size_t>(x)]) {
            lab = labOf(r(x, y), channel(x, y, 'g'), channel(x, y, 'b'));
            known[static_cast<std::size_t>(x)] = true;
        }
        return lab;
    }

    // Gives nullptr for 0, for a number not handed out yet and for a label that has left the list,
    // so a stale number in the map leads to no label.
    LABEL_WORK* label(std::uint32_t number)
    {
        if (number == 0 || number > m_labels.size()) {
            return nullptr;
        }
        // Label n sits at index n - 1. This holds because entries are appended and not removed;
        // leaving the list just clears inList.
        LABEL_WORK& l = m_labels[number - 1];
        return l.inList ? &l : nullptr;
    }

    // The label must have at least one pixel, as the count is the divisor. Each channel mean is
    // cut to a whole number before the conversion.
    static Lab meanLab(const LABEL_WORK& l)
    {
        return labOf(static_cast<int>(l.R / l.ulPixTotal), static_cast<int>(l.G / l.ulPixTotal),
                     static_cast<int>(l.B / l.ulPixTotal));
    }

    // Looks at one neighbour and hands back its label number when the pixel may join it. There is
    // no upper check on ny, since labelPixel passes y or y - 1. Both colour limits are exclusive:
    // a distance equal to MarkerThresh refuses.
    bool sameMarker(int x, int y, int nx, int ny, std::uint32_t* number)
    {
        *number = 0;
        if (nx < 0 || ny < 0 || nx >= m_image.width || m_image.white(nx, ny)) {
            return false;
        }
        const Lab& p = labAt(x, y);
        if (distance(p, labAt(nx, ny)) >= m_s.MarkerThresh) {
            return false;
        }
        // A neighbour of the right colour can still carry 0, for example after its label was
        // erased, and then offers nothing to join.
        const std::uint32_t n = mapAt(nx, ny);
        const LABEL_WORK* l = label(n);
        if (n == 0 || l == nullptr || l->ulPixTotal == 0) {
            return false;
        }
        // The second test, against the mean, stops a label from creeping along a slow colour
        // gradient in which each step between neighbours is small.
        if (distance(p, meanLab(*l)) >= m_s.MarkerThresh) {
            return false;
        }
        *number = n;
        return true;
    }

    // Widening the rectangle here is what lets erase() and merge() scan the rectangle alone and
    // still meet each pixel of the label.
    void grow(LABEL_WORK& l, int x, int y)
    {
        l.st_x = static_cast<std::uint16_t>(std::min<int>(l.st_x, x));
        l.ed_x = static_cast<std::uint16_t>(std::max<int>(l.ed_x, x));
        l.st_y = static_cast<std::uint16_t>(std::min<int>(l.st_y, y));
        l.ed_y = static_cast<std::uint16_t>(std::max<int>(l.ed_y, y));
        l.R += static_cast<std::uint32_t>(r(x, y));
        l.G += static_cast<std::uint32_t>(channel(x, y, 'g'));
        l.B += static_cast<std::uint32_t>(channel(x, y, 'b'));
        ++l.ulPixTotal;
        mapAt(x, y) = l.ulLabelNo;
    }

    // Clears the label's pixels and leaves those of other labels inside the same rectangle. The
    // entry keeps its rectangle and sums.
    void erase(const LABEL_WORK& l)
    {
        for (int y = l.st_y; y <= l.ed_y; ++y) {
            for (int x = l.st_x; x <= l.ed_x; ++x) {
                if (mapAt(x, y) == l.ulLabelNo) {
                    mapAt(x, y) = 0;
                }
            }
        }
    }

    // With bValidity and keep both 0 the label meets the condition for leaving the list at the end
    // of checkRow.
    void drop(LABEL_WORK& l)
    {
        l.bValidity = 0;
        l.bCompletion = 0;
        l.keep = 0;
        erase(l);
    }

    // B into A: union rectangle, sums and counts; B loses its flags and its pixels.
    void merge(LABEL_WORK& a, LABEL_WORK& b)
    {
        a.st_x = std::min(a.st_x, b.st_x);
        a.st_y = std::min(a.st_y, b.st_y);
        a.ed_x = std::max(a.ed_x, b.ed_x);
        a.ed_y = std::max(a.ed_y, b.ed_y);
        a.R += b.R;
        a.G += b.G;
        a.B += b.B;
        a.ulPixTotal += b.ulPixTotal;
        a.ulPixClose += b.ulPixClose;
        a.ulPixOpen += b.ulPixOpen;
        // Recomputed from the united rectangle, not added up, because the two may overlap or lie
        // apart: columns 10..49 by rows 10..21 (480) and columns 53..92 by rows 12..23 (480) give
        // 83 * 14 = 1162.
        a.ulPixRectTotal =
            static_cast<std::uint32_t>((a.ed_x - a.st_x + 1) * (a.ed_y - a.st_y + 1));
        b.bValidity = 0;
        b.bCompletion = 0;
        b.keep = 0;
        // B's own rectangle is unchanged, so it still bounds the pixels to renumber. Afterwards
        // neighbours in the next row find A's number there.
        for (int y = b.st_y; y <= b.ed_y; ++y) {
            for (int x = b.st_x; x <= b.ed_x; ++x) {
                if (mapAt(x, y) == b.ulLabelNo) {
                    mapAt(x, y) = a.ulLabelNo;
                }
            }
        }
    }

    bool sameColour(const LABEL_WORK& a, const LABEL_WORK& b, int limit) const
    {
        return distance(meanLab(a), meanLab(b)) < limit;
    }

    // Both ends belong to the rectangle, hence the + 1; a one-pixel label is 1 by 1.
    static int width(const LABEL_WORK& l) { return l.ed_x - l.st_x + 1; }
    static int height(const LABEL_WORK& l) { return l.ed_y - l.st_y + 1; }

    // A label is finished when more than VHokanDist rows have passed since its last one. With a
    // VHokanDist of 3, a label ending in row 21 is finished from row 25 on. The last check
    // finishes whatever is left.
    bool finished(const LABEL_WORK& l, int y, bool last) const
    {
        return y - l.ed_y > m_s.VHokanDist || last;
    }

    bool joinsHorizontally(const LABEL_WORK& a, const LABEL_WORK& b) const;
    bool joinsVertically(const LABEL_WORK& a, const LABEL_WORK& b) const;
    void fillGaps(int y, bool last, bool horizontal);
    int checkRow(int y, bool last);
    // Labels the pixel; false when the label limit was reached.
    bool labelPixel(int x, int y);

    const WorkImage& m_image;
    const CropSettings& m_s;
    const LabelOptions& m_o;
    std::vector<std::uint32_t> m_map;
    std::vector<LABEL_WORK> m_labels;  // by number - 1; inList tells list membership
    // Slot 0 is the previous row and slot 1 the current one; m_known tells which columns have been
    // converted.
    std::vector<Lab> m_rows[2];
    std::vector<bool> m_known[2];
    int m_row = 0;
    // Three quarters of the pixel count: a 200 by 70 image gives 10500. Merged and dropped labels
    // count too, as their entries stay in m_labels.
    std::uint32_t m_limit;
};

// Asks the four neighbours the scan has already passed, then opens a label, grows one, or merges
// two, depending on how many different labels answered.
bool Labeller::labelPixel(int x, int y)
{
    std::uint32_t found[4] = {};
    const int nx[4] = {x + 1, x, x - 1, x - 1};
    const int ny[4] = {y - 1, y - 1, y - 1, y};
    int distinct = 0;
    for (int i = 0; i < 4; ++i) {
        if (!sameMarker(x, y, nx[i], ny[i], &found[i])) {
            continue;
        }
        // Refused neighbours leave 0 in found, which cannot equal an accepted number, so comparing
        // with the earlier entries counts each label once.
        bool seen = false;
        for (int k = 0; k < i; ++k) {
            seen = seen || found[k] == found[i];
        }
        distinct += seen ? 0 : 1;
    }
    // Zeros move to the front and the largest number to found[3]: {5, 0, 5, 3} becomes {0, 3, 5,
    // 5}, from which the two-label case takes 5 and 3.
    std::sort(found, found + 4);
    if (distinct == 0) {
        LABEL_WORK l;
        l.ulLabelNo = static_cast<std::uint32_t>(m_labels.size() + 1);
        l.st_x = l.ed_x = static_cast<std::uint16_t>(x);
        l.st_y = l.ed_y = static_cast<std::uint16_t>(y);
        l.bValidity = 1;
        l.inList = true;
        m_labels.push_back(l);
        LABEL_WORK& made = m_labels.back();
        made.R = static_cast<std::uint32_t>(r(x, y));
        made.G = static_cast<std::uint32_t>(channel(x, y, 'g'));
        made.B = static_cast<std::uint32_t>(channel(x, y, 'b'));
        made.ulPixTotal = 1;
        mapAt(x, y) = made.ulLabelNo;
        // The new label is complete even when this returns false; the caller then ends the scan
        // and still runs the checks on what was found.
        return m_labels.size() < m_limit;
    }
    if (distinct == 1) {
        // label() cannot give nullptr here, because sameMarker accepted the number only after
        // finding the label in the list.
        grow(*label(found[3]), x, y);
        return true;
    }
    if (distinct == 2) {
        // the smaller of the two numbers takes the pixel and the larger one's label
        std::uint32_t smaller = 0;
        for (const std::uint32_t n : found) {
            if (n != 0 && n != found[3]) {
                smaller = n;
            }
        }
        LABEL_WORK* a = label(smaller);
        LABEL_WORK* b = label(found[3]);
        if (a == nullptr || b == nullptr) {
            return true;
        }
        grow(*a, x, y);
        merge(*a, *b);
    }
    return true;
}

// Both labels have to be wider than high; a square one fails here but is admitted by
// joinsVertically. Of a pair at least one must be new, that is, not completed by an earlier check.
bool Labeller::joinsHorizontally(const LABEL_WORK& a, const LABEL_WORK& b) const
{
    if ((a.bCompletion != 0 && b.bCompletion != 0) || width(a) <= height(a) ||
        width(b) <= height(b)) {
        return false;
    }
    if (b.st_y > a.ed_y || b.ed_y < a.st_y) {
        return false;
    }
    const bool inside = b.st_y >= a.st_y && b.ed_y <= a.ed_y;
    if (!inside && (a.ed_y - b.st_y + 1) * 100 / height(a) < m_s.VOvrlpPer) {
        return false;
    }
    // The reach is clamped to the page and counts columns from a's edge: a stroke ending in column
    // 49 meets one starting in column 53 when HHokanDist is 4 or more, which spans three blank
    // columns.
    const int reachRight = std::min(a.ed_x + m_s.HHokanDist, m_image.width - 1);
    const int reachLeft = std::max(a.st_x - m_s.HHokanDist, 0);
    return b.st_x <= reachRight && b.ed_x >= reachLeft && sameColour(a, b, m_s.MarkerThresh);
}

// The counterpart of joinsHorizontally for labels at least as high as wide: the columns must
// overlap and the rows must lie within VHokanDist.
bool Labeller::joinsVertically(const LABEL_WORK& a, const LABEL_WORK& b) const
{
    if ((a.bCompletion != 0 && b.bCompletion != 0) || height(a) < width(a) ||
        height(b) < width(b)) {
        return false;
    }
    if (b.st_x > a.ed_x || b.ed_x < a.st_x) {
        return false;
    }
    const bool inside = b.st_x >= a.st_x && b.ed_x <= a.ed_x;
    // The shared columns less one, measured from whichever side b sticks out. For a in columns
    // 10..29 and b in 20..39 it is 9, so (9 + 1) * 100 / 20 gives 50 percent of a's width.
    const int overlap = b.st_x > a.st_x ? a.ed_x - b.st_x : b.ed_x - a.st_x;
    if (!inside && (overlap + 1) * 100 / width(a) < m_s.HOvrlpPer) {
        return false;
    }
    const int reachDown = std::min(a.ed_y + m_s.VHokanDist, m_image.height - 1);
    const int reachUp = std::max(a.st_y - m_s.VHokanDist, 0);
    return b.st_y <= reachDown && b.ed_y >= reachUp && sameColour(a, b, m_s.MarkerThresh);
}

// Lets each finished label absorb later finished ones. A label still growing is left alone, since
// its rectangle is not final.
void Labeller::fillGaps(int y, bool last, bool horizontal)
{
    for (LABEL_WORK& a : m_labels) {
        if (!a.inList || a.bValidity == 0 || !finished(a, y, last)) {
            continue;
        }
        bool joined = true;
        // The search starts again after each merge, because the larger rectangle may reach labels
        // that were refused before. It ends because merge() clears b's bValidity and so takes b
        // out of the running.
        while (joined) {
            joined = false;
            // The number of a is also the index of the label after it, so each pair is tried with
            // the lower number as the survivor.
            for (std::size_t k = a.ulLabelNo; k < m_labels.size(); ++k) {
                LABEL_WORK& b = m_labels[k];
                if (!b.inList || b.bValidity == 0 || !finished(b, y, last)) {
                    continue;
                }
                if (horizontal ? joinsHorizontally(a, b) : joinsVertically(a, b)) {
                    merge(a, b);
                    joined = true;
                    break;
                }
            }
        }
    }
}

// The order matters: shapes are judged, gaps bridged, labels completed, then colours and markers
// counted, and the list is updated last. A result other than kOk rejects the page and skips the
// remaining steps.
int Labeller::checkRow(int y, bool last)
{
    // shapes
    for (LABEL_WORK& l : m_labels) {
        if (!l.inList || l.bValidity == 0 || l.bCompletion != 0) {
            continue;
        }
        if (!finished(l, y, last)) {
            // A label still growing goes only when it is small both ways: 3 rows high but 40 wide
            // stays, as it may be the top of a stroke.
            if (width(l) < 8 && height(l) < 8) {
                drop(l);
            }
            continue;
        }
        // Comparing the short side with the thickness and the long side with the length treats
        // horizontal and vertical strokes alike. A side equal to its minimum is too small.
        const int shortSide = std::min(width(l), height(l));
        const int longSide = std::max(width(l), height(l));
        if (shortSide <= m_s.MkThicknessMin || longSide <= m_s.MkLengthMin ||
            l.ulPixTotal <= static_cast<std::uint32_t>(m_s.MkThicknessMin * m_s.MkLengthMin)) {
            drop(l);
            continue;
        }
        // Set before the test for the largest size, so an oversized label becomes invalid but
        // stays in the list. It still counts as a colour below and reaches the caller with
        // bValidity 0.
        l.keep = 1;
        if (shortSide > m_s.MkThicknessMax || longSide > m_s.MkLengthMax) {
            l.bValidity = 0;
            l.bCompletion = 0;
            erase(l);
        }
    }
    // The horizontal pass comes first, so the vertical pass judges width against height on the
    // rectangles already joined.
    if (m_s.HHokanMode) {
        fillGaps(y, last, true);
    }
    if (m_s.VHokanMode) {
        fillGaps(y, last, false);
    }
    // Must follow the gap filling: the join tests refuse two completed labels, so marking them
    // earlier would prevent joins between labels finished in the same check.
    for (LABEL_WORK& l : m_labels) {
        if (l.inList && l.bValidity != 0 && l.bCompletion == 0 && finished(l, y, last)) {
            l.bCompletion = 1;
        }
    }
    if (m_s.RjctMode > 0) {
        std::vector<LABEL_WORK*> colours;
        for (LABEL_WORK& l : m_labels) {
            // keep is 1 for labels that passed the minimum sizes, which leaves out merged, dropped
            // and unfinished ones.
            if (!l.inList || l.keep == 0 || l.ulPixTotal == 0) {
                continue;
            }
            if (m_o.scannerType == 1) {
                const int rr = static_cast<int>(l.R / l.ulPixTotal);
                const int gg = static_cast<int>(l.G / l.ulPixTotal);
                const int bb = static_cast<int>(l.B / l.ulPixTotal);
                // A near-gray label is just not counted; it stays valid. Means of 250, 220 and 222
                // spread over 30, so a GrayThresh of 35 leaves it out.
                if (std::max({rr, gg, bb}) - std::min({rr, gg, bb}) < m_s.GrayThresh) {
                    continue;
                }
            }
            colours.push_back(&l);
        }
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Reduces the list to one label per colour: those near entry i are removed. After a
            // removal j stays, because the next entry has moved into its place.
            for (std::size_t j = i + 1; j < colours.size();) {
                const LABEL_WORK& a = *colours[i];
                const LABEL_WORK& b = *colours[j];
                const double ar = a.R / a.ulPixTotal;
                const double ag = a.G / a.ulPixTotal;
                const double ab = a.B / a.ulPixTotal;
                const double br = b.R / b.ulPixTotal;
                const double bg = b.G / b.ulPixTotal;
                const double bb = b.B / b.ulPixTotal;
                // Two labels count as dark when their smallest channel mean is at or below the
                // limit; such a pair is also the same colour when its plain RGB distance is small.
                const bool darkA = std::min({ar, ag, ab}) <= m_s.RgbDarkThresh;
                const bool darkB = std::min({br, bg, bb}) <= m_s.RgbDarkThresh;
                const double rgbDistance = std::sqrt((ar - br) * (ar - br) + (ag - bg) * (ag - bg) +
                                                     (ab - bb) * (ab - bb));
                if (sameColour(a, b, m_s.ColThresh) ||
                    (darkA && darkB && rgbDistance <= m_s.RgbDistThresh)) {
                    colours.erase(colours.begin() + static_cast<long>(j));
                } else {
                    ++j;
                }
            }
        }
        // Exactly ColMax colours still pass. The check can reject the page long before its last
        // row.
        if (static_cast<int>(colours.size()) > m_s.ColMax) {
            for (LABEL_WORK& l : m_labels) {
                if (l.inList) {
                    drop(l);
                }
            }
            return kTooManyColours;
        }
    }
    if (m_s.RjctMode > 2) {
        int complete = 0;
        // Counts the labels completed so far, with joined pieces as one marker, since merge()
        // cleared the flags of the absorbed label.
        for (const LABEL_WORK& l : m_labels) {
            complete += l.inList && l.bValidity != 0 && l.bCompletion != 0 ? 1 : 0;
        }
        if (complete > m_o.maxMarkers) {
            for (LABEL_WORK& l : m_labels) {
                if (l.inList) {
                    erase(l);
                }
            }
            return kTooManyMarkers;
        }
    }
    // Keeps the valid label with the lowest number, the one whose first pixel came earliest in the
    // scan, and drops the others. This has to wait for the last check, when the shapes are final.
    if (m_o.markerMode == 1 && last) {
        bool first = true;
        for (LABEL_WORK& l : m_labels) {
            if (!l.inList) {
                continue;
            }
            if (first && l.bValidity != 0) {
                first = false;
                continue;
            }
            drop(l);
        }
    }
    // Takes merged and dropped labels out of the list. Their entries remain, so the numbers still
    // match the indexes.
    for (LABEL_WORK& l : m_labels) {
        if (l.inList && l.bValidity == 0 && l.keep == 0) {
            l.inList = false;
        }
    }
    return kOk;
}

// On a rejection it returns at once and leaves out as it was.
int Labeller::run(std::vector<LABEL_WORK>* out)
{
    // At least 1, since the interval is a divisor below.
    const int interval = std::max(m_s.LblChkInterval, 1);
    for (int y = 0; y < m_image.height; ++y) {
        m_row = y;
        bool stopped = false;
        for (int x = 0; x < m_image.width && !stopped; ++x) {
            if (mapAt(x, y) != 0 || m_image.white(x, y)) {
                continue;
            }
            stopped = !labelPixel(x, y);
        }
        const bool last = y == m_image.height - 1;
        if ((y > 0 && y % interval == 0) || last || stopped) {
            // Reaching the label limit counts as the end of the page: the labels found so far are
            // finished and checked, and the scan stops after this row.
            const int rc = checkRow(y, last || stopped);
            if (rc != kOk) {
                return rc;
            }
        }
        // the current row's colours become the previous row's
        std::swap(m_rows[0], m_rows[1]);
        std::swap(m_known[0], m_known[1]);
        // The swapped-in flags belong to an older row; without clearing them labAt would hand out
        // that row's colours for the next one.
        std::fill(m_known[1].begin(), m_known[1].end(), false);
        if (stopped) {
            break;
        }
    }
    out->clear();
    for (LABEL_WORK& l : m_labels) {
        if (l.inList && l.ulPixTotal > 0) {
            // From here on R, G and B hold the mean colour instead of the sums.
            l.R /= l.ulPixTotal;
            l.G /= l.ulPixTotal;
            l.B /= l.ulPixTotal;
            out->push_back(l);
        }
    }
    return kOk;
}

}  // namespace

// An image without pixels gives an empty list and kOk. After a rejection the caller's list still
// holds its former content.
int labelMarkers(const WorkImage& image, const CropSettings& s, const LabelOptions& options,
                 std::vector<LABEL_WORK>* labels)
{
    if (image.width <= 0 || image.height <= 0) {
        labels->clear();
        return kOk;
    }
    Labeller labeller(image, s, options);
    return labeller.run(labels);
}

}  // namespace lv::hilite
