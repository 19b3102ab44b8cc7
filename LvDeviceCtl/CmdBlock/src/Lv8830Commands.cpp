// The 8830 commands: CDBs, parameter data and reply decoding.
//
// Notes
//   (1) Replies are decoded before the status is judged, so a caller's record is filled
//       even when the status is not good.
//   (2) Multi-byte values on the wire are big-endian, except the counters (little-endian).
#include "lvcmdblock/Lv8830Commands.h"

#include "CommandBlockConsole.h"

#include "lvcmdblock/CommandBlockErrors.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvplat/Clock.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace lv::cmdblock {

namespace {

bool validWindow(std::uint8_t w) { return w == kWindowFront || w == kWindowBack; }

// Decoding happens for a good status and for a status that is not good.
bool replied(std::uint32_t r) { return r == 0 || r == kStatusNotGood; }

// Returns 32 bits so that be32 can shift the upper half by 16 without losing it.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// Stores the low 16 bits and drops the rest, which putBe32 relies on for its second half:
// 0x12345678 becomes 12 34 56 78.
void putBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    putBe16(p, v >> 16);
    putBe16(p + 2, v);
}

// The top bit is the sign and the other seven the size, unlike two's complement: 0x05 is 5, 0x85
// is -5, and 0x80 is 0.
std::int8_t fromSignMagnitude(std::uint8_t b)
{
    const auto magnitude = static_cast<std::int8_t>(b & 0x7F);
    return (b & 0x80) != 0 ? static_cast<std::int8_t>(-magnitude) : magnitude;
}

// The length comes from the array type, so it takes a literal or a char array but not a pointer.
// The diagnostic keywords are padded with blanks to 16 characters; removing the padding would
// change the length sent.
template <std::size_t N>
std::span<const std::uint8_t> text(const char (&s)[N])
{
    return {reinterpret_cast<const std::uint8_t*>(s), N - 1};  // no terminating zero is sent
}

}  // namespace

// Fills the curve 255 * (i / 255)^(1/1.8), which lifts the dark tones: 0 stays 0, 64 becomes 118
// and 255 stays 255.
void makeGammaLut(std::uint8_t (&table)[256])
{
    for (int i = 0; i < 255; ++i) {
        const double p = std::pow(i / 255.0, 0.5555555555555556);
        // Adding 0.5 makes the cut to an integer round to nearest; the test on the next line keeps
        // the cast within a byte.
        const double x = 255.0 * p + 0.5;
        table[i] = x >= 255.0 ? 255 : static_cast<std::uint8_t>(x);
    }
    table[255] = 255;
}

// Sends INQUIRY for 96 bytes. The texts sit at fixed places without a terminating zero, so the
// fields of info need one byte more than is copied: 9, 17 and 5.
std::uint32_t Lv8830Commands::GetHardwareInfo(LV8830_HARDWARE_INFO* info)
{
    static const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 0x60, 0};
    std::array<std::uint8_t, 96> reply{};
    Transaction t;
    t.name = "Get Hardware Info";
    t.cdb = cdb;
    t.in = reply;
    const std::uint32_t r = transact(t);
    if (replied(r) && info != nullptr) {
        std::memcpy(info->szVendor, &reply[8], 8);
        info->szVendor[8] = '\0';
        std::memcpy(info->szProduct, &reply[16], 16);
        info->szProduct[16] = '\0';
        std::memcpy(info->szRevision, &reply[32], 4);
        info->szRevision[4] = '\0';
    }
    return r;
}

// Unpacks single bits of a 12-byte reply. info taken from it shows the moment of the call, so a
// caller waiting for a change has to ask again.
std::uint32_t Lv8830Commands::GetHardwareStatus(LV8830_HARDWARE_STATUS* status)
{
    static const std::uint8_t cdb[10] = {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0};
    std::array<std::uint8_t, 12> d{};
    Transaction t;
    t.name = "Get Hardware Status";
    t.cdb = cdb;
    t.in = d;
    t.log = isScanRunning();  // the button thread's polling stays out of the log
    const std::uint32_t r = transact(t);
    if (replied(r) && status != nullptr) {
        status->bByte3Bit7 = (d[3] >> 7) & 1;
        status->bByte3Bit6 = (d[3] >> 6) & 1;
        status->bAdfOpen = (d[3] >> 5) & 1;
        status->bByte4Bit7 = (d[4] >> 7) & 1;
        status->bScanButton = d[4] & 1;
        status->bByte4Bit6 = (d[4] >> 6) & 1;
        status->bByte4Bit2 = (d[4] >> 2) & 1;
        status->ucByte5Low = d[5] & 0x0F;
        status->bDoubleFeed = d[6] & 1;
        status->bNoMorePaper = (d[6] >> 7) & 1;
    }
    return r;
}

