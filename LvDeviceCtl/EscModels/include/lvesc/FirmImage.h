// The host-side image processor of the ESC-command models: turns one face's raw scanner
// lines, block by block, into the page the scan job receives (one baseline JPEG stream per
// face, or raw lines).
#pragma once

#include "lvcore/BandJpeg.h"
#include "lvesc/EscRecords.h"
#include "lvesc/LvDevCtlK230_AutoBuffer.h"
#include "lvesc/LvDevCtlK230_LoopBuffer.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

/// Image memory handed between the pipeline steps.
using FirmImageBuffer = std::unique_ptr<std::uint8_t[]>;

/// One per device object, shared by both faces: the front and the back imaging thread call
/// ExecImageProc at the same time, each with its own face (0 front, 1 back), its own loop
/// buffer and its own auto buffer; every per-face member is a pair indexed by the face. The
/// device class calls SetScanModes before a scan and EndSheet after the imaging threads of a
/// sheet have ended, never while they run.
class FirmImage
{
public:
    FirmImage();
    ~FirmImage();
    FirmImage(const FirmImage&) = delete;
    FirmImage& operator=(const FirmImage&) = delete;

    /// Per scan: over-scan, automatic length detection, and the connected model's hardware
    /// type (22, the K6400, also applies the user's Y magnification).
    void SetScanModes(bool overScan, bool autoLengthDetect, std::uint8_t hardwareType);

    /// Produces one block of output lines into the face's auto buffer. `block` and `page` are
    /// updated in place (the block's lines delivered; the page's length when it ends early).
    /// `tables` may be null unless control->ucCompArg is 8. Results (lv::esc): kImageBlockDone,
    /// kImagePageEnded (this call ended the page), kImageCancelled, kImageNoMemory,
    /// kImageMissingArgument, kImageFailed. Every buffer the call allocates is freed before
    /// it returns.
    [[nodiscard]] std::int32_t ExecImageProc(
        int face, LvDevCtlK230_LoopBuffer* loop, _vortan_image_info* source,
        const K230_PARA_FROM_EEPROM* corrections, LvDevCtlK230_AutoBuffer* out,
        _vortan_image_info* block, const K230_CONTROL_PARA* control, _vortan_image_info* page,
        const Vortan_SEND_JPEGQ_DATA* tables, bool last);

    /// Imaging thread, after the last block of its face: fixes the page length both faces end
    /// at, unless the other face fixed it first.
    void RecordEndLength(std::uint32_t pageLength);
    /// The page length fixed by the face that ended first; 0 while none has.
    std::uint32_t EndLength() const;
    /// Device class, after the imaging threads of a sheet have ended: forgets the page
    /// length, ends the band contexts still open and closes the compressors. 0, or -1002 when
    /// the last context it ended was damaged.
    [[nodiscard]] std::int32_t EndSheet();

    /// The valid area of `working.dwLength` lines (lines working.dwBytePerLine apart) after
    /// the face's X offset and X magnification; *result gets its geometry. Null when memory
    /// runs out.
    FirmImageBuffer ExtractValidArea(int face, const std::uint8_t* lines,
                                     _vortan_image_info working,
                                     const K230_PARA_FROM_EEPROM* corrections,
                                     _vortan_image_info* result);
    /// `target.dwBytePerLine` x `target.dwLength` bytes resampled from source through the two
    /// maps (target.dwWidth floats per row each). Null when memory runs out or the remap
    /// refuses its arguments.
    FirmImageBuffer RemapImg(const std::uint8_t* source, _vortan_image_info sourceGeometry,
                             const float* xMap, const float* yMap, _vortan_image_info target);
    /// Bilinear remap of three- and one-channel 8-bit images: destination pixel (x, y) is
    /// sampled at (xMap[y * xStep + x], yMap[y * yStep + x]) relative to the region's origin.
    /// Positions outside the region take its nearest edge pixel. lv::esc::kRemapOk, or
    /// kRemapBadArgument for a null image or map, a size below 1, a step too small for its
    /// rows, or a region outside the source.
    static int DoRemap_8u_C3R_Linear(const std::uint8_t* source, IppiSize sourceSize,
                                     int sourceStep, IppiRect region, const float* xMap,
                                     int xMapStep, const float* yMap, int yMapStep,
                                     std::uint8_t* destination, int destinationStep,
                                     IppiSize destinationSize);
    static int DoRemap_8u_C1R_Linear(const std::uint8_t* source, IppiSize sourceSize,
                                     int sourceStep, IppiRect region, const float* xMap,
                                     int xMapStep, const float* yMap, int yMapStep,
                                     std::uint8_t* destination, int destinationStep,
                                     IppiSize destinationSize);

