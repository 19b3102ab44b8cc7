// The trace dump decoder.
//
// Contents
//   BinFileCnv()     reads a dump file, writes its text beside the user's temporary files
//   LogAnz()         the text: header lines, EEPROM image, event part, then every record
//   DumpOut()        a titled hex dump, 16 bytes a line
//   TraceCalendar    trace-start seconds since 2000 and the date of a record's tick
//
// Notes
//   (1) Dump numbers are little-endian whatever the host.
//   (2) Sizes and lengths in a dump are checked against the bytes that are really there
//       before anything is read: a damaged dump ends with kDecodeMalformed, or the record
//       walk ends at the first record that does not fit.
//   (3) Each line is the localized format of its key filled with the listed values; a line
//       is at most 1,023 bytes.
#include "lvlogtool/DumpDecoder.h"

#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace lv::logtool {

namespace {

namespace fs = std::filesystem;

// The limit holds for text sent through TextWriter and for the date line of ReadCalender. DumpOut
// writes its block straight to the stream, so a hex dump may be longer.
constexpr std::size_t kMaxLine = 1023;
constexpr std::uint32_t kDay = 86400;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Reading byte by byte needs no alignment, which matters because a record can start at any offset
// in the ring part. The bytes 34 12 give 0x1234.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The byte is shown as a signed number, so 0xFF prints as -1.
std::string s8(std::uint8_t b) { return std::to_string(static_cast<std::int8_t>(b)); }
std::string num(std::uint64_t v) { return std::to_string(v); }
std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// The century rule counts here, because InitCalendar accepts years up to 2255: 2000 is a leap
// year, 2100 is not.
bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
std::uint32_t yearSeconds(unsigned year) { return (isLeap(year) ? 366u : 365u) * kDay; }
std::uint32_t monthSeconds(unsigned year, int month)  // month 0-11
{
    return static_cast<std::uint32_t>(kMonthDays[month] + (month == 1 && isLeap(year) ? 1 : 0)) *
           kDay;
}

class TextWriter
{
public:
    TextWriter(std::FILE* out, const LogTexts& texts) : m_out(out), m_texts(texts) {}