// The first byte of page is its code and decides how much is read: 8 bytes for 0x34, 0x38 and
// 0x3C, 10 bytes for 0x39. The caller's buffer must be that long; an unknown code is refused
// before anything is sent.
std::uint32_t Lv8830Commands::ModeSelect(const std::uint8_t* page)
{
    if (page == nullptr) {
        return kBadArgument;
    }
    std::size_t pageLength = 0;
    switch (page[0]) {
        case 0x34:
        case 0x38:
        case 0x3C:
            pageLength = 8;
            break;
        case 0x39:
            pageLength = 10;
            break;
        default:
            LV_CONSOLE(kModePageNotSupported, "Mode page not supported");
            return kModePageNotSupported;
    }
    std::array<std::uint8_t, 14> data{};  // 4-byte header of zeros, then the page
    std::memcpy(&data[4], page, pageLength);
    // The header counts towards the length, so an 8-byte page is sent as 12 bytes and a 10-byte
    // page as 14.
    const auto length = static_cast<std::uint8_t>(4 + pageLength);
    const std::uint8_t cdb[6] = {0x15, 0x10, 0, 0, length, 0};
    Transaction t;
    t.name = "Mode Select";
    t.cdb = cdb;
    t.out = std::span<const std::uint8_t>(data.data(), length);
    return transact(t);
}

// Starts the scan with a list of window numbers as data. kScanBothFaces is not sent itself; it is
// expanded to the front and back windows, and the CDB carries the number of entries, 1 or 2.
std::uint32_t Lv8830Commands::Scan(std::uint8_t faces)
{
    std::array<std::uint8_t, 2> data{};
    std::size_t n = 1;
    switch (faces) {
        case kWindowFront:
        case kWindowBack:
            data[0] = faces;
            break;
        case kScanBothFaces:
            data = {kWindowFront, kWindowBack};
            n = 2;
            break;
        default:
            return kBadArgument;
    }
    const std::uint8_t cdb[6] = {0x1B, 0, 0, 0, static_cast<std::uint8_t>(n), 0};
    Transaction t;
    t.name = "Scan";
    t.cdb = cdb;
    t.out = std::span<const std::uint8_t>(data.data(), n);
    return transact(t);
}

// Builds one descriptor with multi-byte fields in big-endian order. d must have room for
// kWindowDescriptorSize bytes and w must not be null. Byte 0, the window number, is left at zero
// for SetWindow to fill.
void Lv8830Commands::MakeWindowDescriptor(std::uint8_t* d, const LV8830_WINDOW_INFO* w)
{
    // Clears the whole descriptor first, so bytes not set below are sent as zeros and nothing from
    // an earlier use remains.
    std::memset(d, 0, kWindowDescriptorSize);
    putBe16(d + 2, w->uiXRes);
    putBe16(d + 4, w->uiYRes);
    putBe32(d + 6, w->ulULX);
    putBe32(d + 10, w->ulULY);
    putBe32(d + 14, w->ulWidth);
    putBe32(d + 18, w->ulLength);
    d[25] = w->ucImageComposition;
    d[26] = 0x08;  // bits per pixel
    d[29] = w->bReverse ? 0x80 : 0x00;
    d[32] = w->ucCompressionType;
    d[33] = w->ucCompressionArg;
    // vendor-specific bytes, sent as they are
    d[40] = 0xC1;
    d[41] = 0x80;
    d[42] = 0x01;
    d[43] = 0x05;
    d[46] = w->ucEdgeEmphasize;
    d[53] = 0xC0;
    putBe32(d + 54, w->ulPaperWidth);
    putBe32(d + 58, w->ulPaperLength);
}

