// Stand-in for the internal one-character recogniser until that recogniser is built: it
// starts and ends cleanly and reads no character ("no result"), so a strip judged with
// recogniser selector 0 stays undecided.
#include "CharRecogniser.h"

namespace lv::dudoru {

namespace {
constexpr int kNoResult = -41;
}

int startInternalRecogniser(unsigned char* /*work*/) { return 0; }

int endInternalRecogniser(const char* /*learningDictionary*/, unsigned char* /*work*/) { return 0; }

int readInternal(const std::uint8_t* /*data*/, int /*bpl*/, int /*x1*/, int /*y1*/, int /*x2*/,
                 int /*y2*/, std::uint32_t /*category*/, unsigned char* /*work*/,
                 std::uint16_t /*codes*/[10], int* count, int* distance)
{
    if (count != nullptr) {
        *count = 0;
    }
    if (distance != nullptr) {
        *distance = 0;
    }
    return kNoResult;
}

}  // namespace lv::dudoru
