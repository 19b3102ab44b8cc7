// A minimal host for the simulator tests.
#include "Host.h"

#include "lvplat/Clock.h"

#include <chrono>
#include <cstdlib>

namespace lv::sim::test {

namespace {

using namespace std::chrono_literals;

// Plays the host's side of the scanner protocol and offers helpers for checking the images. Every
// command goes through transact, and a refused one is usually followed by fetchSense to learn why.
// scanStack sets the windows, waits for the lamp, then feeds, scans and reads sheet by sheet until
// the feed is refused. ScanResult collects the pages, with transport failures in usb and refusals
// in sense. The last two functions work on finished images and need no device.
constexpr std::size_t kChunk = 65536;

// Keeps only the low 16 bits of v, which putBe32 relies on: 0x12345678 is written as 0x1234 and
// then 0x5678.
void putBe16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void putBe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v);
}

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Builds an 8-byte header and one 64-byte descriptor per wanted face: face 1 gives window 0x00, 2
// gives 0x80, 3 gives both. The result is 72 or 136 bytes, so its size fits the single length byte
// scanStack sends.
Bytes windows(int face, std::uint16_t dpi, const HostWindow& window)
{
    Bytes d = {0, 0, 0, 0, 0, 0, 0, 0x40};
    for (std::uint8_t id : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
        if ((id == 0x00 && face == 2) || (id == 0x80 && face == 1)) {
            continue;
        }
        Bytes w(64, 0);
        w[0] = id;
        putBe16(w, 2, dpi);
        putBe16(w, 4, dpi);
        putBe32(w, 6, window.left);
        putBe32(w, 14, window.width);
        putBe32(w, 18, window.length);
        w[25] = 5;
        w[26] = 8;
        w[32] = 0x81;
        w[33] = 5;
        d.insert(d.end(), w.begin(), w.end());
    }
    return d;
}

// The size test comes first, so the empty result of a failed fetchSense matches nothing. Byte 12
// is not compared.
bool senseKey(const Bytes& s, std::uint8_t key, std::uint8_t ascq)
{
    return s.size() == 18 && (s[2] & 0x0F) == key && s[13] == ascq;
}

bool eom(const Bytes& s) { return s.size() == 18 && (s[2] & 0x40) != 0; }

bool ili(const Bytes& s) { return s.size() == 18 && (s[2] & 0x20) != 0; }

Reply readyCheck(Pipes& p, std::uint8_t w)
{
    return transact(p, {0xF1, 0x10, w, 0, 0, 0, 0x01, 0x00, 0x00, 0});
}

Reply readChunk(Pipes& p, std::uint8_t w)
{
    // The length bytes 0x01, 0x00, 0x00 are 65536 and must stay equal to kChunk, as must those in
    // readyCheck.
    return transact(p, {0x28, 0, 0, 0, 0, w, 0x01, 0x00, 0x00, 0}, {}, kChunk);
}

void append(Bytes& to, const Bytes& chunk) { to.insert(to.end(), chunk.begin(), chunk.end()); }

// One stream on one window (8830, K250, one-sided K270). False with the ending sense.
bool readOneStream(Pipes& p, std::uint8_t w, Bytes* out, ScanResult* r)
{
    // The outer loop polls until the window is ready; the inner one reads chunks until a busy
    // status, 0x08, sends it back to polling.
    for (;;) {
        Reply ready = readyCheck(p, w);
        if (ready.usb != UsbStatus::Ok) {
            r->usb = ready.usb;
            return false;
        }
        if (ready.status == 0x08) {
            lv::clock().sleepFor(1ms);
            continue;
        }
        if (ready.status != 0) {
            r->sense = fetchSense(p);
            return false;
        }
        for (;;) {
            Reply chunk = readChunk(p, w);
            if (chunk.usb != UsbStatus::Ok) {
                r->usb = chunk.usb;
                return false;
            }
            if (chunk.status == 0) {
                append(*out, chunk.data);
                continue;
            }
            if (chunk.status == 0x08) {
                break;
            }
            Bytes s = fetchSense(p);
            // The end of the stream arrives as a refused read whose sense key is 0 with both flags
            // set, for example s[2] == 0x60.
            if ((s[2] & 0x0F) == 0 && eom(s) && ili(s)) {
                // This last chunk still carries image data, already cut by transact to the bytes
                // that arrived.
                append(*out, chunk.data);
                return true;
            }
            r->sense = s;
            return false;
        }
    }
}

