// The page engine's internal one-character recogniser (recogniser selector 0): the
// character recogniser over the main dictionary installed with the main bundle, its work
// table in the engine's work area.
#include "CharRecogniser.h"

#include "lvdudoru/Dudoru.h"
#include "lvonechar/OneChar.h"

#include <string>

namespace lv::dudoru {

namespace {

constexpr int kNoResult = -41;
constexpr int kStartFailed = -1;
constexpr int kNoMemory = -2;
constexpr int kFailure = -3;

// the engine's work area is the recogniser's work table
static_assert(kRecWorkTableBytes == kKtjWorkBytes);

REC_WORKTABLE* table(unsigned char* work) { return reinterpret_cast<REC_WORKTABLE*>(work); }

}  // namespace

int startInternalRecogniser(unsigned char* work, const char* learningDictionary)
{
    const std::string dictionary = lv::onechar::mainDictionaryPath().string();
    const std::int32_t r = rec_pro_start(dictionary.c_str(), 0, learningDictionary, table(work));
    if (r == lv::onechar::kOutOfMemory) {
        return kNoMemory;
    }
    return r == 0 ? 0 : kStartFailed;
}

int endInternalRecogniser(const char* learningDictionary, unsigned char* work)
{
    return rec_pro_end(1, learningDictionary, table(work));
}

int readInternal(const std::uint8_t* data, int bpl, int x1, int y1, int x2, int y2,
                 std::uint32_t category, unsigned char* work, std::uint16_t codes[10], int* count,
                 int* distance)
{
    // the sample is its own line: it is read on its own, horizontally
    (void)rec_strinf_set(x1, y1, x2, y2, 0, table(work));
    std::int32_t n = 0;
    std::int32_t status = 0;
    std::int32_t dist = 0;
    const std::int32_t r = rec_pro_onechar(data, bpl, x1, y1, x2, y2, codes, &n, &status, &dist,
                                           static_cast<std::int32_t>(category), 0, table(work));
    *count = n;
    *distance = dist;
    if (r != 0) {
        return kFailure;
    }
    return n > 0 ? 0 : kNoResult;
}

}  // namespace lv::dudoru
