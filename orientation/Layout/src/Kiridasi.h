// The layout segmentation object and its working records, shared by the segmentation steps
// (Kiridasi.cpp) and the projection stages (BlockDivision.cpp).
#pragma once

#include "lvimg/CABitmap.h"
#include "lvlayout/LayoutParams.h"
#include "lvlayout/Segmentation.h"

#include <cstdint>
#include <vector>

namespace lv::layout {

/// Kinds of the classification (bit masks; the low byte is compared as well).
inline constexpr int kKindTallThin = 0x100;
inline constexpr int kKindChar = 0x40;
inline constexpr int kKindHSep = 0x08;
inline constexpr int kKindVSep = 0x10;
inline constexpr int kKindFigure = 0x24;
inline constexpr int kKindOtherText = 0x80;
inline constexpr int kKindOther = 0x200;

inline constexpr int kBlockUndivided = 3000;
inline constexpr int kBlockRemoved = -1;

/// Working record of one label or merged character (inclusive box, page or turned frame).
struct SegRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool active = true;
    int kind = 0;
    int block = kBlockUndivided;
    int black = 0;
    int members = 1;
    // Projections: black pixels per column (x) and per row (y) of the box, kept in the
    // object's pool; offsets are -1 until set.
    std::int64_t xproj = -1;
    std::int64_t yproj = -1;

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

/// Counts of the classification.
struct KAZU
{
    int tallThinAndOther = 0;
    int characters = 0;
    int hsep = 0;
    int vsep = 0;
    int zero = 0;
    int otherText = 0;
};

/// Deactivates the active records whose height - 1 is at most `limit`; the number that stay
/// active.
int hikui_gyou_wo_remove(SegRect* recs, int n, int limit);

struct LineBox
{
    int left;
    int top;
    int right;
    int bottom;
    int height;
};

struct BlockBox
{
    int left;
    int top;
    int right;
    int bottom;
    int number;
};

}  // namespace lv::layout

/// One segmentation: created by seg_main, deleted by seg_free.
class CABunsyoKiridasi
{
public:
    CABunsyoKiridasi() = default;
    virtual ~CABunsyoKiridasi() { Free(); }
    CABunsyoKiridasi(const CABunsyoKiridasi&) = delete;
    CABunsyoKiridasi& operator=(const CABunsyoKiridasi&) = delete;

    /// 0 or -1 (no memory, or labelling failed).
    int seg_main(const CABitmap& page, int factor, const ARECT2* area, const LBL_DATA* labels,
                 int direction, int blockMode);
    int seg_format();
    void Free();

    // Results, owned here.
    SEG_BLOCK* m_blocks = nullptr;
    std::uint16_t m_blockCount = 0;
    std::uint16_t m_blockAlloc = 0;
    SEG_TABLE* m_tables = nullptr;
    int m_tableCount = 0;

private:
    using SegRect = lv::layout::SegRect;

    void setRecords(const CABitmap& page, const ARECT2& area, const LBL_DATA& labels);
    void mergeSmallLabels();
    int averageCharacterSize() const;
    void classify(int avg);
    void findTablesAndFrames(const CABitmap& page);
    int tableTest(const CABitmap& page, const SegRect& r, ARECT2* inner) const;
    void eraseInside(const ARECT2& box, std::size_t except);
    void projectRecords(const CABitmap& page, bool vertical);

    // Projection stages.
    void removeNoiseByProjection(std::vector<std::size_t>& members, bool alongY, int lo, int hi,
                                 std::vector<int>& proj, int nodeWidth, int nodeHeight);
    void divide(const lv::layout::BlockBox& root, bool horizontal,
                std::vector<lv::layout::BlockBox>* leaves);
    void divideNode(lv::layout::BlockBox node, std::vector<std::size_t> members, bool alongY,
                    int level, bool triedOther, std::vector<lv::layout::BlockBox>* leaves);
    std::vector<lv::layout::LineBox> findLines(const CABitmap& page,
                                               const lv::layout::BlockBox& block,
                                               const std::vector<std::size_t>& members,
                                               bool refineEnds) const;
    void orderBlocksAndTables(int direction);
    /// The re-division analysis of a block: its line candidates' first and last rows as
    /// histograms in "hist<block>.csv" (LOG = 1). It changes nothing.
    void reDivisionAnalysis(const lv::layout::BlockBox& block,
                            const std::vector<std::size_t>& members) const;

    // Debug files (LOG = 1): records of one kind (-1: every active one), the results and the
    // diagnostics, in the reference scale of the parameters.
    void writeRecords(const char* name, int kind) const;
    void writeResults() const;
    void writeInfo() const;
    int storeBlock(const lv::layout::BlockBox& box, const std::vector<lv::layout::LineBox>& lines);

    std::vector<SegRect> m_recs;
    std::vector<std::uint16_t> m_pool;  // projections of the records
    DUDORU_C m_para{};
    int m_factor = 0;
    bool m_rotated = false;
    int m_avg = 0;
    int m_nextBlock = 0;  // numbers of the division's new nodes
    int m_pageWidth = 0;  // of the page, for the turned frame
    lv::layout::KAZU m_kazu;
};
