// Dictionary loading, line announcement and recognition of one character.
//
// Contents
//   rec_pro_start()    loads the main and user dictionaries and files every entry in its lists
//   rec_strinf_set()   takes the current line and adapts the coarse search window
//   rec_pro_onechar()  features, stages, final judgement and distance of one character
//   rec_pro_end(), worktable_free()   release
//
// Method
//   The loader reads the dictionary files in blocks and files each ordinary entry in every
//   coarse class its value ranges can reach, each special mark in the list of its kind.
//   Recognition takes the character's features once, then walks the stages; all memory
//   it uses was allocated by the loader.
//
// Notes
//   (1) Every list has room for the whole dictionary (and at least for three full stage
//       lists), so a small or lopsided dictionary cannot overrun one; the record counts of
//       the headers are trusted only as far as the files hold records, and no more records
//       are read than a header announces.
//   (2) Every coarse class list is sorted by its bun1 key (stably), so the halving search
//       of the coarse window is right for any file order.
//   (3) A character whose candidate list is empty is rejected instead of retrying the
//       stage for ever.
//   (4) A work table carries a start mark: calls on a table that was never started, or is
//       already released, touch no memory through its pointers.
#include "lvonechar/OneChar.h"

#include "Features.h"
#include "Judgement.h"
#include "Measures.h"
#include "Stages.h"
#include "WorkTable.h"

#include "lvplat/Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using lv::onechar::MOJI_PATTERN;