    // No line break is added here or in raw(), so it has to come from the localized format. A key
    // the table lacks serves as its own format.
    void line(const char* key, const std::vector<std::string>& args = {})
    {
        raw(lv::plat::fillFormat(m_texts.text(key), args));
    }
    void raw(std::string text)
    {
        if (text.size() > kMaxLine) {
            text.resize(kMaxLine);
        }
        std::fwrite(text.data(), 1, text.size(), m_out);
    }
    std::FILE* file() const { return m_out; }
    const LogTexts& texts() const { return m_texts; }

private:
    std::FILE* m_out;
    const LogTexts& m_texts;
};

struct FileCloser
{
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The lines of the header and the event part.
void writeHeader(TextWriter& w, std::span<const std::uint8_t> d, const std::string& model,
                 std::uint32_t headerSize, std::uint32_t blockSize, std::uint32_t eventSize)
{
    // Nothing is checked in this function. It relies on LogAnz having made sure that the header
    // has at least 64 bytes, the event part at least 4, and that all three parts lie inside the
    // dump.
    const std::uint8_t* h = d.data();
    w.line("IDS_LOG_FORM39", {num(le16(h + 32)), num(le16(h + 34)), num(le16(h + 38)),
                              num(le16(h + 40)), num(le16(h + 42)), num(le16(h + 44))});
    w.line("IDS_LOG_FORM01");
    w.line("IDS_LOG_FORM53",
           {model, std::string(1, static_cast<char>(h[0])), std::string(1, static_cast<char>(h[1])),
            std::string(1, static_cast<char>(h[2]))});
    w.line("IDS_LOG_FORM03", {num(le32(h + 4))});
    w.line("IDS_LOG_FORM04", {num(headerSize)});
    w.line("IDS_LOG_FORM05", {num(blockSize)});
    w.line("IDS_LOG_FORM06", {num(eventSize)});
    w.line("IDS_LOG_FORM08", {num(le32(h + 48))});
    w.line("IDS_LOG_FORM50", {s8(h[52]), s8(h[53]), s8(h[54])});
    w.line("IDS_LOG_FORM51", {s8(h[56]), s8(h[57]), s8(h[58])});
    w.line("IDS_LOG_FORM13");
    // Only the first 256 bytes of the block are printed, whatever its size; an empty block leaves
    // just the lines around it, because DumpOut writes nothing for it.
    const std::span<const std::uint8_t> block = d.subspan(headerSize, blockSize);
    DumpOut(w.file(), block.first(std::min<std::size_t>(block.size(), 256)),
            w.texts().text("IDS_LOG_FORM14"));
    w.line("IDS_LOG_FORM15");

    // The event part opens with four cause bytes and the event data follows. The subtraction below
    // cannot wrap, since an event size under 4 was refused earlier.
    const std::uint8_t* cause = h + headerSize + blockSize;
    const std::span<const std::uint8_t> event =
        d.subspan(headerSize + blockSize + 4, eventSize - 4);
    w.line("IDS_LOG_FORM16", {num(cause[0])});
    w.line(cause[0] == 1 ? "IDS_LOG_FORM17" : "IDS_LOG_FORM18");
    w.line("IDS_LOG_FORM19", {num(cause[1]), num(le16(cause + 2))});
    // The fields decoded here end at byte 23, hence the minimum of 24. A shorter event, or one
    // with another cause, still appears in the hex dump below.
    if (cause[0] == 1 && event.size() >= 24) {
        const std::uint8_t* e = event.data();
        const std::int32_t version = (static_cast<std::int8_t>(e[0]) << 16) |
                                     (static_cast<std::int8_t>(e[1]) << 8) |
                                     static_cast<std::int8_t>(e[2]);
        w.line("IDS_LOG_FORM20",
               {std::to_string(version), s8(e[3]), s8(e[8]), s8(e[9]), s8(e[10]), s8(e[11])});
        w.line("IDS_LOG_FORM21", {s8(e[4]), s8(e[5]), s8(e[6]), s8(e[7])});
        w.line("IDS_LOG_FORM22",
               {num(le32(e + 16)), num(le32(e + 20)), num(le16(e + 12)), num(le16(e + 14))});
    }
    DumpOut(w.file(), event, w.texts().text("IDS_LOG_FORM23"));
}

// The ring part: its three lines, the separator and the records, newest first.
int writeRing(TextWriter& w, std::span<const std::uint8_t> ring)
{
    // The ring part starts with 24 bytes: its own size, the start tick and eight 16-bit date
    // values. The size must equal the bytes left in the dump exactly, so a cut-off ring and one
    // with extra bytes behind it are both refused.
    if (ring.size() < 24 || le32(ring.data()) != ring.size()) {
        return kDecodeMalformed;
    }
    std::uint16_t date[8];
    for (int i = 0; i < 8; ++i) {
        date[i] = le16(ring.data() + 8 + 2 * i);
    }
    TraceCalendar calendar;
    if (!calendar.InitCalendar(date)) {
        return kDecodeMalformed;
    }
    const std::uint32_t startTick = le32(ring.data() + 4);
    w.line("IDS_LOG_FORM24");
    w.line("IDS_LOG_FORM25", {num(ring.size())});
    // The weekday (date[2]) and the milliseconds (date[7]) are left out of this line.
    w.line("IDS_LOG_FORM26", {num(date[0]), num(date[1]), num(date[3]), num(date[4]), num(date[5]),
                              num(date[6]), num(startTick)});
    w.raw("----------------\n\n");

    // pos never passes ring.size(), because a record is stepped over only after its length was
    // checked against the bytes left. The unsigned subtraction in the loop condition depends on
    // that.
    std::size_t pos = 24;
    std::uint16_t number = 1;
    // a record needs at least its header to be read
    while (ring.size() - pos >= 24) {
        const std::uint8_t* r = ring.data() + pos;
        const std::uint16_t length = le16(r);
        const std::uint32_t tick = le32(r + 4);
        const std::uint16_t textLength = static_cast<std::uint16_t>(le32(r + 16));
        w.line("IDS_LOG_FORM31",
               {num(number), number == 1 ? w.texts().text("IDS_LOG_FORM30") : std::string()});
        // The date line is already filled in, so it goes through raw(); line() would look it up as
        // a key. The unsigned difference stays right when the tick counter wraps: start 0xFFFFFFF0
        // and tick 0x10 give 32.
        w.raw(calendar.ReadCalender(tick - startTick, w.texts()));
        w.line("IDS_LOG_FORM32");
        w.line("IDS_LOG_FORM33", {num(tick - startTick), num(length), num(textLength)});
        w.line("IDS_LOG_FORM34", {num(le32(r + 8)), num(le32(r + 12))});
        w.line("IDS_LOG_FORM35", {hex(le16(r + 2)), CnvIdToName(le16(r + 2), w.texts())});
        // This also guarantees a length of at least 24, so the walk moves forward on each pass; a
        // length of 0 would otherwise loop forever. The sum is made in 32 bits so that a large
        // text length cannot wrap it.
        if (length < std::uint32_t{textLength} + 24 || length > ring.size() - pos) {
            break;  // not a whole record: nothing past its header is read
        }
        // The data comes first and the text last. With length 100 and text length 20, the data is
        // the 56 bytes from offset 24 and the text starts at offset 80.
        const std::size_t dataLength = length - 24u - textLength;
        if (textLength != 0) {
            std::string text(reinterpret_cast<const char*>(r + 24 + dataLength), textLength);
            // The last byte is overwritten with a terminator so that find() always has a hit, even
            // if the record's text has none. back() needs the non-zero length tested above.
            text.back() = '\0';
            text.resize(text.find('\0'));
            w.line("IDS_LOG_FORM36", {text});
        }
        DumpOut(w.file(), std::span<const std::uint8_t>(r + 24, dataLength),
                w.texts().text("IDS_LOG_FORM37"));
        w.raw("\n");
        pos += length;
        ++number;
    }
    // A walk that stopped at a record that does not fit also ends here, so BinFileCnv keeps and
    // opens the text written up to that point.
    return kDecodeOk;
}

}  // namespace

bool TraceCalendar::InitCalendar(const std::uint16_t* date8)
{
    // Adding 48 and keeping the low byte gives the years since 2000: 2024 + 48 = 2072 = 0x818,
    // whose low byte 0x18 is 24. The result lies between 2000 and 2255.
    const unsigned year = 2000 + ((date8[0] + 48) & 0xFF);
    const int month = date8[1];
    const int day = date8[3];
    // The month must be in range because it bounds the walk over kMonthDays, and the day because
    // day - 1 becomes unsigned. On failure the earlier base stays as it was.
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    std::uint32_t t = 0;
    for (unsigned y = 2000; y < year; ++y) {
        t += yearSeconds(y);
    }
    std::uint32_t days = static_cast<std::uint32_t>(day - 1);
    for (int m = 0; m < month - 1; ++m) {
        days += static_cast<std::uint32_t>(kMonthDays[m]);
    }
    // The loop counts February as 28 days, so the leap day is added only from March on. For 1
    // March 2024 the days are 31 + 28 + 1 = 60.
    if (month > 2 && isLeap(year)) {
        ++days;
    }
    t += days * kDay + date8[4] * 3600u + date8[5] * 60u + date8[6];
    dwBaseDateTime = t;
    return true;
}

std::string TraceCalendar::ReadCalender(std::uint32_t ticks, const LogTexts& texts) const
{
    // Ticks are sixtieths of a second: 150 ticks are 2 whole seconds and 30 sixtieths.
    std::uint32_t t = dwBaseDateTime + ticks / 60;
    const std::uint32_t sixtieths = ticks % 60;
    unsigned year = 2000;
    // This undoes InitCalendar: whole years are taken off, then whole months, and what remains is
    // the day and time. Both directions must use the same leap-year rule.
    while (t >= yearSeconds(year)) {
        t -= yearSeconds(year);
        ++year;
    }
    int month = 0;
    // Stopping at 11 keeps the index inside kMonthDays; what is left after November belongs to
    // December.
    while (month < 11 && t >= monthSeconds(year, month)) {
        t -= monthSeconds(year, month);
        ++month;
    }
    const std::uint32_t day = t / kDay + 1;
    t %= kDay;
    std::string line = lv::plat::fillFormat(texts.text("IDS_LOG_FORM38"),
                                            {num(year), num(month + 1), num(day), num(t / 3600),
                                             num(t % 3600 / 60), num(t % 60), num(sixtieths)});
    if (line.size() > kMaxLine) {
        line.resize(kMaxLine);
    }
    return line;
}

void DumpOut(std::FILE* out, std::span<const std::uint8_t> data, const std::string& title)
{
    if (data.empty()) {
        return;
    }
    // The whole dump is gathered in memory and written with one call.
    std::string text;
    if (!title.empty()) {
        text += "--dump of " + title + "--\n";
    }
    text += "Address  +0 +1 +2 +3 +4 +5 +6 +7  +8 +9 +A +B +C +D +E +F  01234567 89ABCDEF\n";
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t row = 0; row < data.size(); row += 16) {
        char offset[32];
        // The offset has at least six hex digits and grows wider from 0x1000000 on.
        std::snprintf(offset, sizeof offset, "%06zx : ", row);
        text += offset;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) {
                text += ' ';
            }
            if (row + i < data.size()) {
                text += kHex[data[row + i] >> 4];
                text += kHex[data[row + i] & 0xF];
                text += ' ';
            } else {
                // Missing bytes of the last row are filled with blanks as wide as a byte, so its
                // character column stays under the others.
                text += "   ";
            }
        }
        text += ' ';
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) {
                text += ' ';
            }
            if (row + i < data.size()) {
                const std::uint8_t b = data[row + i];
                text += b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : '.';
            } else {
                text += ' ';
            }
        }
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

