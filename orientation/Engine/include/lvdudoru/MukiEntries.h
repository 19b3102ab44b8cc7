// The entry points of the OCR control library that the orientation engine calls, the slots
// they are bound into at the engine start, and what the application core tells the engine
// about the OCR engines it started.
//
// Records cross by pointer in the host's byte order, laid out by their fields.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>

/// Candidate of a one-character reading: the code (most significant byte first in memory,
/// so that the engine's byte swap gives the code's value: 0x82A0 for the Shift_JIS bytes
/// 82 A0, 0x0048 for "H") and its distance (smaller is closer).
struct MUKI_CANDIDATE
{
    std::uint16_t code;
    std::uint16_t distance;
};

/// Result record of a one-character reading: the capacity of the candidate array (10),
/// the array, then five words of which the first is the score.
struct MUKI_CHAR_RESULT
{
    std::uint16_t count;
    MUKI_CANDIDATE* candidates;
    std::uint32_t words[5];
};

/// The sample box handed as the space-size record.
struct MUKI_SPACE_SIZE
{
    std::uint16_t xmin;
    std::uint16_t ymin;
    std::uint16_t xmax;
    std::uint16_t ymax;
};

/// The character picture, passed by value: resolution, bytes per line, rows, the 1-bit
/// pixels (top row first, most significant bit first, 1 black) and the sample box.
struct MUKI_CHAR_IMAGE
{
    std::uint16_t dpi;
    std::uint16_t bpl;
    std::uint16_t rows;
    std::uint16_t pad;
    std::uint8_t* data;
    std::uint16_t xmin;
    std::uint16_t ymin;
    std::uint16_t xmax;
    std::uint16_t ymax;
    std::int32_t unused;
};

/// The reading parameters, passed by value: the first word is 0, then 0, the character
/// category word with 0x80030000 added, and two zero words.
struct MUKI_CHAR_PARAM
{
    std::uint8_t direction;
    std::uint8_t reserved[3];
    std::uint32_t option;
    std::uint32_t category;
    std::uint32_t words[2];
};

/// SetLangAndEngine(language mode) -> 0 or the library's code.
using SetLangAndEngineFn = int (*)(int language);
/// ExecMuki_Layout_analisys(page, not read, out degrees 0/90/180/270 or -1) -> 0, 1 or 6.
using ExecMukiLayoutFn = int (*)(_P2IIMG* page, int unused, int* degrees);
/// ExecMuki_OneChar(picture, parameters, space-size record, result) -> 0 or the
/// recogniser's code.
using ExecMukiOneCharFn = int (*)(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param,
                                  MUKI_SPACE_SIZE* space, MUKI_CHAR_RESULT* result);

/// The slots, bound at the engine start; null while unbound.
extern SetLangAndEngineFn funcSetLangAndEngine;
extern ExecMukiLayoutFn funcExecMuki;
extern ExecMukiOneCharFn funcExecMuki2;

/// Binds "SetLangAndEngine", "ExecMuki_Layout_analisys" and "ExecMuki_OneChar" of an opened
/// OCR control library (lvplat/DynamicLibrary.h handle): 0, or -1004 when the handle is
/// null or a name is missing (the slots are then all cleared).
int dudoru_bind_ocrhub(void* module);
/// Clears the slots.
void dudoru_unbind_ocrhub();

/// The application core's knowledge of the OCR engines, set at each engine start.
struct MukiOcrState
{
    bool ABBYY_exist = false;            // the European engine was started
    std::uint32_t g_nEGInUseNumber = 0;  // installed engines; bit 4: the outside library
};
MukiOcrState& muki_ocr_state();