// The K270's two streams of a two-sided scan, read chunk by chunk as each face is ready.
bool readTwoStreams(Pipes& p, Page* page, ScanResult* r)
{
    Bytes* buffers[2] = {&page->front, &page->back};
    bool finished[2] = {false, false};
    int face = 0;
    // The guard bounds the polling. If it runs out, the result is false with usb and sense left
    // untouched.
    for (int guard = 0; guard < 1000000; ++guard) {
        const std::uint8_t w = face == 0 ? 0x00 : 0x80;
        Reply ready = readyCheck(p, w);
        if (ready.usb != UsbStatus::Ok) {
            r->usb = ready.usb;
            return false;
        }
        if (ready.status != 0) {
            Bytes s = fetchSense(p);
            // Key 3 with 0x13 means this face has nothing to read yet, so the other one is tried;
            // other sense ends the scan.
            if (!senseKey(s, 3, 0x13)) {
                r->sense = s;
                return false;
            }
            face = 1 - face;
            lv::clock().sleepFor(1ms);
            continue;
        }
        Reply chunk = readChunk(p, w);
        if (chunk.usb != UsbStatus::Ok) {
            r->usb = chunk.usb;
            return false;
        }
        if (chunk.status == 0) {
            append(*buffers[face], chunk.data);
            // Faces alternate after a full chunk until one is finished. With the back done, the
            // front keeps its turn.
            face = finished[1 - face] ? face : 1 - face;
            continue;
        }
        Bytes s = fetchSense(p);
        if (senseKey(s, 3, 0x13)) {
            face = 1 - face;
            continue;
        }
        // Key 0 with ILI ends one face. s[2] == 0x20 ends the first, and 0x60, which adds EOM,
        // ends the sheet.
        if ((s[2] & 0x0F) != 0 || !ili(s)) {
            r->sense = s;
            return false;
        }
        append(*buffers[face], chunk.data);
        finished[face] = true;
        if (eom(s)) {
            return finished[0] && finished[1];
        }
        face = 1 - face;
    }
    return false;
}

}  // namespace

// Runs the phases in fixed order: command, optional data out, optional data in, status. The first
// transport failure ends the exchange and is returned in usb, so callers check usb before status
// or data.
Reply transact(Pipes& pipes, std::initializer_list<std::uint8_t> cdb, const Bytes& out,
               std::size_t inLength)
{
    Reply r;
    UsbTransfer t = pipes.bulkOut(commandBlock(cdb));
    if (t.status != UsbStatus::Ok) {
        r.usb = t.status;
        return r;
    }
    if (!out.empty()) {
        t = pipes.bulkOut(out);
        if (t.status != UsbStatus::Ok) {
            r.usb = t.status;
            return r;
        }
    }
    if (inLength > 0) {
        r.data.resize(inLength);
        t = pipes.bulkIn(r.data.data(), inLength);
        if (t.status != UsbStatus::Ok) {
            r.usb = t.status;
            return r;
        }
        // A short transfer is valid, so the buffer shrinks to what arrived and callers can test
        // its size.
        r.data.resize(t.transferred);
    }
    Bytes status(kStatusBlockSize);
    t = pipes.bulkIn(status.data(), status.size());
    // A status block that arrives short or without its 'S' is reported as Io, although the
    // transfer itself succeeded.
    if (t.status != UsbStatus::Ok || t.transferred != kStatusBlockSize || status[0] != 'S') {
        r.usb = t.status == UsbStatus::Ok ? UsbStatus::Io : t.status;
        return r;
    }
    r.status = status[9] & 0x3E;
    return r;
}

