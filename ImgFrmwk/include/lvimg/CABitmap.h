// The raster object of the image library: a 1, 4, 8, 16, 24 or 32-bit image whose pixels are
// owned (allocated by it) or borrowed (a page image, a plain record, another bitmap).
//
// Pixel layout: 1 bit: eight pixels a byte, most significant bit leftmost, set = black.
// 4 bits: high nibble is the even (left) pixel. 8 bits: one byte. 16 bits: one native word.
// 24 bits: blue, green, red. 32 bits: a leading byte, then red, green, blue.
//
// Packed pixel value (pget/pset): 1 bit: zero or non-zero (a read gives the pixel's bit mask,
// 0x80 >> (x % 8)); 4, 8, 16 bits: the value; 24 bits: byte 0 in bits 16-23, byte 1 in 8-15,
// byte 2 in 0-7; 32 bits: bytes 0-3 from the most significant byte down.
//
// Codes: 0 success; -1 failure (memory, depth, size); -41 quarter turn given up after the
// time-out. Nothing throws. A bitmap is used by one thread at a time.
#pragma once

#include "lvimg/ABitmap.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

/// Process-wide switch written by the page rotation service before it turns a page: when 1,
/// the quarter turns of images deeper than 1 bit give up (-41) after 60 s between two
/// readings of the clock. Defined by this library (initially 0); builds that never write it
/// (recognition library, plug-in) never time out. Both faces of a sheet may turn at once,
/// so it is read and written whole.
extern std::atomic<unsigned char> g_bCheckMemory;

class CABitmap
{
public:
    // Fields, in their documented order. Callers may read them; geometry changes go through
    // the members below.
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_bpl = 0;  // bytes per line; any value >= the row's bytes
    unsigned char* m_data = nullptr;
    std::uint32_t m_size = 0;  // bytes per line x height
    std::uint8_t m_depth = 0;  // 0 when empty
    std::uint8_t m_ownData = 0;
    std::uint16_t m_xres = 0;  // dots per inch
    std::uint16_t m_yres = 0;
    std::int32_t m_xppm = 0;  // pixels per metre, written into BMP headers
    std::int32_t m_yppm = 0;
    ABMPHANDLE m_handle = nullptr;            // the block of owned pixels
    const AColorEntry* m_colorMap = nullptr;  // borrowed; never copied or freed

    // Class-wide constant tables.
    static const unsigned char m_on_mask[8];   // 0x80 >> i
    static const unsigned char m_off_mask[8];  // ~(0x80 >> i)
    static const unsigned char m_cbit[256];    // set bits of each byte value
    static const unsigned char m_rbit[256];    // each byte value bit-reversed
    static const AColorEntry m_default_color_map_16[16];

    CABitmap() = default;
    /// Duplicates the source; an empty bitmap when that fails.
    CABitmap(const CABitmap& src);
    virtual ~CABitmap();
    /// Duplicates the source (self-assignment leaves the object alone); empty after a failure.
    CABitmap& operator=(const CABitmap& src);

    /// Releases owned pixels and zeroes geometry, resolutions and pixels per metre. The
    /// colour map stays.
    virtual void Free();

    // ---- memory ------------------------------------------------------------------------
    /// New zero-filled block (bytes per line 0: rows rounded up to 4 bytes). -1 for a bad depth,
    /// a negative size, too short rows, more than 4 GiB, or no memory; the object is then empty.
    int alloc(int width, int height, int depth, int bpl);
    /// Allocates the source's width, height, depth and bytes per line.
    int alloc(const CABitmap& src);
    /// Owning copy of the source's pixels (not its resolutions or colour map); 0 or -1.
    int duplicate(const CABitmap& src);
    /// Gives up ownership: returns the handle (the caller disposes of it); pixels and geometry
    /// stay, now borrowed. 0 when nothing is owned.
    ABMPHANDLE Detach();

    /// Borrows pixels (never copies); releases owned pixels first.
    void set(int width, int height, int depth, int bpl, const void* data);
    void set(const ABITMAP& rec);
    /// The record borrows this object's pixels.
    void getABITMAP(ABITMAP& rec) const;

    void setColorMap(const AColorEntry* table) { m_colorMap = table; }
    void setDefaultColorMap16() { m_colorMap = m_default_color_map_16; }

    /// Default bytes per line: the row rounded up to a multiple of 4 bytes; 0 for a bad depth
    /// or a negative width.
    static std::int32_t defaultBpl(int width, int depth);

    // ---- clipping ----------------------------------------------------------------------
    void clip(ARECT2& r) const;
    void clip(ARECT2& r, const ARECT2& src) const;
    void clip(ARECT& r) const;
    void clip(ARECT& r, const ARECT& src) const;

