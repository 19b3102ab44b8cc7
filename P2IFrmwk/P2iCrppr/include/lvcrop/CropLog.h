// The crop engine's tuning log: P2iCrppr.log with one block per engine call, timed,
// information and error records, and BMP dumps of the page and of each detection stage.
// Everything is off unless the image-test preferences switch it on; LogModeInit reads them
// once per page. Engine thread only; the state is process-wide and unguarded.
#pragma once

#include "lvcrop/CropTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Settings of the log and of the detection, read by LogModeInit.
extern std::int32_t g_iLogMode;    // 0 off, 1 text, 2 + input dump, 3 + records, 4 + stage dumps
extern std::int32_t g_iLogMax;     // documents kept in one cycle of the log
extern std::int32_t g_iLogCount;   // number of the current document, 1 .. g_iLogMax
extern std::int32_t g_DoGetDoc2;   // the fallback detection may run
extern std::int32_t g_DoModLine;   // the outline check runs
extern std::int32_t g_DoYokosuji;  // stripe damping in the K6200 edge images
extern std::string g_szLogPath;    // the log folder, ending in "IPLog/"

// Time stamps in microseconds: freq is the clock at set-up, the others count from it.
extern std::uint32_t freq;
extern std::int32_t nBeforeTime;
extern std::int32_t nAfterTime;
extern std::int32_t nTimeFuncSt;

// Tags of LogWrite records.
inline constexpr const char* kLogTimeStart = "[TIME_S]";
inline constexpr const char* kLogTimeEnd = "[TIME_E]";
inline constexpr const char* kLogInfo = "[INFO]";
inline constexpr const char* kLogError = "[ERROR]";

/// Longest log folder setting, terminator included.
inline constexpr std::size_t kMaxLogPathBytes = 230;

/// Reads the settings; 1 when done and, with logging on, the log folder exists; 0 when the
/// folder setting is too long or the folder cannot be made (the caller keeps logging off).
[[nodiscard]] int LogModeInit();

/// Integer of the image-test preferences, def when there is no host. fileName is not read.
int CrpprGetPrivateProfileInt(const char* section, const char* key, int def, const char* fileName);
/// String of the image-test preferences into out (size bytes, cleared first); 0 found, -1
/// def copied. fileName is not read.
int CrpprGetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 unsigned long size, const char* fileName);

/// 0 when the absolute path names a folder afterwards (made when missing, one level only);
/// -1 for an empty or relative path or when it cannot be made.
int CreateDirectory(const char* path);

/// One record: tag, source unit, source line, message. 1, or 0 when the log cannot be opened.
/// Does not test the level: callers write records at level 3 or more.
int LogWrite(const char* tag, const char* unit, int line, const char* message);

// Text blocks of the engine's entries: 1 (also when logging is off), 0 when the log cannot
// be opened.
int GetDocPos_LogInput(const _P2IIMG* page, const _P2IGDPINFO* info, const _P2IIMG* reserved,
                       const _P2IDOCPOS* pos);
int GetDocPos_LogResult(std::int32_t result, const _P2IDOCPOS* pos);
int CropImg_LogInput(const _P2IIMG* page, const _P2ICRPINFO* crop, const _P2IIMG* out);
int CropImg_LogResult(std::int32_t result, const _P2IIMG* out);
int CropFree_LogInput();

/// Writes img to the log folder under name when img and its pixels exist; 1.
int LogImage(const _P2IIMG* img, const char* name);
/// Annotated dumps on a 24-bit copy: lines, corners (upward frame), edge points (each list
/// may be null). 1, or 0 when the copy cannot be allocated.
int LogImageLine(const _P2IIMG* img, const _STRTLINE* lines, int count, const char* name);
int LogImagePoint(const _P2IIMG* img, const tagPOINT corners[4], const char* name);
int LogImageEdge(const _P2IIMG* img, const EdgeList* first, const EdgeList* second,
                 const EdgeList* third, const EdgeList* fourth, const char* name);
/// Cross of four pixels around (x, row) in colour index 0 black, 1 red, 2 green, 3 blue,
/// 4 yellow, 5 cyan, 6 magenta, white above; only on a 24-bit image.
void LogImageEdgeDot(_P2IIMG* img, int x, int row, int colour);

/// Windows BMP of a 1, 8, 24 or 32-bit image (32-bit written as 24); 1 written, 0 when the
/// file cannot be created, the depth is another or memory runs out.
int BmpWrite(const _P2IIMG* img, const char* path);
/// Reads a 1, 8 or 24-bit BMP into img with a new pixel buffer (free with delete[]); 1, or 0.
int BmpRead(_P2IIMG* img, const char* path);

/// 0 and the opened file, or -1.
int fopen_s(std::FILE** file, const char* path, const char* mode);
/// Formats and prints to the standard output; format is always the engine's own literal.
void TRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));
