// The page engine's internal one-character recogniser (recogniser selector 0): start with
// its dictionary, one character, end.
#pragma once

#include <cstdint>

namespace lv::dudoru {

/// Loads the main dictionary (and the learning dictionary when it exists) into the work
/// area (12,288 bytes): 0; -1 a dictionary cannot be read; -2 out of memory.
int startInternalRecogniser(unsigned char* work, const char* learningDictionary);
/// Releases what the work area holds; 0.
int endInternalRecogniser(const char* learningDictionary, unsigned char* work);
/// Reads the character in the box (inclusive) of a 1-bit picture: 0 with up to 10 codes;
/// -21 out of memory; -41 or -42 no result; other negatives a failure.
int readInternal(const std::uint8_t* data, int bpl, int x1, int y1, int x2, int y2,
                 std::uint32_t category, unsigned char* work, std::uint16_t codes[10], int* count,
                 int* distance);

}  // namespace lv::dudoru