    // ---- pixel access ------------------------------------------------------------------
    /// -1 outside the image; else 0 with the packed value (nothing written for a bad depth).
    int pget(int x, int y, unsigned long& value) const;
    void pset(int x, int y, unsigned long value) const;
    /// pset at (x + 0.5, y + 0.5) truncated toward zero.
    void pset(double x, double y, unsigned long value) const;
    /// 24-bit images only: -1 outside the image or for another depth.
    int pget(int x, int y, unsigned char& red, unsigned char& green, unsigned char& blue) const;
    void pset(int x, int y, unsigned char red, unsigned char green, unsigned char blue) const;

    // ---- drawing -----------------------------------------------------------------------
    void FillRect(const ARECT2& r, unsigned long value) const;
    void clear(const ARECT2& r) const;
    void clear() const;
    void line(double x1, double y1, double x2, double y2, unsigned long value) const;
    void line_h(int x1, int x2, int y, unsigned long value) const;
    void line_v(int x, int y1, int y2, unsigned long value) const;
    void circle(int cx, int cy, int r, unsigned long value) const;

    // ---- in-place transforms -------------------------------------------------------------
    /// 1 bit only (else -1): inverts the clipped rectangle.
    int donot(const CARect2& r) const;
    /// Complements every byte of the pixel data, padding included.
    int donot() const;
    /// 24 bits only (else -1): c := 255 - c.
    int negative(const ARECT2& r) const;
    int negative() const;
    /// -1 unless width, height and bytes per line match; XORs the other's pixels into these.
    int func_xor(const CABitmap& other) const;
    void swap_short() const;
    void swap_long() const;
    void swap_bit_char() const;
    void mirror_x(const ARECT2& r) const;
    void mirror_x() const;
    void mirror_y(const ARECT2& r) const;
    void mirror_y() const;
    void mirror_xy(const ARECT2& r) const;
    void mirror_xy() const;
    void upsidedown() const;

    // One-pixel shifts of 1-bit images; vacated pixels turn white.
    static void _ue(const ABITMAP& rec);
    static void _sita(const ABITMAP& rec);
    void ue() const;
    void sita() const;
    void migi() const;
    void hidari() const;
    void hidari_ue() const;
    void migi_ue() const;
    void hidari_sita() const;
    void migi_sita() const;
    /// Duplicate the source into this object unless it is this object, then shift; 0 or -1.
    int ue(const CABitmap& src);
    int sita(const CABitmap& src);
    int migi(const CABitmap& src);
    int hidari(const CABitmap& src);
    int hidari_ue(const CABitmap& src);
    int migi_ue(const CABitmap& src);
    int hidari_sita(const CABitmap& src);
    int migi_sita(const CABitmap& src);

    /// Run list of pixels x1..x2 of a 1-bit row: x1, then each x where the colour changes
    /// (starting white), then x2 + 1, 0xFFFF, 0xFFFF. The list needs room for
    /// x2 - x1 + 5 entries. Returns the number of entries, or -1 when x1 < 0, x2 < x1 or
    /// x2 + 1 does not fit a signed 16-bit entry.
    static int bit2run(const unsigned char* row, int x1, int x2, unsigned short* runs);
    /// Sets the pixels of the pairs (1, 2), (3, 4), ... up to the first negative entry.
    static void run2bit(unsigned char* row, const unsigned short* runs);

    // ---- rotation ------------------------------------------------------------------------
    /// Quarter turns of the clipped rectangle into this object: 0, -1, or -41 (time-out).
    int rotate90(const CABitmap& src, const ARECT2& r);
    int rotate180(const CABitmap& src, const ARECT2& r);
    int rotate270(const CABitmap& src, const ARECT2& r);
    int rotate90(const CABitmap& src);
    int rotate180(const CABitmap& src);
    int rotate270(const CABitmap& src);
    /// Any angle in degrees (positive: clockwise on screen), any depth; the last argument is
    /// not used. 0 or -1.
    int rotate(const CABitmap& src, const ARECT2& r, double angle, int unused);
    int rotate(const CABitmap& src, double angle, int unused);
    /// 1-bit fixed-point rotation (abmp_rotate_f); -1 when it fails.
    int rotate_f(const CABitmap& src, double angle, int border);
    /// Does nothing; 0.
    int rotate_f(const CABitmap& src, const ARECT2& r, double angle, int border);

    // ---- BMP file ------------------------------------------------------------------------
    /// Writes an uncompressed BMP file of depth 1, 4, 8, 24 or 32; the second argument is not
    /// used. 0 when the whole file was written, else -1. The pixels are left untouched.
    int write_file(const char* path, short unused) const;
    /// Headers, palette and the rows in memory order into an open file; 0 or -1.
    static int write_x(std::FILE* file, const CABitmap& bmp, const AColorEntry* palette,
                       int entries);