std::string getDeviceTypeFromFileName(const fs::path& dump)
{
    const std::string name = dump.filename().string();
    // rfind with position 0 tests for a prefix only. The match is case-sensitive, and any other
    // name falls through to K230.
    if (name.rfind("k6400", 0) == 0) {
        return "K6400";
    }
    if (name.rfind("k6200", 0) == 0) {
        return "K6200";
    }
    return "K230";
}

std::string CnvIdToName(std::uint16_t recordId, const LogTexts& texts)
{
    struct Name
    {
        std::uint16_t id;
        const char* key;
    };
    // The key numbers do not follow the order of the ids (0x601 has NAME20, 0xFFF0 has NAME16), so
    // a key cannot be computed from its id. Ids not listed get NAME17.
    static constexpr Name kNames[] = {
        {0x101, "IDS_ID2_NAME01"}, {0x102, "IDS_ID2_NAME02"}, {0x201, "IDS_ID2_NAME03"},
        {0x202, "IDS_ID2_NAME04"}, {0x301, "IDS_ID2_NAME05"}, {0x302, "IDS_ID2_NAME06"},
        {0x303, "IDS_ID2_NAME07"}, {0x304, "IDS_ID2_NAME08"}, {0x305, "IDS_ID2_NAME09"},
        {0x306, "IDS_ID2_NAME10"}, {0x401, "IDS_ID2_NAME11"}, {0x501, "IDS_ID2_NAME12"},
        {0x502, "IDS_ID2_NAME13"}, {0x503, "IDS_ID2_NAME14"}, {0x504, "IDS_ID2_NAME15"},
        {0x601, "IDS_ID2_NAME20"}, {0x701, "IDS_ID2_NAME21"}, {0xFFF0, "IDS_ID2_NAME16"},
    };
    for (const Name& n : kNames) {
        if (n.id == recordId) {
            return texts.text(n.key);
        }
    }
    return texts.text("IDS_ID2_NAME17");
}

