// JPEG page data: compression of pages, decoding into pages, the header walk, the two-face
// split, the height patch and JPEG page files with the creator comment.
//
// Results: 0, -50 bad argument or unreadable data, -37 no free file name, -108 out of memory,
// -4960 other failure, 9 when the compressor fails; file-system codes from file creation.
#pragma once

#include "lvcore/LVIMG.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

/// Compressed JPEG data handed between the routines; free with DisposeJpegHandle.
using JpegHandle = std::vector<std::uint8_t>*;
void DisposeJpegHandle(JpegHandle handle);

/// Set by the device objects from the compressor's thread-safety; while false every
/// compression runs inside one process-wide critical region. The compressor here is
/// thread-safe, so it starts true.
extern std::atomic<bool> gQTThreadSafe;
/// The process-wide critical region every compressor user enters while gQTThreadSafe is
/// false (page writers and the band builders of the imaging threads alike).
extern std::mutex gCriticalSectionRegist;

/// Largest page a JPEG may decode into.
inline constexpr std::uint64_t kMaxJpegPageBytes = kMaxLVIMGBytes;

/// Compresses the page (gray pages as one-component JPEG) at quality 0-1024 into a new handle
/// in *out, with the JFIF density of desc and the creator comment; desc->dataSize = its length.
/// imageType must be 0, 1 or 2. 0, -50, or 9 (nothing in *out) when compression fails.
[[nodiscard]] std::int32_t QTJPEG_CompressJPEG(const LVIMG* page, ImageDescription* desc,
                                               std::uint32_t quality, std::uint16_t imageType,
                                               JpegHandle* out);
/// Header walk into a new description (*outDesc) and decode into a new page (*outPage); both
/// the caller's, both null on failure. hRes and vRes hold the JFIF density in 16.16.
[[nodiscard]] std::int32_t QTJPEG_ReadJPEG(const std::uint8_t* data, std::uint32_t length,
                                           ImageDescription** outDesc, LVIMG** outPage);
/// Decodes data whose description is known (from QTJPEG_SplitJPEG); desc->dataSize = length.
/// -50 when the data does not match the description.
[[nodiscard]] std::int32_t QTJPEG_ReadSplitedJPEG(const std::uint8_t* data, std::uint32_t length,
                                                  ImageDescription* desc, LVIMG** outPage);
/// On entry *position is the data length; on return the position of the first entropy-coded
/// byte behind the scan header (or where the walk ended). halveWidth writes half the width
/// into every frame header.
[[nodiscard]] std::int32_t QTJPEG_ReadJPEGHeader(std::uint8_t* data, std::uint32_t* position,
                                                 ImageDescription* desc, bool halveWidth);
/// Frame header at *position (just behind the marker); *position moves past the segment.
[[nodiscard]] std::int32_t QTJPEG_HandleSOFMarker(std::uint8_t* data, std::uint32_t length,
                                                  std::uint32_t* position, ImageDescription* desc,
                                                  bool halveWidth);
/// Application segment at *position (just behind the marker); *position moves on and *jfxx
/// is set by a JFIF extension segment.
[[nodiscard]] std::int32_t QTJPEG_HandleAPPOMarker(std::uint8_t marker, const std::uint8_t* data,
                                                   std::uint32_t length, std::uint32_t* position,
                                                   ImageDescription* desc, bool* jfxx);
/// Splits a double-width stream whose restart intervals alternate between the faces: the
/// first face replaces *data0 (realloc'ed), the second is a new malloc'ed *data1. One new
/// description of the half width serves both (*outDesc). On failure *data0 is unchanged in
/// size but its bytes are no longer usable, *data1 and *outDesc are null.
[[nodiscard]] std::int32_t QTJPEG_SplitJPEG(std::uint8_t** data0, std::uint8_t** data1,
                                            std::uint32_t* length0, std::uint32_t* length1,
                                            ImageDescription** outDesc);
/// Writes lines into the number-of-lines field of every frame header before the scan header.
[[nodiscard]] std::int32_t QTJPEG_ChangeHeight(std::uint8_t* data, std::uint32_t length,
                                               std::uint16_t lines);
/// *position just behind the first `marker` before the scan header and *segmentLength the
/// word there; both 0 when there is none. -50 for a zero marker, null data or outputs, zero
/// length, or a segment that runs past the data.
[[nodiscard]] std::int32_t QTJPEG_FindJPEGMarker(std::uint8_t marker, const std::uint8_t* data,
                                                 std::uint32_t length, std::uint32_t* position,
                                                 std::uint32_t* segmentLength);
/// Writes the data to *url with the creator text as its comment (replacing the comment, or
/// inserted behind the APPn segments when there is none). A taken name is numbered
/// name000.jpg to name254.jpg (*url updated); -37 when none is free. An existing file is
/// never replaced. The file appears under its name whole and synced (written beside it
/// first). On failure nothing is left on disk, *data is disposed and cleared.
[[nodiscard]] std::int32_t QTJPEG_SaveImgFile(JpegHandle* data, std::uint32_t length,
                                              std::uint16_t imageType, std::filesystem::path* url);
/// QTJPEG_CompressJPEG, then QTJPEG_SaveImgFile; the data is disposed afterwards.
[[nodiscard]] std::int32_t WriteLVIMGToJPEG(const LVIMG* page, ImageDescription* desc,
                                            std::uint32_t quality, std::uint16_t imageType,
                                            std::filesystem::path* url);