// Returns exactly 18 bytes or none.
Bytes fetchSense(Pipes& pipes)
{
    Reply r = transact(pipes, {0x03, 0, 0, 0, 0x12, 0}, {}, 18);
    return r.usb == UsbStatus::Ok && r.status == 0 && r.data.size() == 18 ? r.data : Bytes{};
}

// Converts pixels to 1/1200 inch: 2550 pixels at 300 dpi give 10200. dpi must not be zero, and the
// division rounds down.
HostWindow windowOverSheet(std::uint32_t pixels, std::uint16_t dpi)
{
    HostWindow w;
    w.width = pixels * 1200 / dpi;
    return w;
}

ScanResult scanStack(Pipes& p, Family family, int face, std::uint16_t dpi, const HostWindow& window)
{
    ScanResult r;
    const Bytes win = windows(face, dpi, window);
    Reply setup =
        transact(p, {0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(win.size()), 0}, win);
    if (setup.usb != UsbStatus::Ok || setup.status != 0) {
        r.usb = setup.usb;
        r.sense = fetchSense(p);
        return r;
    }
    for (;;) {
        Reply lamp = transact(p, {0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0});
        if (lamp.usb != UsbStatus::Ok) {
            r.usb = lamp.usb;
            return r;
        }
        if (lamp.status == 0) {
            break;
        }
        lv::clock().sleepFor(50ms);
        // Only key 2 with 0x01 keeps the wait going.
        if (!senseKey(fetchSense(p), 2, 0x01)) {
            return r;
        }
    }
    const Bytes scanWindows = face == 1 ? Bytes{0x00} : face == 2 ? Bytes{0x80} : Bytes{0x00, 0x80};
    const std::uint8_t infoWindow = face == 2 ? 0x80 : 0x00;
    for (;;) {
        Reply fed = transact(p, {0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
        if (fed.usb != UsbStatus::Ok) {
            r.usb = fed.usb;
            return r;
        }
        if (fed.status != 0) {
            Bytes s = fetchSense(p);
            // This refusal is the normal end of the stack, so sense stays unset and callers can
            // tell it from a fault.
            if (!senseKey(s, 3, 0x03)) {
                r.sense = s;
            }
            return r;
        }
        Reply scan = transact(p, {0x1B, 0, 0, 0, static_cast<std::uint8_t>(scanWindows.size()), 0},
                              scanWindows);
        if (scan.usb != UsbStatus::Ok || scan.status != 0) {
            r.usb = scan.usb;
            r.sense = fetchSense(p);
            return r;
        }
        Page page;
        // Only a two-sided K270 scan fills page.back. Otherwise the single stream lands in
        // page.front, even when just the back was scanned.
        const bool ok = family == Family::K270 && face == 3
                            ? readTwoStreams(p, &page, &r)
                            : readOneStream(p, infoWindow, &page.front, &r);
        if (!ok) {
            return r;
        }
        Reply info = transact(p, {0x28, 0, 0x80, 0, 0, infoWindow, 0, 0, 0x18, 0}, {}, 24);
        if (info.usb != UsbStatus::Ok || info.status != 0 || info.data.size() != 24) {
            r.usb = info.usb;
            return r;
        }
        page.lines = be32(info.data, 12);
        Reply paper = transact(p, {0x28, 0, 0x81, 0, 0, infoWindow, 0, 0, 0x08, 0}, {}, 8);
        if (paper.usb != UsbStatus::Ok || paper.status != 0 || paper.data.size() != 8) {
            r.usb = paper.usb;
            return r;
        }
        page.paperLines = (std::uint32_t{paper.data[4]} << 8) | paper.data[5];
        // The page is stored only after its image, line count and paper length have all been read.
        r.pages.push_back(std::move(page));
        transact(p, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}, {}, 12);
    }
}

// Splits a JPEG of double width whose restart intervals alternate between front and back, starting
// with the front. Returns false if the scan header or the closing marker is not found.
bool splitDoubleWidth(const Bytes& jpeg, Bytes* front, Bytes* back)
{
    // header up to the end of the scan header, with the frame's width halved
    std::size_t pos = 2;
    std::size_t dataStart = 0;
    Bytes header;
    while (pos + 4 <= jpeg.size() && dataStart == 0) {
        if (jpeg[pos] != 0xFF) {
            return false;
        }
        const std::uint8_t marker = jpeg[pos + 1];
        // The length counts its own two bytes but not the marker, hence the 2 added when stepping:
        // length 12 moves pos by 14.
        const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        if (marker == 0xDA) {
            dataStart = pos + 2 + length;
        }
        pos += 2 + length;
    }
    if (dataStart == 0 || dataStart > jpeg.size()) {
        return false;
    }
    header.assign(jpeg.begin(), jpeg.begin() + static_cast<long>(dataStart));
    for (std::size_t i = 2; i + 8 < header.size();) {
        const std::size_t length = (std::size_t{header[i + 2]} << 8) | header[i + 3];
        // In a baseline frame header the width follows the precision and height, at offsets 7 and
        // 8. A width of 5100 becomes 2550.
        if (header[i + 1] == 0xC0) {
            const std::uint32_t width = (std::uint32_t{header[i + 7]} << 8) | header[i + 8];
            putBe16(header, i + 7, width / 2);
        }
        i += 2 + length;
    }
    *front = header;
    *back = header;
    Bytes* streams[2] = {front, back};
    std::size_t intervals[2] = {0, 0};
    std::size_t start = dataStart;
    for (std::size_t i = dataStart; i + 1 < jpeg.size(); ++i) {
        // 0xFF followed by 0x00 is an escaped data byte, not a marker.
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00) {
            continue;
        }
        const std::uint8_t marker = jpeg[i + 1];
        // The restart markers seen so far give the turn: an even total is the front, an odd one
        // the back.
        const int k = static_cast<int>((intervals[0] + intervals[1]) % 2);
        Bytes& s = *streams[k];
        s.insert(s.end(), jpeg.begin() + static_cast<long>(start),
                 jpeg.begin() + static_cast<long>(i));
        if (marker >= 0xD0 && marker <= 0xD7) {
            s.push_back(0xFF);
            // Each stream needs its own numbering from 0 to 7, so incoming markers 0, 1, 2, 3
            // become front 0, back 0, front 1, back 1.
            s.push_back(static_cast<std::uint8_t>(0xD0 + intervals[k] % 8));
            ++intervals[k];
            start = i + 2;
            ++i;
            continue;
        }
        // the end of the image closes both streams
        for (Bytes* each : streams) {
            const std::size_t n = each->size();
            // With four intervals the front ends in a restart marker, as its second interval was
            // followed by the back's last one. That marker is dropped here.
            if (n >= 2 && (*each)[n - 2] == 0xFF && ((*each)[n - 1] & 0xF8) == 0xD0) {
                each->resize(n - 2);  // no restart marker before the end of the image
            }
            each->insert(each->end(), jpeg.begin() + static_cast<long>(i), jpeg.end());
        }
        return true;
    }
    return false;
}

// Averages the absolute difference per colour byte: 10, 20, 30 against 12, 20, 27 gives 5 / 3.
// Images that differ in size or are empty give -1, which no real average can be.
double meanDifference(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() ||
        a.rgb.empty()) {
        return -1;
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        sum += static_cast<std::uint64_t>(std::abs(int{a.rgb[i]} - int{b.rgb[i]}));
    }
    return static_cast<double>(sum) / static_cast<double>(a.rgb.size());
}

}  // namespace lv::sim::test