int LogAnz(std::span<const std::uint8_t> dump, const std::string& modelName, const LogTexts& texts,
           const fs::path& text)
{
    if (text.empty()) {
        return kDecodeNoPath;
    }
    std::error_code ec;
    // The file is opened for appending, so an old text left in place would stay in front of the
    // new one. The error is ignored because usually there is nothing to remove.
    fs::remove(text, ec);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(text.c_str(), "ab"));
    if (!out) {
        return kDecodeTextOpen;
    }
    // The output file exists by now, so a refused dump leaves an empty or partial text behind;
    // BinFileCnv removes it. The size test comes first because the tag comparison reads three
    // bytes.
    if (dump.size() < 64 || !std::equal(dump.begin(), dump.begin() + 3, "L3M")) {
        return kDecodeMalformed;
    }
    const std::uint32_t headerSize = le32(dump.data() + 8);
    const std::uint32_t blockSize = le32(dump.data() + 12);
    const std::uint32_t eventSize = le32(dump.data() + 16);
    // The sum is made in 64 bits; three large 32-bit sizes could otherwise wrap to a small number
    // and pass the check below.
    const std::uint64_t ringStart = std::uint64_t{headerSize} + blockSize + eventSize;
    // the header fields read below lie in the first 64 bytes; the event part holds the cause
    if (headerSize < 64 || eventSize < 4 || ringStart > dump.size()) {
        return kDecodeMalformed;
    }
    TextWriter w(out.get(), texts);
    writeHeader(w, dump, modelName, headerSize, blockSize, eventSize);
    // A dump that ends after its event part is valid and simply has no records.
    if (ringStart == dump.size()) {
        return kDecodeOk;
    }
    return writeRing(w, dump.subspan(ringStart));
}