    // ---- copying and conversion ----------------------------------------------------------
    int copy(const CABitmap& src, const ARECT2& r);
    /// The carrier-sheet plug-in's rectangle copy, with copy's contract: the rectangle clipped
    /// to the source, this bitmap allocated at its size and the source's depth, the pixels
    /// copied. 0, or -1 (nothing inside, no memory; this bitmap is then empty).
    int copy2(const CABitmap& src, const ARECT2& r);
    /// Writes the source rectangle at (x, y); 1-bit targets OR the black pixels. Pixels
    /// falling outside this bitmap are dropped.
    void paste(int x, int y, const CABitmap& src, const ARECT2& r) const;
    void paste(int x, int y, const CABitmap& src) const;
    /// Completes a missing width or height from this bitmap's proportions; -1 when both are 0
    /// (or this bitmap is empty in the direction needed).
    int ookisa(int& width, int& height) const;
    int resize(int width, int height, const CABitmap& src, const ARECT2& r);
    int resize(int width, int height, const CABitmap& src);
    /// 1-bit reduction by 2, 4 or 8 (abmp_n_small); -1 on failure.
    int n_small(const CABitmap& src, int factor, int mode);
    /// 1-bit source only; 8-bit gray of the black share of each block. 0 or -1.
    int bin2gray(const CABitmap& src, int width, int height, int unused);

    /// 24-bit images: mean colour as a packed value (red in bits 0-7); 0 for another depth.
    unsigned long average_color(const CARect2& r) const;
    /// 24-bit images: each cell filled with its mean colour; -1 for another depth or a cell
    /// size below 1.
    int mosaic(int cellWidth, int cellHeight) const;
    int mosaic2(int columns, int rows) const;

    /// 8 bits or more read as one byte a pixel: black below the threshold; -1 for a source
    /// of fewer than 8 bits.
    int depth_8to1(const CABitmap& src, const ARECT2& r, int threshold);
    int depth_8to1(const CABitmap& src, int threshold);
    int depth_1to8(const CABitmap& src, const ARECT2& r, unsigned char value);
    int depth_1to8(const CABitmap& src, unsigned char value);
    int depth_1to4(const CABitmap& src, const ARECT2& r, unsigned char value);
    int depth_1to4(const CABitmap& src, unsigned char value);
    /// 24-bit source to 8-bit gray; another depth leaves this object empty and returns 0.
    int full2gray(const CABitmap& src, const ARECT2& r);
    int full2gray(const CABitmap& src);

    static void rgb2ycc(int red, int green, int blue, int& y, int& c1, int& c2);
    static void ycc2rgb(int y, int c1, int c2, int& red, int& green, int& blue);
    static void c2sh(int c1, int c2, int& s, int& h);
    static void sh2c(int s, int h, int& c1, int& c2);
    /// 24-bit images: number of distinct colours; 0 for another depth or no memory.
    long countColor() const;

    // ---- measurement of 1-bit images -------------------------------------------------------
    long CountBit(const ARECT2& r) const;
    long CountBit() const;
    /// Black pixels per column x1..x2 into entry x (others untouched). -1 when a count could
    /// exceed 16 bits (more than 65535 rows); 0.
    int proj_x(unsigned short* counts, const ARECT2& r) const;
    /// Black pixels per row y1..y2 into entry y; -1 for rows longer than 65535 pixels.
    int proj_y(unsigned short* counts, const ARECT2& r) const;
    int proj(unsigned short* xcounts, unsigned short* ycounts, const ARECT2& r) const;
    int proj_x(unsigned short* counts) const;
    int proj_y(unsigned short* counts) const;
    int proj(unsigned short* xcounts, unsigned short* ycounts) const;
    /// Black runs starting in row y between x1 and x2 (span clipped to the image).
    int cross_x(int x1, int x2, int y) const;
    /// Black runs starting in column x between y1 and y2 (span clipped to the image).
    int cross_y(int y1, int y2, int x) const;
    /// Bounding box of the black pixels in the clipped rectangle: 1, or 0 when there are none
    /// (the output then holds the clipped rectangle).
    int gaisetu(ARECT2& box, const ARECT2& r) const;
    int gaisetu(ARECT2& box) const;

    // Helpers for the library's own routines.
    unsigned char* row(int y) const { return m_data + static_cast<std::ptrdiff_t>(y) * m_bpl; }
    bool empty() const { return m_data == nullptr || m_width <= 0 || m_height <= 0; }
    /// Clips r to this image; false when nothing of it lies inside (a rectangle starting right
    /// of or below the image, ending left of or above it, or an empty image).
    bool clipped(ARECT2& r) const;

private:
    /// Takes over the pixels, geometry and handle of another object, leaving it empty.
    void takeOver(CABitmap& other);
    /// Releases this object, then owns the block of a plain producer; -1 for a null handle.
    int adopt(ABMPHANDLE handle, const ABITMAP& rec);
    int quarterTurn(const CABitmap& src, const ARECT2& r, int quarter);
    void shiftRows(int direction) const;
    void shiftColumns(int direction) const;
    int duplicateUnlessSelf(const CABitmap& src);
};

/// The straight line x cos(theta) + y sin(theta) = rho (theta in radians).
void line(const CABitmap& bmp, double rho, double theta, unsigned long value);
