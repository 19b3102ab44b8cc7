// The carrier-sheet plug-in's diagnostics: the uniting log (lines and step images in the log
// folder, switched by "LOG_MODE" of the plug-in's domain) and the input log of the image
// test mode (switched by the image-test preferences).
//
// Module-wide state, used by one thread at a time (one page at a time):
//   g_uniteLogMode   the uniting log switch as each unit last read it: 1 or more writes the
//                    lines of "p2iunite.log", 2 or more also the step images
//   g_iLogMode, g_iLogMax, g_iLogCount, g_szLogPath
//                    the image-test input log: mode, largest record number, next record
//                    number (kept across calls, wrapping after g_iLogMax) and its folder
// Nothing written here ever changes a processing result; files that cannot be written are
// skipped.
#pragma once

#include "lvimg/CABitmap.h"
#include "lvimg/P2IIMG.h"
#include "lvp2i/UniteRecords.h"

#include <cstdint>
#include <filesystem>

namespace lv::p2i {

inline constexpr std::size_t kLogPathBytes = 230;

extern int g_uniteLogMode;
extern int g_iLogMode;
extern int g_iLogMax;
extern int g_iLogCount;
extern char g_szLogPath[kLogPathBytes];

/// Reads "LOG_MODE" of "COMMON" from the domain into g_uniteLogMode and returns it.
int readUniteLogMode();

/// The folder of the uniting log and its step images (the user's log folder).
std::filesystem::path uniteLogFolder();

/// With g_uniteLogMode 1 or more: "%s\n" appended to "p2iunite.log".
void DebugText(const char* text);
/// With g_uniteLogMode 1 or more: "%s  %ld\n" with the microsecond counter's low 32 bits.
void DebugTime(const char* text);
/// With g_uniteLogMode 2 or more: the image as a BMP file of that name in the log folder.
void DebugImage(const _P2IIMG& image, const char* name);
void DebugImage(const CABitmap& image, const char* name);

/// The microsecond counter's low 32 bits minus start.
std::uint32_t GetTimeCounter(std::uint32_t start);
/// Writes the image's pixels as an uncompressed BMP file; 0, -50 for a null argument, -1 when
/// the file was not written.
std::int32_t BmpWrite(const _P2IIMG* image, const char* path);

/// Dumps of records appended to the uniting log (DebugImageInf) or to the given file.
void DebugImageInf(const p2iunite_ImageControlInf& record);
void outputCABitmapImageInf(const CABitmap& bitmap, const char* path);
void outputP2IIMGImageInf(const _P2IIMG& image, const char* path);
void outputP2iunite_ImageInf(const p2iunite_Image& image, const char* path);
/// Do nothing.
void leak();
void leakdump();

/// The image-test input log's settings, read afresh: 1, or 0 when the folder name does not
/// fit its buffer or the folder cannot be made (the caller then turns the log off).
int LogModeInit();
/// Records one input image in the image-test input log; 1, or 0 when the image is null or the
/// log file cannot be opened.
int ProcessCS_LogInput(const _P2IIMG* image);

}  // namespace lv::p2i