// Sends the settings of one face or both in a single command. Either pointer may be null, but not
// both.
std::uint32_t Lv8830Commands::SetWindow(const LV8830_WINDOW_INFO* front,
                                        const LV8830_WINDOW_INFO* back)
{
    if (front == nullptr && back == nullptr) {
        return kBadArgument;
    }
    // Room for the 8-byte header and two descriptors. At 64 bytes each, one face makes 72 bytes
    // and two make 136, which still fits the single length byte of the CDB.
    std::array<std::uint8_t, 8 + 2 * kWindowDescriptorSize> data{};
    data[7] = 0x40;  // descriptor length 64
    std::size_t length = 8;
    for (const auto& [window, id] :
         {std::pair{front, kWindowFront}, std::pair{back, kWindowBack}}) {
        // A missing face takes up no space: the back alone goes directly behind the header.
        if (window != nullptr) {
            MakeWindowDescriptor(&data[length], window);
            // Has to follow MakeWindowDescriptor, which clears this byte.
            data[length] = id;
            length += kWindowDescriptorSize;
        }
    }
    const std::uint8_t cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length), 0};
    Transaction t;
    t.name = "Set Window";
    t.cdb = cdb;
    t.out = std::span<const std::uint8_t>(data.data(), length);
    return transact(t);
}

// Reads up to length bytes of one face. The CDB has three bytes for the length, hence the limit of
// 0xFFFFFF; 0x012345 is sent as 01 23 45. *count is zeroed before the checks, so a rejected call
// reports no data.
std::uint32_t Lv8830Commands::GetImageData(std::uint8_t window, std::uint8_t* buffer,
                                           unsigned long length, unsigned long* count)
{
    if (count != nullptr) {
        *count = 0;
    }
    if (!validWindow(window) || buffer == nullptr || length == 0 || length > 0xFFFFFF) {
        return kBadArgument;
    }
    const std::uint8_t cdb[10] = {0x28,
                                  0,
                                  0x00,
                                  0,
                                  0,
                                  window,
                                  static_cast<std::uint8_t>(length >> 16),
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    Transaction t;
    t.name = "Get Image Data";
    t.cdb = cdb;
    t.in = std::span<std::uint8_t>(buffer, length);
    // Passing the count, even a null one, decides how a short block is treated: with a count it is
    // accepted, with null it fails like a short record.
    t.inCount = count;
    t.logData = false;  // image data are never dumped
    return transact(t);
}

// Uses the image read command 0x28 with 0x80 in byte 2 to fetch a 24-byte record in place of
// pixels. Bytes 8 to 11 and those from 16 on are not decoded.
std::uint32_t Lv8830Commands::GetImageDataInfo(std::uint8_t window, LV_IMAGEDATA_INFO* info)
{
    if (!validWindow(window)) {
        return kBadArgument;
    }
    const std::uint8_t cdb[10] = {0x28, 0, 0x80, 0, 0, window, 0, 0, 0x18, 0};
    std::array<std::uint8_t, 24> d{};
    Transaction t;
    t.name = "Get Image Data Info";
    t.cdb = cdb;
    t.in = d;
    const std::uint32_t r = transact(t);
    if (replied(r) && info != nullptr) {
        info->ulInfo1 = be32(&d[0]);
        info->ulInfo2 = be32(&d[4]);
        info->ulPaperLength = be32(&d[12]);
    }
    return r;
}

// Same command with 0x81 in byte 2. The length is the 16-bit value at bytes 4 and 5 of the 8-byte
// reply.
std::uint32_t Lv8830Commands::GetPaperLength(std::uint8_t window, std::uint16_t* length)
{
    if (!validWindow(window)) {
        return kBadArgument;
    }
    const std::uint8_t cdb[10] = {0x28, 0, 0x81, 0, 0, window, 0, 0, 0x08, 0};
    std::array<std::uint8_t, 8> d{};
    Transaction t;
    t.name = "Get Paper Length";
    t.cdb = cdb;
    t.in = d;
    const std::uint32_t r = transact(t);
    if (replied(r) && length != nullptr) {
        *length = static_cast<std::uint16_t>(be16(&d[4]));
    }
    return r;
}

// Has no data phase, so the answer is the status alone: 0 means good, and for kStatusNotGood the
// reason has to be fetched through the sense data. A length of 0 is accepted here, unlike in
// GetImageData.
std::uint32_t Lv8830Commands::CheckImageDataIsReady(std::uint8_t window, unsigned long length)
{
    if (!validWindow(window) || length > 0xFFFFFF) {
        return kBadArgument;
    }
    const std::uint8_t cdb[10] = {0xF1,
                                  0x10,
                                  window,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length >> 16),
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0};
    Transaction t;
    t.name = "Check Image Data Is Ready";
    t.cdb = cdb;
    return transact(t);
}