    /// Colour-fringe limiter of a packed RGB block (geometry's dwWidth x dwLength): replaces
    /// *image by a new buffer and returns true, or leaves it and returns false when memory
    /// runs out. `face` only marks the event records.
    bool AdjustSAT_2(FirmImageBuffer* image, const _vortan_image_info* geometry, int face);
    /// Integer HLS: hue 0-1535 (256 per 60 degrees), lightness 0-255, saturation 0-256.
    static bool RGB2HLS_INT(const int* rgb, int* hls);
    static bool RGB2HLS_S_INT(const int* rgb, int* saturation);
    static bool HLS2RGB_INT(int* rgb, const int* hls);

    /// One block of output lines as the next band of the face's JPEG stream, left in the
    /// face's work buffer (*size bytes). Writes the band's lines into block->dwLength and may
    /// round page->dwLength down to a multiple of 8. 0, -2 (no memory), -99.
    [[nodiscard]] std::int32_t CreateJpegStream(int face, const std::uint8_t* image,
                                                const K230_CONTROL_PARA* control,
                                                _vortan_image_info* extended,
                                                _vortan_image_info* block, _vortan_image_info* page,
                                                bool last, const Vortan_SEND_JPEGQ_DATA* tables,
                                                std::uint32_t* size);
    /// The face's data ended before the block was complete: shortens the block (0) or closes
    /// the page with the lines already produced (3); -99 on failure.
    [[nodiscard]] std::int32_t TransEndImage(
        int face, LvDevCtlK230_LoopBuffer* loop, const _vortan_image_info* source,
        LvDevCtlK230_AutoBuffer* out, _vortan_image_info* block, _vortan_image_info* extended,
        _vortan_image_info* page, const K230_CONTROL_PARA* control,
        const K230_PARA_FROM_EEPROM* corrections, const Vortan_SEND_JPEGQ_DATA* tables,
        const std::uint8_t* lines, unsigned long bytesRead);
    /// One imaging event in the system log (tag "K230M"): the first value, the packed word
    /// kind << 24 | face << 16 | code, then the further values up to the first -1 (at most
    /// four). True when the system log took it.
    bool ImageEvtLog(int face, std::uint32_t code, int kind, std::int32_t first,
                     std::initializer_list<std::int32_t> more = {});

    /// Tests: the resampling map named (1 the x map, 2 the y map; 0 none) cannot be had, as
    /// when memory runs out.
    void setMapFailureForTesting(int map) { m_mapFailureForTesting = map; }

protected:
    /// What a model's engine does differently along the same pipeline.
    struct Variant
    {
        const char* name;               // the class name of the trace marks
        bool alwaysUserYMagnification;  // else only on the K6400
        bool shiftedGrid;               // sub-pixel grid for 300 dpi scaled down, maps clamped
        bool sideMargin;                // window at a fixed side margin, not the centred path
        bool roundsLines;               // JPEG line counts down to multiples of 8
    };
    explicit FirmImage(const Variant& variant);

private:
    bool bothModeFlags() const { return m_byOverScanMode != 0 && m_byAutoLengthDetect != 0; }
    /// Line counts stay as they are: the variant never rounds, or both mode flags are set.
    bool keepsLineCounts() const { return !m_variant.roundsLines || bothModeFlags(); }
    /// The text of a trace mark: the variant's class name, then `rest`.
    std::string markText(const char* rest) const;
    double yScale(int face, const _vortan_image_info& source, const _vortan_image_info& target,
                  const K230_PARA_FROM_EEPROM& corrections) const;
    std::int32_t openBandStream(int face, const std::uint8_t* image, Rect bounds,
                                const K230_CONTROL_PARA& control,
                                const Vortan_SEND_JPEGQ_DATA* tables);
    bool closeBandStream(int face);
    struct FaceScratch;  // a face's block memory, kept from block to block
    std::int32_t execBlock(int face, LvDevCtlK230_LoopBuffer* loop, _vortan_image_info* source,
                           const K230_PARA_FROM_EEPROM* corrections, LvDevCtlK230_AutoBuffer* out,
                           _vortan_image_info* block, const K230_CONTROL_PARA* control,
                           _vortan_image_info* page, const Vortan_SEND_JPEGQ_DATA* tables,
                           bool last);

    std::uint8_t* m_pWorkBuf[2] = {};  // each face's band output, grown on demand
    std::uint32_t m_cbWorkBuf[2] = {};
    std::uint32_t m_dwEndLength = 0;  // guarded by m_ImgEndLengthCheck_CriticalSectionRegist
    FIJPGCONV_CONTEXT* m_hJpeg[2] = {};
    ComponentInstance m_myComponent[2] = {};
    mutable std::mutex m_ImgEndLengthCheck_CriticalSectionRegist;
    std::uint8_t m_byOverScanMode = 0;
    std::uint8_t m_byAutoLengthDetect = 0;
    std::uint8_t m_ucHardWareType = 0;
    std::unique_ptr<FaceScratch> m_scratch[2];
    Variant m_variant;
    int m_mapFailureForTesting = 0;
};
