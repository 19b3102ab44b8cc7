// Horizontal distortion correction of the scan lines of the 8830 family: every line is
// resampled so that each output pixel lies where the sheet point really was. The position
// error is a polynomial of the distance from a centre pixel of the 5312-pixel, 600-dpi sensor
// line, one per face.
//
// Layers: a lens table per side (CDistorCorrectTbl), a line corrector per side
// (CDistorCorrect and its gray/RGB, bilinear/bicubic leaves) that precomputes source pixels
// and weights, and the plain functions over two process-wide slots per kind.
//
// Threads: the slots are process-wide and unguarded; one scan's image processing at a time.
// Each side's slots belong to one thread at a time: while a sheet's back goes through its
// steps beside the front, only QDDistInitSide() remakes a side, and only its own. Nothing
// throws.
#pragma once

#include "lvcore/LVIMG.h"

#include <atomic>
#include <cstdint>
#include <vector>

/// Seven coefficients in 1/10000, highest power first.
struct DistorFactor
{
    std::int32_t f[7] = {};
};

using enumDistorXferWidthMode = std::int32_t;  // 0: start shift applied; 1: corrected width
using enumDistorInterp = std::int32_t;         // 1 bilinear, any other value bicubic
using enumPixelType = std::int32_t;            // 1 gray (8 bits), 0 RGB (x, R, G, B)

inline constexpr std::uint32_t kDistorSensorPixels = 5312;  // 600-dpi sensor line

/// G(x) in double precision.
double Distor_G(const std::int32_t f[7], double x);

/// Bytes per row of a page image of this width and depth (16-byte rows).
std::uint32_t GetBytesPerLineAlign(std::uint32_t width, std::int32_t depth);

class CDistorCorrectTbl
{
public:
    CDistorCorrectTbl() = default;
    virtual ~CDistorCorrectTbl();
    CDistorCorrectTbl(const CDistorCorrectTbl&) = delete;
    CDistorCorrectTbl& operator=(const CDistorCorrectTbl&) = delete;

    /// Builds the table (entries with |G| >= 2 hold 1.0); false when out of memory.
    bool MakeTbl(const DistorFactor* factor, unsigned long centre);
    /// Copies coefficients and centre without building.
    bool SetFactor(const DistorFactor* factor, unsigned long centre);
    bool Cleanup();

    std::int32_t m_factor[7] = {};
    std::uint32_t m_centre = 0;
    std::uint32_t m_length = 0;
    float* m_table = nullptr;
};

class CDistorCorrect
{
public:
    explicit CDistorCorrect(CDistorCorrectTbl* table) : m_pTbl(table) {}
    virtual bool AllocImageWorkArea(unsigned long size) = 0;
    virtual bool CleanupImageWorkArea() = 0;
    virtual ~CDistorCorrect();
    /// Corrects `lines` rows of 16-byte-aligned page rows from src into dst.
    virtual bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) = 0;
    CDistorCorrect(const CDistorCorrect&) = delete;
    CDistorCorrect& operator=(const CDistorCorrect&) = delete;

    /// False for inRes above 600, outRes 0 or above inRes, or no memory.
    bool SetupFactor(short start, unsigned long inRes, unsigned long outRes,
                     enumDistorInterp interp, enumPixelType type);
    /// False for a width beyond the sensor line at the input resolution.
    bool SetupImageWidth(unsigned long width, enumDistorXferWidthMode mode,
                         unsigned long* outWidth);
    bool CalcOutputWidth(unsigned long width, float* lo, float* hi, unsigned long* corrected);
    long GetStartPos() const;
    long FindCorrectedPos(float x, const float* positions, unsigned long* lo, unsigned long* hi);
    bool MakeDistanceTbl();
    void SetPrecalcDistance(unsigned long k, float eighths);
    void calcBaseSize(long first, float* base, long* limit);
    bool Cleanup();
    bool LineBytesAlign4(bool, bool) { return true; }
    /// True when CorrectLine writes every output pixel as one input pixel, unblended, taken
    /// at or right of its own position, with no start shift and one resolution and width (as
    /// neutral lens values give): (*sources)[k] is then the input pixel of output pixel k.
    bool PicksPixels(std::vector<std::uint32_t>* sources) const;

    CDistorCorrectTbl* m_pTbl = nullptr;
    std::int16_t m_sStartPos = 0;
    enumDistorXferWidthMode m_widthMode = 0;
    std::uint32_t m_inRes = 0;
    std::uint32_t m_outRes = 0;
    std::uint32_t m_inWidth = 0;
    std::uint32_t m_outWidth = 0;
    std::uint32_t m_correctedWidth = 0;
    float m_lowPos = 0.0f;
    float m_highPos = 0.0f;
    enumDistorInterp m_interp = 0;
    enumPixelType m_pixelType = 0;
    std::uint32_t* m_pSrcIndex = nullptr;
    std::uint32_t m_tblLength = 0;
    std::uint32_t* m_pWeight = nullptr;
    float* m_pCoef = nullptr;  // four per position

protected:
    /// Interpolation of the leaves: 0 bicubic, 1 bilinear, 2 bicubic rounded to nearest.
    bool correctLines(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines,
                      std::uint8_t* const* planes, int channels, int kind);
    float positionOf(unsigned long i) const;
};

class CDistorCorrectGray : public CDistorCorrect
{
public:
    explicit CDistorCorrectGray(CDistorCorrectTbl* table) : CDistorCorrect(table)
    {
        m_pixelType = 1;
    }
    ~CDistorCorrectGray() override;
    bool AllocImageWorkArea(unsigned long size) override;
    bool CleanupImageWorkArea() override;