int BinFileCnv(const fs::path& dump, const LogTexts& texts, const TextOpener& open, fs::path* text)
{
    // Cleared first so that the caller finds an empty path after any failure. The pointer must not
    // be null.
    text->clear();
    if (dump.empty()) {
        return kDecodeNoPath;
    }
    std::error_code ec;
    if (!fs::is_regular_file(dump, ec)) {
        return kDecodeNotFound;
    }
    std::ifstream in(dump, std::ios::binary);
    if (!in) {
        // A stream need not set errno when opening fails, so a zero there must not be returned, as
        // it would read as kDecodeOk.
        return errno != 0 ? errno : kDecodeNotFound;
    }
    const std::uintmax_t size = fs::file_size(dump, ec);
    if (ec) {
        return ec.value();
    }
    if (size < 64) {
        return kDecodeTooShort;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return kDecodeNoMemory;
    }
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // This catches a file that became shorter between the size query and the read.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        return kDecodeShortRead;
    }
    // the text goes to this user's private temporary folder, never a shared one
    fs::path folder;
    if (lv::paths::privateTempDir(&folder) != 0) {
        return kDecodeNoPath;
    }
    // The full dump name is kept, so k6400_log_1.bin becomes k6400_log_1.bin.txt, and decoding the
    // same name again replaces the earlier text.
    const fs::path out = folder / (dump.filename().string() + ".txt");
    // LogAnz closes the text before it returns, so the removal or the opener below works on a
    // finished file.
    const int rc = LogAnz(bytes, getDeviceTypeFromFileName(dump), texts, out);
    if (rc != kDecodeOk) {
        (void)fs::remove(out, ec);
        return rc;
    }
    *text = out;
    // An empty opener is allowed and skips this step; calling an empty std::function would throw.
    if (open) {
        open(out);
    }
    return kDecodeOk;
}

}  // namespace lv::logtool