// Shares opcode 0xF1 with CheckImageDataIsReady and LampControl; the second byte selects the
// operation, so a wrong value there would start a different one.
std::uint32_t Lv8830Commands::CancelReadImageData()
{
    static const std::uint8_t cdb[10] = {0xF1, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
    Transaction t;
    t.name = "Cancel Read Image Data";
    t.cdb = cdb;
    return transact(t);
}

// Sends a 10-byte header followed by the table, one byte per entry. table must hold 256 entries
// for 8 bits and 1024 for 10 bits, as its size is not passed and cannot be checked.
std::uint32_t Lv8830Commands::SendLUT(std::uint8_t bits, const std::uint8_t* table)
{
    if ((bits != 8 && bits != 10) || table == nullptr) {
        return kBadArgument;
    }
    const std::size_t entries = bits == 8 ? 256 : 1024;
    std::vector<std::uint8_t> data(10 + entries, 0);
    data[2] = 0x10;
    data[4] = bits == 8 ? 0x01 : 0x04;
    data[6] = 0x01;
    std::memcpy(&data[10], table, entries);
    // Bytes 7 and 8 give the total length with the header: 0x010A is 266 = 10 + 256, and 0x040A is
    // 1034 = 10 + 1024. A change to the header size has to be repeated here.
    const std::uint8_t cdb[10] = {
        0x2A, 0, 0x83, 0, 0, 0, 0, static_cast<std::uint8_t>(bits == 8 ? 0x01 : 0x04), 0x0A, 0};
    Transaction t;
    t.name = "Send LUT";
    t.cdb = cdb;
    t.out = data;
    return transact(t);
}

std::uint32_t Lv8830Commands::LampControl(bool on)
{
    const std::uint8_t cdb[10] = {
        0xF1, static_cast<std::uint8_t>(on ? 0x05 : 0x03), 0, 0, 0, 0, 0, 0, 0, 0};
    Transaction t;
    t.name = "Lamp Control";
    t.cdb = cdb;
    return transact(t);
}

std::uint32_t Lv8830Commands::PaperControl(bool feed)
{
    const std::uint8_t cdb[10] = {
        0x31, static_cast<std::uint8_t>(feed ? 0x01 : 0x00), 0, 0, 0, 0, 0, 0, 0, 0};
    Transaction t;
    t.name = "Paper Control";
    t.cdb = cdb;
    return transact(t);
}

// The first two reply bytes are signed offsets in sign-magnitude form; the two position offsets
// behind them are unsigned 16-bit values.
std::uint32_t Lv8830Commands::GetOffset(LV8830_OFFSET* offset)
{
    std::array<std::uint8_t, 6> d{};
    const std::uint32_t r = diagnose("Get Offset", text("GET OFFSET MAIN "), d);
    if (replied(r) && offset != nullptr) {
        offset->scOffsetFront = fromSignMagnitude(d[0]);
        offset->scOffsetBack = fromSignMagnitude(d[1]);
        offset->uiPositionOffsetFront = static_cast<std::uint16_t>(be16(&d[2]));
        offset->uiPositionOffsetBack = static_cast<std::uint16_t>(be16(&d[4]));
    }
    return r;
}

// Decodes a 4-byte fixed-point number into units of 1/10000. The first two bytes hold the sign bit
// and a 15-bit whole part, the last two hold four decimal digits, one per half byte. 80 01 25 00
// gives -(10000 + 2000 + 500) = -12500, which stands for -1.25. The largest whole part, 32767,
// still fits the 32-bit result.
std::int32_t Lv8830Commands::GetDoubleFromByte(const std::uint8_t* b)
{
    const std::int32_t magnitude = ((b[0] & 0x7F) * 256 + b[1]) * 10000 + (b[2] >> 4) * 1000 +
                                   (b[2] & 0x0F) * 100 + (b[3] >> 4) * 10 + (b[3] & 0x0F);
    return (b[0] & 0x80) != 0 ? -magnitude : magnitude;
}

// The reply holds 14 numbers of 4 bytes, 56 in total, decoded by GetDoubleFromByte and therefore
// scaled by 10000.
std::uint32_t Lv8830Commands::GetHoseiParams(LV8830_HOSEI_PARAMS* params)
{
    std::array<std::uint8_t, 56> d{};
    const std::uint32_t r = diagnose("Get Hosei Params", text("GET HOSEI PARA  "), d);
    if (replied(r) && params != nullptr) {
        // The order of these pointers ties reply positions to fields: front A to G, then back A to
        // G. Listing them by name keeps the decoding independent of the layout of the structure.
        std::int32_t* const fields[14] = {
            &params->slFrontA, &params->slFrontB, &params->slFrontC, &params->slFrontD,
            &params->slFrontE, &params->slFrontF, &params->slFrontG, &params->slBackA,
            &params->slBackB,  &params->slBackC,  &params->slBackD,  &params->slBackE,
            &params->slBackF,  &params->slBackG,
        };
        for (std::size_t i = 0; i < 14; ++i) {
            *fields[i] = GetDoubleFromByte(&d[4 * i]);
        }
    }
    return r;
}

// The date sits in bytes 1 to 3; byte 0 is not used. All three pointers are required, unlike the
// optional ones of ReadCount.
std::uint32_t Lv8830Commands::GetSelfTestDate(std::uint8_t* year, std::uint8_t* month,
                                              std::uint8_t* day)
{
    if (year == nullptr || month == nullptr || day == nullptr) {
        return kBadArgument;
    }
    std::array<std::uint8_t, 4> d{};
    const std::uint32_t r = diagnose("Get Self Test Date", text("GET FIRST DATE  "), d);
    if (replied(r)) {
        *year = d[1];
        *month = d[2];
        *day = d[3];
    }
    return r;
}

// Sends 20 bytes: the 16-character keyword, a zero, then year, month and day. The scanner answers
// with one byte, where a value other than 0 means refusal.
std::uint32_t Lv8830Commands::SetSelfTestDate(std::uint8_t year, std::uint8_t month,
                                              std::uint8_t day)
{
    std::array<std::uint8_t, 20> list{};
    std::memcpy(list.data(), "FIRST READ DATE ", 16);
    list[16] = 0;
    list[17] = year;
    list[18] = month;
    list[19] = day;
    std::array<std::uint8_t, 1> reply{};
    const std::uint32_t r = diagnose("Set Self Test Date", list, reply);
    // Tested for a bad status as well, so a refusal byte replaces kStatusNotGood by
    // kGeneralFailure. A reply that stayed cleared leaves r as the result.
    if (replied(r) && reply[0] != 0) {
        LV_CONSOLE(kGeneralFailure, "The scanner refused the date");
        return kGeneralFailure;
    }
    return r;
}

// Stores today's date unless the scanner has one. A date with year, month or day at zero counts as
// unset, so a complete date is kept and repeated calls do no harm. A failed read returns early,
// since writing then could replace a valid date.
std::uint32_t Lv8830Commands::SetFirstReadDate()
{
    std::uint8_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint32_t r = GetSelfTestDate(&year, &month, &day);
    if (r != 0) {
        LV_CONSOLE(r, "Getting test date failed");
        return r;
    }
    if (year != 0 && month != 0 && day != 0) {
        return 0;  // the scanner already holds its first-use date
    }
    const LocalTime today = localNow();
    // The year has one byte on the wire and is sent as its last two digits: 2031 becomes 31.
    r = SetSelfTestDate(static_cast<std::uint8_t>(today.year % 100),
                        static_cast<std::uint8_t>(today.month),
                        static_cast<std::uint8_t>(today.day));
    if (r != 0) {
        LV_CONSOLE(r, "Setting test date failed");
    }
    return r;
}

// Reads three counters of 4, 3 and 3 bytes from a 10-byte reply. A null pointer skips its counter.
std::uint32_t Lv8830Commands::ReadCount(unsigned long* count1, unsigned long* count2,
                                        unsigned long* count3)
{
    std::array<std::uint8_t, 10> d{};
    const std::uint32_t r = diagnose("Do Get Count", text("READ COUNT      "), d);
    if (replied(r)) {
        // Assembles n bytes with the lowest first: 10 27 00 gives 0x2710, which is 10000.
        auto le = [&](std::size_t from, std::size_t n) {
            unsigned long v = 0;
            for (std::size_t i = 0; i < n; ++i) {
                v |= static_cast<unsigned long>(d[from + i]) << (8 * i);
            }
            return v;
        };
        if (count1 != nullptr) {
            *count1 = le(0, 4);
        }
        if (count2 != nullptr) {
            *count2 = le(4, 3);
        }
        if (count3 != nullptr) {
            *count3 = le(7, 3);
        }
    }
    return r;
}

// Accepts counter 1 or 2. The digit replaces the X at index 15, so the keyword must keep its 16
// characters, and list is a local array because a literal could not be changed. The empty reply
// makes diagnose judge the send command alone.
std::uint32_t Lv8830Commands::ClearCount(std::uint8_t which)
{
    if (which != 1 && which != 2) {
        return kBadArgument;
    }
    char list[] = "READ COUNT CLR X";
    list[15] = static_cast<char>('0' + which);
    return diagnose("Do Clear Count", text(list), {});
}

}  // namespace lv::cmdblock