    std::uint8_t* m_pWork = nullptr;
};

class CDistorCorrectRGB : public CDistorCorrect
{
public:
    explicit CDistorCorrectRGB(CDistorCorrectTbl* table) : CDistorCorrect(table)
    {
        m_pixelType = 0;
    }
    ~CDistorCorrectRGB() override;
    bool AllocImageWorkArea(unsigned long size) override;
    bool CleanupImageWorkArea() override;

    std::uint8_t* m_pWork[3] = {};  // R, G, B planes
};

class CDistorCorrectGray_Bicubic : public CDistorCorrectGray
{
public:
    explicit CDistorCorrectGray_Bicubic(CDistorCorrectTbl* t) : CDistorCorrectGray(t)
    {
        m_interp = 0;
    }
    bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) override;
};

class CDistorCorrectGray_Biliner : public CDistorCorrectGray
{
public:
    explicit CDistorCorrectGray_Biliner(CDistorCorrectTbl* t) : CDistorCorrectGray(t)
    {
        m_interp = 1;
    }
    bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) override;
};

class CDistorCorrectRGB_Bicubic : public CDistorCorrectRGB
{
public:
    explicit CDistorCorrectRGB_Bicubic(CDistorCorrectTbl* t) : CDistorCorrectRGB(t)
    {
        m_interp = 0;
    }
    bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) override;
};

/// Four-lane arithmetic; sums rounded to nearest (ties to even), so results may differ by
/// one from CDistorCorrectRGB_Bicubic.
class CDistorCorrectRGB_Bicubic_MAC : public CDistorCorrectRGB
{
public:
    explicit CDistorCorrectRGB_Bicubic_MAC(CDistorCorrectTbl* t) : CDistorCorrectRGB(t)
    {
        m_interp = 0;
    }
    bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) override;
};

class CDistorCorrectRGB_Biliner : public CDistorCorrectRGB
{
public:
    explicit CDistorCorrectRGB_Biliner(CDistorCorrectTbl* t) : CDistorCorrectRGB(t)
    {
        m_interp = 1;
    }
    bool CorrectLine(const std::uint8_t* src, std::uint8_t* dst, unsigned long lines) override;
};

/// Slots of the two sides: table and corrector, null when empty.
extern CDistorCorrectTbl* DistorTbl[2];
extern CDistorCorrect* Distor[2];
/// Processor switches set at start-up; they choose the four-lane RGB bicubic corrector.
extern std::atomic<bool> gHasSSE2;
extern std::atomic<bool> gHasAltiVec;

/// Plain functions: 1 success, 0 failure.
int DistorMakeTable(int index, const DistorFactor* factor, unsigned long centre);
int DistorSetupFactor(int index, const DistorFactor* factor, unsigned long centre, short start,
                      unsigned long inRes, unsigned long outRes, enumDistorInterp interp,
                      enumPixelType type);
int DistorSetupFactor2(int index, short start, unsigned long inRes, unsigned long outRes,
                       enumDistorInterp interp, enumPixelType type);
int DistorSetupImageWidth(int index, unsigned long width, enumDistorXferWidthMode mode,
                          unsigned long* outWidth);
int DistorCorrectLine(int index, const std::uint8_t* src, std::uint8_t* dst, unsigned long lines);
int DistorCorrectLine_Color(int index, const std::uint8_t* src, std::uint8_t* dst,
                            unsigned long lines);
int DistorCorrectLine_Gray(int index, const std::uint8_t* src, std::uint8_t* dst,
                           unsigned long lines);
/// 0 or 1: that side's corrector; 2: both correctors and both tables. 0 for other values.
int DistorCleanup(int which);
int exDistortionPrepare(const ImageDescription* desc, const DistorFactor* factor,
                        enumDistorInterp interp, short start, unsigned long centre, int index,
                        unsigned long* outWidth);

/// Side parameters of QDDistInit.
struct DistorSideParams
{
    std::int8_t start[2] = {};     // start offsets of sides 0 and 1 (600-dpi pixels)
    std::uint16_t centre[2] = {};  // table centres of sides 0 and 1
};

/// Prepares side 0 (and side 1 when sides is 2) for pages of desc. 1, or 0 after clearing
/// what it made. *outWidth: the output width of the last side prepared.
int QDDistInit(const ImageDescription* desc, const std::int32_t coefficients[14],
               enumDistorInterp interp, const DistorSideParams* params, int sides,
               unsigned long* outWidth);
/// Prepares one side alone for pages of desc, its table and corrector made anew from the
/// side's seven coefficients; the other side's slots are not touched. 1, or 0 with that
/// side's slots cleared.
int QDDistInitSide(const ImageDescription* desc, const std::int32_t coefficients[7],
                   enumDistorInterp interp, std::int8_t start, std::uint16_t centre, int index,
                   unsigned long* outWidth);
/// New page of the output width from the page. 0; CreateNewLVIMGPtr's code; -4960 when the
/// correction fails or the slot's corrector was not prepared for this page's width, depth
/// or height (*out null).
[[nodiscard]] std::int32_t QDDistCorr(const LVIMG* page, ImageDescription* desc, LVIMG** out,
                                      int index, unsigned long width);
void QDDistClear();
/// When the slot's corrector, prepared for this page, only picks pixels (CDistorCorrect::
/// PicksPixels), gives the page in place what QDDistCorr would give, byte for byte, and
/// returns true; otherwise returns false with the page untouched.
bool QDDistCorrInPlace(LVIMG* page, ImageDescription* desc, int index, unsigned long width);