namespace lv::onechar {

std::filesystem::path mainDictionaryPath()
{
    return lv::paths::mainBundle() / "Contents" / "Resources" / kMainDictionaryName;
}

namespace {

constexpr int kReadBlockRecords = 40;
constexpr int kLargestStageList = 28;  // room of the widest bun2 list

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A dictionary file after its header: how many records it announces and holds.
struct DictionaryFile
{
    File file;
    std::uint32_t records = 0;
    std::uint8_t option = 0;
};

// 0, or kDictionaryNotValid for a short header or a validity word of 0.
std::int32_t readHeader(DictionaryFile& d)
{
    std::uint8_t header[kFileHeaderBytes];
    if (std::fread(header, 1, sizeof header, d.file.get()) != sizeof header || le32(header) == 0) {
        return kDictionaryNotValid;
    }
    const long start = std::ftell(d.file.get());
    long held = 0;
    if (start >= 0 && std::fseek(d.file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(d.file.get());
        held = end > start ? (end - start) / static_cast<long>(kFileRecordBytes) : 0;
        std::fseek(d.file.get(), start, SEEK_SET);
    }
    d.records = static_cast<std::uint32_t>(
        std::min<long long>(le32(header + kHeaderCountOffset), static_cast<long long>(held)));
    d.option = header[kHeaderOptionOffset];
    return kOk;
}

void releaseBuffers(REC_WORKTABLE& wt)
{
    std::free(wt.dic);
    for (auto* l : wt.special) {
        std::free(l);
    }
    for (auto* l : wt.classList) {
        std::free(l);
    }
    std::free(wt.scratch);
    for (auto* l : wt.stage) {
        std::free(l);
    }
    std::free(wt.result);
    std::free(wt.profiles);
    std::memset(&wt, 0, sizeof wt);
}

template <typename T>
bool allocate(T** out, std::size_t n)
{
    *out = static_cast<T*>(std::calloc(n, sizeof(T)));
    return *out != nullptr;
}

bool allocateTable(REC_WORKTABLE& wt, std::size_t entries)
{
    const std::size_t room = std::max<std::size_t>(entries, 3 * kLargestStageList);
    wt.dicRoom = static_cast<std::int32_t>(entries);
    wt.listRoom = static_cast<std::int32_t>(room);
    bool ok = allocate(&wt.dic, entries) && allocate(&wt.scratch, room) &&
              allocate(&wt.result, room) && allocate(&wt.profiles, 1);
    for (auto& l : wt.special) {
        ok = ok && allocate(&l, room);
    }
    for (auto& l : wt.classList) {
        ok = ok && allocate(&l, room);
    }
    for (auto& l : wt.stage) {
        ok = ok && allocate(&l, room);
    }
    return ok;
}

void fileEntry(REC_WORKTABLE& wt, MOJI_PATTERN* e)
{
    const int special = specialKind(*e);
    if (special == 0) {
        int classes[kClassCount];
        int n = 0;
        bun1_jug_dic(*e, classes, &n);
        for (int i = 0; i < n; ++i) {
            wt.classList[classes[i]][wt.classCount[classes[i]]++] = e;
        }
    } else if (special & kSpecialSmall) {
        wt.special[0][wt.specialCount[0]++] = e;
    } else if (special & kSpecialFlat) {
        wt.special[1][wt.specialCount[1]++] = e;
    } else if (special & kSpecialTall) {
        wt.special[2][wt.specialCount[2]++] = e;
    }
}

void readEntries(REC_WORKTABLE& wt, DictionaryFile& d, std::uint8_t origin,
                 std::vector<std::uint8_t>& block)
{
    std::uint32_t left = d.records;
    while (left > 0) {
        const std::size_t want = std::min<std::uint32_t>(left, kReadBlockRecords);
        const std::size_t got = std::fread(block.data(), kFileRecordBytes, want, d.file.get());
        for (std::size_t r = 0; r < got && wt.dicCount < wt.dicRoom; ++r) {
            MOJI_PATTERN* e = &wt.dic[wt.dicCount++];
            std::memcpy(e, block.data() + r * kFileRecordBytes, kFileRecordBytes);
            e->origin = origin;
            e->kind = moji_kind_dic2mem(e->classByte);
            clu_norumu_4pm(*e);
            clu_norumu_otld(*e);
            e->bun1Key = e->fileBun1Key;
            fileEntry(wt, e);
        }
        left -= static_cast<std::uint32_t>(got);
        if (got < want) {
            break;
        }
    }
}

std::int32_t startTable(const char* mainDic, const char* userDic, REC_WORKTABLE& wt)
{
    DictionaryFile mainFile;
    mainFile.file.reset(std::fopen(mainDic, "rb"));
    if (!mainFile.file) {
        return kMainDictionaryNotOpened;
    }
    if (const std::int32_t rc = readHeader(mainFile); rc != kOk) {
        return rc;
    }
    DictionaryFile userFile;
    if (userDic != nullptr && userDic[0] != '\0') {
        userFile.file.reset(std::fopen(userDic, "rb"));  // a missing user file is no error
        if (userFile.file) {
            if (const std::int32_t rc = readHeader(userFile); rc != kOk) {
                return rc;
            }
        }
    }
    wt.option = mainFile.option;
    const std::size_t entries = static_cast<std::size_t>(mainFile.records) + userFile.records + 1;
    if (!allocateTable(wt, entries)) {
        return kOutOfMemory;
    }
    std::vector<std::uint8_t> block(kReadBlockRecords * kFileRecordBytes);
    readEntries(wt, mainFile, 0, block);
    if (userFile.file) {
        readEntries(wt, userFile, 1, block);
    }
    for (int c = 0; c < kClassCount; ++c) {
        std::stable_sort(
            wt.classList[c], wt.classList[c] + wt.classCount[c],
            [](const MOJI_PATTERN* a, const MOJI_PATTERN* b) { return a->bun1Key < b->bun1Key; });
    }
    wt.bun1Window = kInitialBun1Window;
    wt.started = kStartedMark;
    return kOk;
}

bool started(const REC_WORKTABLE* wt) { return wt != nullptr && wt->started == kStartedMark; }

// rec_out_123: the first entry and each later one with a new code, up to `limit`. Works in
// place when out is list.
void rec_out_123(MOJI_PATTERN* const* list, int n, MOJI_PATTERN** out, std::int32_t* outCount,
                 int limit)
{
    int kept = 0;
    for (int i = 0; i < n && kept < limit; ++i) {
        const std::uint16_t code = codeOf(*list[i]);
        bool seen = false;
        for (int j = 0; j < kept && !seen; ++j) {
            seen = codeOf(*out[j]) == code;
        }
        if (!seen) {
            out[kept++] = list[i];
        }
    }
    *outCount = kept;
}

// tate_yoko: drops, in place and in order, the entries not valid in the line's direction.
void tate_yoko(MOJI_PATTERN** list, std::int32_t* count, const REC_WORKTABLE& wt)
{
    const std::uint8_t notHere = wt.lineVertical != 0 ? kNotInVertical : kNotInHorizontal;
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        if ((list[i]->flag & notHere) == 0) {
            list[kept++] = list[i];
        }
    }
    *count = kept;
}

struct Bun2Start
{
    int t;
    int k;
};

Bun2Start bun2Start(int group, bool enlarged)
{
    switch (group) {
        case kGroupKana:
            return enlarged ? Bun2Start{12, 2} : Bun2Start{10, 1};
        case kGroupKanj:
            return enlarged ? Bun2Start{16, 2} : Bun2Start{14, 1};
        case kGroupFuto:
            return {16, 2};
        default:
            return {0, 2};
    }
}

// Runs bun2 with ever wider tolerances until list 1 holds something. Once 16 misses are
// allowed only the tysa window can refuse a candidate, so the tolerance then jumps straight
// to the first step that lets the nearest candidate in; the lists come out the same.
void runBun2(REC_WORKTABLE& wt, const MOJI_PATTERN& in, int group, MOJI_PATTERN* const* cands,
             int n, Bun2Start s)
{
    int t = s.t;
    int k = s.k;
    for (;;) {
        onechar_rec_bun2(wt, in, group, cands, n, t, k);
        if (wt.stageCount[0] > 0) {
            return;
        }
        if (k >= 16) {
            long need = 0;
            for (int i = 0; i < n; ++i) {
                const long c = std::max<long>({0L, static_cast<long>(cands[i]->tysaLo) - in.tysaLo,
                                               static_cast<long>(in.tysaLo) - cands[i]->tysaHi});
                need = i == 0 ? c : std::min(need, c);
            }
            const long steps = std::max<long>(1, (need - t + 1) / 2);
            t += static_cast<int>(2 * steps);
        } else {
            t += 2;
        }
        ++k;
    }
}

void writeReject(std::uint16_t* codes, std::int32_t* count, std::int32_t* status,
                 std::int32_t* distance)
{
    if (codes != nullptr) {
        std::fill(codes, codes + kMaxCodes, 0);
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (status != nullptr) {
        *status = 1;
    }
    if (distance != nullptr) {
        *distance = 0;
    }
}

// Steps 6-10 for an ordinary character: 0, or -1 when no candidate is left.
int classify(REC_WORKTABLE& wt, MOJI_PATTERN& in, bool enlarged, std::int32_t kindMask,
             std::int32_t userFlag)
{
    ++wt.counted;
    in.classIndex = static_cast<std::uint8_t>(bun1_jug_rec(in));
    in.group = static_cast<std::uint8_t>(bun1_jug_rec_gr(in));
    const int group = in.group;
    MOJI_PATTERN* const* list = wt.classList[in.classIndex];
    const int listCount = wt.classCount[in.classIndex];

    MOJI_PATTERN* const* cands = list;
    int n = listCount;
    if (group != kGroupTubu) {
        int first = 0;
        onechar_rec_bun1(wt, list, listCount, in, group, &first, &n);
        cands = list + first;
    }
    maxmin_ara(wt, in, group);
    if (!(kindMask == kRecKindAll && userFlag != 0)) {
        std::copy(cands, cands + n, wt.scratch);
        n = dic_cuttoff(kindMask, userFlag, wt.scratch, n);
        wt.scratchCount = n;
        cands = wt.scratch;
    }
    if (n == 0) {
        return -1;
    }
    if (group == kGroupTubu) {
        takeOtld(wt, in);
    }
    runBun2(wt, in, group, cands, n, bun2Start(group, enlarged));
    onechar_rec_bun3(wt, in, group);
    tate_yoko(wt.result, &wt.resultCount, wt);
    if (wt.status == 1) {
        ++wt.countedStatus1;
    }
    return 0;
}

std::int32_t recognise(const std::uint8_t* pixels, std::int32_t bytesPerRow, const Box& box,
                       std::uint16_t* codes, std::int32_t* count, std::int32_t* status,
                       std::int32_t* distance, std::int32_t kindMask, std::int32_t userFlag,
                       REC_WORKTABLE& wt)
{
    MOJI_PATTERN in{};
    CharacterShape shape;
    if (takeFeatures(pixels, bytesPerRow, box, *wt.profiles, in, &shape) != 0) {
        return kOk;  // no ink worth reading, or too large: the reject is already written
    }
    wt.charBox = shape.extent;
    wt.featureWidth = shape.featureWidth;
    wt.featureHeight = shape.featureHeight;

    if (spmoji_jug_mem(wt.lineSize, shape.extent.width(), shape.extent.height(), in) != 0) {
        rec_spmoji(wt, in, kindMask, userFlag);
    } else if (classify(wt, in, shape.enlarged, kindMask, userFlag) != 0) {
        return kOk;
    }

    rec_out_123(wt.result, wt.resultCount, wt.finalList, &wt.finalCount, kMaxCodes);
    if (wt.finalCount > 0 && last_jug(wt, in) != 0) {
        rec_out_123(wt.finalList, wt.finalCount, wt.finalList, &wt.finalCount, kMaxCodes);
    }
    if (wt.finalCount == 0) {
        wt.prevClass = 0;
        wt.prevCode = 0;
        wt.prevStatus = 0;
        return kOk;
    }
    for (int i = 0; i < wt.finalCount; ++i) {
        codes[i] = codeOf(*wt.finalList[i]);
    }
    *count = wt.finalCount;
    *status = wt.status;
    *distance = clu_dis_rec_point_kaku(wt, in);

    wt.prevClass = wt.finalList[0]->classByte;
    wt.prevCode = codeOf(*wt.finalList[0]);
    wt.prevStatus = static_cast<std::int16_t>(wt.status);
    return kOk;
}

}  // namespace

}  // namespace lv::onechar

using namespace lv::onechar;

std::int32_t rec_pro_start(const char* mainDic, std::int32_t /*unused*/, const char* userDic,
                           REC_WORKTABLE* wt)
{
    if (mainDic == nullptr || wt == nullptr) {
        return kBadArgument;
    }
    return lv::guardCall("rec_pro_start", kOutOfMemory, [&] {
        if (wt->started == kStartedMark) {
            releaseBuffers(*wt);
        }
        std::memset(wt, 0, sizeof *wt);
        const std::int32_t rc = startTable(mainDic, userDic, *wt);
        if (rc != kOk) {
            releaseBuffers(*wt);
        }
        return rc;
    });
}

std::int32_t rec_strinf_set(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                            std::int32_t vertical, REC_WORKTABLE* wt)
{
    if (!started(wt)) {
        return kBadArgument;
    }
    wt->line = Box{x1, y1, x2, y2};
    wt->lineVertical = vertical;
    wt->lineSize = vertical != 0 ? x2 - x1 + 1 : y2 - y1 + 1;
    if (wt->counted >= 30) {
        const int ratio = wt->countedStatus1 * 100 / wt->counted;
        if (ratio > 65) {
            wt->bun1Window = 19;
        } else if (ratio < 35) {
            wt->bun1Window = 34;
        } else {
            wt->bun1Window = static_cast<std::int32_t>((ratio - 35) * -0.5 + 34);
        }
        wt->counted = 0;
        wt->countedStatus1 = 0;
    }
    return kOk;
}

std::int32_t rec_pro_onechar(const std::uint8_t* pixels, std::int32_t bytesPerRow, std::int32_t x1,
                             std::int32_t y1, std::int32_t x2, std::int32_t y2,
                             std::uint16_t* codes, std::int32_t* count, std::int32_t* status,
                             std::int32_t* distance, std::int32_t kindMask,
                             std::int32_t userDictionary, REC_WORKTABLE* wt)
{
    writeReject(codes, count, status, distance);
    if (pixels == nullptr || codes == nullptr || count == nullptr || status == nullptr ||
        distance == nullptr || !started(wt) || bytesPerRow <= 0 || x1 < 0 || y1 < 0 || x2 < x1 ||
        y2 < y1 || static_cast<long long>(x2) >= static_cast<long long>(bytesPerRow) * 8) {
        return kBadArgument;
    }
    return lv::guardCall("rec_pro_onechar", kBadArgument, [&] {
        return recognise(pixels, bytesPerRow, Box{x1, y1, x2, y2}, codes, count, status, distance,
                         kindMask, userDictionary, *wt);
    });
}

std::int32_t rec_pro_end(std::int32_t /*mode*/, const char* /*learnDic*/, REC_WORKTABLE* wt)
{
    return worktable_free(wt);
}

std::int32_t worktable_free(REC_WORKTABLE* wt)
{
    if (started(wt)) {
        releaseBuffers(*wt);
    }
    return kOk;
}
