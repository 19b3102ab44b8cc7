// Page image services: the QD entry points through which device page processing applies
// image operations to a page and its description.
//
// Results: 0; -50 bad argument; -41 memory full; -4960 other failure; image-library codes
// (-1003 unsupported depth). Output pages are new records the caller disposes; null on
// failure. They run on the transfer thread of the device object; none takes a lock.
#pragma once

#include "lvcore/LVIMG.h"

#include <atomic>
#include <cstdint>
#include <memory>

/// Depth-judgement selector from the Info.plist key "DepthFunction" (set at start-up).
extern std::atomic<std::uint8_t> g_nBestDepthFunction;
/// Handle of the rotation library while it is loaded (set by the application at start-up).
extern std::atomic<void*> g_hRotationLibrary;

[[nodiscard]] std::int32_t QDGray2TimeScale(const LVIMG* page, ImageDescription* desc, LVIMG** out,
                                            std::int32_t* libraryResult);
[[nodiscard]] std::int32_t QDIsWhitePage(const LVIMG* page, const ImageDescription* desc,
                                         std::int32_t lines, std::int32_t* result);
[[nodiscard]] std::int32_t QDIsWhitePage2(const LVIMG* page, const ImageDescription* desc);
/// Judged depth 1, 8 or 32; 32 for any failure.
[[nodiscard]] std::int32_t QDGetColorMode(const LVIMG* colour, const ImageDescription* desc,
                                          const LVIMG* gray, const ImageDescription* grayDesc,
                                          std::int32_t grayOption, std::int32_t mode,
                                          std::int32_t level);
[[nodiscard]] std::int32_t QDGray2Mono(const LVIMG* page, ImageDescription* desc, LVIMG** out,
                                       std::int32_t level, std::int32_t* libraryResult);
/// Skew angle in degrees; *needDeskew false outside -5.3..5.3 or when none is measurable.
[[nodiscard]] std::int32_t QDNeedKatamuki(const LVIMG* page, const ImageDescription* desc,
                                          double* angle, bool* needDeskew);
/// Quarter turn by exactly 90, 180 or 270 degrees; any other angle does nothing (0).
[[nodiscard]] std::int32_t QDRotate_f(const LVIMG* page, ImageDescription* desc, LVIMG** out,
                                      double angle);
/// Bilinear rotation about the centre onto a white page of the same size; positive angles
/// turn counter-clockwise. A 1-bit page comes back as an 8-bit gray page labelled 8.
[[nodiscard]] std::int32_t QDRotate(const LVIMG* page, const ImageDescription* desc, LVIMG** out,
                                    double angle);
/// As QDRotate on a canvas grown to contain *rect, which is moved into the new canvas's
/// coordinates. -4960 for a null rect.
[[nodiscard]] std::int32_t QDRotateEx(const LVIMG* page, const ImageDescription* desc, LVIMG** out,
                                      double angle, Rect* rect);
namespace lv::core {

/// The part of QDRotateEx's turned page that is kept: draws into `kept` the pixels of the
/// grown canvas from column rect->left and row rect->top (as QDRotateEx rewrites *rect),
/// kept->width columns and kept->height rows, the very pixels QDRotateEx gives there, without
/// making the whole turned page. `kept` is the caller's, of the turned page's depth (8 for 1-bit
/// and gray pages). 0 with *rect rewritten; -4960 for a null or unusable argument or a part
/// reaching past the canvas, -41 when a 1-bit page's gray copy cannot be made; *rect and
/// `kept` are untouched then.
[[nodiscard]] std::int32_t rotateKeptPart(const LVIMG* page, const ImageDescription* desc,
                                          double angle, Rect* rect, LVIMG* kept);

}  // namespace lv::core

[[nodiscard]] std::int32_t QDCreateThumbNailImg(const LVIMG* page, const ImageDescription* desc,
                                                LVIMG** out);
[[nodiscard]] std::int32_t QDPreviewZoomImg(const LVIMG* page, const ImageDescription* desc,
                                            LVIMG** out, std::uint32_t* basis);
namespace lv::core {

/// QDPreviewZoomImg's preview of a page made from the page's rows as a pass that finishes
/// them hands them on, so that the preview does not read the page again: set up from the
/// page and its description as they will be once the rows are final, fed every row in order,
/// then asked for the preview, which is byte for byte what QDPreviewZoomImg would make of the
/// page then. Serves box reductions of 32-bit and 8-bit pages (up to 64 x 64); where it does
/// not serve, or anything went amiss, the caller makes the preview with QDPreviewZoomImg.
class PreviewFromRows
{
public:
    PreviewFromRows(const LVIMG* page, const ImageDescription* desc);
    ~PreviewFromRows();
    PreviewFromRows(const PreviewFromRows&) = delete;
    PreviewFromRows& operator=(const PreviewFromRows&) = delete;

    /// Whether it is set up to make the preview from the rows.
    [[nodiscard]] bool usable() const;
    /// Rows first .. first + count - 1 of the page in their final bytes (the page's rowBytes
    /// apart); a row out of turn spoils the preview.
    void add(const std::uint8_t* rows, std::int32_t first, std::int32_t count);
    /// add() as a plain callback (context: the PreviewFromRows).
    static void addRows(const std::uint8_t* rows, std::int32_t first, std::int32_t count,
                        void* context);
    /// The preview (the caller disposes of it) with *basis as QDPreviewZoomImg sets it, when
    /// every row came in order and the page and its resolutions are still those it was set up
    /// for; else null. Once only.
    [[nodiscard]] LVIMG* take(const LVIMG* page, const ImageDescription* desc,
                              std::uint32_t* basis);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace lv::core

[[nodiscard]] std::int32_t readBitmapInfoByDepth(const LVIMG* page, BitmapInfo* info,
                                                 std::int32_t depth);

/// Forwarders to the rotation library's exports of the same names, looked up at every call;
/// -4960 (output untouched) when the library or the export is missing. The results are the
/// low 16 bits of the library's, sign-extended. DeskewImageWithIPPEx rewrites *rect into the
/// turned page's frame, as QDRotateEx does.
std::int32_t DeskewImageWithIPP(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                std::int32_t mode, bool flag);
std::int32_t DeskewImageWithIPPEx(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                  std::int32_t mode, bool flag, Rect* rect);
/// The library's DeskewImageInPlaceWithIPP: DeskewImageWithIPP's turn drawn into the page
/// itself; nonzero (the page untouched but for a failed turn) when the caller should turn it
/// onto a canvas with DeskewImageWithIPP instead. drawn(row, y, context), when given, gets
/// each turned row once its bytes are final, from the threads that draw the page.
using DeskewDrawnRow = void (*)(const std::uint8_t* row, std::int32_t y, void* context);
std::int32_t DeskewImageInPlaceWithIPP(LVIMG* page, ImageDescription* desc, double angle,
                                       std::int32_t mode, bool flag, DeskewDrawnRow drawn = nullptr,
                                       void* context = nullptr);
std::int32_t RotateImageWithIPP(LVIMG* page, ImageDescription* desc, LVIMG** out, double angle,
                                std::int32_t mode);
/// The same for the library's DeskewKeptPartWithIPP: DeskewImageWithIPPEx's turned page drawn
/// only where *rect (rewritten) covers it, into the caller's `kept` page of that size.
std::int32_t DeskewKeptPartWithIPP(LVIMG* page, ImageDescription* desc, LVIMG* kept, double angle,
                                   std::int32_t mode, bool flag, Rect* rect);
